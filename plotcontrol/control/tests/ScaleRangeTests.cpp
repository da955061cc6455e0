// The scale proxies over a plot's persisted ranges and the scale-range dialog, run headless.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "controls/ErrorProvider.h"
#include "plotcontrol/control/ScaleRangeDialog.h"
#include "plotcontrol/control/tests/ControlFixture.h"
#include "ui/Desktop.h"
#include "ui/EventLoop.h"
#include "ui/Input.h"
#include "ui/MessageQueue.h"
#include "ui/Window.h"
#include "ui/WindowObject.h"

namespace plottest {
namespace {

using namespace KEL;
using vx::ui::HWND;

// Makes a persist task with no settings, no second argument and no message chain, so its ranges
// stay on this task alone. The task is released when the holder goes out of scope.
struct LocalTask {
    LocalTask()
        : task(new EtchPersistTask(String(UniquePlotId("proxy")), nullptr, nullptr, nullptr))
    {
    }
    ~LocalTask() { task->Release(); }
    EtchPersistTask* task;
};

TEST(ScaleProxy, ReadsItsAxisAndSendsBothSetAxes)
{
    LocalTask t;
    // Axis 0 reads and writes the x range and axis 1 the y range. Any other axis reports the full
    // double range and has no pair of its own.
    ScaleProxy x(t.task, 0), y(t.task, 1), other(t.task, 2);
    EXPECT_EQ(y.GetLower(), 0);
    EXPECT_EQ(y.GetUpper(), 0);
    EXPECT_EQ(other.GetLower(), -DBL_MAX);
    EXPECT_EQ(other.GetUpper(), DBL_MAX);
    EXPECT_EQ(x.GetLowestAllowed(), -DBL_MAX);
    EXPECT_EQ(x.GetHighestAllowed(), DBL_MAX);
    EXPECT_EQ(x.GetScaleFlags(), 0u);
    EXPECT_TRUE(x.GetUnitText().IsEmpty());

    // Pairs are stored as { upper, lower }: SetRange(10, 0) gives { 10, 0 }.
    y.SetRange(10, 0);
    EXPECT_EQ(t.task->YRange(), (ScaleRangePair { 10, 0 }));
    EXPECT_TRUE(t.task->YRangeByHand()) << "a range typed into the dialog is the user's";
    EXPECT_EQ(t.task->XRange(), (ScaleRangePair { 0, 0 }));
    // With { -1, 3 } stored, GetLower returns the second member, 3, so the proxy reports the
    // stored order and does not sort it.
    x.SetRange(-1, 3); // inverted ranges are accepted
    EXPECT_EQ(t.task->XRange(), (ScaleRangePair { -1, 3 }));
    EXPECT_EQ(x.GetLower(), 3);
    EXPECT_EQ(y.GetUpper(), 10);
}

// A range set on one axis leaves the other following the data, unless the user chose that one too.
TEST(ScaleProxy, OnlyTheAxisSetCountsAsChosen)
{
    LocalTask t;
    ScaleProxy x(t.task, 0), y(t.task, 1);
    // The third argument true sends both ranges now, and they count as fitted to the data, not as
    // chosen by the user.
    t.task->SetPersistedScaleRanges({ 2269, 0 }, { 1200, 300 }, true, false); // fitted by the view
    y.SetRange(1100, 450);
    EXPECT_TRUE(t.task->YRangeByHand());
    EXPECT_FALSE(t.task->XRangeByHand()) << "the x range was fitted and still is";
    EXPECT_EQ(t.task->XRange(), (ScaleRangePair { 2269, 0 }));

    x.SetRange(1000, 10);
    EXPECT_TRUE(t.task->XRangeByHand());
    EXPECT_TRUE(t.task->YRangeByHand()) << "an axis chosen before stays chosen";
}

// Swap leaves an empty { 0, 0 } pair as it is. A stored pair is exchanged and then counts as set
// by hand.
TEST(ScaleProxy, SwapExchangesOnlyASetPair)
{
    LocalTask t;
    ScaleProxy x(t.task, 0), y(t.task, 1);
    x.Swap();
    EXPECT_EQ(t.task->XRange(), (ScaleRangePair { 0, 0 }));
    t.task->StoreYRange({ 5, 1 });
    EXPECT_FALSE(t.task->YRangeByHand());
    y.Swap();
    EXPECT_EQ(t.task->YRange(), (ScaleRangePair { 1, 5 }));
    EXPECT_TRUE(t.task->YRangeByHand()) << "an axis the user turned round is the user's";
    EXPECT_EQ(t.task->XRange(), (ScaleRangePair { 0, 0 }));
}

// Each case runs ValidateScaleRange with a precision of 0, and the function corrects upper and
// lower in place. A value outside the limits is clamped to them, and NaN becomes the highest
// limit. An equal pair becomes the whole allowed range. A span below FLT_MIN is widened around its
// midpoint to span plus FLT_MIN: 1e-39 and 0 become 5e-40 ± (1e-39 + FLT_MIN)/2. Inverted pairs
// and the full double range pass unchanged.
TEST(ScaleRangeValidation, CorrectsThePairAndSaysWhy)
{
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double upper, lower;
        double lowest, highest;
        bool ok;
        double upperOut, lowerOut;
        const wchar_t* message;
    } cases[] = {
        { 10, 0, -100, 100, true, 10, 0, L"" },
        { 0, 10, -100, 100, true, 0, 10, L"" },
        { 500, 0, -100, 100, false, 100, 0, L"Scale range must lie between -100 and 100." },
        { inf, -inf, -100, 100, false, 100, -100, L"Scale range must lie between -100 and 100." },
        { std::nan(""), 1, -100, 100, false, 100, 1, L"Scale range must lie between -100 and 100." },
        { 3, 3, -100, 100, false, 100, -100, L"Scale range must lie between -100 and 100." },
        { 1e-39, 0, -100, 100, false, 1e-39 / 2 + (1e-39 + FLT_MIN) / 2, 1e-39 / 2 - (1e-39 + FLT_MIN) / 2,
            L"Scale range must be greater than 1.1754944e-38." },
        { DBL_MAX, -DBL_MAX, -DBL_MAX, DBL_MAX, true, DBL_MAX, -DBL_MAX, L"" },
    };
    for (const auto& c : cases) {
        double upper = c.upper, lower = c.lower;
        std::wstring message;
        EXPECT_EQ(ValidateScaleRange(upper, lower, c.lowest, c.highest, 0, &message), c.ok) << c.upper;
        EXPECT_DOUBLE_EQ(upper, c.upperOut) << c.upper;
        EXPECT_DOUBLE_EQ(lower, c.lowerOut) << c.upper;
        EXPECT_EQ(message, c.message);
    }
}

// Both dialog layouts must contain every control id the dialog looks up, plus OK and Cancel. No
// vertical variant exists by that name.
TEST(ScaleRangeTemplates, BothTemplatesCarryTheFieldsTheDialogUses)
{
    for (const wchar_t* name : { L"SCALERANGE", L"SCALERANGE_HORIZ" }) {
        const vx::ui::DialogTemplate* t = FindScaleRangeTemplate(name);
        ASSERT_NE(t, nullptr);
        for (int id : { 101, 102, 103, 104, 105, 106, vx::ui::IDOK, vx::ui::IDCANCEL })
            EXPECT_TRUE(std::any_of(t->items.begin(), t->items.end(), [id](const auto& item) { return item.id == id; }))
                << id;
    }
    EXPECT_EQ(FindScaleRangeTemplate(L"SCALERANGE_VERT"), nullptr);
}

// TearDown clears the dialog script, the monitor list and any pending message-box requests, so no
// test's state reaches the next.
class ScaleRangeDialogTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        vx::ui::SetDialogScript({});
        vx::ui::SetMonitors({});
        vx::ui::TakeMessageBoxRequests();
    }
    // Runs the dialog; `script` types into it and ends it.
    vx::ui::INT_PTR Run(IScaleProxy& proxy, std::function<void(HWND)> script)
    {
        // The script runs against the live dialog handle while Execute is modal, so it has to
        // press OK or Cancel itself to end the dialog.
        vx::ui::SetDialogScript([script](HWND dialog) { script(dialog); });
        ScaleRange dialog(nullptr, proxy);
        return dialog.Execute();
    }
    static void Type(HWND dialog, int id, const wchar_t* text)
    {
        vx::ui::SetWindowText(vx::ui::GetDlgItem(dialog, id), text);
    }
    // Sends WM_COMMAND with the button id as its first parameter, as a click on that button would.
    static void Press(HWND dialog, int id) { vx::ui::SendMessage(dialog, vx::ui::WM_COMMAND, id, 0); }
    LocalTask t;
};

TEST_F(ScaleRangeDialogTest, OpensWithTheAxisRangeAndOkHandsTheTypedRangeToTheProxy)
{
    t.task->StoreYRange({ 2.5, -1 });
    ScaleProxy y(t.task, 1);
    std::wstring upper, lower, upperLabel;
    const auto result = Run(y, [&](HWND dialog) {
        upper = vx::ui::GetWindowText(vx::ui::GetDlgItem(dialog, kScaleUpperEdit));
        lower = vx::ui::GetWindowText(vx::ui::GetDlgItem(dialog, kScaleLowerEdit));
        upperLabel = vx::ui::GetWindowText(vx::ui::GetDlgItem(dialog, kScaleUpperLabel));
        Type(dialog, kScaleUpperEdit, L"8");
        Type(dialog, kScaleLowerEdit, L"6.123456789");
        Press(dialog, vx::ui::IDOK);
    });
    EXPECT_EQ(result, vx::ui::IDOK);
    EXPECT_EQ(upper, L"2.5");
    EXPECT_EQ(lower, L"-1");
    EXPECT_EQ(upperLabel, L"Top:");
    // "6.123456789" is stored as 6.1234568, rounded to eight significant digits.
    EXPECT_EQ(t.task->YRange(), (ScaleRangePair { 8, 6.1234568 })) << "eight significant digits";
}

TEST_F(ScaleRangeDialogTest, ALowerValueAboveTheUpperIsRefusedAtItsMarkerUnlessTheAxisWasInverted)
{
    // Runs the y axis first and then the x axis on the same task, so the x run starts with y
    // already at { -4, -6 }.
    for (const int axis : { 1, 0 }) {
        ScaleProxy proxy(t.task, axis);
        bool stillOpen = false, markerShown = false, upperMarkerShown = true;
        std::wstring said;
        const auto result = Run(proxy, [&](HWND dialog) {
            Type(dialog, kScaleUpperEdit, L"-4");
            Type(dialog, kScaleLowerEdit, L"6");
            Press(dialog, vx::ui::IDOK);
            // These states are read after OK is pressed, so a dialog that still exists shows that
            // the pair was refused.
            stillOpen = vx::ui::IsWindow(dialog);
            const HWND marker = vx::ui::GetDlgItem(dialog, kScaleLowerMarker);
            markerShown = vx::ui::IsWindowVisible(marker);
            upperMarkerShown = vx::ui::IsWindowVisible(vx::ui::GetDlgItem(dialog, kScaleUpperMarker));
            // The message is read from the window object behind the lower marker. If that object
            // is not an ErrorProvider, said stays empty and the check below fails.
            if (const auto* provider
                = dynamic_cast<KELControls::ErrorProvider*>(vx::ui::WindowObject::FromHandle(marker)))
                said = provider->Message();
            // Put right, the pair is taken.
            Type(dialog, kScaleLowerEdit, L"-6");
            Press(dialog, vx::ui::IDOK);
        });
        EXPECT_TRUE(stillOpen) << axis;
        EXPECT_TRUE(markerShown) << axis;
        EXPECT_FALSE(upperMarkerShown) << axis;
        EXPECT_EQ(said,
            axis == 1 ? L"This scale requires that Top be greater than Bottom."
                      : L"This scale requires that Right be greater than Left.");
        EXPECT_TRUE(vx::ui::TakeMessageBoxRequests().empty()) << "the marker speaks, not a message box";
        EXPECT_EQ(result, vx::ui::IDOK);
        EXPECT_EQ(axis == 1 ? t.task->YRange() : t.task->XRange(), (ScaleRangePair { -4, -6 }));
    }
    // An axis turned over with Invert keeps its order through the dialog.
    t.task->StoreYRange({ 1, 5 });
    ScaleProxy inverted(t.task, 1);
    const auto kept = Run(inverted, [&](HWND dialog) {
        Type(dialog, kScaleUpperEdit, L"2");
        Press(dialog, vx::ui::IDOK);
    });
    EXPECT_EQ(kept, vx::ui::IDOK);
    EXPECT_EQ(t.task->YRange(), (ScaleRangePair { 2, 5 }));
}

TEST_F(ScaleRangeDialogTest, HorizontalAxisReadsRightAndLeft)
{
    ScaleProxy x(t.task, 0);
    std::wstring upperLabel, lowerLabel;
    Run(x, [&](HWND dialog) {
        upperLabel = vx::ui::GetWindowText(vx::ui::GetDlgItem(dialog, kScaleUpperLabel));
        lowerLabel = vx::ui::GetWindowText(vx::ui::GetDlgItem(dialog, kScaleLowerLabel));
        Press(dialog, vx::ui::IDCANCEL);
    });
    EXPECT_EQ(upperLabel, L"Right:");
    EXPECT_EQ(lowerLabel, L"Left:");
    // Cancel leaves the stored x range untouched.
    EXPECT_EQ(t.task->XRange(), (ScaleRangePair { 0, 0 }));
}

// The proxy's limits are ±DBL_MAX, so an equal pair 3 and 3 is widened to the whole double range.
// One message box reports it and the dialog stays open.
TEST_F(ScaleRangeDialogTest, EqualValuesAreCorrectedShownAndTheDialogStays)
{
    ScaleProxy y(t.task, 1);
    bool stillOpen = false;
    std::wstring corrected;
    Run(y, [&](HWND dialog) {
        Type(dialog, kScaleUpperEdit, L"3");
        Type(dialog, kScaleLowerEdit, L"3");
        Press(dialog, vx::ui::IDOK);
        stillOpen = vx::ui::IsWindow(dialog);
        corrected = vx::ui::GetWindowText(vx::ui::GetDlgItem(dialog, kScaleUpperEdit));
        Press(dialog, vx::ui::IDCANCEL);
    });
    EXPECT_TRUE(stillOpen);
    const auto boxes = vx::ui::TakeMessageBoxRequests();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.rfind(L"Scale range must lie between", 0), 0u);
    // This is DBL_MAX printed with eight significant digits.
    EXPECT_EQ(corrected, L"1.7976931e+308");
    EXPECT_EQ(t.task->YRange(), (ScaleRangePair { 0, 0 }));
}

// Ctrl+A in a field selects its whole text, so that what is typed next replaces it, as in the
// other dialogs' fields. The keys come as the desktop delivers them: Ctrl down, A down with its
// character (the desktop sends A's own character, not a control code), then both up, before the
// field has handled any of them.
TEST_F(ScaleRangeDialogTest, CtrlASelectsAFieldsTextSoThatTypingReplacesIt)
{
    using vx::ui::InjectKey;
    struct Case {
        int field;
        bool ctrl; // without Ctrl, A is an ordinary key that the field's filter refuses
        const wchar_t* expected;
    };
    // With the caret at the start and no Ctrl, the filter refuses 'a', and "1500" is inserted
    // before the shown 445.27778, giving "1500445.27778". With Ctrl the whole text is selected and
    // replaced by "1500".
    const Case cases[] = {
        { kScaleUpperEdit, true, L"1500" },
        { kScaleLowerEdit, true, L"1500" },
        { kScaleLowerEdit, false, L"1500445.27778" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.field << (c.ctrl ? " with Ctrl" : " without Ctrl"));
        // Upper and lower are both stored as 445.27778, so either field starts with the same text
        // and one expected string fits both fields.
        t.task->StoreYRange({ 445.27778, 445.27778 });
        ScaleProxy y(t.task, 1);
        std::wstring shown;
        Run(y, [&](HWND dialog) {
            const HWND edit = vx::ui::GetDlgItem(dialog, c.field);
            vx::ui::SetFocus(edit);
            vx::ui::SendMessage(edit, vx::ui::EM_SETSEL, 0, 0); // the caret at the start
            // Lets focus and the selection settle before the first key arrives.
            vx::ui::RunUntilIdle();
            if (c.ctrl)
                InjectKey(vx::ui::WM_KEYDOWN, vx::ui::VK_CONTROL);
            InjectKey(vx::ui::WM_KEYDOWN, 'A');
            InjectKey(vx::ui::WM_CHAR, 0, L'a');
            InjectKey(vx::ui::WM_KEYUP, 'A');
            if (c.ctrl)
                InjectKey(vx::ui::WM_KEYUP, vx::ui::VK_CONTROL);
            for (const wchar_t ch : std::wstring(L"1500")) {
                InjectKey(vx::ui::WM_KEYDOWN, ch);
                InjectKey(vx::ui::WM_CHAR, 0, ch);
                InjectKey(vx::ui::WM_KEYUP, ch);
            }
            // Drains the injected keys so that the field has handled every one before its text is
            // read.
            vx::ui::RunUntilIdle();
            shown = vx::ui::GetWindowText(edit);
            Press(dialog, vx::ui::IDCANCEL);
        });
        EXPECT_EQ(shown, c.expected);
    }
}

TEST_F(ScaleRangeDialogTest, ADialogOpenedNearTheCornerIsKeptOnTheWorkArea)
{
    // An 800×600 monitor whose work area ends 40 pixels higher, at 560.
    vx::ui::SetMonitors({ { { 0, 0, 800, 600 }, { 0, 0, 800, 560 }, 96, true } });
    // Static, so the window class is registered only once even if the test runs repeatedly.
    static const bool registered = vx::ui::RegisterClass({ L"ScaleRangeTestAnchor", 0, &vx::ui::DefWindowProc });
    (void)registered;
    HWND anchor = vx::ui::CreateWindowEx(
        0, L"ScaleRangeTestAnchor", L"", vx::ui::WS_POPUP | vx::ui::WS_VISIBLE, 0, 0, 800, 600, nullptr, 0, nullptr);
    // Puts the mouse at 790,590, below the work area and near the right edge.
    vx::ui::InjectMouse(anchor, vx::ui::WM_MOUSEMOVE, { 790, 590 });
    ScaleProxy y(t.task, 1);
    vx::ui::Rect placed;
    Run(y, [&](HWND dialog) {
        vx::ui::GetWindowRect(dialog, &placed);
        Press(dialog, vx::ui::IDCANCEL);
    });
    vx::ui::DestroyWindow(anchor);
    EXPECT_GT(placed.Width(), 0);
    // The dialog is pulled back so that its right and bottom edges sit exactly on the work area's
    // right edge at 800 and bottom edge at 560.
    EXPECT_EQ(placed.right, 800);
    EXPECT_EQ(placed.bottom, 560);
}

} // namespace
} // namespace plottest
