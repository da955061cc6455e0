/*
 * Provides a host for synthetic recordings: record data that also acts as a recording sink, and a
 * formula calculation over the records it fills. The sink collects announced channels, then pulls
 * each committed block of ticks from the data source's per-channel float streams into a
 * HostDocument. It marks a record complete in a process-wide table once all announced ticks have
 * arrived. Formula calculations compile against that document and serve samples as a float stream
 * or results as an event enumerator, compiling again as the record grows. A formula that calls an
 * extension's enumerator function is handed to that extension's own ICalcEnum, with the arguments
 * fed in as host sources. SyntheticRecordingHost publishes the extension table under a mutex,
 * configures process-lived factory and calculation-class singletons, and installs the class
 * provider that routes class keys to them.
 */
#include "host/synthetic/SyntheticRecordings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <cwctype>
#include <limits>
#include <map>
#include <mutex>
#include <new>
#include <set>

#include "com/Ref.h"
#include "foundation/base/ExceptionBoundary.h"
#include "foundation/base/MakeRef.h"
#include "foundation/base/SimpleUnknownImp.h"
#include "host/caf/CafHost.h"
#include "host/calc/CalcError.h"
#include "host/extcalc/ExtensionEnumerators.h"
#include "host/extcalc/StageFloatStream.h"
#include "host/recording/HostDocument.h"
#include "host/recording/HostEventEnum.h"
#include "hostframework/interfaces/PlotDataInterfaces.h"

namespace vx::host {
namespace {

// Type GUIDs whose indices in the type registry become the high word of the record data factory's
// and the calculation class's keys.
constexpr GUID kRecordDataFactoryType = vx::com::MakeGuid("{087B8989-C731-48AF-9B76-A38483EAB354}");
constexpr GUID kArithmeticCalcType = vx::com::MakeGuid("{88736FEF-F85F-4B09-862A-B4E59B348DE4}");
// The largest LONG. It serves as the length of an endless generator record and as the cap when a
// 64-bit length or position is reported as a LONG.
constexpr LONG kEnd = 0x7FFFFFFF;

using vx::com::Query;
using vx::com::Ref;

// Records of synthetic record data that hold every tick their source announced: complete, even
// before the source ends them.
class CompleteRecords {
public:
    // Marking a record incomplete still creates an empty set for the document through operator[];
    // Forget removes it.
    void Set(const HostDocument* document, int record, bool complete)
    {
        std::lock_guard lock(mMutex);
        if (complete)
            mComplete[document].insert(record);
        else
            mComplete[document].erase(record);
    }
    // The key is a raw pointer, so dropping the entry keeps a later document at the same address
    // from inheriting stale completeness.
    void Forget(const HostDocument* document)
    {
        std::lock_guard lock(mMutex);
        mComplete.erase(document);
    }
    // False for a document or record never marked, so an unknown record counts as still growing
    // when it is the one being sampled.
    bool Complete(const HostDocument* document, int record)
    {
        std::lock_guard lock(mMutex);
        auto it = mComplete.find(document);
        return it != mComplete.end() && it->second.count(record);
    }

private:
    std::mutex mMutex;
    std::map<const HostDocument*, std::set<int>> mComplete;
};

// A function-local static, constructed once on first use and shared by every document in the
// process.
CompleteRecords& Completed()
{
    static CompleteRecords records;
    return records;
}

// A formula that reads no recorded channel, evaluated at a sample interval without an end: the
// samples a data source hands to a recording sink.
class GeneratorRecording final : public calc::IRecording {
public:
    // One record of length kEnd at the given interval and no channels. ReadChannel fills zeros
    // because there is no recorded channel for a formula to read.
    explicit GeneratorRecording(double interval)
        : mInterval(interval)
    {
    }
    int RecordCount() const override { return 1; }
    int ChannelCount() const override { return 0; }
    calc::TimeBase ChannelInfo(int, int) const override { return {}; }
    calc::TimeBase RecordInfo(int) const override { return { kEnd, mInterval }; }
    void ReadChannel(int, int, int64_t, std::span<float> out, bool) override
    {
        std::fill(out.begin(), out.end(), 0.0f);
    }

private:
    double mInterval;
};

// A compiled formula of a record of a document, compiled again as the record grows. While the
// record grows only what has settled is shown: the data up to the length at the last compile,
// and events up to kSettleSeconds before it. A compile waits until a second of new data has
// arrived, so that reading along a growing record does not recompute its blocks at every step.
class GrowingFormula {
public:
    GrowingFormula(HostDocument* document, std::wstring formula, int record, double interval)
        : mDocument(document)
        , mFormula(std::move(formula))
        , mRecord(record)
        , mInterval(interval)
    {
    }
    // A generator over an endless record.
    GrowingFormula(std::wstring formula, double interval)
        : mFormula(std::move(formula))
        , mInterval(interval)
        , mGenerator(std::make_shared<calc::Engine>(std::make_shared<GeneratorRecording>(interval)))
    {
    }
    GrowingFormula(const GrowingFormula&) = delete;
    GrowingFormula& operator=(const GrowingFormula&) = delete;
    // The compiled form is released first, ahead of the generator engine and document it came
    // from.
    ~GrowingFormula() { mCompiled = {}; }

    // Compiles when needed; true when the compiled form changed.
    bool Refresh()
    {
        // A generator compiles once and never again, since its endless record cannot grow.
        if (mGenerator) {
            if (!mCompiled.samples && !mCompiled.events) {
                mCompiled = mGenerator->Compile(mFormula);
                mLength = kEnd;
                return true;
            }
            return false;
        }
        // The document path recompiles only when the record changed enough. For example, at a
        // 0.001 s interval the step is 1000 ticks, so a growing record compiled at 5000 ticks
        // stays as it is until it reaches 6000.
        const Recording& data = mDocument->Data();
        const int64_t length = data.RecordInfo(mRecord).length;
        const bool growing = data.samplingRecord == mRecord && !Completed().Complete(mDocument.Get(), mRecord);
        // A zero or negative interval gives a step of one tick, so every new tick triggers a
        // compile.
        const int64_t step = mInterval > 0 ? std::max<int64_t>(1, std::llround(1.0 / mInterval)) : 1;
        const bool compiled = mCompiled.samples || mCompiled.events;
        // A change of the growing state always forces a compile, even with fewer than a step of
        // new ticks, so a record that has just completed shows all its data.
        if (compiled && (length == mLength || (growing && length < mLength + step)) && growing == mGrowing)
            return false;
        // mLength keeps the length at this compile. Length() reports it, so reads stay within data
        // the compiled form has seen.
        mCompiled = mDocument->Engine().Compile(mFormula);
        mLength = length;
        mGrowing = growing;
        return true;
    }
    const calc::Compiled& Compiled() const { return mCompiled; }
    int Record() const { return mRecord; }
    double Interval() const { return mInterval; }
    bool Growing() const { return mGrowing; }
    // Clamped to kEnd so the generator's endless length still fits the LONG positions of the COM
    // interfaces.
    int64_t Length() const { return std::min<int64_t>(mLength, kEnd); }
    // The end of the settled events.
    int64_t EventLimit() const
    {
        if (!mGrowing)
            return Length();
        // Holds back ceil(kSettleSeconds / interval) ticks while growing. A 0.01 s interval holds
        // back 100 ticks per second of settle time. The 1e-9 floor keeps a zero interval from
        // dividing by zero.
        const auto settle = static_cast<int64_t>(std::ceil(kSettleSeconds / std::max(mInterval, 1e-9)));
        return std::max<int64_t>(0, Length() - settle);
    }

private:
    Ref<HostDocument> mDocument;
    std::wstring mFormula;
    int mRecord = 0;
    double mInterval = 0.0;
    std::shared_ptr<calc::Engine> mGenerator;
    calc::Compiled mCompiled;
    int64_t mLength = 0;
    bool mGrowing = false;
};

// The samples of a formula as a stream. GetLength answers S_FALSE while the record still grows.
class FormulaStage {
public:
    // The stage type wrapped by extcalc::StageFloatStream; each member forwards to the owned
    // GrowingFormula.
    explicit FormulaStage(std::unique_ptr<GrowingFormula> formula)
        : mFormula(std::move(formula))
    {
    }
    void Refresh() { mFormula->Refresh(); }
    int64_t Length() const { return mFormula->Length(); }
    bool Growing() const { return mFormula->Growing(); }
    int Record() const { return mFormula->Record(); }
    double Interval() const { return mFormula->Interval(); }
    void Read(int64_t position, std::span<float> out)
    {
        // Requires a compiled form with samples, which Samples() confirms before the stream is
        // handed out.
        mFormula->Compiled().samples->Read(mFormula->Record(), position, out);
    }
    // Refreshes first, so the answer reflects the current compile. Init uses it to reject a
    // generator formula that yields no samples.
    bool Samples() { return mFormula->Refresh(), mFormula->Compiled().samples != nullptr; }

private:
    std::unique_ptr<GrowingFormula> mFormula;
};

using FormulaStream = extcalc::StageFloatStream<FormulaStage>;

// The events of a formula. Next continues from the settled end while the record grows (S_OK,
// next at that end) and says that no event follows (next 0x7FFFFFFF) once it is complete.
class FormulaEvents final : public HostEventEnum<0> {
public:
    // Relies on the formula compiling to events. Both callers construct it only when the compiled
    // form has no samples.
    explicit FormulaEvents(std::unique_ptr<GrowingFormula> formula)
        : mFormula(std::move(formula))
    {
        mFormula->Refresh();
        mEvents.recordSize = mFormula->Compiled().events->RecordSize();
    }
    // The position is the larger of start and lower, and never negative. Dropping the buffer makes
    // the next Fetch read afresh from there.
    HRESULT Find(LONG, LONG start, LONG lower, LONG) override
    {
        mPosition = std::max<LONG>({ start, lower, 0 });
        Drop();
        return S_OK;
    }

private:
    // count is taken as the records already in out: records are appended at that offset until the
    // buffer is full or no event lies below upTo. A zero record size can place nothing, hence
    // E_FAIL.
    HRESULT Read(ULONG bufferBytes, LONG endOffset, std::byte* out, ULONG& count, LONG& next) override
    {
        const ULONG size = mEvents.recordSize;
        if (size == 0)
            return E_FAIL;
        return vx::hf::Guarded("reading the events of a calculated channel", [&] {
            Refresh();
            const int64_t limit = mFormula->EventLimit();
            // A negative endOffset means no end of its own, so only the settled limit applies.
            const int64_t upTo = std::min<int64_t>(endOffset < 0 ? kEnd : endOffset, limit);
            while (count < bufferBytes / size && Fetch(upTo)) {
                std::memcpy(out + std::size_t(count) * size, mEvents.Record(mIndex), size);
                mPosition = mEvents.Position(mIndex) + 1;
                ++mIndex;
                ++count;
            }
            // If an event is still pending, next is its position. If the read stopped at endOffset
            // below the settled limit, or the record still grows, next is max(upTo, mPosition).
            // For example, with limit 10000 and endOffset 4000, next becomes 4000. Otherwise next
            // is left as the caller set it.
            if (Fetch(upTo))
                next = mEvents.Position(mIndex);
            else if (upTo < limit || mFormula->Growing())
                next = static_cast<LONG>(std::max<int64_t>(upTo, mPosition));
        });
    }
    LONG NextPosition() override { return static_cast<LONG>(std::min<int64_t>(mPosition, kEnd)); }
    ULONG RecordSize() override { return mEvents.recordSize; }
    // The event time base follows the record's sample interval.
    void TimeBase(vx::hf::RateRatio& ratio) override { ratio = extcalc::RatioOf(mFormula->Interval()); }

    // A new compile invalidates buffered events, which came from the old compiled form.
    void Refresh()
    {
        if (mFormula->Refresh())
            Drop();
    }
    // Setting the window to the position makes Fetch read forward from there.
    void Drop()
    {
        mEvents.Clear();
        mIndex = 0;
        mFrom = mTo = mPosition;
    }
    // Makes mIndex name the next event at or after mPosition below upTo.
    bool Fetch(int64_t upTo)
    {
        // Events are read in windows of 65536 ticks and buffered. For example, from position 0
        // with upTo 200000, an empty [0, 65536) moves on to [65536, 131072), and so on. The loop
        // returns true at the first buffered event at or after mPosition and below upTo, and false
        // once the window end reaches upTo.
        constexpr int64_t kStretch = 1 << 16;
        for (;;) {
            while (mIndex < mEvents.Count() && mEvents.Position(mIndex) < mPosition)
                ++mIndex;
            if (mIndex < mEvents.Count())
                return mEvents.Position(mIndex) < upTo;
            if (mTo >= upTo)
                return false;
            const int64_t from = std::max(mPosition, mTo);
            const int64_t to = std::min(from + kStretch, upTo);
            mEvents.Clear();
            mIndex = 0;
            if (from < to)
                mFormula->Compiled().events->Read(mFormula->Record(), from, to, mEvents);
            mFrom = from;
            mTo = std::max(to, from);
        }
    }

    std::unique_ptr<GrowingFormula> mFormula;
    calc::EventBuffer mEvents;
    std::size_t mIndex = 0;
    int64_t mPosition = 0;
    int64_t mFrom = 0;
    int64_t mTo = 0;
};

// The pieces of "name(a, b, ...)": false when the text is not one call.
bool SplitCall(const std::wstring& text, std::wstring& name, std::vector<std::wstring>& args)
{
    // Trims spaces, tabs and line breaks at both ends; an all-blank string becomes empty.
    const auto trim = [](std::wstring s) {
        const auto b = s.find_first_not_of(L" \t\r\n");
        const auto e = s.find_last_not_of(L" \t\r\n");
        return b == std::wstring::npos ? std::wstring() : s.substr(b, e - b + 1);
    };
    const std::wstring t = trim(text);
    const auto open = t.find(L'(');
    // The trimmed text must contain '(' and end with ')'.
    if (open == std::wstring::npos || t.empty() || t.back() != L')')
        return false;
    name = trim(t.substr(0, open));
    args.clear();
    int depth = 0;
    std::wstring current;
    // The loop stops before the final ')'. depth counts nested parentheses so commas inside them
    // stay in one argument. For example, "f(a, g(b, c))" gives name "f" and arguments "a" and
    // "g(b, c)".
    for (std::size_t i = open + 1; i + 1 < t.size(); ++i) {
        const wchar_t c = t[i];
        if (c == L'(')
            ++depth;
        if (c == L')' && --depth < 0)
            return false; // "f(a)(b)" is not one call
        if (c == L',' && depth == 0) {
            args.push_back(trim(current));
            current.clear();
        } else {
            current += c;
        }
    }
    // Unbalanced parentheses inside, as in "f(a(b)", mean the text is not one call.
    if (depth != 0)
        return false;
    // "f()" gives no arguments, while "f(,)" gives two empty ones.
    if (!trim(current).empty() || !args.empty())
        args.push_back(trim(current));
    // Text such as "(a)" has no name and is refused.
    return !name.empty();
}

// Characters above 127 are refused before narrowing. from_chars must consume the whole string, so
// a leading '+', blanks or trailing text fail. "1e3" parses to 1000.
bool ParseNumber(const std::wstring& text, double& value)
{
    std::string narrow;
    for (wchar_t c : text) {
        if (c > 127)
            return false;
        narrow += static_cast<char>(c);
    }
    const char* end = narrow.data() + narrow.size();
    const auto r = std::from_chars(narrow.data(), end, value);
    return !narrow.empty() && r.ec == std::errc() && r.ptr == end;
}

// The samples of a formula calculation as a recording sink reads them: the calculation's float
// enumerator over its stream, in blocks from the position.
class SampleEnum final : public SimpleUnknownImp1<IEnumFloatEx, 0> {
public:
    explicit SampleEnum(IFloatStreamEx* stream)
        : mStream(stream)
    {
    }
    // Cloning is not offered; *out is cleared and E_NOTIMPL returned.
    HRESULT Clone(IEnumFloatEx** out) override { return out ? (*out = nullptr, E_NOTIMPL) : E_POINTER; }
    // S_FALSE when the position moved less than asked (at either end of the samples).
    HRESULT Skip(LONG count, LONG* skipped) override
    {
        LONG before = 0, after = 0;
        mStream.Get()->GetPosition(&before);
        const HRESULT hr = mStream.Get()->SeekRelative(count, &after);
        if (FAILED(hr))
            return hr;
        if (skipped)
            *skipped = after - before;
        return after - before == count ? S_OK : S_FALSE;
    }
    HRESULT GetPosition(LONG* position) override { return mStream.Get()->GetPosition(position); }
    // Reports no sampled flag, clearing it and answering S_FALSE.
    HRESULT GetSampledFlag(WORD* flag) override { return flag ? (*flag = 0, S_FALSE) : E_POINTER; }
    HRESULT GetExtent(std::int64_t*) override { return E_NOTIMPL; }
    // Any success from the stream, including a short read, becomes S_OK; fetched tells how many
    // values arrived.
    HRESULT Next(ULONG count, float* values, ULONG* fetched) override
    {
        const HRESULT hr = mStream.Get()->Read(count, values, fetched);
        return FAILED(hr) ? hr : S_OK;
    }

private:
    Ref<IFloatStreamEx> mStream;
};

// The host's formula calculation: a formula over a record of a document.
class FormulaCalc final : public SimpleUnknownImp1<ICalcEnum, 0> {
public:
    FormulaCalc(DWORD classId, HostDocument* document, std::shared_ptr<const ExtensionEnumerators> enumerators)
        : mClassId(classId)
        , mDocument(document)
        , mEnumerators(std::move(enumerators))
    {
    }
    ~FormulaCalc() override { Clear(); }

    // The stream or event interface of what Init started; the enumerator's own for a call of an
    // extension's enumerator function.
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (iid == IFloatStreamEx::kIid && mStream.Get())
            return mStream.Get()->QueryInterface(iid, out);
        if (iid == IEnumFloatEx::kIid && mStream.Get())
            return vx::hf::Guarded("the formula calculation's QueryInterface",
                [&] { *out = static_cast<IEnumFloatEx*>(vx::com::MakeRef<SampleEnum>(mStream.Get()).Detach()); });
        if (iid == IEnumEventEx::kIid && mEvents.Get())
            return mEvents.Get()->QueryInterface(iid, out);
        if (iid == IEnumEventEx::kIid && mExtension.Get())
            return mExtension.Get()->QueryInterface(iid, out);
        return SimpleUnknownImp1<ICalcEnum, 0>::QueryInterface(iid, out);
    }

    HRESULT GetClassId(DWORD* id) override { return id ? (*id = mClassId, S_OK) : E_POINTER; }
    HRESULT GetClassObject(IUnknown** out) override { return out ? (*out = nullptr, E_NOTIMPL) : E_POINTER; }
    // Only stores the text; Init compiles it later, so a bad formula surfaces there.
    HRESULT SetParams(const wchar_t* text, DWORD* flags) override
    {
        if (!text)
            return E_INVALIDARG;
        mFormula = text;
        if (flags)
            *flags = 0;
        return S_OK;
    }
    // The BSTR is a new allocation the caller frees.
    HRESULT GetParams(BSTR* text) override
    {
        if (!text)
            return E_POINTER;
        *text = SysAllocStringLen(mFormula.c_str(), static_cast<UINT>(mFormula.size()));
        return S_OK;
    }
    HRESULT Clone(ICalcEnum** out) override { return out ? (*out = nullptr, E_NOTIMPL) : E_POINTER; }

    // Clear first, so a repeated Init releases whatever an earlier one started.
    HRESULT Init(LONG record, ULONG count, IUnknown* const*, IUnitName* const*, double interval, DWORD) override
    {
        Clear();
        // A formula that does not compile is an invalid argument.
        const HRESULT hr = vx::hf::Guarded("the formula calculation's Init", [&] {
            // Without sources a generator is made. The interval must be positive, which !(interval
            // > 0) also holds against NaN.
            if (count == 0) {
                // Started without sources: the samples of the formula alone, at the interval.
                if (!(interval > 0))
                    return E_INVALIDARG;
                auto stream = vx::com::MakeRef<FormulaStream>(std::make_unique<GrowingFormula>(mFormula, interval));
                mStream = Ref<IFloatStreamEx>(stream.Get());
                // A generator formula that yields no samples is dropped again and reported as an
                // invalid argument.
                return stream->GetStage().Samples() ? S_OK : (Clear(), E_INVALIDARG);
            }
            if (!mDocument || record < 0 || record >= mDocument->Data().RecordCount())
                return E_INVALIDARG;
            // Host formulas run at the record's own interval, not at the interval the caller
            // passed.
            const double dt = mDocument->Data().records[static_cast<std::size_t>(record)].interval;
            // The extension's enumerator hears from the host whether the record still grows; the
            // caller's start mode is not its flags.
            const bool growing
                = mDocument->Data().samplingRecord == record && !Completed().Complete(mDocument.Get(), record);
            // An extension call takes precedence; any other formula falls through to the host's
            // own evaluation.
            if (StartExtension(record, dt, growing ? kCalcEnumSampling : 0u))
                return S_OK;
            // This compile only decides between a sample stream and an event enumerator. The
            // GrowingFormula compiles on its own when refreshed.
            const calc::Compiled compiled = mDocument->Engine().Compile(mFormula);
            auto formula = std::make_unique<GrowingFormula>(mDocument.Get(), mFormula, record, dt);
            if (compiled.samples)
                mStream = Ref<IFloatStreamEx>(vx::com::MakeRef<FormulaStream>(std::move(formula)).Get());
            else
                mEvents = Ref<IEnumEventEx>(vx::com::MakeRef<FormulaEvents>(std::move(formula)).Get());
            return S_OK;
        });
        // Every failure other than out of memory, including an error thrown by StartExtension, is
        // reported as E_INVALIDARG after clearing what was started.
        if (FAILED(hr) && hr != E_INVALIDARG) {
            Clear();
            return hr == E_OUTOFMEMORY ? hr : E_INVALIDARG;
        }
        return hr;
    }

    // The stream offers only relative seeks, so the distance is taken from the current position.
    // From 100, Seek(40) seeks by -60. Without any started object the call is unexpected.
    HRESULT Seek(LONG position) override
    {
        if (mExtension.Get())
            return mExtension.Get()->Seek(position);
        if (mStream.Get()) {
            LONG at = 0;
            mStream.Get()->GetPosition(&at);
            return mStream.Get()->SeekRelative(position - at, nullptr);
        }
        if (mEvents.Get())
            return mEvents.Get()->Find(0, position, position, kEnd);
        return E_UNEXPECTED;
    }

    HRESULT ClearSources() override
    {
        Clear();
        return S_OK;
    }

private:
    // The extension is told to clear its sources before it is released, so it lets go of the host
    // streams it was given.
    void Clear()
    {
        if (mExtension.Get())
            mExtension.Get()->ClearSources();
        mExtension = {};
        mStream = {};
        mEvents = {};
    }

    // A call of an extension's enumerator function: the enumerator itself, over the arguments
    // evaluated as the host's sources. False when the formula is no such call.
    bool StartExtension(LONG record, double dt, DWORD mode)
    {
        std::wstring name;
        std::vector<std::wstring> args;
        if (!mEnumerators || !SplitCall(mFormula, name, args))
            return false;
        const ExtensionEnumerators::Entry* entry = mEnumerators->Find(name);
        if (!entry || args.size() != entry->description.params.size())
            return false;
        std::vector<Ref<IUnknown>> sources;
        std::vector<IUnknown*> raw;
        std::vector<double> numbers;
        for (std::size_t i = 0; i < args.size(); ++i) {
            using Kind = calc::EnumeratorParam::Kind;
            const Kind kind = entry->description.params[i].kind;
            // Number parameters go into the parameter text and are not sources.
            if (kind == Kind::Number) {
                double v = 0;
                if (!ParseNumber(args[i], v))
                    throw calc::CalcError("argument " + std::to_string(i + 1) + " must be a number");
                numbers.push_back(v);
                continue;
            }
            // Every other argument is a formula over the same record at the same interval. Its
            // kind must match the declared one: samples become a FormulaStream and events a
            // FormulaEvents.
            auto formula = std::make_unique<GrowingFormula>(mDocument.Get(), args[i], static_cast<int>(record), dt);
            formula->Refresh();
            const bool samples = formula->Compiled().samples != nullptr;
            if (samples != (kind == Kind::Samples))
                throw calc::CalcError("argument " + std::to_string(i + 1) + " is of the wrong kind");
            if (samples)
                sources.emplace_back(
                    static_cast<IFloatStreamEx*>(vx::com::MakeRef<FormulaStream>(std::move(formula)).Get()));
            else
                sources.emplace_back(
                    static_cast<IEnumEventEx*>(vx::com::MakeRef<FormulaEvents>(std::move(formula)).Get()));
            // sources holds the references; raw is the plain pointer array that the extension's
            // Init takes.
            raw.push_back(sources.back().Get());
        }
        Ref<ICalcEnum> extension;
        if (FAILED(entry->classObject->CreateInstance(nullptr, extension.Put())) || !extension)
            throw calc::CalcError("the enumerator could not be created");
        // Stored before SetParams and Init, so that if either fails, Init's failure path still
        // reaches the extension through Clear.
        mExtension = extension;
        const std::wstring params = calc::FormatEnumeratorParams(entry->description, numbers, raw.size());
        DWORD flags = 0;
        // The mode tells the extension whether the record still grows, as decided in Init.
        if (FAILED(extension->SetParams(params.c_str(), &flags))
            || FAILED(extension->Init(record, static_cast<ULONG>(raw.size()), raw.data(), nullptr, dt, mode)))
            throw calc::CalcError("the enumerator refused its parameters or sources");
        return true;
    }

    DWORD mClassId;
    Ref<HostDocument> mDocument;
    std::shared_ptr<const ExtensionEnumerators> mEnumerators;
    std::wstring mFormula;
    Ref<ICalcEnum> mExtension;
    Ref<IFloatStreamEx> mStream;
    Ref<IEnumEventEx> mEvents;
};

// The enumerator classes of the extension being tested. The factory and the calculation class
// live as long as the process (an extension may keep them without a reference); what they make
// takes the table of the moment.
std::mutex& TableMutex()
{
    // Guards the table, which the host sets and resets while factories read it.
    static std::mutex mutex;
    return mutex;
}
std::shared_ptr<const ExtensionEnumerators>& Table()
{
    static std::shared_ptr<const ExtensionEnumerators> table;
    return table;
}
// Returns a copy made under the lock. Objects that took it keep their table alive after the host
// resets it.
std::shared_ptr<const ExtensionEnumerators> CurrentTable()
{
    std::lock_guard lock(TableMutex());
    return Table();
}

class FormulaCalcClass final : public SimpleUnknownImp1<IEnumCreator, 0> {
public:
    void SetClassId(DWORD classId) { mClassId = classId; }
    // The document must be a HostDocument reached through IDataChildHost; anything else is an
    // invalid argument. Each enumerator takes the table current at creation.
    HRESULT CreateEnumerator(IUnknown* document, ICalcEnum** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        const auto doc = Query<IDataChildHost>(document);
        auto* host = dynamic_cast<HostDocument*>(doc.Get());
        if (!host)
            return E_INVALIDARG;
        return vx::hf::Guarded("the formula calculation class's CreateEnumerator",
            [&] { *out = vx::com::MakeRef<FormulaCalc>(mClassId, host, CurrentTable()).Detach(); });
    }

private:
    DWORD mClassId = 0;
};

// Record data of one recording, with its recording sink: a record is written channel by channel
// from the data source's channel sources, as many ticks at a time as the source commits. Every
// channel of a record is at the record's tick rate. A record whose ticks have all been committed
// is complete.
class SyntheticRecordData final : public SimpleUnknownImp2<IHostRecordData, IRecordingSink, 0> {
public:
    // Each record data owns a new, empty Recording. The extension enumerator classes are
    // registered with its engine so formulas can call them.
    explicit SyntheticRecordData(std::shared_ptr<const ExtensionEnumerators> enumerators)
        : mDocument(vx::com::MakeRef<HostDocument>(std::make_shared<Recording>()))
    {
        if (enumerators)
            extcalc::RegisterExtensionEnumerators(mDocument->Engine(), enumerators->ClassObjects());
    }
    // Drops the record in progress and removes this document's completeness entries.
    ~SyntheticRecordData() override
    {
        DropRecord();
        Completed().Forget(mDocument.Get());
    }

    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        // Answers IRecordingAccess with the sink interface of this same object.
        if (iid == IRecordingAccess::kIid) { // the recording side, which gives the sink
            *out = static_cast<IRecordingSink*>(this);
            AddRef();
            return S_OK;
        }
        // These document interfaces are answered by the HostDocument, so their identity is the
        // document's.
        if (iid == IDataChildHost::kIid || iid == IChannelNames::kIid || iid == IOnlineRegistry::kIid
            || iid == IChannelCollection::kIid || iid == IChannelValues::kIid || iid == IDocumentTime::kIid)
            return mDocument->QueryInterface(iid, out);
        return SimpleUnknownImp2<IHostRecordData, IRecordingSink, 0>::QueryInterface(iid, out);
    }

    // IRecordData (the host's record data)
    HRESULT GetEndPosition(DWORD, vx::hf::RecordTick* end) override
    {
        if (!end)
            return E_POINTER;
        const Recording& data = mDocument->Data();
        if (data.records.empty())
            return S_FALSE;
        end->record = data.RecordCount() - 1;
        end->tick = static_cast<std::int32_t>(std::min<int64_t>(data.records.back().length, kEnd));
        return S_OK;
    }
    HRESULT GetStartTime(DWORD, LONG record, double* seconds) override
    {
        if (!seconds)
            return E_POINTER;
        const Recording& data = mDocument->Data();
        if (record < 0 || record >= data.RecordCount())
            return E_INVALIDARG;
        *seconds = data.records[static_cast<std::size_t>(record)].startTime;
        return S_OK;
    }
    // Every tick of a record holds data, so a tick is clamped to [0, length - 1]. With length 500,
    // tick 800 gives 499 and tick -3 gives 0. An empty record gives 0.
    HRESULT GetDataTick(LONG record, LONG tick, LONG* dataTick) override
    {
        if (!dataTick)
            return E_POINTER;
        const Recording& data = mDocument->Data();
        if (record < 0 || record >= data.RecordCount())
            return E_INVALIDARG;
        const int64_t length = data.records[static_cast<std::size_t>(record)].length;
        *dataTick = static_cast<LONG>(std::clamp<int64_t>(tick, 0, std::max<int64_t>(length - 1, 0)));
        return S_OK;
    }
    // The next tick with data is the tick itself, raised to 0 if negative. At or past the end
    // there is none, answered with S_FALSE.
    HRESULT GetNextDataTick(LONG record, LONG tick, LONG* dataTick) override
    {
        if (!dataTick)
            return E_POINTER;
        const Recording& data = mDocument->Data();
        if (record < 0 || record >= data.RecordCount())
            return E_INVALIDARG;
        const int64_t length = data.records[static_cast<std::size_t>(record)].length;
        if (tick >= length)
            return S_FALSE;
        *dataTick = std::max<LONG>(tick, 0);
        return S_OK;
    }

    // IRecordingSink
    HRESULT CanSample(const wchar_t*, VARIANT_BOOL* canSample) override
    {
        if (!canSample)
            return E_POINTER;
        *canSample = mSource.Get() ? VARIANT_FALSE : VARIANT_TRUE;
        return S_OK;
    }
    HRESULT PrepareRecord(DWORD) override { return S_OK; }
    // Announcements are refused during a record and otherwise collected until StartRecord.
    HRESULT AnnounceChannel(ULONG channel, VARIANT_BOOL inSet, IChannelSetting* setting,
        vx::hf::TickRatio channelInterval, vx::hf::TickRatio tickInterval, DWORD, IRecordingDataSource*) override
    {
        if (mSource.Get())
            return E_UNEXPECTED;
        return vx::hf::Guarded("the recording sink's AnnounceChannel", [&] {
            Announced a;
            a.channel = channel;
            a.inSet = inSet != VARIANT_FALSE;
            // The ratios are compared by cross-multiplying. 1/1000 against 1/1000 gives 1000 ==
            // 1000, the same rate. 2/1000 against 1/1000 gives 2000 != 1000, which StartRecord
            // then refuses.
            a.sameRate = channelInterval.numerator * tickInterval.denominator
                == tickInterval.numerator * channelInterval.denominator;
            // The channel setting the process's object factory made: its display range and unit.
            if (setting) {
                ChannelRange range;
                if (FAILED(setting->GetRange(&range)))
                    return E_INVALIDARG;
                a.top = range.top;
                a.bottom = range.bottom;
                IKELString* unit = nullptr;
                if (FAILED(setting->GetUnit(&unit)))
                    return E_INVALIDARG;
                KEL::String text;
                text.AssignRep(unit);
                a.unit = std::wstring(text.View());
            }
            mAnnounced.push_back(a);
            return S_OK;
        });
    }
    // A null source, a non-positive or NaN tick interval, or a record already in progress is
    // refused. A failed start drops any partial state.
    HRESULT StartRecord(
        DWORD, IRecordingDataSource* source, double tickInterval, double startTime, DWORD, DWORD, VARIANT_BOOL) override
    {
        if (!source || !(tickInterval > 0) || mSource.Get())
            return E_INVALIDARG;
        const HRESULT hr = vx::hf::Guarded(
            "the recording sink's StartRecord", [&] { return Start(source, tickInterval, startTime); });
        if (FAILED(hr))
            DropRecord();
        return hr;
    }
    // Commits are clamped to the ticks still owed. With 1000 announced and 900 committed, a commit
    // of 250 reads 100. A clamp to zero reads nothing and changes nothing.
    HRESULT CommitTicks(ULONG ticks, ULONG) override
    {
        if (!mSource.Get() || mDocument->Data().samplingRecord < 0)
            return E_UNEXPECTED;
        ticks = static_cast<ULONG>(std::min<int64_t>(ticks, mTotal - mCommitted));
        const HRESULT hr = vx::hf::Guarded("the recording sink's CommitTicks", [&] {
            std::vector<std::vector<float>> values(mStreams.size(), std::vector<float>(ticks));
            std::vector<std::span<const float>> spans;
            for (std::size_t c = 0; c < mStreams.size(); ++c) {
                ULONG filled = 0;
                // A channel stream may return fewer values than asked, so it is read until the
                // block is full. A read of zero is a failure.
                while (filled < ticks) {
                    ULONG read = 0;
                    if (FAILED(mStreams[c].Get()->Next(ticks - filled, values[c].data() + filled, &read)) || read == 0)
                        return E_FAIL; // the source gave fewer samples than it committed
                    filled += read;
                }
                spans.emplace_back(values[c]);
            }
            if (ticks > 0 && !mDocument->DeliverBlock(spans))
                return E_FAIL;
            return S_OK;
        });
        // Any result but S_OK, including a success code, is returned without advancing the
        // committed count.
        if (hr != S_OK)
            return hr;
        mCommitted += ticks;
        if (mCommitted >= mTotal) // every tick is there: the record is complete
            Completed().Set(mDocument.Get(), mDocument->Data().samplingRecord, true);
        return S_OK;
    }
    // Stops sampling but keeps the source and streams until CloseRecord, so CanSample stays false
    // in between.
    HRESULT EndRecord(DWORD, DWORD* result) override
    {
        if (result)
            *result = 0;
        mDocument->StopSampling();
        return S_OK;
    }
    HRESULT CloseRecord(VARIANT_BOOL) override
    {
        mDocument->StopSampling();
        DropRecord();
        return S_OK;
    }

private:
    // One announced channel. The defaults stand for a channel announced without a setting.
    struct Announced {
        ULONG channel = 0;
        bool inSet = false;
        bool sameRate = true;
        float top = 1.0f;
        float bottom = -1.0f;
        std::wstring unit;
    };

    // Consumes the announcements: only channels in the set are recorded, and all must run at the
    // tick rate. Any failure from here on needs fresh announcements.
    HRESULT Start(IRecordingDataSource* source, double tickInterval, double startTime)
    {
        Recording& data = mDocument->Data();
        std::vector<Announced> recorded;
        for (const Announced& a : mAnnounced)
            if (a.inSet)
                recorded.push_back(a);
        mAnnounced.clear();
        if (recorded.empty())
            return E_INVALIDARG;
        for (const Announced& a : recorded)
            if (!a.sameRate)
                return E_INVALIDARG; // channels slower than the ticks are not recorded here
        // The first record defines the channels, titled from the announced index, so channel 0
        // becomes "Ch1". A non-finite range leaves the setup's own display limits.
        if (data.ChannelCount() == 0) {
            for (const Announced& a : recorded) {
                ChannelSetup setup;
                setup.title = L"Ch" + std::to_wstring(a.channel + 1);
                setup.unit = a.unit;
                if (std::isfinite(a.top) && std::isfinite(a.bottom)) {
                    setup.displayHigh = a.top;
                    setup.displayLow = a.bottom;
                }
                data.AddChannel(setup);
            }
        } else if (static_cast<std::size_t>(data.ChannelCount()) != recorded.size()) {
            return E_INVALIDARG; // every record of a recording has the same channels
        }
        LONG total = 0;
        // The source's tick count is the record's full length; a negative count is refused.
        if (FAILED(source->GetTicks(&total)) || total < 0)
            return E_INVALIDARG;
        std::vector<Ref<IEnumFloatEx>> streams;
        for (const Announced& a : recorded) {
            IUnknown* channelSource = nullptr;
            if (FAILED(source->CreateChannelSource(0, static_cast<LONG>(a.channel), &channelSource)) || !channelSource)
                return E_FAIL;
            // The returned channel source's reference is adopted, so it is released when this loop
            // step ends; the queried stream keeps its own.
            const auto held = Ref<IUnknown>::Adopt(channelSource);
            auto stream = Query<IEnumFloatEx>(channelSource);
            if (!stream)
                return E_NOINTERFACE;
            streams.push_back(std::move(stream));
        }
        // The start time is written to the last record after sampling starts.
        if (!mDocument->StartSampling(tickInterval))
            return E_FAIL;
        data.records.back().startTime = startTime;
        mSource = Ref<IRecordingDataSource>(source);
        mStreams = std::move(streams);
        mTotal = total;
        mCommitted = 0;
        // A record of zero ticks is complete at once.
        Completed().Set(mDocument.Get(), data.samplingRecord, mTotal == 0);
        return S_OK;
    }

    // Completeness entries stay, so a finished record keeps counting as complete.
    void DropRecord()
    {
        mStreams.clear();
        mSource = {};
        mTotal = mCommitted = 0;
    }

    Ref<HostDocument> mDocument;
    std::vector<Announced> mAnnounced;
    Ref<IRecordingDataSource> mSource;
    std::vector<Ref<IEnumFloatEx>> mStreams;
    int64_t mTotal = 0;
    int64_t mCommitted = 0;
};

class RecordDataFactory final : public SimpleUnknownImp1<IGenericClassObject, 0> {
public:
    void SetClassKey(DWORD key) { mClassKey = key; }
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        // ICAFClassObject is answered with this same object.
        if (out && iid == ICAFClassObject::kIid) {
            *out = static_cast<IGenericClassObject*>(this);
            AddRef();
            return S_OK;
        }
        return SimpleUnknownImp1::QueryInterface(iid, out);
    }
    HRESULT GetClassId(DWORD* id) override
    {
        if (!id)
            return E_POINTER;
        *id = mClassKey;
        return S_OK;
    }
    // New, empty record data; the factory makes them for nobody in particular.
    HRESULT CreateInstance(IUnknown*, REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        return vx::hf::Guarded("the record data factory's CreateInstance", [&] {
            const auto data = vx::com::MakeRef<SyntheticRecordData>(CurrentTable());
            return data->QueryInterface(iid, out);
        });
    }

private:
    DWORD mClassKey = 0;
};

} // namespace

// Null objects are skipped. Every other object is held and listed, but it gets an entry only if it
// can be described and yields an ICalcEnumClass2.
ExtensionEnumerators::ExtensionEnumerators(const std::vector<IUnknown*>& classObjects)
{
    for (IUnknown* object : classObjects) {
        if (!object)
            continue;
        mHeld.emplace_back(object);
        mObjects.push_back(object);
        auto description = extcalc::DescribeEnumeratorClass(object);
        auto cls = description ? QueryCalcEnumClass(object) : Ref<ICalcEnumClass2>();
        if (cls)
            mEntries.push_back({ std::move(*description), std::move(cls) });
    }
}

// The classes are let go of before the objects they came from.
ExtensionEnumerators::~ExtensionEnumerators() = default;

// Names compare case-insensitively. The stored name is widened char by char, so only ASCII letters
// compare reliably. The first match wins.
const ExtensionEnumerators::Entry* ExtensionEnumerators::Find(const std::wstring& functionName) const
{
    const auto lower = [](std::wstring s) {
        for (wchar_t& c : s)
            c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
        return s;
    };
    const std::wstring wanted = lower(functionName);
    for (const Entry& e : mEntries) {
        const std::string& n = e.description.functionName;
        if (lower(std::wstring(n.begin(), n.end())) == wanted)
            return &e;
    }
    return nullptr;
}

// Without a registry, the indices and so the keys stay 0, which Create treats as unavailable. An
// index of 5 gives the key 0x50000.
SyntheticRecordingHost::SyntheticRecordingHost(ITypeIdRegistry* types, const std::vector<IUnknown*>& classObjects)
    : mEnumerators(std::make_shared<ExtensionEnumerators>(classObjects))
{
    WORD factoryIndex = 0, calcIndex = 0;
    if (types) {
        types->GetTypeIndex(kRecordDataFactoryType, &factoryIndex);
        types->GetTypeIndex(kArithmeticCalcType, &calcIndex);
    }
    mFactoryKey = DWORD(factoryIndex) << 16;
    mCalcKey = DWORD(calcIndex) << 16;
    // The factory and class are made once per process. The extra AddRef is never balanced, so they
    // outlive every host; each new host rewrites their keys.
    static RecordDataFactory* const factory = [] {
        auto* f = new RecordDataFactory;
        f->AddRef(); // the process's
        return f;
    }();
    static FormulaCalcClass* const calcClass = [] {
        auto* c = new FormulaCalcClass;
        c->AddRef();
        return c;
    }();
    calcClass->SetClassId(mCalcKey);
    factory->SetClassKey(mFactoryKey);
    mFactory = static_cast<IGenericClassObject*>(factory);
    mCalcClass = static_cast<IEnumCreator*>(calcClass);
    {
        std::lock_guard lock(TableMutex());
        Table() = mEnumerators;
    }
    // The provider captures this host, so it must be removed before the host goes away, as the
    // destructor does.
    caf::SetHostClassProvider([this](DWORD key, REFIID iid, void** out) { return Create(key, iid, out); });
}

// The provider is removed first, then the table reset; objects made earlier keep their own copy of
// the table.
SyntheticRecordingHost::~SyntheticRecordingHost()
{
    caf::SetHostClassProvider({});
    std::lock_guard lock(TableMutex());
    Table().reset();
}

// Routes a class key to the factory or the calculation class. Key 0 never matches, so unregistered
// types stay unavailable.
HRESULT SyntheticRecordingHost::Create(DWORD classKey, REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (classKey == mFactoryKey && mFactoryKey != 0)
        return mFactory->QueryInterface(iid, out);
    if (classKey == mCalcKey && mCalcKey != 0)
        return mCalcClass->QueryInterface(iid, out);
    return CLASS_E_CLASSNOTAVAILABLE;
}

// Returns a new record data whose reference the caller owns, or null if creation failed.
IUnknown* SyntheticRecordingHost::NewRecordData()
{
    void* out = nullptr;
    if (FAILED(static_cast<IGenericClassObject*>(mFactory)->CreateInstance(nullptr, IHostRecordData::kIid, &out)))
        return nullptr;
    return static_cast<IHostRecordData*>(out);
}

} // namespace vx::host
