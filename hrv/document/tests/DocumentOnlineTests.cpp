// The HRV document's online data sink: neutral with online mode off, the question on
// discontinuous sampling, the record end, an online run against the offline analysis of the same
// range, the settled beats the host hands out while sampling, and the fiducial channel's event
// source.
#include "hrv/document/tests/DocumentFixture.h"

#include <cmath>
#include <cstring>

using namespace DocumentFixture;

namespace {
// The first `first` seconds of record 100 with the sampled record after them as a second
// recorded record: what an online play into the first records.
std::shared_ptr<Recording> RecordedWith(double first, const Recording& sampled)
{
    auto both = Mitdb100(first);
    both->AddRecord(both->records[0].interval, first);
    for (int c = 0; c < both->ChannelCount(); ++c) {
        std::vector<float> values(static_cast<std::size_t>(sampled.records[0].length));
        sampled.records[0].channels[static_cast<std::size_t>(c)].Read(0, values);
        both->records[1].channels[static_cast<std::size_t>(c)].Append(values);
    }
    both->records[1].length = sampled.records[0].length;
    return both;
}
} // namespace

TEST_F(DocumentTest, OnlineSinkWithTheFlagOffIsNeutral)
{
    HostAndDocument hd(Mitdb100(30));
    IOnlineDataSink* sink = hd.doc->OnlineSink();
    WORD verdict = 0;
    EXPECT_EQ(sink->MaySamplingStart(nullptr, &verdict), 0);
    EXPECT_EQ(verdict, 0xFFFF);
    EXPECT_EQ(sink->RecordStart(1, 0, 1), 0);
    EXPECT_EQ(sink->NewData(), 0);
    EXPECT_EQ(sink->RecordEnd(), 0);
    EXPECT_EQ(sink->SamplingEnd(), 0);
    EXPECT_EQ(sink->SamplingFinished(), 0);
    EXPECT_TRUE(hd.recorded.updates.empty());
    DWORD value = 0;
    EXPECT_EQ(sink->GetValue13(&value), S_OK);
    EXPECT_EQ(value, 200u);
    EXPECT_EQ(sink->GetValue14(1, 2, 3, &value), S_OK);
    EXPECT_EQ(value, 0x80000000u);
    EXPECT_EQ(sink->Reserved9(), S_OK);
    EXPECT_EQ(sink->Reserved10(), E_NOTIMPL);
    EXPECT_EQ(sink->Reserved11(), E_NOTIMPL);
    EXPECT_EQ(sink->Reserved12(), S_OK);
}

TEST_F(DocumentTest, DiscontinuousSamplingAsksAndFollowsTheAnswer)
{
    for (int answer : { 0, 1, 2 }) {
        SCOPED_TRACE(answer);
        vx::host::ChildHostOptions options;
        options.messageBoxAnswer = answer;
        HostAndDocument hd(Mitdb100(30), options);
        hd.doc->GetSettings().mUseSelection = true;
        hd.host.hasSelection = true;
        hd.host.selectionStart = { 0, 0 };
        hd.host.selectionEnd = { 3600, 0 }; // ends before the data does
        hd.Command(kCmdAnalyse);
        hd.Command(kCmdOnlineMode);
        hd.TakeUpdates();
        WORD verdict = 0;
        const HRESULT hr = hd.doc->OnlineSink()->MaySamplingStart(nullptr, &verdict);
        EXPECT_EQ(std::count_if(hd.recorded.log.begin(), hd.recorded.log.end(),
                      [](const std::string& l) { return l.rfind("messagebox HRV 00002031 800B0004", 0) == 0; }),
            1);
        // 0: the host cannot show it, which counts as OK.
        const bool ok = answer != 2;
        EXPECT_EQ(verdict, ok ? 0xFFFF : 0);
        EXPECT_EQ(hr, ok ? 0 : 1);
        EXPECT_EQ(hd.doc->GetSettings().HasValidRange(), !ok);
        const std::vector<std::pair<DWORD, DWORD>> cleared { Changing(5) };
        const std::vector<std::pair<DWORD, DWORD>> none;
        EXPECT_EQ(hd.TakeUpdates(), ok ? cleared : none);
    }
}

TEST_F(DocumentTest, RecordEndWithoutNewIntervalsStillSendsChanged)
{
    HostAndDocument hd(Mitdb100(30));
    hd.Command(kCmdAnalyse);
    hd.Command(kCmdOnlineMode);
    // A record of nothing: the engine adds no interval.
    hd.host.GetRecording().AddRecord(hd.host.GetRecording().records[0].interval, 30.0);
    hd.host.GetRecording().samplingRecord = 1;
    hd.TakeUpdates();
    ASSERT_EQ(hd.doc->OnlineSink()->RecordStart(1, 0, 1), 0);
    EXPECT_EQ(hd.TakeUpdates(), (std::vector { Changing(0), Changed(0) })); // sampling starts
    EXPECT_EQ(hd.doc->OnlineSink()->RecordEnd(), 1);
    EXPECT_EQ(hd.TakeUpdates(), (std::vector { Changing(1), Changed(1) }));
}

TEST_F(DocumentTest, OnlineRunMatchesTheOfflineAnalysisOfTheSameRange)
{
    // Ten minutes recorded and analysed, then ten more sampled online into a second record.
    const double first = 600, second = 600;
    auto source = Mitdb100(second, first);
    HostAndDocument online(Mitdb100(first));
    online.Command(kCmdAnalyse);
    online.Command(kCmdOnlineMode);
    online.TakeUpdates();
    // The analysis follows the record block by block: the intervals after each block.
    std::vector<std::size_t> grown;
    online.host.options.online = [&](int, vx::host::ChildHostOptions::OnlineStep step) {
        if (step == vx::host::ChildHostOptions::OnlineStep::Block)
            grown.push_back(online.doc->Engine().mRR.size());
    };
    const std::size_t recorded = online.doc->Engine().mRR.size();
    ASSERT_TRUE(online.host.PlayOnline(*source, 0, 30.0));
    ASSERT_EQ(grown.size(), static_cast<std::size_t>(second / 30));
    EXPECT_TRUE(std::is_sorted(grown.begin(), grown.end()));
    // Beyond the settle time every block adds the intervals that settled in it.
    EXPECT_GT(grown[1], recorded);
    for (std::size_t i = 2; i < grown.size(); ++i)
        EXPECT_GT(grown[i], grown[i - 1]) << "block " << i;

    // The sequence the views hear: the analysis made ready for online data as sampling starts,
    // new data per block, the record end and the sampling end; the analysis is complete then, so
    // no re-analysis follows when sampling has finished.
    const auto updates = online.TakeUpdates();
    std::vector<std::pair<DWORD, DWORD>> expected { Changing(0), Changed(0) };
    for (int i = 0; i < second / 30; ++i)
        expected.insert(expected.end(), { Changing(3), Changed(3) });
    expected.insert(expected.end(), { Changing(1), Changed(1), Changing(2), Changed(2) });
    EXPECT_EQ(updates, expected);
    const Settings& s = online.doc->GetSettings();
    EXPECT_EQ(s.mRangeStart, (Position { 0, 0 }));
    EXPECT_EQ(s.mRangeEnd, (Position { 0x7FFFFFFF, kLastRecord }));

    // The same twenty minutes as two recorded records, analysed offline.
    HostAndDocument offline(RecordedWith(first, *source));
    offline.Command(kCmdAnalyse);

    const AnalysisEngine& a = online.doc->Engine();
    const AnalysisEngine& b = offline.doc->Engine();
    ASSERT_GT(b.mBeats.size(), 1200u);
    // The beat list is the classifier plot's points: the same beats online and offline. The
    // sampled record's second beat, whose delta-RR is NaN (a record starts without a previous
    // beat), is in neither.
    const auto fiducial = vx::integration::ReadBeats(offline.host.Engine(), L"HRV_vFID", 1, 0, 1 << 20);
    ASSERT_GE(fiducial.size(), 3u);
    ASSERT_TRUE(std::isnan(fiducial[1].mDeltaRR));
    const auto isSecond = [&](const BeatPoint& p) { return p.mRecord == 1 && p.mOffset == fiducial[1].mPosition; };
    EXPECT_TRUE(std::none_of(a.mBeats.begin(), a.mBeats.end(), isSecond));
    ASSERT_EQ(a.mBeats.size(), b.mBeats.size());
    for (std::size_t i = 0; i < a.mBeats.size(); ++i) {
        ASSERT_EQ(a.mBeats[i].mOffset, b.mBeats[i].mOffset) << i;
        ASSERT_EQ(a.mBeats[i].mRecord, b.mBeats[i].mRecord) << i;
        // The points are packed (28 bytes each): their doubles are copied out before comparing.
        const double rrA = a.mBeats[i].mRR, rrB = b.mBeats[i].mRR;
        const double complexityA = a.mBeats[i].mComplexity, complexityB = b.mBeats[i].mComplexity;
        ASSERT_DOUBLE_EQ(rrA, rrB) << i;
        ASSERT_EQ(complexityA, complexityB) << i;
    }
    EXPECT_EQ(a.mMinRR, b.mMinRR);
    EXPECT_EQ(a.mMaxRR, b.mMaxRR);
    EXPECT_EQ(a.mMinComplexity, b.mMinComplexity);
    EXPECT_EQ(a.mMaxComplexity, b.mMaxComplexity);
    ASSERT_EQ(a.mRR, b.mRR);
    ASSERT_EQ(a.mBeatTimes.size(), b.mBeatTimes.size());
    for (std::size_t i = 0; i < a.mBeatTimes.size(); ++i)
        EXPECT_NEAR(a.mBeatTimes[i], b.mBeatTimes[i], 1e-9);
    EXPECT_EQ(a.mNormalCount, b.mNormalCount);
    EXPECT_EQ(a.mEctopicCount, b.mEctopicCount);
    // Statistics: the online path adds the second record's intervals one by one to the sums of
    // the first record's batch.
    EXPECT_EQ(a.mStats.mCount, b.mStats.mCount);
    EXPECT_NEAR(a.mStats.mSumRR / a.mStats.mCount, b.mStats.mSumRR / b.mStats.mCount, 1e-12);
    EXPECT_NEAR(a.mStats.SDRR(), b.mStats.SDRR(), 1e-9);
    EXPECT_NEAR(a.mStats.SDSD(), b.mStats.SDSD(), 1e-9);
    EXPECT_NEAR(a.mStats.SD1(), b.mStats.SD1(), 1e-9);
    EXPECT_NEAR(a.mStats.SD2(), b.mStats.SD2(), 1e-9);
    EXPECT_EQ(a.mStats.mCountOverThreshold, b.mStats.mCountOverThreshold);
    EXPECT_EQ(a.mStats.mMedianRR, b.mStats.mMedianRR);
    // SDARR: the online segments continue the first record's and close at the sampling end.
    EXPECT_EQ(a.mSegments.mNumSegments, b.mSegments.mNumSegments);
    EXPECT_NEAR(a.mSegments.mSumOfMeans, b.mSegments.mSumOfMeans, 1e-12);
    EXPECT_NEAR(a.mSegments.mM2OfMeans, b.mSegments.mM2OfMeans, 1e-12);
    // The spectrum is recomputed over the whole series at the record end.
    ASSERT_EQ(a.mSpectrum.mPower.size(), b.mSpectrum.mPower.size());
    for (std::size_t i = 0; i < a.mSpectrum.mPower.size(); ++i)
        EXPECT_NEAR(a.mSpectrum.mPower[i], b.mSpectrum.mPower[i], 1e-9 * (1 + std::abs(b.mSpectrum.mPower[i])));
}

namespace {

// Reads the fiducial channel of the record being sampled after each block, as a view would.
class LiveReader final : public IOnlineDataSink {
public:
    LiveReader(ChildHostDocument& host, std::wstring channel)
        : mHost(host)
        , mChannel(std::move(channel))
    {
    }
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT MaySamplingStart(IUnknown**, WORD* verdict) override { return *verdict = 0xFFFF, S_OK; }
    HRESULT SamplingFinished() override { return S_OK; }
    HRESULT RecordStart(LONG, DWORD, WORD) override { return S_OK; }
    HRESULT RecordEnd() override { return S_OK; }
    HRESULT SamplingEnd() override { return S_OK; }
    HRESULT NewData() override
    {
        vx::hf::ChannelRef named;
        const int32_t record = mHost.GetRecording().samplingRecord;
        if (mHost.Document().LookUp(0, mChannel.c_str(), &named) != S_OK || record < 0)
            return S_OK;
        const ChannelRef fid { named.number, named.kind };
        IEnumEventEx* events = mHost.OpenEvents(fid, record, 0, 0x7FFFFFFF);
        if (!events)
            return S_OK;
        Read read { mHost.GetRecording().records[static_cast<std::size_t>(record)].length, {} };
        DWORD size = 0;
        events->GetRecordSize(&size);
        std::vector<std::byte> buffer(size * 8);
        for (;;) {
            DWORD count = 0;
            LONG next = 0;
            const HRESULT hr = events->Next(static_cast<DWORD>(buffer.size()), -1, buffer.data(), &count, &next);
            for (DWORD i = 0; i < count; ++i) {
                FiducialEvent e;
                std::memcpy(&e, buffer.data() + i * size, std::min<std::size_t>(size, sizeof e));
                read.events.push_back(e);
            }
            if (hr != S_OK || count == 0)
                break;
        }
        events->Release();
        reads.push_back(std::move(read));
        return S_OK;
    }
    HRESULT Reserved9() override { return S_OK; }
    HRESULT Reserved10() override { return S_OK; }
    HRESULT Reserved11() override { return S_OK; }
    HRESULT Reserved12() override { return S_OK; }
    HRESULT GetValue13(DWORD*) override { return S_OK; }
    HRESULT GetValue14(DWORD, DWORD, DWORD, DWORD*) override { return S_OK; }

    struct Read {
        int64_t length; // samples in the record when read
        std::vector<FiducialEvent> events;
    };
    std::vector<Read> reads;

private:
    ChildHostDocument& mHost;
    std::wstring mChannel;
};

} // namespace

// Analyze while Sampling turned on in the middle of a record being sampled: no record start
// followed it, so the analysis shows what it had until sampling ends, and then the analysis of
// the whole range, both records, as an analysis of them recorded gives it.
TEST_F(DocumentTest, OnlineModeTurnedOnDuringARecordAnalysesTheWholeRangeWhenSamplingEnds)
{
    const double first = 300, second = 300;
    auto source = Mitdb100(second, first);
    HostAndDocument online(Mitdb100(first));
    online.Command(kCmdAnalyse);
    const std::size_t recorded = online.doc->Engine().mRR.size();
    int blocks = 0;
    std::vector<std::size_t> during;
    online.host.options.online = [&](int, vx::host::ChildHostOptions::OnlineStep step) {
        if (step != vx::host::ChildHostOptions::OnlineStep::Block)
            return;
        if (++blocks == 3)
            online.Command(kCmdOnlineMode);
        else if (blocks > 3)
            during.push_back(online.doc->Engine().mRR.size());
    };
    ASSERT_TRUE(online.host.PlayOnline(*source, 0, 30.0));
    ASSERT_FALSE(during.empty());
    for (std::size_t n : during)
        EXPECT_EQ(n, recorded) << "the analysis changed while no record was followed";

    HostAndDocument offline(RecordedWith(first, *source));
    offline.Command(kCmdAnalyse);
    const AnalysisEngine& a = online.doc->Engine();
    const AnalysisEngine& b = offline.doc->Engine();
    ASSERT_GT(b.mRR.size(), recorded + 20);
    EXPECT_EQ(a.mRR, b.mRR);
    EXPECT_EQ(a.mBeats.size(), b.mBeats.size());
    EXPECT_EQ(a.mStats.mCount, b.mStats.mCount);
    EXPECT_EQ(a.mStats.mMedianRR, b.mStats.mMedianRR);
}

TEST_F(DocumentTest, WhileSamplingTheHostHandsOutOnlySettledBeats)
{
    const double first = 120, second = 180;
    auto source = Mitdb100(second, first);
    HostAndDocument hd(Mitdb100(first));
    hd.Command(kCmdAnalyse);
    hd.Command(kCmdOnlineMode);
    LiveReader reader(hd.host, hd.doc->Detector().StageName(7));
    ASSERT_EQ(hd.host.Document().AddSink(&reader), S_OK);
    ASSERT_TRUE(hd.host.PlayOnline(*source, 0, 20.0));
    hd.host.Document().RemoveSink(&reader);

    // What the record holds at the end, read anew.
    const auto finished = vx::integration::ReadBeats(hd.host.Engine(), hd.doc->Detector().StageName(7), 1, 0, 1 << 20);
    ASSERT_GT(finished.size(), 150u);
    ASSERT_EQ(reader.reads.size(), 9u);
    const auto settle = static_cast<int64_t>(10.0 / source->records[0].interval);
    std::size_t previous = 0;
    for (const auto& read : reader.reads) {
        // Every beat handed out lies at least the settle time behind the data, and is the beat
        // the finished record has there: later samples did not change it.
        ASSERT_LE(read.events.size(), finished.size());
        EXPECT_GE(read.events.size(), previous);
        previous = read.events.size();
        for (std::size_t i = 0; i < read.events.size(); ++i) {
            EXPECT_LT(read.events[i].mPosition, read.length - settle);
            ASSERT_EQ(read.events[i].mPosition, finished[i].mPosition) << i;
            EXPECT_EQ(std::isnan(read.events[i].mRR), std::isnan(finished[i].mRR));
            if (!std::isnan(finished[i].mRR)) {
                EXPECT_DOUBLE_EQ(read.events[i].mRR, finished[i].mRR);
            }
        }
    }
    EXPECT_GT(previous, finished.size() - 20); // the last read trails the end by the settle time
}

TEST_F(DocumentTest, LiveEventSourceFindsClonesAndReportsItsTimeBase)
{
    HostAndDocument hd(Mitdb100(60));
    ASSERT_EQ(hd.Command(kCmdAnalyse), S_OK);
    vx::hf::ChannelRef named;
    ASSERT_EQ(hd.host.Document().LookUp(0, L"HRV_vFID", &named), S_OK);
    const ChannelRef fid { named.number, named.kind };
    IEnumEventEx* events = hd.host.OpenEvents(fid, 0, 0, 0x7FFFFFFF);
    ASSERT_NE(events, nullptr);

    // Every position, read straight through.
    ULONG size = 0;
    ASSERT_EQ(events->GetRecordSize(&size), S_OK);
    ASSERT_GE(size, sizeof(int32_t));
    std::vector<LONG> positions;
    std::vector<std::byte> buffer(size * 16);
    for (;;) {
        ULONG count = 0;
        LONG next = 0;
        const HRESULT hr = events->Next(static_cast<ULONG>(buffer.size()), -1, buffer.data(), &count, &next);
        for (ULONG i = 0; i < count; ++i) {
            int32_t p = 0;
            std::memcpy(&p, buffer.data() + i * size, sizeof p);
            positions.push_back(p);
        }
        if (hr != S_OK || count == 0)
            break;
    }
    ASSERT_GT(positions.size(), 50u);

    // Forward: the first event at or after the start; backward: the last one before it.
    const std::size_t k = positions.size() / 2;
    LONG at = 0;
    ASSERT_EQ(events->Find(0, positions[k] - 1, 0, 0x7FFFFFFF), S_OK);
    ASSERT_EQ(events->GetPosition(&at), S_OK);
    EXPECT_EQ(at, positions[k]);
    ASSERT_EQ(events->Find(1, positions[k] + 1, 0, 0x7FFFFFFF), S_OK);
    ASSERT_EQ(events->GetPosition(&at), S_OK);
    EXPECT_EQ(at, positions[k]);
    ASSERT_EQ(events->Find(1, positions[k], 0, 0x7FFFFFFF), S_OK);
    ASSERT_EQ(events->GetPosition(&at), S_OK);
    EXPECT_EQ(at, positions[k]);

    // A clone continues from the same place, independently.
    IEnumEventEx* copy = nullptr;
    ASSERT_EQ(events->Clone(&copy), S_OK);
    ULONG count = 0;
    LONG next = 0;
    ASSERT_EQ(copy->Next(size, -1, buffer.data(), &count, &next), S_OK);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(next, positions[k + 1]);
    ASSERT_EQ(events->GetPosition(&at), S_OK);
    EXPECT_EQ(at, positions[k]);
    copy->Release();

    vx::hf::RateRatio ratio;
    ASSERT_EQ(events->GetTimeBase(&ratio), S_OK);
    EXPECT_EQ(ratio.numerator, 1);
    EXPECT_EQ(ratio.denominator, 360);
    EXPECT_EQ(events->GetTimeBase(nullptr), E_POINTER);
    events->Release();
}

// Sampling into a document that has analysed nothing yet: the online path takes the histograms'
// bin width, the pRRx threshold and the spectrum's grid from the settings as sampling starts, so
// its histograms fill as the intervals come, and once sampling ends its median is the one an
// offline analysis of the same beats gives.
TEST_F(DocumentTest, OnlineSamplingFromNothingFillsTheHistogramsAndEndsOnTheOfflineMedian)
{
    const double seconds = 300;
    auto source = Mitdb100(seconds);
    // Into an empty record, analysed while it holds nothing.
    HostAndDocument online(Mitdb100(0));
    online.Command(kCmdAnalyse);
    online.Command(kCmdOnlineMode);
    const Settings& s = online.doc->GetSettings();
    ASSERT_TRUE(online.host.PlayOnline(*source, 0, 30.0));
    const AnalysisEngine& a = online.doc->Engine();
    ASSERT_GT(a.mRR.size(), 100u);

    HostAndDocument offline(Mitdb100(seconds));
    offline.Command(kCmdAnalyse);
    const AnalysisEngine& b = offline.doc->Engine();
    ASSERT_EQ(a.mRR, b.mRR); // the same beats sampled and recorded
    for (const auto& [online, offline] : { std::pair { &a.mStats.mRRHistogram, &b.mStats.mRRHistogram },
             std::pair { &a.mStats.mDeltaRRHistogram, &b.mStats.mDeltaRRHistogram } }) {
        EXPECT_EQ(online->mBinWidth, s.mHistogramBinWidth);
        EXPECT_EQ(online->mFirstBin, offline->mFirstBin);
        EXPECT_EQ(online->mCounts, offline->mCounts);
    }
    EXPECT_EQ(a.mStats.mThreshold, s.mPRRThreshold);
    EXPECT_EQ(a.mStats.mCountOverThreshold, b.mStats.mCountOverThreshold);
    EXPECT_GT(a.mStats.mMedianRR, 0.5);
    EXPECT_EQ(a.mStats.mMedianRR, b.mStats.mMedianRR);
    ASSERT_EQ(a.mSpectrum.mPower.size(), static_cast<std::size_t>(s.mNumFrequencies));
    EXPECT_DOUBLE_EQ(a.mSpectrum.mFrequencyStep, b.mSpectrum.mFrequencyStep);
}
