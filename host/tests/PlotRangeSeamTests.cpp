// The six plot views of the real extension, opened by the host in frames of their own over the
// fake web view, while the analysis changes by each way a user changes it: after every change the
// scale ranges each page was last sent, and its full ranges, cover what the page reads of its
// data; a range the user chose by hand stays. And while the host samples, a plot opened before
// sampling sends its page markup no more often than its interval allows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "CounterClock.h"
#include "HrvExtensionTest.h"
#include "com/Ref.h"
#include "foundation/String.h"
#include "host/caf/CafHost.h"
#include "host/caf/Documents.h"
#include "host/caf/PlotStateRegistrar.h"
#include "host/childdoc/ChildHostDocument.h"
#include "host/recording/Import.h"
#include "host/varnex/views/ViewFrames.h"
#include "hostframework/interfaces/DocViewInterfaces.h"
#include "ui/Clock.h"
#include "ui/Controls.h"
#include "ui/Desktop.h"
#include "ui/Dialog.h"
#include "ui/MessageQueue.h"
#include "ui/Messages.h"
#include "ui/Window.h"
#include "webview/FakeWebView.h"

namespace {

using vx::com::Query;
using vx::webview::FakeWebView;
namespace ui = vx::ui;

// The HRV document's commands.
constexpr DWORD kCmdSettings = 1, kCmdAddMarker = 10, kCmdRemoveMarkers = 11, kCmdAllNormal = 13, kCmdOnlineMode = 15,
                kCmdClearAnalysis = 17, kCmdAnalyse = 18;
// The settings dialog's controls: the species presets, the histogram bin width (ms), the normal
// RR range (ms) and the low-frequency band's end (Hz).
constexpr int kPresetList = 110, kBinWidthField = 120, kLFHighField = 139, kRRMinField = 150, kRRMaxField = 151;

std::wstring Take(IKELString* rep)
{
    KEL::String s;
    s.AssignRep(rep);
    return s.ToWString();
}

// What a plot draws its x values against.
enum class XOf {
    Index, // the value's number, from 0
    Steps, // a start and a step, written in the markup as "xdata: [start:step:end]"
    Bins, // bins from a start, a step wide: "bins: [start:step:end]", the last ending a step on
    Source, // values of a source of its own
};

struct Plot {
    const wchar_t* viewClass;
    const char* plotId;
    const char* xData; // XOf::Source only
    const char* yData;
    XOf x;
};

const Plot kPlots[] = {
    { L"HRV Tachogram View", "hrv_tachogram_view", nullptr, "$HRV_Tachogram", XOf::Index },
    { L"HRV Spectrum View", "hrv_spectrum_view", nullptr, "$HRV_Spectrum", XOf::Steps },
    { L"HRV RR Histogram View", "hrv_rr_histogram_view", nullptr, "$HRV_RRHistogram", XOf::Bins },
    { L"HRV Delta RR Histogram View", "hrv_delta_rr_histogram_view", nullptr, "$HRV_DeltaRRHistogram", XOf::Bins },
    { L"HRV Poincare View", "hrv_poincare_view", "$HRV_Poincare_X", "$HRV_Poincare_Y", XOf::Source },
    { L"HRV Classifier View", "hrv_classifier_view", "$HRV_Classifier_X", "$HRV_Classifier_Y", XOf::Source },
};

// The markup scripts a page was sent, in order.
std::vector<std::string> MarkupScripts(const FakeWebView* page)
{
    std::vector<std::string> out;
    for (const std::string& s : page->evaluated)
        if (s.find("etch.make_plot('local'") != std::string::npos)
            out.push_back(s);
    return out;
}

bool IdentifierChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// The number after "name:" in a markup text, where name stands whole (so "xscalemax" is not found
// in "fullrange_xscalemax").
std::optional<double> NumberOf(const std::string& text, const std::string& name)
{
    for (auto at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
        if ((at > 0 && IdentifierChar(text[at - 1])) || at + name.size() >= text.size()
            || text[at + name.size()] != ':')
            continue;
        try {
            return std::stod(text.substr(at + name.size() + 1));
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// "[start:step:end]" after `name` (e.g. "bins: "): start and step.
std::optional<std::pair<double, double>> StepsOf(const std::string& text, const std::string& name)
{
    const auto at = text.find(name + "[");
    if (at == std::string::npos)
        return std::nullopt;
    const auto open = at + name.size() + 1;
    const auto colon = text.find(':', open);
    if (colon == std::string::npos)
        return std::nullopt;
    try {
        return std::make_pair(std::stod(text.substr(open)), std::stod(text.substr(colon + 1)));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Every value a page reads of a data source.
std::vector<double> PageData(FakeWebView* page, const std::string& id)
{
    const std::string call = page->Call("etch_proxy_RequestPixData", nlohmann::json { id, 0, 1, 100000000 }.dump());
    const auto reply = page->ReplyTo(call);
    std::vector<double> values;
    if (!reply)
        return values;
    const auto parsed = nlohmann::json::parse(reply->result, nullptr, false);
    if (parsed.is_object() && parsed.contains("result") && parsed["result"].is_array())
        for (const auto& v : parsed["result"])
            if (v.is_number())
                values.push_back(v.get<double>());
    return values;
}

struct Extent {
    double min = std::numeric_limits<double>::infinity();
    double max = -std::numeric_limits<double>::infinity();
};

Extent ExtentOf(const std::vector<double>& values)
{
    Extent e;
    for (double v : values) {
        e.min = std::min(e.min, v);
        e.max = std::max(e.max, v);
    }
    return e;
}

// Whether [low, high] holds the extent, allowing the markup's six significant digits and the
// page's single-precision values.
bool Covers(double low, double high, const Extent& e)
{
    const auto slack = [](double v) { return 1e-5 * std::max(1.0, std::fabs(v)); };
    return std::min(low, high) <= e.min + slack(e.min) && std::max(low, high) >= e.max - slack(e.max);
}

// What is wrong with the last markup a plot's page was sent against the data the page reads
// (empty: its ranges cover its data). A plot without data has nothing to cover.
std::string WhatDoesNotCover(const Plot& plot, FakeWebView* page)
{
    const std::vector<std::string> scripts = MarkupScripts(page);
    if (scripts.empty())
        return "no markup was sent";
    const std::string& markup = scripts.back();
    if (markup.find(plot.plotId) == std::string::npos)
        return "the last markup is not the plot's";
    const std::vector<double> y = PageData(page, plot.yData);
    if (y.empty())
        return {};
    Extent x;
    switch (plot.x) {
    case XOf::Index:
        x = { 0, static_cast<double>(y.size() - 1) };
        break;
    case XOf::Steps:
    case XOf::Bins: {
        const auto steps = StepsOf(markup, plot.x == XOf::Bins ? "bins: " : "xdata: ");
        if (!steps)
            return "the markup names no steps";
        const double n = static_cast<double>(plot.x == XOf::Bins ? y.size() : y.size() - 1);
        x = { steps->first, steps->first + n * steps->second };
        break;
    }
    case XOf::Source:
        x = ExtentOf(PageData(page, plot.xData));
        break;
    }
    const Extent yExtent = ExtentOf(y);
    std::string wrong;
    for (const char* axis : { "x", "y" }) {
        const Extent& e = axis[0] == 'x' ? x : yExtent;
        const std::string name(axis);
        const std::string range = " the data runs " + std::to_string(e.min) + " to " + std::to_string(e.max) + ";";
        if (markup.find("do_initial_autoscale_" + name + ": false") == std::string::npos)
            wrong += " the " + name + " scale is left to the page;" + range;
        const auto low = NumberOf(markup, name + "scalemin"), high = NumberOf(markup, name + "scalemax");
        if (!low || !high || !Covers(*low, *high, e))
            wrong += " " + name + "scale " + std::to_string(low.value_or(NAN)) + " to "
                + std::to_string(high.value_or(NAN)) + ";" + range;
        const auto fullLow = NumberOf(markup, "fullrange_" + name + "scalemin");
        const auto fullHigh = NumberOf(markup, "fullrange_" + name + "scalemax");
        if (!fullLow || !fullHigh || !Covers(*fullLow, *fullHigh, e))
            wrong += " full range " + std::to_string(fullLow.value_or(NAN)) + " to "
                + std::to_string(fullHigh.value_or(NAN)) + ";" + range;
    }
    return wrong;
}

// The host's frames open views without showing the application's windows.
class PlotRangeSeam : public vx::host::test::HrvExtensionTest {
protected:
    void BeforeLoading() override { caf::SetApplicationFlag(L"kel\\application\\visible", false); }

    // Record 100, or its first `seconds` (whole record when 0).
    static std::shared_ptr<vx::host::Recording> Record100(double seconds = 0)
    {
        auto whole = std::make_shared<vx::host::Recording>(vx::host::ImportWfdb(VX_SAMPLE_RECORD, {}));
        if (seconds <= 0)
            return whole;
        const vx::host::Record& from = whole->records[0];
        auto part = std::make_shared<vx::host::Recording>();
        part->channels = whole->channels;
        const int record = part->AddRecord(from.interval, 0.0);
        const auto length = std::min<std::int64_t>(from.length, std::llround(seconds / from.interval));
        vx::host::Record& to = part->records[static_cast<std::size_t>(record)];
        for (std::size_t c = 0; c < from.channels.size(); ++c) {
            std::vector<float> values(static_cast<std::size_t>(length));
            from.channels[c].Read(0, values);
            to.channels[c].Append(values);
        }
        to.length = length;
        return part;
    }

    DWORD ViewClass(const wchar_t* name) const
    {
        for (IUnknown* c : mClassObjects)
            if (const auto v = Query<IDocViewClass>(c)) {
                IKELString* text = nullptr;
                DWORD id = 0;
                if (SUCCEEDED(v->GetName(&text)) && SUCCEEDED(v->GetClassId(&id)) && Take(text) == name)
                    return id;
            }
        return 0;
    }

    // The six plots opened by the host's frames, each with its page.
    struct Opened {
        std::unique_ptr<varnex::ViewFrames> frames;
        std::vector<FakeWebView*> pages; // in the order of kPlots
    };
    Opened OpenPlots(vx::host::test::OpenedHrvDocument& opened)
    {
        Opened o;
        o.frames = std::make_unique<varnex::ViewFrames>(
            mClassObjects, opened.Document(), static_cast<IHostDocumentData*>(opened.Object()));
        for (const Plot& plot : kPlots) {
            const DWORD id = ViewClass(plot.viewClass);
            EXPECT_NE(id, 0u) << plot.plotId;
            EXPECT_EQ(o.frames->Open(id), S_OK) << plot.plotId;
            o.pages.push_back(mEngine.Last());
        }
        return o;
    }

    // Every open plot's ranges against its data; empty when all cover it.
    static std::string CheckAll(const Opened& o)
    {
        std::string wrong;
        for (std::size_t i = 0; i < o.pages.size(); ++i)
            if (const std::string w = WhatDoesNotCover(kPlots[i], o.pages[i]); !w.empty())
                wrong += std::string("\n  ") + kPlots[i].plotId + ":" + w;
        return wrong;
    }

    vx::webview::FakeEngine mEngine;
};

// The user works the settings dialog: `fill` sets its controls, then OK.
HRESULT ChangeSettings(vx::host::test::OpenedHrvDocument& opened, vx::host::ChildHostDocument& host,
    const std::function<void(ui::HWND)>& fill)
{
    const ui::DialogScript previous = ui::SetDialogScript([&](ui::HWND dialog) {
        if (!ui::GetDlgItem(dialog, kPresetList))
            return;
        fill(dialog);
        ui::SendMessage(dialog, ui::WM_COMMAND, ui::MAKEWPARAM(ui::IDOK, ui::BN_CLICKED),
            reinterpret_cast<ui::LPARAM>(ui::GetDlgItem(dialog, ui::IDOK)));
    });
    host.options.userAnswersDialogs = true;
    const HRESULT hr = opened.Command(kCmdSettings);
    host.options.userAnswersDialogs = false;
    ui::SetDialogScript(previous);
    return hr;
}

void Type(ui::HWND dialog, int id, const std::wstring& text)
{
    ui::HWND field = ui::GetDlgItem(dialog, id);
    ui::SetWindowText(field, L"");
    for (wchar_t c : text)
        ui::SendMessage(field, ui::WM_CHAR, static_cast<ui::WPARAM>(c), 0);
}

} // namespace

// Each way the analysis of record 100 changes, with the plots opened before the analysis they
// start from, and with the plots opened just before the change.
TEST_F(PlotRangeSeam, EveryOpenPlotsRangesCoverItsDataAfterEachReanalysis)
{
    using Route = std::function<void(vx::host::test::OpenedHrvDocument&, vx::host::ChildHostDocument&)>;
    struct Case {
        const char* name;
        Route change;
    };
    const auto command = [](DWORD number) {
        return [number](vx::host::test::OpenedHrvDocument& opened, vx::host::ChildHostDocument&) {
            EXPECT_EQ(opened.Command(number), S_OK);
        };
    };
    const auto settings = [](std::function<void(ui::HWND)> fill) {
        return [fill](vx::host::test::OpenedHrvDocument& opened, vx::host::ChildHostDocument& host) {
            EXPECT_EQ(ChangeSettings(opened, host, fill), S_OK);
        };
    };
    const Case cases[] = {
        { "HRV > Classify all Beats as Normal", command(kCmdAllNormal) },
        { "Settings: a bin width of 10 ms, then of 2 ms",
            [&](vx::host::test::OpenedHrvDocument& opened, vx::host::ChildHostDocument& host) {
                settings([](ui::HWND d) { Type(d, kBinWidthField, L"10"); })(opened, host);
                settings([](ui::HWND d) { Type(d, kBinWidthField, L"2"); })(opened, host);
            } },
        { "Settings: a wider normal RR range", settings([](ui::HWND d) {
             Type(d, kRRMinField, L"400");
             Type(d, kRRMaxField, L"1300");
         }) },
        { "Settings: another low-frequency band", settings([](ui::HWND d) { Type(d, kLFHighField, L"0.2"); }) },
        { "Settings: another species preset", settings([](ui::HWND d) {
             ui::HWND presets = ui::GetDlgItem(d, kPresetList);
             ui::SendMessage(presets, ui::CB_SETCURSEL, 1, 0);
             ui::SendMessage(d, ui::WM_COMMAND, ui::MAKEWPARAM(kPresetList, ui::CBN_SELCHANGE),
                 reinterpret_cast<ui::LPARAM>(presets));
         }) },
        { "HRV > Remove Beat Markers over 10 to 20 s, then Add Beat Marker at 15 s",
            [](vx::host::test::OpenedHrvDocument& opened, vx::host::ChildHostDocument& host) {
                host.hasSelection = true;
                host.selectionIsPoint = false;
                host.selectionStart = { 3600, 0 };
                host.selectionEnd = { 7200, 0 };
                EXPECT_EQ(opened.Command(kCmdRemoveMarkers), S_OK);
                host.selectionIsPoint = true;
                host.selectionStart = { 5400, 0 };
                host.selectionEnd = { 5401, 0 };
                EXPECT_EQ(opened.Command(kCmdAddMarker), S_OK);
                host.hasSelection = false;
                host.selectionIsPoint = false;
            } },
        { "Classify all Beats as Normal, Clear Analysis, then Analyse",
            [](vx::host::test::OpenedHrvDocument& opened, vx::host::ChildHostDocument&) {
                EXPECT_EQ(opened.Command(kCmdAllNormal), S_OK);
                EXPECT_EQ(opened.Command(kCmdClearAnalysis), S_OK);
                EXPECT_EQ(opened.Command(kCmdAnalyse), S_OK);
            } },
    };
    for (const Case& c : cases) {
        for (const bool openedJustBefore : { false, true }) {
            SCOPED_TRACE(std::string(c.name)
                + (openedJustBefore ? ", plots opened just before it" : ", plots open since before the analysis"));
            vx::host::ChildHostDocument host(Record100(), {});
            host.RegisterEnumerators(mClassObjects);
            const auto plotStates = vx::com::Ref<caf::PlotStateRegistrar>::Adopt(new caf::PlotStateRegistrar);
            host.SetPlotStates(plotStates.Get());
            {
                vx::host::test::OpenedHrvDocument opened(host, mFramework->Object());
                ASSERT_TRUE(opened.Open());
                Opened plots;
                host.options.updated = [&plots](DWORD id, DWORD code) {
                    if (plots.frames)
                        plots.frames->DeliverUpdate(id, code);
                };
                if (!openedJustBefore)
                    plots = OpenPlots(opened);
                ASSERT_EQ(opened.Command(kCmdAnalyse), S_OK);
                if (openedJustBefore)
                    plots = OpenPlots(opened);
                ASSERT_EQ(CheckAll(plots), "") << "before the change";
                // What the plots show before the change, to tell that it changed them.
                std::vector<std::string> before;
                for (FakeWebView* page : plots.pages)
                    before.push_back(MarkupScripts(page).back());
                c.change(opened, host);
                EXPECT_EQ(CheckAll(plots), "");
                std::size_t changed = 0;
                for (std::size_t i = 0; i < plots.pages.size(); ++i)
                    changed += MarkupScripts(plots.pages[i]).back() != before[i];
                EXPECT_GT(changed, 0u) << "the change left every plot as it was";
                host.options.updated = nullptr;
                plots.frames.reset();
            }
            host.SetPlotStates(nullptr);
        }
    }
}

// A range the user chose in the plot stays through a change; one the plot fitted follows it.
TEST_F(PlotRangeSeam, ARangeChosenByHandStaysAndAFittedOneFollowsTheData)
{
    vx::host::ChildHostDocument host(Record100(), {});
    host.RegisterEnumerators(mClassObjects);
    const auto plotStates = vx::com::Ref<caf::PlotStateRegistrar>::Adopt(new caf::PlotStateRegistrar);
    host.SetPlotStates(plotStates.Get());
    {
        vx::host::test::OpenedHrvDocument opened(host, mFramework->Object());
        ASSERT_TRUE(opened.Open());
        ASSERT_EQ(opened.Command(kCmdAnalyse), S_OK);
        Opened plots = OpenPlots(opened);
        host.options.updated = [&plots](DWORD id, DWORD code) { plots.frames->DeliverUpdate(id, code); };
        FakeWebView* tachogram = plots.pages[0];
        // The user zooms the tachogram's y scale in by hand (a drag of the scale); its x scale
        // the page fits to the data (the scale menu's auto-scale).
        tachogram->Call("etch_proxy_YScalingChanged", R"(["local", [820, 850, 0]])");
        tachogram->Call("etch_proxy_XScalingChanged", R"(["local", [10, 700, 1]])");
        // Removing the beats of 10 to 20 s changes the intervals.
        host.hasSelection = true;
        host.selectionStart = { 3600, 0 };
        host.selectionEnd = { 7200, 0 };
        ASSERT_EQ(opened.Command(kCmdRemoveMarkers), S_OK);
        host.hasSelection = false;
        const std::string markup = MarkupScripts(tachogram).back();
        EXPECT_EQ(NumberOf(markup, "yscalemin"), 820);
        EXPECT_EQ(NumberOf(markup, "yscalemax"), 850);
        const std::size_t intervals = PageData(tachogram, "$HRV_Tachogram").size();
        ASSERT_GT(intervals, 100u);
        EXPECT_EQ(NumberOf(markup, "xscalemin"), 0);
        EXPECT_EQ(NumberOf(markup, "xscalemax"), static_cast<double>(intervals));
        // The other plots had no range chosen: theirs cover their data.
        plots.pages.erase(plots.pages.begin());
        std::vector<Plot> others(std::begin(kPlots) + 1, std::end(kPlots));
        for (std::size_t i = 0; i < others.size(); ++i)
            EXPECT_EQ(WhatDoesNotCover(others[i], plots.pages[i]), "") << others[i].plotId;
        host.options.updated = nullptr;
        plots.frames.reset();
    }
    host.SetPlotStates(nullptr);
}

// A recording of record 100's first two and a half minutes, analysed; then its first five
// minutes sampled into a new record with the document analysing while it samples, ten seconds a
// block, each block half a second after the one before: the plots opened before sampling (or
// while it runs) send markup no more often than their interval allows while it samples, and
// after sampling every plot's ranges cover its data, which grew.
TEST_F(PlotRangeSeam, WhileSamplingPlotsOpenedBeforeAreThrottledAndAfterwardsTheirRangesCoverTheData)
{
    const auto source = Record100(300);
    constexpr double kBlockSeconds = 10, kSecondsBetweenBlocks = 0.5;
    for (const bool openedWhileSampling : { false, true }) {
        SCOPED_TRACE(openedWhileSampling ? "plots opened while sampling" : "plots opened before sampling");
        vx::host::test::CounterClock counter;
        ui::ManualClock uiClock;
        ui::Clock* previousUiClock = ui::SetClock(&uiClock);
        const auto sampled = Record100(150);
        {
            vx::host::ChildHostDocument host(sampled, {});
            host.RegisterEnumerators(mClassObjects);
            const auto plotStates = vx::com::Ref<caf::PlotStateRegistrar>::Adopt(new caf::PlotStateRegistrar);
            host.SetPlotStates(plotStates.Get());
            {
                vx::host::test::OpenedHrvDocument opened(host, mFramework->Object());
                ASSERT_TRUE(opened.OpenWithoutSession());
                Opened plots;
                // The markups each page had when sampling started and when it ended, and when.
                std::vector<std::size_t> atStart, atEnd;
                double started = 0, ended = 0;
                int blocks = 0;
                const auto count = [&plots] {
                    std::vector<std::size_t> n;
                    for (FakeWebView* page : plots.pages)
                        n.push_back(MarkupScripts(page).size());
                    return n;
                };
                bool sawStart = false, sawEnd = false;
                std::optional<DWORD> changingId;
                host.options.updated = [&](DWORD id, DWORD code) {
                    // The first update the document sends is a change starting: its id is the
                    // analysis-changing message's.
                    if (!changingId)
                        changingId = id;
                    if (id == *changingId && code == 2 && !sawEnd) {
                        sawEnd = true;
                        atEnd = count();
                        ended = counter.Seconds();
                    }
                    if (plots.frames)
                        plots.frames->DeliverUpdate(id, code);
                    if (id == *changingId && code == 0 && !sawStart) {
                        sawStart = true;
                        atStart = count();
                        started = counter.Seconds();
                    }
                };
                ASSERT_EQ(opened.Command(kCmdAnalyse), S_OK);
                if (!openedWhileSampling)
                    plots = OpenPlots(opened);
                const std::size_t analysed
                    = openedWhileSampling ? 0 : PageData(plots.pages[0], "$HRV_Tachogram").size();
                ASSERT_EQ(opened.Command(kCmdOnlineMode), S_OK);
                // Halfway through, what the tachogram's page holds: the intervals sampled so far.
                std::size_t halfway = 0;
                std::vector<std::size_t> atOpen;
                double opened_at = 0;
                host.options.online = [&](std::int32_t, vx::host::ChildHostOptions::OnlineStep step) {
                    if (step != vx::host::ChildHostOptions::OnlineStep::Block)
                        return;
                    ++blocks;
                    counter.Advance(kSecondsBetweenBlocks);
                    if (openedWhileSampling && !plots.frames) {
                        plots = OpenPlots(opened);
                        atOpen = count();
                        opened_at = counter.Seconds();
                    }
                    if (blocks == 8)
                        halfway = PageData(plots.pages[0], "$HRV_Tachogram").size();
                };
                ASSERT_TRUE(host.PlayOnline(*source, 0, kBlockSeconds));
                host.options.online = nullptr;
                ASSERT_GE(blocks, 25);
                ASSERT_TRUE(sawEnd);
                // The plots follow the record while it is sampled: the tachogram already holds
                // intervals of the sampled record halfway through.
                EXPECT_GT(halfway, analysed + 10);
                // The first markup of a change goes at once; after it, one per interval at most
                // (the histograms' 2 s, the other plots' 1 s while sampling), also for a plot
                // opened while sampling.
                ASSERT_TRUE(openedWhileSampling || sawStart);
                const std::vector<std::size_t>& from = openedWhileSampling ? atOpen : atStart;
                const double elapsed = ended - (openedWhileSampling ? opened_at : started);
                ASSERT_EQ(from.size(), plots.pages.size());
                for (std::size_t i = 0; i < plots.pages.size(); ++i) {
                    const double interval = kPlots[i].x == XOf::Bins ? 2.0 : 1.0;
                    const std::size_t sent = atEnd[i] - from[i];
                    EXPECT_LE(sent, 1 + static_cast<std::size_t>(elapsed / interval))
                        << kPlots[i].plotId << ": " << sent << " markups in " << elapsed << " s of sampling";
                    EXPECT_GE(sent, 2u) << kPlots[i].plotId;
                }
                // What the throttle kept back goes out once its interval has passed.
                counter.Advance(3);
                uiClock.Advance(3000);
                ui::MSG msg;
                while (ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_REMOVE))
                    ui::DispatchMessage(&msg);
                // The intervals sampled are plotted with those analysed before.
                EXPECT_GT(PageData(plots.pages[0], "$HRV_Tachogram").size(), analysed + 50);
                EXPECT_EQ(CheckAll(plots), "");
                host.options.updated = nullptr;
                plots.frames.reset();
            }
            host.SetPlotStates(nullptr);
        }
        ui::SetClock(previousUiClock);
    }
}
