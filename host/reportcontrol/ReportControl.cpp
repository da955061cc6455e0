/*
 * Shows host-supplied HTML in an embedded web view placed inside a child window of the control's
 * own. Create checks its arguments, then Make creates the window, creates the web view, moves the
 * web view's widget into that window and hides the web view's top-level window; a failure at any
 * step destroys the half-made control. Reload fetches the page from the host as UTF-8, SetSize and
 * SetPosition keep window and widget the same size, and both print calls go through PrintInto.
 * ReportControlRegistration publishes a Factory as a COM class object for as long as the
 * registration object lives.
 */
#include "host/reportcontrol/ReportControl.h"

#include <memory>
#include <mutex>

#include "com/ClassObjects.h"
#include "foundation/base/MakeRef.h"
#include "foundation/base/SimpleUnknownImp.h"
#include "log/Log.h"
#include "text/Unicode.h"
#include "ui/Desktop.h"
#include "ui/Window.h"

namespace vx::host {

namespace ui = vx::ui;
using namespace ManagedReportView;

namespace {

constexpr wchar_t kClassName[] = L"VxReportControl";

void RegisterControlClass()
{
    // std::call_once registers the class exactly once per process, even when two threads make
    // their first control at the same moment.
    static std::once_flag once;
    std::call_once(once, [] { ui::RegisterClass({ kClassName, 0, ui::DefWindowProc }); });
}

// A null title becomes an empty string instead of reaching the UTF-8 conversion.
std::string Utf8(const wchar_t* text)
{
    return text ? vx::text::UnitsToUtf8(text) : std::string();
}

// Each CreateReportControl call makes a separate control through HtmlReportControl::Create, so it
// returns null for the same bad arguments; the caller ends the control with Destroy.
class Factory final : public SimpleUnknownImp1<IReportControlFactory, 0> {
public:
    IReportControl* CreateReportControl(WindowHandle parent, IInteropInterface* host, const PosRect& rect) override
    {
        return HtmlReportControl::Create(parent, host, rect);
    }
};

} // namespace

HtmlReportControl::HtmlReportControl(IInteropInterface* host)
    : mHost(host)
{
}

HtmlReportControl::~HtmlReportControl()
{
    // The web view goes first, then the child window; the checks let a control whose Make stopped
    // part-way be torn down, and IsWindow skips a handle that is no longer a live window.
    if (mWebView)
        webview_destroy(mWebView);
    if (mWindow && ui::IsWindow(mWindow))
        ui::DestroyWindow(mWindow);
}

HtmlReportControl* HtmlReportControl::Create(WindowHandle parent, IInteropInterface* host, const PosRect& rect)
{
    if (!host || !parent || !ui::IsWindow(parent))
        return nullptr;
    // Owned until it is made; one that cannot be made is destroyed here.
    const auto destroy = [](HtmlReportControl* c) { c->Destroy(); };
    // The deleter calls Destroy, so a failed Make deletes the control and its destructor removes
    // whatever was already made; release hands ownership to the caller only on success.
    std::unique_ptr<HtmlReportControl, decltype(destroy)> control(new HtmlReportControl(host), destroy);
    if (!control->Make(parent, rect))
        return nullptr;
    return control.release();
}

bool HtmlReportControl::Make(WindowHandle parent, const PosRect& rect)
{
    RegisterControlClass();
    mWindow = ui::CreateWindowEx(0, kClassName, L"", ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_CLIPCHILDREN, rect.left,
        rect.top, rect.width, rect.height, parent, 0, nullptr);
    if (!mWindow)
        return false;
    // With no window given, the web view makes its own top-level window; a null result means no
    // web view can exist here, and Create's deleter then removes the child window made above.
    mWebView = webview_create(0, nullptr);
    if (!mWebView) {
        vx::log::WriteLine("report control: no web view can be made here");
        return false;
    }
    auto* widget = static_cast<ui::HWND>(webview_get_native_handle(mWebView, WEBVIEW_NATIVE_HANDLE_KIND_UI_WIDGET));
    auto* top = static_cast<ui::HWND>(webview_get_native_handle(mWebView, WEBVIEW_NATIVE_HANDLE_KIND_UI_WINDOW));
    if (!widget || !top)
        return false;
    // The page is shown in our window; the web view's own top-level window stays hidden.
    ui::SetParent(widget, mWindow);
    ui::ShowWindow(top, ui::SW_HIDE);
    // Sizes window and widget at the window's current place, which is rect.left and rect.top.
    SetSize(rect.width, rect.height);
    return true;
}

// Changes only the size: the window's screen corner is turned back into the parent's client
// coordinates, so a control made at (10, 20) and resized to 500 by 400 gets {10, 20, 500, 400}.
// Without a live window, left and top keep a default PosRect's values.
void HtmlReportControl::SetSize(std::int32_t width, std::int32_t height)
{
    PosRect rect;
    if (ui::IsWindow(mWindow)) {
        ui::Rect now;
        ui::GetWindowRect(mWindow, &now);
        ui::Point origin { now.left, now.top };
        ui::ScreenToClient(ui::GetParent(mWindow), &origin);
        rect.left = origin.x;
        rect.top = origin.y;
    }
    rect.width = width;
    rect.height = height;
    SetPosition(rect);
}

void HtmlReportControl::SetPosition(const PosRect& rect)
{
    // Negative sizes are clamped, so a width of -5 becomes 0.
    const int width = std::max(0, rect.width), height = std::max(0, rect.height);
    if (mWindow)
        ui::MoveWindow(mWindow, rect.left, rect.top, width, height, true);
    if (!mWebView)
        return;
    webview_set_size(mWebView, width, height, WEBVIEW_HINT_NONE);
    if (auto* widget = static_cast<ui::HWND>(webview_get_native_handle(mWebView, WEBVIEW_NATIVE_HANDLE_KIND_UI_WIDGET)))
        ui::MoveWindow(widget, 0, 0, width, height, true);
}

// Every call counts as a reload, even when nothing is fetched. No host, or GetHtml returning
// false, gives an empty page that replaces the one shown before; mShown keeps the UTF-8 text for
// ShownHtml.
void HtmlReportControl::Reload()
{
    ++mReloads;
    std::wstring html;
    mShown = mHost && mHost->GetHtml(html) ? vx::text::UnitsToUtf8(html) : std::string();
    if (mWebView)
        webview_set_html(mWebView, mShown.c_str());
}

// Returns true only for WEBVIEW_ERROR_OK. A cancel is reported but not logged; any other error is
// logged with its number and reported as a failure whose message names the file when one was
// given.
bool HtmlReportControl::PrintInto(const wchar_t* title, const std::string& pdfPath)
{
    if (!mWebView)
        return false;
    const webview_error_t result = vx::webview::Print(mWebView, Utf8(title), pdfPath);
    if (result != WEBVIEW_ERROR_OK && result != WEBVIEW_ERROR_CANCELED)
        vx::log::WriteLine("report control: printing failed (" + std::to_string(static_cast<int>(result)) + ")");
    // Whoever asked for the print hears how it ended.
    ui::PrintOutcome outcome;
    if (result == WEBVIEW_ERROR_CANCELED)
        outcome.kind = ui::PrintOutcome::Kind::Cancelled;
    else if (result != WEBVIEW_ERROR_OK)
        outcome = { ui::PrintOutcome::Kind::Failed,
            pdfPath.empty() ? std::string("The report could not be printed")
                            : "The report could not be printed into " + pdfPath };
    ui::ReportPrintOutcome(outcome);
    return result == WEBVIEW_ERROR_OK;
}

bool HtmlReportControl::PrintToFile(const wchar_t* title, const char* pdfPath)
{
    // A null or empty path is refused before printing, and no outcome is reported.
    return pdfPath && *pdfPath && PrintInto(title, pdfPath);
}

// ui::PrintToFilePath() is process-wide; when it is empty, an empty path is passed on.
bool HtmlReportControl::Print(const wchar_t* title)
{
    // A process told to print into a file (scripted runs, tests) is never shown a dialog.
    return PrintInto(title, ui::PrintToFilePath());
}

void HtmlReportControl::Destroy()
{
    // Controls come only from new in Create; the pointer must not be used after this call.
    delete this;
}

ReportControlRegistration::ReportControlRegistration()
{
    // CoRegisterClassObject keeps its own reference to the factory, so the local one may go;
    // REGCLS_MULTIPLEUSE lets every CoGetClassObject call get it. A failure leaves mCookie at 0,
    // which the destructor takes as nothing to revoke.
    const auto factory = vx::com::MakeRef<Factory>();
    if (FAILED(CoRegisterClassObject(
            IReportControlFactory::kClsid, factory.Get(), CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &mCookie)))
        mCookie = 0;
}

ReportControlRegistration::~ReportControlRegistration()
{
    if (mCookie)
        CoRevokeClassObject(mCookie);
}

} // namespace vx::host
