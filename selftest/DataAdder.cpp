/*
 * Writes synthetic records for the self-tests into host record data and serves their samples back
 * to the host. CreateRecordData gets a record-data object from a host factory that is kept in one
 * static cache. DataAdderBase holds that object, the channel set and the settings made before a
 * record starts. FormulaDataAdder runs a record in a fixed order: SetChannels stores formulas and
 * rates, AddSamples announces each channel to the recording sink and starts the record,
 * CommitTicks releases ticks and checks the record's end position, and CloseRecord ends it. While
 * reading, the host calls CreateChannelSource, which builds one formula calculation per channel
 * over the same record data.
 */
#include "selftest/DataAdder.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>

#include "com/Ref.h"
#include "foundation/base/ExceptionBoundary.h"
#include "foundation/core/Rational.h"
#include "hostframework/calcglue/ChannelManager.h"
#include "hostframework/events/ComQuery.h"
#include "hostframework/interfaces/CalcInterfaces.h"
#include "hostframework/interfaces/ChildDocumentInterfaces.h"
#include "hostframework/interfaces/PlotDataInterfaces.h"
#include "hostframework/interfaces/RecordingInterfaces.h"
#include "hostframework/services/CachedService.h"
#include "hostframework/services/CafFrameWork.h"
#include "selftest/UnitTestBase.h"

namespace ExtLib {
namespace {

constexpr GUID kRecordDataFactoryType = vx::com::MakeGuid("{087B8989-C731-48AF-9B76-A38483EAB354}");

// Reports failures under this file's name; the number each caller passes goes into the report
// unchanged.
void Check(bool ok, const char* expression, unsigned line, const KEL::String& message = {})
{
    UnitTestBase::Check(ok, expression, __FILE__, line, message);
}

IGenericClassObject* RecordDataFactory()
{
    // Static, so every call goes through the same cache object; the lambda creates the factory
    // from a key built from the record-data factory type.
    static vx::hf::CachedService<IGenericClassObject> cache;
    return cache.Get([] {
        // The host type index goes into the high 16 bits of the key and the low 16 bits stay zero;
        // index 3, for example, gives 0x30000.
        const DWORD key = DWORD(HostTypeIndex(kRecordDataFactoryType)) << 16;
        return vx::hf::CreateFromHostClass<IGenericClassObject>(key);
    });
}

using vx::com::Query;

} // namespace

vx::com::Ref<IUnknown> CreateRecordData()
{
    IGenericClassObject* factory = RecordDataFactory();
    // A missing factory stops the test here, before the null pointer is dereferenced.
    Check(factory != nullptr, "RecordDataFactory()", 31, KEL::String(L"The host offers no record-data factory."));
    vx::com::Ref<IHostRecordData> made;
    const HRESULT hr = factory->CreateInstance(nullptr, IHostRecordData::kIid, made.PutVoid());
    // A failing HRESULT fails this check, and so does a success that leaves no object behind.
    Check(SUCCEEDED(hr) && made, "hr==S_OK", 36);
    return vx::com::Ref<IUnknown>::Adopt(made.Detach());
}

// --- DataAdderBase -------------------------------------------------------------------------------

DataAdderBase::DataAdderBase(IUnknown* recordData)
    : mRecordData(recordData ? vx::com::Ref<IUnknown>(recordData) : CreateRecordData())
{
}

// The base adder serves no samples, but the out pointer is still cleared so the caller never reads
// an old value.
HRESULT DataAdderBase::CreateChannelSource(DWORD, LONG, IUnknown** source)
{
    if (source)
        *source = nullptr;
    return E_NOTIMPL;
}

// The base adder has no tick count to report; FormulaDataAdder overrides this.
HRESULT DataAdderBase::GetTicks(LONG*)
{
    return E_NOTIMPL;
}

HRESULT DataAdderBase::SetChannelSet(const KEL::Bitset& channels)
{
    mChannelSet = channels;
    return S_OK;
}

HRESULT DataAdderBase::AddChannels(const KEL::Bitset& channels)
{
    mChannelSet |= channels;
    return S_OK;
}

// Clears the given bits whether or not they were set: with a set of 0110 and channels 0011, OR
// gives 0111 and XOR then leaves 0100.
HRESULT DataAdderBase::RemoveChannels(const KEL::Bitset& channels)
{
    mChannelSet |= channels;
    mChannelSet ^= channels;
    return S_OK;
}

// --- FormulaDataAdder ----------------------------------------------------------------------------

FormulaDataAdder::FormulaDataAdder(IUnknown* recordData)
    : DataAdderBase(recordData)
{
    // Tick count in force until SetChannels replaces it.
    mTicks = 10240;
}

HRESULT FormulaDataAdder::GetTicks(LONG* ticks)
{
    if (!ticks)
        return E_POINTER;
    *ticks = mTicks;
    return S_OK;
}

HRESULT FormulaDataAdder::CreateChannelSource(DWORD, LONG channel, IUnknown** source)
{
    if (!source)
        return E_POINTER;
    *source = nullptr;
    // The host calls this: a failed check or an allocation failure becomes an HRESULT here.
    if (channel < 0 || static_cast<std::size_t>(channel) >= mSampleRates.size())
        return E_INVALIDARG;
    return vx::hf::Guarded("FormulaDataAdder::CreateChannelSource", [&] { return MakeChannelSource(channel, source); });
}

// Builds the channel's source from an arithmetic calculation that the host's object factory
// creates over this adder's record data. Each step runs only if the one before succeeded, and the
// first failing HRESULT is returned.
HRESULT FormulaDataAdder::MakeChannelSource(LONG channel, IUnknown** source)
{
    const auto document = Query<IDataChildHost>(mRecordData.Get());
    IHostClassObject* factory = ObjectFactoryAccessor::Get();
    // Without a factory the check throws, and the Guarded call in CreateChannelSource turns that
    // into an HRESULT.
    if (!factory)
        Check(false, "ObjectFactoryAccessor::Get()", 92, KEL::String(L"CAF.DLL couldnt be loaded?"));
    vx::com::Ref<IEnumCreator> calcClass;
    HRESULT hr = factory->CreateObject(ArithmeticCalcClassId(), IEnumCreator::kIid, calcClass.PutVoid());
    vx::com::Ref<ICalcEnum> calc;
    if (SUCCEEDED(hr) && calcClass)
        hr = calcClass->CreateEnumerator(document.Get(), calc.Put());
    if (FAILED(hr) || !calc)
        return FAILED(hr) ? hr : E_FAIL;
    const auto index = static_cast<std::size_t>(channel);
    // A channel with no expression reads as the constant formula 0.
    const std::wstring formula = index < mExpressions.size() ? mExpressions[index] : L"0";
    DWORD flags = 0;
    hr = calc->SetParams(formula.c_str(), &flags);
    if (SUCCEEDED(hr))
        hr = calc->Init(0, 0, nullptr, nullptr, 1.0 / mSampleRates[index], 0);
    if (SUCCEEDED(hr))
        hr = calc->Seek(0);
    if (SUCCEEDED(hr))
        hr = calc->QueryInterface(IEnumFloatEx::kIid, reinterpret_cast<void**>(source));
    return hr;
}

void FormulaDataAdder::SetChannels(
    const std::vector<std::wstring>& expressions, std::int32_t ticks, const std::vector<double>& rates)
{
    mExpressions = expressions;
    mSampleRates = rates;
    // Both vectors are already stored when this check throws on a size mismatch.
    Check(mExpressions.size() == mSampleRates.size(), "mExpressions.size() == mSampleRates.size()", 60);
    // given counts the caller's channels before the fallback, so an empty call still gets one
    // formula (the constant 1 at 1000 Hz) but sets no bit in the channel set.
    const std::size_t given = mExpressions.size();
    if (mExpressions.empty()) {
        mExpressions.push_back(L"1");
        mSampleRates.push_back(1000.0);
    }
    mTicks = ticks;
    // Only an empty channel set is filled, with one bit per given channel: three expressions set
    // bits 0 to 2.
    if (mChannelSet.None())
        mChannelSet.SetLowBits(static_cast<std::uint32_t>(given));
    // The tick rate is the fastest channel rate, so rates {1000, 250} give 1000. The vector is
    // never empty at this point because of the fallback.
    mTickRate = *std::max_element(mSampleRates.begin(), mSampleRates.end());
}

void FormulaDataAdder::AddSamples(double startTime)
{
    // The record data's recording side gives its sink; the record data keeps both.
    IRecordingAccess* access = vx::hf::QueryUnheld<IRecordingAccess>(mRecordData.Get());
    mSink = access ? vx::hf::QueryUnheld<IRecordingSink>(access) : nullptr;
    // A start time of 0.0 means now, in whole seconds of calendar time.
    if (startTime == 0.0)
        startTime = static_cast<double>(std::time(nullptr));
    Check(mSink != nullptr, "mSink.IsValid()", 391);
    Check(mTicks != -1, "mTicks!=-1", 392);
    Check(mTickRate > 0, "mTickRate>0", 393);
    KEL::Bitset channels = mChannelSet;
    // With no channel selected, channel 0 is still announced as part of the set.
    if (channels.None())
        channels.Set(0);
    // A rate below 1 Hz has no whole number of samples per second: the rational throws.
    const KEL::Rational tickInterval(1, static_cast<std::int64_t>(mTickRate));
    IObjectFactory* factory = KEL::GetObjectFactory();
    // Each channel is announced, whether it is in the set or not.
    for (std::size_t i = 0; i < mSampleRates.size(); ++i) {
        ChannelRange range;
        range.top = std::numeric_limits<float>::infinity();
        range.bottom = -std::numeric_limits<float>::infinity();
        // A negative range entry gives a fixed range of plus or minus 10 in V. Other entries, and
        // channels beyond mRanges, stay unbounded.
        if (i < mRanges.size() && mRanges[i] < 0) {
            range.top = 10.0f;
            range.bottom = -10.0f;
        }
        // The channel's setting, made by the process's object factory (none without one).
        vx::com::Ref<IChannelSetting> setting;
        if (factory)
            factory->CreateChannelSetting(0, &range, L"V", 0, 0, setting.Put());
        // Rates are truncated to whole numbers, so 2.5 Hz gives an interval of 1/2.
        const KEL::Rational channelInterval(1, static_cast<std::int64_t>(mSampleRates[i]));
        const bool inSet = channels.Test(static_cast<std::uint32_t>(i));
        mSink->AnnounceChannel(static_cast<ULONG>(i), inSet ? VARIANT_TRUE : VARIANT_FALSE, setting.Get(),
            { channelInterval.Numerator(), channelInterval.Denominator() },
            { tickInterval.Numerator(), tickInterval.Denominator() }, 0x80020003u, this);
    }
    VARIANT_BOOL canSample = VARIANT_FALSE;
    mSink->CanSample(L"", &canSample);
    // The record is prepared and started only after the sink reports that it can sample.
    Check(canSample != VARIANT_FALSE, "canSample", 446);
    mSink->PrepareRecord(0);
    mSink->StartRecord(0, this, 1.0 / mTickRate, startTime, 0, mRecordFlags, VARIANT_TRUE);
    // A new record starts with no ticks committed, so CommitTicks counts from zero.
    mTicksAdded = 0;
}

void FormulaDataAdder::CommitTicks(std::uint32_t n)
{
    Check(mSink != nullptr, "mSink", 487);
    // n is clamped to the ticks still left. With 1000 ticks and 900 added, asking for 300 commits
    // 100. A negative tick count allows none.
    const auto total = static_cast<std::uint32_t>(std::max(mTicks, 0));
    n = std::min(n, total - std::min(mTicksAdded, total));
    mSink->CommitTicks(n, total);
    mTicksAdded += n;
    const auto recdata = Query<IHostRecordData>(mRecordData.Get());
    Check(static_cast<bool>(recdata), "recdata", 494);
    vx::hf::RecordTick end;
    recdata->GetEndPosition(0, &end);
    // After each commit, the record's end position must equal the number of ticks added so far.
    Check(end.tick == static_cast<std::int32_t>(mTicksAdded), "endpos.mRecordOffset == mTicksAdded", 497);
}

void FormulaDataAdder::CloseRecord()
{
    // With no open record there is nothing to end, so a second call does nothing.
    if (!mSink)
        return;
    DWORD result = 0;
    mSink->EndRecord(0, &result);
    mSink->CloseRecord(VARIANT_TRUE);
    // Clearing the sink marks the record as closed, both for RecordOpen and for the next call.
    mSink = nullptr;
}

void FormulaDataAdder::AddRecord(const std::vector<std::wstring>& expressions, std::int32_t ticks,
    const std::vector<double>& rates, double startTime)
{
    StartRecord(expressions, ticks, rates, startTime);
    // Commits every tick at once, so the whole record is available before it is closed.
    CommitTicks(static_cast<std::uint32_t>(std::max(mTicks, 0)));
    CloseRecord();
}

void FormulaDataAdder::AddRecordAtRate(
    const std::vector<std::wstring>& expressions, std::int32_t ticks, double rate, double startTime)
{
    // Gives every expression the same rate.
    AddRecord(expressions, ticks, std::vector<double>(expressions.size(), rate), startTime);
}

void FormulaDataAdder::StartRecord(const std::vector<std::wstring>& expressions, std::int32_t ticks,
    const std::vector<double>& rates, double startTime)
{
    SetChannels(expressions, ticks, rates);
    AddSamples(startTime);
}

void FormulaDataAdder::StartRecordAtRate(
    const std::vector<std::wstring>& expressions, std::int32_t ticks, double rate, double startTime)
{
    StartRecord(expressions, ticks, std::vector<double>(expressions.size(), rate), startTime);
}

} // namespace ExtLib
