// The slider class (a track bar): a thumb on a line between a minimum and a maximum, moved by the
// mouse or the keys.
#include <algorithm>

#include "ui/Input.h"
#include "ui/Paint.h"
#include "ui/Window.h"
#include "ui/controls/ControlState.h"

namespace vx::ui::controls {

namespace {

constexpr DWORD TBS_VERT = 0x2;

void SliderMove(HWND hwnd, int pos, WPARAM code)
{
    ControlState& s = State(hwnd);
    // The upper bound is max(min, max), so an inverted range collapses to min and std::clamp keeps
    // its precondition; with min 10 and max 5 every position becomes 10.
    const int clamped = std::clamp(pos, s.min, std::max(s.min, s.max));
    const bool vertical = Style(hwnd) & TBS_VERT;
    // Storing and repainting happen only on a real change, but the scroll notifications below are
    // sent every time, even when a key at the end of the range moves nothing.
    if (clamped != s.pos) {
        s.pos = clamped;
        Redraw(hwnd);
    }
    // For TB_THUMBPOSITION the new position rides in the high word; line and page codes are sent
    // as they are.
    SendScroll(
        hwnd, vertical, code == TB_THUMBPOSITION ? MAKEWPARAM(TB_THUMBPOSITION, static_cast<unsigned>(clamped)) : code);
    // Every move ends with TB_ENDTRACK, so the owner sees a move and its end for each key or
    // click.
    SendScroll(hwnd, vertical, TB_ENDTRACK);
}

} // namespace

LRESULT SliderProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    if (CommonMessage(hwnd, message, wParam, lParam, result))
        return result;
    ControlState& s = State(hwnd);
    switch (message) {
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS;
    case TBM_GETPOS:
        return s.pos;
    case TBM_GETRANGEMIN:
        return s.min;
    case TBM_GETRANGEMAX:
        return s.max;
    case TBM_SETPOS:
        // A nonzero wParam asks for a repaint; a zero one leaves the old thumb on screen until the
        // next paint.
        s.pos = std::clamp(static_cast<int>(lParam), s.min, std::max(s.min, s.max));
        if (wParam)
            Redraw(hwnd);
        return 0;
    case TBM_SETRANGE:
        // TBM_SETRANGE packs two signed 16-bit values, min in the low word and max in the high
        // word: 0x0064FFF6 gives min -10 and max 100.
        s.min = static_cast<short>(LOWORD(static_cast<WPARAM>(lParam)));
        s.max = static_cast<short>(HIWORD(static_cast<WPARAM>(lParam)));
        s.pos = std::clamp(s.pos, s.min, std::max(s.min, s.max));
        if (wParam)
            Redraw(hwnd);
        return 0;
    case TBM_SETRANGEMIN:
        s.min = static_cast<int>(lParam);
        // These single-bound setters push the position from one side only and never repaint.
        s.pos = std::max(s.pos, s.min);
        return 0;
    case TBM_SETRANGEMAX:
        s.max = static_cast<int>(lParam);
        s.pos = std::min(s.pos, s.max);
        return 0;
    case TBM_SETPAGESIZE:
        s.page = static_cast<int>(lParam);
        return 0;
    case TBM_SETLINESIZE:
        s.line = static_cast<int>(lParam);
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        Redraw(hwnd);
        return 0;
    case WM_KEYDOWN:
        switch (wParam) {
        case VK_LEFT:
        case VK_UP:
            SliderMove(hwnd, s.pos - s.line, TB_LINEUP);
            break;
        case VK_RIGHT:
        case VK_DOWN:
            SliderMove(hwnd, s.pos + s.line, TB_LINEDOWN);
            break;
        case VK_PRIOR:
            SliderMove(hwnd, s.pos - s.page, TB_PAGEUP);
            break;
        case VK_NEXT:
            SliderMove(hwnd, s.pos + s.page, TB_PAGEDOWN);
            break;
        case VK_HOME:
            SliderMove(hwnd, s.min, TB_THUMBPOSITION);
            break;
        case VK_END:
            SliderMove(hwnd, s.max, TB_THUMBPOSITION);
            break;
        default:
            break;
        }
        return 0;
    case WM_LBUTTONDOWN: {
        SetFocus(hwnd);
        // The track is inset 6 pixels on each side, the same inset WM_PAINT uses, so a click under
        // the drawn thumb lands on its position.
        const Rect r = Client(hwnd).Inflate(-6, 0);
        const int x = static_cast<short>(LOWORD(static_cast<WPARAM>(lParam)));
        // Maps x linearly onto the range: with a client 112 wide, r runs 6 to 106; x 56 with range
        // 0 to 100 gives MulDiv(50, 100, 100) = 50. A track with no width yields min, and a click
        // beyond either end is clamped by SliderMove.
        const int pos = r.Width() > 0 ? s.min + MulDiv(x - r.left, s.max - s.min, r.Width()) : s.min;
        SliderMove(hwnd, pos, TB_THUMBPOSITION);
        return 0;
    }
    case WM_PAINT: {
        PaintDC dc(hwnd);
        const Rect r = Client(hwnd);
        dc.FillSolidRect(r, GetSysColor(COLOR_BTNFACE));
        const int mid = (r.top + r.bottom) / 2;
        DrawEdge(dc, { r.left + 6, mid - 2, r.right - 6, mid + 2 }, EDGE_SUNKEN);
        // The span is at least 1, so a range with min equal to max does not divide by zero.
        const int span = std::max(1, s.max - s.min);
        const int x = r.left + 6 + MulDiv(s.pos - s.min, r.Width() - 12, span);
        // The thumb is an 11-pixel-wide button centred on x, from x - 5 to x + 6.
        theme::PaintButton(dc, { x - 5, r.top + 2, x + 6, r.bottom - 2 },
            IsWindowEnabled(hwnd) ? theme::ButtonState::Normal : theme::ButtonState::Disabled, L"", ControlFont(hwnd));
        if (GetFocus() == hwnd)
            dc.DrawFocusRect(r);
        return 0;
    }
    default:
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

} // namespace vx::ui::controls
