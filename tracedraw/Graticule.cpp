/*
 * Paints a strip's background layers, in order: the fill colour, the guide bands, the hatch before
 * the trigger, the shading beyond the valid range, the value and time grid, the guide lines and a
 * record start marker. Value gridlines come from a scale, either the one given to SetScaleRange
 * or, when mOption is set, the record's own channel scale. ComputeRows turns them into rows, and
 * FillColumns writes those rows as black pixels into one-pixel-wide minor and major column
 * bitmaps. DrawHorizontalGrid stretches those columns across the span. DrawVerticalGrid blits an
 * all-black column at each time line that ForEachLine places. The metafile variant draws both
 * grids with dotted pens instead.
 */
#include "tracedraw/Graticule.h"

#include <algorithm>
#include <cmath>

#include "foundation/ui/PlatformHelpers.h"
#include "tracedraw/ChildPane.h"

namespace VarnDraw {

using vx::ui::Colour;

namespace {

// Calls f(x) for the line columns x = floor(position + 0.5) - offset, position = first,
// first + spacing, ..., that lie in [xFrom, xTo). A spacing that is not a positive number draws
// nothing.
template <class F> void ForEachLine(int xFrom, int xTo, int offset, double first, double spacing, F&& f)
{
    // This also guards the loop below, which ends only once positions grow past xTo.
    if (!(spacing > 0) || !std::isfinite(spacing) || !std::isfinite(first))
        return;
    for (std::int64_t i = 0;; ++i) {
        // Example: first 10.3, spacing 25, offset 0 and the span 0..60 give columns 10 and 35; 60
        // ends the loop.
        const int x = RoundPixel(first + static_cast<double>(i) * spacing) - offset;
        if (x >= xTo)
            break;
        if (x >= xFrom)
            f(x);
    }
}

// The first line moved forward to the first visible pixel p.
double MoveToVisible(double first, double spacing, int p)
{
    if (!(spacing > 0) || !std::isfinite(spacing) || !std::isfinite(first))
        return first;
    // Moves by the nearest whole number of spacings: first 10, spacing 25 and p 100 give 10 + 4 ×
    // 25 = 110, the line at 85 lying left of p. A first line already at or past p is kept.
    if (p > std::floor(first + 0.5))
        first += std::floor((p - first) / spacing + 0.5) * spacing;
    return first;
}

double Brightness(Colour c)
{
    // The brightest channel scaled to 0..1: RGB (204, 51, 0) gives 0.8.
    return std::max({ c.Red(), c.Green(), c.Blue() }) / 255.0;
}

} // namespace

void ReadGraticuleSettings(GraticuleSettings& settings, IDisplaySettings* display, int channel)
{
    // A null display leaves the settings as they were; otherwise the flags are rebuilt from
    // scratch.
    if (!display)
        return;
    settings.flags = 0;
    for (int item = 1; item <= 2; ++item) {
        vx::hf::GuideSetting band;
        if (display->GetSetting(vx::hf::kGuideBandSetting, channel, item, &band) == S_OK && band.on) {
            // Bit 0 of `on`: the line; bit 1: the band beyond it; bit 2: the band between the lines.
            settings.flags |= item == 1 ? 32u | 1u : 64u | 2u;
            settings.guideColour[item - 1] = band.colour;
            if (band.on & 2)
                settings.flags |= item == 1 ? 4u : 8u;
            if (band.on & 4)
                settings.flags |= 16u;
        }
        vx::hf::GuideSetting line;
        // Value, unit and label are read whether or not the band is on; texts holds unit then
        // label, at 0 and 1 for item 1 and 2 and 3 for item 2.
        if (display->GetSetting(vx::hf::kGuideLineSetting, channel, item, &line) == S_OK) {
            settings.guideValue[item - 1] = line.value;
            settings.texts[(item - 1) * 2] = line.unit;
            settings.texts[(item - 1) * 2 + 1] = line.label;
        }
    }
}

// The draw order is fixed at 1; the identity's low and high 32 bits become separate base fields.
GraticuleDrawer::GraticuleDrawer(DWORD, std::int64_t identity, DWORD, DWORD flags, DWORD background)
    : DrawerBase({ 1, static_cast<std::int32_t>(identity & 0xFFFFFFFF), static_cast<std::uint32_t>(identity >> 32),
        kNoIdentity })
    , mBackground(background)
    , mFlags(flags)
{
}

GraticuleDrawer::~GraticuleDrawer() = default;

// Bitmaps, the record scale and the pre-trigger background are not copied. When the strip has
// height, the copy rebuilds its bitmaps from the copied rows. It has no hatch until
// CreateBackground.
GraticuleDrawer::GraticuleDrawer(const GraticuleDrawer& other)
    : DrawerBase(other)
    , mPosition(other.mPosition)
    , mScaleNumber(other.mScaleNumber)
    , mBackground(other.mBackground)
    , mFactor(other.mFactor)
    , mOffset(other.mOffset)
    , mRecordFactor(other.mRecordFactor)
    , mRecordOffset(other.mRecordOffset)
    , mMarkerOffset(other.mMarkerOffset)
    , mSettings(other.mSettings)
    , mRows(other.mRows)
    , mFlags(other.mFlags)
    , mDarkGrid(other.mDarkGrid)
    , mUpperRow(other.mUpperRow)
    , mLowerRow(other.mLowerRow)
    , mUpperInside(other.mUpperInside)
    , mLowerInside(other.mLowerInside)
    , mShowGrid(other.mShowGrid)
    , mShowMarker(other.mShowMarker)
{
    if (mBounds.Height() > 0)
        RebuildBitmaps();
}

MetafileGraticuleDrawer::MetafileGraticuleDrawer(const GraticuleDrawer& screen)
    : GraticuleDrawer(screen)
{
    mFlags |= 0x20000000u;
}

HRESULT GraticuleDrawer::SetSource(DWORD flags, IRecordSource* source)
{
    DrawerBase::SetSource(flags, source);
    mPosition = 0;
    if (mPane)
        Layout();
    return S_OK;
}

HRESULT GraticuleDrawer::SetBounds(std::int64_t widthValue, const vx::ui::Rect* rect)
{
    const HRESULT hr = DrawerBase::SetBounds(widthValue, rect);
    if (FAILED(hr))
        return hr;
    // Bitmaps are rebuilt only when the height changes; the axes are set on every call.
    if (mBounds.Height() > 0 && mBounds.Height() != mColumnHeight)
        RebuildBitmaps();
    Layout();
    return S_OK;
}

HRESULT GraticuleDrawer::GetKind(vx::ui::DC*, DWORD* kind, std::int32_t* left, std::int32_t* right)
{
    if (kind)
        *kind = kKindGraticule;
    if (left)
        *left = 0;
    if (right)
        *right = 0;
    return S_OK;
}

double GraticuleDrawer::DeviceScale() const
{
    double x = 1.0, y = 1.0;
    if (mPane)
        mPane->GetDeviceSize(&x, &y);
    // The pane's horizontal device size factor; without a pane, or for a value that is not
    // positive and finite, 1.
    return x > 0 && std::isfinite(x) ? x : 1.0;
}

void GraticuleDrawer::Layout()
{
    // With the start marker shown, 0x80000002 gets 7 instead of 5 and the id set to 0 is 4 instead
    // of 3; at a device scale of 2, 0x80000001 gets 14.
    mMarkerOffset = mShowMarker ? 2 : 0;
    if (!mSource)
        return;
    mSource->SetAxis(0, 0);
    mSource->SetAxis(0x80000001u, static_cast<LONG>(7 * DeviceScale()));
    mSource->SetAxis(0x80000002u, mMarkerOffset + 5);
    mSource->SetAxis(mShowMarker ? 4 : 3, 0);
}

void GraticuleDrawer::RebuildBitmaps()
{
    // SetBounds compares the height against this to decide on a rebuild.
    const int h = mBounds.Height();
    mColumnHeight = h;
    mMinorColumn = vx::ui::Bitmap::Create(1, h, true);
    mMajorColumn = vx::ui::Bitmap::Create(1, h, true);
    // The time line columns are black from top to bottom; DrawVerticalGrid's raster operation
    // turns that black into the brush colour.
    for (auto& column : mLineColumn) {
        column = vx::ui::Bitmap::Create(1, h, true);
        if (column)
            for (int y = 0; y < h; ++y)
                column->SetArgb(0, y, 0xFF000000u);
        if (column)
            column->MarkDirty();
    }
    FillColumns();
    if (mPreTrigger)
        mPreTrigger->SetHeight(0, h);
}

void GraticuleDrawer::FillColumns()
{
    // Every pixel is made white first, so rows from an earlier scale don't remain; kind 2 rows
    // then go to the major column, any other kind to the minor.
    for (auto* column : { &mMinorColumn, &mMajorColumn }) {
        if (!*column)
            continue;
        for (int y = 0; y < (*column)->Height(); ++y)
            (*column)->SetArgb(0, y, 0xFFFFFFFFu);
    }
    for (const auto& [row, kind] : mRows) {
        vx::ui::BitmapPtr& column = kind == 2 ? mMajorColumn : mMinorColumn;
        // Only rows inside the column are written.
        if (column && row >= 0 && row < column->Height())
            column->SetArgb(0, row, 0xFF000000u);
    }
    if (mMinorColumn)
        mMinorColumn->MarkDirty();
    if (mMajorColumn)
        mMajorColumn->MarkDirty();
}

HRESULT GraticuleDrawer::SetScaleRange(int scaleNumber, DWORD, const vx::hf::DisplayRange* range, IUnknown* scale)
{
    if (scaleNumber != mScaleNumber || !range)
        return S_FALSE;
    // Makes the next Draw with mOption set, for any block other than -1, read the record's scale
    // again.
    mLastBlock = -1;
    // row = (value + offset) * factor: the top at row 0, the bottom at the strip height.
    mOffset = -range->top;
    // Example: top 100, bottom -100 and a height of 200 give offset -100 and factor -1, mapping
    // 100 to row 0, 0 to row 100 and -100 to row 200. Equal ends make the factor infinite or not a
    // number, and ComputeRows then keeps no rows.
    mFactor = mBounds.Height() / (range->bottom - range->top);
    ComputeRows(vx::com::Query<IScaleRange>(scale).Get(), mFactor, mOffset);
    return S_OK;
}

void GraticuleDrawer::UpdateRecordScale()
{
    if (channel < 0)
        return;
    const auto settings = vx::com::Query<IRecordChannelScale>(mSource.Get());
    if (!settings)
        return;
    BSTR unit = nullptr;
    vx::hf::DisplayRange range;
    const bool found = settings->GetChannelScale(mRecord, channel, &unit, &range) == S_OK;
    // Equal ends or a strip without height leave the rows as they were; the unit string is freed
    // on every path.
    if (!found || range.top == range.bottom || mBounds.Height() <= 0) {
        SysFreeString(unit);
        return;
    }
    // The record scale is made once through the host's scale factory and reused; if none can be
    // made, the rows are cleared below.
    if (!mRecordScale)
        if (const auto factory = vx::com::Ref<IScaleFactory>::Adopt(GetHostScaleFactory()))
            factory->CreateWindowlessScale(0, 1, 0, mRecordScale.Put());
    vx::com::Ref<IScaleRange> scaleRange;
    if (mRecordScale) {
        mRecordScale->SetTransform(1.0, 0.0, unit ? unit : L"");
        mRecordScale->SetRange(&range);
        scaleRange = vx::com::Query<IScaleRange>(mRecordScale.Get());
    }
    SysFreeString(unit);
    // The same mapping as the strip's scale: the range's top at row 0, its bottom at the strip height.
    mRecordOffset = -range.top;
    mRecordFactor = mBounds.Height() / (range.bottom - range.top);
    ComputeRows(scaleRange.Get(), mRecordFactor, mRecordOffset);
}

void GraticuleDrawer::ComputeRows(IScaleRange* scale, double factor, double offset)
{
    mRows.clear();
    mUpperInside = mLowerInside = false;
    const int h = mBounds.Height();
    // Rows that are not finite or lie beyond ±16000 are dropped. Others are truncated toward zero
    // and may lie outside the strip, which FillColumns then ignores.
    auto toRow = [&](double value, int& row) {
        const double r = (value + offset) * factor;
        if (!std::isfinite(r) || r < -16000.0 || r > 16000.0)
            return false;
        row = static_cast<int>(r);
        return true;
    };
    if (scale) {
        ULONG count = 0;
        scale->GetGridLineCount(&count);
        for (ULONG i = 0; i < count; ++i) {
            double value = 0;
            LONG kind = 0;
            int row = 0;
            if (scale->GetGridLine(i, &value, &kind) == S_OK && toRow(value, row))
                mRows.emplace_back(row, kind == 2 ? 2 : 1);
        }
        vx::hf::DisplayRange valid;
        if (scale->GetValidRange(&valid) == S_OK) {
            // Example: a valid range 80 to -80 with factor -1 and offset -100 gives rows 20 and
            // 180, so Draw shades 0..20 and 180 to the bottom. A bound at row 0, at the height or
            // beyond is not shaded.
            const double upper = (std::max(valid.top, valid.bottom) + offset) * factor;
            const double lower = (std::min(valid.top, valid.bottom) + offset) * factor;
            const double top = std::min(upper, lower), bottom = std::max(upper, lower);
            if (std::isfinite(top) && top > 0 && top < h) {
                mUpperRow = static_cast<int>(top);
                mUpperInside = true;
            }
            if (std::isfinite(bottom) && bottom > 0 && bottom < h) {
                mLowerRow = static_cast<int>(bottom);
                mLowerInside = true;
            }
        }
    }
    FillColumns();
}

HRESULT GraticuleDrawer::Refresh(DWORD)
{
    mLastBlock = -1;
    if (mRecordSet && mSource)
        mSource->GetCurrentPosition(&mPosition);
    return S_OK;
}

HRESULT GraticuleDrawer::CreateBackground()
{
    // Made once; later calls only set its height.
    if (!mPreTrigger)
        mPreTrigger = std::make_unique<DrawPreTriggerBackground>();
    mPreTrigger->SetHeight(0, mBounds.Height());
    return S_OK;
}

HRESULT GraticuleDrawer::UpdateSettings(IUnknown* channelSettings, IUnknown* displaySettings, int channelIndex)
{
    if (const auto cs = vx::com::Query<IChannelDrawSettings>(channelSettings)) {
        DWORD colour = mBackground;
        WORD grid = 0;
        if (cs->GetBackground(&colour, &grid) == S_OK) {
            mBackground = colour;
            mShowGrid = grid != 0;
        }
        WORD marker = 0;
        // The axes are set again only when the marker setting flips.
        if (cs->GetRecordStartMarker(&marker) == S_OK && (marker != 0) != mShowMarker) {
            mShowMarker = marker != 0;
            Layout();
        }
    }
    if (const auto ds = vx::com::Query<IDisplaySettings>(displaySettings))
        ReadGraticuleSettings(mSettings, ds.Get(), channelIndex >= 0 ? channelIndex : channel);
    mLastBlock = -1;
    return S_OK;
}

HRESULT GraticuleDrawer::SetDataPane(IDrawerDataPane* pane)
{
    DrawerBase::SetDataPane(pane);
    if (pane)
        Layout();
    return S_OK;
}

HRESULT GraticuleDrawer::Clone(DWORD flags, IVarnRecordDrawer** out)
{
    // A null output pointer returns S_OK and makes nothing.
    if (!out)
        return S_OK;
    // Flag 0x40000000 gives the metafile variant.
    if (flags & 0x40000000u)
        return HandOut(vx::com::MakeRef<MetafileGraticuleDrawer>(*this), out);
    return HandOut(vx::com::MakeRef<GraticuleDrawer>(*this), out);
}

void GraticuleDrawer::DrawBands(vx::ui::DC& dc, int x0, int x1, int height)
{
    GraticuleSettings& s = mSettings;
    for (int i = 0; i < 2; ++i) {
        // The rows are cached in the settings. Draw's guide lines read them, and each line needs
        // bit 32 or 64, which also makes Draw call this first.
        const double r = (s.guideValue[i] + mOffset) * mFactor;
        // A value that maps to no row gives no line and no band edge.
        s.guideRowValid[i] = std::isfinite(r);
        // Example: guide value 50 with offset -100 and factor -1 gives row 50; a finite row far
        // off the strip is clamped to ±16000.
        s.guideRow[i] = s.guideRowValid[i] ? static_cast<int>(std::clamp(r, -16000.0, 16000.0)) : 0;
    }
    const bool upper = s.guideRowValid[0], lower = s.guideRowValid[1];
    const int top = upper ? s.guideRow[0] : 0;
    const int bottom = lower ? s.guideRow[1] : height;
    if ((s.flags & 4u) && upper)
        dc.FillSolidRect({ x0, 0, x1, top }, Colour { s.bandColour[0] });
    // The band between the rows needs bits 16, 32 and 64 together, so both guides must be on as
    // well as the between bit.
    if ((s.flags & 0x70u) == 0x70u && upper && lower)
        dc.FillSolidRect({ x0, top, x1, bottom }, Colour { s.bandColour[1] });
    if ((s.flags & 8u) && lower)
        dc.FillSolidRect({ x0, bottom, x1, height }, Colour { s.bandColour[2] });
}

HRESULT GraticuleDrawer::Draw(vx::ui::DC* dcp, const DrawParams* params)
{
    if (!dcp || !params)
        return E_POINTER;
    vx::ui::DC& dc = *dcp;
    const DrawParams& p = *params;
    const int height = mBounds.Height();
    const int x0 = p.xFrom, x1 = p.xTo;

    bool present = true;
    // Unless mFlags has bit 0x00800000, a zero presence indicator for this block marks the channel
    // absent: the fill turns grey and the time grid is left out.
    if (!(mFlags & 0x00800000u) && mRecordData && channel >= 0) {
        WORD indicator = 0;
        mRecordData->GetPresence(RequestWord(), static_cast<ULONG>(channel), p.block, &indicator);
        present = indicator != 0;
    }

    // The fill colour is the pane's when it gives one, the sampling colour while the sampled block
    // is shown without mRecordFlag, and the light 3D colour when absent, the later case winning.
    if (!IsMetafile()) {
        Colour back { mBackground };
        if (mPane) {
            DWORD paneBack = mBackground;
            if (mPane->GetBackgroundColour(&paneBack) == S_OK)
                back = Colour { paneBack };
        }
        if (ShowsSampledBlock() && !mRecordFlag)
            back = kSampling;
        if (!present)
            back = vx::ui::GetSysColor(vx::ui::COLOR_3DLIGHT);
        dc.FillSolidRect({ x0, 0, x1, height }, back);
    }

    if (mOption && p.block != mLastBlock)
        UpdateRecordScale();

    if (mSettings.flags & 0x60u)
        DrawBands(dc, x0, x1, height);

    // A record with a negative index is the stretch sampled before the trigger: hatched up to the
    // column where the record starts. The pattern is fixed to that column (its column 0 there),
    // so the hatch moves with the data and a partial repaint matches what is around it.
    if (mRecord < 0 && ShowsSampledBlock() && mPreTrigger && mPreTrigger->PatternWidth() > 0 && p.samplesPerPixel > 0) {
        const int start = RecordStartColumn(p);
        // Hatches from x0 up to the record start column or x1, whichever is less, with the
        // pattern's phase taken from x0's distance to the start column.
        mPreTrigger->Paint(dc, Modulo(x0 - start, mPreTrigger->PatternWidth()), x0, std::min(x1, start));
    }

    // mFlags bit 0x40000000 leaves out the shading beyond the valid range.
    if (!(mFlags & 0x40000000u)) {
        if (mUpperInside)
            dc.FillSolidRect({ x0, 0, x1, mUpperRow }, kOutOfRange);
        if (mLowerInside)
            dc.FillSolidRect({ x0, mLowerRow, x1, height }, kOutOfRange);
    }

    // The grid and guide lines are drawn only for a span with width; the guide lines go over the
    // grid.
    if (x0 < x1) {
        DrawTimeGrid(dc, p, present);
        for (int i = 0; i < 2; ++i) {
            const DWORD need = i == 0 ? (32u | 1u) : (64u | 2u);
            if ((mSettings.flags & need) == need && mSettings.guideRowValid[i]) {
                dc.SelectPen(vx::ui::Pen::Solid(Colour { mSettings.guideColour[i] }));
                dc.MoveTo({ x0, mSettings.guideRow[i] });
                dc.LineTo({ x1, mSettings.guideRow[i] });
            }
        }
    }

    // The marker is drawn only for a negative block; the block is remembered so the record scale
    // is not read again for it.
    if (p.block < 0)
        DrawMarker(dc, p);
    mLastBlock = p.block;
    return S_OK;
}

void GraticuleDrawer::DrawTimeGrid(vx::ui::DC& dc, const DrawParams& p, bool present)
{
    if (!mShowGrid || !present)
        return;
    const GridParams& g = p.grid;
    const double majorSpacing = g.minorSpacing * g.majorEvery;
    const double firstMinor = MoveToVisible(g.firstMinor, g.minorSpacing, p.xFrom);
    const double firstMajor = MoveToVisible(g.firstMajor, majorSpacing, p.xFrom);

    // The grid colour is the background adjusted by -0.3 when mDarkGrid is 1 and by 0.15
    // otherwise.
    const Colour line { KEL::AdjustColourBrightness(mBackground, mDarkGrid == 1 ? -0.3 : 0.15) };
    // The minor colour adjusts that again by its brightness / 1.6, at most 0.35: a brightness of
    // 0.8 gives 0.5, capped to 0.35.
    const Colour minor { KEL::AdjustColourBrightness(line.value, std::min(Brightness(line) / 1.6, 0.35)) };
    const Colour lineColour { ForBackground(line.value) }, minorColour { ForBackground(minor.value) };

    // Minor lines go first so the major lines lie over them; major time lines are drawn only when
    // majorEvery is positive.
    bool drew = false;
    DrawHorizontalGrid(dc, p.xFrom, p.xTo, minorColour, false);
    DrawVerticalGrid(dc, p.xFrom, p.xTo, p.pixelOffset, firstMinor, g.minorSpacing, minorColour, false, drew);
    DrawHorizontalGrid(dc, p.xFrom, p.xTo, lineColour, true);
    if (g.majorEvery > 0)
        DrawVerticalGrid(dc, p.xFrom, p.xTo, p.pixelOffset, firstMajor, majorSpacing, lineColour, true, drew);
}

void GraticuleDrawer::DrawHorizontalGrid(vx::ui::DC& dc, int xFrom, int xTo, Colour colour, bool major)
{
    const vx::ui::BitmapPtr& column = major ? mMajorColumn : mMinorColumn;
    if (!column || xFrom >= xTo || mBounds.Height() <= 0)
        return;
    // The column stretched across [xFrom, xTo): the brush on every row where the column is
    // black. Each run of black rows is filled once, which paints the same pixels as stretching
    // the column pixel by pixel at a fraction of the cost.
    const int height = column->Height();
    for (int y = 0; y < height;) {
        // A row is black when its RGB bits are all 0, whatever its alpha.
        if ((column->Argb(0, y) & 0x00FFFFFFu) != 0) {
            ++y;
            continue;
        }
        const int top = y;
        while (y < height && (column->Argb(0, y) & 0x00FFFFFFu) == 0)
            ++y;
        // Example: black rows 40 and 41 give one fill from 40 to 42.
        dc.FillSolidRect({ xFrom, top, xTo, y }, colour);
    }
}

void GraticuleDrawer::DrawVerticalGrid(
    vx::ui::DC& dc, int xFrom, int xTo, int pixelOffset, double first, double spacing, Colour colour, bool, bool& drew)
{
    // Column 0 for the dark grid, 1 otherwise, both all black. This raster operation keeps the
    // brush where the source is black and the destination where it is white, so each blit paints a
    // one-pixel line in the brush colour.
    const vx::ui::BitmapPtr& column = mLineColumn[mDarkGrid == 1 ? 0 : 1];
    if (!column)
        return;
    const vx::ui::Brush old = dc.SelectBrush(vx::ui::Brush::Solid(colour));
    ForEachLine(xFrom, xTo, pixelOffset, first, spacing, [&](int x) {
        dc.BitBlt({ x, 0, x + 1, column->Height() }, column, { 0, 0 }, vx::ui::ROP_PSDPXAX);
        drew = true;
    });
    dc.SelectBrush(old);
}

void MetafileGraticuleDrawer::DrawHorizontalGrid(vx::ui::DC& dc, int xFrom, int xTo, Colour colour, bool major)
{
    // A dotted pen 0.3 or 0.2 device-scale units wide, rounded: at a device scale of 10, 3 for
    // major and 2 for minor lines.
    vx::ui::Pen pen { vx::ui::PS_DOT, static_cast<int>((major ? 0.3 : 0.2) * DeviceScale() + 0.5), colour, true,
        vx::ui::PS_ENDCAP_ROUND };
    dc.SelectPen(pen);
    // Each row of the matching kind becomes a line; unlike the bitmap path, rows outside the strip
    // are not filtered.
    for (const auto& [row, kind] : mRows) {
        if ((kind == 2) != major)
            continue;
        dc.MoveTo({ xFrom, row });
        dc.LineTo({ xTo, row });
    }
}

void MetafileGraticuleDrawer::DrawVerticalGrid(vx::ui::DC& dc, int xFrom, int xTo, int pixelOffset, double first,
    double spacing, Colour colour, bool major, bool& drew)
{
    vx::ui::Pen pen { vx::ui::PS_DOT, static_cast<int>((major ? 0.3 : 0.2) * DeviceScale() + 0.5), colour, true,
        vx::ui::PS_ENDCAP_ROUND };
    dc.SelectPen(pen);
    ForEachLine(xFrom, xTo, pixelOffset, first, spacing, [&](int x) {
        dc.MoveTo({ x, 0 });
        dc.LineTo({ x, mBounds.Height() });
        drew = true;
    });
}

int GraticuleDrawer::RecordStartColumn(const DrawParams& p)
{
    // The column of sample 0: a first sample of -300 at 2 samples per pixel puts it 150 pixels in,
    // less the pixel offset.
    return RoundPixel(-p.firstSample / p.samplesPerPixel) - p.pixelOffset;
}

void GraticuleDrawer::DrawMarker(vx::ui::DC& dc, const DrawParams& p)
{
    if (!mShowMarker || !(p.samplesPerPixel > 0))
        return;
    const int start = RecordStartColumn(p);
    const double scale = DeviceScale();
    const bool high = scale > 1.0;
    // The marker sits 3 pixels left of the start, or 3 × scale above a device scale of 1: 6 pixels
    // at scale 2.
    const int x = start - (high ? static_cast<int>(3 * scale) : 3);
    // A marker up to 3 pixels left of the span is still drawn; one at or past its end is not.
    if (x < p.xFrom - 3 || x >= p.xTo)
        return;
    // Above a device scale of 1 the pen is the default colour, round(0.4 × scale) wide; otherwise
    // kMarker, 2 wide. The line stops 2 pixels short of top and bottom.
    vx::ui::Pen pen = vx::ui::Pen::Solid(high ? Colour {} : kMarker, high ? static_cast<int>(0.4 * scale + 0.5) : 2);
    pen.geometric = true;
    dc.SelectPen(pen);
    dc.MoveTo({ x, 2 });
    dc.LineTo({ x, mBounds.Height() - 2 });
}

} // namespace VarnDraw
