#include "host/extcalc/ExtensionEnumerators.h"

#include "foundation/base/ExceptionBoundary.h"
#include "foundation/base/MakeRef.h"
#include "foundation/base/SimpleUnknownImp.h"
#include "host/calc/CalcError.h"
#include "host/extcalc/StageFloatStream.h"
#include "host/recording/HostEventEnum.h"
#include "hostframework/interfaces/SelfTestInterfaces.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace vx::extcalc {

namespace {

std::string Narrow(const wchar_t* text, UINT length)
{
    std::string s;
    for (UINT i = 0; i < length; ++i)
        s += text[i] < 128 ? static_cast<char>(text[i]) : '?';
    return s;
}

std::string TakeBstr(BSTR text)
{
    if (!text)
        return {};
    std::string s = Narrow(text, SysStringLen(text));
    SysFreeString(text);
    return s;
}

// A sampled stage of the engine: its length is the one known when its stream is made, or, in a
// record being sampled, the record's length as it grows.
class EngineStage {
public:
    EngineStage(const calc::EnumeratorSource& source, bool growing, std::function<bool()> stillGrowing = {})
        : mSource(source)
        , mGrowing(growing)
        , mStillGrowing(std::move(stillGrowing))
    {
    }
    void Refresh()
    {
        if (mGrowing)
            mSource.info.length = mSource.samples->Info(mSource.record).length;
    }
    int64_t Length() const { return mSource.info.length; }
    // Until its sampling ends: the enumerator then reads on to the record's end.
    bool Growing() const { return mGrowing && (!mStillGrowing || mStillGrowing()); }
    int Record() const { return mSource.record; }
    double Interval() const { return mSource.info.interval; }
    void Read(int64_t position, std::span<float> out) { mSource.samples->Read(mSource.record, position, out); }

private:
    calc::EnumeratorSource mSource;
    bool mGrowing;
    std::function<bool()> mStillGrowing;
};

using CalcFloatStream = StageFloatStream<EngineStage>;

// An event stage of the engine as the extension reads it: events from a current position on,
// read from the engine a stretch at a time.
class CalcEventSource final : public vx::host::HostEventEnum<0> {
public:
    explicit CalcEventSource(const calc::EnumeratorSource& source)
        : mSource(source)
    {
        mEvents.recordSize = mSource.events->RecordSize();
    }
    HRESULT Find(LONG, LONG start, LONG, LONG) override
    {
        mPosition = std::max<LONG>(start, 0);
        mIndex = 0;
        mEvents.Clear();
        mStretchEnd = mPosition;
        return S_OK;
    }

private:
    HRESULT Read(ULONG bufferBytes, LONG endOffset, std::byte* out, ULONG& count, LONG& next) override
    {
        const ULONG size = mEvents.recordSize;
        if (size == 0)
            return E_FAIL;
        // The stage is read no further than the caller asked: a long stretch without events is
        // not computed for a read that ends before it.
        const int64_t limit = endOffset < 0 ? std::numeric_limits<int64_t>::max() : endOffset;
        return vx::hf::Guarded("reading the events of a calculated channel", [&] {
            while (count < bufferBytes / size) {
                if (!Fetch(limit))
                    break;
                if (mEvents.Position(mIndex) >= endOffset)
                    break;
                std::memcpy(out + std::size_t(count) * size, mEvents.Record(mIndex), size);
                mPosition = mEvents.Position(mIndex) + 1;
                ++mIndex;
                ++count;
            }
            if (Fetch(limit))
                next = mEvents.Position(mIndex);
            else if (mStretchEnd < mSource.info.length)
                next = endOffset; // nothing before it; what follows is not read yet
            return S_OK;
        });
    }
    LONG NextPosition() override { return static_cast<LONG>(std::min<int64_t>(mPosition, kNoEvent)); }
    ULONG RecordSize() override { return mEvents.recordSize; }
    void TimeBase(vx::hf::RateRatio& ratio) override { ratio = RatioOf(mSource.info.interval); }
    vx::com::Ref<IEnumEventEx> Copy() override
    {
        auto copy = vx::com::MakeRef<CalcEventSource>(mSource);
        copy->Find(0, static_cast<LONG>(mPosition), 0, 0);
        return copy;
    }

    // Makes mIndex name the next event at or after mPosition; false when none follows, or none
    // lies before `limit` (no stretch that starts at or after it is read).
    bool Fetch(int64_t limit)
    {
        constexpr int64_t kStretch = 1 << 16;
        // In a record being sampled, events read up to what was then its end were found without
        // the data after it: once it has grown they are read again from the current position.
        const int64_t length = mSource.events->Info(mSource.record).length;
        if (length != mSource.info.length) {
            if (mStretchEnd >= mSource.info.length) {
                mEvents.Clear();
                mIndex = 0;
                mStretchEnd = mPosition;
            }
            mSource.info.length = length;
        }
        while (mIndex >= mEvents.Count()) {
            const int64_t from = std::max(mPosition, mStretchEnd);
            if (mStretchEnd >= length || from >= limit)
                return false;
            const int64_t to = std::min(from + kStretch, length);
            mEvents.Clear();
            mIndex = 0;
            mSource.events->Read(mSource.record, from, to, mEvents);
            mStretchEnd = to;
        }
        return true;
    }

    calc::EnumeratorSource mSource;
    calc::EventBuffer mEvents;
    std::size_t mIndex = 0;
    int64_t mPosition = 0;
    int64_t mStretchEnd = 0;
};

class BridgeEnumerator final : public calc::IEventEnumerator {
public:
    BridgeEnumerator(std::string name, vx::com::Ref<ICalcEnum> calcEnum, SamplingProbe sampling)
        : mName(std::move(name))
        , mEnum(std::move(calcEnum))
        , mEvents(vx::com::Query<IEnumEventEx>(mEnum.Get()))
        , mSampling(std::move(sampling))
    {
        if (!mEvents)
            throw calc::CalcError("the enumerator of '" + mName + "' has no event interface");
        ULONG size = 0;
        if (FAILED(mEvents->GetRecordSize(&size)))
            throw calc::CalcError("the enumerator of '" + mName + "' does not tell its record size");
        mRecordSize = size;
        DWORD type = 0;
        if (SUCCEEDED(mEvents->GetEventType(&type)))
            mEventType = type;
    }

    ~BridgeEnumerator() override
    {
        if (mEnum)
            mEnum->ClearSources();
    }

    uint32_t RecordSize() const override { return mRecordSize; }
    uint32_t EventType() const override { return mEventType; }

    void SetParams(const std::wstring& text) override
    {
        DWORD flags = 0;
        if (FAILED(mEnum->SetParams(text.c_str(), &flags)))
            throw calc::CalcError("the enumerator of '" + mName + "' refused its parameters");
    }

    void Init(int record, const std::vector<calc::EnumeratorSource>& sources, double sampleInterval) override
    {
        mRecord = record;
        mSources = sources;
        mInterval = sampleInterval;
        Start(mSampling && mSampling(record));
    }

    void Seek(int32_t position) override
    {
        StopSamplingWhenDone();
        mEnum->Seek(position);
        mPosition = position;
    }

    bool Next(std::span<std::byte> buffer, int32_t endOffset, std::size_t& count, int32_t& next) override
    {
        StopSamplingWhenDone();
        ULONG n = 0;
        LONG at = kEnd;
        const HRESULT hr = mEvents->Next(
            static_cast<ULONG>(std::min<std::size_t>(buffer.size(), 0x7FFFFFFF)), endOffset, buffer.data(), &n, &at);
        if (FAILED(hr))
            throw calc::CalcError("the enumerator of '" + mName + "' failed");
        // Only an enumerator of a record that is being sampled may wait for more data.
        if (hr == S_OK && n == 0 && at <= mPosition && !mSamplingMode)
            throw calc::CalcError(
                "the enumerator of '" + mName + "' made no progress at position " + std::to_string(at));
        count = n;
        next = at;
        mPosition = at;
        return hr == S_OK;
    }

private:
    // Starts the record over fresh sources, in sampling mode while the record grows.
    void Start(bool sampling)
    {
        std::vector<vx::com::Ref<IUnknown>> held;
        std::vector<IUnknown*> raw;
        for (const auto& s : mSources) {
            held.push_back(vx::com::Ref<IUnknown>::Adopt(
                MakeCalcSource(s, sampling, [this] { return mSampling && mSampling(mRecord); })));
            raw.push_back(held.back().Get());
        }
        mSamplingMode = sampling;
        if (FAILED(mEnum->Init(mRecord, static_cast<ULONG>(raw.size()), raw.data(), nullptr, mInterval,
                sampling ? kCalcEnumSampling : 0)))
            throw calc::CalcError(
                "the enumerator of '" + mName + "' could not start record " + std::to_string(mRecord));
        mPosition = 0;
    }

    // Once the record's sampling has ended, its sources say so, and the enumerator reads on from
    // where it is to the end of the data: what it found while the record grew stays, and only the
    // rest of the record is read. From then on it waits for no more data.
    void StopSamplingWhenDone()
    {
        if (mSamplingMode && !(mSampling && mSampling(mRecord)))
            mSamplingMode = false;
    }

    std::string mName;
    vx::com::Ref<ICalcEnum> mEnum;
    vx::com::Ref<IEnumEventEx> mEvents;
    SamplingProbe mSampling;
    uint32_t mRecordSize = 0;
    uint32_t mEventType = 0;
    int mRecord = 0;
    std::vector<calc::EnumeratorSource> mSources;
    double mInterval = 0.0;
    bool mSamplingMode = false;
    int32_t mPosition = 0;
};

} // namespace

vx::hf::RateRatio RatioOf(double interval)
{
    vx::hf::RateRatio r;
    if (!(interval > 0))
        return r;
    const double rate = 1.0 / interval;
    if (std::abs(rate - std::round(rate)) < 1e-9 * rate) {
        r.numerator = 1;
        r.denominator = std::llround(rate);
    } else {
        r.numerator = std::llround(interval * 1e9);
        r.denominator = 1000000000;
    }
    return r;
}

IUnknown* MakeCalcSource(const calc::EnumeratorSource& source, bool growing, std::function<bool()> stillGrowing)
{
    if (source.samples)
        return static_cast<IFloatStreamEx*>(
            vx::com::MakeRef<CalcFloatStream>(source, growing, std::move(stillGrowing)).Detach());
    if (source.events)
        return static_cast<IEnumEventEx*>(vx::com::MakeRef<CalcEventSource>(source).Detach());
    return nullptr;
}

std::optional<calc::EnumeratorClass> DescribeEnumeratorClass(
    IUnknown* object, IUnknown* creator, SamplingProbe sampling)
{
    if (!object)
        return std::nullopt;
    auto cls = QueryCalcEnumClass(object);
    if (!cls)
        return std::nullopt;
    auto params = vx::com::Query<ICalcNumericParamsFuncClass>(object);
    if (!params)
        return std::nullopt;

    BSTR name = nullptr;
    DWORD classId = 0, count = 0, outputs = 0, flags = 0, outputKind = 0;
    if (FAILED(params->GetFunctionInfo(0, &name, &classId, &count, &outputs, &flags, &outputKind)))
        return std::nullopt;
    calc::EnumeratorClass out;
    out.functionName = TakeBstr(name);
    // The engine takes a function's output as the events of one channel: a function with no
    // output, or whose output is no event channel, is not one it can run.
    if (outputs < 1 || !(outputKind & kCalcSourceEvents))
        return std::nullopt;
    for (DWORD i = 0; i < count; ++i) {
        double maximum = 0, minimum = 0;
        DWORD flags = 0;
        BSTR paramName = nullptr;
        if (FAILED(params->GetParamInfo(i, &maximum, &minimum, &flags, &paramName)))
            return std::nullopt;
        calc::EnumeratorParam p;
        p.name = TakeBstr(paramName);
        if (params->CheckSource(i, kCalcSourceSampled) == S_OK)
            p.kind = calc::EnumeratorParam::Kind::Samples;
        else if (params->CheckSource(i, kCalcSourceEvents) == S_OK)
            p.kind = calc::EnumeratorParam::Kind::Events;
        else {
            p.kind = calc::EnumeratorParam::Kind::Number;
            p.minimum = minimum;
            p.maximum = maximum;
        }
        out.params.push_back(std::move(p));
    }
    const std::string fn = out.functionName;
    out.create = [cls, fn, creator, sampling]() -> std::unique_ptr<calc::IEventEnumerator> {
        vx::com::Ref<ICalcEnum> e;
        if (FAILED(cls->CreateInstance(creator, e.Put())) || !e)
            return nullptr;
        return std::make_unique<BridgeEnumerator>(fn, std::move(e), sampling);
    };
    return out;
}

int RegisterExtensionEnumerators(
    calc::Engine& engine, const std::vector<IUnknown*>& objects, IUnknown* creator, SamplingProbe sampling)
{
    int n = 0;
    for (IUnknown* o : objects)
        if (auto cls = DescribeEnumeratorClass(o, creator, sampling)) {
            engine.RegisterEnumerator(std::move(*cls));
            ++n;
        }
    return n;
}

} // namespace vx::extcalc
