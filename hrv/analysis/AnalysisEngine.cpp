#include "hrv/analysis/AnalysisEngine.h"

#include "hrv/core/Settings.h"
#include "ui/Input.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace HRV {

void EventReader::Open(vx::com::Ref<IEnumEventEx> events)
{
    mEvents = std::move(events);
    mEnded = false;
}

void EventReader::Close()
{
    mEvents.Reset();
}

bool EventReader::Fill(int32_t end, std::vector<FiducialEvent>& out)
{
    out.clear();
    if (!mEvents || mEnded)
        return false;
    DWORD size = 0;
    if (FAILED(mEvents->GetRecordSize(&size)) || size < 8)
        return false;
    mBuffer.resize(static_cast<std::size_t>(size) * 8);
    DWORD count = 0;
    LONG next = kEventEnd;
    const HRESULT hr = mEvents->Next(static_cast<DWORD>(mBuffer.size()), end, mBuffer.data(), &count, &next);
    if (FAILED(hr))
        return false;
    if (hr != S_OK)
        mEnded = true;
    count = std::min<DWORD>(count, 8);
    for (DWORD i = 0; i < count; ++i) {
        FiducialEvent e;
        std::memcpy(&e, mBuffer.data() + static_cast<std::size_t>(i) * size, std::min<std::size_t>(size, sizeof e));
        out.push_back(e);
    }
    return !out.empty();
}

bool AnalysisMemo::Recall(AnalysisEngine& engine, uint32_t what, double startTime, double endTime,
    const AnalysisParameters& settings, const std::shared_ptr<const IntervalSeries>& series) const
{
    std::lock_guard lock(mMutex);
    if (!mValid || what != mWhat || startTime != mStartTime || endTime != mEndTime || !(settings == mSettings))
        return false;
    // Intervals matched against the ones stored are those as long as nothing was stored since.
    if (series ? series != mSeries
               : engine.mRR != mSeries->mRR || engine.mDeltaRR != mSeries->mDeltaRR || engine.mRate != mSeries->mRate
                || engine.mBeatTimes != mSeries->mBeatTimes)
        return false;
    engine.mStats = mStats;
    engine.mSegments = mSegments;
    engine.mSpectrum = mSpectrum;
    return true;
}

void AnalysisMemo::Store(
    AnalysisEngine& engine, uint32_t what, double startTime, double endTime, const AnalysisParameters& settings)
{
    auto series = std::make_shared<IntervalSeries>();
    if (engine.mKeepBeats) {
        series->mRR = engine.mRR;
        series->mDeltaRR = engine.mDeltaRR;
        series->mRate = engine.mRate;
        series->mBeatTimes = engine.mBeatTimes;
    } else {
        series->mRR = std::move(engine.mRR);
        series->mDeltaRR = std::move(engine.mDeltaRR);
        series->mRate = std::move(engine.mRate);
        series->mBeatTimes = std::move(engine.mBeatTimes);
        // The engine's intervals are the stored ones from now on.
        engine.mMatching = series;
        engine.mMatched = series->Size();
    }
    std::lock_guard lock(mMutex);
    mValid = true;
    mWhat = what;
    mStartTime = startTime;
    mEndTime = endTime;
    mSettings = settings;
    mSeries = std::move(series);
    mBeatCount = engine.mBeats.size();
    mStats = engine.mStats;
    mSegments = engine.mSegments;
    mSpectrum = engine.mSpectrum;
}

void AnalysisMemo::Presize(AnalysisEngine& engine) const
{
    std::lock_guard lock(mMutex);
    // An engine without a beat list matches its intervals against the stored ones instead.
    if (!mValid || !engine.mKeepBeats)
        return;
    const std::size_t intervals = mSeries->Size();
    engine.mBeats.reserve(mBeatCount);
    engine.mPoincarePoints.reserve(intervals);
    for (std::vector<double>* series : { &engine.mRR, &engine.mDeltaRR, &engine.mRate, &engine.mBeatTimes })
        series->reserve(intervals);
}

std::shared_ptr<const IntervalSeries> AnalysisMemo::Series() const
{
    std::lock_guard lock(mMutex);
    return mSeries;
}

AnalysisEngine::AnalysisEngine() = default;

void AnalysisEngine::Reset()
{
    mStats = IntervalStats();
    mSegments = SegmentStats();
    mSpectrum = Spectrum();
    mPoincarePoints.clear();
    mBeats.clear();
    mRR.clear();
    mDeltaRR.clear();
    mRate.clear();
    mBeatTimes.clear();
    mMatching.reset();
    mMatched = 0;
    mNormalCount = mEctopicCount = 0;
    const double nan = [] {
        const uint64_t bits = 0x7FF8600000000000ull;
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }();
    mMinRR = mMaxRR = mMinComplexity = mMaxComplexity = nan;
}

void AnalysisEngine::UpdateExtents(const BeatPoint& b)
{
    const auto widen = [](double& lo, double& hi, double v) {
        if (std::isnan(v))
            return;
        if (std::isnan(lo) || v < lo)
            lo = v;
        if (std::isnan(hi) || v > hi)
            hi = v;
    };
    widen(mMinRR, mMaxRR, b.mRR);
    widen(mMinComplexity, mMaxComplexity, b.mComplexity);
}

void AnalysisEngine::AddUsed(const FiducialEvent& e, int32_t record, double time)
{
    if (mKeepBeats)
        mPoincarePoints.push_back({ e.mRR - e.mDeltaRR, e.mRR, e.mBeatNumber, e.mPosition, record });
    if (mMatching) {
        const IntervalSeries& s = *mMatching;
        const std::size_t i = mMatched;
        if (i < s.Size() && s.mRR[i] == e.mRR && s.mDeltaRR[i] == e.mDeltaRR && s.mRate[i] == e.mRate
            && s.mBeatTimes[i] == time)
            ++mMatched;
        else
            StopMatching();
    }
    if (!mMatching) {
        mRR.push_back(e.mRR);
        mDeltaRR.push_back(e.mDeltaRR);
        mRate.push_back(e.mRate);
        mBeatTimes.push_back(time);
    }
    if ((e.mClass & 0xFF) != 0)
        ++mEctopicCount;
    else
        ++mNormalCount;
}

void AnalysisEngine::StopMatching()
{
    if (!mMatching)
        return;
    const IntervalSeries& s = *mMatching;
    const auto matched = static_cast<std::ptrdiff_t>(mMatched);
    // Room for as many as the memo holds: the intervals most often differ from them only late.
    const std::size_t room = std::max(mMatched, s.Size());
    const auto take = [&](std::vector<double>& own, const std::vector<double>& stored) {
        own.clear();
        own.reserve(room);
        own.assign(stored.begin(), stored.begin() + matched);
    };
    take(mRR, s.mRR);
    take(mDeltaRR, s.mDeltaRR);
    take(mRate, s.mRate);
    take(mBeatTimes, s.mBeatTimes);
    mMatching.reset();
    mMatched = 0;
}

namespace {

// Makes room in a full list for the rest of a record's walk: as many more items as those read so
// far promise over what is left of it (with a little to spare), at least an eighth more and at
// most as many again (what doubling gives). A long record's lists then end close to full instead
// of up to half empty. Without a position to judge by, the list doubles as usual.
template <typename T> void MakeRoom(std::vector<T>& list, std::size_t readHere, int64_t walked, int64_t left)
{
    constexpr std::size_t kSmall = 4096;
    const std::size_t size = list.size();
    if (size < list.capacity() || size < kSmall || readHere == 0 || walked <= 0 || left < 0)
        return;
    const double expected = static_cast<double>(readHere) * static_cast<double>(left) / static_cast<double>(walked);
    const double more = std::clamp(expected * 1.02 + 64.0, static_cast<double>(size / 8), static_cast<double>(size));
    list.reserve(size + static_cast<std::size_t>(more));
}

// Whether a beat joins the beat list (the classifier plot's points and the extents): a beat with
// a position, an RR and a delta-RR. The batch and the online path take the same beats, so that a
// sampled record plots as its analysis afterwards does; a record's second beat, whose delta-RR
// is NaN (a record starts without a previous beat), is left out by both.
bool TakesBeat(const FiducialEvent& e)
{
    return e.mPosition != kEventEnd && !std::isnan(e.mRR) && !std::isnan(e.mDeltaRR);
}

} // namespace

std::size_t AnalysisEngine::ReadRecord(
    IEngineRecording* host, const ChannelRef& channel, int32_t record, int32_t startOffset, int32_t endOffset)
{
    if (!host)
        return 0;
    auto events = vx::com::Ref<IEnumEventEx>::Adopt(host->OpenEvents(channel, record, startOffset, endOffset));
    if (!events)
        return 0;
    RecordInfo info;
    const bool haveInfo = host->GetRecordInfo(record, info);
    EventReader reader;
    reader.Open(std::move(events));
    std::size_t added = 0, beats = 0;
    // Where the walk of this record ends, for the room its lists are given.
    const int64_t walkEnd = haveInfo ? std::min<int64_t>(endOffset, info.mLength) : -1;
    std::vector<FiducialEvent> block;
    while (reader.Fill(endOffset, block)) {
        for (const FiducialEvent& e : block) {
            if (!TakesBeat(e))
                continue;
            const int64_t walked = int64_t(e.mPosition) - startOffset, left = walkEnd - e.mPosition;
            const BeatPoint beat { e.mRR, e.mComplexity, e.mBeatNumber, e.mPosition, record };
            if (mKeepBeats) {
                MakeRoom(mBeats, beats, walked, left);
                mBeats.push_back(beat);
            }
            ++beats;
            UpdateExtents(beat);
            if (e.IsUsed()) {
                if (mKeepBeats)
                    MakeRoom(mPoincarePoints, added, walked, left);
                for (std::vector<double>* series : { &mRR, &mDeltaRR, &mRate, &mBeatTimes })
                    MakeRoom(*series, added, walked, left);
                AddUsed(e, record, haveInfo ? TimeOfPosition(info, e.mPosition) : 0.0);
                ++added;
            }
        }
    }
    return added;
}

std::size_t AnalysisEngine::Analyse(uint32_t what, IEngineRecording* host, const ChannelRef& channel,
    RecordPosition start, RecordPosition end, const AnalysisParameters& settings)
{
    if (mOnline || (what & 0xFFFFFF) == 0 || !host)
        return 0;
    const int32_t count = host->RecordCount();
    // 0x7FFFFFFF: not set (the recording's start or end); 0x7FFFFFFE: the last record.
    if (start.mRecord == kEventEnd) {
        start.mRecord = 0;
        start.mOffset = 0;
    }
    if (end.mRecord == kEventEnd || end.mRecord == kEventEnd - 1 || end.mRecord >= count) {
        if (end.mRecord == kEventEnd || end.mRecord >= count)
            end.mOffset = kEventEnd;
        end.mRecord = count - 1;
    }
    start.mRecord = std::max(start.mRecord, 0);
    start.mOffset = std::max(start.mOffset, 0);
    if (what > 0xFFFFFF) {
        // The record walk of a full analysis runs under the wait cursor, restored on every way out.
        struct WaitCursor {
            int previous = vx::ui::SetCursor(vx::ui::IDC_WAIT);
            ~WaitCursor() { vx::ui::SetCursor(previous); }
        } wait;
        Reset();
        if (mMemo) {
            mMemo->Presize(*this);
            if (!mKeepBeats)
                mMatching = mMemo->Series();
        }
        for (int32_t r = start.mRecord; r <= end.mRecord && r < count; ++r)
            ReadRecord(
                host, channel, r, r == start.mRecord ? start.mOffset : 0, r == end.mRecord ? end.mOffset : kEventEnd);
        // Fewer intervals than the memo holds: the engine holds them itself.
        if (mMatching && mMatched != mMatching->Size())
            StopMatching();
        // The lists grew by doubling while the records were read, and hold what they hold now
        // until the next analysis: a list more than a fifth of whose room is unused gives it back
        // (a list nearly full is left as it is, its copy would cost more than it frees).
        const auto fit = [](auto& list) {
            if (list.capacity() - list.size() > list.size() / 4)
                list.shrink_to_fit();
        };
        for (std::vector<double>* series : { &mRR, &mDeltaRR, &mRate, &mBeatTimes })
            fit(*series);
        fit(mPoincarePoints);
        fit(mBeats);
    }
    RecordInfo first, last;
    double startTime = 0, endTime = 0;
    if (count > 0 && host->GetRecordInfo(start.mRecord, first))
        startTime = TimeOfPosition(first, start.mOffset);
    if (count > 0 && end.mRecord >= 0 && host->GetRecordInfo(end.mRecord, last)) {
        // The end of the record when the range runs to it.
        const auto endOffset = static_cast<int32_t>(std::min<int64_t>(end.mOffset, last.mLength));
        endTime = TimeOfPosition(last, endOffset);
    }
    if (mMemo && mMemo->Recall(*this, what, startTime, endTime, settings, mMatching))
        return UsedCount();
    // Computed from intervals of its own.
    StopMatching();
    mStats.Compute(what, mRR, mDeltaRR, mRate, settings);
    mSegments.Compute(what, mRR, mBeatTimes, startTime, endTime, settings);
    ComputeSpectrum(mSpectrum, what & 0xFF, mRR, mBeatTimes, settings);
    const std::size_t used = mRR.size();
    if (mMemo)
        mMemo->Store(*this, what, startTime, endTime, settings);
    return used;
}

std::size_t AnalysisEngine::Analyse(
    uint32_t what, IEngineRecording* host, const ChannelRef& channel, const Settings* settings)
{
    if (!settings)
        return 0;
    return Analyse(what, host, channel, { settings->mRangeStart.mRecord, settings->mRangeStart.mOffset },
        { settings->mRangeEnd.mRecord, settings->mRangeEnd.mOffset }, AnalysisParametersFrom(*settings));
}

void AnalysisEngine::PrepareOnline(
    IEngineRecording* host, const ChannelRef& fiducialChannel, const AnalysisParameters& settings)
{
    mRecording = host;
    mFiducialChannel = fiducialChannel;
    mSettings = settings;
    // Bins already counted stay as they are: a new width would put their counts in other places.
    for (Histogram* h : { &mStats.mRRHistogram, &mStats.mDeltaRRHistogram })
        if (h->mCounts.empty())
            h->mBinWidth = settings.mHistogramBinWidth;
    mStats.mThreshold = settings.mPRRThreshold;
    mSpectrum.SetGrid(settings.mMaxFrequency, settings.mNumFrequencies);
}

bool AnalysisEngine::StartOnline(IEngineRecording* host, const ChannelRef& channel, int32_t record, int32_t position,
    const AnalysisParameters& settings)
{
    if (!host)
        return false;
    StopMatching(); // the intervals sampled from now on follow the engine's own
    mRecording = host;
    mFiducialChannel = channel;
    mSettings = settings;
    if (!host->GetSampledRecordInfo(record, mRecordInfo))
        return false;
    mTimeBase = mRecordInfo.mStartTime - mRecordInfo.mTimeOffset;
    mSegments.mSegmentLength = settings.mSDARRAveraging;
    mSegments.mSegmentEnd = mTimeBase + settings.mSDARRAveraging;
    auto events = vx::com::Ref<IEnumEventEx>::Adopt(host->OpenEvents(channel, record, position, mReaderEnd));
    if (!events)
        return false;
    mReader.Open(std::move(events));
    mOnline = true;
    return true;
}

void AnalysisEngine::StopOnline()
{
    mReader.Close();
    mOnline = false;
    mRecording = nullptr;
}

int AnalysisEngine::ProcessOnline()
{
    if (!mOnline || !mRecording)
        return 1;
    bool added = false;
    std::vector<FiducialEvent> block;
    while (mOnline && mReader.IsOpen() && mReader.Fill(mReaderEnd, block)) {
        for (const FiducialEvent& e : block) {
            if (!TakesBeat(e))
                continue;
            const int32_t record = mRecording->SampledRecord();
            const BeatPoint beat { e.mRR, e.mComplexity, e.mBeatNumber, e.mPosition, record };
            if (mKeepBeats)
                mBeats.push_back(beat);
            UpdateExtents(beat);
            if (e.IsUsed()) {
                const double time
                    = (static_cast<double>(e.mPosition) - mRecordInfo.mBase) * mRecordInfo.mInterval + mTimeBase;
                AddUsed(e, record, time);
                mStats.AddInterval(e.mRR, e.mDeltaRR, e.mRate);
                mSegments.AddInterval(e.mRR, time);
                added = true;
            }
        }
    }
    // One spectrum for the whole block of new data: recomputing it per beat would make a long
    // online session quadratic in its beats.
    if (added) {
        ComputeSpectrum(mSpectrum, 0xFF, mRR, mBeatTimes, mSettings);
        ++mSpectrumUpdates;
    }
    return added ? 0 : 1;
}

} // namespace HRV
