/*
 * Keeps one entry per recording comment and draws them through one CommentStripDrawer per channel
 * strip; each drawing stores that strip's sample-to-pixel mapping through Viewed, and Visible
 * rebuilds from those mappings where every marker sits now. Attach subclasses the chart window so
 * that ChartProc hands hovers, left presses and other button presses to Hover, Click and
 * ClosePopup before the chart's own procedure sees them. Clicks, Show and ShowAt all end in Open,
 * which asks the comment for its popup and keeps it with a summary line until ClosePopup drops it.
 * Hit tests and popup placement work only after a strip has been drawn and Attach has given the
 * strip rectangles.
 */
#include "host/varnex/desktop/chart/ChartComments.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "foundation/String.h"
#include "foundation/base/MakeRef.h"
#include "hostframework/comments/CommentPopup.h"
#include "hostframework/comments/Comments.h"
#include "ui/Desktop.h"
#include "ui/Gdi.h"
#include "ui/Input.h"
#include "ui/Window.h"

namespace varnex {

namespace ui = vx::ui;

namespace {

constexpr std::int32_t kDrawOrder = 0x400; // above the traces and the annotation marks
constexpr int kMarkerTop = 3; // the disc's top in the strip
// The host's own comments show their text beside the line.
constexpr DWORD kShowLabel = 1;

// The comments of each chart whose clicks are watched: one chart per main window.
std::map<ui::HWND, ChartComments*>& Watching()
{
    // Keyed by the chart window, so that the static ChartProc, which gets only a window handle,
    // can find its object; the destructor and WM_DESTROY remove the entry.
    static std::map<ui::HWND, ChartComments*> watching;
    return watching;
}

} // namespace

// One recording comment: its record and sample offset, the channel whose strip shows it, and the
// comment object that draws it and opens its popup.
struct ChartComments::Entry {
    int record = 0;
    std::int64_t offset = 0;
    int channel = -1; // -1: every channel
    vx::com::Ref<IVarnComment> comment;
};

// A strip's mapping at its last drawing: offset = firstSample + x * samplesPerPixel over `width`
// pixels; e.g. firstSample 1000 at 2.5 samples per pixel puts offset 1250 at x 100.
struct ChartComments::StripView {
    int channel = 0;
    LONG record = 0;
    double firstSample = 0.0;
    double samplesPerPixel = 1.0;
    int width = 0;
    int dpi = 96;
};

// A marker in view: the strip's channel, the index into mEntries and the disc's point relative to
// the strip; dpi is the strip's drawing resolution, reused for its marker rectangle and hit test.
struct ChartComments::Drawn {
    int channel = 0;
    std::size_t entry = 0;
    ui::Point at; // in the strip
    int dpi = 96;
};

// Draws the comments of one channel's strip in the shown record.
class CommentStripDrawer final : public VarnDraw::DrawerBase {
public:
    CommentStripDrawer(ChartComments& owner, int channel)
        : DrawerBase({ kDrawOrder, channel, 0, VarnDraw::kNoIdentity })
        , mOwner(owner)
        , mChannel(channel)
    {
    }

    // Reports the events kind and 10 pixels on each side.
    HRESULT GetKind(ui::DC*, DWORD* kind, std::int32_t* left, std::int32_t* right) override
    {
        if (kind)
            *kind = VarnDraw::kKindEvents;
        if (left)
            *left = 10;
        if (right)
            *right = 10;
        return S_OK;
    }

    HRESULT Draw(ui::DC* dc, const VarnDraw::DrawParams* p) override
    {
        if (!dc || !p)
            return E_POINTER;
        // A zero, negative or non-finite scale places nothing, so nothing is drawn and no mapping
        // is stored.
        if (!(p->samplesPerPixel > 0) || !std::isfinite(p->samplesPerPixel))
            return S_FALSE;
        const int dpi = dc->GetDeviceCaps(ui::LOGPIXELSY);
        // The mapping is stored before drawing so that later clicks and hovers find the markers
        // exactly where this pass puts them.
        mOwner.Viewed({ mChannel, RecordIndex(), p->firstSample, p->samplesPerPixel, p->strip.Width(), dpi });
        const int bottom = p->strip.Height() - 1;
        for (std::size_t i = 0; i < mOwner.mEntries.size(); ++i) {
            const ChartComments::Entry& e = *mOwner.mEntries[i];
            // Only comments of the record this drawer shows; a channel of -1 appears on every
            // strip.
            if (e.record != RecordIndex() || (e.channel >= 0 && e.channel != mChannel))
                continue;
            const double x = (static_cast<double>(e.offset) - p->firstSample) / p->samplesPerPixel;
            if (x < p->xFrom - 200 || x >= p->xTo + 10)
                continue; // the label reaches left of the line, so a little before the area counts too
            CommentDrawInfo info;
            info.point = { static_cast<int>(std::floor(x)), kMarkerTop };
            info.bottom = bottom;
            info.flags = CommentDrawInfo::kLabel | CommentDrawInfo::kLine;
            e.comment->Draw(dc, nullptr, &info);
        }
        return S_OK;
    }

    HRESULT Clone(DWORD, IVarnRecordDrawer** out) override
    {
        if (!out)
            return E_INVALIDARG;
        return HandOut(vx::com::MakeRef<CommentStripDrawer>(mOwner, mChannel), out);
    }

private:
    ChartComments& mOwner;
    int mChannel;
};

ChartComments::ChartComments(std::shared_ptr<const vx::host::Recording> recording)
    : mRecording(std::move(recording))
{
    // One entry per recording comment, in the recording's order; entry indices stay fixed for the
    // object's life, which Drawn::entry and mHovered rely on.
    for (const vx::host::Comment& c : mRecording->comments) {
        auto e = std::make_unique<Entry>();
        e->record = c.record;
        e->offset = c.position;
        e->channel = c.channel;
        // The comment object gets channel 0 for a whole-record comment, while the entry keeps -1
        // so that drawing puts it on every strip.
        auto comment = vx::com::MakeRef<vx::hf::EventDataComment>(c.record, static_cast<std::int32_t>(c.position),
            static_cast<DWORD>(std::max(c.channel, 0)), nullptr, 0, nullptr);
        comment->SetText(c.text.c_str());
        comment->SetDisplayFlags(kShowLabel);
        e->comment = vx::com::Ref<IVarnComment>(comment.Get());
        mEntries.push_back(std::move(e));
    }
}

ChartComments::~ChartComments()
{
    ClosePopup();
    // The chart's earlier procedure is put back only while this object still holds the window and
    // the window exists; WM_DESTROY clears mChart first.
    if (mChart && ui::IsWindow(mChart) && mChartProc)
        ui::SetWindowLongPtr(mChart, ui::GWLP_WNDPROC, reinterpret_cast<ui::LONG_PTR>(mChartProc));
    std::erase_if(Watching(), [this](const auto& watched) { return watched.second == this; });
}

VarnDraw::IVarnRecordDrawer* ChartComments::MakeDrawer(int channel)
{
    // Detach hands the caller the single reference MakeRef created.
    return vx::com::MakeRef<CommentStripDrawer>(*this, channel).Detach();
}

void ChartComments::Attach(ui::HWND chart, std::function<ui::Rect(int)> stripRect)
{
    mChart = chart;
    mStripRect = std::move(stripRect);
    Watching()[chart] = this;
    // The previous procedure is kept so that ChartProc passes every message on to it.
    mChartProc = reinterpret_cast<ui::WNDPROC>(
        ui::SetWindowLongPtr(chart, ui::GWLP_WNDPROC, reinterpret_cast<ui::LONG_PTR>(&ChartProc)));
}

ui::LRESULT ChartComments::ChartProc(ui::HWND hwnd, UINT message, ui::WPARAM wParam, ui::LPARAM lParam)
{
    const auto watched = Watching().find(hwnd);
    // The mChart check ignores a window this object has already let go of.
    ChartComments* self = watched != Watching().end() && watched->second->mChart == hwnd ? watched->second : nullptr;
    if (self && (message == ui::WM_RBUTTONDOWN || message == ui::WM_MBUTTONDOWN))
        self->ClosePopup();
    // Hover only with no button down, so a drag does not flash markers.
    if (self && message == ui::WM_MOUSEMOVE && (wParam & (ui::MK_LBUTTON | ui::MK_RBUTTON | ui::MK_MBUTTON)) == 0)
        self->Hover({ static_cast<short>(ui::LOWORD(static_cast<std::uintptr_t>(lParam))),
            static_cast<short>(ui::HIWORD(static_cast<std::uintptr_t>(lParam))) });
    if (self && message == ui::WM_LBUTTONDOWN) {
        const ui::Point p { static_cast<short>(ui::LOWORD(static_cast<std::uintptr_t>(lParam))),
            static_cast<short>(ui::HIWORD(static_cast<std::uintptr_t>(lParam))) };
        if (self->Click(p))
            return 0; // the click was the comment's; the chart does not start a selection with it
    }
    // Read before the WM_DESTROY handling so that the chart's own procedure still receives the
    // destroy message.
    const ui::WNDPROC next = self ? self->mChartProc : nullptr;
    if (self && message == ui::WM_DESTROY) {
        self->ClosePopup();
        self->mChart = nullptr;
        Watching().erase(hwnd);
    }
    return next ? ui::CallWindowProc(next, hwnd, message, wParam, lParam)
                : ui::DefWindowProc(hwnd, message, wParam, lParam);
}

void ChartComments::Viewed(const StripView& view)
{
    // One view per channel: a redraw replaces it, and a new channel is appended and the list
    // re-sorted by channel, the order in which Visible and MarkerCentre count markers.
    for (StripView& v : mViews)
        if (v.channel == view.channel) {
            v = view;
            return;
        }
    mViews.push_back(view);
    std::sort(
        mViews.begin(), mViews.end(), [](const StripView& a, const StripView& b) { return a.channel < b.channel; });
}

std::vector<ChartComments::Drawn> ChartComments::Visible() const
{
    std::vector<Drawn> shown;
    for (const StripView& v : mViews) {
        const std::size_t first = shown.size();
        for (std::size_t i = 0; i < mEntries.size(); ++i) {
            const Entry& e = *mEntries[i];
            if (e.record != v.record || (e.channel >= 0 && e.channel != v.channel) || !(v.samplesPerPixel > 0))
                continue;
            // The drawer's pixel mapping, but a marker counts as visible only inside the strip's
            // width, while drawing also paints labels of markers just left of the area.
            const double x = std::floor((static_cast<double>(e.offset) - v.firstSample) / v.samplesPerPixel);
            if (x >= 0 && x < v.width)
                shown.push_back({ v.channel, i, { static_cast<int>(x), kMarkerTop }, v.dpi });
        }
        // Sorted by x within each strip only, so the list runs strip by strip, each left to right.
        std::sort(shown.begin() + static_cast<std::ptrdiff_t>(first), shown.end(),
            [](const Drawn& a, const Drawn& b) { return a.at.x < b.at.x; });
    }
    return shown;
}

namespace {
ui::Rect MarkerOf(IVarnComment* comment, int dpi, ui::Point at)
{
    LONG r[4] {};
    comment->GetMarkerRect(dpi, at.x, at.y, r);
    return { r[0], r[1], r[2], r[3] };
}
} // namespace

bool ChartComments::MarkerCentre(std::size_t index, ui::Point& centre) const
{
    const std::vector<Drawn> shown = Visible();
    if (index >= shown.size() || !mStripRect)
        return false;
    const Drawn& d = shown[index];
    const ui::Rect strip = mStripRect(d.channel);
    // The marker rectangle is relative to the strip, so the strip's top-left is added to reach
    // window coordinates.
    const ui::Rect m = MarkerOf(mEntries[d.entry]->comment.Get(), d.dpi, d.at);
    centre = { strip.left + (m.left + m.right) / 2, strip.top + (m.top + m.bottom) / 2 };
    return true;
}

bool ChartComments::HitMarker(ui::Point point, Drawn& hit) const
{
    if (!mStripRect)
        return false;
    // A 1x1 recording DC whose resolution is set to each marker's drawing dpi, so that the
    // comment's hit test sizes the disc as it was drawn.
    auto probe = ui::DC::CreateRecording({ 1, 1 });
    for (const Drawn& d : Visible()) {
        const ui::Rect strip = mStripRect(d.channel);
        ui::DeviceCaps caps = probe->Caps();
        caps.dpiX = caps.dpiY = d.dpi;
        probe->SetCaps(caps);
        DWORD code = 0;
        const ui::Point local { point.x - strip.left, point.y - strip.top };
        // The first marker in Visible's order that reports a hit wins.
        if (mEntries[d.entry]->comment->HitTest(probe.get(), d.at, local, &code) == S_OK) {
            hit = d;
            return true;
        }
    }
    return false;
}

bool ChartComments::Click(ui::Point point)
{
    // Any click closes an open popup first; with no marker hit it goes on to the chart.
    ClosePopup();
    Drawn d;
    if (!HitMarker(point, d))
        return false;
    const ui::Rect strip = mStripRect(d.channel);
    const Entry& e = *mEntries[d.entry];
    const ui::Rect m = MarkerOf(e.comment.Get(), d.dpi, d.at);
    return Open(e.comment.Get(), { m.left + strip.left, m.top + strip.top, m.right + strip.left, m.bottom + strip.top },
        e.record, e.offset);
}

bool ChartComments::Hover(ui::Point point)
{
    // How long the flash takes, in milliseconds.
    constexpr DWORD kFlashTime = 200;
    Drawn d;
    if (!HitMarker(point, d)) {
        mHovered = -1;
        return false;
    }
    // A marker flashes once, and again only after the mouse has left every marker.
    if (mHovered == static_cast<std::ptrdiff_t>(d.entry))
        return false;
    mHovered = static_cast<std::ptrdiff_t>(d.entry);
    const ui::Rect strip = mStripRect(d.channel);
    return mEntries[d.entry]->comment->Highlight(mChart, { d.at.x + strip.left, d.at.y + strip.top }, kFlashTime)
        == S_OK;
}

bool ChartComments::Show(IVarnComment* comment)
{
    if (!comment)
        return false;
    std::int64_t position = 0;
    comment->GetInfo(&position, nullptr, nullptr, nullptr);
    // The position holds the record in its low 32 bits and the sample offset in its high 32 bits.
    const int record = static_cast<std::int32_t>(position & 0xFFFFFFFF);
    const std::int64_t offset = static_cast<std::int32_t>(position >> 32);
    ClosePopup();
    // On its marker when the chart shows one at that place.
    for (const Drawn& d : Visible()) {
        const Entry& e = *mEntries[d.entry];
        // The first visible marker at that record and offset gives the place.
        if (e.record == record && e.offset == offset && mStripRect) {
            const ui::Rect strip = mStripRect(d.channel);
            const ui::Rect m = MarkerOf(e.comment.Get(), d.dpi, d.at);
            return Open(comment, { m.left + strip.left, m.top + strip.top, m.right + strip.left, m.bottom + strip.top },
                record, offset);
        }
    }
    // Otherwise a 1-pixel rectangle at the middle of the chart's top, or near 0,0 with no chart
    // attached.
    ui::Rect client { 0, 0, 0, 0 };
    if (mChart)
        ui::GetClientRect(mChart, &client);
    const int middle = (client.left + client.right) / 2;
    return Open(comment, { middle, client.top + kMarkerTop, middle + 1, client.top + kMarkerTop + 1 }, record, offset);
}

bool ChartComments::ShowAt(IVarnComment* comment, const ui::Rect& marker)
{
    if (!comment)
        return false;
    std::int64_t position = 0;
    comment->GetInfo(&position, nullptr, nullptr, nullptr);
    ClosePopup();
    const bool opened = Open(
        comment, marker, static_cast<std::int32_t>(position & 0xFFFFFFFF), static_cast<std::int32_t>(position >> 32));
    // Marks the popup as an event's for PopupOnEvent; ClosePopup, which Click and Show call,
    // clears it.
    mPopupOnEvent = opened;
    return opened;
}

bool ChartComments::Open(IVarnComment* comment, const ui::Rect& marker, int record, std::int64_t offset)
{
    // The comment opens its own popup on the marker; the time it shows is the recording's.
    const std::wstring time = TimeText(record, offset);
    CommentDrawInfo info;
    info.point = { (marker.left + marker.right) / 2, marker.top };
    info.timeText = time.c_str();
    vx::com::Ref<ICommentPopupWindow> popup;
    // On failure nothing is kept and the caller gets false.
    if (comment->ShowPopup(mChart, info.point, &info, popup.Put(), &marker) != S_OK || !popup)
        return false;
    mPopup = std::move(popup);
    IKELString* text = nullptr;
    comment->GetInfo(nullptr, nullptr, nullptr, &text);
    KEL::String s;
    s.AssignRep(text);
    // The summary joins the time label and the comment's text.
    mPopupSummary = vx::hf::CommentTimeLabel(time) + L": " + s.ToWString();
    return true;
}

ui::HWND ChartComments::Popup() const
{
    // The popup may be the extension's: its window comes through its interface.
    ui::HWND window = nullptr;
    if (mPopup && mPopup->GetWindow(&window) != S_OK)
        window = nullptr;
    return window;
}

std::wstring ChartComments::PopupSummary() const
{
    return mPopup ? mPopupSummary : std::wstring();
}

void ChartComments::ClosePopup()
{
    mPopupSummary.clear();
    mPopupOnEvent = false;
    mPopup = {};
}

std::wstring ChartComments::TimeText(int record, std::int64_t offset) const
{
    double seconds = 0.0;
    // A record outside the recording gives time zero.
    if (record >= 0 && record < mRecording->RecordCount()) {
        const vx::host::Record& r = mRecording->records[static_cast<std::size_t>(record)];
        seconds = r.startTime + static_cast<double>(offset) * r.interval;
    }
    // Rounded to milliseconds and split into h:m:s.ms, e.g. a 10 s start plus offset 2500 at 0.001
    // s per sample is 12.5 s, 12500 ms, shown as 00:00:12.500; negative times show as zero.
    const long long total = std::llround(std::max(seconds, 0.0) * 1000.0);
    const long long whole = total / 1000;
    const int millis = static_cast<int>(total % 1000);
    wchar_t text[48];
    std::swprintf(text, 48, L"%02lld:%02lld:%02lld.%03d", whole / 3600, (whole / 60) % 60, whole % 60, millis);
    return text;
}

} // namespace varnex
