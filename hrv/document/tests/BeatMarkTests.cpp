// The user's beat marks: the walk over the events of a stretch of records, the commands that
// add and remove beats, all beats normal, a new analysis clearing the marks, and the comment a
// click shows.
#include "hrv/document/tests/DocumentFixture.h"

#include <array>
#include <cstring>
#include <limits>

#include "hrv/analysis/ValueFormatter.h"
#include "hrv/core/UserEventData.h"
#include "hrv/document/BeatMarks.h"
#include "hrv/eventdraw/BeatMarkDraw.h"
#include "hrv/eventdraw/FiducialEventDraw.h"

using namespace DocumentFixture;

TEST_F(DocumentTest, AnalyseClearsTheUserMarksAndMarksTheDataChanged)
{
    HostAndDocument hd(Mitdb100(30));
    hd.Command(kCmdAnalyse);
    const Position mark { 500, 0 };
    hd.doc->GetData().GetUserEvents()->Add(&mark, 1);
    hd.doc->GetData().mDirty = 0;
    hd.Command(kCmdAnalyse);
    WORD empty = 0;
    hd.doc->GetData().GetUserEvents()->IsEmpty(&empty);
    EXPECT_TRUE(empty);
    EXPECT_NE(hd.doc->GetData().mDirty, 0);
}

namespace {

// A host document of six records whose events the beat-mark walk reads: 20 events in each record
// (positions 0, 10, ... 190, each a 16-byte record with its position first), record 3 refusing.
class WalkedHost final : public IDisplaySettings, public IRecordInformation {
public:
    class Events final : public SimpleUnknownImp1<IEnumEventEx, 1> {
    public:
        Events(int32_t start, int32_t end)
            : mNext(start)
            , mEnd(end)
        {
        }
        HRESULT Next(ULONG bytes, LONG endOffset, void* buffer, ULONG* count, LONG* next) override
        {
            *count = 0;
            auto* out = static_cast<int32_t*>(buffer);
            for (; mNext < 200 && mNext < std::min<LONG>(mEnd, endOffset) && (*count + 1) * 16 <= bytes; mNext += 1) {
                if (mNext % 10)
                    continue;
                out[4 * *count] = mNext;
                ++*count;
            }
            *next = mNext;
            return S_OK;
        }
        HRESULT Find(LONG, LONG, LONG, LONG) override { return E_NOTIMPL; }
        HRESULT GetPosition(LONG* p) override { return *p = mNext, S_OK; }
        HRESULT Move(LONG) override { return E_NOTIMPL; }
        HRESULT Clone(IEnumEventEx**) override { return E_NOTIMPL; }
        HRESULT GetRecordSize(ULONG* size) override { return *size = 16, S_OK; }
        HRESULT GetEventType(DWORD* type) override { return *type = 0, S_OK; }
        HRESULT Reserved10(LONG*) override { return E_NOTIMPL; }
        HRESULT GetTimeBase(vx::hf::RateRatio*) override { return E_NOTIMPL; }

    private:
        int32_t mNext, mEnd;
    };

    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (iid == IDisplaySettings::kIid)
            *out = static_cast<IDisplaySettings*>(this);
        else if (iid == IRecordInformation::kIid)
            *out = static_cast<IRecordInformation*>(this);
        else
            return E_NOINTERFACE;
        return S_OK;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    // The host document's other operations are not read here.
    HRESULT GetSetting(DWORD, LONG, LONG, void*) override { return E_NOTIMPL; }
    HRESULT GetDataPosition(DWORD, vx::hf::DocPosition*) override { return E_NOTIMPL; }
    HRESULT GetCount(DWORD, LONG*) override { return E_NOTIMPL; }
    HRESULT RegionExists(const vx::hf::DocPosition*, const vx::hf::DocPosition*) override { return E_NOTIMPL; }
    HRESULT ChannelHasData(DWORD, LONG, LONG, ULONG) override { return E_NOTIMPL; }
    HRESULT GetEvents(
        DWORD kind, ULONG channel, DWORD flags, std::int64_t position, LONG end, DWORD, IUnknown** out) override
    {
        const int32_t record = vx::hf::TickRecord(position), start = vx::hf::TickOffset(position);
        opened.push_back({ record, start, end });
        kinds.push_back(kind);
        EXPECT_EQ(channel, 7u);
        EXPECT_EQ(flags, 0x40000000u);
        *out = record == 3 ? nullptr : static_cast<IEnumEventEx*>(new Events(start, end));
        return *out ? S_OK : E_FAIL;
    }
    HRESULT GetRecordCount(LONG* count) override { return *count = 6, S_OK; }
    HRESULT GetRecordInfo(LONG, vx::hf::RecordInformation*) override { return E_NOTIMPL; }
    HRESULT GetSampledRecord(LONG*) override { return E_NOTIMPL; }

    std::vector<std::array<int32_t, 3>> opened;
    std::vector<uint32_t> kinds;
};

} // namespace

TEST(BeatMarkWalk, WalksEachRecordOfTheStretchFromItsStartToItsEnd)
{
    constexpr int32_t kOpen = 0x7FFFFFFF;
    struct Case {
        const char* name;
        Position start, end;
        std::vector<std::array<int32_t, 3>> opened;
        std::size_t events; // handed to the handler
    };
    const Case cases[] = {
        // Record 2 from its start offset, record 3 whole (refused, skipped), record 4 up to the end.
        { "records 2 to 4", { 100, 2 }, { 50, 4 }, { { 2, 100, kOpen }, { 3, 0, kOpen }, { 4, 0, 50 } }, 10 + 5 },
        { "within one record", { 35, 1 }, { 75, 1 }, { { 1, 35, 75 } }, 4 },
        { "start after end", { 0, 4 }, { 0, 2 }, {}, 0 },
        // An end that names the last record, or lies past it, walks no further than the last one.
        { "open end", { 0, 4 }, { kOpen, kLastRecord }, { { 4, 0, kOpen }, { 5, 0, kOpen } }, 40 },
        // An unfilled selection: no walk up to record 0x7FFFFFFF.
        { "unset end", { 0, 0 }, kUnsetPosition, {}, 0 },
        { "unset start", kUnsetPosition, { 0, 5 }, {}, 0 },
    };
    for (const Case& c : cases) {
        WalkedHost host;
        std::vector<std::pair<int32_t, int32_t>> seen;
        ForEachEventInRange(static_cast<IDisplaySettings*>(&host), { 7, 0xC0000000u }, c.start, c.end,
            [&](int32_t record, const void* event) {
                int32_t position = 0;
                std::memcpy(&position, event, sizeof position);
                seen.emplace_back(record, position);
            });
        EXPECT_EQ(host.opened, c.opened) << c.name;
        EXPECT_EQ(seen.size(), c.events) << c.name;
        EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end())) << c.name;
    }
    // An event channel (kind word ending in 4) is asked for as such; a plain channel as 0xC0000000.
    WalkedHost host;
    ForEachEventInRange(
        static_cast<IDisplaySettings*>(&host), { 7, 0x40000004u }, { 0, 0 }, { 10, 0 }, [](int32_t, const void*) {});
    EXPECT_EQ(host.kinds, (std::vector<uint32_t> { 0x80000004u }));
    WalkedHost plain;
    ForEachEventInRange(
        static_cast<IDisplaySettings*>(&plain), { 7, 0x40000000u }, { 0, 0 }, { 10, 0 }, [](int32_t, const void*) {});
    EXPECT_EQ(plain.kinds, (std::vector<uint32_t> { 0xC0000000u }));
}

TEST_F(DocumentTest, BeatMarkCommandsEditTheBeatsOfTheSelection)
{
    HostAndDocument hd(Mitdb100(30));
    UserEventData& marks = *hd.doc->GetData().GetUserEvents();
    const auto enabled = [&](DWORD n) {
        Enabler e;
        hd.doc->OnCommandEnable(Document::CommandId(n), &e);
        return e.enabled;
    };
    // Without an analysis nothing is enabled.
    hd.host.hasSelection = true;
    hd.host.selectionStart = { 3600, 0 };
    hd.host.selectionEnd = { 7200, 0 };
    EXPECT_EQ(enabled(kCmdRemoveMarker), 0);
    hd.host.hasSelection = false;
    hd.Command(kCmdAnalyse);
    // The beats of the fiducial channel, from 10 s to 20 s and in all.
    const auto count = [&](int32_t from, int32_t to) {
        std::size_t n = 0;
        ForEachEventInRange(static_cast<IRecordingDocument*>(hd.parent), hd.doc->Detector().GetFiducialChannel(),
            { from, 0 }, { to, 0 }, [&](int32_t, const void*) { ++n; });
        return n;
    };
    const std::size_t beats = count(0, 0x7FFFFFFF);
    ASSERT_GT(beats, 30u);

    // No selection: both edits are disabled and do nothing when run.
    hd.TakeUpdates();
    EXPECT_EQ(enabled(kCmdAddMarker), 0);
    EXPECT_EQ(enabled(kCmdRemoveMarker), 0);
    hd.Command(kCmdAddMarker);
    hd.Command(kCmdRemoveMarker);
    EXPECT_TRUE(hd.TakeUpdates().empty());
    WORD empty = 0;
    marks.IsEmpty(&empty);
    EXPECT_TRUE(empty);

    // A stretch of 10 s to 20 s: its beats are removed, and only those.
    hd.host.hasSelection = true;
    hd.host.selectionStart = { 3600, 0 };
    hd.host.selectionEnd = { 7200, 0 };
    EXPECT_EQ(enabled(kCmdRemoveMarker), 0xFFFF);
    EXPECT_EQ(enabled(kCmdAddMarker), 0) << "a stretch is no place for one beat";
    const std::size_t inStretch = count(3600, 7200);
    ASSERT_GT(inStretch, 5u);
    hd.doc->GetData().mDirty = 0;
    hd.Command(kCmdRemoveMarker);
    EXPECT_EQ(hd.TakeUpdates(), (std::vector<std::pair<DWORD, DWORD>> { Changing(6), Changed(6) }));
    EXPECT_EQ(marks.Set(1).size(), inStretch);
    EXPECT_TRUE(marks.Set(0).empty());
    for (const Position& p : marks.Set(1))
        EXPECT_TRUE(p.mRecord == 0 && p.mOffset >= 3600 && p.mOffset <= 7200) << p.mOffset;
    EXPECT_EQ(count(0, 0x7FFFFFFF), beats - inStretch);
    EXPECT_EQ(count(3600, 7200), 0u);
    EXPECT_NE(hd.doc->GetData().mDirty, 0);
    EXPECT_EQ(hd.host.stored.count(1), 1u) << "the corrections go to the host's store";

    // A cursor on a removed beat brings it back: it moves from the removed to the added set.
    const Position back = *marks.Set(1).begin();
    hd.host.selectionStart = back;
    hd.host.selectionEnd = back;
    hd.host.selectionIsPoint = true;
    EXPECT_EQ(enabled(kCmdAddMarker), 0xFFFF);
    hd.Command(kCmdAddMarker);
    EXPECT_EQ(hd.TakeUpdates(), (std::vector<std::pair<DWORD, DWORD>> { Changing(6), Changed(6) }));
    EXPECT_EQ(marks.Set(1).count(back), 0u);
    EXPECT_EQ(marks.Set(0).count(back), 1u);
    EXPECT_EQ(count(0, 0x7FFFFFFF), beats - inStretch + 1);

    // A one-sample stretch is a place for one beat too; a busy host edits nothing.
    hd.host.selectionIsPoint = false;
    hd.host.selectionEnd = { back.mOffset + 1, back.mRecord };
    EXPECT_EQ(enabled(kCmdAddMarker), 0xFFFF);
    hd.host.busy = true;
    EXPECT_EQ(enabled(kCmdAddMarker), 0);
    hd.Command(kCmdAddMarker);
    hd.Command(kCmdRemoveMarker);
    EXPECT_TRUE(hd.TakeUpdates().empty());
}

TEST_F(DocumentTest, AllBeatsNormalWidensTheBoxAndMarksTheSettingsForSaving)
{
    HostAndDocument hd(Mitdb100(30));
    const auto enabled = [&] {
        Enabler e;
        hd.doc->OnCommandEnable(Document::CommandId(kCmdAllBeatsNormal), &e);
        return e.enabled;
    };
    hd.Command(kCmdAnalyse);
    AnalysisEngine& engine = hd.doc->Engine();
    engine.mMinComplexity = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(enabled(), 0);
    hd.TakeUpdates();
    EXPECT_FALSE(hd.doc->AllBeatsNormal());
    EXPECT_TRUE(hd.TakeUpdates().empty());

    engine.mMinRR = 0.5;
    engine.mMaxRR = 1.0;
    engine.mMinComplexity = 0.02;
    engine.mMaxComplexity = 2.0;
    EXPECT_EQ(enabled(), 0xFFFF);
    hd.doc->GetSettings().mDirty = false;
    hd.Command(kCmdAllBeatsNormal);
    const Settings& s = hd.doc->GetSettings();
    EXPECT_DOUBLE_EQ(s.mRRMin, 0.45);
    EXPECT_DOUBLE_EQ(s.mRRMax, 1.05);
    EXPECT_DOUBLE_EQ(s.mComplexityMin, 0.0); // 0.02 - 0.1, not below 0
    EXPECT_DOUBLE_EQ(s.mComplexityMax, 2.1);
    EXPECT_TRUE(s.mDirty);
    EXPECT_EQ(hd.TakeUpdates(), (std::vector<std::pair<DWORD, DWORD>> { Changing(4), Changed(4) }));
}

TEST_F(DocumentTest, AClickShowsTheCommentOfTheFirstEventAtOrAfterIt)
{
    // The beat event-draw class registered with the host, as the extension registers it: the
    // comment takes its colour and text from it through the host's object factory.
    ASSERT_EQ(ObjectFactoryAccessor::Get()->RegisterClassObject(CreateFiducialEventDrawClass()), S_OK);
    HostAndDocument hd(Mitdb100(30));
    hd.Command(kCmdAnalyse);
    // The first beat at or after 10 s, read from the fiducial channel.
    int32_t firstBeat = -1, lastBeat = -1;
    FiducialEvent first {};
    ForEachEventInRange(static_cast<IRecordingDocument*>(hd.parent), hd.doc->Detector().GetFiducialChannel(),
        { 3600, 0 }, { 0x7FFFFFFF, 0 }, [&](int32_t, const void* event) {
            int32_t p = 0;
            std::memcpy(&p, event, sizeof p);
            if (firstBeat < 0) {
                firstBeat = p;
                std::memcpy(&first, event, sizeof first);
            }
            lastBeat = p;
        });
    ASSERT_GE(firstBeat, 3600);

    hd.doc->ShowBeatComment({ 3600, 0 });
    ASSERT_EQ(hd.host.shownComments.size(), 1u);
    const vx::host::ShownComment& shown = hd.host.shownComments[0];
    EXPECT_EQ(shown.position, (int64_t(firstBeat) << 32) | 0);
    EXPECT_EQ(shown.value, 0xE0000000u);
    // Its kind is the beat enumerator's event type; its text and colour those of that beat.
    EXPECT_EQ(shown.kind, (TypeIdClass<&GUID_HRVEnumObj, 1>::Id()));
    EXPECT_EQ(shown.text, BeatHintText(first));
    EXPECT_EQ(shown.text.rfind(L"HRV Beat " + std::to_wstring(first.mBeatNumber) + L": RR = ", 0), 0u) << shown.text;
    EXPECT_EQ(shown.fill, BeatMarkColour(first));
    EXPECT_NE(shown.fill, 0xFFFFFFu) << "a beat's mark is never left white";

    // A host comment on the source channel at the click comes first.
    hd.host.comments.push_back({ 0, 0, 3600, L"electrode moved" });
    hd.doc->ShowBeatComment({ 3600, 0 });
    ASSERT_EQ(hd.host.shownComments.size(), 2u);
    EXPECT_EQ(hd.host.shownComments[1].text, L"electrode moved");
    EXPECT_EQ(hd.host.shownComments[1].position, (int64_t(3600) << 32) | 0);

    // After the last event nothing is shown; nor while the beat markers are hidden.
    hd.doc->ShowBeatComment({ lastBeat + 1, 0 });
    EXPECT_EQ(hd.host.shownComments.size(), 2u);
    hd.doc->GetSettings().mShowEventMarkers = false;
    hd.doc->ShowBeatComment({ 3600, 0 });
    EXPECT_EQ(hd.host.shownComments.size(), 2u);
}
