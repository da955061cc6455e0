// The report view's side of the report control: the calls it makes of a control (recorded by a
// control of the test's own, registered as the host registers its factory), the page it gives the
// control, the error text that stands in for a page that cannot be made, and the "HTML Format"
// text of pages of a few sizes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "com/ClassObjects.h"
#include "foundation/base/SimpleUnknownImp.h"
#include "host/caf/tests/RegisteredFramework.h"
#include "host/childdoc/ChildDataPadHost.h"
#include "host/childdoc/ChildHostDocument.h"
#include "hrv/datapad/Parameters.h"
#include "hrv/document/Document.h"
#include "hrv_ui/ReportContent.h"
#include "hrv_ui/ReportView.h"
#include "res/Resource.h"
#include "ui/Window.h"

using namespace HRV;
using namespace ManagedReportView;
namespace ui = vx::ui;

namespace {

// Every call the recording control and its factory receive, in order; SetUp clears it so each test
// starts from an empty list, and the lifecycle test compares the whole list at the end.
std::vector<std::string> gCalls;

// A control that draws nothing and records what the view asks of it; Reload pulls the page from
// the host it was made with, so `shown` always holds the page the view last offered.
class RecordingControl final : public IReportControl {
public:
    explicit RecordingControl(IInteropInterface* host)
        : mHost(host)
    {
    }
    void SetSize(std::int32_t w, std::int32_t h) override
    {
        gCalls.push_back("size " + std::to_string(w) + "x" + std::to_string(h));
    }
    void SetPosition(const PosRect&) override { gCalls.push_back("position"); }
    void Reload() override
    {
        std::wstring html;
        // A failed GetHtml leaves "(none)" rather than an empty string, so a page that could not
        // be fetched differs from an empty page.
        shown = mHost->GetHtml(html) ? html : L"(none)";
        gCalls.push_back("reload");
    }
    WindowHandle Window() override { return nullptr; }
    std::string ShownHtml() override { return {}; }
    int ReloadCount() override { return 0; }
    bool PrintToFile(const wchar_t*, const char*) override { return false; }
    bool Print(const wchar_t* title) override
    {
        // The wide title is narrowed one character at a time, which keeps the text only for ASCII
        // titles such as "Print HRV Report".
        gCalls.push_back("print " + std::string(title, title + std::wcslen(title)));
        return true;
    }
    void Destroy() override
    {
        gCalls.push_back("destroy");
        // `last` still points at the control after this, so the tests read it only while the view
        // that owns it is alive.
        delete this;
    }
    std::wstring shown;
    // Set by the factory to each control it makes and never reset.
    static RecordingControl* last;

private:
    IInteropInterface* mHost;
};
RecordingControl* RecordingControl::last = nullptr;

// SetUp registers one of these as the class object, so the control the view creates comes from
// here and is recorded.
class Factory final : public SimpleUnknownImp1<IReportControlFactory, 0> {
public:
    IReportControl* CreateReportControl(WindowHandle parent, IInteropInterface* host, const PosRect& rect) override
    {
        // The parent's 400x300 window gives the expected "create 400x300"; a null parent window
        // would add " without parent".
        gCalls.push_back("create " + std::to_string(rect.width) + "x" + std::to_string(rect.height)
            + (parent ? "" : " without parent"));
        return RecordingControl::last = new RecordingControl(host);
    }
};

// One ECG channel in one record at 1/360 s per sample, holding 360 * 60 = 21600 zero samples: one
// minute.
std::shared_ptr<vx::host::Recording> OneMinute()
{
    auto r = std::make_shared<vx::host::Recording>();
    vx::host::ChannelSetup channel;
    channel.title = L"ECG";
    r->AddChannel(channel);
    r->AddRecord(1.0 / 360, 0.0);
    r->records[0].channels[0].Append(std::vector<float>(360 * 60));
    r->records[0].length = 360 * 60;
    return r;
}

ui::HWND Parent()
{
    // The function-local static registers the window class once per process, although Parent runs
    // in every test's SetUp.
    static const bool registered = ui::RegisterClass({ L"ReportViewTestParent", 0, ui::DefWindowProc });
    (void)registered;
    // A 400x300 top-level window with no owner; TearDown destroys it.
    return ui::CreateWindowEx(0, L"ReportViewTestParent", L"", ui::WS_OVERLAPPED, 0, 0, 400, 300, nullptr, 0, nullptr);
}

// The module's template is replaced for a test and put back afterwards.
class TemplateOverride {
public:
    explicit TemplateOverride(const std::string& text)
    {
        // The template in use is saved first, so the destructor puts it back even when an ASSERT
        // leaves the test early.
        LoadReportTemplate(mSaved);
        Set(text);
    }
    ~TemplateOverride() { Set(mSaved.ToUtf8()); }

private:
    static void Set(const std::string& text)
    {
        // The address of this static locates the module that holds this code, whose RT_HTML
        // resource kReportTemplateId is replaced.
        static const int anchor = 0;
        vx::res::AddResource(vx::res::ModuleOf(&anchor), RT_HTML, MAKEINTRESOURCEW(kReportTemplateId), 0,
            { reinterpret_cast<const BYTE*>(text.data()), text.size() });
    }
    KEL::String mSaved;
};

class ReportViewWindow : public caf::test::RegisteredFramework {
protected:
    void SetUp() override
    {
        gCalls.clear();
        auto* factory = new Factory;
        // The factory is AddRef'd before registration and released after it, so from then on only
        // the registration keeps it alive, until CoRevokeClassObject in TearDown.
        factory->AddRef();
        ASSERT_EQ(CoRegisterClassObject(
                      IReportControlFactory::kClsid, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &mCookie),
            S_OK);
        factory->Release();
        // The extra reference taken here is the one TearDown releases after Close.
        document->AddRef();
        recording->AttachChild(DocumentClassKey(), static_cast<IHRVDocument*>(document));
        Settings& s = document->GetSettings();
        s.mRangeStart = { 0, 0 };
        s.mRangeEnd = { kPositionNotSet, 0 };
        // Three RR intervals of 0.8 s, with a count of 3 and a sum of 2.4 that match them, give
        // the "800 ms" average the lifecycle test looks for.
        document->Engine().mRR = { 0.8, 0.8, 0.8 };
        document->Engine().mStats.mCount = 3;
        document->Engine().mStats.mSumRR = 2.4;
        mParent = Parent();
    }
    void TearDown() override
    {
        // TearDown undoes SetUp's steps in reverse order.
        ui::DestroyWindow(mParent);
        CoRevokeClassObject(mCookie);
        recording->DetachChildren();
        document->Close();
        document->Release();
        recording->Release();
    }
    std::unique_ptr<ReportView> MakeView(IUnknown* hostDocument)
    {
        // Only the parent window and the host document are given; the four other arguments are
        // null.
        return std::make_unique<ReportView>(mParent, nullptr, nullptr, nullptr, nullptr, hostDocument);
    }
    // The recording reaches the view through its IDataPadSource face.
    IUnknown* HostDocument() { return static_cast<IDataPadSource*>(recording); }

    vx::host::ChildHostDocument host { OneMinute() };
    vx::host::ChildHostDocumentObject* recording = new vx::host::ChildHostDocumentObject(host);
    Document* document = new Document(static_cast<IRecordingDocument*>(recording), nullptr, 0);
    DWORD mCookie = 0;
    ui::HWND mParent = nullptr;
};

TEST_F(ReportViewWindow, CallsItsControlInTheOrderOfItsLife)
{
    auto view = MakeView(HostDocument());
    EXPECT_TRUE(gCalls.empty()) << "no control before the window is made";
    ASSERT_TRUE(view->Create());
    RecordingControl* control = RecordingControl::last;
    ASSERT_TRUE(control);
    EXPECT_EQ(control->shown, view->Report().ToWString());
    EXPECT_NE(control->shown.find(L"<td class=\"rowtitle\">Average RR</td><td>800 ms</td>"), std::wstring::npos);

    // Resizing the view's window to 250x120 is what produces the "size 250x120" call.
    ui::MoveWindow(view->Handle(), 0, 0, 250, 120, true);
    view->RebuildReport();
    const std::wstring first = control->shown;
    view->RebuildReport(); // nothing changed: the same page
    EXPECT_EQ(control->shown, first);
    // Two intervals are fewer than the three the report needs, so the next page is the error text.
    document->Engine().mRR = { 0.8, 0.8 }; // fewer than three intervals
    view->RebuildReport();
    EXPECT_EQ(control->shown, L"The report is unavailable as there are not enough beats to analyze.");
    EXPECT_EQ(view->PrintReport(), S_OK);
    std::int32_t size[2] = { 0, 0 };
    // The second argument carries the address of two int32 values that receive width and height:
    // 300x200, although the window is 250x120.
    view->GetPreferredSize(0, reinterpret_cast<std::uintptr_t>(size));
    EXPECT_EQ(size[0], 300);
    EXPECT_EQ(size[1], 200);
    view.reset();

    // There are four reloads: one from Create and one from each of the three RebuildReport calls,
    // including the one whose page did not change.
    const std::vector<std::string> expected = {
        "create 400x300",
        "reload",
        "size 250x120",
        "reload",
        "reload",
        "reload",
        "print Print HRV Report",
        "destroy",
    };
    EXPECT_EQ(gCalls, expected);
}

TEST_F(ReportViewWindow, APageThatCannotBeMadeShowsWhyAndNothingIsThrown)
{
    struct Case {
        const char* what;
        std::string templateText;
        bool withDocument;
        std::wstring starts;
    };
    // The first three cases break the template and get the "cannot be shown" prefix; only the last
    // case, with no host document, gets the "not analyzed" text.
    const Case cases[] = {
        { "a placeholder beyond the values", "<p>%1% %39%</p>", true, L"The report cannot be shown: " },
        { "a malformed directive", "<p>%1% %q</p>", true, L"The report cannot be shown: " },
        { "an empty template", "", true, L"The report cannot be shown: " },
        { "no document", "<p>%1%</p>", false, L"The report is unavailable as HRV has not been analyzed." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The override lasts for one loop pass, so each case's template is restored before the
        // next case begins.
        TemplateOverride bad(c.templateText);
        auto view = MakeView(c.withDocument ? HostDocument() : nullptr);
        ASSERT_TRUE(view->Create());
        // `rfind(starts, 0) == 0` tests that the page begins with the expected text; on failure
        // the page is printed narrowed.
        EXPECT_EQ(RecordingControl::last->shown.rfind(c.starts, 0), 0u)
            << std::string(RecordingControl::last->shown.begin(), RecordingControl::last->shown.end());
        view->RebuildReport();
        EXPECT_EQ(RecordingControl::last->shown.rfind(c.starts, 0), 0u);
    }
}

TEST(ReportHtmlClipboard, OffsetsNameThePlacesOfTheHeaderAndTheFragment)
{
    // The pages are 0, 1, 9 (µ is two UTF-8 bytes) and 5000 bytes long, so the offsets are checked
    // with both short and multi-digit lengths.
    for (const std::string& page :
        { std::string(), std::string("x"), std::string("<p>\xC2\xB5s</p>"), std::string(5000, 'a') }) {
        const std::string clip = HtmlClipboardText(page);
        const std::size_t n = page.size();
        char header[200];
        // The header is 97 bytes. StartFragment (111) points at the start-fragment marker rather
        // than at the page, which begins at 134. EndFragment is 136 + n, leaving two bytes after
        // the page. The 36-byte tail ends at EndHTML = 172 + n; for n = 5000 that gives 00005136
        // and 00005172.
        std::snprintf(header, sizeof header,
            "Version:0.9\r\nStartHTML:00000097\r\nEndHTML:%08zu\r\nStartFragment:00000111\r\nEndFragment:%08zu\r\n",
            172 + n, 136 + n);
        EXPECT_EQ(clip.substr(0, 97), header);
        EXPECT_EQ(clip.size(), 172 + n);
        EXPECT_EQ(clip.substr(97, 6), "<html>");
        EXPECT_EQ(clip.substr(111, 23), "<!--StartFragment -->\r\n");
        EXPECT_EQ(clip.substr(134, n), page);
        EXPECT_EQ(clip.substr(136 + n), "<!--EndFragment-->\r\n</body>\r\n</html>");
    }
}

} // namespace
