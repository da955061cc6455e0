// The tooltip class: a small window showing its text, which its tools (ui/Tooltip.h) pop up
// under the resting mouse.
#include "ui/Tooltip.h"
#include "ui/Paint.h"
#include "ui/Window.h"
#include "ui/controls/ControlState.h"

namespace vx::ui::controls {

LRESULT TooltipProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    // The tools go with the window; the common part below answers the message for the control.
    if (message == WM_NCDESTROY)
        ForgetTooltipTools(hwnd);
    if (CommonMessage(hwnd, message, wParam, lParam, result))
        return result;
    if (TooltipToolMessage(hwnd, message, wParam, lParam, result))
        return result;
    switch (message) {
    case WM_MOUSEACTIVATE:
        return 3; // MA_NOACTIVATE
    case WM_SETTEXT:
        result = DefWindowProc(hwnd, message, wParam, lParam);
        Redraw(hwnd);
        return result;
    case WM_PAINT: {
        PaintDC dc(hwnd);
        theme::PaintTooltip(dc, Client(hwnd), GetWindowText(hwnd), ControlFont(hwnd));
        return 0;
    }
    default:
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

} // namespace vx::ui::controls
