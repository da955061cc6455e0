/*
 * Holds the chart's pane objects for the selection and the beat hints, with helpers that map
 * between window x and record ticks through the pane's plot left, left edge and ratio.
 * SelectionObject turns a left-button drag on a strip into a ChartSelection, captures the mouse
 * while dragging, repaints only the old and new bands and tells its listener once, at release; a
 * selection set from outside is drawn but not reported. BeatHintObject finds the beat disc under
 * the mouse by a binary search over the analysis's fixed-size events, asks the event-draw classes
 * for its hint and keeps the tooltip's single tool on that disc; it also remembers which disc a
 * left press was on. It passes every message on.
 */
#include "host/varnex/desktop/chart/ChartObjects.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "com/Ref.h"
#include "host/eventdraw/EventDrawClasses.h"
#include "tracedraw/EventDrawer.h"
#include "ui/Desktop.h"
#include "ui/Input.h"
#include "ui/MessageQueue.h"
#include "ui/Tooltip.h"
#include "ui/Window.h"

namespace varnex {

namespace ui = vx::ui;

namespace {

// The record the pane shows (the first one while it has no record source).
int ShownRecord(VarnDraw::DataPane& pane)
{
    vx::com::Ref<IRecordSource> source;
    LONG record = 0;
    if (SUCCEEDED(pane.GetRecordSource(source.Put())) && source)
        source->GetRecordIndex(&record);
    // A negative index reads as the first record.
    return std::max<LONG>(record, 0);
}

int ClampToPlot(const VarnDraw::DataPane& pane, int x)
{
    // Positions beyond the plot pin to its edges, so a drag past them ends at the first or last
    // shown column.
    return std::clamp(x, pane.PlotLeft(), pane.PlotLeft() + pane.PlotWidth());
}

} // namespace

std::int64_t TickAt(const VarnDraw::DataPane& pane, int x)
{
    // Window x to column to tick: e.g. plot left 40 and left edge 1000 make x 90 column 1050,
    // which SampleOf turns into a tick, floored and never below zero.
    const std::int64_t column = pane.LeftEdge() + (ClampToPlot(pane, x) - pane.PlotLeft());
    return std::max<std::int64_t>(0, static_cast<std::int64_t>(std::floor(pane.SampleOf(static_cast<double>(column)))));
}

double XOfTick(const VarnDraw::DataPane& pane, double tick)
{
    const double ratio = pane.Ratio();
    // The inverse: tick / ratio is the column, less the left edge plus plot left; e.g. tick 2100
    // at ratio 2, left edge 1000, plot left 40 gives x 90. A ratio of zero or less maps every tick
    // to plot left minus the left edge.
    return pane.PlotLeft() + (ratio > 0 ? tick / ratio : 0.0) - static_cast<double>(pane.LeftEdge());
}

// ---- Selection ---------------------------------------------------------------------------------

bool SelectionObject::OnMouse(VarnDraw::DataPane& pane, UINT message, DWORD, ui::Point point)
{
    switch (message) {
    case ui::WM_LBUTTONDOWN:
        if (pane.HitTest(point) < 0) // the time axis, or outside every strip
            return false;
        mDragging = true;
        mAnchorX = ClampToPlot(pane, point.x);
        mAnchorTick = TickAt(pane, point.x);
        // Capture keeps moves and the release coming while the mouse is outside the window.
        ui::SetCapture(pane.Window());
        Track(pane, point.x);
        return true;
    case ui::WM_MOUSEMOVE:
        if (!mDragging)
            return false;
        Track(pane, point.x);
        return true;
    case ui::WM_LBUTTONUP: {
        if (!mDragging)
            return false;
        mDragging = false;
        if (ui::GetCapture() == pane.Window())
            ui::ReleaseCapture();
        Track(pane, point.x);
        // The listener hears only at release, not during the drag.
        if (mChanged)
            mChanged(mSelection);
        return true;
    }
    default:
        return false;
    }
}

void SelectionObject::Track(VarnDraw::DataPane& pane, int x)
{
    const ui::Rect before = Band(pane);
    const std::int64_t tick = TickAt(pane, x);
    mSelection.empty = false;
    mSelection.record = mSelection.endRecord = ShownRecord(pane);
    // Within kClickSlop pixels of the anchor the drag is a click, a one-tick cursor at the anchor
    // tick; beyond it the range runs from the smaller to the larger tick.
    mSelection.point = std::abs(ClampToPlot(pane, x) - mAnchorX) <= kClickSlop;
    mSelection.start = mSelection.point ? mAnchorTick : std::min(mAnchorTick, tick);
    mSelection.end = mSelection.point ? mAnchorTick + 1 : std::max(mAnchorTick, tick);
    Redraw(pane, before);
}

void SelectionObject::SetSelection(VarnDraw::DataPane& pane, const ChartSelection& selection)
{
    // A selection from outside does not break into the user's drag, and an unchanged one causes no
    // repaint.
    if (mDragging || selection == mSelection)
        return;
    const ui::Rect before = Band(pane);
    mSelection = selection;
    Redraw(pane, before);
}

void SelectionObject::Redraw(VarnDraw::DataPane& pane, const ui::Rect& before)
{
    // The old band and the new one are drawn again (at least a column each for a cursor).
    const ui::Rect after = Band(pane);
    const ui::Rect both = before.IsEmpty() ? after : after.IsEmpty() ? before : before.Union(after);
    if (!both.IsEmpty())
        pane.WsInvalidateRect(both.Inflate(1, 0), false);
}

ui::Rect SelectionObject::Band(const VarnDraw::DataPane& pane) const
{
    if (mSelection.empty || pane.ChannelStripCount() == 0)
        return {};
    const int record = ShownRecord(const_cast<VarnDraw::DataPane&>(pane));
    // Only records from the selection's first to its last have a band.
    if (record < mSelection.record || record > mSelection.endRecord)
        return {};
    const int plotLeft = pane.PlotLeft(), plotRight = pane.PlotLeft() + pane.PlotWidth();
    // A record inside the selection is covered from its start, or to its end.
    const double from = record == mSelection.record ? std::floor(XOfTick(pane, static_cast<double>(mSelection.start)))
                                                    : double(plotLeft) - 1;
    // A cursor is one column wide; a selection ending in this record reaches at least a column
    // past its start, one going on beyond it runs past the plot's right.
    const double to = mSelection.point ? from + 1
        : record == mSelection.endRecord
        ? std::max(from + 1, std::ceil(XOfTick(pane, static_cast<double>(mSelection.end))))
        : double(plotRight) + 1;
    // Only what lies inside the plot area is drawn: a cursor or a selection scrolled off an edge
    // is not drawn there.
    const double left = std::max(from, double(plotLeft)), right = std::min(to, double(plotRight));
    if (!(right > left))
        return {};
    // The band spans from the first strip's top to the last strip's bottom.
    const ui::Rect first = pane.ChannelStrip(0)->StripRect();
    const ui::Rect last = pane.ChannelStrip(pane.ChannelStripCount() - 1)->StripRect();
    return { static_cast<int>(left), first.top, static_cast<int>(right), last.bottom };
}

void SelectionObject::Paint(VarnDraw::DataPane& pane, ui::DC& dc)
{
    const ui::Rect band = Band(pane);
    if (band.IsEmpty())
        return;
    // One opaque pixel of the tint, made once and stretched over the band with kTintAlpha; a
    // cursor, or a failed bitmap, is filled solid instead.
    static const ui::BitmapPtr tint = [] {
        ui::BitmapPtr b = ui::Bitmap::Create(1, 1);
        if (b) {
            b->SetArgb(0, 0, 0xFF000000u | (kTint.Red() << 16) | (kTint.Green() << 8) | kTint.Blue());
            b->MarkDirty();
        }
        return b;
    }();
    if (mSelection.point || !tint)
        dc.FillSolidRect(band, kTint);
    else
        dc.AlphaBlend(band, tint, { 0, 0, 1, 1 }, kTintAlpha, false);
}

// ---- Beat hints ---------------------------------------------------------------------------------

vx::ui::Rect BeatMarkerRect(const VarnDraw::DataPane& pane, int strip, int x)
{
    // The disc's radius at the window's dpi (at least 1): a square of 2r+1 pixels centred on x,
    // starting at the strip's top.
    const int r = VarnDraw::EventDrawer::Radius(std::max(ui::GetDpiForWindow(pane.Window()), 1));
    const int top = pane.ChannelStrip(strip)->StripRect().top;
    return { x - r, top, x + 1 + r, top + 1 + 2 * r };
}

bool BeatHintObject::Find(VarnDraw::DataPane& pane, ui::Point point, Found& found) const
{
    const int strip = pane.HitTest(point);
    const auto beats = mBeats.Get();
    // Needs beats, a strip under the mouse, events large enough for a 32-bit position and a
    // positive ratio.
    if (!beats || strip < 0 || strip >= pane.ChannelStripCount() || beats->recordSize < sizeof(std::int32_t)
        || !(pane.Ratio() > 0))
        return false;
    const int record = ShownRecord(pane);
    if (record >= static_cast<int>(beats->records.size()) || !beats->records[static_cast<std::size_t>(record)])
        return false;
    const std::vector<std::byte>& bytes = *beats->records[static_cast<std::size_t>(record)];
    // Each event is recordSize bytes beginning with its 32-bit tick; a trailing partial event is
    // left out of the count.
    const std::size_t size = beats->recordSize, count = bytes.size() / size;
    // The marks within the circle's radius of the mouse; the nearest one wins.
    const double reach = VarnDraw::EventDrawer::Radius(96) + 1;
    // The tick reach pixels left of the mouse; the search below takes the positions as ascending
    // and finds the first event at or after it.
    const double low = pane.SampleOf(pane.LeftEdge() + (point.x - pane.PlotLeft()) - reach);
    const auto positionAt = [&](std::size_t i) {
        std::int32_t p;
        std::memcpy(&p, bytes.data() + i * size, sizeof p);
        return p;
    };
    std::size_t lo = 0, hi = count;
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (positionAt(mid) < low)
            lo = mid + 1;
        else
            hi = mid;
    }
    double best = reach + 1;
    std::int64_t nearest = -1;
    // Scans right until an event lies more than reach pixels right of the mouse; the smallest
    // distance wins, the earlier event on a tie.
    for (std::size_t i = lo; i < count; ++i) {
        const double distance = XOfTick(pane, positionAt(i)) - point.x;
        if (distance > reach)
            break;
        if (std::abs(distance) <= reach && std::abs(distance) < best) {
            best = std::abs(distance);
            nearest = static_cast<std::int64_t>(i);
        }
    }
    if (nearest < 0)
        return false;
    const std::byte* event = bytes.data() + static_cast<std::size_t>(nearest) * size;
    // A mark whose class gives no hint, or an empty one, counts as none.
    if (mClasses.HintText(beats->type, event, size, found.hint) != S_OK || found.hint.empty())
        return false;
    const std::int32_t position = positionAt(static_cast<std::size_t>(nearest));
    // The marker's x is the tick's x rounded to the nearest pixel.
    const int x = static_cast<int>(std::floor(XOfTick(pane, position) + 0.5));
    found.tick = position;
    found.marker = BeatMarkerRect(pane, strip, x);
    return true;
}

bool BeatHintObject::OnMouse(VarnDraw::DataPane& pane, UINT message, DWORD, ui::Point point)
{
    if (message == ui::WM_LBUTTONDOWN) {
        // Only a press on a beat's disc is a press on the beat: one on its line below places the
        // cursor like anywhere else.
        Found found;
        const bool onDisc = Find(pane, point, found) && found.marker.Contains(point);
        // The press is recorded but not consumed, so the selection still places its cursor.
        mPressedTick = onDisc ? found.tick : -1;
        mPressedMarker = onDisc ? found.marker : ui::Rect {};
        return false;
    }
    if (message != ui::WM_MOUSEMOVE)
        return false;
    // The hint is the disc's: the line below it, or the strip beside it, has none; and none
    // shows beside an open popup, which says more.
    Found found;
    // While the hold answers true, or off a disc, the empty Found clears the hint.
    if ((mHeld && mHeld()) || !Find(pane, point, found) || !found.marker.Contains(point))
        found = Found {};
    // The tooltip is redone only when the disc or its text changes, not on every move.
    if (found.tick != mBeatTick || found.hint != mHint) {
        mBeatTick = found.tick;
        Show(pane, found.hint, found.marker);
    }
    if (mTooltip) {
        ui::MSG msg {};
        msg.hwnd = pane.Window();
        msg.message = message;
        // Each move is relayed to the tooltip, which needs its tool window's mouse messages to
        // show and hide.
        msg.lParam = ui::MAKELPARAM(point.x, point.y);
        ui::SendMessage(mTooltip, ui::TTM_RELAYEVENT, 0, reinterpret_cast<ui::LPARAM>(&msg));
    }
    return false; // the selection also follows the mouse
}

void BeatHintObject::Notify(VarnDraw::DataPane& pane, const VarnDraw::PaneNotification& n)
{
    using K = VarnDraw::PaneNotification;
    // A scroll, a change of compression or record source, or the mouse leaving makes the disc's
    // place stale, so a hint on show goes.
    if ((n.kind == K::kMouseLeave || n.kind == K::kScrolled || n.kind == K::kCompression || n.kind == K::kSource)
        && !mHint.empty())
        Hide(pane);
}

void BeatHintObject::Hide(VarnDraw::DataPane& pane)
{
    mBeatTick = -1;
    Show(pane, L"", {});
}

void BeatHintObject::Show(VarnDraw::DataPane& pane, const std::wstring& text, const ui::Rect& mark)
{
    mHint = text;
    // An empty text also clears the marked rectangle, leaving the tool with no area.
    mMark = text.empty() ? ui::Rect {} : mark;
    if (!mTooltip)
        return;
    // The tool is the hovered mark: a new mark is a new tool for the tooltip, which then waits
    // its initial delay again before it shows the new text.
    ui::SendMessage(mTooltip, ui::TTM_ACTIVATE, 0, 0);
    ui::TOOLINFOW tool;
    tool.hwnd = pane.Window();
    tool.uId = 1;
    tool.text = text;
    tool.rect = text.empty() ? ui::Rect {} : mark;
    ui::SendMessage(mTooltip, ui::TTM_UPDATETIPTEXTW, 0, reinterpret_cast<ui::LPARAM>(&tool));
    ui::SendMessage(mTooltip, ui::TTM_NEWTOOLRECTW, 0, reinterpret_cast<ui::LPARAM>(&tool));
    ui::SendMessage(mTooltip, ui::TTM_ACTIVATE, 1, 0);
}

} // namespace varnex
