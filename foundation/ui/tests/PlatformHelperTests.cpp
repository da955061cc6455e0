/*
 * Runs the platform helpers against a simulated window system: 1-2-5 step rounding, colour
 * conversion and brightness adjustment, rectangle clamping and per-monitor DPI on monitors
 * installed by a fixture, dialog fonts on device contexts with chosen capabilities, frame painting
 * checked by pixels and recorded commands, the choice of dialog language through the language
 * lookups, and the lifetime of theme handles. The monitors, the application language, the language
 * lookups and the dialog script are shared by every test, so the tests that change them set them
 * back before they end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "foundation/ResString.h"
#include "foundation/ui/PlatformHelpers.h"
#include "ui/Desktop.h"
#include "ui/Input.h"
#include "ui/Window.h"

using namespace vx::ui;

namespace {

TEST(NiceSteps, RoundUpAndDownFollowTheOneTwoFiveSeries)
{
    struct Case {
        double in, up, down;
    };
    // An input that is already a step never comes back as itself: 2 rounds up to 5 and down to 1,
    // and 1.0 goes to 2 and 0.5.
    const Case cases[] = { { 1.0, 2, 0.5 }, { 1.6, 5, 1 }, { 3, 5, 2 }, { 7, 10, 5 }, { 9.6, 20, 5 },
        { 0.03, 0.05, 0.02 }, { 1.2, 2, 0.5 }, { 2, 5, 1 }, { 4, 5, 2 }, { 250, 500, 200 } };
    for (const Case& c : cases) {
        // Two copies, because each function rewrites its argument; with one variable the
        // round-down would be fed the rounded-up value.
        double up = c.in, down = c.in;
        EXPECT_DOUBLE_EQ(KEL::RoundUpToNiceStep(up), c.up) << c.in;
        EXPECT_DOUBLE_EQ(up, c.up) << "changed in place";
        EXPECT_DOUBLE_EQ(KEL::RoundDownToNiceStep(down), c.down) << c.in;
    }
    // Values without a decade come back unchanged instead of turning a non-finite quotient into
    // an integer.
    for (double odd : { 0.0, -3.0, std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
             std::numeric_limits<double>::denorm_min() }) {
        // The smallest denormal, about 4.9e-324, is included because its decade, 1e-324, is below
        // the smallest double and becomes 0.
        double up = odd, down = odd;
        EXPECT_EQ(KEL::RoundUpToNiceStep(up), odd);
        EXPECT_EQ(KEL::RoundDownToNiceStep(down), odd);
    }
    // NaN is checked with isnan because NaN never compares equal, not even to itself.
    double nan = std::nan("");
    EXPECT_TRUE(std::isnan(KEL::RoundUpToNiceStep(nan)));
}

TEST(Colours, HsvConversionAndBrightnessAdjustment)
{
    // The colour's low byte is red, so 0x0000FF is pure red; the value is 255/256 and not 1
    // because the conversion divides by 256.
    const KEL::ColourHSV red(0x0000FF);
    EXPECT_DOUBLE_EQ(red.hue, 0);
    EXPECT_DOUBLE_EQ(red.saturation, 1);
    EXPECT_DOUBLE_EQ(red.value, 255.0 / 256);
    // Red, green and blue are all 0, so the hue stays -1, and the top byte 0xFF is kept in alpha
    // rather than read as a channel.
    const KEL::ColourHSV black(0xFF000000u);
    EXPECT_EQ(black.hue, -1);
    EXPECT_EQ(black.alpha, 0xFF000000u);
    KEL::ColourHSV green(0x00FF00);
    EXPECT_DOUBLE_EQ(green.hue, 120);

    // Grey (saturation 0): factor 0.5 moves the value halfway to 1.
    const COLORREF grey = 0x808080; // value 128/256 = 0.5
    // Saturation 0 leaves the whole factor for the value: 0.5 + 0.5 * (1 - 0.5) = 0.75, which the
    // test expects written back as 0.75 * 255 = 191.25, truncated to 191.
    const COLORREF lighter = KEL::AdjustColourBrightness(grey, 0.5);
    EXPECT_EQ(lighter & 0xFF, static_cast<DWORD>(0.75 * 255));
    // Red and green come out equal, so the grey stays grey.
    EXPECT_EQ(lighter & 0xFF, (lighter >> 8) & 0xFF);
    // Saturation 0.8 with factor 0.25: saturation 0.55, value half of the way to 1.
    const COLORREF saturated = 0x3333FF; // r = 255/256, g = b = 51/256: s = 0.8
    const KEL::ColourHSV before(saturated);
    // (255 - 51) / 255 = 0.8, the saturation being (max - min) / max.
    ASSERT_NEAR(before.saturation, 0.8, 1e-9);
    const KEL::ColourHSV after(KEL::AdjustColourBrightness(saturated, 0.25));
    EXPECT_NEAR(after.saturation, 0.55, 0.01);
    // The 255 / 256 appears because the adjusted colour is written on a 0..255 scale and then read
    // back divided by 256; the 0.01 tolerances absorb rounding to whole channels.
    EXPECT_NEAR(after.value, (before.value + 1) / 2 * 255 / 256, 0.01);
    // -2 acts as -1.
    EXPECT_EQ(KEL::AdjustColourBrightness(grey, -2), KEL::AdjustColourBrightness(grey, -1));
    // At -1 the grey's value goes all the way to 0, giving black with a zero top byte.
    EXPECT_EQ(KEL::AdjustColourBrightness(grey, -1), 0u);
}

class WithMonitors : public testing::Test {
protected:
    void SetUp() override
    {
        // The first monitor is primary at 96 DPI and its work area stops 40 pixels above its
        // bottom edge (760 of 800); the second lies to its right at 144 DPI, and its work area is
        // the whole monitor.
        SetMonitors({ { { 0, 0, 1000, 800 }, { 0, 0, 1000, 760 }, 96, true },
            { { 1000, 0, 2000, 800 }, { 1000, 0, 2000, 800 }, 144, false } });
    }
    // Clears the monitors so that later tests do not see them.
    void TearDown() override { SetMonitors({}); }
};

TEST_F(WithMonitors, RectanglesAreMovedOntoTheNearestWorkArea)
{
    Rect r { 800, 700, 950, 900 }; // over the bottom of the first work area
    KEL::ClampRectToWorkArea(r);
    // The rectangle is 200 high and its bottom at 900 is below the work area's 760, so it moves up
    // by 140 to 560..760, keeping its size and its left and right edges.
    EXPECT_EQ(r, (Rect { 800, 560, 950, 760 }));
    Rect big { -50, -50, 1200, 900 }; // larger than the work area: top-left ends on its corner
    KEL::ClampRectToWorkArea(big);
    // Only the top-left corner is checked, because a rectangle that is never resized cannot fit
    // inside a 1000 by 760 area.
    EXPECT_EQ(big.TopLeft(), (Point { 0, 0 }));
}

TEST_F(WithMonitors, DpiComesFromTheWindowsMonitorAndFallsBackToThePrimary)
{
    RegisterClass({ L"DpiProbe", 0, DefWindowProc });
    HWND second = CreateWindowEx(0, L"DpiProbe", L"", WS_POPUP, 1200, 100, 100, 100, nullptr, 0, nullptr);
    // Placed at -900, -900, this window lies on no monitor, so it falls back to the primary
    // monitor's 96.
    HWND offscreen = CreateWindowEx(0, L"DpiProbe", L"", WS_POPUP, -900, -900, 100, 100, nullptr, 0, nullptr);
    EXPECT_EQ(ShcoreDLL::GetDpiForWindow(second).y, 144);
    EXPECT_EQ(ShcoreDLL::GetDpiForWindow(offscreen).x, 96);
    EXPECT_EQ(ShcoreDLL::GetDpiForWindow(nullptr).x, 96);
    // Nothing is cached: the next call sees changed monitors.
    SetMonitors({ { { 0, 0, 3000, 800 }, { 0, 0, 3000, 800 }, 120, true } });
    // The single new monitor at 120 DPI covers the window at x 1200, and the next call reports its
    // DPI at once.
    EXPECT_EQ(ShcoreDLL::GetDpiForWindow(second).x, 120);
    DestroyWindow(second);
    DestroyWindow(offscreen);
}

TEST(Fonts, DialogFontsScaleWithTheDeviceAndTheLanguage)
{
    // The screen context reports 120 DPI, so 9 points are MulDiv(9, 120, 72) = 15 logical units
    // high.
    DC screen(nullptr, DeviceCaps { DT_RASDISPLAY, 32, 120, 120, {} });
    const Font f = KEL::CreateDialogFont(screen, 9);
    EXPECT_EQ(f.face, L"MS Shell Dlg 2");
    EXPECT_EQ(f.height, MulDiv(9, 120, 72));
    EXPECT_EQ(f.pitchAndFamily, 34);
    EXPECT_EQ(f.outPrecision, 0);
    // A rotated font (escapement 900) and, further down, a printer font get a different output
    // precision from the upright screen font.
    EXPECT_EQ(KEL::CreateDialogFont(screen, 9, 900).outPrecision, 7);
    // 0 points means 10 points: MulDiv(10, 120, 72) = 17 after rounding; in Japanese the size is
    // 12 points, MulDiv(12, 120, 72) = 20.
    EXPECT_EQ(KEL::CreateDialogFont(screen, 0).height, MulDiv(10, 120, 72));
    GetApplication().language = 0x0411; // Japanese
    EXPECT_EQ(KEL::CreateDialogFont(screen, 0).height, MulDiv(12, 120, 72));
    // Sets the application language back so that later dialogs and fonts do not see Japanese.
    GetApplication().language = 0;
    // The window and viewport extents scale the logical height.
    screen.SetMapMode(MM_ANISOTROPIC);
    screen.SetWindowExt({ 2, 2 });
    screen.SetViewportExt({ 1, 1 });
    // A window extent of 2 over a viewport extent of 1 makes each device unit two logical units,
    // so 15 becomes 30.
    EXPECT_EQ(KEL::PointsToLogicalY(screen, 9), 2 * MulDiv(9, 120, 72));
    DC printer(nullptr, DeviceCaps { DT_RASPRINTER, 24, 600, 600, {} });
    EXPECT_EQ(KEL::CreateScaledGUIFont(printer).outPrecision, 7);
}

TEST(Frames, DrawFrameRectPaintsOnlyTheEdgesAndRestoresTheBackground)
{
    BitmapPtr b = Bitmap::Create(10, 10);
    DC dc(b);
    dc.FillSolidRect({ 0, 0, 10, 10 }, Colour::Rgb(255, 255, 255));
    dc.SetBkColor(Colour::Rgb(1, 1, 1));
    // Recording starts after the white fill, so only DrawFrameRect's commands are counted.
    dc.StartRecording();
    KEL::DrawFrameRect(dc, { 2, 2, 8, 8 }, 0x0000FF);
    dc.Flush();
    // The rectangle's right and bottom edges are exclusive, so the frame lies on rows and columns
    // 2 and 7: (2, 5) is on the left edge, (7, 7) is the inner bottom-right corner, (5, 5) is
    // inside and (8, 8) is outside.
    EXPECT_EQ(b->Pixel(2, 5), Colour::Rgb(255, 0, 0));
    EXPECT_EQ(b->Pixel(7, 7), Colour::Rgb(255, 0, 0));
    EXPECT_EQ(b->Pixel(5, 5), Colour::Rgb(255, 255, 255));
    EXPECT_EQ(b->Pixel(8, 8), Colour::Rgb(255, 255, 255));
    EXPECT_EQ(dc.GetBkColor(), Colour::Rgb(1, 1, 1));
    const auto commands = dc.DescribeCommands();
    ASSERT_EQ(commands.size(), 6u);
    // Six commands in all; the second paints the top edge as an empty TextOut clipped to the
    // one-pixel row 2,2-8,3.
    EXPECT_EQ(commands[1], "TextOut 2,2 \"\" opt2 2,2,8,3");
}

TEST(Dialogs, DialogBaseTakesTheLanguageOfTheApplicationOrTheHost)
{
    static const int anchor = 0;
    // The address of a static in this test gives the module that the templates are registered for.
    const HMODULE module = vx::res::ModuleOf(&anchor);
    DialogTemplate english;
    english.caption = L"Settings";
    english.units = { 0, 0, 100, 50 };
    english.items = { { kButtonClass, L"OK", IDOK, WS_CHILD | WS_VISIBLE | WS_TABSTOP | 1, { 10, 30, 50, 44 } } };
    DialogTemplate german = english;
    german.caption = L"Einstellungen";
    AddDialogTemplate(module, 300, MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT), english);
    // The two templates share id 300 and differ only in caption, so the caption shows which
    // language was chosen.
    AddDialogTemplate(module, 300, MAKELANGID(LANG_GERMAN, SUBLANG_DEFAULT), german);

    // The host reports German (the framework glue installs the lookup in the product).
    const KEL::UiLanguageLookup hostReportsGerman = []() -> LANGID { return MAKELANGID(LANG_GERMAN, SUBLANG_DEFAULT); };
    KEL::AddUiLanguageLookup(hostReportsGerman);
    KEL::DialogBase noParent(nullptr, 300, module);
    ASSERT_TRUE(noParent.HasTemplate());
    // Without a parent the host's German is used.
    EXPECT_EQ(noParent.Template()->caption, L"Einstellungen");

    RegisterClass({ L"DialogOwner", 0, DefWindowProc });
    HWND owner = CreateWindowEx(0, L"DialogOwner", L"", WS_POPUP, 0, 0, 10, 10, nullptr, 0, nullptr);
    GetApplication().language = MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT);
    KEL::DialogBase withParent(owner, 300, module);
    // With a parent the application's English is used, even though the host still reports German.
    EXPECT_EQ(withParent.Template()->caption, L"Settings");
    GetApplication().language = 0;
    // Without a host that reports a language the neutral lookup order serves.
    KEL::RemoveUiLanguageLookup(hostReportsGerman);
    KEL::DialogBase noHost(nullptr, 300, module);
    ASSERT_TRUE(noHost.HasTemplate());
    // The English template is chosen, although a German one exists.
    EXPECT_EQ(noHost.Template()->caption, L"Settings");

    // The base ends the dialog on Enter (the default button).
    SetDialogScript([](HWND) { InjectKey(WM_KEYDOWN, VK_RETURN); });
    // The script presses Enter once the dialog runs, and the default DialogFunction ends it with
    // IDOK.
    EXPECT_EQ(withParent.Execute(), IDOK);
    SetDialogScript({});
    // No template has id 301, so Execute returns -1 without showing anything.
    EXPECT_EQ(KEL::DialogBase(owner, 301, module).Execute(), -1);
    DestroyWindow(owner);
}

TEST(Themes, KnownClassesOpenAndPaintUnknownOnesDoNot)
{
    using KELLinkingUtils::UxThemeDLL;
    EXPECT_EQ(UxThemeDLL::OpenThemeData(nullptr, L"NOSUCH"), nullptr);
    // The list is searched in order, and "Toolbar" matches the class "TOOLBAR" despite its case.
    auto theme = UxThemeDLL::OpenThemeData(nullptr, L"Nosuch;Toolbar");
    ASSERT_NE(theme, nullptr);
    BitmapPtr b = Bitmap::Create(20, 20);
    DC dc(b);
    // Part 1 of TOOLBAR is its button, and state 3 is pressed.
    EXPECT_EQ(UxThemeDLL::DrawThemeBackground(theme, dc, 1, 3, { 0, 0, 20, 20 }), S_OK);
    dc.Flush();
    EXPECT_EQ(b->Alpha(0, 0), 255); // the pressed edge was drawn
    EXPECT_EQ(UxThemeDLL::CloseThemeData(theme), S_OK);
    // A null handle is refused with E_HANDLE rather than painted.
    EXPECT_EQ(UxThemeDLL::DrawThemeBackground(nullptr, dc, 1, 1, { 0, 0, 1, 1 }), E_HANDLE);
}

// A class's handle is shared by its openers: it stays good while one of them has not closed it,
// and once it is closed as often as it was opened the calls do not know it.
TEST(Themes, AClosedThemeIsAHandleTheCallsDoNotKnow)
{
    using KELLinkingUtils::UxThemeDLL;
    auto first = UxThemeDLL::OpenThemeData(nullptr, L"BUTTON");
    auto second = UxThemeDLL::OpenThemeData(nullptr, L"BUTTON");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(second, first);
    BitmapPtr b = Bitmap::Create(20, 20);
    DC dc(b);
    Size size {};
    // After one close the handle still has an opener left, so drawing and measuring with it go on
    // succeeding.
    EXPECT_EQ(UxThemeDLL::CloseThemeData(first), S_OK);
    EXPECT_EQ(UxThemeDLL::DrawThemeBackground(second, dc, 1, 1, { 0, 0, 20, 20 }), S_OK);
    EXPECT_EQ(UxThemeDLL::GetThemePartSize(second, dc, 1, 1, &size), S_OK);
    EXPECT_EQ(UxThemeDLL::CloseThemeData(second), S_OK);
    EXPECT_EQ(UxThemeDLL::DrawThemeBackground(second, dc, 1, 1, { 0, 0, 20, 20 }), E_HANDLE);
    EXPECT_EQ(UxThemeDLL::GetThemePartSize(second, dc, 1, 1, &size), E_HANDLE);
    // Once closed as often as it was opened, even closing again answers E_HANDLE.
    EXPECT_EQ(UxThemeDLL::CloseThemeData(second), E_HANDLE);
    // Opened again, the same handle is good again.
    EXPECT_EQ(UxThemeDLL::OpenThemeData(nullptr, L"BUTTON"), first);
    EXPECT_EQ(UxThemeDLL::GetThemePartSize(first, dc, 1, 1, &size), S_OK);
    EXPECT_EQ(UxThemeDLL::CloseThemeData(first), S_OK);
}

// The balloon's theme calls: the balloon part's rounded region, and body titles drawn and
// measured bold in the context's font, body text as it is.
TEST(Themes, TheBalloonsRegionAndTextStyles)
{
    using KELLinkingUtils::UxThemeDLL;
    auto tooltip = UxThemeDLL::OpenThemeData(nullptr, L"TOOLTIP");
    auto text = UxThemeDLL::OpenThemeData(nullptr, L"TEXTSTYLE");
    ASSERT_TRUE(tooltip && text);
    auto dc = DC::CreateRecording({ 200, 100 });
    Region region;
    ASSERT_EQ(
        UxThemeDLL::GetThemeBackgroundRegion(tooltip, *dc, UxThemeDLL::TTP_BALLOON, 1, { 0, 0, 100, 50 }, &region),
        S_OK);
    EXPECT_TRUE(region.Contains({ 50, 25 }));
    // The corner lies outside the balloon's rounded body, while the close button's region is its
    // plain rectangle, so its corner at (0, 0) is inside.
    EXPECT_FALSE(region.Contains({ 0, 0 })); // a rounded corner
    ASSERT_EQ(
        UxThemeDLL::GetThemeBackgroundRegion(tooltip, *dc, UxThemeDLL::TTP_CLOSE, 1, { 0, 0, 10, 10 }, &region), S_OK);
    EXPECT_TRUE(region.Contains({ 0, 0 }));

    Font font;
    font.height = -12;
    dc->SelectFont(font);
    Rect title, body;
    ASSERT_EQ(UxThemeDLL::GetThemeTextExtent(
                  text, *dc, UxThemeDLL::TEXT_BODYTITLE, 0, L"Invalid Value", DT_SINGLELINE, nullptr, &title),
        S_OK);
    ASSERT_EQ(UxThemeDLL::GetThemeTextExtent(
                  text, *dc, UxThemeDLL::TEXT_BODYTEXT, 0, L"Invalid Value", DT_SINGLELINE, nullptr, &body),
        S_OK);
    EXPECT_GT(title.Width(), body.Width()); // bold is wider
    // The bold title is measured with a different font, yet the context's own font is back in
    // place afterwards.
    EXPECT_EQ(dc->GetFont(), font); // the context keeps its font

    dc->StartRecording();
    ASSERT_EQ(
        UxThemeDLL::DrawThemeText(text, *dc, UxThemeDLL::TEXT_BODYTITLE, 0, L"Title", DT_SINGLELINE, { 0, 0, 100, 20 }),
        S_OK);
    bool boldTitle = false;
    // Drawing the title must select a bold font at some point in the recorded commands.
    for (const DrawCommand& c : dc->Commands())
        boldTitle = boldTitle || (c.op == DrawCommand::Op::SelectFont && c.font.weight == FW_BOLD);
    EXPECT_TRUE(boldTitle);
    EXPECT_EQ(UxThemeDLL::DrawThemeText(nullptr, *dc, 1, 0, L"x", 0, { 0, 0, 1, 1 }), E_HANDLE);
}

} // namespace
