// The up-down class: two arrows that step a position, written into a buddy window as a number.
#include <algorithm>
#include <string>
#include <utility>

#include "ui/Input.h"
#include "ui/MessageQueue.h"
#include "ui/Paint.h"
#include "ui/Window.h"
#include "ui/controls/ControlState.h"

namespace vx::ui::controls {

namespace {

// Asks the parent first, then clamps the new position, writes it into the buddy, and tells the
// parent with a thumb-position and end-scroll pair.
void UpDownStep(HWND hwnd, int delta)
{
    // The owner hears of the step first and may take it over.
    if (HWND parent = GetParent(hwnd)) {
        NMUPDOWN change;
        change.hdr = { hwnd, static_cast<UINT_PTR>(GetDlgCtrlID(hwnd)), UDN_DELTAPOS };
        change.iPos = State(hwnd).pos;
        change.iDelta = delta;
        // A nonzero reply to UDN_DELTAPOS cancels the step: the position is kept and no scroll
        // message is sent.
        if (SendMessage(parent, WM_NOTIFY, change.hdr.idFrom, reinterpret_cast<LPARAM>(&change)) != 0)
            return;
    }
    ControlState& s = State(hwnd);
    // The bounds may come in either order, so a range set as 10 to 0 steps within 0 to 10.
    const int low = std::min(s.min, s.max), high = std::max(s.min, s.max);
    const int pos = std::clamp(s.pos + delta, low, high);
    // A step at the end of the range does nothing, with no buddy text and no notification.
    if (pos == s.pos)
        return;
    s.pos = pos;
    if (s.buddy && (Style(hwnd) & UDS_SETBUDDYINT))
        SetWindowText(s.buddy, std::to_wstring(pos));
    // The scroll notifications are always vertical, with the new position in the high word.
    SendScroll(hwnd, true, MAKEWPARAM(SB_THUMBPOSITION, static_cast<unsigned>(pos)));
    SendScroll(hwnd, true, SB_ENDSCROLL);
}

} // namespace

LRESULT UpDownProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    if (CommonMessage(hwnd, message, wParam, lParam, result))
        return result;
    ControlState& s = State(hwnd);
    switch (message) {
    case UDM_SETRANGE32:
        // Going through intptr_t keeps a negative minimum; for example -5 passed in wParam comes
        // back as -5.
        s.min = static_cast<int>(static_cast<std::intptr_t>(wParam));
        s.max = static_cast<int>(lParam);
        return 0;
    case UDM_GETRANGE32:
        // Either pointer may be null, and then that bound is not written.
        if (wParam)
            *reinterpret_cast<int*>(wParam) = s.min;
        if (lParam)
            *reinterpret_cast<int*>(lParam) = s.max;
        return 0;
    case UDM_SETPOS32: {
        const int previous = s.pos;
        // Unlike a step, setting the position sends no notification; it clamps, updates the buddy,
        // and returns the old position.
        s.pos = std::clamp(static_cast<int>(lParam), std::min(s.min, s.max), std::max(s.min, s.max));
        if (s.buddy && (Style(hwnd) & UDS_SETBUDDYINT))
            SetWindowText(s.buddy, std::to_wstring(s.pos));
        return previous;
    }
    case UDM_GETPOS32:
        return s.pos;
    case UDM_SETBUDDY:
        // Returns the previous buddy; a null wParam detaches it.
        return reinterpret_cast<LRESULT>(std::exchange(s.buddy, reinterpret_cast<HWND>(wParam)));
    case UDM_GETBUDDY:
        return reinterpret_cast<LRESULT>(s.buddy);
    case WM_KEYDOWN:
        if (wParam == VK_UP || wParam == VK_DOWN)
            UpDownStep(hwnd, wParam == VK_UP ? 1 : -1);
        return 0;
    case WM_LBUTTONDOWN: {
        const int y = static_cast<short>(HIWORD(static_cast<WPARAM>(lParam)));
        // The upper half steps up by one and the lower half down: with a height of 20, y 0 to 9
        // gives +1 and y 10 to 19 gives -1.
        UpDownStep(hwnd, y < Client(hwnd).Height() / 2 ? 1 : -1);
        return 0;
    }
    case WM_PAINT: {
        PaintDC dc(hwnd);
        const Rect r = Client(hwnd);
        const int half = r.Height() / 2;
        // Each half is an arrow button: up steps up, down steps down.
        const bool enabled = IsWindowEnabled(hwnd);
        // The two halves drawn here split at the same height that WM_LBUTTONDOWN tests.
        theme::PaintScrollArrow(dc, { r.left, r.top, r.right, r.top + half }, 0, enabled);
        theme::PaintScrollArrow(dc, { r.left, r.top + half, r.right, r.bottom }, 1, enabled);
        return 0;
    }
    default:
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

} // namespace vx::ui::controls
