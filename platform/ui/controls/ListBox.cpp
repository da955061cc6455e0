// The list box class: the items in rows, the current one highlighted.
#include <algorithm>

#include "ui/Input.h"
#include "ui/Paint.h"
#include "ui/Window.h"
#include "ui/controls/ControlState.h"

namespace vx::ui::controls {

LRESULT ListBoxProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    if (ListCommon(hwnd, message, wParam, lParam, false, result))
        return result;
    switch (message) {
    case WM_LBUTTONDOWN: {
        SetFocus(hwnd);
        // The high word of lParam is the y coordinate, taken as signed.
        const int y = static_cast<short>(HIWORD(static_cast<WPARAM>(lParam)));
        // Rows start one pixel below the top edge: with a row height of 16 and top 0, y = 17 gives
        // (17 - 1) / 16 = 1, the second item; a row past the last item is ignored by SelectByUser.
        SelectByUser(hwnd, State(hwnd).top + (y - 1) / ItemHeight(hwnd), false);
        return 0;
    }
    case WM_PAINT: {
        PaintDC dc(hwnd);
        const Rect r = Client(hwnd);
        dc.FillSolidRect(r, GetSysColor(COLOR_WINDOW));
        const ControlState& s = State(hwnd);
        dc.SelectFont(ControlFont(hwnd));
        dc.SetBkMode(TRANSPARENT);
        const int h = ItemHeight(hwnd);
        // Drawing starts at the first visible item, top, and stops at the first row whose top is
        // below the client area.
        for (int i = s.top; i < static_cast<int>(s.items.size()); ++i) {
            Rect row { r.left + 1, r.top + 1 + (i - s.top) * h, r.right - 1, r.top + 1 + (i - s.top + 1) * h };
            if (row.top >= r.bottom)
                break;
            const bool selected = i == s.current;
            if (selected)
                dc.FillSolidRect(row, GetSysColor(COLOR_HIGHLIGHT));
            dc.SetTextColor(GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
            Rect t = row.Inflate(-2, 0);
            dc.DrawText(ShownText(s.items[std::size_t(i)].text), t, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
        }
        // The edge is drawn after the rows so that no highlight covers it.
        DrawEdge(dc, r, EDGE_SUNKEN);
        return 0;
    }
    default:
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

} // namespace vx::ui::controls
