// The recording's comments on the desktop chart: drawn on their channels' traces, and the popup
// that a click on a marker or the document's request opens (headless).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/String.h"
#include "host/caf/tests/RegisteredFramework.h"
#include "host/varnex/desktop/chart/ChartComments.h"
#include "hostframework/comments/CommentDrawing.h"
#include "hostframework/comments/CommentPopup.h"
#include "hostframework/comments/Comments.h"
#include "ui/Desktop.h"
#include "ui/Gdi.h"
#include "ui/Input.h"
#include "ui/MessageQueue.h"
#include "ui/Window.h"

using namespace vx::ui;
using varnex::ChartComments;

namespace {

// Each channel gets its own strip, 100 pixels tall, stacked down the chart: channel c occupies y =
// 100·c to 100·(c + 1).
constexpr int kStripHeight = 100;

// Two channels and two records of 10000 samples at 0.001 s each, with three comments to place on
// them.
std::shared_ptr<vx::host::Recording> MakeRecording()
{
    auto r = std::make_shared<vx::host::Recording>();
    for (int c = 0; c < 2; ++c) {
        vx::host::ChannelSetup channel;
        channel.title = L"ECG" + std::to_wstring(c);
        r->AddChannel(channel);
    }
    for (int k = 0; k < 2; ++k)
        r->records[static_cast<std::size_t>(r->AddRecord(0.001, k * 3600.5))].length = 10000;
    // The fields are record, sample offset, channel and text; channel -1 is drawn on every
    // channel's strip, as the first test checks.
    r->comments.push_back({ 0, 2000, -1, L"(N normal rhythm" });
    r->comments.push_back({ 0, 5000, 1, L"Noise" });
    r->comments.push_back({ 1, 1000, 0, L"Second record" });
    return r;
}

int gOtherClicks = 0;
LRESULT ChartStandIn(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_LBUTTONDOWN)
        ++gOtherClicks;
    return DefWindowProc(hwnd, message, wParam, lParam);
}

// Strip `channel` drawn at 25 samples a pixel into its own image, as the chart's strips draw.
BitmapPtr DrawStrip(ChartComments& comments, int channel, LONG record, double firstSample = 0)
{
    // At 25 samples a pixel, the 400-pixel width covers exactly one record's 10000 samples.
    BitmapPtr image = Bitmap::Create(400, kStripHeight);
    DC dc(image, DeviceCaps { DT_RASDISPLAY, 32, 96, 96, {} });
    dc.FillSolidRect({ 0, 0, 400, kStripHeight }, { 0xFFFFFF });
    // The caller owns the drawer this returns and releases it once it has drawn.
    VarnDraw::IVarnRecordDrawer* drawer = comments.MakeDrawer(channel);
    drawer->SetRecord(record, 0);
    VarnDraw::DrawParams p;
    p.samplesPerPixel = 25;
    p.firstSample = firstSample;
    p.xFrom = 0;
    p.xTo = 400;
    p.strip = { 0, 0, 400, kStripHeight };
    EXPECT_EQ(drawer->Draw(&dc, &p), S_OK);
    drawer->Release();
    // Flushes so the drawn pixels are in the image before the test reads it.
    dc.Flush();
    return image;
}

class ChartCommentsTest : public caf::test::RegisteredFramework {
protected:
    void SetUp() override
    {
        // The function-local static registers the window class only on the first SetUp.
        static bool registered = RegisterClass({ L"ChartStandIn", 0, ChartStandIn });
        (void)registered;
        // 400 by 200 pixels: room for the two 100-pixel strips.
        chart = CreateWindowEx(
            0, L"ChartStandIn", L"chart", WS_POPUP, 100, 300, 400, 2 * kStripHeight, nullptr, 0, nullptr);
        ShowWindow(chart, SW_SHOW);
        comments = std::make_unique<ChartComments>(MakeRecording());
        // Maps a channel to its strip in the chart's client coordinates; for example, channel 1
        // gives (0, 100, 400, 200).
        comments->Attach(chart, [](int channel) {
            return Rect { 0, channel * kStripHeight, 400, (channel + 1) * kStripHeight };
        });
        // Both strips are drawn from sample 0 of record 0. The click and hover tests then find the
        // markers where these drawings put them.
        strips[0] = DrawStrip(*comments, 0, 0);
        strips[1] = DrawStrip(*comments, 1, 0);
        gOtherClicks = 0;
    }
    void TearDown() override
    {
        // The comments are let go while the chart they are attached to still exists.
        comments.reset();
        DestroyWindow(chart);
    }
    // Reads the open popup's comment through the popup window's user data and returns its text. It
    // returns an empty string when no popup is open.
    std::wstring PopupText()
    {
        auto* popup = comments->Popup();
        if (!popup)
            return L"";
        auto* window = reinterpret_cast<vx::hf::CommentPopup*>(GetWindowLongPtr(popup, GWLP_USERDATA));
        IVarnComment* comment = nullptr;
        window->GetComment(&comment);
        IKELString* text = nullptr;
        comment->GetInfo(nullptr, nullptr, nullptr, &text);
        // The comment is released once its text has been fetched.
        comment->Release();
        KEL::String s;
        s.AssignRep(text);
        return s.ToWString();
    }
    HWND chart = nullptr;
    std::unique_ptr<ChartComments> comments;
    BitmapPtr strips[2];
};

} // namespace

TEST_F(ChartCommentsTest, EachCommentIsDrawnOnItsChannelsTracesInItsRecord)
{
    // 2000 samples at 25 a pixel: x = 80; 5000: x = 200 (channel 1 only); the comment of record 1
    // is not drawn in record 0.
    struct Probe {
        int strip, x, y;
        Colour colour;
        const char* what;
    };
    // Disc rows: y = 3 is the top of the outline and y = 6 is the white centre. The record-1
    // comment at offset 1000 would land at x = 40 if records were mixed up.
    const Probe probes[] = {
        { 0, 80, 3, { 0 }, "the disc's outline on channel 0" },
        { 0, 80, 6, { 0xFFFFFF }, "its white fill" },
        { 1, 80, 3, { 0 }, "the comment of the whole record on channel 1 too" },
        { 1, 200, 3, { 0 }, "the comment of channel 1" },
        { 0, 200, 3, { 0xFFFFFF }, "not on channel 0" },
        { 0, 40, 3, { 0xFFFFFF }, "nothing of record 1 (x = 40)" },
    };
    for (const Probe& p : probes)
        EXPECT_EQ(strips[p.strip]->Pixel(p.x, p.y), p.colour) << p.what;
    // The dotted line runs down the strip, and the label reads upwards left of it.
    int dots = 0, label = 0;
    // Only rows below the marker (y ≥ 20) are counted. The label columns stop at x = 77, just left
    // of the line at x = 80.
    for (int y = 20; y < kStripHeight - 1; ++y) {
        dots += strips[0]->Pixel(80, y) != Colour { 0xFFFFFF };
        for (int x = 50; x < 78; ++x)
            label += strips[0]->Pixel(x, y).Red() < 100;
    }
    EXPECT_GT(dots, 20);
    EXPECT_GT(label, 20);
    Point centre;
    ASSERT_TRUE(comments->MarkerCentre(0, centre));
    // 2000 / 25 = 80; the disc's centre sits 6 pixels down its strip.
    EXPECT_EQ(centre, (Point { 80, 6 }));
}

TEST_F(ChartCommentsTest, AClickOnAMarkerOpensItsPopupAboveIt)
{
    // The marker of "Noise" on strip 1: (197, 103) to (204, 110) in the chart.
    SendMessage(chart, WM_LBUTTONDOWN, 0, MAKELPARAM(200, kStripHeight + 6));
    ASSERT_NE(comments->Popup(), nullptr);
    EXPECT_EQ(gOtherClicks, 0) << "the click was the comment's";
    EXPECT_EQ(PopupText(), L"Noise");
    EXPECT_TRUE(IsWindowVisible(comments->Popup()));
    Rect popup;
    GetWindowRect(comments->Popup(), &popup);
    // The top of the marker, at y = 103, is where the popup's bottom edge is expected.
    Point top { 200, kStripHeight + 3 };
    ClientToScreen(chart, &top);
    EXPECT_EQ(popup.bottom, top.y) << "just above the marker";
    EXPECT_EQ(popup.left, top.x);

    // A click elsewhere closes it and goes on to the chart.
    SendMessage(chart, WM_LBUTTONDOWN, 0, MAKELPARAM(300, 50));
    EXPECT_EQ(comments->Popup(), nullptr);
    EXPECT_EQ(gOtherClicks, 1);

    // Scrolled by 100 pixels: the marker is clicked where the strip shows it now.
    DrawStrip(*comments, 1, 0, 2500);
    SendMessage(chart, WM_LBUTTONDOWN, 0, MAKELPARAM(200, kStripHeight + 6));
    EXPECT_EQ(comments->Popup(), nullptr);
    SendMessage(chart, WM_LBUTTONDOWN, 0, MAKELPARAM(100, kStripHeight + 6));
    EXPECT_EQ(PopupText(), L"Noise");
}

// The mouse coming onto a marker with no button down flashes it once: a circle shrinking onto the
// marker in ten frames; staying on it, leaving it or dragging across it flashes nothing.
TEST_F(ChartCommentsTest, TheMouseComingOntoAMarkerFlashesIt)
{
    std::vector<int> waits;
    // The hook receives each animation wait's milliseconds and records them, so a flash is counted
    // by its waits.
    vx::hf::SetCommentAnimationWait([&waits](int ms) { waits.push_back(ms); });
    struct Step {
        const char* what;
        Point at;
        WPARAM buttons;
        bool flashes;
    };
    const Step steps[] = {
        { "onto the marker of Noise", { 200, kStripHeight + 6 }, 0, true },
        { "still on it", { 201, kStripHeight + 7 }, 0, false },
        { "off it", { 300, 50 }, 0, false },
        { "onto it again", { 200, kStripHeight + 6 }, 0, true },
        { "onto the marker on channel 0", { 80, 6 }, 0, true },
        { "off it", { 300, 50 }, 0, false },
        { "dragging onto it", { 80, 6 }, MK_LBUTTON, false },
    };
    for (const Step& step : steps) {
        waits.clear();
        SendMessage(chart, WM_MOUSEMOVE, step.buttons, MAKELPARAM(step.at.x, step.at.y));
        // One flash is expected to make 11 waits; a move that does not flash makes none.
        EXPECT_EQ(waits.size(), step.flashes ? 11u : 0u) << step.what;
    }
    // An empty function puts the wait hook back.
    vx::hf::SetCommentAnimationWait({});
    EXPECT_EQ(comments->Popup(), nullptr) << "a hover opens no popup";
}

TEST_F(ChartCommentsTest, TheDocumentsRequestOpensThePopupOnTheMarkerOrAtTheTop)
{
    struct Case {
        const char* what;
        int record, offset;
        DWORD display;
        bool opens;
        Point anchor; // client coordinates of the chart
    };
    const Case cases[] = {
        { "a comment the chart shows", 0, 2000, 0, true, { 80, 3 } },
        { "one it does not show", 0, 9000, 0, true, { 200, 3 } },
        { "one that opens no popup", 0, 2000, vx::hf::kNoPopupFlag, false, {} },
    };
    for (const Case& c : cases) {
        // After this AddRef the test holds the only reference. The Release below returning 0 shows
        // the popup gave back any reference it took.
        auto* comment = new vx::hf::EventDataComment(c.record, c.offset, 0, nullptr, 0, nullptr);
        comment->AddRef();
        comment->SetText(L"Beat comment");
        // kNoPopupFlag makes Show return false and open nothing.
        comment->SetDisplayFlags(c.display);
        EXPECT_EQ(comments->Show(comment), c.opens) << c.what;
        if (c.opens) {
            ASSERT_NE(comments->Popup(), nullptr) << c.what;
            EXPECT_EQ(PopupText(), L"Beat comment");
            Rect popup;
            GetWindowRect(comments->Popup(), &popup);
            Point anchor = c.anchor;
            ClientToScreen(chart, &anchor);
            EXPECT_EQ(popup.bottom, anchor.y) << c.what;
        } else {
            EXPECT_EQ(comments->Popup(), nullptr) << c.what;
        }
        comments->ClosePopup();
        EXPECT_EQ(comment->Release(), 0u) << c.what << ": the popup let its comment go";
    }
}

TEST_F(ChartCommentsTest, TimeTextsCountFromTheRecordingsStart)
{
    struct Case {
        int record;
        std::int64_t offset;
        const wchar_t* text;
    };
    // The time is the record's start plus offset × 0.001 s. Record 1 starts at 3600.5 s, so offset
    // 999 gives 3601.499 s, or 01:00:01.499. Record 5 does not exist and reads as zero.
    for (const Case& c : { Case { 0, 2000, L"00:00:02.000" }, Case { 0, 1, L"00:00:00.001" },
             Case { 1, 999, L"01:00:01.499" }, Case { 5, 10, L"00:00:00.000" } })
        EXPECT_EQ(comments->TimeText(c.record, c.offset), c.text) << c.record << " " << c.offset;
}
