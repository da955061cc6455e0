// The scroll bar class: arrows at both ends, a track and a thumb that can be dragged; the parent
// hears of each step through WM_HSCROLL or WM_VSCROLL.
#include <algorithm>

#include "ui/Input.h"
#include "ui/Paint.h"
#include "ui/Window.h"
#include "ui/controls/ControlState.h"

namespace vx::ui::controls {

namespace {

constexpr DWORD SBS_VERT = 0x1;

// Where the parts of a scroll bar control lie along it: the arrows at both ends, the track
// between them and the thumb in the track (none when there is nothing to scroll).
struct ScrollBarParts {
    int length = 0, arrow = 0;
    int track = 0; // between the arrows
    int thumbStart = 0, thumbSize = 0; // along the bar; size 0: no thumb
    long long positions = 0; // thumb positions after the first
};

ScrollBarParts PartsOf(HWND hwnd, bool vertical, const SCROLLINFO& info, int position)
{
    ScrollBarParts p;
    const Rect r = Client(hwnd);
    p.length = vertical ? r.Height() : r.Width();
    p.arrow = std::min(vertical ? r.Width() : r.Height(), p.length / 2);
    p.track = std::max(0, p.length - 2 * p.arrow);
    const long long range = static_cast<long long>(info.nMax) - info.nMin + 1;
    if (range <= 0 || p.track <= 8 || (info.nPage && info.nPage >= range))
        return p;
    p.thumbSize = std::min<int>(
        p.track, info.nPage ? std::max<long long>(8, p.track * static_cast<long long>(info.nPage) / range) : 8);
    p.positions = range - std::max<long long>(static_cast<long long>(info.nPage) - 1, 0) - 1;
    const int room = p.track - p.thumbSize;
    p.thumbStart = p.arrow
        + (p.positions > 0
                ? static_cast<int>(room * std::clamp<long long>(position - info.nMin, 0, p.positions) / p.positions)
                : 0);
    return p;
}

// The position that puts the thumb's start at `thumbStart` (along the bar).
int PositionOfThumb(const ScrollBarParts& p, const SCROLLINFO& info, int thumbStart)
{
    const int room = p.track - p.thumbSize;
    if (room <= 0 || p.positions <= 0)
        return info.nMin;
    const int offset = std::clamp(thumbStart - p.arrow, 0, room);
    return static_cast<int>(info.nMin + (offset * p.positions + room / 2) / room);
}

SCROLLINFO ControlScrollInfo(HWND hwnd)
{
    SCROLLINFO info;
    info.fMask = SIF_ALL;
    GetScrollInfo(hwnd, SB_CTL, &info);
    return info;
}

} // namespace

LRESULT ScrollBarProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    if (CommonMessage(hwnd, message, wParam, lParam, result))
        return result;
    const bool vertical = Style(hwnd) & SBS_VERT;
    const auto along = [&] {
        return vertical ? static_cast<short>(HIWORD(static_cast<WPARAM>(lParam)))
                        : static_cast<short>(LOWORD(static_cast<WPARAM>(lParam)));
    };
    switch (message) {
    case SBM_SETSCROLLINFO:
        return lParam ? SetScrollInfo(hwnd, SB_CTL, *reinterpret_cast<const SCROLLINFO*>(lParam), wParam != 0) : 0;
    case SBM_GETSCROLLINFO:
        return GetScrollInfo(hwnd, SB_CTL, reinterpret_cast<SCROLLINFO*>(lParam));
    case WM_LBUTTONDOWN: {
        const SCROLLINFO info = ControlScrollInfo(hwnd);
        const ScrollBarParts p = PartsOf(hwnd, vertical, info, info.nPos);
        const int at = along();
        if (p.thumbSize > 0 && at >= p.thumbStart && at < p.thumbStart + p.thumbSize) {
            // A press on the thumb drags it: the owner follows with thumb-track codes and gets
            // the thumb's place when the button comes up. The position travels in the track
            // position of the scroll information (the message's 16 bits may not hold it).
            ControlState& s = State(hwnd);
            s.tracking = true;
            s.grab = at - p.thumbStart;
            SetTrackPosition(hwnd, info.nPos);
            SetCapture(hwnd);
            Redraw(hwnd);
            return 0;
        }
        const WPARAM code = at < p.arrow ? SB_LINEUP
            : at >= p.length - p.arrow   ? SB_LINEDOWN
            : p.thumbSize == 0           ? SB_ENDSCROLL
            : at < p.thumbStart          ? SB_PAGEUP
                                         : SB_PAGEDOWN;
        if (code != SB_ENDSCROLL)
            SendScroll(hwnd, vertical, code);
        SendScroll(hwnd, vertical, SB_ENDSCROLL);
        return 0;
    }
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP: {
        ControlState& s = State(hwnd);
        if (!s.tracking)
            return 0;
        const SCROLLINFO info = ControlScrollInfo(hwnd);
        const ScrollBarParts p = PartsOf(hwnd, vertical, info, info.nTrackPos);
        const int position = PositionOfThumb(p, info, along() - s.grab);
        SetTrackPosition(hwnd, position);
        const auto code = message == WM_MOUSEMOVE ? SB_THUMBTRACK : SB_THUMBPOSITION;
        if (message == WM_LBUTTONUP) {
            s.tracking = false;
            if (GetCapture() == hwnd)
                ReleaseCapture();
        }
        if (message == WM_LBUTTONUP || position != info.nTrackPos) {
            SendScroll(hwnd, vertical, MAKEWPARAM(code, static_cast<unsigned>(position) & 0xFFFF));
            Redraw(hwnd);
        }
        if (message == WM_LBUTTONUP)
            SendScroll(hwnd, vertical, SB_ENDSCROLL);
        return 0;
    }
    case WM_CAPTURECHANGED: {
        // Capture taken away mid-drag: the thumb stays where it was dragged to.
        ControlState& s = State(hwnd);
        if (s.tracking && reinterpret_cast<HWND>(lParam) != hwnd) {
            s.tracking = false;
            const SCROLLINFO info = ControlScrollInfo(hwnd);
            SendScroll(hwnd, vertical, MAKEWPARAM(SB_THUMBPOSITION, static_cast<unsigned>(info.nTrackPos) & 0xFFFF));
            SendScroll(hwnd, vertical, SB_ENDSCROLL);
            Redraw(hwnd);
        }
        return 0;
    }
    case WM_PAINT: {
        PaintDC dc(hwnd);
        const Rect r = Client(hwnd);
        dc.FillRect(r, Brush::Solid(GetSysColor(COLOR_SCROLLBAR)));
        const SCROLLINFO info = ControlScrollInfo(hwnd);
        const bool tracking = State(hwnd).tracking;
        const ScrollBarParts p = PartsOf(hwnd, vertical, info, tracking ? info.nTrackPos : info.nPos);
        const int thick = vertical ? r.Width() : r.Height();
        const auto span = [&](int from, int to) {
            return vertical ? Rect { 0, from, thick, to } : Rect { from, 0, to, thick };
        };
        const bool enabled = IsWindowEnabled(hwnd);
        theme::PaintScrollArrow(dc, span(0, p.arrow), vertical ? 0 : 2, enabled);
        theme::PaintScrollArrow(dc, span(p.length - p.arrow, p.length), vertical ? 1 : 3, enabled);
        if (enabled && p.thumbSize > 0)
            theme::PaintButton(dc, span(p.thumbStart, p.thumbStart + p.thumbSize),
                tracking ? theme::ButtonState::Pressed : theme::ButtonState::Normal, L"", ControlFont(hwnd));
        return 0;
    }
    default:
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

} // namespace vx::ui::controls
