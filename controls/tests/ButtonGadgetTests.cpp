// The picture button and the gadget strip, driven headless: mouse input injected as messages, a
// manual clock for the tooltip and the flash, results read as states, drawing commands and pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "controls/BmpTxtButton.h"
#include "controls/GadgetWindow.h"
#include "ui/Clock.h"
#include "ui/Desktop.h"
#include "ui/Dialog.h"
#include "ui/EventLoop.h"
#include "ui/Input.h"
#include "ui/Menu.h"
#include "ui/MessageQueue.h"
#include "ui/Paint.h"
#include "ui/Resources.h"
#include "ui/Window.h"

using namespace vx::ui;
using namespace KELControls;

namespace {

// The control ids of the two buttons in the dialog template that MakeDialog builds.
constexpr int kButtonId = 200, kPlainId = 201;
// Image resource ids looked up in Module(); an id with no resource, such as 999, gives no image.
constexpr WORD kPngOnly = 501, kSvg = 502, kBitmapOnly = 504;

// The address of a function-local static lies in the test binary, so the images are loaded from
// the module these tests are built into.
HMODULE Module()
{
    static const int anchor = 0;
    return vx::res::ModuleOf(&anchor);
}

// Every pixel is opaque (alpha 0xFF) with the colour's channels packed as ARGB. The bitmap is
// marked dirty after the writes, as the grey-matrix test also does before the bitmap is read.
BitmapPtr SolidGlyph(Colour c, int side = 16)
{
    BitmapPtr b = Bitmap::Create(side, side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            b->SetArgb(x, y, 0xFF000000u | (std::uint32_t(c.Red()) << 16) | (std::uint32_t(c.Green()) << 8) | c.Blue());
    b->MarkDirty();
    return b;
}

// Integer division: bounds {0, 0, 22, 22} give (11, 11), and {22, 0, 44, 22} give (33, 11).
Point Centre(const Rect& r)
{
    return { (r.left + r.right) / 2, (r.top + r.bottom) / 2 };
}

class ButtonsAndGadgets : public testing::Test {
protected:
    void SetUp() override
    {
        // With the manual clock installed, timers only move when a test advances it. TearDown puts
        // the previous clock back.
        mPreviousClock = SetClock(&mClock);
        // One monitor of 1600 by 1000 with a work area of 1600 by 960, at 96 DPI unless a test
        // picks another.
        UseDpi(96);
    }
    void TearDown() override
    {
        // The strip is a child of the dialog, so it goes first. RunUntilIdle then drains what the
        // destruction posted before the monitors and the clock are reset.
        mStrip.reset();
        if (mDialog && IsWindow(mDialog))
            DestroyWindow(mDialog);
        RunUntilIdle();
        SetMonitors({});
        SetClock(mPreviousClock);
    }
    static void UseDpi(int dpi) { SetMonitors({ { { 0, 0, 1600, 1000 }, { 0, 0, 1600, 960 }, dpi, true } }); }

    HWND MakeDialog()
    {
        DialogTemplate t;
        t.caption = L"Buttons";
        t.style = WS_POPUP | WS_CAPTION | WS_VISIBLE | DS_SETFONT;
        t.units = { 10, 10, 200, 100 };
        t.items = {
            { kButtonClass, L"Detect", kButtonId, WS_CHILD | WS_VISIBLE | WS_TABSTOP, { 10, 50, 80, 70 } },
            { kButtonClass, L"Plain", kPlainId, WS_CHILD | WS_VISIBLE | WS_TABSTOP, { 100, 50, 170, 70 } },
        };
        // The dialog procedure records each WM_COMMAND id in mCommands. It answers WM_CTLCOLORBTN
        // with mButtonBrush when one is set, and returns true only for WM_INITDIALOG.
        mDialog = CreateDialogIndirectParam(
            t, nullptr,
            [this](HWND, UINT message, WPARAM wParam, LPARAM) -> INT_PTR {
                if (message == WM_COMMAND)
                    mCommands.push_back(int(LOWORD(wParam)));
                if (message == WM_CTLCOLORBTN && mButtonBrush)
                    return reinterpret_cast<INT_PTR>(mButtonBrush);
                return message == WM_INITDIALOG;
            },
            0);
        return mDialog;
    }

    // A point of a child window in the dialog's client coordinates.
    Point InDialog(HWND child, Point p) const
    {
        // Converts through screen coordinates: child client to screen, then screen to dialog
        // client.
        ClientToScreen(child, &p);
        ScreenToClient(mDialog, &p);
        return p;
    }
    void Mouse(HWND child, UINT message, Point p)
    {
        // The message is injected at the dialog in its client coordinates, so hit testing picks
        // the child under the point. Pending messages are then processed.
        InjectMouse(mDialog, message, InDialog(child, p));
        RunUntilIdle();
    }
    // Moves the clock in steps of at most 100 ms, so that every timer period is seen.
    void Advance(std::uint64_t ms)
    {
        // Example: Advance(250) moves the clock by 100, 100 and then 50, running the queue after
        // each step.
        for (std::uint64_t done = 0; done < ms; done += 100) {
            mClock.Advance(std::min<std::uint64_t>(100, ms - done));
            RunUntilIdle();
        }
    }

    ManualClock mClock;
    Clock* mPreviousClock = nullptr;
    HWND mDialog = nullptr;
    std::vector<int> mCommands;
    std::unique_ptr<UxGadgetWindow> mStrip;
    // What the dialog answers to WM_CTLCOLORBTN (null: nothing).
    const Brush* mButtonBrush = nullptr;
};

// ---- Grey glyphs and the flash --------------------------------------------------------------

TEST_F(ButtonsAndGadgets, TheGreyMatrixSaturatesAtWhiteAndDropsTheKeyColour)
{
    struct Case {
        std::uint32_t in, out;
    };
    // Black gets the 0.4 offset; white would exceed 1.0 in every channel and is held at 255; the
    // key colour turns transparent; alpha is kept (premultiplied values).
    const Case cases[] = {
        { 0xFF000000, 0xFF666666 },
        { 0xFFFFFFFF, 0xFFFFFFFF },
        { 0xFF0000FF, 0xFF9F9FA5 },
        { 0xFFC0C0C0, 0x00000000 },
        { 0x80000000, 0x80333333 },
    };
    for (const Case& c : cases) {
        BitmapPtr one = Bitmap::Create(1, 1);
        one->SetArgb(0, 0, c.in);
        one->MarkDirty();
        EXPECT_EQ(GreyGlyph(one)->Argb(0, 0), c.out) << std::hex << c.in;
    }
}

TEST_F(ButtonsAndGadgets, TheFlashAlphaFollowsTheClockWithinAByte)
{
    struct Case {
        std::uint64_t ms;
        int alpha;
    };
    // Period 1666.7 ms; 417 ms is just past the crest, where the unclamped formula nears 256.
    const Case cases[] = { { 0, 128 }, { 417, 255 }, { 1250, 0 }, { 60417, 255 }, { 120000, 128 } };
    for (const Case& c : cases)
        EXPECT_EQ(FlashAlpha(c.ms), c.alpha) << c.ms;
    // Each millisecond across more than one full period must stay within 0 to 255.
    for (std::uint64_t ms = 0; ms < 2000; ++ms) {
        const int a = FlashAlpha(ms);
        ASSERT_TRUE(a >= 0 && a <= 255) << ms;
    }
}

// ---- The picture button ------------------------------------------------------------------------

TEST_F(ButtonsAndGadgets, TheTooltipShowsAfterARestAndAClickSuppressesItUntilTheMouseLeaves)
{
    ASSERT_TRUE(MakeDialog());
    TBmpTxtButton button(mDialog, kButtonId, L"Run the detector");
    TBmpTxtButton silent(mDialog, kPlainId, L"");
    HWND hwnd = button.GetHandle();

    // A move makes the button hot at once, but the tip waits for the mouse to rest.
    Mouse(hwnd, WM_MOUSEMOVE, { 10, 10 });
    EXPECT_TRUE(button.IsHot());
    EXPECT_FALSE(button.TooltipWindow());
    Advance(500);
    HWND tip = button.TooltipWindow();
    ASSERT_TRUE(tip);
    // FromHandle maps the tip's window back to its wrapper object, and the cast checks that it is
    // a popup.
    auto* popup = dynamic_cast<KEL::Popup*>(SubclassedWindow::FromHandle(tip));
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->Text(), L"Run the detector");
    Rect tipRect;
    GetWindowRect(tip, &tipRect);
    const Point cursor = GetCursorPos();
    // The popup goes at the cursor moved by (-3, 19), and moves itself a further (2, 2).
    EXPECT_EQ(tipRect.left, cursor.x - 3 + 2);
    EXPECT_EQ(tipRect.top, cursor.y + 19 + 2);

    // The click closes it and keeps it away while the mouse stays.
    Mouse(hwnd, WM_LBUTTONDOWN, { 10, 10 });
    EXPECT_FALSE(button.TooltipWindow());
    Mouse(hwnd, WM_LBUTTONUP, { 10, 10 });
    EXPECT_EQ(mCommands, std::vector<int>({ kButtonId }));
    EXPECT_TRUE(button.TooltipSuppressed());
    // A small move inside the button does not restart the tip while the click suppression holds.
    Mouse(hwnd, WM_MOUSEMOVE, { 12, 10 });
    Advance(2000);
    EXPECT_FALSE(button.TooltipWindow());

    // Leaving clears the suppression and the hot look; coming back shows the tip again.
    Mouse(silent.GetHandle(), WM_MOUSEMOVE, { 5, 5 });
    EXPECT_FALSE(button.TooltipSuppressed());
    EXPECT_FALSE(button.IsHot());
    EXPECT_EQ(button.State() & TBmpTxtButton::kHighlighted, 0u);
    // The silent button never started a timer.
    Advance(1000);
    EXPECT_FALSE(silent.TooltipWindow());
    Mouse(hwnd, WM_MOUSEMOVE, { 10, 10 });
    Advance(500);
    EXPECT_TRUE(button.TooltipWindow());
    // The popup lives for the lifetime, then goes.
    Advance(5000);
    EXPECT_FALSE(button.TooltipWindow());
}

TEST_F(ButtonsAndGadgets, AToggleStaysDownWhileOnAndAReleaseOutsideSendsNoClick)
{
    ASSERT_TRUE(MakeDialog());
    TBmpTxtButton button(mDialog, kButtonId, L"");
    button.SetToggleMode(true);
    HWND hwnd = button.GetHandle();
    // The first click turns the toggle on and leaves it drawn pressed; the second turns it off.
    // Each click sends one command.
    Mouse(hwnd, WM_LBUTTONDOWN, { 10, 10 });
    Mouse(hwnd, WM_LBUTTONUP, { 10, 10 });
    EXPECT_TRUE(button.IsToggledOn());
    EXPECT_TRUE(button.State() & TBmpTxtButton::kPressed);
    Mouse(hwnd, WM_LBUTTONDOWN, { 10, 10 });
    Mouse(hwnd, WM_LBUTTONUP, { 10, 10 });
    EXPECT_FALSE(button.IsToggledOn());
    EXPECT_FALSE(button.State() & TBmpTxtButton::kPressed);
    EXPECT_EQ(mCommands.size(), 2u);

    TBmpTxtButton plain(mDialog, kPlainId, L"");
    Mouse(plain.GetHandle(), WM_LBUTTONDOWN, { 10, 10 });
    EXPECT_TRUE(plain.State() & TBmpTxtButton::kPressed);
    // The release at x = -30 lies outside the button: the pressed look goes, no command is added
    // and capture is released.
    Mouse(plain.GetHandle(), WM_LBUTTONUP, { -30, 10 });
    EXPECT_FALSE(plain.State() & TBmpTxtButton::kPressed);
    EXPECT_EQ(mCommands.size(), 2u);
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(ButtonsAndGadgets, AToolbarButtonIsFlatUntilHotAndCanTakeItsParentsBackground)
{
    // A colour far from the button face, so the corner pixel shows whether the parent's brush was
    // used.
    const Brush parentBrush = Brush::Solid(Colour::Rgb(10, 200, 30));
    mButtonBrush = &parentBrush;
    ASSERT_TRUE(MakeDialog());
    TBmpTxtButton button(mDialog, kButtonId, L"");
    button.SetGlyph(SolidGlyph(Colour::Rgb(255, 0, 0)));
    HWND hwnd = button.GetHandle();
    struct Painted {
        Colour corner;
        Rect glyph;
    };
    // Renders the button into a bitmap of its client size while recording commands. The corner
    // pixel tells face from edge, and the last alpha blit gives the glyph's rectangle.
    auto paint = [&] {
        Rect client;
        GetClientRect(hwnd, &client);
        BitmapPtr target = Bitmap::Create(client.Width(), client.Height());
        auto dc = std::make_unique<DC>(target);
        dc->StartRecording();
        button.Paint(*dc);
        dc->Flush();
        Painted p { target->Pixel(0, 0), {} };
        for (const DrawCommand& c : dc->Commands())
            if (c.op == DrawCommand::Op::AlphaBlit)
                p.glyph = c.rect;
        return p;
    };
    const Colour face = GetSysColor(COLOR_BTNFACE);

    // At rest the push button shows its edge and the flat look only the face.
    const Painted restingButton = paint();
    EXPECT_NE(restingButton.corner, face);
    // The "TOOLBAR" class name switches to the flat look, which draws no edge at rest and keeps
    // the glyph in the same place.
    button.SetThemeClass(L"TOOLBAR");
    const Painted restingToolbar = paint();
    EXPECT_EQ(restingToolbar.corner, face);
    EXPECT_EQ(restingToolbar.glyph, restingButton.glyph);
    // With the parent's background the flat face shows the parent's button brush.
    button.SetParentBackground(true);
    // The parent's brush comes from the dialog's WM_CTLCOLORBTN answer.
    EXPECT_EQ(paint().corner, Colour::Rgb(10, 200, 30));
    mButtonBrush = nullptr; // a parent that gives no brush leaves the face colour
    EXPECT_EQ(paint().corner, face);
    button.SetParentBackground(false);
    // Any other class name is the push button again.
    button.SetThemeClass(L"REBAR");
    EXPECT_EQ(paint().corner, restingButton.corner);

    // Pressed, the push button's glyph moves by (1, 1); the flat one's stays, under an edge.
    Mouse(hwnd, WM_LBUTTONDOWN, { 10, 10 });
    EXPECT_EQ(paint().glyph, restingButton.glyph.Offset(1, 1));
    Mouse(hwnd, WM_LBUTTONUP, { 10, 10 });
    button.SetThemeClass(L"TOOLBAR");
    // Pressed again with the flat look, the glyph stays put and an edge replaces the bare face at
    // the corner.
    Mouse(hwnd, WM_LBUTTONDOWN, { 10, 10 });
    const Painted pressedToolbar = paint();
    EXPECT_EQ(pressedToolbar.glyph, restingButton.glyph);
    EXPECT_NE(pressedToolbar.corner, face);
    Mouse(hwnd, WM_LBUTTONUP, { 10, 10 });
    // Hot (the mouse over it) the flat button shows its edge too.
    ASSERT_TRUE(button.State() & TBmpTxtButton::kHighlighted);
    EXPECT_NE(paint().corner, face);
}

TEST_F(ButtonsAndGadgets, ADisabledButtonDrawsAGreyGlyphAndAnEmbossedCaption)
{
    ASSERT_TRUE(MakeDialog());
    TBmpTxtButton button(mDialog, kButtonId, L"");
    button.SetGlyph(SolidGlyph(Colour::Rgb(255, 0, 0)));
    auto paint = [&] {
        Rect client;
        GetClientRect(button.GetHandle(), &client);
        BitmapPtr target = Bitmap::Create(client.Width(), client.Height());
        auto dc = std::make_unique<DC>(target);
        dc->StartRecording();
        button.Paint(*dc);
        dc->Flush();
        return std::make_pair(target, dc->Commands());
    };
    // Collects the text colour in effect each time the caption is drawn. DT_CALCRECT calls are
    // skipped because they only measure.
    auto captionColours = [](const std::vector<DrawCommand>& commands) {
        std::vector<Colour> colours;
        Colour current {};
        for (const DrawCommand& c : commands) {
            if (c.op == DrawCommand::Op::SetTextColour)
                current = c.colour;
            if (c.op == DrawCommand::Op::DrawText && c.text == L"Detect" && !(c.value & DT_CALCRECT))
                colours.push_back(current);
        }
        return colours;
    };
    // The glyph's middle pixel: red when enabled, grey when disabled.
    auto glyphCentre = [&](const BitmapPtr& image, const std::vector<DrawCommand>& commands) {
        for (const DrawCommand& c : commands)
            if (c.op == DrawCommand::Op::AlphaBlit)
                return image->Pixel(c.rect.left + 8, c.rect.top + 8);
        return Colour {};
    };

    auto [enabled, enabledCommands] = paint();
    EXPECT_EQ(glyphCentre(enabled, enabledCommands), Colour::Rgb(255, 0, 0));
    EXPECT_EQ(captionColours(enabledCommands), std::vector<Colour>({ GetSysColor(COLOR_BTNTEXT) }));

    EnableWindow(button.GetHandle(), false);
    EXPECT_TRUE(button.State() & TBmpTxtButton::kDisabled);
    auto [disabled, disabledCommands] = paint();
    const Colour grey = glyphCentre(disabled, disabledCommands);
    EXPECT_EQ(grey.Red(), grey.Green());
    // The red glyph through the grey matrix gives equal red and green near 159, the same 0x9F the
    // blue case gives.
    EXPECT_NEAR(grey.Red(), 159, 1);
    // Disabled, the caption is drawn twice: first in the highlight colour, then in the shadow
    // colour.
    EXPECT_EQ(captionColours(disabledCommands),
        std::vector<Colour>({ GetSysColor(COLOR_BTNHIGHLIGHT), GetSysColor(COLOR_BTNSHADOW) }));
}

// ---- Gadgets ----------------------------------------------------------------------------------

TEST_F(ButtonsAndGadgets, GlyphsAreMadeAtTheMonitorsDpiAndRemadeWhenItChanges)
{
    struct Case {
        int side96, dpi, pixels;
    };
    // Pixel side is side96 times dpi over 96; for example 20 at 144 DPI gives 30.
    const Case cases[] = { { 16, 96, 16 }, { 16, 144, 24 }, { 20, 96, 20 }, { 20, 144, 30 } };
    for (const Case& c : cases) {
        UseDpi(c.dpi);
        ASSERT_TRUE(MakeDialog());
        mStrip = std::make_unique<UxGadgetWindow>(mDialog, Point { 0, 0 });
        mStrip->SetModule(Module());
        auto* gadget = mStrip->Insert(std::make_unique<UxSizableButtonGadget>(1, kSvg, Size { c.side96, c.side96 }));
        ASSERT_TRUE(gadget->Glyph());
        EXPECT_EQ(gadget->Glyph()->GetSize(), (Size { c.pixels, c.pixels })) << c.side96 << " " << c.dpi;
        // A gadget's bounds are 6 pixels larger than its glyph each way.
        EXPECT_EQ(gadget->Bounds().GetSize(), (Size { c.pixels + 6, c.pixels + 6 }));
        mStrip.reset();
        DestroyWindow(mDialog);
    }
    // The window moves to a 144-DPI monitor: the next paint remakes the 16-pixel glyph at 24.
    UseDpi(96);
    ASSERT_TRUE(MakeDialog());
    mStrip = std::make_unique<UxGadgetWindow>(mDialog, Point { 0, 0 });
    mStrip->SetModule(Module());
    auto* gadget = mStrip->Insert(std::make_unique<UxSizableButtonGadget>(1, kSvg, Size { 16, 16 }));
    const BitmapPtr before = gadget->Glyph();
    UseDpi(144);
    // After the DPI change, UpdateImages gives a new bitmap, not a resized copy of the old one.
    gadget->UpdateImages();
    EXPECT_NE(gadget->Glyph(), before);
    EXPECT_EQ(gadget->Glyph()->GetSize(), (Size { 24, 24 }));
}

TEST_F(ButtonsAndGadgets, APngOfTheWrongSizeIsScaledAndAMissingImageGivesNone)
{
    UseDpi(144);
    // A scale of 1.5 on 16 by 16 gives 24 by 24.
    BitmapPtr png = UxSizableButtonGadget::CreateImage(Module(), kPngOnly, { 16, 16 }, 1.5, 1.5);
    ASSERT_TRUE(png);
    EXPECT_EQ(png->GetSize(), (Size { 24, 24 }));
    // The PNG is white with one green pixel at its top left, which now covers about 5 by 8.
    EXPECT_GT(png->Pixel(1, 1).Green(), 200);
    EXPECT_LT(png->Pixel(1, 1).Red(), 100);
    EXPECT_EQ(png->Pixel(20, 20), Colour::Rgb(255, 255, 255));
    EXPECT_EQ(png->Alpha(20, 20), 255);
    EXPECT_FALSE(UxSizableButtonGadget::CreateImage(Module(), 999, { 16, 16 }, 1.0, 1.0));
    // Without an SVG or a PNG of the id, the module's bitmap resource is taken as it stands.
    BitmapPtr bitmap = UxSizableButtonGadget::CreateImage(Module(), kBitmapOnly, { 16, 16 }, 1.0, 1.0);
    ASSERT_TRUE(bitmap);
    // The bitmap keeps its own 5 by 3 size; it is not scaled to the requested 16 by 16.
    EXPECT_EQ(bitmap->GetSize(), (Size { 5, 3 }));
    EXPECT_GT(bitmap->Pixel(0, 0).Green(), 200);
}

TEST_F(ButtonsAndGadgets, AClickedGadgetSendsItsCommandAndHoverPressAndFlashShowOnItsFace)
{
    ASSERT_TRUE(MakeDialog());
    mStrip = std::make_unique<UxGadgetWindow>(mDialog, Point { 0, 0 });
    mStrip->SetModule(Module());
    auto* first = mStrip->Insert(std::make_unique<UxSizableButtonGadget>(41, kSvg, Size { 16, 16 }));
    auto* second = mStrip->Insert(std::make_unique<UxSizableButtonGadget>(42, kPngOnly, Size { 16, 16 }));
    HWND strip = mStrip->GetHandle();
    // Inserted gadgets are laid side by side with no gap.
    EXPECT_EQ(second->Bounds().left, first->Bounds().right);

    // A face pixel between the glyph and the edge of the first gadget.
    auto facePixel = [&] {
        BitmapPtr image = CaptureWindow(mDialog);
        Point p { first->Bounds().left + 2, first->Bounds().top + 2 };
        ClientToScreen(strip, &p);
        Rect dialog;
        GetWindowRect(mDialog, &dialog);
        return image->Pixel(p.x - dialog.left, p.y - dialog.top);
    };
    const Colour idle = facePixel();

    const Point centre = Centre(first->Bounds());
    Mouse(strip, WM_MOUSEMOVE, centre);
    EXPECT_TRUE(first->PaintFlags() & UxSizableButtonGadget::kPaintHot);
    Mouse(strip, WM_MOUSEMOVE, Centre(second->Bounds()));
    EXPECT_FALSE(first->PaintFlags() & UxSizableButtonGadget::kPaintHot);
    EXPECT_TRUE(second->PaintFlags() & UxSizableButtonGadget::kPaintHot);

    Mouse(strip, WM_LBUTTONDOWN, centre);
    // While pressed, the flags hold only kPaintPressed, with no hot bit alongside it.
    EXPECT_EQ(first->PaintFlags(), unsigned(UxSizableButtonGadget::kPaintPressed));
    EXPECT_NE(facePixel(), idle);
    Mouse(strip, WM_LBUTTONUP, centre);
    EXPECT_EQ(mCommands, std::vector<int>({ 41 }));
    // Released outside: no command; a disabled gadget takes no press.
    Mouse(strip, WM_LBUTTONDOWN, centre);
    // The release lies 100 pixels below the centre, off the gadget, so no command is sent.
    Mouse(strip, WM_LBUTTONUP, { centre.x, centre.y + 100 });
    second->SetEnabled(false);
    Mouse(strip, WM_LBUTTONDOWN, Centre(second->Bounds()));
    Mouse(strip, WM_LBUTTONUP, Centre(second->Bounds()));
    EXPECT_EQ(mCommands, std::vector<int>({ 41 }));
    // Moves the mouse away from the strip, so no gadget is hot while the flash is read.
    Mouse(mDialog, WM_MOUSEMOVE, { 300, 150 });

    // Flashing: the face follows the clock, one tick per timer period.
    first->SetFlash(1);
    ASSERT_TRUE(first->Start(0.1));
    // Lands on a trough of a later period. With phase p = now % 60000 % 1667, the step is 1250 - p
    // + 1667. The added period keeps the step positive when p passes 1250. Example: p = 0 gives
    // 2917, whose phase is 1250.
    mClock.Advance(1250 - mClock.NowMs() % 60000 % 1667 + 1667); // a trough: alpha 0
    RunUntilIdle();
    const Colour trough = facePixel();
    // Half a period after the trough: 1250 + 833 = 2083, whose phase 416 is the crest.
    Advance(833); // the crest
    const Colour crest = facePixel();
    // At alpha 0 the face matches the idle face; at the crest it nears (0xC8, 0xF0, 0xFF).
    EXPECT_EQ(trough, idle);
    EXPECT_NEAR(crest.Red(), 0xC8, 2);
    EXPECT_NEAR(crest.Green(), 0xF0, 2);
    EXPECT_NEAR(crest.Blue(), 0xFF, 2);
    first->Stop();
}

TEST_F(ButtonsAndGadgets, ACustomGadgetPaintsItsFaceOnlyInsideItsUserRectangle)
{
    ASSERT_TRUE(MakeDialog());
    mStrip = std::make_unique<UxGadgetWindow>(mDialog, Point { 0, 0 });
    mStrip->SetModule(Module());
    auto* gadget = static_cast<UxCustomButtonGadget*>(
        mStrip->Insert(std::make_unique<UxCustomButtonGadget>(43, kSvg, Size { 16, 16 })));
    EXPECT_STREQ(gadget->ClassName(), L"UxCustomButtonGadget");
    const Rect bounds = gadget->Bounds();
    // 22 is the 16-pixel glyph plus the 6 pixels every gadget adds.
    ASSERT_EQ(bounds.GetSize(), (Size { 22, 22 }));
    // Two face pixels beside the 16-pixel glyph, inside the pressed overlay: left and right.
    auto facePixels = [&] {
        BitmapPtr target = Bitmap::Create(bounds.right, bounds.bottom);
        DC dc(target);
        gadget->Paint(dc);
        dc.Flush();
        return std::make_pair(
            target->Pixel(bounds.left + 2, bounds.top + 11), target->Pixel(bounds.left + 19, bounds.top + 11));
    };
    const auto idle = facePixels();
    gadget->SetPressedLook(true);
    const auto whole = facePixels();
    EXPECT_NE(whole.first, idle.first);
    EXPECT_NE(whole.second, idle.second);
    // The left half only: the left pixel keeps the pressed face and the right one returns to idle.
    gadget->SetUserRect({ 0, 0, 11, 22 });
    EXPECT_EQ(gadget->UserRect(), (Rect { 0, 0, 11, 22 }));
    const auto left = facePixels();
    EXPECT_EQ(left.first, whole.first);
    EXPECT_EQ(left.second, idle.second);
    // A user rectangle outside the gadget leaves no face at all.
    gadget->SetUserRect({ 40, 0, 60, 22 });
    EXPECT_EQ(facePixels(), idle);

    // The menu gadgets are custom gadgets: their face follows the same rectangle.
    HMENU menu = CreatePopupMenu();
    AppendMenu(menu, MF_STRING, 71, L"Compress");
    UxMenuGadget menuGadget(70, menu, mDialog, kSvg, Size { 16, 16 });
    UxCustomButtonGadget* asCustom = &menuGadget;
    EXPECT_STREQ(asCustom->ClassName(), L"UxMenuGadget");
    DestroyMenu(menu);
}

TEST_F(ButtonsAndGadgets, ABorderlessStripIsAChildWithoutBorderAndReadyOnceItsWindowIsSetUp)
{
    ASSERT_TRUE(MakeDialog());
    UxBorderlessGadgetWindow strip(mDialog, Point { 0, 0 });
    ASSERT_TRUE(strip.GetHandle());
    EXPECT_TRUE(strip.IsReady());
    const auto style = static_cast<DWORD>(GetWindowLongPtr(strip.GetHandle(), GWL_STYLE));
    EXPECT_TRUE(style & WS_CHILD);
    EXPECT_FALSE(style & WS_BORDER);
    // A parent that is gone: no window, so never ready.
    HWND gone = mDialog;
    DestroyWindow(mDialog);
    mDialog = nullptr;
    // The destroyed dialog's handle is no longer a window, so the strip gets none.
    UxBorderlessGadgetWindow orphan(gone, Point { 0, 0 });
    EXPECT_FALSE(orphan.GetHandle());
    EXPECT_FALSE(orphan.IsReady());
}

TEST_F(ButtonsAndGadgets, TheEnablerDisablesChecksAndRenamesOnlyATextGadget)
{
    ASSERT_TRUE(MakeDialog());
    mStrip = std::make_unique<UxGadgetWindow>(mDialog, Point { 0, 0 });
    mStrip->SetModule(Module());
    auto* glyphOnly = mStrip->Insert(std::make_unique<UxSizableButtonGadget>(1, kSvg, Size { 16, 16 }));
    auto* named = mStrip->Insert(std::make_unique<UxSizableButtonGadget>(2, kSvg, Size { 16, 16 }, 1, L"Auto"));
    // A gadget made without text ignores SetText.
    UxSizableButtonGadgetEnabler(*glyphOnly).SetText(L"X");
    EXPECT_EQ(glyphOnly->Text(), L"");
    UxSizableButtonGadgetEnabler enabler(*named);
    enabler.SetText(L"Manual");
    EXPECT_EQ(named->Text(), L"Manual");
    // Disabled, the gadget sends nothing; enabled and checked, a click still sends its command.
    enabler.Enable(false);
    Mouse(mStrip->GetHandle(), WM_LBUTTONDOWN, Centre(named->Bounds()));
    Mouse(mStrip->GetHandle(), WM_LBUTTONUP, Centre(named->Bounds()));
    EXPECT_TRUE(mCommands.empty());
    enabler.Enable(true);
    enabler.SetCheck(true);
    Mouse(mStrip->GetHandle(), WM_LBUTTONDOWN, Centre(named->Bounds()));
    Mouse(mStrip->GetHandle(), WM_LBUTTONUP, Centre(named->Bounds()));
    EXPECT_EQ(mCommands, std::vector<int>({ 2 }));
}

TEST_F(ButtonsAndGadgets, AMenuGadgetDropsItsMenuBesideItselfAndTheClosingClickDoesNotReopenIt)
{
    ASSERT_TRUE(MakeDialog());
    mStrip = std::make_unique<UxGadgetWindow>(mDialog, Point { 0, 0 });
    mStrip->SetModule(Module());
    HMENU menu = CreatePopupMenu();
    AppendMenu(menu, MF_STRING, 71, L"Compress");
    AppendMenu(menu, MF_STRING, 72, L"Expand");
    auto* gadget = static_cast<UxButtonMenuGadget*>(
        mStrip->Insert(std::make_unique<UxButtonMenuGadget>(70, menu, mDialog, kSvg, Size { 16, 16 }, L"")));
    EXPECT_EQ(gadget->Caption(), L"Compress");
    EXPECT_STREQ(gadget->ClassName(), L"UxButtonMenuGadget");
    HWND strip = mStrip->GetHandle();
    // Gadget bounds are in strip client coordinates; offsetting them by the strip's screen origin
    // gives the screen rectangle the menu requests use.
    Rect screen = gadget->Bounds();
    Point origin { 0, 0 };
    ClientToScreen(strip, &origin);
    screen = screen.Offset(origin.x, origin.y);

    std::vector<PopupRequest> requests;
    UINT choice = 72;
    bool clickWhileOpen = false;
    // The handler takes the place of real menu tracking. It records each request and returns
    // `choice` as the picked command, 0 meaning none.
    PopupHandler previous = SetPopupHandler([&](const PopupRequest& r) -> UINT {
        requests.push_back(r);
        if (clickWhileOpen) { // the user clicks the gadget again to close the menu
            clickWhileOpen = false;
            InjectMouse(mDialog, WM_LBUTTONDOWN, InDialog(strip, Centre(gadget->Bounds())));
        }
        return choice;
    });
    Mouse(strip, WM_LBUTTONDOWN, Centre(gadget->Bounds()));
    Mouse(strip, WM_LBUTTONUP, Centre(gadget->Bounds()));
    ASSERT_EQ(requests.size(), 1u);
    // The left click drops the menu at the gadget's top-left with TPM_VERTICAL, excluding the
    // gadget's own rectangle.
    EXPECT_EQ(requests[0].at, (Point { screen.left, screen.top }));
    EXPECT_EQ(requests[0].flags, TPM_VERTICAL);
    ASSERT_TRUE(requests[0].exclude);
    EXPECT_EQ(*requests[0].exclude, screen);
    EXPECT_EQ(mCommands, std::vector<int>({ 72 }));
    // After the menu closes, the gadget no longer looks pressed.
    EXPECT_EQ(gadget->PaintFlags() & UxSizableButtonGadget::kPaintPressed, 0u);

    // The right button opens it at the bottom-left corner.
    Mouse(strip, WM_RBUTTONDOWN, Centre(gadget->Bounds()));
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].at, (Point { screen.left, screen.bottom }));
    EXPECT_EQ(requests[1].flags, 0u);

    // The menu returns nothing, and the click injected while it is open must close it only.
    // Exactly three requests means that click did not reopen the menu.
    choice = 0;
    clickWhileOpen = true;
    Mouse(strip, WM_LBUTTONDOWN, Centre(gadget->Bounds()));
    Mouse(strip, WM_LBUTTONUP, Centre(gadget->Bounds()));
    EXPECT_EQ(requests.size(), 3u);
    EXPECT_EQ(gadget->LastCommand(), 0u);
    SetPopupHandler(previous);
}

// Renders a strip with gadgets and picture buttons to a PNG for a look by eye.
TEST_F(ButtonsAndGadgets, ScreenshotOfAStripAndButtons)
{
    // 144 DPI, so the glyphs are drawn at 24 and 30 pixels.
    UseDpi(144);
    ASSERT_TRUE(MakeDialog());
    TBmpTxtButton button(mDialog, kButtonId, L"tip");
    button.SetGlyph(SolidGlyph(Colour::Rgb(200, 30, 30)));
    TBmpTxtButton off(mDialog, kPlainId, L"");
    off.SetGlyph(SolidGlyph(Colour::Rgb(30, 30, 200)));
    EnableWindow(off.GetHandle(), false);
    mStrip = std::make_unique<UxGadgetWindow>(mDialog, Point { 4, 4 });
    mStrip->SetModule(Module());
    mStrip->Insert(std::make_unique<UxSizableButtonGadget>(1, kSvg, Size { 16, 16 }));
    // One gadget each shown pressed, disabled and flashing with text, next to a plain one.
    mStrip->Insert(std::make_unique<UxSizableButtonGadget>(2, kPngOnly, Size { 16, 16 }))->SetPressedLook(true);
    mStrip->Insert(std::make_unique<UxSizableButtonGadget>(3, kSvg, Size { 16, 16 }))->SetEnabled(false);
    mStrip->Insert(std::make_unique<UxSizableButtonGadget>(4, kSvg, Size { 20, 20 }, 1, L"Zoom"))->SetFlash(1);
    // Hovering makes the first button show its hot look in the capture.
    Mouse(button.GetHandle(), WM_MOUSEMOVE, { 10, 10 });
    BitmapPtr image = CaptureWindow(mDialog);
    ASSERT_TRUE(image);
    // The PNG is written only when VX_SCREENSHOT_DIR is set; otherwise the test only checks that a
    // capture was made.
    if (const char* dir = std::getenv("VX_SCREENSHOT_DIR")) {
        EXPECT_TRUE(image->SavePng(std::string(dir) + "/controls_buttons_gadgets.png"));
    }
}

} // namespace
