// The static class: a label, a picture or an etched line.
#include "ui/Input.h"
#include "ui/Paint.h"
#include "ui/Window.h"
#include "ui/controls/ControlState.h"

namespace vx::ui::controls {

LRESULT StaticProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    if (CommonMessage(hwnd, message, wParam, lParam, result))
        return result;
    switch (message) {
    case WM_GETDLGCODE:
        // The dialog manager treats the control as a static, which does not take the focus or
        // keys.
        return DLGC_STATIC;
    case WM_NCHITTEST:
        // Only a notifying static takes the mouse; others let clicks through to what lies below.
        return (Style(hwnd) & SS_NOTIFY) ? DefWindowProc(hwnd, message, wParam, lParam) : HTTRANSPARENT;
    case WM_SETTEXT:
        // The default handler stores the text, and the repaint then shows it wrapped.
        result = DefWindowProc(hwnd, message, wParam, lParam);
        Redraw(hwnd);
        return result;
    case STM_SETIMAGE: {
        // lParam points at a BitmapPtr rather than being a bitmap itself, and zero clears the
        // image. The result is only whether an image was set before, 1 or 0, not the old image.
        BitmapPtr previous = State(hwnd).image;
        State(hwnd).image = lParam ? *reinterpret_cast<const BitmapPtr*>(lParam) : nullptr;
        Redraw(hwnd);
        return previous != nullptr;
    }
    case WM_PAINT: {
        PaintDC dc(hwnd);
        const Rect r = Client(hwnd);
        // One type is picked from the style; any type other than the etched line or the bitmap is
        // drawn as text, aligned by its type.
        const DWORD type = Style(hwnd) & SS_TYPEMASK;
        dc.FillSolidRect(r, GetSysColor(COLOR_BTNFACE));
        if (type == SS_ETCHEDHORZ) {
            // The etched line is always 2 pixels high at the top, whatever the control's height.
            DrawEdge(dc, { r.left, r.top, r.right, r.top + 2 }, EDGE_ETCHED);
        } else if (type == SS_BITMAP) {
            if (BitmapPtr image = State(hwnd).image)
                dc.AlphaBlend(Rect::FromPointSize({}, image->GetSize()), image,
                    Rect::FromPointSize({}, image->GetSize()), 255, true);
        } else {
            const UINT align = type == SS_CENTER ? DT_CENTER : type == SS_RIGHT ? DT_RIGHT : DT_LEFT;
            // The area is copied because PaintText takes it by reference.
            Rect area = r;
            theme::PaintText(dc, area, GetWindowText(hwnd), ControlFont(hwnd), align | DT_WORDBREAK,
                IsWindowEnabled(hwnd) ? "label" : "disabled");
        }
        return 0;
    }
    default:
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

} // namespace vx::ui::controls
