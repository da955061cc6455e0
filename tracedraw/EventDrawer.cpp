/*
 * Draws the events of one channel of the shown record as marks: a line down the strip and a small
 * disc at its top, filled with the colour the event type's policy gives, or white. Draw first maps
 * the strip's pixel span to a sample range. It then reads that range's events through an
 * enumerator into mEvents in batches, and draws one mark for each pixel column that has events.
 * The enumerator outlives a Draw only when Draw's flags carry bit 0x80000000. SetSource,
 * ClearRecord and ResetIterator drop it, so the next Draw reads again.
 */
#include "tracedraw/EventDrawer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "hostframework/interfaces/HostServices.h"
#include "hostframework/services/CafFrameWork.h"

namespace VarnDraw {

using vx::ui::Colour;

// The identity's low and high 32 bits become separate base fields: 0x0000000500000007 gives 7 and
// 5.
EventDrawer::EventDrawer(std::int32_t order, std::int64_t identity)
    : DrawerBase({ order, static_cast<std::int32_t>(identity & 0xFFFFFFFF), static_cast<std::uint32_t>(identity >> 32),
        kNoIdentity })
{
}

// The enumerator is not copied, so the copy's first Draw makes its own and reads the events again.
EventDrawer::EventDrawer(const EventDrawer& other)
    : DrawerBase(other)
    , mLastX(other.mLastX)
    , mDrawnPosition(other.mDrawnPosition)
    , mColourSource(other.mColourSource)
    , mEvents(other.mEvents)
    , mRecordSize(other.mRecordSize)
    , mPolicy(other.mPolicy)
    , mPolicyType(other.mPolicyType)
{
}

EventDrawer::~EventDrawer()
{
    // The enumerator goes first; the policy and the colour source follow as declared backwards.
    mEnumerator.Reset();
}

int EventDrawer::Radius(int dpiX)
{
    // At 96 dots per inch this is 3, at 144 it is 4 (4.5 truncated), and below 96 it stays 3.
    return static_cast<int>(std::max(dpiX / 96.0, 1.0) * 3);
}

HRESULT EventDrawer::SetSource(DWORD flags, IRecordSource* source)
{
    DrawerBase::SetSource(flags, source);
    mColourSource.Reset();
    mColourSource = vx::com::Query<IColourSource>(source);
    mEnumerator.Reset();
    return S_OK;
}

HRESULT EventDrawer::GetKind(vx::ui::DC*, DWORD* kind, std::int32_t* left, std::int32_t* right)
{
    if (kind)
        *kind = kKindEvents;
    if (left)
        *left = 10;
    if (right)
        *right = 10;
    return S_OK;
}

HRESULT EventDrawer::GetRecordData(std::int64_t, IUnknown** out)
{
    if (out)
        *out = nullptr;
    return S_FALSE;
}

HRESULT EventDrawer::Refresh(DWORD)
{
    mLastX = -1.0;
    return S_OK;
}

HRESULT EventDrawer::SetRecord(LONG record, DWORD flag)
{
    // Until a Draw places a mark for the new record, GetDrawnPosition reports -1.
    mDrawnPosition = -1;
    return DrawerBase::SetRecord(record, flag);
}

HRESULT EventDrawer::GetDrawnPosition(DWORD, DWORD, std::int64_t* position)
{
    // Draw drops the enumerator unless its flags keep it, so a position is reported only after a
    // Draw that kept it.
    if (!mEnumerator)
        return S_FALSE;
    if (!position)
        return E_POINTER;
    *position = mDrawnPosition;
    return S_OK;
}

HRESULT EventDrawer::ClearRecord()
{
    mRecordSet = false;
    return ResetIterator();
}

HRESULT EventDrawer::ResetIterator()
{
    mEnumerator.Reset();
    return S_OK;
}

HRESULT EventDrawer::Clone(DWORD, IVarnRecordDrawer** out)
{
    if (!out)
        return E_INVALIDARG;
    return HandOut(vx::com::MakeRef<EventDrawer>(*this), out);
}

void EventDrawer::UpdatePolicy()
{
    // Type 0, also when there is no record data, means no policy; the policy is made again only
    // when the type changes.
    DWORD type = 0;
    if (mRecordData)
        mRecordData->GetEventType(static_cast<ULONG>(channel), &type);
    if (type == mPolicyType)
        return;
    mPolicy.Reset();
    mPolicyType = type;
    if (type == 0)
        return;
    // The event type names the draw class the extension registered with the host: the host's
    // object factory makes its policy.
    if (IHostClassObject* factory = ObjectFactoryAccessor::Get())
        factory->CreateObject(type, IEventDrawPolicy::kIid, mPolicy.PutVoid());
}

double EventDrawer::OutputScale(const vx::ui::DC& dc) const
{
    if (!mPane)
        return 1.0;
    const int dpiY = dc.GetDeviceCaps(vx::ui::LOGPIXELSY);
    // The pane's pixels per millimetre over the device's: a pane of 7.56 per mm gives 2 at 96 dots
    // per inch (3.78 per mm). A device with no vertical resolution gives 1.
    return dpiY > 0 ? mPane->PixelsPerMm() / (dpiY / 25.4) : 1.0;
}

HRESULT EventDrawer::Draw(vx::ui::DC* dcp, const DrawParams* params)
{
    if (!dcp || !params)
        return E_POINTER;
    vx::ui::DC& dc = *dcp;
    const DrawParams& p = *params;
    if (p.flags & 0x08000000u)
        mEnumerator.Reset();
    if (channel < 0 || !mRecordData || !mSource)
        return S_FALSE;

    // The sample range the strip's pixels cover.
    double first = 0, last = 0;
    HRESULT range = S_OK;
    // With a colour source one call gives both ends of the range; otherwise the source maps each
    // pixel edge, the second only if the first succeeds.
    if (mColourSource)
        range = mColourSource->GetSampleRange(0x80000000u, p.xFrom, p.xTo, mRecord, &first, &last);
    else if (SUCCEEDED(range = mSource->PixelToFirstSample(0, mRecord, p.xFrom, &first)))
        range = mSource->PixelToLastSample(0, mRecord, p.xTo, &last);
    vx::hf::RecordTick end;
    if (FAILED(range) || FAILED(mRecordData->GetEndPosition(0, &end)))
        return S_FALSE;
    // Example: with an end tick of 1000, a range starting at 1001 or later, or ending at 0 or
    // before, has no events to show.
    if (last <= 0 || first >= static_cast<double>(end.tick) + 1)
        return S_FALSE; // the record lies outside

    if (!mEnumerator) {
        // The high bits of mRequestFlags, the selector's low byte and bit 31: mRequestFlags 0x1234
        // and selector 0x56 give 0x80001256.
        const DWORD request = ((mRequestFlags & ~0xFFu) | (selector & 0xFFu)) | 0x80000000u;
        const LONG from = static_cast<LONG>(std::clamp(std::floor(first), 0.0, 2147483646.0));
        if (FAILED(mRecordData->CreateEventEnumerator(
                request, static_cast<ULONG>(channel), 0x40000000u, from, 0x7FFFFFFF, 0, mEnumerator.Put()))
            || !mEnumerator)
            return S_FALSE;
        mRecordSize = 0;
        mEnumerator->GetRecordSize(&mRecordSize);
        mEvents.clear();
        if (mRecordSize >= 4) {
            std::vector<std::byte> block(mRecordSize * 256);
            const LONG stop = static_cast<LONG>(std::clamp(std::ceil(last), 0.0, 2147483646.0)) + 1;
            for (;;) {
                ULONG count = 0;
                LONG next = 0;
                const HRESULT hr
                    = mEnumerator->Next(static_cast<ULONG>(block.size()), stop, block.data(), &count, &next);
                mEvents.insert(mEvents.end(), block.begin(), block.begin() + count * mRecordSize);
                // Reading stops on failure, an empty batch, the end marker 0x7FFFFFFF or a next
                // position at or past stop, one past the rounded-up last sample.
                if (FAILED(hr) || count == 0 || next == 0x7FFFFFFF || next >= stop)
                    break;
            }
        }
    }
    UpdatePolicy();

    // A device with bit 0 of its technology caps set gets a one-pixel alternate pen; any other
    // gets a dotted pen as wide as dpi / 96, at least 1.
    const bool raster = (dc.GetDeviceCaps(vx::ui::TECHNOLOGY) & 1) != 0;
    const int dpiX = dc.GetDeviceCaps(vx::ui::LOGPIXELSX);
    vx::ui::Pen linePen = raster ? vx::ui::Pen { vx::ui::PS_ALTERNATE, 1, kLineColour, false, vx::ui::PS_ENDCAP_ROUND }
                                 : vx::ui::Pen { vx::ui::PS_DOT, static_cast<int>(std::max(dpiX / 96.0, 1.0)),
                                       kLineColour, true, vx::ui::PS_ENDCAP_ROUND };
    const vx::ui::Pen circlePen = vx::ui::Pen::Solid(Colour { ForBackground(0) });
    const int r = Radius(dpiX);
    const double s = OutputScale(dc);
    const int height = mBounds.Height();
    const vx::ui::Pen oldPen = dc.SelectPen(linePen);
    const vx::ui::Brush oldBrush = dc.GetBrush();

    // Every mark of a column has the same line and disc; only the disc's fill differs. The last
    // mark of a column therefore covers all the others of that column, and drawing only it gives
    // the picture drawing each one gives (a week of beats at a high compression has thousands to a
    // column). Columns come in order: a mark is drawn once the next one falls in another column.
    const auto drawMark = [&](int column, const std::byte* record) {
        DWORD fill = 0xFFFFFF;
        if (mPolicy) {
            DWORD c = fill;
            if (mPolicy->GetColour(mRecordSize, record, &c) == S_OK)
                fill = c;
        }
        dc.SelectPen(linePen);
        dc.MoveTo({ column, 0 });
        dc.LineTo({ column, height });

        // The default disc is 2r + 1 wide at the strip's top: r 3 at column 50 spans 47..54 by
        // 0..7.
        vx::ui::Rect box { column - r, 0, column + r + 1, 2 * r + 1 };
        // 96 dots per inch gives 1.0 up to the rounding of the panes' pixels per millimetre.
        if (s > 1.0 + 1e-6 && std::isfinite(s)) {
            const int w = static_cast<int>((2 * r + 1) * s + 0.5);
            const int centre = column;
            box = { centre - w / 2, r, centre - w / 2 + w, r + w };
        }
        dc.SelectPen(circlePen);
        dc.SelectBrush(vx::ui::Brush::Solid(Colour { ForBackground(fill) }));
        dc.Ellipse(box);
    };
    int pendingColumn = 0;
    const std::byte* pending = nullptr; // the last mark met in pendingColumn
    const std::size_t n = mRecordSize ? mEvents.size() / mRecordSize : 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::byte* record = mEvents.data() + i * mRecordSize;
        std::int32_t position = 0;
        float fraction = 0;
        // The position is the first 4 bytes; records of 8 bytes or more add a fractional part in
        // the next 4.
        std::memcpy(&position, record, 4);
        if (mRecordSize >= 8)
            std::memcpy(&fraction, record + 4, 4);
        if (position == 0x7FFFFFFF)
            continue;
        double x = 0;
        if (FAILED(mSource->SampleToPixel(0x80000000u, mRecord, position + static_cast<double>(fraction), &x)))
            continue;
        // Events left of the strip are skipped; the first at or past its right edge ends the loop,
        // as positions rise.
        if (x < p.xFrom)
            continue;
        if (x >= p.xTo)
            break;
        // Each mark placed overwrites this: its pixel plus 1, truncated, which GetDrawnPosition
        // reports.
        mDrawnPosition = static_cast<std::int64_t>(x + 1);
        mLastX = x;
        const int column = RoundPixel(x) - p.pixelOffset;
        if (pending && column != pendingColumn)
            drawMark(pendingColumn, pending);
        pending = record;
        pendingColumn = column;
    }
    if (pending)
        drawMark(pendingColumn, pending);
    dc.SelectPen(oldPen);
    dc.SelectBrush(oldBrush);
    // Without bit 0x80000000 the enumerator is dropped and the next Draw reads the events again.
    if (!(p.flags & 0x80000000u))
        mEnumerator.Reset();
    return S_OK;
}

} // namespace VarnDraw
