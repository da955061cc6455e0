/*
 * Shows recorded data as a stack of channel strips above a time scale, with a scroll bar and zoom
 * control beneath, and keeps them in step with a document's record source. The horizontal view is
 * held as mRightEdge, the plot column of its right edge, against mLatest, the data's extent read
 * from the pane source, at mCompression samples per pixel. Layout runs from SizeChanged through
 * RelayoutVertical and RelayoutHorizontal; scrolling and zoom move mRightEdge and then call
 * ScrollBy, UpdateScrollBar and the pane source's view start. Online callbacks are passed to the
 * pane source first and then, unless the pane is frozen, move the view and invalidate the new
 * columns. Interactive objects in mObjects receive pane notifications through a copy of the map,
 * while observers receive them through the framework's subject registry, and layout state is
 * changed under Lock().
 */
#include "tracedraw/DataPane.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/BestRationalApproximation.h"
#include "foundation/XKEL.h"
#include "foundation/ui/PlatformHelpers.h"
#include "hostframework/services/CafFrameWork.h"
#include "ui/Clock.h"
#include "ui/Window.h"

namespace VarnDraw {

using vx::ui::Point;
using vx::ui::Rect;

namespace {
// Milliseconds from the UI clock, used to measure the wheel rate and to space out data
// notifications.
std::uint64_t NowMs()
{
    return vx::ui::GetClock().NowMs();
}
// Bit of the wheel's key state that makes the wheel zoom instead of scroll.
constexpr DWORD kCtrlKey = 0x0008; // MK_CONTROL
} // namespace

// Follow mode starts on unless kPaneNoInitialFollow is set. The time scale is created and linked
// back to this pane before any document is attached, because SetDocument reaches it through the
// drawer loop. A document given here is attached with flags 0, which is not quiet and does not
// keep drawers.
DataPane::DataPane(DWORD optionWord, IPaneDocument* document)
    : options(optionWord)
{
    mFollow = !(options & kPaneNoInitialFollow);
    // Gives the first wheel event an elapsed time measured from construction.
    mLastWheelMs = NowMs();
    mTimeScale = vx::com::MakeRef<TimeScale>(ChildPaneBaseInit { 0, -1 });
    mTimeScale->SetDataPane(this);
    if (document)
        SetDocument(0, document);
}

// Objects and controls go first, then the time scale is unlinked so it no longer points back. The
// document is detached with the current right edge. The registry forgets this subject only if
// mObservable was ever set.
DataPane::~DataPane()
{
    mObjects.clear();
    mZoom.reset();
    mScrollBar.reset();
    if (mTimeScale) {
        mTimeScale->SetDataPane(nullptr);
        mTimeScale.Reset();
    }
    if (mDocument) {
        mDocument->DetachPane(this, mRightEdge);
        mDocument.Reset();
    }
    mPaneSource.Reset();
    if (mObservable)
        if (ISubjectRegistry* registry = CAFFrameWork::GetEventHandlerRegistry())
            registry->ForgetSubject(this);
}

// Handing out ISubject marks the pane observable, so the destructor unregisters it from the
// registry.
HRESULT DataPane::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == ISubject::kIid) {
        mObservable = true;
        *out = static_cast<ISubject*>(this);
        return S_OK;
    }
    if (iid == IPaneDataSink::kIid) {
        *out = static_cast<IPaneDataSink*>(this);
        return S_OK;
    }
    if (iid == ICommentsObserver::kIid) {
        *out = static_cast<ICommentsObserver*>(this);
        return S_OK;
    }
    return DrawerDataPane::QueryInterface(iid, out);
}

// Samples per pixel, which ViewParams passes on as samplesPerPixel; compression 10/1 gives 10.0.
double DataPane::Ratio() const
{
    return static_cast<double>(mCompression.Numerator()) / static_cast<double>(mCompression.Denominator());
}

// ---- Document, source and drawers -------------------------------------------------------------

void DataPane::ReplaceSource(IRecordSource* source)
{
    // Stores the base source, then queries it again for the pane interface. A null or unsupporting
    // source leaves mPaneSource empty, which makes TellCompression and every later pane-source
    // call a no-op.
    SetRecordSource(source);
    mPaneSource.Reset();
    mPaneSource = vx::com::Query<IPaneRecordSource>(source);
    TellCompression();
}

void DataPane::TellCompression()
{
    if (mPaneSource)
        mPaneSource->SetCompression(mCompression.Numerator(), mCompression.Denominator());
}

// Takes the source's own compression only when it is supported, succeeds and has both parts
// positive. Otherwise it falls back to 10/1.
KEL::Rational DataPane::NaturalCompression() const
{
    std::int64_t numerator = 0, denominator = 0;
    if (auto natural = vx::com::Query<IPaneNaturalCompression>(mPaneSource.Get());
        natural && natural->GetNaturalCompression(&numerator, &denominator) == S_OK && numerator > 0 && denominator > 0)
        return KEL::Rational(numerator, denominator);
    return KEL::Rational(10, 1);
}

// A negative extent is clamped to 0, and a missing source or a failed call also gives 0, so
// mLatest is never negative.
void DataPane::ReadLatest()
{
    std::int64_t extent = 0;
    if (mPaneSource && mPaneSource->GetLatestExtent(&extent) == S_OK)
        mLatest = std::max<std::int64_t>(0, extent);
    else
        mLatest = 0;
}

// Flag bit 30 (quiet) keeps the new document reference but skips source lookup, attaching and
// relayout. The sign bit of flags keeps every drawer and passes it the new source; without it, all
// drawers are removed from the time scale and each strip. A null document resets the right edge to
// 0.
void DataPane::SetDocument(DWORD flags, IPaneDocument* document, const std::int64_t* start)
{
    std::lock_guard lock(Lock());
    if (mDocument) {
        mDocument->DetachPane(this, mRightEdge);
        mDocument.Reset();
    }
    mDocument = vx::com::Ref<IPaneDocument>(document);
    const bool quiet = (flags & (1u << 30)) != 0;
    if (!document) {
        mRightEdge = 0;
        ReplaceSource(nullptr);
    } else if (!quiet) {
        vx::com::Ref<IRecordSource> source;
        vx::com::Ref<IUnknown> unknown;
        if (document->GetRecordSource(flags, unknown.Put()) == S_OK && unknown)
            source = vx::com::Query<IRecordSource>(unknown.Get());
        unknown.Reset();
        ReplaceSource(source.Get());
        // The record the source shows is the pane's record.
        LONG shown = 0;
        if (source && source->GetRecordIndex(&shown) == S_OK) {
            // Both the public record and mRecord follow the record the source currently shows.
            record = shown;
            mRecord = shown;
        }
        source.Reset();
        ReadLatest();
        // Without a start position a document shows its beginning.
        mRightEdge = start ? *start : PlotWidth();
        document->AttachPane(0x80000000u, this);
    }
    // Read back from the base, so a quiet call hands the drawers whatever source is already held.
    vx::com::Ref<IRecordSource> source;
    GetRecordSource(source.Put());
    const auto each = [&](ChildPaneBase* strip) {
        if (static_cast<LONG>(flags) < 0) {
            for (std::uint32_t i = 0; i < strip->DrawerCount(); ++i)
                strip->Drawer(i)->SetSource(flags, source.Get());
        } else {
            strip->RemoveDrawers(0, kNoIdentity);
        }
    };
    each(mTimeScale.Get());
    // Removing drawers also removed the time scale's labels, so its label drawer is restored here.
    if (static_cast<LONG>(flags) >= 0)
        mTimeScale->EnsureLabelDrawer();
    for (int i = 0; i < StripCount(); ++i)
        each(Strip(i));
    source.Reset();
    NotifyObjects({ PaneNotification::kSource });
    if (!quiet) {
        RelayoutHorizontal();
        UpdateScrollBar();
        ResetStrips();
        // Not while the pane is being built: the window services are its window's.
        if (mWindow)
            WsInvalidateAll(false);
    }
}

// Strip -1 addresses the time scale. The drawer gets the source before it joins a strip. After
// success, only channel strips are invalidated, and the drawer gets the current record if
// RecordBegins set one or record is not -1. SizeChanged then runs again so the margins can widen
// for the new drawer's labels.
HRESULT DataPane::AddDrawer(int strip, DWORD addFlags, IVarnRecordDrawer* drawer)
{
    if (!drawer || strip < -1 || strip >= StripCount())
        return E_INVALIDARG;
    // Keeps the drawer alive even if a callback made under the lock releases the caller's
    // reference.
    const vx::com::Ref<IVarnRecordDrawer> held(drawer); // the pane's own reference during the call
    std::lock_guard lock(Lock());
    {
        vx::com::Ref<IRecordSource> source;
        GetRecordSource(source.Put());
        drawer->SetSource(addFlags, source.Get());
    }
    ChildPaneBase* target = strip == -1 ? static_cast<ChildPaneBase*>(mTimeScale.Get()) : Strip(strip);
    const HRESULT hr = target->AddDrawer(addFlags, drawer, 255);
    if (SUCCEEDED(hr)) {
        if (strip >= 0)
            target->InvalidateAll();
        if (mRecordSet || record != -1)
            drawer->SetRecord(record, mRecordFlag);
        if (mRect.Width() > 0)
            SizeChanged(mRect);
    }
    return hr;
}

// *out is cleared first, so every failure leaves it null. S_FALSE means the strip has no scale of
// that number. The caller takes the reference, as SetScaleColor and SizeChanged adopt it.
HRESULT DataPane::GetScale(int strip, int scaleNumber, IHostScale** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (strip < 0 || strip >= StripCount() || (scaleNumber != 1 && scaleNumber != 2))
        return E_INVALIDARG;
    *out = scaleNumber == 1 ? ChannelStrip(strip)->GetScale1() : ChannelStrip(strip)->GetScale2();
    return *out ? S_OK : S_FALSE;
}

// Changes strip 0 only, and relays out whatever the strip returned.
HRESULT DataPane::SetScaleUnit(int scaleNumber, const wchar_t* unit, int prefixIndex)
{
    if (StripCount() == 0)
        return E_FAIL;
    const HRESULT hr = ChannelStrip(0)->SetScaleUnit(unit, scaleNumber, prefixIndex);
    RelayoutHorizontal();
    return hr;
}

// An empty range, an unknown scale number or no strips gives E_FAIL. Clearing strip 0's bit in the
// pending mask stops a queued autoscale from overwriting this explicit range at the next paint.
HRESULT DataPane::SetScaleRange(int scaleNumber, const vx::hf::DisplayRange& range)
{
    if (StripCount() == 0 || range.bottom == range.top || (scaleNumber != 1 && scaleNumber != 2))
        return E_FAIL;
    std::lock_guard lock(Lock());
    // The strip multiplies by the scale's prefix factor.
    ChannelStrip(0)->SetPendingAutoscale(scaleNumber);
    if (!ChannelStrip(0)->SetScaleRange(0, scaleNumber, range, true, true))
        return E_FAIL;
    mPendingScale[scaleNumber - 1] &= ~1ull;
    ChannelStrip(0)->Refresh(0);
    return S_OK;
}

HRESULT DataPane::SetScaleColor(int scaleNumber, WORD on, DWORD colour)
{
    if (StripCount() == 0)
        return E_FAIL;
    vx::com::Ref<IHostScale> scale;
    GetScale(0, scaleNumber, scale.Put());
    if (!scale)
        return E_FAIL;
    // Turning the colour off sets it to 0 instead of removing it.
    return on ? scale->SetColour(colour) : scale->SetColour(0);
}

// One bit per strip in one mask per scale number, so only strips 0 to 63 can be queued; other
// requests are ignored.
void DataPane::RequestAutoscale(int strip, int scaleNumber)
{
    if (strip >= 0 && strip < 64 && (scaleNumber == 1 || scaleNumber == 2))
        mPendingScale[scaleNumber - 1] |= 1ull << strip;
}

// Runs at paint time. A strip whose auto range is flat (top equals bottom) or unavailable is
// skipped. The masks are cleared anyway, so each request is tried only once.
void DataPane::ApplyPendingAutoscale()
{
    for (int number = 1; number <= 2; ++number) {
        for (int i = 0; i < StripCount() && i < 64; ++i) {
            if (!(mPendingScale[number - 1] & (1ull << i)))
                continue;
            vx::hf::DisplayRange range;
            ChannelPane* strip = ChannelStrip(i);
            if (strip->GetAutoRange(0, &range, nullptr) == S_OK && range.top != range.bottom) {
                // Base units: the strip applies the prefix.
                strip->SetPendingAutoscale(number);
                strip->SetScaleRange(0, number, { range.bottom, range.top }, true, true);
                strip->Refresh(0);
            }
        }
        mPendingScale[number - 1] = 0;
    }
}

// ---- Strips and layout -----------------------------------------------------------------------

void DataPane::SetStripCount(int count)
{
    // A negative count is treated as 0.
    count = std::max(0, count);
    if (count == StripCount())
        return;
    {
        std::lock_guard lock(Lock());
        // Strips are removed from the end, and OnStripRemoved receives the index each one had.
        while (StripCount() > count) {
            const int last = StripCount() - 1;
            RemoveLastStrip();
            OnStripRemoved(last);
        }
        while (StripCount() < count) {
            ChannelPaneInit init;
            // New strips take their position as channel index. Their scales are created only once
            // a window exists; AttachWindow creates the rest.
            init.channelIndex = StripCount();
            init.scaleOptions = stripScaleOptions;
            AddStrip(vx::com::MakeRef<ChannelPane>(init).Get());
            if (mWindow)
                SetupStrip(StripCount() - 1);
        }
        // Every strip's range is reset to none, and a layout for the old count is dropped:
        // mDragged no longer matches, so RelayoutVertical splits the height evenly.
        mRanges.assign(static_cast<std::size_t>(StripCount()), kNoRange);
    }
    if (mRect.Width() > 0)
        SizeChanged(mRect);
    NotifyObjects({ PaneNotification::kStripCount, count });
    for (int i = 0; i < StripCount(); ++i)
        Strip(i)->InvalidateAll();
    RelayoutHorizontal();
}

// Creates scales only with a window attached and only when the strip has no first scale yet. Adopt
// releases the reference that GetScale1 returned.
void DataPane::SetupStrip(int strip)
{
    ChannelPane* s = ChannelStrip(strip);
    if (s && !mWindow)
        return;
    if (s && !vx::com::Ref<IHostScale>::Adopt(s->GetScale1()))
        s->CreateScales(mWindow, 0);
}

void DataPane::LayoutTimeScale()
{
    // A height of 0 means the font was never measured. A 1x1 bitmap supplies a DC for measuring
    // before any paint.
    if (mTimeScale->StripHeight() == 0) {
        auto probe = vx::ui::Bitmap::Create(1, 1);
        vx::ui::DC dc(probe);
        mTimeScale->UpdateFont(dc);
    }
}

void DataPane::SizeChanged(const Rect& rect)
{
    std::lock_guard lock(Lock());
    // Whether the start of the data was at the plot's left edge before the plot changed width
    // (a pane laid out for the first time counts as showing its start).
    const bool showedStart = LeftEdge() <= 0;
    mRect = rect;
    LayoutTimeScale();
    const int zoomHeight = mZoom ? mZoom->GetSize().cy : 0;
    // The margins are the widest label areas the drawers need, at least the pane's minimum.
    int left = mMinLeft, right = mMinRight;
    for (int i = 0; i < StripCount(); ++i) {
        int l = 0, r = 0;
        Strip(i)->Margins(0, kLayerCount * 256, nullptr, l, r);
        if (vx::com::Ref<IHostScale>::Adopt(ChannelStrip(i)->GetScale1()))
            l = std::max(l, 56);
        if (vx::com::Ref<IHostScale>::Adopt(ChannelStrip(i)->GetScale2()))
            r = std::max(r, 56);
        left = std::max(left, l);
        right = std::max(right, r);
    }
    mLeft = rect.left + left;
    mWidth = std::max(0, rect.Width() - left - right);
    // The plot height excludes the zoom control's row.
    mHeight = std::max(0, rect.Height() - zoomHeight);
    for (int i = 0; i < StripCount(); ++i) {
        ChannelStrip(i)->SetLeftMargin(left);
        ChannelStrip(i)->SetRightMargin(right);
    }
    // Outside sampling, data that fits the plot is shown from its start, and so is data whose
    // start was shown: a narrower plot (a window made smaller, or wider scales once the drawers
    // are added) keeps the start at its left edge instead of its right edge where it was.
    ReadLatest();
    // Not while sampling, because DataAdded places the edge then.
    if (!mSampling && (showedStart || mRightEdge < PlotWidth() || mLatest <= PlotWidth()))
        mRightEdge = PlotWidth();
    RelayoutVertical();
    // The scroll bar and the zoom strip share the row under the strips.
    const int barTop = rect.top + mHeight;
    // With a zoom control, the scroll bar runs from the plot's left edge to 4 px before the
    // control and is as tall as it. Without one, the bar spans the plot and is 16 px tall.
    if (mZoom) {
        const vx::ui::Size size = mZoom->GetSize();
        mZoom->SetRect({ rect.right - size.cx, barTop, rect.right, barTop + size.cy });
        if (mScrollBar)
            mScrollBar->SetRect(
                { PlotLeft(), barTop, std::max(PlotLeft(), rect.right - size.cx - 4), barTop + size.cy });
    } else if (mScrollBar) {
        mScrollBar->SetRect({ PlotLeft(), barTop, PlotLeft() + PlotWidth(), barTop + 16 });
    }
    ReadLatest();
    RelayoutHorizontal();
    UpdateScrollBar();
    NotifyObjects({ PaneNotification::kRelayout });
}

// The time scale sits at the bottom of mHeight and the strips fill the space above it.
void DataPane::RelayoutVertical()
{
    std::lock_guard lock(Lock());
    const int border = Border();
    const int timeHeight = mTimeScale->StripHeight();
    const int plotLeft = PlotLeft(), plotRight = PlotLeft() + PlotWidth();
    const int n = StripCount();
    const int timeTop = mRect.top + std::max(0, mHeight - timeHeight - border);
    mTimeScale->SetBounds(PlotWidth(), LeftEdge(), { plotLeft, timeTop, plotRight, timeTop + timeHeight });
    if (n == 0)
        return;
    const int bottom = timeTop - border - 1;
    // Dragged sizes are used only when there is exactly one per strip. Tops are relative to the
    // pane's top, and the last strip is stretched to the time scale.
    if (static_cast<int>(mDragged.size()) == n) {
        for (int i = 0; i < n; ++i) {
            const int top = mRect.top + mDragged[static_cast<std::size_t>(i)].first;
            int end = top + mDragged[static_cast<std::size_t>(i)].second;
            if (i == n - 1)
                end = bottom;
            Strip(i)->SetBounds(PlotWidth(), LeftEdge(), { plotLeft, top, plotRight, std::max(top, end) });
        }
        return;
    }
    // Even split with rounding, with the last strip ending at the time scale. For example, 300 px
    // and 3 strips give tops at border+0, +100 and +200, with the first ending at border+99.
    // std::max keeps a strip from getting a negative height.
    const double available = std::max(0, timeTop - mRect.top - 2 * border);
    const double each = available / n;
    for (int i = 0; i < n; ++i) {
        const int top = mRect.top + border + static_cast<int>(std::floor(i * each + 0.5));
        const int end
            = i == n - 1 ? bottom : mRect.top + border + static_cast<int>(std::floor((i + 1) * each + 0.5)) - 1;
        Strip(i)->SetBounds(PlotWidth(), LeftEdge(), { plotLeft, top, plotRight, std::max(top, end) });
    }
}

// Fewer entries than strips are ignored and extra entries are dropped. The stored layout lasts
// until the strip count changes.
void DataPane::SetDraggableRects(const std::vector<int>& tops, const std::vector<int>& heights)
{
    const auto n = static_cast<std::size_t>(StripCount());
    if (tops.size() < n || heights.size() < n)
        return;
    std::lock_guard lock(Lock());
    mDragged.clear();
    for (std::size_t i = 0; i < n; ++i)
        mDragged.emplace_back(tops[i], heights[i]);
    RelayoutVertical();
    WsInvalidateAll(false);
}

// Returns -1 for the time scale, a strip index for a strip, or the int made from 0x80000000 for
// anything else. The right bound stops before the border.
int DataPane::HitTest(Point point) const
{
    constexpr int outside = static_cast<int>(0x80000000u);
    if (point.x < PlotLeft() || point.x >= mLeft + mWidth - Border() || point.y < mRect.top
        || point.y >= mRect.top + mHeight)
        return outside;
    if (mTimeScale->HitTest(point))
        return -1;
    for (int i = 0; i < StripCount(); ++i)
        if (Strip(i)->HitTest(point))
            return i;
    return outside;
}

// Out-of-range strips get a shared default range instead of an out-of-bounds read.
const StripRange& DataPane::RangeOf(int strip) const
{
    static const StripRange none;
    return strip >= 0 && strip < static_cast<int>(mRanges.size()) ? mRanges[static_cast<std::size_t>(strip)] : none;
}

// Each strip shows columns LeftEdge to mRightEdge while the source has a current record. There is
// no range without a record, or while sampling when kPaneNoRangeWhileSampling is set or the strip
// has no drawers. The pane source is then told the sample at the left edge.
void DataPane::RelayoutHorizontal()
{
    std::lock_guard lock(Lock());
    mRanges.resize(static_cast<std::size_t>(StripCount()), kNoRange);
    vx::com::Ref<IUnknown> data;
    {
        vx::com::Ref<IRecordSource> source;
        GetRecordSource(source.Put());
        if (source)
            source->GetCurrentRecord(data.Put());
    }
    for (int i = 0; i < StripCount(); ++i) {
        StripRange& range = mRanges[static_cast<std::size_t>(i)];
        const bool takesNone = mSampling && ((options & kPaneNoRangeWhileSampling) || Strip(i)->DrawerCount() == 0);
        range = !data || takesNone ? kNoRange : StripRange { LeftEdge(), mRightEdge };
    }
    data.Reset();
    if (mPaneSource)
        mPaneSource->SetViewStart(SampleOf(static_cast<double>(LeftEdge())));
}

void DataPane::ResetStrips()
{
    std::lock_guard lock(Lock());
    mTimeScale->InvalidateAll();
    for (int i = 0; i < StripCount(); ++i)
        Strip(i)->InvalidateAll();
}

// ---- Scrolling ---------------------------------------------------------------------------------

void DataPane::UpdateScrollBar()
{
    // Without a scroll bar, not even the zoom control or the listeners are updated.
    if (!mScrollBar)
        return;
    ReadLatest();
    const std::int64_t v = PlotWidth();
    // The bar is disabled when all data fits in the plot or the plot has no width.
    if (mLatest <= v || v <= 0) {
        mScrollBar->Enable(false);
    } else {
        mScrollBar->Enable(true);
        // Scroll positions are counted in units of mScrollUnit columns so they fit an int. Data of
        // 5,000,000,000 columns gives (5,000,000,001 / 2^31) + 1 = 3, and nMax becomes
        // 1,666,666,666. Any extent below 2^31 - 1 gives 1.
        mScrollUnit = static_cast<int>((mLatest + 1) / (std::int64_t(1) << 31) + 1);
        const std::int64_t u = mScrollUnit;
        // With an 800 px plot and unit 1, the first value is 5*800/8 = 500 and the second is
        // 500/16 = 31.
        const int line = static_cast<int>(std::max<std::int64_t>(1, (5 * v / u) / 8));
        const int page = static_cast<int>(std::max<std::int64_t>(1, ((5 * v / u) / 8) / 16));
        mScrollBar->SetPageMagnitude(line, page);
        vx::ui::SCROLLINFO info;
        info.cbSize = 28;
        info.fMask = vx::ui::SIF_ALL;
        info.nMin = 0;
        info.nMax = static_cast<int>(mLatest / u);
        info.nPage = static_cast<UINT>(v / u);
        // Clamped as the scroll bar does: never left of the minimum.
        info.nPos = static_cast<int>(std::max<std::int64_t>(0, (mRightEdge - v) / u));
        mScrollBar->SetScrollInfo(info, true);
    }
    if (mZoom)
        mZoom->SetSamplingState(mFollow);
    NotifyObjects({ PaneNotification::kScrollBar });
    if (mLayoutListener)
        mLayoutListener({ PaneNotification::kScrollBar });
}

// The switch reads codes 0 to 7; other codes leave pos unchanged apart from clamping. amount
// scales the line and page steps. highest is the position that puts the latest data at the right
// edge. SB_ENDSCROLL only clears mScrolling.
void DataPane::HScroll(int code, double amount)
{
    if (!mScrollBar)
        return;
    if (code == vx::ui::SB_ENDSCROLL) {
        mScrolling = false;
        return;
    }
    ReadLatest();
    mScrolling = true;
    vx::ui::SCROLLINFO info;
    info.fMask = vx::ui::SIF_ALL;
    mScrollBar->GetScrollInfo(info);
    const std::int64_t v = PlotWidth();
    const std::int64_t u = std::max(1, mScrollUnit);
    const std::int64_t highest = std::max<std::int64_t>(info.nMin, info.nMax - v / u);
    int line = 1, page = 1;
    mScrollBar->GetPageMagnitude(line, page);
    std::int64_t pos = info.nPos;
    switch (code) {
    case 0:
        pos -= static_cast<std::int64_t>(line * amount);
        break;
    case 1:
        pos += static_cast<std::int64_t>(line * amount);
        break;
    case 2:
        pos -= static_cast<std::int64_t>(page * amount);
        break;
    case 3:
        pos += static_cast<std::int64_t>(page * amount);
        break;
    case 4:
    case 5:
        pos = info.nTrackPos; // the thumb's place as the scroll bar keeps it
        break;
    case 6:
        pos = info.nMin;
        break;
    case 7:
        pos = highest;
        break;
    default:
        break;
    }
    pos = std::clamp<std::int64_t>(pos, info.nMin, highest);
    std::int64_t shift = 0;
    {
        std::lock_guard lock(Lock());
        // Reaching the end turns follow on. Moving away from it while sampling and following turns
        // follow off.
        if (pos >= highest)
            SetFollow(true, true);
        else if (mSampling && mFollow)
            SetFollow(false, true);
        mScrollBar->SetPosition(static_cast<int>(pos), code != 5);
        // For example, an 800 px plot, unit 1 and position 1000 with latest 5000 give edge 1800;
        // the cap keeps the edge from passing the data.
        const std::int64_t edge = std::min(v + u * pos, std::max(mLatest, v));
        shift = edge - mRightEdge;
        mRightEdge = edge;
    }
    // Called after the lock is released; it takes the lock again itself.
    ScrollBy(shift);
    // Code 5 leaves mScrolling set until SB_ENDSCROLL arrives, and its SetPosition call passes
    // false.
    if (code != 5)
        mScrolling = false;
    if (mLayoutListener)
        mLayoutListener({ PaneNotification::kScrollBar });
}

// A positive d moves the view toward later data and the pixels left by d. A shift of more than the
// plot width repaints everything. A smaller shift moves the pixels, and if they cannot be moved
// the plot is invalidated. The flag sent with kScrolled records which of these happened.
void DataPane::ScrollBy(std::int64_t d)
{
    NotifyObjects({ PaneNotification::kPreScroll, d });
    DWORD flag = 0;
    const std::int64_t v = PlotWidth();
    {
        std::lock_guard lock(Lock());
        if (d == 0) {
            flag = 0x40000000u;
        } else if (std::llabs(d) > v) {
            ResetStrips();
            WsInvalidateAll(false);
            flag = 0x80000000u;
        } else {
            const int dx = static_cast<int>(-d);
            const Rect plot { PlotLeft(), mRect.top, PlotLeft() + PlotWidth(), mRect.top + mHeight };
            const bool scrolled = WsScrollPixels(dx, plot);
            mTimeScale->Scroll(dx);
            // The time axis is drawn whole again: a label that now fits at an edge is drawn
            // complete and one that no longer fits goes, as a full repaint has them.
            mTimeScale->InvalidateAll();
            const Rect axis = mTimeScale->StripRect();
            WsInvalidateRect({ plot.left, axis.top, plot.right, axis.bottom }, false);
            for (int i = 0; i < StripCount(); ++i)
                Strip(i)->Scroll(dx);
            flag = scrolled ? 0x40000000u : 0x20000000u;
            if (!scrolled)
                WsInvalidateRect(plot, false);
        }
    }
    // With compression locked, strip ranges are left alone and only the pane source's view start
    // moves.
    if (!mCompressionLock)
        RelayoutHorizontal();
    else if (mPaneSource)
        mPaneSource->SetViewStart(SampleOf(static_cast<double>(LeftEdge())));
    NotifyObjects({ PaneNotification::kScrolled, d, flag });
}

void DataPane::InvalidateControls()
{
    if (mZoom)
        mZoom->InvalidateWindow(true);
    if (mScrollBar)
        mScrollBar->InvalidateWindow(false);
    ResetStrips();
}

// Does nothing when unchanged, so observers and the zoom control hear only real changes.
void DataPane::SetFollow(bool follow, bool notify)
{
    if (follow == mFollow)
        return;
    mFollow = follow;
    if (notify)
        NotifyObservers({ PaneNotification::kFollow, follow ? 1 : 0 });
    if (mZoom)
        mZoom->SetSamplingState(mFollow);
}

// Moves the edge to the latest data, but never below the plot width, so the view never starts
// before column 0. Unlike SetFollow, it always notifies observers even when already following.
void DataPane::ShowLatest()
{
    ReadLatest();
    mFollow = true;
    const std::int64_t old = mRightEdge;
    mRightEdge = std::max(mLatest, static_cast<std::int64_t>(PlotWidth()));
    ScrollBy(mRightEdge - old);
    UpdateScrollBar();
    NotifyObservers({ PaneNotification::kFollow, 1 });
    if (mZoom)
        mZoom->SetSamplingState(mFollow);
}

// Mode 0 does nothing if the position is already visible and otherwise centres it, as every mode
// other than 2 does. Mode 2 puts the position at the left edge. With an 800 px plot and latest
// 10000, position 9900 centred asks for edge 10300, which is clamped to 10000.
void DataPane::ScrollToPosition(std::int64_t position, int mode)
{
    const std::int64_t v = PlotWidth();
    if (mode == 0 && position >= LeftEdge() && position < mRightEdge)
        return;
    std::int64_t edge = mode == 2 ? position + v : position + v / 2;
    ReadLatest();
    edge = std::clamp(edge, v, std::max(v, mLatest));
    const std::int64_t old = mRightEdge;
    mRightEdge = edge;
    ScrollBy(edge - old);
    UpdateScrollBar();
}

// ---- Zoom -----------------------------------------------------------------------------------

void DataPane::OnMouseWheel(DWORD keys, int delta, Point cursor)
{
    // Wheel deltas accumulate, and each whole 120 is one step. The remainder carries over to the
    // next event, even when nothing was done.
    mWheelDelta += delta;
    const int lines = std::abs(mWheelDelta) / 120;
    if (lines == 0)
        return;
    const bool forward = mWheelDelta > 0;
    if (!(keys & kCtrlKey)) {
        if (mScrollBar && mScrollBar->IsEnabled()) {
            const std::uint64_t now = NowMs();
            // Two wheel events in the same millisecond count as one millisecond apart.
            const std::uint64_t elapsed = std::max<std::uint64_t>(1, now - std::min(now, mLastWheelMs));
            const double rate = std::max<double>(1.0, 1000.0 / static_cast<double>(elapsed));
            HScroll(forward ? 0 : 1, std::min(100.0, rate) * 0.25 * lines * 0.125);
        }
    } else if (!mCompressionLock) {
        Point client = cursor;
        double ratio = Ratio();
        bool change = false;
        if (forward && ratio > kMinRatio) {
            KEL::RoundDownToNiceStep(ratio);
            change = true;
        } else if (!forward && ratio < kMaxRatio) {
            KEL::RoundUpToNiceStep(ratio);
            change = true;
        }
        if (change) {
            std::int32_t n = 0, d = 1;
            KEL::BestRationalApproximation(ratio, &n, &d);
            if (n > 0)
                SetCompression(KEL::Rational(n, d), &client, true);
        }
    }
    mLastWheelMs = NowMs();
    const int consumed = lines * 120;
    mWheelDelta += forward ? -consumed : consumed;
}

// Expanding lowers the samples per pixel to the next nice step and shrinking raises it. Nothing
// happens at the limits or if the approximation has no positive numerator.
void DataPane::Zoom(bool expand)
{
    double ratio = Ratio();
    if (expand ? !(ratio > kMinRatio) : !(ratio < kMaxRatio))
        return;
    if (expand)
        KEL::RoundDownToNiceStep(ratio);
    else
        KEL::RoundUpToNiceStep(ratio);
    std::int32_t n = 0, d = 1;
    KEL::BestRationalApproximation(ratio, &n, &d);
    if (n > 0)
        SetCompression(KEL::Rational(n, d), nullptr, true);
}

void DataPane::FitHorizontally()
{
    if (mCompressionLock || PlotWidth() <= 0)
        return;
    ReadLatest();
    // mLatest is in columns at the current ratio, so multiplying by Ratio gives samples. For
    // example, 4000 columns at 10 is 40000 samples, and an 800 px plot wants 50 per pixel.
    const double samples = static_cast<double>(mLatest) * Ratio();
    if (!(samples > 0))
        return;
    const double wanted = samples / PlotWidth();
    KEL::Rational ratio;
    // Takes the first preset ratio at least as large as wanted. If none is, the last preset is
    // left in ratio.
    for (UINT command = kCmdRatioFirst; command <= kCmdRatioLast; ++command) {
        ZoomControl::RatioForCommand(command, ratio);
        if (static_cast<double>(ratio.Numerator()) / static_cast<double>(ratio.Denominator()) >= wanted)
            break;
    }
    SetCompression(ratio, nullptr, true);
    // Read again because the extent in columns changed with the compression.
    ReadLatest();
    const std::int64_t old = mRightEdge;
    mRightEdge = std::max(mLatest, static_cast<std::int64_t>(PlotWidth()));
    ScrollBy(mRightEdge - old);
    UpdateScrollBar();
    WsInvalidateAll(false);
}

// Commands that RatioForCommand does not know are ignored.
void DataPane::SetRatioCommand(UINT command)
{
    KEL::Rational ratio;
    if (ZoomControl::RatioForCommand(command, ratio))
        SetCompression(ratio, nullptr, true);
}

// Keeps the sample under the anchor column, or under the plot's centre, at that column. Equal or
// non-positive compressions are rejected.
void DataPane::SetCompression(const KEL::Rational& compression, const Point* anchor, bool notify)
{
    if (compression == mCompression || compression.Numerator() <= 0)
        return;
    {
        std::lock_guard lock(Lock());
        const std::int64_t v = PlotWidth();
        std::int64_t column = v / 2;
        if (anchor)
            column = std::clamp<std::int64_t>(anchor->x - PlotLeft(), 0, v);
        const double sample = SampleOf(static_cast<double>(LeftEdge() + column));
        mCompression = compression;
        // Told before ReadLatest, so the extent comes back in columns of the new ratio.
        TellCompression();
        ReadLatest();
        // For example, sample 14000 at a new ratio of 20 is column 700. With anchor column 400 and
        // an 800 px plot, the edge becomes 700 - 400 + 800 = 1100, before following overrides it
        // and the clamp applies.
        const auto position = static_cast<std::int64_t>(std::floor(sample / Ratio() + 0.5));
        std::int64_t edge = position - column + v;
        if (mSampling && mFollow)
            edge = std::max(mLatest, v);
        mRightEdge = std::clamp(edge, v, std::max(v, mLatest));
        ResetStrips();
    }
    RelayoutHorizontal();
    UpdateScrollBar();
    if (mZoom)
        mZoom->SetRatio(mCompression);
    WsInvalidateAll(false);
    if (notify)
        NotifyObservers({ PaneNotification::kCompression, mCompression.Numerator(), mCompression.Denominator() });
}

// Cases 1 to 4 match the preconditions of Zoom(true), Zoom(false), a preset ratio and
// FitHorizontally. Case 5 is true when there is data past one plot width. mLatest is the last
// value read; it is not refreshed here.
bool DataPane::CommandEnabled(int which) const
{
    switch (which) {
    case 1:
        return !mCompressionLock && Ratio() > kMinRatio;
    case 2:
        return !mCompressionLock && Ratio() < kMaxRatio;
    case 3:
        return !mCompressionLock;
    case 4:
        return !mCompressionLock && mLatest > 0;
    case 5:
        return mLatest > PlotWidth();
    default:
        return false;
    }
}

// ---- Online data -------------------------------------------------------------------------------

HRESULT DataPane::SamplingStarted(LONG recordIndex)
{
    // The pane source hears every online event even when the pane is frozen.
    if (mPaneSource)
        mPaneSource->OnSamplingStarted(recordIndex);
    if (options & kPaneFrozen)
        return S_OK;
    // Any non-zero value means sampling. mFirstBlockPending lets DataAdded run firstDataHook once.
    mSampling = 0xFFFF;
    mFirstBlockPending = true;
    ResetStrips();
    ReadLatest();
    record = recordIndex;
    mTimeScale->SetRecord(recordIndex, 0);
    for (int i = 0; i < StripCount(); ++i)
        Strip(i)->SetRecord(recordIndex, 0);
    NotifyObjects({ PaneNotification::kRecord, recordIndex });
    if (!(options & kPaneNoInitialFollow))
        mFollow = true;
    if (mZoom)
        mZoom->SetSamplingState(mFollow);
    RelayoutHorizontal();
    if (mSamplingIndicator)
        mSamplingIndicator(1);
    // The edge moves to the latest data without the plot-width floor that ShowLatest applies.
    if (mAutoShowLatest && mFollow && !mCompressionLock) {
        const std::int64_t old = mRightEdge;
        mRightEdge = mLatest;
        ScrollBy(mRightEdge - old);
        UpdateScrollBar();
    }
    return S_OK;
}

HRESULT DataPane::RecordBegins(
    LONG recordIndex, std::int64_t position, double time, const void* format, ULONG count, LONG flag)
{
    if (mPaneSource)
        mPaneSource->OnRecordBegins(recordIndex, position, time);
    if (options & kPaneFrozen)
        return S_OK;
    mRecordSet = true;
    // Any positive flag becomes 1. mRecordSet makes CommentChanged ignore comments of other
    // records.
    mRecordFlag = flag > 0 ? 1 : 0;
    mRecord = recordIndex;
    record = recordIndex;
    mTimeScale->SetRecord(recordIndex, mRecordFlag);
    for (int i = 0; i < StripCount(); ++i)
        Strip(i)->SetRecord(recordIndex, mRecordFlag);
    // The callback is made only with a format and at least one item.
    if (recordBeginCallback && format && count > 0)
        recordBeginCallback(recordIndex, position, time, format, count, flag);
    mLastNotifyMs = NowMs();
    return S_OK;
}

HRESULT DataPane::DataAdded(LONG recordIndex)
{
    if (mPaneSource)
        mPaneSource->OnDataAdded(recordIndex);
    if (options & kPaneFrozen)
        return S_OK;
    std::int64_t shift = 0;
    {
        std::lock_guard lock(Lock());
        ReadLatest();
        if (mFirstBlockPending) {
            mFirstBlockPending = false;
            if (firstDataHook)
                firstDataHook();
        }
        const std::int64_t v = PlotWidth();
        // While sampling, the edge tracks the latest data when following or when the data does not
        // yet fill the plot.
        if (mSampling) {
            const std::int64_t old = mRightEdge;
            if (mLatest < v || mFollow)
                mRightEdge = mLatest;
            shift = mRightEdge - old;
            if (shift != 0) {
                // The write position advances by the shift and wraps at the plot width: 790 + 20
                // on an 800 px plot gives 10. A shift wider than the plot puts it at the right
                // edge, where Paint draws no line. A negative shift still advances it by 1.
                if (shift <= v) {
                    mWritePos += static_cast<int>(std::max<std::int64_t>(1, shift));
                    if (v > 0 && mWritePos > v)
                        mWritePos -= static_cast<int>(v);
                } else {
                    mWritePos = static_cast<int>(v);
                }
            }
        }
    }
    if (shift != 0)
        ScrollBy(shift);
    else
        RelayoutHorizontal();
    // The newest columns are drawn at the right edge.
    const int fresh = static_cast<int>(std::min<std::int64_t>(PlotWidth(), std::max<std::int64_t>(1, shift)));
    for (int i = 0; i < StripCount(); ++i)
        Strip(i)->InvalidateColumns(PlotWidth() - fresh, PlotWidth());
    WsInvalidateRect(
        { PlotLeft() + PlotWidth() - fresh, mRect.top, PlotLeft() + PlotWidth(), mRect.top + mHeight }, false);
    if (!(options & kPaneQuietData)) {
        const std::uint64_t now = NowMs();
        // Data notifications to objects are at most one per 300 ms.
        if (now - std::min(now, mLastNotifyMs) > 300) {
            mLastNotifyMs = now;
            NotifyObjects({ PaneNotification::kDataArrived, mLatest });
        }
    }
    UpdateScrollBar();
    // While not following with data narrower than the plot, nothing was scrolled, so everything is
    // redrawn.
    if (!mFollow && mRightEdge < PlotWidth()) {
        ResetStrips();
        WsInvalidateAll(false);
    }
    if (mRecordListener)
        mRecordListener({ PaneNotification::kRecord, recordIndex });
    return S_OK;
}

HRESULT DataPane::RecordChanged(LONG recordIndex, LONG value)
{
    if (mPaneSource)
        mPaneSource->OnRecordChanged(recordIndex, value);
    if (options & kPaneFrozen)
        return S_OK;
    mTimeScale->Refresh(0xFF000000u);
    for (int i = 0; i < StripCount(); ++i)
        Strip(i)->Refresh(0xFF000000u);
    // Record changes end the record filter that RecordBegins set.
    mRecordSet = false;
    ReadLatest();
    // Outside sampling, data that shrank below the right edge pulls the edge back, but not below
    // the plot width.
    if (!mSampling && mLatest < mRightEdge) {
        const std::int64_t old = mRightEdge;
        mRightEdge = std::max<std::int64_t>(mLatest, PlotWidth());
        ScrollBy(mRightEdge - old);
        UpdateScrollBar();
    }
    return S_OK;
}

HRESULT DataPane::SamplingStopped(DWORD flag)
{
    if (mPaneSource)
        mPaneSource->OnSamplingStopped(flag);
    if (options & kPaneFrozen)
        return S_OK;
    if (mAutoShowLatest && mFollow && mSampling)
        ResetStrips();
    // A write position equal to the plot width hides the marker line in Paint.
    mWritePos = PlotWidth();
    mSampling = 0;
    mTimeScale->Refresh(0);
    for (int i = 0; i < StripCount(); ++i)
        Strip(i)->Refresh(0);
    // The record is no longer drawn as one being sampled: the strips are shown again.
    WsInvalidateAll(false);
    NotifyObjects({ PaneNotification::kSampling, 0 });
    UpdateScrollBar();
    if (mLayoutListener)
        mLayoutListener({ PaneNotification::kSampling, 0 });
    if (mSamplingIndicator)
        mSamplingIndicator(0);
    return S_OK;
}

HRESULT DataPane::RangeChanged(LONG first, LONG second)
{
    if (mPaneSource)
        mPaneSource->OnRangeChanged(first, second);
    if (options & kPaneFrozen)
        return S_OK;
    mTimeScale->Refresh(0);
    for (int i = 0; i < StripCount(); ++i)
        Strip(i)->Refresh(0);
    return S_OK;
}

// ---- Window, painting, input ----------------------------------------------------------------------

void DataPane::AttachWindow(vx::ui::HWND parent, vx::ui::HWND window)
{
    if (StripCount() == 0)
        SetStripCount(1);
    mParent = parent;
    mWindow = window;
    if (!(options & (kPaneNoControls | kPanePrint))) {
        mScrollBar = WsCreateScrollBar();
        mZoom = WsCreateZoomControl(mZoomArgument);
    }
    if (mZoom)
        mZoom->SetSamplingState(mFollow);
    for (int i = 0; i < StripCount(); ++i)
        SetupStrip(i);
    if (mZoom)
        mZoom->SetRatio(mCompression);
    NotifyObjects({ PaneNotification::kSource });
    NotifyObjects({ PaneNotification::kRelayout });
}

DrawParams DataPane::ViewParams(DWORD flags) const
{
    DrawParams params;
    params.samplesPerPixel = Ratio();
    params.firstSample = SampleOf(static_cast<double>(LeftEdge()));
    // The view's block: negative while the view starts before the record (a record being sampled
    // that does not yet fill the plot), where the graticule marks the record's start.
    if (params.firstSample < 0)
        params.block = static_cast<std::int64_t>(std::floor(params.firstSample));
    params.flags = flags;
    vx::com::Ref<IRecordSource> source;
    const_cast<DataPane*>(this)->GetRecordSource(source.Put());
    double interval = 0;
    // secondsPerSample is set only for a positive interval; otherwise the default stays.
    if (source && source->GetSampleInterval(&interval) == S_OK && interval > 0)
        params.secondsPerSample = interval;
    return params;
}

void DataPane::Paint(vx::ui::DC& dc, const Rect& rect)
{
    std::lock_guard lock(Lock());
    if (mPaneSource) {
        DWORD flags = 0;
        // Pending update flags beyond the low 24 bits from the pane source make every strip redraw
        // whole.
        if (mPaneSource->GetPendingUpdateFlags(&flags) == S_OK && flags > 0xFFFFFF)
            ResetStrips();
    }
    // Applied before the empty-rect check, so queued autoscales happen even when nothing is
    // painted.
    ApplyPendingAutoscale();
    if (rect.IsEmpty())
        return;
    NotifyObjects({ PaneNotification::kPrePaint });
    DrawParams params = ViewParams(0);
    if (mPaneSource)
        mPaneSource->SetViewStart(params.firstSample);
    dc.FillSolidRect(rect, vx::ui::Colour { background });
    if (mTimeScale->LayoutGrid(dc, params, params.grid))
        mTimeScale->Paint(dc, rect, params.flags, 0xFFu, params);
    for (int i = 0; i < StripCount(); ++i)
        Strip(i)->Paint(dc, rect, params.flags, 0xFFu, params);
    // The write position of online data.
    if (mSampling && mWritePos > 0 && mWritePos < PlotWidth()) {
        dc.SelectPen(vx::ui::Pen::Solid(vx::ui::Colour::Rgb(128, 128, 128)));
        dc.MoveTo({ PlotLeft() + mWritePos, mRect.top });
        dc.LineTo({ PlotLeft() + mWritePos, mRect.top + mHeight });
    }
    // Objects are painted last, on top of the data and the write-position line.
    for (auto& [id, object] : mObjects)
        object->Paint(*this, dc);
}

bool DataPane::OnMouse(UINT message, DWORD keys, Point point)
{
    bool handled = false;
    // Every object sees the message, in id order, and the results are combined with OR. The map is
    // copied so an object can change mObjects during the loop.
    for (auto& [id, object] : std::map(mObjects))
        handled |= object->OnMouse(*this, message, keys, point);
    return handled;
}

bool DataPane::OnSetCursor(Point point)
{
    // The first object in id order that sets the cursor ends the search.
    for (auto& [id, object] : std::map(mObjects))
        if (object->OnSetCursor(*this, point))
            return true;
    return false;
}

HRESULT DataPane::CommentChanged(IUnknown* changed)
{
    DWORD channel = 0xFFFFFFFFu;
    std::int64_t position = 0;
    LONG marker[4] = {};
    {
        const auto comment = vx::com::Query<IVarnComment>(changed);
        if (!comment)
            return E_INVALIDARG;
        const bool read = comment->GetChannel(&channel) == S_OK && comment->GetAbsolutePosition(&position) == S_OK
            && comment->GetMarkerRect(96, 0, 0, marker) == S_OK;
        if (!read)
            return E_FAIL;
    }
    // {offset, record}: offset in the low half, record in the high half.
    const auto offset = static_cast<std::int32_t>(position & 0xFFFFFFFF);
    const auto record = static_cast<std::int32_t>(position >> 32);
    if (mRecordSet && record != mRecord)
        return S_FALSE; // not shown
    const double ratio = Ratio();
    // For example, offset 12000 at ratio 10 with left edge 1000 gives column 200.
    const double x = (ratio > 0 ? offset / ratio : 0.0) - static_cast<double>(LeftEdge());
    if (x < 0 || x >= PlotWidth())
        return S_FALSE;
    // The mark's half width, on either side of its line.
    const int w = std::max<int>(1, (marker[2] - marker[0] + 1) / 2);
    const int x0 = static_cast<int>(std::floor(x)) - w, x1 = static_cast<int>(std::ceil(x)) + w + 1;
    bool any = false;
    for (int i = 0; i < StripCount(); ++i) {
        if (channel != 0xFFFFFFFFu && ChannelStrip(i)->ChannelIndex() != static_cast<int>(channel))
            continue;
        any = true;
        Strip(i)->InvalidateColumns(std::max(0, x0), std::min(PlotWidth(), x1));
        const Rect strip = Strip(i)->StripRect();
        WsInvalidateRect(
            { PlotLeft() + std::max(0, x0), strip.top, PlotLeft() + std::min(PlotWidth(), x1), strip.bottom }, false);
    }
    return any ? S_OK : S_FALSE;
}

HRESULT DataPane::RedrawStrip(int strip, const Rect* range)
{
    const HRESULT hr = DrawerDataPane::RedrawStrip(strip, range);
    if (FAILED(hr))
        return hr;
    // A negative strip repaints the controls and the whole window.
    if (strip < 0) {
        InvalidateControls();
        WsInvalidateAll(false);
        return S_OK;
    }
    // range holds columns relative to the plot's left edge.
    const Rect area = Strip(strip)->StripRect();
    WsInvalidateRect(
        range ? Rect { PlotLeft() + range->left, area.top, PlotLeft() + range->right, area.bottom } : area, false);
    return S_OK;
}

HRESULT DataPane::RedrawStripNow(int strip, const Rect* range)
{
    const HRESULT hr = RedrawStrip(strip, range);
    // Paints at once instead of waiting for the next paint message.
    if (SUCCEEDED(hr) && mWindow)
        vx::ui::UpdateWindow(mWindow);
    return hr;
}

bool DataPane::OnNotify(const vx::ui::NMHDR& header)
{
    bool handled = false;
    for (auto& [id, object] : std::map(mObjects))
        handled |= object->OnNotify(*this, header);
    return handled;
}

void DataPane::OnTimer(UINT id)
{
    for (auto& [key, object] : std::map(mObjects))
        object->OnTimer(*this, id);
}

void DataPane::OnMouseLeave()
{
    NotifyObjects({ PaneNotification::kMouseLeave });
}

// Clears the menu, then adds one item per preset ratio and checks the one equal to the current
// compression.
void DataPane::FillZoomMenu(vx::ui::HMENU menu) const
{
    while (vx::ui::GetMenuItemCount(menu) > 0)
        vx::ui::DeleteMenu(menu, 0, vx::ui::MF_BYPOSITION);
    for (UINT command = kCmdRatioFirst; command <= kCmdRatioLast; ++command) {
        KEL::Rational ratio;
        ZoomControl::RatioForCommand(command, ratio);
        vx::ui::AppendMenu(
            menu, ratio == mCompression ? vx::ui::MF_CHECKED : 0, command, ZoomControl::FormatRatio(ratio));
    }
}

// ---- Printing and settings ------------------------------------------------------------------------

void DataPane::BeginPrinting()
{
    std::lock_guard lock(Lock());
    optionFlags |= kPanePrint;
    ResetStrips();
}

void DataPane::EndPrinting()
{
    std::lock_guard lock(Lock());
    optionFlags &= ~kPanePrint;
    ResetStrips();
    WsInvalidateAll(false);
}

// The printed area is the plot, optionally cut to rect and never past the latest data. With plot
// left 50, left edge 1000 and latest 1300, it ends at x 350. The clip reaches down to include the
// time scale's row. Strips outside the area are skipped, and the DC state is restored afterwards.
void DataPane::DrawPrintable(vx::ui::DC& dc, DWORD flags, const Rect* rect)
{
    std::lock_guard lock(Lock());
    ReadLatest();
    Rect area { PlotLeft(), mRect.top, PlotLeft() + PlotWidth(), mRect.top + mHeight };
    if (rect)
        area = area.Intersect(*rect);
    // Never past the latest data.
    const std::int64_t latestX = PlotLeft() + (mLatest - LeftEdge());
    area.right = static_cast<int>(std::min<std::int64_t>(area.right, std::max<std::int64_t>(area.left, latestX)));
    if (area.IsEmpty())
        return;
    DrawParams params = ViewParams(flags);
    ResetStrips();
    const int saved = dc.SaveDC();
    const Rect timeRect = mTimeScale->StripRect();
    dc.IntersectClipRect({ area.left, area.top, area.right, std::max(area.bottom, timeRect.bottom) });
    if (mTimeScale->LayoutGrid(dc, params, params.grid))
        mTimeScale->Paint(dc, { area.left, timeRect.top, area.right, timeRect.bottom }, flags, 0xFFu, params);
    for (int i = 0; i < StripCount(); ++i)
        if (!Strip(i)->StripRect().Intersect(area).IsEmpty())
            Strip(i)->Paint(dc, area, flags, 0xFFu, params);
    dc.RestoreDC(saved);
}

// Settings without IChannelDrawSettings are ignored. Display settings may be absent and are passed
// as null. The time scale gets channel -1, and each strip gets its own channel index.
void DataPane::UpdateChannelSettings(IUnknown* settings)
{
    {
        const auto channel = vx::com::Query<IChannelDrawSettings>(settings);
        if (!channel)
            return;
        const auto display = vx::com::Query<IDisplaySettings>(settings);
        std::lock_guard lock(Lock());
        mTimeScale->UpdateSettings(channel.Get(), display.Get(), -1);
        for (int i = 0; i < StripCount(); ++i) {
            Strip(i)->UpdateSettings(channel.Get(), display.Get(), Strip(i)->ChannelIndex());
            Strip(i)->InvalidateAll();
        }
    }
    WsInvalidateAll(false);
}

// ---- Objects, observers ---------------------------------------------------------------------------

void DataPane::AddInteractiveObject(int id, std::shared_ptr<InteractiveObject> object)
{
    mObjects[id] = std::move(object);
}

void DataPane::NotifyObjects(const PaneNotification& n)
{
    // A copy: an object may add or remove objects while it is told.
    for (auto& [id, object] : std::map(mObjects))
        object->Notify(*this, n);
}

namespace {
// The host's recording events, whose message 46 is a request about a strip.
constexpr GUID kHostRecordingEventsType = vx::com::MakeGuid("{3A7D80F0-59D6-11D3-80AE-005004AD3C53}");
// The preview's sampling notification, sent after each of the preview control's buttons.
constexpr GUID kPreviewSamplingType = vx::com::MakeGuid("{F525785A-CA60-4A47-89A3-97D42CBA98E9}");
// The pane's own notifications.
constexpr GUID kPaneNotificationType = vx::com::MakeGuid("{9B1F6E3A-52C7-4D08-A6E4-3C0D8B27F915}");
constexpr DWORD kStripRequestMessage = 46;
} // namespace

// Strip requests and sampling use the event ids of the host's recording events and of the preview.
// Every other kind combines the pane type's host index in the high word with the kind in the low
// word, so index 7 and kind 3 give 0x00070003.
DWORD PaneNotificationId(PaneNotification::Kind kind)
{
    if (kind == PaneNotification::kStripRequest)
        return TypeIdClass<&kHostRecordingEventsType, kStripRequestMessage>::Id();
    if (kind == PaneNotification::kSampling)
        return TypeIdClass<&kPreviewSamplingType, 0>::Id();
    static const WORD type = HostTypeIndex(kPaneNotificationType);
    return (DWORD(type) << 16) | DWORD(kind);
}

HRESULT DataPane::Notify(DWORD eventId, ULONGLONG value)
{
    // Each observer call marks the pane observable so the destructor calls ForgetSubject. Without
    // a registry, these calls return E_FAIL.
    mObservable = true;
    ISubjectRegistry* registry = CAFFrameWork::GetEventHandlerRegistry();
    return registry ? registry->Notify(this, eventId, value) : E_FAIL;
}

HRESULT DataPane::Attach(IObserver* observer)
{
    mObservable = true;
    ISubjectRegistry* registry = CAFFrameWork::GetEventHandlerRegistry();
    return registry ? registry->Attach(this, observer) : E_FAIL;
}

HRESULT DataPane::Detach(IObserver* observer)
{
    mObservable = true;
    ISubjectRegistry* registry = CAFFrameWork::GetEventHandlerRegistry();
    return registry ? registry->Detach(this, observer) : E_FAIL;
}

HRESULT DataPane::AttachForEvent(IObserver* observer, DWORD eventId, LONG flags)
{
    mObservable = true;
    ISubjectRegistry* registry = CAFFrameWork::GetEventHandlerRegistry();
    return registry ? registry->AttachForEvent(this, observer, eventId, flags) : E_FAIL;
}

void DataPane::NotifyObservers(const PaneNotification& n)
{
    // The value is the notification's address, valid only while the call lasts. Nothing is sent
    // until something has made the pane observable.
    if (mObservable)
        Notify(PaneNotificationId(n.kind), reinterpret_cast<std::uintptr_t>(&n));
}

void DataPane::SetStripRequestHandler(int strip, StripRequestHandler handler)
{
    // An empty handler removes the strip's entry.
    if (handler)
        mStripHandlers[strip] = std::move(handler);
    else
        mStripHandlers.erase(strip);
}

void DataPane::StripRequest(int strip, LONG a, LONG b)
{
    // A handler that returns true consumes the request, and observers never hear it.
    if (auto it = mStripHandlers.find(strip); it != mStripHandlers.end() && it->second(strip, a, b))
        return;
    // The strip's channel reference: (index, 0xC0000000) for a channel strip, else none.
    const std::uint32_t channel = strip >= 0 && strip < StripCount() ? static_cast<std::uint32_t>(strip) : 0x80000000u;
    // Strip 2 gives 0xC000000000000002. A strip outside the range puts 0x80000000 in the low half.
    const std::int64_t reference = static_cast<std::int64_t>((std::uint64_t { 0xC0000000u } << 32) | channel);
    NotifyObservers({ PaneNotification::kStripRequest, reference, a, b });
}

void DataPane::ScaleDragged(int channel, DWORD, LONG a, LONG)
{
    NotifyObservers({ PaneNotification::kScaleDragged, channel, a });
}

void DataPane::ScaleSelected(int channel, int scaleNumber, IHostScale*)
{
    NotifyObservers({ PaneNotification::kScaleSelected, channel, scaleNumber });
}

// ---- State ------------------------------------------------------------------------------------

void DataPane::Save(IBinOutStream* stream) const
{
    // The version is written twice, then each object in id order, then each channel strip. Load
    // reads the same order back, so it needs the same objects and strip count.
    stream->WriteInt32(kStateVersion);
    stream->WriteInt32(kStateVersion);
    for (const auto& [id, object] : mObjects)
        object->Save(stream);
    for (int i = 0; i < StripCount(); ++i)
        ChannelStrip(i)->Save(stream);
}

void DataPane::Load(IBinInStream* stream)
{
    ULONG first = 0, second = 0;
    stream->ReadUInt32(&first);
    stream->ReadUInt32(&second);
    // A newer version in either word throws. An older first version reads nothing more and leaves
    // the current state as it is.
    if (first > kStateVersion || second > kStateVersion)
        throw XKEL(kStreamTooNew);
    if (first < kStateVersion)
        return;
    for (auto& [id, object] : mObjects)
        object->Load(stream);
    for (int i = 0; i < StripCount(); ++i)
        ChannelStrip(i)->Load(stream);
}

} // namespace VarnDraw
