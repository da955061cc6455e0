/*
 * Turns each beat event of one source channel into a value event that carries a single chosen
 * measure of that beat. Read parses the measure type and the interpolation flag, and Write prints
 * them back in the same order. OpenSources has to succeed before Step yields anything, because it
 * builds the cursor from the first source and sets mHasSources. Step then takes one beat per call,
 * starting at the position that Initial stored. It advances mCursorPosition past that beat and
 * sets mNext to the following beat, or to kEventEnd when there is none.
 */
#include "hrv/analysis/Selector.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace HRV {

bool SelectorParams::Read(std::wistream& in, std::string& error)
{
    double type = 0, interpolate = 0;
    in >> type >> interpolate;
    if (in.fail() || !std::isfinite(type) || !std::isfinite(interpolate)) {
        error = "HRVSelector: the parameters do not read as a type and an interpolation flag";
        return false;
    }
    // The value is truncated toward zero, so 2.7 reads as type 2. A type beyond ±1e9 becomes -1,
    // which Value answers with MissingValue.
    mType = type >= -1e9 && type <= 1e9 ? static_cast<int32_t>(type) : -1;
    // Any positive value sets the flag, so 0.5 counts as on and 0 or a negative value as off.
    mInterpolate = interpolate > 0;
    return true;
}

void SelectorParams::Write(std::wostream& out) const
{
    out << mType << L' ' << (mInterpolate ? 1 : 0);
}

bool SelectorParams::OpenSources(IUnknown* const* sources, ULONG count, double, int32_t, std::string& error)
{
    ClearSources();
    if (count >= 1 && sources)
        mSource = EEH3::CursorHandle(OpenEvents<FiducialEvent>(sources[0], kEventEnd - 1));
    if (!mSource) {
        error = "HRVSelector: needs an event channel of beats";
        return false;
    }
    mHasSources = true;
    return true;
}

void SelectorParams::ClearSources()
{
    mSource = {};
    mHasSources = false;
}

SelectorState SelectorAlgorithm::Initial(const Params&, int32_t start)
{
    SelectorState s;
    // An event source has no length of its own: the record ends where its events end.
    s.mDataEnd = kEventEnd - 1;
    s.mNext = start;
    s.mCursorPosition = start;
    return s;
}

double SelectorAlgorithm::Value(int32_t type, const FiducialEvent& b)
{
    switch (type) {
    case 0:
        return b.mRR;
    case 1:
        return b.mDeltaRR;
    case 2:
        // The stored rate is scaled by 60: a rate of 1.25 gives 75.
        return b.mRate * 60.0;
    case 3:
        return b.mActivity;
    case 4:
        return b.mMobility;
    case 5:
        return b.mComplexity;
    default:
        return MissingValue();
    }
}

bool SelectorAlgorithm::Step(State& st, Params& p, Event& ev, int32_t)
{
    // Once a call stops, every later call takes this branch again, so the state never restarts.
    if (st.mStopped || st.mNext >= st.mDataEnd || !p.mHasSources) {
        st.mStopped = true;
        st.mNext = kEventEnd;
        return false;
    }
    bool produced = false;
    int32_t pos = 0;
    const std::byte* record = nullptr;
    if (NextEventAt(*p.mSource, st.mCursorPosition, pos, &record) && pos < st.mDataEnd) {
        FiducialEvent beat;
        // The copy is capped at sizeof beat, so a longer record cannot overrun it; a shorter one
        // leaves the tail of beat uncopied.
        const std::size_t size = std::min<std::size_t>(p.mSource->RecordSize(), sizeof beat);
        std::memcpy(&beat, record, size);
        ev = SelectorEvent();
        // A record shorter than FiducialEvent yields MissingValue instead of a measure read from
        // the uncopied tail.
        ev.mValue = p.mSource->RecordSize() >= sizeof(FiducialEvent) ? Value(p.mType, beat) : MissingValue();
        const double x = static_cast<double>(pos) + beat.mFraction;
        // The fraction is rounded to the nearest sample. For pos 100 and fraction 0.7, x is 100.7,
        // the position is 101 and the stored fraction is -0.3.
        ev.mPosition = static_cast<int32_t>(x + 0.5);
        ev.mFraction = static_cast<float>(x - ev.mPosition);
        // Searching from one past this beat means the next call finds the following beat and not
        // this one again.
        st.mCursorPosition = pos + 1;
        produced = true;
    }
    int32_t next = 0;
    if (NextEventAt(*p.mSource, st.mCursorPosition, next) && next < st.mDataEnd)
        st.mNext = next;
    else
        st.mNext = kEventEnd;
    return produced;
}

} // namespace HRV
