// The host's documents and views with an extension's: a document opened through its registered
// class object, messages routed to it by the host's router, host events reaching its observer
// rows, its updates reaching the host document's observers, and views opened and closed in the
// host's view site.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/caf/Documents.h"
#include "host/caf/FrameworkServices.h"
#include "host/caf/tests/RegisteredFramework.h"
#include "hostframework/docview/CAFDocument.h"
#include "hostframework/docview/ChildViewWindow.h"
#include "hostframework/docview/DocView.h"
#include "hostframework/services/CafFrameWork.h"
#include "ui/Window.h"

namespace {

// The document class's identity and the base of its message, update and command ids. GetClassGuid
// is expected to hand back this constant's address, not just an equal value.
constexpr GUID kDocumentGuid = vx::com::MakeGuid("{5D0B3E12-8C41-4F6A-9B27-31E4A0C6D981}");
// Passed to the view class as its category and used nowhere else here.
constexpr GUID kViewCategory = vx::com::MakeGuid("{D6F52E80-B34D-11D3-80C7-005004AD3C53}");
// Base of the host-event id the document observes.
constexpr GUID kHostEventsGuid = vx::com::MakeGuid("{3A7D80F0-59D6-11D3-80AE-005004AD3C53}");

using AnalyzeId = TypeIdClass<&kDocumentGuid, 0x100>;
using ClearId = TypeIdClass<&kDocumentGuid, 0x101>;
using AnalysisChangedId = TypeIdClass<&kDocumentGuid, 0>;
using RegionChangedId = TypeIdClass<&kHostEventsGuid, 14>;
using SettingsCommandId = TypeIdClass<&kDocumentGuid, 1>;

// Every handler appends here and the tests compare the whole sequence, so order matters. The
// function-local static is built on first use, and the fixture clears it before each test.
std::vector<std::string>& Log()
{
    static std::vector<std::string> log;
    return log;
}

class Document final : public CAFDocument {
public:
    using CAFDocument::CAFDocument;
    static const EventTable& GetEventTable();
    // Lookups and walks both go through the shared table helpers with this object. The same pair
    // recurs in each handler class below.
    const EventTableEntry* FindEntry(const EventTrigger& trigger, void** object) override
    {
        return FindInTable(this, trigger, object);
    }
    void ForEachEntry(TableEntryAction& action) override { ForEachInTable(this, action); }

    // Reached only through the message row for AnalyzeId. The test expects Route to answer S_OK
    // for that message.
    HRESULT OnAnalyze()
    {
        Log().push_back("document.OnAnalyze");
        // What an analysis ends with: the host document's observers are told.
        const DWORD update[] = { AnalysisChangedId::Id(), 4 };
        // The host observer reads the 4 back from the value it is sent, as the expected log line
        // "host observer analysis changed 4" shows.
        SendUpdate(update);
        return S_OK;
    }
    // The observer-pair row passes the notification's value as the second argument. The test
    // notifies with 42 and expects 42 in the log.
    void OnRegionChanged(ULONGLONG, ULONGLONG value)
    {
        Log().push_back("document.OnRegionChanged " + std::to_string(value));
    }
};

// Header first and End last bound the rows. There is no row for ClearId, so a routed ClearId goes
// unhandled here and the counterpart lists it as passed on.
const EventTableEntry kDocumentRows[] = {
    EventRows<Document>::Header(),
    EventRows<Document>::Message<&Document::OnAnalyze>(EventIdOf(&AnalyzeId::Get)),
    EventRows<Document>::ObserverPair<&Document::OnRegionChanged>(EventIdOf(&RegionChangedId::Get)),
    EventRows<Document>::End(),
};
const EventTable& Document::GetEventTable()
{
    // Built once, on the first call, from the rows above.
    static const EventTable table(kDocumentRows);
    return table;
}

class DocumentClass final : public CAFDocumentClassBase {
public:
    // The mask keeps the high 16 bits of the settings command id and clears the low 16, so an id
    // of 0x12340001 would give 0x12340000.
    DocumentClass()
        : CAFDocumentClassBase(
            KEL::String(L"Test Document"), 0, &kDocumentGuid, SettingsCommandId::Id() & 0xFFFF0000u, 0, 0)
    {
    }
    static const EventTable& GetEventTable();
    const EventTableEntry* FindEntry(const EventTrigger& trigger, void** object) override
    {
        return FindInTable(this, trigger, object);
    }
    void ForEachEntry(TableEntryAction& action) override { ForEachInTable(this, action); }

    // Called when the host opens a document of this class; the first parameter is ignored. A null
    // out is refused with E_POINTER before anything is made.
    HRESULT CreateDocument(IUnknown*, IUnknown* hostDocument, DWORD flags, ICustomDocument2** out) override
    {
        if (!out)
            return E_POINTER;
        auto* document = new Document(hostDocument, static_cast<ICustomDocClass*>(this), flags);
        // The reference added here is the one handed to the caller through out.
        document->AddRef();
        *out = document;
        // Logged only after success, so it is the first entry the routing test expects.
        Log().push_back("class.CreateDocument");
        return S_OK;
    }
    // Both accept unconditionally. RegisterCommands registers nothing, so the settings command is
    // found only through this class's own table.
    HRESULT CanCreate(IUnknown*) override { return S_OK; }
    HRESULT RegisterCommands(ICAFCommandHandler*, std::uintptr_t) override { return S_OK; }
    void CmdSettings() { Log().push_back("class.CmdSettings"); }
};

// There is one command row. Any other command id finds nothing here, and the test expects
// OnCommand to answer S_FALSE for SettingsCommandId plus one.
const EventTableEntry kClassRows[] = {
    EventRows<DocumentClass>::Header(),
    EventRows<DocumentClass>::Command<&DocumentClass::CmdSettings>(EventIdOf(&SettingsCommandId::Get)),
    EventRows<DocumentClass>::End(),
};
const EventTable& DocumentClass::GetEventTable()
{
    static const EventTable table(kClassRows);
    return table;
}

// A host-side observer of the host document.
class HostObserver final : public SimpleUnknownImp1<IObserver, 1> {
public:
    HRESULT OnAttach(ISubject*) override { return S_OK; }
    // value carries the address of the update's data, read as a DWORD. An id other than
    // AnalysisChangedId would be logged as "?", but this observer is attached for that id only.
    HRESULT OnNotify(ISubject*, DWORD eventId, ULONGLONG, ULONGLONG value) override
    {
        const DWORD code = *reinterpret_cast<const DWORD*>(static_cast<std::uintptr_t>(value));
        Log().push_back("host observer " + std::string(eventId == AnalysisChangedId::Id() ? "analysis changed" : "?")
            + " " + std::to_string(code));
        return S_OK;
    }
};

// A view's window on the window system: its table is reached through the view's proxy.
class ViewWindow final : public ChildViewWindow, public CAFCppEventHandler {
public:
    // The view-site test reads the title back with GetWindowText. The proxy is the view that makes
    // this window.
    ViewWindow(WindowHandle parent, CAFProxyEventHandlerBase* proxy)
        : ChildViewWindow(parent, L"Test View")
    {
        SetProxy(proxy);
    }
    static const EventTable& GetEventTable();
    const EventTableEntry* FindEntry(const EventTrigger& trigger, void** object) override
    {
        return FindInTable(this, trigger, object);
    }
    void ForEachEntry(TableEntryAction& action) override { ForEachInTable(this, action); }
    // data is the message's data object. The view-window test sets one, so both expected lines say
    // "with data".
    HRESULT OnAnalysisShown(IUnknown* data)
    {
        Log().push_back(std::string("window message with ") + (data ? "data" : "no data"));
        return S_OK;
    }
};

// The window handles ClearId, the message the document's table lacks.
const EventTableEntry kWindowRows[] = {
    EventRows<ViewWindow>::Header(),
    EventRows<ViewWindow>::MessageWithData<&ViewWindow::OnAnalysisShown>(EventIdOf(&ClearId::Get)),
    EventRows<ViewWindow>::End(),
};
const EventTable& ViewWindow::GetEventTable()
{
    static const EventTable table(kWindowRows);
    return table;
}

class View final : public DocWindowViewBase {
public:
    using DocWindowViewBase::DocWindowViewBase;
    // The site supplies parent, and the second argument is ignored. The raw pointer is kept so
    // tests can reach the window's handle and its Send.
    IExtensionWindow* CreateViewWindow(WindowHandle parent, void*) override
    {
        window = new ViewWindow(parent, this);
        return window;
    }
    ViewWindow* window = nullptr; // owned by the client-window part
};

class ViewClass final : public OwlDocViewClassBase {
public:
    ViewClass()
        : OwlDocViewClassBase(KEL::String(L"Test View"), &kViewCategory, 1)
    {
    }
    // The comma expression stores the fixed id and then yields S_OK.
    HRESULT GetClassId(DWORD* id) override { return *id = 0x00300000, S_OK; }
    // The third argument to View is null, and the added reference belongs to the caller.
    HRESULT CreateView(IUnknown*, IViewSite* site, IDocView2** out) override
    {
        auto* view = new View(this, site, nullptr);
        view->AddRef();
        *out = view;
        return S_OK;
    }
    HRESULT GetRequiredInterfaces(IEnumInterface** out) override
    {
        // A null array with a count of zero means the view class requires no interfaces.
        return CreateInterfaceIdEnumerator(nullptr, 0, out);
    }
};

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros return void and cannot appear in a
// function that returns a value. The high 16 bits of id become the WORD, so 0x12340101 gives
// 0x1234. The creator is released at once; the caller owns the returned message and must release
// it.
IMessage* MakeMessage(DWORD id)
{
    void* creator = nullptr;
    EXPECT_EQ(
        ObjectFactoryAccessor::Get()->CreateObject(kMessageCreatorClassKey, IMessageCreator::kIid, &creator), S_OK);
    IMessage* message = nullptr;
    static_cast<IMessageCreator*>(creator)->CreateMessage(WORD(id >> 16), id, 0, 0, nullptr, &message);
    static_cast<IMessageCreator*>(creator)->Release();
    return message;
}

} // namespace

class DocumentRouting : public caf::test::RegisteredFramework {
protected:
    // Clears the shared log so each test sees only its own entries.
    void SetUp() override { Log().clear(); }
};

TEST_F(DocumentRouting, TheRouterDeliversANamedMessageToADocumentOpenedThroughItsClass)
{
    // The extension registers its document class as DllRegisterClassObjects does.
    auto* documentClass = new DocumentClass;
    documentClass->AddRef();
    ASSERT_EQ(ObjectFactoryAccessor::Get()->RegisterClassObject(static_cast<ICustomDocClass*>(documentClass)), S_OK);
    // The test's own reference is dropped once registration succeeds. From here the class is
    // reached through the factory, by kDocumentGuid.
    documentClass->Release();

    auto* hostDocument = new caf::HostDocument(L"Record 100");
    hostDocument->AddRef();
    HostObserver hostObserver;
    // Attached for AnalysisChangedId only, which is why the region notification adds no
    // host-observer line. The observer lives on the stack, so it is detached before the test ends.
    hostDocument->AttachForEvent(&hostObserver, AnalysisChangedId::Id(), 0);
    HRESULT hr = E_FAIL;
    // Opening goes through the registered class's CreateDocument, which logs the first expected
    // entry.
    ICustomDocument2* document = hostDocument->OpenDocument(kDocumentGuid, 0, &hr);
    ASSERT_EQ(hr, S_OK);
    ASSERT_NE(document, nullptr);
    // The counterpart is read as caf::DocumentCounterpart only to ask which messages it passed on.
    auto* counterpart = static_cast<caf::DocumentCounterpart*>(
        static_cast<IMessageHandler*>(static_cast<Document*>(document)->Counterpart()));
    ASSERT_NE(counterpart, nullptr);
    // The document's host-document link comes from the host document, not its counterpart.
    IHostDocumentLink* link = nullptr;
    ASSERT_EQ(document->GetHostDocumentLink(&link), S_OK);
    IUnknown* linked = nullptr;
    EXPECT_EQ(link->GetHostDocument(&linked), S_OK);
    // Compared through IHostDocumentData because an object with several interfaces has several
    // IUnknown-typed addresses. This is the one GetHostDocument is expected to return.
    EXPECT_EQ(linked, static_cast<IUnknown*>(static_cast<IHostDocumentData*>(hostDocument)));
    // Both out pointers came with a reference, as COM out parameters do, so both are released
    // here.
    linked->Release();
    link->Release();

    IMessage* analyze = MakeMessage(AnalyzeId::Id());
    IMessage* clear = MakeMessage(ClearId::Id());
    // AnalyzeId has a document row and answers S_OK. ClearId has none and no view is open, so the
    // test expects S_FALSE and exactly that id in the counterpart's list.
    EXPECT_EQ(GetCafMessageRouter()->Route(analyze, nullptr), S_OK);
    EXPECT_EQ(GetCafMessageRouter()->Route(clear, nullptr), S_FALSE);
    EXPECT_EQ(counterpart->PassedOn(), std::vector<DWORD> { ClearId::Id() });

    // A host event the document subscribed to when it was attached.
    const ULONGLONG regionData = 42;
    // Reaches OnRegionChanged through the observer-pair row, subscribed when the document was
    // attached.
    hostDocument->Notify(RegionChangedId::Id(), regionData);

    const std::vector<std::string> expected = {
        "class.CreateDocument",
        "document.OnAnalyze",
        "host observer analysis changed 4",
        "document.OnRegionChanged 42",
    };
    EXPECT_EQ(Log(), expected);

    // Closed documents receive nothing more.
    hostDocument->CloseDocuments();
    // Cleared after closing so the checks below see only what arrives afterwards: nothing, and
    // Route answers S_FALSE.
    Log().clear();
    EXPECT_EQ(GetCafMessageRouter()->Route(analyze, nullptr), S_FALSE);
    hostDocument->Notify(RegionChangedId::Id(), regionData);
    EXPECT_EQ(Log(), std::vector<std::string> {});
    analyze->Release();
    clear->Release();
    hostDocument->Detach(&hostObserver);
    // Zero here means every reference taken while opening, routing and closing was given back.
    EXPECT_EQ(hostDocument->Release(), 0u);
}

TEST_F(DocumentRouting, ClassCommandsFallBackFromTheHostsCounterpartToTheClassTable)
{
    auto* documentClass = new DocumentClass;
    documentClass->AddRef();
    // The counterpart exists from construction, before any registration.
    ASSERT_NE(documentClass->Counterpart(), nullptr);
    const GUID* guid = nullptr;
    auto* data = static_cast<IDocumentClassData*>(static_cast<void*>(nullptr));
    ASSERT_EQ(documentClass->QueryInterface(IDocumentClassData::kIid, reinterpret_cast<void**>(&data)), S_OK);
    EXPECT_EQ(data->GetClassGuid(&guid), S_OK);
    // Compared by address: the class must hand back the very pointer its base constructor was
    // given.
    EXPECT_EQ(guid, &kDocumentGuid);
    data->Release();
    // SettingsCommandId has a row in the class table; one past it has none.
    EXPECT_EQ(static_cast<ICAFCommandHandler*>(documentClass)->OnCommand(SettingsCommandId::Id()), S_OK);
    EXPECT_EQ(static_cast<ICAFCommandHandler*>(documentClass)->OnCommand(SettingsCommandId::Id() + 1), S_FALSE);
    EXPECT_EQ(Log(), std::vector<std::string> { "class.CmdSettings" });
    // Zero: every reference taken in this test, including the one QueryInterface added, has been
    // released.
    EXPECT_EQ(documentClass->Release(), 0u);
}

TEST_F(DocumentRouting, ViewsOpenInTheSiteAndCloseOnce)
{
    auto* viewClass = new ViewClass;
    viewClass->AddRef();
    // Initialised before any view opens, so the counterpart later reports the class as
    // initialised. The view-window test skips this call.
    viewClass->Initialise();
    auto* site = new caf::HostViewSite;
    site->AddRef();
    ASSERT_TRUE(vx::ui::IsWindow(site->Frame()));
    HRESULT hr = E_FAIL;
    IDocView2* first = site->OpenView(viewClass, &hr);
    ASSERT_EQ(hr, S_OK);
    IDocView2* second = site->OpenView(viewClass, &hr);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(site->Views(), (std::vector<IDocView2*> { first, second }));
    DWORD count = 0;
    viewClass->GetViewCount(0, &count);
    EXPECT_EQ(count, 2u);
    auto* link = static_cast<IViewClassLink*>(nullptr);
    ASSERT_EQ(viewClass->QueryInterface(IViewClassLink::kIid, reinterpret_cast<void**>(&link)), S_OK);
    // Both opened views were counted as initialised by the class's counterpart.
    EXPECT_EQ(static_cast<caf::ViewClassCounterpart*>(link)->InitialisedViews(), 2u);
    EXPECT_TRUE(static_cast<caf::ViewClassCounterpart*>(link)->ClassIsInitialised());
    link->Release();

    // Each view's window fills a client window of its own inside the frame.
    const WindowHandle firstWindow = static_cast<View*>(first)->window->Handle();
    const WindowHandle firstClient = site->ClientWindowOf(first);
    const WindowHandle secondWindow = static_cast<View*>(second)->window->Handle();
    EXPECT_EQ(vx::ui::GetParent(firstWindow), firstClient);
    EXPECT_EQ(vx::ui::GetParent(firstClient), site->Frame());
    EXPECT_EQ(vx::ui::GetClassName(firstWindow), ChildViewWindow::ClassName());
    EXPECT_EQ(vx::ui::GetWindowText(firstWindow), L"Test View");
    vx::ui::Rect frameArea, windowArea;
    vx::ui::GetClientRect(site->Frame(), &frameArea);
    vx::ui::GetClientRect(firstWindow, &windowArea);
    // Client rectangles start at 0,0, so right and bottom are width and height. The window fills
    // the frame's client area, and after its client is moved to 300 by 200 the window follows.
    EXPECT_EQ(windowArea.right, frameArea.right);
    EXPECT_EQ(windowArea.bottom, frameArea.bottom);
    vx::ui::MoveWindow(firstClient, 0, 0, 300, 200, true);
    vx::ui::GetClientRect(firstWindow, &windowArea);
    EXPECT_EQ(windowArea.right, 300);
    EXPECT_EQ(windowArea.bottom, 200);

    // Closing one view destroys its window and its client window, leaves the other view's window,
    // and drops the view from the site's list.
    EXPECT_EQ(first->Close(), S_OK);
    EXPECT_FALSE(vx::ui::IsWindow(firstWindow));
    EXPECT_FALSE(vx::ui::IsWindow(firstClient));
    EXPECT_TRUE(vx::ui::IsWindow(secondWindow));
    EXPECT_EQ(site->Views(), std::vector<IDocView2*> { second });
    // Closes the remaining view; the class's view count then falls back to zero.
    site->CloseViews();
    EXPECT_TRUE(site->Views().empty());
    EXPECT_FALSE(vx::ui::IsWindow(secondWindow));
    viewClass->GetViewCount(0, &count);
    EXPECT_EQ(count, 0u);
    // The frame handle is read before the site's last release, which destroys the frame.
    const WindowHandle frame = site->Frame();
    EXPECT_EQ(site->Release(), 0u);
    EXPECT_FALSE(vx::ui::IsWindow(frame));
    EXPECT_EQ(viewClass->Release(), 0u);
}

TEST_F(DocumentRouting, RoutedMessagesReachAViewsWindowButNotTheWindowThatSentThem)
{
    auto* viewClass = new ViewClass;
    viewClass->AddRef();
    auto* site = new caf::HostViewSite;
    site->AddRef();
    // The overload without an HRESULT out. Initialise is not called in this test.
    auto* view = static_cast<View*>(site->OpenView(viewClass));
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->window, nullptr);
    auto* data = new caf::HostViewFrame; // any object serves as the message's data
    data->AddRef();

    // Built by hand rather than through MakeMessage so that its data and flags can be set.
    auto* message = new caf::HostMessage(WORD(ClearId::Id() >> 16), ClearId::Id(), 0, nullptr);
    message->AddRef();
    message->SetData(data);
    // Sent from the window's own source with no flags, the message reaches the window itself and
    // is logged.
    EXPECT_EQ(view->window->Send(view->window->Source(), message), S_OK);
    // With kFlagNotToSender the window is skipped as the sender, nothing is logged, and Send
    // answers S_FALSE.
    message->SetFlags(IMessage::kFlagNotToSender);
    EXPECT_EQ(view->window->Send(view->window->Source(), message), S_FALSE);
    // From anyone else the same message arrives.
    EXPECT_EQ(GetCafMessageRouter()->Route(message, nullptr), S_OK);
    // Two lines: one from the first send and one from the routed message; the flagged send adds
    // none.
    const std::vector<std::string> expected = {
        "window message with data",
        "window message with data",
    };
    EXPECT_EQ(Log(), expected);

    // With the view closed, the window is no longer reached and Route answers S_FALSE.
    site->CloseViews();
    Log().clear();
    EXPECT_EQ(GetCafMessageRouter()->Route(message, nullptr), S_FALSE);
    // The message is released before data, whose count then ends at zero.
    EXPECT_EQ(message->Release(), 0u);
    EXPECT_EQ(data->Release(), 0u);
    EXPECT_EQ(site->Release(), 0u);
    EXPECT_EQ(viewClass->Release(), 0u);
}

// The host's factory of view-class counterparts is a generic class object: asked by the shared
// interface id it answers its class key and makes a counterpart for the view class given as
// the outer object.
TEST_F(DocumentRouting, TheViewClassCounterpartFactoryIsAGenericClassObject)
{
    void* out = nullptr;
    ASSERT_EQ(
        ObjectFactoryAccessor::Get()->CreateObject(kViewClassCounterpartClassKey, IGenericClassObject::kIid, &out),
        S_OK);
    auto* factory = static_cast<IGenericClassObject*>(out);
    DWORD id = 0;
    EXPECT_EQ(factory->GetClassId(&id), S_OK);
    // The id the factory reports is the key it was created by.
    EXPECT_EQ(id, kViewClassCounterpartClassKey);
    auto* viewClass = new ViewClass;
    viewClass->AddRef();
    void* counterpart = nullptr;
    // The view class is passed as the outer object. The counterpart comes back as IViewClassLink,
    // and the test releases its reference.
    ASSERT_EQ(
        factory->CreateInstance(static_cast<IDocViewClass*>(viewClass), IViewClassLink::kIid, &counterpart), S_OK);
    ASSERT_NE(counterpart, nullptr);
    static_cast<IUnknown*>(counterpart)->Release();
    // Set to a non-null value first so the test can see a failed CreateInstance write null back.
    // Without an outer view class, asking for IGenericClassObject gets E_NOINTERFACE.
    counterpart = &id;
    EXPECT_EQ(factory->CreateInstance(nullptr, IGenericClassObject::kIid, &counterpart), E_NOINTERFACE);
    EXPECT_EQ(counterpart, nullptr);
    factory->Release();
    viewClass->Release();
}
