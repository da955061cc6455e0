/*
 * Provides the web-view engine on WebKitGTK: each view embeds a WebKitWebView into a child widget
 * window of the window system, placed under a top-level window that is either given or created.
 * Scripts passed to Eval wait in mQueued until load-changed reports the current load finished. A
 * binding registers a script message handler with reply, plus a start-up script that defines
 * window[name]. OnMessage turns each page message into a request id for the bound function, and
 * the answer travels back through Return, Answer and then Deliver on a later idle callback. The
 * weak alive flag used by RunLater keeps callbacks queued earlier from running against a destroyed
 * view. InstallWebKitEngine installs the factory only on the gtk backend.
 */
#include "webview/WebKitEngine.h"

#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <vector>

#include "log/Log.h"
#include "text/Unicode.h"
#include "ui/Backend.h"
#include "ui/EventLoop.h"
#include "ui/MessageQueue.h"
#include "ui/Window.h"
#include "ui/gtk/GtkBackend.h"
#include "webview/WebView.h"

namespace vx::webview {
namespace {

using ui::HIWORD;
using ui::LOWORD;
using ui::LPARAM;
using ui::LRESULT;
using ui::WPARAM;

constexpr wchar_t kTopClass[] = L"VxWebViewWindow";
constexpr wchar_t kWidgetClass[] = L"VxWebViewWidget";
// The custom URI scheme registered on the shared context; ServeResource answers its requests from
// FindResource.
constexpr char kScheme[] = "varnex";

// window[name] as the page sees it: posts the JSON text of its arguments to the handler of the
// same name and settles with the reply.
std::string BindingScript(const std::string& name)
{
    // JSON quoting turns any name into a valid script string literal. The reply is JSON text that
    // is parsed before the page's promise settles. An error reply is rethrown as its message.
    const std::string q = text::JsonQuoted(name);
    return "(function() { var name = " + q
        + ";\n"
          "  window[name] = function() {\n"
          "    var args = Array.prototype.slice.call(arguments);\n"
          "    return window.webkit.messageHandlers[name].postMessage(JSON.stringify(args)).then(\n"
          "      function(reply) { return JSON.parse(reply); },\n"
          "      function(error) { throw (error && error.message !== undefined) ? error.message : String(error); });\n"
          "  };\n"
          "})();\n";
}

void ServeResource(WebKitURISchemeRequest* request, gpointer)
{
    // Leading slashes are stripped, so the path "/plots/app.js" is looked up as "plots/app.js". An
    // unknown name finishes the request with G_IO_ERROR_NOT_FOUND.
    std::string name = webkit_uri_scheme_request_get_path(request);
    while (!name.empty() && name.front() == '/')
        name.erase(0, 1);
    std::string bytes, mime;
    if (!FindResource(name, bytes, mime)) {
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no resource %s", name.c_str());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    GBytes* data = g_bytes_new(bytes.data(), bytes.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(bytes.size()), mime.c_str());
    // The stream and the request hold their own references, so these unrefs drop only the ones
    // taken here.
    g_object_unref(stream);
    g_bytes_unref(data);
}

// One context for every web view of the process: nothing of a page is kept on disk, and our
// scheme serves the resources.
WebKitWebContext* SharedContext()
{
    // Created on first use and never released, so every view shares its scheme handler.
    static WebKitWebContext* context = [] {
        WebKitWebContext* c = webkit_web_context_new_ephemeral();
        webkit_web_context_register_uri_scheme(c, kScheme, ServeResource, nullptr, nullptr);
        return c;
    }();
    return context;
}

class WebKitView;

// Declared ahead because RegisterClasses names them before they are defined.
LRESULT TopProc(ui::HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT WidgetProc(ui::HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

void RegisterClasses()
{
    static const bool registered = [] {
        ui::RegisterClass({ kTopClass, 0, TopProc });
        ui::RegisterClass({ kWidgetClass, 0, WidgetProc });
        return true;
    }();
    (void)registered;
}

class WebKitView final : public Instance {
public:
    WebKitView(bool debug, ui::HWND window);
    ~WebKitView() override;
    // False when the top window or the widget could not be made, because the constructor then
    // returns early; the factory discards such a view.
    bool Ready() const { return mWidget != nullptr && mView != nullptr; }

    webview_error_t Run() override;
    webview_error_t Terminate() override;
    webview_error_t Dispatch(std::function<void()> call) override;
    void* NativeHandle(webview_native_handle_kind_t kind) override;
    webview_error_t SetTitle(const std::string& title) override;
    webview_error_t SetSize(int width, int height, webview_hint_t hints) override;
    webview_error_t Navigate(const std::string& url) override;
    webview_error_t SetHtml(const std::string& html) override;
    webview_error_t Init(const std::string& script) override;
    webview_error_t Eval(const std::string& script) override;
    webview_error_t Bind(const std::string& name, BoundFunction function) override;
    webview_error_t Unbind(const std::string& name) override;
    webview_error_t Return(const std::string& id, int status, const std::string& result) override;
    webview_error_t Print(const std::string& title, const std::string& pdfPath) override;

    // The widget window is going (with its parent, or by its own DestroyWindow).
    void WidgetDestroyed();
    // Our own top-level window was sized: the widget fills it while it is its child.
    void TopSized(int width, int height);

private:
    // Held through unique_ptr so that its address, given to the signal as user data, stays fixed
    // while the map changes.
    struct Binding {
        WebKitView* view;
        std::string name;
        BoundFunction function;
        WebKitUserScript* script = nullptr;
        gulong handler = 0;
    };
    // Holds a reference on the reply and on the script context until DropCall. answered is set
    // once a reply is on its way, so a second Return is refused before delivery.
    struct Call {
        WebKitScriptMessageReply* reply = nullptr;
        JSCContext* context = nullptr;
        bool answered = false;
    };

    static gboolean OnMessage(
        WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data);
    static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data);
    static gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer);
    static void OnEvaluated(GObject* source, GAsyncResult* result, gpointer);

    void Evaluate(const std::string& script);
    void StartLoad();
    void Answer(const std::string& id, int status, const std::string& result);
    void Deliver(const std::string& id, int status, const std::string& result);
    void RunLater(std::function<void()> call);
    void DropCall(Call& call);

    ui::HWND mTop = nullptr;
    ui::HWND mWidget = nullptr;
    bool mOwnsTop = false;
    // The constructing thread, which receives the WM_QUIT that Terminate posts.
    DWORD mThread = 0;
    WebKitUserContentManager* mContent = nullptr;
    WebKitWebView* mView = nullptr;
    std::vector<WebKitUserScript*> mInitScripts;
    std::map<std::string, std::unique_ptr<Binding>> mBindings;
    std::map<std::string, Call> mCalls;
    unsigned mNextId = 1;
    // False from the start of a load until it finishes; while it is false, Eval appends to
    // mQueued.
    bool mLoaded = false;
    std::vector<std::string> mQueued;
    // Calls queued on the main loop run only while the web view lives.
    std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);
};

WebKitView* ViewOf(ui::HWND hwnd)
{
    // The constructor sets the user data and the destructor clears it, so the procedures see null
    // once the view is gone.
    return reinterpret_cast<WebKitView*>(ui::GetWindowLongPtr(hwnd, ui::GWLP_USERDATA));
}

LRESULT TopProc(ui::HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // WM_SIZE packs the new client width in the low word of lParam and the height in the high
    // word.
    if (message == ui::WM_SIZE)
        if (WebKitView* view = ViewOf(hwnd))
            view->TopSized(LOWORD(static_cast<std::uintptr_t>(lParam)), HIWORD(static_cast<std::uintptr_t>(lParam)));
    return ui::DefWindowProc(hwnd, message, wParam, lParam);
}

LRESULT WidgetProc(ui::HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Lets the view forget a widget destroyed by others, for example along with a parent window
    // the caller owns.
    if (message == ui::WM_DESTROY)
        if (WebKitView* view = ViewOf(hwnd))
            view->WidgetDestroyed();
    return ui::DefWindowProc(hwnd, message, wParam, lParam);
}

WebKitView::WebKitView(bool debug, ui::HWND window)
    : mThread(ui::GetCurrentThreadId())
{
    RegisterClasses();
    mTop = window;
    if (mTop == nullptr) {
        mTop = ui::CreateWindowEx(
            0, kTopClass, L"", ui::WS_OVERLAPPED | ui::WS_CAPTION, 0, 0, 640, 480, nullptr, 0, nullptr);
        // Only a window created here is owned and gets the user data, so TopProc resizes the
        // widget for this window alone.
        mOwnsTop = mTop != nullptr;
        if (mTop)
            ui::SetWindowLongPtr(mTop, ui::GWLP_USERDATA, reinterpret_cast<ui::LONG_PTR>(this));
    }
    // An invalid given window leaves the view not Ready.
    if (!ui::IsWindow(mTop))
        return;
    ui::Rect client;
    ui::GetClientRect(mTop, &client);
    // The widget starts out filling the top window's client area.
    mWidget = ui::CreateWindowEx(
        0, kWidgetClass, L"", ui::WS_CHILD | ui::WS_VISIBLE, 0, 0, client.Width(), client.Height(), mTop, 1, nullptr);
    if (mWidget == nullptr)
        return;
    ui::SetWindowLongPtr(mWidget, ui::GWLP_USERDATA, reinterpret_cast<ui::LONG_PTR>(this));

    mContent = webkit_user_content_manager_new();
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, debug);
    webkit_settings_set_enable_javascript(settings, TRUE);
    // Plots are 2D canvas and SVG: drawn in software, which also works on displays without GL
    // (a virtual or remote X display, where GL-composited pages stay blank after a resize).
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // ref_sink takes the floating reference, so the view lives until the destructor's unref and
    // not only as long as the widget tree keeps it.
    mView = WEBKIT_WEB_VIEW(g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", SharedContext(),
        "user-content-manager", mContent, "settings", settings, nullptr)));
    g_object_unref(settings);
    // this is the signal data, which lets the destructor disconnect both handlers with one call.
    g_signal_connect(mView, "load-changed", G_CALLBACK(OnLoadChanged), this);
    g_signal_connect(mView, "context-menu", G_CALLBACK(OnContextMenu), this);
    ui::EmbedWidget(mWidget, mView);
}

WebKitView::~WebKitView()
{
    *mAlive = false;
    if (mView) {
        // Disconnecting and stopping the load first means no load or menu callback arrives while
        // the members are torn down.
        g_signal_handlers_disconnect_by_data(mView, this);
        webkit_web_view_stop_loading(mView);
    }
    for (auto& [name, binding] : mBindings) {
        g_signal_handler_disconnect(mContent, binding->handler);
        webkit_user_content_manager_unregister_script_message_handler(mContent, name.c_str());
        webkit_user_script_unref(binding->script);
    }
    mBindings.clear();
    for (auto& [id, call] : mCalls)
        DropCall(call);
    mCalls.clear();
    mQueued.clear();
    for (WebKitUserScript* script : mInitScripts)
        webkit_user_script_unref(script);
    if (mWidget) {
        // The user data is cleared before DestroyWindow, so WidgetProc's WM_DESTROY does not call
        // back into this half-destroyed view.
        ui::SetWindowLongPtr(mWidget, ui::GWLP_USERDATA, 0);
        ui::UnembedWidget(mWidget);
        if (ui::IsWindow(mWidget))
            ui::DestroyWindow(mWidget);
    }
    if (mOwnsTop && ui::IsWindow(mTop)) {
        ui::SetWindowLongPtr(mTop, ui::GWLP_USERDATA, 0);
        ui::DestroyWindow(mTop);
    }
    if (mView) {
        // Destroys the widget, then drops the reference taken by ref_sink.
        gtk_widget_destroy(GTK_WIDGET(mView));
        g_object_unref(mView);
    }
    if (mContent)
        g_object_unref(mContent);
}

void WebKitView::DropCall(Call& call)
{
    // A reply never given answers the page's promise with undefined, which its script rejects.
    if (call.reply)
        webkit_script_message_reply_unref(call.reply);
    if (call.context)
        g_object_unref(call.context);
    // Nulling the fields makes a second DropCall on the same Call do nothing.
    call.reply = nullptr;
    call.context = nullptr;
}

void WebKitView::WidgetDestroyed()
{
    ui::UnembedWidget(mWidget);
    // After this the view is no longer Ready, and SetSize and TopSized leave the widget alone; the
    // WebKitWebView itself stays until the destructor.
    mWidget = nullptr;
}

void WebKitView::TopSized(int width, int height)
{
    // Only while the widget is still this window's child; a widget re-parented elsewhere is sized
    // by its new parent.
    if (mWidget && ui::GetParent(mWidget) == mTop)
        ui::MoveWindow(mWidget, 0, 0, width, height, true);
}

void WebKitView::RunLater(std::function<void()> call)
{
    struct Later {
        std::weak_ptr<bool> alive;
        std::function<void()> call;
    };
    // Queues the call on the default main context. Later owns the call together with a weak
    // pointer to the alive flag. Returning G_SOURCE_REMOVE runs it once, and the destroy notify
    // then deletes Later whether or not the call ran.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        +[](gpointer data) {
            auto* later = static_cast<Later*>(data);
            if (auto alive = later->alive.lock(); alive && *alive)
                later->call();
            return G_SOURCE_REMOVE;
        },
        new Later { mAlive, std::move(call) }, +[](gpointer data) { delete static_cast<Later*>(data); });
}

webview_error_t WebKitView::Run()
{
    // Blocks in the window system's message loop until a WM_QUIT arrives.
    ui::RunMessageLoop();
    return WEBVIEW_ERROR_OK;
}

webview_error_t WebKitView::Terminate()
{
    // Posts WM_QUIT to the constructing thread; a failed post gives INVALID_STATE.
    return ui::PostThreadMessage(mThread, ui::WM_QUIT, 0, 0) ? WEBVIEW_ERROR_OK : WEBVIEW_ERROR_INVALID_STATE;
}

webview_error_t WebKitView::Dispatch(std::function<void()> call)
{
    // Any thread may dispatch; the call runs on the main loop of the web view's thread.
    RunLater(std::move(call));
    return WEBVIEW_ERROR_OK;
}

void* WebKitView::NativeHandle(webview_native_handle_kind_t kind)
{
    switch (kind) {
    case WEBVIEW_NATIVE_HANDLE_KIND_UI_WINDOW:
        return mTop;
    case WEBVIEW_NATIVE_HANDLE_KIND_UI_WIDGET:
        return mWidget;
    case WEBVIEW_NATIVE_HANDLE_KIND_BROWSER_CONTROLLER:
        return mView;
    default:
        return nullptr;
    }
}

webview_error_t WebKitView::SetTitle(const std::string& title)
{
    gunichar* wide = g_utf8_to_ucs4(title.c_str(), -1, nullptr, nullptr, nullptr);
    // Invalid UTF-8 gives null from the conversion and is reported as INVALID_ARGUMENT.
    if (!wide)
        return WEBVIEW_ERROR_INVALID_ARGUMENT;
    ui::SetWindowText(mTop, std::wstring(reinterpret_cast<const wchar_t*>(wide)));
    g_free(wide);
    return WEBVIEW_ERROR_OK;
}

webview_error_t WebKitView::SetSize(int width, int height, webview_hint_t hints)
{
    if (width < 0 || height < 0)
        return WEBVIEW_ERROR_INVALID_ARGUMENT;
    // Minimum and maximum sizes are hints for a window manager's frame; ours has none to give.
    if (hints == WEBVIEW_HINT_MIN || hints == WEBVIEW_HINT_MAX)
        return WEBVIEW_ERROR_OK;
    // Only a top window created here is resized, and only while the widget is still its child or
    // gone; a caller's window keeps its size.
    if (mOwnsTop && ui::IsWindow(mTop) && (!mWidget || ui::GetParent(mWidget) == mTop))
        ui::SetWindowPos(mTop, nullptr, 0, 0, width, height, ui::SWP_NOMOVE | ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
    if (mWidget)
        ui::SetWindowPos(mWidget, nullptr, 0, 0, width, height, ui::SWP_NOMOVE | ui::SWP_NOZORDER | ui::SWP_NOACTIVATE);
    return WEBVIEW_ERROR_OK;
}

void WebKitView::StartLoad()
{
    // Scripts evaluated from now on wait for the new page.
    mLoaded = false;
}

webview_error_t WebKitView::Navigate(const std::string& url)
{
    StartLoad();
    webkit_web_view_load_uri(mView, url.c_str());
    return WEBVIEW_ERROR_OK;
}

webview_error_t WebKitView::SetHtml(const std::string& html)
{
    StartLoad();
    // Relative references in the HTML resolve against kResourceBase.
    webkit_web_view_load_html(mView, html.c_str(), kResourceBase);
    return WEBVIEW_ERROR_OK;
}

webview_error_t WebKitView::Print(const std::string& title, const std::string& pdfPath)
{
    // The page that prints is the one the user sees: let a load in progress finish first.
    constexpr int kLoadWaitMs = 20000, kPrintWaitMs = 60000;
    // Waits, running GTK events, up to 20 s for the load to finish; a timeout gives INVALID_STATE
    // and nothing prints.
    if (!mLoaded && !ui::RunGtkUntil([this] { return mLoaded || !mView; }, kLoadWaitMs))
        return WEBVIEW_ERROR_INVALID_STATE;
    if (!mView)
        return WEBVIEW_ERROR_INVALID_STATE;
    WebKitPrintOperation* operation = webkit_print_operation_new(mView);
    GtkPrintSettings* settings = gtk_print_settings_new();
    gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_BASENAME, title.c_str());
    if (!pdfPath.empty()) {
        gtk_print_settings_set_printer(settings, "Print to File");
        gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
        GError* error = nullptr;
        // g_filename_to_uri accepts only absolute paths, so a relative pdfPath is logged and gives
        // INVALID_ARGUMENT.
        gchar* uri = g_filename_to_uri(pdfPath.c_str(), nullptr, &error);
        if (!uri) {
            vx::log::WriteLine(
                std::string("web view: cannot print to ") + pdfPath + ": " + (error ? error->message : ""));
            if (error)
                g_error_free(error);
            g_object_unref(settings);
            g_object_unref(operation);
            return WEBVIEW_ERROR_INVALID_ARGUMENT;
        }
        gtk_print_settings_set(settings, GTK_PRINT_SETTINGS_OUTPUT_URI, uri);
        g_free(uri);
    }
    webkit_print_operation_set_print_settings(operation, settings);
    g_object_unref(settings);
    // The state lives on this stack frame; both handlers are disconnected before return, so no
    // signal can write into it afterwards.
    struct State {
        bool finished = false;
        std::string failure;
    } state;
    const gulong finished = g_signal_connect(operation, "finished",
        G_CALLBACK(+[](WebKitPrintOperation*, gpointer data) { static_cast<State*>(data)->finished = true; }), &state);
    const gulong failed
        = g_signal_connect(operation, "failed", G_CALLBACK(+[](WebKitPrintOperation*, GError* error, gpointer data) {
              static_cast<State*>(data)->failure = error ? error->message : "unknown";
          }),
            &state);
    webview_error_t result = WEBVIEW_ERROR_OK;
    if (pdfPath.empty()) {
        GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(mView));
        const WebKitPrintOperationResponse response
            = webkit_print_operation_run_dialog(operation, GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr);
        if (response != WEBKIT_PRINT_OPERATION_RESPONSE_PRINT)
            result = WEBVIEW_ERROR_CANCELED;
    } else {
        webkit_print_operation_print(operation);
    }
    // The pages are rendered and written after the call returns; the job is over at "finished".
    if (result == WEBVIEW_ERROR_OK && !ui::RunGtkUntil([&state] { return state.finished; }, kPrintWaitMs))
        result = WEBVIEW_ERROR_UNSPECIFIED;
    // A "failed" signal overrides success, even when "finished" came too.
    if (!state.failure.empty()) {
        vx::log::WriteLine("web view: printing failed: " + state.failure);
        result = WEBVIEW_ERROR_UNSPECIFIED;
    }
    g_signal_handler_disconnect(operation, finished);
    g_signal_handler_disconnect(operation, failed);
    g_object_unref(operation);
    return result;
}

webview_error_t WebKitView::Init(const std::string& script)
{
    // Injected at document start into the top frame of every later load; the page already shown
    // does not get it. The reference is kept only so that the destructor can release it.
    WebKitUserScript* user = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(mContent, user);
    mInitScripts.push_back(user);
    return WEBVIEW_ERROR_OK;
}

webview_error_t WebKitView::Eval(const std::string& script)
{
    // Before the load finishes, scripts wait in order and run after LOAD_FINISHED.
    if (mLoaded)
        Evaluate(script);
    else
        mQueued.push_back(script);
    return WEBVIEW_ERROR_OK;
}

void WebKitView::Evaluate(const std::string& script)
{
    // The script's own value is not wanted (a promise, a function... need not cross over).
    const std::string text = script + "\n;void 0;";
    webkit_web_view_evaluate_javascript(
        mView, text.c_str(), static_cast<gssize>(text.size()), nullptr, nullptr, nullptr, OnEvaluated, nullptr);
}

void WebKitView::OnEvaluated(GObject* source, GAsyncResult* result, gpointer)
{
    // Any result value is discarded. An error is logged on one line, with its line breaks turned
    // into blanks.
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (value)
        g_object_unref(value);
    if (error) {
        std::string line = std::string("web view: script error: ") + error->message;
        for (char& c : line)
            if (c == '\n' || c == '\r')
                c = ' ';
        vx::log::WriteLine(line);
        g_error_free(error);
    }
}

// The page is loaded from a string and has no history: going back or forward, stopping or
// reloading would leave the view without its page, so the engine's menu offers none of them (the
// developer tools' items stay).
gboolean WebKitView::OnContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer)
{
    // Items are collected first and removed afterwards, because removing one while walking the
    // item list would leave i pointing at a freed node.
    std::vector<WebKitContextMenuItem*> gone;
    for (GList* i = webkit_context_menu_get_items(menu); i; i = i->next) {
        auto* item = static_cast<WebKitContextMenuItem*>(i->data);
        switch (webkit_context_menu_item_get_stock_action(item)) {
        case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
        case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
        case WEBKIT_CONTEXT_MENU_ACTION_STOP:
        case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
            gone.push_back(item);
            break;
        default:
            break;
        }
    }
    for (WebKitContextMenuItem* item : gone)
        webkit_context_menu_remove(menu, item);
    // No separator left at the top or the bottom, and no menu without items.
    while (webkit_context_menu_get_n_items(menu) > 0
        && webkit_context_menu_item_is_separator(webkit_context_menu_first(menu)))
        webkit_context_menu_remove(menu, webkit_context_menu_first(menu));
    while (webkit_context_menu_get_n_items(menu) > 0
        && webkit_context_menu_item_is_separator(webkit_context_menu_last(menu)))
        webkit_context_menu_remove(menu, webkit_context_menu_last(menu));
    // Returning TRUE for an empty menu stops it from being shown at all.
    return webkit_context_menu_get_n_items(menu) == 0;
}

void WebKitView::OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data)
{
    auto* self = static_cast<WebKitView*>(data);
    if (event == WEBKIT_LOAD_STARTED) {
        // A new load sends Eval calls back to the queue, even if the previous page had finished.
        self->mLoaded = false;
        return;
    }
    // A load cut short by the next one finishes too; the queue waits for the page still loading.
    if (event != WEBKIT_LOAD_FINISHED || webkit_web_view_is_loading(view))
        return;
    self->mLoaded = true;
    // The queue is moved out and cleared, leaving the moved-from vector empty for scripts queued
    // by a later load.
    auto queued = std::move(self->mQueued);
    self->mQueued.clear();
    for (const std::string& script : queued)
        self->Evaluate(script);
}

webview_error_t WebKitView::Bind(const std::string& name, BoundFunction function)
{
    if (mBindings.count(name))
        return WEBVIEW_ERROR_DUPLICATE;
    // Registration fails if the content manager already has a handler of this name; the default
    // script world is used.
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(mContent, name.c_str(), nullptr))
        return WEBVIEW_ERROR_DUPLICATE;
    auto binding = std::make_unique<Binding>();
    binding->view = this;
    binding->name = name;
    binding->function = std::move(function);
    const std::string script = BindingScript(name);
    binding->script = webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(mContent, binding->script);
    // The detailed signal name delivers only this binding's messages to this handler.
    const std::string signal = "script-message-with-reply-received::" + name;
    binding->handler = g_signal_connect(mContent, signal.c_str(), G_CALLBACK(OnMessage), binding.get());
    mBindings.emplace(name, std::move(binding));
    // The page shown, or the one loading (which may have run its start-up scripts already), gets
    // the function too.
    Eval(script);
    return WEBVIEW_ERROR_OK;
}

webview_error_t WebKitView::Unbind(const std::string& name)
{
    auto it = mBindings.find(name);
    if (it == mBindings.end())
        return WEBVIEW_ERROR_NOT_FOUND;
    Binding& binding = *it->second;
    g_signal_handler_disconnect(mContent, binding.handler);
    webkit_user_content_manager_unregister_script_message_handler(mContent, name.c_str());
    // Removed from later loads, then deleted from the current page. Calls already in mCalls stay
    // pending and can still be answered.
    webkit_user_content_manager_remove_script(mContent, binding.script);
    webkit_user_script_unref(binding.script);
    mBindings.erase(it);
    Eval("delete window[" + text::JsonQuoted(name) + "];");
    return WEBVIEW_ERROR_OK;
}

gboolean WebKitView::OnMessage(
    WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data)
{
    auto* binding = static_cast<Binding*>(data);
    WebKitView* self = binding->view;
    // Ids are a decimal counter starting at "1", shared by all bindings of the view.
    const std::string id = std::to_string(self->mNextId++);
    Call& call = self->mCalls[id];
    call.reply = webkit_script_message_reply_ref(reply);
    // Both references live until DropCall, so the reply can be given long after this handler
    // returns.
    call.context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
    std::string request = "[]";
    // The binding script always posts a JSON string, so "[]" applies only to messages of another
    // kind.
    if (jsc_value_is_string(value)) {
        gchar* text = jsc_value_to_string(value);
        request = text;
        g_free(text);
    }
    // The function may unbind itself: it runs from a copy.
    BoundFunction function = binding->function;
    const std::string name = binding->name;
    try {
        function(id, request);
    } catch (const std::exception& e) {
        vx::log::WriteLine("web view: " + name + " failed: " + e.what());
        // A throwing function answers its call with status 1 and the exception text, which rejects
        // the page's promise.
        self->Answer(id, 1, e.what());
    } catch (...) {
        vx::log::WriteLine("web view: " + name + " failed");
        self->Answer(id, 1, name + " failed");
    }
    // TRUE tells WebKit this handler takes care of the reply, which comes later through Deliver.
    return TRUE;
}

webview_error_t WebKitView::Return(const std::string& id, int status, const std::string& result)
{
    auto it = mCalls.find(id);
    // An unknown id, or one already answered (including by the exception path in OnMessage), gives
    // NOT_FOUND.
    if (it == mCalls.end() || it->second.answered)
        return WEBVIEW_ERROR_NOT_FOUND;
    Answer(id, status, result);
    return WEBVIEW_ERROR_OK;
}

void WebKitView::Answer(const std::string& id, int status, const std::string& result)
{
    auto it = mCalls.find(id);
    if (it == mCalls.end() || it->second.answered)
        return;
    // answered is set at once, while the reply itself goes out from the main loop after the
    // current handler returns; this is used only while the view lives, which RunLater checks.
    it->second.answered = true;
    RunLater([this, id, status, result] { Deliver(id, status, result); });
}

void WebKitView::Deliver(const std::string& id, int status, const std::string& result)
{
    auto it = mCalls.find(id);
    if (it == mCalls.end())
        return;
    // The call is copied and erased before replying, so its id cannot be delivered twice.
    Call call = it->second;
    mCalls.erase(it);
    // Status 0 sends the result as a string for the page script to JSON-parse: Return(id, 0,
    // "{\"result\":false}") resolves with an object whose result is false. Any other status
    // rejects with the text as message.
    if (status == 0) {
        JSCValue* value = jsc_value_new_string(call.context, result.c_str());
        webkit_script_message_reply_return_value(call.reply, value);
        g_object_unref(value);
    } else {
        webkit_script_message_reply_return_error_message(call.reply, result.c_str());
    }
    DropCall(call);
}

} // namespace

bool InstallWebKitEngine(std::string& error)
{
    // On any other backend the error is set, false is returned, and the engine in place stays.
    if (ui::GetBackend()->name != "gtk") {
        error = "the web view needs the gtk backend of the window system";
        return false;
    }
    SetEngine([](bool debug, void* window) -> std::unique_ptr<Instance> {
        auto view = std::make_unique<WebKitView>(debug, static_cast<ui::HWND>(window));
        // A view whose windows could not be made is discarded, and the factory gives null.
        if (!view->Ready())
            return nullptr;
        return view;
    });
    return true;
}

} // namespace vx::webview
