/*
 * Implements the data-pad function bases. DataPadFuncBase answers names, ids and the stored result
 * by way of the class object. ChanValueFunc holds the host's state (data access, channel set,
 * range, position), and each setter adds a bit to mChangeFlags only when the new state differs
 * from the held one. Evaluate runs the derived CalculateValue under a guard, copies mResult out
 * and clears the flags. An abort raised during the calculation turns its result into E_ABORT.
 */
#include "hostframework/datapad/DataPadFunc.h"

#include "foundation/XKEL.h"
#include "foundation/base/ExceptionBoundary.h"
#include "foundation/base/MakeRef.h"

using vx::com::Ref;

namespace {

// Only code and word are compared, so descriptors that differ only in other fields count as the
// same source for SetRange and SetPosition.
bool SameSource(const vx::hf::SourceDescriptor& a, const vx::hf::SourceDescriptor& b)
{
    return a.code == b.code && a.word == b.word;
}

} // namespace

// --- DataPadFuncBase -----------------------------------------------------------------------------

DataPadFuncBase::DataPadFuncBase(DataPadFuncClassBase* classObject, IUnknown* source, LONG channel)
    : mClassObject(classObject)
    , mChannel(channel)
    , mSource(source)
{
    // Every later VariantClear or VariantCopy on mResult needs a valid VARIANT, so it starts out
    // empty.
    VariantInit(&mResult);
}

DataPadFuncBase::~DataPadFuncBase()
{
    mSource.Reset();
    VariantClear(&mResult);
}

HRESULT DataPadFuncBase::GetName(DWORD kind, IKELString** text)
{
    if (!text)
        return E_POINTER;
    *text = nullptr;
    if (!mClassObject)
        return E_FAIL;
    // The third name falls back to the second, the second to the first.
    int which = kind == 2 ? 2 : kind == 1 ? 1 : 0;
    KEL::String name = mClassObject->FunctionName(which);
    while (name.IsEmpty() && which > 0)
        name = mClassObject->FunctionName(--which);
    *text = name.CopyRep();
    return S_OK;
}

HRESULT DataPadFuncBase::GetResult(VARIANT* result)
{
    if (!result)
        return E_POINTER;
    const HRESULT hr = VariantCopy(result, &mResult);
    // A failed copy wins. Otherwise the caller gets the last evaluation's HRESULT, which is E_FAIL
    // before any evaluation.
    return FAILED(hr) ? hr : mLastResult;
}

HRESULT DataPadFuncBase::ClearResult()
{
    return VariantClear(&mResult);
}

HRESULT DataPadFuncBase::GetGroupId(DWORD* id)
{
    if (!id)
        return E_POINTER;
    *id = 0;
    return mClassObject ? mClassObject->GetGroupId(id) : E_FAIL;
}

HRESULT DataPadFuncBase::GetClassId(DWORD* id)
{
    if (!id)
        return E_POINTER;
    *id = 0;
    return mClassObject ? mClassObject->GetClassId(id) : E_FAIL;
}

HRESULT DataPadFuncBase::GetClassObject(ICAFClassObject** out)
{
    if (!out)
        return E_POINTER;
    *out = mClassObject;
    if (mClassObject)
        mClassObject->AddRef();
    return mClassObject ? S_OK : E_FAIL;
}

// --- ChanValueFunc -------------------------------------------------------------------------------

ChanValueFunc::ChanValueFunc(DataPadFuncClassBase* classObject, IUnknown* source, LONG channel)
    : KEL::MixinInterface1<DataPadFuncBase, IKELDataFunction>(classObject, source, channel)
    , mChannels(vx::com::MakeRef<KEL::BitsetRep>(2).Get())
{
}

ChanValueFunc::~ChanValueFunc()
{
    mResultText = KEL::String();
    mRangeText = KEL::String();
    mChannels.Reset();
    mDataAccess.Reset();
}

HRESULT ChanValueFunc::GetChannelSetting(IUnknown** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // The host's description of the source: its second word says whether the function reads a
    // channel.
    std::uint64_t description = 0;
    const bool described = mClassObject && SUCCEEDED(mClassObject->GetFlags(0, &description));
    // A setting is asked for only with a non-negative channel, a description the class object
    // returned with the tested bit in its upper 32 bits, and a held data access. Any other case
    // gives S_FALSE with a null out.
    if (mChannel >= 0 && described && (DWORD(description >> 32) & 0x20000000u) && mDataAccess) {
        const HRESULT hr = mDataAccess->GetChannelSetting(0x40000000u, mChannel, 0, out);
        return FAILED(hr) ? hr : S_OK;
    }
    return S_FALSE;
}

HRESULT ChanValueFunc::GetRangeText(IKELString** text)
{
    if (!text)
        return E_POINTER;
    if (!mRangeSet) {
        *text = nullptr;
        return S_FALSE;
    }
    *text = mRangeText.CopyRep();
    return S_OK;
}

HRESULT ChanValueFunc::Evaluate(DWORD reason, LONG channel, VARIANT* result)
{
    return RunEvaluation(reason, channel, result);
}

HRESULT ChanValueFunc::RunEvaluation(DWORD reason, LONG channel, VARIANT* result)
{
    // Clearing first means a failed evaluation leaves an empty result rather than the previous
    // one. Resetting mAbort means only an abort that arrives during this calculation counts.
    VariantClear(&mResult);
    mAbort = 0;
    // Reasons outside the list, such as 5 or 7, add no flag but still evaluate. Flags accumulate
    // until a calculation has run, and the E_FAIL return below keeps them.
    switch (reason) {
    case 0:
        mChangeFlags |= kAllChanged;
        break;
    case 1:
        mChangeFlags |= kChannelsOrRangeChanged;
        break;
    case 2:
        mChangeFlags |= kPositionChanged;
        break;
    case 8:
        mChangeFlags |= kDataAccessChanged;
        break;
    case 16:
        mChangeFlags |= kHostChanged;
        break;
    default:
        break;
    }
    // The channel is compared and taken in before the data-access check. So even an evaluation
    // that fails for want of access marks a new channel.
    if (channel != mChannel)
        mChannelChanged = true;
    mChannel = channel;
    if (!mDataAccess) {
        mAbort = 0;
        return E_FAIL;
    }
    // A calculation that throws fails like one that returns its failure.
    HRESULT hr = vx::hf::Guarded("a data-pad function's calculation", [&] { return CalculateValue(&mResult); });
    mLastResult = hr;
    if (result) {
        const HRESULT copied = VariantCopy(result, &mResult);
        // For example, a calculation that leaves vt 0x77 makes the copy fail with
        // DISP_E_BADVARTYPE.
        if (FAILED(copied)) {
            // The caller gets the failure as its VARIANT and as the result, never as an exception.
            result->vt = VT_ERROR;
            result->scode = copied;
            mTextFlag = 0;
            mChangeFlags = 0;
            mAbort = 0;
            mLastResult = copied;
            return copied;
        }
    }
    mTextFlag = 0;
    // The flags are cleared only after the calculation has read them.
    mChangeFlags = 0;
    // An abort overrides even a successful hr.
    if (mAbort) {
        hr = E_ABORT;
        mLastResult = hr;
    }
    mAbort = 0;
    return hr;
}

HRESULT ChanValueFunc::GetValueText(IKELString** text)
{
    if (!text)
        return E_POINTER;
    *text = nullptr;
    // Without a text request the held text is dropped, and the call returns S_OK with null.
    if (!mTextFlag) {
        mResultText.Clear();
        return S_OK;
    }
    if (!mDataAccess)
        return E_FAIL;
    BSTR value = nullptr;
    const HRESULT hr = mDataAccess->GetText(0xC0002000u, mTextValue, mChannel, &value);
    // On failure a string the call may still have allocated is freed here. On success mResultText
    // takes ownership of it.
    if (FAILED(hr)) {
        if (value)
            SysFreeString(value);
        return hr;
    }
    mResultText = KEL::String::TakeBSTR(value);
    *text = mResultText.IsEmpty() ? nullptr : mResultText.CopyRep();
    return S_OK;
}

HRESULT ChanValueFunc::ReleaseSources()
{
    mSource.Reset();
    mDataAccess.Reset();
    return S_OK;
}

HRESULT ChanValueFunc::SetDataAccess(IDataAccess* access)
{
    // Passing the same pointer again counts as no change, and its descriptor is not read again.
    if (access == mDataAccess.Get())
        return S_OK;
    mChangeFlags |= kDataAccessChanged;
    mDataAccess = Ref<IDataAccess>(access);
    mAccessSource = vx::hf::SourceDescriptor {};
    // A null access, or one whose descriptor cannot be read, leaves a default descriptor.
    if (access && FAILED(access->GetSourceDescriptor(0, &mAccessSource)))
        mAccessSource = vx::hf::SourceDescriptor {};
    return S_OK;
}

HRESULT ChanValueFunc::SetChannels(IKELBitset* channels)
{
    // When the copy of a set cannot be made, the held one stays.
    return vx::hf::Guarded("ChanValueFunc::SetChannels", [&] {
        // Compared by value: the same bits in another object are no change.
        if (KEL::Bitset(channels) == KEL::Bitset(mChannels.Get()))
            return S_OK;
        mChangeFlags |= kChannelsOrRangeChanged;
        // A set in the own representation is shared by reference. Any other set is cloned, and a
        // failed clone throws inside Guarded and leaves the held set.
        if (channels && channels->Kind() == KEL::BitsetRep::kKind)
            mChannels = Ref<IKELBitset>(channels);
        else
            mChannels = Ref<IKELBitset>(KEL::BitsetRep::Clone(channels));
        return S_OK;
    });
}

HRESULT ChanValueFunc::SetRange(const vx::hf::SourceDescriptor* source, std::int64_t start, std::int64_t end)
{
    if (!source)
        return E_POINTER;
    if (SameSource(*source, mRangeSource) && start == mRangeStart && end == mRangeEnd)
        return S_OK;
    mChangeFlags |= kChannelsOrRangeChanged;
    mRangeSource = *source;
    mRangeStart = start;
    mRangeEnd = end;
    // The range counts as set only when neither end's record equals 0x7FFFFFFF. Both ends are
    // stored either way, so RangeStart and RangeEnd still read them back.
    mRangeSet = vx::hf::TickRecord(start) != 0x7FFFFFFF && vx::hf::TickRecord(end) != 0x7FFFFFFF;
    return S_OK;
}

HRESULT ChanValueFunc::SetPosition(const vx::hf::SourceDescriptor* source, std::int64_t position, LONG value)
{
    if (!source)
        return E_POINTER;
    if (SameSource(*source, mPositionSource) && position == mPosition && value == mPositionValue)
        return S_OK;
    mChangeFlags |= kPositionChanged;
    mPositionSource = *source;
    mPosition = position;
    mPositionValue = value;
    // The position is stored even when its record rules it out as set.
    mPositionSet = vx::hf::TickRecord(position) != 0x7FFFFFFF;
    return S_OK;
}

HRESULT ChanValueFunc::GetValue(DWORD, std::int64_t, VARIANT* result)
{
    // Through this path the base function has no value: the caller gets an empty VARIANT and
    // E_FAIL.
    VariantClear(&mResult);
    if (result)
        VariantCopy(result, &mResult);
    mLastResult = E_FAIL;
    return E_FAIL;
}

HRESULT ChanValueFunc::GetFormatText(IKELString** text)
{
    if (text)
        *text = nullptr;
    return E_NOTIMPL;
}

HRESULT ChanValueFunc::SetAbort(BOOL abort)
{
    // Any nonzero BOOL becomes 0xFFFF, and RunEvaluation only tests for nonzero.
    mAbort = abort ? 0xFFFF : 0;
    return S_OK;
}

HRESULT ChanDataFuncIfRecordDataMatchesDoc::GetValue(DWORD reason, std::int64_t channel, VARIANT* result)
{
    VariantClear(&mResult);
    mAbort = 0;
    // Only the pointers are compared. Any other access falls back to the base GetValue, which
    // returns E_FAIL with an empty result.
    if (mDataAccess && mDataAccess.Get() == mDocumentDataAccess)
        return Evaluate(reason, static_cast<LONG>(channel), result);
    return ChanValueFunc::GetValue(reason, channel, result);
}
