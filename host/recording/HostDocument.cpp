/*
 * Puts a recording and its calculation engine behind the host interfaces extensions use: channel
 * names, streams and sources, record timing, channel values and settings, online sampling and
 * channel calculations. Recorded channels are numbered first; named channels follow, numbered by
 * their slot in mNamed after the recorded count, and a removed name leaves an empty slot so later
 * numbers do not shift. A named channel's samples come from the engine's formula, set by an
 * attached HostFormulaCalc, or from an extension's calculation kept in mComputed with its site and
 * class. The formula calculation and the calculation site keep a plain pointer to the document,
 * which tells them when it drops them or is destroyed.
 */
#include "host/recording/HostDocument.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "com/Ref.h"
#include "foundation/String.h"
#include "foundation/base/ExceptionBoundary.h"
#include "foundation/base/MakeRef.h"
#include "foundation/base/RefCount.h"
#include "foundation/base/SimpleUnknownImp.h"
#include "host/calc/CalcError.h"
#include "host/calc/FunctionSupport.h"
#include "host/recording/HostSources.h"
#include "hostframework/interfaces/AnalysisHostInterfaces.h"
#include "hostframework/interfaces/CommentInterfaces.h"

namespace vx::host {
namespace {

// A low-pass cut-off the sample rate cannot carry, in the user's words: the record is named only
// when the recording has several (a record of one is the file the user named, not a part of it).
std::string CutoffReason(const calc::CutoffError& e, LONG records)
{
    // The record is shown counting from 1 (Record() 0 reads as record 1), and the Nyquist figure
    // is half the record's rate, e.g. 500 Hz for a 1000 Hz rate.
    return "the low-pass cut-off " + calc::Num(e.Cutoff()) + " Hz is not below half the sample rate"
        + (records > 1 ? " of record " + std::to_string(e.Record() + 1) : std::string()) + " (" + calc::Rate(e.Rate())
        + " Hz, so its Nyquist frequency is " + calc::Rate(0.5 * e.Rate()) + " Hz)";
}

// Why the engine refused a formula, in the user's words. A stage's length in samples follows the
// sample rate: too many samples per second make it longer than the engine takes.
std::string RefusalReason(const calc::CalcError& e, LONG records)
{
    // Anything but a cut-off error, or an argument-range error whose value exceeds a positive
    // maximum, falls back to the error's own message. E.g. value 300000 with maximum 65536 asks
    // for a rate at least 5 times lower, as ceil(4.58) is 5; a value at or above 2147483647 asks
    // for a far lower rate instead.
    if (const auto* cutoff = dynamic_cast<const calc::CutoffError*>(&e))
        return CutoffReason(*cutoff, records);
    const auto* range = dynamic_cast<const calc::ArgumentRangeError*>(&e);
    if (!range || range->Value() <= range->Maximum() || range->Maximum() <= 0)
        return e.what();
    // %.6g keeps six significant digits, so a very long span shows in exponent form, e.g. 12345678
    // as 1.23457e+07.
    char value[32];
    std::snprintf(value, sizeof value, "%.6g", range->Value());
    char times[32];
    std::snprintf(times, sizeof times, "%.6g", std::ceil(range->Value() / range->Maximum()));
    return std::string("the recording is sampled too fast for the beat detector (a stage would span ") + value
        + " samples, at most " + std::to_string(range->Maximum()) + " can be used): resample it to "
        + (range->Value() >= 2147483647.0 ? std::string("a far lower rate")
                                          : std::string("a rate at least ") + times + " times lower");
}

// The record an interval query names: record 0x7FFFFFFE is the last record, which while it is
// being sampled has its rate before its first sample. -1 when there is no such record.
LONG IntervalRecord(const Recording& recording, LONG record)
{
    // With no records the last-record query also gives -1, since count - 1 is then -1.
    const LONG count = recording.RecordCount();
    if (record == ::kLastRecord)
        return count - 1;
    return record < 0 || record >= count ? -1 : record;
}

// A record as a comment belongs to it: its number, its start (offset 0) and nothing added to an
// offset within it.
class RecordObject final : public IRecordObject {
public:
    // Starts with one reference, which GetRecordObject hands to its caller.
    explicit RecordObject(LONG record)
        : mRecord(record)
    {
    }
    // Only IUnknown is answered here.
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (iid != IUnknown::kIid)
            return E_NOINTERFACE;
        *out = static_cast<IUnknown*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return vx::com::AddRefCount(mCount); }
    // Deletes itself when ReleaseCount reports the last reference gone; the destructor is private
    // so nothing else deletes it.
    ULONG Release() override
    {
        ULONG count = 0;
        if (vx::com::ReleaseCount(mCount, count))
            delete this;
        return count;
    }
    HRESULT GetRecordPosition(std::int64_t* position) override
    {
        // The record's start and its offset base are both offset 0, so the position and the start
        // tick are the same value.
        return position ? (*position = vx::hf::MakeTickPosition(mRecord, 0), S_OK) : E_POINTER;
    }
    HRESULT GetOffsetBase(LONG* base) override { return base ? (*base = 0, S_OK) : E_POINTER; }
    HRESULT GetRecordNumber(LONG* record) override { return record ? (*record = mRecord, S_OK) : E_POINTER; }
    HRESULT GetStartTick(std::int64_t* tick) override
    {
        return tick ? (*tick = vx::hf::MakeTickPosition(mRecord, 0), S_OK) : E_POINTER;
    }

private:
    ~RecordObject() = default;
    LONG mRecord;
    std::atomic<ULONG> mCount { 1 };
};

// The kinds GetDataObject and GetChannelSetting accept, compared after kKindFlagMask has cleared
// the 0x1000 bit, so a kind with that bit set counts as the same kind.
constexpr DWORD kKindSamples = 0x40000000u;
constexpr DWORD kKindRaw = 1;
constexpr DWORD kKindNamed = 4;
constexpr DWORD kKindFlagMask = ~DWORD(0x1000);

// The source object of a channel in a record: gives its streams.
class HostSourceData final : public SimpleUnknownImp1<ISourceData, 1> {
public:
    // Holds a counted reference to the document, so the document stays alive while a source handed
    // out is in use.
    HostSourceData(HostDocument* doc, std::uint32_t channel, LONG record)
        : mDoc(doc)
        , mChannel(channel)
        , mRecord(record)
    {
    }
    // The kind, length and flags are ignored; each stream starts at `offset` within the record,
    // and E_FAIL comes back when MakeStream refuses the record or channel.
    HRESULT GetStream(DWORD, LONG offset, LONG, DWORD, IUnknown** out) override
    {
        if (!out)
            return E_POINTER;
        *out = mDoc->MakeStream(mChannel, mRecord, offset);
        return *out ? S_OK : E_FAIL;
    }
    // A recorded channel counts its own samples, one every ticksPerSample ticks; a named channel's
    // samples and events stand at the record's ticks.
    HRESULT GetTimeBase(DWORD, vx::hf::SourceTimeBase* out) override
    {
        // A named channel leaves q at its zero value; a recorded channel's ticks per sample is
        // raised to at least 1, so 0 or a negative setting reads as 1.
        if (!out)
            return E_POINTER;
        *out = {};
        const Recording& recording = mDoc->Data();
        if (mChannel < static_cast<std::uint32_t>(recording.ChannelCount()))
            out->q = std::max(recording.channels[mChannel].ticksPerSample, 1);
        return S_OK;
    }

private:
    vx::com::Ref<HostDocument> mDoc;
    std::uint32_t mChannel;
    LONG mRecord;
};

// The calculation of a computed channel as the channel's object hands it out: its class's id and
// the extension's calculation. Detaching it detaches the formula calculation the channel's own
// calculation may have set on it (as a formula channel's object would); the extension's
// calculation itself is the host's to drop, when the channel goes.
class ComputedCalculation final : public SimpleUnknownImp1<IChannelCalculation, 1> {
public:
    // Made fresh on each request by ComputedCalculationOf, holding the document and the
    // extension's IChannelCalc counted.
    ComputedCalculation(HostDocument* doc, std::uint32_t channel, DWORD classId, IChannelCalc* calc)
        : mDoc(doc)
        , mChannel(channel)
        , mClassId(classId)
        , mCalc(calc)
    {
    }
    // Settings go straight to the extension's Setup; the flags are ignored.
    HRESULT SetSettings(IUnknown* settings, DWORD) override { return mCalc->Setup(settings); }
    HRESULT Detach() override
    {
        // Only a formula calculation in mCalculations is detached; the extension's entry in
        // mComputed is left as it is.
        if (IChannelCalculation* formula = mDoc->CalculationOf(mChannel))
            return formula->Detach();
        return S_OK;
    }
    HRESULT GetClassId(DWORD* id) override
    {
        if (!id)
            return E_POINTER;
        *id = mClassId;
        return S_OK;
    }
    HRESULT GetChannelCalc(IChannelCalc** out) override
    {
        if (!out)
            return E_POINTER;
        *out = vx::com::Ref<IChannelCalc>(mCalc).Detach();
        return S_OK;
    }

private:
    vx::com::Ref<HostDocument> mDoc;
    std::uint32_t mChannel;
    DWORD mClassId;
    vx::com::Ref<IChannelCalc> mCalc;
};

class HostChannelObject final : public SimpleUnknownImp1<IChannelObject, 1> {
public:
    HostChannelObject(HostDocument* doc, std::uint32_t channel)
        : mDoc(doc)
        , mChannel(channel)
    {
    }
    // Also answers its calculation and, when the calculation computes the channel itself, the
    // calculation's IChannelCalc.
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        // Both interfaces come through GetCalculation, so a computed channel answers its
        // extension's calculation, while a formula channel's HostFormulaCalc gives no IChannelCalc
        // and that query fails. A null out falls through to the base QueryInterface.
        if (out && (iid == IChannelCalculation::kIid || iid == IChannelCalc::kIid)) {
            *out = nullptr;
            vx::com::Ref<IChannelCalculation> calc;
            if (GetCalculation(calc.Put()) != S_OK || !calc)
                return E_NOINTERFACE;
            if (iid == IChannelCalculation::kIid) {
                *out = calc.Detach();
                return S_OK;
            }
            IChannelCalc* computing = nullptr;
            if (FAILED(calc->GetChannelCalc(&computing)) || !computing)
                return E_NOINTERFACE;
            *out = computing;
            return S_OK;
        }
        return SimpleUnknownImp1::QueryInterface(iid, out);
    }
    // S_FALSE with null when the channel has no calculation; otherwise the caller owns one
    // reference.
    HRESULT GetCalculation(IChannelCalculation** out) override
    {
        if (!out)
            return E_POINTER;
        // A computed channel's calculation is the one it is known by, whatever formula its
        // calculation set on the channel.
        if (mDoc->ComputedCalculationOf(mChannel, out))
            return S_OK;
        *out = mDoc->CalculationOf(mChannel);
        if (!*out)
            return S_FALSE;
        (*out)->AddRef();
        return S_OK;
    }

private:
    vx::com::Ref<HostDocument> mDoc;
    std::uint32_t mChannel;
};

class HostFormulaSettings final : public SimpleUnknownImp2<IFormulaSettingsObject, IFormulaText, 1> {
public:
    // Null texts are stored as empty; GetFormula returns only the first.
    HRESULT SetFormula(const wchar_t* formula, const wchar_t* second, WORD) override
    {
        mFormula = formula ? formula : L"";
        mSecond = second ? second : L"";
        return S_OK;
    }
    // The caller owns and frees the BSTR.
    HRESULT GetFormula(BSTR* formula) override
    {
        if (!formula)
            return E_POINTER;
        *formula = SysAllocString(mFormula.c_str());
        return S_OK;
    }

private:
    std::wstring mFormula, mSecond;
};

// The category of channel-calculation classes.
constexpr GUID kCalculationCategory = vx::com::MakeGuid("{5388E470-F2ED-11D2-809C-00A0C9E26433}");

// The host's formula calculation: hands the formula of its settings to the calculation engine
// for the named channel it is attached to. Made by the factory as its class's object, it
// attaches itself.
class HostFormulaCalc final : public SimpleUnknownImp2<ICalculationClass, IChannelCalculation, 1> {
public:
    // One object serves as the class and, after Attach, as the channel's calculation; it can be
    // attached only once.
    explicit HostFormulaCalc(DWORD classId)
        : mClassId(classId)
    {
    }
    // ICalculationClass: the class "Formula", which no user configures.
    HRESULT GetCategory(const GUID** out) override
    {
        if (!out)
            return E_POINTER;
        *out = &kCalculationCategory;
        return S_OK;
    }
    // Id text, name and display name all return the same fixed text as a new string rep the caller
    // owns.
    HRESULT GetIdText(IKELString** out) override { return Text(out); }
    HRESULT IsCategory(const GUID* category) override
    {
        return category && *category == kCalculationCategory ? S_OK : S_FALSE;
    }
    HRESULT GetName(IKELString** out) override { return Text(out); }
    HRESULT GetDisplayName(IKELString** out) override { return Text(out); }
    HRESULT GetReserved(DWORD* out) override
    {
        if (!out)
            return E_POINTER;
        *out = 0;
        return S_OK;
    }
    // E_NOTIMPL, so ConfigureChannel on this class fails without recomputing anything.
    HRESULT Configure(void*, IUnknown*, IUnknown** out) override
    {
        if (out)
            *out = nullptr;
        return E_NOTIMPL;
    }
    // The document holds its calculations; a calculation does not hold its document (that
    // would be a cycle). The document tells it when it goes.
    void ForgetDocument() { mDoc = nullptr; }

    // Only a HostDocument is accepted as the collection, so a HostCalcSite offered by
    // ComputeChannel gets E_INVALIDARG, as does a channel ref that is not known. A second Attach
    // gives E_UNEXPECTED. The document then holds it in mCalculations and the caller gets one more
    // reference.
    HRESULT Attach(vx::hf::ChannelRef ref, IChannelCollection* channels, IChannelCalculation** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        auto* doc = dynamic_cast<HostDocument*>(channels);
        if (!doc || !ref.Known())
            return E_INVALIDARG;
        if (mDoc)
            return E_UNEXPECTED;
        mDoc = doc;
        mChannel = ref.number;
        mDoc->SetCalculation(mChannel, this);
        *out = this;
        AddRef();
        return S_OK;
    }
    // Needs Attach first and a named channel, and the settings must answer IFormulaText.
    HRESULT SetSettings(IUnknown* settings, DWORD) override
    {
        if (!mDoc)
            return E_UNEXPECTED;
        const std::wstring* name = mDoc->NameOfNumber(mChannel);
        if (!name)
            return E_INVALIDARG; // recorded channels take no formula
        const auto text = vx::com::Query<IFormulaText>(settings);
        if (!text)
            return E_INVALIDARG;
        BSTR formula = nullptr;
        const HRESULT hr = text->GetFormula(&formula);
        if (FAILED(hr))
            return hr;
        // The BSTR is copied and freed at once so no later return keeps it; a null BSTR becomes
        // the empty formula.
        const std::wstring f = formula ? formula : L"";
        SysFreeString(formula);
        // On failure the engine keeps the channel's previous formula.
        // A formula the engine refuses is told to the document's listener, which reports it where
        // the user reads it: it is no fault of the calculation's.
        const std::wstring channel = *name;
        bool refused = false;
        // A CalcError is caught inside the guarded call, so the guard sees success and `refused`
        // must be checked on its own; Set is reported only when no exception escaped.
        const HRESULT set = vx::hf::Guarded("the channel calculation's formula", [&] {
            try {
                mDoc->Engine().SetFormula(channel, f);
            } catch (const calc::CalcError& e) {
                refused = true;
                mDoc->FormulaChanged(
                    channel, HostDocument::FormulaChange::Refused, RefusalReason(e, mDoc->Data().RecordCount()));
            }
        });
        if (refused)
            return E_FAIL;
        if (SUCCEEDED(set))
            mDoc->FormulaChanged(channel, HostDocument::FormulaChange::Set);
        return set;
    }
    // Removes itself only while it is still the channel's calculation; ClearCalculation then
    // clears mDoc, so a later SetSettings gives E_UNEXPECTED.
    HRESULT Detach() override
    {
        if (mDoc)
            mDoc->ClearCalculation(mChannel, this);
        return S_OK;
    }
    HRESULT GetClassId(DWORD* id) override
    {
        if (!id)
            return E_POINTER;
        *id = mClassId;
        return S_OK;
    }
    // A formula calculation computes no samples itself, so channel objects of formula channels
    // answer no IChannelCalc.
    HRESULT GetChannelCalc(IChannelCalc** out) override
    {
        if (out)
            *out = nullptr;
        return E_NOINTERFACE;
    }

private:
    static HRESULT Text(IKELString** out)
    {
        if (!out)
            return E_POINTER;
        *out = KEL::String(L"Formula").CopyRep();
        return S_OK;
    }

    DWORD mClassId;
    HostDocument* mDoc = nullptr;
    std::uint32_t mChannel = 0;
};

// What a channel calculation of an extension's class is attached with: the document's channels,
// the document (not held, the document holds the calculation; it tells the site when it goes)
// and the factory.
class HostCalcSite final : public SimpleUnknownImp2<ICalculationSite, IChannelCollection, 1> {
public:
    // Holds the factory counted and the document by plain pointer; after DropComputed or a failed
    // ComputeChannel calls ForgetDocument, the document requests give E_UNEXPECTED.
    HostCalcSite(HostDocument* doc, IHostClassObject* factory)
        : mDoc(doc)
        , mFactory(factory)
    {
    }
    void ForgetDocument() { mDoc = nullptr; }

    HRESULT GetDocument(IUnknown** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (!mDoc)
            return E_UNEXPECTED; // the document was closed
        *out = static_cast<IDataChildHost*>(mDoc);
        mDoc->AddRef();
        return S_OK;
    }
    // The site itself: holding the document here would keep the document and its calculation
    // alive for each other.
    HRESULT GetDataObject(IUnknown** out) override
    {
        if (!out)
            return E_POINTER;
        *out = static_cast<ICalculationSite*>(this);
        AddRef();
        return S_OK;
    }
    // The document's channels, while the document is open.
    HRESULT GetChannelObject(vx::hf::ChannelRef ref, IChannelObject** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (!mDoc)
            return E_UNEXPECTED;
        return mDoc->GetChannelObject(ref, out);
    }
    HRESULT GetObjectFactory(IHostClassObject** out) override
    {
        if (!out)
            return E_POINTER;
        *out = vx::com::Ref<IHostClassObject>(mFactory).Detach();
        // E_FAIL when the site was made with no factory.
        return *out ? S_OK : E_FAIL;
    }

private:
    HostDocument* mDoc;
    vx::com::Ref<IHostClassObject> mFactory;
};

// The caller owns the returned rep.
IKELString* TextRep(const std::wstring& text)
{
    return KEL::String(text).CopyRep();
}

} // namespace

HostDocument::HostDocument(std::shared_ptr<Recording> recording)
    : mRecording(std::move(recording))
    , mEngine(mRecording)
{
}

// Computed channels are dropped first so their sites forget the document. Each formula calculation
// is then told to forget it before its reference is released, since it keeps a plain pointer and
// others may still hold it.
HostDocument::~HostDocument()
{
    // DropComputed erases the entry, so the loop ends once every computed channel is gone.
    while (!mComputed.empty())
        DropComputed(mComputed.begin()->first);
    for (auto& [channel, calc] : mCalculations) {
        if (auto* own = dynamic_cast<HostFormulaCalc*>(calc.Get()))
            own->ForgetDocument();
        calc.Reset();
    }
}

// Every interface comes from this one object and one count; IUnknown is given as IDataChildHost,
// the same pointer each time.
HRESULT HostDocument::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (iid == IUnknown::kIid || iid == IDataChildHost::kIid)
        *out = static_cast<IDataChildHost*>(this);
    else if (iid == IOnlineRegistry::kIid)
        *out = static_cast<IOnlineRegistry*>(this);
    else if (iid == IChannelNames::kIid)
        *out = static_cast<IChannelNames*>(this);
    else if (iid == IChannelCollection::kIid)
        *out = static_cast<IChannelCollection*>(this);
    else if (iid == IChannelValues::kIid)
        *out = static_cast<IChannelValues*>(this);
    else if (iid == ::IRecordData::kIid)
        *out = static_cast<::IRecordData*>(this);
    else if (iid == IDocumentTime::kIid)
        *out = static_cast<IDocumentTime*>(this);
    else if (iid == IChannelRecords::kIid)
        *out = static_cast<IChannelRecords*>(this);
    else if (iid == IRecordInformation::kIid)
        *out = static_cast<IRecordInformation*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

ULONG HostDocument::AddRef()
{
    return vx::com::AddRefCount(mRefCount);
}

ULONG HostDocument::Release()
{
    ULONG count = 0;
    if (vx::com::ReleaseCount(mRefCount, count))
        delete this;
    return count;
}

// Empty names never match, so cleared slots are not found. E.g. with 4 recorded channels and
// mNamed {"a", "", "b"}, "b" is number 6.
int HostDocument::NamedChannelNumber(const std::wstring& name) const
{
    const auto it = std::find(mNamed.begin(), mNamed.end(), name);
    if (name.empty() || it == mNamed.end())
        return -1;
    return mRecording->ChannelCount() + static_cast<int>(it - mNamed.begin());
}

// number - recorded is evaluated only after number < recorded has failed, so it cannot wrap; e.g.
// number 5 with 4 recorded channels reads slot 1. A cleared slot gives null.
const std::wstring* HostDocument::NameOfNumber(std::uint32_t number) const
{
    const auto recorded = static_cast<std::uint32_t>(mRecording->ChannelCount());
    if (number < recorded || number - recorded >= mNamed.size() || mNamed[number - recorded].empty())
        return nullptr;
    return &mNamed[number - recorded];
}

std::vector<std::wstring> HostDocument::NamedChannels() const
{
    std::vector<std::wstring> names;
    for (const std::wstring& name : mNamed)
        if (!name.empty())
            names.push_back(name);
    return names;
}

WORD HostDocument::NameFlag(const std::wstring& name) const
{
    const auto it = mNameFlags.find(name);
    return it == mNameFlags.end() ? 0 : it->second;
}

std::wstring HostDocument::GroupName(const std::wstring& name) const
{
    const auto it = mGroupNames.find(name);
    return it == mGroupNames.end() ? std::wstring() : it->second;
}

// Only items whose tag equals a default LinkItem's tag count as links to a channel.
std::vector<std::uint32_t> HostDocument::LinkedChannels(std::uint32_t channel) const
{
    std::vector<std::uint32_t> linked;
    if (const auto it = mLinks.find(channel); it != mLinks.end())
        for (const vx::hf::LinkItem& item : it->second)
            if (item.tag == vx::hf::LinkItem {}.tag)
                linked.push_back(item.channel);
    return linked;
}

// The first linked named channel, in link order, whose compiled formula gives events is returned.
std::optional<HostDocument::LinkedEventChannel> HostDocument::LinkedEvents(std::uint32_t channel)
{
    for (const std::uint32_t linked : LinkedChannels(channel)) {
        const std::wstring* name = NameOfNumber(linked);
        if (!name || !mEngine.HasChannel(*name))
            continue;
        calc::Compiled compiled = mEngine.Channel(*name);
        if (compiled.events)
            return LinkedEventChannel { linked, std::move(compiled) };
    }
    return std::nullopt;
}

// Each channel's compile is tried on its own, so one refused formula does not end the scan.
bool HostDocument::ComputesEvents()
{
    for (const std::wstring& name : mNamed) {
        if (name.empty() || !mEngine.HasChannel(name))
            continue;
        try {
            if (mEngine.Channel(name).events)
                return true;
        } catch (const std::exception&) {
            // A refused formula gives no events.
        }
    }
    return false;
}

// A Set clears the channel's waiting flag and then retries every computed channel still waiting;
// the listener is told last, for every kind of change.
void HostDocument::FormulaChanged(const std::wstring& name, FormulaChange change, const std::string& reason)
{
    if (change == FormulaChange::Set) {
        // A channel given its formula waits no more: its calculation set it up.
        const int number = NamedChannelNumber(name);
        // number is -1 for an unknown name; number >= 0 is checked so that value is never used.
        if (const auto it = mComputed.find(static_cast<std::uint32_t>(number)); number >= 0 && it != mComputed.end())
            it->second.waiting = false;
        SetUpWaitingChannels();
    }
    if (mFormulaListener)
        mFormulaListener(name, change, reason);
}

// The waiting channels are collected first because Setup may call back into the document and
// change mComputed, so each one is looked up again. A channel stays waiting only while Setup
// returns S_FALSE; a failure, or no settings to set up with, clears its flag.
void HostDocument::SetUpWaitingChannels()
{
    if (mSettingUpWaiting)
        return; // a calculation set up now sets its own channel's formula
    mSettingUpWaiting = true;
    std::vector<std::uint32_t> waiting;
    for (const auto& [channel, computed] : mComputed)
        if (computed.waiting)
            waiting.push_back(channel);
    for (const std::uint32_t channel : waiting) {
        const auto it = mComputed.find(channel);
        if (it == mComputed.end())
            continue;
        // Held through the call: a calculation may change what the document keeps.
        const vx::com::Ref<IChannelCalc> calc = it->second.calc;
        vx::com::Ref<IUnknown> settings;
        const HRESULT hr
            = SUCCEEDED(calc->GetSettings(settings.Put())) && settings ? calc->Setup(settings.Get()) : E_FAIL;
        // The flag is written only if the same calculation is still in place, so a channel
        // recomputed during the call keeps its new state.
        if (const auto again = mComputed.find(channel);
            again != mComputed.end() && again->second.calc.Get() == calc.Get())
            again->second.waiting = hr == S_FALSE;
    }
    mSettingUpWaiting = false;
}

IChannelCalculation* HostDocument::CalculationOf(std::uint32_t channel) const
{
    const auto it = mCalculations.find(channel);
    return it == mCalculations.end() ? nullptr : it->second.Get();
}

void HostDocument::SetCalculation(std::uint32_t channel, IChannelCalculation* calc)
{
    mCalculations[channel] = vx::com::Ref<IChannelCalculation>(calc);
}

// Does nothing unless calc is the channel's current calculation, so a Detach from a replaced
// calculation cannot remove the newer one.
void HostDocument::ClearCalculation(std::uint32_t channel, IChannelCalculation* calc)
{
    const auto it = mCalculations.find(channel);
    if (it == mCalculations.end() || it->second.Get() != calc)
        return;
    const auto held = std::move(it->second); // let go of once the calculation forgot the document
    mCalculations.erase(it);
    if (auto* own = dynamic_cast<HostFormulaCalc*>(calc))
        own->ForgetDocument();
}

// The site forgets the document before the calculation and class are released, so code run as the
// calculation ends cannot reach the document through the site. Returns whether a computed channel
// was there; each drop counts in mComputedChanges.
bool HostDocument::DropComputed(std::uint32_t channel)
{
    const auto it = mComputed.find(channel);
    if (it == mComputed.end())
        return false;
    ComputedChannel gone = std::move(it->second);
    mComputed.erase(it);
    // The stored IUnknown was adopted from an ICalculationSite pointer in ComputeChannel, so
    // casting back the same way gives the HostCalcSite.
    static_cast<HostCalcSite*>(static_cast<ICalculationSite*>(gone.site.Get()))->ForgetDocument();
    gone.calc.Reset();
    gone.calcClass.Reset();
    ++mComputedChanges;
    return true; // the site goes last
}

// Only named channels can be computed. A new site is made per call, the class attaches through it,
// and only the attached calculation's IChannelCalc is kept. On failure the channel's earlier entry
// is untouched: it is dropped only once the new calculation has set up. Setup returning S_FALSE
// stores the channel as waiting, retried when a formula is set.
HRESULT HostDocument::ComputeChannel(
    std::uint32_t channel, ICalculationClass* calcClass, IUnknown* settings, IHostClassObject* factory)
{
    if (!calcClass || !settings)
        return E_POINTER;
    if (!NameOfNumber(channel))
        return E_INVALIDARG; // recorded channels keep their samples
    auto site = vx::com::MakeRef<HostCalcSite>(this, factory);
    // The class attaches a calculation to the channel; the host keeps the calculation's own
    // interface, which computes the samples.
    vx::com::Ref<IChannelCalc> calc;
    HRESULT hr = S_OK;
    {
        vx::com::Ref<IChannelCalculation> attached;
        // The calculation is attached with ref { channel, 0 } and sees the site as its channel
        // collection, not the document.
        hr = calcClass->Attach({ channel, 0 }, static_cast<IChannelCollection*>(site.Get()), attached.Put());
        if (SUCCEEDED(hr) && !attached)
            hr = E_FAIL;
        if (SUCCEEDED(hr))
            hr = attached->GetChannelCalc(calc.Put());
        if (SUCCEEDED(hr) && !calc)
            hr = E_FAIL;
    }
    if (SUCCEEDED(hr))
        hr = calc->Setup(settings);
    if (FAILED(hr)) {
        site->ForgetDocument();
        calc.Reset(); // before the site
        return hr;
    }
    DropComputed(channel);
    IChannelCalc* const computed = calc.Get();
    // site.Detach hands its reference to Adopt, so the entry owns exactly one reference to the
    // site.
    mComputed[channel]
        = { std::move(calc), vx::com::Ref<IUnknown>::Adopt(static_cast<ICalculationSite*>(site.Detach())),
              vx::com::Ref<ICalculationClass>(calcClass), hr == S_FALSE };
    ++mComputedChanges;
    // The listener gets the calculation uncounted; RemoveName calls it with null when a computed
    // channel goes.
    if (mSetupListener)
        mSetupListener(channel, computed);
    return hr;
}

// A new ComputedCalculation per call, with one reference for the caller; false when the channel is
// not computed or its class gives no id.
bool HostDocument::ComputedCalculationOf(std::uint32_t channel, IChannelCalculation** out) const
{
    const auto it = mComputed.find(channel);
    DWORD classId = 0;
    if (it == mComputed.end() || FAILED(it->second.calcClass->GetClassId(&classId)))
        return false;
    *out = vx::com::MakeRef<ComputedCalculation>(
        const_cast<HostDocument*>(this), channel, classId, it->second.calc.Get())
               .Detach();
    return true;
}

IChannelCalc* HostDocument::ChannelCalcOf(std::uint32_t channel) const
{
    const auto it = mComputed.find(channel);
    return it == mComputed.end() ? nullptr : it->second.calc.Get();
}

std::vector<HostDocument::ComputedChannelInfo> HostDocument::ComputedChannels() const
{
    std::vector<ComputedChannelInfo> channels;
    for (const auto& [channel, computed] : mComputed)
        channels.push_back({ channel, computed.calcClass.Get(), computed.calc.Get() });
    return channels;
}

// Sizes above 0x7FFFFFFF are refused so the count fits in 31 bits. An S_OK that fills less than
// the buffer becomes E_FAIL; S_FALSE and other results pass through as they are.
HRESULT HostDocument::ReadComputedChannel(std::uint32_t channel, LONG record, LONG start, std::span<float> out)
{
    IChannelCalc* calc = ChannelCalcOf(channel);
    if (!calc || out.size() > 0x7FFFFFFF)
        return E_INVALIDARG;
    ULONG written = 0;
    const HRESULT hr = calc->Calculate(record, start, static_cast<ULONG>(out.size()), out.data(), &written);
    if (hr == S_OK && written != out.size())
        return E_FAIL;
    return hr;
}

// Returns a new reference or null. A recorded channel reads its samples. A named channel compiles
// its formula: events give an event enumerator, samples a float stream, and a formula giving
// neither, or one whose compile throws, gives null.
IUnknown* HostDocument::MakeStream(std::uint32_t channel, LONG record, LONG offset)
{
    if (record < 0 || record >= mRecording->RecordCount() || offset < 0)
        return nullptr;
    vx::com::Ref<HostFloatStream> stream;
    if (channel < static_cast<std::uint32_t>(mRecording->ChannelCount())) {
        stream = vx::com::MakeRef<HostFloatStream>(mRecording, static_cast<int>(channel), record);
    } else if (const std::wstring* name = NameOfNumber(channel)) {
        // A formula that cannot be compiled has no source.
        IUnknown* events = vx::hf::GuardedValue<IUnknown*>("a source of a named channel", nullptr, [&]() -> IUnknown* {
            calc::Compiled compiled = mEngine.Channel(*name);
            if (compiled.events) {
                // A formula that gives events (beat detection, an extension enumerator).
                auto source = vx::com::MakeRef<HostEventSource>(mRecording, compiled.events, record);
                // The event source is positioned by `offset` before it is handed out, as a float
                // stream is by the seek below.
                source->Find(0, offset, 0, 0x7FFFFFFF);
                return static_cast<IEnumEventEx*>(source.Detach());
            }
            if (compiled.samples)
                stream = vx::com::MakeRef<HostFloatStream>(mRecording, compiled.samples, record);
            return nullptr;
        });
        // Events are returned at once; with neither events nor a stream the result is null;
        // otherwise the stream is seeked below.
        if (events || !stream)
            return events;
    } else {
        return nullptr;
    }
    // Both kinds of stream start at the record's first sample and are moved to `offset` here.
    stream->SeekRelative(offset, nullptr);
    return static_cast<IFloatStreamEx*>(stream.Detach());
}

// --- IDataChildHost ------------------------------------------------------------------------------

HRESULT HostDocument::GetDataChildContainer(IDataChildContainer** out)
{
    if (out)
        *out = nullptr;
    return E_NOTIMPL;
}

// Counts every mNamed slot, cleared ones included, so the range of channel numbers stays the same
// after a removal.
HRESULT HostDocument::GetShownChannelCount(ULONG* count)
{
    if (!count)
        return E_POINTER;
    *count = static_cast<ULONG>(mRecording->ChannelCount()) + static_cast<ULONG>(mNamed.size());
    return S_OK;
}

HRESULT HostDocument::GetCalculatedChannelCount(DWORD, ULONG* count)
{
    return GetShownChannelCount(count);
}

HRESULT HostDocument::GetStateFlag(DWORD, WORD* flag)
{
    if (flag)
        *flag = 0;
    return E_NOTIMPL;
}

HRESULT HostDocument::ChildChanged(DWORD)
{
    return E_NOTIMPL;
}

// A recorded channel uses its own interval in the record; any other number uses the record's. A
// zero, negative or NaN interval gives E_FAIL.
HRESULT HostDocument::GetSampleInterval(DWORD, LONG record, ULONG channel, double* interval)
{
    if (!interval)
        return E_POINTER;
    record = IntervalRecord(*mRecording, record);
    if (record < 0)
        return E_INVALIDARG;
    const calc::TimeBase tb = channel < static_cast<ULONG>(mRecording->ChannelCount())
        ? mRecording->ChannelInfo(static_cast<int>(channel), record)
        : mRecording->RecordInfo(record);
    if (!(tb.interval > 0))
        return E_FAIL;
    *interval = tb.interval;
    return S_OK;
}

// The position packs the record and the offset within it.
HRESULT HostDocument::GetDataObject(DWORD kind, ULONG channel, std::int64_t position, LONG, DWORD, IUnknown** out)
{
    if (!out)
        return E_POINTER;
    kind &= kKindFlagMask;
    if (kind != kKindSamples && kind != kKindRaw && kind != kKindNamed) {
        *out = nullptr;
        return E_INVALIDARG;
    }
    *out = MakeStream(channel, vx::hf::TickRecord(position), vx::hf::TickOffset(position));
    return *out ? S_OK : E_FAIL;
}

// Valid for recorded channels and live names in an existing record; the source holds the document.
HRESULT HostDocument::GetSourceObject(DWORD, LONG record, ULONG channel, IUnknown** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (record < 0 || record >= mRecording->RecordCount()
        || (channel >= static_cast<ULONG>(mRecording->ChannelCount()) && !NameOfNumber(channel)))
        return E_INVALIDARG;
    *out = vx::com::MakeRef<HostSourceData>(this, channel, record).Detach();
    return S_OK;
}

// Only kind 0xC0000000 is served; the new object's starting reference becomes the caller's.
HRESULT HostDocument::GetRecordObject(DWORD kind, LONG record, IUnknown** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (kind != 0xC0000000u || record < 0 || record >= mRecording->RecordCount())
        return E_INVALIDARG;
    return vx::hf::Guarded("host document: record object", [&]() -> HRESULT {
        *out = new RecordObject(record);
        return S_OK;
    });
}

HRESULT HostDocument::GetRecordAndOffset(std::int64_t position, LONG* record, LONG* offset)
{
    if (!record || !offset)
        return E_POINTER;
    // An event's position names its record and its offset within it.
    const std::int32_t number = vx::hf::TickRecord(position), within = vx::hf::TickOffset(position);
    if (number < 0 || number >= mRecording->RecordCount() || within < 0) {
        *record = *offset = 0;
        return E_INVALIDARG;
    }
    *record = number;
    *offset = within;
    return S_OK;
}

// The document itself, with one more reference for the caller.
HRESULT HostDocument::GetChannelValues(IChannelValues** out)
{
    if (!out)
        return E_POINTER;
    *out = static_cast<IChannelValues*>(this);
    AddRef();
    return S_OK;
}

// --- IOnlineRegistry and the online service --------------------------------------------------------

HRESULT HostDocument::AddSink(IOnlineDataSink* sink)
{
    // Sinks are kept uncounted; adding one twice keeps a single entry.
    if (!sink)
        return E_POINTER;
    if (std::find(mSinks.begin(), mSinks.end(), sink) == mSinks.end())
        mSinks.push_back(sink);
    return S_OK;
}

// S_FALSE when the sink was not registered.
HRESULT HostDocument::RemoveSink(IOnlineDataSink* sink)
{
    const auto it = std::find(mSinks.begin(), mSinks.end(), sink);
    if (it == mSinks.end())
        return S_FALSE;
    mSinks.erase(it);
    return S_OK;
}

// Refused while a record is being sampled or for a zero, negative or NaN interval, and before a
// record is added when any sink fails or answers other than 65535. The new record starts where the
// last one ends: e.g. a record starting at 10 s with 5000 samples of 0.001 s gives 15 s.
bool HostDocument::StartSampling(double interval)
{
    if (mRecording->samplingRecord >= 0 || !(interval > 0))
        return false;
    // Sinks are walked over a copy, here and below, so a sink that adds or removes sinks during
    // its call does not disturb the loop.
    const std::vector<IOnlineDataSink*> sinks = mSinks;
    for (IOnlineDataSink* s : sinks) {
        WORD verdict = 65535;
        if (FAILED(s->MaySamplingStart(nullptr, &verdict)) || verdict != 65535)
            return false;
    }
    double start = 0.0;
    if (!mRecording->records.empty()) {
        const Record& last = mRecording->records.back();
        start = last.startTime + static_cast<double>(last.length) * last.interval;
    }
    const int r = mRecording->AddRecord(interval, start);
    // Each channel of the new record gets an empty growable store for the samples delivered later.
    for (SampleStore& s : mRecording->records[static_cast<std::size_t>(r)].channels)
        s = SampleStore(std::vector<float> {});
    mRecording->samplingRecord = r;
    for (IOnlineDataSink* s : std::vector<IOnlineDataSink*>(mSinks))
        s->RecordStart(r, 0, 1);
    return true;
}

// Takes the longest channel's size as the tick count; the other overload then checks each channel
// against it, so this fits blocks in which the fastest channel has one sample per tick.
bool HostDocument::DeliverBlock(const std::vector<std::span<const float>>& channels)
{
    const int r = mRecording->samplingRecord;
    if (r < 0 || channels.size() != static_cast<std::size_t>(mRecording->ChannelCount()) || channels.empty())
        return false;
    std::size_t n = 0;
    for (const auto& c : channels)
        n = std::max(n, c.size());
    return DeliverBlock(channels, static_cast<int64_t>(n));
}

// All or nothing: every channel's size is checked before any is appended. Each channel must bring
// exactly what takes it to floor(ticks / ticksPerSample) samples. E.g. length 10, count 5, ticks
// per sample 4: ticks is 15, the target 3, and with 2 stored the block holds 1.
bool HostDocument::DeliverBlock(const std::vector<std::span<const float>>& channels, int64_t count)
{
    const int r = mRecording->samplingRecord;
    if (r < 0 || count <= 0 || channels.size() != static_cast<std::size_t>(mRecording->ChannelCount())
        || channels.empty())
        return false;
    // A slower channel brings one sample for every few ticks: as many as keep it at the record's
    // length over its ticks per sample.
    Record& record = mRecording->records[static_cast<std::size_t>(r)];
    const int64_t ticks = record.length + count;
    for (std::size_t c = 0; c < channels.size(); ++c) {
        const int tps = std::max(1, mRecording->channels[c].ticksPerSample);
        if (static_cast<int64_t>(channels[c].size()) != ticks / tps - record.channels[c].Length())
            return false; // a ragged block would leave channels of different lengths
    }
    for (std::size_t c = 0; c < channels.size(); ++c)
        record.channels[c].Append(channels[c]);
    record.length = ticks;
    for (IOnlineDataSink* s : std::vector<IOnlineDataSink*>(mSinks))
        s->NewData();
    return true;
}

// Grows copies of the stores with no samples passed in, to the same per-channel target as
// DeliverBlock; if any channel cannot grow, the record keeps its old stores and length.
bool HostDocument::DeliverShared(int64_t count)
{
    const int r = mRecording->samplingRecord;
    if (r < 0 || count <= 0 || mRecording->ChannelCount() == 0)
        return false;
    Record& record = mRecording->records[static_cast<std::size_t>(r)];
    std::vector<SampleStore> grown = record.channels;
    // A slower channel shows one more sample for every few ticks.
    const int64_t ticks = record.length + count;
    for (std::size_t c = 0; c < grown.size(); ++c) {
        const int tps = std::max(1, mRecording->channels[c].ticksPerSample);
        if (!grown[c].Grow(ticks / tps - grown[c].Length()))
            return false;
    }
    record.channels = std::move(grown);
    record.length = ticks;
    for (IOnlineDataSink* s : std::vector<IOnlineDataSink*>(mSinks))
        s->NewData();
    return true;
}

// Sinks get RecordEnd and then SamplingEnd while the record still counts as sampled, and
// SamplingFinished after samplingRecord is cleared.
void HostDocument::StopSampling()
{
    if (mRecording->samplingRecord < 0)
        return;
    for (IOnlineDataSink* s : std::vector<IOnlineDataSink*>(mSinks))
        s->RecordEnd();
    for (IOnlineDataSink* s : std::vector<IOnlineDataSink*>(mSinks))
        s->SamplingEnd();
    mRecording->samplingRecord = -1;
    for (IOnlineDataSink* s : std::vector<IOnlineDataSink*>(mSinks))
        s->SamplingFinished();
}

// --- IChannelNames ---------------------------------------------------------------------------------

HRESULT HostDocument::CreateNamedChannel(DWORD, const wchar_t* name, IKELString** text, vx::hf::ChannelRef* ref)
{
    // An existing name returns its number and adds nothing. A new name goes to the engine first,
    // so a failure leaves mNamed unchanged, then takes a new slot at the end and is bound to that
    // number; cleared slots are not reused.
    if (!name || !ref || !*name)
        return E_INVALIDARG;
    const std::wstring n(name);
    int number = NamedChannelNumber(n);
    if (number < 0) {
        const HRESULT added = vx::hf::Guarded("CreateNamedChannel", [&] { mEngine.AddChannel(n); });
        if (FAILED(added))
            return added;
        mNamed.push_back(n);
        number = NamedChannelNumber(n);
        mEngine.BindChannelNumber(n, number);
    }
    *ref = { static_cast<std::uint32_t>(number), 0 };
    if (text)
        *text = TextRep(n);
    return S_OK;
}

// Drops the formula calculation (after it forgets the document) and the computed one, the engine
// channel, the name's flag, group and links, then clears the slot rather than erasing it so later
// numbers stay put. The setup listener hears null only when a computed calculation went; the
// formula listener hears Removed.
HRESULT HostDocument::RemoveName(DWORD, const wchar_t* name)
{
    const int number = name ? NamedChannelNumber(name) : -1;
    if (number < 0)
        return E_INVALIDARG;
    if (const auto it = mCalculations.find(static_cast<std::uint32_t>(number));
        it != mCalculations.end() && it->second) {
        const auto calc = std::move(it->second); // let go of once it forgot the document
        mCalculations.erase(it);
        if (auto* own = dynamic_cast<HostFormulaCalc*>(calc.Get()))
            own->ForgetDocument();
    }
    const bool computed = DropComputed(static_cast<std::uint32_t>(number));
    mEngine.RemoveChannel(name);
    mNamed[static_cast<std::size_t>(number - mRecording->ChannelCount())].clear();
    mNameFlags.erase(name);
    mGroupNames.erase(name);
    // Its links go with it: those kept under it and those that tie it to another channel.
    mLinks.erase(static_cast<std::uint32_t>(number));
    for (auto& [key, items] : mLinks)
        std::erase_if(items, [number](const vx::hf::LinkItem& item) { return item.channel == std::uint32_t(number); });
    if (computed && mSetupListener)
        mSetupListener(static_cast<std::uint32_t>(number), nullptr);
    FormulaChanged(name, FormulaChange::Removed);
    return S_OK;
}

HRESULT HostDocument::LookUp(DWORD, const wchar_t* name, vx::hf::ChannelRef* ref)
{
    if (!name || !ref)
        return E_POINTER;
    const int number = NamedChannelNumber(name);
    // E_FAIL for a name never created or already removed.
    if (number < 0)
        return E_FAIL;
    *ref = { static_cast<std::uint32_t>(number), 0 };
    return S_OK;
}

HRESULT HostDocument::NameOf(DWORD, vx::hf::ChannelRef ref, IKELString** text)
{
    if (!text)
        return E_POINTER;
    *text = nullptr;
    // A recorded channel answers with its shown title; a named one with its name.
    if (ref.number < static_cast<std::uint32_t>(mRecording->ChannelCount())) {
        *text = TextRep(mRecording->channels[ref.number].ShownTitle());
        return S_OK;
    }
    const std::wstring* name = NameOfNumber(ref.number);
    if (!name)
        return E_INVALIDARG;
    *text = TextRep(*name);
    return S_OK;
}

HRESULT HostDocument::AddLinkItem(DWORD, vx::hf::ChannelRef key, const vx::hf::LinkItem* item)
{
    if (!item)
        return E_POINTER;
    // Duplicates are kept, and the key is not checked against the channels.
    mLinks[key.number].push_back(*item);
    return S_OK;
}

// *count is set even when i is past the end, so a call with any i reports how many items the key
// has; S_FALSE then leaves *item as it was.
HRESULT HostDocument::ReadLinkItem(DWORD, vx::hf::ChannelRef key, ULONG i, vx::hf::LinkItem* item, ULONG* count)
{
    if (!item || !count)
        return E_POINTER;
    const auto it = mLinks.find(key.number);
    *count = it == mLinks.end() ? 0 : static_cast<ULONG>(it->second.size());
    if (i >= *count)
        return S_FALSE;
    *item = it->second[i];
    return S_OK;
}

// Only the first equal item is removed.
HRESULT HostDocument::RemoveLinkItem(DWORD, vx::hf::ChannelRef key, const vx::hf::LinkItem* item)
{
    if (!item)
        return E_POINTER;
    const auto it = mLinks.find(key.number);
    if (it == mLinks.end())
        return S_FALSE;
    const auto found = std::find(it->second.begin(), it->second.end(), *item);
    if (found == it->second.end())
        return S_FALSE;
    it->second.erase(found);
    return S_OK;
}

HRESULT HostDocument::SetNameFlag(DWORD, const wchar_t* name, WORD value)
{
    if (!name || NamedChannelNumber(name) < 0)
        return E_INVALIDARG;
    // Flags exist only for live names; RemoveName drops them.
    mNameFlags[name] = value;
    return S_OK;
}

HRESULT HostDocument::GetNameFlag(DWORD, const wchar_t* name, WORD* value)
{
    if (!name || !value)
        return E_POINTER;
    if (NamedChannelNumber(name) < 0)
        return E_INVALIDARG;
    const auto it = mNameFlags.find(name);
    *value = it == mNameFlags.end() ? 0 : it->second;
    return S_OK;
}

HRESULT HostDocument::SetGroupName(DWORD, const wchar_t* name, const wchar_t* group)
{
    if (!name || !group)
        return E_POINTER;
    if (NamedChannelNumber(name) < 0)
        return E_INVALIDARG;
    mGroupNames[name] = group;
    return S_OK;
}

// --- IChannelCollection ----------------------------------------------------------------------------

HRESULT HostDocument::GetChannelObject(vx::hf::ChannelRef ref, IChannelObject** out)
{
    // A new object per call, holding the document.
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (ref.number >= static_cast<std::uint32_t>(mRecording->ChannelCount()) && !NameOfNumber(ref.number))
        return E_INVALIDARG;
    *out = vx::com::MakeRef<HostChannelObject>(this, ref.number).Detach();
    return S_OK;
}

// --- IChannelValues --------------------------------------------------------------------------------

HRESULT HostDocument::GetValueRange(DWORD, ULONG channel, DWORD, vx::hf::ValueRange* range)
{
    // Recorded channels only; each record with samples widens the range, e.g. [-1, 2] and [0, 5]
    // give [-1, 5].
    if (!range)
        return E_POINTER;
    if (channel >= static_cast<ULONG>(mRecording->ChannelCount()))
        return E_INVALIDARG;
    bool any = false;
    for (const Record& r : mRecording->records) {
        double lo, hi;
        if (r.channels[channel].Range(lo, hi)) {
            range->low = any ? std::min(range->low, lo) : lo;
            range->high = any ? std::max(range->high, hi) : hi;
            any = true;
        }
    }
    return any ? S_OK : S_FALSE; // S_FALSE: no samples, the range is left as it was
}

HRESULT HostDocument::GetSetting(DWORD code, LONG record, ULONG channel, void* out)
{
    if (!out)
        return E_POINTER;
    // record is only range-checked, so -2 and -1 pass; the values are per channel, not per record.
    if (channel >= static_cast<ULONG>(mRecording->ChannelCount()) || record < -2 || record >= mRecording->RecordCount())
        return E_INVALIDARG;
    const ChannelSetup& setup = mRecording->channels[channel];
    switch (code) {
    // out must hold two doubles: factor, then offset.
    case 0x40001000u: {
        auto* scaling = static_cast<double*>(out);
        scaling[0] = setup.factor;
        scaling[1] = setup.offset;
        return S_OK;
    }
    case 0x40002000u: {
        // The caller owns the text rep.
        auto* unit = static_cast<UnitSetting*>(out);
        unit->text = TextRep(setup.unit);
        unit->prefix = 0;
        return S_OK;
    }
    default:
        return E_INVALIDARG;
    }
}

// --- IRecordData -----------------------------------------------------------------------------------

HRESULT HostDocument::GetChannelSetting(DWORD kind, LONG channel, LONG record, IUnknown** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // Only the samples kind is served, and the stream starts at the record's first sample.
    if (channel < 0 || (kind & kKindFlagMask) != kKindSamples)
        return E_INVALIDARG;
    *out = MakeStream(static_cast<std::uint32_t>(channel), record, 0);
    return *out ? S_OK : E_FAIL;
}

HRESULT HostDocument::GetText(DWORD code, LONG, LONG channel, BSTR* text)
{
    if (!text)
        return E_POINTER;
    *text = nullptr;
    if (code != 0xC0002000u || channel < 0 || channel >= mRecording->ChannelCount())
        return E_INVALIDARG;
    const ChannelSetup& setup = mRecording->channels[static_cast<std::size_t>(channel)];
    // E.g. title ECG with unit mV gives "ECG (mV)"; without a unit, the title alone.
    const std::wstring t = setup.unit.empty() ? setup.ShownTitle() : setup.ShownTitle() + L" (" + setup.unit + L")";
    *text = SysAllocString(t.c_str());
    return S_OK;
}

namespace {
// How the host shows a recorded channel.
class ChannelDisplay final : public SimpleUnknownImp1<IChannelDisplaySettings, 0> {
public:
    // GetDisplaySettings passes the channel's number as the colour index.
    ChannelDisplay(LONG colourIndex, std::wstring unit)
        : mColourIndex(colourIndex)
        , mUnit(std::move(unit))
    {
    }
    HRESULT GetNumber(DWORD property, LONG* value) override
    {
        if (!value)
            return E_POINTER;
        if (property == kChannelColourIndex)
            *value = mColourIndex;
        else if (property == kChannelUnitFlag)
            *value = 0;
        else
            return E_INVALIDARG;
        return S_OK;
    }
    HRESULT GetText(DWORD property, BSTR* text) override
    {
        if (!text)
            return E_POINTER;
        *text = nullptr;
        if (property != kChannelUnitText)
            return E_INVALIDARG;
        *text = SysAllocStringLen(mUnit.data(), static_cast<UINT>(mUnit.size()));
        return *text ? S_OK : E_OUTOFMEMORY;
    }

private:
    LONG mColourIndex;
    std::wstring mUnit;
};
} // namespace

HRESULT HostDocument::GetDisplaySettings(DWORD code, LONG, ULONG channel, IChannelDisplaySettings** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (code != kChannelDisplaySetting)
        return E_INVALIDARG;
    // A named channel has no display settings of its own.
    if (channel >= static_cast<ULONG>(mRecording->ChannelCount()))
        return S_FALSE; // a named channel: no settings of its own
    *out = vx::com::MakeRef<ChannelDisplay>(static_cast<LONG>(channel), mRecording->channels[channel].unit).Detach();
    return S_OK;
}

HRESULT HostDocument::GetSourceDescriptor(DWORD, vx::hf::SourceDescriptor* out)
{
    if (!out)
        return E_POINTER;
    *out = { 0x801E0001u, 0x20000000u, static_cast<DWORD>(mRecording->RecordCount()) };
    return S_OK;
}

// --- IDocumentTime ----------------------------------------------------------------------------------

HRESULT HostDocument::IsTickValid(std::int64_t tick)
{
    // An offset equal to the record's length is valid, so a record's end tick passes.
    const int r = vx::hf::TickRecord(tick);
    const int64_t o = vx::hf::TickOffset(tick);
    if (r < 0 || r >= mRecording->RecordCount() || o < 0 || o > mRecording->records[static_cast<std::size_t>(r)].length)
        return S_FALSE;
    return S_OK;
}

HRESULT HostDocument::PositionsToTicks(
    const vx::hf::DocPosition* start, const vx::hf::DocPosition* end, std::int64_t* startTick, std::int64_t* endTick)
{
    if (!start || !end || !startTick || !endTick)
        return E_POINTER;
    // Other records are not range-checked here.
    if (start->record == 0x7FFFFFFF || end->record == 0x7FFFFFFF)
        return E_INVALIDARG;
    *startTick = vx::hf::MakeTickPosition(start->record, start->offset);
    *endTick = vx::hf::MakeTickPosition(end->record, end->offset);
    return S_OK;
}

HRESULT HostDocument::TickToPosition(std::int64_t tick, vx::hf::DocPosition* position)
{
    if (!position)
        return E_POINTER;
    if (IsTickValid(tick) != S_OK)
        return E_INVALIDARG;
    *position = { vx::hf::TickOffset(tick), vx::hf::TickRecord(tick) };
    return S_OK;
}

HRESULT HostDocument::GetRecordCount(LONG* count)
{
    if (!count)
        return E_POINTER;
    *count = mRecording->RecordCount();
    return S_OK;
}

HRESULT HostDocument::GetRecordInfo(LONG record, vx::hf::RecordInformation* info)
{
    if (!info)
        return E_POINTER;
    if (record < 0 || record >= mRecording->RecordCount())
        return E_INVALIDARG;
    const Record& r = mRecording->records[static_cast<std::size_t>(record)];
    *info = vx::hf::RecordInformation {};
    info->interval = r.interval;
    info->startTime = r.startTime;
    info->length = r.length;
    return S_OK;
}

HRESULT HostDocument::GetSampledRecord(LONG* record)
{
    if (!record)
        return E_POINTER;
    *record = mRecording->samplingRecord >= 0 ? mRecording->samplingRecord : mRecording->RecordCount() - 1;
    return S_OK;
}

HRESULT HostDocument::GetRecordEndTick(LONG record, std::int64_t* tick)
{
    if (!tick)
        return E_POINTER;
    if (record < 0 || record >= mRecording->RecordCount())
        return E_INVALIDARG;
    const int64_t length = mRecording->records[static_cast<std::size_t>(record)].length;
    *tick = vx::hf::MakeTickPosition(record, static_cast<std::int32_t>(std::min<int64_t>(length, 0x7FFFFFFE)));
    return S_OK;
}

HRESULT HostDocument::GetTickTime(std::int64_t tick, double* seconds)
{
    if (!seconds)
        return E_POINTER;
    if (IsTickValid(tick) != S_OK)
        return E_INVALIDARG;
    const Record& r = mRecording->records[static_cast<std::size_t>(vx::hf::TickRecord(tick))];
    *seconds = r.startTime + static_cast<double>(vx::hf::TickOffset(tick)) * r.interval;
    return S_OK;
}

// --- HostView --------------------------------------------------------------------------------------

namespace {
class HostSelection final : public SimpleUnknownImp1<IViewSelection, 1> {
public:
    // A copy of the selection as it was when asked; later changes do not reach it.
    explicit HostSelection(const Selection& s)
        : mSelection(s)
    {
    }
    HRESULT GetPositions(vx::hf::DocPosition* start, vx::hf::DocPosition* end) override
    {
        if (!start || !end)
            return E_POINTER;
        if (mSelection.empty)
            return S_FALSE;
        *start = { static_cast<std::int32_t>(mSelection.start.offset), mSelection.start.record };
        *end = { static_cast<std::int32_t>(mSelection.end.offset), mSelection.end.record };
        return S_OK;
    }
    HRESULT GetFlag(WORD* flag) override
    {
        if (!flag)
            return E_POINTER;
        *flag = mSelection.empty ? 0 : 0xFFFF;
        return S_OK;
    }

private:
    Selection mSelection;
};

class HostViewRange final : public SimpleUnknownImp1<IViewRange, 1> {
public:
    HostViewRange(std::int64_t s, std::int64_t e, double scale)
        : mStart(s)
        , mEnd(e)
        , mScale(scale)
    {
    }
    // Start, end and scale are fixed when the range object is made.
    HRESULT GetTicks(std::int64_t* start, std::int64_t* end) override
    {
        if (!start || !end)
            return E_POINTER;
        *start = mStart;
        *end = mEnd;
        return S_OK;
    }
    HRESULT GetScale(double* value) override
    {
        if (!value)
            return E_POINTER;
        *value = mScale;
        return S_OK;
    }

private:
    std::int64_t mStart, mEnd;
    double mScale;
};
} // namespace

HostView::HostView(HostDocument* document, DWORD rangeKey)
    : mDocument(document)
    , mRangeKey(rangeKey)
{
}

HostView::~HostView() = default;

HRESULT HostView::GetSelection(IViewSelection** out)
{
    if (!out)
        return E_POINTER;
    *out = vx::com::MakeRef<HostSelection>(mDocument->Data().selection).Detach();
    return S_OK;
}

HRESULT HostView::GetDocument(IUnknown** out)
{
    if (!out)
        return E_POINTER;
    // Handed out as the document's time conversions, which its users call in place.
    *out = static_cast<IDocumentTime*>(vx::com::Ref<HostDocument>(mDocument).Detach());
    return S_OK;
}

HRESULT HostView::GetKeyedObject(DWORD key, IUnknown** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // Only the key given at construction answers; each call makes a snapshot of the current range
    // and scale.
    if (key != mRangeKey)
        return E_INVALIDARG;
    *out = vx::com::MakeRef<HostViewRange>(rangeStart, rangeEnd, scale).Detach();
    return S_OK;
}

// --- IChannelRecords ------------------------------------------------------------------------------

HRESULT HostDocument::HasChannelData(DWORD, LONG record, ULONG channel)
{
    // A channel has data in a record only when it holds at least one sample there.
    if (channel >= static_cast<ULONG>(mRecording->ChannelCount()) || record < 0 || record >= mRecording->RecordCount())
        return S_FALSE;
    return mRecording->ChannelLength(static_cast<int>(channel), record) > 0 ? S_OK : S_FALSE;
}

HRESULT HostDocument::GetChannelInterval(DWORD, LONG record, ULONG channel, double* seconds)
{
    if (!seconds)
        return E_POINTER;
    *seconds = 0.0;
    // The last-record value maps through IntervalRecord; named channels are refused.
    record = IntervalRecord(*mRecording, record);
    if (channel >= static_cast<ULONG>(mRecording->ChannelCount()) || record < 0)
        return E_INVALIDARG;
    *seconds = mRecording->ChannelInfo(static_cast<int>(channel), record).interval;
    return S_OK;
}

// --- HostObjectFactory -----------------------------------------------------------------------------

HostObjectFactory::HostObjectFactory(DWORD calcKey, DWORD formulaSettingsKey, DWORD formulaCalcKey)
    : mCalcKey(calcKey)
    , mSettingsKey(formulaSettingsKey)
    , mFormulaCalcKey(formulaCalcKey)
{
}

HRESULT HostObjectFactory::CreateAggregated(IUnknown* outer, DWORD classKey, REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    if (classKey != mSettingsKey)
        return CLASS_E_CLASSNOTAVAILABLE;
    // Only formula settings are made, never aggregated; MakeRef's reference is released once
    // QueryInterface has given the caller its own.
    return vx::com::MakeRef<HostFormulaSettings>()->QueryInterface(iid, out);
}

HRESULT HostObjectFactory::RegisterClassObject(IUnknown*)
{
    return E_NOTIMPL;
}

HRESULT HostObjectFactory::CreateObject(DWORD classKey, REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // The calculation key or the formula calculation key makes a HostFormulaCalc whose class id is
    // the key used; a zero formula key never matches.
    if (classKey != mCalcKey && (classKey != mFormulaCalcKey || mFormulaCalcKey == 0))
        return CLASS_E_CLASSNOTAVAILABLE;
    return vx::com::MakeRef<HostFormulaCalc>(classKey)->QueryInterface(iid, out);
}

} // namespace vx::host
