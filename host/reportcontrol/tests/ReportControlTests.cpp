// The host's report control over the fake web view: made only where it can show pages, it shows
// what its host object gives on every reload, fills the size it is given and prints the shown page
// into a PDF; extensions reach it through the factory in the class-object table.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "com/ClassObjects.h"
#include "host/reportcontrol/ReportControl.h"
#include "ui/Desktop.h"
#include "ui/Window.h"
#include "webview/FakeWebView.h"

namespace {

namespace ui = vx::ui;
using namespace ManagedReportView;

// GetHtml counts every call in asked, returns false while page is empty and otherwise copies page
// out.
class Host final : public IInteropInterface {
public:
    bool GetHtml(std::wstring& html) override
    {
        ++asked;
        if (page.empty())
            return false;
        html = page;
        return true;
    }
    int Reserved() override { return 0; }
    std::wstring page;
    int asked = 0;
};

// The static initializer registers the parent class once; each call then makes a new 640 by 480
// top-level window that the test must destroy.
ui::HWND Parent()
{
    static const bool registered = ui::RegisterClass({ L"ReportControlTestParent", 0, ui::DefWindowProc });
    (void)registered;
    return ui::CreateWindowEx(
        0, L"ReportControlTestParent", L"", ui::WS_OVERLAPPED, 0, 0, 640, 480, nullptr, 0, nullptr);
}

// Reaches the control through the COM class-object table; returns null when no factory is
// registered, and releases the factory right after use, so the control outlives it.
IReportControl* MakeThroughFactory(ui::HWND parent, IInteropInterface* host, const PosRect& rect)
{
    IReportControlFactory* factory = nullptr;
    if (FAILED(CoGetClassObject(IReportControlFactory::kClsid, CLSCTX_SERVER, nullptr, IReportControlFactory::kIid,
            reinterpret_cast<void**>(&factory))))
        return nullptr;
    IReportControl* control = factory->CreateReportControl(parent, host, rect);
    factory->Release();
    return control;
}

TEST(ReportControl, ShowsWhatItsHostGivesOnEveryReloadAndFillsItsSize)
{
    // The engine must exist before any control is made, and the registration before the factory is
    // looked up.
    vx::webview::FakeEngine engine;
    vx::host::ReportControlRegistration registration;
    const ui::HWND parent = Parent();
    Host host;
    IReportControl* control = MakeThroughFactory(parent, &host, { 10, 20, 300, 200 });
    ASSERT_TRUE(control);
    // Last is the web view the engine made most recently, here the control's.
    vx::webview::FakeWebView* view = engine.Last();
    ASSERT_TRUE(view);
    // Making the control fetches nothing; the first GetHtml call comes from Reload.
    EXPECT_EQ(host.asked, 0) << "nothing is fetched before the first reload";
    EXPECT_EQ(ui::GetParent(control->Window()), parent);
    EXPECT_EQ(ui::GetParent(view->widgetWindow), control->Window());

    struct Step {
        std::wstring page;
        std::string shown;
    };
    // An empty page makes GetHtml return false, so the control shows an empty string. Each é is
    // two UTF-8 bytes, and the last empty step shows that a failed fetch clears the page shown
    // before.
    const Step steps[] = {
        { L"", "" }, // no page: an empty one
        { L"<p>R\u00E9sum\u00E9</p>", "<p>R\xC3\xA9sum\xC3\xA9</p>" },
        { L"<p>second</p>", "<p>second</p>" },
        { L"", "" },
    };
    // After step k, both the control's reload count and the host's call count are k.
    int reloads = 0;
    for (const Step& s : steps) {
        host.page = s.page;
        control->Reload();
        EXPECT_EQ(control->ReloadCount(), ++reloads);
        EXPECT_EQ(host.asked, reloads);
        EXPECT_EQ(view->html, s.shown);
        EXPECT_EQ(control->ShownHtml(), s.shown);
    }

    // Only the size changes; the window stays at (10, 20) in the parent, where it was made.
    control->SetSize(500, 400);
    ui::Rect r;
    ui::GetWindowRect(control->Window(), &r);
    ui::Point origin { r.left, r.top };
    ui::ScreenToClient(parent, &origin);
    EXPECT_EQ(origin.x, 10);
    EXPECT_EQ(origin.y, 20);
    EXPECT_EQ(r.Width(), 500);
    EXPECT_EQ(r.Height(), 400);
    EXPECT_EQ(view->width, 500);
    EXPECT_EQ(view->height, 400);
    control->SetPosition({ 0, 0, 50, 40 });
    // SetPosition also sizes the widget inside the control's window.
    ui::GetClientRect(view->widgetWindow, &r);
    EXPECT_EQ(r.Width(), 50);
    EXPECT_EQ(r.Height(), 40);

    // The handle is kept because Destroy deletes the control.
    const ui::HWND window = control->Window();
    control->Destroy();
    EXPECT_FALSE(ui::IsWindow(window));
    // An empty Live list shows that the destructor ended the web view.
    EXPECT_TRUE(engine.Live().empty());
    ui::DestroyWindow(parent);
}

TEST(ReportControl, IsNotMadeWhereItCouldNotWork)
{
    const ui::HWND parent = Parent();
    Host host;
    {
        // No browser engine (the headless window system without a display).
        EXPECT_EQ(vx::host::HtmlReportControl::Create(parent, &host, { 0, 0, 10, 10 }), nullptr);
        // Create must fail without a FakeEngine, and its deleter must also remove the child window
        // it had already made.
        ui::HWND child = ui::GetWindow(parent, ui::GW_CHILD);
        EXPECT_EQ(child, nullptr) << "no window is left behind";
    }
    vx::webview::FakeEngine engine;
    // A null parent or host is refused before any web view is asked for, so created stays 0 below.
    EXPECT_EQ(vx::host::HtmlReportControl::Create(nullptr, &host, { 0, 0, 10, 10 }), nullptr);
    EXPECT_EQ(vx::host::HtmlReportControl::Create(parent, nullptr, { 0, 0, 10, 10 }), nullptr);
    // With failCreate set, Create returns null and the engine counts no web view as made.
    engine.failCreate = true;
    EXPECT_EQ(vx::host::HtmlReportControl::Create(parent, &host, { 0, 0, 10, 10 }), nullptr);
    EXPECT_EQ(engine.created, 0);
    // Without the registration there is no factory to reach.
    EXPECT_EQ(MakeThroughFactory(parent, &host, { 0, 0, 10, 10 }), nullptr);
    ui::DestroyWindow(parent);
}

TEST(ReportControl, PrintsTheShownPageIntoAPdf)
{
    vx::webview::FakeEngine engine;
    const ui::HWND parent = Parent();
    Host host;
    host.page = L"<html><head><title>t</title><style>h3 { color: red; }</style></head><body><h3>Time-Domain</h3>"
                L"<table><tr><td>RMSSD</td><td>41 ms</td></tr></table></body></html>";
    IReportControl* control = vx::host::HtmlReportControl::Create(parent, &host, { 0, 0, 300, 200 });
    ASSERT_TRUE(control);
    control->Reload();
    // The process id keeps the file apart from other test runs at the same time.
    const std::string pdf
        = (std::filesystem::temp_directory_path() / (std::to_string(::getpid()) + "-control.pdf")).string();
    // An empty path is refused and writes nothing.
    EXPECT_FALSE(control->PrintToFile(L"Report", ""));
    ASSERT_TRUE(control->PrintToFile(L"Report", pdf.c_str()));
    std::string text;
    // The PDF's text comes from pdftotext; when it cannot be run, text stays empty and the checks
    // below fail.
    if (FILE* pipe = popen(("pdftotext '" + pdf + "' -").c_str(), "r")) {
        char buffer[1024];
        for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            text.append(buffer, n);
        pclose(pipe);
    }
    std::filesystem::remove(pdf);
    EXPECT_NE(text.find("Time-Domain"), std::string::npos) << text;
    EXPECT_NE(text.find("RMSSD 41 ms"), std::string::npos) << text;
    // The style sheet's text must not appear as printed text.
    EXPECT_EQ(text.find("color"), std::string::npos) << "style text is not page text";

    // Print asks the engine's dialog when the process has no file to print into.
    ui::SetPrintToFile("");
    // With no process-wide file, Print passes an empty path and the fake web view answers with
    // printDialogAnswer: a cancel gives false, OK gives true.
    engine.Last()->printDialogAnswer = WEBVIEW_ERROR_CANCELED;
    EXPECT_FALSE(control->Print(L"Print HRV Report"));
    engine.Last()->printDialogAnswer = WEBVIEW_ERROR_OK;
    EXPECT_TRUE(control->Print(L"Print HRV Report"));
    // The last print is recorded with an empty path and the title given to Print.
    EXPECT_EQ(engine.Last()->printed.back().path, "");
    EXPECT_EQ(engine.Last()->printed.back().title, "Print HRV Report");
    control->Destroy();
    ui::DestroyWindow(parent);
}

} // namespace
