// The filter stages of the formula language: lowpass, differentiate, the quadrature transform and
// normalizeSec, with the designs of their kernels.
#include "host/calc/Functions.h"

#include "host/calc/CalcError.h"
#include "host/calc/FunctionSupport.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <span>
#include <string>
#include <vector>

namespace vx::calc {
namespace {

// Ratio of the -3 dB frequency of the forward-backward low-pass to the design frequency of each
// pass (in pre-warped units): (sqrt(2) - 1)^(1/8).
const double kDesignRatio = std::pow(std::sqrt(2.0) - 1.0, 1.0 / 8.0);

bool AllFinite(std::span<const float> x)
{
    bool finite = true;
    for (float v : x)
        finite &= v - v == 0.0f; // false for NaN and both infinities
    return finite;
}

// Calls f(a, b) for every run [a, b) of finite samples of x.
template <class F> void ForEachFiniteRun(std::span<const float> x, F&& f)
{
    std::size_t i = 0;
    while (i < x.size()) {
        while (i < x.size() && !IsFinite(x[i]))
            ++i;
        const std::size_t a = i;
        while (i < x.size() && IsFinite(x[i]))
            ++i;
        if (i > a)
            f(a, i);
    }
}

// A centred filter with a half-width of h samples over input `in`, where in[j] is the sample
// h positions before output j: kernel(x, y, count) writes y[0, count) from x[-h, count + h).
// Gaps in the input: the outputs of each finite run see that run's edge values beyond its ends,
// and gap positions give NaN.
template <class K>
void CentredByRuns(
    std::span<const float> in, std::size_t h, std::span<float> out, std::vector<float>& patch, K&& kernel)
{
    if (AllFinite(in)) {
        kernel(in.data() + h, out.data(), out.size());
        return;
    }
    std::fill(out.begin(), out.end(), std::numeric_limits<float>::quiet_NaN());
    ForEachFiniteRun(in, [&](std::size_t a, std::size_t b) {
        const std::size_t oa = std::max(a, h), ob = std::min(b, h + out.size());
        if (oa >= ob)
            return;
        patch.resize(ob - oa + 2 * h);
        for (std::size_t j = 0; j < patch.size(); ++j)
            patch[j] = in[std::clamp(oa - h + j, a, b - 1)];
        kernel(patch.data() + h, out.data() + (oa - h), ob - oa);
    });
}

// ---------------------------------------------------------------------------------------------
// lowpass(x, fc)
//
// A fourth-order Butterworth low-pass (two biquad sections, bilinear transform with pre-warping)
// run forwards and then backwards over the data. The two passes cancel each other's phase, so
// the filter has no delay at any frequency: QRS peaks stay where they are in time, which the
// fiducial stage relies on. The magnitude is the square of the Butterworth response; its design
// frequency is raised so that the combined response is -3 dB at fc. Against a linear-phase FIR of
// comparable selectivity (hundreds of taps at 1 kHz) this costs five multiplications per section
// and sample in each direction.
// Recursive filters have unbounded memory in principle, but their impulse response decays
// exponentially: each block is computed from an input stretch extended by a margin of 22 time
// constants of the slowest pole (transients below 1e-9 of the signal), starting each pass in the
// steady state of its first input sample. Because blocks lie on a fixed grid, the output never
// depends on the order in which stretches are requested.
// Reference: Gustafsson F., Determining the initial states in forward-backward filtering, IEEE
// Trans. Signal Processing 44(4):988-992 (1996).
// The forward and the backward pass of the two biquad sections (direct form II transposed) over
// kFilterLanes independent stretches stored interleaved (x[i * kFilterLanes + lane]), each pass
// starting in the steady state of its first input.
constexpr std::size_t kFilterLanes = 8;
typedef double FilterLanes __attribute__((vector_size(kFilterLanes * sizeof(double))));

// One pass of both sections over n values of type T (double, or FilterLanes side by side) from
// p on, in steps of `stride` values; their dependency chains are independent, so the processor
// overlaps them. The pass starts in the steady state of its first input. Values are moved with
// memcpy, which assumes no alignment of the buffer.
template <class T>
[[gnu::always_inline]] inline void BiquadPass(
    double* p, std::size_t n, std::ptrdiff_t stride, const Biquad& s, const Biquad& t)
{
    const std::ptrdiff_t step = stride * static_cast<std::ptrdiff_t>(sizeof(T) / sizeof(double));
    T u;
    std::memcpy(&u, p, sizeof u);
    T s1 = (1.0 - s.b0) * u, s2 = (s.b2 - s.a2) * u;
    T t1 = (1.0 - t.b0) * u, t2 = (t.b2 - t.a2) * u;
    for (std::size_t i = 0; i < n; ++i, p += step) {
        T x;
        std::memcpy(&x, p, sizeof x);
        const T y = s.b0 * x + s1;
        s1 = s.b1 * x - s.a1 * y + s2;
        s2 = s.b2 * x - s.a2 * y;
        const T z = t.b0 * y + t1;
        t1 = t.b1 * y - t.a1 * z + t2;
        t2 = t.b2 * y - t.a2 * z;
        std::memcpy(p, &z, sizeof z);
    }
}

#if defined(__x86_64__)
__attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default")))
#endif
void PassLanes(double* lanes, std::size_t steps, const Biquad& s, const Biquad& t)
{
    BiquadPass<FilterLanes>(lanes, steps, 1, s, t);
    BiquadPass<FilterLanes>(lanes + (steps - 1) * kFilterLanes, steps, -1, s, t);
}

class LowPass final : public BlockSignal {
public:
    LowPass(SignalPtr x, double cutoff)
        : mInput(std::move(x))
        , mCutoff(cutoff)
    {
    }

    TimeBase Info(int record) override
    {
        TimeBase tb = mInput->Info(record);
        if (tb.interval > 0 && mCutoff >= 0.5 * tb.Rate())
            throw CutoffError(mCutoff, tb.Rate(), record,
                "lowpass: the cut-off " + Num(mCutoff) + " Hz is not below half the sample rate of record "
                    + std::to_string(record + 1) + " (" + Rate(tb.Rate()) + " Hz, so its Nyquist frequency is "
                    + Rate(0.5 * tb.Rate()) + " Hz)");
        return tb;
    }
    void Trim() override
    {
        BlockSignal::Trim();
        mInput->Trim();
        mIn = {};
        mWork = {};
        mLanes = {};
    }

protected:
    void ComputeBlock(int record, int64_t start, std::span<float> out) override
    {
        const TimeBase tb = Info(record);
        Design(tb.interval);
        const int64_t m = mMargin;
        const std::size_t n = out.size() + 2 * static_cast<std::size_t>(m);
        ReadInto(*mInput, record, start - m, n, mIn);
        const bool finite = AllFinite(mIn);
        if (out.size() == static_cast<std::size_t>(kBlock) && finite) {
            FilterInLanes(out);
            return;
        }
        mWork.resize(n);
        for (std::size_t i = 0; i < n; ++i)
            mWork[i] = mIn[i];
        if (finite) {
            Pass(mWork.data(), n, 1);
            Pass(mWork.data() + n - 1, n, -1);
        } else {
            // Each finite run is filtered on its own, both passes starting in the steady state of
            // the run's edge sample; gap samples stay gaps.
            ForEachFiniteRun(mIn, [&](std::size_t a, std::size_t b) {
                Pass(mWork.data() + a, b - a, 1);
                Pass(mWork.data() + b - 1, b - a, -1);
            });
            for (std::size_t i = 0; i < n; ++i)
                if (!IsFinite(mIn[i]))
                    mWork[i] = std::numeric_limits<double>::quiet_NaN();
        }
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = static_cast<float>(mWork[i + static_cast<std::size_t>(m)]);
    }

private:
    void Design(double interval)
    {
        if (interval == mDesignedFor)
            return;
        const double rate = 1.0 / interval;
        mSections = DesignZeroPhaseLowPass(mCutoff, rate);
        // Slowest decay rate of the analogue prototype at the design frequency (Q = 1.3066).
        const double designHz
            = rate / std::numbers::pi * std::atan(std::tan(std::numbers::pi * mCutoff / rate) / kDesignRatio);
        const double sigma = 2.0 * std::numbers::pi * designHz * std::sin(std::numbers::pi / 8.0);
        mMargin = static_cast<int64_t>(std::ceil(22.0 / sigma * rate)) + 8;
        mDesignedFor = interval;
    }

    void Pass(double* data, std::size_t n, std::ptrdiff_t stride)
    {
        BiquadPass<double>(data, n, stride, mSections[0], mSections[1]);
    }

    // A whole block as kFilterLanes stretches side by side, each with its own margins, filtered
    // together in SIMD lanes: the recursion's latency is paid once for all of them.
    void FilterInLanes(std::span<float> out)
    {
        const std::size_t m = static_cast<std::size_t>(mMargin);
        const std::size_t stretch = out.size() / kFilterLanes;
        const std::size_t steps = stretch + 2 * m;
        mLanes.resize(steps * kFilterLanes);
        double* lanes = mLanes.data();
        const float* in = mIn.data();
        for (std::size_t i = 0; i < steps; ++i)
            for (std::size_t j = 0; j < kFilterLanes; ++j)
                lanes[i * kFilterLanes + j] = in[j * stretch + i];
        PassLanes(lanes, steps, mSections[0], mSections[1]);
        float* y = out.data();
        for (std::size_t i = 0; i < stretch; ++i)
            for (std::size_t j = 0; j < kFilterLanes; ++j)
                y[j * stretch + i] = static_cast<float>(lanes[(i + m) * kFilterLanes + j]);
    }

    SignalPtr mInput;
    double mCutoff;
    double mDesignedFor = 0;
    std::vector<Biquad> mSections;
    int64_t mMargin = 0;
    std::vector<float> mIn;
    std::vector<double> mWork;
    std::vector<double> mLanes;
};

// ---------------------------------------------------------------------------------------------
// differentiate(x, n)
//
// The slope of the least-squares straight line through the n samples centred on each sample
// (Savitzky-Golay first derivative of degree 1), in units per second:
//   d[i] = sum_{k=-h..h} k x[i+k] / (dt sum k^2),  h = (n - 1) / 2.
// For n = 3 this is the central difference (x[i+1] - x[i-1]) / (2 dt). Centred, so it adds no
// delay; larger n smooths. Reference: Savitzky A., Golay M.J.E., Anal. Chem. 36:1627 (1964).
class Differentiate final : public BlockSignal {
public:
    Differentiate(SignalPtr x, int points)
        : mInput(std::move(x))
        , mHalf(points / 2)
    {
    }
    TimeBase Info(int record) override { return mInput->Info(record); }
    void Trim() override
    {
        BlockSignal::Trim();
        mInput->Trim();
        mIn = {};
        mPatch = {};
    }

protected:
    void ComputeBlock(int record, int64_t start, std::span<float> out) override
    {
        const double dt = Info(record).interval;
        const std::size_t h = static_cast<std::size_t>(mHalf);
        ReadInto(*mInput, record, start - mHalf, out.size() + 2 * h, mIn);
        double sumK2 = 0;
        for (int k = 1; k <= mHalf; ++k)
            sumK2 += 2.0 * k * k;
        const double scale = dt > 0 ? 1.0 / (dt * sumK2) : 0.0;
        CentredByRuns(mIn, h, out, mPatch, [&](const float* x, float* y, std::size_t count) {
            const auto n = static_cast<std::ptrdiff_t>(count);
            if (mHalf == 1) {
                const float s = static_cast<float>(scale);
                for (std::ptrdiff_t i = 0; i < n; ++i)
                    y[i] = (x[i + 1] - x[i - 1]) * s;
                return;
            }
            for (std::ptrdiff_t i = 0; i < n; ++i) {
                double acc = 0;
                for (std::ptrdiff_t k = 1; k <= mHalf; ++k)
                    acc += static_cast<double>(k) * (static_cast<double>(x[i + k]) - x[i - k]);
                y[i] = static_cast<float>(acc * scale);
            }
        });
    }

private:
    SignalPtr mInput;
    int mHalf;
    std::vector<float> mIn;
    std::vector<float> mPatch;
};

// y[i] = sum_j taps[j] (x[i - k] - x[i + k]), k = 2 j + 1. Tiles of 1024 outputs keep input and
// output in the first-level cache while every tap passes over them; the inner loop vectorises,
// and on processors with AVX2 a wider clone is chosen at load time.
#if defined(__x86_64__)
__attribute__((target_clones("avx2", "default")))
#endif
void HilbertTaps(float* __restrict y, const float* __restrict x, const float* __restrict taps, std::size_t count,
    std::size_t n)
{
    constexpr std::size_t kTile = 1024;
    for (std::size_t t0 = 0; t0 < n; t0 += kTile) {
        const std::size_t t1 = std::min(n, t0 + kTile);
        for (std::size_t i = t0; i < t1; ++i)
            y[i] = 0.0f;
        for (std::size_t j = 0; j < count; ++j) {
            const std::size_t k = 2 * j + 1;
            const float c = taps[j];
            const float* before = x + t0 - k; // x points k or more samples into its buffer
            const float* after = x + t0 + k;
            float* out = y + t0;
            for (std::size_t i = 0; i < t1 - t0; ++i)
                out[i] += c * (before[i] - after[i]);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// resample(x, 1, 1, 1, n, 0, 2): the quadrature transform.
//
// The Hilbert transform shifts every frequency component by -90 degrees (cos -> sin,
// sin -> -cos). Together with x it forms the analytic signal, whose magnitude x^2 + H(x)^2 is an
// envelope without the ripple of squaring alone: the two lobes of a QRS derivative merge into one
// hump centred on the complex. The ideal kernel h[k] = 2 / (pi k) for odd k (0 for even k) is
// truncated to k = -h..h, h = n / 2, and shaped by a Hamming window to limit passband ripple.
// Odd symmetry halves the multiplications; the kernel is centred, so there is no delay.
// Reference: Oppenheim A.V., Schafer R.W., Discrete-Time Signal Processing, 3rd ed., sec. 12.4.
class Hilbert final : public BlockSignal {
public:
    Hilbert(SignalPtr x, int points)
        : mInput(std::move(x))
        , mHalf(points / 2)
    {
        // Only the odd taps are kept: the kernel in doubles is eight times their size, and every
        // worker's copy of the stage would hold it.
        const std::vector<double> kernel = DesignHilbert(points);
        for (int k = 1; k <= mHalf; k += 2)
            mOddTaps.push_back(static_cast<float>(kernel[static_cast<std::size_t>(mHalf - k)]));
    }
    TimeBase Info(int record) override { return mInput->Info(record); }
    void Trim() override
    {
        BlockSignal::Trim();
        mInput->Trim();
        mIn = {};
        mPatch = {};
    }

protected:
    void ComputeBlock(int record, int64_t start, std::span<float> out) override
    {
        const std::size_t h = static_cast<std::size_t>(mHalf);
        ReadInto(*mInput, record, start - mHalf, out.size() + 2 * h, mIn);
        CentredByRuns(mIn, h, out, mPatch, [&](const float* x, float* y, std::size_t count) {
            HilbertTaps(y, x, mOddTaps.data(), mOddTaps.size(), count);
        });
    }

private:
    SignalPtr mInput;
    int mHalf;
    std::vector<float> mOddTaps;
    std::vector<float> mIn;
    std::vector<float> mPatch;
};

// out[i] = (v[i] - centre_i) / max(scale_i, floor) with centre and scale moving linearly; a scale
// of 0 (a flat stretch and no floor) gives 0.
#if defined(__x86_64__)
__attribute__((target_clones("avx2", "default")))
#endif
void Normalise(float* __restrict out, const float* __restrict v, std::size_t n, double centre, double dCentre,
    double scale, double dScale, double floor)
{
    const auto c0 = static_cast<float>(centre), dc = static_cast<float>(dCentre);
    const auto s0 = static_cast<float>(scale), ds = static_cast<float>(dScale), f = static_cast<float>(floor);
    for (std::size_t i = 0; i < n; ++i) {
        const float fi = static_cast<float>(i);
        const float s = std::max(s0 + fi * ds, f);
        const float z = (v[i] - (c0 + fi * dc)) / s;
        out[i] = s > 0.0f ? z : v[i] * 0.0f; // 0, or NaN in a gap
    }
}

// ---------------------------------------------------------------------------------------------
// normalizeSec(x, window, step, noise)
//
// Expresses x in units of the standard deviation of its local surroundings, so that a threshold
// of "3 SD" means the same thing whatever the gain of the recording and however the amplitude
// drifts. Two choices make that level robust on ECG envelopes:
//  - The statistics are taken on the amplitude sqrt(x) when x is an energy (x >= 0), which
//    compresses the 1000-fold dynamic range of QRS energies; for signed x they are taken on x.
//  - The centre and scale come from the quiet part of each window only: the samples below the
//    90th percentile. Beats (and large ectopic beats above all) occupy the top of the
//    distribution; with a plain mean and SD they inflate the scale, and in ventricular
//    bigeminy a 3-SD threshold then misses the normal beats.
// The output is (a - centre) / max(scale, noise), with a = sqrt(x) or x. Statistics are computed
// for windows centred on anchor points every `step` seconds and interpolated linearly between
// anchors, so the level glides instead of jumping. When the quiet part is perfectly flat the SD
// of the whole window is used instead; a flat window gives 0.
// Look-back and look-ahead: window / 2 + step.
class NormalizeSec final : public BlockSignal {
public:
    NormalizeSec(SignalPtr x, double window, double step, double noise)
        : mInput(std::move(x))
        , mWindow(window)
        , mStep(step)
        , mNoise(noise)
    {
    }
    TimeBase Info(int record) override { return mInput->Info(record); }
    void Trim() override
    {
        BlockSignal::Trim();
        mInput->Trim();
        mIn = {};
        mValues = {};
        mSorted = {};
        mAnchors = {};
        mWindows = {};
    }

protected:
    void ComputeBlock(int record, int64_t start, std::span<float> out) override
    {
        const TimeBase tb = Info(record);
        const int64_t step = std::max<int64_t>(1, ToSamples(mStep, tb.interval));
        const int64_t half = std::max<int64_t>(1, ToSamples(mWindow, tb.interval) / 2);
        const int64_t end = start + static_cast<int64_t>(out.size());
        const int64_t firstAnchor = start / step;
        const int64_t lastAnchor = (end - 1) / step + 1;
        // Each anchor's window, slid inside the record at its edges so that it stays full length
        // whenever the record is long enough.
        mWindows.clear();
        int64_t from = start, to = end;
        for (int64_t k = firstAnchor; k <= lastAnchor; ++k) {
            const int64_t a = std::clamp<int64_t>(k * step - half, 0, std::max<int64_t>(0, tb.length - 2 * half));
            const int64_t b = std::min(tb.length, a + 2 * half);
            mWindows.emplace_back(a, b);
            from = std::min(from, a);
            to = std::max(to, b);
        }
        ReadInto(*mInput, record, from, static_cast<std::size_t>(to - from), mIn);
        mValues.resize(mIn.size());
        const float* in = mIn.data();
        float* values = mValues.data();
        const std::size_t count = mIn.size();
        bool energy = true;
        for (std::size_t i = 0; i < count; ++i)
            energy &= !(in[i] < 0.0f); // gaps (NaN) take no part
        // Decided per block from the data of its anchors; an energy channel is non-negative
        // everywhere, so in practice this is constant for a channel.
        if (energy)
            for (std::size_t i = 0; i < count; ++i)
                values[i] = std::sqrt(in[i]);
        else
            std::copy_n(in, count, values);

        mAnchors.clear();
        for (const auto& [a, b] : mWindows)
            mAnchors.push_back(Statistics(static_cast<std::size_t>(a - from), static_cast<std::size_t>(b - from)));
        // Between two anchors the centre and the scale move linearly.
        for (int64_t k = firstAnchor; k < lastAnchor; ++k) {
            const Stat& s0 = mAnchors[static_cast<std::size_t>(k - firstAnchor)];
            const Stat& s1 = mAnchors[static_cast<std::size_t>(k - firstAnchor + 1)];
            const int64_t p0 = std::max(start, k * step);
            const int64_t p1 = std::min(end, (k + 1) * step);
            const double dc = (s1.centre - s0.centre) / static_cast<double>(step);
            const double ds = (s1.scale - s0.scale) / static_cast<double>(step);
            const double f0 = static_cast<double>(p0 - k * step);
            Normalise(out.data() + (p0 - start), mValues.data() + (p0 - from), static_cast<std::size_t>(p1 - p0),
                s0.centre + f0 * dc, dc, s0.scale + f0 * ds, ds, mNoise);
        }
    }

private:
    struct Stat {
        double centre = 0;
        double scale = 0;
    };

    // Mean and SD of the samples below the 90th percentile of values[a, b). Long windows are
    // thinned to at most 1024 samples (every k-th), which leaves the percentile statistics
    // unchanged for all practical purposes and keeps the cost per output sample constant.
    Stat Statistics(std::size_t a, std::size_t b)
    {
        Stat s;
        if (b <= a)
            return s;
        const std::size_t stride = std::max<std::size_t>(1, (b - a + 1023) / 1024);
        mSorted.clear();
        for (std::size_t i = a; i < b; i += stride)
            if (IsFinite(mValues[i])) // gaps take no part
                mSorted.push_back(mValues[i]);
        const std::size_t n = mSorted.size();
        if (n == 0)
            return s;
        const std::size_t q = std::min(n - 1, static_cast<std::size_t>(0.9 * static_cast<double>(n)));
        std::nth_element(mSorted.begin(), mSorted.begin() + static_cast<std::ptrdiff_t>(q), mSorted.end());
        auto moments = [&](std::size_t count) {
            double sum = 0, sum2 = 0;
            for (std::size_t i = 0; i < count; ++i) {
                sum += mSorted[i];
                sum2 += static_cast<double>(mSorted[i]) * mSorted[i];
            }
            const double mean = sum / static_cast<double>(count);
            const double var = std::max(0.0, sum2 / static_cast<double>(count) - mean * mean);
            return Stat { mean, std::sqrt(var) };
        };
        const std::size_t quiet = std::max<std::size_t>(q, 1);
        s = moments(quiet);
        if (!(s.scale > 1e-12 * std::max(1.0, std::abs(s.centre))))
            s.scale = moments(n).scale;
        return s;
    }

    SignalPtr mInput;
    double mWindow, mStep, mNoise;
    std::vector<float> mIn;
    std::vector<float> mValues;
    std::vector<float> mSorted;
    std::vector<Stat> mAnchors;
    std::vector<std::pair<int64_t, int64_t>> mWindows;
};

} // namespace

std::vector<Biquad> DesignZeroPhaseLowPass(double cutoffHz, double sampleRate)
{
    // Forward-backward squares the magnitude: |H(fc)|^2 = 1/sqrt(2) needs
    // (tan(pi fc / fs) / K)^8 = sqrt(2) - 1 for the pre-warped design frequency K of each pass.
    const double k = std::tan(std::numbers::pi * cutoffHz / sampleRate) / kDesignRatio;
    std::vector<Biquad> sections;
    // Fourth-order Butterworth: two sections with Q = 1 / (2 cos(pi/8)) and 1 / (2 cos(3 pi/8)).
    for (double q : { 0.54119610014619698, 1.3065629648763766 }) {
        const double norm = 1.0 / (1.0 + k / q + k * k);
        Biquad s;
        s.b0 = k * k * norm;
        s.b1 = 2.0 * s.b0;
        s.b2 = s.b0;
        s.a1 = 2.0 * (k * k - 1.0) * norm;
        s.a2 = (1.0 - k / q + k * k) * norm;
        sections.push_back(s);
    }
    return sections;
}

std::vector<double> DesignHilbert(int points)
{
    const int h = points / 2;
    std::vector<double> kernel(static_cast<std::size_t>(2 * h + 1), 0.0);
    for (int k = 1; k <= h; k += 2) {
        const double window = 0.54 + 0.46 * std::cos(std::numbers::pi * k / (h + 1));
        const double c = 2.0 / (std::numbers::pi * k) * window;
        kernel[static_cast<std::size_t>(h + k)] = -c; // y[i] = sum_k kernel[h + k] x[i + k]
        kernel[static_cast<std::size_t>(h - k)] = c;
    }
    return kernel;
}

SignalPtr MakeLowPass(SignalPtr x, double cutoffHz)
{
    return std::make_shared<LowPass>(std::move(x), cutoffHz);
}
SignalPtr MakeDifferentiate(SignalPtr x, int points)
{
    return std::make_shared<Differentiate>(std::move(x), points);
}
SignalPtr MakeHilbert(SignalPtr x, int points)
{
    return std::make_shared<Hilbert>(std::move(x), points);
}
SignalPtr MakeNormalizeSec(SignalPtr x, double windowSec, double stepSec, double noiseFloor)
{
    return std::make_shared<NormalizeSec>(std::move(x), windowSec, stepSec, noiseFloor);
}

} // namespace vx::calc
