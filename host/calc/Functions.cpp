/*
 * Builds the formula language's arithmetic and generator stages and hands each out as a shared
 * Signal pointer from a factory at the end. Sine and constant sources take their record length and
 * sample interval from a time-base signal but read nothing from it. Binary stages combine two
 * signals, or a signal and a constant, sample by sample. Cached wraps any stage in the BlockSignal
 * block machinery. Trim passes down to each stage's inputs and drops the scratch buffers.
 */
#include "host/calc/Functions.h"

#include "host/calc/CalcError.h"
#include "host/calc/FunctionSupport.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>

namespace vx::calc {
namespace {

// ---------------------------------------------------------------------------------------------
// sinewave(f): sin(2 pi f t), t = position x sample interval, on the time base of the formula's
// context. The phase is reduced in double precision before the sine, so that hours into a record
// it is as exact as at its start.
class SineWave final : public Signal {
public:
    SineWave(SignalPtr timeBase, double f)
        : mTimeBase(std::move(timeBase))
        , mFrequency(f)
    {
    }
    TimeBase Info(int record) override { return mTimeBase->Info(record); }
    void Read(int record, int64_t start, std::span<float> out) override
    {
        const TimeBase tb = Info(record);
        const double cycles = mFrequency * tb.interval;
        // The position is clamped to [0, length - 1], so reads before or after the record repeat
        // its edge values; for an empty record the clamp pins every position to 0.
        for (std::size_t i = 0; i < out.size(); ++i) {
            const int64_t pos
                = std::clamp<int64_t>(start + static_cast<int64_t>(i), 0, std::max<int64_t>(tb.length - 1, 0));
            // Only the fractional part of the turns reaches the sine. For example, f = 1 Hz,
            // interval 0.01 s and pos 250 give 2.5 turns, reduced to 0.5, and sin(pi) is about 0.
            const double turns = cycles * static_cast<double>(pos);
            out[i] = static_cast<float>(std::sin(2.0 * std::numbers::pi * (turns - std::floor(turns))));
        }
    }

private:
    SignalPtr mTimeBase;
    double mFrequency;
};

class Constant final : public Signal {
public:
    Constant(SignalPtr timeBase, double v)
        : mTimeBase(std::move(timeBase))
        , mValue(static_cast<float>(v))
    {
    }
    TimeBase Info(int record) override { return mTimeBase->Info(record); }
    // Every requested sample gets the value, whatever the record or start, including positions
    // past the record's end.
    void Read(int, int64_t, std::span<float> out) override { std::fill(out.begin(), out.end(), mValue); }

private:
    SignalPtr mTimeBase;
    float mValue;
};

// Any operator other than +, - or * falls through to division.
float Apply(wchar_t op, float a, float b)
{
    switch (op) {
    case L'+':
        return a + b;
    case L'-':
        return a - b;
    case L'*':
        return a * b;
    default:
        return a / b;
    }
}

class Binary final : public Signal {
public:
    Binary(wchar_t op, SignalPtr l, SignalPtr r)
        : mOp(op)
        , mLeft(std::move(l))
        , mRight(std::move(r))
    {
    }
    TimeBase Info(int record) override
    {
        TimeBase a = mLeft->Info(record);
        TimeBase b = mRight->Info(record);
        // The check throws only when both intervals are positive and differ; a non-positive
        // interval on either side is let through.
        if (a.interval != b.interval && a.interval > 0 && b.interval > 0)
            throw CalcError("channels with different sample rates (" + Num(a.Rate()) + " Hz and " + Num(b.Rate())
                + " Hz) cannot be combined in record " + std::to_string(record + 1));
        // The shorter time base is returned, so reads stay within both inputs. For example,
        // lengths 1000 and 800 give 800.
        return a.length <= b.length ? a : b;
    }
    void Trim() override
    {
        mLeft->Trim();
        mRight->Trim();
        // Assigning an empty vector also releases the scratch capacity, not just its contents.
        mTemp = {};
    }
    void Read(int record, int64_t start, std::span<float> out) override
    {
        // The left input writes straight into out and the right into mTemp. mTemp keeps its
        // capacity between reads, so only a larger read reallocates.
        mLeft->Read(record, start, out);
        mTemp.resize(out.size());
        mRight->Read(record, start, mTemp);
        const float* r = mTemp.data();
        switch (mOp) {
        case L'+':
            for (std::size_t i = 0; i < out.size(); ++i)
                out[i] += r[i];
            break;
        case L'-':
            for (std::size_t i = 0; i < out.size(); ++i)
                out[i] -= r[i];
            break;
        case L'*':
            for (std::size_t i = 0; i < out.size(); ++i)
                out[i] *= r[i];
            break;
        // As in Apply, this branch handles division and any unknown operator.
        default:
            for (std::size_t i = 0; i < out.size(); ++i)
                out[i] /= r[i];
        }
    }

private:
    wchar_t mOp;
    SignalPtr mLeft, mRight;
    std::vector<float> mTemp;
};

class BinaryConstant final : public Signal {
public:
    BinaryConstant(wchar_t op, SignalPtr x, double c, bool constantOnLeft)
        : mOp(op)
        , mInput(std::move(x))
        , mConstant(static_cast<float>(c))
        , mConstantOnLeft(constantOnLeft)
    {
    }
    TimeBase Info(int record) override { return mInput->Info(record); }
    void Trim() override { mInput->Trim(); }
    void Read(int record, int64_t start, std::span<float> out) override
    {
        mInput->Read(record, start, out);
        for (float& v : out)
            v = mConstantOnLeft ? Apply(mOp, mConstant, v) : Apply(mOp, v, mConstant);
    }

private:
    wchar_t mOp;
    SignalPtr mInput;
    float mConstant;
    bool mConstantOnLeft;
};

class Cached final : public BlockSignal {
public:
    explicit Cached(SignalPtr x)
        : mInput(std::move(x))
    {
    }
    TimeBase Info(int record) override { return mInput->Info(record); }
    void Trim() override
    {
        // The base class's Trim runs before the input is trimmed.
        BlockSignal::Trim();
        mInput->Trim();
    }

protected:
    // Blocks are filled by reading the wrapped stage directly, over the range the base class asks
    // for.
    void ComputeBlock(int record, int64_t start, std::span<float> out) override { mInput->Read(record, start, out); }

private:
    SignalPtr mInput;
};

} // namespace

SignalPtr MakeSineWave(SignalPtr timeBase, double frequencyHz)
{
    return std::make_shared<SineWave>(std::move(timeBase), frequencyHz);
}
SignalPtr MakeConstant(SignalPtr timeBase, double value)
{
    return std::make_shared<Constant>(std::move(timeBase), value);
}
SignalPtr MakeBinary(wchar_t op, SignalPtr left, SignalPtr right)
{
    return std::make_shared<Binary>(op, std::move(left), std::move(right));
}
SignalPtr MakeBinaryConstant(wchar_t op, SignalPtr left, double right, bool constantOnLeft)
{
    return std::make_shared<BinaryConstant>(op, std::move(left), right, constantOnLeft);
}
SignalPtr MakeNegate(SignalPtr x)
{
    // Negation is multiplication by -1, so a non-finite sample stays non-finite and a gap stays a
    // gap.
    return std::make_shared<BinaryConstant>(L'*', std::move(x), -1.0, false);
}
SignalPtr MakeCached(SignalPtr x)
{
    return std::make_shared<Cached>(std::move(x));
}

} // namespace vx::calc
