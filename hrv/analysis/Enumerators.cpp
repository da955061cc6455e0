/*
 * Implements the host's calculated-event enumerators behind the two formula functions Fiducial and
 * HRVSelector, as one template over an algorithm type. SetParams parses the formula's parameter
 * text, Init opens the sources and seeds a checkpoint at block 0, and Next and Find both drive
 * Produce. Produce steps the algorithm from the nearest saved checkpoint, stores states at block
 * boundaries and beat blocks, and holds back an event that lies beyond the requested end. In
 * sampling mode the enumerator re-reads the settled end of the growing data and resumes from the
 * state before the last event it gave out. Two static class objects publish each function's
 * parameters, create enumerators (plain or aggregated) and are registered with the host together.
 */
#include "hrv/analysis/Enumerators.h"
#include "hostframework/interfaces/SelfTestInterfaces.h"

#include "foundation/base/MakeRef.h"
#include "foundation/units/Prefix.h"
#include "foundation/units/UnitEntry.h"
#include "hostframework/enumerators/SourceCursors.h"
#include "hrv/core/EventIdCache.h"
#include "hrv/core/UserEventData.h"
#include "log/Log.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <locale>
#include <sstream>

namespace HRV {

namespace {

void SetParamsOf(FiducialParams& p, const std::shared_ptr<const FiducialContext>& context)
{
    // Only a present context replaces the marks and numbers; a null context leaves those already
    // in the parameters.
    if (context) {
        p.mMarks = context->marks;
        p.mNumbers = context->numbers;
    }
}
// Selector parameters take nothing from the context.
void SetParamsOf(SelectorParams&, const std::shared_ptr<const FiducialContext>&) { }

int32_t StartRecord(const FiducialParams& p)
{
    return p.mStartRecord;
}
int32_t StartOffset(const FiducialParams& p)
{
    return p.mStartOffset;
}
int32_t EndRecord(const FiducialParams& p)
{
    return p.mEndRecord;
}
int32_t EndOffset(const FiducialParams& p)
{
    return p.mEndOffset;
}
// Selector parameters have no limits: they start at record 0, offset 0 and end at kEventEnd, so
// RangeEnd gives kEventEnd for every record from 0 upward.
int32_t StartRecord(const SelectorParams&)
{
    return 0;
}
int32_t StartOffset(const SelectorParams&)
{
    return 0;
}
int32_t EndRecord(const SelectorParams&)
{
    return kEventEnd;
}
int32_t EndOffset(const SelectorParams&)
{
    return kEventEnd;
}

bool Unset(const FiducialEvent& e)
{
    uint64_t bits;
    // The peak value is compared bit for bit, so only this exact pattern marks an event as unset,
    // not any value that merely compares equal.
    std::memcpy(&bits, &e.mPeakValue, sizeof bits);
    return bits == 0x7FF8500000000000ull;
}
bool Unset(const SelectorEvent&)
{
    return false;
}

BSTR MakeBstr(const std::wstring& text)
{
    // The length is passed explicitly rather than taken from a terminator.
    return SysAllocStringLen(text.c_str(), static_cast<UINT>(text.size()));
}

} // namespace

template <class Algo> HRESULT CheckpointEnumerator<Algo>::SetParams(const wchar_t* text, DWORD* flags)
{
    if (!text)
        return E_POINTER;
    std::wstring copy(text);
    // Texts written by older versions carry a terminator character; it is not part of the numbers.
    copy.erase(std::remove(copy.begin(), copy.end(), L'\0'), copy.end());
    std::wistringstream in(copy);
    in.imbue(std::locale::classic());
    std::wstring word;
    long long sources = 0;
    in >> word >> sources;
    Params parsed;
    std::string error;
    if (in.fail()) {
        vx::log::WriteLine(mName + ": the parameter text has no function name and source count");
        return E_INVALIDARG;
    }
    if (!parsed.Read(in, error)) {
        vx::log::WriteLine(error);
        return E_INVALIDARG;
    }
    // The parsed parameters replace the old ones only after a successful read, so a failed parse
    // leaves the previous parameters in force.
    SetParamsOf(parsed, mContext);
    mParams = std::move(parsed);
    mHasParams = true;
    // Checkpoints and pending states computed under the old parameters are dropped.
    mCheckpoints.clear();
    mCurrent.reset();
    mHeld.reset();
    if (flags)
        *flags = 0x40000000;
    return S_OK;
}

template <class Algo> HRESULT CheckpointEnumerator<Algo>::GetParams(BSTR* text)
{
    if (!text)
        return E_POINTER;
    std::wostringstream out;
    // The classic locale keeps number text independent of the user's locale, matching the parsing
    // in SetParams.
    out.imbue(std::locale::classic());
    mParams.Write(out);
    *text = MakeBstr(out.str());
    return S_OK;
}

template <class Algo> vx::com::Ref<CheckpointEnumerator<Algo>> CheckpointEnumerator<Algo>::Copy() const
{
    // The clone gets the same name, context, class and store, plus the full progress, so it
    // continues from the same position.
    auto copy = vx::com::MakeRef<CheckpointEnumerator>(mName, mContext, mClass, mStore.Get());
    copy->mTimeBase = mTimeBase;
    copy->mParams = mParams;
    copy->mHasParams = mHasParams;
    copy->mInitialised = mInitialised;
    copy->mOnline = mOnline;
    copy->mRecord = mRecord;
    copy->mInterval = mInterval;
    copy->mPosition = mPosition;
    copy->mCheckpoints = mCheckpoints;
    copy->mCurrent = mCurrent;
    copy->mLastBeatBlock = mLastBeatBlock;
    copy->mHeld = mHeld;
    copy->mResume = mResume;
    copy->mOnlineEnd = mOnlineEnd;
    copy->mGrowing = mGrowing;
    return copy;
}

template <class Algo> HRESULT CheckpointEnumerator<Algo>::Clone(ICalcEnum** out)
{
    if (!out)
        return E_POINTER;
    *out = Copy().Detach();
    return S_OK;
}

template <class Algo> HRESULT CheckpointEnumerator<Algo>::Clone(IEnumEventEx** out)
{
    if (!out)
        return E_POINTER;
    *out = Copy().Detach();
    return S_OK;
}

template <class Algo> HRESULT CheckpointEnumerator<Algo>::QueryInterface(REFIID iid, void** out)
{
    // Once aggregated, every query goes to the outer object, which decides which interfaces are
    // reachable.
    if (mOuter)
        return mOuter->QueryInterface(iid, out);
    return OwnQuery(iid, out);
}

template <class Algo> HRESULT CheckpointEnumerator<Algo>::OwnQuery(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // This is the inner unknown's query: asked for IUnknown while aggregated, it returns the inner
    // unknown so that the aggregate's identity stays with the outer object; otherwise the base
    // answers.
    if (mOuter && iid == IUnknown::kIid) {
        *out = &mInner;
        mInner.AddRef();
        return S_OK;
    }
    return Base::QueryInterface(iid, out);
}

template <class Algo> IUnknown* CheckpointEnumerator<Algo>::Aggregate(IUnknown* outer)
{
    // The outer object must be set before the inner unknown is handed out, because QueryInterface
    // defers to it from then on.
    mOuter = outer;
    mInner.AddRef();
    return &mInner;
}

template <class Algo> HRESULT CheckpointEnumerator<Algo>::GetUnit(IUnitName** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if constexpr (std::is_same_v<Algo, FiducialAlgorithm>) {
        *out = vx::com::MakeRef<KEL::UnitEntry>(KEL::String(L"s"), KEL::kPrefixNone).Detach();
        return S_OK;
    } else {
        return EEH3::SelectorUnit(out);
    }
}

template <class Algo> HRESULT CheckpointEnumerator<Algo>::GetClassId(DWORD* id)
{
    if (!id)
        return E_POINTER;
    *id = 0;
    // Without a class object, the id stays zero and the call still succeeds.
    return mClass ? mClass->GetClassId(id) : S_OK;
}

template <class Algo> HRESULT CheckpointEnumerator<Algo>::GetClassObject(IUnknown** out)
{
    if (!out)
        return E_POINTER;
    *out = mClass ? static_cast<ICalcEnumClass2*>(mClass) : nullptr;
    return mClass ? S_OK : E_NOTIMPL;
}

template <class Algo>
HRESULT CheckpointEnumerator<Algo>::Init(
    LONG record, ULONG count, IUnknown* const* sources, IUnitName* const*, double interval, DWORD flags)
{
    // SetParams must have succeeded first.
    if (!mHasParams)
        return E_UNEXPECTED;
    mOnline = (flags & kCalcEnumSampling) != 0;
    mTimeBase = vx::hf::RateRatio();
    // The time base comes from the first source: as a sample stream if it answers IFloatStreamEx,
    // else as an event stream, else it stays the default ratio.
    if (count > 0 && sources && sources[0]) {
        if (const auto samples = vx::com::Query<IFloatStreamEx>(sources[0]))
            samples->GetTimeBase(&mTimeBase);
        else if (const auto events = vx::com::Query<IEnumEventEx>(sources[0]))
            events->GetTimeBase(&mTimeBase);
    }
    mRecord = record;
    mInterval = interval;
    // The document's objects as they are now: the user may have changed the marks since.
    if (mStore)
        SetParamsOf(mParams, ContextFromStore(mStore.Get()));
    std::string error;
    // A failed open clears mInitialised, so Next and Find return E_UNEXPECTED until Init succeeds.
    if (!mParams.OpenSources(sources, count, interval, record, error)) {
        vx::log::WriteLine(error);
        mInitialised = false;
        return E_INVALIDARG;
    }
    mCheckpoints.clear();
    // In the limit's start record the search begins at its start offset, and in any other record
    // at 0. For example, with a start of record 2, offset 500, record 2 seeds from 500 and record
    // 3 from 0.
    const int32_t start = record == StartRecord(mParams) ? StartOffset(mParams) : 0;
    // Produce relies on block 0 always having a checkpoint, so upper_bound always finds an entry
    // at or below the position.
    mCheckpoints.emplace(0, Algo::Initial(mParams, start));
    mCurrent.reset();
    mHeld.reset();
    mResume.reset();
    mOnlineEnd = -1;
    mGrowing = false;
    mLastBeatBlock = -1;
    mPosition = 0;
    mInitialised = true;
    if (mOnline) {
        // Online, the initial state is the first resume point, and the settled end is read at
        // once.
        mResume = mCheckpoints.begin()->second;
        RefreshOnline();
    }
    return S_OK;
}

template <class Algo> void CheckpointEnumerator<Algo>::RefreshOnline()
{
    // This only compiles for algorithms that provide SettledEnd; for the others RefreshOnline does
    // nothing. Nothing changes unless the settled end or the growing flag has moved.
    if constexpr (requires(Params & p, bool& g) { Algo::SettledEnd(p, g); }) {
        if (!mOnline || !mInitialised)
            return;
        bool growing = false;
        const int32_t end = Algo::SettledEnd(mParams, growing);
        if (end == mOnlineEnd && growing == mGrowing)
            return;
        mOnlineEnd = end;
        mGrowing = growing;
        // The states kept carry the end of the data they were computed with.
        for (auto& [block, state] : mCheckpoints)
            state.mDataEnd = end;
        if (mResume)
            mResume->mDataEnd = end;
        // After the data end has moved, the current state is rebuilt from the resume point, and a
        // held event computed against the old end is dropped.
        ResumeOnline();
    }
}

template <class Algo> void CheckpointEnumerator<Algo>::ResumeOnline()
{
    mHeld.reset();
    if (mResume)
        mCurrent = mResume; // gives out its event again, which the position skips
    else
        mCurrent.reset();
}

template <class Algo> HRESULT CheckpointEnumerator<Algo>::Seek(LONG position)
{
    mCurrent.reset();
    mHeld.reset();
    mResume.reset();
    // Positions clamp to 0, and in the start record to the start offset: Seek(100) with a start
    // offset of 500 gives 500. Dropping every state makes the next Produce restart from the
    // checkpoint of the new position's block.
    position = std::max<LONG>(position, 0);
    if (mRecord == StartRecord(mParams))
        position = std::max<LONG>(position, StartOffset(mParams));
    mPosition = position;
    return S_OK;
}

template <class Algo> HRESULT CheckpointEnumerator<Algo>::ClearSources()
{
    // Init must run again before Next or Find.
    mParams.ClearSources();
    mInitialised = false;
    return S_OK;
}

template <class Algo> int32_t CheckpointEnumerator<Algo>::RangeEnd() const
{
    // Outside the limit's records the range is empty (end 0). In the end record it ends at the end
    // offset, and in records between it ends at kEventEnd. For example, with limits from record 2
    // to record 4 at offset 900, record 3 gives kEventEnd, record 4 gives 900 and record 5 gives
    // 0.
    if (mRecord > EndRecord(mParams) || mRecord < StartRecord(mParams))
        return 0;
    return mRecord == EndRecord(mParams) ? EndOffset(mParams) : kEventEnd;
}

template <class Algo> bool CheckpointEnumerator<Algo>::InRange(int32_t p) const
{
    if (mRecord == StartRecord(mParams) && p < StartOffset(mParams))
        return false;
    return p < RangeEnd();
}

template <class Algo> bool CheckpointEnumerator<Algo>::Produce(Event& event, int32_t end)
{
    // An event held from an earlier call goes first; if it still lies at or past end, the position
    // moves to end and nothing is given.
    if (mHeld) {
        if (mHeld->mPosition < end) {
            event = *mHeld;
            mHeld.reset();
            return true;
        }
        mPosition = end;
        return false;
    }
    if (!mCurrent) {
        // The highest checkpoint at or before the block of the position.
        auto it = mCheckpoints.upper_bound(mPosition / kCheckpointBlock);
        --it; // block 0 is always there
        mCurrent = it->second;
        // Every block before the checkpoint's block counts as already covered, so beat checkpoints
        // are only filled in after it.
        mLastBeatBlock = it->first - 1;
    }
    State& st = *mCurrent;
    Event ev;
    for (;;) {
        // A stopped algorithm, or one that has reached kEventEnd, ends the record.
        if (st.mStopped || st.mNext == kEventEnd) {
            mPosition = kEventEnd;
            return false;
        }
        if (st.mNext >= end) {
            // The next search point lies at or past end, so the position moves up to end but never
            // back.
            mPosition = std::max(mPosition, end);
            return false;
        }
        // This snapshot from before the step becomes the checkpoint of the blocks up to the event,
        // if the step yields one.
        const State before = st;
        // Each step goes no further than the end of the block it starts in. A state that stops
        // exactly there, with every event it has produced before it, yields every event of the
        // blocks after: it is the next block's checkpoint, beat or no beat, so that a stretch
        // without beats is searched once, not again from the last beat at every request.
        const int32_t blockEnd = static_cast<int32_t>(
            std::min<int64_t>((static_cast<int64_t>(st.mNext) / kCheckpointBlock + 1) * kCheckpointBlock, kEventEnd));
        const bool produced = Algo::Step(st, mParams, ev, std::min(blockEnd, end));
        if (st.mNext == blockEnd && !st.mStopped && (!produced || ev.mPosition < blockEnd))
            mCheckpoints.try_emplace(blockEnd / kCheckpointBlock, st);
        if (!produced)
            continue;
        const int32_t block = ev.mPosition / kCheckpointBlock;
        // The state before this event yields every event from here on: it is the checkpoint of
        // each block that begins after the previous event and not after this one.
        for (int32_t b = mLastBeatBlock + 1; b <= block; ++b)
            mCheckpoints.try_emplace(b, before);
        mLastBeatBlock = std::max(mLastBeatBlock, block);
        // Events before the position (already given), outside the range, or unset are stepped
        // over, while the checkpoints above still account for them.
        if (ev.mPosition < mPosition || !InRange(ev.mPosition) || Unset(ev))
            continue;
        if (ev.mPosition >= end) {
            // An event past the requested end is kept for the next call instead of being searched
            // for again.
            mHeld = ev;
            mPosition = end;
            return false;
        }
        if (mOnline)
            mResume = before;
        event = ev;
        return true;
    }
}

template <class Algo>
HRESULT CheckpointEnumerator<Algo>::Next(ULONG bufferBytes, LONG endOffset, void* buffer, ULONG* count, LONG* next)
{
    if (!count || !next)
        return E_POINTER;
    *count = 0;
    // The host's buffers are whole multiples of the record size; a smaller one cannot take a record.
    if (!buffer || bufferBytes < Algo::kRecordSize) {
        vx::log::WriteLine(mName + ": the event buffer has no room for one record");
        return E_INVALIDARG;
    }
    if (!mInitialised)
        return E_UNEXPECTED;
    // Any growth of the data is picked up before reading.
    RefreshOnline();
    // Only whole records fit: a buffer of ten record sizes plus a few bytes takes ten events.
    const ULONG capacity = bufferBytes / Algo::kRecordSize;
    int32_t end = endOffset < 0 ? kEventEnd : endOffset;
    const int32_t rangeEnd = RangeEnd();
    // A position already past the range means the record is finished.
    if (mPosition != kEventEnd && mPosition >= rangeEnd)
        mPosition = kEventEnd;
    auto* out = static_cast<std::byte*>(buffer);
    while (*count < capacity && mPosition != kEventEnd && mPosition < end) {
        Event ev;
        const int32_t at = mPosition;
        if (!Produce(ev, std::min(end, rangeEnd))) {
            if (mPosition == kEventEnd && GrowingOnline()) {
                // Not the end of the record: its data end here for now.
                mPosition = at;
                ResumeOnline();
                break;
            }
            if (mPosition != kEventEnd && mPosition >= rangeEnd)
                mPosition = kEventEnd;
            break;
        }
        // Each event is copied as raw bytes, Algo::kRecordSize of them.
        std::memcpy(out + static_cast<std::size_t>(*count) * Algo::kRecordSize, &ev, Algo::kRecordSize);
        ++*count;
        // The next search begins one past the event just given, so that event is never given
        // twice.
        mPosition = ev.mPosition + 1;
    }
    if (mPosition == kEventEnd) {
        *next = kEventEnd;
        return S_FALSE;
    }
    *next = std::min(mPosition, end);
    return S_OK;
}

template <class Algo> HRESULT CheckpointEnumerator<Algo>::GetPosition(LONG* position)
{
    if (!position)
        return E_POINTER;
    *position = mPosition;
    return S_OK;
}

template <class Algo> HRESULT CheckpointEnumerator<Algo>::Find(LONG backward, LONG start, LONG lower, LONG upper)
{
    // Searches [lower, upper) for one event from start, forward or backward. A found event is left
    // held, so the next Next gives it first.
    if (!mInitialised)
        return E_UNEXPECTED;
    RefreshOnline();
    mHeld.reset();
    mCurrent.reset();
    mResume.reset();
    // A backward search from offset 0 has nothing to look at, so the position goes to lower.
    if (backward && start == 0) {
        mPosition = lower;
        return S_FALSE;
    }
    // An empty range, or an upper bound of 0, finds nothing and leaves the position at upper.
    if (upper == 0 || lower == upper) {
        mPosition = upper;
        return S_FALSE;
    }
    // start is clamped into [lower, upper - 1]: with lower 100 and upper 200, a start of 50 gives
    // 100 and a start of 300 gives 199.
    const int32_t s = std::min(std::max(start, lower), upper - 1);
    std::optional<Event> found;
    Event ev;
    if (!backward) {
        mPosition = s;
        // Forward, one Produce from s up to upper gives the first event at or after s.
        if (Produce(ev, upper))
            found = ev;
    } else {
        // Block by block towards the record start, each block read up to s.
        for (int32_t blockStart = (s / kCheckpointBlock) * kCheckpointBlock;; blockStart -= kCheckpointBlock) {
            mCurrent.reset();
            mHeld.reset();
            mPosition = std::max(blockStart, lower);
            // Every event of the block up to s is read and the last one kept, which is the nearest
            // at or before s.
            while (mPosition != kEventEnd && mPosition <= s && Produce(ev, s + 1)) {
                found = ev;
                mPosition = ev.mPosition + 1;
            }
            // The walk stops at the first block that has an event, or once it reaches the lower
            // bound.
            if (found || blockStart <= std::max(lower, 0))
                break;
        }
    }
    // Where the search itself left the position: a forward search that found nothing has read
    // up to its upper bound, a backward one up to s.
    const int32_t searched = mPosition;
    mCurrent.reset();
    mHeld.reset();
    // An event at offset 0 is not reported as found.
    if (found && found->mPosition >= 1 && found->mPosition >= lower && found->mPosition < upper) {
        mHeld = found;
        mPosition = found->mPosition;
        return S_OK;
    }
    // Nothing found: the position moves to s only when s lies further in the search direction
    // than where the search left it.
    mPosition = (backward ? s < searched : s > searched) ? s : searched;
    return S_FALSE;
}

template <class Algo> HRESULT CheckpointEnumerator<Algo>::Move(LONG)
{
    return E_NOTIMPL;
}

template <class Algo> HRESULT CheckpointEnumerator<Algo>::Reserved10(LONG* result)
{
    if (result)
        *result = 0;
    return E_NOTIMPL;
}

template <class Algo> HRESULT CheckpointEnumerator<Algo>::GetFlags(DWORD query, DWORD* flags)
{
    if (!flags)
        return E_POINTER;
    *flags = query ? 0x40000000u : 0u;
    return S_OK;
}

template <class Algo> HRESULT CheckpointEnumerator<Algo>::GetEventKind(DWORD* kind)
{
    if (!kind)
        return E_POINTER;
    *kind = 0x801B0002u;
    return S_OK;
}

// The ICalcEnum and the IEnumEventEx slots answer alike.
template <class Algo> HRESULT CheckpointEnumerator<Algo>::GetTimeBase(vx::hf::RateRatio* ratio)
{
    if (!ratio)
        return E_POINTER;
    *ratio = mInitialised ? mTimeBase : vx::hf::RateRatio();
    return S_OK;
}

template <class Algo> HRESULT CheckpointEnumerator<Algo>::GetRecordSize(ULONG* bytes)
{
    if (!bytes)
        return E_POINTER;
    *bytes = Algo::kRecordSize;
    return S_OK;
}

template <class Algo> HRESULT CheckpointEnumerator<Algo>::GetEventType(DWORD* id)
{
    if (!id)
        return E_POINTER;
    *id = 0;
    if constexpr (std::is_same_v<Algo, FiducialAlgorithm>) {
        // The event type of a beat: the class id's type index with number 1.
        static const DWORD type = [] {
            DWORD classId = 0;
            FiducialEnumClass().GetClassId(&classId);
            return (classId & 0xFFFF0000u) | 1u;
        }();
        *id = type;
    }
    return S_OK;
}

template <class Algo> std::vector<int32_t> CheckpointEnumerator<Algo>::CheckpointBlocks() const
{
    std::vector<int32_t> blocks;
    for (const auto& [b, s] : mCheckpoints)
        blocks.push_back(b);
    return blocks;
}

// The template's members are defined only in this file, so both enumerator types are instantiated
// here.
template class CheckpointEnumerator<FiducialAlgorithm>;
template class CheckpointEnumerator<SelectorAlgorithm>;

// ---- class objects

EnumeratorClassObject::EnumeratorClassObject(Kind kind)
    : mKind(kind)
{
    constexpr double kMax = std::numeric_limits<double>::max();
    // Each entry gives a parameter's name, its numeric range and its source flags. A nonzero
    // source flag marks a source parameter that CheckSource tests; the limit parameters reach up
    // to the largest double.
    if (kind == Kind::Fiducial)
        mParams = { { L"Signal", 0, 0, kCalcSourceSampled }, { L"Reference", 0, 0, kCalcSourceEvents },
            { L"Width[s]", 0.01, 10, 0 }, { L"Type", 0, 1, 0 }, { L"MinRR[s]", 0, 60, 0 }, { L"MaxRR[s]", 0, 60, 0 },
            { L"MinFF", 0, 10, 0 }, { L"MaxFF", 0, 10, 0 }, { L"LimitStartRecord", -1, kMax, 0 },
            { L"LimitStartOffset", -1, kMax, 0 }, { L"LimitEndRecord", -1, kMax, 0 },
            { L"LimitEndOffset", -1, kMax, 0 }, { L"ExcludeEctopic", 0, 1, 0 } };
    else
        mParams = { { L"Source", 0, 0, kCalcSourceEvents }, { L"Type", 0, 5, 0 }, { L"Interpolate", 0, 1, 0 } };
}

HRESULT EnumeratorClassObject::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // IUnknown answers with the ICalcEnumClass2 pointer, so both queries return the same identity.
    if (iid == IUnknown::kIid || iid == ICalcEnumClass2::kIid)
        *out = static_cast<ICalcEnumClass2*>(this);
    else if (iid == ICalcNumericParamsFuncClass::kIid)
        *out = static_cast<ICalcNumericParamsFuncClass*>(this);
    else
        return E_NOINTERFACE;
    return S_OK;
}

HRESULT EnumeratorClassObject::GetClassId(DWORD* id)
{
    if (!id)
        return E_POINTER;
    *id = (static_cast<DWORD>(mTypeIndex) << 16) | (mKind == Kind::Fiducial ? 0u : 2u);
    return S_OK;
}

HRESULT EnumeratorClassObject::GetNameString(IKELString** out)
{
    if (!out)
        return E_POINTER;
    *out = KEL::String(mKind == Kind::Fiducial ? L"HRVFiducialEnum" : L"HRVSelectorEnum").CopyRep();
    return S_OK;
}

HRESULT EnumeratorClassObject::GetDescription(IKELString** out)
{
    if (!out)
        return E_POINTER;
    *out = KEL::String(mKind == Kind::Fiducial ? L"Detect fiducial points around a given reference event."
                                               : L"Selects a single HRV parameter")
               .CopyRep();
    return S_OK;
}

IUnknown* EnumeratorClassObject::Make(IUnknown* creator, IUnknown* outer)
{
    // The host creates the enumerators of a document's formulas with the document, whose
    // data-child container holds the user's marks.
    const auto store
        = mKind == Kind::Fiducial ? vx::com::Query<IDataChildHost>(creator) : vx::com::Ref<IDataChildHost>();
    if (outer) {
        // Aggregated, the enumerator is counted through its inner unknown alone (its own AddRef and
        // Release go to the outer object), so no holder of it can be made: the inner unknown
        // takes its first reference.
        if (mKind == Kind::Fiducial)
            return (new FiducialEnumerator("Fiducial", mContext, this, store.Get()))->Aggregate(outer);
        return (new SelectorEnumerator("HRVSelector", mContext, this))->Aggregate(outer);
    }
    // Unaggregated, the reference made by MakeRef is detached to the caller.
    if (mKind == Kind::Fiducial)
        return static_cast<ICalcEnum*>(
            vx::com::MakeRef<FiducialEnumerator>("Fiducial", mContext, this, store.Get()).Detach());
    return static_cast<ICalcEnum*>(vx::com::MakeRef<SelectorEnumerator>("HRVSelector", mContext, this).Detach());
}

HRESULT EnumeratorClassObject::CreateInstance(IUnknown* creator, ICalcEnum** out)
{
    if (!out)
        return E_POINTER;
    *out = static_cast<ICalcEnum*>(Make(creator, nullptr));
    return S_OK;
}

HRESULT EnumeratorClassObject::CreateAggregated(IUnknown* outer, IUnknown* creator, IUnknown** out)
{
    if (!out)
        return E_POINTER;
    *out = Make(creator, outer);
    return S_OK;
}

std::shared_ptr<const FiducialContext> ContextFromStore(IDataChildHost* store)
{
    // A context is always returned. Without a store, container or child, its marks and numbers
    // stay empty, and SetParamsOf then copies those empty values over the parameters' own.
    auto context = std::make_shared<FiducialContext>();
    if (!store)
        return context;
    vx::com::Ref<IDataChildContainer> container;
    if (FAILED(store->GetDataChildContainer(container.Put())) || !container)
        return context;
    const auto fetch = [&](DWORD id) {
        vx::com::Ref<IVarnDataChildData> child;
        // Only S_OK counts as found; any other result drops whatever was written to the child.
        if (container->FindChild(id, child.Put()) != S_OK)
            child.Reset();
        return child;
    };
    if (const auto marks = vx::com::Query<IUserEventData>(fetch(UserEventData::ChildDataId()).Get()))
        context->marks = std::make_shared<UserEventMarks>(marks.Get());
    if (const auto cache = vx::com::Query<IEventIdCache>(fetch(EventIdCache::ChildDataId()).Get()))
        context->numbers = std::make_shared<BeatNumberCache>(cache.Get());
    return context;
}

HRESULT EnumeratorClassObject::GetFunctionName(DWORD index, BSTR* name)
{
    if (!name)
        return E_POINTER;
    // Each class publishes exactly one function, at index 0.
    if (index != 0)
        return E_INVALIDARG;
    *name = MakeBstr(mKind == Kind::Fiducial ? L"Fiducial" : L"HRVSelector");
    return S_OK;
}

HRESULT EnumeratorClassObject::GetFunctionInfo(
    DWORD index, BSTR* name, DWORD* classId, DWORD* paramCount, DWORD* outputs, DWORD* flags, DWORD* outputKind)
{
    if (!name || !classId || !paramCount || !outputs || !flags || !outputKind)
        return E_POINTER;
    if (index != 0)
        return E_INVALIDARG;
    GetFunctionName(0, name);
    GetClassId(classId);
    *paramCount = static_cast<DWORD>(mParams.size());
    // Both functions give one output, an event channel.
    *outputs = 1;
    *flags = 0xA0000000u;
    *outputKind = kCalcSourceEvents;
    return S_OK;
}

HRESULT EnumeratorClassObject::GetParamInfo(DWORD index, double* maximum, double* minimum, DWORD* flags, BSTR* name)
{
    if (!maximum || !minimum || !flags || !name)
        return E_POINTER;
    if (index >= mParams.size())
        return E_INVALIDARG;
    const PublishedParam& p = mParams[index];
    *maximum = p.maximum;
    *minimum = p.minimum;
    *flags = 0x40000000;
    *name = MakeBstr(p.name);
    return S_OK;
}

HRESULT EnumeratorClassObject::CheckSource(DWORD index, DWORD sourceFlags)
{
    // Only source parameters, those with nonzero flags, can be checked; S_FALSE means the offered
    // source kind does not match.
    if (index >= mParams.size() || mParams[index].sourceFlags == 0)
        return E_INVALIDARG;
    return (sourceFlags & mParams[index].sourceFlags) ? S_OK : S_FALSE;
}

EnumeratorClassObject& FiducialEnumClass()
{
    // One class object per kind serves the whole program, built on first use.
    static EnumeratorClassObject object(EnumeratorClassObject::Kind::Fiducial);
    return object;
}

EnumeratorClassObject& SelectorEnumClass()
{
    static EnumeratorClassObject object(EnumeratorClassObject::Kind::Selector);
    return object;
}

HRESULT RegisterEnumeratorClasses(
    IHostClassObject* host, ITypeIdRegistry* types, std::shared_ptr<const FiducialContext> context)
{
    if (!host)
        return E_POINTER;
    // Both class objects get the same type index for GUID_HRVEnumObj, or 0 when there is no
    // registry or the lookup fails, plus the shared context. A failed fiducial registration
    // returns before the selector is registered.
    WORD index = 0;
    if (types && FAILED(types->GetTypeIndex(GUID_HRVEnumObj, &index)))
        index = 0;
    for (EnumeratorClassObject* c : { &FiducialEnumClass(), &SelectorEnumClass() }) {
        c->SetTypeIndex(index);
        c->SetContext(context);
        const HRESULT hr = host->RegisterClassObject(static_cast<ICalcEnumClass2*>(c));
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

} // namespace HRV
