// Numeric fields, their error markers and balloons, and the invalid-settings warning, driven
// headless: keystrokes and mouse moves as messages, a manual clock, results read as texts,
// states and pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controls/BalloonHelp.h"
#include "controls/DialogSettingsWarningDlg.h"
#include "controls/ErrorProvider.h"
#include "controls/Popup.h"
#include "controls/ValidatingEdit.h"
#include "foundation/XKEL.h"
#include "foundation/ui/PlatformHelpers.h"
#include "log/Log.h"
#include "ui/Animation.h"
#include "ui/Clock.h"
#include "ui/Desktop.h"
#include "ui/Dialog.h"
#include "ui/EventLoop.h"
#include "ui/Input.h"
#include "ui/MessageQueue.h"
#include "ui/Paint.h"
#include "ui/Window.h"

using namespace vx::ui;
using namespace KELControls;

namespace {

constexpr int kValueId = 100, kValueMarkerId = 101, kCountId = 102, kCountMarkerId = 103;

// Builds the dialog every test opens. Each of the two edit fields is followed by a small static
// slot that serves as its marker, and OK and Cancel buttons sit below them. With grouped set, a
// group box is inserted at the front of the item list, so it comes before the fields in child
// order.
DialogTemplate FieldsTemplate(bool grouped)
{
    DialogTemplate t;
    t.caption = L"Settings";
    t.style = WS_POPUP | WS_CAPTION | WS_VISIBLE | DS_SETFONT;
    t.units = { 10, 10, 200, 90 };
    t.items = {
        { kEditClass, L"", kValueId, WS_CHILD | WS_VISIBLE | WS_TABSTOP, { 10, 10, 80, 22 } },
        { kStaticClass, L"", kValueMarkerId, WS_CHILD | WS_VISIBLE, { 82, 10, 92, 22 } },
        { kEditClass, L"", kCountId, WS_CHILD | WS_VISIBLE | WS_TABSTOP, { 10, 30, 80, 42 } },
        { kStaticClass, L"", kCountMarkerId, WS_CHILD | WS_VISIBLE, { 82, 30, 92, 42 } },
        { kButtonClass, L"OK", IDOK, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, { 60, 65, 110, 79 } },
        { kButtonClass, L"Cancel", IDCANCEL, WS_CHILD | WS_VISIBLE | WS_TABSTOP, { 120, 65, 170, 79 } },
    };
    // A group box framing the fields comes first, as in the product's dialogs, and so lies above them.
    if (grouped)
        t.items.insert(
            t.items.begin(), { kButtonClass, L"Values", -1, WS_CHILD | WS_VISIBLE | BS_GROUPBOX, { 4, 2, 100, 50 } });
    return t;
}

// The fixture installs a manual clock, so timers, fades and hover delays move only when a test
// calls RunFor or RunUntilIdle. It sets up one 1600 by 1000 monitor at 96 DPI whose work area ends
// at y 960, and makes the point the decimal separator. It also drains any message-box requests
// left behind, so each test starts with none recorded.
class Controls : public testing::Test {
protected:
    void SetUp() override
    {
        // SetClock hands back the clock it replaces; TearDown puts that one back.
        mPreviousClock = SetClock(&mClock);
        // The work area ending at 960 rather than 1000 is what the popup and warning placement
        // tests measure against.
        SetMonitors({ { { 0, 0, 1600, 1000 }, { 0, 0, 1600, 960 }, 96, true } });
        SetDecimalSeparator(L'.');
        // The returned list is discarded; this only empties the queue so later size checks count
        // this test's boxes alone.
        TakeMessageBoxRequests();
    }
    // The dialog goes first, while the clock and monitors it was made with are still installed.
    // RunUntilIdle then processes whatever its destruction queued before the global settings are
    // reset.
    void TearDown() override
    {
        // Tests that destroy the dialog themselves set mDialog to null, and IsWindow also covers a
        // handle that has already gone, so nothing is destroyed twice.
        if (mDialog && IsWindow(mDialog))
            DestroyWindow(mDialog);
        RunUntilIdle();
        SetDecimalSeparator(0);
        SetMonitors({});
        SetClock(mPreviousClock);
        TakeMessageBoxRequests();
    }

    // The default procedure returns nonzero only for WM_INITDIALOG and zero for every other
    // message. The created handle is stored in mDialog so TearDown can remove it.
    HWND MakeDialog(DialogProc proc = {}, bool grouped = false)
    {
        if (!proc)
            proc = [](HWND, UINT message, WPARAM, LPARAM) -> INT_PTR { return message == WM_INITDIALOG; };
        mDialog = CreateDialogIndirectParam(FieldsTemplate(grouped), nullptr, proc, 0);
        return mDialog;
    }

    // Each character is sent synchronously as WM_CHAR, so the edit's filtering and any marker
    // update have run by the time Type returns. A backspace is sent as the character '\b'.
    static void Type(HWND edit, const std::wstring& keys)
    {
        for (wchar_t c : keys)
            SendMessage(edit, WM_CHAR, c, 0);
    }

    // The clock that every timer and animation reads; it advances only when the test runs the loop
    // for a given time.
    ManualClock mClock;
    Clock* mPreviousClock = nullptr;
    // The dialog TearDown destroys, or null once a test has destroyed it itself.
    HWND mDialog = nullptr;
};

// ---- Numbers ---------------------------------------------------------------------------------

TEST_F(Controls, AWholeTextIsOneNumberAndTheBoundsAreInclusive)
{
    // DoubleEdit attaches to an existing control by ID, so the dialog must exist first.
    ASSERT_TRUE(MakeDialog());
    DoubleEdit edit(mDialog, kValueId, 0, 10);
    struct Case {
        const wchar_t* text;
        bool number;
        bool valid;
    };
    // Each case answers two separate questions. The number flag asks whether the whole text reads
    // as one number. The valid flag asks whether the validator also finds it inside 0 to 10, with
    // both ends included. "1e3" is a number but 1000 is out of range, and "10.0001" passes the
    // number check but exceeds 10. "5 " and "5x" fail because text remains after the number, and
    // "1e" fails on its incomplete exponent.
    const Case cases[] = {
        { L"0", true, true },
        { L"10", true, true },
        { L"10.0001", true, false },
        { L"1e3", true, false },
        { L"-0.5", true, false },
        { L"", false, false },
        { L"-", false, false },
        { L"e", false, false },
        { L"1e", false, false },
        { L"5 ", false, false },
        { L"5x", false, false },
        { L"2.5", true, true },
    };
    // IsValidNumber reads the control's text, set just before. The validator is handed the string
    // directly, so the two checks do not depend on each other.
    for (const Case& c : cases) {
        edit.SetText(c.text);
        // The failure message narrows each wide character by plain conversion, which is enough for
        // these ASCII cases.
        EXPECT_EQ(edit.IsValidNumber(), c.number) << std::string(c.text, c.text + std::wcslen(c.text));
        EXPECT_EQ(edit.GetValidator()->IsValid(c.text), c.valid) << std::string(c.text, c.text + std::wcslen(c.text));
    }
}

TEST_F(Controls, GetValueRoundsToThePrecisionAndKeepsValuesTheScaleCannotReach)
{
    ASSERT_TRUE(MakeDialog());
    // Bounds this wide accept any finite value, so the cases test only parsing and rounding.
    DoubleEdit edit(mDialog, kValueId, -1e308, 1e308);
    struct Case {
        const wchar_t* text;
        int precision;
        double expected;
    };
    // With precision 3, 1234.5678 reads back as 1235, and with precision 5 as 1234.57. Precision 0
    // leaves the parsed value as it is. Tiny magnitudes such as 1e-300 and -1e-305 come back
    // unchanged rather than collapsing or overflowing. A text that is not a number gives 0, while
    // "12xyz" gives the value of its numeric prefix, 12, although IsValidNumber rejects such text.
    const Case cases[] = {
        { L"1234.5678", 3, 1235 },
        { L"1234.5678", 5, 1234.57 },
        { L"0.0123456", 0, 0.0123456 },
        { L"0", 4, 0 },
        { L"abc", 4, 0 },
        { L"1e-300", 0, 1e-300 },
        { L"-1e-305", 3, -1e-305 },
        { L"12xyz", 0, 12 },
    };
    for (const Case& c : cases) {
        edit.SetText(c.text);
        edit.precision = c.precision;
        const double v = edit.GetValue();
        // Checking finiteness first makes an overflow in the rounding fail here, before the
        // tolerance comparison could hide it.
        ASSERT_TRUE(std::isfinite(v));
        // The tolerance is relative, 1e-12 of the expected value. For an expected 0 it is 0, so
        // the result must be exactly 0.
        EXPECT_NEAR(v, c.expected, std::fabs(c.expected) * 1e-12) << c.precision;
    }
    // Only the first 29 characters count: the 30th (a letter) is never seen.
    edit.SetText(std::wstring(29, L'1') + L"x");
    EXPECT_TRUE(edit.IsValidNumber());
    EXPECT_GT(edit.GetValue(), 1e28);
}

TEST_F(Controls, SetValueWritesThePrecisionInFixedOrDefaultNotation)
{
    ASSERT_TRUE(MakeDialog());
    DoubleEdit edit(mDialog, kValueId, 0, 10);
    // In fixed notation 0.1 is written with nine digits after the point, as the expected text
    // shows for the default precision.
    edit.fixed = true;
    edit.SetValue(0.1);
    EXPECT_EQ(edit.GetText(), L"0.100000000");
    // Default notation drops the trailing zeros.
    edit.fixed = false;
    edit.SetValue(0.1);
    EXPECT_EQ(edit.GetText(), L"0.1");
    // Precision 3 in default notation means three significant digits. 1234.5678 needs a decimal
    // exponent of 3, which is not below the precision, so the standard rule switches to the
    // exponent form 1.23e+03.
    edit.precision = 3;
    edit.SetValue(1234.5678);
    EXPECT_EQ(edit.GetText(), L"1.23e+03");
}

TEST_F(Controls, TheUsersSeparatorIsTypedReadAndWrittenAlike)
{
    // The comma is set before the dialog and edit are created.
    SetDecimalSeparator(L',');
    ASSERT_TRUE(MakeDialog());
    DoubleEdit edit(mDialog, kValueId, 0, 10);
    HWND hwnd = edit.GetHandle();
    // The keys are 1, point, comma, 5. The point is not the user's separator and is dropped, while
    // the comma is kept.
    Type(hwnd, L"1.,5");
    EXPECT_EQ(edit.GetText(), L"1,5"); // the point never reaches the text
    EXPECT_TRUE(edit.IsValidNumber());
    EXPECT_DOUBLE_EQ(edit.GetValue(), 1.5);
    EXPECT_TRUE(edit.GetValidator()->IsValid(L"1,5"));
    // Validation also uses the user's separator, so the text with a point fails even though 1.5 is
    // in range.
    EXPECT_FALSE(edit.GetValidator()->IsValid(L"1.5"));

    // What the dialog writes passes its own validator.
    edit.SetValue(2.25);
    EXPECT_EQ(edit.GetText(), L"2,25");
    EXPECT_TRUE(edit.GetValidator()->IsValid(edit.GetText()));
    Validator* v = edit.GetValidator();
    std::wstring text;
    double in = 7.5;
    // Without voTransfer, Transfer reports 0 bytes moved.
    EXPECT_EQ(v->Transfer(text, &in, TransferDirection::SetData), 0u); // no transfer option
    v->SetOption(Validator::voTransfer);
    // With the option set, SetData formats the double into the text with the comma and reports
    // sizeof(double).
    EXPECT_EQ(v->Transfer(text, &in, TransferDirection::SetData), sizeof(double));
    EXPECT_EQ(text, L"7,5");
    EXPECT_TRUE(v->IsValid(text));
    double out = 0;
    text = L"3,25";
    // GetData goes the other way and parses the comma text into out.
    v->Transfer(text, &out, TransferDirection::GetData);
    EXPECT_DOUBLE_EQ(out, 3.25);
}

// ---- Reporting --------------------------------------------------------------------------------

TEST_F(Controls, WithoutAMarkerKeystrokesAreSilentAndValidationShowsTheRangeMessage)
{
    ASSERT_TRUE(MakeDialog());
    DoubleEdit edit(mDialog, kValueId, 0, 10);
    // The letter is dropped at the keystroke and no box appears while typing; without a marker,
    // reporting waits for Validate.
    Type(edit.GetHandle(), L"12a");
    EXPECT_EQ(edit.GetText(), L"12"); // the letter is filtered
    EXPECT_TRUE(TakeMessageBoxRequests().empty());
    // 12 is above 10, so Validate fails and raises exactly one message box carrying the range. The
    // box's type is checked with the mask 0x30, and both of those bits must be set.
    EXPECT_FALSE(edit.Validate());
    const auto boxes = TakeMessageBoxRequests();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, L"Please enter a number from 0 to 10.");
    EXPECT_EQ(boxes[0].type & 0x30, 0x30u);
    // After the failed check, focus is on the edit so the user can correct it.
    EXPECT_EQ(GetFocus(), edit.GetHandle());
}

TEST_F(Controls, AMarkerFollowsEachKeystrokeAndSwallowsTheValidationMessageBox)
{
    ASSERT_TRUE(MakeDialog());
    DoubleEdit value(mDialog, kValueId, 0, 10);
    ErrorProvider valueMarker(mDialog, kValueMarkerId);
    value.SetErrorProvider(&valueMarker);
    IntEdit count(mDialog, kCountId, 1, 5);
    ErrorProvider countMarker(mDialog, kCountMarkerId);
    count.SetErrorProvider(&countMarker);
    // IntEdit gives its edit the number style, so the control itself takes digits only.
    EXPECT_TRUE(GetWindowLongPtr(count.GetHandle(), GWL_STYLE) & ES_NUMBER);
    // A marker starts hidden.
    EXPECT_FALSE(IsWindowVisible(valueMarker.GetHandle()));

    // "1" is inside 0 to 10, so the marker stays hidden. After "2" the text is 12, and the marker
    // shows with its title and a range message. That message is worded differently from the
    // message-box text in the previous test.
    Type(value.GetHandle(), L"1");
    EXPECT_FALSE(IsWindowVisible(valueMarker.GetHandle()));
    Type(value.GetHandle(), L"2");
    EXPECT_TRUE(IsWindowVisible(valueMarker.GetHandle()));
    EXPECT_EQ(valueMarker.Title(), L"Invalid Value");
    EXPECT_EQ(valueMarker.Message(), L"Value must be in range 0 to 10.");
    // Validate still fails, but with a marker attached no box is raised.
    EXPECT_FALSE(value.Validate());
    EXPECT_TRUE(TakeMessageBoxRequests().empty()); // the marker speaks instead
    // The backspace takes the text back to "1". The marker hides, and both its title and message
    // are cleared, not only hidden.
    Type(value.GetHandle(), L"\b");
    EXPECT_FALSE(IsWindowVisible(valueMarker.GetHandle()));
    EXPECT_EQ(valueMarker.Title(), L"");
    EXPECT_EQ(valueMarker.Message(), L"");

    // 7 is above the count's upper bound of 5, so its own marker shows with its own range.
    Type(count.GetHandle(), L"7");
    EXPECT_TRUE(IsWindowVisible(countMarker.GetHandle()));
    EXPECT_EQ(countMarker.Message(), L"Value must be in range 1 to 5.");
    // Dropping the provider brings back the bounds with the plain validator.
    count.SetErrorProvider(nullptr);
    // With the provider removed, the failure is reported by a box again, and 5 passes because the
    // upper bound is inclusive.
    EXPECT_FALSE(count.Validate());
    ASSERT_EQ(TakeMessageBoxRequests().size(), 1u);
    count.SetText(L"5");
    EXPECT_TRUE(count.Validate());
}

// ---- The marker ---------------------------------------------------------------------------------

TEST_F(Controls, TheMarkerNormalisesItsOptionsAndDrawsTheChosenIconAtTheScaledSize)
{
    struct Case {
        unsigned in, out;
    };
    // Each input option set must map to exactly the listed output set; the values are compared as
    // whole bit sets.
    const Case cases[] = { { 0, 9 }, { 8 | 16 | 32, 16 | 1 }, { 32 | 2 | 4, 32 | 2 }, { 64 | 4, 64 | 4 | 8 } };
    for (const Case& c : cases)
        EXPECT_EQ(ErrorProvider::NormaliseOptions(c.in), c.out) << c.in;

    // The marker size scales with DPI, so the side is 12 pixels at 96 DPI and 144 * 12 / 96 = 18
    // at 144.
    for (int dpi : { 96, 144 }) {
        SetMonitors({ { { 0, 0, 1600, 1000 }, { 0, 0, 1600, 960 }, dpi, true } });
        ASSERT_TRUE(MakeDialog());
        ErrorProvider marker(mDialog, kValueMarkerId);
        const int side = dpi * 12 / 96;
        EXPECT_EQ(marker.IconSize(), (Size { side, side }));
        Rect r;
        GetWindowRect(marker.GetHandle(), &r);
        EXPECT_EQ(r.GetSize(), (Size { side, side }));
        // Markers start hidden, so it is shown before the capture or it would not be drawn.
        ShowWindow(marker.GetHandle(), SW_SHOW);
        // The capture covers the whole dialog. A marker pixel is found by taking the marker's
        // client origin in screen coordinates and subtracting the dialog window's top-left corner.
        BitmapPtr image = CaptureWindow(mDialog);
        ASSERT_TRUE(image);
        Point at { 0, 0 };
        ClientToScreen(marker.GetHandle(), &at);
        Rect dialog;
        GetWindowRect(mDialog, &dialog);
        // Most of the marker is the error icon's red; the face colour is grey.
        int red = 0;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                const Colour c = image->Pixel(at.x - dialog.left + x, at.y - dialog.top + y);
                // A pixel counts as red only with red above 150 and both green and blue below 120;
                // the grey face colour fails that test.
                red += c.Red() > 150 && c.Green() < 120 && c.Blue() < 120;
            }
        // More than a third of the square must be red: over 48 of 144 pixels at 96 DPI, and over
        // 108 of 324 at 144.
        EXPECT_GT(red, side * side / 3) << dpi;
        // Each pass destroys its dialog and clears mDialog, so the next MakeDialog starts fresh
        // and TearDown does not touch the old handle.
        DestroyWindow(mDialog);
        mDialog = nullptr;
    }
}

TEST_F(Controls, HoveringTheMarkerShowsOneBalloonThatClosesWhenTheMouseLeaves)
{
    // The group box comes first in child order, so it lies above the marker. The hover must still
    // reach the marker through it.
    ASSERT_TRUE(MakeDialog({}, true)); // the marker lies inside a group box
    DoubleEdit value(mDialog, kValueId, 0, 10);
    ErrorProvider marker(mDialog, kValueMarkerId);
    value.SetErrorProvider(&marker);
    // 99 is out of range, so the marker shows and carries its message.
    Type(value.GetHandle(), L"99");
    ASSERT_TRUE(IsWindowVisible(marker.GetHandle()));

    // (6, 6) lies in the middle of the 12-pixel marker at 96 DPI.
    Point centre { 6, 6 };
    ClientToScreen(marker.GetHandle(), &centre);
    Point inDialog = centre;
    ScreenToClient(mDialog, &inDialog);
    // The move is sent to the dialog, not the marker, so the dialog's hit testing has to route it
    // to the marker under the point.
    InjectMouse(mDialog, WM_MOUSEMOVE, inDialog);
    RunUntilIdle();
    // The hover opened a balloon. Its window text is the marker's title, and its content is the
    // marker's message.
    HWND balloon = marker.BalloonWindow();
    ASSERT_TRUE(balloon);
    EXPECT_TRUE(IsWindowVisible(balloon));
    EXPECT_EQ(GetWindowText(balloon), L"Invalid Value");
    auto* object = WTL::CBalloonHelp::FromWindow(balloon);
    ASSERT_TRUE(object);
    EXPECT_EQ(object->Content(), L"Value must be in range 0 to 10.");

    // A second show (a click on the marker while the balloon is up) keeps the one balloon.
    SendMessage(marker.GetHandle(), WM_LBUTTONDOWN, 0, MAKELPARAM(5, 5));
    EXPECT_EQ(marker.BalloonWindow(), balloon);
    EXPECT_EQ(GetCapture(), balloon);

    // Inside the marker the balloon stays; outside it closes and deletes itself.
    Point inBalloon = { centre.x + 1, centre.y };
    ScreenToClient(balloon, &inBalloon);
    InjectMouse(balloon, WM_MOUSEMOVE, inBalloon);
    RunUntilIdle();
    EXPECT_TRUE(IsWindow(balloon));
    // Forty pixels away on both axes is clear of the marker. The balloon closes itself, the
    // marker's handle becomes null and the capture is released.
    Point away = { centre.x + 40, centre.y + 40 };
    ScreenToClient(balloon, &away);
    InjectMouse(balloon, WM_MOUSEMOVE, away);
    RunUntilIdle();
    EXPECT_FALSE(IsWindow(balloon));
    EXPECT_EQ(marker.BalloonWindow(), nullptr);
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(Controls, ALeftClickOnTheMarkerRunsTheClickCallbackAfterShowingItsMessage)
{
    ASSERT_TRUE(MakeDialog());
    struct Case {
        const char* name;
        unsigned options;
        bool balloon;
    };
    const Case cases[] = {
        { "balloon mode", ErrorProvider::kBalloon | ErrorProvider::kErrorIcon, true },
        { "popup mode", ErrorProvider::kPopup | ErrorProvider::kErrorIcon, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ErrorProvider marker(mDialog, kValueMarkerId);
        marker.SetOptions(c.options);
        marker.SetTitle(L"Invalid Value");
        marker.SetMessage(L"Too large");
        ShowWindow(marker.GetHandle(), SW_SHOW);
        int clicks = 0;
        bool shownFirst = false;
        // The callback records whether the message was already showing when it ran. In balloon
        // mode the balloon must exist by then. In popup mode the popup follows on a timer, so
        // nothing can be checked inside the callback.
        marker.SetClickCallback([&] {
            ++clicks;
            shownFirst = c.balloon ? marker.BalloonWindow() != nullptr : true;
        });
        // The middle and right buttons show the message too but are no click.
        SendMessage(marker.GetHandle(), WM_MBUTTONDOWN, 0, MAKELPARAM(5, 5));
        SendMessage(marker.GetHandle(), WM_RBUTTONDOWN, 0, MAKELPARAM(5, 5));
        EXPECT_EQ(clicks, 0);
        SendMessage(marker.GetHandle(), WM_LBUTTONDOWN, 0, MAKELPARAM(5, 5));
        EXPECT_EQ(clicks, 1);
        EXPECT_TRUE(shownFirst);
        if (!c.balloon) {
            // The popup appears only once the clock runs, here within 100 ms.
            RunFor(100); // the click started the hover timer: the popup follows
            EXPECT_TRUE(marker.PopupWindow());
        }
        // Without a callback a click only shows the message.
        marker.SetClickCallback({});
        SendMessage(marker.GetHandle(), WM_LBUTTONDOWN, 0, MAKELPARAM(5, 5));
        EXPECT_EQ(clicks, 1);
        // Any balloon still open is destroyed, and pending messages are run, before this pass's
        // marker goes out of scope.
        if (HWND balloon = marker.BalloonWindow())
            DestroyWindow(balloon);
        RunUntilIdle();
    }
}

// ---- The popup ------------------------------------------------------------------------------------

TEST_F(Controls, ThePopupWrapsAt300PixelsAndStaysInsideTheWorkArea)
{
    const std::wstring longLine(200, L'x');
    const std::wstring words = L"a long single line of words that must wrap somewhere before it gets too wide to read";
    // The popup is opened at (100, 100) with no parent. The words are longer than one 300-pixel
    // line, so the window wraps them and stays within 305 pixels wide.
    KEL::Popup wrapped(nullptr, { 100, 100 }, words);
    Rect r;
    GetWindowRect(wrapped.GetHandle(), &r);
    EXPECT_LE(r.Width(), 305);
    KEL::Popup oneLine(nullptr, { 100, 100 }, L"x");
    Rect line;
    GetWindowRect(oneLine.GetHandle(), &line);
    // With 2 pixels taken off each height, the wrapped popup must be at least twice as tall as a
    // single line, which proves that it wrapped.
    EXPECT_GE(r.Height() - 2, 2 * (line.Height() - 2)); // more than one line
    // The window opens 2 pixels right of and below the given point, at (102, 102).
    EXPECT_EQ(r.left, 102);
    EXPECT_EQ(r.top, 102);
    EXPECT_TRUE(IsWindowVisible(wrapped.GetHandle()));

    struct Case {
        Point at;
        const char* rule;
    };
    // The three points lie near the right edge, near the bottom, and above and left of the screen.
    // In each case the popup ends inside the work area, with a 10-pixel gap kept on the right.
    for (const Case& c :
        { Case { { 1590, 100 }, "right" }, Case { { 100, 955 }, "bottom" }, Case { { -50, -40 }, "left and top" } }) {
        KEL::Popup popup(nullptr, c.at, L"Some text");
        GetWindowRect(popup.GetHandle(), &r);
        EXPECT_LE(r.right, 1600 - 10) << c.rule;
        EXPECT_LE(r.bottom, 960) << c.rule;
        EXPECT_GE(r.left, 0) << c.rule;
        EXPECT_GE(r.top, 0) << c.rule;
    }
    // Near the bottom the popup flips above the point, and its bottom lands at 955 + 2 - 3 = 954.
    KEL::Popup below(nullptr, { 100, 955 }, L"Some text");
    GetWindowRect(below.GetHandle(), &r);
    EXPECT_EQ(r.bottom, 957 - 3); // above the point

    // The create step makes a window that went away again, in the same place.
    const Rect before = r;
    DestroyWindow(below.GetHandle());
    ASSERT_TRUE(below.Create());
    GetWindowRect(below.GetHandle(), &r);
    EXPECT_EQ(r, before);
    EXPECT_TRUE(IsWindowVisible(below.GetHandle()));
}

// The popup's own font is the 8-point tool-bar font at the DPI of the monitor it opens on.
TEST_F(Controls, ThePopupsFontFollowsItsMonitorsDpi)
{
    // There are two monitors side by side, at 96 DPI and at 144 DPI.
    SetMonitors({ { { 0, 0, 1000, 1000 }, { 0, 0, 1000, 960 }, 96, true },
        { { 1000, 0, 2000, 1000 }, { 1000, 0, 2000, 960 }, 144, false } });
    KEL::Popup normal(nullptr, { 100, 100 }, L"Sampling");
    KEL::Popup large(nullptr, { 1100, 100 }, L"Sampling");
    // Eight points at 96 DPI is 8 * 96 / 72, about 10.7, which gives a character height of -11. At
    // 144 DPI it is 8 * 144 / 72 = 16, so -16. The larger font makes the same text's window wider.
    EXPECT_EQ(normal.GetFont().height, -11);
    EXPECT_EQ(large.GetFont().height, -16);
    Rect a, b;
    GetWindowRect(normal.GetHandle(), &a);
    GetWindowRect(large.GetHandle(), &b);
    EXPECT_GT(b.Width(), a.Width());
}

TEST_F(Controls, ThePopupOfAHiddenHostExistsButIsNotShownAndThePopupModeCountsTheHover)
{
    // The registered top-level window is created without WS_VISIBLE and set as the application's
    // main window. A popup made while it is hidden exists but is not shown.
    RegisterClass({ L"ControlsTestTop", 0, &DefWindowProc });
    HWND main = CreateWindowEx(0, L"ControlsTestTop", L"", WS_POPUP, 0, 0, 100, 100, nullptr, 0, nullptr);
    GetApplication().mainWindow = main;
    {
        KEL::Popup popup(nullptr, { 100, 100 }, L"Hidden");
        EXPECT_TRUE(IsWindow(popup.GetHandle()));
        EXPECT_FALSE(IsWindowVisible(popup.GetHandle()));
    }
    GetApplication().mainWindow = nullptr;
    DestroyWindow(main);

    // With the host's value store the popups follow its value "kel\application\visible" (shown
    // when the store has none).
    struct Values final : IHostValues {
        std::optional<WORD> visible;
        std::wstring asked;
        HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
        ULONG AddRef() override { return 1; }
        ULONG Release() override { return 1; }
        HRESULT GetFlag(const wchar_t* name, WORD defaultValue, WORD* value) override
        {
            asked = name;
            *value = visible.value_or(defaultValue);
            return S_OK;
        }
    } values;
    KEL::SetHostValues(&values);
    // The three cases are: nothing stored, where the caller's default applies and the popup is
    // shown; 0, where the popup is hidden; and 1, where it is shown. In every case the popup
    // window is created.
    for (const std::optional<WORD> visible :
        { std::optional<WORD> {}, std::optional<WORD> { 0 }, std::optional<WORD> { 1 } }) {
        values.visible = visible;
        KEL::Popup popup(nullptr, { 100, 100 }, L"Host value");
        EXPECT_TRUE(IsWindow(popup.GetHandle()));
        EXPECT_EQ(IsWindowVisible(popup.GetHandle()), visible.value_or(1) != 0);
    }
    // The store holds only the last name asked for, and it must be the application's visibility
    // flag.
    EXPECT_EQ(values.asked, L"kel\\application\\visible");
    // The store is cleared so later popups do not read this stub.
    KEL::SetHostValues(nullptr);

    ASSERT_TRUE(MakeDialog());
    ErrorProvider marker(mDialog, kValueMarkerId);
    // This marker works in popup mode and is reached by hovering, not by clicking.
    marker.SetOptions(ErrorProvider::kPopup | ErrorProvider::kWarningIcon);
    marker.SetMessage(L"Too large");
    ShowWindow(marker.GetHandle(), SW_SHOW);
    Point at { 3, 3 };
    ClientToScreen(marker.GetHandle(), &at);
    ScreenToClient(mDialog, &at);
    InjectMouse(mDialog, WM_MOUSEMOVE, at);
    RunUntilIdle();
    // Hovering starts a timer rather than opening the popup at once. The popup is up within 50 ms.
    EXPECT_EQ(marker.PopupWindow(), nullptr);
    RunFor(50);
    ASSERT_TRUE(marker.PopupWindow());
    EXPECT_TRUE(IsWindowVisible(marker.PopupWindow()));
    // At 4950 ms of hover the popup is still up. By 5050 ms it has gone.
    RunFor(4900);
    EXPECT_TRUE(marker.PopupWindow());
    RunFor(100);
    EXPECT_EQ(marker.PopupWindow(), nullptr); // five seconds of hover, then gone
}

// ---- The balloon ----------------------------------------------------------------------------------

TEST_F(Controls, TheBalloonPointsItsTailAtTheAnchorFromTheQuadrantsSide)
{
    // Margin and tail height scale with DPI: 8 and 20 at 96 DPI, 12 and 30 at 144.
    for (int dpi : { 96, 144 }) {
        SetMonitors({ { { 0, 0, 1600, 1000 }, { 0, 0, 1600, 960 }, dpi, true } });
        WTL::CBalloonHelp balloon;
        // The anchor lies in the lower half and the right half of the monitor.
        const Point lowerRight { 1400, 900 };
        ASSERT_TRUE(balloon.Create(nullptr, L"Title", L"Some content", &lowerRight, 0x8000));
        EXPECT_EQ(balloon.Margin(), dpi == 96 ? 8 : 12);
        EXPECT_EQ(balloon.TailHeight(), dpi == 96 ? 20 : 30);
        Rect r;
        GetWindowRect(balloon.GetHandle(), &r);
        // With the anchor in the lower half, the tail is at the bottom.
        EXPECT_FALSE(balloon.TailOnTop());
        // The tail tip is given relative to the window, so the window's corner plus the tip must
        // land exactly on the anchor.
        EXPECT_EQ(r.top + balloon.TailTip().y, lowerRight.y);
        EXPECT_EQ(r.left + balloon.TailTip().x, lowerRight.x);
        const int w = r.Width(), t = balloon.TailHeight();
        // For a right-hand anchor, the tail base starts three quarters of the way along the width
        // left after the tail. For example, a width of 200 and a tail of 20 give 3 * 180 / 4 =
        // 135.
        EXPECT_EQ(balloon.TailBaseLeft().x, 3 * (w - t) / 4);
        // The tail base sits on the top of the bottom strip that holds the tail.
        EXPECT_EQ(balloon.TailBaseLeft().y, r.Height() - t);
        // Made but not shown, and holding the capture.
        EXPECT_FALSE(IsWindowVisible(balloon.GetHandle()));
        EXPECT_EQ(GetCapture(), balloon.GetHandle());
    }
    // An anchor at the left edge of the upper half: tail on top, the window kept on the monitor
    // and the tip still on the anchor.
    WTL::CBalloonHelp balloon;
    const Point upperLeft { 2, 5 };
    ASSERT_TRUE(balloon.Create(nullptr, L"Title", L"Some content", &upperLeft, 0x8000));
    Rect r;
    GetWindowRect(balloon.GetHandle(), &r);
    EXPECT_TRUE(balloon.TailOnTop());
    EXPECT_GE(r.left, 0);
    // With the tail on top and its tip at the window's top edge, the window's top is the anchor's
    // y.
    EXPECT_EQ(r.top, upperLeft.y);
    // The window is pushed right to stay on the monitor, and the tip's x is pulled to the margin.
    EXPECT_EQ(balloon.TailTip().x, balloon.Margin()); // clamped to the margin
    // Only the tip followed the shift; with kMoveTailBase the base goes along (to the margin).
    WTL::CBalloonHelp moved;
    ASSERT_TRUE(moved.Create(nullptr, L"Title", L"Some content", &upperLeft, 0x8000 | 0x10000));
    EXPECT_GT(balloon.TailBaseLeft().x, balloon.Margin());
    EXPECT_EQ(moved.TailBaseLeft().x, moved.Margin());
    EXPECT_EQ(moved.TailTip(), balloon.TailTip());
}

// The window is only the rounded body and the tail: mouse input outside them passes through,
// and the display shows nothing there.
TEST_F(Controls, TheBalloonsWindowIsItsBodyAndTail)
{
    WTL::CBalloonHelp balloon;
    const Point anchor { 400, 300 };
    // An anchor at y 300 is in the upper half, so this balloon's tail is on top.
    ASSERT_TRUE(balloon.Create(nullptr, L"Title", L"Some content", &anchor, 0x8000));
    Region shape;
    ASSERT_TRUE(GetWindowRgn(balloon.GetHandle(), &shape));
    Rect r;
    GetWindowRect(balloon.GetHandle(), &r);
    const int t = balloon.TailHeight();
    ASSERT_TRUE(balloon.TailOnTop());
    // A point a quarter of the tail's height below its tip lies inside the narrowing tail.
    EXPECT_TRUE(shape.Contains({ balloon.TailTip().x, t / 4 })); // near the tail's tip
    // This point is the middle of the body, below the tail's strip.
    EXPECT_TRUE(shape.Contains({ r.Width() / 2, t + r.Height() / 2 - t / 2 })); // the body
    // The window's top-left corner is beside the tail and above the body, so it is outside the
    // region.
    EXPECT_FALSE(shape.Contains({ 0, 0 })); // above the body, beside the tail
    // The top-right corner of the body is cut away by the rounding.
    EXPECT_FALSE(shape.Contains({ r.Width() - 1, t })); // a rounded corner
    // One pixel down and a full tail height to the right of the tip is outside the tail's
    // triangle.
    EXPECT_FALSE(shape.Contains({ balloon.TailTip().x + t, 1 }));
}

// Option 1: a close button in the title line that turns hot under the mouse, presses, and closes
// the balloon when released on it (and only then).
TEST_F(Controls, TheCloseButtonClosesTheBalloonWhenReleasedOnIt)
{
    RegisterClass({ L"ControlsTestTop", 0, &DefWindowProc });
    HWND top = CreateWindowEx(0, L"ControlsTestTop", L"", WS_POPUP | WS_VISIBLE, 0, 0, 1000, 1000, nullptr, 0, nullptr);
    // The balloon is allocated with new because on close it deletes itself, as checked at the end
    // of the test.
    auto* balloon = new WTL::CBalloonHelp();
    const Point anchor { 500, 500 };
    ASSERT_TRUE(balloon->Create(top, L"Title", L"Some content", &anchor, WTL::CBalloonHelp::kShowCloseButton | 0x1000));
    HWND hwnd = balloon->GetHandle();
    // The close button's rectangle is in client coordinates, at the top right of the title line.
    const Rect close = balloon->CloseButton();
    ASSERT_FALSE(close.IsEmpty());
    Rect client;
    GetClientRect(hwnd, &client);
    EXPECT_EQ(close.right, client.right); // at the right of the title line by default
    EXPECT_EQ(close.top, 0);
    const Point on { (close.left + close.right) / 2, (close.top + close.bottom) / 2 };
    // The helper maps a client point to screen coordinates. Those screen positions are later
    // converted back for each input.
    auto at = [&](Point client) {
        ClientToScreen(hwnd, &client);
        return client;
    };
    const Point onScreen = at(on), offScreen = at({ close.left - 20, on.y });

    // Hovering the button sets it to hot.
    InjectMouse(hwnd, WM_MOUSEMOVE, on);
    RunUntilIdle();
    EXPECT_EQ(balloon->CloseButtonState(), DFCS_HOT);
    // Pressed on the button, released beside it: the balloon stays, the button is flat again.
    InjectMouse(hwnd, WM_LBUTTONDOWN, on, MK_LBUTTON);
    RunUntilIdle();
    EXPECT_EQ(balloon->CloseButtonState(), DFCS_HOT | DFCS_PUSHED);
    Point off = offScreen;
    ScreenToClient(hwnd, &off);
    // Dragging off while the button is held, then releasing there, keeps the balloon open and
    // clears the pushed state.
    InjectMouse(hwnd, WM_MOUSEMOVE, off, MK_LBUTTON);
    InjectMouse(hwnd, WM_LBUTTONUP, off);
    RunUntilIdle();
    ASSERT_TRUE(IsWindow(hwnd));
    EXPECT_EQ(balloon->CloseButtonState() & DFCS_PUSHED, 0u);
    // Pressed and released on it: closed, and the object deleted itself.
    Point again = onScreen;
    ScreenToClient(hwnd, &again);
    InjectMouse(hwnd, WM_MOUSEMOVE, again);
    InjectMouse(hwnd, WM_LBUTTONDOWN, again, MK_LBUTTON);
    // Press and release on the button close the balloon after its fade-out, so the clock runs 250
    // ms before the check.
    InjectMouse(hwnd, WM_LBUTTONUP, again);
    RunFor(250); // after the fade-out
    EXPECT_FALSE(IsWindow(hwnd));
    DestroyWindow(top);
}

// The close button is the theme's close part: as large as the part, a plain cross on the
// balloon's colour until the mouse is over it, then raised; the balloon's background around it.
TEST_F(Controls, TheCloseButtonIsDrawnAsTheThemesClosePart)
{
    RegisterClass({ L"ControlsTestTop", 0, &DefWindowProc });
    HWND top = CreateWindowEx(0, L"ControlsTestTop", L"", WS_POPUP | WS_VISIBLE, 0, 0, 1000, 1000, nullptr, 0, nullptr);
    WTL::CBalloonHelp balloon;
    const Point anchor { 500, 500 };
    ASSERT_TRUE(balloon.Create(top, L"Title", L"Some content", &anchor,
        WTL::CBalloonHelp::kShowCloseButton | WTL::CBalloonHelp::kNoFadeIn | WTL::CBalloonHelp::kNoFadeOut));
    HWND hwnd = balloon.GetHandle();
    const Rect close = balloon.CloseButton();
    // The button is the size of the theme's close part: 14 by 14 pixels at 96 DPI.
    ASSERT_EQ(close.GetSize(), (Size { 14, 14 })); // the close part at 96 dots per inch
    // The helper prints the balloon into a bitmap the size of its window. It then counts pixels of
    // one colour inside the close rectangle, shifted by the client origin's offset from the
    // window's corner.
    const auto inButton = [&](Colour colour) {
        Rect window;
        GetWindowRect(hwnd, &window);
        Point origin {};
        ClientToScreen(hwnd, &origin);
        BitmapPtr picture = Bitmap::Create(window.Width(), window.Height());
        DC dc(picture);
        SendMessage(hwnd, WM_PRINT, reinterpret_cast<WPARAM>(&dc), 0x2 | 0x4);
        dc.Flush();
        int count = 0;
        for (int y = close.top; y < close.bottom; ++y)
            for (int x = close.left; x < close.right; ++x)
                count += picture->Pixel(origin.x - window.left + x, origin.y - window.top + y) == colour;
        return count;
    };
    const Colour face = GetSysColor(COLOR_BTNFACE), ink = GetSysColor(COLOR_BTNTEXT), back = GetSysColor(COLOR_INFOBK);
    // While flat, the cross is drawn in the button text colour and the background around it is the
    // balloon's own colour. No face colour appears.
    EXPECT_GT(inButton(ink), 10); // the cross
    EXPECT_GT(inButton(back), 50); // flat: on the balloon's background
    EXPECT_EQ(inButton(face), 0);
    // Once the mouse is over the button it turns hot and is drawn raised, so the face colour now
    // fills much of the square.
    InjectMouse(hwnd, WM_MOUSEMOVE, { (close.left + close.right) / 2, (close.top + close.bottom) / 2 });
    RunUntilIdle();
    ASSERT_EQ(balloon.CloseButtonState(), DFCS_HOT);
    EXPECT_GT(inButton(face), 50); // hot: a raised button
    EXPECT_GT(inButton(ink), 10);
    DestroyWindow(hwnd);
    DestroyWindow(top);
}

// A balloon whose "TOOLTIP" theme data is closed under it tells each failing theme call in its
// words: laying out the close button (the part's size) throws, and its drawing (the balloon
// part's background) fails with its text, which the window system writes to the diagnostic lines.
TEST_F(Controls, ABalloonWhoseThemeWasClosedTellsWhichThemeCallFailed)
{
    using KELLinkingUtils::UxThemeDLL;
    RegisterClass({ L"ControlsTestTop", 0, &DefWindowProc });
    HWND top = CreateWindowEx(0, L"ControlsTestTop", L"", WS_POPUP | WS_VISIBLE, 0, 0, 1000, 1000, nullptr, 0, nullptr);
    WTL::CBalloonHelp balloon;
    const Point anchor { 500, 500 };
    ASSERT_TRUE(balloon.Create(
        top, L"Title", L"Some content", &anchor, WTL::CBalloonHelp::kShowCloseButton | WTL::CBalloonHelp::kNoShow));
    // Every open of the class closed, the balloon's among them.
    auto tooltip = UxThemeDLL::OpenThemeData(nullptr, L"TOOLTIP");
    int opens = 0;
    while (opens < 1000 && UxThemeDLL::CloseThemeData(tooltip) == S_OK)
        ++opens;
    ASSERT_GE(opens, 2);
    ASSERT_LT(opens, 1000) << "the theme stays open however often it is closed";

    // Reposition lays out the close button, which needs the part's size. With the theme closed it
    // must throw an XKEL whose HRESULT and text name the failing call.
    try {
        balloon.Reposition();
        ADD_FAILURE() << "the layout went on without the close part's size";
    } catch (const XKEL& e) {
        EXPECT_EQ(e.GetHResult(), static_cast<HRESULT>(0xA0048210));
        EXPECT_NE(std::string(e.what()).find("Error calling UxThemeDLL::GetThemePartSize()."), std::string::npos)
            << e.what();
    }
    {
        // The capture collects the log lines written while it is in scope. Painting fails inside
        // the drawing call, the window system catches that and logs one line containing "threw"
        // and the call's text.
        vx::log::Capture log;
        Rect window;
        GetWindowRect(balloon.GetHandle(), &window);
        BitmapPtr picture = Bitmap::Create(window.Width(), window.Height());
        DC dc(picture);
        SendMessage(balloon.GetHandle(), WM_PRINT, reinterpret_cast<WPARAM>(&dc), 0x4);
        const std::vector<std::string> lines = log.Lines();
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                      [](const std::string& l) {
                          return l.find("threw") != std::string::npos
                              && l.find("Error calling UxThemeDLL::DrawThemeBackground().") != std::string::npos;
                      }),
            1);
    }
    // The balloon's open back (the others' too), so that it closes what it holds.
    for (int i = 1; i < opens; ++i)
        UxThemeDLL::OpenThemeData(nullptr, L"TOOLTIP");
    DestroyWindow(balloon.GetHandle());
    DestroyWindow(top);
}

TEST_F(Controls, TheDistanceRuleClosesOnAFourPixelMoveButNotOnThree)
{
    // The cursor rests at (500, 500) when the balloon opens.
    RegisterClass({ L"ControlsTestTop", 0, &DefWindowProc });
    HWND top = CreateWindowEx(0, L"ControlsTestTop", L"", WS_POPUP | WS_VISIBLE, 0, 0, 1000, 1000, nullptr, 0, nullptr);
    // The cursor is set to rest at (500, 500) before the balloon opens, which gives the distance
    // rule its starting point.
    InjectMouse(top, WM_MOUSEMOVE, { 500, 500 });
    RunUntilIdle();
    auto* balloon = new WTL::CBalloonHelp();
    const Point anchor { 500, 500 };
    ASSERT_TRUE(balloon->Create(nullptr, L"T", L"C", &anchor, 0x200 | 0x1000));
    HWND hwnd = balloon->GetHandle();
    // It fades in over 200 ms (the user's tooltip effects are on by default)...
    EXPECT_TRUE(IsWindowVisible(hwnd));
    // The balloon is visible at once but starts fully transparent.
    EXPECT_EQ(GetWindowOpacity(hwnd), 0);
    RunFor(100);
    EXPECT_GT(GetWindowOpacity(hwnd), 0);
    EXPECT_LT(GetWindowOpacity(hwnd), 255);
    // The fade steps come 16 ms apart, and the last one falls at 208 ms, 13 steps in.
    RunFor(120); // the steps are 16 ms apart: the last comes at 208 ms
    EXPECT_EQ(GetWindowOpacity(hwnd), 255);
    // (503, 497) is 3 pixels off on each axis. It is about 4.24 pixels away in a straight line,
    // yet the balloon stays.
    Point p { 503, 497 };
    ScreenToClient(hwnd, &p);
    InjectMouse(hwnd, WM_MOUSEMOVE, p);
    RunUntilIdle();
    ASSERT_TRUE(IsWindow(hwnd));
    // (504, 500) is 4 pixels off along one axis. That closes the balloon, but only after a
    // fade-out: at 100 ms it is part-way and by 250 ms it is gone.
    p = { 504, 500 };
    ScreenToClient(hwnd, &p);
    InjectMouse(hwnd, WM_MOUSEMOVE, p);
    // ...and out, and only then closes.
    RunFor(100);
    ASSERT_TRUE(IsWindow(hwnd));
    EXPECT_GT(GetWindowOpacity(hwnd), 0);
    EXPECT_LT(GetWindowOpacity(hwnd), 255);
    RunFor(150);
    EXPECT_FALSE(IsWindow(hwnd)); // and the object deleted itself (ASan would see a leak otherwise)

    // Without the effects (or with options 0x2000 and 0x4000) it shows and goes at once.
    SetTooltipEffects({ true, false });
    balloon = new WTL::CBalloonHelp();
    ASSERT_TRUE(balloon->Create(nullptr, L"T", L"C", &anchor, 0x200 | 0x1000));
    hwnd = balloon->GetHandle();
    EXPECT_EQ(GetWindowOpacity(hwnd), 255);
    balloon->Hide();
    RunUntilIdle();
    EXPECT_FALSE(IsWindow(hwnd));
    // Restores the default effects for later tests.
    SetTooltipEffects({});
    DestroyWindow(top);
}

// ---- The warning dialog ---------------------------------------------------------------------------

TEST_F(Controls, TheWarningIsCentredOnTheWorkAreaAndKeepsItsCornerOnASmallOne)
{
    // The second work area is only 100 by 50 pixels, smaller than the warning dialog.
    for (const Rect work : { Rect { 0, 0, 1600, 960 }, Rect { 100, 50, 200, 100 } }) {
        SetMonitors({ { { 0, 0, 1600, 1000 }, work, 96, true } });
        HWND seen = nullptr;
        Rect window;
        Colour markerCorner;
        // The script runs once the modal warning is up. It records the window's rectangle and the
        // colour of the marker's top-left pixel, then ends the dialog with IDCANCEL so that
        // Execute returns.
        SetDialogScript([&](HWND dialog) {
            seen = dialog;
            GetWindowRect(dialog, &window);
            BitmapPtr image = CaptureWindow(dialog);
            Point marker { 0, 0 };
            ClientToScreen(GetDlgItem(dialog, DialogSettingsWarningDlg::kMarkerId), &marker);
            markerCorner = image->Pixel(marker.x - window.left, marker.y - window.top);
            EndDialog(dialog, IDCANCEL);
        });
        DialogSettingsWarningDlg warning(nullptr);
        warning.Execute();
        SetDialogScript({});
        ASSERT_TRUE(seen);
        // When the warning fits, it is centred on the work area. With 1600 pixels of width and a
        // 300-pixel window, for example, the left edge is 650. When it does not fit, its top-left
        // corner sits at the work area's corner.
        if (work.Width() > window.Width()) {
            EXPECT_EQ(window.left, work.left + (work.Width() - window.Width()) / 2);
            EXPECT_EQ(window.top, work.top + (work.Height() - window.Height()) / 2);
        } else {
            EXPECT_EQ(window.left, work.left);
            EXPECT_EQ(window.top, work.top);
        }
        // The marker sits on the face colour without an edge.
        EXPECT_EQ(markerCorner, GetSysColor(COLOR_BTNFACE));
    }
}

TEST_F(Controls, TheWarningOfAWindowIsCentredOnThatWindowInsideTheWorkArea)
{
    SetMonitors({ { { 0, 0, 1600, 1000 }, { 0, 0, 1600, 960 }, 96, true } });
    RegisterClass({ L"ControlsTestTop", 0, &DefWindowProc });
    // The settings dialog it warns about, moved to the right; then pushed to the bottom-right
    // corner, where the warning stays inside the work area.
    for (const Point at : { Point { 900, 200 }, Point { 1500, 900 } }) {
        const HWND settings = CreateWindowEx(
            0, L"ControlsTestTop", L"Settings", WS_POPUP | WS_VISIBLE, at.x, at.y, 500, 300, nullptr, 0, nullptr);
        ASSERT_TRUE(settings);
        Rect window;
        SetDialogScript([&](HWND dialog) {
            GetWindowRect(dialog, &window);
            EndDialog(dialog, IDCANCEL);
        });
        // The settings window is passed as the warning's owner.
        DialogSettingsWarningDlg(settings).Execute();
        SetDialogScript({});
        ASSERT_FALSE(window.IsEmpty()) << "the warning did not open";
        // The warning is centred on its owner, then pulled back so its right edge stays at or
        // before 1600. With the owner at 1500 and a 300-wide warning, centring gives 1600, which
        // is clamped to 1300. The y position is worked out the same way against 960.
        const int x = std::min(at.x + (500 - window.Width()) / 2, 1600 - window.Width());
        const int y = std::min(at.y + (300 - window.Height()) / 2, 960 - window.Height());
        EXPECT_EQ(window.left, x) << at.x;
        EXPECT_EQ(window.top, y) << at.y;
        DestroyWindow(settings);
    }
}

// ---- A settings dialog, end to end ------------------------------------------------------------------

TEST_F(Controls, ABadValueShowsTheMarkerTheBalloonAndTheWarningUntilCorrected)
{
    std::unique_ptr<DoubleEdit> value;
    std::unique_ptr<ErrorProvider> marker;
    int warnings = 0;
    std::wstring warningText;
    bool closed = false;
    HWND balloon = nullptr;
    // The procedure builds the edit and its marker on WM_INITDIALOG, so they exist by the time the
    // dialog is returned. On OK it opens the modal warning and keeps the dialog while the value
    // fails or the marker is showing. Otherwise it destroys the dialog.
    HWND dialog = MakeDialog([&](HWND hwnd, UINT message, WPARAM wParam, LPARAM) -> INT_PTR {
        if (message == WM_INITDIALOG) {
            value = std::make_unique<DoubleEdit>(hwnd, kValueId, 0.5, 2.5);
            marker = std::make_unique<ErrorProvider>(hwnd, kValueMarkerId);
            value->SetErrorProvider(marker.get());
            value->precision = 3;
            value->SetValue(1.0);
            return 1;
        }
        // The command ID is the low word of wParam.
        if (message == WM_COMMAND && (wParam & 0xFFFF) == IDOK) {
            if (!value->Validate() || IsWindowVisible(marker->GetHandle())) {
                DialogSettingsWarningDlg(hwnd).Execute();
                return 1;
            }
            closed = true;
            DestroyWindow(hwnd);
            return 1;
        }
        return 0;
    });
    ASSERT_TRUE(dialog);
    // With precision 3 in default notation, 1.0 is written as "1".
    EXPECT_EQ(value->GetText(), L"1");
    SetFocus(value->GetHandle());
    // Selecting everything first lets the typed "3" replace the text. 3 is above 2.5, so the
    // marker shows.
    SendMessage(value->GetHandle(), EM_SETSEL, 0, -1);
    Type(value->GetHandle(), L"3");
    ASSERT_TRUE(IsWindowVisible(marker->GetHandle()));

    Point at { 5, 5 };
    ClientToScreen(marker->GetHandle(), &at);
    ScreenToClient(dialog, &at);
    // The hover opens the balloon, and its content carries the bounds as written, 0.5 and 2.5.
    InjectMouse(dialog, WM_MOUSEMOVE, at);
    RunUntilIdle();
    balloon = marker->BalloonWindow();
    ASSERT_TRUE(balloon);
    EXPECT_EQ(WTL::CBalloonHelp::FromWindow(balloon)->Content(), L"Value must be in range 0.5 to 2.5.");
    // The images are only saved to the test's temporary directory for inspection; nothing is
    // asserted about them.
    if (BitmapPtr image = CaptureWindow(balloon))
        image->SavePng(testing::TempDir() + "balloon.png");
    // The balloon is hidden before OK is pressed, so that only the warning opens from here on.
    WTL::CBalloonHelp::FromWindow(balloon)->Hide();
    RunUntilIdle();

    // The warning's script counts how often it opens and gathers every child's text, separated by
    // '|'. It checks the window title, then presses Cancel.
    SetDialogScript([&](HWND warning) {
        ++warnings;
        for (HWND child = GetWindow(warning, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
            warningText += GetWindowText(child) + L"|";
        EXPECT_EQ(GetWindowText(warning), L"Varnex");
        if (BitmapPtr image = CaptureWindow(warning))
            image->SavePng(testing::TempDir() + "warning.png");
        SendMessage(GetDlgItem(warning, IDCANCEL), BM_CLICK, 0, 0);
    });
    // BM_CLICK on the OK button sends the dialog its OK command. The value is still invalid, so
    // the warning opens once and the dialog stays.
    SendMessage(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
    RunUntilIdle();
    EXPECT_EQ(warnings, 1);
    EXPECT_NE(warningText.find(L"One or more settings are invalid and need correcting."), std::wstring::npos);
    EXPECT_FALSE(closed);
    ASSERT_TRUE(IsWindow(dialog));

    // The backspace and "2" make the text 2, which is in range, so the marker hides.
    Type(value->GetHandle(), L"\b2");
    EXPECT_FALSE(IsWindowVisible(marker->GetHandle()));
    // This time OK passes: the dialog is destroyed and no second warning opens.
    SendMessage(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
    RunUntilIdle();
    SetDialogScript({});
    EXPECT_EQ(warnings, 1);
    EXPECT_TRUE(closed);
    EXPECT_FALSE(IsWindow(dialog));
    // The dialog is already destroyed, so mDialog is cleared for TearDown.
    mDialog = nullptr;
}

} // namespace

namespace {

TEST_F(Controls, LeavingAPopupMarkerStopsItsTimerAndDeletesThePopup)
{
    ASSERT_TRUE(MakeDialog());
    ErrorProvider marker(mDialog, kValueMarkerId);
    marker.SetOptions(ErrorProvider::kPopup | ErrorProvider::kWarningIcon);
    marker.SetMessage(L"Too large");
    ShowWindow(marker.GetHandle(), SW_SHOW);
    Point at { 3, 3 };
    ClientToScreen(marker.GetHandle(), &at);
    ScreenToClient(mDialog, &at);
    InjectMouse(mDialog, WM_MOUSEMOVE, at);
    // Within 100 ms of hovering, the popup is up.
    RunFor(100);
    ASSERT_TRUE(marker.PopupWindow());
    // Leaving the marker removes the popup at once and stops the hover timer, so nothing reopens
    // in the next 200 ms.
    SendMessage(marker.GetHandle(), WM_MOUSELEAVE, 0, 0);
    EXPECT_EQ(marker.PopupWindow(), nullptr);
    RunFor(200); // the timer stopped with it: nothing comes back
    EXPECT_EQ(marker.PopupWindow(), nullptr);
}

TEST_F(Controls, AMarkersLinkShowsInItsBalloonAndAClickOnItClosesTheBalloonAndRunsTheLink)
{
    struct Case {
        const char* what;
        unsigned options;
        bool callback;
        bool link;
    };
    // The link appears only when the link option and a callback are both set; the link text is set
    // in every case.
    const Case cases[] = {
        { "link option, text and callback", ErrorProvider::kLink, true, true },
        { "without the option", 0, true, false },
        { "without a callback", ErrorProvider::kLink, false, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(MakeDialog());
        int clicks = 0;
        {
            // The marker lives in the inner scope, so it is gone before the clicks are counted and
            // before the dialog is destroyed.
            ErrorProvider marker(mDialog, kValueMarkerId);
            marker.SetOptions(ErrorProvider::kBalloon | ErrorProvider::kErrorIcon | c.options);
            marker.SetTitle(L"Invalid Value");
            marker.SetMessage(L"Value must be in range 0 to 10.");
            marker.SetLinkText(L"Set the range");
            if (c.callback)
                marker.SetLinkCallback([&] { ++clicks; });
            ShowWindow(marker.GetHandle(), SW_SHOW);
            SendMessage(marker.GetHandle(), WM_LBUTTONDOWN, 0, MAKELPARAM(5, 5));
            HWND hwnd = marker.BalloonWindow();
            ASSERT_TRUE(hwnd);
            auto* balloon = WTL::CBalloonHelp::FromWindow(hwnd);
            ASSERT_TRUE(balloon);
            // LinkRect is empty when the balloon draws no link.
            const Rect link = balloon->LinkRect();
            EXPECT_EQ(!link.IsEmpty(), c.link);
            if (c.link) {
                // Below the message, inside the balloon: the hand over it, and a click on it.
                Rect client;
                GetClientRect(hwnd, &client);
                // The link's bottom-right pixel lies inside the balloon's client area.
                EXPECT_TRUE(client.Contains(Point { link.right - 1, link.bottom - 1 }));
                const Point on { (link.left + link.right) / 2, (link.top + link.bottom) / 2 };
                InjectMouse(hwnd, WM_MOUSEMOVE, on);
                RunUntilIdle();
                ASSERT_TRUE(IsWindow(hwnd)); // the balloon stays open while the mouse is over it
                EXPECT_EQ(GetCursor(), IDC_HAND);
                InjectMouse(hwnd, WM_LBUTTONDOWN, on, MK_LBUTTON);
                InjectMouse(hwnd, WM_LBUTTONUP, on);
                // A click on the link closes the balloon once its fade has had time to run, and
                // runs the callback exactly once.
                RunFor(250);
                EXPECT_FALSE(IsWindow(hwnd));
            }
        }
        EXPECT_EQ(clicks, c.link ? 1 : 0);
        DestroyWindow(mDialog);
        mDialog = nullptr;
    }
}

TEST_F(Controls, TheBalloonsContentIsAtLeastItsMinimumWidth)
{
    RegisterClass({ L"ControlsTestTop", 0, &DefWindowProc });
    HWND top = CreateWindowEx(0, L"ControlsTestTop", L"", WS_POPUP | WS_VISIBLE, 0, 0, 1000, 1000, nullptr, 0, nullptr);
    const Point anchor { 500, 500 };
    int widths[2] = {};
    for (int minimum : { 0, 400 }) {
        WTL::CBalloonHelp balloon;
        // The minimum is set before Create so the first layout uses it.
        balloon.SetMinimumWidth(minimum);
        ASSERT_TRUE(balloon.Create(top, L"T", L"Short", &anchor, WTL::CBalloonHelp::kNoShow));
        Rect window;
        GetWindowRect(balloon.GetHandle(), &window);
        widths[minimum ? 1 : 0] = window.Width();
        DestroyWindow(balloon.GetHandle());
    }
    EXPECT_LT(widths[0], 400);
    // At 96 DPI the margin is 8, so the window is the 400-pixel minimum plus a margin on each
    // side.
    EXPECT_EQ(widths[1], 400 + 2 * 8); // the minimum and the two margins
    DestroyWindow(top);
}

TEST_F(Controls, APrintedBalloonIsDrawnIntoTheGivenContextAndItsShadedOutlineAddsTwoShades)
{
    RegisterClass({ L"ControlsTestTop", 0, &DefWindowProc });
    HWND top = CreateWindowEx(0, L"ControlsTestTop", L"", WS_POPUP | WS_VISIBLE, 0, 0, 1000, 1000, nullptr, 0, nullptr);
    const Point anchor { 200, 200 };
    BitmapPtr pictures[2];
    for (int shaded = 0; shaded < 2; ++shaded) {
        WTL::CBalloonHelp balloon;
        ASSERT_TRUE(balloon.Create(top, L"Title", L"Some content", &anchor,
            WTL::CBalloonHelp::kNoShow | (shaded ? WTL::CBalloonHelp::kShadedOutline : 0u)));
        Rect window;
        GetWindowRect(balloon.GetHandle(), &window);
        const Rect whole = Rect::FromPointSize({}, window.GetSize());
        BitmapPtr picture = Bitmap::Create(whole.Width(), whole.Height());
        DC dc(picture);
        // The bitmap is filled with green first, so any pixel the print leaves alone keeps that
        // colour.
        dc.FillSolidRect(whole, Colour::Rgb(0, 128, 0));
        SendMessage(balloon.GetHandle(), WM_PRINT, reinterpret_cast<WPARAM>(&dc), 0x2 | 0x4);
        dc.Flush();
        // The body's middle in the balloon's colour.
        EXPECT_EQ(picture->Pixel(whole.Width() / 2, whole.bottom - balloon.Margin() - 2), GetSysColor(COLOR_INFOBK));
        pictures[shaded] = picture;
        DestroyWindow(balloon.GetHandle());
    }
    int differing = 0;
    for (int y = 0; y < pictures[0]->Height(); ++y)
        for (int x = 0; x < pictures[0]->Width(); ++x)
            differing += pictures[0]->Argb(x, y) != pictures[1]->Argb(x, y);
    // The two pictures must differ in more pixels than one row is wide, which the shaded outline
    // provides.
    EXPECT_GT(differing, pictures[0]->Width()); // a shade along the outline
    DestroyWindow(top);
}

// The balloon draws its outline in its frame and its contents in a client area kept inside the
// margin, with the tail outside it on whichever side the tail is; the display shows the same
// picture as WM_PRINT.
TEST_F(Controls, TheBalloonsContentsSitInsideItsFrameOnTheSideAwayFromTheTail)
{
    RegisterClass({ L"ControlsTestTop", 0, &DefWindowProc });
    HWND top = CreateWindowEx(0, L"ControlsTestTop", L"", WS_POPUP | WS_VISIBLE, 0, 0, 1000, 1000, nullptr, 0, nullptr);
    const Colour back = GetSysColor(COLOR_INFOBK), text = GetSysColor(COLOR_INFOTEXT);
    struct Case {
        const char* what;
        Point anchor;
        bool tailOnTop;
    };
    const Case cases[] = {
        { "anchor in the upper half", { 400, 200 }, true },
        // The same balloon moved: the same size, the frame on the other side.
        { "anchor in the lower half", { 400, 800 }, false },
        { "back to the upper half", { 420, 300 }, true },
    };
    // One object is created three times, and each Create lays the balloon out again for its new
    // anchor.
    WTL::CBalloonHelp balloon;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(balloon.Create(
            top, L"Title", L"Some content", &c.anchor, WTL::CBalloonHelp::kNoFadeIn | WTL::CBalloonHelp::kNoFadeOut));
        HWND hwnd = balloon.GetHandle();
        ASSERT_EQ(balloon.TailOnTop(), c.tailOnTop);
        const int m = balloon.Margin(), t = balloon.TailHeight();
        Rect window, client;
        GetWindowRect(hwnd, &window);
        GetClientRect(hwnd, &client);
        Point origin {};
        ClientToScreen(hwnd, &origin);
        // The client area is inset by the margin on the left. From the top it is inset by the
        // margin alone, or by the margin plus the tail height when the tail is on top.
        EXPECT_EQ(origin.x - window.left, m);
        EXPECT_EQ(origin.y - window.top, c.tailOnTop ? m + t : m);
        // The client area is the window less two margins across, and less two margins and the tail
        // down.
        EXPECT_EQ(client.GetSize(), (Size { window.Width() - 2 * m, window.Height() - 2 * m - t }));

        BitmapPtr shown = CaptureWindow(hwnd);
        ASSERT_TRUE(shown);
        Region shape;
        ASSERT_TRUE(GetWindowRgn(hwnd, &shape));
        // The body's edges through its middle (beside the tail), outlined; the margin inside them
        // plain.
        const int x = window.Width() / 2;
        // Scanning the middle column of the window's region from each end finds where the body
        // starts and ends. With the tail on top, the body starts at the tail's height.
        int bodyTop = 0, bodyBottom = window.Height() - 1;
        while (!shape.Contains({ x, bodyTop }))
            ++bodyTop;
        while (!shape.Contains({ x, bodyBottom }))
            --bodyBottom;
        EXPECT_EQ(bodyTop, c.tailOnTop ? t : 0);
        const int y = (bodyTop + bodyBottom) / 2;
        // The outline is drawn in the info text colour at the body's four edges through its
        // middle.
        for (const Point edge :
            { Point { 0, y }, Point { window.Width() - 1, y }, Point { x, bodyTop }, Point { x, bodyBottom } })
            EXPECT_EQ(shown->Pixel(edge.x, edge.y), text) << edge.x << "," << edge.y;
        // (Clear of the rounded corners.)
        for (int across = 5; across < window.Width() - 5; ++across)
            for (int down : { bodyTop + 1, bodyTop + m - 1, bodyBottom - m + 1, bodyBottom - 1 })
                ASSERT_EQ(shown->Pixel(across, down), back) << across << "," << down;
        for (int down = bodyTop + 5; down < bodyBottom - 5; ++down)
            for (int across : { 1, m - 1, window.Width() - m, window.Width() - 2 })
                ASSERT_EQ(shown->Pixel(across, down), back) << across << "," << down;
        // The title in the client area's first line.
        int dark = 0;
        for (int across = 0; across < client.Width(); ++across)
            for (int down = 0; down < client.Height() / 2; ++down)
                dark += shown->Pixel(origin.x - window.left + across, origin.y - window.top + down) == text;
        EXPECT_GT(dark, 20);

        BitmapPtr printed = Bitmap::Create(window.Width(), window.Height());
        DC dc(printed);
        SendMessage(hwnd, WM_PRINT, reinterpret_cast<WPARAM>(&dc), 0x2 | 0x4);
        dc.Flush();
        // Within the window's region, the printed picture must match the displayed one pixel for
        // pixel.
        int differing = 0;
        for (int y = 0; y < window.Height(); ++y)
            for (int x = 0; x < window.Width(); ++x)
                differing += shape.Contains({ x, y }) && printed->Argb(x, y) != shown->Argb(x, y);
        EXPECT_EQ(differing, 0);
    }
    DestroyWindow(balloon.GetHandle());
    DestroyWindow(top);
}

// The layout word places the icon beside the title (0x2: at its right) and aligns the title
// (0x200 centred, 0x400 right) and the content (0x20 centred, 0x40 right), else at the left.
TEST_F(Controls, TheLayoutWordPlacesTheIconAndAlignsTheTitleAndTheContent)
{
    RegisterClass({ L"ControlsTestTop", 0, &DefWindowProc });
    HWND top = CreateWindowEx(0, L"ControlsTestTop", L"", WS_POPUP | WS_VISIBLE, 0, 0, 1000, 1000, nullptr, 0, nullptr);
    const Point anchor { 300, 300 };
    enum Align { Left, Centre, Right };
    struct Case {
        unsigned layout;
        bool icon;
        Align title, content;
    };
    // The low bits of each layout word follow the comment above the test. The first five cases
    // vary the alignment without an icon, and the last two place an icon at either end of the
    // title line.
    const Case cases[] = {
        { 0x2111, false, Left, Left }, { 0x2311, false, Centre, Left }, { 0x2511, false, Right, Left },
        { 0x2131, false, Left, Centre }, { 0x2151, false, Left, Right },
        { 0x2111, true, Left, Left }, // the icon at the left of the title line
        { 0x2112, true, Left, Left }, // at its right
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.layout << (c.icon ? " with icon" : ""));
        WTL::CBalloonHelp balloon;
        // The 400-pixel minimum makes the client area more than twice as wide as either line's
        // ink, which the alignment checks need.
        balloon.SetMinimumWidth(400);
        ASSERT_TRUE(
            balloon.Create(top, L"Title", L"Some content", &anchor, WTL::CBalloonHelp::kNoShow, {}, 0, c.layout));
        if (c.icon) {
            // The icon is set after Create, so Reposition is called to lay the balloon out again
            // with it.
            balloon.SetIcon(StockIcon::Information);
            balloon.Reposition();
        }
        HWND hwnd = balloon.GetHandle();
        Rect window, client;
        GetWindowRect(hwnd, &window);
        GetClientRect(hwnd, &client);
        Point origin {};
        ClientToScreen(hwnd, &origin);
        origin = { origin.x - window.left, origin.y - window.top };
        BitmapPtr picture = Bitmap::Create(window.Width(), window.Height());
        DC dc(picture);
        SendMessage(hwnd, WM_PRINT, reinterpret_cast<WPARAM>(&dc), 0x2 | 0x4);
        dc.Flush();
        // The ink of each line of the client area: the title line, then the content below a gap.
        const Colour back = GetSysColor(COLOR_INFOBK);
        // For each text line, Ink keeps the leftmost and rightmost columns that are not
        // background. The starting values are chosen so the first inked row replaces both.
        struct Ink {
            int left = 1 << 30, right = -1;
        } lines[2];
        int line = -1;
        bool inLine = false;
        // A run of rows containing ink counts as one line. A third line would stop the scan, and
        // the assertion below then fails.
        for (int y = 0; y < client.Height(); ++y) {
            Ink row;
            for (int x = 0; x < client.Width(); ++x)
                if (picture->Pixel(origin.x + x, origin.y + y) != back)
                    row.left = std::min(row.left, x), row.right = std::max(row.right, x);
            const bool ink = row.right >= 0;
            if (ink && !inLine && ++line >= 2)
                break;
            inLine = ink;
            if (ink)
                lines[line].left = std::min(lines[line].left, row.left),
                lines[line].right = std::max(lines[line].right, row.right);
        }
        ASSERT_EQ(line, 1) << "a title line and a content line";
        // Left means at most 2 pixels from the left edge, and right means at most 2 from the right
        // edge. Centred means the two gaps are within 3 pixels of each other. The ink must span
        // less than half the width, or these cases could not be told apart.
        const auto expectAligned = [&](const Ink& ink, Align align, const char* what) {
            const int before = ink.left, after = client.Width() - 1 - ink.right;
            ASSERT_LT(ink.right - ink.left, client.Width() / 2) << what;
            if (align == Left)
                EXPECT_LE(before, 2) << what;
            else if (align == Right)
                EXPECT_LE(after, 2) << what;
            else
                EXPECT_NEAR(before, after, 3) << what;
        };
        if (c.icon) {
            // The title at the left either way; the icon at one end of the line.
            EXPECT_LE(lines[0].left, 2);
            // With the icon at the right, the title line's ink reaches to within 2 pixels of the
            // right edge. With it at the left, the ink stops before the middle.
            if (c.layout & 0x2)
                EXPECT_GE(lines[0].right, client.Width() - 3);
            else
                EXPECT_LT(lines[0].right, client.Width() / 2);
        } else {
            expectAligned(lines[0], c.title, "title");
        }
        expectAligned(lines[1], c.content, "content");
        DestroyWindow(hwnd);
    }
    DestroyWindow(top);
}

// A click on a balloon that has a link target (and no clickable link) closes it and hands the
// target to the desktop's opener; a balloon without one stays.
TEST_F(Controls, AClickOnABalloonWithALinkTargetOpensItOnTheDesktop)
{
    RegisterClass({ L"ControlsTestTop", 0, &DefWindowProc });
    HWND top = CreateWindowEx(0, L"ControlsTestTop", L"", WS_POPUP | WS_VISIBLE, 0, 0, 1000, 1000, nullptr, 0, nullptr);
    std::vector<std::wstring> opened;
    // SetOpenHandler replaces the desktop's opener and returns the one it replaced, which is
    // restored at the end. This handler records each target and reports success.
    const OpenHandler previous = SetOpenHandler([&](const std::wstring& target) {
        opened.push_back(target);
        return true;
    });
    const Point anchor { 500, 500 };
    for (const std::wstring& target : { std::wstring(), std::wstring(L"https://example.org/hrv help.html") }) {
        SCOPED_TRACE(target.empty() ? "no target" : "a target");
        opened.clear();
        // The balloon is allocated with new because kDeleteThisOnClose makes it delete itself when
        // it closes.
        auto* balloon = new WTL::CBalloonHelp();
        ASSERT_TRUE(balloon->Create(top, L"Title", L"Some content", &anchor,
            WTL::CBalloonHelp::kDeleteThisOnClose | WTL::CBalloonHelp::kNoFadeOut, target));
        HWND hwnd = balloon->GetHandle();
        const Point on { 10, 10 };
        // A press and release at (10, 10) in the client area is a plain click on the balloon.
        InjectMouse(hwnd, WM_LBUTTONDOWN, on, MK_LBUTTON);
        InjectMouse(hwnd, WM_LBUTTONUP, on);
        RunFor(50);
        if (target.empty()) {
            EXPECT_TRUE(IsWindow(hwnd));
            EXPECT_TRUE(opened.empty());
            // The balloon with no target is still open, so it is hidden here and left to delete
            // itself once the clock runs.
            balloon->Hide();
            RunFor(50);
        } else {
            EXPECT_FALSE(IsWindow(hwnd));
            // With a target, the click closes the balloon and hands the opener that target exactly
            // once.
            EXPECT_EQ(opened, std::vector<std::wstring> { target });
        }
    }
    SetOpenHandler(previous);
    DestroyWindow(top);
}

} // namespace
