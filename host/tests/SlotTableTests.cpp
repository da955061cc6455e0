// The contract between the host and an extension, slot by slot: each row names an interface by
// its id, a slot of its table and the operation that sits there, the slot taken from the
// contract table (contract/ContractTable.h) wherever the table has the operation. The row calls the real object
// (the host's for the host's interfaces, the extension's for its own, with libhrv.so loaded as
// the host loads it) through its table at that slot, by place and not by name, and sees what the
// operation does. A row for the slots an interface leaves free sees each answer E_NOTIMPL.
#include <gtest/gtest.h>

#include <bit>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

#include "HrvExtensionTest.h"
#include "com/ClassObjects.h"
#include "com/Ref.h"
#include "contract/ContractTable.h"
#include "foundation/String.h"
#include "host/caf/CafHost.h"
#include "host/caf/Documents.h"
#include "host/childdoc/ChildDataPadHost.h"
#include "host/childdoc/ChildHostDocument.h"
#include "host/recording/HostDocument.h"
#include "host/synthetic/SyntheticRecordings.h"
#include "host/tracedraw/TraceHost.h"
#include "hostframework/interfaces/AnalysisHostInterfaces.h"
#include "hostframework/interfaces/CalcEnumInterfaces.h"
#include "hostframework/interfaces/CalcInterfaces.h"
#include "hostframework/interfaces/ChildDocumentInterfaces.h"
#include "hostframework/interfaces/ChildSiteInterfaces.h"
#include "hostframework/interfaces/CommandInterfaces.h"
#include "hostframework/interfaces/DataPaneInterfaces.h"
#include "hostframework/interfaces/DocViewInterfaces.h"
#include "hostframework/interfaces/FrameworkIds.h"
#include "hostframework/interfaces/HostEventInterfaces.h"
#include "hostframework/interfaces/HostServices.h"
#include "hostframework/interfaces/MessageInterfaces.h"
#include "hostframework/interfaces/MessageTextInterfaces.h"
#include "hostframework/interfaces/RecordingInterfaces.h"
#include "hostframework/interfaces/SelfTestInterfaces.h"
#include "hostframework/interfaces/TraceDrawInterfaces.h"
#include "ui/Desktop.h"

using vx::com::Ref;

namespace {

// Operation `slot` of an object's table, called as an extension or host calls it: by its place.
template <class Fn> Fn Slot(void* object, int slot)
{
    // Reads the object's first pointer-sized word as the address of its table and takes entry
    // `slot` from it, so the call goes to whatever function sits at that place whatever the header
    // declares. Slots 0 to 2 are IUnknown's QueryInterface, AddRef and Release, which is why every
    // slot this file checks is 3 or above.
    return reinterpret_cast<Fn>((*reinterpret_cast<void***>(object))[slot]);
}

using Reserved = HRESULT (*)(void*);

// The class GUID the extension's document class must report at slot 4. The data-pad row spells the
// same value out again to build its group word, so a change here must be made in both places.
constexpr GUID kHrvDocumentGuid = vx::com::MakeGuid("{EA881A0C-B5E6-42DD-9B2E-4714888D1B5B}");

// The contract table's slot of an operation.
int At(const char* interface, const char* operation)
{
    // SlotOf is expected to give a negative or small number for a pair the table lacks. The EXPECT
    // only records a failure and still hands back that value, so the row goes on and calls through
    // the bad slot unless an ASSERT later stops it.
    const int slot = vx::contract::SlotOf(interface, operation);
    // A slot under 3 would land on one of IUnknown's three entries, so it can never be a contract
    // operation.
    EXPECT_GE(slot, 3) << interface << " '" << operation << "' is not in the contract table";
    return slot;
}

// The interface id the host document object answers for its recording document; both
// RecordingDocument rows ask for it by QueryInterface and then call its table by place.
constexpr IID kRecordingDocumentIid = vx::com::MakeGuid("{864B2DE1-3F7F-11D1-9981-00C0DF492697}");

// Both ends are inclusive, so Range(3, 6) gives {3, 4, 5, 6} and Range(3, 3) gives {3}; a `last`
// below `first` gives an empty list.
std::vector<int> Range(int first, int last)
{
    // Built by push_back so that callers can splice several ranges together into one list of free
    // slots.
    std::vector<int> out;
    for (int i = first; i <= last; ++i)
        out.push_back(i);
    return out;
}

// Each of the slots answers E_NOTIMPL.
void ExpectFree(void* object, const std::vector<int>& slots)
{
    // Each slot is called as a function taking only `this`. That matches a placeholder whatever
    // its declared parameters, because such a placeholder reads no arguments. The slot number goes
    // into the failure message so a table that has shifted shows which entry moved.
    for (const int slot : slots)
        EXPECT_EQ(Slot<Reserved>(object, slot)(object), E_NOTIMPL) << "slot " << slot;
}

// Declared ahead because Row's std::function takes a SlotTable& before the fixture class is
// defined further down.
class SlotTable;

// Writes down the events it is told.
class Observer final : public SimpleUnknownImp1<IObserver, 1> {
public:
    // Attaching is accepted and nothing is recorded; only notifications count in these tests.
    HRESULT OnAttach(ISubject*) override { return S_OK; }
    // Records only the event id, in arrival order, so a test can compare the whole sequence, for
    // example {20, 20}, against what the registry should have delivered.
    HRESULT OnNotify(ISubject*, DWORD eventId, ULONGLONG, ULONGLONG) override
    {
        // Duplicates are kept, so two deliveries of the same event give two entries.
        events.push_back(eventId);
        return S_OK;
    }
    // Public so a row can compare it directly after driving the registry.
    std::vector<DWORD> events;
};

// A subject that refuses every call of its own. The subject-registry rows use it only as an
// identity that the registry keys observers by, and it is the registry that dispatches to the
// observers.
class Subject final : public SimpleUnknownImp1<ISubject, 1> {
public:
    // Notify is never expected to be reached here; the registry delivers events itself rather than
    // through the subject.
    HRESULT Notify(DWORD, ULONGLONG) override { return E_NOTIMPL; }
    HRESULT Attach(IObserver*) override { return E_NOTIMPL; }
    HRESULT Detach(IObserver*) override { return E_NOTIMPL; }
    HRESULT AttachForEvent(IObserver*, DWORD, LONG) override { return E_NOTIMPL; }
};

// What a host attaches a channel calculation of an extension's class with: the process's object
// factory, no document (closed) and so no channels.
class CalcSite final : public SimpleUnknownImp2<ICalculationSite, IChannelCollection, 1> {
public:
    // The factory pointer is stored without an AddRef, so the caller must keep the factory alive
    // for as long as the site is used; the Attach row keeps it in a Ref for the whole row.
    explicit CalcSite(IHostClassObject* factory)
        : mFactory(factory)
    {
    }
    // Each getter clears the out pointer before failing, so a caller that forgets to check the
    // HRESULT still finds null rather than stale memory.
    HRESULT GetDocument(IUnknown** out) override { return *out = nullptr, E_UNEXPECTED; }
    HRESULT GetDataObject(IUnknown** out) override { return *out = nullptr, E_UNEXPECTED; }
    // With no document there are no channels, so every channel lookup fails the same way.
    HRESULT GetChannelObject(vx::hf::ChannelRef, IChannelObject** out) override { return *out = nullptr, E_UNEXPECTED; }
    // Hands out the one thing this site can serve: the process's object factory that the
    // extension's calculation asks for when it attaches.
    HRESULT GetObjectFactory(IHostClassObject** out) override
    {
        *out = mFactory;
        // The caller receives its own reference under COM rules, so the count is raised before the
        // pointer is handed back.
        mFactory->AddRef();
        return S_OK;
    }

private:
    // Not owned; see the constructor.
    IHostClassObject* mFactory;
};

// One parameter of the suite: a label that becomes the gtest test name, plus the body that runs
// against the fixture.
struct Row {
    const char* name; // interface, slot and operation, as the test's name
    // Receives the live fixture so the row can reach the extension's class objects, the
    // framework's services and a fresh host document.
    std::function<void(SlotTable&)> run;
};

// gtest calls this to print a parameter in failure output; without it gtest would dump the row's
// bytes instead of its name.
void PrintTo(const Row& row, std::ostream* os)
{
    *os << row.name;
}

// The fixture every row runs in. It has the extension loaded by the base class and builds
// host-side objects on request: application services, framework services, the process factory and
// one host document, which lives until TearDown.
class SlotTable : public vx::host::test::HrvExtensionTest {
public:
    // The host's application services, as the extension's glue fetches them.
    Ref<IAppServices> AppServices()
    {
        // Null if the class object cannot be had; the EXPECT records the failure but the caller
        // still receives an empty Ref, so rows that use the result without checking it depend on
        // this succeeding.
        Ref<IAppServices> out;
        // The number 23 is passed the same way in FrameworkService and is kept as it stands.
        EXPECT_EQ(CoGetClassObject(
                      CLSID_CAFAppServices, 23, nullptr, IAppServices::kIid, reinterpret_cast<void**>(out.Put())),
            S_OK);
        return out;
    }

    // The class objects the extension registered.
    const std::vector<IUnknown*>& ClassObjects() const { return mClassObjects; }
    // The extension's channel-calculation class, as it registered it.
    ICalculationClass* CalculationClass()
    {
        // Walks the registered class objects in order and stops at the first that answers
        // ICalculationClass, so if two did, only the first would be tested.
        for (IUnknown* object : mClassObjects)
            if (auto found = vx::com::Query<ICalculationClass>(object))
                return found.Get(); // the registration holds it
        // Null when the extension registered no calculation class; the rows ASSERT on it before
        // any use.
        return nullptr;
    }
    // A service of the framework's class object.
    template <class I> Ref<I> FrameworkService()
    {
        // Fetched fresh on each call; the rows that call it more than once get separate Refs to
        // the same service.
        Ref<I> out;
        EXPECT_EQ(
            CoGetClassObject(CLSID_CAFFrameWork, 23, nullptr, I::kIid, reinterpret_cast<void**>(out.Put())), S_OK);
        return out;
    }
    // The process's object factory, made by the framework's class object.
    Ref<IObjectFactory> ProcessFactory()
    {
        // If the framework class object is missing, the empty Ref skips creation and the caller
        // gets an empty factory, which the ObjectFactory row ASSERTs against.
        const Ref<IHostClassObject> host = FrameworkService<IHostClassObject>();
        Ref<IObjectFactory> factory;
        // The object key is the type's index in the type registry shifted into the high 16 bits.
        // For instance, an index of 12 gives the key 0x000C0000; the low half stays 0 here.
        if (host)
            host->CreateObject(DWORD(caf::TypeIndexOf(GUID_ObjectFactoryType)) << 16, IObjectFactory::kIid,
                reinterpret_cast<void**>(factory.Put()));
        return factory;
    }
    // A host document of one recorded channel (two seconds at 1 kHz) and a named channel "Smooth".
    vx::host::HostDocument& Document()
    {
        // Each call builds a new host document and destroys the previous one through the
        // unique_ptr. Any pointer or reference taken from an earlier call is left dangling, so
        // each row calls this once and keeps the result.
        mHost = std::make_unique<vx::host::ChildHostDocument>(vx::host::test::TwoSecondRamp());
        // The selection every row sees runs from position 100 to position 600 of record 0. The
        // HostDocumentData row reads it back as the positions {100, 0} and {600, 0}, and the end's
        // time as 0.6 s at 1 kHz.
        mHost->Document().Data().selection = { false, { 0, 100 }, { 0, 600 }, {} };
        vx::hf::ChannelRef ref;
        // Adds a second channel beside the recorded one, which is why the channel counts in the
        // DataChildHost row come to 2.
        EXPECT_EQ(mHost->Document().CreateNamedChannel(0, L"Smooth", nullptr, &ref), S_OK);
        // Returns the document that mHost owns, so its lifetime is that of mHost: until the next
        // Document() call or until TearDown.
        return mHost->Document();
    }
    // The host document object over Document()'s recording (made by Document()).
    vx::host::ChildHostDocument& Host() { return *mHost; }
    // The host's formula calculation, attached to the document's channel "Smooth".
    Ref<IChannelCalculation> FormulaCalculation(vx::host::HostDocument& doc)
    {
        // Any failing step leaves `calc` empty. The rows ASSERT on the result rather than on each
        // step here, and the HRESULT of Attach is not checked; an empty `calc` shows the failure.
        const Ref<IHostClassObject> factory = FrameworkService<IHostClassObject>();
        Ref<ICalculationClass> made;
        Ref<IChannelCalculation> calc;
        vx::hf::ChannelRef ref;
        // Looking up the named channel first means the attach always targets "Smooth". The
        // ChannelCalculation row later reads the formula and the detach back through that same
        // name.
        if (factory && SUCCEEDED(doc.LookUp(0, L"Smooth", &ref))
            && SUCCEEDED(
                factory->CreateObject(FormulaCalcKey(), ICalculationClass::kIid, reinterpret_cast<void**>(made.Put()))))
            made->Attach(ref, static_cast<IChannelCollection*>(&doc), calc.Put());
        return calc;
    }
    // The formula calculation's class key: its type index in the high 16 bits and 0 in the low
    // half. OR-ing in 1, as the aggregation row does, asks the same type for its settings object
    // instead.
    static DWORD FormulaCalcKey() { return DWORD(caf::TypeIndexOf(kFormulaCalcType)) << 16; }
    static constexpr GUID kFormulaCalcType = vx::com::MakeGuid("{C3397303-5AAD-11D3-AB07-00A0CC40B4CE}");

    // Runs the row's body against this fixture; a fatal ASSERT inside the body returns from the
    // lambda only, and TearDown still runs.
    void Run(const Row& row) { row.run(*this); }
    void TearDown() override
    {
        // The host document goes before the base fixture's own teardown runs, so nothing built
        // over it outlives that step.
        mHost.reset();
        HrvExtensionTest::TearDown();
    }

private:
    // Empty until Document() runs; Host() and every row that builds a ChildHostDocumentObject
    // depend on it being set.
    std::unique_ptr<vx::host::ChildHostDocument> mHost;
};

// A data source of no ticks whose channels cannot be read: what a recording sink does with the
// channels announced to it shows in how it refuses the record.
class EmptySource final : public SimpleUnknownImp1<IRecordingDataSource, 1> {
public:
    // Placeholders for the source's unnamed entries; they keep the later operations at their
    // places in the table.
    HRESULT Reserved3() override { return E_NOTIMPL; }
    // Every channel read fails with E_FAIL. The RecordingSink row recognises this E_FAIL from
    // StartRecord as proof that the sink got as far as asking for a channel's data.
    HRESULT CreateChannelSource(DWORD, LONG, IUnknown** source) override { return *source = nullptr, E_FAIL; }
    HRESULT Reserved5() override { return E_NOTIMPL; }
    // Both tick queries report zero ticks and succeed, so a sink is not stopped by the tick count
    // and fails only when it reads a channel.
    HRESULT GetTickCount(LONG* ticks) override { return *ticks = 0, S_OK; }
    HRESULT GetTicks(LONG* ticks) override { return *ticks = 0, S_OK; }
};

// The text of a string object handed out with a reference (taken over).
std::wstring TakeText(IKELString* rep)
{
    // AssignRep takes over the caller's reference, so the caller must not release `rep`
    // afterwards. The ObjectFactory and class rows, which build a KEL::String from a rep directly,
    // release it themselves.
    KEL::String text;
    text.AssignRep(rep);
    // The text is copied out before `text` is destroyed and lets go of the rep.
    return std::wstring(text.c_str());
}

// The extension's class object that answers `I` and whose name (slot 7) is `name`.
template <class I> Ref<I> ExtensionClass(const std::vector<IUnknown*>& objects, const wchar_t* name)
{
    // Returns the first class object that answers `I` and whose slot-7 text equals `name`; later
    // matches are ignored.
    for (IUnknown* object : objects) {
        // Objects that do not answer `I` are skipped without calling their tables, so a class of
        // another kind is never called at slot 7.
        Ref<I> found = vx::com::Query<I>(object);
        if (!found)
            continue;
        using GetName = HRESULT (*)(I*, IKELString**);
        // Reset for each object so a failed call cannot leave the previous object's string to be
        // read.
        IKELString* rep = nullptr;
        // The name is read by place rather than through I's declared method, so the test checks
        // what the table really holds at 7. TakeText takes over the string whether it matches or
        // not, so no reference leaks on a mismatch.
        if (SUCCEEDED(Slot<GetName>(found.Get(), 7)(found.Get(), &rep)) && TakeText(rep) == name)
            return found;
    }
    // An empty Ref tells the caller that no class had the name; the rows ASSERT on it.
    return {};
}

// Holds the parameter list so INSTANTIATE_TEST_SUITE_P can take all rows at once.
struct Rows {
    static std::vector<Row> All();
};

// Each row gets a fresh fixture, and so a fresh extension load and no document, because gtest
// builds a new SlotTable for every parameter. Names must stay unique and use only letters, digits
// and underscores to be valid test names.
std::vector<Row> Rows::All()
{
    return {
        // {70380571-34EA-11D3-8099-005004AD3C53} application services.
        { "AppServices_21_ShowHelp",
            [](SlotTable& t) {
                // Taken at the start of every AppServices row; each call fetches the object anew.
                const Ref<IAppServices> app = t.AppServices();
                // Filled by the handler so the test can see which file and topic the slot passed
                // on, and in what order.
                std::wstring asked;
                // The row swaps in its own handler and restores `previous` at the end. Only
                // EXPECTs stand between the two, so the restore always runs and later rows see the
                // handler they had before.
                const caf::HelpHandler previous
                    = caf::SetHelpHandler([&](const std::wstring& file, const std::wstring& topic) {
                          asked = file + L"/" + topic;
                          // Accepts only this topic, so the same handler decides both the success
                          // and the failure case of the slot.
                          return topic == L"HRV_Settings2" ? S_OK : E_INVALIDARG;
                      });
                using ShowHelp = HRESULT (*)(IAppServices*, const wchar_t*, const wchar_t*);
                // The slot takes the topic first and the file second. The handler saw
                // "HRVHelp/HRV_Settings2", file first, so the operation reorders its arguments
                // before passing them to the handler.
                EXPECT_EQ(Slot<ShowHelp>(app.Get(), At("{70380571-34EA-11D3-8099-005004AD3C53}", "show help"))(
                              app.Get(), L"HRV_Settings2", L"HRVHelp"),
                    S_OK);
                EXPECT_EQ(asked, L"HRVHelp/HRV_Settings2");
                // The handler's E_INVALIDARG for an unknown topic comes back unchanged from the
                // slot.
                EXPECT_EQ(Slot<ShowHelp>(app.Get(), At("{70380571-34EA-11D3-8099-005004AD3C53}", "show help"))(
                              app.Get(), L"Nowhere", L"HRVHelp"),
                    E_INVALIDARG);
                caf::SetHelpHandler(previous);
            } },
        { "AppServices_34_ValueStore_16_GetFlag",
            [](SlotTable& t) {
                // The value store is reached through the application services; the flag read is
                // then made on the store's own table.
                const Ref<IAppServices> app = t.AppServices();
                using GetStore = HRESULT (*)(IAppServices*, IUnknown**);
                Ref<IUnknown> store;
                // ASSERT here ends the row, because a missing store would make the calls that
                // follow read through null.
                ASSERT_EQ(Slot<GetStore>(app.Get(), At("{70380571-34EA-11D3-8099-005004AD3C53}", "value store"))(
                              app.Get(), store.Put()),
                    S_OK);
                ASSERT_TRUE(store);
                using GetFlag = HRESULT (*)(IUnknown*, const wchar_t*, WORD, WORD*);
                // Seeded with 7 so that a call which wrote nothing would fail the check below.
                WORD value = 7;
                // The flag is set through the host first, then read through the extension's slot:
                // false reads back as 0 and true as 0xFFFF. The default passed in is ignored when
                // the name exists; the first call passes 0xFFFF and still gets 0.
                caf::SetApplicationFlag(L"kel\\application\\visible", false);
                EXPECT_EQ(Slot<GetFlag>(store.Get(), At("value store", "read flag"))(
                              store.Get(), L"kel\\application\\visible", 0xFFFF, &value),
                    S_OK);
                EXPECT_EQ(value, 0);
                caf::SetApplicationFlag(L"kel\\application\\visible", true);
                // The return code of this call and of the next is not checked; only the value
                // written is.
                Slot<GetFlag>(store.Get(), At("value store", "read flag"))(
                    store.Get(), L"kel\\application\\visible", 0, &value);
                EXPECT_EQ(value, 0xFFFF);
                // A name the store does not have gives the default.
                Slot<GetFlag>(store.Get(), At("value store", "read flag"))(
                    store.Get(), L"no\\such\\flag", 0x1234, &value);
                // With the name missing, the store writes the default it was given, here 0x1234,
                // rather than leaving `value` alone.
                EXPECT_EQ(value, 0x1234);
                // Slots 3 to 15 of the store are placeholders, so the flag read at 16 is the
                // store's first live operation.
                ExpectFree(store.Get(), Range(3, 15));
            } },
        { "AppServices_35_MessageBox",
            [](SlotTable& t) {
                // The message box goes through a replaceable handler, so no window appears during
                // the test.
                const Ref<IAppServices> app = t.AppServices();
                // Collects every request so the row can check that exactly one box was shown and
                // what it carried.
                std::vector<caf::MessageBoxRequest> shown;
                const caf::MessageBoxHandler previous = caf::SetMessageBoxHandler([&](const caf::MessageBoxRequest& r) {
                    shown.push_back(r);
                    // The handler's answer travels back out through the slot's int out parameter.
                    return 7; // No
                });
                using MessageBox = HRESULT (*)(IAppServices*, void*, const wchar_t*, const wchar_t*, UINT,
                    std::uintptr_t, int*, std::uintptr_t, std::uintptr_t, std::uintptr_t);
                int result = 0;
                // The arguments are an owner window (none here), the text, the caption, a style
                // word, a pointer-sized value, the result's address and three more pointer-sized
                // values that this row passes as 0.
                EXPECT_EQ(Slot<MessageBox>(app.Get(), At("{70380571-34EA-11D3-8099-005004AD3C53}", "message box"))(
                              app.Get(), nullptr, L"Save changes?", L"Varnex", 0x23, 0, &result, 0, 0, 0),
                    S_OK);
                EXPECT_EQ(result, 7);
                // Exactly one request, so the slot shows the box once and does not retry.
                ASSERT_EQ(shown.size(), 1u);
                EXPECT_EQ(shown[0].text, L"Save changes?");
                EXPECT_EQ(shown[0].caption, L"Varnex");
                // The style word arrives unchanged, so the host does not adjust it before the
                // handler sees it.
                EXPECT_EQ(shown[0].style, 0x23u);
                // Restored last so later rows see the handler they had before.
                caf::SetMessageBoxHandler(previous);
            } },
        { "AppServices_51_BuildLabelState_57_ShowBuildLabel",
            [](SlotTable& t) {
                const Ref<IAppServices> app = t.AppServices();
                using State = HRESULT (*)(IAppServices*, DWORD, DWORD*, DWORD*);
                using Show = HRESULT (*)(IAppServices*, DWORD, IKELString*);
                // `hidden` starts at 9 so the first read must overwrite it; `shown` is checked
                // only after the second read.
                DWORD hidden = 9, shown = 0;
                // The host's hidden flag is flipped both ways, and the slot reports 1 and then 0.
                caf::SetBuildLabelsHidden(true);
                EXPECT_EQ(Slot<State>(app.Get(), At("{70380571-34EA-11D3-8099-005004AD3C53}", "build label state"))(
                              app.Get(), 0, &hidden, &shown),
                    S_OK);
                EXPECT_EQ(hidden, 1u);
                caf::SetBuildLabelsHidden(false);
                EXPECT_EQ(Slot<State>(app.Get(), At("{70380571-34EA-11D3-8099-005004AD3C53}", "build label state"))(
                              app.Get(), 0, &hidden, &shown),
                    S_OK);
                EXPECT_EQ(hidden, 0u);
                // The slot's `shown` output counts the labels the host already holds, so it equals
                // the size read here.
                const std::size_t before = caf::BuildLabels().size();
                EXPECT_EQ(shown, before);
                // The label is handed over as the string's rep; the host copies the text, and the
                // test reads it back from BuildLabels.
                const KEL::String label(L"HRV 2.1 beta");
                EXPECT_EQ(Slot<Show>(app.Get(), At("{70380571-34EA-11D3-8099-005004AD3C53}", "show build label"))(
                              app.Get(), 0, label.Rep()),
                    S_OK);
                // Showing a label appends exactly one entry, at the back. The labels added here
                // are not removed, which is why the count is read first as `before` rather than
                // assumed to be 0.
                ASSERT_EQ(caf::BuildLabels().size(), before + 1);
                EXPECT_EQ(caf::BuildLabels().back(), L"HRV 2.1 beta");
            } },
        { "AppServices_58_GetUILanguage",
            [](SlotTable& t) {
                const Ref<IAppServices> app = t.AppServices();
                using GetLanguage = HRESULT (*)(IAppServices*, WORD*);
                // Zeroed so that a call writing nothing fails the first check.
                WORD language = 0;
                // Two different values are set in turn, so a slot that returned a fixed number
                // would fail one of the checks. Slot 58 is written as a number here, not looked up
                // with At.
                caf::SetUILanguage(0x040A);
                EXPECT_EQ(Slot<GetLanguage>(app.Get(), 58)(app.Get(), &language), S_OK);
                EXPECT_EQ(language, 0x040A);
                caf::SetUILanguage(0x0409);
                EXPECT_EQ(Slot<GetLanguage>(app.Get(), 58)(app.Get(), &language), S_OK);
                EXPECT_EQ(language, 0x0409);
            } },
        { "AppServices_11_GetMainWindow",
            [](SlotTable& t) {
                const Ref<IAppServices> app = t.AppServices();
                using GetMainWindow = HRESULT (*)(IAppServices*, vx::ui::HWND*);
                // Seeded with a non-null value so that a slot writing nothing, or writing null,
                // fails the check.
                vx::ui::HWND window = reinterpret_cast<vx::ui::HWND>(1);
                // The application's main window is saved and restored at the end, so the rows that
                // follow see it as it was.
                const vx::ui::HWND before = vx::ui::GetApplication().mainWindow;
                const auto main = reinterpret_cast<vx::ui::HWND>(std::uintptr_t(0x5150)); // only handed on
                vx::ui::GetApplication().mainWindow = main;
                // The slot hands back whatever the application holds at that moment; the value is
                // never used as a real window.
                EXPECT_EQ(Slot<GetMainWindow>(app.Get(), 11)(app.Get(), &window), S_OK);
                EXPECT_EQ(window, main);
                vx::ui::GetApplication().mainWindow = before;
            } },
        { "AppServices_FreeSlots",
            [](SlotTable& t) {
                const Ref<IAppServices> app = t.AppServices();
                // The application services' free slots are 3 to 10, 12 to 20, 22 to 33, 36 to 50
                // and 52 to 56. The gaps 11, 21, 34, 35 and 51 are the operations the rows above
                // call, and 57 and 58 are the show-build-label and language operations.
                std::vector<int> free = Range(3, 10);
                // The parts are appended in ascending order, so a failure names slots in table
                // order.
                for (const auto& part : { Range(12, 20), Range(22, 33), Range(36, 50), Range(52, 56) })
                    free.insert(free.end(), part.begin(), part.end());
                ExpectFree(app.Get(), free);
            } },
        // {7B542015-6854-11D1-B2A7-00600894D72A} the extension's document class: its class-object
        // operations are its own (class id 3, class GUID 4, name 5, class test 6), then the name
        // 7, options 8, can-create 10, initialise 12 and its value 13.
        { "DocumentClass_3_ClassId_4_ClassGuid_5_Name_6_IsClass_7_Name_10_CanCreate_12_Initialise_13_Value",
            [](SlotTable& t) {
                // Found by the name at slot 7; the later checks then read the same object's other
                // slots.
                const Ref<ICustomDocClass> c = ExtensionClass<ICustomDocClass>(t.ClassObjects(), L"HRV2 Document");
                ASSERT_TRUE(c);
                ICustomDocClass* p = c.Get();
                using GetWord = HRESULT (*)(ICustomDocClass*, DWORD*);
                using GetGuid = HRESULT (*)(ICustomDocClass*, const GUID**);
                using GetText = HRESULT (*)(ICustomDocClass*, IKELString**);
                using IsClass = HRESULT (*)(ICustomDocClass*, const GUID*);
                using Plain = HRESULT (*)(ICustomDocClass*);
                using CanCreate = HRESULT (*)(ICustomDocClass*, IUnknown*);
                using GetValue = HRESULT (*)(ICustomDocClass*, std::uintptr_t*);
                WORD index = 0;
                // The type registry's index for the document class's GUID; the class id at slot 3
                // must be that index shifted into the high half. For instance, an index of 4 gives
                // 0x00040000.
                t.FrameworkService<ITypeIdRegistry>()->GetTypeIndex(kHrvDocumentGuid, &index);
                DWORD id = 0;
                // ASSERT rather than EXPECT: the id is used right away, so the row stops if it
                // cannot be read.
                ASSERT_EQ(Slot<GetWord>(p, 3)(p, &id), S_OK);
                EXPECT_EQ(id, DWORD(index) << 16);
                const GUID* guid = nullptr;
                ASSERT_EQ(Slot<GetGuid>(p, 4)(p, &guid), S_OK);
                // The GUID comes back as a pointer to storage the class keeps, so it is read by
                // dereferencing and never freed.
                ASSERT_TRUE(guid);
                EXPECT_EQ(*guid, kHrvDocumentGuid);
                IKELString* rep = nullptr;
                ASSERT_EQ(Slot<GetText>(p, 5)(p, &rep), S_OK);
                EXPECT_EQ(TakeText(rep), L"HRV2 Document");
                // A copy of the GUID at a different address, so the test checks that slot 6
                // compares by value and not by pointer identity.
                const GUID copy = kHrvDocumentGuid;
                EXPECT_EQ(Slot<IsClass>(p, 6)(p, &copy), S_OK);
                // Any other GUID, and null, give S_FALSE rather than an error, so a caller can
                // test membership without treating a miss as a failure.
                EXPECT_EQ(Slot<IsClass>(p, 6)(p, &IUnknown::kIid), S_FALSE);
                EXPECT_EQ(Slot<IsClass>(p, 6)(p, nullptr), S_FALSE);
                DWORD options = 0;
                ASSERT_EQ(Slot<GetWord>(p, 8)(p, &options), S_OK);
                EXPECT_EQ(options, 1u);
                // Called with no document at all and still allowed.
                EXPECT_EQ(Slot<CanCreate>(p, 10)(p, nullptr), S_OK);
                EXPECT_EQ(Slot<Plain>(p, 12)(p), S_OK);
                // The value: the host's category of documents the class belongs to.
                std::uintptr_t value = 0;
                // The value is a pointer-sized word holding the address of a GUID; the row ASSERTs
                // it is non-null before reading through it.
                ASSERT_EQ(Slot<GetValue>(p, 13)(p, &value), S_OK);
                ASSERT_NE(value, 0u);
                EXPECT_EQ(
                    *reinterpret_cast<const GUID*>(value), vx::com::MakeGuid("{D6F52E84-B34D-11D3-80C7-005004AD3C53}"));
            } },
        // {216EA591-42AF-11D2-B79C-008048C36FE8} an extension's view class: the title at 5 (the
        // class-object id text), the name 7, the module 8, its value 9, views made at 11 and
        // counted at 13 to 15, the interfaces its views need at 12.
        { "ViewClass_5_Title_7_Name_8_Module_9_Value_11_CreateView_12_Required_13_to_15_ViewCount",
            [](SlotTable& t) {
                // Looked up by its name at 7, which differs from its title at 5, read below.
                const Ref<IDocViewClass> c = ExtensionClass<IDocViewClass>(t.ClassObjects(), L"HRV Tachogram View");
                ASSERT_TRUE(c);
                IDocViewClass* p = c.Get();
                using GetText = HRESULT (*)(IDocViewClass*, IKELString**);
                using GetModule = HRESULT (*)(IDocViewClass*, void**);
                using GetValue = HRESULT (*)(IDocViewClass*, DWORD*);
                using Create = HRESULT (*)(IDocViewClass*, IUnknown*, IViewSite*, IDocView2**);
                using Required = HRESULT (*)(IDocViewClass*, IEnumInterface**);
                using ViewRef = HRESULT (*)(IDocViewClass*, IDocView2*);
                using Count = HRESULT (*)(IDocViewClass*, DWORD, DWORD*);
                IKELString* rep = nullptr;
                ASSERT_EQ(Slot<GetText>(p, 5)(p, &rep), S_OK);
                // Slot 5 gives the title "HRV Tachogram Plot", not the name "HRV Tachogram View"
                // the class was found by, so the two slots cannot be swapped without this row
                // failing.
                EXPECT_EQ(TakeText(rep), L"HRV Tachogram Plot");
                void* module = nullptr;
                // Only checked for being non-null; the module handle is never used.
                ASSERT_EQ(Slot<GetModule>(p, 8)(p, &module), S_OK);
                EXPECT_NE(module, nullptr);
                DWORD value = 0;
                ASSERT_EQ(Slot<GetValue>(p, 9)(p, &value), S_OK);
                EXPECT_EQ(value, 1u);
                Ref<IEnumInterface> ids;
                // The enumerator lists the interfaces a view of this class needs.
                ASSERT_EQ(Slot<Required>(p, 12)(p, ids.Put()), S_OK);
                GUID items[3] = {};
                ULONG fetched = 0;
                // Asking for three and getting two shows the exact count; a list of three or more
                // would fail.
                ids->Next(3, items, &fetched);
                EXPECT_EQ(fetched, 2u);
                DWORD before = 0, during = 0, after = 0;
                // The view count before any view is made. The slot's first argument is 0 in every
                // call here.
                ASSERT_EQ(Slot<Count>(p, 15)(p, 0, &before), S_OK);
                Ref<IDocView2> view;
                // A view can be made with neither a document nor a site, and the class counts it
                // as soon as it exists.
                ASSERT_EQ(Slot<Create>(p, 11)(p, nullptr, nullptr, view.Put()), S_OK);
                ASSERT_TRUE(view);
                Slot<Count>(p, 15)(p, 0, &during);
                EXPECT_EQ(during, before + 1);
                // Slots 13 and 14 add and drop a view reference in a pair, so together they leave
                // the count where it was.
                EXPECT_EQ(Slot<ViewRef>(p, 13)(p, view.Get()), S_OK);
                EXPECT_EQ(Slot<ViewRef>(p, 14)(p, view.Get()), S_OK);
                // Dropping the test's last reference takes the view away, and the count goes back
                // to what it was before the view was made.
                view.Reset();
                Slot<Count>(p, 15)(p, 0, &after);
                EXPECT_EQ(after, before);
            } },
        // {2EC7CEA3-1D34-11D2-B333-008048C36FE8} an extension's calculation-enumerator class, reached
        // as a class object: the family 4, the name 5, the family test 6, the name 7, the
        // description 8, its word 9, nothing at 10, enumerators made at 11 and 12.
        { "EnumeratorClass_4_Family_5_Name_6_IsFamily_7_Name_8_Description_9_Word_10_None_11_12_Create",
            [](SlotTable& t) {
                // Every matching class object is kept in turn, so if several answered with this
                // name the last one found would be tested.
                Ref<ICalcEnumClass2> c;
                for (IUnknown* object : t.ClassObjects())
                    if (auto found = QueryCalcEnumClass(object)) {
                        IKELString* rep = nullptr;
                        // The name comes from GetNameString, the class's slot 7. TakeText takes
                        // over the string whether or not the name matches.
                        if (SUCCEEDED(found->GetNameString(&rep)) && TakeText(rep) == L"HRVSelectorEnum")
                            c = found;
                    }
                ASSERT_TRUE(c);
                // The slots are then called through the base class-object pointer, since the place
                // in the table is all that counts.
                ICAFClassObject* p = c.Get();
                using GetFamily = HRESULT (*)(ICAFClassObject*, const GUID**);
                using GetText = HRESULT (*)(ICAFClassObject*, IKELString**);
                using IsFamily = HRESULT (*)(ICAFClassObject*, const GUID*);
                using GetWord = HRESULT (*)(ICAFClassObject*, DWORD*);
                using GetObject = HRESULT (*)(ICAFClassObject*, IUnknown**);
                using Create = HRESULT (*)(ICAFClassObject*, IUnknown*, ICalcEnum**);
                using Aggregated = HRESULT (*)(ICAFClassObject*, IUnknown*, IUnknown*, IUnknown**);
                const GUID* family = nullptr;
                ASSERT_EQ(Slot<GetFamily>(p, 4)(p, &family), S_OK);
                ASSERT_TRUE(family);
                EXPECT_EQ(*family, kCalcEnumFamily);
                IKELString* rep = nullptr;
                ASSERT_EQ(Slot<GetText>(p, 5)(p, &rep), S_OK);
                EXPECT_EQ(TakeText(rep), L"HRVSelectorEnum");
                const GUID copy = kCalcEnumFamily;
                EXPECT_EQ(Slot<IsFamily>(p, 6)(p, &copy), S_OK);
                // An interface id is not the family, so the test gives S_FALSE.
                EXPECT_EQ(Slot<IsFamily>(p, 6)(p, &ICalcEnum::kIid), S_FALSE);
                // Slot 7 gives the same text as 5, so a table that had 5 and 7 swapped would still
                // pass this pair; the text at 8 tells the rows apart.
                ASSERT_EQ(Slot<GetText>(p, 7)(p, &rep), S_OK);
                EXPECT_EQ(TakeText(rep), L"HRVSelectorEnum");
                ASSERT_EQ(Slot<GetText>(p, 8)(p, &rep), S_OK);
                EXPECT_EQ(TakeText(rep), L"Selects a single HRV parameter");
                // Seeded with 7 so that a call writing nothing fails the check for 0.
                DWORD word = 7;
                ASSERT_EQ(Slot<GetWord>(p, 9)(p, &word), S_OK);
                EXPECT_EQ(word, 0u);
                Ref<IUnknown> none;
                // Slot 10 is not a placeholder taking no arguments: it has an out parameter,
                // leaves it empty and answers E_NOTIMPL.
                EXPECT_EQ(Slot<GetObject>(p, 10)(p, none.Put()), E_NOTIMPL);
                EXPECT_FALSE(none);
                Ref<ICalcEnum> made;
                // The made enumerator also answers IEnumEventEx, so one object serves both roles.
                ASSERT_EQ(Slot<Create>(p, 11)(p, nullptr, made.Put()), S_OK);
                EXPECT_TRUE(vx::com::Query<IEnumEventEx>(made.Get()));
                Ref<IUnknown> plain;
                // With no outer object, the aggregating creator still makes a plain, working
                // enumerator.
                ASSERT_EQ(Slot<Aggregated>(p, 12)(p, nullptr, nullptr, plain.Put()), S_OK);
                EXPECT_TRUE(vx::com::Query<ICalcEnum>(plain.Get()));
            } },
        // {2B389B80-64B6-11D3-80B1-005004AD3C53} the subject registry.
        { "SubjectRegistry_3_Attach_4_Detach_5_Notify",
            [](SlotTable& t) {
                // The registry is a framework service, so it outlives the stack subject and
                // observer, and the row detaches before they go.
                const Ref<ISubjectRegistry> registry = t.FrameworkService<ISubjectRegistry>();
                using Pair = HRESULT (*)(ISubjectRegistry*, ISubject*, IObserver*);
                using Notify = HRESULT (*)(ISubjectRegistry*, ISubject*, DWORD, ULONGLONG);
                // Both live on the stack, so the detach below has to run before the row ends.
                Subject subject;
                Observer observer;
                ASSERT_EQ(Slot<Pair>(registry.Get(), At("{2B389B80-64B6-11D3-80B1-005004AD3C53}", "attach"))(
                              registry.Get(), &subject, &observer),
                    S_OK);
                // Event 4 is sent while the observer is attached and so is recorded; the return
                // code is not checked, only the observer's record.
                Slot<Notify>(registry.Get(), At("{2B389B80-64B6-11D3-80B1-005004AD3C53}", "notify"))(
                    registry.Get(), &subject, 4, 0);
                ASSERT_EQ(Slot<Pair>(registry.Get(), At("{2B389B80-64B6-11D3-80B1-005004AD3C53}", "detach"))(
                              registry.Get(), &subject, &observer),
                    S_OK);
                // Event 6 comes after the detach and must not arrive, so the record holds only
                // {4}.
                Slot<Notify>(registry.Get(), At("{2B389B80-64B6-11D3-80B1-005004AD3C53}", "notify"))(
                    registry.Get(), &subject, 6, 0);
                EXPECT_EQ(observer.events, (std::vector<DWORD> { 4 }));
                // Slots 6 and 7 of the registry are placeholders between the notify operation and
                // attach-for-one-event.
                ExpectFree(registry.Get(), { 6, 7 });
            } },
        { "SubjectRegistry_8_AttachForEvent_9_ForgetSubject_10_ForgetObserver",
            [](SlotTable& t) {
                const Ref<ISubjectRegistry> registry = t.FrameworkService<ISubjectRegistry>();
                using AttachFor = HRESULT (*)(ISubjectRegistry*, ISubject*, IObserver*, DWORD, LONG);
                using Forget = HRESULT (*)(ISubjectRegistry*, IUnknown*);
                // Two subjects share one observer, so the two forget operations can be told apart.
                Subject subject, other;
                Observer observer;
                // Attached to each subject for event 20 only; the 0 that follows is passed as it
                // stands.
                ASSERT_EQ(Slot<AttachFor>(
                              registry.Get(), At("{2B389B80-64B6-11D3-80B1-005004AD3C53}", "attach for one event"))(
                              registry.Get(), &subject, &observer, 20, 0),
                    S_OK);
                ASSERT_EQ(Slot<AttachFor>(
                              registry.Get(), At("{2B389B80-64B6-11D3-80B1-005004AD3C53}", "attach for one event"))(
                              registry.Get(), &other, &observer, 20, 0),
                    S_OK);
                // The call by name stands in for the host's own notify. Event 14 is filtered out
                // and event 20 is recorded, which gives the first 20.
                registry->Notify(&subject, 14, 0);
                registry->Notify(&subject, 20, 0);
                // Forgetting a subject drops every attachment it has. The next notify of `subject`
                // records nothing, while `other` still delivers and gives the second 20.
                ASSERT_EQ(
                    Slot<Forget>(registry.Get(), At("{2B389B80-64B6-11D3-80B1-005004AD3C53}", "forget a subject"))(
                        registry.Get(), &subject),
                    S_OK);
                registry->Notify(&subject, 20, 0);
                registry->Notify(&other, 20, 0);
                // Forgetting the observer drops it from every subject, so the last notify of
                // `other` adds nothing and the record stays {20, 20}.
                ASSERT_EQ(
                    Slot<Forget>(registry.Get(), At("{2B389B80-64B6-11D3-80B1-005004AD3C53}", "forget an observer"))(
                        registry.Get(), &observer),
                    S_OK);
                registry->Notify(&other, 20, 0);
                EXPECT_EQ(observer.events, (std::vector<DWORD> { 20, 20 }));
            } },
        // {3CAD4551-2F23-11D1-8CE9-00C0D1570D74} the framework's class object.
        { "HostClassObject_3_CreateAggregated",
            [](SlotTable& t) {
                const Ref<IHostClassObject> host = t.FrameworkService<IHostClassObject>();
                using Create = HRESULT (*)(IHostClassObject*, IUnknown*, DWORD, REFIID, void**);
                // Looked up once and reused for both calls below.
                const auto create = Slot<Create>(
                    host.Get(), At("{3CAD4551-2F23-11D1-8CE9-00C0D1570D74}", "create with outer object"));
                // The host's formula settings (served once a host document stands), made alone;
                // the host aggregates none of its classes.
                t.Document();
                Ref<IUnknown> settings;
                // Key FormulaCalcKey() | 1 keeps the formula type in the high half and puts 1 in
                // the low half. With a type index of 12 that is 0x000C0001, the settings object,
                // where 0x000C0000 would be the calculation class.
                ASSERT_EQ(create(host.Get(), nullptr, SlotTable::FormulaCalcKey() | 1, IFormulaSettingsObject::kIid,
                              reinterpret_cast<void**>(settings.Put())),
                    S_OK);
                // The settings object answers IFormulaText as well, which the ChannelCalculation
                // row uses to set the formula.
                EXPECT_TRUE(vx::com::Query<IFormulaText>(settings.Get()));
                // Any object will do as the outer; it is only passed in and never called.
                EmptySource outer;
                Ref<IUnknown> none;
                // Any outer object gets the standard COM refusal CLASS_E_NOAGGREGATION, and the
                // out pointer is left empty.
                EXPECT_EQ(create(host.Get(), &outer, SlotTable::FormulaCalcKey() | 1, IUnknown::kIid,
                              reinterpret_cast<void**>(none.Put())),
                    CLASS_E_NOAGGREGATION);
                EXPECT_FALSE(none);
            } },
        { "HostClassObject_5_CreateObject",
            [](SlotTable& t) {
                const Ref<IHostClassObject> host = t.FrameworkService<IHostClassObject>();
                using Create = HRESULT (*)(IHostClassObject*, DWORD, REFIID, void**);
                Ref<IMessageCreator> creator;
                // A direct numeric key, used the same way in the MessageCreator row to make the
                // creator.
                ASSERT_EQ(Slot<Create>(host.Get(), At("{3CAD4551-2F23-11D1-8CE9-00C0D1570D74}", "create object"))(
                              host.Get(), 0x80000007, IMessageCreator::kIid, reinterpret_cast<void**>(creator.Put())),
                    S_OK);
                EXPECT_TRUE(creator);
                Ref<IUnknown> none;
                // Another key of the same form fails; only the failure is checked, not which code
                // it returns.
                EXPECT_TRUE(
                    FAILED(Slot<Create>(host.Get(), At("{3CAD4551-2F23-11D1-8CE9-00C0D1570D74}", "create object"))(
                        host.Get(), 0x8000007F, IUnknown::kIid, reinterpret_cast<void**>(none.Put()))));
                // Slot 4 of the framework class object is a placeholder between
                // create-with-outer-object and create-object.
                ExpectFree(host.Get(), { 4 });
            } },
        { "HostClassObject_6_RegisterClassObject",
            [](SlotTable& t) {
                const Ref<IHostClassObject> host = t.FrameworkService<IHostClassObject>();
                using Register = HRESULT (*)(IHostClassObject*, IUnknown*);
                // The registrations list is shared, so the row counts it first rather than
                // assuming it starts empty.
                const std::size_t before = caf::Registrations().size();
                // Any object will do; the registration stores the pointer as it is given, and the
                // row compares it by address.
                EmptySource object;
                ASSERT_EQ(
                    Slot<Register>(host.Get(), At("{3CAD4551-2F23-11D1-8CE9-00C0D1570D74}", "register class object"))(
                        host.Get(), &object),
                    S_OK);
                ASSERT_EQ(caf::Registrations().size(), before + 1);
                // The newest registration is this object and is recorded as a class object.
                EXPECT_EQ(caf::Registrations().back().object, static_cast<IUnknown*>(&object));
                EXPECT_EQ(caf::Registrations().back().kind, caf::Registration::Kind::ClassObject);
                // Called before `object`, which lives on the stack, goes out of scope at the end
                // of the row.
                caf::ReleaseRegistrations();
            } },
        // {3AEB28D2-CF32-11D1-B2EC-00600894D72A} the message creator, made by slot 5 above.
        { "MessageCreator_9_CreateMessage",
            [](SlotTable& t) {
                const Ref<IHostClassObject> host = t.FrameworkService<IHostClassObject>();
                Ref<IMessageCreator> creator;
                // The same key the HostClassObject_5 row uses, here called by name only to get a
                // creator to test.
                ASSERT_EQ(
                    host->CreateObject(0x80000007, IMessageCreator::kIid, reinterpret_cast<void**>(creator.Put())),
                    S_OK);
                using Create = HRESULT (*)(IMessageCreator*, WORD, DWORD, DWORD, DWORD, const void*, IMessage**);
                Ref<IMessage> message;
                // The WORD 4, the id 0x00040101 and the zeros are passed as they stand; the check
                // is that the id comes back from the message unchanged.
                ASSERT_EQ(Slot<Create>(creator.Get(), At("{3AEB28D2-CF32-11D1-B2EC-00600894D72A}", "create message"))(
                              creator.Get(), 4, 0x00040101, 0, 0, nullptr, message.Put()),
                    S_OK);
                // {D0C7F633-2902-11CF-8E78-00C0DF48DF77} the message: a persisted object of the host
                // at 3 to 5 (refused), its id at 6 and its flags at 7.
                using GetWord = HRESULT (*)(IMessage*, DWORD*);
                // `flags` starts at 1 so that the check for 0 sees a real write.
                DWORD id = 0, flags = 1;
                ASSERT_EQ(Slot<GetWord>(message.Get(), 6)(message.Get(), &id), S_OK);
                EXPECT_EQ(id, 0x00040101u);
                ASSERT_EQ(Slot<GetWord>(message.Get(), 7)(message.Get(), &flags), S_OK);
                EXPECT_EQ(flags, 0u);
                // Slots 3 and 4, the message's load and save, answer E_NOTIMPL with no arguments,
                // so the host object's persistence is refused.
                ExpectFree(message.Get(), { 3, 4 });
                // The creator's slots 3 to 8 are placeholders, so create-message at 9 is its first
                // live operation.
                ExpectFree(creator.Get(), Range(3, 8));
            } },
        // {8CB4ED60-84EB-11D2-8208-00C0DFE13362} the process's object factory, made by slot 5 above.
        { "ObjectFactory_3_CreateChannelSetting",
            [](SlotTable& t) {
                const Ref<IObjectFactory> factory = t.ProcessFactory();
                ASSERT_TRUE(factory);
                using Create = HRESULT (*)(
                    IObjectFactory*, DWORD, const ChannelRange*, const wchar_t*, DWORD, DWORD, IChannelSetting**);
                // Looked up once and reused for the good call and the bad one.
                const auto create = Slot<Create>(
                    factory.Get(), At("{8CB4ED60-84EB-11D2-8208-00C0DFE13362}", "create channel setting"));
                // Top is 10 and bottom is -10, read back in that order through the setting's
                // GetRange.
                const ChannelRange range { 10.0f, -10.0f };
                Ref<IChannelSetting> setting;
                ASSERT_EQ(create(factory.Get(), 0, &range, L"V", 0, 0, setting.Put()), S_OK);
                ChannelRange read;
                ASSERT_EQ(setting->GetRange(&read), S_OK);
                EXPECT_EQ(read.top, 10.0f);
                EXPECT_EQ(read.bottom, -10.0f);
                IKELString* unit = nullptr;
                ASSERT_EQ(setting->GetUnit(&unit), S_OK);
                // Unlike TakeText, this builds the string from `unit` and then releases `unit`
                // itself.
                EXPECT_EQ(KEL::String(unit).ToWString(), L"V");
                unit->Release();
                // A null range is refused with E_POINTER, and `setting` comes out empty, so a
                // failed create never leaves the previous setting in the out pointer.
                EXPECT_EQ(create(factory.Get(), 0, nullptr, L"V", 0, 0, setting.Put()), E_POINTER);
                EXPECT_FALSE(setting);
                // Slots 4 and 5 are placeholders, so create-channel-setting at 3 is the factory's
                // only live slot here.
                ExpectFree(factory.Get(), { 4, 5 });
            } },
        // {C2406F50-F163-11D2-8098-00A0C9E26433} the host document's channels.
        { "ChannelCollection_10_GetChannelObject",
            [](SlotTable& t) {
                vx::host::HostDocument& doc = t.Document();
                // The host document itself is the channel collection; no separate object is
                // fetched.
                IChannelCollection* channels = &doc;
                using Get = HRESULT (*)(IChannelCollection*, vx::hf::ChannelRef, IChannelObject**);
                Ref<IChannelObject> channel;
                // The reference {0, 0} is the recorded channel, which exists.
                ASSERT_EQ(Slot<Get>(channels, At("{C2406F50-F163-11D2-8098-00A0C9E26433}", "channel object"))(
                              channels, vx::hf::ChannelRef { 0, 0 }, channel.Put()),
                    S_OK);
                EXPECT_TRUE(channel);
                Ref<IChannelObject> none;
                // The reference {7, 0} is past the document's two channels and is refused with
                // E_INVALIDARG, not with a null success.
                EXPECT_EQ(Slot<Get>(channels, At("{C2406F50-F163-11D2-8098-00A0C9E26433}", "channel object"))(
                              channels, vx::hf::ChannelRef { 7, 0 }, none.Put()),
                    E_INVALIDARG);
                // Slots 3 to 9 are placeholders, so channel-object at 10 is the collection's first
                // live operation.
                ExpectFree(channels, Range(3, 9));
            } },
        // {CA800C31-F889-11D3-80EE-00A0C9E26433} a channel's calculation (the host's formula one).
        { "ChannelCalculation_3_SetSettings_4_Detach",
            [](SlotTable& t) {
                vx::host::HostDocument& doc = t.Document();
                // Attached to "Smooth" by the fixture; an empty result means a step of that chain
                // failed.
                const Ref<IChannelCalculation> calc = t.FormulaCalculation(doc);
                ASSERT_TRUE(calc);
                Ref<IUnknown> settings;
                // Made with no outer object, as HostClassObject_3 shows the host allows.
                ASSERT_EQ(
                    t.FrameworkService<IHostClassObject>()->CreateAggregated(nullptr, SlotTable::FormulaCalcKey() | 1,
                        IFormulaSettingsObject::kIid, reinterpret_cast<void**>(settings.Put())),
                    S_OK);
                // The formula text is set on the settings object before it is handed to the
                // calculation; the two trailing arguments are passed as they stand.
                vx::com::Query<IFormulaText>(settings.Get())->SetFormula(L"lowpass(Ch1,30)", L"", 0);
                using SetSettings = HRESULT (*)(IChannelCalculation*, IUnknown*, DWORD);
                // The DWORD 65535 is passed as it stands. The check that follows is that the
                // document's engine now holds the formula for "Smooth".
                ASSERT_EQ(Slot<SetSettings>(calc.Get(), At("{CA800C31-F889-11D3-80EE-00A0C9E26433}", "set settings"))(
                              calc.Get(), settings.Get(), 65535),
                    S_OK);
                // The calculation writes its settings through to the document's formula engine
                // under the channel's name.
                EXPECT_EQ(doc.Engine().Formula(L"Smooth"), L"lowpass(Ch1,30)");
                // Detached, the channel no longer carries the calculation.
                using Detach = HRESULT (*)(IChannelCalculation*);
                // After the detach, the channel object has no calculation left.
                ASSERT_EQ(
                    Slot<Detach>(calc.Get(), At("{CA800C31-F889-11D3-80EE-00A0C9E26433}", "detach"))(calc.Get()), S_OK);
                vx::hf::ChannelRef ref;
                // The channel is looked up again by name; the reference held by the calculation is
                // not used.
                doc.LookUp(0, L"Smooth", &ref);
                Ref<IChannelObject> channel;
                ASSERT_EQ(doc.GetChannelObject(ref, channel.Put()), S_OK);
                Ref<IChannelCalculation> now;
                // GetCalculation gives an empty out pointer rather than a stale calculation.
                channel->GetCalculation(now.Put());
                EXPECT_FALSE(now);
            } },
        { "ChannelCalculation_9_GetClassId",
            [](SlotTable& t) {
                vx::host::HostDocument& doc = t.Document();
                const Ref<IChannelCalculation> calc = t.FormulaCalculation(doc);
                ASSERT_TRUE(calc);
                using GetClassId = HRESULT (*)(IChannelCalculation*, DWORD*);
                DWORD id = 0;
                // The class id the attached calculation reports is its class's key, with 0 in the
                // low half, so it matches FormulaCalcKey() exactly.
                ASSERT_EQ(Slot<GetClassId>(calc.Get(), At("{CA800C31-F889-11D3-80EE-00A0C9E26433}", "class id"))(
                              calc.Get(), &id),
                    S_OK);
                EXPECT_EQ(id, SlotTable::FormulaCalcKey());
                // Slots 5, 7 and 8 are placeholders; the calculation's live operations in this
                // file are at 3, 4, 6 and 9.
                ExpectFree(calc.Get(), { 5, 7, 8 });
            } },
        // {CA800C32-F889-11D3-80EE-00A0C9E26433} the host's formula calculation as the factory makes
        // it: its class's operations at 3 to 10, and at 11 it attaches itself to a named channel.
        { "FormulaCalculationClass_3_to_10_ClassOperations_11_Attach",
            [](SlotTable& t) {
                vx::host::HostDocument& doc = t.Document();
                const Ref<IHostClassObject> factory = t.FrameworkService<IHostClassObject>();
                ASSERT_TRUE(factory);
                Ref<ICalculationClass> c;
                // The bare key, without the |1, makes the calculation class itself.
                ASSERT_EQ(factory->CreateObject(
                              SlotTable::FormulaCalcKey(), ICalculationClass::kIid, reinterpret_cast<void**>(c.Put())),
                    S_OK);
                using GetWord = HRESULT (*)(ICalculationClass*, DWORD*);
                using GetGuid = HRESULT (*)(ICalculationClass*, const GUID**);
                using GetText = HRESULT (*)(ICalculationClass*, IKELString**);
                using IsCategory = HRESULT (*)(ICalculationClass*, const GUID*);
                using Configure = HRESULT (*)(ICalculationClass*, void*, IUnknown*, IUnknown**);
                using Attach
                    = HRESULT (*)(ICalculationClass*, vx::hf::ChannelRef, IChannelCollection*, IChannelCalculation**);
                DWORD id = 0;
                // Slot 3 gives the same key that made the class, with 0 in the low half.
                ASSERT_EQ(Slot<GetWord>(c.Get(), 3)(c.Get(), &id), S_OK);
                EXPECT_EQ(id, SlotTable::FormulaCalcKey());
                const GUID* category = nullptr;
                ASSERT_EQ(Slot<GetGuid>(c.Get(), 4)(c.Get(), &category), S_OK);
                // The category GUID is compared by value after reading it through the pointer the
                // class hands back.
                const GUID expected = vx::com::MakeGuid("{5388E470-F2ED-11D2-809C-00A0C9E26433}");
                EXPECT_EQ(*category, expected);
                EXPECT_EQ(Slot<IsCategory>(c.Get(), 6)(c.Get(), &expected), S_OK);
                // Null is treated as "not this category" and gives S_FALSE, not a crash or an
                // error.
                EXPECT_EQ(Slot<IsCategory>(c.Get(), 6)(c.Get(), nullptr), S_FALSE);
                // Slots 5, 7 and 8 all give "Formula"; each string is released after reading,
                // since the KEL::String built here does not take it over.
                for (const int slot : { 5, 7, 8 }) {
                    IKELString* text = nullptr;
                    ASSERT_EQ(Slot<GetText>(c.Get(), slot)(c.Get(), &text), S_OK);
                    EXPECT_EQ(KEL::String(text).ToWString(), L"Formula") << "slot " << slot;
                    text->Release();
                }
                DWORD word = 7;
                // `word` is seeded with 7 so the check for 0 sees a real write.
                ASSERT_EQ(Slot<GetWord>(c.Get(), 9)(c.Get(), &word), S_OK);
                EXPECT_EQ(word, 0u);
                Ref<IUnknown> edited;
                // Slot 10 has an out parameter, leaves it empty and answers E_NOTIMPL.
                EXPECT_EQ(Slot<Configure>(c.Get(), 10)(c.Get(), nullptr, nullptr, edited.Put()), E_NOTIMPL);
                EXPECT_FALSE(edited);
                vx::hf::ChannelRef smooth;
                ASSERT_EQ(doc.LookUp(0, L"Smooth", &smooth), S_OK);
                Ref<IChannelCalculation> attached;
                // With no channel collection, this class answers E_INVALIDARG; the extension's
                // class in CalculationClass_11_Attach answers E_FAIL for the same case.
                EXPECT_EQ(Slot<Attach>(c.Get(), 11)(c.Get(), smooth, nullptr, attached.Put()), E_INVALIDARG);
                ASSERT_EQ(
                    Slot<Attach>(c.Get(), 11)(c.Get(), smooth, static_cast<IChannelCollection*>(&doc), attached.Put()),
                    S_OK);
                // The document records the attached calculation under the channel's number, so it
                // is the same object the attach handed out.
                EXPECT_EQ(doc.CalculationOf(smooth.number), attached.Get());
            } },
        // {53E49453-8EE6-11D2-8211-00C0DFE13362} the recording sink of new record data.
        { "RecordingSink_14_AnnounceChannel",
            [](SlotTable& t) {
                const Ref<ITypeIdRegistry> types = t.FrameworkService<ITypeIdRegistry>();
                // A synthetic recording host with no channels set up; the record data it makes is
                // empty.
                vx::host::SyntheticRecordingHost synthetic(types.Get(), {});
                // NewRecordData hands over a reference that Adopt takes without another AddRef.
                const auto data = Ref<IUnknown>::Adopt(synthetic.NewRecordData());
                const auto sink = vx::com::Query<IRecordingSink>(data.Get());
                ASSERT_TRUE(sink);
                EmptySource source;
                // Without an announced channel there is nothing to record.
                EXPECT_EQ(sink->StartRecord(0, &source, 0.001, 0.0, 0, 0, VARIANT_TRUE), E_INVALIDARG);
                using Announce = HRESULT (*)(IRecordingSink*, ULONG, VARIANT_BOOL, IChannelSetting*, vx::hf::TickRatio,
                    vx::hf::TickRatio, DWORD, IRecordingDataSource*);
                // Channel 0 is announced with a tick ratio of 1/1000 for both ratios and with the
                // empty source. The null setting, the VARIANT_TRUE and the word 0x80020003 are
                // passed as they stand.
                ASSERT_EQ(Slot<Announce>(sink.Get(), 14)(sink.Get(), 0, VARIANT_TRUE, nullptr,
                              vx::hf::TickRatio { 1, 1000 }, vx::hf::TickRatio { 1, 1000 }, 0x80020003, &source),
                    S_OK);
                // With it, the record gets as far as reading the channel's samples.
                EXPECT_EQ(sink->StartRecord(0, &source, 0.001, 0.0, 0, 0, VARIANT_TRUE), E_FAIL);
                // Slots 9 to 13 of the sink are placeholders, so announce-channel at 14 is the
                // first live slot after them.
                ExpectFree(sink.Get(), Range(9, 13));
            } },
        // {CD8A64F4-48D2-11D1-8D03-00C0D1570D74} the host document's data, one table for the view's
        // selection, document and range, the document's title and its extension documents.
        { "HostDocumentData_8_GetSelection_16_GetDocument_19_GetKeyedObject",
            [](SlotTable& t) {
                vx::host::HostDocument& doc = t.Document();
                // The view is keyed 0x00420002, the same key the keyed-object slot answers for
                // below. It is created without a reference, and Adopt takes ownership of it.
                auto* view = new vx::host::HostView(&doc, 0x00420002);
                const auto held = Ref<IHostDocumentData>::Adopt(view);
                // The view's range is 5 to 1500, read back below through the range object.
                view->rangeStart = 5;
                view->rangeEnd = 1500;
                using GetSelection = HRESULT (*)(IHostDocumentData*, IViewSelection**);
                Ref<IViewSelection> selection;
                // The selection comes from the document's data as the fixture set it, not from the
                // view's range.
                ASSERT_EQ(Slot<GetSelection>(view, At("{CD8A64F4-48D2-11D1-8D03-00C0D1570D74}", "selection"))(
                              view, selection.Put()),
                    S_OK);
                // The selection: its positions at 7, its not-empty flag at 10.
                using GetPositions = HRESULT (*)(IViewSelection*, vx::hf::DocPosition*, vx::hf::DocPosition*);
                using GetFlag = HRESULT (*)(IViewSelection*, WORD*);
                vx::hf::DocPosition start, end;
                ASSERT_EQ(Slot<GetPositions>(selection.Get(), 7)(selection.Get(), &start, &end), S_OK);
                // The selection's start reads {100, 0} and its end {600, 0}: positions 100 and 600
                // of record 0 at 1 kHz.
                EXPECT_EQ(start, (vx::hf::DocPosition { 100, 0 }));
                EXPECT_EQ(end, (vx::hf::DocPosition { 600, 0 }));
                WORD flag = 0;
                ASSERT_EQ(Slot<GetFlag>(selection.Get(), 10)(selection.Get(), &flag), S_OK);
                // Only non-zero is required: the selection set by the fixture is not empty.
                EXPECT_NE(flag, 0);
                // The selection's slots 3 to 6 and 8 to 9 are placeholders; 7 and 10 are its live
                // operations.
                ExpectFree(selection.Get(), { 3, 4, 5, 6, 8, 9 });
                using GetDocument = HRESULT (*)(IHostDocumentData*, IUnknown**);
                Ref<IUnknown> document;
                ASSERT_EQ(Slot<GetDocument>(view, At("{CD8A64F4-48D2-11D1-8D03-00C0D1570D74}", "document"))(
                              view, document.Put()),
                    S_OK);
                // The document the view reports is the host document itself, compared by identity
                // through IDataChildHost.
                EXPECT_EQ(vx::com::Query<IDataChildHost>(document.Get()).Get(), static_cast<IDataChildHost*>(&doc));
                // The document object as it is handed out: a tick's validity at 10, positions to
                // ticks at 60 and back at 61, the record count at 77, a record's end at 78 and a
                // tick's time at 79.
                IUnknown* d = document.Get();
                using IsValid = HRESULT (*)(IUnknown*, std::int64_t);
                using ToTicks = HRESULT (*)(
                    IUnknown*, const vx::hf::DocPosition*, const vx::hf::DocPosition*, std::int64_t*, std::int64_t*);
                using ToPosition = HRESULT (*)(IUnknown*, std::int64_t, vx::hf::DocPosition*);
                using Count = HRESULT (*)(IUnknown*, LONG*);
                using EndTick = HRESULT (*)(IUnknown*, LONG, std::int64_t*);
                using TickTime = HRESULT (*)(IUnknown*, std::int64_t, double*);
                // Seeded with -1 so that a call writing nothing would fail the later checks.
                std::int64_t startTick = -1, endTick = -1;
                // The selection's positions are converted to ticks at slot 60; the tick validity
                // check at 10 then accepts the start tick.
                ASSERT_EQ(Slot<ToTicks>(d, 60)(d, &start, &end, &startTick, &endTick), S_OK);
                EXPECT_EQ(Slot<IsValid>(d, 10)(d, startTick), S_OK);
                vx::hf::DocPosition back;
                // The end tick converts back at 61 to the same position, {600, 0}, so 60 and 61
                // round-trip.
                ASSERT_EQ(Slot<ToPosition>(d, 61)(d, endTick, &back), S_OK);
                EXPECT_EQ(back, end);
                LONG records = 0;
                ASSERT_EQ(Slot<Count>(d, 77)(d, &records), S_OK);
                // The document holds one record, so the last record's index is 0 in the rows that
                // ask for it.
                EXPECT_EQ(records, 1);
                std::int64_t recordEnd = -1;
                // The end of record 0 is itself a valid tick.
                ASSERT_EQ(Slot<EndTick>(d, 78)(d, 0, &recordEnd), S_OK);
                EXPECT_EQ(Slot<IsValid>(d, 10)(d, recordEnd), S_OK);
                double seconds = -1;
                ASSERT_EQ(Slot<TickTime>(d, 79)(d, endTick, &seconds), S_OK);
                // The end tick is 600 samples at 1 kHz, so its time is 600 × 0.001 = 0.6 s.
                EXPECT_DOUBLE_EQ(seconds, 0.6);
                // These are the document's placeholders nearest to its live operations: 11 after
                // 10, 59 and 62 beside 60 and 61, and 76 before 77.
                ExpectFree(d, { 11, 59, 62, 76 });
                using GetKeyed = HRESULT (*)(IHostDocumentData*, DWORD, IUnknown**);
                Ref<IUnknown> range;
                // The key is the view's own; another key is refused below.
                ASSERT_EQ(Slot<GetKeyed>(view, At("{CD8A64F4-48D2-11D1-8D03-00C0D1570D74}", "keyed object"))(
                              view, 0x00420002, range.Put()),
                    S_OK);
                const auto ticks = vx::com::Query<IViewRange>(range.Get());
                ASSERT_TRUE(ticks);
                // {E99E1950-6188-11D3-80B1-005004AD3C53} the range: its ticks at 3, its scale at 5.
                using GetTicks = HRESULT (*)(IViewRange*, std::int64_t*, std::int64_t*);
                using GetScale = HRESULT (*)(IViewRange*, double*);
                std::int64_t first = 0, last = 0;
                // The range's ticks are the view's range fields, 5 and 1500.
                ASSERT_EQ(Slot<GetTicks>(ticks.Get(), 3)(ticks.Get(), &first, &last), S_OK);
                EXPECT_EQ(first, 5);
                EXPECT_EQ(last, 1500);
                // The scale is changed on the view after the first range was fetched. The second
                // fetch at 19 reads 20, so the range reports the view's scale as it stands when it
                // is asked.
                view->scale = 20.0;
                Ref<IUnknown> rescaled;
                ASSERT_EQ(Slot<GetKeyed>(view, 19)(view, 0x00420002, rescaled.Put()), S_OK);
                const auto scaled = vx::com::Query<IViewRange>(rescaled.Get());
                double scale = 0;
                ASSERT_EQ(Slot<GetScale>(scaled.Get(), 5)(scaled.Get(), &scale), S_OK);
                EXPECT_EQ(scale, 20.0);
                ExpectFree(ticks.Get(), { 4 });
                Ref<IUnknown> none;
                // A key other than the view's own is refused with E_INVALIDARG.
                EXPECT_EQ(Slot<GetKeyed>(view, At("{CD8A64F4-48D2-11D1-8D03-00C0D1570D74}", "keyed object"))(
                              view, 0x00420003, none.Put()),
                    E_INVALIDARG);
                // The view's free slots are 3 to 7, 9 to 15 and 17 to 18, leaving the selection at
                // 8, the document at 16 and the keyed object at 19. Slots 20 and 21 are tested in
                // the title and child-document rows.
                std::vector<int> free = Range(3, 7);
                for (const auto& part : { Range(9, 15), Range(17, 18) })
                    free.insert(free.end(), part.begin(), part.end());
                ExpectFree(view, free);
            } },
        // {2BC6F321-B62F-11D2-8227-00C0DFE13362} the host document's data-child store and its
        // channels' data, as a child document asks its host document object for it and as a
        // channel calculation's document (the recording's own) answers it: the shown channels at 10,
        // the channels with calculations at 12 (asked with 0), a sample interval at 20, a data
        // object at 32, a source object at 46 and the channel values at 51.
        { "DataChildHost_10_12_ChannelCounts_20_SampleInterval_32_DataObject_46_SourceObject_51_ChannelValues",
            [](SlotTable& t) {
                vx::host::HostDocument& doc = t.Document();
                // A host document object over the fixture's document, made without a reference and
                // adopted into `held`.
                auto* object = new vx::host::ChildHostDocumentObject(t.Host());
                const auto held = Ref<HRV::IDataPadSource>::Adopt(object);
                // Queried from the data-pad source side of the object, as a child document reaches
                // its host.
                const auto child = vx::com::Query<IDataChildHost>(static_cast<HRV::IDataPadSource*>(object));
                ASSERT_TRUE(child);
                // The same interface reached from the host document itself, through one of its
                // other bases.
                const auto recording = vx::com::Query<IDataChildHost>(static_cast<IChannelNames*>(&doc));
                ASSERT_TRUE(recording);
                using Count = HRESULT (*)(IDataChildHost*, ULONG*);
                using CountOf = HRESULT (*)(IDataChildHost*, DWORD, ULONG*);
                using Interval = HRESULT (*)(IDataChildHost*, DWORD, LONG, ULONG, double*);
                using DataObject = HRESULT (*)(IDataChildHost*, DWORD, ULONG, std::int64_t, LONG, DWORD, IUnknown**);
                using SourceObject = HRESULT (*)(IDataChildHost*, DWORD, LONG, ULONG, IUnknown**);
                using Values = HRESULT (*)(IDataChildHost*, IChannelValues**);
                using Container = HRESULT (*)(IDataChildHost*, IDataChildContainer**);
                // Both objects must answer every slot the same way, and SCOPED_TRACE says which
                // one failed.
                for (IDataChildHost* d : { child.Get(), recording.Get() }) {
                    SCOPED_TRACE(d == child.Get() ? "host document object" : "recording's document");
                    // The recorded channel "ECG" and the named channel "Smooth".
                    ULONG count = 0;
                    // The two shown channels are "ECG" and "Smooth". Slot 12, asked with 0, counts
                    // two as well.
                    ASSERT_EQ(Slot<Count>(d, 10)(d, &count), S_OK);
                    EXPECT_EQ(count, 2u);
                    count = 0;
                    ASSERT_EQ(Slot<CountOf>(d, 12)(d, 0, &count), S_OK);
                    EXPECT_EQ(count, 2u);
                    double interval = 0;
                    // The first word is passed as it stands; on the ramp this gives a sample
                    // interval of 0.001 s, that is 1 kHz.
                    ASSERT_EQ(Slot<Interval>(d, 20)(d, 0x40000000u, 0, 0, &interval), S_OK);
                    EXPECT_DOUBLE_EQ(interval, 0.001);
                    // Only the LONG argument changes, from 0 to 1, and the call is then refused,
                    // so that argument is range-checked.
                    EXPECT_EQ(Slot<Interval>(d, 20)(d, 0x40000000u, 1, 0, &interval), E_INVALIDARG);
                    Ref<IUnknown> data;
                    // Asks for a stream starting at tick 100 of record 0; the 0x7FFFFFFF and the 0
                    // are passed as they stand.
                    ASSERT_EQ(Slot<DataObject>(d, 32)(
                                  d, 0x40001000u, 0, vx::hf::MakeTickPosition(0, 100), 0x7FFFFFFF, 0, data.Put()),
                        S_OK);
                    const auto samples = vx::com::Query<IFloatStreamEx>(data.Get());
                    ASSERT_TRUE(samples);
                    LONG at = 0;
                    samples->GetPosition(&at);
                    // The stream is already placed at the asked tick, 100, so a reader need not
                    // seek.
                    EXPECT_EQ(at, 100);
                    float first = -1;
                    ULONG read = 0;
                    // The first value read is checked against 0.0, which the inline note gives as
                    // sample 100 of the ramp.
                    ASSERT_EQ(samples->Read(1, &first, &read), S_OK);
                    EXPECT_FLOAT_EQ(first, 0.0f); // sample 100 of the ramp
                    Ref<IUnknown> none;
                    // A first word of 7 is refused with E_INVALIDARG; `none` is reused for the
                    // source-object refusal below.
                    EXPECT_EQ(Slot<DataObject>(d, 32)(d, 7, 0, 0, 0x7FFFFFFF, 0, none.Put()), E_INVALIDARG);
                    Ref<IUnknown> source;
                    // The source object, first word 0xC0000000, is asked for with the LONG
                    // argument 0 and answers ISourceData. With that argument at 5 it is refused.
                    ASSERT_EQ(Slot<SourceObject>(d, 46)(d, 0xC0000000u, 0, 0, source.Put()), S_OK);
                    EXPECT_TRUE(vx::com::Query<ISourceData>(source.Get()));
                    EXPECT_EQ(Slot<SourceObject>(d, 46)(d, 0xC0000000u, 5, 0, none.Put()), E_INVALIDARG);
                    // {channel values} the range of the stored values at 8, a setting at 42.
                    Ref<IChannelValues> values;
                    // The channel values are asked for once per object, and their slots are then
                    // checked by place.
                    ASSERT_EQ(Slot<Values>(d, 51)(d, values.Put()), S_OK);
                    ASSERT_TRUE(values);
                    using Range8 = HRESULT (*)(IChannelValues*, DWORD, ULONG, DWORD, vx::hf::ValueRange*);
                    using Setting42 = HRESULT (*)(IChannelValues*, DWORD, LONG, ULONG, void*);
                    // Seeded so that low is above high; a call that wrote nothing would fail the
                    // final low-below-high check.
                    vx::hf::ValueRange range { 5, -5 };
                    // The range must equal what the document's channel 0 reports about its own
                    // stored values.
                    ASSERT_EQ(Slot<Range8>(values.Get(), 8)(values.Get(), 0, 0, 2, &range), S_OK);
                    double low = 0, high = 0;
                    ASSERT_TRUE(doc.Data().records[0].channels[0].Range(low, high));
                    EXPECT_EQ(range.low, low);
                    EXPECT_EQ(range.high, high);
                    EXPECT_LT(range.low, range.high);
                    // Seeded with 0 and 7 so that both written numbers, 1.0 and 0.0, are seen to
                    // be written.
                    double scaling[2] = { 0, 7 };
                    ASSERT_EQ(Slot<Setting42>(values.Get(), 42)(values.Get(), 0x40001000u, 0, 0, scaling), S_OK);
                    EXPECT_EQ(scaling[0], 1.0);
                    EXPECT_EQ(scaling[1], 0.0);
                    // The values' free slots are 3 to 7 and 9 to 41, so 8 and 42 are the only live
                    // slots checked here.
                    std::vector<int> freeValues = Range(3, 7);
                    for (int n = 9; n <= 41; ++n)
                        freeValues.push_back(n);
                    ExpectFree(values.Get(), freeValues);
                    // The free list leaves out 9 (container), 10 and 12 (counts), 19 (record
                    // object), 20 (interval), 32 (data object), 44 (record and offset), 46 (source
                    // object) and 51 (values), which this file tests. It also leaves out 15 and
                    // 39, which it does not check.
                    std::vector<int> free = Range(3, 8);
                    for (const auto& part : { std::vector<int> { 11 }, Range(13, 14), Range(16, 18), Range(21, 31),
                             Range(33, 38), Range(40, 43), Range(45, 45), Range(47, 50) })
                        free.insert(free.end(), part.begin(), part.end());
                    ExpectFree(d, free);
                }
                // The recording's own document keeps no data children.
                Ref<IDataChildContainer> container;
                // Checked on the recording's own document only: it has no data-child container and
                // leaves the out pointer empty.
                EXPECT_EQ(Slot<Container>(recording.Get(), 9)(recording.Get(), container.Put()), E_NOTIMPL);
                EXPECT_FALSE(container);
                ASSERT_EQ(Slot<Container>(child.Get(), 9)(child.Get(), container.Put()), S_OK);
                EXPECT_TRUE(container);
                // The container is released here, while the host document object it came from is
                // still held.
                container = {};
            } },
        // {0E338061-A23A-474C-8081-463357BE86C9} a channel's source object: its streams at 3, the
        // time base of its positions at 14 (a recorded channel counts its own samples, one every
        // ticksPerSample ticks; a named channel and the events a host document object hands out
        // stand at the record's ticks).
        { "SourceData_14_GetTimeBase",
            [](SlotTable& t) {
                vx::host::HostDocument& doc = t.Document();
                // Used for the last case, the host document object's events on the named channel.
                auto* object = new vx::host::ChildHostDocumentObject(t.Host());
                const auto held = Ref<HRV::IDataPadSource>::Adopt(object);
                // A recording built in the test: "ECG" has a sample on every tick, while "Slow"
                // has one every 4 ticks.
                auto r = std::make_shared<vx::host::Recording>();
                r->channels.push_back({ L"ECG", L"mV" });
                vx::host::ChannelSetup slow { L"Slow", L"mV" };
                slow.ticksPerSample = 4;
                r->channels.push_back(slow);
                // One record at 1 ms per tick, 400 ticks long, so "Slow" holds 100 samples.
                const int record = r->AddRecord(0.001, 0.0);
                r->records[static_cast<std::size_t>(record)].length = 400;
                // A separate host document over the mixed recording, adopted so the row owns its
                // one reference.
                const auto mixed = Ref<IDataChildHost>::Adopt(new vx::host::HostDocument(r));
                vx::hf::ChannelRef smooth;
                ASSERT_EQ(doc.LookUp(0, L"Smooth", &smooth), S_OK);
                const auto child = vx::com::Query<IDataChildHost>(static_cast<HRV::IDataPadSource*>(object));
                ASSERT_TRUE(child);
                using GetTimeBase = HRESULT (*)(ISourceData*, DWORD, vx::hf::SourceTimeBase*);
                // Each case names a document, a kind, a channel and the expected denominator q of
                // the time base. The numerator p is 1 throughout and the offset is 0.
                const struct {
                    IDataChildHost* document;
                    DWORD kind;
                    ULONG channel;
                    // For "Slow", q = 4: one sample every four ticks, so sample n stands at tick
                    // 4n. Every other case counts at the record's own ticks, q = 1.
                    std::int64_t q;
                } cases[] = {
                    { mixed.Get(), 0xC0000000u, 0, 1 },
                    { mixed.Get(), 0xC0000000u, 1, 4 },
                    { &doc, 0x80000004u, smooth.number, 1 },
                    { child.Get(), 0x80000004u, smooth.number, 1 },
                };
                for (const auto& c : cases) {
                    Ref<IUnknown> source;
                    // Fetched by name, because only the source's time base is under test here.
                    ASSERT_EQ(c.document->GetSourceObject(c.kind, 0, c.channel, source.Put()), S_OK);
                    const auto data = vx::com::Query<ISourceData>(source.Get());
                    ASSERT_TRUE(data);
                    // Every field is seeded with 7 so that a slot writing nothing fails all three
                    // checks.
                    vx::hf::SourceTimeBase base { 7, 7, 7.0 };
                    ASSERT_EQ(Slot<GetTimeBase>(data.Get(), 14)(data.Get(), 0, &base), S_OK);
                    EXPECT_EQ(base.p, 1);
                    EXPECT_EQ(base.q, c.q) << "channel " << c.channel;
                    EXPECT_EQ(base.offset, 0.0);
                    // Slots 4 to 13 of a source object are placeholders between its streams at 3
                    // and its time base at 14.
                    ExpectFree(data.Get(), Range(4, 13));
                }
            } },
        { "DataChildHost_19_GetRecordObject",
            [](SlotTable& t) {
                vx::host::HostDocument& doc = t.Document();
                auto* object = new vx::host::ChildHostDocumentObject(t.Host());
                const auto held = Ref<HRV::IDataPadSource>::Adopt(object);
                const auto child = vx::com::Query<IDataChildHost>(static_cast<HRV::IDataPadSource*>(object));
                ASSERT_TRUE(child);
                using GetRecordObject = HRESULT (*)(IDataChildHost*, DWORD, LONG, IUnknown**);
                using Get64 = HRESULT (*)(IUnknown*, std::int64_t*);
                using GetLong = HRESULT (*)(IUnknown*, LONG*);
                LONG last = 0;
                // The document's record count; `last` becomes the index of its last record, 0 for
                // the ramp.
                ASSERT_EQ(doc.GetRecordCount(&last), S_OK);
                --last;
                // The host document and the host document object must give the same record object
                // answers.
                for (IDataChildHost* document : { static_cast<IDataChildHost*>(&doc), child.Get() }) {
                    Ref<IUnknown> record;
                    ASSERT_EQ(Slot<GetRecordObject>(document, 19)(document, 0xC0000000u, last, record.Put()), S_OK);
                    ASSERT_TRUE(record);
                    // The record the comments of the record belong to: its number, start and base.
                    std::int64_t position = 0, start = 0;
                    LONG number = -1, base = -1;
                    // The record object's position at 5 and its start at 13 both equal the tick
                    // position of (last, 0); its number at 11 is `last`, and its base at 6 is 0.
                    ASSERT_EQ(Slot<Get64>(record.Get(), 5)(record.Get(), &position), S_OK);
                    ASSERT_EQ(Slot<GetLong>(record.Get(), 6)(record.Get(), &base), S_OK);
                    ASSERT_EQ(Slot<GetLong>(record.Get(), 11)(record.Get(), &number), S_OK);
                    ASSERT_EQ(Slot<Get64>(record.Get(), 13)(record.Get(), &start), S_OK);
                    EXPECT_EQ(number, last);
                    EXPECT_EQ(base, 0);
                    EXPECT_EQ(position, vx::hf::MakeTickPosition(last, 0));
                    EXPECT_EQ(start, vx::hf::MakeTickPosition(last, 0));
                    // No record past the last, and none of another kind.
                    IUnknown* none = reinterpret_cast<IUnknown*>(1);
                    // A record one past the last is refused, and the out pointer is set to null.
                    EXPECT_EQ(
                        Slot<GetRecordObject>(document, 19)(document, 0xC0000000u, last + 1, &none), E_INVALIDARG);
                    EXPECT_EQ(none, nullptr);
                    // The same record index 0 is refused under the first word 0x80000004, so only
                    // 0xC0000000 selects a record here.
                    EXPECT_EQ(Slot<GetRecordObject>(document, 19)(document, 0x80000004u, 0, &none), E_INVALIDARG);
                }
            } },
        { "DataChildHost_44_GetRecordAndOffset",
            [](SlotTable& t) {
                vx::host::HostDocument& doc = t.Document();
                auto* object = new vx::host::ChildHostDocumentObject(t.Host());
                const auto held = Ref<HRV::IDataPadSource>::Adopt(object);
                const auto child = vx::com::Query<IDataChildHost>(static_cast<HRV::IDataPadSource*>(object));
                ASSERT_TRUE(child);
                using Convert = HRESULT (*)(IDataChildHost*, std::int64_t, LONG*, LONG*);
                // The document's last record index, found the same way as in the record-object
                // row.
                LONG last = 0;
                ASSERT_EQ(doc.GetRecordCount(&last), S_OK);
                --last;
                // An event's position: its offset in the low half, its record in the high half.
                const struct {
                    std::int64_t position;
                    HRESULT result;
                    LONG record, offset;
                } cases[] = {
                    { vx::hf::MakeTickPosition(0, 0), S_OK, 0, 0 },
                    { vx::hf::MakeTickPosition(last, 123456), S_OK, last, 123456 },
                    { vx::hf::MakeTickPosition(last + 1, 5), E_INVALIDARG, 0, 0 },
                    { vx::hf::MakeTickPosition(-1, 5), E_INVALIDARG, 0, 0 },
                    { vx::hf::MakeTickPosition(0, -5), E_INVALIDARG, 0, 0 },
                };
                // Both objects share the same cases and must agree on each.
                for (IDataChildHost* document : { static_cast<IDataChildHost*>(&doc), child.Get() })
                    for (const auto& c : cases) {
                        // Seeded with 77 so both successful and failing calls are seen to write.
                        LONG record = 77, offset = 77;
                        EXPECT_EQ(Slot<Convert>(document, 44)(document, c.position, &record, &offset), c.result)
                            << std::hex << c.position;
                        EXPECT_EQ(record, c.record) << std::hex << c.position;
                        EXPECT_EQ(offset, c.offset) << std::hex << c.position;
                    }
            } },
        { "HostDocumentData_20_GetTitle",
            [](SlotTable&) {
                // The title is the document's name as it was given.
                auto* recording = new caf::HostDocument(L"100.hea");
                recording->AddRef(); // born without a reference
                // The title slot is reached through the host document's data interface, not
                // through its own class.
                IHostDocumentData* data = recording;
                using GetTitle = HRESULT (*)(IHostDocumentData*, IKELString**);
                IKELString* title = nullptr;
                ASSERT_EQ(Slot<GetTitle>(data, 20)(data, &title), S_OK);
                EXPECT_EQ(KEL::String(title).ToWString(), L"100.hea");
                // Released by the test after reading, since the KEL::String built here does not
                // take the string over.
                title->Release();
                // Balances the AddRef above; the document's last reference goes here.
                data->Release();
            } },
        { "HostDocumentData_21_GetChildDocument",
            [](SlotTable& t) {
                // Called only so that Host() has a document to build the object over.
                t.Document();
                auto* object = new vx::host::ChildHostDocumentObject(t.Host());
                const auto held = Ref<HRV::IDataPadSource>::Adopt(object);
                const auto data = vx::com::Query<IHostDocumentData>(static_cast<HRV::IDataPadSource*>(object));
                ASSERT_TRUE(data);
                using GetChild = HRESULT (*)(IHostDocumentData*, DWORD, IUnknown**);
                Ref<IUnknown> child;
                // Before anything is attached under the key 0x00170000, the slot answers S_FALSE
                // and leaves the out pointer empty, rather than failing.
                EXPECT_EQ(Slot<GetChild>(data.Get(), 21)(data.Get(), 0x00170000, child.Put()), S_FALSE);
                EXPECT_FALSE(child);
                EmptySource attached;
                // The attached child is a stack object, so it has to be detached before the row
                // ends.
                object->AttachChild(0x00170000, &attached);
                ASSERT_EQ(Slot<GetChild>(data.Get(), 21)(data.Get(), 0x00170000, child.Put()), S_OK);
                // The same object comes back, compared by identity.
                EXPECT_EQ(child.Get(), static_cast<IUnknown*>(&attached));
                child = {};
                // The test's own reference is dropped first, then the object lets go of its
                // children while the stack child still exists.
                object->DetachChildren();
            } },
        // {864B2DE1-3F7F-11D1-9981-00C0DF492697} the recording document an extension document is a
        // child of, asked by its id of the host's document object: the time display mode at 4 and
        // a position's time text at 5 (slots of the host's choosing), sampling at 50; 3 is free.
        { "RecordingDocument_4_GetTimeDisplayMode_5_PositionToText",
            [](SlotTable& t) {
                t.Document();
                auto* object = new vx::host::ChildHostDocumentObject(t.Host());
                const auto held = Ref<IHostDocumentData>::Adopt(object);
                Ref<IUnknown> recording;
                // The recording document is reached through the host document object's
                // QueryInterface by its interface id; no header type is used.
                ASSERT_EQ(
                    object->QueryInterface(kRecordingDocumentIid, reinterpret_cast<void**>(recording.Put())), S_OK);
                IUnknown* r = recording.Get();
                using GetMode = HRESULT (*)(IUnknown*, DWORD*);
                using ToText = HRESULT (*)(IUnknown*, std::int64_t, DWORD, DWORD, IKELString**);
                // Seeded with 7; the mode the host actually reports is then used for the text
                // call.
                DWORD mode = 7;
                ASSERT_EQ(Slot<GetMode>(r, 4)(r, &mode), S_OK);
                // The sample 1500 of record 0 at 1 kHz, in the mode the host gave.
                IKELString* text = nullptr;
                // Sample 1500 of record 0 at 1 kHz is 1500 × 0.001 = 1.5 s, which this mode writes
                // as "0:00:01.500". The 0x10000000 is passed as it stands.
                ASSERT_EQ(Slot<ToText>(r, 5)(r, 1500, 0x10000000, mode, &text), S_OK);
                EXPECT_EQ(KEL::String(text).ToWString(), L"0:00:01.500");
                text->Release();
                text = nullptr;
                // The mode one past the host's own is refused, and the out string stays null.
                EXPECT_EQ(Slot<ToText>(r, 5)(r, 1500, 0x10000000, mode + 1, &text), E_INVALIDARG);
                EXPECT_EQ(text, nullptr);
                // Slot 3 of the recording document is a placeholder before the time display mode
                // at 4.
                ExpectFree(r, { 3 });
            } },
        { "RecordingDocument_50_CanSample",
            [](SlotTable& t) {
                t.Document();
                auto* object = new vx::host::ChildHostDocumentObject(t.Host());
                const auto held = Ref<IHostDocumentData>::Adopt(object);
                Ref<IUnknown> recording;
                ASSERT_EQ(
                    object->QueryInterface(kRecordingDocumentIid, reinterpret_cast<void**>(recording.Put())), S_OK);
                using CanSample = LONG (*)(IUnknown*);
                // The host's flag drives the answer: 1 gives a positive result and 0 a result of
                // zero or below. Only the sign is checked.
                t.Host().canSample = 1;
                EXPECT_GT(Slot<CanSample>(recording.Get(), 50)(recording.Get()), 0);
                t.Host().canSample = 0;
                EXPECT_LE(Slot<CanSample>(recording.Get(), 50)(recording.Get()), 0);
            } },
        // {B43836B3-BDA6-4F14-8DB2-754731A027BE} a channel's drawing settings, as the graticule and
        // the trace drawers read them.
        { "ChannelDrawSettings_4_Background_5_Marker_6_PenWidth_12_TraceStyle_13_TraceColour",
            [](SlotTable&) {
                // Created without a reference; the Ref takes the only one.
                auto* settings = new vx::host::HostChannelSettings();
                const Ref<IChannelDrawSettings> held(settings); // born without a reference
                // Channel 2 is made current and configured, so the per-channel slots below are
                // asked about channel 2.
                settings->current = 2;
                auto& channel = settings->At(2);
                // Every field gets a distinctive value so that each slot shows it reads this
                // channel's own setting.
                channel.background = 0x00DCEBEB;
                channel.showGrid = false;
                channel.marker = true;
                channel.penWidth = 3;
                channel.traceStyle = 1;
                channel.traceColour = 0x000000FF;
                IChannelDrawSettings* s = held.Get();
                using Background = HRESULT (*)(IChannelDrawSettings*, DWORD*, WORD*);
                DWORD colour = 0;
                // `grid` starts at 1, and the slot writes 0 because showGrid is false.
                WORD grid = 1;
                ASSERT_EQ(Slot<Background>(s, 4)(s, &colour, &grid), S_OK);
                EXPECT_EQ(colour, 0x00DCEBEBu);
                EXPECT_EQ(grid, 0);
                using Marker = HRESULT (*)(IChannelDrawSettings*, WORD*);
                WORD marker = 0;
                ASSERT_EQ(Slot<Marker>(s, 5)(s, &marker), S_OK);
                EXPECT_NE(marker, 0);
                using PenWidth = HRESULT (*)(IChannelDrawSettings*, LONG, LONG*);
                LONG width = 0;
                // The pen width is asked for channel 2 by number, not by the current channel.
                ASSERT_EQ(Slot<PenWidth>(s, 6)(s, 2, &width), S_OK);
                EXPECT_EQ(width, 3);
                using Style = HRESULT (*)(IChannelDrawSettings*, DWORD, LONG, LONG*);
                LONG style = 0;
                // Both arguments are 2; the style comes back as 1, as set.
                ASSERT_EQ(Slot<Style>(s, 12)(s, 2, 2, &style), S_OK);
                EXPECT_EQ(style, 1);
                using Colour = HRESULT (*)(IChannelDrawSettings*, DWORD, std::int64_t, DWORD*);
                colour = 0;
                // Channel 2's own colour comes back with S_OK.
                ASSERT_EQ(Slot<Colour>(s, 13)(s, 0x80000000u, 2, &colour), S_OK);
                EXPECT_EQ(colour, 0x000000FFu);
                // A channel without a colour of its own leaves the drawer's.
                EXPECT_EQ(Slot<Colour>(s, 13)(s, 0x80000000u, 5, &colour), S_FALSE);
                // The drawing settings' free slots are 3 and 7 to 11; 4 to 6, 12 and 13 are
                // checked above.
                std::vector<int> free = Range(3, 3);
                const std::vector<int> gap = Range(7, 11);
                free.insert(free.end(), gap.begin(), gap.end());
                ExpectFree(s, free);
            } },
        // {1D5C7E82-40B6-4F9A-8C13-E6A29F07B5D4} a data pane's record source, and its colour
        // source {9BC31240-8993-40B9-B4A2-6D23DC5B68B5}.
        { "RecordSource_6_SetAxis_16_Position_17_Record_24_25_26_PixelMapping_ColourSource_20_SampleRange",
            [](SlotTable&) {
                // A single-channel recording with one record of 500 zero samples at 4 ms each.
                auto recording = std::make_shared<vx::host::Recording>();
                recording->channels.push_back({ L"ECG", L"mV" });
                const int record = recording->AddRecord(0.004, 0.0);
                recording->records[static_cast<std::size_t>(record)].channels[0].Append(std::vector<float>(500));
                recording->records[static_cast<std::size_t>(record)].length = 500;
                // The source is created without a reference; the Ref takes the only one. The final
                // `true` is passed as it stands.
                auto* source = new vx::host::HostRecordSource(recording, record, true);
                const Ref<IRecordSource> held(source); // born without a reference
                // The view starts at 100 with 2.5 per pixel. Pixel 4 maps to 100 + 4 × 2.5 = 110
                // and pixel 40 to 100 + 40 × 2.5 = 200, and back, 150 maps to (150 − 100) / 2.5 =
                // pixel 20.
                source->SetView(100.0, 2.5);
                IRecordSource* s = held.Get();
                using Index = HRESULT (*)(IRecordSource*, LONG*);
                LONG index = -5;
                // Seeded with -5; the slot writes the index of the record the source was made for.
                ASSERT_EQ(Slot<Index>(s, 3)(s, &index), S_OK);
                EXPECT_EQ(index, record);
                using Interval = HRESULT (*)(IRecordSource*, double*);
                double interval = 0;
                ASSERT_EQ(Slot<Interval>(s, 4)(s, &interval), S_OK);
                EXPECT_EQ(interval, 0.004);
                using Axis = HRESULT (*)(IRecordSource*, DWORD, LONG);
                // The axis value is stored in the source's map under the key given, so reading the
                // map back shows the slot took it.
                ASSERT_EQ(Slot<Axis>(s, 6)(s, 0x80000002u, 7), S_OK);
                EXPECT_EQ(source->axis.at(0x80000002u), 7);
                using Position = HRESULT (*)(IRecordSource*, std::int64_t*);
                std::int64_t position = -1;
                // Seeded with -1; with no sampling the position is the end of the record's data,
                // tick 500.
                ASSERT_EQ(Slot<Position>(s, 16)(s, &position), S_OK);
                EXPECT_EQ(position, 500); // not sampling: the end of the record's data
                using Record = HRESULT (*)(IRecordSource*, IUnknown**);
                Ref<IUnknown> data;
                ASSERT_EQ(Slot<Record>(s, 17)(s, data.Put()), S_OK);
                EXPECT_TRUE(vx::com::Query<IRecordData>(data.Get()));
                using ToSample = HRESULT (*)(IRecordSource*, DWORD, LONG, LONG, double*);
                double first = 0, last = 0;
                // The pixel-to-sample mappings for the first and last pixel, checked against the
                // worked numbers above.
                ASSERT_EQ(Slot<ToSample>(s, 24)(s, 0, record, 4, &first), S_OK);
                EXPECT_EQ(first, 110.0);
                ASSERT_EQ(Slot<ToSample>(s, 26)(s, 0, record, 40, &last), S_OK);
                EXPECT_EQ(last, 200.0);
                using ToPixel = HRESULT (*)(IRecordSource*, DWORD, LONG, double, double*);
                double x = 0;
                // The reverse mapping, sample to pixel, sits at slot 25, between the two forward
                // ones.
                ASSERT_EQ(Slot<ToPixel>(s, 25)(s, 0x80000000u, record, 150.0, &x), S_OK);
                EXPECT_EQ(x, 20.0);
                // The record source's free slots are 5, 7 to 15 and 18 to 23.
                std::vector<int> free = { 5 };
                for (const auto& part : { Range(7, 15), Range(18, 23) })
                    free.insert(free.end(), part.begin(), part.end());
                ExpectFree(s, free);

                // The colour source is a second interface of the same object, so it shares the
                // view that was set above.
                const auto colours = vx::com::Query<IColourSource>(s);
                ASSERT_TRUE(colours);
                using Range20 = HRESULT (*)(IColourSource*, DWORD, LONG, LONG, LONG, double*, double*);
                first = last = 0;
                // Slot 20 maps both pixels in one call and gives the same 110 and 200 as slots 24
                // and 26 do separately.
                ASSERT_EQ(
                    Slot<Range20>(colours.Get(), 20)(colours.Get(), 0x80000000u, 4, 40, record, &first, &last), S_OK);
                EXPECT_EQ(first, 110.0);
                EXPECT_EQ(last, 200.0);
                // Slots 4 to 19 of the colour source are placeholders before its sample range at
                // 20.
                ExpectFree(colours.Get(), Range(4, 19));
            } },
        // {EBAD47D2-A398-11D3-80C0-005004AD3C53} the host's scale factory, made by the host class
        // object as number 9 of the type {C203FC30-7AAA-11D3-80B9-005004AD3C53}.
        { "ScaleFactory_7_CreateScaleWindow_8_CreateWindowlessScale",
            [](SlotTable& t) {
                // Called so that a host document stands before the scale factory is made.
                t.Document();
                const Ref<IHostClassObject> host = t.FrameworkService<IHostClassObject>();
                ASSERT_TRUE(host);
                // The key has the type's index in the high half and the number 9 in the low half.
                // With an index of 12, for instance, it would be 0x000C0009.
                const DWORD key
                    = DWORD(caf::TypeIndexOf(vx::com::MakeGuid("{C203FC30-7AAA-11D3-80B9-005004AD3C53}"))) << 16 | 9;
                Ref<IScaleFactory> factory;
                ASSERT_EQ(host->CreateObject(key, IScaleFactory::kIid, reinterpret_cast<void**>(factory.Put())), S_OK);
                ASSERT_TRUE(factory);
                IScaleFactory* f = factory.Get();
                using Windowless = HRESULT (*)(IScaleFactory*, DWORD, LONG, DWORD, IHostScale**);
                Ref<IHostScale> scale;
                // A windowless scale is made with no parent, and its window reads back as null.
                ASSERT_EQ(Slot<Windowless>(f, 8)(f, 0, 2, 0, scale.Put()), S_OK);
                ASSERT_TRUE(scale);
                // Seeded with a non-null dummy so that the null read back is a real write.
                vx::ui::HWND window = reinterpret_cast<vx::ui::HWND>(1);
                EXPECT_EQ(scale->GetWindow(&window), S_OK);
                EXPECT_EQ(window, nullptr);
                // Slot 7 makes a scale window only beside a window.
                using Windowed = HRESULT (*)(IScaleFactory*, vx::ui::HWND, LONG, LONG, DWORD, LONG, IHostScale**);
                Ref<IHostScale> none;
                // Without a parent window, slot 7 refuses with E_INVALIDARG and leaves `none`
                // empty.
                EXPECT_EQ(Slot<Windowed>(f, 7)(f, nullptr, 0, 0, 0, 1, none.Put()), E_INVALIDARG);
                EXPECT_FALSE(none);
                // Slots 3 to 6 of the scale factory are placeholders.
                ExpectFree(f, Range(3, 6));
            } },
        // {61E90691-D087-4454-A234-A132834C7D1C} the documents of a preview: the view document
        // shows itself for 0xC0000000 and hands out a new document to sample into for 0.
        { "ViewDocumentSource_3_GetViewDocument",
            [](SlotTable&) {
                auto recording = std::make_shared<vx::host::Recording>();
                recording->channels.push_back({ L"ECG", L"mV" });
                recording->AddRecord(0.001, 0.0);
                // Created without a reference; the Ref below takes the only one.
                auto* document = new vx::host::HostPaneDocument(recording);
                const Ref<IPaneDocument> held(static_cast<IPaneDocument*>(document)); // born without a reference
                const auto documents = vx::com::Query<IViewDocumentSource>(held.Get());
                ASSERT_TRUE(documents);
                using Get = HRESULT (*)(IViewDocumentSource*, DWORD, IPaneDocument**);
                Ref<IPaneDocument> view;
                // For 0xC0000000 the source hands back the view document itself, by identity.
                ASSERT_EQ(Slot<Get>(documents.Get(), 3)(documents.Get(), 0xC0000000u, view.Put()), S_OK);
                EXPECT_EQ(view.Get(), held.Get());
                Ref<IPaneDocument> sampling;
                // For 0 it makes a new, separate document.
                ASSERT_EQ(Slot<Get>(documents.Get(), 3)(documents.Get(), 0, sampling.Put()), S_OK);
                ASSERT_TRUE(sampling);
                EXPECT_NE(sampling.Get(), held.Get());
                // The new document has the channels and no record yet.
                Ref<IUnknown> source;
                // The new document's record source reports zero records, so it shares the channels
                // but none of the data.
                ASSERT_EQ(sampling->GetRecordSource(0, source.Put()), S_OK);
                const auto scales = vx::com::Query<IRecordChannelScale>(source.Get());
                ASSERT_TRUE(scales);
                LONG records = -1;
                ASSERT_EQ(scales->GetRecordCount(&records), S_OK);
                EXPECT_EQ(records, 0);
            } },
        // {8C9C3423-CD9C-11D1-B2EA-00600894D72A} the host document as an online analysis reads
        // the record being sampled: its last record and that record's timing.
        { "DisplaySettings_12_LastRecord_40_RecordInformation",
            [](SlotTable& t) {
                t.Document();
                Ref<IDisplaySettings> document;
                // IDisplaySettings is found on the host's services object, not on the host
                // document object.
                ASSERT_EQ(t.Host().Services()->QueryInterface(
                              IDisplaySettings::kIid, reinterpret_cast<void**>(document.Put())),
                    S_OK);
                IDisplaySettings* d = document.Get();
                using Count = HRESULT (*)(IDisplaySettings*, DWORD, LONG*);
                // Seeded with -5; for 0x80000000 the last record is 0, the ramp's only record.
                LONG last = -5;
                ASSERT_EQ(Slot<Count>(d, 12)(d, 0x80000000u, &last), S_OK);
                EXPECT_EQ(last, 0);
                using Info = HRESULT (*)(IDisplaySettings*, LONG, vx::hf::RecordInformation*);
                vx::hf::RecordInformation info;
                // Record 0's timing: 0.001 s per tick and 2000 ticks, which is two seconds at 1
                // kHz.
                ASSERT_EQ(Slot<Info>(d, 40)(d, 0, &info), S_OK);
                EXPECT_EQ(info.interval, 0.001);
                EXPECT_EQ(info.length, 2000);
                // Record 1 does not exist and is refused with E_INVALIDARG.
                EXPECT_EQ(Slot<Info>(d, 40)(d, 1, &info), E_INVALIDARG);
                // The display settings' free slots are 32 to 39 and 41 to 56; the record
                // information operation at 40 lies between the two runs.
                std::vector<int> free = Range(32, 39);
                const std::vector<int> gap = Range(41, 56);
                free.insert(free.end(), gap.begin(), gap.end());
                ExpectFree(d, free);
            } },
        // {AD6CD303-7868-4A12-B4AE-97C02EE8F5E3} a record's data, one table for what the trace
        // drawers, the self-tests' data sources and the data pad ask of it.
        { "RecordData_10_GetEndPosition_19_GetStartTime",
            [](SlotTable&) {
                auto recording = std::make_shared<vx::host::Recording>();
                recording->channels.push_back({ L"ECG", L"mV" });
                // The first record stays empty, so the record data is made for the second one.
                recording->AddRecord(0.001, 0.0);
                const int second = recording->AddRecord(0.001, 12.5);
                // The second record, starting at 12.5 s, holds 700 samples, which fixes its end
                // tick at 700.
                recording->records[static_cast<std::size_t>(second)].channels[0].Append(std::vector<float>(700));
                recording->records[static_cast<std::size_t>(second)].length = 700;
                // The record data is made for one record of the recording together with a column
                // cache; the record's index is what the slots report back.
                auto* data = new vx::host::HostRecordData(recording, second, std::make_shared<vx::host::ColumnCache>());
                const Ref<IRecordData> held(data); // born without a reference
                IRecordData* r = data;
                using GetEnd = HRESULT (*)(IRecordData*, DWORD, vx::hf::RecordTick*);
                vx::hf::RecordTick end;
                ASSERT_EQ(
                    Slot<GetEnd>(r, At("{AD6CD303-7868-4A12-B4AE-97C02EE8F5E3}", "end position"))(r, 0, &end), S_OK);
                // The end position names the record and its length in ticks: {second, 700}.
                EXPECT_EQ(end.record, second);
                EXPECT_EQ(end.tick, 700);
                using GetStart = HRESULT (*)(IRecordData*, DWORD, LONG, double*);
                double start = 0.0;
                ASSERT_EQ(Slot<GetStart>(r, At("{AD6CD303-7868-4A12-B4AE-97C02EE8F5E3}", "record start time"))(
                              r, 0, second, &start),
                    S_OK);
                EXPECT_EQ(start, 12.5);
                start = 0.0;
                // Record 2 is past the recording's two records, so the call is refused and the
                // start time is set to -1.0.
                EXPECT_EQ(Slot<GetStart>(r, At("{AD6CD303-7868-4A12-B4AE-97C02EE8F5E3}", "record start time"))(
                              r, 0, 2, &start),
                    E_INVALIDARG);
                EXPECT_EQ(start, -1.0);
                // The record data's free slots, built in ascending runs; the two slots checked
                // here, 10 and 19, lie between them.
                std::vector<int> free = Range(3, 8);
                for (const auto& part :
                    { Range(11, 11), Range(16, 16), Range(18, 18), Range(20, 30), Range(32, 35), Range(37, 52) })
                    free.insert(free.end(), part.begin(), part.end());
                ExpectFree(r, free);
            } },
        { "RecordData_44_GetDataTick_45_GetNextDataTick",
            [](SlotTable& t) {
                const Ref<ITypeIdRegistry> types = t.FrameworkService<ITypeIdRegistry>();
                vx::host::SyntheticRecordingHost synthetic(types.Get(), {});
                const auto object = Ref<IUnknown>::Adopt(synthetic.NewRecordData());
                Ref<IUnknown> data;
                // The empty record data from the synthetic host answers IRecordData, so the slots
                // are called on that interface.
                ASSERT_EQ(object->QueryInterface(IRecordData::kIid, reinterpret_cast<void**>(data.Put())), S_OK);
                // Record data made empty has no record 0 yet: each asks for one, none is invented.
                using Tick = HRESULT (*)(IUnknown*, LONG, LONG, LONG*);
                // Seeded with 33; neither failing call may write to it.
                LONG tick = 33;
                // Record 0 does not exist yet in data made empty, so both tick queries are refused
                // with E_INVALIDARG.
                EXPECT_EQ(Slot<Tick>(data.Get(), At("{AD6CD303-7868-4A12-B4AE-97C02EE8F5E3}", "data tick"))(
                              data.Get(), 0, 10, &tick),
                    E_INVALIDARG);
                EXPECT_EQ(Slot<Tick>(data.Get(), At("{AD6CD303-7868-4A12-B4AE-97C02EE8F5E3}", "next data tick"))(
                              data.Get(), 0, 10, &tick),
                    E_INVALIDARG);
                EXPECT_EQ(tick, 33);
                // A null out pointer is refused with E_POINTER before the record is looked at.
                EXPECT_EQ(Slot<Tick>(data.Get(), At("{AD6CD303-7868-4A12-B4AE-97C02EE8F5E3}", "data tick"))(
                              data.Get(), 0, 10, nullptr),
                    E_POINTER);
                EXPECT_EQ(Slot<Tick>(data.Get(), At("{AD6CD303-7868-4A12-B4AE-97C02EE8F5E3}", "next data tick"))(
                              data.Get(), 0, 10, nullptr),
                    E_POINTER);
                using GetEnd = HRESULT (*)(IUnknown*, DWORD, vx::hf::RecordTick*);
                vx::hf::RecordTick end;
                // With no record, the end position answers S_FALSE rather than failing.
                EXPECT_EQ(Slot<GetEnd>(data.Get(), At("{AD6CD303-7868-4A12-B4AE-97C02EE8F5E3}", "end position"))(
                              data.Get(), 0, &end),
                    S_FALSE);
                // Slots 9, 12 and 46 are placeholders beside the operations this row and the last
                // one check.
                ExpectFree(data.Get(), { 9, 12, 46 });
            } },
        { "RecordData_47_ResolvePosition",
            [](SlotTable& t) {
                t.Document();
                auto* object = new vx::host::ChildHostDocumentObject(t.Host());
                const auto held = Ref<IHostDocumentData>::Adopt(object);
                Ref<IUnknown> data;
                // The host document object's data access is asked for its record-data interface.
                ASSERT_EQ(object->DataAccess()->QueryInterface(IRecordData::kIid, reinterpret_cast<void**>(data.Put())),
                    S_OK);
                using Resolve = HRESULT (*)(IUnknown*, std::int64_t*, DWORD);
                // An offset of 0x7FFFFFFF is resolved to the record's end: 2000 ticks for the
                // two-second ramp at 1 kHz.
                std::int64_t position = vx::hf::MakeTickPosition(0, 0x7FFFFFFF);
                ASSERT_EQ(Slot<Resolve>(data.Get(), At("{AD6CD303-7868-4A12-B4AE-97C02EE8F5E3}", "resolve position"))(
                              data.Get(), &position, 0xC0000000u),
                    S_OK);
                EXPECT_EQ(position, vx::hf::MakeTickPosition(0, 2000));
                // An offset inside the record is left as it is.
                position = vx::hf::MakeTickPosition(0, 250);
                ASSERT_EQ(Slot<Resolve>(data.Get(), At("{AD6CD303-7868-4A12-B4AE-97C02EE8F5E3}", "resolve position"))(
                              data.Get(), &position, 0xC0000000u),
                    S_OK);
                EXPECT_EQ(position, vx::hf::MakeTickPosition(0, 250));
                // Record 3 does not exist, so resolving is refused with E_INVALIDARG.
                position = vx::hf::MakeTickPosition(3, 0x7FFFFFFF);
                EXPECT_EQ(Slot<Resolve>(data.Get(), At("{AD6CD303-7868-4A12-B4AE-97C02EE8F5E3}", "resolve position"))(
                              data.Get(), &position, 0xC0000000u),
                    E_INVALIDARG);
            } },
        { "RecordData_3_GetChannelSetting_15_GetText_52_GetSourceDescriptor",
            [](SlotTable& t) {
                // The data access a data-pad function reads: the host document's own table.
                vx::host::HostDocument& doc = t.Document();
                Ref<IUnknown> data;
                // The host document answers the record-data interface id itself.
                ASSERT_EQ(doc.QueryInterface(vx::com::MakeGuid("{AD6CD303-7868-4A12-B4AE-97C02EE8F5E3}"),
                              reinterpret_cast<void**>(data.Put())),
                    S_OK);
                using GetSetting = HRESULT (*)(IUnknown*, DWORD, LONG, LONG, IUnknown**);
                Ref<IUnknown> samples;
                // Under 0x40000000, channel 0 gives a float stream; channel -1 is refused with
                // E_INVALIDARG.
                ASSERT_EQ(Slot<GetSetting>(data.Get(), 3)(data.Get(), 0x40000000u, 0, 0, samples.Put()), S_OK);
                EXPECT_TRUE(vx::com::Query<IFloatStreamEx>(samples.Get()));
                EXPECT_EQ(Slot<GetSetting>(data.Get(), 3)(data.Get(), 0x40000000u, -1, 0, samples.Put()), E_INVALIDARG);
                using GetText = HRESULT (*)(IUnknown*, DWORD, LONG, LONG, BSTR*);
                BSTR text = nullptr;
                // The text comes back as a BSTR and is freed with SysFreeString; only non-empty is
                // checked.
                ASSERT_EQ(Slot<GetText>(data.Get(), 15)(data.Get(), 0xC0002000u, 0, 0, &text), S_OK);
                EXPECT_NE(std::wstring(text), L"");
                SysFreeString(text);
                // The same call under 0x40002000 instead of 0xC0002000 is refused with
                // E_INVALIDARG.
                EXPECT_EQ(Slot<GetText>(data.Get(), 15)(data.Get(), 0x40002000u, 0, 0, &text), E_INVALIDARG);
                using GetSource = HRESULT (*)(IUnknown*, DWORD, vx::hf::SourceDescriptor*);
                vx::hf::SourceDescriptor source;
                // The document's own descriptor gives the two words 0x801E0001 and 0x20000000,
                // compared as they stand.
                ASSERT_EQ(Slot<GetSource>(data.Get(), 52)(data.Get(), 0, &source), S_OK);
                EXPECT_EQ(source.code, 0x801E0001u);
                EXPECT_EQ(source.word, 0x20000000u);
                // Slots 47 to 51 of the document's own table are placeholders.
                ExpectFree(data.Get(), Range(47, 51));
                // The document's own data as a host document object hands it to its functions: the
                // descriptor of the document's own data.
                auto* object = new vx::host::ChildHostDocumentObject(t.Host());
                const auto held = Ref<IHostDocumentData>::Adopt(object);
                IUnknown* access = object->DataAccess();
                // Seeded with non-zero values so the descriptor's write is seen.
                source = { 1, 2, 3 };
                ASSERT_EQ(Slot<GetSource>(access, 52)(access, 0, &source), S_OK);
                // The host document object's data access gives kNoSourceCode and word 0 rather
                // than the document's own descriptor.
                EXPECT_EQ(source.code, vx::hf::kNoSourceCode);
                EXPECT_EQ(source.word, 0u);
            } },
        // {4021A443-7899-11D4-8110-00A0C9E26433} and {4F494211-007B-43D4-8E02-384898BAC8EC} a
        // data-pad function of the extension, made by its class object for a host document object.
        { "DataPadFunction_4_GetName_5_GetUnitText_10_to_12_Ids_KELDataFunction_3_to_18",
            [](SlotTable& t) {
                t.Document();
                auto* object = new vx::host::ChildHostDocumentObject(t.Host());
                const auto held = Ref<IHostDocumentData>::Adopt(object);
                Ref<HRV::IDataPadFunctionClass2> meanRR;
                // Each class object that answers the function-class interface is asked for its id
                // text, which is released whether or not it matches.
                for (IUnknown* c : t.ClassObjects())
                    if (auto f = vx::com::Query<HRV::IDataPadFunctionClass2>(c)) {
                        IKELString* id = nullptr;
                        if (SUCCEEDED(f->GetIdText(&id)) && KEL::String(id).ToWString() == L"MeanRR")
                            meanRR = f;
                        if (id)
                            id->Release();
                    }
                // The row needs the class whose id text is "MeanRR".
                ASSERT_TRUE(meanRR);
                Ref<IUnknown> made;
                // The function is made for the host document object, with 0 and null as the other
                // arguments.
                ASSERT_EQ(meanRR->CreateFunction(static_cast<IDataPadSource*>(object), 0, nullptr, made.Put()), S_OK);
                Ref<IUnknown> pad, data;
                // The made object answers two interfaces: one for the data pad and one for data
                // functions. The slots are called on each separately.
                ASSERT_EQ(made->QueryInterface(vx::com::MakeGuid("{4021A443-7899-11D4-8110-00A0C9E26433}"),
                              reinterpret_cast<void**>(pad.Put())),
                    S_OK);
                ASSERT_EQ(made->QueryInterface(vx::com::MakeGuid("{4F494211-007B-43D4-8E02-384898BAC8EC}"),
                              reinterpret_cast<void**>(data.Put())),
                    S_OK);
                using GetName = HRESULT (*)(IUnknown*, DWORD, IKELString**);
                using GetText = HRESULT (*)(IUnknown*, IKELString**);
                using GetWord = HRESULT (*)(IUnknown*, DWORD*);
                using GetObject = HRESULT (*)(IUnknown*, IUnknown**);
                // The text an operation hands out, called with the out argument it fills.
                const auto text = [](const std::function<HRESULT(IKELString**)>& call) {
                    IKELString* rep = nullptr;
                    EXPECT_EQ(call(&rep), S_OK);
                    const std::wstring out = rep ? KEL::String(rep).ToWString() : L"(none)";
                    if (rep)
                        rep->Release();
                    return out;
                };
                IUnknown* p = pad.Get();
                IUnknown* d = data.Get();
                // The name is the same for kinds 0, 1 and 2, on both interfaces.
                for (const DWORD kind : { 0u, 1u, 2u }) {
                    EXPECT_EQ(text([&](IKELString** r) { return Slot<GetName>(p, 4)(p, kind, r); }), L"Average RR");
                    EXPECT_EQ(text([&](IKELString** r) { return Slot<GetName>(d, 10)(d, kind, r); }), L"Average RR");
                }
                EXPECT_EQ(text([&](IKELString** r) { return Slot<GetText>(p, 5)(p, r); }), L"ms");
                EXPECT_EQ(text([&](IKELString** r) { return Slot<GetText>(d, 11)(d, r); }), L"ms");
                // The value format comes from the data-function side at 18; it has no data-pad
                // counterpart checked here.
                EXPECT_EQ(text([&](IKELString** r) { return Slot<GetText>(d, 18)(d, r); }), L"0.0###");
                // Slot 17 of the data-function side answers E_NOTIMPL.
                EXPECT_EQ(Slot<Reserved>(data.Get(), 17)(data.Get()), E_NOTIMPL);
                DWORD classId = 0;
                meanRR->GetClassId(&classId);
                // The group word has the document class's type index in the high half and 5 in the
                // low half. Both interfaces report it, at 10 and at 15.
                const DWORD group
                    = DWORD(caf::TypeIndexOf(vx::com::MakeGuid("{EA881A0C-B5E6-42DD-9B2E-4714888D1B5B}"))) << 16 | 5;
                DWORD word = 0;
                ASSERT_EQ(Slot<GetWord>(pad.Get(), 10)(pad.Get(), &word), S_OK);
                EXPECT_EQ(word, group);
                ASSERT_EQ(Slot<GetWord>(data.Get(), 15)(data.Get(), &word), S_OK);
                EXPECT_EQ(word, group);
                // The class id is reported at 11 on the pad side and at 16 on the data side, and
                // must equal the class object's own.
                ASSERT_EQ(Slot<GetWord>(pad.Get(), 11)(pad.Get(), &word), S_OK);
                EXPECT_EQ(word, classId);
                ASSERT_EQ(Slot<GetWord>(data.Get(), 16)(data.Get(), &word), S_OK);
                EXPECT_EQ(word, classId);
                // The class object at 12, whose first operation is the class id.
                Ref<IUnknown> owner;
                // The owning class object comes back at 12, and its own first operation, slot 3,
                // gives the same class id.
                ASSERT_EQ(Slot<GetObject>(pad.Get(), 12)(pad.Get(), owner.Put()), S_OK);
                ASSERT_TRUE(owner);
                word = 0;
                ASSERT_EQ(Slot<GetWord>(owner.Get(), 3)(owner.Get(), &word), S_OK);
                EXPECT_EQ(word, classId);
                // The data access at 3 and the value at 7: a data access of another document is
                // not evaluated; without one the value fails too.
                const auto other = Ref<IRecordData>::Adopt(new vx::host::HostDocument(vx::host::test::TwoSecondRamp()));
                Ref<IUnknown> otherAccess;
                ASSERT_EQ(other->QueryInterface(IRecordData::kIid, reinterpret_cast<void**>(otherAccess.Put())), S_OK);
                using SetAccess = HRESULT (*)(IUnknown*, IUnknown*);
                using GetValue = HRESULT (*)(IUnknown*, DWORD, std::int64_t, VARIANT*);
                // Setting the other document's data access is accepted at 3, but the value at 7
                // then fails with E_FAIL and leaves the VARIANT VT_EMPTY.
                EXPECT_EQ(Slot<SetAccess>(data.Get(), 3)(data.Get(), otherAccess.Get()), S_OK);
                VARIANT v;
                VariantInit(&v);
                EXPECT_EQ(Slot<GetValue>(data.Get(), 7)(data.Get(), 0, 0, &v), E_FAIL);
                EXPECT_EQ(v.vt, VT_EMPTY);
                // Detach at 14 lets go of it; 13 is the function's deleting destructor, which ends it
                // whatever its references: the test hands it its last one.
                EXPECT_EQ(Slot<Reserved>(data.Get(), 14)(data.Get()), S_OK);
                // Kept raw, because the Ref gives up its reference below without releasing it.
                IUnknown* last = pad.Get();
                // Every other reference the test holds is dropped first, so nothing releases the
                // object after slot 13 has destroyed it.
                data.Reset();
                made.Reset();
                (void)pad.Detach();
                using Delete = void (*)(IUnknown*);
                // The deleting destructor at 13 ends the object outright; no Release may follow
                // it.
                Slot<Delete>(last, 13)(last);
            } },
        // {CA800C32-F889-11D3-80EE-00A0C9E26433} the extension's channel-calculation class.
        { "CalculationClass_3_to_9_ClassOperations",
            [](SlotTable& t) {
                // Owned by the extension's registration; the row holds no reference of its own.
                ICalculationClass* c = t.CalculationClass();
                ASSERT_TRUE(c);
                using GetWord = HRESULT (*)(ICalculationClass*, DWORD*);
                using GetGuid = HRESULT (*)(ICalculationClass*, const GUID**);
                using GetText = HRESULT (*)(ICalculationClass*, IKELString**);
                using IsCategory = HRESULT (*)(ICalculationClass*, const GUID*);
                DWORD id = 0;
                ASSERT_EQ(Slot<GetWord>(c, 3)(c, &id), S_OK);
                // The class id has its type's index in the high half and 1 in the low half.
                EXPECT_EQ(
                    id, DWORD(caf::TypeIndexOf(vx::com::MakeGuid("{1B4573BB-889E-4782-BCA3-9BA29C75270E}"))) << 16 | 1);
                const GUID* category = nullptr;
                ASSERT_EQ(Slot<GetGuid>(c, 4)(c, &category), S_OK);
                const GUID expected = vx::com::MakeGuid("{5388E470-F2ED-11D2-809C-00A0C9E26433}");
                EXPECT_EQ(*category, expected);
                // The calculation category is the same GUID the host's formula class reports, and
                // null again gives S_FALSE.
                EXPECT_EQ(Slot<IsCategory>(c, 6)(c, &expected), S_OK);
                EXPECT_EQ(Slot<IsCategory>(c, 6)(c, nullptr), S_FALSE);
                IKELString* text = nullptr;
                ASSERT_EQ(Slot<GetText>(c, 5)(c, &text), S_OK);
                // The id text at 5 is read first, and slot 7 must give the same text, "HRV".
                const std::wstring idText = KEL::String(text).ToWString();
                text->Release();
                ASSERT_EQ(Slot<GetText>(c, 7)(c, &text), S_OK);
                EXPECT_EQ(KEL::String(text).ToWString(), idText);
                EXPECT_EQ(idText, L"HRV");
                text->Release();
                ASSERT_EQ(Slot<GetText>(c, 8)(c, &text), S_OK);
                // Slot 8 gives the longer description, which is how 7 and 8 are told apart.
                EXPECT_EQ(KEL::String(text).ToWString(), L"HRV Calculation");
                text->Release();
                // Seeded with 7 so the check for 0 sees a real write.
                DWORD word = 7;
                ASSERT_EQ(Slot<GetWord>(c, 9)(c, &word), S_OK);
                EXPECT_EQ(word, 0u);
            } },
        { "CalculationClass_11_Attach",
            [](SlotTable& t) {
                ICalculationClass* c = t.CalculationClass();
                ASSERT_TRUE(c);
                const Ref<IHostClassObject> factory = t.FrameworkService<IHostClassObject>();
                ASSERT_TRUE(factory);
                // The site hands out only the process factory, and the attach uses it to make its
                // objects.
                CalcSite site(factory.Get());
                using Attach
                    = HRESULT (*)(ICalculationClass*, vx::hf::ChannelRef, IChannelCollection*, IChannelCalculation**);
                Ref<IChannelCalculation> attached;
                // With no collection, this class fails with E_FAIL, while the host's formula class
                // answers E_INVALIDARG for the same case.
                EXPECT_EQ(Slot<Attach>(c, 11)(c, vx::hf::ChannelRef { 0, 0 }, nullptr, attached.Put()), E_FAIL);
                // Given the site as its channel collection, the attach succeeds on channel {0, 0}
                // even though the site has no document.
                ASSERT_EQ(Slot<Attach>(c, 11)(
                              c, vx::hf::ChannelRef { 0, 0 }, static_cast<IChannelCollection*>(&site), attached.Put()),
                    S_OK);
                ASSERT_TRUE(attached);
                // {CA800C31-F889-11D3-80EE-00A0C9E26433} the calculation attached: its class's id at
                // 9, the calculation itself at 6.
                using GetClassId = HRESULT (*)(IChannelCalculation*, DWORD*);
                using GetCalc = HRESULT (*)(IChannelCalculation*, IChannelCalc**);
                DWORD id = 0;
                ASSERT_EQ(Slot<GetClassId>(attached.Get(), At("{CA800C31-F889-11D3-80EE-00A0C9E26433}", "class id"))(
                              attached.Get(), &id),
                    S_OK);
                DWORD classId = 0;
                c->GetClassId(&classId);
                // The attached calculation reports its class's id, read by name from the class for
                // comparison.
                EXPECT_EQ(id, classId);
                Ref<IChannelCalc> calc;
                // The calculation object itself comes back at slot 6 of the attached one.
                ASSERT_EQ(Slot<GetCalc>(attached.Get(), 6)(attached.Get(), calc.Put()), S_OK);
                ASSERT_TRUE(calc);
                // Slots 5, 7 and 8 of the attached calculation are placeholders, as for the host's
                // formula calculation.
                ExpectFree(attached.Get(), { 5, 7, 8 });
                // {8FC37F01-9357-11D4-8112-00A0C9E26433} the calculation made: settings at 6, flags
                // at 7, nothing at 8, its description at 9.
                using GetObject = HRESULT (*)(IChannelCalc*, IUnknown**);
                using GetFlags = HRESULT (*)(IChannelCalc*, DWORD*);
                using GetText = HRESULT (*)(IChannelCalc*, BSTR*);
                Ref<IUnknown> settings;
                // The calculation hands out a settings object at 6.
                EXPECT_EQ(Slot<GetObject>(calc.Get(), 6)(calc.Get(), settings.Put()), S_OK);
                EXPECT_TRUE(settings);
                DWORD flags = 0;
                EXPECT_EQ(Slot<GetFlags>(calc.Get(), 7)(calc.Get(), &flags), S_OK);
                // The flags word reads 0x10000000, compared as it stands.
                EXPECT_EQ(flags, 0x10000000u);
                Ref<IUnknown> extra;
                // Slot 8 has an out parameter, leaves it empty and answers E_NOTIMPL.
                EXPECT_EQ(Slot<GetObject>(calc.Get(), 8)(calc.Get(), extra.Put()), E_NOTIMPL);
                EXPECT_FALSE(extra);
                BSTR description = nullptr;
                // The description is a BSTR and is freed with SysFreeString after reading.
                ASSERT_EQ(Slot<GetText>(calc.Get(), 9)(calc.Get(), &description), S_OK);
                EXPECT_EQ(std::wstring(description), L"HRV Calculation : Beat Period");
                SysFreeString(description);
                // Slot 5 of the calculation is a placeholder.
                ExpectFree(calc.Get(), { 5 });
            } },
    };
}

// Joins the fixture with gtest's parameter interface, so that each row runs as its own test
// against a fresh fixture.
class SlotTableRow : public SlotTable, public ::testing::WithParamInterface<Row> { };

TEST_P(SlotTableRow, CalledThroughTheTableAtItsSlot)
{
    // Runs the row's body; all checks live in the row's lambda.
    Run(GetParam());
}

// The row's own name becomes the test name, so a failure names the interface, the slots and the
// operations directly.
INSTANTIATE_TEST_SUITE_P(Contract, SlotTableRow, ::testing::ValuesIn(Rows::All()),
    [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

// The place of a virtual operation in its interface's table, read from a pointer to it as the
// compiler's ABI writes one: an odd number, one more than the slot's byte offset in the table.
template <class Op> int PlaceOf(Op op)
{
    // Two words: the function pointer, or the table offset, followed by the `this` adjustment. The
    // static_assert checks that a member pointer has exactly this size.
    struct Representation {
        std::uintptr_t pointer;
        std::ptrdiff_t adjustment;
    };
    // Only member function pointers of that two-word size are accepted, so a layout the cast
    // cannot read fails to compile rather than reading garbage.
    static_assert(std::is_member_function_pointer_v<Op> && sizeof(Op) == sizeof(Representation));
    // The pointer's bits are read as they stand; for a virtual operation the first word is 1 plus
    // its byte offset in the table.
    const auto r = std::bit_cast<Representation>(op);
    // With 8-byte pointers, slot 5 has offset 40 and the word reads 41, so (41 − 1) / 8 = 5. An
    // even word is an address of a non-virtual function and gives -1, which matches no expected
    // slot.
    return r.pointer % 2 == 1 ? static_cast<int>((r.pointer - 1) / sizeof(void*)) : -1;
}

// The interfaces whose operations no row above calls by place: the first operation after each run
// of free slots stands right after the run, so a run of one slot too many or too few shows here.
TEST(SlotTableLayout, TheOperationAfterEachRunOfFreeSlotsStandsRightAfterIt)
{
    // Each row names an operation, its place read from the header's declaration and the slot the
    // contract expects.
    const struct {
        const char* operation;
        int place;
        int expected;
    } rows[] = {
        { "IDocumentLoadNotice::LegacyLoaded", PlaceOf(&IDocumentLoadNotice::LegacyLoaded), 5 },
        { "IDataChildContainer::AddChild", PlaceOf(&IDataChildContainer::AddChild), 14 },
        { "ISelectionService::GetFlag", PlaceOf(&ISelectionService::GetFlag), 8 },
        { "ISelectionService::Clear", PlaceOf(&ISelectionService::Clear), 17 },
        { "ISelectionService::SelectChannel", PlaceOf(&ISelectionService::SelectChannel), 20 },
        { "ISelectionService::GetState", PlaceOf(&ISelectionService::GetState), 28 },
        { "ISelectionRange::GetRange", PlaceOf(&ISelectionRange::GetRange), 10 },
        { "IRegionObject::HasRegion", PlaceOf(&IRegionObject::HasRegion), 8 },
        { "IChildSite::GetHostObject", PlaceOf(&IChildSite::GetHostObject), 7 },
        { "IChildSiteStore::StoreObject", PlaceOf(&IChildSiteStore::StoreObject), 7 },
        { "IHostObjectSource::GetServiceObject", PlaceOf(&IHostObjectSource::GetServiceObject), 25 },
        { "IAnalysisManager::Confirm", PlaceOf(&IAnalysisManager::Confirm), 8 },
        { "IDisplaySettings::GetDataPosition", PlaceOf(&IDisplaySettings::GetDataPosition), 10 },
        { "IDisplaySettings::GetStoredMessages", PlaceOf(&IDisplaySettings::GetStoredMessages), 25 },
        { "IDisplaySettings::GetEvents", PlaceOf(&IDisplaySettings::GetEvents), 31 },
        { "IRecordingDocument::GetSettingsObject", PlaceOf(&::IRecordingDocument::GetSettingsObject), 21 },
        { "IRecordingDocument::CanSample", PlaceOf(&::IRecordingDocument::CanSample), 50 },
        { "ISharedHostObject::GetMessageReceiver", PlaceOf(&ISharedHostObject::GetMessageReceiver), 13 },
        { "IDisplaySettings::GetRecordInformation", PlaceOf(&IDisplaySettings::GetRecordInformation), 40 },
        { "IDisplaySettings::RegionExists", PlaceOf(&IDisplaySettings::RegionExists), 57 },
        { "IDisplaySettings::ChannelHasData", PlaceOf(&IDisplaySettings::ChannelHasData), 60 },
    };
    // The operation's name goes into the message, so a wrong place reports which declaration
    // moved.
    for (const auto& row : rows)
        EXPECT_EQ(row.place, row.expected) << row.operation;
}

// The operations of the framework's interfaces (messages, commands, documents and views, their
// classes, message texts, calculation-enumerator classes, the document's time conversions), each
// at its slot: moving one row of an interface shows here by its name.
TEST(SlotTableLayout, TheFrameworkOperationsStandAtTheirSlots)
{
    // The same three columns as the free-slot layout test, for the framework's own interfaces.
    const struct {
        const char* operation;
        int place;
        int expected;
    } rows[] = {
        { "IEnumCreator::CreateEnumerator", PlaceOf(&IEnumCreator::CreateEnumerator), 11 },
        { "IViewRange::GetTicks", PlaceOf(&IViewRange::GetTicks), 3 },
        { "IViewRange::GetScale", PlaceOf(&IViewRange::GetScale), 5 },
        { "IMessage::Load", PlaceOf(&IMessage::Load), 3 },
        { "IMessage::Save", PlaceOf(&IMessage::Save), 4 },
        { "IMessage::GetClassId", PlaceOf(&IMessage::GetClassId), 5 },
        { "IMessage::GetId", PlaceOf(&IMessage::GetId), 6 },
        { "IMessage::GetFlags", PlaceOf(&IMessage::GetFlags), 7 },
        { "IMessage::Clone", PlaceOf(&IMessage::Clone), 8 },
        { "IMessage::GetData", PlaceOf(&IMessage::GetData), 9 },
        { "IMessage::SetSender", PlaceOf(&IMessage::SetSender), 10 },
        { "IMessage::IsSender", PlaceOf(&IMessage::IsSender), 11 },
        { "IHostClassFactory::CreateClassObject", PlaceOf(&IHostClassFactory::CreateClassObject), 7 },
        { "IHostCommandFactory::CreateGroup", PlaceOf(&IHostCommandFactory::CreateGroup), 7 },
        { "IHostCommandFactory::CreateCommand", PlaceOf(&IHostCommandFactory::CreateCommand), 8 },
        { "ICAFCommand::SetId", PlaceOf(&ICAFCommand::SetId), 4 },
        { "ICAFCommand::GetId", PlaceOf(&ICAFCommand::GetId), 8 },
        { "ICAFCommandId::SetId", PlaceOf(&ICAFCommandId::SetId), 4 },
        { "ICAFCommandAttribute::SetAttribute", PlaceOf(&ICAFCommandAttribute::SetAttribute), 3 },
        { "ICommandRegistration::AddCommand", PlaceOf(&ICommandRegistration::AddCommand), 3 },
        { "IDocumentCounterpartFactory::CreateCounterpart", PlaceOf(&IDocumentCounterpartFactory::CreateCounterpart),
            7 },
        { "IClassCounterpartFactory::CreateCounterpart", PlaceOf(&IClassCounterpartFactory::CreateCounterpart), 7 },
        { "ICustomDocClass::GetClassId", PlaceOf(&ICustomDocClass::GetClassId), 3 },
        { "ICustomDocClass::GetCategory (class GUID)", PlaceOf(&ICustomDocClass::GetCategory), 4 },
        { "ICustomDocClass::GetIdText (name)", PlaceOf(&ICustomDocClass::GetIdText), 5 },
        { "ICustomDocClass::IsCategory (IsClass)", PlaceOf(&ICustomDocClass::IsCategory), 6 },
        { "ICustomDocClass::GetName", PlaceOf(&ICustomDocClass::GetName), 7 },
        { "ICustomDocClass::GetOptions", PlaceOf(&ICustomDocClass::GetOptions), 8 },
        { "ICustomDocClass::CreateDocument", PlaceOf(&ICustomDocClass::CreateDocument), 9 },
        { "ICustomDocClass::CanCreate", PlaceOf(&ICustomDocClass::CanCreate), 10 },
        { "ICustomDocClass::InsertCommands", PlaceOf(&ICustomDocClass::InsertCommands), 11 },
        { "ICustomDocClass::Initialise", PlaceOf(&ICustomDocClass::Initialise), 12 },
        { "ICustomDocClass::GetValue", PlaceOf(&ICustomDocClass::GetValue), 13 },
        { "ICustomDocClass::RegisterCommands", PlaceOf(&ICustomDocClass::RegisterCommands), 14 },
        { "IDocViewClass::GetClassId", PlaceOf(&IDocViewClass::GetClassId), 3 },
        { "IDocViewClass::GetCategory", PlaceOf(&IDocViewClass::GetCategory), 4 },
        { "IDocViewClass::GetIdText (title)", PlaceOf(&IDocViewClass::GetIdText), 5 },
        { "IDocViewClass::IsCategory", PlaceOf(&IDocViewClass::IsCategory), 6 },
        { "IDocViewClass::GetName", PlaceOf(&IDocViewClass::GetName), 7 },
        { "IDocViewClass::GetModuleInstance", PlaceOf(&IDocViewClass::GetModuleInstance), 8 },
        { "IDocViewClass::GetValue", PlaceOf(&IDocViewClass::GetValue), 9 },
        { "IDocViewClass::Initialise", PlaceOf(&IDocViewClass::Initialise), 10 },
        { "IDocViewClass::CreateView", PlaceOf(&IDocViewClass::CreateView), 11 },
        { "IDocViewClass::GetRequiredInterfaces", PlaceOf(&IDocViewClass::GetRequiredInterfaces), 12 },
        { "IDocViewClass::AddViewRef", PlaceOf(&IDocViewClass::AddViewRef), 13 },
        { "IDocViewClass::ReleaseViewRef", PlaceOf(&IDocViewClass::ReleaseViewRef), 14 },
        { "IDocViewClass::GetViewCount", PlaceOf(&IDocViewClass::GetViewCount), 15 },
        { "IDocViewClass::InsertCommands", PlaceOf(&IDocViewClass::InsertCommands), 16 },
        { "IViewClassLink::ViewInitialised", PlaceOf(&IViewClassLink::ViewInitialised), 3 },
        { "IViewClassLink::ClassInitialised (the sixth operation)", PlaceOf(&IViewClassLink::ClassInitialised), 5 },
        { "ICalcEnumClass2::GetClassId", PlaceOf(&ICalcEnumClass2::GetClassId), 3 },
        { "ICalcEnumClass2::GetCategory (family)", PlaceOf(&ICalcEnumClass2::GetCategory), 4 },
        { "ICalcEnumClass2::GetIdText (name)", PlaceOf(&ICalcEnumClass2::GetIdText), 5 },
        { "ICalcEnumClass2::IsCategory (family test)", PlaceOf(&ICalcEnumClass2::IsCategory), 6 },
        { "ICalcEnumClass2::GetNameString", PlaceOf(&ICalcEnumClass2::GetNameString), 7 },
        { "ICalcEnumClass2::GetDescription", PlaceOf(&ICalcEnumClass2::GetDescription), 8 },
        { "ICalcEnumClass2::GetDescriptorWord", PlaceOf(&ICalcEnumClass2::GetDescriptorWord), 9 },
        { "ICalcEnumClass2::GetAuxObject", PlaceOf(&ICalcEnumClass2::GetAuxObject), 10 },
        { "ICalcEnumClass2::CreateInstance", PlaceOf(&ICalcEnumClass2::CreateInstance), 11 },
        { "ICalcEnumClass2::CreateAggregated", PlaceOf(&ICalcEnumClass2::CreateAggregated), 12 },
        { "IViewSite::GetFrameHolder", PlaceOf(&IViewSite::GetFrameHolder), 5 },
        { "IViewSite::GetSiteObject", PlaceOf(&IViewSite::GetSiteObject), 7 },
        { "IViewSite::QueryClose", PlaceOf(&IViewSite::QueryClose), 13 },
        { "IViewSite::ViewClosed", PlaceOf(&IViewSite::ViewClosed), 15 },
        { "IViewSite::ViewInitialised", PlaceOf(&IViewSite::ViewInitialised), 21 },
        { "IViewFrame::CanPrint", PlaceOf(&IViewFrame::CanPrint), 6 },
        { "IViewFrame::ViewMessage", PlaceOf(&IViewFrame::ViewMessage), 7 },
        { "IViewFrame::GetFrame", PlaceOf(&IViewFrame::GetFrame), 20 },
        { "IHostClient::GetParentWindow", PlaceOf(&IHostClient::GetParentWindow), 4 },
        { "IHostClient::LetGo", PlaceOf(&IHostClient::LetGo), 5 },
        { "IClientWindow::GetClient", PlaceOf(&IClientWindow::GetClient), 6 },
        { "IClientWindow::DeleteThis", PlaceOf(&IClientWindow::DeleteThis), 7 },
        { "IClientWindow::CreateViewWindow", PlaceOf(&IClientWindow::CreateViewWindow), 8 },
        { "IClientWindow::ViewWindowCreated", PlaceOf(&IClientWindow::ViewWindowCreated), 9 },
        { "IDocViewPlace::GetPlaceHigh", PlaceOf(&IDocViewPlace::GetPlaceHigh), 13 },
        { "IMessageTextWriter::Write", PlaceOf(&IMessageTextWriter::Write), 3 },
        { "IMessageTextWriter::GetStatementBuilder", PlaceOf(&IMessageTextWriter::GetStatementBuilder), 20 },
        { "IMessageTextWriter::GetDeclarationBuilder", PlaceOf(&IMessageTextWriter::GetDeclarationBuilder), 21 },
        { "IMessageTextWriter::GetValueBuilder", PlaceOf(&IMessageTextWriter::GetValueBuilder), 22 },
        { "IMessageTextWriter::GetObjectText", PlaceOf(&IMessageTextWriter::GetObjectText), 23 },
        { "IStatementBuilder::Begin", PlaceOf(&IStatementBuilder::Begin), 4 },
        { "IStatementBuilder::AddParameter", PlaceOf(&IStatementBuilder::AddParameter), 5 },
        { "IStatementBuilder::GetText", PlaceOf(&IStatementBuilder::GetText), 6 },
        { "IDeclarationBuilder::SetName", PlaceOf(&IDeclarationBuilder::SetName), 3 },
        { "IDeclarationBuilder::AddField", PlaceOf(&IDeclarationBuilder::AddField), 4 },
        { "IDeclarationBuilder::GetText", PlaceOf(&IDeclarationBuilder::GetText), 5 },
        { "IValueBuilder::SetName", PlaceOf(&IValueBuilder::SetName), 3 },
        { "IValueBuilder::SetValue", PlaceOf(&IValueBuilder::SetValue), 5 },
        { "IValueBuilder::GetText", PlaceOf(&IValueBuilder::GetText), 6 },
        { "IMessageLineSink::WriteLine", PlaceOf(&IMessageLineSink::WriteLine), 5 },
        { "ICalculationSite::GetDataObject", PlaceOf(&ICalculationSite::GetDataObject), 12 },
        { "IViewSelection::GetPositions", PlaceOf(&IViewSelection::GetPositions), 7 },
        { "IViewSelection::GetFlag", PlaceOf(&IViewSelection::GetFlag), 10 },
        { "IDocumentTime::IsTickValid", PlaceOf(&IDocumentTime::IsTickValid), 10 },
        { "IDocumentTime::PositionsToTicks", PlaceOf(&IDocumentTime::PositionsToTicks), 60 },
        { "IDocumentTime::TickToPosition", PlaceOf(&IDocumentTime::TickToPosition), 61 },
        { "IDocumentTime::GetRecordCount", PlaceOf(&IDocumentTime::GetRecordCount), 77 },
        { "IDocumentTime::GetRecordEndTick", PlaceOf(&IDocumentTime::GetRecordEndTick), 78 },
        { "IDocumentTime::GetTickTime", PlaceOf(&IDocumentTime::GetTickTime), 79 },
        { "IAppServices::GetMainWindow", PlaceOf(&IAppServices::GetMainWindow), 11 },
        { "IAppServices::GetValueStore", PlaceOf(&IAppServices::GetValueStore), 34 },
        { "ITypeIdRegistry::NameToId", PlaceOf(&ITypeIdRegistry::NameToId), 5 },
        { "ITypeIdRegistry::IdToName", PlaceOf(&ITypeIdRegistry::IdToName), 6 },
        { "IEnumEventEx::Find", PlaceOf(&IEnumEventEx::Find), 4 },
        { "IEnumEventEx::GetPosition", PlaceOf(&IEnumEventEx::GetPosition), 5 },
        { "ICalcEnum::Seek", PlaceOf(&ICalcEnum::Seek), 9 },
    };
    // Checked one by one, so every misplaced operation shows, not just the first.
    for (const auto& row : rows)
        EXPECT_EQ(row.place, row.expected) << row.operation;
}

} // namespace
