// The document and document-class bases: pairing with the host's counterparts, forwarding what
// the document's own table does not take, observer events, updates, and command dispatch of the
// class object.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "hostframework/docview/CAFDocument.h"
#include "hostframework/events/tests/FakeFramework.h"
#include "log/Log.h"

using fake::Lines;
using fake::Record;

namespace {

// The identity every DocumentClass and the failing-document class are built with; IsClass must
// accept it and a separate copy of it, and refuse another guid or null.
constexpr GUID kClassGuid = vx::com::MakeGuid("{EA881A0C-B5E6-42DD-9B2E-4714888D1B5B}");
// kAnalyze and kClear have rows in the document's table and kOther has none, so kOther shows a
// message that only the counterpart sees.
constexpr DWORD kAnalyze = 0x00210100, kClear = 0x00210101, kOther = 0x00210105;
// kRegionChanged has an observer row in the document's table; kCmdSettings has a command row in
// the class object's table.
constexpr DWORD kRegionChanged = 0x0023000E, kCmdSettings = 0x00210001;

// Host-side document data handed to each document; its title is always "record".
class HostDocument final : public SimpleUnknownImp1<IHostDocumentData, 1> {
public:
    // Hands back a new copy of the string; the caller owns it.
    HRESULT GetTitle(IKELString** out) override
    {
        *out = KEL::String(L"record").CopyRep();
        return S_OK;
    }
};

// The base class dispatches through FindEntry and ForEachEntry, so both are routed to this class's
// own table.
class Document : public CAFDocument {
public:
    using CAFDocument::CAFDocument;
    static const EventTable& GetEventTable();
    const EventTableEntry* FindEntry(const EventTrigger& trigger, void** object) override
    {
        return FindInTable(this, trigger, object);
    }
    void ForEachEntry(TableEntryAction& action) override { ForEachInTable(this, action); }

    HRESULT OnAnalyze()
    {
        Record("doc.OnAnalyze");
        return S_OK;
    }
    HRESULT OnClear()
    {
        Record("doc.OnClear");
        // Returning S_FALSE lets the message go on to the counterpart, whose answer then decides
        // the result.
        return S_FALSE; // looked at, not handled
    }
    // Records only the second value, so a notify with 1 and 2 records "doc.OnRegionChanged 2".
    void OnRegionChanged(ULONGLONG, ULONGLONG b) { Record("doc.OnRegionChanged " + std::to_string(b)); }
};

using DocRows = EventRows<Document>;
// Rows run from Header to End; a message id without a row here is left to the counterpart.
const EventTableEntry kDocRows[] = {
    DocRows::Header(),
    DocRows::Message<&Document::OnAnalyze>(EventIdOf(kAnalyze)),
    DocRows::Message<&Document::OnClear>(EventIdOf(kClear)),
    DocRows::ObserverPair<&Document::OnRegionChanged>(EventIdOf(kRegionChanged)),
    DocRows::End(),
};
const EventTable& Document::GetEventTable()
{
    // Built once, on the first call.
    static const EventTable table(kDocRows);
    return table;
}

// GetClassId gives back the 0x00210000 passed here.
class DocumentClass final : public CAFDocumentClassBase {
public:
    DocumentClass()
        : CAFDocumentClassBase(KEL::String(L"HRV2 Document"), 99, &kClassGuid, 0x00210000, 7, 5)
    {
    }
    static const EventTable& GetEventTable();
    const EventTableEntry* FindEntry(const EventTrigger& trigger, void** object) override
    {
        return FindInTable(this, trigger, object);
    }
    void ForEachEntry(TableEntryAction& action) override { ForEachInTable(this, action); }

    // Making documents is refused: the out pointer is cleared and E_NOTIMPL returned.
    HRESULT CreateDocument(IUnknown*, IUnknown*, DWORD, ICustomDocument2** out) override
    {
        *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT CanCreate(IUnknown*) override { return S_OK; }
    // Records whether a handler came and the argument; InsertCommands(5) is expected to arrive
    // here as "handler 5".
    HRESULT RegisterCommands(ICAFCommandHandler* handler, std::uintptr_t argument) override
    {
        Record(std::string("class.RegisterCommands ") + (handler ? "handler " : "none ") + std::to_string(argument));
        return S_OK;
    }
    void CmdSettings() { Record("class.CmdSettings"); }
};

const EventTableEntry kClassRows[] = {
    EventRows<DocumentClass>::Header(),
    EventRows<DocumentClass>::Command<&DocumentClass::CmdSettings>(EventIdOf(kCmdSettings)),
    EventRows<DocumentClass>::End(),
};
const EventTable& DocumentClass::GetEventTable()
{
    static const EventTable table(kClassRows);
    return table;
}

// A document whose making fails as its flags say: 1 with a library error, 2 out of memory.
class FailingDocument final : public Document {
public:
    // The base is fully constructed before the throw, so the class's CreateDocument must turn each
    // exception into a code and leave no document behind.
    FailingDocument(IUnknown* host, IUnknown* classObject, DWORD flags)
        : Document(host, classObject, flags)
    {
        if (flags == 1)
            throw std::runtime_error("no room for the document");
        if (flags == 2)
            throw std::bad_alloc();
    }
    static HRESULT InsertClassCommands(HostClassObjectPair&) { return S_OK; }
};

// Takes a reference for the caller, who must Release it.
template <class T, class... A> T* Make(A&&... args)
{
    auto* object = new T(std::forward<A>(args)...);
    object->AddRef();
    return object;
}

class Documents : public fake::FrameworkTest {
protected:
    void SetUp() override
    {
        FrameworkTest::SetUp();
        // Making a class object may record a factory call; clearing afterwards leaves each test
        // only its own records.
        classObject = Make<DocumentClass>();
        fake::Calls().clear();
    }
    void TearDown() override { classObject->Release(); }

    Document* MakeDocument(DWORD flags = 0)
    {
        // The framework's factory makes the counterpart while the document is constructed, so
        // factories.last afterwards is this document's counterpart.
        auto* doc = new Document(&host, static_cast<ICustomDocClass*>(classObject), flags);
        doc->AddRef();
        counterpart = framework->factories.last;
        return doc;
    }

    HostDocument host;
    DocumentClass* classObject = nullptr;
    fake::Counterpart* counterpart = nullptr;
};

} // namespace

TEST_F(Documents, PairsWithItsCounterpartAndGivesItBackWhenDestroyed)
{
    // The document holds one reference on its class object while it lives; this count is the
    // baseline to return to.
    const ULONG classCount = classObject->RefCount();
    // Bit 30 of the flags shows up in the factory's record as flag30=1.
    Document* doc = MakeDocument(1u << 30);
    EXPECT_EQ(fake::Calls(), Lines { "factory.document flag30=1" });
    ASSERT_NE(counterpart, nullptr);
    EXPECT_EQ(counterpart->RefCount(), 1u);
    EXPECT_EQ(doc->RefCount(), 1u);
    EXPECT_EQ(classObject->RefCount(), classCount + 1);
    // An extra reference keeps the counterpart alive past the document, so its second Release
    // returning 0 shows the document gave back exactly one reference.
    counterpart->AddRef();
    EXPECT_EQ(doc->Release(), 0u);
    EXPECT_EQ(counterpart->Release(), 0u);
    EXPECT_EQ(classObject->RefCount(), classCount);
}

TEST_F(Documents, MessagesTheDocumentDoesNotTakeGoToTheCounterpart)
{
    Document* doc = MakeDocument();
    struct Case {
        DWORD id;
        DWORD flags;
        bool ownMessage;
        HRESULT counterpartAnswer;
        HRESULT handled;
        Lines calls;
    };
    // Traces: kAnalyze is taken by the document and the counterpart never sees it; kClear returns
    // S_FALSE, so it goes on and the counterpart's 1 wins; kOther has no row, so only the
    // counterpart answers; with kFlagNotToSender the document refuses its own message but still
    // takes one from another sender.
    const Case cases[] = {
        { kAnalyze, 0, false, 1, 1, { "doc.OnAnalyze" } },
        { kClear, 0, false, 1, 1, { "doc.OnClear", "documentCounterpart.message 210101" } },
        { kOther, 0, false, 0, 0, { "documentCounterpart.message 210105" } },
        // Its own message that must not come back: refused by the document, still the host's.
        { kAnalyze, IMessage::kFlagNotToSender, true, 0, 0, { "documentCounterpart.message 210100" } },
        { kAnalyze, IMessage::kFlagNotToSender, false, 0, 1, { "doc.OnAnalyze" } },
    };
    for (const Case& c : cases) {
        fake::Calls().clear();
        // Decides the result whenever a message reaches the counterpart.
        counterpart->messageAnswer = c.counterpartAnswer;
        fake::Message message(c.id, c.flags);
        if (c.ownMessage)
            message.sender = doc->SenderToken();
        EXPECT_EQ(static_cast<IMessageHandler*>(doc)->HandleMessage(&message), c.handled) << fake::Hex(c.id);
        EXPECT_EQ(fake::Calls(), c.calls) << fake::Hex(c.id);
    }
    doc->Release();
}

TEST_F(Documents, ObserverEventsReachTheCounterpartFirstAndUpdatesGoThroughItsSubject)
{
    Document* doc = MakeDocument();
    CAFSubjectObject* subject = new CAFSubjectObject;
    // Attaching tells the counterpart first, then registers the subject for the event of each
    // observer row, here 23000E.
    static_cast<IObserver*>(doc)->OnAttach(subject);
    // The counterpart is notified before the document's own handler runs.
    static_cast<IObserver*>(doc)->OnNotify(subject, kRegionChanged, 1, 2);
    static_cast<IObserver*>(doc)->OnNotify(subject, 0x00239999, 1, 2);
    // The first word is the id the counterpart's subject notifies with; the rest is passed on as
    // the value.
    const DWORD record[] = { 0x00210000, 0x5A5A };
    EXPECT_EQ(doc->SendUpdate(record), S_OK);
    // The factory line leads because nothing cleared the records after MakeDocument.
    const Lines expected = {
        "factory.document flag30=0",
        "documentCounterpart.attach",
        "registry.attachForEvent 23000E 0",
        "documentCounterpart.notify 23000E",
        "doc.OnRegionChanged 2",
        "documentCounterpart.notify 239999",
        "documentCounterpart.subjectNotify 210000",
    };
    EXPECT_EQ(fake::Calls(), expected);
    // lastValue holds an address, and the word it points at is the record's second one, 0x5A5A.
    EXPECT_EQ(*reinterpret_cast<const DWORD*>(static_cast<std::uintptr_t>(counterpart->lastValue)), 0x5A5Au);
    subject->Release();
    doc->Release();
}

TEST_F(Documents, SlotsOfTheDocument)
{
    Document* doc = MakeDocument(0x42);
    ICustomDocument2* custom = doc;
    DWORD flags = 0;
    // GetFlags gives back the flags the document was made with.
    EXPECT_EQ(custom->GetFlags(&flags), S_OK);
    EXPECT_EQ(flags, 0x42u);
    IKELString* text = nullptr;
    custom->SetTitle(0, KEL::String(L"Tachogram").Rep());
    EXPECT_EQ(custom->GetTitle(&text), S_OK);
    EXPECT_EQ(KEL::String(text), KEL::String(L"Tachogram"));
    text->Release();
    // Both outputs start out nonzero, so the checks below show GetChildObject clears them even
    // while returning E_NOTIMPL.
    IUnknown* unknown = reinterpret_cast<IUnknown*>(1);
    DWORD cookie = 1;
    EXPECT_EQ(custom->GetChildObject(0, 2, &unknown, &cookie), E_NOTIMPL);
    EXPECT_EQ(unknown, nullptr);
    EXPECT_EQ(cookie, 0u);
    WORD canClose = 0;
    EXPECT_EQ(custom->CanClose(&canClose), S_OK);
    // CanClose answers 0xFFFF.
    EXPECT_EQ(canClose, 0xFFFF);
    // Disconnecting the sender: sending afterwards names no source.
    custom->DisconnectSender();
    EXPECT_EQ(doc->Source(), nullptr);
    doc->Release();
}

TEST_F(Documents, ClassObjectIsClass)
{
    // A separate copy shows that IsClass compares the guid's contents, not its address.
    const GUID copy = kClassGuid;
    const GUID other = vx::com::MakeGuid("{EA881A0C-B5E6-42DD-9B2E-4714888D1B5C}");
    EXPECT_EQ(classObject->IsClass(&kClassGuid), S_OK);
    EXPECT_EQ(classObject->IsClass(&copy), S_OK);
    EXPECT_EQ(classObject->IsClass(&other), S_FALSE);
    EXPECT_EQ(classObject->IsClass(nullptr), S_FALSE);
    DWORD id = 0;
    classObject->GetClassId(&id);
    EXPECT_EQ(id, 0x00210000u);
    // InsertCommands passes its argument on to RegisterCommands together with a handler.
    classObject->InsertCommands(5);
    EXPECT_EQ(fake::Calls(), Lines { "class.RegisterCommands handler 5" });
}

TEST_F(Documents, ClassCommandsAskTheCounterpartFirst)
{
    fake::Counterpart* classCounterpart = nullptr;
    DocumentClass* withCounterpart = Make<DocumentClass>();
    // Only the first class gets a counterpart; turning makeCounterparts off makes the second one
    // without.
    classCounterpart = framework->factories.last;
    framework->factories.makeCounterparts = false;
    DocumentClass* without = Make<DocumentClass>();
    struct Case {
        DocumentClass* object;
        HRESULT counterpartAnswer;
        DWORD id;
        HRESULT result;
        Lines calls;
    };
    // Traces: an answer of 0 from the counterpart ends the command there with 0; an answer of 1
    // lets the class's CmdSettings row run; kOther has no row, so the counterpart's 1 is the
    // result; without a counterpart the result is S_FALSE and nothing is recorded.
    const Case cases[] = {
        { withCounterpart, 0, kCmdSettings, 0, { "classCounterpart.command 210001" } },
        { withCounterpart, 1, kCmdSettings, 0, { "classCounterpart.command 210001", "class.CmdSettings" } },
        { withCounterpart, 1, kOther, 1, { "classCounterpart.command 210105" } },
        { without, 0, kCmdSettings, S_FALSE, {} },
    };
    for (const Case& c : cases) {
        fake::Calls().clear();
        // Set in every case, though it has no effect for the class without a counterpart.
        classCounterpart->commandAnswer = c.counterpartAnswer;
        EXPECT_EQ(static_cast<ICAFCommandHandler*>(c.object)->OnCommand(c.id), c.result);
        EXPECT_EQ(fake::Calls(), c.calls);
    }
    // The other two command slots of a class without a counterpart.
    EXPECT_EQ(static_cast<ICAFCommandHandler*>(without)->OnCommandEnable(kCmdSettings, nullptr), S_FALSE);
    EXPECT_EQ(static_cast<ICAFCommandHandler*>(without)->OnCommandNotify(kCmdSettings, 6, 0, 0), S_FALSE);
    without->Release();
    withCounterpart->Release();
}

TEST_F(Documents, ADocumentThatCannotBeMadeComesBackAsAFailureCode)
{
    // Same arguments as DocumentClass, with FailingDocument as the type of document to make.
    const auto made = vx::com::MakeRef<CAFDocumentClass<FailingDocument>>(
        KEL::String(L"HRV2 Document"), 99, &kClassGuid, 0x00210000, 7, 5);
    ICustomDocClass* documentClass = made.Get();
    struct Case {
        DWORD flags;
        HRESULT result;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        { 0, S_OK, {} },
        { 1, E_FAIL, { "document class: create document: no room for the document" } },
        { 2, E_OUTOFMEMORY, { "document class: create document: out of memory" } },
    };
    for (const Case& c : cases) {
        vx::com::Ref<ICustomDocument2> document;
        // Collects the log lines written during one case.
        vx::log::Capture capture;
        HRESULT hr = S_OK;
        // CreateDocument must not let the constructor's exception escape; null is passed first and
        // the host second.
        EXPECT_NO_THROW(hr = documentClass->CreateDocument(nullptr, &host, c.flags, document.Put())) << c.flags;
        EXPECT_EQ(hr, c.result) << c.flags;
        // A document comes back only when making it succeeded.
        EXPECT_EQ(bool(document), c.result == S_OK) << c.flags;
        EXPECT_EQ(capture.Lines(), c.lines) << c.flags;
    }
}
