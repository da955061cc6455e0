/*
 * Draws one channel's samples as line segments and answers value and unit queries for the scale
 * number it was built with. Draw builds or continues a segment iterator from the record data over
 * the visible columns. DrawSegments drains that iterator in batches of point pairs, with a pen set
 * for screen or print. Draw, Refresh and GetDrawnPosition share the iterator, and setting a
 * source, range or settings drops it, so the next Draw starts over. The custom-units subclass
 * rewrites the unit text through a UnitMapper and turns SI prefix factors into the factor GetValue
 * applies to values.
 */
#include "tracedraw/TraceDrawer.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/String.h"
#include "foundation/units/Prefix.h"

namespace VarnDraw {

using vx::ui::Colour;

namespace {
// The SI-prefix index of a unit without a prefix.
constexpr int kNoPrefix = 1;

// A unit text as the record data gives it, its prefix letter first, split into the unit's name
// and the prefix index: a leading prefix letter followed by more text is the unit's prefix.
struct SplitUnit {
    std::wstring name;
    int prefix = kNoPrefix;
};
// A single character is never split, so a one-letter unit stays whole. Longer text loses its first
// letter only when that letter's index is above kNoPrefix.
SplitUnit Split(const std::wstring& text)
{
    if (text.size() > 1) {
        const auto index = static_cast<int>(KEL::PrefixIndexFromChar(text[0]));
        if (index > kNoPrefix)
            return { text.substr(1), index };
    }
    return { text, kNoPrefix };
}
} // namespace

// Each factor converts a base-unit value into the prefixed unit, so index 7 ('m') is 1e3 and 1 V
// reads 1000 mV. Indices 1 and 8 have no letter and factor 1, and any index outside 0..14 gets the
// same.
SiPrefix SiPrefixOf(int index)
{
    static constexpr SiPrefix kPrefixes[] = { { L'?', 1.0 }, { 0, 1.0 }, { L'a', 1e18 }, { L'f', 1e15 }, { L'p', 1e12 },
        { L'n', 1e9 }, { L'\u00B5', 1e6 }, { L'm', 1e3 }, { 0, 1.0 }, { L'k', 1e-3 }, { L'M', 1e-6 }, { L'G', 1e-9 },
        { L'T', 1e-12 }, { L'P', 1e-15 }, { L'E', 1e-18 } };
    if (index < 0 || index > 14)
        return { 0, 1.0 };
    return kPrefixes[index];
}

PolyLineTraceDrawer::PolyLineTraceDrawer(DWORD, std::int64_t identity, int scaleNumber, std::optional<Colour> colour,
    std::int64_t alternate, const TracePalette& palette)
    : DrawerBase({ 513, static_cast<std::int32_t>(identity & 0xFFFFFFFF), static_cast<std::uint32_t>(identity >> 32),
        alternate })
    , mScaleNumber(scaleNumber)
{
    // An explicit colour wins; otherwise the palette's colour for channel is used.
    mColour = colour ? colour->value : palette.ForChannel(channel).value;
}

// Beyond DrawerBase's state, only the range, style, colour, scale number and pen width are copied.
PolyLineTraceDrawer::PolyLineTraceDrawer(const PolyLineTraceDrawer& other)
    : DrawerBase(other)
    , mRange(other.mRange)
    , mStyle(other.mStyle)
    , mColour(other.mColour)
    , mScaleNumber(other.mScaleNumber)
    , mPenWidth(other.mPenWidth)
{
}

PolyLineTraceDrawer::~PolyLineTraceDrawer()
{
    ResetIterator();
}

// A new source replaces the colour source, which is null when the source has no colour interface.
// It also drops the iterator and restarts the drawn position at 0.
HRESULT PolyLineTraceDrawer::SetSource(DWORD flags, IRecordSource* source)
{
    DrawerBase::SetSource(flags, source);
    mColourSource.Reset();
    mColourSource = vx::com::Query<IColourSource>(source);
    ResetIterator();
    mDrawnPosition = 0;
    return S_OK;
}

// Reports a 1-pixel margin on the left and none on the right.
HRESULT PolyLineTraceDrawer::GetKind(vx::ui::DC*, DWORD* kind, std::int32_t* left, std::int32_t* right)
{
    if (kind)
        *kind = kKindTrace;
    if (left)
        *left = 1;
    if (right)
        *right = 0;
    return S_OK;
}

void PolyLineTraceDrawer::AskPresence(std::int64_t position, DWORD* flag)
{
    if (flag)
        *flag = 0;
    WORD present = 0;
    // Callers check mRecordData first. The flag stays 0 when the presence query fails.
    if (SUCCEEDED(mRecordData->GetPresence(RequestWord(), static_cast<ULONG>(channel), position, &present)) && flag)
        *flag = present;
}

HRESULT PolyLineTraceDrawer::ReadUnitText(std::int64_t position, std::wstring& unit)
{
    unit.clear();
    // The returned string is freed on every path. A failed call leaves unit empty and passes its
    // HRESULT on.
    BSTR text = nullptr;
    const HRESULT hr = mRecordData->GetText(
        IRecordData::kUnitTextCode, static_cast<LONG>(position), static_cast<LONG>(channel), &text);
    if (SUCCEEDED(hr) && text)
        unit = text;
    SysFreeString(text);
    return hr;
}

HRESULT PolyLineTraceDrawer::ShownUnit(std::int64_t position, std::wstring& unit, double* factor)
{
    if (factor)
        *factor = 1.0;
    return ReadUnitText(position, unit);
}

HRESULT PolyLineTraceDrawer::GetValue(int scaleNumber, std::int64_t position, double* value, std::wstring* unit,
    DWORD* flag, double* factor, double* offset)
{
    if (flag)
        *flag = 0;
    if (unit)
        unit->clear();
    if (factor)
        *factor = 1.0;
    if (offset)
        *offset = 0.0;
    // Outputs are reset before any early return, so on S_FALSE or E_POINTER callers see a zero
    // flag, an empty unit, factor 1 and offset 0.
    if (!value)
        return E_POINTER;
    // S_FALSE means the query is not for this drawer: another scale number, no channel, or no
    // record data.
    if (channel < 0 || scaleNumber != mScaleNumber || !mRecordData)
        return S_FALSE;
    // The value and its unit's scale: no operation of the record data carries them.
    const auto values = vx::com::Query<IRecordValues>(mRecordData.Get());
    if (!values)
        return S_FALSE;
    AskPresence(position, flag);
    const HRESULT hr = values->ReadValue(static_cast<ULONG>(channel), position, value, nullptr, factor, offset);
    if (FAILED(hr))
        return hr;
    std::wstring shown;
    double scale = 1.0;
    ShownUnit(position, shown, &scale);
    // Example: a factor of 0.001 from ShownUnit turns a read of 2500 into 2.5 and reports factor
    // 0.001. With factor 1, the factor and offset written by ReadValue pass through unchanged.
    if (scale != 1.0) {
        // A unit shown with another prefix than its own: the value in that prefix, offset 0.
        *value *= scale;
        if (factor)
            *factor = scale;
        if (offset)
            *offset = 0.0;
    }
    if (unit)
        *unit = shown;
    return hr;
}

HRESULT PolyLineTraceDrawer::GetData(
    int scaleNumber, std::int64_t position, double* value, std::wstring* unit, DWORD* flag)
{
    return GetValue(scaleNumber, position, value, unit, flag, nullptr, nullptr);
}

HRESULT PolyLineTraceDrawer::GetData(int scaleNumber, std::int64_t position, IUnknown** out, DWORD* flag)
{
    if (out)
        *out = nullptr;
    if (flag)
        *flag = 0;
    // Unlike the value form of GetData, a null out here gives S_FALSE. The unit text is handed out
    // as a string rep.
    if (channel < 0 || scaleNumber != mScaleNumber || !mRecordData || !out)
        return S_FALSE;
    AskPresence(position, flag);
    std::wstring unit;
    const HRESULT hr = ShownUnit(position, unit, nullptr);
    if (FAILED(hr))
        return hr;
    *out = KEL::String(unit.c_str()).CopyRep();
    return S_OK;
}

HRESULT PolyLineTraceDrawer::SetScaleRange(int scaleNumber, DWORD, const vx::hf::DisplayRange* range, IUnknown*)
{
    if (scaleNumber != mScaleNumber || !range)
        return S_FALSE;
    // The new range is used when the next Draw creates an iterator.
    mRange = *range;
    ResetIterator();
    return S_OK;
}

HRESULT PolyLineTraceDrawer::Refresh(DWORD)
{
    // With a record set and a source, drawing resumes from the source's current position.
    if (mRecordSet && mSource)
        mSource->GetCurrentPosition(&mDrawnPosition);
    ResetIterator();
    return S_OK;
}

HRESULT PolyLineTraceDrawer::GetDrawnPosition(DWORD, DWORD, std::int64_t* position)
{
    if (!mIterator)
        return S_FALSE;
    if (!position)
        return E_POINTER;
    // The drawn position is the start position plus the samples the live iterator has consumed.
    // Draw drops the iterator unless its params carry 0x80000000; without that flag this returns
    // S_FALSE.
    std::int64_t consumed = 0;
    mIterator->GetSamplesConsumed(&consumed);
    *position = mDrawnPosition + consumed;
    return S_OK;
}

HRESULT PolyLineTraceDrawer::ClearRecord()
{
    DrawerBase::ClearRecord();
    ResetIterator();
    return S_OK;
}

HRESULT PolyLineTraceDrawer::QueryValues(DWORD flags, int scaleNumber, vx::hf::DisplayRange* range)
{
    if (scaleNumber != mScaleNumber || channel < 0 || !mRecordData)
        return S_FALSE;
    DWORD request = mRequestFlags;
    // Example: mRequestFlags 0x1234 with selector 0x05 gives 0x1205, or 0x0205 when mOption clears
    // the 0x3000 bits. The fixed bits are then added to the caller's flags.
    if (mOption)
        request &= ~0x3000u;
    request = (request & ~0xFFu) | (selector & 0xFFu);
    return mRecordData->QueryValues((flags | request) | 0x82000100u, static_cast<ULONG>(channel), range);
}

HRESULT PolyLineTraceDrawer::GetScaleNumber(int* number)
{
    if (!number)
        return E_POINTER;
    *number = mScaleNumber;
    return S_OK;
}

HRESULT PolyLineTraceDrawer::ResetIterator()
{
    mIterator.Reset();
    return S_OK;
}

HRESULT PolyLineTraceDrawer::UpdateSettings(IUnknown* channelSettings, IUnknown*, int channelIndex)
{
    // Selector kind 4 with an alternate whose low half isn't 0x80000000 takes settings under the
    // alternate identity. Otherwise the identity is built from channel and selector.
    const bool useAlternate = (selector & 0xFFu) == 4 && static_cast<std::uint32_t>(alternate) != 0x80000000u;
    const std::int64_t identity
        = useAlternate ? alternate : MakeIdentity(static_cast<std::uint32_t>(channel), selector);
    const LONG identityChannel = static_cast<LONG>(identity & 0xFFFFFFFF);
    // Settings for another channel are ignored, while a channelIndex of -1 applies them whatever
    // the channel.
    if (!channelSettings || (channelIndex != -1 && channelIndex != identityChannel))
        return S_OK;
    const auto cs = vx::com::Query<IChannelDrawSettings>(channelSettings);
    if (!cs)
        return S_OK;
    // Each setting changes only on an S_OK answer, and the pen width only when it is positive. The
    // iterator is dropped so that the next Draw uses the new settings.
    LONG style = mStyle;
    if (cs->GetTraceStyle(2, identityChannel, &style) == S_OK)
        mStyle = style;
    DWORD colour = mColour;
    if (cs->GetTraceColour(0x80000000u, identity, &colour) == S_OK)
        mColour = colour;
    LONG width = mPenWidth;
    if (cs->GetPenWidth(identityChannel, &width) == S_OK && width > 0)
        mPenWidth = width;
    ResetIterator();
    return S_OK;
}

HRESULT PolyLineTraceDrawer::Clone(DWORD, IVarnRecordDrawer** out)
{
    // A null out is E_INVALIDARG here.
    if (!out)
        return E_INVALIDARG;
    return HandOut(vx::com::MakeRef<PolyLineTraceDrawer>(*this), out);
}

DWORD PolyLineTraceDrawer::SegmentColour(DWORD mode) const
{
    // Without a colour source the colour stays mColour. With one, mode 3 maps the colour and mode
    // 2 replaces it, and every result passes through ForBackground.
    DWORD colour = mColour;
    if (mColourSource) {
        if (mode == 3)
            colour = MapColour(mColour);
        else if (mode == 2) {
            colour = 0;
            if (mStyle == 1) {
                const Colour c { colour };
                const int d = static_cast<int>((720 - c.Red() - c.Green() - c.Blue()) * 0.2777777777777778 / 3);
                auto lift = [d](int v) { return static_cast<std::uint8_t>(std::clamp(v + d, 0, 240)); };
                colour = Colour::Rgb(lift(c.Red()), lift(c.Green()), lift(c.Blue())).value;
            }
        }
    }
    return ForBackground(colour);
}

HRESULT PolyLineTraceDrawer::Draw(vx::ui::DC* dc, const DrawParams* params)
{
    if (!dc || !params)
        return E_POINTER;
    const DrawParams& p = *params;
    if (channel < 0 || !mRecordData || !(p.samplesPerPixel > 0) || !std::isfinite(p.samplesPerPixel))
        return S_FALSE;
    DWORD request = mRequestFlags;
    if (mOption)
        request &= ~0x3000u;
    // The request is built as in QueryValues, then the two masks adjust its high bits.
    request = (((request & ~0xFFu) | (selector & 0xFFu)) | 0x02000000u) & 0x7DFFFFFFu;

    // Flag 0x08000000 forces a fresh iterator for this call.
    if (p.flags & 0x08000000u)
        ResetIterator();

    vx::hf::StripGeometry g;
    // The first sample of the first painted column, which may be fractional or negative.
    g.firstSample = p.firstSample + p.xFrom * p.samplesPerPixel;
    g.samplesPerPixel = p.samplesPerPixel;
    g.firstColumn = p.xFrom;
    g.columns = std::max(0, p.xTo - p.xFrom);
    g.height = mBounds.Height();

    // A view that starts before the record: drawing starts at the record's first sample.
    bool clipped = false;
    std::optional<vx::ui::Region> oldClip;
    // Example: a first sample of -25 at 10 samples per pixel skips ceil(2.5) = 3 columns and
    // starts at sample 5. The clip keeps drawing inside p.strip and is restored afterwards.
    if (g.firstSample < 0) {
        const int skip = static_cast<int>(std::ceil(-g.firstSample / g.samplesPerPixel));
        g.firstSample += skip * g.samplesPerPixel;
        g.firstColumn += skip;
        g.columns = std::max(0, g.columns - skip);
        oldClip = dc->GetClipRegion();
        dc->IntersectClipRect(p.strip);
        clipped = true;
    }

    DWORD mode = 0;
    if (mColourSource)
        mColourSource->GetColourMode(&mode);
    HRESULT hr = S_OK;
    // An iterator kept from the last Draw advances to the new first sample instead of being
    // rebuilt. A colour source always forces a rebuild from mDrawnPosition.
    if (mIterator && !mColourSource) {
        // Continuation while data arrives: only the new columns are drawn.
        mIterator->AdvanceTo(static_cast<std::int64_t>(std::floor(g.firstSample)));
    } else {
        ResetIterator();
        hr = mRecordData->CreateSegmentIterator(
            request, static_cast<ULONG>(channel), &mRange, mDrawnPosition, &g, mIterator.Put());
    }
    if (SUCCEEDED(hr) && mIterator) {
        RangeStarts();
        mLastColumns = DrawSegments(*dc, g.columns, g.firstColumn, mode, 0);
    }
    if (clipped)
        dc->SelectClipRegion(oldClip);
    // Without 0x80000000 the iterator is dropped, so the next call rebuilds it and
    // GetDrawnPosition answers S_FALSE.
    if (!(p.flags & 0x80000000u))
        ResetIterator();
    return hr;
}

int PolyLineTraceDrawer::DrawSegments(vx::ui::DC& dc, int columns, int, DWORD mode, int)
{
    WORD print = 0;
    if (mPane)
        mPane->GetPrintMode(&print);
    double scale = 1.0;
    // When printing, the pen width is scaled by the pane's horizontal device size and drawn with
    // flat caps.
    if (print && mPane) {
        double x = 1.0, y = 1.0;
        mPane->GetDeviceSize(&x, &y);
        if (x > 0 && std::isfinite(x))
            scale = x;
    }
    const Colour colour { SegmentColour(mode) };
    vx::ui::Pen pen = vx::ui::Pen::Solid(colour);
    if (print) {
        pen.width = static_cast<int>(mPenWidth * scale);
        pen.geometric = true;
        pen.cap = vx::ui::PS_ENDCAP_FLAT;
    }
    const vx::ui::Pen old = dc.SelectPen(pen);
    vx::ui::Point points[kBatchPoints];
    // Holds one count of 2 per point pair and is shared by every call, so each pair is drawn as
    // its own segment.
    static const std::vector<int> kTwos(kBatchPoints / 2, 2);
    int drawn = 0;
    BeforeRun();
    while (drawn < columns) {
        ULONG count = 0, covered = 0;
        if (FAILED(mIterator->Next(kBatchPoints, points, &count, &covered)))
            break;
        // Points come in pairs, so an odd last point is dropped.
        count &= ~1u;
        // In print, a pair on one x has its second point moved down by scale - 1 (3 at scale 4),
        // so a pair at a single point still has length under flat caps.
        if (print && mStyle != 1)
            for (ULONG i = 0; i + 1 < count; i += 2)
                if (points[i].x == points[i + 1].x)
                    points[i + 1].y = static_cast<int>(points[i + 1].y + scale - 1);
        if (count > 0)
            dc.PolyPolyline({ points, count }, { kTwos.data(), count / 2 });
        // drawn counts the columns covered; Draw stores the total as mLastColumns.
        drawn += static_cast<int>(covered);
        // A batch that covers no column, or a short batch that stops before the end, ends it.
        if (covered == 0
            || (static_cast<int>(covered) < columns - drawn + static_cast<int>(covered) && count < kBatchPoints))
            break;
    }
    AfterRun();
    dc.SelectPen(old);
    return drawn;
}

CustomUnitsPolyLineTraceDrawer::CustomUnitsPolyLineTraceDrawer(std::unique_ptr<UnitMapper> mapper, DWORD addFlags,
    std::int64_t identity, int scaleNumber, std::optional<Colour> colour, std::int64_t alternate)
    : PolyLineTraceDrawer(addFlags, identity, scaleNumber, colour, alternate)
    , mMapper(std::move(mapper))
{
}

// On a failed read, or with no mapper, the raw unit is shown with factor 1.
HRESULT CustomUnitsPolyLineTraceDrawer::ShownUnit(std::int64_t position, std::wstring& unit, double* factor)
{
    if (factor)
        *factor = 1.0;
    std::wstring raw;
    const HRESULT hr = ReadUnitText(position, raw);
    if (FAILED(hr) || !mMapper) {
        unit = raw;
        return hr;
    }
    // The unit's name and its own prefix go through the mapper; the mapped prefix's letter leads
    // the mapped text.
    const SplitUnit own = Split(raw);
    // mapped starts as the unit's own prefix, so a mapper that leaves it untouched keeps that
    // prefix.
    int mapped = own.prefix;
    std::wstring out;
    const std::wstring text = mMapper->Map(out, own.name, own.prefix, &mapped);
    const SiPrefix shown = SiPrefixOf(mapped);
    // A prefix without a letter adds nothing in front of the mapped text.
    unit = shown.letter ? std::wstring(1, shown.letter) + text : text;
    // The value is read in the unit's own prefix: to base units, then to the mapped prefix.
    if (factor) {
        // Example: own index 7 (factor 1e3) shown as index 9 (factor 1e-3) gives 1e-3 / 1e3 =
        // 1e-6, so 5,000,000 read in the own prefix shows as 5.
        const double ownFactor = SiPrefixOf(own.prefix).factor;
        *factor = ownFactor != 0 ? shown.factor / ownFactor : shown.factor;
    }
    return hr;
}

HRESULT CustomUnitsPolyLineTraceDrawer::Clone(DWORD, IVarnRecordDrawer** out)
{
    if (!out)
        return E_INVALIDARG;
    return HandOut(vx::com::MakeRef<CustomUnitsPolyLineTraceDrawer>(*this), out);
}

} // namespace VarnDraw
