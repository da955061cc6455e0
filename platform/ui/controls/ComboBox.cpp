// The combo box class (a drop-down list): the current item, and a pop-up menu of the items to
// choose from.
#include <algorithm>

#include "ui/Input.h"
#include "ui/Menu.h"
#include "ui/MessageQueue.h"
#include "ui/Paint.h"
#include "ui/Window.h"
#include "ui/controls/ControlState.h"

namespace vx::ui::controls {

LRESULT ComboProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // F4 opens the drop-down list from the keyboard; Home and End choose the first and the last
    // item.
    if (message == WM_KEYDOWN && wParam == VK_F4)
        return SendMessage(hwnd, WM_LBUTTONDOWN, 0, 0);
    if (message == WM_KEYDOWN && (wParam == VK_HOME || wParam == VK_END)) {
        const int count = static_cast<int>(State(hwnd).items.size());
        SelectByUser(hwnd, wParam == VK_HOME ? 0 : count - 1, true);
        return 0;
    }
    LRESULT result = 0;
    if (ListCommon(hwnd, message, wParam, lParam, true, result))
        return result;
    switch (message) {
    // The scroll bar styles of a combo box are its drop-down list's (a menu here): the box itself
    // shows no scroll bar and takes every click in its client area.
    case WM_NCCALCSIZE:
    case WM_NCPAINT:
        return 0;
    case WM_NCHITTEST:
        return HTCLIENT;
    case WM_LBUTTONDOWN: {
        SetFocus(hwnd);
        // The drop-down list is a popup menu of the items.
        HMENU list = CreatePopupMenu();
        const ControlState& s = State(hwnd);
        for (std::size_t i = 0; i < s.items.size(); ++i)
            AppendMenu(list, MF_STRING | (static_cast<int>(i) == s.current ? MF_CHECKED : 0), i + 1,
                ShownText(s.items[i].text));
        Rect r;
        GetWindowRect(hwnd, &r);
        const UINT chosen = TrackPopupMenuEx(list, TPM_RETURNCMD | TPM_NONOTIFY, r.left, r.bottom, hwnd, &r);
        DestroyMenu(list);
        if (chosen)
            SelectByUser(hwnd, static_cast<int>(chosen) - 1, true);
        return 0;
    }
    case WM_PAINT: {
        PaintDC dc(hwnd);
        const Rect r = Client(hwnd);
        const bool enabled = IsWindowEnabled(hwnd);
        dc.FillSolidRect(r, GetSysColor(enabled ? COLOR_WINDOW : COLOR_BTNFACE));
        DrawEdge(dc, r, EDGE_SUNKEN);
        const int arrow = std::min(r.Height(), 17);
        const Rect button { r.right - arrow - 2, r.top + 2, r.right - 2, r.bottom - 2 };
        theme::PaintButton(
            dc, button, enabled ? theme::ButtonState::Normal : theme::ButtonState::Disabled, L"", ControlFont(hwnd));
        const Point c { (button.left + button.right) / 2, (button.top + button.bottom) / 2 };
        dc.SelectPen(Pen::Null());
        dc.SelectBrush(Brush::Solid(GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT)));
        const Point tri[] = { { c.x - 4, c.y - 2 }, { c.x + 4, c.y - 2 }, { c.x, c.y + 2 } };
        dc.Polygon(tri);
        const ControlState& s = State(hwnd);
        Rect text { r.left + 3, r.top + 2, button.left - 1, r.bottom - 2 };
        if (GetFocus() == hwnd)
            dc.FillSolidRect(text, GetSysColor(COLOR_HIGHLIGHT));
        if (s.current >= 0 && s.current < static_cast<int>(s.items.size())) {
            const std::wstring shown = ShownText(s.items[std::size_t(s.current)].text);
            dc.SelectFont(ControlFont(hwnd));
            dc.SetBkMode(TRANSPARENT);
            dc.SetTextColor(GetSysColor(!enabled ? COLOR_GRAYTEXT
                    : GetFocus() == hwnd         ? COLOR_HIGHLIGHTTEXT
                                                 : COLOR_WINDOWTEXT));
            Rect t = text.Inflate(-1, 0);
            dc.DrawText(shown, t, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        }
        return 0;
    }
    default:
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

} // namespace vx::ui::controls
