/*
 * Implements the enumerator getter, which drives a host calculation enumerator, and the channel
 * calculation base. CreateEnum parses the channel references of the lower-cased expression into
 * mSources and makes a fresh enumerator through the factory's IEnumCreator. SetSources then
 * fetches one data object per source from the document, calls Init on the enumerator and keeps the
 * pointers in mSourceData. StopAndRelease undoes that; it is reached from ReleaseSources,
 * EndOnlineReading, the destructor and the sampling-end notification, each only while sources are
 * set. ChannelCalcBase aggregates an inner object made by a factory and passes every interface it
 * does not answer itself to that object.
 */
#include "hostframework/calcglue/EnumGetter.h"

#include <algorithm>
#include <cwctype>
#include <limits>
#include <locale>
#include <sstream>
#include <utility>

#include "foundation/base/ExceptionBoundary.h"
#include "foundation/base/MakeRef.h"
#include "foundation/units/Prefix.h"
#include "foundation/units/UnitEntry.h"
#include "hostframework/services/CafFrameWork.h"

namespace ExtLib {
namespace {

using vx::com::Query;
using vx::com::Ref;

// Interfaces asked of a calculation's host site and inner object (held without a count).
constexpr IID kHostSiteIid = vx::com::MakeGuid("{AD6CD303-7868-4A12-B4AE-97C02EE8F5E3}");
constexpr IID kInnerCalcIid = vx::com::MakeGuid("{4021A447-7899-11D4-8110-00A0C9E26433}");
// Its host type index forms the high half of ChannelCalcBase's default inner key.
constexpr GUID kViewRangeType = vx::com::MakeGuid("{C203FC30-7AAA-11D3-80B9-005004AD3C53}");

// Reads the current position of a stream or event source (the host expects the read).
void TouchPosition(IUnknown* data)
{
    // The position read is discarded. The stream interface is tried first, so an object answering
    // both only has its stream position read.
    LONG p = 0;
    if (const auto stream = Query<IFloatStreamEx>(data)) {
        stream->GetPosition(&p);
        return;
    }
    if (const auto events = Query<IEnumEventEx>(data))
        events->GetPosition(&p);
}

} // namespace

EnumGetterBase::EnumGetterBase(IDataChildHost* document)
    : mDocument(document)
{
}

EnumGetterBase::~EnumGetterBase()
{
    // The registry is left only when RegisterAsSink succeeded; the queried registry is held just
    // for this call.
    if (mRegistered && mDocument) {
        if (const auto registry = Query<IOnlineRegistry>(mDocument.Get()))
            registry->RemoveSink(this);
    }
    if (mSourcesSet)
        StopAndRelease();
    // The enumerator goes before the sources it was given, the document last.
    mEnumerator.Reset();
    mSources.clear();
    mSourceData.RemoveRange(0, mSourceData.Count());
    mDocument.Reset();
}

void EnumGetterBase::ParseChannelReferences(const KEL::String& expression, std::vector<SourceEntry>& out)
{
    // The caller's previous entries are dropped even when the text names no channel.
    out.clear();
    const std::wstring_view text = expression.View();
    const std::size_t n = text.size();
    std::size_t from = 0;
    for (;;) {
        // Each 'c' is a possible start; fewer than three characters from it ("ch" plus a digit)
        // ends the scan. For example "xch" stops, "ch1" goes on.
        const std::size_t c = text.find(L'c', from);
        if (c == std::wstring_view::npos || n - c < 3)
            break;
        // The next search starts after this 'c' even when it fails, so in "cch2" the second 'c' is
        // still tried.
        from = c + 1;
        SourceEntry entry;
        // The prefix is the single character before 'c', so at most one of r and v is set: "rch2"
        // gives r=1, "ach2" neither.
        entry.r = c > 0 && text[c - 1] == L'r';
        entry.v = c > 0 && text[c - 1] == L'v';
        if (text[c + 1] != L'h')
            continue;
        std::size_t at = c + 2;
        // "annel" is only consumed when eight characters remain ("channel" plus a digit). "chan5"
        // and "channelx" both fail the digit check below.
        if (n - c >= 8 && text.substr(at, 5) == L"annel")
            at += 5;
        if (at >= n || !std::iswdigit(static_cast<wint_t>(text[at])))
            continue;
        // The stream reads from the first digit to the end of the text and stops at the first
        // non-digit, so "ch12+ch3" yields 12 here. The classic locale keeps the parse independent
        // of the global locale.
        std::wistringstream in { std::wstring(text.substr(at)) };
        in.imbue(std::locale::classic());
        long long number = 0;
        // Numbers from 1: "ch0" and a number that does not fit name no channel, and are skipped
        // like any other reference that does not parse.
        if (!(in >> number) || number < 1 || number > 0x7FFFFFFF)
            continue;
        // Stored from 0: "ch3" becomes channel 2.
        entry.channel = static_cast<std::uint32_t>(number - 1);
        out.push_back(entry);
    }
    // Later duplicates go; the first of each stays where it is.
    std::vector<SourceEntry> unique;
    // Equality includes r and v, so "ch1" and "rch1" both stay, in order of first appearance.
    for (const SourceEntry& e : out)
        if (std::find(unique.begin(), unique.end(), e) == unique.end())
            unique.push_back(e);
    out.swap(unique);
}

IHostClassObject* EnumGetterBase::ObjectFactory()
{
    return ObjectFactoryAccessor::Get();
}

bool EnumGetterBase::CreateEnum(DWORD classId, const KEL::String& expression)
{
    // Only the parsed copy is lower-cased, so "Ch1" and "CH1" are found; SetParams gets the
    // original text. mSources is set before any failure below.
    std::wstring lower(expression.View());
    for (wchar_t& ch : lower)
        ch = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(ch)));
    ParseChannelReferences(KEL::String(lower), mSources);
    IHostClassObject* factory = ObjectFactory();
    if (!factory)
        return false;
    Ref<IEnumCreator> creator;
    if (FAILED(factory->CreateObject(classId, IEnumCreator::kIid, creator.PutVoid())) || !creator)
        return false;
    // The old enumerator is dropped first: after any failure from here on mEnumerator is empty,
    // and SetSources refuses.
    mEnumerator.Reset();
    Ref<ICalcEnum> enumerator;
    const HRESULT hr = creator->CreateEnumerator(mDocument.Get(), enumerator.Put());
    // Only S_OK counts; another success code such as S_FALSE fails creation.
    if (!enumerator || hr != S_OK)
        return false;
    mEnumerator = std::move(enumerator);
    DWORD flags = 0;
    return mEnumerator->SetParams(std::wstring(expression.View()).c_str(), &flags) == S_OK;
}

bool EnumGetterBase::GetSourceData(
    IDataChildHost* document, IUnknown** data, std::uint32_t channel, std::int64_t position, DWORD kind)
{
    // The output is cleared before the document is checked, so the caller never sees a stale
    // pointer.
    if (!data)
        return false;
    *data = nullptr;
    if (!document)
        return false;
    // The source object is looked up by the position's record, and its stream is opened at the
    // offset within that record.
    const LONG record = vx::hf::TickRecord(position);
    const LONG offset = vx::hf::TickOffset(position);
    Ref<IUnknown> object;
    if (FAILED(document->GetSourceObject(kind, record, channel, object.Put())) || !object)
        return false;
    const auto source = Query<ISourceData>(object.Get());
    if (!source)
        return false;
    Ref<IUnknown> stream;
    const HRESULT hr = source->GetStream(kind, offset, 0x7FFFFFFF, 0, stream.Put());
    if (!stream || hr != S_OK)
        return false;
    // Detach hands the stream's reference to the caller.
    TouchPosition(stream.Get());
    *data = stream.Detach();
    return true;
}

bool EnumGetterBase::SetSources(std::int64_t position, bool, double value)
{
    // Sources already placed must be let go first (ReleaseSources); a getter without document or
    // enumerator cannot place any.
    if (mSourcesSet || !mDocument || !mEnumerator)
        return false;
    const LONG record = vx::hf::TickRecord(position);
    const LONG offset = vx::hf::TickOffset(position);
    // Everything is gathered into local arrays first, so a failure leaves the getter as it was.
    std::vector<Ref<IUnknown>> held;
    std::vector<DWORD> kinds;
    for (const SourceEntry& s : mSources) {
        // A "vch" reference asks kind 4, "rch" kind 1 and a plain one 0x40000000, each fetched as
        // kind + 0x1000; "vch3" asks kind 0x1004 for channel 2.
        const DWORD kind = s.v ? 4u : s.r ? 1u : 0x40000000u;
        kinds.push_back(kind);
        Ref<IUnknown> object;
        // When the source path fails the document's data object is tried. Only that second failure
        // aborts, before the enumerator or members are touched.
        if (!GetSourceData(mDocument.Get(), object.Put(), s.channel, position, kind + 0x1000)) {
            if (FAILED(mDocument->GetDataObject(kind + 0x1000, s.channel, position, 0x7FFFFFFF, 0, object.Put()))
                || !object)
                return false;
            TouchPosition(object.Get());
        }
        held.push_back(std::move(object));
    }
    // These are borrowed pointers; held keeps its references until the function returns, after
    // Init and after the copy into mSourceData.
    std::vector<IUnknown*> data;
    for (const Ref<IUnknown>& object : held)
        data.push_back(object.Get());
    // Only the first source's interval is read into value, replacing the argument when the host
    // writes it, and with its own kind. Every other source is asked with kind 0 and its interval
    // is dropped in scratch.
    for (std::size_t i = 0; i < mSources.size(); ++i) {
        double scratch = 0.0;
        if (i == 0)
            mDocument->GetSampleInterval(kinds[i], record, mSources[i].channel, &value);
        else
            mDocument->GetSampleInterval(0, record, mSources[i].channel, &scratch);
    }
    InterfaceArray<IUnitName> units; // capacity 8, growing by half
    std::vector<IUnitName*> unitList;
    // Each source gets the unit "V" with no prefix; unitList borrows the pointers that units
    // holds.
    for (std::size_t i = 0; i < mSources.size(); ++i) {
        units.Add(vx::com::MakeRef<KEL::UnitEntry>(KEL::String(L"V"), KEL::kPrefixNone).Get());
        unitList.push_back(units[static_cast<std::uint32_t>(i)]);
    }
    // The start mode: whether the record grows is the host's to say, not the getter's.
    const DWORD mode = (mKindMode == 0 || mKindMode == 2) ? 0xC0000000u : 0u;
    const HRESULT hr
        = mEnumerator->Init(record, static_cast<ULONG>(data.size()), data.data(), unitList.data(), value, mode);
    if (FAILED(hr))
        return false;
    // The Seek result is not checked; the offset is within the record that Init got.
    mEnumerator->Seek(offset);
    // Data from an earlier call is replaced by this call's pointers.
    mSourceData.RemoveRange(0, mSourceData.Count());
    for (IUnknown* p : data)
        mSourceData.Add(p);
    mSourcesSet = true;
    return true;
}

// Repeat calls do no harm. mRegistered is set only when AddSink succeeds, so a failed attempt can
// be retried.
bool EnumGetterBase::RegisterAsSink()
{
    if (mRegistered)
        return true;
    if (!mDocument)
        return false;
    const auto registry = Query<IOnlineRegistry>(mDocument.Get());
    if (!registry)
        return false;
    mRegistered = SUCCEEDED(registry->AddSink(this));
    return mRegistered;
}

void EnumGetterBase::EndOnlineReading()
{
    // Without registration nothing happens, not even a release of sources; ReleaseSources covers
    // that case.
    if (!mRegistered)
        return;
    if (mSourcesSet)
        StopAndRelease();
    if (const auto registry = Query<IOnlineRegistry>(mDocument.Get()))
        registry->RemoveSink(this);
    mRegistered = false;
}

void EnumGetterBase::ReleaseSources()
{
    if (mSourcesSet)
        StopAndRelease();
}

void EnumGetterBase::SetCallback(std::function<void()> callback)
{
    // An empty function clears mHasCallback, so a later sampling end calls nothing.
    mHasCallback = static_cast<bool>(callback);
    mCallback = std::move(callback);
}

HRESULT EnumGetterBase::MaySamplingStart(IUnknown** context, WORD* verdict)
{
    if (context)
        *context = nullptr;
    // Both outputs are optional; the answer is always S_OK with no context.
    if (verdict)
        *verdict = 65535;
    return S_OK;
}

HRESULT EnumGetterBase::GetValue13(DWORD* value)
{
    if (value)
        *value = 0;
    return S_OK;
}

HRESULT EnumGetterBase::GetValue14(DWORD, DWORD, DWORD, DWORD* value)
{
    if (value)
        *value = 100;
    return S_OK;
}

// The list and flag are reset even without an enumerator; ClearSources' result is ignored.
void EnumGetterBase::StopAndRelease()
{
    if (mEnumerator)
        mEnumerator->ClearSources();
    mSourceData.RemoveRange(0, mSourceData.Count());
    mSourcesSet = false;
}

HRESULT EnumGetterBase::OnSamplingStopped()
{
    // The host calls this through the interface: nothing may escape from here. An unset callback
    // is simply not called; one that throws still lets the sources go.
    HRESULT hr = S_OK;
    // Guarded's result is what the host gets back, and the sources are released after it either
    // way.
    if (mHasCallback && mCallback)
        hr = vx::hf::Guarded("EnumGetterBase::OnSamplingStopped", [&] { mCallback(); });
    if (mSourcesSet)
        StopAndRelease();
    return hr;
}

// --- EventEnumDataGetter -------------------------------------------------------------------------

// The base takes its own reference of the document; the query's goes when the base is made.
EventEnumDataGetter::EventEnumDataGetter(IUnknown* recordData)
    : EnumGetterBase(Query<IDataChildHost>(recordData).Get())
    , mRecordData(Query<IHostRecordData>(recordData))
{
}

bool EventEnumDataGetter::SetSourcesAt(LONG record, LONG tick)
{
    // Flag false and value 0.0: the interval comes from the first source when the document reports
    // one.
    return SetSources(vx::hf::MakeTickPosition(record, tick), false, 0.0);
}

IEnumEventEx* EventEnumDataGetter::Events() const
{
    // Detach passes the query's reference to the caller; GetRecordData adopts it.
    return Query<IEnumEventEx>(Enumerator()).Detach();
}

} // namespace ExtLib

// --- ChannelCalcBase -----------------------------------------------------------------------------

ChannelCalcBase::ChannelCalcBase(
    ICalculationSite* hostObject, std::uintptr_t value, ULONG channel, IHostClassObject* factory, DWORD innerKey)
    : mHostObject(hostObject)
    , mValue(value)
    , mChannel(channel)
    , mRangeLow(std::numeric_limits<float>::infinity())
    , mRangeHigh(-std::numeric_limits<float>::infinity())
{
    if (mHostObject) {
        // The site interface is queried from the data object. The local Ref drops its count at the
        // end of the block, so mHostSiteInterface stays valid only while mHostSite is held.
        if (SUCCEEDED(mHostObject->GetDataObject(mHostSite.Put())) && mHostSite) {
            vx::com::Ref<IUnknown> site;
            if (SUCCEEDED(mHostSite->QueryInterface(ExtLib::kHostSiteIid, site.PutVoid())) && site)
                mHostSiteInterface = site.Get(); // kept without a count: the site holds it
        }
    }
    if (!factory)
        factory = ObjectFactoryAccessor::Get();
    // Host type index in the high 16 bits and 17 in the low ones: an index of 5 gives 0x00050011.
    if (!innerKey)
        innerKey = (DWORD(HostTypeIndex(ExtLib::kViewRangeType)) << 16) | 17;
    // This object is the outer unknown. If creation fails, mInner stays empty and QueryInterface
    // answers only IUnknown and IChannelCalc.
    if (factory
        && SUCCEEDED(
            factory->CreateAggregated(static_cast<IChannelCalc*>(this), innerKey, IUnknown::kIid, mInner.PutVoid()))
        && mInner) {
        vx::com::Ref<IUnknown> calc;
        // calc's count is dropped at the end of the block; mInnerCalc relies on mInner.
        if (SUCCEEDED(mInner->QueryInterface(ExtLib::kInnerCalcIid, calc.PutVoid())) && calc)
            mInnerCalc = calc.Get(); // not counted: the inner object lives as long as we hold it
    }
}

ChannelCalcBase::~ChannelCalcBase()
{
    // mHeld is released before the inner object and the site.
    if (mHeld)
        mHeld->Release();
    // The inner object goes before the host's site.
    mInner.Reset();
    mHostSite.Reset();
}

HRESULT ChannelCalcBase::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // The calculation's own identities are answered by this object with a reference. Everything
    // else goes to the inner object.
    if (iid == IUnknown::kIid || iid == IChannelCalc::kIid) {
        *out = static_cast<IChannelCalc*>(this);
        AddRef();
        return S_OK;
    }
    if (!mInner)
        return E_NOINTERFACE;
    // Every failure from the inner object becomes E_NOINTERFACE, and every success becomes S_OK.
    return FAILED(mInner->QueryInterface(iid, out)) ? E_NOINTERFACE : S_OK;
}

HRESULT ChannelCalcBase::GetExtra(IUnknown** out)
{
    if (out)
        *out = nullptr;
    return E_NOTIMPL;
}
