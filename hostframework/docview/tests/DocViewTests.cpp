// The document/view bases: the interface-id enumerator, the view class object, the view's
// identity, attaching a window, closing once, and the open-view count.
#include <gtest/gtest.h>

#include "hostframework/docview/DocView.h"
#include "hostframework/docview/ViewBase.h"
#include "hostframework/events/tests/FakeFramework.h"

using fake::Lines;
using fake::Record;

namespace {

// Fixed ids: the category the test class reports, and three interface ids for the enumerator
// tests.
constexpr GUID kCategory = vx::com::MakeGuid("{D6F52E80-B34D-11D3-80C7-005004AD3C53}");
constexpr GUID kIdA = vx::com::MakeGuid("{CD8A64F4-48D2-11D1-8D03-00C0D1570D74}");
constexpr GUID kIdB = vx::com::MakeGuid("{D6EA89AC-5B62-402C-A488-1E8CDDA95E3A}");
constexpr GUID kIdC = vx::com::MakeGuid("{0AE13F60-6A62-11D3-80B3-005004AD3C53}");

// A class object with fixed answers. Its class id is 0x00240001, CreateView makes nothing, and
// InsertCommands records whether it was given a handler so the tests can check Initialise.
class ViewClass final : public OwlDocViewClassBase {
public:
    explicit ViewClass(const wchar_t* title = nullptr)
        : OwlDocViewClassBase(KEL::String(L"HRV Tachogram View"), &kCategory, 1, title)
    {
    }
    HRESULT GetClassId(DWORD* id) override
    {
        *id = 0x00240001;
        return S_OK;
    }
    HRESULT CreateView(IUnknown*, IViewSite*, IDocView2** out) override
    {
        *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetRequiredInterfaces(IEnumInterface** out) override
    {
        // The array is static because the enumerator keeps only the pointer and the ids must
        // outlive it.
        static const GUID* const ids[] = { &kIdA, &kIdB };
        return CreateInterfaceIdEnumerator(ids, 2, out);
    }
    HRESULT InsertCommands(ICAFCommandHandler* handler) override
    {
        Record(std::string("class.InsertCommands ") + (handler ? "handler" : "none"));
        return S_OK;
    }
};

// A site whose calls are recorded. GetSiteObject returns `document` with a reference for the
// caller, or S_FALSE and null when it has none. QueryClose records whether the question came from
// nobody, from the view itself or from another view, and it refuses closing when `refuse` is set.
class Site final : public SimpleUnknownImp1<IViewSite, 1> {
public:
    HRESULT GetFrameHolder(IViewFrame** out) override
    {
        *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetSiteObject(IUnknown** out) override
    {
        *out = document;
        if (document)
            document->AddRef();
        return document ? S_OK : S_FALSE;
    }
    HRESULT QueryClose(IDocView2* view, WORD* canClose, IDocView2* asking) override
    {
        Record(asking == nullptr ? "site.QueryClose"
                : asking == view ? "site.QueryClose asked by the view"
                                 : "site.QueryClose asked by another");
        if (refuse)
            *canClose = 0;
        return S_OK;
    }
    HRESULT ViewClosed(IDocView2*) override
    {
        Record("site.ViewClosed");
        return S_OK;
    }
    HRESULT ViewInitialised(IDocView2*, IViewSite*) override
    {
        Record("site.ViewInitialised");
        return S_OK;
    }
    bool refuse = false;
    IUnknown* document = nullptr;
};

// A host client that records its calls. The parent window it reports is just the number it was
// made with, and LetGo answers `keep`, so a test can make Close stop at that step.
class Client final : public SimpleUnknownImp1<IHostClient, 1> {
public:
    explicit Client(std::uintptr_t parent)
        : mParent(parent)
    {
    }
    HRESULT GetParentWindow(WindowHandle* out) override
    {
        Record("client.GetParentWindow " + std::to_string(mParent));
        *out = reinterpret_cast<WindowHandle>(mParent);
        return S_OK;
    }
    HRESULT LetGo() override
    {
        Record("client.LetGo");
        return keep;
    }
    HRESULT keep = 0;

private:
    std::uintptr_t mParent;
};

// A window that records its calls and never touches the window system. Its handle is the parent's
// number plus 1, so attaching to client 100 yields 101.
class TestWindow final : public IExtensionWindow {
public:
    explicit TestWindow(WindowHandle parent)
        : mParent(reinterpret_cast<std::uintptr_t>(parent))
    {
    }
    ~TestWindow() override { Record("window.deleted"); }
    bool Create() override
    {
        Record("window.Create in " + std::to_string(mParent));
        return true;
    }
    WindowHandle Handle() const override { return reinterpret_cast<WindowHandle>(mParent + 1); }
    bool CanClose() override
    {
        Record("window.CanClose");
        return canClose;
    }
    void Destroy() override { Record("window.Destroy"); }
    // Static so a test can set the answer before the view makes its window. SetUp puts it back to
    // true for every test.
    static inline bool canClose = true;

private:
    std::uintptr_t mParent;
};

class View final : public DocWindowViewBase {
public:
    View(OwlDocViewClassBase* viewClass, IViewSite* site)
        : DocWindowViewBase(viewClass, site, nullptr)
    {
    }
    // The window view asks this for its window on Attach; the object it returns is deleted by the
    // view.
    IExtensionWindow* CreateViewWindow(WindowHandle parent, void*) override { return new TestWindow(parent); }
};

class DocViews : public fake::FrameworkTest {
protected:
    void SetUp() override
    {
        FrameworkTest::SetUp();
        // The fixture's own reference is dropped in TearDown. Each view holds another while it
        // lives.
        viewClass = new ViewClass;
        viewClass->AddRef();
        TestWindow::canClose = true;
        // Cleared after setup so each test sees only the calls it makes itself.
        fake::Calls().clear();
    }
    void TearDown() override { viewClass->Release(); }

    View* MakeView()
    {
        // The view starts with the one reference given here; the test's Release deletes it.
        auto* view = new View(viewClass, &site);
        view->AddRef();
        return view;
    }

    ViewClass* viewClass = nullptr;
    Site site;
};

std::vector<GUID> Drain(IEnumInterface* e, ULONG count, HRESULT expected)
{
    std::vector<GUID> items(count);
    // Starts at 99 so that a Next that leaves fetched unwritten shows up as a wrong result instead
    // of passing.
    ULONG fetched = 99;
    EXPECT_EQ(e->Next(count, items.data(), &fetched), expected);
    // Only the fetched ids are kept, so a short read compares as a shorter vector.
    items.resize(fetched);
    return items;
}

} // namespace

TEST_F(DocViews, InterfaceIdEnumeratorWalksClonesAndUnlocksTheModule)
{
    const GUID* const ids[] = { &kIdA, &kIdB, &kIdC };
    const long locks = KELCOM::ModuleLockCount();
    IEnumInterface* e = nullptr;
    ASSERT_EQ(CreateInterfaceIdEnumerator(ids, 3, &e), S_OK);
    // A live enumerator holds one module lock, and releasing the last one returns the count to
    // where it was.
    EXPECT_EQ(KELCOM::ModuleLockCount(), locks + 1);
    EXPECT_EQ(Drain(e, 1, S_OK), std::vector<GUID> { kIdA });
    IEnumInterface* clone = nullptr;
    // The clone starts where e stands, after kIdA, and moves on its own from then on.
    ASSERT_EQ(e->Clone(&clone), S_OK);
    // Asking for 3 where 2 remain gives those 2 and S_FALSE; the next call gives none.
    EXPECT_EQ(Drain(e, 3, S_FALSE), (std::vector<GUID> { kIdB, kIdC }));
    EXPECT_EQ(Drain(e, 3, S_FALSE), std::vector<GUID> {});
    EXPECT_EQ(Drain(clone, 1, S_OK), std::vector<GUID> { kIdB });
    // Skipping past the end answers S_FALSE; skipping 0 answers S_OK.
    EXPECT_EQ(clone->Skip(5), S_FALSE);
    EXPECT_EQ(clone->Skip(0), S_OK);
    EXPECT_EQ(clone->Reset(), S_OK);
    EXPECT_EQ(clone->Skip(2), S_OK);
    EXPECT_EQ(Drain(clone, 1, S_OK), std::vector<GUID> { kIdC });
    GUID one {};
    // Asking for more than one id without a fetched pointer is refused, as is a null output array.
    EXPECT_EQ(e->Next(2, &one, nullptr), E_POINTER);
    EXPECT_EQ(e->Next(1, nullptr, nullptr), E_POINTER);
    EXPECT_EQ(e->Clone(nullptr), E_POINTER);
    e->Reset();
    EXPECT_EQ(e->Next(1, &one, nullptr), S_OK);
    EXPECT_EQ(one, kIdA);
    // Each enumerator began with one reference, so a single Release deletes each one.
    EXPECT_EQ(clone->Release(), 0u);
    EXPECT_EQ(e->Release(), 0u);
    EXPECT_EQ(KELCOM::ModuleLockCount(), locks);
}

TEST_F(DocViews, ViewClassTitleCategoryCounterpartAndInitialise)
{
    // The class object's host counterpart holds exactly one reference, which the class keeps.
    EXPECT_EQ(framework->factories.last->RefCount(), 1u);
    IKELString* text = nullptr;
    // Without a title, the class name is what the title reports.
    viewClass->GetTitle(&text);
    EXPECT_EQ(KEL::String(text), KEL::String(L"HRV Tachogram View"));
    text->Release();
    ViewClass* titled = new ViewClass(L"HRV Tachogram Plot");
    titled->AddRef();
    titled->GetTitle(&text);
    EXPECT_EQ(KEL::String(text), KEL::String(L"HRV Tachogram Plot"));
    text->Release();
    titled->Release();

    const GUID copy = kCategory;
    EXPECT_EQ(viewClass->IsCategory(&kCategory), S_OK);
    // Categories match by value, so a copy of the GUID at another address also answers S_OK; null
    // answers S_FALSE.
    EXPECT_EQ(viewClass->IsCategory(&copy), S_OK);
    EXPECT_EQ(viewClass->IsCategory(&kIdA), S_FALSE);
    EXPECT_EQ(viewClass->IsCategory(nullptr), S_FALSE);

    IEnumInterface* required = nullptr;
    viewClass->GetRequiredInterfaces(&required);
    // Asking for 5 where 2 exist yields both and S_FALSE.
    EXPECT_EQ(Drain(required, 5, S_FALSE), (std::vector<GUID> { kIdA, kIdB }));
    required->Release();

    fake::Calls().clear();
    EXPECT_EQ(viewClass->Initialise(), S_OK);
    // Initialise tells the counterpart first, then lets the class insert its commands with a
    // handler it is given.
    EXPECT_EQ(fake::Calls(), (Lines { "viewClassCounterpart.classInitialised", "class.InsertCommands handler" }));
}

TEST_F(DocViews, ViewIdentityAndOpenViewCount)
{
    View* first = MakeView();
    View* second = MakeView();
    DWORD count = 0;
    viewClass->GetViewCount(0, &count);
    // Each view counted itself into its class when it was made.
    EXPECT_EQ(count, 2u);
    first->SetNumberA(0x12345);
    first->SetNumberB(7);
    DWORD classNumber = 0, instance = 0;
    first->GetViewId(&classNumber, &instance);
    EXPECT_EQ(classNumber, 0x00240001u);
    // The instance joins number A's low 16 bits (0x12345 gives 0x2345) with number B in the high
    // 16 bits (7 gives 0x0007), making 0x00072345.
    EXPECT_EQ(instance, 0x00072345u);
    EXPECT_EQ(first->GetViewClass(nullptr), S_OK);
    EXPECT_EQ(first->GetSite(nullptr), S_OK);
    second->Release();
    viewClass->GetViewCount(0, &count);
    // Deleting the second view took it out of the class's count.
    EXPECT_EQ(count, 1u);
    // A view's Initialise tells the counterpart and then its site.
    EXPECT_EQ(first->Initialise(), S_OK);
    // The released view left the host's registry as an observer.
    EXPECT_EQ(fake::Calls(),
        (Lines { "registry.forgetObserver", "viewClassCounterpart.viewInitialised", "site.ViewInitialised" }));
    first->Release();
    // Only the fixture's reference to the site remains, so the views let go of theirs.
    EXPECT_EQ(site.RefCount(), 1u);
}

TEST_F(DocViews, AttachOnceAndCloseOnce)
{
    View* view = MakeView();
    Client client(100);
    Client intruder(200);
    WindowHandle handle = nullptr;
    // Attaching asks the client for its parent window, 100, and has the window made there; it
    // reports the window's handle, 101.
    EXPECT_EQ(view->Attach(&client, &handle), S_OK);
    EXPECT_EQ(handle, reinterpret_cast<WindowHandle>(101));
    // A second attach is refused, and the client kept is still the first one. The expected calls
    // show that the intruder was never asked for its parent.
    EXPECT_EQ(view->Attach(&intruder, &handle), E_FAIL);
    EXPECT_EQ(view->Client(), &client);

    WORD canClose = 0;
    TestWindow::canClose = false;
    // The window's refusal answers 1 at once, and the site is not asked.
    EXPECT_EQ(view->CanClose(&canClose), 1);
    TestWindow::canClose = true;
    site.refuse = true;
    EXPECT_EQ(view->CanClose(&canClose), 1);
    site.refuse = false;
    // Only when both agree does the answer become S_OK, with 0xFFFF written out.
    EXPECT_EQ(view->CanClose(&canClose), 0);
    EXPECT_EQ(canClose, 0xFFFF);
    // The document view's own question names the view twice; the window view's above names it once.
    EXPECT_EQ(view->DocViewBase::CanClose(&canClose), S_OK);

    client.keep = 1;
    // When LetGo answers 1, Close returns that same value and stops, with nothing destroyed. The
    // call with keep back at 0 then carries out the whole close.
    EXPECT_EQ(view->Close(), 1);
    client.keep = 0;
    EXPECT_EQ(view->Close(), S_OK);
    // Closing released the view's reference to the site.
    EXPECT_EQ(site.RefCount(), 1u);
    // Closed: further closes and questions are harmless and reach nobody.
    EXPECT_EQ(view->Close(), S_OK);
    EXPECT_EQ(view->DocViewBase::Close(), S_OK);
    EXPECT_EQ(view->Initialise(), S_OK);
    // With the site gone, CanClose answers 1 without asking anyone; the expected calls record
    // nothing for it.
    EXPECT_EQ(view->CanClose(&canClose), 1);
    IViewSite* gone = reinterpret_cast<IViewSite*>(1);
    view->GetSite(&gone);
    EXPECT_EQ(gone, nullptr);
    const Lines expected = {
        "client.GetParentWindow 100",
        "window.Create in 100",
        "window.CanClose",
        "window.CanClose",
        "site.QueryClose",
        "window.CanClose",
        "site.QueryClose",
        "site.QueryClose asked by the view",
        "client.LetGo",
        "client.LetGo",
        "window.Destroy",
        "window.deleted",
        "site.ViewClosed",
        "viewClassCounterpart.viewInitialised",
    };
    // The tail shows the order of the close, namely letting go of the client, destroying and
    // deleting the window and telling the site. The later Initialise reaches only the counterpart.
    EXPECT_EQ(fake::Calls(), expected);
    EXPECT_EQ(view->Release(), 0u);
}

TEST(ViewBasePrintText, SpanishHostsSayImprimirWhereTheTextBeginsWithPrint)
{
    struct Case {
        const wchar_t* text;
        WORD language;
        const wchar_t* shown;
    };
    // The mask keeps 10 from both Spanish ids. The last two cases do not begin with "&Print", so
    // they stay as they are.
    const Case cases[] = {
        { L"&Print Tachogram Plot", 0x0C0A, L"&Imprimir Tachogram Plot" }, // Spanish (Spain)
        { L"&Print", 0x080A, L"&Imprimir" }, // Spanish (Mexico)
        { L"&Print Tachogram Plot", 0x0409, L"&Print Tachogram Plot" }, // English
        { L"Quick &Print", 0x0C0A, L"Quick &Print" }, // "&Print" not at the start
        { L"Print ", 0x0C0A, L"Print " },
    };
    for (const Case& c : cases)
        EXPECT_EQ(LocalisedPrintText(c.text, c.language), c.shown) << c.text << " " << c.language;
}

namespace {
// The smallest view that can be made, answering only the two command texts the base requires.
class PlainView final : public ViewBase {
public:
    using ViewBase::ViewBase;
    std::wstring GetCopyCommandText() override { return L"Copy it"; }
    std::wstring GetPrintCommandText() override { return L"Print it"; }
};
} // namespace

TEST_F(DocViews, ViewBaseKnowsItsPlaceNameAndFrame)
{
    View* view = MakeView();
    view->SetNumberA(0x0005);
    // Number B is 0x12340007, of which the place reports only the low 16 bits, 7.
    view->SetNumberB(0x12340007); // only the low 16 bits have a place
    {
        PlainView window(
            nullptr, static_cast<IDocViewClass*>(viewClass), static_cast<IDocView2*>(view), &site, nullptr);
        EXPECT_EQ(window.ViewName().ToWString(), L"HRV Tachogram View");
        EXPECT_EQ(window.SiteObject(), nullptr) << "a site that shows no document";
        // Class id 0x00240001, number A 5 in bits 32 to 47, place 7 in bits 48 to 63.
        EXPECT_EQ(window.GetPackedDocPosition(), 0x0007000500240001ull);
        // A frame that gives no answer cannot print.
        EXPECT_FALSE(window.CanPrint());
        EXPECT_FALSE(window.Create()) << "no parent window";
    }
    // The top 16 bits come from the view object's place alone: an object that answers only the
    // view's own interface leaves them 0 whatever its number B.
    {
        // Answers only IDocView2, so the query for the place fails and its bits stay 0. The fixed
        // AddRef and Release answers suit an object that lives on the stack.
        struct OnlyTheView final : IUnknown {
            IUnknown* view;
            explicit OnlyTheView(IUnknown* v)
                : view(v)
            {
            }
            HRESULT QueryInterface(REFIID iid, void** out) override
            {
                if (iid == IDocView2::kIid)
                    return view->QueryInterface(iid, out);
                *out = nullptr;
                return E_NOINTERFACE;
            }
            ULONG AddRef() override { return 2; }
            ULONG Release() override { return 1; }
        } onlyTheView(static_cast<IDocView2*>(view));
        PlainView window(nullptr, static_cast<IDocViewClass*>(viewClass), &onlyTheView, &site, nullptr);
        EXPECT_EQ(window.GetPackedDocPosition(), 0x0000000500240001ull);
    }
    // The site's document is what the view keeps of the site's slot 7, without a reference of
    // its own: the site keeps it.
    {
        Site shows;
        shows.document = static_cast<IViewSite*>(&site);
        // GetSiteObject adds a reference and the constructor releases it, so the site's count is
        // the same afterwards.
        const ULONG before = site.RefCount();
        PlainView window(nullptr, nullptr, nullptr, &shows, nullptr);
        EXPECT_EQ(window.SiteObject(), static_cast<IUnknown*>(static_cast<IViewSite*>(&site)));
        EXPECT_EQ(site.RefCount(), before);
    }
    // Without a view class: no name and no place.
    PlainView bare(nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(bare.ViewName().IsEmpty());
    EXPECT_EQ(bare.GetPackedDocPosition(), 0u);
    EXPECT_EQ(view->Release(), 0u);
}
