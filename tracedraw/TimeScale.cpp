/*
 * Draws the time axis under a data pane and supplies the vertical grid that the channel strips
 * share. ComputeTickSpacing turns seconds per pixel and device scale into a major step, a minor
 * subdivision and their pixel spacing. TimeLabelDrawer::Layout places that grid on the visible
 * range and doubles the label step once when neighbouring labels would collide. Draw repeats
 * Layout before painting ticks, labels and an optional cursor time box. TimeScale owns the label
 * drawer and keeps one present after drawers are removed. It selects its own font and centred
 * alignment around every layout and paint, and it saves only a version number.
 */
#include "tracedraw/TimeScale.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "foundation/TimeOfDay.h"
#include "foundation/XKEL.h"
#include "foundation/ui/PlatformHelpers.h"
#include "hostframework/interfaces/TickPosition.h"

namespace VarnDraw {

namespace {

// nice(y) with the given multipliers: the smallest not below the mantissa + 0.5, times the decade.
double Nice(double y, std::initializer_list<int> multipliers, int& chosen)
{
    // Example: y = 0.18 gives decade 0.1 and mantissa 2.3, so the first multiplier not below it is
    // 5 and the result is 0.5. The chosen value starts as the last multiplier, so a mantissa above
    // all of them (10.49 for y = 9.99) takes that one. y must be positive for log10.
    const double decade = std::pow(10.0, std::floor(std::log10(y)));
    const double mantissa = y / decade + 0.5;
    chosen = *(multipliers.end() - 1);
    for (int m : multipliers)
        if (m >= mantissa) {
            chosen = m;
            break;
        }
    return chosen * decade;
}

} // namespace

TickSpacing ComputeTickSpacing(double s, double d, int width)
{
    TickSpacing t;
    // The negated comparisons also reject NaN. Any input that the later log10 and divisions can't
    // take returns with valid false and every other field at its default.
    if (!(s > 0) || !std::isfinite(s) || !(d > 0) || !std::isfinite(d))
        return t;
    // The target interval is about 18 device-scaled pixels of time, and trunc keeps that count
    // whole: d = 1 gives 18 and d = 1.5 gives 27. A tiny s can still round x to zero, hence the
    // second test.
    const double x = std::trunc(d * 18.001) * s;
    if (!(x > 0) || !std::isfinite(x))
        return t; // no logarithm of zero
    t.target = x;
    int m = 1;
    // The step is picked in the unit of its size: seconds below 15 s, minutes below 900 s, exactly
    // one hour up to 3601 s, hours from {1,2,6,12,24} below 18 h, one day up to 86401 s, then
    // whole days. Example s = 1, d = 1: x = 18 takes the minute branch, Nice(0.3) gives 0.5, so
    // step = 30 s and clock is set.
    if (x < 15) {
        t.step = Nice(x, { 1, 2, 5, 10 }, m);
    } else if (x < 900) {
        t.step = 60 * Nice(x / 60, { 1, 2, 5, 10 }, m);
        t.clock = t.step < 61;
    } else if (x < 3601) {
        t.step = 3600;
        t.clock = true;
    } else if (x < 64800) {
        t.step = Nice(x / 3600, { 1, 2, 6, 12, 24 }, m) * 3600;
        // Steps of 6, 12 or 24 hours read as clock times. A multiplier of 1 or 2, in hours or in
        // tens of hours, doesn't.
        t.clock = m >= 6;
    } else if (x < 86401) {
        t.step = 86400;
        t.clock = true;
    } else {
        t.step = 86400 * Nice(x / 86400, { 1, 2, 5, 10 }, m);
    }
    t.multiplier = m;
    t.majorPixels = t.step / s;
    // Clock steps split into 6 minor parts, a multiplier of 2 into 4, and others into 5. When
    // those parts would come closer than trunc(3d) pixels, only a half-way tick is kept. Example s
    // = 0.01, d = 1: step 0.5 s, majorPixels 50; 50 / 5 = 10 is not below 3, so there are 5 parts
    // of 10 pixels.
    const int candidate = t.clock ? 6 : m == 2 ? 4 : 5;
    t.minorDivision = std::trunc(d * 3.0) > t.majorPixels / candidate ? 2 : candidate;
    t.minorPixels = t.majorPixels / t.minorDivision;
    // This counts one more major tick than fits whole in the width, so a partly shown last
    // interval is included. 800 pixels at 50 per major give 17 ticks and cover 8.5 s at step 0.5.
    t.majorCount = static_cast<int>(std::trunc(width / t.majorPixels + 1.0));
    t.covered = t.majorCount * t.step;
    t.valid = std::isfinite(t.majorPixels) && t.majorPixels > 0;
    return t;
}

// ---- TimeLabelDrawer ----------------------------------------------------------------------

TimeLabelDrawer::TimeLabelDrawer(TimeScale* scale)
    : DrawerBase({ 1, -1, 0xC0000000u, kNoIdentity })
    , mScale(scale)
{
}

TimeLabelDrawer::TimeLabelDrawer(const TimeLabelDrawer& other)
    : DrawerBase(other)
    , mFirstMajorTime(other.mFirstMajorTime)
    , mFirstMinorOffset(other.mFirstMinorOffset)
    , mFirstMajorOffset(other.mFirstMajorOffset)
    , mMinorSpacing(other.mMinorSpacing)
    , mMinorPerMajor(other.mMinorPerMajor)
    , mMajorIndex(other.mMajorIndex)
    , mLabelMultiplier(other.mLabelMultiplier)
    , mLabelWidth(other.mLabelWidth)
    , mSpacing(other.mSpacing)
    , mSecondsPerPixel(other.mSecondsPerPixel)
{
}

// A null out returns S_OK without making a copy. The copy comes from the private copy constructor,
// which carries the layout state and the measured label width.
HRESULT TimeLabelDrawer::Clone(DWORD, IVarnRecordDrawer** out)
{
    if (!out)
        return S_OK;
    return HandOut(vx::com::MakeRef<TimeLabelDrawer>(*this), out);
}

// Returns the pane's horizontal device scale. It falls back to 1 when there is no pane or the
// answer is non-positive or non-finite, so ComputeTickSpacing never gets a bad d from here.
double TimeLabelDrawer::DeviceScale() const
{
    double x = 1.0, y = 1.0;
    if (mPane)
        mPane->GetDeviceSize(&x, &y);
    return x > 0 && std::isfinite(x) ? x : 1.0;
}

HRESULT TimeLabelDrawer::GetKind(vx::ui::DC* dc, DWORD* kind, std::int32_t* left, std::int32_t* right)
{
    // A negative mLabelWidth means not yet measured. The sample text is then measured once in the
    // scale's font, or in the DC's current font once the scale is gone, and the old font is put
    // back. UpdateFont can set the width first and skip this.
    if (dc && mLabelWidth < 0) {
        const vx::ui::Font old = mScale ? dc->SelectFont(mScale->Font()) : dc->GetFont();
        mLabelWidth = dc->GetTextExtent(kSampleText).cx;
        dc->SelectFont(old);
    }
    if (kind)
        *kind = 0;
    // Half the widest label is reserved on each side so that labels centred on the first and last
    // ticks fit. An unmeasured width reserves nothing.
    const int half = std::max(mLabelWidth, 0) / 2;
    if (left)
        *left = half;
    if (right)
        *right = half;
    return S_OK;
}

std::wstring TimeLabelDrawer::LabelText(double seconds) const
{
    // The number of decimals follows the label step: 0.5 s gives ceil(0.301) = 1 and 0.01 s gives
    // 2. The epsilon keeps an exact power of ten from rounding up one place. Steps of 1 s or more
    // show no decimals, and the count is clamped to 0..6.
    const double step = mSpacing.step * mLabelMultiplier;
    const int decimals = step > 0 && step < 1 ? static_cast<int>(std::ceil(-std::log10(step) - 1e-9)) : 0;
    // A record of more than a day keeps its hours (168:31:06) instead of the time of day.
    const std::uint32_t flags = mDays ? KEL::TimeOfDay::kCompact | KEL::TimeOfDay::kAlwaysHoursMinutes : 0;
    KEL::TimeOfDay time(seconds, std::clamp(decimals, 0, 6), flags);
    const KEL::String text = time.ToString();
    return std::wstring(text.c_str(), text.Length());
}

// The end tick comes from the drawer's own record data, or else through the pane's record source;
// with no end position the answer is false. Example: 9,000,000 ticks at 0.01 s per sample is
// 90,000 s, above 86,400, so the result is true.
bool TimeLabelDrawer::RecordSpansDays(double secondsPerSample) const
{
    vx::hf::RecordTick end;
    bool known = false;
    if (IRecordData* data = RecordData()) {
        known = SUCCEEDED(data->GetEndPosition(0, &end));
    } else {
        // A drawer made before the strip joined its pane asks the pane's source for the record.
        vx::com::Ref<IRecordSource> source;
        vx::com::Ref<IUnknown> record;
        if (mPane && SUCCEEDED(mPane->GetRecordSource(source.Put())) && source
            && SUCCEEDED(source->GetCurrentRecord(record.Put())) && record)
            if (const auto shown = vx::com::Query<IRecordData>(record.Get()))
                known = SUCCEEDED(shown->GetEndPosition(0, &end));
    }
    return known && static_cast<double>(end.tick) * secondsPerSample > 86400.0;
}

GridParams TimeLabelDrawer::Layout(vx::ui::DC& dc, const DrawParams& p)
{
    GridParams grid;
    // Seconds per pixel. The pixel offsets below are measured in this unit from the first visible
    // sample.
    const double s = p.samplesPerPixel * p.secondsPerSample;
    mDays = RecordSpansDays(p.secondsPerSample);
    mSecondsPerPixel = s;
    mSpacing = ComputeTickSpacing(s, DeviceScale(), mBounds.Width());
    mLabelMultiplier = 1;
    if (!mSpacing.valid)
        return grid;
    const double rangeStart = p.startTime + p.firstSample * p.secondsPerSample;

    // Labels are thinned out once when two neighbours would not fit side by side.
    for (int attempt = 0; attempt < 2 && mLabelMultiplier == 1; ++attempt) {
        // Labels are measured at the first major tick in range and at the next one, using the DC's
        // average character width. The loop ends after one doubling, because mLabelMultiplier is
        // then no longer 1.
        const double step = mSpacing.step * mLabelMultiplier;
        const double first = std::ceil(rangeStart / step) * step;
        const std::size_t chars = std::max(LabelText(first).size(), LabelText(first + step).size());
        const int width = static_cast<int>(chars) * dc.GetTextMetrics().aveCharWidth;
        if (mSpacing.majorPixels * mLabelMultiplier <= width)
            mLabelMultiplier = 2;
        else
            break;
    }
    const double step = mSpacing.step * mLabelMultiplier;
    const double majorPixels = mSpacing.majorPixels * mLabelMultiplier;
    // Doubling keeps the subdivision count, so the minor ticks also spread twice as far apart.
    mMinorPerMajor = mSpacing.minorDivision;
    mMinorSpacing = majorPixels / mMinorPerMajor;
    mFirstMajorTime = std::ceil(rangeStart / step) * step;
    // The first major tick is the first step multiple at or after the range start, put at its
    // rounded pixel. Example: start 12.3 s, step 0.5 s, s = 0.01 gives a tick at 12.5 s and offset
    // 20 px. With 10-pixel minors, back = 2, so the first minor lies at 0 and the major is index 2
    // among the minors.
    mFirstMajorOffset = std::floor((mFirstMajorTime - rangeStart) / s + 0.5);
    const double back = std::floor(mFirstMajorOffset / mMinorSpacing);
    mFirstMinorOffset = mFirstMajorOffset - back * mMinorSpacing;
    // Minor ticks before the first major are counted back from it, so mMajorIndex is that major's
    // position in the minor sequence, modulo the subdivision.
    mMajorIndex = static_cast<int>(back) % mMinorPerMajor;
    grid = { mFirstMinorOffset, mFirstMajorOffset, mMinorSpacing, mMinorPerMajor };
    return grid;
}

HRESULT TimeLabelDrawer::Draw(vx::ui::DC* dcp, const DrawParams* params)
{
    if (!dcp || !params)
        return E_POINTER;
    vx::ui::DC& dc = *dcp;
    const DrawParams& p = *params;
    const int width = mBounds.Width(), height = mBounds.Height();
    // The visible columns are cleared to white first, including when no valid spacing is found and
    // Draw returns early.
    dc.FillSolidRect({ p.xFrom, 0, p.xTo, height }, vx::ui::Colour { 0xFFFFFF });
    Layout(dc, p);
    if (!mSpacing.valid || !(mMinorSpacing > 0))
        return S_OK;

    const double step = mSpacing.step * mLabelMultiplier;
    // Tick lengths scale with the strip height: a 24-pixel strip gives long ticks of 6 and short
    // ticks of 3, with labels starting at row 7.
    const int longTick = std::max(3, height / 4), shortTick = std::max(2, height / 8);
    const int labelRow = longTick + 1;
    dc.SelectPen(vx::ui::Pen::Solid(vx::ui::Colour {}));
    dc.SetBkMode(vx::ui::TRANSPARENT);
    dc.SetTextColor(vx::ui::Colour {});
    int labelLimit = std::numeric_limits<int>::min();
    mDrawn.clear();
    // Minor positions advance from mFirstMinorOffset, shifted by the pane's pixel offset. The loop
    // stops at the right edge, with a hard cap on iterations.
    for (int i = 0; i < 1000000; ++i) {
        const int x = RoundPixel(i * mMinorSpacing + mFirstMinorOffset) - p.pixelOffset;
        if (x >= width)
            break;
        // Index i is major every mMinorPerMajor steps, starting at mMajorIndex. The integer
        // division then says which major it is, so its time is an exact multiple of the step.
        const bool major = (i - mMajorIndex) % mMinorPerMajor == 0 && i >= mMajorIndex;
        if (major && x >= -0.5) {
            const double t = mFirstMajorTime + ((i - mMajorIndex) / mMinorPerMajor) * step;
            const std::wstring text = LabelText(t);
            const int w = dc.GetTextExtent(text).cx;
            // TextOut centres the text on x because TimeScale::Paint sets centred alignment. A
            // label is kept only when it lies wholly inside the strip and starts past the previous
            // label's right edge plus 2 pixels. A skipped label still gets its tick.
            if (!text.empty() && x - w / 2 > labelLimit && x - w / 2 >= 0 && x + w / 2 <= width) {
                dc.TextOut({ x, labelRow }, text);
                mDrawn.push_back({ text, x });
                labelLimit = x + w / 2 + 2;
            }
        }
        if (x >= 0) {
            dc.MoveTo({ x, 0 });
            dc.LineTo({ x, major ? longTick : shortTick });
        }
    }
    // The cursor time is drawn in a dark box centred on the cursor x, using an 8-point font with
    // left/top alignment for DrawText. The font and alignment are restored afterwards.
    if (p.cursor) {
        const std::wstring text = LabelText(p.cursorTime);
        const vx::ui::Font old = dc.SelectFont([&] {
            vx::ui::Font f;
            f.face = L"MS Shell Dlg 2";
            f.height = -KEL::PointsToLogicalY(dc, 8);
            return f;
        }());
        const UINT align = dc.SetTextAlign(vx::ui::TA_LEFT | vx::ui::TA_TOP);
        const vx::ui::Size size = dc.GetTextExtent(text);
        vx::ui::Rect box
            = vx::ui::Rect { p.cursorX - size.cx / 2, labelRow, p.cursorX - size.cx / 2 + size.cx, labelRow + size.cy }
                  .Inflate(1, 1);
        dc.FillSolidRect(box, vx::ui::Colour::Rgb(30, 30, 108));
        dc.SetTextColor(vx::ui::Colour { 0xFFFFFF });
        dc.DrawText(text, box, vx::ui::DT_CENTER | vx::ui::DT_VCENTER | vx::ui::DT_SINGLELINE);
        dc.SetTextAlign(align);
        dc.SelectFont(old);
    }
    return S_OK;
}

// ---- TimeScale ----------------------------------------------------------------------------

TimeScale::TimeScale(const ChildPaneBaseInit& init)
    : ChildPaneBase([&] {
        // The strip belongs to no channel, whatever the caller passed.
        ChildPaneBaseInit i = init;
        i.channelIndex = -1;
        return i;
    }())
{
    // A new strip always has its label drawer, fed from the pane's record source when there is a
    // pane.
    EnsureLabelDrawer();
}

// The drawer keeps only a raw pointer back to the strip. Clearing it makes GetKind use the DC's
// font instead of reaching a destroyed strip.
TimeScale::~TimeScale()
{
    if (TimeLabelDrawer* d = LabelDrawer())
        d->ForgetScale();
}

// Returns the first drawer that is a TimeLabelDrawer, or null.
TimeLabelDrawer* TimeScale::LabelDrawer() const
{
    for (std::uint32_t i = 0; i < mDrawers.Count(); ++i)
        if (auto* d = dynamic_cast<TimeLabelDrawer*>(mDrawers[i]))
            return d;
    return nullptr;
}

void TimeScale::EnsureLabelDrawer()
{
    // Any existing drawer, label drawer or not, stops a second one from being added.
    if (mDrawers.Count() != 0)
        return;
    const auto drawer = vx::com::MakeRef<TimeLabelDrawer>(this);
    AddDrawer(0, drawer.Get(), 255);
    vx::com::Ref<IRecordSource> source;
    if (mPane)
        mPane->GetRecordSource(source.Put());
    drawer->SetSource(0, source.Get());
}

void TimeScale::RemoveDrawers(DWORD kindMask, std::int64_t identity)
{
    ChildPaneBase::RemoveDrawers(kindMask, identity);
    // Removing drawers may leave the strip empty; the label drawer is rebuilt in that case.
    EnsureLabelDrawer();
}

void TimeScale::SetRecord(LONG record, DWORD flag)
{
    ChildPaneBase::SetRecord(record, flag);
    InvalidateAll();
    layoutDirty = true;
}

void TimeScale::UpdateFont(vx::ui::DC& dc, const vx::ui::Font* paneFont)
{
    mFont = paneFont ? *paneFont : KEL::CreateDialogFont(dc, 0);
    const vx::ui::Font old = dc.SelectFont(mFont);
    double d = 1.0, y = 1.0;
    if (mPane)
        mPane->GetDeviceSize(&d, &y);
    const vx::ui::Size size = dc.GetTextExtent(TimeLabelDrawer::kSampleText);
    // The strip height is five device-scaled pixels plus the sample text height: d = 1 with
    // 16-pixel text gives 21.
    mHeight = static_cast<int>(d * 5.0 + size.cy);
    // The measured width is also handed to the label drawer, so GetKind doesn't measure it again.
    if (TimeLabelDrawer* label = LabelDrawer())
        label->SetLabelWidth(size.cx);
    dc.SelectFont(old);
}

bool TimeScale::LayoutGrid(vx::ui::DC& dc, const DrawParams& params, GridParams& grid)
{
    TimeLabelDrawer* label = LabelDrawer();
    if (!label)
        return false;
    // Layout measures labels with the DC's average character width, so the strip font must be
    // selected while it runs.
    const vx::ui::Font old = dc.SelectFont(mFont);
    grid = label->Layout(dc, params);
    dc.SelectFont(old);
    return true;
}

void TimeScale::Paint(
    vx::ui::DC& dc, const vx::ui::Rect& paintRect, DWORD drawFlags, unsigned layers, const DrawParams& params)
{
    const vx::ui::Font old = dc.SelectFont(mFont);
    // Label drawing relies on this centred, top-aligned state for TextOut.
    const UINT align = dc.SetTextAlign(vx::ui::TA_CENTER | vx::ui::TA_TOP);
    ChildPaneBase::Paint(dc, paintRect, drawFlags, layers, params);
    dc.SetTextAlign(align);
    dc.SelectFont(old);
}

void TimeScale::DrawUnitLabel(vx::ui::DC& dc)
{
    // The unit label is shown only when bit 29 of option is set and option's low byte isn't 3. The
    // text sits right-aligned, 2 pixels inside the right edge.
    if (!(option & (1u << 29)) || (option & 0xFFu) == 3)
        return;
    const vx::ui::Font old = dc.SelectFont(mFont);
    const UINT align = dc.SetTextAlign(vx::ui::TA_RIGHT | vx::ui::TA_TOP);
    if (mPane) {
        dc.SetTextColor(vx::ui::Colour {});
        dc.SetBkColor(vx::ui::Colour { 0xFFFFFF });
    }
    dc.TextOut({ rect.right - 2, rect.top + 3 }, L"(ms)");
    dc.SetTextAlign(align);
    dc.SelectFont(old);
}

void TimeScale::Save(IBinOutStream* stream) const
{
    // Only the version number, 2, is written; no settings follow it.
    if (stream)
        stream->WriteInt32(2);
}

void TimeScale::Load(IBinInStream* stream)
{
    ULONG version = 0;
    // A failed read leaves version at 0 and returns quietly. Only a version above 2 throws, and
    // nothing beyond the version is read.
    if (stream && stream->ReadUInt32(&version) == S_OK && version > 2)
        throw XKEL(kStreamTooNew);
}

} // namespace VarnDraw
