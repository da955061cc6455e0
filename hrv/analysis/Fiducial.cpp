/*
 * Carries out the fiducial detection declared in the header: adapters that keep beat numbers and
 * read user marks through document interfaces, argument parsing and source opening, and the
 * step-wise detector. Step asks NextCandidate for the next detected peak; NextCandidate runs
 * FindPeak over reference events and drops peaks the user removed (mark set 1). Step then puts
 * earlier user-added beats (set 0) ahead of that peak, fills in RR, delta-RR, Hjorth values and
 * class, and moves the state on. All running positions live in FiducialState, so stepping can
 * resume from any copied state. OpenSources must succeed before a step reads samples.
 */
#include "hrv/analysis/Fiducial.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "hrv/stats/DurationTies.h"

namespace HRV {

namespace {

bool Finite(double v)
{
    return std::isfinite(v);
}

} // namespace

BeatNumberCache::BeatNumberCache(IEventIdCache* cache)
    : mCache(cache)
{
}

// With the document cache, the number is the cache's id for the record, and 0 when GetId returns
// anything but S_OK; without it, the local map, with 0 for a record never raised.
int32_t BeatNumberCache::Get(int32_t record) const
{
    if (mCache) {
        DWORD id = 0;
        return mCache->GetId(record, &id) == S_OK ? static_cast<int32_t>(id) : 0;
    }
    auto it = mNumbers.find(record);
    return it == mNumbers.end() ? 0 : it->second;
}

// Only raises: a number at or below the stored one is ignored, so running a stretch again from an
// earlier state never lowers a record's count.
void BeatNumberCache::Raise(int32_t record, int32_t number)
{
    if (number <= Get(record))
        return;
    if (mCache)
        mCache->SetId(record, static_cast<DWORD>(number));
    else
        mNumbers[record] = number;
}

UserEventMarks::UserEventMarks(IUserEventData* data)
    : mData(data)
{
}

bool UserEventMarks::FirstAtOrAfter(int set, int32_t record, int32_t offset, int32_t& found) const
{
    if (!mData)
        return false;
    Position from;
    from.mRecord = record;
    from.mOffset = offset;
    Position at;
    // A mark found in a later record counts as none, so the answer never leaves the record asked
    // about.
    if (mData->FindAtOrAfter(&from, static_cast<DWORD>(set), &at) != S_OK || at.mRecord != record)
        return false;
    found = at.mOffset;
    return true;
}

// A failed extraction makes every later one fail too, so the single check after the last read
// catches a short or malformed text anywhere; the rectangle is read only while the stream is still
// good.
bool FiducialParams::Read(std::wistream& in, std::string& error)
{
    double window, polarity, rrMin, rrMax, ffMin, ffMax;
    in >> window >> polarity >> rrMin >> rrMax >> ffMin >> ffMax;
    // The range: start record, start offset, end record, end offset, each rounded to a whole
    // number; negative starts mean 0 and negative ends the end.
    int32_t rect[4];
    if (!in.fail())
        EEH3::ReadIntRect(in, rect);
    double exclude;
    in >> exclude;
    if (in.fail()) {
        error = "Fiducial: the parameters do not read as eleven numbers";
        return false;
    }
    // A width that is not a positive finite number would make an empty or negative window.
    if (!(window > 0) || !Finite(window)) {
        error = "Fiducial: the width must be a positive finite number of seconds";
        return false;
    }
    if (polarity != 0 && polarity != 1) {
        error = "Fiducial: the type must be 0 (maximum) or 1 (minimum)";
        return false;
    }
    // exclude may be infinite but not NaN; any value above 0 turns exclusion on.
    if (!Finite(rrMin) || !Finite(rrMax) || !Finite(ffMin) || !Finite(ffMax) || std::isnan(exclude)) {
        error = "Fiducial: the RR and form-factor limits must be finite numbers";
        return false;
    }
    mWindow = window;
    mPolarity = static_cast<int32_t>(polarity);
    mRRMin = rrMin;
    mRRMax = rrMax;
    mComplexityMin = ffMin;
    mComplexityMax = ffMax;
    mStartOffset = rect[0];
    mStartRecord = rect[1];
    mEndOffset = rect[2];
    mEndRecord = rect[3];
    // All four limits 0: the whole recording.
    if (mStartRecord == 0 && mStartOffset == 0 && mEndRecord == 0 && mEndOffset == 0)
        mEndRecord = mEndOffset = kEventEnd;
    mExcludeEctopics = exclude > 0;
    // The window in samples depends on the sample interval, so it stays 0 until OpenSources
    // derives it.
    mWindowSamples = 0;
    return true;
}

void FiducialParams::Write(std::wostream& out) const
{
    out << mWindow << L' ' << mPolarity << L' ' << mRRMin << L' ' << mRRMax << L' ' << mComplexityMin << L' '
        << mComplexityMax << L' ' << mStartRecord << L' ' << mStartOffset << L' ' << mEndRecord << L' ' << mEndOffset
        << L' ' << (mExcludeEctopics ? L"1.0" : L"0.0");
}

// The reference events are opened only once the signal has opened, and both are limited to the
// signal's length. Example: width 0.08 s at dt 0.002 s gives 0.08 / 0.002 + 0.5 = 40.5, which
// truncates to 40 samples; a width under half a sample still yields 1.
bool FiducialParams::OpenSources(IUnknown* const* sources, ULONG count, double dt, int32_t record, std::string& error)
{
    ClearSources();
    if (count >= 2 && sources) {
        mSignal = EEH3::CursorHandle(OpenSamples(sources[0], mSignalLength, mSignalGrowing, mSignalInterval));
        if (mSignal)
            mReference = EEH3::CursorHandle(OpenEvents<KELEventBase>(sources[1], mSignalLength));
    }
    if (!mSignal || !mReference) {
        error = "Fiducial: needs a sampled signal and an event channel";
        ClearSources();
        return false;
    }
    if (!(dt > 0) || !Finite(dt))
        dt = mSignalInterval;
    const double samples = mWindow / dt + 0.5;
    // dt is checked again because the signal's own interval, used as the fallback, may itself be
    // zero; the cap keeps the window far below the 32-bit range that later position sums use.
    if (!(dt > 0) || !Finite(dt) || !(samples < static_cast<double>(std::numeric_limits<int32_t>::max() / 4))) {
        error = "Fiducial: the width is too large for the sample interval";
        ClearSources();
        return false;
    }
    mDt = dt;
    mWindowSamples = std::max(static_cast<int32_t>(samples), 1);
    mRecord = record;
    mHasSources = true;
    return true;
}

void FiducialParams::ClearSources()
{
    mSignal = {};
    mReference = {};
    mSignalLength = 0;
    mSignalGrowing = false;
    mSignalInterval = 0.0;
    mHasSources = false;
}

FiducialState FiducialAlgorithm::Initial(const Params& p, int32_t start)
{
    FiducialState s;
    // Clipping to one below kEventEnd keeps kEventEnd free to mean "no position".
    s.mDataEnd = static_cast<int32_t>(std::min<int64_t>(p.mSignalLength, kEventEnd - 1));
    s.mNext = start;
    s.mSearchEnd = start;
    s.mReferencePosition = start;
    return s;
}

// GetLength answering S_FALSE marks a signal that is still growing. While it grows, the usable end
// stays a window plus one sample short: 10000 samples with a 40-sample window give 9959, and the
// result is never below 0.
int32_t FiducialAlgorithm::SettledEnd(Params& p, bool& growing)
{
    LONG now = 0;
    const HRESULT hr = p.mSignal ? p.mSignal->GetLength(&now) : E_FAIL;
    if (SUCCEEDED(hr) && now >= 0) {
        p.mSignalGrowing = hr == S_FALSE;
        if (now != p.mSignalLength) {
            // The record has grown: both cursors read up to its new end.
            p.mSignalLength = now;
            p.mSignal->SetLimit(now);
            p.mReference->SetLimit(static_cast<LONG>(std::min<int64_t>(now, kEventEnd - 1)));
        }
    }
    growing = p.mSignalGrowing;
    const int64_t length = std::min<int64_t>(p.mSignalLength, kEventEnd - 1);
    const int64_t settled = growing ? length - p.mWindowSamples - 1 : length;
    return static_cast<int32_t>(std::max<int64_t>(settled, 0));
}

int32_t FiducialAlgorithm::FindPeak(State& st, Params& p)
{
    // A peak found earlier but not yet consumed by Step is handed out again.
    if (st.mPendingPosition != kEventEnd)
        return st.mPendingPosition;
    const int32_t w = p.mWindowSamples;
    const int32_t h = w / 2;
    if (!p.mHasSources)
        return kEventEnd;
    int32_t ref = 0;
    // A reference event at or after the step's limit plus half a window has its whole window
    // after the limit: the search stops there, so that a stretch without beats is read no
    // further than the step goes.
    const int64_t bound = static_cast<int64_t>(p.mStepLimit) + h;
    // With a step limit, the reference cursor's read limit is narrowed and then restored. When no
    // event lies before the bound, the reference position jumps to the bound and the step limit is
    // returned, so a later step resumes from there.
    if (bound < st.mDataEnd) {
        p.mReference->SetReadLimit(static_cast<LONG>(bound));
        const bool found = NextEventAt(*p.mReference, st.mReferencePosition, ref);
        p.mReference->SetReadLimit(p.mReference->Limit());
        if (!found || ref >= bound) {
            st.mPendingPosition = kEventEnd;
            st.mProgress = false;
            st.mReferencePosition = std::max(st.mReferencePosition, static_cast<int32_t>(bound));
            return p.mStepLimit;
        }
    } else if (!NextEventAt(*p.mReference, st.mReferencePosition, ref) || ref >= st.mDataEnd) {
        st.mPendingPosition = kEventEnd;
        st.mProgress = false;
        st.mReferencePosition = st.mDataEnd;
        return kEventEnd; // the reference events of the whole record have been read
    }
    st.mReferencePosition = ref + 1;
    const int32_t s = std::max(ref - h, 0);
    std::vector<float> window;
    // Reads w + 1 samples from half a window before the reference event, clipped at 0; with w = 40
    // and the event at 1000 that is 980 to 1020. Ties keep the earliest sample.
    ReadSamples(*p.mSignal, s, static_cast<int64_t>(w) + 1, window);
    // An empty read returns the data end with progress set, which NextCandidate takes as the end
    // of the search.
    if (window.empty()) {
        st.mProgress = true;
        return st.mDataEnd;
    }
    std::size_t best = 0;
    for (std::size_t i = 1; i < window.size(); ++i)
        if (p.mPolarity == 1 ? window[i] < window[best] : window[i] > window[best])
            best = i;
    const int32_t f = s + static_cast<int32_t>(best);
    st.mProgress = true;
    if (f >= st.mDataEnd)
        return st.mDataEnd;
    // A peak before mSearchEnd lies inside the window already searched for the previous beat. Only
    // the search end is returned then, and nothing becomes pending.
    if (f >= st.mSearchEnd) {
        st.mPendingPosition = f;
        st.mPendingValue = window[best];
        st.mPendingOffset = f - ref;
        st.mSearchEnd = s + static_cast<int32_t>(window.size());
        return f;
    }
    return st.mSearchEnd; // a duplicate of the previous beat
}

// Loops until a usable answer comes. A pending peak that has a removal mark at exactly its
// position is dropped and the search restarts with pending cleared. A search that made progress
// but found only a duplicate goes on. Otherwise it returns the pending peak, the step limit, or an
// end position.
int32_t FiducialAlgorithm::NextCandidate(State& st, Params& p, bool restart)
{
    int32_t c = kEventEnd;
    for (;;) {
        if (restart) {
            st.mPendingPosition = kEventEnd;
            st.mProgress = false;
        }
        c = FindPeak(st, p);
        if (st.mPendingPosition != kEventEnd && p.mMarks) {
            int32_t removed = 0;
            if (p.mMarks->FirstAtOrAfter(1, p.mRecord, st.mPendingPosition, removed)
                && removed == st.mPendingPosition) {
                restart = true;
                continue;
            }
        }
        if (c < st.mDataEnd && st.mPendingPosition == kEventEnd && st.mProgress) {
            restart = false;
            continue;
        }
        return c;
    }
}

namespace {
// The first user-added beat after the last beat produced, or from offset 0 before any beat;
// kEventEnd without marks or when the record has none left.
int32_t NextUserBeat(const FiducialParams& p, const FiducialState& st)
{
    if (!p.mMarks)
        return kEventEnd;
    const int32_t from = st.mHasLast ? st.mLastPosition + 1 : 0;
    int32_t u = kEventEnd;
    if (!p.mMarks->FirstAtOrAfter(0, p.mRecord, from, u))
        return kEventEnd;
    return u;
}

uint32_t Classify(const FiducialParams& p, const FiducialEvent& e, uint32_t lastClass)
{
    // A missing RR, as on a record's first beat, or a missing complexity leaves the beat
    // unclassified.
    if (std::isnan(e.mRR) || std::isnan(e.mComplexity))
        return kClassUnclassified;
    uint32_t c = 0;
    // The box is closed: an RR that stands for an edge (a whole number of samples that the
    // division by the rate takes a hair past it) is inside, by the statistics' tie rule.
    if (ClearlyAbove(p.mRRMin, e.mRR) || ClearlyAbove(e.mRR, p.mRRMax))
        c |= kClassRROutside;
    if (e.mComplexity < p.mComplexityMin || e.mComplexity > p.mComplexityMax)
        c |= kClassComplexityOutside;
    const bool normal = (c & (kClassRROutside | kClassComplexityOutside)) == 0;
    // With exclusion on, the interval counts only for a beat inside both limits. Delta-RR also
    // needs the previous class's low eight bits clear. With exclusion off both count, delta-RR
    // only when it exists.
    if (!p.mExcludeEctopics || normal)
        c |= kClassIntervalUsable;
    if (!std::isnan(e.mDeltaRR) && (!p.mExcludeEctopics || (normal && (lastClass & 0xFF) == 0)))
        c |= kClassDeltaUsable;
    return c;
}
} // namespace

bool FiducialAlgorithm::Step(State& st, Params& p, Event& ev, int32_t limit)
{
    // The guard puts the step limit back to kEventEnd on every return path, so a limit never
    // outlives its step.
    struct StepLimit {
        Params& p;
        ~StepLimit() { p.mStepLimit = kEventEnd; }
    } restore { p };
    p.mStepLimit = limit;
    if (st.mStopped) {
        st.mNext = kEventEnd;
        return false;
    }
    if (p.mRecord < p.mStartRecord || p.mRecord > p.mEndRecord
        || (p.mRecord == p.mStartRecord && st.mDataEnd <= p.mStartOffset)) {
        st.mNext = kEventEnd;
        st.mStopped = true;
        return false;
    }
    if (st.mNext >= st.mDataEnd) {
        st.mNext = kEventEnd;
        st.mStopped = true;
        return false;
    }
    int32_t c = NextCandidate(st, p, false);
    const int32_t u = NextUserBeat(p, st);
    // A user beat is taken when it lies before the detected candidate. With the candidate at 1500
    // and a user mark at 1200, the beat comes at 1200 and the detected peak stays pending for the
    // next step.
    const bool user = u != kEventEnd && u < std::max(st.mHasLast ? st.mLastPosition + 1 : 0, c);
    const int32_t b = user ? u : st.mPendingPosition;
    bool produced = false;
    if (b != kEventEnd && b < st.mDataEnd) {
        ev = FiducialEvent();
        // Beats outside the start or end offsets are still produced and measured but keep beat
        // number 0. A record's first numbered beat continues from the previous record's highest
        // number in the cache.
        const bool afterStart = p.mRecord != p.mStartRecord || b >= p.mStartOffset;
        const bool beforeEnd = p.mRecord != p.mEndRecord || b < p.mEndOffset;
        if (afterStart && beforeEnd) {
            int32_t last = st.mLastBeatNumber;
            if (last == 0 && p.mNumbers)
                last = p.mNumbers->Get(p.mRecord - 1);
            ev.mBeatNumber = last + 1;
        }
        ev.mPosition = b;
        ev.mFraction = 0.0f;
        ev.mPeakOffset = user ? 0 : st.mPendingOffset;
        ev.mPeakValue = user ? 0.0 : st.mPendingValue;
        if (st.mMeasuring) {
            if (st.mHasLast) {
                // With beats at 1000 and 1400 and dt 0.002 s, RR is 0.8 s and the rate 1.25 per
                // second.
                ev.mRR = (static_cast<double>(b) - (static_cast<double>(st.mLastPosition) + st.mLastFraction)) * p.mDt;
                ev.mRate = 1.0 / ev.mRR;
            } else {
                ev.mRR = MissingValue();
                ev.mRate = MissingValue();
            }
            ev.mDeltaRR = std::isnan(ev.mRR) || std::isnan(st.mLastRR) ? MissingValue() : ev.mRR - st.mLastRR;
            MeasureComplexity(b, p, ev);
            ev.mClass = Classify(p, ev, st.mLastClass);
            if (user)
                ev.mClass |= kClassUserAdded;
        }
        if (ev.mBeatNumber != 0)
            st.mLastBeatNumber = ev.mBeatNumber;
        st.mHasLast = true;
        st.mLastPosition = b;
        st.mLastFraction = 0.0f;
        st.mLastRR = ev.mRR;
        st.mLastClass = ev.mClass;
        if (p.mNumbers && ev.mBeatNumber > p.mNumbers->Get(p.mRecord))
            p.mNumbers->Raise(p.mRecord, ev.mBeatNumber);
        // Only a detected beat consumes the pending peak and searches again; after a user beat the
        // detected peak is still waiting.
        if (!user)
            c = NextCandidate(st, p, true);
        produced = true;
    }
    const int32_t nextUser = NextUserBeat(p, st);
    // The next position is the earlier of the next user beat and the pending peak (or the
    // candidate), clipped to the data end. The state stops only when nothing is left and nothing
    // was produced.
    int32_t next = std::min(nextUser, st.mPendingPosition != kEventEnd ? st.mPendingPosition : c);
    if (next != kEventEnd)
        next = std::min(next, st.mDataEnd);
    st.mNext = next;
    if (next == kEventEnd && !produced)
        st.mStopped = true;
    return produced;
}

void FiducialAlgorithm::MeasureComplexity(int32_t position, Params& p, Event& ev)
{
    const int32_t w = p.mWindowSamples;
    const int32_t s = std::max(position - w / 2, 0);
    std::vector<float> x;
    ReadSamples(*p.mSignal, s, w, x);
    // The derivative's step is the signal's own sample interval.
    const double step = p.mSignalInterval > 0 ? p.mSignalInterval : p.mDt;
    // The smoothing length is 5% of the window, rounded: 40 samples give m = 2.
    const int m = static_cast<int>(w * 0.05 + 0.5);
    ComputeHjorth(m, step, x, ev.mActivity, ev.mMobility, ev.mComplexity);
}

// Central differences inside the vector and one-sided differences at both ends; false for fewer
// than two samples.
bool Derivative(double dt, const std::vector<float>& in, std::vector<float>& out)
{
    const std::size_t n = in.size();
    if (n < 2)
        return false;
    out.resize(n);
    out[0] = static_cast<float>((static_cast<double>(in[1]) - in[0]) / dt);
    for (std::size_t i = 1; i + 1 < n; ++i)
        out[i] = static_cast<float>((static_cast<double>(in[i + 1]) - in[i - 1]) / (2.0 * dt));
    out[n - 1] = static_cast<float>((static_cast<double>(in[n - 1]) - in[n - 2]) / dt);
    return true;
}

// A trailing average of length l. Its first l outputs all hold the mean of the first l inputs; a
// length of 0 or less acts as 1, and input shorter than l gives false.
bool MovingAverage(int length, const std::vector<float>& in, std::vector<float>& out)
{
    const std::size_t l = static_cast<std::size_t>(std::max(length, 1));
    if (in.size() < static_cast<std::size_t>(std::max(length, 0)) || in.size() < l)
        return false;
    out.resize(in.size());
    double sum = 0;
    for (std::size_t i = 0; i < l; ++i)
        sum += in[i];
    for (std::size_t i = 0; i < l; ++i)
        out[i] = static_cast<float>(sum / static_cast<double>(l));
    for (std::size_t i = l; i < in.size(); ++i) {
        sum += static_cast<double>(in[i]) - in[i - l];
        out[i] = static_cast<float>(sum / static_cast<double>(l));
    }
    return true;
}

// Sum of squares minus n times the squared mean, in double; 0 for fewer than two values.
double SumOfSquaredDeviations(const std::vector<float>& v)
{
    const std::size_t n = v.size();
    if (n < 2)
        return 0.0;
    double sum = 0, sumSq = 0;
    for (float x : v) {
        sum += x;
        sumSq += static_cast<double>(x) * x;
    }
    const double mean = sum / static_cast<double>(n);
    return sumSq - static_cast<double>(n) * mean * mean;
}

void ComputeHjorth(
    int m, double dt, const std::vector<float>& x, double& activity, double& mobility, double& complexity)
{
    std::vector<float> d1, s1, d2;
    // Values from vectors that could not be filled would be garbage: report no values instead.
    if (!Derivative(dt, x, d1) || !MovingAverage(m, d1, s1) || !Derivative(dt, s1, d2)) {
        activity = mobility = complexity = MissingValue();
        return;
    }
    const auto var = [](const std::vector<float>& v) {
        return v.size() < 2 ? 0.0 : SumOfSquaredDeviations(v) / static_cast<double>(v.size() - 1);
    };
    // Activity is the sample variance of x. Mobility is the square root of the smoothed
    // derivative's variance over it. Complexity is the square root of the second derivative's
    // variance times activity, divided by the smoothed derivative's variance.
    const double vx = var(x), vs1 = var(s1), vd2 = var(d2);
    activity = vx;
    mobility = std::sqrt(vs1 / vx);
    complexity = std::sqrt(vd2 * vx) / vs1;
}

} // namespace HRV
