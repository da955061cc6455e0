/*
 * Implements WrapperEnum, a COM data source over a vector it does not own. It serves the plot
 * control as a float enumerator that reads values scaled by a factor, serves the views and markup
 * writers through IEtchEnumInfo (name, count, range, unit), and gives per-point text through
 * KEL::IEtchEnum. The Accessor type parameter chooses which field of an element is the value.
 * Every read goes through Size(), which reads 0 once the shared lifetime is closed, so a source
 * still held after its document closed reads as empty. MakeSource and MakeSourcePair create
 * sources holding one reference for the caller, and InfoOf queries the info interface.
 */
#include "hrv_ui/PlotSources.h"

#include <algorithm>
#include <sstream>

#include "foundation/base/MakeRef.h"

namespace HRV {

namespace {
// A point's label is "offset<TAB>record", e.g. "1520\t3". HRVViewBaseXY::OnPlotClick reads these
// two numbers back in that order. The index is not used.
template <class Element> std::wstring LabelOf(std::size_t, const Element& point)
{
    return std::to_wstring(point.mOffset) + L"\t" + std::to_wstring(point.mRecord);
}
// A plain value's label is "index<TAB>value" in the classic locale, e.g. "12\t0.812".
// TachogramView::OnTachogramClick reads the leading index.
template <> std::wstring LabelOf<double>(std::size_t index, const double& value)
{
    std::wostringstream out;
    out.imbue(std::locale::classic());
    out << index << L'\t' << value;
    return out.str();
}
} // namespace

// Stores the vector pointer without owning it. The keeper reference and the shared lifetime are
// what make that pointer usable later.
template <class Element, class Accessor>
WrapperEnum<Element, Accessor>::WrapperEnum(KEL::String name, IUnitName* unit, const std::vector<Element>* data,
    double factor, SourceLifetimePtr lifetime, IUnknown* keeper)
    : mName(std::move(name))
    , mUnit(unit)
    , mData(data)
    , mFactor(factor)
    , mLifetime(std::move(lifetime))
    , mKeeper(keeper)
{
}

template <class Element, class Accessor> WrapperEnum<Element, Accessor>::~WrapperEnum() = default;

// Reads 0 when there is no vector or the lifetime is closed, so after Close no method dereferences
// mData. A source with no lifetime counts as alive.
template <class Element, class Accessor> std::size_t WrapperEnum<Element, Accessor>::Size() const
{
    if (!mData || (mLifetime && !mLifetime->Alive()))
        return 0;
    return mData->size();
}

template <class Element, class Accessor> HRESULT WrapperEnum<Element, Accessor>::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    // IUnknown answers with the IEnumFloatEx base, so each query for IUnknown gives the same
    // pointer. Each successful query adds one reference.
    if (iid == IUnknown::kIid || iid == IEnumFloatEx::kIid)
        *out = static_cast<IEnumFloatEx*>(this);
    else if (iid == IEtchEnumInfo::kIid)
        *out = static_cast<IEtchEnumInfo*>(this);
    else if (iid == KEL::IEtchEnum::kIid)
        *out = static_cast<KEL::IEtchEnum*>(this);
    else {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

template <class Element, class Accessor> HRESULT WrapperEnum<Element, Accessor>::Clone(IEnumFloatEx** out)
{
    if (!out)
        return E_POINTER;
    // The clone shares the vector, unit, lifetime and keeper, and starts at the same cursor, but
    // moves independently afterwards.
    auto copy = vx::com::MakeRef<WrapperEnum>(mName, mUnit.Get(), mData, mFactor, mLifetime, mKeeper.Get());
    copy->mPosition = mPosition;
    *out = copy.Detach();
    return S_OK;
}

template <class Element, class Accessor> HRESULT WrapperEnum<Element, Accessor>::Skip(LONG count, LONG* skipped)
{
    const auto size = static_cast<std::int64_t>(Size());
    const std::int64_t old = mPosition;
    // The target is clamped to [0, size]. For example, at position 8 of 10, Skip(5) moves to 10,
    // reports 2 and returns S_FALSE. A negative count moves back, stopping at 0.
    const std::int64_t target = std::clamp<std::int64_t>(old + count, 0, size);
    mPosition = static_cast<std::uint32_t>(target);
    const auto moved = static_cast<LONG>(target - old);
    if (skipped)
        *skipped = moved;
    return moved == count ? S_OK : S_FALSE;
}

template <class Element, class Accessor> HRESULT WrapperEnum<Element, Accessor>::GetPosition(LONG* position)
{
    if (!position)
        return E_POINTER;
    *position = static_cast<LONG>(mPosition);
    return S_OK;
}

template <class Element, class Accessor> HRESULT WrapperEnum<Element, Accessor>::GetSampledFlag(WORD* flag)
{
    // Always reports 0 with S_FALSE.
    if (flag)
        *flag = 0;
    return S_FALSE;
}

template <class Element, class Accessor>
HRESULT WrapperEnum<Element, Accessor>::Next(ULONG count, float* values, ULONG* fetched)
{
    const std::size_t size = Size();
    std::size_t written = 0;
    // Copies at most count values from the cursor, each scaled by the factor and narrowed to
    // float. For example, 0.812 with factor 1000 becomes 812.0f. With a null buffer nothing is
    // read and the cursor stays put.
    if (values)
        for (std::size_t i = mPosition; i < size && written < count; ++i, ++written)
            values[written] = static_cast<float>(Accessor::Value((*mData)[i]) * mFactor);
    mPosition += static_cast<std::uint32_t>(written);
    if (fetched)
        *fetched = static_cast<ULONG>(written);
    // Returns S_OK even when fewer than count values were fetched. The caller detects the end from
    // *fetched.
    return S_OK;
}

template <class Element, class Accessor> HRESULT WrapperEnum<Element, Accessor>::GetName(IKELString** name)
{
    if (!name)
        return E_POINTER;
    *name = mName.CopyRep();
    return S_OK;
}

template <class Element, class Accessor> HRESULT WrapperEnum<Element, Accessor>::GetCount(std::int64_t* count)
{
    // A null output gives E_FAIL rather than E_POINTER.
    if (!count)
        return E_FAIL;
    *count = static_cast<std::int64_t>(Size());
    return S_OK;
}

template <class Element, class Accessor> HRESULT WrapperEnum<Element, Accessor>::GetRange(double* min, double* max)
{
    const std::size_t size = Size();
    if (size > 0) {
        // Takes the minimum and maximum of the unscaled values before applying the factor once.
        // For example, values 0.6..1.1 with factor 1000 give 600..1100.
        double lo = Accessor::Value((*mData)[0]), hi = lo;
        for (std::size_t i = 1; i < size; ++i)
            if (Accessor::Value((*mData)[i]) < lo)
                lo = Accessor::Value((*mData)[i]);
        for (std::size_t i = 1; i < size; ++i)
            if (Accessor::Value((*mData)[i]) > hi)
                hi = Accessor::Value((*mData)[i]);
        if (min)
            *min = lo;
        if (max)
            *max = hi;
    }
    // Also runs for an empty source, scaling whatever the caller passed in. RangeOf zeroes its
    // outputs first for that reason.
    if (min)
        *min *= mFactor;
    if (max)
        *max *= mFactor;
    return size > 0 ? S_OK : S_FALSE;
}

template <class Element, class Accessor> HRESULT WrapperEnum<Element, Accessor>::GetUnit(IUnitName** unit)
{
    if (!unit)
        return E_POINTER;
    *unit = mUnit.Get();
    if (!mUnit)
        return S_FALSE;
    mUnit->AddRef();
    return S_OK;
}

template <class Element, class Accessor>
HRESULT WrapperEnum<Element, Accessor>::GetElementText(LONG index, KEL::String* text)
{
    if (!text)
        return E_POINTER;
    // An index outside the data gives an empty text and still returns S_OK.
    if (index >= 0 && static_cast<std::size_t>(index) < Size())
        *text
            = KEL::String(LabelOf<Element>(static_cast<std::size_t>(index), (*mData)[static_cast<std::size_t>(index)]));
    else
        *text = KEL::String();
    return S_OK;
}

// The member definitions live only in this file, so these five element and accessor pairs are the
// only ones that can be used.
template class WrapperEnum<double, AccessDirect>;
template class WrapperEnum<PoincarePoint, AccessPoincareX>;
template class WrapperEnum<PoincarePoint, AccessPoincareY>;
template class WrapperEnum<BeatPoint, AccessBeatX>;
template class WrapperEnum<BeatPoint, AccessBeatY>;

IEnumFloatEx* MakeSource(const KEL::String& name, const std::vector<double>* data, double factor, IUnitName* unit,
    SourceLifetimePtr lifetime, IUnknown* keeper)
{
    // The caller owns the one reference left after Detach.
    return vx::com::MakeRef<WrapperEnum<double, AccessDirect>>(name, unit, data, factor, std::move(lifetime), keeper)
        .Detach();
}

namespace {
// Maps a point type to its x and y accessors, so MakeSourcePair needs one template for both point
// kinds.
template <class Point> struct PointAccess;
template <> struct PointAccess<PoincarePoint> {
    using X = AccessPoincareX;
    using Y = AccessPoincareY;
};
template <> struct PointAccess<BeatPoint> {
    using X = AccessBeatX;
    using Y = AccessBeatY;
};
} // namespace

template <class Point>
void MakeSourcePair(const KEL::String& xName, const KEL::String& yName, const std::vector<Point>* data, double xFactor,
    double yFactor, IUnitName* xUnit, IUnitName* yUnit, SourceLifetimePtr lifetime, IUnknown* keeper, IEnumFloatEx** x,
    IEnumFloatEx** y)
{
    // Held until both are made: a failure making the second lets the first go.
    auto xs = vx::com::MakeRef<WrapperEnum<Point, typename PointAccess<Point>::X>>(
        xName, xUnit, data, xFactor, lifetime, keeper);
    auto ys = vx::com::MakeRef<WrapperEnum<Point, typename PointAccess<Point>::Y>>(
        yName, yUnit, data, yFactor, lifetime, keeper);
    *x = xs.Detach();
    *y = ys.Detach();
}

// Only these two point types can be passed to MakeSourcePair.
template void MakeSourcePair<PoincarePoint>(const KEL::String&, const KEL::String&, const std::vector<PoincarePoint>*,
    double, double, IUnitName*, IUnitName*, SourceLifetimePtr, IUnknown*, IEnumFloatEx**, IEnumFloatEx**);
template void MakeSourcePair<BeatPoint>(const KEL::String&, const KEL::String&, const std::vector<BeatPoint>*, double,
    double, IUnitName*, IUnitName*, SourceLifetimePtr, IUnknown*, IEnumFloatEx**, IEnumFloatEx**);

IEtchEnumInfo* InfoOf(IEnumFloatEx* source)
{
    // The pointer returned carries the reference the query added, so callers adopt it rather than
    // add another.
    void* out = nullptr;
    if (!source || FAILED(source->QueryInterface(IEtchEnumInfo::kIid, &out)))
        return nullptr;
    return static_cast<IEtchEnumInfo*>(out);
}

} // namespace HRV
