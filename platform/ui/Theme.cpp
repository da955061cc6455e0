// The theme: one classic painter for frames, edges, buttons, scroll arrows, tool bars, tooltips and
// text that never fails.
#include <algorithm>

#include "ui/Controls.h"
#include "ui/Paint.h"

namespace vx::ui {

// Ignores the flags argument; the result is always true.
bool DrawEdge(DC& dc, const Rect& r, UINT edge, UINT)
{
    if (r.IsEmpty())
        return true;
    const Colour light = GetSysColor(COLOR_BTNHIGHLIGHT), shadow = GetSysColor(COLOR_BTNSHADOW),
                 dark = GetSysColor(COLOR_3DDKSHADOW), face = GetSysColor(COLOR_3DLIGHT);
    // Draws a one-pixel frame with its top and left edges in one colour and its bottom and right
    // edges in another; two nested frames make a two-pixel edge.
    auto frame = [&](const Rect& f, Colour topLeft, Colour bottomRight) {
        dc.FillSolidRect({ f.left, f.top, f.right, f.top + 1 }, topLeft);
        dc.FillSolidRect({ f.left, f.top, f.left + 1, f.bottom }, topLeft);
        dc.FillSolidRect({ f.left, f.bottom - 1, f.right, f.bottom }, bottomRight);
        dc.FillSolidRect({ f.right - 1, f.top, f.right, f.bottom }, bottomRight);
    };
    switch (edge) {
    case EDGE_RAISED:
        frame(r, face, dark);
        frame(r.Inflate(-1, -1), light, shadow);
        break;
    case EDGE_SUNKEN:
        frame(r, shadow, light);
        frame(r.Inflate(-1, -1), dark, face);
        break;
    // Any edge other than raised or sunken is drawn etched: a shadow groove with a highlight
    // inside.
    default: // etched
        frame(r, shadow, light);
        frame(r.Inflate(-1, -1), light, shadow);
        break;
    }
    return true;
}

bool DrawFrameControl(DC& dc, const Rect& r, UINT type, UINT state)
{
    // Only DFC_BUTTON and the close button of DFC_CAPTION are drawn; anything else returns false
    // and paints nothing. The low four bits of state select the kind of part.
    if (r.IsEmpty() || (type != DFC_BUTTON && !(type == DFC_CAPTION && (state & 0xF) == DFCS_CAPTIONCLOSE)))
        return false;
    if (type == DFC_CAPTION) {
        // The cross of a close button; a flat button has a frame only while hot or pushed.
        const bool pushed = state & DFCS_PUSHED;
        // A flat close button with neither hot nor pushed set gets no background or edge, only the
        // cross.
        if (!(state & DFCS_FLAT) || (state & (DFCS_HOT | DFCS_PUSHED))) {
            dc.FillSolidRect(r, GetSysColor(COLOR_BTNFACE));
            DrawEdge(dc, r, pushed ? EDGE_SUNKEN : EDGE_RAISED);
        }
        // The cross is inset by a quarter of the width but at least 3 pixels (16 pixels wide:
        // inset 4) and moves one pixel down and right while pushed.
        const int inset = std::max(3, r.Width() / 4), shift = pushed ? 1 : 0;
        const Rect c { r.left + inset + shift, r.top + inset + shift, r.right - inset + shift,
            r.bottom - inset + shift };
        Pen pen = Pen::Solid(GetSysColor((state & DFCS_INACTIVE) ? COLOR_GRAYTEXT : COLOR_BTNTEXT), 2);
        // A geometric pen with flat caps keeps the two-pixel strokes from running past the inset
        // square.
        pen.geometric = true;
        pen.cap = PS_ENDCAP_FLAT;
        dc.SelectPen(pen);
        const Point down[] = { { c.left, c.top }, { c.right, c.bottom } };
        const Point up[] = { { c.left, c.bottom }, { c.right, c.top } };
        dc.Polyline(down);
        dc.Polyline(up);
        return true;
    }
    const bool inactive = state & DFCS_INACTIVE;
    // Push buttons go through PaintButton so they match other buttons; a disabled state wins over
    // pushed.
    if (state & DFCS_BUTTONPUSH) {
        theme::PaintButton(dc, r,
            inactive                    ? theme::ButtonState::Disabled
                : (state & DFCS_PUSHED) ? theme::ButtonState::Pressed
                                        : theme::ButtonState::Normal,
            L"", Font {});
        return true;
    }
    const Colour back = GetSysColor(inactive || (state & DFCS_PUSHED) ? COLOR_BTNFACE : COLOR_WINDOW);
    const Colour ink = GetSysColor(inactive ? COLOR_GRAYTEXT : COLOR_WINDOWTEXT);
    if ((state & 0xF) == DFCS_BUTTONRADIO) {
        dc.SelectPen(Pen::Solid(GetSysColor(COLOR_BTNSHADOW)));
        dc.SelectBrush(Brush::Solid(back));
        dc.Ellipse(r);
        if (state & DFCS_CHECKED) {
            dc.SelectPen(Pen::Null());
            dc.SelectBrush(Brush::Solid(ink));
            // The check dot is the middle third each way: a 12-pixel circle is inset by 4 on each
            // side, leaving a 4-pixel dot.
            dc.Ellipse(r.Inflate(-r.Width() / 3, -r.Height() / 3));
        }
        return true;
    }
    dc.FillSolidRect(r, back);
    DrawEdge(dc, r, EDGE_SUNKEN);
    if (state & DFCS_CHECKED) {
        dc.SelectPen(Pen::Solid(ink, 2));
        // The tick runs from the left middle down to just left of the bottom centre and up to the
        // top-right corner, three pixels in from the box.
        const Point tick[] = { { r.left + 3, r.top + r.Height() / 2 }, { r.left + r.Width() / 2 - 1, r.bottom - 4 },
            { r.right - 3, r.top + 3 } };
        Pen pen = Pen::Solid(ink, 2);
        pen.geometric = true;
        dc.SelectPen(pen);
        dc.Polyline(tick);
    }
    return true;
}

namespace theme {

void PaintButton(DC& dc, const Rect& r, ButtonState state, const std::wstring& text, const Font& font)
{
    if (r.IsEmpty())
        return;
    dc.FillSolidRect(r, GetSysColor(COLOR_BTNFACE));
    Rect face = r;
    // The default button gets an extra one-pixel window-frame border, and its edge is drawn one
    // pixel inside it.
    if (state == ButtonState::Default) {
        dc.FrameRect(r, Brush::Solid(GetSysColor(COLOR_WINDOWFRAME)));
        face = r.Inflate(-1, -1);
    }
    DrawEdge(dc, face, state == ButtonState::Pressed || state == ButtonState::Checked ? EDGE_SUNKEN : EDGE_RAISED);
    if (!text.empty()) {
        // Labels sit 3 pixels inside the face and, while pressed, shift one pixel down and right
        // along with the sunken edge.
        Rect label = face.Inflate(-3, -3);
        if (state == ButtonState::Pressed)
            label = label.Offset(1, 1);
        PaintText(dc, label, text, font, DT_CENTER | DT_VCENTER | DT_SINGLELINE,
            state == ButtonState::Disabled ? "disabled" : "label");
    }
}

void PaintScrollArrow(DC& dc, const Rect& r, int direction, bool enabled)
{
    if (r.IsEmpty())
        return;
    PaintButton(dc, r, enabled ? ButtonState::Normal : ButtonState::Disabled, L"", Font {});
    const Point c { (r.left + r.right) / 2, (r.top + r.bottom) / 2 };
    // The arrow size is a quarter of the smaller side, at least 2: a 16-pixel button gives 4.
    const int s = std::max(2, std::min(r.Width(), r.Height()) / 4);
    Point p[3];
    switch (direction) {
    case 0:
    case 1: {
        // Upright arrows row by row, the up arrow the down arrow's mirror image (a filled
        // polygon leaves out its last row, which would make the up arrow a stub).
        const Brush ink = Brush::Solid(GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
        for (int i = 0; i < s; ++i) {
            // Rows are 3 + 2i pixels wide: direction 0 starts narrow at the top and widens
            // downwards, giving an up arrow; direction 1 starts at the bottom and widens upwards,
            // giving a down arrow.
            const int y = direction == 0 ? c.y - s / 2 + i : c.y + s / 2 - i;
            dc.FillRect({ c.x - 1 - i, y, c.x + 2 + i, y + 1 }, ink);
        }
        return;
    }
    // Direction 2 puts the apex on the left, a left arrow; any other direction draws a right
    // arrow.
    case 2:
        p[0] = { c.x + s / 2, c.y - s }, p[1] = { c.x + s / 2, c.y + s }, p[2] = { c.x - s / 2 - 1, c.y };
        break;
    default:
        p[0] = { c.x - s / 2, c.y - s }, p[1] = { c.x - s / 2, c.y + s }, p[2] = { c.x + s / 2 + 1, c.y };
        break;
    }
    dc.SelectPen(Pen::Null());
    dc.SelectBrush(Brush::Solid(GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT)));
    dc.Polygon(p);
}

void PaintToolbarButton(DC& dc, const Rect& r, ButtonState state)
{
    if (r.IsEmpty())
        return;
    // Normal and disabled toolbar buttons get no edge, so they show whatever background is already
    // there.
    switch (state) {
    case ButtonState::Hot:
        DrawEdge(dc, r, EDGE_RAISED);
        break;
    case ButtonState::Pressed:
    case ButtonState::Checked:
        DrawEdge(dc, r, EDGE_SUNKEN);
        break;
    default:
        break;
    }
}

void PaintToolbarBackground(DC& dc, const Rect& r)
{
    dc.FillSolidRect(r, GetSysColor(COLOR_BTNFACE));
    // The bottom pixel row is a shadow line, separating the tool bar from what lies below it.
    dc.FillSolidRect({ r.left, r.bottom - 1, r.right, r.bottom }, GetSysColor(COLOR_BTNSHADOW));
}

void PaintTooltip(DC& dc, const Rect& r, const std::wstring& text, const Font& font)
{
    if (r.IsEmpty())
        return;
    dc.FillSolidRect(r, GetSysColor(COLOR_INFOBK));
    dc.FrameRect(r, Brush::Solid(GetSysColor(COLOR_WINDOWFRAME)));
    // Text sits 3 pixels in from the sides and 2 from the top and bottom; DT_NOPREFIX shows an
    // ampersand as written.
    Rect inner = r.Inflate(-3, -2);
    dc.SelectFont(font);
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(GetSysColor(COLOR_INFOTEXT));
    dc.DrawText(text, inner, DT_LEFT | DT_WORDBREAK | DT_NOPREFIX);
}

void PaintText(DC& dc, const Rect& r, const std::wstring& text, const Font& font, UINT format, const char* style)
{
    // Empty text or an empty rectangle returns before any font or colour is selected.
    if (text.empty() || r.IsEmpty())
        return;
    // A null style counts as "label"; any style that is neither "heading" nor "disabled" draws in
    // the normal button text colour.
    const std::string s = style ? style : "label";
    Font f = font;
    if (s == "heading")
        f.weight = FW_BOLD;
    dc.SelectFont(f);
    dc.SetBkMode(TRANSPARENT);
    Rect area = r;
    if (s == "disabled") {
        // Embossed: highlight offset by one pixel under the grey text.
        Rect under = area.Offset(1, 1);
        dc.SetTextColor(GetSysColor(COLOR_BTNHIGHLIGHT));
        dc.DrawText(text, under, format);
        dc.SetTextColor(GetSysColor(COLOR_GRAYTEXT));
    } else {
        dc.SetTextColor(GetSysColor(COLOR_BTNTEXT));
    }
    dc.DrawText(text, area, format);
}

} // namespace theme

} // namespace vx::ui
