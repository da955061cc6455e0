// The host services a child document asks its recording document for, called as the extension
// calls them: through each interface's table at the host's slot numbers, on the object the
// recording document hands out for the id; and the loaded extension's document driven through
// them (busy state, data children, online registry, data extent, selection).
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "HrvExtensionTest.h"
#include "com/Ref.h"
#include "host/caf/Documents.h"
#include "host/childdoc/ChildDataPadHost.h"
#include "host/childdoc/ChildHostDocument.h"
#include "host/childdoc/LogLines.h"
#include "hostframework/interfaces/AnalysisHostInterfaces.h"
#include "hostframework/interfaces/ChildDocumentInterfaces.h"
#include "hostframework/interfaces/TraceDrawInterfaces.h"

using vx::com::Query;
using vx::com::Ref;

namespace {

// Calls the operation at `slot` of an interface's table (0 to 2 are IUnknown's), as a caller
// that knows only the slot number does.
template <class... A> HRESULT CallSlot(void* object, std::size_t slot, A... args)
{
    using Operation = HRESULT (*)(void*, A...);
    // Reads the object's first pointer-sized word as the address of its table and picks entry
    // `slot`. Slot 3 is the first operation after IUnknown's QueryInterface, AddRef and Release.
    void** table = *static_cast<void***>(object);
    // The entry is called with the object as its first argument. The other argument types are
    // deduced at the call site, so callers cast literals to the exact type the slot takes, such as
    // DWORD(0x00010002) or static_cast<WORD*>(nullptr). A plain int or nullptr_t would be passed
    // with the wrong type.
    return reinterpret_cast<Operation>(table[slot])(object, args...);
}

// Two records of one channel ("ECG"), 1000 and 500 samples at 100 Hz.
std::shared_ptr<vx::host::Recording> TwoRecords()
{
    // Channels are pushed onto the list directly, and each record is then given its one channel's
    // samples and its length. The lengths 1000 and 500 make the recording end at offset 500 of
    // record 1, which the extent and region checks below expect.
    auto r = std::make_shared<vx::host::Recording>();
    vx::host::ChannelSetup channel;
    channel.title = L"ECG";
    r->channels.push_back(channel);
    for (const int length : { 1000, 500 }) {
        const int record = r->AddRecord(0.01, 0.0);
        std::vector<float> values(static_cast<std::size_t>(length), 0.5f);
        // The samples are appended to the store, but the record's length is set separately on the
        // next line.
        r->records[static_cast<std::size_t>(record)].channels[0].Append(values);
        r->records[static_cast<std::size_t>(record)].length = length;
    }
    return r;
}

// A data child of a fixed id.
class Child final : public IVarnDataChildData {
public:
    explicit Child(DWORD id)
        : mId(id)
    {
    }
    // Hands out only itself, for IUnknown and IVarnDataChildData, and adds a reference. Any other
    // id nulls `out` and fails with E_NOINTERFACE.
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = iid == IUnknown::kIid || iid == IVarnDataChildData::kIid ? this : nullptr;
        if (!*out)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    // AddRef and Release only move the counter and never free anything. The counter starts at 1
    // for the test's own hold, so 2 means the container holds the child and 1 means it does not.
    ULONG AddRef() override { return ++count; }
    ULONG Release() override { return --count; }
    // Writes the fixed id and answers S_OK, or answers E_POINTER on a null pointer.
    HRESULT GetChildDataId(DWORD* id) override { return id ? (*id = mId, S_OK) : E_POINTER; }
    HRESULT Clone(IVarnDataChildData**) override { return E_NOTIMPL; }
    HRESULT Notify5() override { return S_OK; }
    HRESULT Notify6() override { return S_OK; }
    HRESULT Notify7() override { return S_OK; }
    ULONG count = 1;

private:
    DWORD mId;
};

// Each test gets a fresh host over TwoRecords, the COM object wrapping it, and a recorder whose
// log the tests compare line by line.
class ChildDocumentSeam : public ::testing::Test {
protected:
    ChildDocumentSeam()
        : host(TwoRecords())
        , recording(new vx::host::ChildHostDocumentObject(host))
    {
        // Once attached, the host writes each service call it handles into recorded.log.
        host.AttachRecorder(&recorded);
    }
    // Gives back the hold the fixture took on the object it created with new, through its
    // IRecordingDocument interface.
    ~ChildDocumentSeam() override { static_cast<HRV::IRecordingDocument*>(recording)->Release(); }

    // The interface of the id as the recording document hands it out (borrowed).
    template <class I> I* Asked()
    {
        // Asks the recording document for the interface of I's id. The test fails if the document
        // does not answer S_OK.
        void* out = nullptr;
        EXPECT_EQ(static_cast<HRV::IRecordingDocument*>(recording)->QueryInterface(I::kIid, &out), S_OK);
        return static_cast<I*>(out);
    }

    // Declared before `host`, so the recorder exists when the constructor attaches it and still
    // exists while the host is destroyed.
    vx::host::ChildHostRecorder recorded;
    vx::host::ChildHostDocument host;
    vx::host::ChildHostDocumentObject* recording;
};

} // namespace

TEST_F(ChildDocumentSeam, TheHostStateAndTheLegacyNoticeAnswerAtTheirSlots)
{
    auto* state = Asked<IHostState>();
    // The 7 is a sentinel: a slot that left the WORD untouched would fail the check for 0.
    WORD busy = 7;
    ASSERT_EQ(CallSlot(state, 3, &busy), S_OK);
    EXPECT_EQ(busy, 0);
    host.busy = true;
    ASSERT_EQ(CallSlot(state, 3, &busy), S_OK);
    // A busy host reports 0xFFFF rather than 1.
    EXPECT_EQ(busy, 0xFFFF);
    EXPECT_EQ(CallSlot(state, 3, static_cast<WORD*>(nullptr)), E_POINTER);

    auto* notice = Asked<IDocumentLoadNotice>();
    EXPECT_EQ(CallSlot(notice, 3), E_NOTIMPL);
    EXPECT_EQ(CallSlot(notice, 4), E_NOTIMPL);
    // Slot 5 takes a DWORD and logs it after "legacy" as eight hex digits.
    ASSERT_EQ(CallSlot(notice, 5, DWORD(0x0001001A)), S_OK);
    EXPECT_EQ(recorded.log, (std::vector<std::string> { "legacy 0001001A" }));
}

TEST_F(ChildDocumentSeam, TheDataChildStoreHandsOutTheContainerAtSlotNine)
{
    auto* store = Asked<IDataChildHost>();
    // Every slot of the store from 3 to 8 is unimplemented; only slot 9 hands out the container.
    for (std::size_t slot = 3; slot < 9; ++slot)
        EXPECT_EQ(CallSlot(store, slot), E_NOTIMPL) << slot;
    IDataChildContainer* container = nullptr;
    ASSERT_EQ(CallSlot(store, 9, &container), S_OK);
    ASSERT_NE(container, nullptr);

    // The child and its twin share an id, so adding the twin collides with the child.
    Child child(0x00010002), twin(0x00010002);
    IVarnDataChildData* found = nullptr;
    // Slot 15 finds a child by id. On an empty store it answers S_FALSE and nulls the out pointer.
    EXPECT_EQ(CallSlot(container, 15, DWORD(0x00010002), &found), S_FALSE);
    EXPECT_EQ(found, nullptr);
    // Slot 14 adds a child, and the container takes a reference: the count goes from 1 to 2.
    ASSERT_EQ(CallSlot(container, 14, static_cast<IVarnDataChildData*>(&child)), S_OK);
    EXPECT_EQ(child.count, 2u);
    // A second child of the same id is refused; the first stays.
    EXPECT_EQ(CallSlot(container, 14, static_cast<IVarnDataChildData*>(&twin)), S_FALSE);
    // The refused twin is not held.
    EXPECT_EQ(twin.count, 1u);
    ASSERT_EQ(CallSlot(container, 15, DWORD(0x00010002), &found), S_OK);
    EXPECT_EQ(found, &child);
    // The find added a reference, which is given back here.
    found->Release();
    // With no out pointer, slot 15 still answers S_OK for a present id.
    EXPECT_EQ(CallSlot(container, 15, DWORD(0x00010002), static_cast<IVarnDataChildData**>(nullptr)), S_OK);
    // The enumerators read the same store.
    IVarnDataChildData* read = nullptr;
    Ref<IDataChildContainer> kept;
    // The same store, reached through host.DataStore() and the typed method instead of a table
    // slot, finds the same child.
    ASSERT_EQ(Query<IDataChildHost>(host.DataStore())->GetDataChildContainer(kept.Put()), S_OK);
    ASSERT_EQ(kept->FindChild(0x00010002, &read), S_OK);
    EXPECT_EQ(read, &child);
    read->Release();

    // Slot 16 removes the child by id and drops the container's reference, so the count goes from
    // 2 to 1. Removing it again answers S_FALSE.
    ASSERT_EQ(CallSlot(container, 16, DWORD(0x00010002)), S_OK);
    EXPECT_EQ(child.count, 1u);
    EXPECT_EQ(CallSlot(container, 16, DWORD(0x00010002)), S_FALSE);
    EXPECT_EQ(CallSlot(container, 14, static_cast<IVarnDataChildData*>(nullptr)), E_POINTER);
    // Only the add and the remove that succeeded are logged. The refused twin, the finds and the
    // failed calls leave no line.
    EXPECT_EQ(recorded.log, (std::vector<std::string> { "store.add 00010002", "store.remove 00010002" }));
}

TEST_F(ChildDocumentSeam, TheHostDocumentAnswersTitlesExtentCountsRegionsAndData)
{
    auto* document = Asked<IDisplaySettings>();
    BSTR title = nullptr;
    ASSERT_EQ(CallSlot(document, 3, DWORD(0x40000000), LONG(0), LONG(0xC0000000), &title), S_OK);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(std::wstring(title), L"ECG");
    SysFreeString(title);
    // There is only channel 0, so index 1 is refused.
    EXPECT_EQ(CallSlot(document, 3, DWORD(0x40000000), LONG(1), LONG(0xC0000000), &title), E_INVALIDARG);

    vx::hf::DocPosition end;
    ASSERT_EQ(CallSlot(document, 10, DWORD(0x80000000), &end), S_OK);
    // DocPosition lists the offset before the record, so {500, 1} is the end of record 1's 500
    // samples.
    EXPECT_EQ(end, (vx::hf::DocPosition { 500, 1 }));
    EXPECT_EQ(CallSlot(document, 10, DWORD(5), &end), E_INVALIDARG);
    LONG count = 0;
    ASSERT_EQ(CallSlot(document, 12, DWORD(0), &count), S_OK);
    EXPECT_EQ(count, 1);
    ASSERT_EQ(CallSlot(document, 12, DWORD(0x80000000), &count), S_OK);
    EXPECT_EQ(count, 1); // the last record
    EXPECT_EQ(CallSlot(document, 11), E_NOTIMPL);

    struct Region {
        vx::hf::DocPosition start, end;
        HRESULT exists;
    };
    // Slot 57 answers S_OK only for a region inside the data. Ending at offset 500 of record 1 is
    // allowed, while 502 is past the end. Record 2 does not exist. The failure message prints
    // record:offset.
    for (const Region& r : std::vector<Region> {
             { { 0, 0 }, { 0x7FFFFFFF, 0x7FFFFFFE }, S_OK }, // the whole recording
             { { 10, 0 }, { 500, 1 }, S_OK }, { { 10, 0 }, { 502, 1 }, S_FALSE }, // past the data
             { { 10, 1 }, { 5, 1 }, S_FALSE }, // backwards
             { { 0, 2 }, { 10, 2 }, S_FALSE }, // no such record
         })
        EXPECT_EQ(CallSlot(document, 57, &r.start, &r.end), r.exists) << r.start.record << ":" << r.start.offset;

    EXPECT_EQ(CallSlot(document, 60, DWORD(0xC0000000), LONG(0), LONG(1), ULONG(0)), S_OK);
    EXPECT_EQ(CallSlot(document, 60, DWORD(0xC0000000), LONG(0), LONG(0x7FFFFFFE), ULONG(0)), S_OK);
    EXPECT_EQ(CallSlot(document, 60, DWORD(0xC0000000), LONG(0), LONG(2), ULONG(0)), S_FALSE);
    EXPECT_EQ(CallSlot(document, 60, DWORD(0xC0000000), LONG(0), LONG(0), ULONG(1)), S_FALSE);
}

TEST_F(ChildDocumentSeam, TheSelectionServiceSelectsAndReportsAtItsSlots)
{
    auto* selection = Asked<ISelectionService>();
    const SelectionQuery query;
    DWORD state = 0;
    WORD flag = 7;
    vx::hf::DocPosition start { -1, -1 }, end { -1, -1 };
    // No selection: unusable, nothing filled.
    ASSERT_EQ(CallSlot(selection, 28, &query, &state), S_OK);
    // Start is filled with -1 beforehand, so the check at 724 shows that slot 3 wrote nothing when
    // there is no selection.
    EXPECT_EQ(state, kSelectionUnusable);
    EXPECT_EQ(CallSlot(selection, 3, &start, &end), S_FALSE);
    EXPECT_EQ(start, (vx::hf::DocPosition { -1, -1 }));
    ASSERT_EQ(CallSlot(selection, 8, &flag), S_OK);
    EXPECT_EQ(flag, 0);

    const vx::hf::DocPosition from { 10, 0 }, to { 11, 0 };
    // Slot 29 sets the region from 0:10 to 0:11, which is logged as "selection.region 0:10-0:11".
    // Slot 20 then sets channel 0.
    ASSERT_EQ(CallSlot(selection, 29, &from, &to, &query, 1e300, -1e300), S_OK);
    ASSERT_EQ(CallSlot(selection, 20, ULONG(0), 32000.0, -32000.0), S_OK);
    ASSERT_EQ(CallSlot(selection, 28, &query, &state), S_OK);
    EXPECT_NE(state, kSelectionUnusable);
    ASSERT_EQ(CallSlot(selection, 3, &start, &end), S_OK);
    EXPECT_EQ(start, from);
    EXPECT_EQ(end, to);
    ASSERT_EQ(CallSlot(selection, 8, &flag), S_OK);
    EXPECT_NE(flag, 0);
    // Slot 9 answers 0 for a stretch, while slot 8 answers nonzero for any selection.
    ASSERT_EQ(CallSlot(selection, 9, &flag), S_OK);
    EXPECT_EQ(flag, 0); // a stretch, not a point
    // The same object also answers ISelectionRange, and its slot 10 reads back the same region.
    const auto range = Query<ISelectionRange>(static_cast<IUnknown*>(selection));
    ASSERT_TRUE(range);
    // Cleared first, so the values seen afterwards must have been written by slot 10.
    start = end = {};
    ASSERT_EQ(CallSlot(range.Get(), 10, &start, &end), S_OK);
    EXPECT_EQ(start, from);
    EXPECT_EQ(end, to);

    // Slot 17 clears the selection and logs "selection.clear", after which slot 28 reports the
    // selection unusable again.
    ASSERT_EQ(CallSlot(selection, 17), S_OK);
    ASSERT_EQ(CallSlot(selection, 28, &query, &state), S_OK);
    EXPECT_EQ(state, kSelectionUnusable);
    EXPECT_EQ(CallSlot(selection, 4), E_NOTIMPL);
    // The log follows the order of the calls: region, then channel, then clear.
    EXPECT_EQ(recorded.log,
        (std::vector<std::string> { "selection.region 0:10-0:11", "selection.channel 0", "selection.clear" }));
}

TEST_F(ChildDocumentSeam, TheOnlineRegistryAddsAndRemovesSinksAtSlotsThreeAndFour)
{
    auto* registry = Asked<IOnlineRegistry>();
    // Adding a null sink is an error, while removing one merely answers S_FALSE; neither call is
    // logged.
    EXPECT_EQ(CallSlot(registry, 3, static_cast<IOnlineDataSink*>(nullptr)), E_POINTER);
    EXPECT_EQ(CallSlot(registry, 4, static_cast<IOnlineDataSink*>(nullptr)), S_FALSE);
    EXPECT_TRUE(recorded.log.empty());
}

TEST_F(ChildDocumentSeam, TheRecordingDocumentSaysAtSlotFiftyWhetherItCanSample)
{
    auto* document = static_cast<HRV::IRecordingDocument*>(recording);
    using CanSample = LONG (*)(void*);
    // Slot 50 is read straight from the table and called with the object alone. Its LONG result is
    // positive by default and 0 once host.canSample is 0.
    const auto canSample = reinterpret_cast<CanSample>((*reinterpret_cast<void***>(document))[50]);
    EXPECT_GT(canSample(document), 0);
    host.canSample = 0;
    EXPECT_EQ(canSample(document), 0);
    EXPECT_EQ(CallSlot(document, 6), E_NOTIMPL);
    EXPECT_EQ(CallSlot(document, 49), E_NOTIMPL);
}

TEST_F(ChildDocumentSeam, TheRegionObjectReportsAndLetsGoOfTheRegion)
{
    auto* region = Asked<IRegionObject>();
    WORD has = 7;
    ASSERT_EQ(CallSlot(region, 8, &has), S_OK);
    EXPECT_EQ(has, 0);
    // Slot 8 reports host.regionObject as 0 or 0xFFFF, and slot 4 sets it back to false.
    host.regionObject = true;
    ASSERT_EQ(CallSlot(region, 8, &has), S_OK);
    EXPECT_EQ(has, 0xFFFF);
    ASSERT_EQ(CallSlot(region, 4), S_OK);
    EXPECT_FALSE(host.regionObject);
    EXPECT_EQ(CallSlot(region, 3), E_NOTIMPL);
    EXPECT_EQ(CallSlot(region, 8, static_cast<WORD*>(nullptr)), E_POINTER);
}

// The loaded extension's document on these services, opened as the desktop opens it.
class ChildDocumentOfTheExtension : public vx::host::test::HrvExtensionTest { };

TEST_F(ChildDocumentOfTheExtension, TheDocumentWorksThroughTheHostServices)
{
    vx::host::ChildHostRecorder recorded;
    vx::host::ChildHostDocument host(TwoRecords());
    host.AttachRecorder(&recorded);
    // Registers the enumerators of the loaded extension's class objects with the host before the
    // document opens.
    host.RegisterEnumerators(mClassObjects);
    vx::host::test::OpenedHrvDocument opened(host, mFramework->Object(), L"two records");
    ASSERT_TRUE(opened.Open());
    ASSERT_EQ(opened.Result(), S_OK);
    const auto types = Query<ITypeIdRegistry>(mFramework->Object());
    WORD typeIndex = 0;
    ASSERT_EQ(types->GetTypeIndex(HRV::GUID_HRVDocumentObj, &typeIndex), S_OK);
    // Command ids carry the HRV document's type index from the framework's registry in their upper
    // 16 bits and the command number in their lower 16. For example, with index 3 the analyse
    // command is 0x00030012.
    const DWORD classKey = DWORD(typeIndex) << 16;
    ICAFCommandHandler* commands = opened.Commands();
    const auto command = [&](DWORD n) { return commands->OnCommand(classKey | n); };
    constexpr DWORD kReselect = 16, kClear = 17, kAnalyse = 18;

    // Analysed: the whole recording; the beat marks and the event-id cache among the host's data
    // children.
    ASSERT_TRUE(SUCCEEDED(command(kAnalyse)));
    // The analysis adds two data children to the host, under command-key ids ending in 2 and 3.
    EXPECT_EQ(host.dataChildren.count(classKey | 2), 1u);
    EXPECT_EQ(host.dataChildren.count(classKey | 3), 1u);

    // What the document asked of the selection and the store since the last look.
    const auto asked = [&] {
        std::vector<std::string> lines;
        for (const std::string& line : recorded.log)
            if (line.starts_with("selection.") || line.starts_with("store."))
                lines.push_back(line);
        recorded.log.clear();
        return lines;
    };
    // Throws away the lines the analysis logged.
    asked();

    // The host busy: reselecting and clearing do nothing.
    host.busy = true;
    command(kReselect);
    command(kClear);
    // While the host is busy, neither command touches the selection or the store, and both
    // children stay.
    EXPECT_EQ(asked(), std::vector<std::string> {});
    EXPECT_EQ(host.dataChildren.size(), 2u);
    host.busy = false;

    // Reselecting selects the analysed range (to the end of the last record) and its channel.
    ASSERT_TRUE(SUCCEEDED(command(kReselect)));
    // The document clears the selection first, then selects from the start of record 0 to offset
    // 500 of record 1, which is the end of the last record.
    EXPECT_EQ(
        asked(), (std::vector<std::string> { "selection.clear", "selection.region 0:0-1:500", "selection.channel 0" }));

    // The online-mode command is enabled while the recording can be sampled.
    const auto enabled = [&](DWORD n) {
        // Keeps the last value passed to Enable. The starting 7 would show if OnCommandEnable
        // never called Enable.
        struct Enabler final : ICommandEnabler {
            HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
            ULONG AddRef() override { return 1; }
            ULONG Release() override { return 1; }
            HRESULT SetText(const wchar_t*) override { return S_OK; }
            HRESULT Enable(WORD on) override
            {
                state = on;
                return S_OK;
            }
            WORD state = 7;
        } enabler;
        commands->OnCommandEnable(classKey | n, &enabler);
        return enabler.state;
    };
    constexpr DWORD kOnlineMode = 15, kShowMarkers = 12;
    EXPECT_EQ(enabled(kOnlineMode), 0xFFFF);
    host.canSample = 0;
    EXPECT_EQ(enabled(kOnlineMode), 0);
    // Sampling is allowed again for the commands that follow.
    host.canSample = 1;

    // A settings change drops the host's region object of the analysis.
    host.regionObject = true;
    ASSERT_TRUE(SUCCEEDED(command(kShowMarkers)));
    EXPECT_FALSE(host.regionObject);
    // The command runs a second time; asked() then discards whatever these settings changes
    // logged.
    ASSERT_TRUE(SUCCEEDED(command(kShowMarkers)));
    asked();

    // Clearing takes the data children out of the host's store.
    ASSERT_TRUE(SUCCEEDED(command(kClear)));
    EXPECT_TRUE(host.dataChildren.empty());
    // Clearing removes both children, the one ending in 2 first, each logged with HexText's
    // spelling of its id.
    EXPECT_EQ(asked(),
        (std::vector<std::string> {
            "store.remove " + vx::host::HexText(classKey | 2), "store.remove " + vx::host::HexText(classKey | 3) }));
}
