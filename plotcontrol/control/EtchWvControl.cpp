/*
 * Hosts one plot page in a web view whose widget sits inside the host's parent window. Create
 * makes the control window and the web view, injects the start-up scripts, installs bindings and
 * loads the page. SetPlotId creates the persist task and the scale proxies, and SetMarkup sends
 * the markup plus the task's stored state to the page's script. The data-source maps answer the
 * page's data and click requests. Window messages drive the scale context menu, whose commands run
 * script or open the scale dialog. A process-wide count of controls with a web view decides when
 * the module's resource source is withdrawn.
 */
#include "plotcontrol/control/EtchWvControl.h"

#include <cctype>
#include <mutex>
#include <string>

#include "foundation/XKEL.h"
#include "foundation/base/MakeRef.h"
#include "foundation/ui/ModuleWindowClass.h"
#include "hostframework/events/ComQuery.h"
#include "hostframework/interfaces/AnalysisHostInterfaces.h"
#include "hostframework/services/CafFrameWork.h"
#include "plotcontrol/control/ScaleRangeDialog.h"
#include "plotcontrol/page/EtchPage.h"
#include "plotcontrol/svg/PrintableSvgRenderer.h"
#include "text/Unicode.h"
#include "ui/Desktop.h"
#include "ui/Input.h"
#include "ui/MessageQueue.h"
#include "ui/Window.h"

namespace KEL {

using namespace vx::ui;

namespace {

// Registered once per loaded module in Create; CreateWindowEx finds the class by this name.
constexpr const wchar_t* kClassName = L"EtchWvControl";
constexpr DWORD kControlStyle = WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN;

// Copy in the page copies the plot (as SVG, through the SetSVG binding), not the page's text.
constexpr const char* kCopyScript
    = "window.addEventListener('copy', function(e) {   e.preventDefault();   if (typeof etch !== 'undefined' && "
      "etch.get_plot) {     var plot = etch.get_plot('local');     if(plot) plot.copy('copy');   } });\n";

// WebKit draws the text of the plot's SVG overlay (legend, text regions, readouts) only in a face
// it finds by name: when none of the plot's families is installed, not even its generic family
// resolves there. The page ends the overlay's family lists with the face the font configuration
// draws sans-serif text in, which is installed (window.etch_font_fallback).
std::string FontFallbackScript()
{
    std::string name;
    // Keeps only letters, digits, space, '-', '_' and '.', so the name holds no quote or backslash
    // and can go straight into the single-quoted script string. A name with none of these
    // characters yields no script.
    for (const char c : KEL::MatchedFontFamily("sans-serif"))
        if (std::isalnum(static_cast<unsigned char>(c)) || c == ' ' || c == '-' || c == '_' || c == '.')
            name += c;
    return name.empty() ? std::string() : "window.etch_font_fallback = '" + name + "';\n";
}

// Guards gPrintDialogHandler, which SetPlotPrintDialogHandler replaces and Print reads.
std::mutex gPrintDialogMutex;
// Controls with a web view: the page's resource source is this module's while any is alive, and
// is taken back when the last goes, so the process-wide web view never calls into a module that
// has been unloaded.
int gControlsWithPage = 0;
// The window system's print dialog unless a test installs another.
PlotPrintDialogHandler gPrintDialogHandler = ChoosePlotPrinter;

std::string Utf8(const String& text)
{
    return vx::text::UnitsToUtf8(text.ToWString());
}

} // namespace

PlotPrintDialogHandler SetPlotPrintDialogHandler(PlotPrintDialogHandler handler)
{
    std::lock_guard lock(gPrintDialogMutex);
    // Returns the previous handler so that the caller can put it back.
    return std::exchange(gPrintDialogHandler, std::move(handler));
}

// Escapes text for a single-quoted JavaScript string literal: backslash, single quote, CR, LF,
// U+2028 and U+2029, the last four being line terminators in script source. Double quotes are left
// as they are. The reserve allows one escape per eight characters.
std::wstring EscapeMarkupLiteral(const std::wstring& markup)
{
    std::wstring out;
    out.reserve(markup.size() + markup.size() / 8);
    for (std::size_t i = 0; i < markup.size(); ++i) {
        const wchar_t c = markup[i];
        switch (c) {
        case L'\\':
            out += L"\\\\";
            break;
        case L'\'':
            out += L"\\'";
            break;
        case L'\r':
            if (i + 1 < markup.size() && markup[i + 1] == L'\n') {
                // "a\r\nb" becomes a, \n, a backslash and CRLF, then b; the line continuation adds
                // nothing, so the literal still evaluates to "a\nb" while the script text keeps
                // its line break.
                out += L"\\n\\\r\n"; // an escaped newline, then a line continuation
                ++i;
            } else {
                out += L"\\r";
            }
            break;
        case L'\n':
            out += L"\\n";
            break;
        case 0x2028:
            out += L"\\u2028";
            break;
        case 0x2029:
            out += L"\\u2029";
            break;
        default:
            out += c;
            break;
        }
    }
    return out;
}

EtchWvControl::EtchWvControl(IUnknown* hostObject)
    : mHostObject(hostObject)
{
}

EtchWvControl::~EtchWvControl()
{
    // The web view goes first so that no page callback runs against members already torn down. The
    // task is disconnected before its release, as its Disconnect requires.
    DestroyWebView();
    if (mDropMenu)
        DestroyMenu(mDropMenu);
    mXProxy.reset();
    mYProxy.reset();
    if (mPersistTask) {
        mPersistTask->Disconnect();
        mPersistTask.Reset();
    }
    mHostObject.Reset();
    ClearDataSources();
    if (mHwnd && IsWindow(mHwnd)) {
        // Clearing the user data first makes WindowProc find no control, so the messages
        // DestroyWindow sends go to DefWindowProc.
        SetWindowLongPtr(mHwnd, GWLP_USERDATA, 0);
        DestroyWindow(mHwnd);
    }
}

void EtchWvControl::DestroyWebView()
{
    if (!mWebView)
        return;
    // The handlers go first, so that nothing the page still sends reaches a control being
    // destroyed; destroying the web view drops the replies not yet delivered.
    for (const auto& binding : mBindings)
        webview_unbind(mWebView, binding->name.c_str());
    webview_destroy(mWebView);
    mWebView = nullptr;
    mBindings.clear();
    // Decremented only when a web view existed, which matches the increment in Create.
    if (--gControlsWithPage == 0) {
        vx::webview::SetResourceSource({});
        // A copied plot's picture is drawn when first pasted: drawn now, while this module's code
        // is still there to draw it.
        vx::ui::MakeClipboardDataNow();
    }
}

LRESULT EtchWvControl::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The this pointer passed to CreateWindowEx arrives as lpCreateParams; messages before
    // WM_NCCREATE find user data 0 and go to DefWindowProc.
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtr(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* control = reinterpret_cast<EtchWvControl*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
    // Clearing mHwnd on the last message lets the destructor skip DestroyWindow for a window that
    // is already gone.
    if (message == WM_NCDESTROY && control) {
        control->mHwnd = nullptr;
        SetWindowLongPtr(hwnd, GWLP_USERDATA, 0);
    }
    // Routes only when mHwnd is this window; mHwnd is still unset while CreateWindowEx runs, so
    // messages during creation also go to DefWindowProc.
    if (control && control->mHwnd == hwnd)
        return control->ProcessWindowMessage(message, wParam, lParam);
    return DefWindowProc(hwnd, message, wParam, lParam);
}

bool EtchWvControl::Create(HWND parent)
{
    // The first SetMarkup after Create ends its script with dblclick_ms rather than set_markup.
    mFirstMarkup = true;
    BootLog("EtchWvControl::Create");
    if (!parent || !IsWindow(parent)) {
        BootLog("EtchWvControl::Create - Invalid parent HWND");
        return false;
    }
    // Registered once while this module is loaded.
    static const KEL::ModuleWindowClass windowClass({ kClassName, CS_DBLCLKS, &EtchWvControl::WindowProc });
    // Starts at zero size with this as the create parameter, which WindowProc stores on
    // WM_NCCREATE.
    mHwnd = CreateWindowEx(0, kClassName, L"", kControlStyle, 0, 0, 0, 0, parent, 0, this);
    if (!mHwnd)
        return false;
    mWebView = webview_create(1, nullptr);
    if (!mWebView) {
        BootLog("Failed to create webview");
        return false;
    }
    // Counted only once a web view exists. The early return below leaves it alive and counted
    // until the destructor's DestroyWebView undoes both.
    ++gControlsWithPage;
    // The init scripts are registered before the page is set, so they run on the page's load.
    webview_init(mWebView, kCopyScript);
    if (const std::string fonts = FontFallbackScript(); !fonts.empty())
        webview_init(mWebView, fonts.c_str());
    Rect client;
    GetClientRect(parent, &client);
    webview_set_size(mWebView, client.Width(), client.Height(), WEBVIEW_HINT_NONE);
    auto widget = static_cast<HWND>(webview_get_native_handle(mWebView, WEBVIEW_NATIVE_HANDLE_KIND_UI_WIDGET));
    auto top = static_cast<HWND>(webview_get_native_handle(mWebView, WEBVIEW_NATIVE_HANDLE_KIND_UI_WINDOW));
    if (!widget || !top)
        return false;
    // The web view's widget moves into the host's parent window, not into mHwnd, and the web
    // view's own top-level window is hidden.
    SetParent(widget, parent);
    ShowWindow(top, SW_HIDE);
    if (!SetupBindings())
        BootLog("SetupBindings failed");
    // The page asks for its throbber and cursors by name under the web view's base address.
    vx::webview::SetResourceSource(Etch::GetEtchResource);
    webview_set_html(mWebView, Etch::GetEtchPageHtml().c_str());
    return true;
}

void EtchWvControl::SetPlotId(const String& plotId)
{
    BootLog("EtchWvControl::SetPlotId: " + Utf8(plotId));
    // The host object's settings object (its slot 21) answers the settings registrar; its
    // message chain is where the task takes the registrar's messages.
    const auto host = vx::com::Query<IRecordingDocument>(mHostObject.Get());
    const auto chain = vx::com::Query<IMessageHandler>(mHostObject.Get());
    vx::com::Ref<IUnknown> settingsObject;
    vx::com::Ref<IDisplaySettings> registrar;
    if (host && SUCCEEDED(host->GetSettingsObject(settingsObject.Put())) && settingsObject)
        registrar = vx::com::Query<IDisplaySettings>(settingsObject.Get());
    if (!registrar) {
        BootLog("EtchWvControl::SetPlotId: No settings registrar");
        return;
    }
    if (!mPersistTask) {
        // The control itself is the subject, so notices from Send reach the task's OnNotify. Only
        // the first call that finds a registrar makes a task, and later plot ids are ignored.
        mPersistTask = vx::com::MakeRef<EtchPersistTask>(plotId, registrar.Get(), this, chain.Get());
        mXProxy = std::make_unique<ScaleProxy>(mPersistTask.Get(), 0);
        mYProxy = std::make_unique<ScaleProxy>(mPersistTask.Get(), 1);
    }
}

bool EtchWvControl::SetMarkup(const String& markup)
{
    // mMarkup keeps the markup without the appended state, so ReapplyMarkup appends the current
    // state once rather than on top of an old copy.
    mMarkup = markup.ToWString();
    std::wstring text = mMarkup;
    if (mPersistTask)
        mPersistTask->WriteAxisScaleMarkup(text);
    else
        BootLog("EtchWvControl::SetMarkup: No persist task");
    const std::wstring literal = EscapeMarkupLiteral(text);
    // make_plot always gets the markup; on later calls set_markup passes the same literal again.
    std::wstring script = L"(async () => { (await etch.make_plot('local', '" + literal + L"')).";
    if (mFirstMarkup) {
        script += L"dblclick_ms('" + std::to_wstring(kDoubleClickMs) + L"');})();";
        mFirstMarkup = false;
    } else {
        script += L"set_markup('" + literal + L"');})();";
    }
    // True only means the script was handed to the web view; the async function's own outcome is
    // not awaited.
    return ExecJavaScript(String(script));
}

void EtchWvControl::ReapplyMarkup()
{
    if (!mMarkup.empty())
        SetMarkup(String(mMarkup));
}

void EtchWvControl::PlotterDataChanged(const String& plotterId, std::int32_t start)
{
    BootLog("EtchWvControl::PlotterDataChanged: " + Utf8(plotterId));
    // 2147483647 is the largest 32-bit int, used as the end of the changed range; the id is
    // escaped because it sits inside a quoted literal.
    const std::wstring script = L"etch.get_plot('local').plotter_data_changed('"
        + EscapeMarkupLiteral(plotterId.ToWString()) + L"', " + std::to_wstring(start) + L", 2147483647);";
    ExecJavaScript(String(script));
}

void EtchWvControl::SetEnumSource(const String& dataId, IEnumFloatEx* source)
{
    BootLog("EtchWvControl::SetEnumSource: " + Utf8(dataId));
    // Keyed by the UTF-8 id; FindSource matches it exactly and case-sensitively, and a second
    // source under the same id replaces the first.
    mSources[Utf8(dataId)] = vx::com::Ref<IEnumFloatEx>(source);
}

void EtchWvControl::RegisterClickablePlot(
    const String& yDataId, const String& xDataId, const String& plotterId, std::int32_t xyFlag)
{
    BootLog("EtchWvControl::RegisterClickablePlot: " + Utf8(yDataId) + ", " + Utf8(xDataId) + ", " + Utf8(plotterId)
        + ", " + std::to_string(xyFlag));
    const std::string y = Utf8(yDataId);
    // Keyed by the y data id, so registering the same y again replaces both the plot entry and its
    // plotter id.
    mClickablePlots[y] = { Utf8(xDataId), y, xyFlag };
    mPlotterIds[y] = Utf8(plotterId);
}

void EtchWvControl::ClearDataSources()
{
    BootLog("EtchWvControl::ClearDataSources");
    mSources.clear();
    mClickablePlots.clear();
    mPlotterIds.clear();
}

IEnumFloatEx* EtchWvControl::FindSource(const std::string& dataId) const
{
    auto found = mSources.find(dataId);
    // The pointer is not owned by the caller and stays valid only while the entry stays in
    // mSources.
    return found == mSources.end() ? nullptr : found->second.Get();
}

void EtchWvControl::Print(const String& title)
{
    mPrintTitle = title;
    mPrintDialog = std::make_unique<PlotPrintDialog>();
    mPrintDialog->title = title.ToWString();
    PlotPrintDialogHandler handler;
    {
        std::lock_guard lock(gPrintDialogMutex);
        handler = gPrintDialogHandler;
    }
    // The handler is copied under the lock and called outside it, so the mutex is not held while
    // the dialog is open. A missing or declining handler counts as cancelled.
    if (!handler || !handler(mHwnd, *mPrintDialog)) {
        mPrintDialog.reset();
        vx::ui::ReportPrintOutcome({ vx::ui::PrintOutcome::Kind::Cancelled, {} });
        return;
    }
    const webview_error_t code = webview_eval(
        mWebView, "etch.plot_when_made('local').then(function (plot) { if (plot) plot.copy('print'); });");
    BootLog("ExecJavaScript err: " + std::to_string(code));
    // The page prints when it sends the plot back; a page that cannot be asked never will.
    if (code != WEBVIEW_ERROR_OK) {
        mPrintDialog.reset();
        vx::ui::ReportPrintOutcome(
            { vx::ui::PrintOutcome::Kind::Failed, "The plot's page cannot be asked for the plot" });
    }
}

bool EtchWvControl::ExecJavaScript(const String& script)
{
    return Eval(Utf8(script));
}

bool EtchWvControl::Eval(const std::string& script)
{
    // Returns the web view's queueing result, logged for every call.
    const webview_error_t code = webview_eval(mWebView, script.c_str());
    BootLog("ExecJavaScript err: " + std::to_string(code));
    return code == WEBVIEW_ERROR_OK;
}

void EtchWvControl::Send(EtchNotificationKind kind, const void* payload)
{
    // Observers read the value back as the notice's address, as EtchPersistTask::OnNotify does.
    CAFSubject::Notify(EtchNotificationId(kind), reinterpret_cast<ULONGLONG>(payload));
}

// ---- Window and scale menu ----------------------------------------------------------------------

LRESULT EtchWvControl::ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITMENUPOPUP:
        OnInitMenuPopup(reinterpret_cast<HMENU>(wParam));
        return 0;
    case WM_UNINITMENUPOPUP:
        OnUninitMenuPopup();
        return 0;
    case WM_COMMAND:
        if (OnCommand(LOWORD(wParam)))
            return 0;
        break;
    default:
        break;
    }
    // Commands OnCommand does not know, and all other messages, go to DefWindowProc.
    return DefWindowProc(mHwnd, message, wParam, lParam);
}

void EtchWvControl::OnInitMenuPopup(HMENU menu)
{
    if (!mMenuPending) {
        // While mMenuPending is false, the popup is emptied by deleting position 0 until that
        // fails.
        while (DeleteMenu(menu, 0, MF_BYPOSITION)) { }
        return;
    }
    struct Item {
        const wchar_t* text;
        UINT id;
        bool mayEnable;
    };
    static const Item kItems[] = {
        { L"Auto Scale", kMenuAutoScale, true },
        { L"Unipolar", kMenuUnipolar, true },
        { L"Bipolar", kMenuBipolar, true },
        { L"Invert Scale and Data", kMenuInvert, false },
        { L"Set Scale...", kMenuSetScale, true },
    };
    const IScaleProxy* proxy = MenuProxy();
    // With lower above upper the Invert item shows checked, although it is always grayed because
    // its mayEnable is false.
    const bool inverted = proxy && proxy->GetLower() > proxy->GetUpper();
    for (const Item& item : kItems) {
        UINT flags = MF_STRING;
        // When mMenuItemsEnabled is false every item is grayed; when true, only Invert is.
        if (!(mMenuItemsEnabled && item.mayEnable))
            flags |= MF_GRAYED | MF_DISABLED;
        if (item.id == kMenuInvert && inverted)
            flags |= MF_CHECKED;
        AppendMenu(menu, flags, item.id, item.text);
    }
}

void EtchWvControl::OnUninitMenuPopup()
{
    mMenuPending = false;
    Point cursor = GetCursorPos();
    ScreenToClient(mHwnd, &cursor);
    // Gives the page the cursor position in the control window's client coordinates once the menu
    // closes.
    Eval(MenuScaleScript(("menu_closed(" + std::to_string(cursor.x) + "," + std::to_string(cursor.y) + ");").c_str()));
}

std::string EtchWvControl::MenuScaleScript(const char* call) const
{
    const std::wstring plotId
        = EscapeMarkupLiteral(String::FromUtf8(mMenuPlotId.data(), mMenuPlotId.size()).ToWString());
    // Builds "etch.get_plot('<id>').get_scales()[<index>].<call>", with the id escaped for the
    // single-quoted literal.
    return "etch.get_plot('" + vx::text::UnitsToUtf8(plotId) + "').get_scales()[" + std::to_string(mMenuScaleIndex)
        + "]." + call;
}

bool EtchWvControl::OnCommand(UINT id)
{
    switch (id) {
    case kMenuAutoScale:
        Eval(MenuScaleScript("auto_scale();"));
        return true;
    case kMenuUnipolar:
        Eval(MenuScaleScript("set_unipolar();"));
        return true;
    case kMenuBipolar:
        Eval(MenuScaleScript("set_bipolar();"));
        return true;
    case kMenuInvert:
        if (IScaleProxy* proxy = MenuProxy())
            proxy->Swap();
        // The markup is sent again so the page gets the task's state as it stands after the swap.
        ReapplyMarkup();
        return true;
    case kMenuSetScale:
        // The dialog is not opened inside the menu command: the posted 0 comes back to Notify,
        // which opens it.
        InterThreadNotifier::Post(0, 0);
        return true;
    default:
        return false;
    }
}

LRESULT EtchWvControl::Notify(WPARAM wParam, LPARAM)
{
    // Only wParam 0 asks for the scale dialog; any other value returns 0, while a request is
    // answered with 1 even when no proxy exists.
    if (wParam != 0)
        return 0;
    IScaleProxy* proxy = MenuProxy();
    if (!proxy)
        return 1;
    ScaleRange dialog(GetApplication().mainWindow, *proxy);
    // Only OK re-sends the markup with the task's state.
    if (dialog.Execute() == IDOK)
        ReapplyMarkup();
    return 1;
}

} // namespace KEL
