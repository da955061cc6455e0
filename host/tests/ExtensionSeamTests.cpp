// What the host tells the extension it loads, seen at the seam: the growing-record flag the
// extension's enumerators are started with (while the desktop plays a record online, in an
// offline analysis and in the built-in self-tests), and the RR export's refusal when there is no
// analysis.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "HrvExtensionTest.h"
#include "ScratchHost.h"
#include "VarnexCommand.h"
#include "com/Ref.h"
#include "foundation/String.h"
#include "foundation/base/SimpleUnknownImp.h"
#include "host/caf/CafHost.h"
#include "host/caf/Documents.h"
#include "host/childdoc/ChildDataPadHost.h"
#include "host/childdoc/ChildHostDocument.h"
#include "host/recording/Import.h"
#include "host/synthetic/SyntheticRecordings.h"
#include "host/varnex/session/SessionFile.h"
#include "host/varnex/startup/ExtensionLoader.h"
#include "hostframework/enumerators/tests/ForwardingEnum.h"
#include "hostframework/interfaces/AnalysisHostInterfaces.h"
#include "hostframework/interfaces/CalcEnumInterfaces.h"
#include "hostframework/interfaces/ChildSiteInterfaces.h"
#include "hostframework/interfaces/DataPadHostInterfaces.h"
#include "hostframework/interfaces/FrameworkIds.h"
#include "hostframework/interfaces/HostEventInterfaces.h"
#include "hostframework/interfaces/RecordingInterfaces.h"
#include "hostframework/interfaces/SelfTestInterfaces.h"
#include "ui/Clock.h"
#include "ui/EventLoop.h"

namespace fs = std::filesystem;
using vx::com::Query;
using vx::com::Ref;

namespace {

constexpr DWORD kGrowing = 0x80000000u;

// One Init the host made on the extension's enumerator: its flags, and whether the record was
// growing then (as the host knows it), or the self-test case that was running.
struct InitSeen {
    DWORD flags = 0;
    bool growing = false;
    std::string during;
};

// The extension's enumerator as the host gets it, noting every Init on the way through.
class NotingEnum final : public vx::hf::test::ForwardingEventEnum {
public:
    NotingEnum(ICalcEnum* inner, std::function<void(LONG record, DWORD flags)> note)
        : ForwardingEventEnum(inner)
        , mNote(std::move(note))
    {
    }
    HRESULT Init(
        LONG record, ULONG n, IUnknown* const* sources, IUnitName* const* units, double dt, DWORD flags) override
    {
        mNote(record, flags);
        return ForwardingEventEnum::Init(record, n, sources, units, dt, flags);
    }

private:
    std::function<void(LONG, DWORD)> mNote;
};

// The extension's enumerator class, handed to the host in its place: everything is the
// extension's own, and its enumerators note their Inits.
class NotingClass final : public vx::hf::test::ForwardingEnumClass {
public:
    NotingClass(
        Ref<ICalcEnumClass2> real, Ref<ICalcNumericParamsFuncClass> params, std::function<void(LONG, DWORD)> note)
        : ForwardingEnumClass(real.Get(), params.Get())
        , mRealHeld(std::move(real))
        , mParamsHeld(std::move(params))
        , mNote(std::move(note))
    {
    }

private:
    ICalcEnum* Wrap(ICalcEnum* inner) override { return new NotingEnum(inner, mNote); }

    Ref<ICalcEnumClass2> mRealHeld;
    Ref<ICalcNumericParamsFuncClass> mParamsHeld;
    std::function<void(LONG, DWORD)> mNote;
};

std::wstring FunctionName(IUnknown* object)
{
    const auto params = Query<ICalcNumericParamsFuncClass>(object);
    if (!params)
        return {};
    BSTR name = nullptr;
    params->GetFunctionName(0, &name);
    std::wstring text = name ? name : L"";
    SysFreeString(name);
    return text;
}

// The framework with libhrv.so loaded and registered, as `varnex` loads it.
class ExtensionSeam : public vx::host::test::HrvExtensionTest {
protected:
    void TearDown() override
    {
        mNoting.reset();
        HrvExtensionTest::TearDown();
    }

    // The extension's class objects with its fiducial enumerator's class in the noting form.
    std::vector<IUnknown*> WithNotingFiducial(std::function<void(LONG, DWORD)> note)
    {
        std::vector<IUnknown*> objects;
        for (IUnknown* o : mClassObjects) {
            if (!mNoting && FunctionName(o) == L"Fiducial") {
                mNoting = std::make_unique<NotingClass>(
                    QueryCalcEnumClass(o), Query<ICalcNumericParamsFuncClass>(o), std::move(note));
                objects.push_back(static_cast<ICalcEnumClass2*>(mNoting.get()));
            } else {
                objects.push_back(o);
            }
        }
        EXPECT_TRUE(mNoting) << "the extension registers no Fiducial enumerator";
        return objects;
    }

    Ref<ITypeIdRegistry> Types() { return Query<ITypeIdRegistry>(mFramework->Object()); }

    std::unique_ptr<NotingClass> mNoting;
};

// The HRV document of a recording opened as the desktop opens it (no window), with the commands
// of the document class's menu.
class DesktopDocument : public vx::host::test::OpenedHrvDocument {
public:
    DesktopDocument(vx::host::ChildHostDocument& host, IUnknown* framework)
        : OpenedHrvDocument(host, framework)
    {
        OpenWithoutSession();
    }
    bool Opened() const { return Commands() != nullptr; }
    // The host document object the HRV document is a child of.
    IUnknown* HostObject() const { return Offered(); }
};

constexpr DWORD kCmdRemoveMarker = 11, kCmdOnlineMode = 15, kCmdAnalyse = 18;

// Calls operation `slot` of an interface through its table, as a caller built apart from the
// object does: the slot number is all it knows.
template <class R, class... A> R CallSlot(void* object, std::size_t slot, A... args)
{
    using Operation = R (*)(void*, A...);
    return (*reinterpret_cast<Operation* const*>(object))[slot](object, args...);
}

// The interface of an object with the given id, not held (the object outlives the call).
void* InterfaceOf(IUnknown* object, const IID& iid)
{
    void* out = nullptr;
    if (FAILED(object->QueryInterface(iid, &out)) || !out)
        return nullptr;
    static_cast<IUnknown*>(out)->Release();
    return out;
}

} // namespace

TEST_F(ExtensionSeam, TheEnumeratorHearsTheRecordGrowsExactlyWhileTheDesktopPlaysIt)
{
    const std::string record = (vx::test::TestData() / "mitdb" / "100.hea").string();
    auto source = std::make_shared<vx::host::Recording>(vx::host::ImportFile(record));
    vx::host::ChildHostOptions options;
    options.messageBoxAnswer = 1;
    vx::host::ChildHostDocument host(std::make_shared<vx::host::Recording>(vx::host::ImportFile(record)), options);
    std::vector<InitSeen> seen;
    host.RegisterEnumerators(WithNotingFiducial([&](LONG r, DWORD flags) {
        seen.push_back({ flags, host.RecordGrowing(static_cast<int32_t>(r)), "record " + std::to_string(r) });
    }));
    DesktopDocument document(host, mFramework->Object());
    ASSERT_TRUE(document.Opened());

    // Offline: the analysis of the recorded record.
    ASSERT_TRUE(SUCCEEDED(document.Command(kCmdAnalyse)));
    ASSERT_FALSE(seen.empty()) << "the analysis started no enumerator";
    for (const InitSeen& s : seen)
        EXPECT_EQ(s.flags & kGrowing, 0u) << "an offline Init of " << s.during;
    const std::size_t offline = seen.size();

    // Online: the record played into a new record as the desktop's --play plays it, a block per
    // timer tick; after each block the beats of every record are read as the desktop's chart reads
    // them to mark them.
    vx::ui::ManualClock clock;
    vx::ui::Clock* previous = vx::ui::SetClock(&clock);
    ASSERT_TRUE(SUCCEEDED(document.Command(kCmdOnlineMode)));
    ASSERT_TRUE(host.StartOnlinePlay(source, 0, 60.0, 600.0)); // a minute of data every 100 ms
    const auto readBeats = [&] {
        const vx::calc::Compiled beats = host.Engine().Channel(L"HRV_vFID");
        ASSERT_TRUE(beats.events);
        for (int r = 0; r < host.RecordCount(); ++r) {
            vx::calc::EventBuffer events;
            beats.events->Read(r, 0, host.GetRecording().records[static_cast<std::size_t>(r)].length, events);
        }
    };
    for (int tick = 0; tick < 100 && host.OnlinePlaying(); ++tick) {
        vx::ui::RunFor(100);
        readBeats();
    }
    EXPECT_FALSE(host.OnlinePlaying());
    vx::ui::RunUntilIdle();
    vx::ui::SetClock(previous);
    readBeats();

    std::size_t whileGrowing = 0;
    for (std::size_t i = offline; i < seen.size(); ++i) {
        EXPECT_EQ((seen[i].flags & kGrowing) != 0, seen[i].growing) << seen[i].during << ", flags " << seen[i].flags;
        whileGrowing += seen[i].growing ? 1 : 0;
    }
    EXPECT_GT(whileGrowing, 0u) << "no Init was made while the record grew";
    EXPECT_LT(whileGrowing, seen.size() - offline) << "the played record, once complete, is read offline";
    for (const InitSeen& s : seen)
        EXPECT_EQ(s.flags & ~kGrowing, 0u) << "the growing flag is the only one the host sets";
}

TEST_F(ExtensionSeam, TheDocumentHearsOfEveryChannelThatGetsOrLosesItsCalculation)
{
    const std::string record = (vx::test::TestData() / "mitdb" / "100.hea").string();
    vx::host::ChildHostDocument host(std::make_shared<vx::host::Recording>(vx::host::ImportFile(record)));
    host.RegisterEnumerators(mClassObjects);
    const auto types = Types();
    host.RegisterCalculationClasses(mClassObjects, types.Get());
    DesktopDocument document(host, mFramework->Object());
    ASSERT_TRUE(document.Opened());
    ASSERT_TRUE(SUCCEEDED(document.Command(kCmdAnalyse)));

    vx::host::CalculationClassRegistry& classes = host.CalculationClasses();
    const std::vector<DWORD> ids = classes.CalculationClassIds();
    ASSERT_EQ(ids.size(), 1u);
    vx::hf::ChannelRef ref;
    ASSERT_EQ(host.Document().CreateNamedChannel(0, L"HRV Period", nullptr, &ref), S_OK);
    Ref<IUnknown> settings;
    ASSERT_EQ(classes.CreateSettings(ids[0] | 1, settings.Put()), S_OK); // beat period, guide lines on
    ASSERT_EQ(
        classes.ComputeChannel(host.Document(), ref.number, ids[0], settings.Get(), host.CalculationFactory()), S_OK);
    // Only the notification reaches the document here (no analysis runs): it marks the normal-beat
    // box of the Human preset on the new channel.
    const auto guides = host.guides.find(static_cast<std::int32_t>(ref.number));
    ASSERT_NE(guides, host.guides.end()) << "the document set no guide lines";
    EXPECT_TRUE(guides->second.lines[0].shown && guides->second.lines[1].shown);
    EXPECT_DOUBLE_EQ(guides->second.lines[0].value, 1.2);
    EXPECT_DOUBLE_EQ(guides->second.lines[1].value, 0.8);
    EXPECT_EQ(guides->second.lines[0].label, L"s");
    EXPECT_TRUE(guides->second.band);

    // The channel goes: the document takes its guide lines away.
    ASSERT_EQ(host.Document().RemoveName(0, L"HRV Period"), S_OK);
    EXPECT_FALSE(host.guides.at(static_cast<std::int32_t>(ref.number)).lines[0].shown);
    EXPECT_FALSE(host.guides.at(static_cast<std::int32_t>(ref.number)).band);
}

TEST_F(ExtensionSeam, TheSelfTestsRunOfflineUnlessTheyGrowTheirRecord)
{
    std::vector<InitSeen> seen;
    std::string running;
    const std::vector<IUnknown*> objects = WithNotingFiducial([&](LONG, DWORD flags) {
        seen.push_back({ flags, false, running });
    });
    auto recordings = std::make_unique<vx::host::SyntheticRecordingHost>(Types().Get(), objects);

    std::vector<Ref<IUnitTest>> tests;
    for (const caf::Registration& r : caf::Registrations())
        if (r.kind == caf::Registration::Kind::UnitTest)
            if (auto t = Query<IUnitTest>(r.object))
                tests.push_back(std::move(t));
    ASSERT_FALSE(tests.empty());
    std::size_t onlineCases = 0;
    for (const auto& t : tests) {
        t->Initialise(1234, 0, 0);
        ULONG count = 0;
        ASSERT_EQ(t->GetTestCount(&count), S_OK);
        for (ULONG i = 0; i < count; ++i) {
            IKELString* name = nullptr;
            ASSERT_EQ(t->GetTestName(i, &name), S_OK);
            KEL::String text;
            text.AssignRep(name);
            running = text.Utf8();
            const std::size_t before = seen.size();
            ASSERT_EQ(t->RunTest(i), S_OK) << running;
            VARIANT_BOOL passed = VARIANT_FALSE;
            IKELString* message = nullptr;
            t->GetTestResult(&passed, &message);
            KEL::String failure;
            failure.AssignRep(message);
            EXPECT_NE(passed, VARIANT_FALSE) << running << ": " << failure.Utf8();
            ASSERT_GT(seen.size(), before) << running << " started no enumerator";
            std::size_t growing = 0;
            for (std::size_t s = before; s < seen.size(); ++s)
                growing += (seen[s].flags & kGrowing) ? 1 : 0;
            // A case that samples its record online sees the flag on the Inits made while the
            // record grows; every other case runs offline throughout.
            if (running.find("Online") != std::string::npos) {
                ++onlineCases;
                EXPECT_GT(growing, 0u) << running;
            } else {
                EXPECT_EQ(growing, 0u) << running;
            }
        }
    }
    EXPECT_GT(onlineCases, 0u);
    recordings.reset();
}

TEST_F(ExtensionSeam, TheRRExportWithoutAnAnalysisSaysWhyFromItsStringTableAndLeavesNoFile)
{
    Ref<HRV::IFileSaveAsClass2> save;
    for (IUnknown* o : mClassObjects)
        if (!save)
            save = Query<HRV::IFileSaveAsClass2>(o);
    ASSERT_TRUE(save);
    vx::test::ScratchHost scratch("varnex-rr-export");
    const fs::path file = scratch.dir / "rr.txt";
    std::ofstream(file) << "kept from before\n";
    // No HRV document is opened on it.
    const auto object = Ref<HRV::IDataPadSource>::Adopt(new vx::host::ChildHostDocumentObject(*scratch.host));
    std::vector<caf::MessageBoxRequest> shown;
    const caf::MessageBoxHandler previous = caf::SetMessageBoxHandler([&](const caf::MessageBoxRequest& r) {
        shown.push_back(r);
        return 1;
    });
    const KEL::String name(file.wstring());
    const HRESULT hr = save->Save(nullptr, name.Rep(), 0, 0, object.Get());
    caf::SetMessageBoxHandler(previous);

    EXPECT_EQ(static_cast<DWORD>(hr), 0xA004820Fu);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, L"HRV Export RR Interval requires a valid HRV analysis. No data will be saved.");
    EXPECT_EQ(shown[0].caption, L"HRV RR Interval Text File");
    EXPECT_EQ(shown[0].style & 0xF0u, 0x10u) << "the error icon";
    EXPECT_FALSE(fs::exists(file));
}

// The HRV document reads its recording through the host document object's operations at their
// places: the link items of the analysed channel (slot 8 of the channel names) name the beats'
// channel, whose events the host document hands out (its slot 31) are the beats the analysis
// found; the beat edits walk the same events and the removed beats leave them.
TEST_F(ExtensionSeam, TheAnalysisAndTheBeatEditsReadTheHostDocumentAtItsSlots)
{
    const std::string record = (vx::test::TestData() / "mitdb" / "100.hea").string();
    vx::host::ChildHostDocument host(std::make_shared<vx::host::Recording>(vx::host::ImportFile(record)));
    host.RegisterEnumerators(mClassObjects);
    DesktopDocument document(host, mFramework->Object());
    ASSERT_TRUE(document.Opened());
    ASSERT_TRUE(SUCCEEDED(document.Command(kCmdAnalyse)));
    IUnknown* object = document.HostObject();

    void* names = InterfaceOf(object, IChannelNames::kIid);
    ASSERT_NE(names, nullptr);
    vx::hf::LinkItem item;
    ULONG count = 0;
    ASSERT_EQ((CallSlot<HRESULT>(names, 8, DWORD(0), vx::hf::ChannelRef { 0, 0 }, ULONG(0), &item, &count)), S_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(item.tag, 0x801D0001u);
    EXPECT_EQ((CallSlot<HRESULT>(names, 8, DWORD(0), vx::hf::ChannelRef { 0, 0 }, ULONG(1), &item, &count)), S_FALSE);

    void* records = InterfaceOf(object, IRecordInformation::kIid);
    ASSERT_NE(records, nullptr);
    LONG recordCount = 0, sampled = -5;
    ASSERT_EQ(CallSlot<HRESULT>(records, 3, &recordCount), S_OK);
    EXPECT_EQ(recordCount, 1);
    vx::hf::RecordInformation info;
    ASSERT_EQ(CallSlot<HRESULT>(records, 4, LONG(0), &info), S_OK);
    EXPECT_DOUBLE_EQ(info.interval, 1.0 / 360.0);
    EXPECT_EQ(info.length, host.GetRecording().records[0].length);
    EXPECT_EQ(CallSlot<HRESULT>(records, 4, LONG(1), &info), E_INVALIDARG);
    ASSERT_EQ(CallSlot<HRESULT>(records, 5, &sampled), S_OK);
    EXPECT_EQ(sampled, 0) << "not sampling: the last record";

    // The beats between two offsets of record 0, as slot 31 hands them out.
    void* events = InterfaceOf(object, IDisplaySettings::kIid);
    ASSERT_NE(events, nullptr);
    const DWORD kind = (item.kind & 0xFF) == 4 ? 0x80000004u : 0xC0000000u;
    const auto beats = [&](LONG from, LONG to) {
        IUnknown* source = nullptr;
        EXPECT_EQ((CallSlot<HRESULT>(events, 31, kind, ULONG(item.channel), DWORD(0x40000000u),
                      vx::hf::MakeTickPosition(0, from), to, DWORD(0), &source)),
            S_OK);
        std::vector<LONG> positions;
        const auto enumeration = Query<IEnumEventEx>(source);
        if (source)
            source->Release();
        if (!enumeration)
            return positions;
        ULONG size = 0;
        enumeration->GetRecordSize(&size);
        std::vector<unsigned char> buffer(std::size_t(size) * 8);
        for (;;) {
            ULONG got = 0;
            LONG next = 0;
            if (FAILED(enumeration->Next(ULONG(buffer.size()), to, buffer.data(), &got, &next)) || got == 0)
                break;
            for (ULONG i = 0; i < got; ++i) {
                LONG p = 0;
                std::memcpy(&p, buffer.data() + std::size_t(i) * size, sizeof p);
                positions.push_back(p);
            }
        }
        return positions;
    };
    const std::vector<LONG> all = beats(0, 0x7FFFFFFF);
    ASSERT_GT(all.size(), 2000u) << "record 100 holds about 2270 beats";
    const std::vector<LONG> stretch = beats(3600, 7200);
    ASSERT_GT(stretch.size(), 5u);
    EXPECT_TRUE(std::all_of(stretch.begin(), stretch.end(), [](LONG p) { return p >= 3600 && p < 7200; }));

    // Removing the beats of 10 s to 20 s walks the same events: they are gone, the others stay.
    host.hasSelection = true;
    host.selectionStart = { 3600, 0 };
    host.selectionEnd = { 7200, 0 };
    ASSERT_TRUE(SUCCEEDED(document.Command(kCmdRemoveMarker)));
    EXPECT_TRUE(beats(3600, 7200).empty());
    EXPECT_EQ(beats(0, 0x7FFFFFFF).size(), all.size() - stretch.size());
}

// The document reaches the host's services through the ids and slots the host's tables hold: the
// analysis manager through the child site's host object, the store of its settings and beat marks
// through the child site's store, its updates through the host document's subject, and the view it
// asks for through the host's message creator and router.
TEST_F(ExtensionSeam, TheDocumentReachesTheChildSiteTheManagerUpdatesAndMessagesAtTheirSlots)
{
    const std::string record = (vx::test::TestData() / "mitdb" / "100.hea").string();
    vx::host::ChildHostDocument host(std::make_shared<vx::host::Recording>(vx::host::ImportFile(record)));
    host.RegisterEnumerators(mClassObjects);
    vx::host::ChildHostRecorder recorded;
    host.AttachRecorder(&recorded);
    DesktopDocument document(host, mFramework->Object());
    ASSERT_TRUE(document.Opened());
    const auto logged
        = [&](const std::string& line) { return std::count(recorded.log.begin(), recorded.log.end(), line); };
    // Attached to its child site, the document registered with the manager.
    EXPECT_EQ(logged("manager.register 1"), 1);
    ASSERT_EQ(host.managerClients.size(), 1u);
    const std::size_t updatesBefore = host.UpdateCount();
    ASSERT_TRUE(SUCCEEDED(document.Command(kCmdAnalyse)));
    EXPECT_EQ(logged("persist.store 0"), 1);
    EXPECT_EQ(logged("persist.store 1"), 1);
    EXPECT_EQ(host.stored.size(), 2u);
    EXPECT_GE(host.UpdateCount(), updatesBefore + 2) << "changing and changed, through the host document's subject";
    // The analysis message went out through the router and came back to the document.
    EXPECT_GE(std::count_if(recorded.log.begin(), recorded.log.end(),
                  [](const std::string& l) { return l.rfind("message ", 0) == 0; }),
        1);
    // The classifier view: the host's own message, with its record, opens view class number 5.
    ASSERT_TRUE(SUCCEEDED(document.Command(2)));
    ASSERT_FALSE(host.openedViews.empty());
    EXPECT_EQ(host.openedViews.back() & 0xFFFF, 5u);

    // The same services called through their tables, as the document calls them.
    IUnknown* object = document.HostObject();
    void* site = InterfaceOf(object, IChildSite::kIid);
    ASSERT_NE(site, nullptr);
    IUnknown* hostObject = nullptr;
    ASSERT_EQ(CallSlot<HRESULT>(site, 7, &hostObject), S_OK);
    ASSERT_NE(hostObject, nullptr);
    void* source = InterfaceOf(hostObject, IHostObjectSource::kIid);
    hostObject->Release();
    ASSERT_NE(source, nullptr);
    WORD managerType = 0;
    ASSERT_EQ(Types()->GetTypeIndex(GUID_AnalysisManagerClass, &managerType), S_OK);
    IUnknown* made = nullptr;
    ASSERT_EQ(CallSlot<HRESULT>(source, 25, DWORD(managerType) << 16, DWORD(0), &made), S_OK);
    ASSERT_NE(made, nullptr);
    void* manager = InterfaceOf(made, IAnalysisManager::kIid);
    made->Release();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(CallSlot<HRESULT>(manager, 8, std::int32_t(1)), S_OK);
    EXPECT_EQ(CallSlot<HRESULT>(manager, 8, std::int32_t(2)), S_FALSE);
    const vx::hf::DocPosition start { 0, 0 }, end { 100, 0 };
    EXPECT_EQ(CallSlot<HRESULT>(manager, 9, std::int32_t(1), DWORD(7), &start, &end), S_OK);
    EXPECT_EQ(logged("manager.range 1 7"), 1);

    void* store = InterfaceOf(static_cast<IChildSite*>(site), IChildSiteStore::kIid);
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(CallSlot<HRESULT>(store, 7, DWORD(0), static_cast<IPersist*>(nullptr), static_cast<IUnknown*>(nullptr),
                  static_cast<const wchar_t*>(L"")),
        E_POINTER);
    void* subject = InterfaceOf(object, ISubject::kIid);
    ASSERT_NE(subject, nullptr);
    const std::size_t counted = host.UpdateCount();
    const DWORD update[2] = { 0x10000, 6 };
    EXPECT_EQ(CallSlot<HRESULT>(subject, 3, update[0], ULONGLONG(reinterpret_cast<std::uintptr_t>(update + 1))), S_OK);
    EXPECT_EQ(host.UpdateCount(), counted + 1);
    EXPECT_EQ(recorded.updates.back(), (std::pair<DWORD, DWORD> { 0x10000, 6 }));
    host.AttachRecorder(nullptr);

    // The beats linked to the analysed channel, as the event walk reads them: the data object of
    // the linked channel in record 0 (slot 46), its events from an offset (slot 3 of its
    // {0E338061-...}). A record that is not there has no data object.
    void* names = InterfaceOf(object, IChannelNames::kIid);
    ASSERT_NE(names, nullptr);
    vx::hf::LinkItem item;
    ULONG count = 0;
    ASSERT_EQ((CallSlot<HRESULT>(names, 8, DWORD(0), vx::hf::ChannelRef { 0, 0 }, ULONG(0), &item, &count)), S_OK);
    void* documents = InterfaceOf(object, IDataChildHost::kIid);
    ASSERT_NE(documents, nullptr);
    const DWORD kind = (item.kind & 0xFF) == 4 ? 0x80000004u : 0xC0000000u;
    IUnknown* data = nullptr;
    EXPECT_EQ(CallSlot<HRESULT>(documents, 46, kind, LONG(1), ULONG(item.channel), &data), E_INVALIDARG);
    ASSERT_EQ(CallSlot<HRESULT>(documents, 46, kind, LONG(0), ULONG(item.channel), &data), S_OK);
    ASSERT_NE(data, nullptr);
    void* sourceData = InterfaceOf(data, ISourceData::kIid);
    ASSERT_NE(sourceData, nullptr);
    IUnknown* stream = nullptr;
    ASSERT_EQ(CallSlot<HRESULT>(sourceData, 3, DWORD(0x80000000u), LONG(3600), LONG(7200), DWORD(0), &stream), S_OK);
    data->Release();
    const auto beats = Query<IEnumEventEx>(stream);
    stream->Release();
    ASSERT_TRUE(beats);
    ULONG size = 0;
    ASSERT_EQ(beats->GetRecordSize(&size), S_OK);
    std::vector<unsigned char> buffer(std::size_t(size) * 64);
    ULONG got = 0;
    LONG next = 0;
    ASSERT_TRUE(SUCCEEDED(beats->Next(ULONG(buffer.size()), 7200, buffer.data(), &got, &next)));
    ASSERT_GT(got, 5u) << "record 100 has about 13 beats in 10 s";
    for (ULONG i = 0; i < got; ++i) {
        LONG p = 0;
        std::memcpy(&p, buffer.data() + std::size_t(i) * size, sizeof p);
        EXPECT_TRUE(p >= 3600 && p < 7200) << p;
    }
}
