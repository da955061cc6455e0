#include "host/varnex/desktop/chart/Chart.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cwchar>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "foundation/base/MakeRef.h"
#include "foundation/ui/PlatformHelpers.h"
#include "host/calc/Signal.h"
#include "host/eventdraw/EventDrawClasses.h"
#include "tracedraw/DataWin.h"
#include "tracedraw/EventDrawer.h"
#include "tracedraw/Graticule.h"
#include "tracedraw/TimeScale.h"
#include "tracedraw/TraceDrawer.h"
#include "ui/MessageQueue.h"
#include "ui/Resources.h"
#include "ui/Tooltip.h"
#include "ui/Window.h"

namespace varnex {

namespace ui = vx::ui;

namespace {
// Interactive objects of the chart, in the order they take the mouse and paint.
constexpr int kBeatHintObject = 10, kSelectionObject = 20;
constexpr std::int32_t kEventOrder = 0x300;

// A new drawer of type D made from `args`, given to the strip (which keeps its own reference).
template <class D, class... Args> void Add(VarnDraw::DataPane& pane, int strip, Args&&... args)
{
    const auto drawer = vx::com::MakeRef<D>(std::forward<Args>(args)...);
    pane.AddDrawer(strip, 0, drawer.Get());
}

// The samples of a channel that a channel calculation computes, read through the calculation a
// block at a time; a stretch it has nothing for (before the first beat) is a gap.
class CalculatedSignal final : public vx::calc::BlockSignal {
public:
    CalculatedSignal(vx::host::HostDocument& document, std::uint32_t channel)
        : mDocument(&document)
        , mChannel(channel)
    {
    }
    vx::calc::TimeBase Info(int record) override { return mDocument->Data().RecordInfo(record); }

protected:
    void ComputeBlock(int record, std::int64_t start, std::span<float> out) override
    {
        if (start > 0x7FFFFFFF
            || mDocument->ReadComputedChannel(mChannel, record, static_cast<LONG>(start), out) != S_OK)
            std::fill(out.begin(), out.end(), std::numeric_limits<float>::quiet_NaN());
    }

private:
    const vx::com::Ref<vx::host::HostDocument> mDocument;
    std::uint32_t mChannel;
};

// The range of a calculated channel's values in a record and of its guide lines, with a margin;
// -1 to 1 when it has no value.
vx::hf::DisplayRange ValueRange(
    vx::host::HostDocument& document, std::uint32_t channel, int record, const vx::host::ChannelGuides* guides)
{
    double low = std::numeric_limits<double>::infinity(), high = -low;
    const std::int64_t length = std::min<std::int64_t>(document.Data().RecordInfo(record).length, 0x7FFFFFFF);
    // Long stretches: the calculation reads its beats from the record's start at every call.
    constexpr std::int64_t kStretch = 1 << 20;
    std::vector<float> block;
    for (std::int64_t from = 0; from < length; from += kStretch) {
        block.resize(static_cast<std::size_t>(std::min<std::int64_t>(kStretch, length - from)));
        if (document.ReadComputedChannel(channel, record, static_cast<LONG>(from), block) != S_OK)
            continue;
        for (float v : block)
            if (std::isfinite(v)) {
                low = std::min(low, static_cast<double>(v));
                high = std::max(high, static_cast<double>(v));
            }
    }
    if (guides)
        for (const vx::host::GuideLine& line : guides->lines)
            if (line.shown && std::isfinite(line.value)) {
                low = std::min(low, line.value);
                high = std::max(high, line.value);
            }
    if (!(low <= high))
        return { -1.0, 1.0 };
    const double margin = high > low ? (high - low) * 0.1 : std::max(1.0, std::abs(high) * 0.1);
    return { low - margin, high + margin };
}

// The guide lines' display settings as the graticule reads them: each line (shown, with its
// colour and the band beyond it) and its value with the texts. The band marks what lies outside
// the two lines, so the higher line is the first item (its band reaches up to the top) and the
// lower the second, in whichever order the lines came.
void StoreGuides(vx::host::HostChannelSettings::Channel& channel, const vx::host::ChannelGuides* guides)
{
    channel.guides.clear();
    if (!guides)
        return;
    const bool swapped = guides->lines[1].value > guides->lines[0].value;
    for (LONG item = 1; item <= 2; ++item) {
        const vx::host::GuideLine& line = guides->lines[swapped ? 2 - item : item - 1];
        vx::hf::GuideSetting shown;
        shown.on = (line.shown ? 1 : 0) | (line.shown && guides->band ? 2 : 0);
        shown.colour = line.colour;
        channel.guides[{ vx::hf::kGuideBandSetting, item }] = shown;
        vx::hf::GuideSetting value;
        value.value = line.value;
        std::wcsncpy(value.unit, line.label.c_str(), std::size(value.unit) - 1);
        std::wcsncpy(value.label, line.secondLabel.c_str(), std::size(value.label) - 1);
        channel.guides[{ vx::hf::kGuideLineSetting, item }] = value;
    }
}
} // namespace

struct RecordingChart::Parts {
    vx::com::Ref<vx::host::HostPaneDocument> document;
    // The calculated channels' samples by the pane's channel number, as the panes' record data
    // reads them. The pane numbers the recording's event channels and the analysis's events after
    // the recorded channels, where the host document numbers its named channels: each calculated
    // channel takes a pane number after all of those (see PaneChannel).
    std::shared_ptr<std::map<int, vx::calc::SignalPtr>> calculated
        = std::make_shared<std::map<int, vx::calc::SignalPtr>>();
    std::vector<std::uint32_t> calculatedChannels; // by strip, after the recorded channels' strips
    std::vector<vx::hf::DisplayRange> calculatedRanges; // their scales' ranges
    // The calculated channels' strips take their ranges again (after the strips' heights changed,
    // so that what the graticule places by value lands where the trace does).
    void ApplyCalculatedRanges()
    {
        for (std::size_t i = 0; i < calculatedRanges.size(); ++i)
            if (VarnDraw::ChannelPane* s = window->ChannelStrip(recordedStrips + static_cast<int>(i))) {
                s->SetScaleRange(0, 1, calculatedRanges[i], true, true);
                s->Refresh(0);
            }
    }
    int recordedStrips = 0;
    // The pane's number of the calculated channel shown in the `index`-th calculated strip.
    std::uint32_t PaneChannel(std::size_t index) const
    {
        return document->ComputedChannel() + 1 + static_cast<std::uint32_t>(index);
    }
    vx::com::Ref<vx::host::HostChannelSettings> settings;
    std::unique_ptr<VarnDraw::DataWin<VarnDraw::SimpleDataPane>> window;
    std::vector<vx::com::Ref<VarnDraw::IVarnRecordDrawer>> beatDrawers;
    std::shared_ptr<SelectionObject> selection;
    std::shared_ptr<BeatHintObject> hint;
    std::function<void(const ChartSelection&)> listener;
    ui::HWND tooltip = nullptr;
};

RecordingChart::RecordingChart(ui::HWND parent, const ui::Rect& rect, std::shared_ptr<vx::host::Recording> recording,
    const vx::eventdraw::EventDrawClasses* eventDraw)
    : mParts(std::make_unique<Parts>())
{
    VarnDraw::SetHostScaleFactory(vx::com::MakeRef<vx::host::HostScaleFactory>().Get());

    const int channels = recording->ChannelCount();
    const bool annotated = !recording->eventChannels.empty();
    mParts->recordedStrips = channels;
    mParts->document = vx::com::MakeRef<vx::host::HostPaneDocument>(
        recording, eventDraw, [calculated = mParts->calculated](int channel) -> std::optional<vx::calc::Compiled> {
            const auto it = calculated->find(channel);
            if (it == calculated->end())
                return std::nullopt;
            return vx::calc::Compiled { it->second, nullptr };
        });
    mParts->window = std::make_unique<VarnDraw::DataWin<VarnDraw::SimpleDataPane>>(0u, mParts->document.Get());
    auto& pane = *mParts->window;
    pane.SetStripCount(channels);
    pane.Create(parent, rect);
    for (int c = 0; c < channels; ++c) {
        const auto identity = VarnDraw::MakeIdentity(static_cast<std::uint32_t>(c), 0);
        Add<VarnDraw::GraticuleDrawer>(pane, c, 0, identity, 0, 0, 0xFFFFFF);
        Add<VarnDraw::PolyLineTraceDrawer>(pane, c, 0, identity, 1);
    }
    if (annotated && channels > 0)
        Add<VarnDraw::EventDrawer>(
            pane, 0, kEventOrder, VarnDraw::MakeIdentity(static_cast<std::uint32_t>(channels), 0));
    // The beats are marked on every strip, so that they can be seen against each signal.
    if (eventDraw)
        for (int c = 0; c < channels; ++c) {
            auto beats = vx::com::MakeRef<VarnDraw::EventDrawer>(
                kEventOrder, VarnDraw::MakeIdentity(mParts->document->ComputedChannel(), 0));
            pane.AddDrawer(c, 0, beats.Get());
            mParts->beatDrawers.emplace_back(beats.Get());
        }
    // The scales show each channel's unit, and the range of its samples from the first paint on.
    for (int c = 0; c < channels; ++c) {
        pane.ChannelStrip(c)->UpdateScales(0, recording->RecordCount() - 1);
        pane.ChannelStrip(c)->Refresh(0);
        pane.RequestAutoscale(c, 1);
    }

    mParts->selection = std::make_shared<SelectionObject>([parts = mParts.get()](const ChartSelection& s) {
        // A click on a beat's disc puts the cursor on that beat's own position, not on the
        // pixel's first tick a few samples beside it, so that the beat-mark commands act on the
        // beat the user clicked.
        ChartSelection chosen = s;
        if (!chosen.empty && chosen.point && parts->hint && parts->hint->PressedBeat() >= 0) {
            chosen.start = parts->hint->PressedBeat();
            chosen.end = chosen.start + 1;
            parts->selection->SetSelection(*parts->window, chosen);
        }
        if (parts->listener)
            parts->listener(chosen);
    });
    pane.AddInteractiveObject(kSelectionObject, mParts->selection);
    if (eventDraw) {
        mParts->tooltip = ui::CreateWindowEx(
            ui::WS_EX_TOPMOST, ui::kTooltipClass, L"", ui::WS_POPUP, 0, 0, 0, 0, pane.Handle(), 0, nullptr);
        if (mParts->tooltip) {
            ui::TOOLINFOW tool;
            tool.hwnd = pane.Handle();
            tool.uId = 1;
            ui::SendMessage(mParts->tooltip, ui::TTM_ADDTOOLW, 0, reinterpret_cast<ui::LPARAM>(&tool));
        }
        mParts->hint = std::make_shared<BeatHintObject>(*eventDraw, mParts->document->Computed(), mParts->tooltip);
        pane.AddInteractiveObject(kBeatHintObject, mParts->hint);
    }
    pane.SizeChanged({ 0, 0, rect.Width(), rect.Height() });
}

RecordingChart::~RecordingChart()
{
    if (mParts->tooltip && ui::IsWindow(mParts->tooltip))
        ui::DestroyWindow(mParts->tooltip);
    mParts->window.reset();
    mParts->beatDrawers.clear();
    mParts->document = {};
    mParts->settings = {};
    mParts->calculated->clear();
    VarnDraw::SetHostScaleFactory(nullptr);
}

ui::HWND RecordingChart::Handle() const
{
    return mParts->window->Handle();
}

void RecordingChart::Place(const ui::Rect& rect)
{
    ui::MoveWindow(Handle(), rect.left, rect.top, rect.Width(), rect.Height(), true);
    mParts->ApplyCalculatedRanges();
}

void RecordingChart::AddStripDrawer(int channel, VarnDraw::IVarnRecordDrawer* drawer)
{
    mParts->window->AddDrawer(channel, 0, drawer);
    ui::InvalidateRect(Handle(), nullptr, false);
}

ui::Rect RecordingChart::StripRect(int channel) const
{
    VarnDraw::ChannelPane* strip = mParts->window->ChannelStrip(channel);
    return strip ? strip->StripRect() : ui::Rect {};
}

void RecordingChart::SetBeats(std::shared_ptr<const vx::host::ComputedEvents> beats)
{
    mParts->document->Computed().Set(std::move(beats));
    // The marks are read again from the new snapshot at the next paint.
    for (const auto& d : mParts->beatDrawers) {
        d->ResetIterator();
        d->Refresh(0);
    }
    mParts->window->ResetStrips();
    mParts->window->WsInvalidateAll(false);
}

void RecordingChart::ShowCalculatedChannels(
    vx::host::HostDocument& document, const std::map<std::int32_t, vx::host::ChannelGuides>& guides)
{
    auto& pane = *mParts->window;
    const int recorded = mParts->recordedStrips;
    std::map<int, vx::calc::SignalPtr> signals;
    std::vector<std::uint32_t> shown;
    for (const auto& c : document.ComputedChannels()) {
        signals[static_cast<int>(mParts->PaneChannel(shown.size()))]
            = std::make_shared<CalculatedSignal>(document, c.channel);
        shown.push_back(c.channel);
    }
    // Strips made anew: drawers and scales follow the channels as they are now.
    pane.SetStripCount(recorded);
    *mParts->calculated = signals;
    mParts->calculatedChannels = shown;
    mParts->calculatedRanges.clear();
    pane.SetStripCount(recorded + static_cast<int>(shown.size()));
    if (!mParts->settings) {
        mParts->settings = vx::com::MakeRef<vx::host::HostChannelSettings>();
    }
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const int strip = recorded + static_cast<int>(i);
        const auto identity = VarnDraw::MakeIdentity(mParts->PaneChannel(i), 0);
        Add<VarnDraw::GraticuleDrawer>(pane, strip, 0, identity, 0, 0, 0xFFFFFF);
        // The trace's colour follows the strip's place, not the channel's number: a session opened
        // again makes the channels anew, the calculated ones maybe under other numbers, and each
        // strip keeps the colour it had.
        Add<VarnDraw::PolyLineTraceDrawer>(
            pane, strip, 0, identity, 1, std::optional<ui::Colour>(VarnDraw::ProcessTracePalette().ForChannel(strip)));
        const auto g = guides.find(static_cast<std::int32_t>(shown[i]));
        const vx::host::ChannelGuides* kept = g == guides.end() ? nullptr : &g->second;
        StoreGuides(mParts->settings->At(strip), kept);
        if (VarnDraw::ChannelPane* s = pane.ChannelStrip(strip)) {
            // The unit the guide lines are given in is the channel's.
            if (const auto scale
                = vx::com::Ref<IHostScale>::Adopt(kept && !kept->lines[0].label.empty() ? s->GetScale1() : nullptr))
                scale->SetTransform(s->ScaleFactor(1), 0.0, kept->lines[0].label.c_str());
        }
        mParts->calculatedRanges.push_back(ValueRange(document, shown[i], 0, kept));
    }
    mParts->ApplyCalculatedRanges();
    pane.UpdateChannelSettings(static_cast<IChannelDrawSettings*>(mParts->settings.Get()));
    pane.ResetStrips();
    pane.WsInvalidateAll(false);
}

std::vector<std::uint32_t> RecordingChart::CalculatedChannels() const
{
    return mParts->calculatedChannels;
}

void RecordingChart::SetSelectionListener(std::function<void(const ChartSelection&)> listener)
{
    mParts->listener = std::move(listener);
}

const ChartSelection& RecordingChart::Selection() const
{
    return mParts->selection->Selection();
}

void RecordingChart::SetSelection(const ChartSelection& selection)
{
    mParts->selection->SetSelection(*mParts->window, selection);
}

ui::Rect RecordingChart::SelectionBand() const
{
    return mParts->selection->Band(*mParts->window);
}

std::wstring RecordingChart::Hint() const
{
    return mParts->hint ? mParts->hint->Hint() : std::wstring();
}

ui::Rect RecordingChart::HintPlace() const
{
    ui::Rect r {};
    if (mParts->tooltip && ui::IsWindowVisible(mParts->tooltip))
        ui::GetWindowRect(mParts->tooltip, &r);
    return r;
}

void RecordingChart::HoldHints(std::function<bool()> held)
{
    if (mParts->hint)
        mParts->hint->SetHeld(std::move(held));
}

void RecordingChart::HideHint()
{
    if (mParts->hint)
        mParts->hint->Hide(*mParts->window);
}

bool RecordingChart::BeatPressed(std::int64_t& tick, ui::Rect& marker) const
{
    if (!mParts->hint || mParts->hint->PressedBeat() < 0)
        return false;
    tick = mParts->hint->PressedBeat();
    marker = mParts->hint->PressedMarker();
    return true;
}

bool RecordingChart::RevealBeat(int record, std::int64_t tick, ui::Rect& marker)
{
    auto& pane = *mParts->window;
    vx::com::Ref<IRecordSource> source;
    LONG shown = 0;
    if (SUCCEEDED(pane.GetRecordSource(source.Put())) && source)
        source->GetRecordIndex(&shown);
    const double ratio = pane.Ratio();
    if (record != std::max<LONG>(shown, 0) || !(ratio > 0) || pane.ChannelStripCount() == 0)
        return false;
    // In the middle of the plot unless it is in view already.
    const std::int64_t column = static_cast<std::int64_t>(std::floor(static_cast<double>(tick) / ratio));
    if (column < pane.LeftEdge() + 1 || column >= pane.RightEdge() - 1)
        pane.ScrollToPosition(column, 1);
    ui::UpdateWindow(Handle());
    marker = BeatMarkerRect(pane, 0, XOf(tick));
    return true;
}

void RecordingChart::Follow(int record, vx::host::ChildHostOptions::OnlineStep step)
{
    using Step = vx::host::ChildHostOptions::OnlineStep;
    vx::host::HostPaneDocument& document = *mParts->document.Get();
    switch (step) {
    case Step::Started:
        document.StartSampling(record);
        break;
    case Step::Block:
        document.BlockAdded(record);
        break;
    case Step::Stopped:
        document.StopSampling();
        break;
    }
}

vx::host::HostPaneDocument& RecordingChart::PaneDocument()
{
    return *mParts->document.Get();
}

VarnDraw::DataPane& RecordingChart::Pane()
{
    return *mParts->window;
}

void RecordingChart::Print(vx::ui::DC& dc, const vx::ui::Rect& area, int dpi)
{
    VarnDraw::DataPane& pane = Pane();
    const ui::Rect shown = pane.PaneRect();
    const int plotWidth = pane.PlotWidth();
    vx::com::Ref<IRecordSource> source;
    pane.GetRecordSource(source.Put());
    if (shown.IsEmpty() || area.IsEmpty() || plotWidth <= 0 || !source)
        return;
    // The page keeps the chart's proportions; pens, margins and texts follow the printer's
    // resolution, the strips its pixels.
    const double device = dpi > 0 ? dpi / 96.0 : 1.0;
    const int width = area.Width();
    const int height
        = std::min(area.Height(), static_cast<int>(static_cast<double>(width) * shown.Height() / shown.Width()));
    const int left = static_cast<int>((pane.PlotLeft() - shown.left) * device + 0.5);
    const int right = static_cast<int>((shown.right - pane.PlotLeft() - plotWidth) * device + 0.5);
    const int printWidth = width - left - right;
    if (printWidth <= 0 || height <= 0)
        return;
    LONG record = -1;
    source->GetRecordIndex(&record);

    pane.BeginPrinting();
    // The record source maps samples to the page's columns while the page is drawn.
    const auto columns = vx::com::Query<IPaneRecordSource>(source.Get());
    const KEL::Rational compression = pane.Compression();
    if (columns)
        columns->SetCompression(compression.Numerator() * plotWidth, compression.Denominator() * printWidth);
    {
        VarnDraw::DrawerDataPane page;
        page.SetRecordSource(source.Get());
        page.record = record;
        page.deviceScale = device;
        page.optionFlags = VarnDraw::kPanePrint;
        page.background = pane.background;
        const int x0 = area.left + left;
        // The strips in the pane's order, as copies that draw for output (the grid as real lines),
        // each with scales showing the screen's units and ranges.
        int screenHeight = 0;
        for (int i = 0; i < pane.ChannelStripCount(); ++i)
            screenHeight += pane.ChannelStrip(i)->StripRect().Height();
        auto time = vx::com::MakeRef<VarnDraw::TimeScale>();
        std::vector<vx::com::Ref<VarnDraw::ChannelPane>> strips;
        for (int i = 0; i < pane.ChannelStripCount(); ++i) {
            VarnDraw::ChannelPane& screen = *pane.ChannelStrip(i);
            auto copy = screen.Clone(0x40000000u); // bit 30: copies that draw for output
            page.AddStrip(copy.Get());
            for (std::uint32_t d = 0; d < copy->DrawerCount(); ++d) {
                copy->Drawer(d)->SetSource(0, source.Get());
                if (record != -1)
                    copy->Drawer(d)->SetRecord(record, 0);
            }
            copy->SetLeftMargin(left);
            copy->SetRightMargin(right);
            copy->CreateScales(nullptr, 0);
            for (int number = 1; number <= 2; ++number) {
                const auto from
                    = vx::com::Ref<IHostScale>::Adopt(number == 1 ? screen.GetScale1() : screen.GetScale2());
                const auto to = vx::com::Ref<IHostScale>::Adopt(number == 1 ? copy->GetScale1() : copy->GetScale2());
                if (!from || !to)
                    continue;
                ui::HWND window = nullptr;
                from->GetWindow(&window);
                to->Show(!window || ui::IsWindowVisible(window) ? 1 : 0);
                BSTR unit = nullptr;
                from->GetUnitText(&unit);
                to->SetTransform(copy->ScaleFactor(number), 0.0, unit ? unit : L"");
                SysFreeString(unit);
                vx::hf::DisplayRange range;
                if (const auto r = vx::com::Query<IScaleRange>(from.Get()); r && r->GetRange(&range) == S_OK) {
                    const double factor = copy->ScaleFactor(number);
                    copy->SetScaleRange(0, number, { range.bottom / factor, range.top / factor }, true, true);
                }
            }
            strips.push_back(std::move(copy));
        }
        page.AddStrip(time.Get());
        time->UpdateFont(dc);
        const int timeHeight = time->StripHeight();
        const int stripsHeight = std::max(0, height - timeHeight);
        int top = area.top;
        for (std::size_t i = 0; i < strips.size(); ++i) {
            const int share = pane.ChannelStrip(static_cast<int>(i))->StripRect().Height();
            const int bottom = i + 1 == strips.size() ? area.top + stripsHeight
                                                      : top
                    + (screenHeight > 0 ? static_cast<int>(static_cast<double>(share) * stripsHeight / screenHeight)
                                        : 0);
            strips[i]->SetBounds(printWidth, 0, { x0, top, x0 + printWidth, bottom });
            strips[i]->Refresh(0);
            strips[i]->CreateBackgrounds(0);
            top = bottom;
        }
        time->SetBounds(
            printWidth, 0, { x0, area.top + stripsHeight, x0 + printWidth, area.top + stripsHeight + timeHeight });

        VarnDraw::DrawParams params;
        params.samplesPerPixel = pane.Ratio() * plotWidth / printWidth;
        params.firstSample = pane.SampleOf(static_cast<double>(pane.LeftEdge()));
        double interval = 0;
        if (source->GetSampleInterval(&interval) == S_OK && interval > 0)
            params.secondsPerSample = interval;
        const int saved = dc.SaveDC();
        dc.IntersectClipRect({ area.left, area.top, area.left + width, area.top + height });
        page.PaintAll(dc, params);
        // The amplitude scales beside the strips, in the chart's font at the printer's size.
        const ui::Font font = KEL::CreateDialogFont(dc, 0);
        const ui::Font old = dc.SelectFont(font);
        for (const auto& strip : strips)
            for (int number = 1; number <= 2; ++number)
                if (const auto scale
                    = vx::com::Ref<IHostScale>::Adopt(number == 1 ? strip->GetScale1() : strip->GetScale2()))
                    scale->Paint(&dc, nullptr);
        dc.SelectFont(old);
        dc.RestoreDC(saved);
        while (page.StripCount() > 0)
            page.RemoveLastStrip();
    }
    if (columns)
        columns->SetCompression(compression.Numerator(), compression.Denominator());
    pane.EndPrinting();
}

std::vector<int> RecordingChart::BeatMarksInView() const
{
    std::vector<int> xs;
    const auto beats = mParts->document->Computed().Get();
    auto& pane = *mParts->window;
    vx::com::Ref<IRecordSource> source;
    LONG record = 0;
    if (SUCCEEDED(pane.GetRecordSource(source.Put())) && source)
        source->GetRecordIndex(&record);
    if (!beats || beats->recordSize < sizeof(std::int32_t) || record < 0
        || record >= static_cast<LONG>(beats->records.size()) || !beats->records[static_cast<std::size_t>(record)])
        return xs;
    const std::vector<std::byte>& bytes = *beats->records[static_cast<std::size_t>(record)];
    for (std::size_t at = 0; at + beats->recordSize <= bytes.size(); at += beats->recordSize) {
        std::int32_t tick = 0;
        std::memcpy(&tick, bytes.data() + at, sizeof tick);
        const int x = XOf(tick);
        if (x >= pane.PlotLeft() && x < pane.PlotLeft() + pane.PlotWidth())
            xs.push_back(x);
    }
    return xs;
}

int RecordingChart::XOf(std::int64_t tick) const
{
    return static_cast<int>(std::floor(XOfTick(*mParts->window, static_cast<double>(tick)) + 0.5));
}

} // namespace varnex
