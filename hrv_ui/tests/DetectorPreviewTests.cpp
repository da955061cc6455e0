// The detector settings' preview on the stand-in host, headless: the beats it marks over the
// user's selection are the ones the preview detector finds on that stretch when it is run directly
// with the values in the dialog's fields, and they follow each valid change of a field; an invalid
// field leaves the last detection shown. Closing the dialog leaves none of the preview's channels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>

#include "host/caf/CafHost.h"
#include "host/caf/tests/RegisteredFramework.h"
#include "host/childdoc/ChildHostDocument.h"
#include "host/recording/Import.h"
#include "host/tracedraw/TraceHost.h"
#include "hostframework/calcglue/ChannelManager.h"
#include "hostframework/events/ComQuery.h"
#include "hostframework/services/CafFrameWork.h"
#include "hrv/analysis/Detector.h"
#include "hrv_ui/DetectorPreview.h"
#include "hrv_ui/Dialogs.h"
#include "integration/ExtensionChain.h"
#include "tracedraw/Graticule.h"
#include "tracedraw/PaneControls.h"
#include "ui/Bitmap.h"
#include "ui/Clock.h"
#include "ui/Desktop.h"
#include "ui/Dialog.h"
#include "ui/EventLoop.h"
#include "ui/Gdi.h"
#include "ui/MessageQueue.h"
#include "ui/Window.h"

using namespace HRV;
using vx::host::ChildHostDocument;
using vx::host::Recording;
namespace ui = vx::ui;
namespace Item = HRV::ControlId;

namespace {

std::shared_ptr<Recording> Record100()
{
    const char* dir = std::getenv("VX_TEST_DATA");
    const std::filesystem::path data = dir ? dir : VX_TEST_DATA_DIR;
    static const auto recording = std::make_shared<Recording>(vx::host::ImportWfdb(data / "mitdb" / "100.hea", {}));
    return recording;
}

// The preview's selection: 20 s to 32 s of record 100 at 360 Hz.
constexpr std::int32_t kFirst = 7200, kLast = 11520;

// The beats the preview detector finds when it runs by itself on another host document over the
// same recording, with `values` over [first, last).
std::vector<double> DirectBeats(const Settings& values, std::int32_t first = kFirst, std::int32_t last = kLast)
{
    ChildHostDocument other(Record100());
    EXPECT_EQ(vx::integration::InstallExtensionEnumerators(other.Engine(), {}, CAFFrameWork::GetTypeIdRegistry()), 2);
    PreviewDetector detector;
    detector.SetChannelSource(static_cast<IChannelNames*>(&other.Document()));
    DetectorSettings d = DetectorSettingsFrom(values);
    d.mRangeStart = { 0, first };
    d.mRangeEnd = { 0, last };
    EXPECT_TRUE(detector.Update(0xFF000000u, &d));
    std::vector<double> beats;
    for (const FiducialEvent& e : vx::integration::ReadBeats(other.Engine(), detector.StageName(7), 0, first, last))
        beats.push_back(e.mPosition + static_cast<double>(e.mFraction));
    return beats;
}

// What the preview paints: the columns of its beat marks (the centres of their circles), and for
// each trace colour the rows its segments cover.
struct Painted {
    std::vector<int> marks;
    std::map<std::uint32_t, std::pair<int, int>> rows; // colour -> lowest, highest row
};

Painted Paint(VarnDraw::PreviewDataWinWButtons& pane)
{
    auto dc = ui::DC::CreateRecording({ 1200, 400 });
    pane.Paint(*dc, pane.PaneRect());
    Painted painted;
    ui::Point origin {};
    std::uint32_t pen = 0;
    for (const ui::DrawCommand& c : dc->Commands()) {
        if (c.op == ui::DrawCommand::Op::SetViewportOrg)
            origin = c.points.front();
        if (c.op == ui::DrawCommand::Op::SelectPen)
            pen = c.pen.colour.value;
        if (c.op == ui::DrawCommand::Op::Ellipse)
            painted.marks.push_back(origin.x + (c.rect.left + c.rect.right - 1) / 2);
        if (c.op == ui::DrawCommand::Op::PolyPolyline)
            for (ui::Point p : c.points) {
                auto [it, fresh] = painted.rows.try_emplace(pen, p.y, p.y);
                it->second = { std::min(it->second.first, p.y), std::max(it->second.second, p.y) };
            }
    }
    return painted;
}

// The columns where the preview's record source puts `beats` inside the plot.
std::vector<int> ColumnsOf(VarnDraw::PreviewDataWinWButtons& pane, const std::vector<double>& beats, LONG record = 0)
{
    std::vector<int> columns;
    IRecordSource* source = nullptr;
    if (pane.GetRecordSource(&source) != S_OK || !source)
        return columns;
    const int left = pane.ChannelStrip(0)->StripRect().left;
    for (double beat : beats) {
        double x = 0;
        source->SampleToPixel(0x80000000u, record, beat, &x);
        if (x >= 0 && x < pane.PlotWidth())
            columns.push_back(left + static_cast<int>(std::floor(x + 0.5)));
    }
    source->Release();
    return columns;
}

// A click on one button of a strip (the preview's or the trace modes'), as the mouse gives it.
template <class Strip> void ClickButton(Strip* strip, UINT command)
{
    const ui::Rect r = strip->Gadget(static_cast<int>(command))->Bounds();
    const ui::LPARAM at = ui::MAKELPARAM(static_cast<unsigned>(r.left + 2), static_cast<unsigned>(r.top + 2));
    ui::SendMessage(strip->GetHandle(), ui::WM_LBUTTONDOWN, 0, at);
    ui::SendMessage(strip->GetHandle(), ui::WM_LBUTTONUP, 0, at);
    ui::RunUntilIdle();
}

void Type(HWND dialog, int id, const std::wstring& text)
{
    HWND edit = ui::GetDlgItem(dialog, id);
    ui::SetWindowText(edit, L"");
    for (wchar_t c : text)
        ui::SendMessage(edit, ui::WM_CHAR, static_cast<ui::WPARAM>(c), 0);
}

class DetectorPreviewTest : public caf::test::RegisteredFramework {
protected:
    // Runs the detector settings dialog over `host` and hands `use` the dialog and its preview
    // once it shows; the dialog is cancelled afterwards.
    static void WithPreview(ChildHostDocument& host, Settings& settings,
        const std::function<void(HWND, HRVPreviewPane&, VarnDraw::PreviewDataWinWButtons&)>& use)
    {
        bool ran = false;
        AdvancedSettingsDialog* running = nullptr;
        const ui::DialogScript previous = ui::SetDialogScript([&](HWND dialog) {
            ran = true;
            HRVPreviewPane* preview = running ? running->Preview() : nullptr;
            if (preview && preview->Window())
                use(dialog, *preview, *preview->Window());
            else
                ADD_FAILURE() << "the dialog shows no preview";
            ui::SendMessage(dialog, ui::WM_COMMAND, ui::IDCANCEL, 0);
        });
        {
            AdvancedSettingsDialog dialog(nullptr, settings, L"mV", {}, host.Services());
            running = &dialog;
            EXPECT_EQ(dialog.Run(), ui::IDCANCEL);
        }
        ui::SetDialogScript(previous);
        ASSERT_TRUE(ran);
    }
};

} // namespace

TEST_F(DetectorPreviewTest, MarksTheBeatsTheDetectorFindsWithTheFieldsValues)
{
    ChildHostDocument host(Record100());
    ASSERT_EQ(vx::integration::InstallExtensionEnumerators(host.Engine(), {}, CAFFrameWork::GetTypeIdRegistry()), 2);
    host.hasSelection = true;
    host.selectionStart = { kFirst, 0 };
    host.selectionEnd = { kLast, 0 };
    const std::size_t namedBefore = host.NamedChannels().size();

    Settings settings;
    // Each step types into a field; the preview then shows the beats of the values typed so far
    // (an invalid entry changes nothing).
    struct Step {
        const char* what;
        int field;
        const wchar_t* text;
        const wchar_t* name; // the settings field it sets; null for an invalid entry
        const wchar_t* value;
    };
    const Step steps[] = {
        { "as opened", 0, nullptr, nullptr, nullptr },
        { "a minimum period of 1 s", Item::kMinPeriod, L"1000", L"MinPeriod", L"1" },
        { "a window out of range", Item::kWindow, L"50", nullptr, nullptr },
        { "a higher peak", Item::kPeakHeight, L"6", L"MinPeakHeight", L"6" },
        { "the peak as it was", Item::kPeakHeight, L"3", L"MinPeakHeight", L"3" },
    };
    Settings expected;
    expected.CopyFields(settings);
    std::vector<std::size_t> counts;
    WithPreview(host, settings, [&](HWND dialog, HRVPreviewPane& preview, VarnDraw::PreviewDataWinWButtons& pane) {
        // The preview covers the placeholder, shows the selection and marks its beats.
        EXPECT_FALSE(ui::IsWindowVisible(ui::GetDlgItem(dialog, ExtLib::kPreviewPlaceholderId)));
        EXPECT_GT(pane.PlotWidth(), 400);
        EXPECT_EQ(preview.First(), kFirst);
        EXPECT_EQ(preview.Last(), kLast);
        for (const Step& step : steps) {
            SCOPED_TRACE(step.what);
            if (step.text)
                Type(dialog, step.field, step.text);
            if (step.name) {
                ASSERT_TRUE(expected.SetField(step.name, step.value, nullptr));
            }
            const std::vector<double> beats = DirectBeats(expected);
            ASSERT_FALSE(beats.empty());
            const Painted painted = Paint(pane);
            EXPECT_EQ(painted.marks, ColumnsOf(pane, beats));
            counts.push_back(painted.marks.size());
            // Each trace on its own scale over the whole strip: the source over the channel's
            // value range, the stage over -10 .. 10 S.D.
            const int height = pane.ChannelStrip(0)->StripRect().Height();
            const auto source = painted.rows.find(preview.SourceColour());
            const auto stage = painted.rows.find(HRVPreviewPane::kStageColour);
            ASSERT_NE(source, painted.rows.end());
            ASSERT_NE(stage, painted.rows.end());
            EXPECT_GE(source->second.first, 0);
            EXPECT_LE(source->second.second, height + 1);
            EXPECT_GT(source->second.second - source->second.first, height / 4);
            // The stage's quiet values (about 0 S.D. between beats) lie at the strip's middle:
            // its lowest point is a little below it; its peaks reach higher.
            EXPECT_GE(stage->second.second, height / 2);
            EXPECT_LT(stage->second.second, height * 7 / 10);
        }
        // The scales' ranges: the channel's value range from the host, and -10 .. 10 S.D.
        double low = 0, high = 0;
        ASSERT_TRUE(ExtLib::GetChannelValueRange(&host.Document(), 0, low, high));
        const auto rangeOf = [&](int number) {
            vx::hf::DisplayRange range {};
            IHostScale* scale = nullptr;
            if (pane.GetScale(0, number, &scale) == S_OK && scale) {
                if (const auto ranged = vx::hf::Query<IScaleRange>(scale))
                    ranged->GetRange(&range);
                scale->Release();
            }
            return range;
        };
        EXPECT_DOUBLE_EQ(rangeOf(1).bottom, low);
        EXPECT_DOUBLE_EQ(rangeOf(1).top, high);
        EXPECT_DOUBLE_EQ(rangeOf(2).bottom, HRVPreviewPane::kStageBottom);
        EXPECT_DOUBLE_EQ(rangeOf(2).top, HRVPreviewPane::kStageTop);
    });
    // The values changed what was found: a minimum period of 1 s leaves fewer beats.
    ASSERT_EQ(counts.size(), std::size(steps));
    EXPECT_LT(counts[1], counts[0]);
    // Cancel kept the settings; the preview's channels are gone with the dialog.
    EXPECT_EQ(settings.mMinPeriod, Settings().mMinPeriod);
    EXPECT_EQ(host.NamedChannels().size(), namedBefore);
    EXPECT_FALSE(host.Engine().HasChannel(PreviewDetector().StageName(7)));
}

// The preview's Start Sampling plays the host's recording into the preview as if it were being
// sampled: the samples arrive block by block, they are the record's own, and the source trace is
// drawn over them. The detector runs on the sampled data as on the document's: paused, the
// sampled data stays shown with its beats and the detector's stage. While it is sampled the record
// has its own background. Pause stops the arrival and keeps what came, on the pane's background; a start the source
// cannot make shows the source's reason in the host's message box; the document view shows the document's beats again.
TEST_F(DetectorPreviewTest, StartSamplingShowsDataArrivingAndPauseStopsIt)
{
    // The blocks arrive by the event loop's clock, moved on by the test: as many arrive on a slow
    // machine as on a fast one, and waiting for the loop to be idle never meets a block already due.
    ui::ManualClock clock;
    struct RestoreClock {
        ui::Clock* previous;
        ~RestoreClock() { ui::SetClock(previous); }
    } restoreClock { ui::SetClock(&clock) };
    ChildHostDocument host(Record100());
    ASSERT_EQ(vx::integration::InstallExtensionEnumerators(host.Engine(), {}, CAFFrameWork::GetTypeIdRegistry()), 2);
    // No selection: the preview shows the record's first seconds, where the sampling starts.
    const std::int32_t shownLast = static_cast<std::int32_t>(AdvancedSettingsDialog::kDefaultPreviewSeconds * 360);
    std::vector<caf::MessageBoxRequest> shown;
    const caf::MessageBoxHandler previousBox = caf::SetMessageBoxHandler([&](const caf::MessageBoxRequest& r) {
        shown.push_back(r);
        return 1;
    });
    Settings settings;
    WithPreview(host, settings, [&](HWND, HRVPreviewPane& preview, VarnDraw::PreviewDataWinWButtons& pane) {
        auto* control = dynamic_cast<VarnDraw::PreviewControlWin*>(pane.GetPreviewControl());
        ASSERT_NE(control, nullptr);
        ui::RunUntilIdle();
        ASSERT_TRUE(control->ButtonEnabled(VarnDraw::kStateSampling)) << "the host offers a sampling source";
        auto* traceModes = dynamic_cast<VarnDraw::TraceControlWin*>(pane.GetTraceControl());
        ASSERT_NE(traceModes, nullptr);
        const auto press = [&](auto* strip, UINT command) { ClickButton(strip, command); };
        const auto click = [&](UINT command) { press(control, command); };
        // The share of the channel strip's pixels in the background of a record being sampled.
        const auto sampledBackground = [&] {
            const ui::Rect all = pane.PaneRect();
            auto image = ui::Bitmap::Create(all.right, all.bottom);
            ui::DC dc(image);
            pane.Paint(dc, all);
            dc.Flush();
            const ui::Rect strip = pane.ChannelStrip(0)->StripRect();
            int count = 0;
            for (int y = strip.top; y < strip.bottom; ++y)
                for (int x = strip.left; x < strip.right; ++x)
                    count += image->Pixel(x, y) == VarnDraw::GraticuleDrawer::kSampling;
            return static_cast<double>(count) / (strip.Width() * strip.Height());
        };
        const auto arrived = [&]() -> std::int64_t {
            auto* sampled = dynamic_cast<vx::host::HostPaneDocument*>(pane.SamplingDocument());
            if (!sampled || sampled->GetRecording()->RecordCount() == 0)
                return -1;
            return sampled->GetRecording()->records.back().length;
        };

        // The button says what it does once the host's source is there.
        EXPECT_EQ(control->Gadget(VarnDraw::kStateSampling)->Tooltip(), L"Start Sampling");
        click(VarnDraw::kStateSampling);
        EXPECT_EQ(pane.SamplingState(), VarnDraw::kStateSampling);
        ASSERT_NE(pane.SamplingDocument(), nullptr);
        EXPECT_NE(pane.SamplingDocument(), pane.ViewDocument());
        EXPECT_EQ(control->Gadget(VarnDraw::kStateSampling)->Tooltip(), L"Start Sampling");
        ui::RunFor(350);
        const std::int64_t early = arrived();
        ui::RunFor(350);
        const std::int64_t later = arrived();
        EXPECT_GT(early, 0);
        EXPECT_GT(later, early) << "the samples keep arriving";
        EXPECT_GT(pane.LatestExtent(), 0);
        // They are the record's own samples, from its start.
        {
            const auto& sampled = *dynamic_cast<vx::host::HostPaneDocument*>(pane.SamplingDocument())->GetRecording();
            std::vector<float> got(static_cast<std::size_t>(later)), want(got.size());
            sampled.records[0].channels[0].Read(0, got);
            Record100()->records[0].channels[0].Read(0, want);
            EXPECT_EQ(got, want);
        }
        EXPECT_NE(Paint(pane).rows.count(preview.SourceColour()), 0u) << "the source trace is drawn";
        EXPECT_GT(sampledBackground(), 0.5) << "the record being sampled has its own background";
        // Rescaled by the trace-mode buttons while samples keep arriving, it keeps it.
        press(traceModes, VarnDraw::kCmdOverlaid);
        press(traceModes, VarnDraw::kCmdStacked);
        EXPECT_EQ(traceModes->ModeState() & 6u, 2u) << "the stacked button went down";
        ui::RunFor(200);
        EXPECT_GT(sampledBackground(), 0.5) << "still being sampled";
        EXPECT_TRUE(shown.empty());

        ui::RunFor(2300); // a few beats' worth

        click(VarnDraw::kStatePaused);
        EXPECT_EQ(pane.SamplingState(), VarnDraw::kStatePaused);
        const std::int64_t paused = arrived();
        ui::RunFor(400);
        EXPECT_EQ(arrived(), paused) << "nothing arrives while paused";
        EXPECT_NE(pane.SamplingDocument(), nullptr) << "the sampled data stays shown";
        EXPECT_EQ(sampledBackground(), 0.0) << "on the pane's background: nothing is being sampled";
        {
            // The beats found in the sampled data are the record's beats there (the detector may
            // not yet see a beat at the very end of what arrived). The detector looks at the
            // preview's stretch of the record, its first seconds: the user goes back to the start
            // as with the scroll bar's left end, wherever the view followed the newest data to.
            pane.HScroll(vx::ui::SB_LEFT);
            pane.HScroll(vx::ui::SB_ENDSCROLL);
            ui::RunUntilIdle();
            const Painted painted = Paint(pane);
            EXPECT_GE(painted.marks.size(), 2u) << paused << " samples arrived";
            EXPECT_NE(painted.rows.count(HRVPreviewPane::kStageColour), 0u) << "the detector's stage is drawn";
            const std::vector<int> record = ColumnsOf(pane, DirectBeats(settings, 0, shownLast));
            for (int mark : painted.marks)
                EXPECT_TRUE(std::any_of(record.begin(), record.end(), [&](int x) { return std::abs(x - mark) <= 1; }))
                    << "a mark at " << mark << " where the record has no beat";
        }

        // A source left without its document cannot start: its reason in the host's box.
        pane.Source()->Unlink(0, pane.SamplingDocument());
        click(VarnDraw::kStateSampling);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, L"There is no document to sample into.");
        EXPECT_EQ(shown[0].caption, L"Varnex");
        EXPECT_EQ(shown[0].style, 0x2010u);
        EXPECT_EQ(pane.SamplingState(), VarnDraw::kStateSampling);

        click(VarnDraw::kStateDocumentView);
        EXPECT_EQ(pane.SamplingState(), VarnDraw::kStateDocumentView);
        EXPECT_EQ(pane.SamplingDocument(), nullptr);
        EXPECT_EQ(arrived(), -1);
        EXPECT_EQ(sampledBackground(), 0.0);
        EXPECT_EQ(Paint(pane).marks, ColumnsOf(pane, DirectBeats(settings, 0, shownLast)))
            << "the document's beats again";
    });
    caf::SetMessageBoxHandler(previousBox);
}

// Each Start Sampling after a pause samples into a record of its own: the detector marks the beats
// on every stretch sampled, however often the user pauses, and on the whole of each (not only on
// the preview's stretch of the document).
TEST_F(DetectorPreviewTest, SamplingDetectsOnEveryStretchSampledAfterEachPause)
{
    ui::ManualClock clock;
    struct RestoreClock {
        ui::Clock* previous;
        ~RestoreClock() { ui::SetClock(previous); }
    } restoreClock { ui::SetClock(&clock) };
    ChildHostDocument host(Record100());
    ASSERT_EQ(vx::integration::InstallExtensionEnumerators(host.Engine(), {}, CAFFrameWork::GetTypeIdRegistry()), 2);
    Settings settings;
    WithPreview(host, settings, [&](HWND, HRVPreviewPane&, VarnDraw::PreviewDataWinWButtons& pane) {
        auto* control = dynamic_cast<VarnDraw::PreviewControlWin*>(pane.GetPreviewControl());
        ASSERT_NE(control, nullptr);
        ui::RunUntilIdle();
        const auto click = [&](UINT command) { ClickButton(control, command); };
        // Three starts, each followed by a pause: the first, then two after a pause. Each runs
        // longer than the preview's stretch of the document, so beats past its end are sampled too.
        const std::int32_t stretch = static_cast<std::int32_t>(AdvancedSettingsDialog::kDefaultPreviewSeconds * 360);
        for (int start = 0; start < 3; ++start) {
            SCOPED_TRACE("start " + std::to_string(start + 1));
            click(VarnDraw::kStateSampling);
            ASSERT_EQ(pane.SamplingState(), VarnDraw::kStateSampling);
            ui::RunFor(static_cast<int>(AdvancedSettingsDialog::kDefaultPreviewSeconds * 1000) + 4000);
            click(VarnDraw::kStatePaused);
            auto* sampled = dynamic_cast<vx::host::HostPaneDocument*>(pane.SamplingDocument());
            ASSERT_NE(sampled, nullptr);
            const Recording& recording = *sampled->GetRecording();
            ASSERT_EQ(recording.RecordCount(), start + 1) << "each start samples into a record of its own";
            const std::int64_t length = recording.records.back().length;
            ASSERT_GT(length, stretch + 360) << "sampled past the preview's stretch";
            // The last seconds sampled, where the view followed the newest data: every beat the
            // record has there is marked, and no mark is where it has none.
            ui::RunUntilIdle();
            const Painted painted = Paint(pane);
            const std::vector<int> beats = ColumnsOf(
                pane, DirectBeats(settings, 0, static_cast<std::int32_t>(length)), recording.RecordCount() - 1);
            ASSERT_GE(beats.size(), 2u) << length << " samples arrived";
            // The detector may not yet see a beat at the very end of what arrived.
            std::size_t found = 0;
            for (int beat : beats)
                found += std::any_of(
                    painted.marks.begin(), painted.marks.end(), [&](int x) { return std::abs(x - beat) <= 1; });
            EXPECT_GE(found + 1, beats.size()) << "beats of the sampled record without a mark";
            // The last mark, the beat nearest the end of what arrived, is found on data that ends
            // soon after it: it may lie a little off the record's beat there. Every other mark is
            // on a beat of the record.
            const std::vector<int> record = ColumnsOf(
                pane, DirectBeats(settings, 0, static_cast<std::int32_t>(length + 720)), recording.RecordCount() - 1);
            std::vector<int> marks = painted.marks;
            std::sort(marks.begin(), marks.end());
            if (!marks.empty())
                marks.pop_back();
            for (int mark : marks)
                EXPECT_TRUE(std::any_of(record.begin(), record.end(), [&](int x) { return std::abs(x - mark) <= 1; }))
                    << "a mark at " << mark << " where the record has no beat";
        }
        click(VarnDraw::kStateDocumentView);
        EXPECT_EQ(Paint(pane).marks, ColumnsOf(pane, DirectBeats(settings, 0, stretch)))
            << "the document's beats over the preview's stretch again";
    });
}

// The trace buttons over the preview's source trace (the ECG, scale 1) and the detector's stage
// (scale 2), whose range the host computes from the stage's samples: "stack" gives each scale its
// own trace's range, so the stage is drawn whole over most of the strip's height on a range of its
// own; "overlay" gives both scales one range; "source only" draws the ECG without the stage.
TEST_F(DetectorPreviewTest, TraceButtonsStackOverlayAndShowTheSourceAlone)
{
    ChildHostDocument host(Record100());
    ASSERT_EQ(vx::integration::InstallExtensionEnumerators(host.Engine(), {}, CAFFrameWork::GetTypeIdRegistry()), 2);
    Settings settings;
    WithPreview(host, settings, [&](HWND, HRVPreviewPane& preview, VarnDraw::PreviewDataWinWButtons& pane) {
        auto* modes = dynamic_cast<VarnDraw::TraceControlWin*>(pane.GetTraceControl());
        ASSERT_NE(modes, nullptr);
        ui::RunUntilIdle();
        const auto press = [&](UINT command) { ClickButton(modes, command); };
        VarnDraw::ChannelPane* strip = pane.ChannelStrip(0);
        const auto range = [&](int number) {
            const auto scale = vx::com::Ref<IHostScale>::Adopt(number == 1 ? strip->GetScale1() : strip->GetScale2());
            vx::hf::DisplayRange r { 0, 0 };
            if (const auto ranged = vx::com::Query<IScaleRange>(scale.Get()))
                ranged->GetRange(&r);
            return r;
        };
        const ui::Rect rows = strip->StripRect();
        const auto stageRows = [&]() -> std::pair<int, int> {
            const Painted painted = Paint(pane);
            const auto it = painted.rows.find(HRVPreviewPane::kStageColour);
            return it == painted.rows.end() ? std::pair { 0, -1 } : it->second;
        };

        press(VarnDraw::kCmdStacked);
        const vx::hf::DisplayRange ecg = range(1), stage = range(2);
        EXPECT_LT(ecg.bottom, ecg.top);
        EXPECT_LT(stage.bottom, stage.top);
        EXPECT_FALSE(stage.bottom == ecg.bottom && stage.top == ecg.top) << "the stage has a range of its own";
        auto [low, high] = stageRows();
        EXPECT_GE(low, rows.top - 1) << "the stage is not clipped at the top";
        EXPECT_LE(high, rows.bottom + 1);
        EXPECT_GT(high - low, rows.Height() / 2) << "the stage fills its scale";
        EXPECT_NE(Paint(pane).rows.count(preview.SourceColour()), 0u);

        press(VarnDraw::kCmdOverlaid);
        EXPECT_DOUBLE_EQ(range(1).bottom, range(2).bottom);
        EXPECT_DOUBLE_EQ(range(1).top, range(2).top);
        EXPECT_LE(range(1).bottom, std::min(ecg.bottom, stage.bottom) + 1e-9) << "the common range covers both";
        EXPECT_GE(range(1).top, std::max(ecg.top, stage.top) - 1e-9);

        press(VarnDraw::kCmdSourceOnly);
        const Painted alone = Paint(pane);
        EXPECT_NE(alone.rows.count(preview.SourceColour()), 0u) << "the ECG is drawn";
        EXPECT_EQ(alone.rows.count(HRVPreviewPane::kStageColour), 0u) << "the stage is not";
        press(VarnDraw::kCmdSourceOnly);
        EXPECT_NE(Paint(pane).rows.count(HRVPreviewPane::kStageColour), 0u) << "the stage again";
    });
}

// The preview's details as the screen shows them: every beat disc lies whole inside the strip,
// and the strip and its time axis, kept in layers between paints, show what drawing them straight
// onto the screen shows (the labels centred on their ticks in the axis's font, the last one whole).
TEST_F(DetectorPreviewTest, DiscsAndTimeLabelsShowWholeOnTheScreen)
{
    ChildHostDocument host(Record100());
    ASSERT_EQ(vx::integration::InstallExtensionEnumerators(host.Engine(), {}, CAFFrameWork::GetTypeIdRegistry()), 2);
    Settings settings;
    WithPreview(host, settings, [&](HWND, HRVPreviewPane&, VarnDraw::PreviewDataWinWButtons& pane) {
        ui::RunUntilIdle();
        const ui::Rect strip = pane.ChannelStrip(0)->StripRect();
        const ui::Rect axis = pane.TimeStrip()->StripRect();

        // The discs' boxes, where the recording puts them on the pane.
        auto recording = ui::DC::CreateRecording({ 1200, 400 });
        pane.Paint(*recording, pane.PaneRect());
        ui::Point origin {};
        int discs = 0;
        for (const ui::DrawCommand& c : recording->Commands()) {
            if (c.op == ui::DrawCommand::Op::SetViewportOrg)
                origin = c.points.front();
            if (c.op != ui::DrawCommand::Op::Ellipse)
                continue;
            ++discs;
            const ui::Rect box = c.rect.Offset(origin.x, origin.y);
            EXPECT_GE(box.top, strip.top) << "a disc cut at the strip's top";
            EXPECT_LE(box.bottom, strip.bottom);
            EXPECT_EQ(box.Height(), box.Width()) << "a disc drawn whole";
        }
        EXPECT_GE(discs, 8);

        const ui::Rect all = pane.PaneRect();
        const auto paint = [&] {
            ui::BitmapPtr image = ui::Bitmap::Create(all.right, all.bottom);
            ui::DC dc(image);
            pane.Paint(dc, all);
            dc.Flush();
            return image;
        };
        ASSERT_TRUE(pane.IsLayerBuffering());
        const ui::BitmapPtr kept = paint();
        pane.layerBuffering = false;
        pane.SizeChanged(all);
        const ui::BitmapPtr straight = paint();
        pane.layerBuffering = true;
        pane.SizeChanged(all);
        for (const ui::Rect& r : { strip, axis }) {
            int differing = 0, firstX = -1;
            for (int y = r.top; y < r.bottom; ++y)
                for (int x = r.left; x < r.right; ++x)
                    if (kept->Argb(x, y) != straight->Argb(x, y) && differing++ == 0)
                        firstX = x;
            EXPECT_EQ(differing, 0) << "first at x " << firstX << " of " << r.left << " .. " << r.right;
        }
    });
}

// An edit of a detector value draws the preview anew in the mode its trace buttons show, as a user
// goes through them: after 210 (overlay) both scales share the range of both traces, after 209
// (stack) the stage has a range of its own that it fills, after 211 the ECG is drawn alone and
// scale 2 is hidden. Exactly one of 209 and 210 stays down, 211 is down exactly while the ECG is
// drawn alone, and the scales keep their units, "mV" and "S.D.".
TEST_F(DetectorPreviewTest, AnEditKeepsTheTraceButtonsModeAndTheScalesUnits)
{
    ChildHostDocument host(Record100());
    ASSERT_EQ(vx::integration::InstallExtensionEnumerators(host.Engine(), {}, CAFFrameWork::GetTypeIdRegistry()), 2);
    host.hasSelection = true;
    host.selectionStart = { kFirst, 0 };
    host.selectionEnd = { kLast, 0 };
    Settings settings;
    WithPreview(host, settings, [&](HWND dialog, HRVPreviewPane& preview, VarnDraw::PreviewDataWinWButtons& pane) {
        auto* modes = dynamic_cast<VarnDraw::TraceControlWin*>(pane.GetTraceControl());
        ASSERT_NE(modes, nullptr);
        ui::RunUntilIdle();
        const auto press = [&](UINT command) { ClickButton(modes, command); };
        // The buttons whose pressed look shows: 2 for 209, 4 for 210, 8 for 211.
        const auto down = [&] {
            DWORD flags = 0;
            for (const auto& [command, flag] : { std::pair { VarnDraw::kCmdStacked, 2u },
                     std::pair { VarnDraw::kCmdOverlaid, 4u }, std::pair { VarnDraw::kCmdSourceOnly, 8u } })
                flags |= modes->Gadget(static_cast<int>(command))->PressedLook() ? flag : 0u;
            return flags;
        };
        VarnDraw::ChannelPane* strip = pane.ChannelStrip(0);
        const auto scale = [&](int number) {
            return vx::com::Ref<IHostScale>::Adopt(number == 1 ? strip->GetScale1() : strip->GetScale2());
        };
        const auto range = [&](int number) {
            vx::hf::DisplayRange r { 0, 0 };
            static_cast<vx::host::HostScale*>(scale(number).Get())->GetRange(&r);
            return r;
        };
        const auto shown = [&](int number) { return static_cast<vx::host::HostScale*>(scale(number).Get())->Shown(); };
        const auto unit = [&](int number) { return static_cast<vx::host::HostScale*>(scale(number).Get())->Unit(); };
        const int height = strip->StripRect().Height();
        ASSERT_TRUE(scale(1) && scale(2));
        EXPECT_EQ(unit(1), L"mV");
        EXPECT_EQ(unit(2), L"S.D.");
        EXPECT_EQ(down(), 2u) << "stacked as opened";

        struct Step {
            UINT button;
            const wchar_t* window; // typed into the Window field afterwards
            DWORD down;
        };
        const Step steps[] = {
            { VarnDraw::kCmdOverlaid, L"4", 4 },
            { VarnDraw::kCmdSourceOnly, L"5", 4 | 8 },
            { VarnDraw::kCmdSourceOnly, L"4", 4 },
            { VarnDraw::kCmdStacked, L"5", 2 },
            { VarnDraw::kCmdSourceOnly, L"4", 2 | 8 },
            { VarnDraw::kCmdSourceOnly, L"5", 2 },
        };
        int n = 0;
        for (const Step& step : steps) {
            SCOPED_TRACE("step " + std::to_string(++n) + ": button " + std::to_string(step.button));
            press(step.button);
            EXPECT_EQ(down(), step.down);
            // Held, so that a new drawer cannot take its place in memory.
            const vx::com::Ref<VarnDraw::IVarnRecordDrawer> first(strip->Drawer(0));
            Type(dialog, Item::kWindow, step.window);
            ui::RunUntilIdle();
            EXPECT_NE(strip->Drawer(0), first.Get()) << "the edit drew the preview anew";
            EXPECT_EQ(down(), step.down) << "the buttons after the edit";
            EXPECT_EQ(modes->ModeState(), step.down);
            const Painted painted = Paint(pane);
            const auto ecg = painted.rows.find(preview.SourceColour());
            const auto stage = painted.rows.find(HRVPreviewPane::kStageColour);
            ASSERT_NE(ecg, painted.rows.end()) << "the ECG is drawn";
            // On a range of its own it is drawn tall; overlaid on the stage's wider range, flat.
            if (step.down != 4) {
                EXPECT_GT(ecg->second.second - ecg->second.first, height / 4);
            }
            if (step.down & 8) {
                EXPECT_EQ(stage, painted.rows.end()) << "the ECG alone";
                EXPECT_FALSE(shown(2));
            } else {
                ASSERT_NE(stage, painted.rows.end()) << "the stage is drawn";
                EXPECT_TRUE(shown(2));
            }
            if (step.down == 4) {
                EXPECT_DOUBLE_EQ(range(1).bottom, range(2).bottom) << "overlaid: one range";
                EXPECT_DOUBLE_EQ(range(1).top, range(2).top);
            }
            if (step.down == 2) {
                EXPECT_FALSE(range(1).bottom == range(2).bottom && range(1).top == range(2).top);
                EXPECT_FALSE(
                    range(2).bottom == HRVPreviewPane::kStageBottom && range(2).top == HRVPreviewPane::kStageTop)
                    << "stacked: the stage's own range, not the fixed one";
                EXPECT_GT(stage->second.second - stage->second.first, height / 2) << "the stage fills its scale";
            }
            EXPECT_EQ(unit(1), L"mV");
            EXPECT_EQ(unit(2), L"S.D.");
        }
    });
}
