// The button class: push buttons, check boxes, radio buttons (automatic ones check themselves and
// uncheck the rest of their group), group boxes and owner-drawn buttons.
#include <algorithm>
#include <utility>
#include <vector>

#include "ui/Input.h"
#include "ui/MessageQueue.h"
#include "ui/Paint.h"
#include "ui/Resources.h"
#include "ui/Window.h"
#include "ui/controls/ControlState.h"

namespace vx::ui::controls {

namespace {

// Collects the parent's children in z-order, which is creation order here. It walks back from this
// button to the nearest WS_GROUP sibling (or the first child), then forward to the next WS_GROUP
// sibling. Example: children A(WS_GROUP), B, C, D(WS_GROUP) with C clicked: the range is A to C,
// and only automatic radio buttons of the button class in it get BM_SETCHECK. Other sibling kinds
// are skipped but do not end the group.
void CheckRadioInGroup(HWND hwnd)
{
    HWND parent = GetParent(hwnd);
    if (!parent)
        return;
    // The group: from the nearest WS_GROUP item at or before this one to the next WS_GROUP item.
    std::vector<HWND> siblings;
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        siblings.push_back(c);
    auto self = std::find(siblings.begin(), siblings.end(), hwnd);
    // When the button is not among its parent's children, nothing is checked or unchecked.
    if (self == siblings.end())
        return;
    auto first = self;
    while (first != siblings.begin() && !(Style(*first) & WS_GROUP))
        --first;
    for (auto it = first; it != siblings.end(); ++it) {
        if (it != first && (Style(*it) & WS_GROUP))
            break;
        if (GetClassName(*it) == kButtonClass && (Style(*it) & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
            SendMessage(*it, BM_SETCHECK, *it == hwnd ? BST_CHECKED : BST_UNCHECKED, 0);
    }
}

// An automatic check box goes to checked from any value other than BST_CHECKED, indeterminate
// included. BN_CLICKED goes to the parent for every type, after the check state has changed, so
// the parent reads the new state.
void Click(HWND hwnd)
{
    const DWORD type = Style(hwnd) & BS_TYPEMASK;
    if (type == BS_AUTOCHECKBOX)
        SendMessage(hwnd, BM_SETCHECK, State(hwnd).check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED, 0);
    else if (type == BS_AUTORADIOBUTTON)
        CheckRadioInGroup(hwnd);
    NotifyParent(hwnd, BN_CLICKED);
}

// Three layouts: group box, check box or radio button, and push button for every other type.
void PaintButtonWindow(HWND hwnd)
{
    PaintDC dc(hwnd);
    const Rect r = Client(hwnd);
    const DWORD style = Style(hwnd);
    const DWORD type = style & BS_TYPEMASK;
    const Font font = ControlFont(hwnd);
    const std::wstring text = GetWindowText(hwnd);
    const bool enabled = IsWindowEnabled(hwnd);
    const ControlState state = StateCopy(hwnd);
    dc.SelectFont(font);
    if (type == BS_GROUPBOX) {
        const TextMetrics tm = dc.GetTextMetrics();
        // The frame starts half a text height down, so its top line runs through the middle of the
        // caption.
        DrawEdge(dc, { r.left, r.top + tm.height / 2, r.right, r.bottom }, EDGE_ETCHED);
        Rect label { r.left + 8, r.top, r.right - 8, r.top + tm.height };
        dc.SetBkColor(GetSysColor(COLOR_BTNFACE));
        dc.SetBkMode(OPAQUE);
        dc.SetTextColor(GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
        Rect measured = label;
        dc.DrawText(text, measured, DT_CALCRECT | DT_SINGLELINE);
        // The caption is narrowed to the measured text width, so the opaque background blanks only
        // that stretch of the frame line.
        label.right = std::min(label.right, measured.right + 2);
        dc.DrawText(L" " + text, label, DT_SINGLELINE);
        return;
    }
    if (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON) {
        dc.FillSolidRect(r, GetSysColor(COLOR_BTNFACE));
        const int box = 13;
        // A 13-pixel glyph sits at the left edge, centred vertically; for a 20-pixel-high client
        // area its top is r.top + 3.
        const Rect glyph = Rect::FromPointSize({ r.left, r.top + (r.Height() - box) / 2 }, { box, box });
        const bool radio = type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
        DrawFrameControl(dc, glyph, DFC_BUTTON,
            (radio ? DFCS_BUTTONRADIO : DFCS_BUTTONCHECK) | (state.check ? DFCS_CHECKED : 0)
                | (enabled ? 0 : DFCS_INACTIVE) | (state.pressed ? DFCS_PUSHED : 0));
        Rect label { glyph.right + 4, r.top, r.right, r.bottom };
        theme::PaintText(dc, label, text, font, DT_SINGLELINE | DT_VCENTER, enabled ? "label" : "disabled");
        if (GetFocus() == hwnd) {
            Rect focus = label;
            dc.DrawText(text, focus, DT_CALCRECT | DT_SINGLELINE);
            // The focus rectangle takes the measured text size, centred vertically in the label,
            // and grows by one pixel on each side.
            focus = Rect { label.left - 1, label.top + (label.Height() - focus.Height()) / 2 - 1, focus.right + 1,
                label.top + (label.Height() + focus.Height()) / 2 + 1 };
            dc.DrawFocusRect(focus);
        }
        return;
    }
    // Disabled wins over pressed, and pressed wins over default.
    theme::ButtonState look = !enabled ? theme::ButtonState::Disabled
        : state.pressed                ? theme::ButtonState::Pressed
        : type == BS_DEFPUSHBUTTON     ? theme::ButtonState::Default
                                       : theme::ButtonState::Normal;
    theme::PaintButton(dc, r, look, text, font);
    if (GetFocus() == hwnd)
        dc.DrawFocusRect(r.Inflate(-4, -4));
}

} // namespace

LRESULT ButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    // Messages shared by all controls are answered first; when CommonMessage takes one, its result
    // is the answer.
    if (CommonMessage(hwnd, message, wParam, lParam, result))
        return result;
    const DWORD type = Style(hwnd) & BS_TYPEMASK;
    switch (message) {
    case WM_NCHITTEST:
        // A group box frames the controls inside it and never takes the mouse from them.
        return type == BS_GROUPBOX ? HTTRANSPARENT : DefWindowProc(hwnd, message, wParam, lParam);
    // Check boxes and every other type not named below report plain DLGC_BUTTON.
    case WM_GETDLGCODE:
        if (type == BS_GROUPBOX)
            return DLGC_STATIC;
        if (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON)
            return DLGC_BUTTON | DLGC_RADIOBUTTON;
        if (type == BS_PUSHBUTTON)
            return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
        if (type == BS_DEFPUSHBUTTON)
            return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
        return DLGC_BUTTON;
    case WM_PAINT:
        PaintButtonWindow(hwnd);
        return 0;
    case WM_SETTEXT:
        result = DefWindowProc(hwnd, message, wParam, lParam);
        Redraw(hwnd);
        return result;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        Redraw(hwnd);
        return 0;
    case WM_LBUTTONDOWN:
        if (type == BS_GROUPBOX)
            return 0;
        // Capture keeps the matching WM_LBUTTONUP coming here even when the mouse is released
        // outside the button.
        SetFocus(hwnd);
        SetCapture(hwnd);
        State(hwnd).pressed = true;
        Redraw(hwnd);
        return 0;
    case WM_LBUTTONUP: {
        // The pressed flag is cleared before anything else. A click needs a press that started
        // here and a release inside the client area. Coordinates are signed 16-bit, so lParam
        // 0xFFFF0005 gives (5, -1), which is outside, and no click.
        const bool wasPressed = std::exchange(State(hwnd).pressed, false);
        if (GetCapture() == hwnd)
            ReleaseCapture();
        Redraw(hwnd);
        const Point p { static_cast<short>(LOWORD(static_cast<WPARAM>(lParam))),
            static_cast<short>(HIWORD(static_cast<WPARAM>(lParam))) };
        if (wasPressed && Client(hwnd).Contains(p))
            Click(hwnd);
        return 0;
    }
    case WM_CAPTURECHANGED:
        // Losing capture mid-press drops the pressed look, so a later release does not click.
        if (State(hwnd).pressed) {
            State(hwnd).pressed = false;
            Redraw(hwnd);
        }
        return 0;
    case WM_KEYUP:
        // The keyboard clicks on key release, not on key press.
        if (wParam == VK_SPACE && type != BS_GROUPBOX)
            Click(hwnd);
        return 0;
    case BM_CLICK:
        if (IsWindowEnabled(hwnd))
            Click(hwnd);
        return 0;
    case BM_GETCHECK:
        return static_cast<LRESULT>(State(hwnd).check);
    case BM_SETCHECK:
        // The button is redrawn only when the check value really changes.
        if (State(hwnd).check != wParam) {
            State(hwnd).check = wParam;
            Redraw(hwnd);
        }
        return 0;
    case BM_GETSTATE:
        // The check value is combined with 0x4 while the button is pressed.
        return static_cast<LRESULT>(State(hwnd).check | (State(hwnd).pressed ? 0x4 : 0));
    case BM_SETSTATE:
        State(hwnd).pressed = wParam != 0;
        Redraw(hwnd);
        return 0;
    case BM_SETSTYLE:
        // Only the type bits are replaced; all other style bits are kept. A non-zero lParam asks
        // for a redraw.
        SetWindowLongPtr(hwnd, GWL_STYLE, static_cast<LONG_PTR>((Style(hwnd) & ~BS_TYPEMASK) | (wParam & BS_TYPEMASK)));
        if (lParam)
            Redraw(hwnd);
        return 0;
    default:
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

} // namespace vx::ui::controls
