// The drawers painted through the recording context and into bitmaps, over the host's record
// source and record data.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "host/caf/tests/RegisteredFramework.h"
#include "host/tracedraw/TraceHost.h"
#include "hostframework/interfaces/EventDrawInterfaces.h"
#include "hostframework/services/CafFrameWork.h"
#include "tracedraw/ChildPane.h"
#include "tracedraw/EventDrawer.h"
#include "tracedraw/Graticule.h"
#include "tracedraw/TimeScale.h"
#include "tracedraw/TraceDrawer.h"

// Fontconfig keeps its font cache for the life of the process (the time labels measure text);
// that memory is the library's, not ours.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

using namespace VarnDraw;
using vx::ui::Colour;
using vx::ui::DrawCommand;
using vx::ui::Point;
using vx::ui::Rect;

namespace {

using Op = DrawCommand::Op;

// One record of `n` samples of a ramp (value = sample mod 100, so -1..1 is crossed nowhere and
// each pixel column has a known min and max), with an event channel.
std::shared_ptr<vx::host::Recording> MakeRecording(
    std::vector<float> values, std::vector<std::pair<int, float>> events = {})
{
    auto r = std::make_shared<vx::host::Recording>();
    r->AddChannel({});
    const int record = r->AddRecord(0.001);
    r->records[record].length = static_cast<int64_t>(values.size());
    r->records[record].channels[0] = vx::host::SampleStore(std::move(values));
    vx::host::EventChannel channel;
    channel.records.resize(1);
    for (auto [position, fraction] : events) {
        vx::host::AnnotationEvent e { position, fraction, 1, 0, 0, 0, 0 };
        const auto* bytes = reinterpret_cast<const std::byte*>(&e);
        channel.records[0].insert(channel.records[0].end(), bytes, bytes + sizeof e);
    }
    r->eventChannels.push_back(channel);
    return r;
}

// A pane with one channel strip of `width` x `height` showing the recording from sample 0 at
// `perPixel` samples per pixel.
struct PaneFixture {
    PaneFixture(std::shared_ptr<vx::host::Recording> recording, int width, int height, double perPixel = 1.0)
        : source(new vx::host::HostRecordSource(recording, 0))
    {
        source->AddRef();
        source->SetView(0.0, perPixel);
        pane.SetRecordSource(source);
        pane.record = 0;
        strip = new ChannelPane(ChannelPaneInit {});
        pane.AddStrip(strip);
        strip->SetBounds(width, 0, { 0, 0, width, height });
        params.samplesPerPixel = perPixel;
        params.secondsPerSample = 0.001;
        params.grid = { 0, 0, 0, 0 };
    }
    ~PaneFixture() { source->Release(); }

    // Adds a drawer the way its creator does: one reference of its own, given back after.
    template <class D> D* Add(D* drawer)
    {
        drawer->AddRef();
        EXPECT_EQ(pane.AddDrawer(0, 0, drawer, 255), S_OK);
        drawer->Release();
        return drawer;
    }

    std::vector<DrawCommand> Record()
    {
        auto dc = vx::ui::DC::CreateRecording({ strip->StripRect().Width(), strip->StripRect().Height() });
        strip->InvalidateAll();
        strip->Paint(*dc, strip->StripRect(), 0, 0xFFu, params);
        return dc->Commands();
    }

    vx::host::HostRecordSource* source;
    DrawerDataPane pane;
    ChannelPane* strip;
    DrawParams params;
};

std::vector<DrawCommand> OfOp(const std::vector<DrawCommand>& commands, Op op)
{
    std::vector<DrawCommand> out;
    for (const auto& c : commands)
        if (c.op == op)
            out.push_back(c);
    return out;
}

std::vector<float> Ramp(int n)
{
    std::vector<float> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        v[static_cast<std::size_t>(i)] = static_cast<float>(i % 100) / 100.0f;
    return v;
}

} // namespace

TEST(DrawOrder, LayersSortStablyAndOutOfRangeOrdersAreRefused)
{
    PaneFixture f(MakeRecording(Ramp(400), { { 10, 0.0f } }), 200, 50);
    auto* events = f.Add(new EventDrawer(0x301, MakeIdentity(1, 0)));
    auto* a = f.Add(new PolyLineTraceDrawer(0, MakeIdentity(0, 0), 1, Colour::Rgb(1, 0, 0)));
    auto* grid = f.Add(new GraticuleDrawer(0, MakeIdentity(0, 0), 0, 0, 0xFFFFFF));
    auto* b = f.Add(new PolyLineTraceDrawer(0, MakeIdentity(0, 0), 1, Colour::Rgb(2, 0, 0)));
    ASSERT_EQ(f.strip->DrawerCount(), 4u);
    EXPECT_EQ(f.strip->Drawer(0), grid);
    EXPECT_EQ(f.strip->Drawer(1), a);
    EXPECT_EQ(f.strip->Drawer(2), b);
    EXPECT_EQ(f.strip->Drawer(3), events);
    EXPECT_EQ(f.strip->Layer(0).first, 0);
    EXPECT_EQ(f.strip->Layer(2).first, 1);
    EXPECT_EQ(f.strip->Layer(2).end, 3);
    EXPECT_EQ(f.strip->Layer(3).first, 3);
    // Each drawer is held by the strip alone once its creator let go.
    EXPECT_EQ(a->RefCount(), 1u);

    vx::hf::DisplayRange range { 0, 1 };
    f.strip->ScaleRangeChanged(1, 0, &range);
    const auto commands = f.Record();
    // Background first, then trace a, trace b, then the event circle.
    std::vector<std::string> sequence;
    for (const auto& c : commands)
        if (c.op == Op::FillRect && sequence.empty())
            sequence.push_back("background");
        else if (c.op == Op::SelectPen
            && (c.pen.colour == Colour::Rgb(1, 0, 0) || c.pen.colour == Colour::Rgb(2, 0, 0)))
            sequence.push_back(c.pen.colour == Colour::Rgb(1, 0, 0) ? "a" : "b");
        else if (c.op == Op::Ellipse)
            sequence.push_back("event");
    EXPECT_EQ(sequence, (std::vector<std::string> { "background", "a", "b", "event" }));

    for (std::int32_t order : { -1, 2048, 4000 }) {
        auto* bad = new EventDrawer(order, MakeIdentity(1, 0));
        bad->AddRef();
        EXPECT_EQ(f.strip->AddDrawer(0, bad, 255), E_INVALIDARG) << order;
        EXPECT_EQ(bad->RefCount(), 1u);
        bad->Release();
    }
    EXPECT_EQ(f.strip->AddDrawer(0, nullptr, 255), E_INVALIDARG);

    int left = 0, right = 0;
    f.strip->Margins(0x300, 0x400, nullptr, left, right);
    EXPECT_EQ(left, 10);
    EXPECT_EQ(right, 10);
    f.strip->RemoveDrawers(kKindTrace, kNoIdentity);
    ASSERT_EQ(f.strip->DrawerCount(), 2u);
    EXPECT_EQ(f.strip->Drawer(0), grid);
    EXPECT_EQ(f.strip->Drawer(1), events);
}

TEST(Drawers, ClonesComeWithOneReferenceAndSourceIdsFallBack)
{
    auto* trace = new PolyLineTraceDrawer(0, MakeIdentity(3, 7), 1);
    trace->AddRef();
    std::int64_t id = 0;
    trace->GetSourceId(&id);
    EXPECT_EQ(id, MakeIdentity(3, 7));
    IVarnRecordDrawer* copy = nullptr;
    ASSERT_EQ(trace->Clone(0, &copy), S_OK);
    EXPECT_EQ(static_cast<PolyLineTraceDrawer*>(copy)->RefCount(), 1u);
    EXPECT_EQ(static_cast<PolyLineTraceDrawer*>(copy)->TraceColour(), trace->TraceColour());
    EXPECT_EQ(trace->Clone(0, nullptr), E_INVALIDARG);
    copy->Release();
    trace->Release();

    TimeScale scale;
    ASSERT_EQ(scale.DrawerCount(), 1u);
    EXPECT_EQ(scale.LabelDrawer()->RefCount(), 1u);
    scale.RemoveDrawers(0, kNoIdentity); // the label drawer comes back
    EXPECT_EQ(scale.DrawerCount(), 1u);
}

TEST(DataPane, DrawersNeverCallAPaneThatWent)
{
    auto* strip = new ChannelPane(ChannelPaneInit {});
    strip->AddRef();
    auto* trace = new PolyLineTraceDrawer(0, MakeIdentity(0, 0), 1);
    trace->AddRef();
    {
        DrawerDataPane pane;
        pane.AddStrip(strip);
        ASSERT_EQ(pane.AddDrawer(0, 0, trace, 255), S_OK);
        EXPECT_EQ(trace->DataPane(), &pane);
    }
    EXPECT_EQ(trace->DataPane(), nullptr);
    EXPECT_EQ(strip->DataPane(), nullptr);
    // Drawing without the pane is safe.
    auto dc = vx::ui::DC::CreateRecording({ 10, 10 });
    DrawParams p;
    p.xTo = 10;
    trace->Draw(dc.get(), &p);
    trace->Release();
    strip->Release();
}

TEST(DataPane, PerStripQueriesAndBackgroundColours)
{
    DrawerDataPane pane;
    pane.AddStrip(new ChannelPane(ChannelPaneInit {}));
    std::int64_t id = 0;
    std::int32_t width = 0;
    IUnknown* scale = nullptr;
    EXPECT_EQ(pane.GetScaleIdentity(1, &id), E_INVALIDARG);
    EXPECT_EQ(pane.GetStripWidth(1, &width), E_INVALIDARG);
    EXPECT_EQ(pane.GetScaleObject(1, 1, &scale), E_INVALIDARG);
    EXPECT_EQ(pane.QueryStripDrawing(1, nullptr), E_INVALIDARG);
    EXPECT_EQ(pane.GetStripWidth(0, &width), S_OK);
    EXPECT_EQ(pane.SetBlend(0, 8, 128), E_INVALIDARG);
    ASSERT_EQ(pane.SetBlend(0, 5, 128), S_OK);
    EXPECT_EQ(pane.Strip(0)->Layer(5).flags & kLayerOpaque, 0u);

    DWORD out = 0;
    pane.background = 0xFFFFFF;
    pane.TraceColourForBackground(0x123456, &out);
    EXPECT_EQ(out, 0x123456u);
    pane.background = 0;
    pane.TraceColourForBackground(0, &out);
    EXPECT_EQ(out, 0xFFFFFFu);
    pane.GetBackgroundColour(&out);
    EXPECT_EQ(out, 0u);
    pane.optionFlags = 1u << 23;
    pane.GetBackgroundColour(&out);
    EXPECT_EQ(out, 0xFFFFFFu); // print mode: white paper
    WORD print = 0;
    pane.GetPrintMode(&print);
    EXPECT_EQ(print, 0xFFFF);
}

TEST(Graticule, TimeGridColumnsRoundHalfUpAndBadSpacingsDrawNothing)
{
    PaneFixture f(MakeRecording(Ramp(400)), 60, 40);
    f.Add(new GraticuleDrawer(0, MakeIdentity(0, 0), 0, 0, 0xFFFFFF));
    f.params.grid = { 0.0, 0.0, 12.5, 4 };
    auto columns = [&] {
        std::vector<int> xs;
        for (const auto& c : OfOp(f.Record(), Op::Blit))
            xs.push_back(c.rect.left);
        return xs;
    };
    // Minor lines at 0, 12.5, 25, 37.5, 50; major lines at 0 and 50.
    EXPECT_EQ(columns(), (std::vector<int> { 0, 13, 25, 38, 50, 0, 50 }));
    for (double spacing : { 0.0, -12.5, std::nan("") }) {
        f.params.grid = { 0.0, 0.0, spacing, 4 };
        EXPECT_TRUE(columns().empty()) << spacing;
    }
    f.params.grid = { 0.0, 0.0, 12.5, 0 }; // no major lines
    EXPECT_EQ(columns().size(), 5u);
}

TEST(Graticule, GridRowsValidRangeAndGuideLines)
{
    PaneFixture f(MakeRecording(Ramp(400)), 40, 100);
    auto* grid = f.Add(new GraticuleDrawer(0, MakeIdentity(0, 0), 0, 0, 0xFFFFFF));
    auto* scale = new vx::host::HostScale(nullptr, 0, 0, 0, 1);
    scale->AddRef();
    vx::hf::DisplayRange range { -1, 1 };
    scale->SetRange(&range);
    scale->SetValidRange({ -0.5, 3.0 }); // the top maps above the strip: no fill there
    grid->SetScaleRange(1, 0, &range, static_cast<IHostScale*>(scale));
    scale->Release();
    std::vector<std::pair<int, int>> majors;
    for (auto row : grid->GridRows())
        if (row.second == 2)
            majors.push_back(row);
    EXPECT_EQ(majors, (std::vector<std::pair<int, int>> { { 100, 2 }, { 75, 2 }, { 50, 2 }, { 25, 2 }, { 0, 2 } }));
    std::vector<Rect> outOfRange;
    for (const auto& c : OfOp(f.Record(), Op::FillRect))
        if (c.brush.colour == GraticuleDrawer::kOutOfRange)
            outOfRange.push_back(c.rect);
    EXPECT_EQ(outOfRange, (std::vector<Rect> { { 0, 75, 40, 100 } }));
    // The major rows are stamped across the strip; the rows between them stay background.
    {
        auto bitmap = vx::ui::Bitmap::Create(40, 100);
        vx::ui::DC dc(bitmap);
        f.strip->InvalidateAll();
        f.strip->Paint(dc, f.strip->StripRect(), 0, 0xFFu, f.params);
        dc.Flush();
        EXPECT_NE(bitmap->Pixel(5, 50), Colour { 0xFFFFFF });
        EXPECT_EQ(bitmap->Pixel(35, 50), bitmap->Pixel(5, 50));
        EXPECT_EQ(bitmap->Pixel(5, 52), Colour { 0xFFFFFF });
    }

    // Guide lines: a finite one is drawn (clamped to 16000), a NaN one gives no line and no band.
    auto* settings = static_cast<GraticuleSettings*>(grid->GetSettings());
    settings->flags = 32 | 1 | 64 | 2 | 4 | 8;
    settings->guideValue[0] = -1e9;
    settings->guideValue[1] = std::nan("");
    settings->bandColour[2] = 0x010203;
    const auto commands = f.Record();
    std::vector<int> rows;
    for (const auto& c : OfOp(commands, Op::MoveTo))
        rows.push_back(c.points[0].y);
    EXPECT_EQ(rows, (std::vector<int> { 16000 }));
    for (const auto& c : OfOp(commands, Op::FillRect))
        EXPECT_NE(c.brush.colour.value, settings->bandColour[2]);
}

TEST(Graticule, MetafileCloneDrawsDottedLinesAndNoBackground)
{
    PaneFixture f(MakeRecording(Ramp(400)), 60, 40);
    auto* grid = new GraticuleDrawer(0, MakeIdentity(0, 0), 0, 0, 0xFFFFFF);
    grid->AddRef();
    IVarnRecordDrawer* metafile = nullptr;
    ASSERT_EQ(grid->Clone(0x40000000u, &metafile), S_OK);
    grid->Release();
    f.pane.AddDrawer(0, 0, metafile, 255);
    metafile->Release();
    f.params.grid = { 5.0, 5.0, 10.0, 5 };
    const auto commands = f.Record();
    EXPECT_TRUE(OfOp(commands, Op::FillRect).empty());
    EXPECT_TRUE(OfOp(commands, Op::Blit).empty());
    std::vector<int> xs;
    for (const auto& c : OfOp(commands, Op::MoveTo))
        xs.push_back(c.points[0].x);
    EXPECT_EQ(xs, (std::vector<int> { 5, 15, 25, 35, 45, 55, 5, 55 }));
}

TEST(TraceDrawer, DrawsTheMinMaxRunsInBatchesAndStopsWhereTheDataEnds)
{
    // 3000 samples at 10 per pixel: 300 columns, drawn in batches of 128 segments.
    PaneFixture f(MakeRecording(Ramp(3000)), 300, 100, 10.0);
    auto* trace = f.Add(new PolyLineTraceDrawer(0, MakeIdentity(0, 0), 1, Colour::Rgb(0, 0, 255)));
    vx::hf::DisplayRange range { 0, 1 };
    f.strip->ScaleRangeChanged(1, 0, &range);
    auto lines = OfOp(f.Record(), Op::PolyPolyline);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].points.size(), 256u);
    EXPECT_EQ(lines[2].points.size(), 88u);
    EXPECT_EQ(trace->LastColumns(), 300);
    // Column 3 holds samples 30..39 (0.30..0.39): rows 61..70, joined to column 2's last (0.29 -> 71).
    EXPECT_EQ(lines[0].points[6], (Point { 3, 61 }));
    EXPECT_EQ(lines[0].points[7], (Point { 3, 72 }));
    EXPECT_FALSE(trace->HoldsIterator()); // one-shot drawing

    // A record that ends after 100 columns stops after the first, short batch.
    PaneFixture g(MakeRecording(Ramp(1000)), 300, 100, 10.0);
    auto* shortTrace = g.Add(new PolyLineTraceDrawer(0, MakeIdentity(0, 0), 1));
    g.strip->ScaleRangeChanged(1, 0, &range);
    lines = OfOp(g.Record(), Op::PolyPolyline);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].points.size(), 200u);
    EXPECT_EQ(shortTrace->LastColumns(), 100);

    // A scale range for the other scale is not the drawer's.
    vx::hf::DisplayRange other { -5, 5 };
    EXPECT_EQ(trace->SetScaleRange(2, 0, &other, nullptr), S_FALSE);
}

TEST(TraceDrawer, PaletteAndLightenedStyle)
{
    const TracePalette twelve = SelectTraceColourTable(8, false);
    PolyLineTraceDrawer thirteen(0, MakeIdentity(13, 0), 1, {}, kNoIdentity, twelve);
    EXPECT_EQ(thirteen.TraceColour(), Colour::Rgb(0, 0, 255)); // P[O[1] mod 12]
    PolyLineTraceDrawer negative(0, MakeIdentity(static_cast<std::uint32_t>(-1), 0), 1, {}, kNoIdentity, twelve);
    EXPECT_EQ(negative.TraceColour(), Colour::Rgb(0, 255, 255)); // entry 11, not a read before the table
    EXPECT_EQ(SelectTraceColourTable(32, false).count, 18);
    EXPECT_EQ(SelectTraceColourTable(32, false).ForChannel(1), Colour::Rgb(0, 64, 255));
    EXPECT_EQ(SelectTraceColourTable(24, true).count, 20);

    auto rec = MakeRecording(Ramp(10));
    auto* source = new vx::host::HostRecordSource(rec, 0, true);
    source->AddRef();
    auto* trace = new PolyLineTraceDrawer(0, MakeIdentity(0, 0), 1, Colour::Rgb(200, 10, 10));
    trace->AddRef();
    trace->SetSource(0, source);
    vx::host::HostChannelSettings settings;
    settings.AddRef();
    settings.At(0).traceStyle = 1;
    trace->UpdateSettings(static_cast<IChannelDrawSettings*>(&settings), nullptr, 0);
    EXPECT_EQ(trace->SegmentColour(2), Colour::Rgb(66, 66, 66).value);
    EXPECT_EQ(trace->SegmentColour(0), Colour::Rgb(200, 10, 10).value);
    trace->Release();
    source->Release();
}

TEST(EventDrawer, MarksEventsAtRoundedColumnsInsideTheRange)
{
    // 1 sample per pixel; events at 0 (the range start), 5.5, 20.4 and 60 (the range end).
    PaneFixture f(MakeRecording(Ramp(100), { { 0, 0.0f }, { 5, 0.5f }, { 20, 0.4f }, { 60, 0.0f } }), 60, 30);
    f.Add(new EventDrawer(0x300, MakeIdentity(1, 0)));
    const auto commands = f.Record();
    std::vector<int> xs;
    for (const auto& c : OfOp(commands, Op::MoveTo))
        xs.push_back(c.points[0].x);
    EXPECT_EQ(xs, (std::vector<int> { 0, 6, 20 }));
    const auto circles = OfOp(commands, Op::Ellipse);
    ASSERT_EQ(circles.size(), 3u);
    EXPECT_EQ(circles[1].rect, (Rect { 3, 0, 10, 7 })); // 7 pixels at 96 dots per inch
    // No event type: white circles.
    for (const auto& c : OfOp(commands, Op::SelectBrush))
        EXPECT_EQ(c.brush.colour, Colour { 0xFFFFFF });
    EXPECT_EQ(EventDrawer::Radius(96), 3);
    EXPECT_EQ(EventDrawer::Radius(120), 3);
    EXPECT_EQ(EventDrawer::Radius(144), 4);
}

TEST(TimeScale, TickSpacingCases)
{
    struct Case {
        double s;
        double step;
        int multiplier;
        bool clock;
        int division;
    };
    const Case cases[] = {
        { 0.001, 0.05, 5, false, 5 },
        { 10.0, 300.0, 5, false, 5 },
        { 2000.0 / 18.0, 3600.0, 1, true, 6 },
    };
    for (const Case& c : cases) {
        const TickSpacing t = ComputeTickSpacing(c.s, 1.0, 1000);
        ASSERT_TRUE(t.valid) << c.s;
        EXPECT_NEAR(t.step, c.step, 1e-9) << c.s;
        EXPECT_EQ(t.multiplier, c.multiplier) << c.s;
        EXPECT_EQ(t.clock, c.clock) << c.s;
        EXPECT_EQ(t.minorDivision, c.division) << c.s;
    }
    EXPECT_NEAR(ComputeTickSpacing(0.001, 1.0, 1000).minorPixels, 10.0, 1e-9);
    for (double s : { 0.0, -1.0, std::nan(""), double(INFINITY) })
        EXPECT_FALSE(ComputeTickSpacing(s, 1.0, 1000).valid) << s;
}

TEST(TimeScale, TicksLandOnTheGridHandedToTheGraticules)
{
    auto rec = MakeRecording(Ramp(5000));
    auto* source = new vx::host::HostRecordSource(rec, 0);
    source->AddRef();
    DrawerDataPane pane;
    pane.SetRecordSource(source);
    auto* scale = new TimeScale();
    pane.AddStrip(scale);
    scale->SetBounds(400, 0, { 0, 0, 400, 30 });
    DrawParams p;
    // 1 ms per pixel gives majors of 0.05 s, 50 pixels apart; labels such as "0:00:00.05" do not
    // fit in 50 pixels, so the step is doubled once: 0.1 s, 100 pixels, minors every 20.
    p.samplesPerPixel = 1.0;
    p.secondsPerSample = 0.001;
    p.firstSample = 3.0; // the first major tick (0.1 s) lies 97 pixels in
    auto dc = vx::ui::DC::CreateRecording({ 400, 30 });
    GridParams grid;
    ASSERT_TRUE(scale->LayoutGrid(*dc, p, grid));
    EXPECT_EQ(grid.firstMajor, 97.0);
    EXPECT_EQ(grid.firstMinor, 17.0);
    EXPECT_EQ(grid.minorSpacing, 20.0);
    EXPECT_EQ(grid.majorEvery, 5);
    scale->Paint(*dc, scale->StripRect(), 0, 0xFFu, p);
    std::vector<int> xs;
    for (const auto& c : OfOp(dc->Commands(), Op::MoveTo))
        xs.push_back(c.points[0].x);
    ASSERT_EQ(xs.size(), 20u);
    EXPECT_EQ(xs[0], 17);
    EXPECT_EQ(xs[4], 97);
    EXPECT_EQ(xs[19], 397);
    source->Release();
}

// A record of more than a day keeps its hours past 24 in the labels; a shorter one shows the time
// of day from its start time on.
TEST(TimeScale, LabelsOfARecordLongerThanADayCountItsHours)
{
    struct Case {
        const char* what;
        std::int64_t minutes; // the record's length, one sample a minute
        double startTime;
        double firstSample;
        std::vector<std::wstring> labels; // the first ones drawn
    };
    const Case cases[] = {
        { "the last hours of a week", 7 * 24 * 60 + 31, 0.0, 7 * 24 * 60 - 330,
            { L"163:00:00", L"164:00:00", L"165:00:00" } },
        { "a day and an hour, at its start", 25 * 60, 0.0, 0, { L"1:00:00", L"2:00:00", L"3:00:00" } },
        { "four hours from 22:00, past midnight", 4 * 60, 22 * 3600.0, 30, { L"23:00:00", L"0:00:00", L"1:00:00" } },
    };
    for (const Case& c : cases) {
        auto r = std::make_shared<vx::host::Recording>();
        r->AddChannel({});
        const int record = r->AddRecord(60.0, c.startTime);
        r->records[record].length = c.minutes;
        r->records[record].channels[0] = vx::host::SampleStore(std::vector<float>(static_cast<std::size_t>(c.minutes)));
        auto* source = new vx::host::HostRecordSource(r, 0);
        source->AddRef();
        DrawerDataPane pane;
        pane.SetRecordSource(source);
        auto* scale = new TimeScale();
        pane.AddStrip(scale);
        scale->SetBounds(400, 0, { 0, 0, 400, 30 });
        DrawParams p;
        p.samplesPerPixel = 1.0; // a minute a pixel: a label every hour
        p.secondsPerSample = 60.0;
        p.startTime = c.startTime;
        p.firstSample = c.firstSample;
        auto dc = vx::ui::DC::CreateRecording({ 400, 30 });
        scale->Paint(*dc, scale->StripRect(), 0, 0xFFu, p);
        std::vector<std::wstring> drawn;
        for (const auto& t : OfOp(dc->Commands(), Op::TextOut))
            if (drawn.size() < c.labels.size())
                drawn.push_back(t.text);
        EXPECT_EQ(drawn, c.labels) << c.what;
        source->Release();
    }
}

TEST(ChannelPane, ScaleRangesAndPrefixes)
{
    auto* factory = new vx::host::HostScaleFactory;
    factory->AddRef();
    SetHostScaleFactory(factory);
    factory->Release();
    DrawerDataPane pane;
    auto* strip = new ChannelPane(ChannelPaneInit {});
    pane.AddStrip(strip);
    ASSERT_EQ(strip->CreateScales(nullptr, 0), S_OK);
    IHostScale* scale = strip->GetScale1();
    ASSERT_NE(scale, nullptr);
    EXPECT_FALSE(strip->SetScaleRange(0, 1, { 2.0, 2.0 }, true, true));
    ASSERT_EQ(strip->SetScaleUnit(L"", 1, 7), S_OK);
    ASSERT_TRUE(strip->SetScaleRange(0, 1, { -0.001, 0.002 }, true, true));
    vx::hf::DisplayRange shown;
    static_cast<vx::host::HostScale*>(scale)->GetRange(&shown);
    EXPECT_DOUBLE_EQ(shown.bottom, -1.0);
    EXPECT_DOUBLE_EQ(shown.top, 2.0);
    EXPECT_EQ(strip->SetScaleUnit(L"", 3, 7), E_FAIL);
    EXPECT_EQ(strip->SendScaleCommand(3), E_FAIL);
    EXPECT_FALSE(strip->HitTest({ 0, 0 }));
    scale->Release();
    SetHostScaleFactory(nullptr);
}

TEST(ChannelPane, GridRowsFollowTheScaleWhenTheStripChangesHeight)
{
    auto* factory = new vx::host::HostScaleFactory;
    factory->AddRef();
    SetHostScaleFactory(factory);
    factory->Release();
    {
        PaneFixture f(MakeRecording(Ramp(400)), 40, 100);
        ASSERT_EQ(f.strip->CreateScales(nullptr, 0), S_OK);
        auto* grid = f.Add(new GraticuleDrawer(0, MakeIdentity(0, 0), 0, 0, 0xFFFFFF));
        ASSERT_TRUE(f.strip->SetScaleRange(0, 1, { -1.0, 1.0 }, true, true));
        f.strip->Refresh(0); // as the chart does after setting its scales
        const auto scale = vx::com::Ref<IHostScale>::Adopt(f.strip->GetScale1());
        const auto ticks = vx::com::Query<IScaleRange>(scale.Get());
        ASSERT_TRUE(ticks);
        // Taller, shorter and back: each time the rows are the scale's lines at the strip's height.
        for (int height : { 100, 340, 60, 100 }) {
            f.strip->SetBounds(40, 0, { 0, 0, 40, height });
            std::vector<std::pair<int, int>> expected;
            ULONG count = 0;
            ticks->GetGridLineCount(&count);
            for (ULONG i = 0; i < count; ++i) {
                double value = 0;
                LONG kind = 0;
                ASSERT_EQ(ticks->GetGridLine(i, &value, &kind), S_OK);
                expected.emplace_back(static_cast<int>((1.0 - value) * height / 2.0), kind == 2 ? 2 : 1);
            }
            ASSERT_FALSE(expected.empty());
            EXPECT_EQ(grid->GridRows(), expected) << height;
            int lowest = 0;
            for (const auto& row : grid->GridRows())
                lowest = std::max(lowest, row.first);
            EXPECT_GT(lowest, height * 3 / 4) << height;
        }
    }
    SetHostScaleFactory(nullptr);
}

TEST(PixelProbes, BackgroundGridTraceAndEventLandWhereTheCommandsSay)
{
    PaneFixture f(MakeRecording(std::vector<float>(200, 0.5f), { { 30, 0.0f } }), 100, 40);
    f.Add(new GraticuleDrawer(0, MakeIdentity(0, 0), 0, 0, 0xFFFFFF));
    f.Add(new PolyLineTraceDrawer(0, MakeIdentity(0, 0), 1, Colour::Rgb(255, 0, 0)));
    f.Add(new EventDrawer(0x300, MakeIdentity(1, 0)));
    vx::hf::DisplayRange range { 0, 1 };
    f.strip->ScaleRangeChanged(1, 0, &range);
    f.params.grid = { 10.0, 10.0, 20.0, 2 };
    auto bitmap = vx::ui::Bitmap::Create(100, 40);
    vx::ui::DC dc(bitmap);
    f.strip->InvalidateAll();
    f.strip->Paint(dc, f.strip->StripRect(), 0, 0xFFu, f.params);
    dc.Flush();
    EXPECT_EQ(bitmap->Pixel(5, 35), Colour { 0xFFFFFF }); // background
    EXPECT_NE(bitmap->Pixel(10, 35), Colour { 0xFFFFFF }); // a grid column
    EXPECT_EQ(bitmap->Pixel(70, 20), Colour::Rgb(255, 0, 0)); // the trace at 0.5: row 20
    EXPECT_EQ(bitmap->Pixel(30, 3), Colour { 0xFFFFFF }); // inside the event's white circle
    EXPECT_EQ(bitmap->Pixel(27, 3), Colour {}); // its black outline
}

namespace {

// A record whose pixel runs come in batches that cover no column: a drawer that waited for the
// columns to be done would never stop.
struct StuckIterator final : SimpleUnknownImp1<ISegmentIterator, 1> {
    HRESULT Next(ULONG maxPoints, Point* points, ULONG* count, ULONG* columns) override
    {
        for (ULONG i = 0; i < maxPoints; ++i)
            points[i] = { 1, static_cast<int>(i % 2) };
        *count = maxPoints;
        *columns = 0;
        ++calls;
        return S_OK;
    }
    HRESULT GetSamplesConsumed(std::int64_t* samples) override { return *samples = 0, S_OK; }
    HRESULT AdvanceTo(std::int64_t) override { return S_OK; }
    int calls = 0;
};

struct StuckData final : SimpleUnknownImp1<IRecordData, 1> {
    HRESULT GetEventType(ULONG, DWORD*) override { return E_NOTIMPL; }
    HRESULT GetEndPosition(DWORD, vx::hf::RecordTick*) override { return E_NOTIMPL; }
    HRESULT GetCurrentBlock(std::int64_t* block) override { return *block = 0, S_OK; }
    HRESULT QueryValues(DWORD, ULONG, vx::hf::DisplayRange*) override { return S_FALSE; }
    HRESULT GetPresence(DWORD, ULONG, std::int64_t, WORD* present) override { return *present = 1, S_OK; }
    HRESULT GetStartTime(DWORD, LONG, double*) override { return E_NOTIMPL; }
    HRESULT CreateEventEnumerator(DWORD, ULONG, DWORD, LONG, LONG, DWORD, IEnumEventEx**) override { return E_NOTIMPL; }
    HRESULT CreateSegmentIterator(DWORD, ULONG, const vx::hf::DisplayRange*, std::int64_t, const vx::hf::StripGeometry*,
        ISegmentIterator** out) override
    {
        iterator.AddRef();
        *out = &iterator;
        return S_OK;
    }
    StuckIterator iterator;
};

struct StuckSource final : SimpleUnknownImp1<IRecordSource, 1> {
    HRESULT SetAxis(DWORD, LONG) override { return S_OK; }
    HRESULT GetCurrentPosition(std::int64_t* p) override { return *p = 0, S_OK; }
    HRESULT GetCurrentRecord(IUnknown** out) override
    {
        data.AddRef();
        *out = &data;
        return S_OK;
    }
    HRESULT GetRecordIndex(LONG* r) override { return *r = 0, S_OK; }
    HRESULT GetSampleInterval(double* s) override { return *s = 1, S_OK; }
    HRESULT PixelToFirstSample(DWORD, LONG, LONG, double*) override { return E_NOTIMPL; }
    HRESULT SampleToPixel(DWORD, LONG, double, double*) override { return E_NOTIMPL; }
    HRESULT PixelToLastSample(DWORD, LONG, LONG, double*) override { return E_NOTIMPL; }
    StuckData data;
};

} // namespace

TEST(TraceDrawer, ABatchThatCoversNoColumnEndsTheDrawing)
{
    StuckSource source;
    auto* trace = new PolyLineTraceDrawer(0, MakeIdentity(0, 0), 1);
    trace->AddRef();
    trace->SetSource(0, &source);
    auto dc = vx::ui::DC::CreateRecording({ 300, 50 });
    DrawParams p;
    p.xTo = 300;
    trace->Draw(dc.get(), &p);
    EXPECT_EQ(source.data.iterator.calls, 1);
    EXPECT_EQ(trace->LastColumns(), 0);
    trace->Release();
}

namespace {

// A record data that notes what the drawers ask of its slots 14, 15 and 17.
struct AskedData final : SimpleUnknownImp1<IRecordData, 1> {
    struct Asked {
        DWORD word = 0;
        std::int64_t position = -1;
        LONG channel = -1;
    };
    HRESULT GetPresence(DWORD request, ULONG channel, std::int64_t block, WORD* present) override
    {
        presence = { request, block, static_cast<LONG>(channel) };
        *present = 5;
        return S_OK;
    }
    HRESULT GetText(DWORD code, LONG value, LONG channel, BSTR* text) override
    {
        text15 = { code, value, channel };
        *text = SysAllocString(L"kPa");
        return S_OK;
    }
    HRESULT GetChannelData(DWORD request, std::int64_t position, ULONG channel, IUnknown** out) override
    {
        data17 = { request, position, static_cast<LONG>(channel) };
        AddRef();
        *out = this;
        return S_OK;
    }
    Asked presence, text15, data17;
};

struct AskedSource final : SimpleUnknownImp1<IRecordSource, 1> {
    HRESULT SetAxis(DWORD, LONG) override { return S_OK; }
    HRESULT GetCurrentPosition(std::int64_t* p) override { return *p = 0, S_OK; }
    HRESULT GetCurrentRecord(IUnknown** out) override
    {
        data.AddRef();
        *out = &data;
        return S_OK;
    }
    HRESULT GetRecordIndex(LONG* r) override { return *r = 0, S_OK; }
    HRESULT GetSampleInterval(double* s) override { return *s = 1, S_OK; }
    HRESULT PixelToFirstSample(DWORD, LONG, LONG, double*) override { return E_NOTIMPL; }
    HRESULT SampleToPixel(DWORD, LONG, double, double*) override { return E_NOTIMPL; }
    HRESULT PixelToLastSample(DWORD, LONG, LONG, double*) override { return E_NOTIMPL; }
    AskedData data;
};

} // namespace

// The drawers' record data (slot 9) is the record data's slot 17 and a trace's data (slot 8) its
// slots 14 and 15: each asked with the drawer's request word (its request flags, the data
// selector in the low byte), the position and the data channel.
TEST(DrawerBase, RecordDataAndATracesDataAreAskedOfTheRecordDataBySlot)
{
    AskedSource source;
    auto* trace = new PolyLineTraceDrawer(0, MakeIdentity(3, 0x25), 1);
    trace->AddRef();
    trace->SetSource(0, &source);
    IVarnRecordDrawer* drawer = trace;

    IUnknown* out = nullptr;
    ASSERT_EQ(drawer->GetRecordData(77, &out), S_OK);
    EXPECT_EQ(out, static_cast<IUnknown*>(&source.data));
    out->Release();
    EXPECT_EQ(source.data.data17.word, 0x1025u);
    EXPECT_EQ(source.data.data17.position, 77);
    EXPECT_EQ(source.data.data17.channel, 3);

    DWORD flag = 0;
    ASSERT_EQ(drawer->GetData(1, 88, &out, &flag), S_OK);
    EXPECT_EQ(flag, 5u); // the presence indicator
    EXPECT_EQ(source.data.presence.word, 0x1025u);
    EXPECT_EQ(source.data.presence.position, 88);
    EXPECT_EQ(source.data.presence.channel, 3);
    EXPECT_EQ(source.data.text15.word, IRecordData::kUnitTextCode);
    EXPECT_EQ(source.data.text15.position, 88);
    EXPECT_EQ(source.data.text15.channel, 3);
    KEL::String text(static_cast<IKELString*>(out));
    out->Release();
    EXPECT_EQ(std::wstring(text.c_str()), L"kPa");
    // Slot 25 gives what slot 8 gives.
    ASSERT_EQ(drawer->GetValue(1, 89, &out, &flag), S_OK);
    out->Release();
    EXPECT_EQ(source.data.presence.position, 89);
    trace->Release();

    // A drawer without a data channel asks nothing.
    source.data.data17 = {};
    auto* none = new PolyLineTraceDrawer(0, MakeIdentity(-1, 0), 1);
    none->AddRef();
    none->SetSource(0, &source);
    out = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(none->GetRecordData(5, &out), S_FALSE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(source.data.data17.channel, -1);
    none->Release();
}

namespace {

// An extension's event-draw class: red marks for annotation code 1, blue for the others.
struct BeatDrawClass final : SimpleUnknownImp2<IEventDrawClass, IEventDrawPolicy, 1> {
    static constexpr DWORD kType = 0x00420001;
    HRESULT GetClassId(DWORD* id) override { return *id = kType, S_OK; }
    HRESULT GetName(BSTR* name) override { return *name = SysAllocString(L"beats"), S_OK; }
    HRESULT GetEventType(DWORD* type) override { return *type = kType, S_OK; }
    HRESULT GetRecordSize(ULONG* bytes) override { return *bytes = sizeof(vx::host::AnnotationEvent), S_OK; }
    HRESULT GetColour(DWORD, const void* event, DWORD* colour) override
    {
        vx::host::AnnotationEvent e;
        std::memcpy(&e, event, sizeof e);
        *colour = e.code == 1 ? 0x0000FF : 0xFF0000;
        return S_OK;
    }
};

} // namespace

// The event drawers find the draw class of an event type through the host's object factory, with
// which the extension registered it, as the host runs them; the panes' record sources here know
// no draw class of their own.
class EventDrawerPolicy : public caf::test::RegisteredFramework {
protected:
    static void SetUpTestSuite()
    {
        caf::test::RegisteredFramework::SetUpTestSuite();
        auto* beats = new BeatDrawClass; // the registration keeps it to the suite's end
        ASSERT_EQ(ObjectFactoryAccessor::Get()->RegisterClassObject(static_cast<IEventDrawClass*>(beats)), S_OK);
        beats->Release();
    }
};

TEST_F(EventDrawerPolicy, MarksTakeTheColourOfTheirTypesDrawPolicy)
{
    auto rec = MakeRecording(Ramp(100), { { 10, 0.0f }, { 30, 0.0f } });
    auto* source = new vx::host::HostRecordSource(rec, 0, false);
    source->AddRef();
    source->RecordData()->SetEventType(0, BeatDrawClass::kType);
    DrawerDataPane pane;
    pane.SetRecordSource(source);
    pane.record = 0;
    auto* strip = new ChannelPane(ChannelPaneInit {});
    pane.AddStrip(strip);
    strip->SetBounds(60, 0, { 0, 0, 60, 30 });
    auto* events = new EventDrawer(0x300, MakeIdentity(1, 0));
    events->AddRef();
    pane.AddDrawer(0, 0, events, 255);
    events->Release();
    auto dc = vx::ui::DC::CreateRecording({ 60, 30 });
    DrawParams p;
    strip->Paint(*dc, strip->StripRect(), 0, 0xFFu, p);
    std::vector<Colour> fills;
    for (const auto& c : OfOp(dc->Commands(), Op::SelectBrush))
        if (c.brush.colour != Colour { 0xFFFFFF })
            fills.push_back(c.brush.colour);
    EXPECT_EQ(fills, (std::vector<Colour> { Colour::Rgb(255, 0, 0), Colour::Rgb(255, 0, 0) }));
    // A type no class is registered for draws white marks.
    source->RecordData()->SetEventType(0, BeatDrawClass::kType + 1);
    events->SetRecord(0, 0);
    auto plain = vx::ui::DC::CreateRecording({ 60, 30 });
    strip->Paint(*plain, strip->StripRect(), 0, 0xFFu, p);
    std::size_t ellipses = OfOp(plain->Commands(), Op::Ellipse).size();
    EXPECT_EQ(ellipses, 2u);
    for (const auto& c : OfOp(plain->Commands(), Op::SelectBrush))
        EXPECT_EQ(c.brush.colour, Colour { 0xFFFFFF });
    source->Release();
}

// At ten samples a pixel, the marks that fall into one column share their line and disc: only
// the last of them is drawn, in its colour, which is what drawing each of them in turn leaves.
TEST_F(EventDrawerPolicy, OnlyTheLastMarkOfAColumnIsDrawn)
{
    // (position, code): code 1 is drawn blue, any other red.
    const std::pair<int, int> events[] = { { 100, 1 }, { 101, 1 }, { 103, 1 }, // column 10, blue three times
        { 200, 1 }, { 201, 2 }, { 202, 1 }, // column 20: blue, red, blue
        { 296, 1 }, { 304, 2 }, // column 30 (29.6 and 30.4 round to it): blue, red
        { 400, 2 } };
    auto rec = MakeRecording(Ramp(600));
    vx::host::EventChannel& channel = rec->eventChannels[0];
    for (auto [position, code] : events) {
        vx::host::AnnotationEvent e { position, 0.0f, static_cast<std::uint8_t>(code), 0, 0, 0, 0 };
        const auto* bytes = reinterpret_cast<const std::byte*>(&e);
        channel.records[0].insert(channel.records[0].end(), bytes, bytes + sizeof e);
    }
    auto* source = new vx::host::HostRecordSource(rec, 0, false);
    source->AddRef();
    source->RecordData()->SetEventType(0, BeatDrawClass::kType);
    source->SetView(0.0, 10.0);
    DrawerDataPane pane;
    pane.SetRecordSource(source);
    pane.record = 0;
    auto* strip = new ChannelPane(ChannelPaneInit {});
    pane.AddStrip(strip);
    strip->SetBounds(60, 0, { 0, 0, 60, 30 });
    auto* drawer = new EventDrawer(0x300, MakeIdentity(1, 0));
    drawer->AddRef();
    pane.AddDrawer(0, 0, drawer, 255);
    drawer->Release();
    auto dc = vx::ui::DC::CreateRecording({ 60, 30 });
    DrawParams p;
    p.samplesPerPixel = 10.0;
    strip->Paint(*dc, strip->StripRect(), 0, 0xFFu, p);
    std::vector<std::pair<int, Colour>> marks;
    Colour fill {};
    for (const auto& c : dc->Commands())
        if (c.op == Op::SelectBrush)
            fill = c.brush.colour;
        else if (c.op == Op::Ellipse)
            marks.push_back({ (c.rect.left + c.rect.right - 1) / 2, fill });
    const Colour blue = Colour::Rgb(255, 0, 0), red = Colour::Rgb(0, 0, 255);
    EXPECT_EQ(marks, (std::vector<std::pair<int, Colour>> { { 10, blue }, { 20, blue }, { 30, red }, { 40, red } }));
    // One line per drawn mark.
    EXPECT_EQ(OfOp(dc->Commands(), Op::MoveTo).size(), 4u);
    source->Release();
}

// ---- Strip copies, background and drawer options ---------------------------------------------

namespace {

// A trace that keeps the values handed to its reserved operation 28.
struct OptionTrace final : PolyLineTraceDrawer {
    OptionTrace()
        : PolyLineTraceDrawer(0, MakeIdentity(0, 0), 1, Colour::Rgb(255, 0, 0))
    {
    }
    HRESULT Reserved28(DWORD value) override
    {
        values.push_back(value);
        return S_OK;
    }
    std::vector<DWORD> values;
};

} // namespace

TEST(ChannelPane, TheBackgroundIsTheFirstLayerAndTheDrawerOptionReachesEveryDrawer)
{
    PaneFixture f(MakeRecording(std::vector<float>(200, 0.5f)), 100, 40);
    f.Add(new GraticuleDrawer(0, MakeIdentity(0, 0), 0, 0, 0xFFFFFF));
    auto* trace = f.Add(new OptionTrace);
    vx::hf::DisplayRange range { 0, 1 };
    f.strip->ScaleRangeChanged(1, 0, &range);
    f.params.grid = { 10.0, 10.0, 20.0, 2 };
    auto paint = [&](bool backgroundOnly) {
        auto bitmap = vx::ui::Bitmap::Create(100, 40);
        vx::ui::DC dc(bitmap);
        dc.FillSolidRect({ 0, 0, 100, 40 }, Colour::Rgb(0, 0, 255));
        f.strip->InvalidateAll();
        if (backgroundOnly)
            f.strip->DrawBackground(dc, f.params);
        else
            f.strip->Paint(dc, f.strip->StripRect(), 0, 0xFFu, f.params);
        dc.Flush();
        return bitmap;
    };
    const auto background = paint(true);
    EXPECT_EQ(background->Pixel(5, 35), Colour { 0xFFFFFF }); // the graticule's background
    EXPECT_NE(background->Pixel(10, 35), Colour { 0xFFFFFF }); // and its grid
    EXPECT_EQ(background->Pixel(65, 20), Colour { 0xFFFFFF }); // but no trace
    EXPECT_EQ(paint(false)->Pixel(65, 20), Colour::Rgb(255, 0, 0));

    f.strip->SetDrawerOption(0x1234);
    f.strip->SetDrawerOption(7);
    EXPECT_EQ(trace->values, (std::vector<DWORD> { 0x1234, 7 }));
}

TEST(ChannelPane, ACloneHasCopiesOfTheDrawersAndTheScaleSettings)
{
    auto* factory = new vx::host::HostScaleFactory;
    factory->AddRef();
    SetHostScaleFactory(factory);
    factory->Release();
    PaneFixture f(MakeRecording(Ramp(400)), 60, 40);
    auto* grid = f.Add(new GraticuleDrawer(0, MakeIdentity(0, 0), 0, 0, 0xFFFFFF));
    auto* trace = f.Add(new PolyLineTraceDrawer(0, MakeIdentity(0, 0), 1, Colour::Rgb(255, 0, 0)));
    ASSERT_EQ(f.strip->CreateScales(nullptr, 0), S_OK);
    ASSERT_EQ(f.strip->SetScaleUnit(L"", 1, 7), S_OK); // milli

    struct Case {
        DWORD flags;
        bool metafile;
    };
    for (const Case c : { Case { 0, false }, Case { 0x40000000u, true } }) {
        SCOPED_TRACE(c.flags);
        vx::com::Ref<ChannelPane> copy = f.strip->Clone(c.flags);
        ASSERT_TRUE(copy);
        ASSERT_EQ(copy->DrawerCount(), 2u);
        EXPECT_NE(copy->Drawer(0), static_cast<IVarnRecordDrawer*>(grid));
        EXPECT_NE(copy->Drawer(1), static_cast<IVarnRecordDrawer*>(trace));
        EXPECT_EQ(dynamic_cast<MetafileGraticuleDrawer*>(copy->Drawer(0)) != nullptr, c.metafile);
        EXPECT_NE(dynamic_cast<PolyLineTraceDrawer*>(copy->Drawer(1)), nullptr);
        EXPECT_EQ(copy->StripRect(), f.strip->StripRect());
        // The copy's own scales take the milli prefix: a range in volts shows in millivolts.
        ASSERT_EQ(copy->CreateScales(nullptr, 0), S_OK);
        ASSERT_TRUE(copy->SetScaleRange(0, 1, { -0.001, 0.002 }, true, true));
        IHostScale* scale = copy->GetScale1();
        ASSERT_NE(scale, nullptr);
        const auto original = vx::com::Ref<IHostScale>::Adopt(f.strip->GetScale1());
        EXPECT_NE(scale, original.Get());
        vx::hf::DisplayRange shown;
        static_cast<vx::host::HostScale*>(scale)->GetRange(&shown);
        EXPECT_DOUBLE_EQ(shown.bottom, -1.0);
        EXPECT_DOUBLE_EQ(shown.top, 2.0);
        scale->Release();
        // Only the caller holds the copy.
        copy->AddRef();
        EXPECT_EQ(copy->Release(), 1u);
    }
    SetHostScaleFactory(nullptr);
}

TEST(Graticule, TheDarkGridSwitchDrawsTheLinesDarkerOrLighterThanTheBackground)
{
    PaneFixture f(MakeRecording(Ramp(400)), 60, 40);
    auto* grid = f.Add(new GraticuleDrawer(0, MakeIdentity(0, 0), 0, 0, 0x808080));
    f.params.grid = { 0.0, 0.0, 12.5, 4 };
    // The lines are the drawer's grey background made darker or lighter (the strip itself is
    // filled with the pane's white).
    auto lineBrightness = [&] {
        auto bitmap = vx::ui::Bitmap::Create(60, 40);
        vx::ui::DC dc(bitmap);
        f.strip->InvalidateAll();
        f.strip->Paint(dc, f.strip->StripRect(), 0, 0xFFu, f.params);
        dc.Flush();
        const Colour line = bitmap->Pixel(50, 20);
        return line.Red() + line.Green() + line.Blue();
    };
    const int grey = 3 * 0x80;
    EXPECT_LT(lineBrightness(), grey);
    grid->SetDarkGrid(false);
    EXPECT_GT(lineBrightness(), grey);
    grid->SetDarkGrid(true);
    EXPECT_LT(lineBrightness(), grey);
}

namespace {

// A graticule alone in a 100 x 40 strip over a record of `samples` samples (no grid lines: no
// time grid and no scale rows), painted into a bitmap that starts out in `kUntouched`.
constexpr Colour kUntouched = Colour::Rgb(1, 2, 3);

struct GraticuleStrip {
    explicit GraticuleStrip(int samples = 400)
        : f(MakeRecording(std::vector<float>(static_cast<std::size_t>(samples), 0.5f)), 100, 40)
    {
        grid = f.Add(new GraticuleDrawer(0, MakeIdentity(0, 0), 0, 0, 0xFFFFFF));
        // Laid out again with its drawer, the strip makes the graticule's hatch for its height.
        f.strip->SetBounds(100, 0, { 0, 0, 100, 40 });
    }
    // The source samples into its record (or has stopped); the strip is told the shown record.
    void Sampling(bool on)
    {
        if (on) {
            f.source->OnSamplingStarted(0);
            f.source->OnRecordBegins(0, 0, 0.0);
        } else {
            f.source->OnSamplingStopped(0);
        }
        f.strip->Refresh(0);
    }
    vx::ui::BitmapPtr Paint(Rect area = { 0, 0, 100, 40 })
    {
        auto bitmap = vx::ui::Bitmap::Create(100, 40);
        vx::ui::DC dc(bitmap);
        dc.FillSolidRect({ 0, 0, 100, 40 }, kUntouched);
        f.strip->InvalidateAll();
        f.strip->Paint(dc, area, 0, 0xFFu, f.params);
        dc.Flush();
        return bitmap;
    }
    PaneFixture f;
    GraticuleDrawer* grid;
};

// Every pixel of the rectangle in one colour.
bool AllOf(const vx::ui::BitmapPtr& bitmap, Rect area, Colour colour)
{
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
            if (bitmap->Pixel(x, y) != colour)
                return false;
    return true;
}

} // namespace

// The record the source samples into has its own background, RGB(235, 235, 220), over the painted
// columns and the whole strip height: only while a record is set, its flag is clear and its block
// is the position the source stands at. A channel without samples is COLOR_3DLIGHT even then.
TEST(Graticule, TheRecordBeingSampledHasItsOwnBackground)
{
    const Colour white { 0xFFFFFF };
    const Colour absent = vx::ui::GetSysColor(vx::ui::COLOR_3DLIGHT);
    struct Case {
        const char* what;
        int samples;
        bool sampling, recordSet, stopAfter;
        DWORD flag;
        Colour expected;
    };
    const Case cases[] = {
        { "the record being sampled", 400, true, true, false, 0, GraticuleDrawer::kSampling },
        { "a record with its flag set", 400, true, true, false, 1, white },
        { "no record set", 400, true, false, false, 0, white },
        { "a record shown while nothing samples", 400, false, true, false, 0, white },
        { "the record once sampling stopped", 400, true, true, true, 0, white },
        { "a channel without samples", 0, true, true, false, 0, absent },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GraticuleStrip g(c.samples);
        if (c.sampling)
            g.Sampling(true);
        if (c.recordSet)
            g.f.strip->SetRecord(0, c.flag);
        else
            g.f.strip->ClearRecord();
        if (c.stopAfter)
            g.Sampling(false);
        // Painted over columns 10 to 29: the fill starts and stops there.
        const auto shown = g.Paint({ 10, 0, 30, 40 });
        EXPECT_TRUE(AllOf(shown, { 10, 0, 30, 40 }, c.expected));
        EXPECT_TRUE(AllOf(shown, { 0, 0, 10, 40 }, kUntouched));
        EXPECT_TRUE(AllOf(shown, { 30, 0, 100, 40 }, kUntouched));
    }
}

// A record with a negative index (the stretch sampled before the trigger) is hatched in
// RGB(255, 239, 210) from the first painted column up to the column of its first sample, in the
// pre-trigger pattern fixed to that column (stripes 20 pixels apart); the rest keeps the sampled
// record's background. Nothing is hatched for a record of index 0 or more, while nothing samples,
// or when the record starts left of the strip.
TEST(Graticule, ThePreTriggerStretchIsHatchedUpToTheRecordsStart)
{
    // What the hatch alone paints over [0, start) of the sampled record's background, its pattern
    // column 0 at column `start`.
    const auto reference = [](int start) {
        DrawPreTriggerBackground hatch;
        hatch.SetHeight(0, 40);
        auto bitmap = vx::ui::Bitmap::Create(100, 40);
        vx::ui::DC dc(bitmap);
        dc.FillSolidRect({ 0, 0, 100, 40 }, GraticuleDrawer::kSampling);
        hatch.Paint(dc, Modulo(-start, hatch.PatternWidth()), 0, start);
        dc.Flush();
        return bitmap;
    };
    const auto hatched = [](const vx::ui::BitmapPtr& bitmap, int x, int y) {
        return bitmap->Pixel(x, y) == DrawPreTriggerBackground::kHatchColour;
    };
    {
        GraticuleStrip g;
        ASSERT_NE(g.grid->PreTrigger(), nullptr);
        g.Sampling(true);
        g.f.strip->SetRecord(-1, 0);
        g.f.params.firstSample = -60.0; // the record's first sample at column 60
        const auto shown = g.Paint();
        const auto expected = reference(60);
        int count = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 100; ++x) {
                SCOPED_TRACE(testing::Message() << "x " << x << " y " << y);
                ASSERT_EQ(shown->Pixel(x, y), expected->Pixel(x, y));
                count += hatched(shown, x, y);
            }
        EXPECT_GT(count, 0);
        // It starts at the first column and stops at the record's start.
        EXPECT_TRUE(AllOf(shown, { 60, 0, 100, 40 }, GraticuleDrawer::kSampling));
        for (int y : { 5, 20, 35 }) {
            std::vector<int> stripes; // the first column of each hatched run of the row
            for (int x = 1; x < 60; ++x)
                if (hatched(shown, x, y) && !hatched(shown, x - 1, y))
                    stripes.push_back(x);
            ASSERT_GE(stripes.size(), 2u) << y;
            for (std::size_t i = 1; i < stripes.size(); ++i)
                EXPECT_EQ(stripes[i] - stripes[i - 1], 20) << y;
        }

        // A repaint of some columns matches the whole strip's picture there.
        const auto part = g.Paint({ 17, 0, 41, 40 });
        for (int y = 0; y < 40; ++y)
            for (int x = 17; x < 41; ++x)
                ASSERT_EQ(part->Pixel(x, y), shown->Pixel(x, y)) << x << ", " << y;

        // The view moved 13 columns to the left: the hatch moves with the record's start.
        g.f.params.firstSample = -47.0;
        const auto moved = g.Paint();
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 47; ++x)
                ASSERT_EQ(hatched(moved, x, y), hatched(shown, x + 13, y)) << x << ", " << y;
        EXPECT_TRUE(AllOf(moved, { 47, 0, 100, 40 }, GraticuleDrawer::kSampling));
    }
    struct Case {
        const char* what;
        LONG record;
        bool sampling;
        double firstSample;
    };
    const Case none[] = {
        { "a record of index 0", 0, true, -60.0 },
        { "nothing samples", -1, false, -60.0 },
        { "the record starts left of the strip", -1, true, 10.0 },
    };
    for (const Case& c : none) {
        SCOPED_TRACE(c.what);
        GraticuleStrip g;
        g.Sampling(c.sampling);
        g.f.strip->SetRecord(c.record, 0);
        g.f.params.firstSample = c.firstSample;
        const auto shown = g.Paint();
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 100; ++x)
                ASSERT_FALSE(hatched(shown, x, y)) << x << ", " << y;
    }
}

TEST(TimeScale, TheUnitLabelIsDrawnAtTheRightEndWhenItsOptionAsks)
{
    struct Case {
        DWORD option;
        bool drawn;
    };
    const Case cases[] = { { 1u << 29, true }, { (1u << 29) | 2, true }, { (1u << 29) | 3, false }, { 0, false } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        DrawerDataPane pane;
        auto scale = vx::com::MakeRef<TimeScale>(ChildPaneBaseInit { 0, -1 });
        scale->SetDataPane(&pane);
        scale->SetBounds(0, 0, { 10, 50, 210, 70 });
        scale->option = c.option;
        auto dc = vx::ui::DC::CreateRecording({ 220, 80 });
        scale->DrawUnitLabel(*dc);
        std::vector<DrawCommand> texts;
        for (const auto& command : dc->Commands())
            if (command.op == Op::TextOut)
                texts.push_back(command);
        if (!c.drawn) {
            EXPECT_TRUE(texts.empty());
        } else {
            ASSERT_EQ(texts.size(), 1u);
            EXPECT_EQ(texts[0].text, L"(ms)");
            EXPECT_EQ(texts[0].points[0], (Point { 208, 53 }));
        }
        scale->SetDataPane(nullptr);
    }
}
// ---- Values under the trace --------------------------------------------------------------------

namespace {

// Shows a unit in its thousandth: the prefix index becomes 7 ("m"), the unit's name stays.
struct MilliMapper final : UnitMapper {
    const std::wstring& Map(std::wstring& out, const std::wstring& unit, int, int* outIndex) override
    {
        out = unit;
        if (outIndex)
            *outIndex = 7;
        return out;
    }
};

// Shows a unit in its base: the prefix index becomes 1 (none).
struct BaseMapper final : UnitMapper {
    const std::wstring& Map(std::wstring& out, const std::wstring& unit, int, int* outIndex) override
    {
        out = unit;
        if (outIndex)
            *outIndex = 1;
        return out;
    }
};

// Keeps the unit and its prefix, as a source-unit mapper does.
struct SameMapper final : UnitMapper {
    const std::wstring& Map(std::wstring& out, const std::wstring& unit, int index, int* outIndex) override
    {
        out = unit;
        if (outIndex)
            *outIndex = index;
        return out;
    }
};

std::shared_ptr<vx::host::Recording> VoltRecording()
{
    auto r = std::make_shared<vx::host::Recording>();
    r->AddChannel({ L"ECG", L"V" });
    const int record = r->AddRecord(0.001);
    r->records[record].length = 4;
    r->records[record].channels[0] = vx::host::SampleStore(std::vector<float> { 0.25f, 0.5f, -0.75f, 1.0f });
    // A channel stored in steps of 0.5 V above -2 V: its unit has a scale factor and offset.
    vx::host::ChannelSetup stored { L"Pressure", L"V" };
    stored.factor = 0.5;
    stored.offset = -4.0;
    r->AddChannel(stored);
    r->records[record].channels[1] = vx::host::SampleStore(std::vector<float> { 4.0f, 5.0f, 6.0f, 7.0f });
    // A channel whose unit carries its own prefix, and one whose unit's first letter is all it has.
    r->AddChannel({ L"Lead", L"mV" });
    r->records[record].channels[2] = vx::host::SampleStore(std::vector<float> { 250.0f, 500.0f, -750.0f, 1000.0f });
    r->AddChannel({ L"Distance", L"m" });
    r->records[record].channels[3] = vx::host::SampleStore(std::vector<float> { 1.0f, 2.0f, 3.0f, 4.0f });
    return r;
}

} // namespace

TEST(TraceDrawer, ValuesComeFromTheRecordDataAndPassThroughTheUnitMapper)
{
    PaneFixture f(VoltRecording(), 60, 40);
    auto plain = [&](int channel) { return f.Add(new PolyLineTraceDrawer(0, MakeIdentity(channel, 0), 1)); };
    auto mapped = [&](std::unique_ptr<UnitMapper> mapper, int channel) {
        return f.Add(new CustomUnitsPolyLineTraceDrawer(std::move(mapper), 0, MakeIdentity(channel, 0), 1));
    };
    struct Case {
        const char* name;
        PolyLineTraceDrawer* drawer;
        double value;
        const wchar_t* unit;
        double factor;
        double offset;
    };
    const Case cases[] = {
        { "plain", plain(0), -0.75, L"V", 1.0, 0.0 },
        { "stored", plain(1), 1.0, L"V", 0.5, -4.0 }, // (6 - 4) x 0.5: the unit's own factor and offset
        { "milli", mapped(std::make_unique<MilliMapper>(), 0), -750.0, L"mV", 1e3, 0.0 },
        { "same", mapped(std::make_unique<SameMapper>(), 0), -0.75, L"V", 1.0, 0.0 },
        // The unit's own prefix goes into the mapper: millivolts kept, or brought to volts.
        { "own prefix kept", mapped(std::make_unique<SameMapper>(), 2), -750.0, L"mV", 1.0, 0.0 },
        { "own prefix to milli", mapped(std::make_unique<MilliMapper>(), 2), -750.0, L"mV", 1.0, 0.0 },
        { "own prefix to base", mapped(std::make_unique<BaseMapper>(), 2), -0.75, L"V", 1e-3, 0.0 },
        { "own prefix unmapped", plain(2), -750.0, L"mV", 1.0, 0.0 },
        // A one-letter unit is a unit, not a prefix.
        { "one letter", mapped(std::make_unique<MilliMapper>(), 3), 3000.0, L"mm", 1e3, 0.0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        double value = 0, factor = 0, offset = 9;
        std::wstring unit;
        DWORD flag = 0xFFFF;
        ASSERT_EQ(c.drawer->GetData(1, 2, &value, &unit, &flag), S_OK);
        EXPECT_DOUBLE_EQ(value, c.value);
        EXPECT_EQ(unit, c.unit);
        EXPECT_EQ(flag, 1u); // the channel's presence indicator
        value = 0;
        ASSERT_EQ(c.drawer->GetValue(1, 2, &value, &unit, &flag, &factor, &offset), S_OK);
        EXPECT_DOUBLE_EQ(value, c.value);
        EXPECT_EQ(unit, c.unit);
        EXPECT_DOUBLE_EQ(factor, c.factor);
        EXPECT_DOUBLE_EQ(offset, c.offset);
        // The optional outs may be left out.
        EXPECT_EQ(c.drawer->GetValue(1, 0, &value, nullptr, nullptr, nullptr, nullptr), S_OK);
        // Another scale, a position past the data and a missing out are no value.
        EXPECT_EQ(c.drawer->GetData(2, 2, &value, &unit, &flag), S_FALSE);
        EXPECT_EQ(c.drawer->GetData(1, 4, &value, &unit, &flag), E_INVALIDARG);
        EXPECT_EQ(c.drawer->GetData(1, 2, nullptr, &unit, &flag), E_POINTER);
        // The drawer's own slot 8 hands out the shown unit as a text and the presence as its flag.
        IVarnRecordDrawer* asDrawer = c.drawer;
        IUnknown* text = nullptr;
        flag = 0xFFFF;
        ASSERT_EQ(asDrawer->GetData(1, 2, &text, &flag), S_OK);
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(flag, 1u);
        KEL::String shown(static_cast<IKELString*>(text));
        text->Release();
        EXPECT_EQ(std::wstring(shown.c_str()), c.unit);
        EXPECT_EQ(asDrawer->GetData(2, 2, &text, &flag), S_FALSE);
        EXPECT_EQ(text, nullptr);
    }
    auto* none = f.Add(new CustomUnitsPolyLineTraceDrawer(std::make_unique<MilliMapper>(), 0, MakeIdentity(-1, 0), 1));
    double value = 0;
    EXPECT_EQ(none->GetValue(1, 0, &value, nullptr, nullptr, nullptr, nullptr), S_FALSE);
}
