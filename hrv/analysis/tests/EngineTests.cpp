#include "hrv/analysis/AnalysisEngine.h"
#include "hrv/core/Settings.h"

#include "foundation/base/SimpleUnknownImp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>

using namespace HRV;

namespace {

// A host event enumeration over a list of beat events, handed out `chunk` at a time per call.
class ListEvents final : public SimpleUnknownImp1<IEnumEventEx, 0> {
public:
    ListEvents(std::vector<FiducialEvent> events, int32_t start, bool online = false)
        : mEvents(std::move(events))
        , mStart(start)
        , mOnline(online)
    {
    }
    HRESULT Next(ULONG bytes, LONG end, void* buffer, ULONG* count, LONG* next) override
    {
        *count = 0;
        auto* out = static_cast<FiducialEvent*>(buffer);
        while (mIndex < mEvents.size() && *count < bytes / 80) {
            const FiducialEvent& e = mEvents[mIndex];
            if (e.mPosition >= end)
                break;
            ++mIndex;
            if (e.mPosition < mStart)
                continue;
            out[(*count)++] = e;
        }
        *next = mIndex < mEvents.size() || mOnline ? end : 0x7FFFFFFF;
        return !mOnline && *next == 0x7FFFFFFF ? S_FALSE : S_OK;
    }
    HRESULT Find(LONG, LONG, LONG, LONG) override { return E_NOTIMPL; }
    HRESULT GetPosition(LONG* p) override { return *p = 0, S_OK; }
    HRESULT Move(LONG) override { return E_NOTIMPL; }
    HRESULT Clone(IEnumEventEx**) override { return E_NOTIMPL; }
    HRESULT GetRecordSize(ULONG* b) override { return *b = 80, S_OK; }
    HRESULT GetEventType(DWORD* id) override { return *id = 0, S_OK; }
    HRESULT Reserved10(LONG*) override { return E_NOTIMPL; }
    HRESULT GetTimeBase(vx::hf::RateRatio* r) override { return *r = {}, S_OK; }
    void Add(const FiducialEvent& e) { mEvents.push_back(e); }

private:
    std::vector<FiducialEvent> mEvents;
    std::size_t mIndex = 0;
    int32_t mStart = 0;
    bool mOnline = false;
};

class FakeHost final : public IEngineRecording {
public:
    std::map<int32_t, std::vector<FiducialEvent>> beats; // by record
    std::map<int32_t, RecordInfo> infos;
    std::vector<int32_t> opened;
    ListEvents* online = nullptr;
    int32_t records = 1;

    int32_t RecordCount() override { return records; }
    bool GetRecordInfo(int32_t r, RecordInfo& info) override
    {
        if (!infos.count(r))
            return false;
        info = infos[r];
        return true;
    }
    IEnumEventEx* OpenEvents(const ChannelRef&, int32_t record, int32_t start, int32_t) override
    {
        opened.push_back(record);
        if (online) {
            online->AddRef();
            return online;
        }
        auto* e = new ListEvents(beats[record], start);
        e->AddRef();
        return e;
    }
    int32_t SampledRecord() override { return 0; }
};

// The beats of a record at the given positions (dt 1 ms), classified as the fiducial core does
// with ectopic exclusion off and a wide box, except the beat indexes marked ectopic.
std::vector<FiducialEvent> MakeBeats(const std::vector<int32_t>& at, const std::set<std::size_t>& ectopic = {})
{
    std::vector<FiducialEvent> out;
    double lastRR = MissingValue();
    for (std::size_t i = 0; i < at.size(); ++i) {
        FiducialEvent e;
        e.mPosition = at[i];
        e.mBeatNumber = static_cast<int32_t>(i + 1);
        e.mComplexity = 1.2;
        e.mRR = i ? (at[i] - at[i - 1]) * 0.001 : MissingValue();
        e.mRate = 1.0 / e.mRR;
        e.mDeltaRR = e.mRR - lastRR;
        lastRR = e.mRR;
        if (std::isnan(e.mRR))
            e.mClass = 255;
        else
            e.mClass = (ectopic.count(i) ? 1u : 0u) | 0x100u | (std::isnan(e.mDeltaRR) ? 0u : 0x200u);
        out.push_back(e);
    }
    return out;
}

TEST(AnalysisEngine, BatchSkipsFirstTwoBeatsOfEachRecordAndCountsClasses)
{
    FakeHost host;
    host.records = 2;
    host.infos[0] = { 0.001, 0.0, 0.0, 0, 10000 };
    host.infos[1] = { 0.001, 100.0, 0.0, 0, 10000 };
    host.beats[0] = MakeBeats({ 100, 900, 1700, 2600, 3400 }, { 3 });
    host.beats[1] = MakeBeats({ 200, 1000, 1900, 2700 });
    AnalysisEngine engine;
    AnalysisParameters params = DefaultAnalysisParameters();
    const std::size_t used = engine.Analyse(0xFFFFFFFF, &host, {}, { 0, 0 }, { 0x7FFFFFFE, 0x7FFFFFFF }, params);
    EXPECT_EQ(used, 5u);
    EXPECT_EQ(host.opened, (std::vector<int32_t> { 0, 1 }));
    EXPECT_EQ(engine.mBeats.size(), 5u);
    EXPECT_EQ(engine.mEctopicCount, 1u);
    EXPECT_EQ(engine.mNormalCount, 4u);
    EXPECT_DOUBLE_EQ(engine.mRR[0], 0.8);
    EXPECT_DOUBLE_EQ(engine.mBeatTimes[0], 1.7);
    // Records that start at different times: the beat's time is the host's time of its sample.
    EXPECT_DOUBLE_EQ(engine.mBeatTimes[3], 100.0 + 1.9);
    EXPECT_DOUBLE_EQ(engine.mMinRR, 0.8);
    EXPECT_DOUBLE_EQ(engine.mMaxRR, 0.9);
    EXPECT_EQ(engine.mStats.mCount, 5u);
    EXPECT_EQ(double { engine.mPoincarePoints[1].mPreviousRR }, 0.8); // a copy: the point is packed
}

// Engines that share a memo (the data-pad parameters of one range) compute the statistics and
// the spectrum once; a memo never answers for other beats or other parameters.
TEST(AnalysisEngine, SharedMemoAnswersOnlyForTheSameBeatsAndParameters)
{
    std::vector<int32_t> at;
    for (int32_t i = 0; i < 400; ++i)
        at.push_back(1000 * i + static_cast<int32_t>(60.0 * std::sin(0.3 * i)));
    auto analyse = [](const std::vector<int32_t>& positions, const AnalysisParameters& p,
                       std::shared_ptr<AnalysisMemo> memo, bool keepBeats = true) {
        FakeHost host;
        host.infos[0] = { 0.001, 0.0, 0.0, 0, 500000 };
        host.beats[0] = MakeBeats(positions);
        auto engine = std::make_unique<AnalysisEngine>();
        engine->mMemo = std::move(memo);
        engine->mKeepBeats = keepBeats;
        engine->Analyse(0xFFFFFFFF, &host, {}, { 0, 0 }, { 0, 450000 }, p);
        return engine;
    };
    const AnalysisParameters defaults = DefaultAnalysisParameters();
    AnalysisParameters narrower = DefaultAnalysisParameters();
    narrower.mMaxFrequency = 0.4;
    std::vector<int32_t> moved = at;
    moved[200] += 40;

    auto memo = std::make_shared<AnalysisMemo>();
    const auto first = analyse(at, defaults, memo);
    const struct {
        const char* what;
        const std::vector<int32_t>& beats;
        const AnalysisParameters& params;
    } cases[] = {
        { "the same beats and parameters", at, defaults },
        { "one beat moved", moved, defaults },
        { "another grid", at, narrower },
        { "the first beats again", at, defaults },
    };
    // An engine without a beat list matches the intervals it reads against the memo's instead of
    // keeping them: one beat moved makes it take those matched so far and read on for itself.
    for (const bool keepBeats : { true, false })
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (keepBeats ? ", a beat list" : ", no beat list"));
            const auto shared = analyse(c.beats, c.params, memo, keepBeats);
            const auto own = analyse(c.beats, c.params, nullptr);
            EXPECT_EQ(shared->mSpectrum.mPower, own->mSpectrum.mPower);
            EXPECT_EQ(shared->mSpectrum.mTotalPower, own->mSpectrum.mTotalPower);
            EXPECT_EQ(shared->mStats.mCount, own->mStats.mCount);
            EXPECT_EQ(shared->mStats.mMedianRR, own->mStats.mMedianRR);
            EXPECT_EQ(shared->mStats.mSumSqDeltaRR, own->mStats.mSumSqDeltaRR);
            EXPECT_EQ(shared->mSegments.mNumSegments, own->mSegments.mNumSegments);
            EXPECT_EQ(shared->mNormalCount, own->mNormalCount);
            EXPECT_EQ(shared->mEctopicCount, own->mEctopicCount);
            EXPECT_EQ(memo->Series()->mRR, own->mRR); // what the memo answers for next
        }
    EXPECT_EQ(first->mRR.size(), 398u);
    EXPECT_NE(analyse(moved, defaults, nullptr)->mSpectrum.mPower, first->mSpectrum.mPower);
}

// An engine read only for its parameters (a data-pad parameter's) keeps no beat list and no
// Poincare points, and computes what an engine that keeps them computes, whichever of the two
// filled the memo they share. The record is long enough for the lists to be given room by the
// beats still to come, and its heart speeds up halfway, so that the room first given falls short.
TEST(AnalysisEngine, AnEngineWithoutItsBeatListComputesTheSameParameters)
{
    FakeHost host;
    host.infos[0] = { 0.001, 0.0, 0.0, 0, 20000000 };
    std::vector<int32_t> at;
    for (int32_t i = 0, p = 0; i < 30000; ++i, p += i < 10000 ? 1000 : 400)
        at.push_back(p + static_cast<int32_t>(80.0 * std::sin(0.2 * i)));
    host.beats[0] = MakeBeats(at, { 17, 150, 20000 });
    const AnalysisParameters params = DefaultAnalysisParameters();
    auto analyse = [&](bool keepBeats, std::shared_ptr<AnalysisMemo> memo) {
        auto engine = std::make_unique<AnalysisEngine>();
        engine->mKeepBeats = keepBeats;
        engine->mMemo = std::move(memo);
        engine->Analyse(0xFFFFFFFF, &host, {}, { 0, 0 }, { 0, 19000000 }, params);
        return engine;
    };
    const auto reference = analyse(true, nullptr);
    // Every beat but the first two, once and in order, whatever room the lists were given.
    ASSERT_EQ(reference->mBeats.size(), at.size() - 2);
    for (std::size_t i = 0; i < reference->mBeats.size(); ++i)
        ASSERT_EQ(reference->mBeats[i].mOffset, at[i + 2]) << i;
    ASSERT_EQ(reference->mPoincarePoints.size(), reference->mRR.size());
    ASSERT_EQ(reference->mBeatTimes.size(), reference->mRR.size());
    for (std::size_t i = 0; i < reference->mRR.size(); ++i) {
        ASSERT_EQ(double { reference->mPoincarePoints[i].mRR }, reference->mRR[i]) << i;
        ASSERT_EQ(reference->mBeatTimes[i], 0.001 * reference->mPoincarePoints[i].mOffset) << i;
    }
    const auto sharedMemo = std::make_shared<AnalysisMemo>();
    const struct {
        const char* what;
        bool keepBeats;
        std::shared_ptr<AnalysisMemo> memo;
    } cases[] = {
        { "no beat list, no memo", false, nullptr },
        { "no beat list, fills the memo", false, sharedMemo },
        { "no beat list, answered by the memo", false, sharedMemo },
        { "a beat list, answered by a memo filled without one", true, sharedMemo },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto engine = analyse(c.keepBeats, c.memo);
        EXPECT_EQ(engine->mBeats.size(), c.keepBeats ? reference->mBeats.size() : 0u);
        EXPECT_EQ(engine->mPoincarePoints.size(), c.keepBeats ? reference->mPoincarePoints.size() : 0u);
        if (!c.keepBeats && c.memo) {
            // Its intervals are the memo's: it holds none of its own.
            EXPECT_EQ(engine->mRR.capacity() + engine->mBeatTimes.capacity(), 0u);
            EXPECT_EQ(c.memo->Series()->mRR, reference->mRR);
            EXPECT_EQ(c.memo->Series()->mBeatTimes, reference->mBeatTimes);
        } else {
            EXPECT_EQ(engine->mRR, reference->mRR);
            EXPECT_EQ(engine->mBeatTimes, reference->mBeatTimes);
        }
        EXPECT_EQ(engine->mNormalCount, reference->mNormalCount);
        EXPECT_EQ(engine->mEctopicCount, reference->mEctopicCount);
        EXPECT_EQ(engine->mStats.mCount, reference->mStats.mCount);
        EXPECT_EQ(engine->mStats.mSumRR, reference->mStats.mSumRR);
        EXPECT_EQ(engine->mStats.mMedianRR, reference->mStats.mMedianRR);
        EXPECT_EQ(engine->mSegments.mNumSegments, reference->mSegments.mNumSegments);
        EXPECT_EQ(engine->mSpectrum.mPower, reference->mSpectrum.mPower);
        EXPECT_EQ(engine->mSpectrum.mTotalPower, reference->mSpectrum.mTotalPower);
        EXPECT_EQ(engine->mMinRR, reference->mMinRR);
        EXPECT_EQ(engine->mMaxRR, reference->mMaxRR);
    }
}

TEST(AnalysisEngine, RangeWordsNeverWalkPastTheRecordCount)
{
    struct Case {
        RecordPosition start, end;
        std::vector<int32_t> opened;
    };
    const Case cases[] = {
        { { 0, 0 }, { 0x7FFFFFFF, 0x7FFFFFFF }, { 0, 1, 2 } }, // end not set
        { { 0, 0 }, { 0x7FFFFFFE, 500 }, { 0, 1, 2 } }, // the last record
        { { 0x7FFFFFFF, 0x7FFFFFFF }, { 0x7FFFFFFF, 0x7FFFFFFF }, { 0, 1, 2 } },
        { { 1, 0 }, { 1, 2000 }, { 1 } },
        { { 2, 0 }, { 9, 0 }, { 2 } },
    };
    for (const Case& c : cases) {
        FakeHost host;
        host.records = 3;
        for (int r = 0; r < 3; ++r)
            host.infos[r] = { 0.001, 10.0 * r, 0.0, 0, 10000 };
        AnalysisEngine engine;
        engine.Analyse(0xFFFFFFFF, &host, {}, c.start, c.end, DefaultAnalysisParameters());
        EXPECT_EQ(host.opened, c.opened);
    }
}

TEST(AnalysisEngine, BeatTimeSubtractsTheBaseOnce)
{
    const RecordInfo info { 0.002, 50.0, 1.0, 100, 10000 };
    EXPECT_DOUBLE_EQ(TimeOfPosition(info, 100), 49.0);
    EXPECT_DOUBLE_EQ(TimeOfPosition(info, 600), 50.0);
}

TEST(AnalysisEngine, OnlineAddsBeatsAndComputesOneSpectrumPerBlock)
{
    FakeHost host;
    host.infos[0] = { 0.001, 0.0, 0.0, 0, 0 };
    auto* online = new ListEvents({}, 0, true);
    online->AddRef();
    host.online = online;
    AnalysisEngine engine;
    AnalysisParameters params = DefaultAnalysisParameters();
    ASSERT_TRUE(engine.StartOnline(&host, {}, 0, 0, params));
    EXPECT_EQ(engine.Analyse(0xFFFFFFFF, &host, {}, { 0, 0 }, { 0, 0 }, params), 0u); // refused while online
    EXPECT_EQ(engine.ProcessOnline(), 1); // nothing yet

    std::vector<int32_t> at;
    for (int i = 0; i < 40; ++i)
        at.push_back(500 + 800 * i + (i % 3) * 20);
    const auto beats = MakeBeats(at);
    for (std::size_t i = 0; i < 30; ++i)
        online->Add(beats[i]);
    EXPECT_EQ(engine.ProcessOnline(), 0);
    // The second beat (NaN delta-RR) is neither in the beats nor in the series, as in the batch.
    EXPECT_EQ(engine.mBeats.size(), 28u);
    EXPECT_EQ(engine.mRR.size(), 28u);
    EXPECT_EQ(engine.mStats.mCount, 28u);
    EXPECT_EQ(engine.mSpectrumUpdates, 1u);
    for (std::size_t i = 30; i < 40; ++i)
        online->Add(beats[i]);
    EXPECT_EQ(engine.ProcessOnline(), 0);
    EXPECT_EQ(engine.mSpectrumUpdates, 2u);
    EXPECT_EQ(engine.mRR.size(), 38u);

    // The online spectrum equals the batch spectrum of the same series.
    Spectrum batch;
    ComputeSpectrum(batch, 0xFF, engine.mRR, engine.mBeatTimes, params);
    ASSERT_EQ(batch.mPower.size(), engine.mSpectrum.mPower.size());
    EXPECT_EQ(batch.mPower, engine.mSpectrum.mPower);
    EXPECT_EQ(batch.mLFPower, engine.mSpectrum.mLFPower);
    engine.StopOnline();
    online->Release();
}

TEST(AnalysisEngine, DocumentSettingsGiveRangeAndParameters)
{
    FakeHost host;
    host.records = 3;
    for (int r = 0; r < 3; ++r) {
        host.infos[r] = { 0.001, 10.0 * r, 0.0, 0, 10000 };
        host.beats[r] = MakeBeats({ 100, 900, 1700, 2600, 3400 });
    }
    auto* settings = new Settings();
    settings->AddRef();
    AnalysisEngine engine;
    EXPECT_EQ(engine.Analyse(0xFFFFFFFF, &host, {}, nullptr), 0u);
    settings->mRangeStart.mRecord = 1;
    settings->mRangeStart.mOffset = 0;
    settings->mRangeEnd.mRecord = kLastRecord;
    settings->mRangeEnd.mOffset = 0x7FFFFFFF;
    EXPECT_EQ(engine.Analyse(0xFFFFFFFF, &host, {}, settings), 6u);
    EXPECT_EQ(host.opened, (std::vector<int32_t> { 1, 2 }));
    EXPECT_DOUBLE_EQ(engine.mBeatTimes.front(), 10.0 + 1.7);
    settings->Release();
}

TEST(AnalysisEngine, ResetAndPartialAnalysis)
{
    AnalysisEngine engine;
    EXPECT_EQ(engine.mMinRR, 0.8);
    engine.Reset();
    EXPECT_TRUE(std::isnan(engine.mMinRR) && std::isnan(engine.mMaxComplexity));
    FakeHost host;
    host.infos[0] = { 0.001, 0.0, 0.0, 0, 10000 };
    host.beats[0] = MakeBeats({ 100, 900, 1700, 2600, 3400 });
    EXPECT_EQ(engine.Analyse(0xFF000000, &host, {}, { 0, 0 }, { 0, 0x7FFFFFFF }, DefaultAnalysisParameters()), 0u);
    EXPECT_EQ(engine.Analyse(0xFFFFFFFF, &host, {}, { 0, 0 }, { 0, 0x7FFFFFFF }, DefaultAnalysisParameters()), 3u);
    // Bits 0-23 only: the series stay, only the statistics are recomputed.
    host.opened.clear();
    EXPECT_EQ(engine.Analyse(0x10000, &host, {}, { 0, 0 }, { 0, 0x7FFFFFFF }, DefaultAnalysisParameters()), 3u);
    EXPECT_TRUE(host.opened.empty());
}

} // namespace
