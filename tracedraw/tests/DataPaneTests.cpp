// The data pane in its data window, driven headless: scrolling, zooming and online following
// through the window's messages with a manual clock; results read as the pane's positions, the
// strips' ranges, the scroll bar's state and the drawn commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "com/ClassObjects.h"
#include "com/LastError.h"
#include "foundation/XKEL.h"
#include "foundation/base/MakeRef.h"
#include "foundation/base/SimpleUnknownImp.h"
#include "foundation/stream/BinStream.h"
#include "host/caf/CafHost.h"
#include "host/tracedraw/TraceHost.h"
#include "hostframework/comments/Comments.h"
#include "hostframework/interfaces/FrameworkIds.h"
#include "hostframework/services/CafFrameWork.h"
#include "log/Log.h"
#include "tracedraw/DataWin.h"
#include "tracedraw/Graticule.h"
#include "tracedraw/PreviewPaneBase.h"
#include "tracedraw/TraceDrawer.h"
#include "ui/Clock.h"
#include "ui/Desktop.h"
#include "ui/Dialog.h"
#include "ui/EventLoop.h"
#include "ui/Input.h"
#include "ui/MessageQueue.h"
#include "ui/Paint.h"
#include "ui/Tooltip.h"
#include "ui/Window.h"

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

using namespace VarnDraw;
using namespace vx::ui;

namespace {

constexpr int kWindowWidth = 800, kWindowHeight = 300;

// Two channels of `length` samples at 1 kHz: channel 0 a slow sine, channel 1 a ramp.
std::shared_ptr<vx::host::Recording> MakeRecording(std::int64_t length)
{
    auto r = std::make_shared<vx::host::Recording>();
    r->AddChannel({ L"ECG", L"mV" });
    r->AddChannel({ L"Resp", L"V" });
    const int record = r->AddRecord(0.001);
    std::vector<float> a(static_cast<std::size_t>(length)), b(static_cast<std::size_t>(length));
    for (std::int64_t i = 0; i < length; ++i) {
        a[static_cast<std::size_t>(i)] = static_cast<float>(std::sin(i * 0.01));
        b[static_cast<std::size_t>(i)] = static_cast<float>((i % 100) / 100.0);
    }
    r->records[record].length = length;
    r->records[record].channels[0] = vx::host::SampleStore(std::move(a));
    r->records[record].channels[1] = vx::host::SampleStore(std::move(b));
    return r;
}

// A recording that is only long: its samples are never read.
std::shared_ptr<vx::host::Recording> MakeLongRecording(std::int64_t length)
{
    auto r = std::make_shared<vx::host::Recording>();
    r->AddChannel({ L"ECG", L"mV" });
    const int record = r->AddRecord(0.001);
    r->records[record].length = length;
    r->records[record].channels[0] = vx::host::SampleStore(length, [] { return std::vector<std::int16_t> {}; });
    return r;
}

// The host's framework registered under its class id for the whole run, as the host does at
// start, so a pane's subject reaches the host's subject registry and type ids.
class RegisteredFramework final : public ::testing::Environment {
public:
    void SetUp() override
    {
        void* framework = nullptr;
        ASSERT_EQ(DllGetClassObject(CLSID_CAFFrameWork, IUnknown::kIid, &framework), S_OK);
        mFramework = static_cast<IUnknown*>(framework);
        CoRegisterClassObject(CLSID_CAFFrameWork, mFramework, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &mCookie);
    }
    void TearDown() override
    {
        caf::ReleaseRegistrations();
        CoRevokeClassObject(mCookie);
        mFramework->Release();
    }

private:
    DWORD mCookie = 0;
    IUnknown* mFramework = nullptr;
};
[[maybe_unused]] ::testing::Environment* const kFramework
    = ::testing::AddGlobalTestEnvironment(new RegisteredFramework);

// An observer of a pane's subject: what the host's registry told it, with a copy of each
// notification.
class PaneObserver final : public SimpleUnknownImp1<IObserver, 1> {
public:
    HRESULT OnAttach(ISubject*) override { return S_OK; }
    HRESULT OnNotify(ISubject* subject, DWORD eventId, ULONGLONG, ULONGLONG value) override
    {
        heard.push_back({ subject, eventId, *reinterpret_cast<const PaneNotification*>(value) });
        return S_OK;
    }
    struct Heard {
        ISubject* subject;
        DWORD eventId;
        PaneNotification notification;
    };
    std::vector<Heard> heard;
};

LRESULT TopProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProc(hwnd, message, wParam, lParam);
}

class Pane : public DataWin<SimpleDataPane> {
public:
    using DataWin<SimpleDataPane>::DataWin;
    // What the pane asked its window to draw again.
    void WsInvalidateRect(const Rect& rect, bool erase) override
    {
        invalidated.push_back(rect);
        DataWin<SimpleDataPane>::WsInvalidateRect(rect, erase);
    }
    void WsInvalidateAll(bool erase) override
    {
        ++invalidatedAll;
        DataWin<SimpleDataPane>::WsInvalidateAll(erase);
    }
    std::vector<Rect> invalidated;
    int invalidatedAll = 0;
    // The channel strip a window rectangle lies in; -1 for none.
    int StripAt(const Rect& r)
    {
        for (int i = 0; i < StripCount(); ++i) {
            const Rect s = ChannelStrip(i)->StripRect();
            if (r.top >= s.top && r.bottom <= s.bottom)
                return i;
        }
        return -1;
    }
};

class DataPaneTest : public testing::Test {
protected:
    void SetUp() override
    {
        mPrevious = SetClock(&clock);
        static const bool registered = RegisterClass({ L"TraceTestTop", 0, &TopProc });
        (void)registered;
        top = CreateWindowEx(0, L"TraceTestTop", L"", WS_POPUP | WS_VISIBLE, 0, 0, kWindowWidth, kWindowHeight + 40,
            nullptr, 0, nullptr);
    }
    void TearDown() override
    {
        pane.reset();
        if (document)
            document->Release();
        document = nullptr;
        if (top)
            DestroyWindow(top);
        top = nullptr;
        RunUntilIdle();
        SetKeyDown(VK_SHIFT, false);
        SetKeyDown(VK_CONTROL, false);
        SetClock(mPrevious);
    }

    void Open(std::shared_ptr<vx::host::Recording> recording, int strips, bool paint = false)
    {
        this->recording = recording;
        document = new vx::host::HostPaneDocument(recording);
        document->AddRef();
        pane = std::make_unique<Pane>(0u, document);
        pane->paintingSuppressed = !paint;
        pane->SetStripCount(strips);
        ASSERT_TRUE(pane->Create(top, { 0, 0, kWindowWidth, kWindowHeight }));
        RunUntilIdle();
    }

    SCROLLINFO Info() const
    {
        SCROLLINFO info;
        info.fMask = SIF_ALL;
        pane->GetScrollBar()->GetScrollInfo(info);
        return info;
    }
    int LineStep() const
    {
        int line = 0, page = 0;
        pane->GetScrollBar()->GetPageMagnitude(line, page);
        return line;
    }
    int PageStep() const
    {
        int line = 0, page = 0;
        pane->GetScrollBar()->GetPageMagnitude(line, page);
        return page;
    }
    void Key(int key, bool shift = false)
    {
        SetKeyDown(VK_SHIFT, shift);
        InjectKey(WM_KEYDOWN, key);
        RunUntilIdle();
        SetKeyDown(VK_SHIFT, false);
    }
    void Wheel(int delta, Point client, bool ctrl = false)
    {
        Point screen = client;
        ClientToScreen(pane->Handle(), &screen);
        SendMessage(pane->Handle(), WM_MOUSEWHEEL,
            MAKEWPARAM(ctrl ? MK_CONTROL : 0, static_cast<unsigned>(delta) & 0xFFFF),
            MAKELPARAM(static_cast<unsigned>(screen.x) & 0xFFFF, static_cast<unsigned>(screen.y) & 0xFFFF));
    }
    void Scroll(WPARAM code) { SendMessage(pane->Handle(), WM_HSCROLL, code, 0); }
    // Appends `count` samples to every channel and tells the panes, as online play does.
    void Grow(std::int64_t count)
    {
        auto& record = recording->records[0];
        std::vector<float> values(static_cast<std::size_t>(count), 0.5f);
        for (auto& channel : record.channels)
            channel.Append(values);
        record.length += count;
        document->BlockAdded(0);
    }

    ManualClock clock;
    HWND top = nullptr;
    std::shared_ptr<vx::host::Recording> recording;
    vx::host::HostPaneDocument* document = nullptr;
    std::unique_ptr<Pane> pane;

private:
    Clock* mPrevious = nullptr;
};

// The plot is the pane's width less a border of 1 on each side (no scales without a factory).
constexpr int kPlot = kWindowWidth - 2;

TEST_F(DataPaneTest, ScrollBarFollowsTheExtentWithItsUnit)
{
    struct Case {
        std::int64_t extent;
        bool enabled;
        int unit;
    };
    // At the natural 10:1 the extent is a tenth of the sample count.
    const Case cases[] = {
        { kPlot, false, 1 },
        { kPlot + 1, true, 1 },
        { std::int64_t(INT_MAX) - 1, true, 1 },
        { std::int64_t(INT_MAX), true, 2 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extent);
        Open(MakeLongRecording(c.extent * 10), 1);
        EXPECT_EQ(pane->LatestExtent(), c.extent);
        EXPECT_EQ(pane->GetScrollBar()->IsEnabled(), c.enabled);
        if (c.enabled) {
            EXPECT_EQ(pane->ScrollUnit(), c.unit);
            const SCROLLINFO info = Info();
            EXPECT_EQ(info.nMax, c.extent / c.unit);
            EXPECT_EQ(info.nPage, static_cast<UINT>(kPlot / c.unit));
            EXPECT_EQ(info.nPos, 0); // the beginning is shown
        }
        TearDown();
        SetUp();
    }
}

TEST_F(DataPaneTest, ArrowKeysAndScrollCodesMoveTheView)
{
    Open(MakeRecording(100000), 2); // 10000 pixels at 10:1
    ASSERT_EQ(pane->LatestExtent(), 10000);
    EXPECT_EQ(pane->RightEdge(), kPlot);
    EXPECT_EQ(LineStep(), 5 * kPlot / 8);
    EXPECT_EQ(PageStep(), 5 * kPlot / 8 / 16);

    Key(VK_RIGHT);
    EXPECT_EQ(pane->RightEdge(), kPlot + LineStep());
    Key(VK_RIGHT, true);
    EXPECT_EQ(pane->RightEdge(), kPlot + LineStep() + PageStep());
    Key(VK_LEFT);
    EXPECT_EQ(pane->RightEdge(), kPlot + PageStep());
    // Every channel strip shows the new range.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(pane->RangeOf(i), (StripRange { pane->LeftEdge(), pane->RightEdge() }));

    // Left of the beginning is clamped; the end is the latest data.
    Scroll(SB_LINEUP);
    Scroll(SB_LINEUP);
    EXPECT_EQ(pane->RightEdge(), kPlot);
    EXPECT_EQ(Info().nPos, 0);
    Scroll(7); // SB_BOTTOM
    EXPECT_EQ(pane->RightEdge(), 10000);
    EXPECT_TRUE(pane->Following());
    Scroll(6); // SB_TOP
    EXPECT_EQ(pane->RightEdge(), kPlot);
    // Outside sampling the follow flag stays as it was.
    EXPECT_TRUE(pane->Following());
}

// After any way of scrolling, at a fine and a coarse zoom, the window shows what a full repaint
// draws at that place, pixel for pixel: the pixels moved by the window, the strips' kept layers
// and the newly drawn columns agree, and the time labels at the edges are whole or not there.
TEST_F(DataPaneTest, AScrolledPaneIsWhatAFullRepaintDraws)
{
    Open(MakeRecording(3'000'000), 2, true); // 50 minutes at 1 kHz
    for (int strip = 0; strip < 2; ++strip) {
        const auto identity = MakeIdentity(static_cast<std::uint32_t>(strip), 0);
        for (IVarnRecordDrawer* d : { static_cast<IVarnRecordDrawer*>(new GraticuleDrawer(0, identity, 0, 0, 0xFFFFFF)),
                 static_cast<IVarnRecordDrawer*>(new PolyLineTraceDrawer(0, identity, 1)) }) {
            d->AddRef();
            ASSERT_EQ(pane->AddDrawer(strip, 0, d), S_OK);
            d->Release();
        }
        pane->ChannelStrip(strip)->Refresh(0);
    }
    auto* bar = dynamic_cast<ScrollBarWin*>(pane->GetScrollBar());
    ASSERT_NE(bar, nullptr);
    const auto mouse = [](HWND hwnd, UINT message, int x, int y) {
        SendMessage(hwnd, message, message == WM_LBUTTONUP ? 0 : MK_LBUTTON,
            MAKELPARAM(static_cast<unsigned>(x) & 0xFFFF, static_cast<unsigned>(y) & 0xFFFF));
    };
    const Point middle { kWindowWidth / 2, 100 };
    struct Move {
        const char* what;
        std::function<void()> act;
    };
    const Move moves[] = {
        { "line right", [&] { Scroll(SB_LINEDOWN); } },
        { "page right", [&] { Scroll(SB_PAGEDOWN); } },
        { "page right again", [&] { Scroll(SB_PAGEDOWN); } },
        { "line left", [&] { Scroll(SB_LINEUP); } },
        { "arrow key", [&] { Key(VK_RIGHT); } },
        { "shift arrow key", [&] { Key(VK_LEFT, true); } },
        { "wheel",
            [&] {
                clock.Advance(200);
                Wheel(-240, middle);
            } },
        { "thumb dragged",
            [&] {
                Rect r;
                GetClientRect(bar->Handle(), &r);
                const SCROLLINFO info = Info();
                // The thumb starts after the left arrow (as wide as the bar is high) at the
                // position's share of the track.
                const int track = r.Width() - 2 * r.Height();
                const int x
                    = r.Height() + static_cast<int>(static_cast<long long>(track) * info.nPos / (info.nMax + 1)) + 3;
                mouse(bar->Handle(), WM_LBUTTONDOWN, x, r.Height() / 2);
                mouse(bar->Handle(), WM_MOUSEMOVE, x + 37, r.Height() / 2);
                mouse(bar->Handle(), WM_MOUSEMOVE, x + 61, r.Height() / 2);
                mouse(bar->Handle(), WM_LBUTTONUP, x + 61, r.Height() / 2);
            } },
    };
    for (const KEL::Rational ratio : { KEL::Rational(10, 1), KEL::Rational(500, 1) }) {
        pane->SetCompression(ratio, nullptr, false);
        Scroll(6); // the start, drawn whole
        pane->ResetStrips();
        InvalidateRect(pane->Handle(), nullptr, true);
        RunUntilIdle();
        for (const Move& move : moves) {
            const std::int64_t before = pane->RightEdge();
            move.act();
            RunUntilIdle();
            ASSERT_NE(pane->RightEdge(), before) << move.what << " at " << ratio.Numerator() << ":1 did not scroll";
            const BitmapPtr scrolled = CaptureWindow(top);
            pane->ResetStrips();
            InvalidateRect(pane->Handle(), nullptr, true);
            const BitmapPtr full = CaptureWindow(top);
            ASSERT_TRUE(scrolled && full);
            ASSERT_EQ(scrolled->Width(), full->Width());
            int differ = 0;
            Point first { -1, -1 };
            for (int y = 0; y < full->Height(); ++y)
                for (int x = 0; x < full->Width(); ++x)
                    if (scrolled->Pixel(x, y) != full->Pixel(x, y) && differ++ == 0)
                        first = { x, y };
            EXPECT_EQ(differ, 0) << move.what << " at " << ratio.Numerator() << ":1, first at (" << first.x << ", "
                                 << first.y << ")";
        }
    }
}

// When the window changes width, a pane that shows the start of its data keeps showing it at
// the plot's left edge; scrolled on, it keeps the data at its right edge where it was.
TEST_F(DataPaneTest, AResizedPaneKeepsItsStartInViewOrElseItsRightEdge)
{
    struct Case {
        const char* what;
        bool scrolledOn;
        int width;
    };
    const Case cases[] = {
        { "at the start, narrower", false, kWindowWidth - 200 },
        { "at the start, wider", false, kWindowWidth + 100 },
        { "at the start, far narrower", false, 120 },
        { "scrolled on, narrower", true, kWindowWidth - 200 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Open(MakeRecording(100000), 1, true); // 10000 pixels at 10:1
        const auto identity = MakeIdentity(0, 0);
        for (IVarnRecordDrawer* d : { static_cast<IVarnRecordDrawer*>(new GraticuleDrawer(0, identity, 0, 0, 0xFFFFFF)),
                 static_cast<IVarnRecordDrawer*>(new PolyLineTraceDrawer(0, identity, 1)) }) {
            d->AddRef();
            ASSERT_EQ(pane->AddDrawer(0, 0, d), S_OK);
            d->Release();
        }
        RunUntilIdle();
        if (c.scrolledOn)
            Scroll(SB_LINEDOWN);
        const std::int64_t before = pane->RightEdge();
        const int plotBefore = pane->PlotWidth();
        ASSERT_TRUE(MoveWindow(pane->Handle(), 0, 0, c.width, kWindowHeight, true));
        RunUntilIdle();
        ASSERT_EQ(pane->PlotWidth() - plotBefore, c.width - kWindowWidth);
        if (c.scrolledOn) {
            EXPECT_EQ(pane->RightEdge(), before);
        } else {
            EXPECT_EQ(pane->LeftEdge(), 0);
            EXPECT_EQ(Info().nPos, 0);
        }
        EXPECT_EQ(pane->RangeOf(0), (StripRange { pane->LeftEdge(), pane->RightEdge() }));
        // What the window shows after the resize is what a full repaint draws there.
        const BitmapPtr resized = CaptureWindow(top);
        pane->ResetStrips();
        InvalidateRect(pane->Handle(), nullptr, true);
        const BitmapPtr full = CaptureWindow(top);
        ASSERT_TRUE(resized && full);
        int differ = 0;
        for (int y = 0; y < full->Height(); ++y)
            for (int x = 0; x < full->Width(); ++x)
                differ += resized->Pixel(x, y) != full->Pixel(x, y);
        EXPECT_EQ(differ, 0);
        TearDown();
        SetUp();
    }
}

TEST_F(DataPaneTest, WheelScrollsByItsRateAndCtrlWheelZoomsAboutTheCursor)
{
    Open(MakeRecording(100000), 1);
    const Point middle { 400, 100 };
    clock.Advance(100);
    Wheel(-119, middle);
    EXPECT_EQ(pane->RightEdge(), kPlot); // no whole line yet
    clock.Advance(100);
    Wheel(-121, middle); // 240 in all: two lines, 200 ms after the last wheel event that moved (5 a second)
    const int step = static_cast<int>(LineStep() * (5 * 0.25 * 2 * 0.125));
    EXPECT_EQ(pane->RightEdge(), kPlot + step);
    // Two events in the same millisecond: the rate is capped, no division by zero.
    Wheel(120, middle);
    Wheel(120, middle);
    EXPECT_EQ(pane->RightEdge(), kPlot);

    // Ctrl+wheel: forward expands to the next 1-2-5 step, and the sample under the cursor stays.
    Scroll(SB_PAGEDOWN);
    Scroll(SB_LINEDOWN);
    const double before = (pane->LeftEdge() + (middle.x - pane->PlotLeft())) * pane->Ratio();
    Wheel(120, middle, true);
    EXPECT_EQ(pane->Compression(), KEL::Rational(5, 1));
    const double after = (pane->LeftEdge() + (middle.x - pane->PlotLeft())) * pane->Ratio();
    EXPECT_NEAR(after, before, pane->Ratio());
    Wheel(-120, middle, true);
    Wheel(-120, middle, true);
    EXPECT_EQ(pane->Compression(), KEL::Rational(20, 1));
    // The ends of the series: x10 does not expand further, 500k:1 does not compress further.
    for (auto [ratio, delta] :
        { std::pair { KEL::Rational(1, 10), 120 }, std::pair { KEL::Rational(500000, 1), -120 } }) {
        pane->SetCompression(ratio, nullptr, false);
        Wheel(delta, middle, true);
        EXPECT_EQ(pane->Compression(), ratio);
    }
}

TEST_F(DataPaneTest, ZoomStripAndMenuSetTheCompression)
{
    Open(MakeRecording(100000), 1);
    auto* zoom = dynamic_cast<ZoomControlWin*>(pane->GetZoomControl());
    ASSERT_NE(zoom, nullptr);
    EXPECT_EQ(zoom->RatioText(), L"10:1");
    SendMessage(pane->Handle(), WM_COMMAND, kCmdCompress, 0);
    EXPECT_EQ(pane->Compression(), KEL::Rational(20, 1));
    EXPECT_EQ(zoom->RatioText(), L"20:1");
    EXPECT_EQ(pane->LatestExtent(), 5000);
    SendMessage(pane->Handle(), WM_COMMAND, kCmdExpand, 0);
    SendMessage(pane->Handle(), WM_COMMAND, kCmdExpand, 0);
    EXPECT_EQ(pane->Compression(), KEL::Rational(5, 1));
    SendMessage(pane->Handle(), WM_COMMAND, 1130, 0);
    EXPECT_EQ(pane->Compression(), KEL::Rational(1, 10));
    EXPECT_EQ(zoom->RatioText(), L"x10");

    // The menu checks the item of the current ratio.
    HMENU menu = CreatePopupMenu();
    SendMessage(pane->Handle(), WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), 0);
    ASSERT_EQ(GetMenuItemCount(menu), 21);
    EXPECT_TRUE(GetMenuState(menu, 1130, MF_BYCOMMAND) & MF_CHECKED);
    EXPECT_FALSE(GetMenuState(menu, 1136, MF_BYCOMMAND) & MF_CHECKED);
    DestroyMenu(menu);
}

TEST(ZoomControl, RatioTextsAndMenuCommands)
{
    const std::pair<KEL::Rational, const wchar_t*> texts[] = {
        { KEL::Rational(1, 2), L"x2" },
        { KEL::Rational(3, 2), L"1.5:1" },
        { KEL::Rational(500000, 1), L"500k:1" },
        { KEL::Rational(2000000, 1), L"2e+03k:1" },
        { KEL::Rational(5000, 1), L"5k:1" },
        { KEL::Rational(20, 1), L"20:1" },
        { KEL::Rational(1, 10), L"x10" },
        { KEL::Rational(0, 1), L"x?" },
    };
    for (const auto& [ratio, text] : texts)
        EXPECT_EQ(ZoomControl::FormatRatio(ratio), text);
    KEL::Rational ratio;
    ASSERT_TRUE(ZoomControl::RatioForCommand(1150, ratio));
    EXPECT_EQ(ratio, KEL::Rational(500000, 1));
    ASSERT_TRUE(ZoomControl::RatioForCommand(1131, ratio));
    EXPECT_EQ(ratio, KEL::Rational(1, 5));
    EXPECT_FALSE(ZoomControl::RatioForCommand(1129, ratio));
    EXPECT_FALSE(ZoomControl::RatioForCommand(1151, ratio));
}

TEST(ScrollBarWin, WithoutAWindowItKeepsNothing)
{
    ScrollBarWin bar(nullptr); // a child without a parent is not made
    ASSERT_EQ(bar.Handle(), nullptr);
    SCROLLINFO info;
    info.fMask = SIF_ALL;
    info.nMax = 100;
    info.nPos = 50;
    bar.SetScrollInfo(info, true);
    bar.SetPageMagnitude(7, 3);
    SCROLLINFO read;
    read.fMask = SIF_ALL;
    EXPECT_FALSE(bar.GetScrollInfo(read));
    int line = 0, page = 0;
    bar.GetPageMagnitude(line, page);
    EXPECT_EQ(line, 1);
    EXPECT_EQ(page, 1);
    EXPECT_FALSE(bar.IsEnabled());
}

// A record being sampled that does not fill the plot yet is shown with time before it: the
// graticule marks the record's start with a 2-pixel line in RGB(0, 0, 128), 3 pixels left of it,
// from row 2 to 2 rows above the strip's bottom. A record that fills the plot has no such mark.
// While it is sampled the record has its own background, which goes when sampling stops.
TEST_F(DataPaneTest, TheStartOfARecordBeingSampledIsMarkedWhileTimeBeforeItIsShown)
{
    Open(MakeRecording(0), 1);
    auto* grid = new GraticuleDrawer(0, MakeIdentity(0, 0), 0, 0, 0xFFFFFF);
    grid->AddRef();
    ASSERT_EQ(pane->AddDrawer(0, 0, grid), S_OK);
    grid->Release();
    const Colour marker = Colour::Rgb(0, 0, 128);
    const auto paint = [&] {
        BitmapPtr image = Bitmap::Create(kWindowWidth, kWindowHeight);
        DC dc(image);
        pane->Paint(dc, { 0, 0, kWindowWidth, kWindowHeight });
        dc.Flush();
        return image;
    };
    const auto markerColumns = [&](const BitmapPtr& image, int row) {
        std::vector<int> columns;
        for (int x = 0; x < kWindowWidth; ++x)
            if (image->Pixel(x, row) == marker)
                columns.push_back(x);
        return columns;
    };
    document->StartSampling(0);
    Grow(3000); // 300 pixels at 10:1, at the right of the plot
    ASSERT_LT(pane->LeftEdge(), 0);
    const Rect strip = pane->ChannelStrip(0)->StripRect();
    const int start = pane->PlotLeft() - static_cast<int>(pane->LeftEdge()); // the record's first column
    BitmapPtr shown = paint();
    for (const int row : { strip.top + 2, (strip.top + strip.bottom) / 2, strip.bottom - 3 }) {
        SCOPED_TRACE(row);
        EXPECT_EQ(markerColumns(shown, row), (std::vector<int> { start - 4, start - 3 }));
    }
    EXPECT_TRUE(markerColumns(shown, strip.top + 1).empty());
    EXPECT_TRUE(markerColumns(shown, strip.bottom - 1).empty());

    // The record being sampled has its own background, over the time before it too.
    const auto share = [&](const BitmapPtr& image, Colour colour, int left, int right) {
        int count = 0;
        for (int y = strip.top; y < strip.bottom; ++y)
            for (int x = left; x < right; ++x)
                count += image->Pixel(x, y) == colour;
        return static_cast<double>(count) / ((right - left) * strip.Height());
    };
    EXPECT_GT(share(shown, GraticuleDrawer::kSampling, strip.left, start - 5), 0.8);
    EXPECT_GT(share(shown, GraticuleDrawer::kSampling, start, strip.right), 0.8);

    Grow(10000); // more than the plot: the view starts inside the record
    ASSERT_GE(pane->LeftEdge(), 0);
    shown = paint();
    EXPECT_TRUE(markerColumns(shown, (strip.top + strip.bottom) / 2).empty());
    EXPECT_GT(share(shown, GraticuleDrawer::kSampling, strip.left, strip.right), 0.8);

    // Once sampling stops the record is drawn on the pane's background, and the window is told.
    RunUntilIdle();
    ValidateRect(pane->Handle(), nullptr);
    document->StopSampling();
    Rect invalid;
    EXPECT_TRUE(GetUpdateRect(pane->Handle(), &invalid, false));
    EXPECT_TRUE(invalid.Contains(Point { strip.left + 1, strip.top + 1 }));
    shown = paint();
    EXPECT_EQ(share(shown, GraticuleDrawer::kSampling, strip.left, strip.right), 0.0);
    EXPECT_GT(share(shown, Colour { 0xFFFFFF }, strip.left, strip.right), 0.8);
}

TEST_F(DataPaneTest, OnlineDataIsFollowedUntilTheUserScrollsBack)
{
    Open(MakeRecording(0), 2);
    auto* trace = new PolyLineTraceDrawer(0, MakeIdentity(0, 0), 1);
    trace->AddRef();
    ASSERT_EQ(pane->AddDrawer(0, 0, trace), S_OK);
    trace->Release();
    int indicator = -1;
    pane->SetSamplingIndicator([&](int on) { indicator = on; });
    document->StartSampling(0);
    EXPECT_EQ(indicator, 1);
    EXPECT_TRUE(pane->Sampling());

    // Less than a screen: the right edge is the latest data and the write position moves on.
    Grow(3000); // 300 pixels
    EXPECT_EQ(pane->RightEdge(), 300);
    EXPECT_EQ(pane->WritePosition(), 300);
    EXPECT_FALSE(pane->GetScrollBar()->IsEnabled());
    Grow(10000); // 1300 pixels: more than a screen
    const int plot = pane->PlotWidth(); // the trace drawer's margin of 1 included
    EXPECT_EQ(pane->RightEdge(), 1300);
    EXPECT_EQ(pane->WritePosition(), plot); // a shift wider than the plot
    EXPECT_TRUE(pane->GetScrollBar()->IsEnabled());
    EXPECT_EQ(pane->RangeOf(0), (StripRange { 1300 - plot, 1300 }));
    EXPECT_EQ(pane->RangeOf(1), kNoRange); // a strip without data takes no range while sampling

    auto* zoom = dynamic_cast<ZoomControlWin*>(pane->GetZoomControl());
    ASSERT_NE(zoom, nullptr);
    EXPECT_EQ(zoom->ShowLatestState(), 0);
    // One line back while sampling stops following (the show-latest button flashes); new data
    // leaves the view alone.
    Scroll(SB_LINEUP);
    EXPECT_FALSE(pane->Following());
    EXPECT_EQ(zoom->ShowLatestState(), 3);
    const std::int64_t held = pane->RightEdge();
    Grow(1000);
    EXPECT_EQ(pane->RightEdge(), held);
    EXPECT_EQ(pane->LatestExtent(), 1400);
    // The end of the scroll bar follows again; the flashing stops and starts again cleanly.
    Scroll(7);
    EXPECT_TRUE(pane->Following());
    EXPECT_EQ(zoom->ShowLatestState(), 0);
    Scroll(SB_LINEUP);
    EXPECT_EQ(zoom->ShowLatestState(), 3);
    Scroll(7);
    EXPECT_EQ(zoom->ShowLatestState(), 0);
    Grow(1000);
    EXPECT_EQ(pane->RightEdge(), 1500);

    document->StopSampling();
    EXPECT_EQ(indicator, 0);
    EXPECT_FALSE(pane->Sampling());
    EXPECT_EQ(pane->WritePosition(), plot);
}

TEST_F(DataPaneTest, ListenersHearScrollBarUpdatesScrollsRecordsAndTheEndOfSampling)
{
    Open(MakeRecording(0), 1);
    std::vector<PaneNotification::Kind> layout;
    std::vector<std::int64_t> records;
    pane->SetLayoutListener([&](const PaneNotification& n) { layout.push_back(n.kind); });
    pane->SetRecordListener([&](const PaneNotification& n) {
        EXPECT_EQ(n.kind, PaneNotification::kRecord);
        records.push_back(n.a);
    });
    document->StartSampling(0);
    layout.clear();
    Grow(10000); // 1000 pixels: the scroll bar comes on
    EXPECT_EQ(records, (std::vector<std::int64_t> { 0 }));
    EXPECT_EQ(layout, (std::vector<PaneNotification::Kind> { PaneNotification::kScrollBar }));
    layout.clear();
    Scroll(SB_LINEUP);
    EXPECT_EQ(layout, (std::vector<PaneNotification::Kind> { PaneNotification::kScrollBar }));
    layout.clear();
    Scroll(SB_ENDSCROLL); // only the end of the scroll: no one is told
    EXPECT_TRUE(layout.empty());
    document->StopSampling();
    EXPECT_EQ(
        layout, (std::vector<PaneNotification::Kind> { PaneNotification::kScrollBar, PaneNotification::kSampling }));
    EXPECT_EQ(records.size(), 1u);
}

TEST_F(DataPaneTest, ShowLatestFollowsAgainAndPutsTheNewestDataAtTheRightEdge)
{
    Open(MakeRecording(20000), 1); // 2000 pixels
    const auto observer = vx::com::Ref<PaneObserver>::Adopt(new PaneObserver);
    const auto subject = vx::com::Query<ISubject>(static_cast<IPaneDataSink*>(pane.get()));
    ASSERT_TRUE(subject);
    ASSERT_EQ(subject->Attach(observer.Get()), S_OK);
    Scroll(6); // the start
    pane->SetFollow(false, false);
    ASSERT_EQ(pane->RightEdge(), kPlot);
    pane->ShowLatest();
    EXPECT_TRUE(pane->Following());
    std::vector<std::int64_t> follow;
    for (const auto& h : observer->heard)
        if (h.eventId == PaneNotificationId(PaneNotification::kFollow))
            follow.push_back(h.notification.a);
    EXPECT_EQ(follow, (std::vector<std::int64_t> { 1 }));
    subject->Detach(observer.Get());
    EXPECT_EQ(pane->RightEdge(), 2000);
    EXPECT_EQ(pane->RangeOf(0), (StripRange { 2000 - kPlot, 2000 }));
    EXPECT_EQ(Info().nPos, 2000 - kPlot);
}

TEST_F(DataPaneTest, TheZoomStripsShowLatestCommandFollowsTheSampledDataAgain)
{
    Open(MakeRecording(0), 1);
    auto* trace = new PolyLineTraceDrawer(0, MakeIdentity(0, 0), 1);
    trace->AddRef();
    ASSERT_EQ(pane->AddDrawer(0, 0, trace), S_OK);
    trace->Release();
    auto* zoom = dynamic_cast<ZoomControlWin*>(pane->GetZoomControl());
    ASSERT_NE(zoom, nullptr);
    document->StartSampling(0);
    Grow(10000); // 1000 pixels
    Scroll(SB_LINEUP); // back a line: no longer following
    Grow(1000);
    ASSERT_FALSE(pane->Following());
    ASSERT_EQ(zoom->ShowLatestState(), 3);
    ASSERT_LT(pane->RightEdge(), 1100);

    SendMessage(pane->Handle(), WM_COMMAND, MAKEWPARAM(kCmdShowLatest, 0), LPARAM(zoom->GetHandle()));
    EXPECT_EQ(pane->RightEdge(), 1100);
    EXPECT_TRUE(pane->Following());
    EXPECT_EQ(zoom->ShowLatestState(), 0); // the button no longer flashes

    // The data sampled next moves the view with it.
    Grow(1000);
    EXPECT_TRUE(pane->Following());
    EXPECT_EQ(zoom->ShowLatestState(), 0);
    EXPECT_EQ(pane->RightEdge(), 1200);
    EXPECT_EQ(pane->RangeOf(0), (StripRange { 1200 - pane->PlotWidth(), 1200 }));
    document->StopSampling();
}

TEST_F(DataPaneTest, StartingToSampleShowsTheLatestDataOnlyWhenScrollWhileSamplingIsOnAndUnlocked)
{
    struct Case {
        const char* name;
        bool autoShow, locked;
        std::int64_t rightEdge;
    };
    const Case cases[] = {
        { "scroll while sampling", true, false, 2000 },
        { "switched off", false, false, kPlot },
        { "compression locked", true, true, kPlot },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open(MakeRecording(20000), 1);
        EXPECT_TRUE(pane->AutoShowLatest()); // on by default
        EXPECT_FALSE(pane->CompressionLocked());
        Scroll(6);
        ASSERT_EQ(pane->RightEdge(), kPlot);
        pane->SetAutoShowLatest(c.autoShow);
        pane->SetCompressionLock(c.locked);
        document->StartSampling(0);
        EXPECT_EQ(pane->RightEdge(), c.rightEdge);
        // A locked compression also takes no wheel zoom, and its zoom buttons are off.
        const KEL::Rational before = pane->Compression();
        Wheel(-120, { 400, 100 }, true);
        EXPECT_EQ(pane->Compression() == before, c.locked);
        EXPECT_EQ(pane->CommandEnabled(2), !c.locked);
        document->StopSampling();
        // The next case opens a pane of its own.
        pane.reset();
        document->Release();
        document = nullptr;
    }
}

TEST_F(DataPaneTest, ScrollWhileSamplingIsSwitchedByTheZoomStripsCommand)
{
    Open(MakeRecording(0), 1);
    auto* zoom = dynamic_cast<ZoomControlWin*>(pane->GetZoomControl());
    ASSERT_NE(zoom, nullptr);
    auto command = [&] {
        SendMessage(pane->Handle(), WM_COMMAND, MAKEWPARAM(kCmdScrollWhileSampling, 0), LPARAM(zoom->GetHandle()));
    };
    document->StartSampling(0);
    Grow(10000);
    // While the show-latest button rests the command switches scrolling on, while it flashes off.
    pane->SetAutoShowLatest(false);
    ASSERT_EQ(zoom->ShowLatestState(), 0);
    command();
    EXPECT_TRUE(pane->AutoShowLatest());
    Scroll(SB_LINEUP);
    ASSERT_EQ(zoom->ShowLatestState(), 3);
    command();
    EXPECT_FALSE(pane->AutoShowLatest());
    document->StopSampling();
    // The hint the strip keeps for its owner.
    zoom->SetHintText(L"Toggle scroll while sampling on/off");
    EXPECT_EQ(zoom->HintText(), L"Toggle scroll while sampling on/off");
}

TEST_F(DataPaneTest, OnlineColumnsGatherInTheStripsPaneWideInvalidRectangle)
{
    Open(MakeRecording(0), 1);
    document->StartSampling(0);
    Grow(500); // 50 pixels
    const Rect first = pane->ChannelStrip(0)->PaneInvalid();
    EXPECT_EQ(first.right - first.left, 50);
    EXPECT_EQ(first.right, pane->PlotWidth());
    Grow(300); // 30 more: the columns unite
    const Rect both = pane->ChannelStrip(0)->PaneInvalid();
    EXPECT_EQ(both.left, first.left);
    EXPECT_EQ(both.right, first.right);
    EXPECT_EQ(both.bottom, pane->ChannelStrip(0)->StripRect().Height());
    document->StopSampling();
}

TEST_F(DataPaneTest, TheWindowServicesActOnTheDataWindow)
{
    Open(MakeRecording(2000), 1);
    HWND hwnd = pane->Handle();
    EXPECT_TRUE(pane->WsIsEnabled());
    EnableWindow(hwnd, false);
    EXPECT_FALSE(pane->WsIsEnabled());
    EnableWindow(hwnd, true);

    pane->WsMove({ 10, 20, 410, 220 });
    Rect moved;
    GetWindowRect(hwnd, &moved);
    Point origin { 0, 0 };
    ClientToScreen(top, &origin);
    EXPECT_EQ(moved, (Rect { origin.x + 10, origin.y + 20, origin.x + 410, origin.y + 220 }));
    RunUntilIdle();
    EXPECT_EQ(pane->PlotWidth(), 400 - 2); // the pane took the new size

    // A timer of the window reaches the pane's interactive objects until it is killed.
    struct TimerObject final : InteractiveObject {
        bool OnTimer(DataPane&, UINT id) override
        {
            ticks.push_back(id);
            return true;
        }
        std::vector<UINT> ticks;
    };
    auto object = std::make_shared<TimerObject>();
    pane->AddInteractiveObject(5, object);
    ASSERT_TRUE(pane->WsSetTimer(77, 100));
    RunFor(250);
    EXPECT_EQ(object->ticks, (std::vector<UINT> { 77, 77 }));
    pane->WsKillTimer(77);
    RunFor(300);
    EXPECT_EQ(object->ticks.size(), 2u);

    // An update paints what is invalid at once, without the message loop.
    pane->paintingSuppressed = false;
    int paints = 0;
    struct PaintObject final : InteractiveObject {
        explicit PaintObject(int& n)
            : count(n)
        {
        }
        void Paint(DataPane&, DC&) override { ++count; }
        int& count;
    };
    pane->AddInteractiveObject(6, std::make_shared<PaintObject>(paints));
    pane->WsInvalidateAll(false);
    pane->WsUpdate();
    EXPECT_EQ(paints, 1);
    pane->WsUpdate(); // nothing left to paint
    EXPECT_EQ(paints, 1);
}

namespace {

// A record source that asks for a compression of its own, and the document that hands it out.
class NaturalSource final : public SimpleUnknownImp2<IRecordSource, IPaneRecordSource, 0>,
                            public IPaneNaturalCompression {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (out && iid == IPaneNaturalCompression::kIid) {
            *out = static_cast<IPaneNaturalCompression*>(this);
            AddRef();
            return S_OK;
        }
        return SimpleUnknownImp2::QueryInterface(iid, out);
    }
    ULONG AddRef() override { return SimpleUnknownImp2::AddRef(); }
    ULONG Release() override { return SimpleUnknownImp2::Release(); }
    HRESULT GetNaturalCompression(std::int64_t* n, std::int64_t* d) override
    {
        *n = numerator;
        *d = denominator;
        return S_OK;
    }
    HRESULT SetAxis(DWORD, LONG) override { return S_OK; }
    HRESULT GetCurrentPosition(std::int64_t*) override { return E_NOTIMPL; }
    HRESULT GetCurrentRecord(IUnknown**) override { return E_NOTIMPL; }
    HRESULT GetRecordIndex(LONG*) override { return E_NOTIMPL; }
    HRESULT GetSampleInterval(double*) override { return E_NOTIMPL; }
    HRESULT PixelToFirstSample(DWORD, LONG, LONG, double*) override { return E_NOTIMPL; }
    HRESULT SampleToPixel(DWORD, LONG, double, double*) override { return E_NOTIMPL; }
    HRESULT PixelToLastSample(DWORD, LONG, LONG, double*) override { return E_NOTIMPL; }
    HRESULT GetLatestExtent(std::int64_t* pixels) override
    {
        *pixels = 0;
        return S_OK;
    }
    HRESULT SetCompression(std::int64_t, std::int64_t) override { return S_OK; }
    HRESULT SetViewStart(double) override { return S_OK; }
    HRESULT GetPendingUpdateFlags(DWORD* flags) override
    {
        *flags = 0;
        return S_OK;
    }
    HRESULT OnSamplingStarted(LONG) override { return S_OK; }
    HRESULT OnRecordBegins(LONG, std::int64_t, double) override { return S_OK; }
    HRESULT OnDataAdded(LONG) override { return S_OK; }
    HRESULT OnRecordChanged(LONG, LONG) override { return S_OK; }
    HRESULT OnSamplingStopped(DWORD) override { return S_OK; }
    HRESULT OnRangeChanged(LONG, LONG) override { return S_OK; }
    std::int64_t numerator = 5, denominator = 2;
};

class NaturalDocument final : public SimpleUnknownImp1<IPaneDocument, 0> {
public:
    HRESULT GetRecordSource(DWORD, IUnknown** out) override
    {
        *out = static_cast<IRecordSource*>(source.Get());
        source->AddRef();
        return S_OK;
    }
    HRESULT AttachPane(DWORD, IPaneDataSink*) override { return S_OK; }
    HRESULT DetachPane(IPaneDataSink*, std::int64_t) override { return S_OK; }
    HRESULT HandOverSettings(DWORD, IPaneDocument*) override { return S_OK; }
    vx::com::Ref<NaturalSource> source = vx::com::MakeRef<NaturalSource>();
};

} // namespace

TEST_F(DataPaneTest, TheNaturalCompressionIsTenToOneUnlessTheSourceGivesAnother)
{
    Open(MakeRecording(2000), 1);
    EXPECT_EQ(pane->NaturalCompression(), KEL::Rational(10, 1)); // the host's source gives none
    auto document = vx::com::MakeRef<NaturalDocument>();
    pane->SetDocument(0, document.Get());
    EXPECT_EQ(pane->NaturalCompression(), KEL::Rational(5, 2));
    document->source->numerator = 0; // an empty ratio is no compression
    EXPECT_EQ(pane->NaturalCompression(), KEL::Rational(10, 1));
    pane->SetDocument(0, nullptr);
    EXPECT_EQ(pane->NaturalCompression(), KEL::Rational(10, 1));
}

TEST_F(DataPaneTest, OnlinePlayFeedsThePaneOneBlockPerTimerTick)
{
    auto source = MakeRecording(20000);
    auto target = std::make_shared<vx::host::Recording>();
    for (const auto& channel : source->channels)
        target->AddChannel(channel);
    Open(target, 2);
    vx::host::TimedPlayback play(source, 0, *document, 1000, 100);
    ASSERT_TRUE(play.Start());
    EXPECT_TRUE(pane->Sampling());
    EXPECT_EQ(pane->LatestExtent(), 0);
    RunFor(100); // one tick: one block
    EXPECT_EQ(play.Played(), 1000);
    EXPECT_EQ(pane->LatestExtent(), 100);
    RunFor(900);
    EXPECT_EQ(pane->LatestExtent(), 1000);
    EXPECT_EQ(pane->RightEdge(), 1000); // following past the first screen
    RunFor(2000);
    EXPECT_EQ(play.Played(), 20000);
    EXPECT_FALSE(play.Running());
    EXPECT_FALSE(pane->Sampling());
    EXPECT_EQ(target->records[0].length, 20000);
    EXPECT_EQ(document->PaneCount(), 1u);
}

TEST_F(DataPaneTest, FrozenPaneOnlyForwardsOnlineData)
{
    Open(MakeRecording(0), 1);
    pane->options |= kPaneFrozen;
    document->StartSampling(0);
    Grow(20000);
    EXPECT_FALSE(pane->Sampling());
    EXPECT_EQ(pane->RightEdge(), kPlot);
}

TEST_F(DataPaneTest, StripsLayOutAndHitTestWithoutDividingByZero)
{
    Open(MakeRecording(1000), 2);
    const Rect s0 = pane->ChannelStrip(0)->StripRect(), s1 = pane->ChannelStrip(1)->StripRect();
    const Rect time = pane->TimeStrip()->StripRect();
    EXPECT_EQ(s0.top, 1);
    EXPECT_LT(s0.bottom, s1.top + 2);
    EXPECT_LE(s1.bottom, time.top);
    EXPECT_EQ(pane->HitTest({ 100, s0.top + 5 }), 0);
    EXPECT_EQ(pane->HitTest({ 100, s1.top + 5 }), 1);
    EXPECT_EQ(pane->HitTest({ 100, time.top + 2 }), -1);
    // The right border column and left of the plot are outside every strip.
    EXPECT_EQ(pane->HitTest({ kWindowWidth - 1, s0.top + 5 }), static_cast<int>(0x80000000u));
    EXPECT_EQ(pane->HitTest({ 0, s0.top + 5 }), static_cast<int>(0x80000000u));

    // Dragged rectangles: shorter arrays than the strips are ignored.
    pane->SetDraggableRects({ 10 }, { 50 });
    EXPECT_EQ(pane->ChannelStrip(0)->StripRect(), s0);
    pane->SetDraggableRects({ 10, 80 }, { 60, 40 });
    EXPECT_EQ(pane->ChannelStrip(0)->StripRect().top, 10);
    EXPECT_EQ(pane->ChannelStrip(0)->StripRect().bottom, 70);
    EXPECT_EQ(pane->ChannelStrip(1)->StripRect().top, 80);

    pane->SetStripCount(0);
    EXPECT_EQ(pane->ChannelStripCount(), 0);
    SendMessage(pane->Handle(), WM_SIZE, 0, MAKELPARAM(600, 200));
    EXPECT_EQ(pane->HitTest({ 100, 20 }), static_cast<int>(0x80000000u));
    // A zero height does not reach the pane.
    SendMessage(pane->Handle(), WM_SIZE, 0, MAKELPARAM(300, 0));
    EXPECT_EQ(pane->PaneRect().Width(), 600);
}

TEST_F(DataPaneTest, PaintsEveryStripThroughItsDrawers)
{
    Open(MakeRecording(100000), 2);
    for (int strip = 0; strip < 2; ++strip) {
        const auto identity = MakeIdentity(static_cast<std::uint32_t>(strip), 0);
        for (IVarnRecordDrawer* d : { static_cast<IVarnRecordDrawer*>(new GraticuleDrawer(0, identity, 0, 0, 0xFFFFFF)),
                 static_cast<IVarnRecordDrawer*>(new PolyLineTraceDrawer(0, identity, 1)) }) {
            d->AddRef();
            EXPECT_EQ(pane->AddDrawer(strip, 0, d), S_OK);
            d->Release();
        }
        pane->ChannelStrip(strip)->Refresh(0);
    }
    auto* nothing = new PolyLineTraceDrawer(0, MakeIdentity(0, 0), 1);
    nothing->AddRef();
    EXPECT_EQ(pane->AddDrawer(2, 0, nothing), E_INVALIDARG);
    nothing->Release();

    auto dc = DC::CreateRecording({ kWindowWidth, kWindowHeight });
    pane->Paint(*dc, { 0, 0, kWindowWidth, kWindowHeight });
    // Each strip's trace is drawn at that strip's origin, one segment per plot column.
    int traces[2] = { 0, 0 };
    Point origin {};
    for (const DrawCommand& c : dc->Commands()) {
        if (c.op == DrawCommand::Op::SetViewportOrg)
            origin = c.points.front();
        if (c.op != DrawCommand::Op::PolyPolyline)
            continue;
        for (int strip = 0; strip < 2; ++strip)
            if (origin == pane->ChannelStrip(strip)->StripRect().TopLeft())
                traces[strip] += static_cast<int>(c.counts.size());
    }
    EXPECT_EQ(traces[0], pane->PlotWidth());
    EXPECT_EQ(traces[1], pane->PlotWidth());
}

// Segments of the trace drawn at each channel strip's origin.
std::vector<int> TraceSegments(const DC& dc, DataPane& pane)
{
    std::vector<int> segments(static_cast<std::size_t>(pane.ChannelStripCount()), 0);
    Point origin {};
    for (const DrawCommand& c : dc.Commands()) {
        if (c.op == DrawCommand::Op::SetViewportOrg)
            origin = c.points.front();
        if (c.op == DrawCommand::Op::PolyPolyline)
            for (int strip = 0; strip < pane.ChannelStripCount(); ++strip)
                if (origin == pane.ChannelStrip(strip)->StripRect().TopLeft())
                    segments[static_cast<std::size_t>(strip)] += static_cast<int>(c.counts.size());
    }
    return segments;
}

void AddTraces(DataPane& pane)
{
    for (int strip = 0; strip < pane.ChannelStripCount(); ++strip) {
        auto* d = new PolyLineTraceDrawer(0, MakeIdentity(static_cast<std::uint32_t>(strip), 0), 1);
        d->AddRef();
        pane.AddDrawer(strip, 0, d);
        d->Release();
    }
}

TEST_F(DataPaneTest, PrintableDrawingIsClippedToItsRectangleAndTheLatestData)
{
    Open(MakeRecording(100000), 2);
    AddTraces(*pane);
    pane->BeginPrinting();
    WORD print = 0;
    pane->GetPrintMode(&print);
    EXPECT_EQ(print, 0xFFFF);
    auto dc = DC::CreateRecording({ kWindowWidth, kWindowHeight });
    const Rect half { 0, 0, 400, kWindowHeight };
    pane->DrawPrintable(*dc, 0, &half);
    const int columns = 400 - pane->PlotLeft();
    EXPECT_EQ(TraceSegments(*dc, *pane), (std::vector<int> { columns, columns }));
    pane->EndPrinting();
    pane->GetPrintMode(&print);
    EXPECT_EQ(print, 0);

    // 50 pixels of data: nothing is drawn past them.
    TearDown();
    SetUp();
    Open(MakeRecording(500), 1);
    AddTraces(*pane);
    auto printed = DC::CreateRecording({ kWindowWidth, kWindowHeight });
    pane->DrawPrintable(*printed, 0, nullptr);
    auto screen = DC::CreateRecording({ kWindowWidth, kWindowHeight });
    pane->Paint(*screen, { 0, 0, kWindowWidth, kWindowHeight });
    EXPECT_EQ(pane->LeftEdge(), 0);
    EXPECT_LE(TraceSegments(*printed, *pane)[0], 50);
    EXPECT_EQ(TraceSegments(*printed, *pane), TraceSegments(*screen, *pane));
    // The clip ends at the latest data.
    const Rect strip = pane->ChannelStrip(0)->StripRect();
    const std::string clip = "Clip " + std::to_string(strip.left) + "," + std::to_string(strip.top) + ","
        + std::to_string(pane->PlotLeft() + 50) + ",";
    const auto lines = printed->DescribeCommands();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(clip, 0) == 0; }));
}

TEST_F(DataPaneTest, StateRoundTripsAndLaterVersionsAreRefused)
{
    Open(MakeRecording(1000), 2);
    std::stringbuf buffer;
    {
        KEL::BinOStream out(&buffer);
        pane->Save(&out);
    }
    const std::string saved = buffer.str();
    ASSERT_EQ(saved.size(), 4u * 4u); // two version words, one word per strip
    {
        std::stringbuf in(saved);
        KEL::BinIStream stream(&in);
        EXPECT_NO_THROW(pane->Load(&stream));
    }
    auto words = [](std::initializer_list<std::uint32_t> values) {
        std::string s;
        for (std::uint32_t v : values)
            s.append(reinterpret_cast<const char*>(&v), 4);
        return s;
    };
    std::stringbuf tooNew(words({ 3, 2 }));
    KEL::BinIStream tooNewStream(&tooNew);
    try {
        pane->Load(&tooNewStream);
        ADD_FAILURE() << "a later version was read";
    } catch (const XKEL& e) {
        EXPECT_EQ(static_cast<std::uint32_t>(e.GetHResult()), 0xA0048205u);
    }
    // A first version of 1 reads nothing more.
    std::stringbuf old(words({ 1, 2, 99 }));
    KEL::BinIStream oldStream(&old);
    EXPECT_NO_THROW(pane->Load(&oldStream));
    ULONG left = 0;
    oldStream.ReadUInt32(&left);
    EXPECT_EQ(left, 99u);
}

// A sampling source of a preview: records what the pane asks of it.
class FakeSource final : public ISamplingSource {
public:
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    HRESULT IsSampling(DWORD, WORD* s) override
    {
        *s = sampling ? 0xFFFF : 0;
        return S_OK;
    }
    HRESULT Stop(DWORD, LONG, LONG) override
    {
        ++stops;
        sampling = false;
        return S_OK;
    }
    HRESULT Prepare(DWORD, DWORD, LONG) override { return S_OK; }
    HRESULT Start(DWORD, BSTR* text, WORD* problem) override
    {
        ++starts;
        *problem = 0;
        if (FAILED(startResult) && !errorText.empty())
            *text = SysAllocString(errorText.c_str());
        sampling = SUCCEEDED(startResult);
        return startResult;
    }
    HRESULT StartAgain(DWORD, BSTR*) override { return startResult; }
    HRESULT Link(DWORD, IPaneDocument*) override { return S_OK; }
    HRESULT Unlink(DWORD, IPaneDocument*) override { return S_OK; }
    HRESULT SetChannel(DWORD, DWORD) override { return S_OK; }

    ULONG refs = 1;
    int starts = 0, stops = 0;
    bool sampling = false;
    HRESULT startResult = S_OK;
    std::wstring errorText;
};

// A view document whose sampling document is another recording.
class SamplingViewDocument final : public SimpleUnknownImp2<IPaneDocument, IViewDocumentSource, 0> {
public:
    explicit SamplingViewDocument(std::shared_ptr<vx::host::Recording> r)
        : view(new vx::host::HostPaneDocument(r))
        , sampling(new vx::host::HostPaneDocument(MakeRecording(0)))
    {
        view->AddRef();
        sampling->AddRef();
    }
    ~SamplingViewDocument() override
    {
        view->Release();
        sampling->Release();
    }
    HRESULT GetRecordSource(DWORD f, IUnknown** s) override { return view->GetRecordSource(f, s); }
    HRESULT AttachPane(DWORD f, IPaneDataSink* p) override { return view->AttachPane(f, p); }
    HRESULT DetachPane(IPaneDataSink* p, std::int64_t x) override { return view->DetachPane(p, x); }
    HRESULT GetViewDocument(DWORD, IPaneDocument** d) override
    {
        sampling->AddRef();
        *d = sampling;
        return S_OK;
    }
    HRESULT HandOverSettings(DWORD, IPaneDocument*) override { return S_OK; }
    vx::host::HostPaneDocument* view;
    vx::host::HostPaneDocument* sampling;
};

TEST_F(DataPaneTest, PreviewSwitchesBetweenDocumentSamplingAndPause)
{
    auto* view = new SamplingViewDocument(MakeRecording(5000));
    view->AddRef();
    FakeSource source;
    std::vector<std::wstring> messages;
    {
        PreviewDataWinWButtons preview(view);
        preview.paintingSuppressed = true;
        preview.messageBox = [&](const std::wstring& text, const std::wstring& caption, UINT style, HRESULT) {
            messages.push_back(text + L"|" + caption + L"|" + std::to_wstring(style));
        };
        ASSERT_TRUE(preview.Create(top, { 0, 0, kWindowWidth, kWindowHeight }));
        // The pane's observers hear each button as the sampling notification.
        const auto observer = vx::com::Ref<PaneObserver>::Adopt(new PaneObserver);
        const auto subject = vx::com::Query<ISubject>(static_cast<IPaneDataSink*>(&preview));
        ASSERT_TRUE(subject);
        ASSERT_EQ(subject->Attach(observer.Get()), S_OK);
        auto* control = dynamic_cast<PreviewControlWin*>(preview.GetPreviewControl());
        ASSERT_NE(control, nullptr);
        EXPECT_NE(preview.GetTraceControl(), nullptr);
        EXPECT_EQ(control->Pressed(), static_cast<UINT>(kStateDocumentView));
        // Without a source sampling cannot start.
        EXPECT_FALSE(control->ButtonEnabled(kStateSampling));
        EXPECT_EQ(preview.StartSampling(), E_FAIL);
        preview.SetSource(0, &source);
        EXPECT_TRUE(control->ButtonEnabled(kStateSampling));

        SendMessage(preview.Handle(), WM_COMMAND, kStateSampling, 0);
        EXPECT_EQ(preview.SamplingState(), kStateSampling);
        EXPECT_EQ(source.starts, 1);
        EXPECT_EQ(preview.Document(), view->sampling);
        // Pressing start again while sampling does nothing; 103 starts the source again.
        SendMessage(preview.Handle(), WM_COMMAND, kStateSampling, 0);
        EXPECT_EQ(source.starts, 1);
        preview.SetSamplingState(kStateReapply);
        EXPECT_EQ(source.starts, 2);
        EXPECT_EQ(preview.SamplingState(), kStateSampling);

        SendMessage(preview.Handle(), WM_COMMAND, kStatePaused, 0);
        EXPECT_EQ(preview.SamplingState(), kStatePaused);
        EXPECT_EQ(preview.Document(), view->sampling); // the sampled data stays shown
        EXPECT_EQ(preview.StopSampling(), S_FALSE); // not sampling any more

        // A failed start: the source's text, or the standard one; a cancelled start says nothing.
        source.startResult = E_FAIL;
        source.errorText = L"Device busy";
        SendMessage(preview.Handle(), WM_COMMAND, kStateSampling, 0);
        source.errorText.clear();
        preview.SetSamplingState(kStateReapply);
        source.startResult = kSamplingCancelled;
        preview.SetSamplingState(kStateReapply);
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_EQ(messages[0], L"Device busy|Varnex|8208");
        EXPECT_EQ(messages[1], L"Cannot start sampling|Varnex|8208");
        EXPECT_EQ(preview.SamplingState(), kStateSampling);

        // Taking the source away returns to the document.
        preview.SetSource(0, nullptr);
        EXPECT_EQ(preview.SamplingState(), kStateDocumentView);
        EXPECT_EQ(control->Pressed(), static_cast<UINT>(kStateDocumentView));
        EXPECT_EQ(preview.Document(), view);

        // Each notification of a button: (type index of the preview's sampling type << 16) | 0,
        // with 1 and the sampling document after start and pause, 0 and the view document after
        // the return to the document.
        subject->Detach(observer.Get());
        const DWORD sampling = DWORD(HostTypeIndex(vx::com::MakeGuid("{F525785A-CA60-4A47-89A3-97D42CBA98E9}"))) << 16;
        ASSERT_NE(sampling, 0u);
        std::vector<std::pair<std::int64_t, std::int64_t>> heard;
        for (const auto& h : observer->heard)
            if (h.notification.kind == PaneNotification::kSampling) {
                EXPECT_EQ(h.eventId, sampling);
                heard.emplace_back(h.notification.a, h.notification.b);
            }
        const auto address = [](IPaneDocument* document) {
            return static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(document));
        };
        ASSERT_GE(heard.size(), 3u);
        EXPECT_EQ(heard.front(), std::make_pair(std::int64_t { 1 }, address(view->sampling)));
        EXPECT_EQ(heard.back(), std::make_pair(std::int64_t { 0 }, address(view)));
    }
    EXPECT_EQ(source.refs, 1u);
    view->Release();
}

// The trace-mode strip sits in the left scale area: a layout whose scale area is narrower than
// the strip is refused with the system's last error, and the strip is not left over the plot. A
// window resized to such a layout answers the size message, writes one line naming the message
// and the refusal, and keeps running.
TEST_F(DataPaneTest, ATraceControlWiderThanTheLeftScaleAreaIsRefused)
{
    auto* view = new vx::host::HostPaneDocument(MakeRecording(5000));
    view->AddRef();
    {
        PreviewDataWinWButtons preview(view);
        preview.paintingSuppressed = true;
        ASSERT_TRUE(preview.Create(top, { 0, 0, kWindowWidth, kWindowHeight }));
        auto* modes = dynamic_cast<TraceControlWin*>(preview.GetTraceControl());
        ASSERT_NE(modes, nullptr);
        const Rect pane { 0, 0, kWindowWidth, kWindowHeight };
        preview.SizeChanged(pane); // the strip fits the margin the preview asked for
        EXPECT_TRUE(IsWindowVisible(modes->GetHandle()));

        preview.SetMinimumMargins(4, 0);
        SetLastError(1400); // ERROR_INVALID_WINDOW_HANDLE
        try {
            preview.SizeChanged(pane);
            ADD_FAILURE() << "a trace strip wider than the scale area was placed";
        } catch (const XKEL& e) {
            EXPECT_EQ(static_cast<DWORD>(e.GetHResult()), 0x80070578u);
        }
        EXPECT_FALSE(IsWindowVisible(modes->GetHandle()));
        vx::log::Capture log;
        EXPECT_EQ(SendMessage(preview.Handle(), WM_SIZE, 0, MAKELPARAM(kWindowWidth - 10, kWindowHeight)), 0);
        EXPECT_TRUE(IsWindow(preview.Handle()));
        const auto lines = log.Lines();
        EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                      [](const std::string& line) {
                          return line.starts_with("DataWin message 5: ")
                              && line.find("wider than the left scale area") != std::string::npos;
                      }),
            lines.end());
    }
    view->Release();
}

// A drawer added to a pane whose layout is then refused goes with the pane: the reference the
// pane takes for the call is given back when the refusal leaves the call.
TEST_F(DataPaneTest, ADrawerAddedWhileTheLayoutIsRefusedIsNotKeptAlive)
{
    struct WatchedTrace final : PolyLineTraceDrawer {
        explicit WatchedTrace(bool& gone)
            : PolyLineTraceDrawer(0, MakeIdentity(0, 0), 1)
            , mGone(gone)
        {
        }
        ~WatchedTrace() override { mGone = true; }
        bool& mGone;
    };
    auto* view = new vx::host::HostPaneDocument(MakeRecording(5000));
    view->AddRef();
    bool gone = false;
    {
        PreviewDataWinWButtons preview(view);
        preview.paintingSuppressed = true;
        ASSERT_TRUE(preview.Create(top, { 0, 0, kWindowWidth, kWindowHeight }));
        preview.SetMinimumMargins(4, 0);
        auto* trace = new WatchedTrace(gone);
        trace->AddRef();
        EXPECT_THROW(preview.AddDrawer(0, 0, trace), XKEL);
        EXPECT_EQ(preview.ChannelStrip(0)->DrawerCount(), 1u);
        trace->Release();
        EXPECT_FALSE(gone); // the strip holds it
    }
    EXPECT_TRUE(gone);
    view->Release();
}

TEST_F(DataPaneTest, OverlayGivesBothScalesTheRangeOfThoseThatFindOne)
{
    auto* factory = new vx::host::HostScaleFactory;
    factory->AddRef();
    SetHostScaleFactory(factory);
    factory->Release();
    auto* view = new vx::host::HostPaneDocument(MakeRecording(5000));
    view->AddRef();
    {
        PreviewDataWinWButtons preview(view);
        preview.paintingSuppressed = true;
        ASSERT_TRUE(preview.Create(top, { 0, 0, kWindowWidth, kWindowHeight }));
        ChannelPane* strip = preview.ChannelStrip(0);
        // Two scales for the overlay.
        IHostScale* first = strip->GetScale1();
        ASSERT_NE(first, nullptr);
        auto range = [&](int number) {
            IHostScale* s = number == 1 ? strip->GetScale1() : strip->GetScale2();
            vx::hf::DisplayRange r { 0, 0 };
            if (s) {
                static_cast<vx::host::HostScale*>(s)->GetRange(&r);
                s->Release();
            }
            return r;
        };
        preview.SetScaleRange(1, { 1.0, 2.0 });
        // An empty range, a bad scale number or strip are refused and change nothing.
        EXPECT_EQ(preview.SetScaleRange(1, { 3.0, 3.0 }), E_FAIL);
        EXPECT_EQ(preview.SetScaleRange(3, { 0.0, 1.0 }), E_FAIL);
        IHostScale* none = nullptr;
        EXPECT_EQ(preview.GetScale(1, 1, &none), E_INVALIDARG);
        EXPECT_EQ(preview.GetScale(0, 3, &none), E_INVALIDARG);
        // Without drawers no scale finds a range: nothing changes.
        preview.Autoscale(kTraceOverlaid, 0, 1);
        EXPECT_EQ(range(1).bottom, 1.0);
        EXPECT_EQ(range(1).top, 2.0);

        auto* trace = new PolyLineTraceDrawer(0, MakeIdentity(0, 0), 1);
        trace->AddRef();
        EXPECT_EQ(preview.AddTraceDrawer(trace, PreviewDataWinWButtons::kSourceTrace), S_OK);
        trace->Release();
        preview.Autoscale(kTraceOverlaid, 0, 1);
        // The sine of channel 0 spans -1..1.
        EXPECT_NEAR(range(1).bottom, -1.0, 0.01);
        EXPECT_NEAR(range(1).top, 1.0, 0.01);

        // With the prefix "m" the scale shows millivolts: a range in base units, and the overlay
        // of the same sine, in mV; the trace is still drawn from the base units.
        ASSERT_EQ(preview.SetScaleUnit(1, L"V", 7), S_OK);
        ASSERT_EQ(preview.SetScaleRange(1, { 0.001, 0.002 }), S_OK);
        EXPECT_DOUBLE_EQ(range(1).bottom, 1.0);
        EXPECT_DOUBLE_EQ(range(1).top, 2.0);
        preview.Autoscale(kTraceOverlaid, 0, 1);
        EXPECT_NEAR(range(1).bottom, -1000.0, 10);
        EXPECT_NEAR(range(1).top, 1000.0, 10);
        auto dc = DC::CreateRecording({ kWindowWidth, kWindowHeight });
        preview.Paint(*dc, { 0, 0, kWindowWidth, kWindowHeight });
        const Rect stripRect = strip->StripRect();
        int low = INT_MAX, high = INT_MIN;
        for (const DrawCommand& c : dc->Commands())
            if (c.op == DrawCommand::Op::PolyPolyline)
                for (Point p : c.points) {
                    low = std::min(low, p.y);
                    high = std::max(high, p.y);
                }
        // The sine spans the strip: neither a thousandth of it nor a thousand times.
        EXPECT_GE(low, -1);
        EXPECT_LE(high, stripRect.Height() + 1);
        EXPECT_GT(high - low, stripRect.Height() * 8 / 10);
        first->Release();
    }
    view->Release();
    SetHostScaleFactory(nullptr);
}

// What the first strip of a preview with trace buttons shows: its scales' ranges, whether scale 2
// shows, and the channels whose traces it draws, in draw order.
struct StripShows {
    ChannelPane* strip;
    vx::hf::DisplayRange Range(int number) const
    {
        const auto scale = vx::com::Ref<IHostScale>::Adopt(number == 1 ? strip->GetScale1() : strip->GetScale2());
        vx::hf::DisplayRange r { 0, 0 };
        if (scale)
            static_cast<vx::host::HostScale*>(scale.Get())->GetRange(&r);
        return r;
    }
    bool Scale2Shown() const
    {
        const auto scale = vx::com::Ref<IHostScale>::Adopt(strip->GetScale2());
        return scale && static_cast<vx::host::HostScale*>(scale.Get())->Shown();
    }
    std::vector<std::int64_t> Drawn() const
    {
        std::vector<std::int64_t> ids;
        for (std::uint32_t i = 0; i < strip->DrawerCount(); ++i) {
            std::int64_t id = 0;
            strip->Drawer(i)->GetSourceId(&id);
            ids.push_back(id & 0xFFFFFFFF);
        }
        return ids;
    }
};

// A preview with trace buttons over a recording of two channels, on host scales, built as the
// window shows it; `use` gets it and what its first strip shows.
void WithTracePreview(HWND parent, const std::function<void(PreviewDataWinWButtons&, const StripShows&)>& use)
{
    auto* factory = new vx::host::HostScaleFactory;
    factory->AddRef();
    SetHostScaleFactory(factory);
    factory->Release();
    auto* view = new vx::host::HostPaneDocument(MakeRecording(5000));
    view->AddRef();
    {
        PreviewDataWinWButtons preview(view);
        preview.paintingSuppressed = true;
        if (preview.Create(parent, { 0, 0, kWindowWidth, kWindowHeight }))
            use(preview, StripShows { preview.ChannelStrip(0) });
        else
            ADD_FAILURE() << "the preview was not created";
    }
    view->Release();
    SetHostScaleFactory(nullptr);
}

// A trace button pressed, and what the strip shows then.
struct TraceStep {
    UINT button;
    vx::hf::DisplayRange scale1, scale2;
    std::vector<std::int64_t> traces;
    bool scale2Shown;
    DWORD pressed;
};

void ExpectStripShows(const StripShows& shows, const TraceStep& step)
{
    EXPECT_NEAR(shows.Range(1).bottom, step.scale1.bottom, 0.02);
    EXPECT_NEAR(shows.Range(1).top, step.scale1.top, 0.02);
    EXPECT_NEAR(shows.Range(2).bottom, step.scale2.bottom, 0.02);
    EXPECT_NEAR(shows.Range(2).top, step.scale2.top, 0.02);
    EXPECT_EQ(shows.Drawn(), step.traces);
    EXPECT_EQ(shows.Scale2Shown(), step.scale2Shown);
}

// The trace buttons as a user presses them, over a source trace on scale 1 (channel 0, a sine of
// -1..1) and a trace derived from it on scale 2 (channel 1, a ramp of 0..0.99): stacked gives each
// scale the range of its own trace, overlaid both scales the range of both, and "source only"
// draws the source trace alone, without scale 2, until it is pressed again.
TEST_F(DataPaneTest, TraceButtonsStackOverlayAndShowTheSourceAlone)
{
    WithTracePreview(top, [](PreviewDataWinWButtons& preview, const StripShows& shows) {
        const auto source = vx::com::MakeRef<PolyLineTraceDrawer>(0, MakeIdentity(0, 0), 1);
        const auto derived = vx::com::MakeRef<PolyLineTraceDrawer>(0, MakeIdentity(1, 0), 2);
        ASSERT_EQ(preview.AddTraceDrawer(source.Get(), PreviewDataWinWButtons::kSourceTrace), S_OK);
        ASSERT_EQ(preview.AddTraceDrawer(derived.Get(), PreviewDataWinWButtons::kDerivedTrace), S_OK);
        preview.SetScaleRange(1, { 5.0, 6.0 });
        preview.SetScaleRange(2, { 5.0, 6.0 });
        auto& modes = *dynamic_cast<TraceControlWin*>(preview.GetTraceControl());

        const TraceStep steps[] = {
            { kCmdStacked, { -1.0, 1.0 }, { 0.0, 0.99 }, { 0, 1 }, true, 2 },
            { kCmdOverlaid, { -1.0, 1.0 }, { -1.0, 1.0 }, { 0, 1 }, true, 4 },
            { kCmdSourceOnly, { -1.0, 1.0 }, { -1.0, 1.0 }, { 0 }, false, 4 | 8 },
            // Up again: both traces, and the last mode (overlaid) again.
            { kCmdSourceOnly, { -1.0, 1.0 }, { -1.0, 1.0 }, { 0, 1 }, true, 4 },
            { kCmdStacked, { -1.0, 1.0 }, { 0.0, 0.99 }, { 0, 1 }, true, 2 },
            { kCmdSourceOnly, { -1.0, 1.0 }, { 0.0, 0.99 }, { 0 }, false, 2 | 8 },
        };
        int n = 0;
        for (const TraceStep& step : steps) {
            SCOPED_TRACE("press " + std::to_string(++n) + ": button " + std::to_string(step.button));
            ASSERT_TRUE(modes.RunCommand(step.button));
            ExpectStripShows(shows, step);
            EXPECT_EQ(modes.ModeState() & 14u, step.pressed);
        }
    });
}

// What the trace strip answers about its buttons, as a toolbar does: each button's pressed look by
// its command id.
std::map<int, bool> ButtonsDown(HWND strip)
{
    std::map<int, bool> down;
    const auto count = SendMessage(strip, KELControls::kGadgetCountMessage, 0, 0);
    for (WPARAM i = 0; i < static_cast<WPARAM>(count); ++i) {
        KELControls::GadgetState gadget;
        if (SendMessage(strip, KELControls::kGadgetInfoMessage, i, reinterpret_cast<LPARAM>(&gadget)))
            down[gadget.id] = (gadget.state & KELControls::kGadgetChecked) != 0;
    }
    return down;
}

// A preview that lists its traces anew (as the detector's preview does after each edit): the
// drawers cleared, the same two traces added again, the preview's own ranges set on both scales.
// The trace buttons stay as they were, exactly one of 209 (stacked) and 210 (overlaid) down and
// 211 down exactly while the source trace is drawn alone; once the user has pressed a button, the
// new traces are drawn in its mode again (the source alone, each scale on its own trace, or both
// scales on the range of both); before any press they keep the ranges they were given.
TEST_F(DataPaneTest, TraceButtonsKeepTheirModeWhenTheTracesAreListedAnew)
{
    WithTracePreview(top, [](PreviewDataWinWButtons& preview, const StripShows& shows) {
        const vx::hf::DisplayRange given { 5.0, 6.0 };
        const auto listAnew = [&] {
            preview.ClearDrawers();
            preview.AddTraceDrawer(vx::com::MakeRef<PolyLineTraceDrawer>(0, MakeIdentity(0, 0), 1).Get(),
                PreviewDataWinWButtons::kSourceTrace);
            preview.AddTraceDrawer(vx::com::MakeRef<PolyLineTraceDrawer>(0, MakeIdentity(1, 0), 2).Get(),
                PreviewDataWinWButtons::kDerivedTrace);
            preview.SetScaleRange(1, given);
            preview.SetScaleRange(2, given);
            return preview.ApplyTraceMode();
        };
        auto& modes = *dynamic_cast<TraceControlWin*>(preview.GetTraceControl());
        const auto down = [&](DWORD pressed) {
            return std::map<int, bool> { { kCmdStacked, (pressed & 2) != 0 }, { 30000, false },
                { kCmdOverlaid, (pressed & 4) != 0 }, { kCmdSourceOnly, (pressed & 8) != 0 } };
        };

        // As built, and listed anew before any press: stacked, on the given ranges.
        EXPECT_EQ(ButtonsDown(modes.GetHandle()), down(2));
        EXPECT_FALSE(listAnew());
        EXPECT_FALSE(listAnew());
        EXPECT_EQ(ButtonsDown(modes.GetHandle()), down(2));
        EXPECT_EQ(modes.ModeState(), 2u);
        EXPECT_EQ(shows.Range(1).bottom, 5.0);
        EXPECT_EQ(shows.Range(2).top, 6.0);
        EXPECT_EQ(shows.Drawn(), (std::vector<std::int64_t> { 0, 1 }));

        // What the strip shows after the traces are listed anew.
        const TraceStep steps[] = {
            { kCmdOverlaid, { -1.0, 1.0 }, { -1.0, 1.0 }, { 0, 1 }, true, 4 },
            // The source alone: scale 1 on it, scale 2 hidden with the ranges it was given.
            { kCmdSourceOnly, { -1.0, 1.0 }, given, { 0 }, false, 4 | 8 },
            { kCmdSourceOnly, { -1.0, 1.0 }, { -1.0, 1.0 }, { 0, 1 }, true, 4 },
            { kCmdStacked, { -1.0, 1.0 }, { 0.0, 0.99 }, { 0, 1 }, true, 2 },
            { kCmdSourceOnly, { -1.0, 1.0 }, given, { 0 }, false, 2 | 8 },
            { kCmdSourceOnly, { -1.0, 1.0 }, { 0.0, 0.99 }, { 0, 1 }, true, 2 },
            { kCmdOverlaid, { -1.0, 1.0 }, { -1.0, 1.0 }, { 0, 1 }, true, 4 },
        };
        int n = 0;
        for (const TraceStep& step : steps) {
            SCOPED_TRACE("press " + std::to_string(++n) + ": button " + std::to_string(step.button));
            ASSERT_TRUE(modes.RunCommand(step.button));
            EXPECT_EQ(ButtonsDown(modes.GetHandle()), down(step.pressed));
            // Twice: listing them again and again changes nothing more.
            for (int again = 0; again < 2; ++again) {
                EXPECT_TRUE(listAnew());
                EXPECT_EQ(ButtonsDown(modes.GetHandle()), down(step.pressed));
                EXPECT_EQ(modes.ModeState(), step.pressed);
                ExpectStripShows(shows, step);
            }
        }
    });
}

TEST_F(DataPaneTest, PreviewWithoutDocumentButtonStartsAtSampling)
{
    auto* view = new SamplingViewDocument(MakeRecording(100));
    view->AddRef();
    {
        PreviewDataWin preview(view);
        preview.paintingSuppressed = true;
        ASSERT_TRUE(preview.Create(top, { 0, 0, kWindowWidth, kWindowHeight }));
        PreviewControlWin strip(preview.Handle(), preview, 0x40000000u);
        EXPECT_FALSE(strip.HasButton(kStateDocumentView));
        EXPECT_TRUE(strip.HasButton(kStateSampling));
        EXPECT_TRUE(strip.HasButton(kStatePaused));
        EXPECT_EQ(strip.Pressed(), static_cast<UINT>(kStateSampling));
    }
    view->Release();
}

TEST_F(DataPaneTest, CtrlOverADataWindowShowsTheZoomCursorUntilTheLastWindowGoes)
{
    Open(MakeRecording(1000), 1);
    EXPECT_TRUE(DataWinBase::KeyFilterInstalled());
    SetCursor(IDC_ARROW);
    // Outside every data window nothing changes.
    InjectKey(WM_KEYDOWN, VK_CONTROL);
    RunUntilIdle();
    EXPECT_EQ(GetCursor(), IDC_ARROW);
    InjectMouse(top, WM_MOUSEMOVE, { 50, 50 });
    RunUntilIdle();
    EXPECT_TRUE(DataWinBase::MouseInside());
    InjectKey(WM_KEYDOWN, VK_CONTROL);
    RunUntilIdle();
    EXPECT_EQ(GetCursor(), IDC_SIZEALL);
    InjectKey(WM_KEYUP, VK_CONTROL);
    RunUntilIdle();
    EXPECT_EQ(GetCursor(), IDC_ARROW);
    pane.reset();
    EXPECT_FALSE(DataWinBase::KeyFilterInstalled());
}

// The settings of the previewed channel: colour index 3, unit "mV", unit flag set.
class FakeChannelSettings final : public SimpleUnknownImp1<IChannelDisplaySettings, 0> {
public:
    HRESULT GetNumber(DWORD property, LONG* value) override
    {
        if (property != kChannelColourIndex && property != kChannelUnitFlag)
            return E_INVALIDARG;
        *value = property == kChannelColourIndex ? 3 : 1;
        return S_OK;
    }
    HRESULT GetText(DWORD property, BSTR* text) override
    {
        if (property != kChannelUnitText)
            return E_INVALIDARG;
        *text = SysAllocString(L"mV");
        return S_OK;
    }
};

class FakeDevices final : public SimpleUnknownImp1<ISamplingDeviceList, 0> {
public:
    FakeDevices(ISamplingSource* source, bool busy, LONG entries)
        : mSource(source)
        , mBusy(busy)
        , mEntries(entries)
    {
    }
    HRESULT GetCount(LONG* count) override
    {
        *count = mEntries;
        return S_OK;
    }
    HRESULT GetSource(ISamplingSource** out) override
    {
        mSource->AddRef();
        *out = mSource;
        return S_OK;
    }
    HRESULT GetBusy(WORD* busy) override
    {
        *busy = mBusy ? 0xFFFF : 0;
        return S_OK;
    }

private:
    ISamplingSource* mSource;
    bool mBusy;
    LONG mEntries;
};

// The host of a preview's dialog, with what each test gives it.
class FakePreviewHost final : public SimpleUnknownImp1<IPreviewHostObject, 0> {
public:
    HRESULT GetFirstSize(LONG* value) override { return Size(0, value); }
    HRESULT GetSecondSize(LONG* value) override { return Size(1, value); }
    HRESULT GetThirdSize(LONG* value) override { return Size(2, value); }
    HRESULT GetDisplayValue(LONG*) override { return S_FALSE; }
    HRESULT GetChannelSettings(IChannelDisplaySettings** out) override
    {
        *out = vx::com::MakeRef<FakeChannelSettings>().Detach();
        return S_OK;
    }
    HRESULT GetSamplingDevices(ISamplingDeviceList** out) override
    {
        if (!source)
            return S_FALSE;
        *out = vx::com::MakeRef<FakeDevices>(source, busy, entries).Detach();
        return S_OK;
    }
    std::vector<LONG> sizes; // the first, second and third size value
    ISamplingSource* source = nullptr;
    bool busy = false;
    LONG entries = 1;

private:
    HRESULT Size(std::size_t which, LONG* value) const
    {
        if (sizes.empty())
            return S_FALSE;
        *value = sizes[which];
        return S_OK;
    }
};

// The host's colour service: the colour of index n is 0x010000 * n.
class FakeColours final : public SimpleUnknownImp1<IColourService, 0> {
public:
    HRESULT GetColour(LONG index, DWORD* colour) override
    {
        *colour = 0x010000u * static_cast<DWORD>(index);
        return S_OK;
    }
};

// A host document whose view document is a recording.
class HostDocumentWithView final : public SimpleUnknownImp1<IViewDocumentSource, 0> {
public:
    explicit HostDocumentWithView(IPaneDocument* view)
        : mView(view)
    {
    }
    HRESULT GetViewDocument(DWORD, IPaneDocument** out) override
    {
        mView->AddRef();
        *out = mView;
        return S_OK;
    }

private:
    IPaneDocument* mView;
};

class Preview final : public ExtLib::PreviewPaneBase {
public:
    void SetScaleUnit() override { }
    bool colourService = false;

protected:
    vx::com::Ref<IColourService> ColourService() override
    {
        return colourService ? vx::com::Ref<IColourService>(vx::com::MakeRef<FakeColours>())
                             : vx::com::Ref<IColourService>();
    }
};

HWND MakeDialog(bool placeholder)
{
    DialogTemplate t;
    t.caption = L"Detector";
    t.style = WS_POPUP | WS_CAPTION | WS_VISIBLE | DS_SETFONT;
    t.units = { 10, 10, 300, 200 };
    if (placeholder)
        t.items = { { kStaticClass, L"", ExtLib::kPreviewPlaceholderId, WS_CHILD | WS_VISIBLE, { 10, 20, 210, 120 } } };
    return CreateDialogIndirectParam(
        t, nullptr, [](HWND, UINT message, WPARAM, LPARAM) -> INT_PTR { return message == WM_INITDIALOG; }, 0);
}

TEST_F(DataPaneTest, PreviewPaneBaseBuildsThePreviewOverItsPlaceholder)
{
    auto* factory = new vx::host::HostScaleFactory;
    factory->AddRef();
    SetHostScaleFactory(factory);
    factory->Release();
    auto* view = new vx::host::HostPaneDocument(MakeRecording(0));
    view->AddRef();
    auto* hostDocument = new HostDocumentWithView(view);
    hostDocument->AddRef();
    FakeSource source;
    HWND dialog = MakeDialog(true);
    {
        FakePreviewHost host;
        host.sizes = { 3, 8, 40 }; // the largest is the third, at the host object's slot 12
        host.source = &source;
        Preview preview;
        ASSERT_EQ(preview.CreatePreviewWindow(&host, hostDocument, dialog), S_OK);
        EXPECT_TRUE(preview.Created());
        EXPECT_EQ(preview.ViewDocument(), view);
        EXPECT_EQ(preview.SizeValue(), 40);
        EXPECT_EQ(preview.UnitText(), L"mV");
        EXPECT_TRUE(preview.UnitFlag());
        EXPECT_EQ(preview.TraceColour(), ProcessTracePalette().Entry(3).value); // no colour service
        EXPECT_EQ(preview.SamplingSource(), &source);
        EXPECT_EQ(preview.Window()->Source(), &source);

        preview.PlaceOverDialogItem(7);
        EXPECT_EQ(preview.PlacedValue(), 7);
        Rect item {}, placed {};
        GetWindowRect(GetDlgItem(dialog, ExtLib::kPreviewPlaceholderId), &item);
        GetWindowRect(preview.Window()->Handle(), &placed);
        EXPECT_EQ(placed, item);
        EXPECT_GT(preview.Window()->PlotWidth(), 0);

        // No data yet: the given range is set directly on the strip's scale.
        const vx::hf::DisplayRange range { -2.0, 3.0 };
        preview.AutoscaleOrSetRange(0, &range);
        IHostScale* scale = preview.Window()->ChannelStrip(0)->GetScale1();
        ASSERT_NE(scale, nullptr);
        vx::hf::DisplayRange shown;
        static_cast<vx::host::HostScale*>(scale)->GetRange(&shown);
        scale->Release();
        EXPECT_EQ(shown.bottom, -2.0);
        EXPECT_EQ(shown.top, 3.0);

        preview.EnableSampling(false);
        EXPECT_EQ(preview.Window()->Source(), nullptr);
        preview.EnableSampling(true);
        EXPECT_EQ(preview.Window()->Source(), &source);

        // Built again with a busy device list, without size values and with a colour service.
        host.busy = true;
        host.sizes.clear();
        preview.colourService = true;
        ASSERT_EQ(preview.CreatePreviewWindow(&host, hostDocument, dialog), S_OK);
        EXPECT_EQ(preview.SamplingSource(), nullptr);
        EXPECT_EQ(preview.SizeValue(), 16);
        EXPECT_EQ(preview.TraceColour(), 0x030000u);
    }
    EXPECT_EQ(source.refs, 1u);
    DestroyWindow(dialog);

    // Without a placeholder the preview gets an empty rectangle.
    HWND bare = MakeDialog(false);
    {
        Preview preview;
        ASSERT_EQ(preview.CreatePreviewWindow(nullptr, nullptr, bare), S_OK);
        EXPECT_EQ(preview.SizeValue(), 16);
        preview.PlaceOverDialogItem(0);
        Rect placed {};
        GetClientRect(preview.Window()->Handle(), &placed);
        EXPECT_TRUE(placed.IsEmpty());
    }
    DestroyWindow(bare);
    hostDocument->Release();
    view->Release();
    SetHostScaleFactory(nullptr);
}

// A preview whose scales show the units of its traces: "mV" on scale 1, "S.D." on scale 2.
class UnitPreview final : public ExtLib::PreviewPaneBase {
public:
    void SetScaleUnit() override
    {
        results[0] = SetScaleUnitOf(1, L"mV", 1);
        results[1] = SetScaleUnitOf(2, L"S.D.", 1);
    }
    HRESULT results[2] { E_UNEXPECTED, E_UNEXPECTED };
};

// The texts a scale window paints.
std::vector<std::wstring> ScaleTexts(IHostScale* scale)
{
    auto dc = DC::CreateRecording({ 100, 300 });
    const Rect place { 0, 0, 60, 200 };
    scale->Paint(dc.get(), &place);
    std::vector<std::wstring> texts;
    for (const DrawCommand& c : dc->Commands())
        if (c.op == DrawCommand::Op::TextOut)
            texts.push_back(c.text);
    return texts;
}

// The concrete preview's units reach its scales: each scale object takes its text by its own
// operation and keeps it through the strip's unit operation (which uses no text of its own), so
// the scales paint "mV" and "S.D." at their heads; a preview without a window has no scale to
// give a unit.
TEST_F(DataPaneTest, PreviewScalesShowTheUnitsThePreviewGivesThem)
{
    auto* factory = new vx::host::HostScaleFactory;
    factory->AddRef();
    SetHostScaleFactory(factory);
    factory->Release();
    auto* view = new vx::host::HostPaneDocument(MakeRecording(1000));
    view->AddRef();
    auto* hostDocument = new HostDocumentWithView(view);
    hostDocument->AddRef();
    HWND dialog = MakeDialog(true);
    {
        UnitPreview preview;
        preview.SetScaleUnit();
        EXPECT_EQ(preview.results[0], E_FAIL);
        ASSERT_EQ(preview.CreatePreviewWindow(nullptr, hostDocument, dialog), S_OK);
        preview.PlaceOverDialogItem(0);
        preview.SetScaleUnit();
        EXPECT_EQ(preview.results[0], S_OK);
        EXPECT_EQ(preview.results[1], S_OK);
        ChannelPane* strip = preview.Window()->ChannelStrip(0);
        const std::pair<IHostScale*, const wchar_t*> scales[]
            = { { strip->GetScale1(), L"mV" }, { strip->GetScale2(), L"S.D." } };
        for (const auto& [scale, unit] : scales) {
            ASSERT_NE(scale, nullptr);
            BSTR text = nullptr;
            ASSERT_EQ(scale->GetUnitText(&text), S_OK);
            EXPECT_EQ(std::wstring(text ? text : L""), unit);
            SysFreeString(text);
            const std::vector<std::wstring> painted = ScaleTexts(scale);
            EXPECT_NE(std::find(painted.begin(), painted.end(), unit), painted.end()) << "no unit at the scale's head";
            scale->Release();
        }
        // A range set afterwards keeps the unit and shows unscaled values (no prefix).
        ASSERT_EQ(preview.Window()->SetScaleRange(1, { -2.0, 3.0 }), S_OK);
        const auto first = vx::com::Ref<IHostScale>::Adopt(strip->GetScale1());
        vx::hf::DisplayRange shown;
        static_cast<vx::host::HostScale*>(first.Get())->GetRange(&shown);
        EXPECT_EQ(shown.bottom, -2.0);
        EXPECT_EQ(shown.top, 3.0);
        EXPECT_EQ(static_cast<vx::host::HostScale*>(first.Get())->Unit(), L"mV");
    }
    DestroyWindow(dialog);
    hostDocument->Release();
    view->Release();
    SetHostScaleFactory(nullptr);
}

} // namespace

// ---- The control strips and the layers ------------------------------------------------------

namespace {

std::vector<WPARAM> gOwnerHeard;

LRESULT StripOwnerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kStripButtonMessage)
        gOwnerHeard.push_back(wParam);
    return DefWindowProc(hwnd, message, wParam, lParam);
}

vx::ui::Size AtDpi(HWND window, vx::ui::Size size96)
{
    const double scale = GetDpiForWindow(window) / 96.0;
    return { static_cast<int>(std::lround(size96.cx * scale)), static_cast<int>(std::lround(size96.cy * scale)) };
}

class CountingGraticule final : public GraticuleDrawer {
public:
    using GraticuleDrawer::GraticuleDrawer;
    HRESULT Draw(DC* dc, const DrawParams* params) override
    {
        ++draws;
        return GraticuleDrawer::Draw(dc, params);
    }
    int draws = 0;
};

} // namespace

TEST_F(DataPaneTest, ZoomStripShowsPicturesAndTipsAndItsButtonsFollowTheRatioLimits)
{
    Open(MakeRecording(100000), 1);
    auto* zoom = dynamic_cast<ZoomControlWin*>(pane->GetZoomControl());
    ASSERT_NE(zoom, nullptr);
    RunUntilIdle();
    struct Button {
        int id;
        const wchar_t* tip;
        bool picture;
    };
    const Button buttons[] = {
        { kCmdShowLatest, L"Show latest data", true },
        { kCmdCompress, L"Compress horizontal scaling", true },
        { kCmdRatioMenu, L"Set horizontal scaling", false },
        { kCmdExpand, L"Expand horizontal scaling", true },
    };
    for (const Button& b : buttons) {
        SCOPED_TRACE(b.id);
        const auto* gadget = zoom->Gadget(b.id);
        ASSERT_NE(gadget, nullptr);
        EXPECT_EQ(gadget->Tooltip(), b.tip);
        ASSERT_EQ(gadget->Glyph() != nullptr, b.picture);
        if (b.picture) {
            EXPECT_EQ(gadget->Glyph()->GetSize(), AtDpi(zoom->GetHandle(), { 18, 16 }));
            EXPECT_TRUE(gadget->Text().empty()); // a picture, not "-" or "+"
        }
    }
    EXPECT_EQ(SendMessage(zoom->TooltipWindow(), TTM_GETTOOLCOUNT, 0, 0), LRESULT(std::size(buttons)));

    // Once the queue has run dry, expand is off at the smallest ratio and compress at the largest;
    // a click on a button that is off does nothing.
    struct Step {
        UINT command;
        bool expand, compress;
    };
    const Step steps[] = { { 1130, false, true }, { 1136, true, true }, { 1150, true, false } };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.command);
        SendMessage(pane->Handle(), WM_COMMAND, s.command, 0);
        RunUntilIdle();
        EXPECT_EQ(zoom->Gadget(kCmdExpand)->IsEnabled(), s.expand);
        EXPECT_EQ(zoom->Gadget(kCmdCompress)->IsEnabled(), s.compress);
    }
    const Rect compress = zoom->Gadget(kCmdCompress)->Bounds();
    const LPARAM at = MAKELPARAM(static_cast<unsigned>(compress.left + 2), static_cast<unsigned>(compress.top + 2));
    SendMessage(zoom->GetHandle(), WM_LBUTTONDOWN, 0, at);
    SendMessage(zoom->GetHandle(), WM_LBUTTONUP, 0, at);
    EXPECT_EQ(pane->Compression(), KEL::Rational(500000, 1));
}

TEST_F(DataPaneTest, HorizontalAutoScaleShowsAllTheDataAtTheSmallestMenuRatioThatFits)
{
    struct Case {
        std::int64_t samples;
        KEL::Rational ratio;
    };
    // The plot is 798 columns wide.
    const Case cases[] = {
        { 100000, { 200, 1 } }, // 125.3 samples a column
        { 700, { 1, 1 } }, // fits at 1:1
        { 30'000'000, { 50000, 1 } }, // 37594 a column
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.samples);
        Open(c.samples > 1'000'000 ? MakeLongRecording(c.samples) : MakeRecording(c.samples), 1);
        EXPECT_TRUE(pane->CommandEnabled(4));
        SendMessage(pane->Handle(), WM_COMMAND, kCmdAutoScaleX, 0);
        EXPECT_EQ(pane->Compression(), c.ratio);
        EXPECT_EQ(pane->LeftEdge(), 0);
        EXPECT_GE(pane->RightEdge(), pane->LatestExtent());
        pane.reset();
        document->Release();
        document = nullptr;
    }
}

TEST_F(DataPaneTest, EachStripTellsItsOwnerOfAPressAndARelease)
{
    static const bool registered = RegisterClass({ L"StripOwner", 0, &StripOwnerProc });
    (void)registered;
    HWND owner = CreateWindowEx(0, L"StripOwner", L"", WS_CHILD | WS_VISIBLE, 0, 0, 400, 100, top, 0, nullptr);
    auto* view = new SamplingViewDocument(MakeRecording(100));
    view->AddRef();
    {
        PreviewDataWinWButtons preview(view);
        preview.paintingSuppressed = true;
        ASSERT_TRUE(preview.Create(top, { 0, 0, kWindowWidth, kWindowHeight }));
        struct Case {
            const char* what;
            std::function<std::unique_ptr<KELControls::UxGadgetWindow>()> make;
            std::vector<WPARAM> press, release;
            bool focusToOwner;
        };
        const Case cases[] = {
            { "zoom", [&] { return std::make_unique<ZoomControlWin>(owner, preview, 0x80000000u); }, { 0, 1 }, { 1 },
                true },
            { "trace modes", [&] { return std::make_unique<TraceControlWin>(owner, preview); }, { 0 }, { 1 }, false },
            { "sampling", [&] { return std::make_unique<PreviewControlWin>(owner, preview, 0); }, { 0 }, { 1 }, false },
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            auto strip = c.make();
            SetFocus(top);
            gOwnerHeard.clear();
            SendMessage(strip->GetHandle(), WM_LBUTTONDOWN, 0, MAKELPARAM(1, 1));
            EXPECT_EQ(gOwnerHeard, c.press);
            gOwnerHeard.clear();
            SendMessage(strip->GetHandle(), WM_LBUTTONUP, 0, MAKELPARAM(1, 1));
            EXPECT_EQ(gOwnerHeard, c.release);
            EXPECT_EQ(GetFocus() == owner, c.focusToOwner);
        }
    }
    DestroyWindow(owner);
    view->Release();
}

TEST_F(DataPaneTest, PreviewStripsNameTheirButtonsAndSayWhySamplingIsOff)
{
    auto* view = new SamplingViewDocument(MakeRecording(100));
    view->AddRef();
    FakeSource source;
    {
        PreviewDataWinWButtons preview(view);
        preview.paintingSuppressed = true;
        ASSERT_TRUE(preview.Create(top, { 0, 0, kWindowWidth, kWindowHeight }));
        auto* sampling = dynamic_cast<PreviewControlWin*>(preview.GetPreviewControl());
        auto* modes = dynamic_cast<TraceControlWin*>(preview.GetTraceControl());
        ASSERT_NE(sampling, nullptr);
        ASSERT_NE(modes, nullptr);
        RunUntilIdle();
        struct Button {
            KELControls::UxGadgetWindow* strip;
            int id;
            const wchar_t* tip;
        };
        const Button buttons[] = {
            { sampling, kStateDocumentView, L"Varn View" },
            { sampling, kStateSampling, L"No Trivane available - sampling is disabled" },
            { sampling, kStatePaused, L"Pause Sampling" },
            { modes, kCmdStacked, L"Autoscale and stack traces" },
            { modes, kCmdOverlaid, L"Autoscale and overlay traces" },
            { modes, kCmdSourceOnly, L"Autoscale and show the source trace only" },
        };
        for (const Button& b : buttons) {
            SCOPED_TRACE(b.id);
            const auto* gadget = b.strip->Gadget(b.id);
            ASSERT_NE(gadget, nullptr);
            EXPECT_EQ(gadget->Tooltip(), b.tip);
            ASSERT_NE(gadget->Glyph(), nullptr);
            EXPECT_EQ(gadget->Glyph()->GetSize(), AtDpi(b.strip->GetHandle(), { 18, 16 }));
        }
        // The three strips lie side by side inside the window, each wide enough for its buttons.
        const auto rectOf = [](HWND hwnd) {
            Rect r;
            GetWindowRect(hwnd, &r);
            return r;
        };
        const Rect zoomRect = rectOf(dynamic_cast<ZoomControlWin*>(preview.GetZoomControl())->GetHandle());
        const Rect samplingRect = rectOf(sampling->GetHandle()), modesRect = rectOf(modes->GetHandle());
        const Rect window = rectOf(preview.Handle());
        for (const Rect& r : { zoomRect, samplingRect, modesRect }) {
            EXPECT_FALSE(r.IsEmpty());
            EXPECT_EQ(r.Intersect(window), r);
        }
        EXPECT_TRUE(samplingRect.Intersect(zoomRect).IsEmpty());
        EXPECT_TRUE(modesRect.Intersect(samplingRect).IsEmpty());
        EXPECT_EQ(samplingRect.Width(), sampling->NaturalWidth());
        EXPECT_EQ(modesRect.Width(), modes->NaturalWidth());
        EXPECT_GE(modesRect.Width(), modes->Gadget(kCmdSourceOnly)->Bounds().right);
        EXPECT_FALSE(sampling->Gadget(kStateSampling)->IsEnabled());
        // With a sampling source the button is on and says what it does, at once: a dialog's
        // own loop may run no idle pass.
        preview.SetSource(0, &source);
        EXPECT_TRUE(sampling->Gadget(kStateSampling)->IsEnabled());
        EXPECT_EQ(sampling->Gadget(kStateSampling)->Tooltip(), L"Start Sampling");
        preview.SetSource(0, nullptr);
    }
    view->Release();
}

TEST_F(DataPaneTest, APreviewOnScreenKeepsItsLayersAndOutputIsDrawnAfresh)
{
    auto* view = new SamplingViewDocument(MakeRecording(5000));
    view->AddRef();
    {
        PreviewDataWin preview(view);
        preview.paintingSuppressed = true;
        ASSERT_TRUE(preview.Create(top, { 0, 0, kWindowWidth, kWindowHeight }));
        EXPECT_TRUE(preview.IsLayerBuffering());
        auto* grid = new CountingGraticule(0, MakeIdentity(0, 0), 0, 0, 0xFFFFFF);
        grid->AddRef();
        preview.AddDrawer(0, 0, grid);
        AddTraces(preview);
        preview.ChannelStrip(0)->Refresh(0);
        // Laying the strip out made the graticule's pre-trigger hatch for the strip's height.
        ASSERT_NE(grid->PreTrigger(), nullptr);
        EXPECT_EQ(grid->PreTrigger()->Height(), preview.ChannelStrip(0)->StripRect().Height());

        const Rect all { 0, 0, kWindowWidth, kWindowHeight };
        const auto paint = [&](const BitmapPtr& image) {
            DC dc(image);
            preview.Paint(dc, all);
            dc.Flush();
        };
        BitmapPtr layered = Bitmap::Create(kWindowWidth, kWindowHeight);
        paint(layered);
        const int drawn = grid->draws;
        EXPECT_GE(drawn, 1);
        paint(layered);
        EXPECT_EQ(grid->draws, drawn); // the second paint copies the kept layers
        preview.ResetStrips();
        paint(layered);
        EXPECT_EQ(grid->draws, drawn + 1);

        // The kept layers compose to the picture that drawing straight onto the screen gives.
        preview.layerBuffering = false;
        preview.SizeChanged(preview.PaneRect());
        BitmapPtr direct = Bitmap::Create(kWindowWidth, kWindowHeight);
        paint(direct);
        const Rect strip = preview.ChannelStrip(0)->StripRect();
        int differing = 0, trace = 0;
        for (int y = strip.top; y < strip.bottom; ++y)
            for (int x = strip.left; x < strip.right; ++x) {
                differing += layered->Argb(x, y) != direct->Argb(x, y);
                trace += (direct->Argb(x, y) & 0xFFFFFF) != 0xFFFFFF;
            }
        EXPECT_EQ(differing, 0);
        EXPECT_GT(trace, strip.Width()); // the trace over the white grid

        // A recording (a picture for output) is drawn afresh every time.
        preview.layerBuffering = true;
        preview.SizeChanged(preview.PaneRect());
        auto recording = DC::CreateRecording({ kWindowWidth, kWindowHeight });
        const int before = grid->draws;
        preview.Paint(*recording, all);
        preview.Paint(*recording, all);
        EXPECT_EQ(grid->draws, before + 2);
        grid->Release();
    }
    view->Release();
}

// A strip request no handler takes reaches the pane's observers through the host's subject
// registry as the host's message 46 of its recording events; a pane nobody observes sends nothing.
TEST_F(DataPaneTest, AStripRequestGoesToTheStripsHandlerElseToTheObserversAsTheHostsMessage46)
{
    Open(MakeRecording(1000), 2);
    const auto observer = vx::com::Ref<PaneObserver>::Adopt(new PaneObserver);
    pane->StripRequest(0, 1, 2); // not observable yet: nothing goes to the registry
    auto subject = vx::com::Query<ISubject>(static_cast<IPaneDataSink*>(pane.get()));
    ASSERT_TRUE(subject);
    ASSERT_EQ(subject->Attach(observer.Get()), S_OK);
    std::vector<int> handled;
    pane->SetStripRequestHandler(1, [&](int strip, LONG, LONG) {
        handled.push_back(strip);
        return true;
    });
    pane->StripRequest(0, 7, 8);
    pane->StripRequest(1, 9, 10);
    std::vector<PaneObserver::Heard> requests;
    for (const auto& h : observer->heard)
        if (h.notification.kind == PaneNotification::kStripRequest)
            requests.push_back(h);
    ASSERT_EQ(requests.size(), 1u);
    const DWORD message
        = (DWORD(HostTypeIndex(vx::com::MakeGuid("{3A7D80F0-59D6-11D3-80AE-005004AD3C53}"))) << 16) | 46u;
    EXPECT_NE(message >> 16, 0u);
    EXPECT_EQ(requests[0].eventId, message);
    EXPECT_EQ(requests[0].subject, subject.Get());
    EXPECT_EQ(requests[0].notification.a, static_cast<std::int64_t>(0xC0000000'00000000ull)); // channel 0, any record
    EXPECT_EQ(requests[0].notification.b, 7);
    EXPECT_EQ(requests[0].notification.c, 8);
    EXPECT_EQ(handled, std::vector<int> { 1 });
    // Once the pane is gone the registry keeps nothing of it.
    ISubject* gone = subject.Get();
    const std::size_t before = observer->heard.size();
    const PaneNotification record { PaneNotification::kStripRequest };
    ASSERT_EQ(CAFFrameWork::GetEventHandlerRegistry()->Notify(gone, message, reinterpret_cast<std::uintptr_t>(&record)),
        S_OK);
    EXPECT_EQ(observer->heard.size(), before + 1);
    subject.Reset();
    pane.reset();
    CAFFrameWork::GetEventHandlerRegistry()->Notify(gone, message, reinterpret_cast<std::uintptr_t>(&record));
    EXPECT_EQ(observer->heard.size(), before + 1);
}

// A changed host comment has its strip drawn again around its mark: only that channel's strip
// (every strip for a comment without a channel), and nothing for a comment out of view or on a
// channel without a strip.
TEST_F(DataPaneTest, AChangedCommentRedrawsItsStripAroundItsMark)
{
    Open(MakeRecording(100000), 2);
    const double ratio = pane->Ratio();
    const auto offsetAt = [&](int x) { return static_cast<std::int32_t>((pane->LeftEdge() + x) * ratio); };
    struct Case {
        const char* what;
        DWORD channel;
        std::int32_t offset;
        HRESULT result;
        std::vector<int> strips;
    };
    const Case cases[] = {
        { "on channel 1", 1, offsetAt(100), S_OK, { 1 } },
        { "without a channel", 0xFFFFFFFFu, offsetAt(100), S_OK, { 0, 1 } },
        { "right of the view", 1, offsetAt(pane->PlotWidth() + 50), S_FALSE, {} },
        { "on a channel without a strip", 7, offsetAt(100), S_FALSE, {} },
    };
    ICommentsObserver* observer = nullptr;
    ASSERT_EQ(pane->QueryInterface(ICommentsObserver::kIid, reinterpret_cast<void**>(&observer)), S_OK);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pane->invalidated.clear();
        auto* comment = new vx::hf::EventDataComment(0, c.offset, c.channel, nullptr, 0, nullptr);
        comment->AddRef();
        EXPECT_EQ(observer->CommentChanged(static_cast<IVarnComment*>(comment)), c.result);
        comment->Release();
        std::vector<int> strips;
        for (const Rect& r : pane->invalidated) {
            strips.push_back(pane->StripAt(r));
            EXPECT_LE(r.left - pane->PlotLeft(), 97);
            EXPECT_GE(r.right - pane->PlotLeft(), 104);
            EXPECT_LT(r.Width(), 20);
        }
        EXPECT_EQ(strips, c.strips);
    }
}

// A drawer's redraw request draws the strip's columns again (the whole strip without a range),
// a negative strip the controls and the whole pane; a strip past the last is refused. Nothing of
// a request is kept once it is made.
TEST_F(DataPaneTest, RedrawRequestsDrawTheStripOrTheWholePaneAgain)
{
    Open(MakeRecording(100000), 2);
    IDrawerDataPane& services = *pane;
    for (const bool now : { false, true }) {
        SCOPED_TRACE(now ? "now" : "later");
        const auto redraw = [&](int strip, const Rect* range) {
            return now ? services.RedrawStripNow(strip, range) : services.RedrawStrip(strip, range);
        };
        pane->invalidated.clear();
        const Rect columns { 40, 0, 60, 10 };
        ASSERT_EQ(redraw(1, &columns), S_OK);
        ASSERT_EQ(pane->invalidated.size(), 1u);
        const Rect strip = pane->ChannelStrip(1)->StripRect();
        EXPECT_EQ(
            pane->invalidated[0], (Rect { pane->PlotLeft() + 40, strip.top, pane->PlotLeft() + 60, strip.bottom }));
        EXPECT_EQ(pane->ChannelStrip(1)->Layer(5).invalid.Intersect({ 40, 0, 60, 1 }), (Rect { 40, 0, 60, 1 }));
        ASSERT_EQ(redraw(0, nullptr), S_OK);
        EXPECT_EQ(pane->invalidated.back(), pane->ChannelStrip(0)->StripRect());
        const int all = pane->invalidatedAll;
        EXPECT_EQ(redraw(-1, nullptr), S_OK);
        EXPECT_EQ(pane->invalidatedAll, all + 1);
        const std::size_t asked = pane->invalidated.size();
        EXPECT_EQ(redraw(2, &columns), E_INVALIDARG);
        EXPECT_EQ(pane->invalidated.size(), asked);
    }
}

// The data window passes its children's notifications to the pane's interactive objects: handled
// when one of them takes it, else the window's default answer.
TEST_F(DataPaneTest, TheDataWindowPassesNotificationsToTheInteractiveObjects)
{
    Open(MakeRecording(1000), 1);
    struct Listener final : InteractiveObject {
        UINT takes = 0;
        std::vector<UINT> heard;
        bool OnNotify(DataPane&, const NMHDR& header) override
        {
            heard.push_back(header.code);
            return header.code == takes;
        }
    };
    auto first = std::make_shared<Listener>(), second = std::make_shared<Listener>();
    first->takes = 5;
    second->takes = 6;
    pane->AddInteractiveObject(1, first);
    pane->AddInteractiveObject(2, second);
    for (const UINT code : { 5u, 6u, 7u }) {
        NMHDR header;
        header.hwndFrom = pane->Handle();
        header.idFrom = 3;
        header.code = code;
        EXPECT_EQ(SendMessage(pane->Handle(), WM_NOTIFY, 3, reinterpret_cast<LPARAM>(&header)), code == 7u ? 0 : 1)
            << code;
    }
    EXPECT_EQ(first->heard, (std::vector<UINT> { 5, 6, 7 }));
    EXPECT_EQ(second->heard, (std::vector<UINT> { 5, 6, 7 }));
}

TEST_F(DataPaneTest, ScreenshotOfAPreviewWithItsStripsAndPictures)
{
    auto* view = new SamplingViewDocument(MakeRecording(5000));
    view->AddRef();
    {
        PreviewDataWinWButtons preview(view);
        ASSERT_TRUE(preview.Create(top, { 0, 0, kWindowWidth, kWindowHeight }));
        auto* grid = new GraticuleDrawer(0, MakeIdentity(0, 0), 0, 0, 0xFFFFFF);
        grid->AddRef();
        preview.AddDrawer(0, 0, grid);
        grid->Release();
        AddTraces(preview);
        preview.ChannelStrip(0)->Refresh(0);
        RunUntilIdle();
        BitmapPtr image = CaptureWindow(top);
        ASSERT_TRUE(image);
        // Every button of the three strips shows its picture: pixels far from its face colour.
        const auto pictured = [&](KELControls::UxGadgetWindow& strip, int id) {
            const Rect b = strip.Gadget(id)->Bounds();
            // The strip's own paint, as its WM_PAINT draws it (a strip may lie outside the window).
            Rect client;
            GetClientRect(strip.GetHandle(), &client);
            BitmapPtr shot = Bitmap::Create(client.Width(), client.Height());
            if (!shot)
                return 0;
            {
                DC dc(shot);
                strip.Paint(dc);
                dc.Flush();
            }
            const Colour face = shot->Pixel(b.left + 2, b.top + 2);
            int drawn = 0;
            for (int y = b.top; y < b.bottom; ++y)
                for (int x = b.left; x < b.right; ++x) {
                    const Colour c = shot->Pixel(x, y);
                    drawn += std::abs(c.Red() - face.Red()) + std::abs(c.Green() - face.Green())
                            + std::abs(c.Blue() - face.Blue())
                        > 90;
                }
            return drawn;
        };
        auto& zoom = *dynamic_cast<ZoomControlWin*>(preview.GetZoomControl());
        auto& sampling = *dynamic_cast<PreviewControlWin*>(preview.GetPreviewControl());
        auto& modes = *dynamic_cast<TraceControlWin*>(preview.GetTraceControl());
        for (int id : { int(kCmdShowLatest), int(kCmdCompress), int(kCmdExpand) })
            EXPECT_GT(pictured(zoom, id), 4) << id;
        for (int id : { kStateDocumentView, kStateSampling, kStatePaused })
            EXPECT_GT(pictured(sampling, id), 4) << id;
        for (int id : { int(kCmdStacked), int(kCmdOverlaid), int(kCmdSourceOnly) })
            EXPECT_GT(pictured(modes, id), 4) << id;
        if (const char* dir = std::getenv("VX_SCREENSHOT_DIR")) {
            EXPECT_TRUE(image->SavePng(std::string(dir) + "/tracedraw_preview_strips.png"));
        }
    }
    view->Release();
}

namespace {

// A scale that notes the commands it is sent, and the channel and number it was made for.
class CommandScale final : public SimpleUnknownImp1<IHostScale, 1> {
public:
    explicit CommandScale(LONG number)
        : number(number)
    {
    }
    HRESULT SetObserver(IDragScaleObserver*) override { return S_OK; }
    HRESULT GetWindow(HWND* window) override
    {
        *window = nullptr;
        return S_OK;
    }
    HRESULT Place(const Rect*) override { return S_OK; }
    HRESULT SetTransform(double, double, const wchar_t*) override { return S_OK; }
    HRESULT GetUnitText(BSTR* unit) override
    {
        *unit = nullptr;
        return S_OK;
    }
    HRESULT SetRange(const vx::hf::DisplayRange*) override { return S_OK; }
    HRESULT Show(WORD) override { return S_OK; }
    HRESULT SetColour(DWORD) override { return S_OK; }
    HRESULT Paint(DC*, const Rect*) override { return S_OK; }
    HRESULT Command(LONG command) override
    {
        commands.push_back(static_cast<DWORD>(command));
        return S_FALSE; // the answer the strip passes on
    }
    HRESULT SetChannel(LONG c) override
    {
        channel = c;
        return S_OK;
    }
    LONG number;
    LONG channel = -1;
    std::vector<DWORD> commands;
};

class CommandScaleFactory final : public SimpleUnknownImp1<IScaleFactory, 1> {
public:
    HRESULT CreateScaleWindow(HWND, LONG, LONG, DWORD, LONG number, IHostScale** out) override
    {
        return CreateWindowlessScale(0, number, 0, out);
    }
    HRESULT CreateWindowlessScale(DWORD, LONG number, DWORD, IHostScale** out) override
    {
        auto* scale = new CommandScale(number);
        made.push_back(scale);
        *out = scale; // born with the caller's reference
        return S_OK;
    }
    std::vector<CommandScale*> made; // not held
};

} // namespace

// A strip sends its scale the host's command 47 of its recording events; the scale knows the
// strip's channel and its own number, and its answer is the strip's. A number without a scale
// fails.
TEST(ChannelPaneScaleCommand, AStripSendsItsScaleTheHostsCommand47AndPassesOnTheAnswer)
{
    const auto factory = vx::com::Ref<CommandScaleFactory>::Adopt(new CommandScaleFactory);
    SetHostScaleFactory(factory.Get());
    {
        DrawerDataPane pane;
        ChannelPaneInit init;
        init.channelIndex = 3;
        auto* strip = new ChannelPane(init);
        pane.AddStrip(strip);
        ASSERT_EQ(strip->CreateScales(nullptr, 0), S_OK);
        ASSERT_EQ(factory->made.size(), 1u); // scale 1 only, as the default options say
        CommandScale* scale = factory->made[0];
        EXPECT_EQ(scale->number, 1);
        EXPECT_EQ(scale->channel, 3);
        EXPECT_EQ(strip->SendScaleCommand(1), S_FALSE);
        const WORD events = HostTypeIndex(vx::com::MakeGuid("{3A7D80F0-59D6-11D3-80AE-005004AD3C53}"));
        ASSERT_NE(events, 0);
        EXPECT_EQ(scale->commands, std::vector<DWORD> { (DWORD(events) << 16) | 47u });
        EXPECT_EQ(strip->SendScaleCommand(2), E_FAIL);
        EXPECT_EQ(scale->commands.size(), 1u);
    }
    SetHostScaleFactory(nullptr);
}

// A preview on screen keeps its time axis in a layer too: composed, it is the axis that drawing
// straight onto the screen gives, every label centred on its tick in the axis's font and whole.
TEST_F(DataPaneTest, APreviewsKeptTimeAxisIsTheAxisDrawnStraight)
{
    auto* view = new SamplingViewDocument(MakeRecording(5000));
    view->AddRef();
    {
        PreviewDataWin preview(view);
        preview.paintingSuppressed = true;
        ASSERT_TRUE(preview.Create(top, { 0, 0, kWindowWidth, kWindowHeight }));
        AddTraces(preview);
        preview.ChannelStrip(0)->Refresh(0);
        const Rect all { 0, 0, kWindowWidth, kWindowHeight };
        const auto paint = [&] {
            BitmapPtr image = Bitmap::Create(kWindowWidth, kWindowHeight);
            DC dc(image);
            preview.Paint(dc, all);
            dc.Flush();
            return image;
        };
        ASSERT_TRUE(preview.IsLayerBuffering());
        const BitmapPtr layered = paint();
        preview.layerBuffering = false;
        preview.SizeChanged(preview.PaneRect());
        const BitmapPtr direct = paint();
        const Rect axis = preview.TimeStrip()->StripRect();
        ASSERT_FALSE(axis.IsEmpty());
        int differing = 0, ink = 0;
        for (int y = axis.top; y < axis.bottom; ++y)
            for (int x = axis.left; x < axis.right; ++x) {
                differing += layered->Argb(x, y) != direct->Argb(x, y);
                ink += (direct->Argb(x, y) & 0xFFFFFF) != 0xFFFFFF;
            }
        EXPECT_EQ(differing, 0);
        EXPECT_GT(ink, axis.Width()); // ticks and labels
    }
    view->Release();
}
