#include "host/tracedraw/TraceHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "ui/MessageQueue.h"
#include "ui/Paint.h"
#include "ui/Window.h"

using namespace vx::host;

namespace {

// One record, one channel of the given stored values (physical = (stored + offset) * factor),
// one event channel.
std::shared_ptr<Recording> MakeRecording(std::vector<float> values, double factor = 1.0, double offset = 0.0)
{
    auto r = std::make_shared<Recording>();
    ChannelSetup setup;
    setup.unit = L"mV";
    setup.factor = factor;
    setup.offset = offset;
    r->AddChannel(setup);
    const int record = r->AddRecord(0.01);
    r->records[record].length = static_cast<int64_t>(values.size());
    r->records[record].channels[0] = SampleStore(std::move(values));
    EventChannel events;
    for (int32_t p : { 5, 20, 40 }) {
        AnnotationEvent e { p, 0.5f, 1, 0, 0, 0, 0 };
        std::vector<std::byte> bytes(sizeof e);
        std::memcpy(bytes.data(), &e, sizeof e);
        events.records.resize(1);
        events.records[0].insert(events.records[0].end(), bytes.begin(), bytes.end());
    }
    r->eventChannels.push_back(events);
    return r;
}

struct Segments {
    std::vector<vx::ui::Point> points;
    std::vector<ULONG> columnsPerBatch;
};

Segments Drain(ISegmentIterator* it, ULONG batch)
{
    Segments s;
    std::vector<vx::ui::Point> buffer(batch);
    for (;;) {
        ULONG count = 0, columns = 0;
        if (it->Next(batch, buffer.data(), &count, &columns) != S_OK)
            break;
        s.points.insert(s.points.end(), buffer.begin(), buffer.begin() + count);
        s.columnsPerBatch.push_back(columns);
    }
    return s;
}

ISegmentIterator* Iterate(HostRecordSource& source, vx::hf::DisplayRange range, vx::hf::StripGeometry g)
{
    ISegmentIterator* it = nullptr;
    EXPECT_EQ(source.RecordData()->CreateSegmentIterator(0, 0, &range, 0, &g, &it), S_OK);
    return it;
}

} // namespace

// Columns of 4 samples; range 0..10 over 10 rows, so a value v lies at row 10 - v. Each column
// is the run from its largest to its smallest value, stretched to the last row of the column
// before, and ends one past its bottom row (lines leave out their last pixel).
TEST(SegmentIterator, RunsFromMinMaxPairsJoinedToThePreviousColumn)
{
    auto rec = MakeRecording({ 1, 3, 2, 2, /**/ 6, 7, 5, 8, /**/ 4, 4, 4, 4, /**/ 9, 0 });
    auto* source = new HostRecordSource(rec, 0);
    source->AddRef();
    ISegmentIterator* it = Iterate(*source, { 0, 10 }, { 0.0, 4.0, 3, 5, 10 });
    const Segments s = Drain(it, 256);
    const std::vector<vx::ui::Point> expected {
        { 3, 7 }, { 3, 10 }, // 1..3, first column: nothing to join
        { 4, 2 }, { 4, 9 }, // 5..8 stretched to row 8 (last value 2)
        { 5, 2 }, { 5, 7 }, // 4..4 stretched to row 2 (last value 8)
        { 6, 1 }, { 6, 11 }, // 0..9, joined to row 6
    };
    EXPECT_EQ(s.points, expected);
    // The data ends inside the strip: the fifth column is not drawn.
    ASSERT_EQ(s.columnsPerBatch.size(), 1u);
    EXPECT_EQ(s.columnsPerBatch[0], 4u);
    int64_t consumed = 0;
    it->GetSamplesConsumed(&consumed);
    EXPECT_EQ(consumed, 14);
    it->Release();
    // In a strip twice as wide as the data, the columns up to the data's end are kept, and drawing
    // the view again from them ends at the same column (a whole record narrower than the strip is
    // not read again at each repaint).
    auto* fresh = new HostRecordSource(rec, 0);
    fresh->AddRef();
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        ISegmentIterator* wide = Iterate(*fresh, { 0, 10 }, { 0.0, 4.0, 3, 8, 10 });
        const Segments drawn = Drain(wide, 256);
        EXPECT_EQ(drawn.points, expected);
        EXPECT_EQ(drawn.columnsPerBatch, s.columnsPerBatch);
        wide->GetSamplesConsumed(&consumed);
        EXPECT_EQ(consumed, 14);
        wide->Release();
        EXPECT_GT(fresh->Cache()->Bytes(), 0u);
    }
    fresh->Release();
    source->Release();
}

TEST(SegmentIterator, BatchesHoldWholeSegmentsAndCoverEveryColumnOnce)
{
    std::vector<float> v(3000);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<float>(std::sin(i * 0.01));
    auto* source = new HostRecordSource(MakeRecording(v), 0);
    source->AddRef();
    ISegmentIterator* it = Iterate(*source, { -1, 1 }, { 0.0, 10.0, 0, 300, 100 });
    const Segments s = Drain(it, 255); // an odd room still gives whole segments
    EXPECT_EQ(s.points.size(), 600u);
    ULONG total = 0;
    for (ULONG c : s.columnsPerBatch) {
        EXPECT_LE(c, 127u);
        total += c;
    }
    EXPECT_EQ(total, 300u);
    it->Release();
    source->Release();
}

TEST(SegmentIterator, CachedPairsGiveTheSameRunsAndFollowTheZoom)
{
    std::vector<float> v(5000);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = static_cast<float>((i * 7919) % 101) - 50.0f;
    auto* source = new HostRecordSource(MakeRecording(v, 0.5, 10.0), 0);
    source->AddRef();
    const vx::hf::StripGeometry g { 100.0, 12.5, 0, 300, 80 };
    ISegmentIterator* a = Iterate(*source, { -40, 40 }, g);
    const Segments first = Drain(a, 256);
    a->Release();
    ASSERT_GT(source->Cache()->Bytes(), 0u);
    EXPECT_LE(source->Cache()->Bytes(), 300 * sizeof(ColumnStats) * 2);
    ISegmentIterator* b = Iterate(*source, { -40, 40 }, g);
    EXPECT_EQ(Drain(b, 256).points, first.points);
    b->Release();
    // Another zoom is computed anew, not read from the pairs of the last one.
    ISegmentIterator* c = Iterate(*source, { -40, 40 }, { 100.0, 6.25, 0, 300, 80 });
    EXPECT_NE(Drain(c, 256).points, first.points);
    c->Release();
    source->Release();
}

TEST(SegmentIterator, GapsBreakTheTraceAndBadGeometryIsRefused)
{
    const float nan = std::nanf("");
    auto* source = new HostRecordSource(MakeRecording({ 1, 1, nan, nan, 5, 5 }), 0);
    source->AddRef();
    ISegmentIterator* it = Iterate(*source, { 0, 10 }, { 0.0, 2.0, 0, 3, 10 });
    const std::vector<vx::ui::Point> expected { { 0, 9 }, { 0, 10 }, { 2, 5 }, { 2, 6 } };
    EXPECT_EQ(Drain(it, 256).points, expected);
    it->Release();
    for (double spp : { 0.0, -1.0, std::nan(""), double(INFINITY) }) {
        vx::hf::DisplayRange range { 0, 1 };
        vx::hf::StripGeometry g { 0.0, spp, 0, 3, 10 };
        ISegmentIterator* out = nullptr;
        EXPECT_EQ(source->RecordData()->CreateSegmentIterator(0, 0, &range, 0, &g, &out), E_INVALIDARG) << spp;
        EXPECT_EQ(out, nullptr);
    }
    source->Release();
}

TEST(RecordData, EventsValuesAndPolicies)
{
    auto* source = new HostRecordSource(MakeRecording({ 1, 2, 3 }, 2.0), 0, true);
    source->AddRef();
    vx::host::HostRecordData* data = source->RecordData();
    IEnumEventEx* events = nullptr;
    ASSERT_EQ(data->CreateEventEnumerator(0x80000000, 1, 0x40000000, 10, 0x7FFFFFFF, 0, &events), S_OK);
    AnnotationEvent buffer[4];
    ULONG count = 0;
    LONG next = 0;
    events->Next(sizeof buffer, 0x7FFFFFFF, buffer, &count, &next);
    ASSERT_EQ(count, 2u); // from position 10 on
    EXPECT_EQ(buffer[0].position, 20);
    events->Release();
    EXPECT_EQ(data->CreateEventEnumerator(0, 0, 0, 0, 0x7FFFFFFF, 0, &events), E_INVALIDARG); // a sample channel
    double value = 0;
    BSTR unit = nullptr;
    ASSERT_EQ(static_cast<HostRecordData*>(data)->ReadValue(0, 2, &value, &unit, nullptr, nullptr), S_OK);
    EXPECT_EQ(value, 6.0);
    EXPECT_STREQ(unit, L"mV");
    SysFreeString(unit);
    EXPECT_EQ(static_cast<HostRecordData*>(data)->ReadValue(0, 3, &value, nullptr, nullptr, nullptr), E_INVALIDARG);
    // Slot 15 gives the unit text under the unit's code, slot 17 the data of a channel it holds
    // (sampled or events); other codes and channels are refused.
    BSTR text = nullptr;
    ASSERT_EQ(data->GetText(IRecordData::kUnitTextCode, 2, 0, &text), S_OK);
    EXPECT_STREQ(text, L"mV");
    SysFreeString(text);
    EXPECT_EQ(data->GetText(0xC0002000u, 2, 0, &text), E_INVALIDARG);
    EXPECT_EQ(data->GetText(IRecordData::kUnitTextCode, 2, 7, &text), E_INVALIDARG);
    EXPECT_EQ(text, nullptr);
    for (ULONG channel : { 0u, 1u }) {
        IUnknown* channelData = nullptr;
        ASSERT_EQ(data->GetChannelData(0x1000, 2, channel, &channelData), S_OK) << channel;
        EXPECT_EQ(channelData, static_cast<IUnknown*>(static_cast<IRecordData*>(data)));
        channelData->Release();
    }
    IUnknown* noData = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(data->GetChannelData(0x1000, 2, 7, &noData), E_INVALIDARG);
    EXPECT_EQ(noData, nullptr);
    vx::hf::DisplayRange range;
    ASSERT_EQ(data->QueryValues(0, 0, &range), S_OK);
    EXPECT_EQ(range.bottom, 2.0);
    EXPECT_EQ(range.top, 6.0);
    // The colour source is there only when asked for; no event-draw classes, no object factory.
    IUnknown* colour = nullptr;
    EXPECT_EQ(source->QueryInterface(IColourSource::kIid, reinterpret_cast<void**>(&colour)), S_OK);
    colour->Release();
    EXPECT_EQ(source->QueryInterface(IHostClassObject::kIid, reinterpret_cast<void**>(&colour)), E_NOINTERFACE);
    source->Release();
}

TEST(HostScale, GridRangeAndTransform)
{
    HostScaleFactory factory;
    IHostScale* scale = nullptr;
    ASSERT_EQ(factory.CreateWindowlessScale(0, 1, 0, &scale), S_OK);
    auto* range = static_cast<HostScale*>(scale);
    vx::hf::DisplayRange r { -1, 1 };
    ASSERT_EQ(scale->SetRange(&r), S_OK);
    ULONG count = 0;
    range->GetGridLineCount(&count);
    std::vector<std::pair<double, LONG>> majors;
    for (ULONG i = 0; i < count; ++i) {
        double v;
        LONG kind;
        range->GetGridLine(i, &v, &kind);
        if (kind == 2)
            majors.emplace_back(v, kind);
    }
    ASSERT_EQ(majors.size(), 5u); // -1, -0.5, 0, 0.5, 1
    EXPECT_DOUBLE_EQ(majors[1].first, -0.5);
    EXPECT_EQ(majors[2].first, 0.0);
    vx::hf::DisplayRange empty { 2, 2 };
    EXPECT_EQ(scale->SetRange(&empty), E_INVALIDARG);
    EXPECT_EQ(scale->SetTransform(0.0, 0.0, L"mV"), E_INVALIDARG);
    ASSERT_EQ(scale->SetTransform(1000.0, 0.0, L"mV"), S_OK);
    BSTR unit = nullptr;
    scale->GetUnitText(&unit);
    EXPECT_STREQ(unit, L"mV");
    SysFreeString(unit);
    HWND window = reinterpret_cast<HWND>(1);
    scale->GetWindow(&window);
    EXPECT_EQ(window, nullptr);
    IHostScale* none = nullptr;
    EXPECT_EQ(factory.CreateScaleWindow(nullptr, 0, 0, 0, 1, &none), E_INVALIDARG);
    scale->Release();
}

// Every number of a scale sits beside its own tick: a label whose tick lies under the unit text
// at the top, or too near an end for the label to fit, is left out rather than moved.
TEST(HostScale, EveryLabelSitsBesideItsOwnTickOrIsLeftOut)
{
    struct Case {
        vx::hf::DisplayRange range;
        const wchar_t* unit;
        const wchar_t* leftOut; // the label of the tick under the unit text, or of a tick too
                                // close to the last labelled one
        int height = 120;
    };
    const Case cases[] = {
        { { 40, 123 }, L"BPM", L"120" },
        { { -1, 1.05 }, L"mV", L"1" },
        { { -1, 1.05 }, L"", nullptr },
        // A short strip (three strips in the window): 0.5 apart, the labels would touch.
        { { -2.2, 0.8 }, L"mV", L"-0.5", 80 },
    };
    for (const Case& c : cases) {
        HostScaleFactory factory;
        IHostScale* scale = nullptr;
        ASSERT_EQ(factory.CreateWindowlessScale(0, 1, 0, &scale), S_OK);
        scale->SetRange(&c.range);
        scale->SetTransform(1.0, 0.0, c.unit);
        const vx::ui::Rect place { 0, 0, 40, c.height };
        scale->Place(&place);
        auto dc = vx::ui::DC::CreateRecording({ 40, c.height });
        ASSERT_EQ(scale->Paint(dc.get(), &place), S_OK);
        const int textHeight = dc->GetTextMetrics().height;
        // Major ticks are the 5-pixel strokes left of the axis.
        std::vector<int> ticks;
        std::vector<std::pair<std::wstring, int>> labels;
        vx::ui::Point pen;
        for (const vx::ui::DrawCommand& command : dc->Commands()) {
            if (command.op == vx::ui::DrawCommand::Op::MoveTo && !command.points.empty())
                pen = command.points[0];
            if (command.op == vx::ui::DrawCommand::Op::LineTo && !command.points.empty()) {
                const vx::ui::Point to = command.points[0];
                if (to.y == pen.y && pen.x - to.x == 5)
                    ticks.push_back(to.y);
                pen = to;
            }
            if (command.op == vx::ui::DrawCommand::Op::TextOut && !command.points.empty() && command.text != c.unit)
                labels.emplace_back(command.text, command.points[0].y);
        }
        ASSERT_GE(ticks.size(), 3u);
        ASSERT_GE(labels.size(), 2u);
        for (const auto& [text, top] : labels) {
            const int middle = top + textHeight / 2;
            EXPECT_TRUE(std::any_of(ticks.begin(), ticks.end(), [&](int y) { return std::abs(y - middle) <= 1; }))
                << std::string(text.begin(), text.end()) << " at " << middle;
            if (*c.unit) {
                EXPECT_GE(top, textHeight) << "under the unit text";
            }
        }
        if (c.leftOut) {
            EXPECT_TRUE(
                std::none_of(labels.begin(), labels.end(), [&](const auto& l) { return l.first == c.leftOut; }));
        }
        // Half a line at least between one label and the next; 0 keeps its label.
        for (std::size_t i = 1; i < labels.size(); ++i)
            EXPECT_GE(std::abs(labels[i].second - labels[i - 1].second), textHeight + textHeight / 2)
                << std::string(labels[i].first.begin(), labels[i].first.end());
        if (c.range.bottom < 0 && c.range.top > 0) {
            EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](const auto& l) { return l.first == L"0"; }));
        }
        scale->Release();
    }
}

namespace {
struct RangeObserver final : SimpleUnknownImp1<IDragScaleObserver, 1> {
    HRESULT ScaleDragged(DWORD, LONG a, LONG) override { return dragged.push_back(a), S_OK; }
    HRESULT ScaleSelected(LONG number, LONG) override { return selected = number, S_OK; }
    HRESULT ScaleRangeChanged(LONG, DWORD, const vx::hf::DisplayRange* range) override { return last = *range, S_OK; }
    HRESULT SendScaleCommand(LONG) override { return S_OK; }
    HRESULT GetAutoRange(DWORD, vx::hf::DisplayRange*, WORD*) override { return S_FALSE; }
    std::vector<LONG> dragged;
    LONG selected = 0;
    vx::hf::DisplayRange last { 0, 0 };
};

vx::ui::LRESULT PlainProc(vx::ui::HWND h, UINT m, vx::ui::WPARAM w, vx::ui::LPARAM l)
{
    return vx::ui::DefWindowProc(h, m, w, l);
}
} // namespace

TEST(HostScale, AScaleWindowPaintsItsAxisAndReportsDrags)
{
    vx::ui::RegisterClass({ L"ScaleTestParent", 0, &PlainProc });
    vx::ui::HWND parent = vx::ui::CreateWindowEx(
        0, L"ScaleTestParent", L"p", vx::ui::WS_POPUP | vx::ui::WS_VISIBLE, 0, 0, 200, 120, nullptr, 0, nullptr);
    ASSERT_NE(parent, nullptr);
    HostScaleFactory factory;
    factory.AddRef();
    IHostScale* scale = nullptr;
    ASSERT_EQ(factory.CreateScaleWindow(parent, 0, 0, 0, 1, &scale), S_OK);
    RangeObserver observer;
    scale->SetObserver(&observer);
    const vx::ui::Rect place { 10, 10, 60, 110 };
    scale->Place(&place);
    vx::hf::DisplayRange range { -1, 1 };
    scale->SetRange(&range);
    scale->SetTransform(1.0, 0.0, L"mV");
    vx::ui::HWND window = nullptr;
    scale->GetWindow(&window);
    ASSERT_NE(window, nullptr);

    const auto image = vx::ui::CaptureWindow(parent);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->Pixel(59, 60), vx::ui::Colour {}); // the axis along the scale's right edge
    EXPECT_EQ(image->Pixel(40, 60), vx::ui::Colour { 0xFFFFFF });

    // Dragging 25 pixels down moves a range of 2 over 100 pixels by 0.5.
    vx::ui::SendMessage(window, vx::ui::WM_LBUTTONDOWN, 0, vx::ui::MAKELPARAM(20, 50));
    vx::ui::SendMessage(window, vx::ui::WM_MOUSEMOVE, 0, vx::ui::MAKELPARAM(20, 75));
    vx::ui::SendMessage(window, vx::ui::WM_LBUTTONUP, 0, vx::ui::MAKELPARAM(20, 75));
    EXPECT_EQ(observer.selected, 1);
    EXPECT_EQ(observer.dragged, (std::vector<LONG> { 25 }));
    EXPECT_DOUBLE_EQ(observer.last.bottom, -0.5);
    EXPECT_DOUBLE_EQ(observer.last.top, 1.5);
    scale->SetObserver(nullptr);
    scale->Release();
    vx::ui::DestroyWindow(parent);
    EXPECT_FALSE(vx::ui::IsWindow(window));
}

// A channel at half the record's rate is drawn and read at its own rate; a channel whose file is
// missing is left out, the others are drawn.
TEST(RecordData, SlowerAndUnreadableChannels)
{
    auto recording = MakeRecording({ 0, 0, 0, 0, 0, 0, 0, 0 });
    ChannelSetup half;
    half.ticksPerSample = 2;
    recording->AddChannel(half);
    recording->records[0].channels[1] = SampleStore(std::vector<float> { 1, 2, 3, 4 });
    recording->AddChannel(ChannelSetup {});
    recording->records[0].channels[2]
        = SampleStore(8, []() -> SampleStore::Samples { throw RecordingError("b.dat: cannot be opened"); });
    auto* source = new HostRecordSource(recording, 0);
    source->AddRef();
    vx::host::HostRecordData* data = source->RecordData();
    double value = 0;
    ASSERT_EQ(static_cast<HostRecordData*>(data)->ReadValue(1, 6, &value, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(value, 4.0); // tick 6 is the slower channel's sample 3
    // Columns of 4 ticks over 0..10: the slower channel's columns hold 1-2 and 3-4.
    vx::hf::DisplayRange range { 0, 10 };
    vx::hf::StripGeometry g { 0.0, 4.0, 0, 2, 10 };
    ISegmentIterator* it = nullptr;
    ASSERT_EQ(data->CreateSegmentIterator(0, 1, &range, 0, &g, &it), S_OK);
    const std::vector<vx::ui::Point> expected { { 0, 8 }, { 0, 10 }, { 1, 6 }, { 1, 9 } };
    EXPECT_EQ(Drain(it, 256).points, expected);
    it->Release();
    EXPECT_EQ(data->CreateSegmentIterator(0, 2, &range, 0, &g, &it), E_FAIL);
    EXPECT_EQ(data->QueryValues(0, 2, &range), S_FALSE);
    EXPECT_EQ(static_cast<HostRecordData*>(data)->ReadValue(2, 0, &value, nullptr, nullptr, nullptr), E_FAIL);
    source->Release();
}

// A 7-day channel read from its file a block at a time is drawn and scrolled through the shared
// block cache: the pairs of a window anywhere in the week are those of the same samples held in
// memory, and neither the overview of the whole week nor any window holds more than the cache's
// bound of samples.
TEST(RecordData, AWeekLongStreamedChannelScrollsInBoundedMemory)
{
    constexpr int64_t kWeek = 7LL * 24 * 3600 * 360;
    const auto sampleAt
        = [](int64_t i) { return static_cast<int16_t>((i * 7919) % 1201 - 600 + (i / (360 * 3600)) % 24 * 40); };
    auto reads = std::make_shared<std::atomic<int64_t>>(0);
    auto recording = std::make_shared<Recording>();
    ChannelSetup setup;
    setup.factor = 0.005;
    recording->AddChannel(setup);
    const int record = recording->AddRecord(1.0 / 360);
    recording->records[0].length = kWeek;
    recording->records[0].channels[0] = SampleStore(kWeek, [sampleAt, reads](int64_t first, std::span<int16_t> out) {
        *reads += static_cast<int64_t>(out.size());
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = sampleAt(first + static_cast<int64_t>(i));
    });
    auto* source = new HostRecordSource(recording, record);
    source->AddRef();
    const BlockCache& cache = BlockCache::Shared();
    const vx::hf::DisplayRange range { -5, 5 };

    // The overview: 1000 columns over the week.
    ISegmentIterator* overview = Iterate(*source, range, { 0.0, static_cast<double>(kWeek) / 1000, 0, 1000, 200 });
    EXPECT_EQ(Drain(overview, 512).points.size(), 2000u);
    overview->Release();
    EXPECT_GE(reads->load(), kWeek) << "every sample was read";
    EXPECT_LE(cache.Bytes(), cache.Limit());

    // Ten-second windows scrolled over the week, some across block edges.
    for (const int64_t start : { int64_t(0), int64_t(65536 - 1800), kWeek / 3, kWeek / 2 + 123457, kWeek - 3600 }) {
        SCOPED_TRACE(start);
        const vx::hf::StripGeometry g { static_cast<double>(start), 6.0, 0, 600, 200 };
        ISegmentIterator* it = Iterate(*source, range, g);
        const Segments streamed = Drain(it, 256);
        it->Release();
        EXPECT_LE(cache.Bytes(), cache.Limit());
        // The same samples held in memory.
        std::vector<float> held(3600);
        for (std::size_t i = 0; i < held.size(); ++i)
            held[i] = sampleAt(start + static_cast<int64_t>(i));
        auto* reference = new HostRecordSource(MakeRecording(held, 0.005), 0);
        reference->AddRef();
        ISegmentIterator* ref = Iterate(*reference, range, { 0.0, 6.0, 0, 600, 200 });
        EXPECT_EQ(streamed.points, Drain(ref, 256).points);
        ref->Release();
        reference->Release();
    }
    source->Release();
}

// Zoomed out, a column's pairs come from the channel's summary of extremes and the two ends read
// from the file. The picture is the one drawn from every sample: one-sample spikes on both sides
// of every boundary of the summary's stretches (the highest ever higher towards the record's end,
// the lowest ever lower towards its start, so that a sample taken from beyond either end of a
// column moves its run), columns that start before the record, run past its end or across a gap
// of a multi-segment record, at zooms from the smallest that uses the summary to one column for
// half a million samples. Once the channel's range has been found (the chart asks it when it
// opens) a drawing at a new zoom reads a few hundred samples a column.
TEST(SegmentIterator, ZoomedOutColumnsFromTheSummaryDrawWhatEverySampleDraws)
{
    constexpr int64_t kLength = 1'600'000, kGapFrom = 600'000, kGapTo = 750'000;
    const auto sampleAt = [](int64_t i) {
        const int64_t inStretch = i % SampleStore::kSummaryStep;
        if (inStretch == 0 || inStretch == SampleStore::kSummaryStep - 2)
            return static_cast<int16_t>(-1000 - (kLength - i) / 64);
        if (inStretch == 1 || inStretch == SampleStore::kSummaryStep - 1)
            return static_cast<int16_t>(1000 + i / 64);
        return static_cast<int16_t>(i * 7919 % 201 - 100);
    };
    auto reads = std::make_shared<std::atomic<int64_t>>(0);
    const auto stretch = [sampleAt, reads](int64_t offset) {
        return [sampleAt, reads, offset](int64_t first, std::span<int16_t> out) {
            *reads += static_cast<int64_t>(out.size());
            for (std::size_t i = 0; i < out.size(); ++i)
                out[i] = sampleAt(offset + first + static_cast<int64_t>(i));
        };
    };
    // Channel 0 read a block at a time; channel 1 the same samples as two segments with a gap.
    auto streamed = std::make_shared<Recording>();
    streamed->AddChannel(ChannelSetup {});
    streamed->AddChannel(ChannelSetup {});
    streamed->AddRecord(1.0 / 360);
    streamed->records[0].length = kLength;
    streamed->records[0].channels[0] = SampleStore(kLength, stretch(0));
    streamed->records[0].channels[1] = SampleStore(std::vector<SampleStore::Piece> {
        { kGapFrom, std::make_shared<const SampleStore>(kGapFrom, stretch(0)) }, { kGapTo - kGapFrom, nullptr },
        { kLength - kGapTo, std::make_shared<const SampleStore>(kLength - kGapTo, stretch(kGapTo)) } });
    // The same samples held in memory, drawn from every sample.
    auto held = std::make_shared<Recording>();
    held->AddChannel(ChannelSetup {});
    held->AddChannel(ChannelSetup {});
    held->AddRecord(1.0 / 360);
    held->records[0].length = kLength;
    std::vector<float> whole(kLength), gapped(kLength);
    for (int64_t i = 0; i < kLength; ++i) {
        whole[static_cast<std::size_t>(i)] = sampleAt(i);
        gapped[static_cast<std::size_t>(i)]
            = i >= kGapFrom && i < kGapTo ? std::nanf("") : whole[static_cast<std::size_t>(i)];
    }
    held->records[0].channels[0] = SampleStore(std::move(whole));
    held->records[0].channels[1] = SampleStore(std::move(gapped));

    auto* source = new HostRecordSource(streamed, 0);
    source->AddRef();
    auto* reference = new HostRecordSource(held, 0);
    reference->AddRef();
    vx::hf::DisplayRange range;
    ASSERT_EQ(source->RecordData()->QueryValues(0, 0, &range), S_OK);
    EXPECT_EQ(range.top, 1000.0 + (kLength - 1) / 64);
    // Two rows a unit of 2: the spikes of neighbouring stretches lie 4 apart.
    const auto draw = [](HostRecordSource& s, ULONG channel, vx::hf::StripGeometry g) {
        const vx::hf::DisplayRange shown { -27'000, 27'000 };
        ISegmentIterator* it = nullptr;
        EXPECT_EQ(s.RecordData()->CreateSegmentIterator(0, channel, &shown, 0, &g, &it), S_OK);
        Segments drawn = Drain(it, 256);
        it->Release();
        return drawn;
    };
    // The first seconds, as the chart shows them when it opens (their samples read whole).
    EXPECT_EQ(draw(*source, 0, { 0.0, 2.0, 0, 600, 27'000 }).points,
        draw(*reference, 0, { 0.0, 2.0, 0, 600, 27'000 }).points);
    const vx::hf::StripGeometry zooms[] = {
        { 0.0, 500'000.0, 0, 8, 27'000 }, // the record ends inside the fourth column
        { 123'456.75, 98'304.0, 2, 40, 27'000 }, // stretches of the coarse level, past the end
        { -5'000.5, 10'000.0, 0, 300, 27'000 }, // starts before the record
        { 1'000'003.0, 2'048.0, 0, 250, 27'000 }, // the smallest zoom drawn from the summary
        { 500'000.25, 3'333.3, 0, 200, 27'000 }, // across the gap's start and end
        { 255.0, 4'096.0, 0, 100, 27'000 }, // columns start on the spikes at the stretches' ends
        { -254.0, 16'384.0, 0, 98, 27'000 }, // and end on their starts, by the coarse stretches
    };
    for (const vx::hf::StripGeometry& g : zooms) {
        SCOPED_TRACE(g.samplesPerPixel);
        for (ULONG channel : { 0u, 1u }) {
            SCOPED_TRACE(channel);
            const int64_t before = reads->load();
            const Segments drawn = draw(*source, channel, g);
            const Segments expected = draw(*reference, channel, g);
            EXPECT_EQ(drawn.points, expected.points);
            EXPECT_EQ(drawn.columnsPerBatch, expected.columnsPerBatch);
            ASSERT_FALSE(drawn.points.empty());
            if (channel == 0) {
                EXPECT_LE(reads->load() - before, 2 * SampleStore::kSummaryStep * g.columns);
            }
        }
    }
    reference->Release();
    source->Release();
}
