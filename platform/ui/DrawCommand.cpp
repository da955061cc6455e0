// Recorded drawing commands: their stable one-line descriptions, and their playback into
// another context.
#include <cstdio>
#include <string>

#include "ui/DeviceContext.h"
#include "ui/DrawCommand.h"

namespace vx::ui {

namespace {

// Formats a colour as "#rrggbb" in lower-case hex, two digits per channel. For example, red 255,
// green 0 and blue 16 give "#ff0010". The 8-byte buffer fits '#', six digits and the terminating
// null when each channel prints as two digits.
std::string Hex(Colour c)
{
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", c.Red(), c.Green(), c.Blue());
    return text;
}

// Gives "left,top,right,bottom" with no spaces. For example, {1, 2, 30, 40} gives "1,2,30,40".
std::string RectText(const Rect& r)
{
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + ","
        + std::to_string(r.bottom);
}

// A PS_NULL pen prints only "null", leaving out its colour and width. Any other pen prints colour
// and width, then a style word unless the style is solid, then " geometric" when set.
std::string PenText(const Pen& p)
{
    if (p.style == PS_NULL)
        return "null";
    std::string s = Hex(p.colour) + " w" + std::to_string(p.width);
    static const char* kStyles[] = { "solid", "dash", "dot", "dashdot", "", "null", "", "", "alternate" };
    // The 0..8 bound keeps the index inside the nine-entry table. Solid is left out, so Pen::Solid
    // of pure red with width 2 gives "#ff0000 w2". A width-1 black PS_DASH pen gives "#000000 w1
    // dash".
    if (p.style >= 0 && p.style <= 8 && p.style != PS_SOLID)
        s += std::string(" ") + kStyles[p.style];
    if (p.geometric)
        s += " geometric";
    return s;
}

// A hatched brush prints its hatch number before the colour, for example "hatch2 #000000". A
// pattern brush prints its bitmap's width x height, or "-" when it has no bitmap.
std::string BrushText(const Brush& b)
{
    switch (b.style) {
    case BrushStyle::Solid:
        return Hex(b.colour);
    case BrushStyle::Null:
        return "null";
    case BrushStyle::Hatched:
        return "hatch" + std::to_string(b.hatch) + " " + Hex(b.colour);
    case BrushStyle::Pattern:
        return "pattern "
            + (b.pattern ? std::to_string(b.pattern->Width()) + "x" + std::to_string(b.pattern->Height()) : "-");
    }
    // Reached only when style holds a value outside the four enumerators.
    return "";
}

// Maps each wchar_t to one char: code points below 0x80 are kept and every other one becomes '?'.
// So L"café" gives "caf?", and descriptions stay plain ASCII.
std::string Narrow(const std::wstring& text)
{
    std::string out;
    for (wchar_t c : text)
        out += c < 0x80 ? static_cast<char>(c) : '?';
    return out;
}

// Writes each point as "x,y", with single spaces between points and none trailing. For example,
// {(1,2),(3,4)} gives "1,2 3,4", and an empty vector gives "".
std::string PointsText(const std::vector<Point>& points)
{
    std::string s;
    for (const Point& p : points) {
        if (!s.empty())
            s += ' ';
        s += std::to_string(p.x);
        s += ',';
        s += std::to_string(p.y);
    }
    return s;
}

} // namespace

// Builds one line per command, starting with the command's name and then its operands. Tests
// compare these strings, so changing any spelling, spacing or field order changes what they see.
std::string DrawCommand::Describe() const
{
    using O = Op;
    switch (op) {
    case O::SetTextColour:
        return "TextColour " + Hex(colour);
    case O::SetBkColour:
        return "BkColour " + Hex(colour);
    case O::SetBkMode:
        return std::string("BkMode ") + (value == TRANSPARENT ? "transparent" : "opaque");
    case O::SetTextAlign:
        return "TextAlign " + std::to_string(value);
    case O::SelectPen:
        return "Pen " + PenText(pen);
    case O::SelectBrush:
        return "Brush " + BrushText(brush);
    case O::SelectFont:
        return "Font " + Narrow(font.face) + " " + std::to_string(font.height) + " w" + std::to_string(font.weight)
            + (font.escapement ? " esc" + std::to_string(font.escapement) : "");
    case O::SetWindowOrg:
        return "WindowOrg " + PointsText(points);
    case O::SetViewportOrg:
        return "ViewportOrg " + PointsText(points);
    case O::SetWindowExt:
        return "WindowExt " + PointsText(points);
    case O::SetViewportExt:
        return "ViewportExt " + PointsText(points);
    // A zero value means the clip was removed and prints "Clip none" whatever the region holds.
    // Otherwise each of the region's rectangles is appended after "Clip".
    case O::SetClip: {
        std::string s = "Clip";
        for (const Rect& r : region.Rects())
            s += " " + RectText(r);
        return value ? s : "Clip none";
    }
    case O::SetBrushOrg:
        return "BrushOrg " + PointsText(points);
    case O::SetStretchMode:
        return "StretchMode " + std::to_string(value);
    case O::FillRect:
        return "FillRect " + RectText(rect) + " " + BrushText(brush);
    case O::FrameRect:
        return "FrameRect " + RectText(rect) + " " + BrushText(brush);
    case O::PatBlt:
        return "PatBlt " + RectText(rect) + " rop" + std::to_string(value);
    case O::Rectangle:
        return "Rectangle " + RectText(rect);
    case O::RoundRect:
        return "RoundRect " + RectText(rect) + " " + PointsText(points);
    case O::Ellipse:
        return "Ellipse " + RectText(rect);
    case O::Polygon:
        return "Polygon " + PointsText(points);
    // counts splits points into consecutive runs, one bracketed group per run. With counts {2,1}
    // and three points, the first two go in the first brackets and the third in the second. The
    // counts must not add up to more than points.size(), or the iterators run past the end.
    case O::PolyPolyline: {
        std::string s = "PolyPolyline";
        std::size_t at = 0;
        for (int n : counts) {
            s += " [" + PointsText({ points.begin() + long(at), points.begin() + long(at + std::size_t(n)) }) + "]";
            at += std::size_t(n);
        }
        return s;
    }
    case O::MoveTo:
        return "MoveTo " + PointsText(points);
    case O::LineTo:
        return "LineTo " + PointsText(points);
    case O::SetPixel:
        return "SetPixel " + PointsText(points) + " " + Hex(colour);
    case O::TextOut:
        // Options appear only when non-zero, and the clip rectangle only when non-empty. This is
        // the same emptiness test Play uses to decide whether to pass a rectangle at all.
        return "TextOut " + PointsText(points) + " \"" + Narrow(text) + "\""
            + (value ? " opt" + std::to_string(value) : "") + (rect.IsEmpty() ? "" : " " + RectText(rect));
    case O::DrawText:
        return "DrawText " + RectText(rect) + " \"" + Narrow(text) + "\" fmt" + std::to_string(value);
    case O::FillRegion: {
        std::string s = "FillRegion";
        for (const Rect& r : region.Rects())
            s += " " + RectText(r);
        return s + " " + BrushText(brush);
    }
    case O::Blit:
        return "Blit " + RectText(rect) + " from " + RectText(source) + " rop" + std::to_string(value);
    case O::StretchBlit:
        return "StretchBlit " + RectText(rect) + " from " + RectText(source);
    case O::AlphaBlit:
        return "AlphaBlit " + RectText(rect) + " from " + RectText(source) + " alpha" + std::to_string(value);
    case O::TransparentBlit:
        return "TransparentBlit " + RectText(rect) + " from " + RectText(source) + " key " + Hex(colour);
    case O::MaskBlit:
        return "MaskBlit " + RectText(rect);
    case O::FocusRect:
        return "FocusRect " + RectText(rect);
    case O::Save:
        return "Save";
    case O::Restore:
        return "Restore " + std::to_string(value);
    case O::SetRop2:
        return "Rop2 " + std::to_string(value);
    }
    // Reached only for an op value outside the enumerators.
    return "?";
}

// Playback --------------------------------------------------------------------------------------

void DC::Play(const std::vector<DrawCommand>& commands, DC& t)
{
    using O = DrawCommand::Op;
    // Commands replay in recorded order onto t. Selections, modes, clips and Save/Restore change
    // the state later drawing commands use, so reordering them changes the output.
    for (const DrawCommand& c : commands) {
        // Ops that take one point read the first recorded point. When none was recorded, a
        // default-constructed Point is used.
        const Point p0 = c.points.empty() ? Point {} : c.points[0];
        switch (c.op) {
        case O::SetTextColour:
            t.SetTextColor(c.colour);
            break;
        case O::SetBkColour:
            t.SetBkColor(c.colour);
            break;
        case O::SetBkMode:
            t.SetBkMode(c.value);
            break;
        case O::SetTextAlign:
            t.SetTextAlign(UINT(c.value));
            break;
        case O::SelectPen:
            t.SelectPen(c.pen);
            break;
        case O::SelectBrush:
            t.SelectBrush(c.brush);
            break;
        case O::SelectFont:
            t.SelectFont(c.font);
            break;
        case O::SetWindowOrg:
            t.SetWindowOrg(p0);
            break;
        case O::SetViewportOrg:
            t.SetViewportOrg(p0);
            break;
        case O::SetWindowExt:
            // The command set has no map-mode op, so MM_ANISOTROPIC is set here before every
            // extent, and the same is done for viewport extents.
            t.SetMapMode(MM_ANISOTROPIC);
            t.SetWindowExt({ p0.x, p0.y });
            break;
        case O::SetViewportExt:
            t.SetMapMode(MM_ANISOTROPIC);
            t.SetViewportExt({ p0.x, p0.y });
            break;
        case O::SetClip:
            // A non-zero value selects a copy of the recorded region; zero passes nullopt,
            // removing the clip.
            t.SelectClipRegion(c.value ? std::optional<Region>(c.region) : std::nullopt);
            break;
        case O::SetBrushOrg:
            t.SetBrushOrg(p0);
            break;
        case O::SetStretchMode:
            t.SetStretchBltMode(c.value);
            break;
        case O::FillRect:
            t.FillRect(c.rect, c.brush);
            break;
        case O::FrameRect:
            t.FrameRect(c.rect, c.brush);
            break;
        case O::PatBlt:
            t.PatBlt(c.rect, DWORD(c.value));
            break;
        case O::Rectangle:
            t.Rectangle(c.rect);
            break;
        case O::RoundRect:
            t.RoundRect(c.rect, { p0.x, p0.y });
            break;
        case O::Ellipse:
            t.Ellipse(c.rect);
            break;
        case O::Polygon:
            t.Polygon(c.points);
            break;
        case O::PolyPolyline:
            t.PolyPolyline(c.points, c.counts);
            break;
        case O::MoveTo:
            t.MoveTo(p0);
            break;
        case O::LineTo:
            t.LineTo(p0);
            break;
        case O::SetPixel:
            t.SetPixel(p0, c.colour);
            break;
        case O::TextOut:
            // An empty recorded rectangle is played as no rectangle (nullptr) rather than as a
            // zero-sized one.
            t.ExtTextOut(p0, UINT(c.value), c.rect.IsEmpty() ? nullptr : &c.rect, c.text);
            break;
        case O::DrawText: {
            // A local copy is passed, so the recorded command's rectangle stays as it was whatever
            // DrawText does with its argument.
            Rect r = c.rect;
            t.DrawText(c.text, r, UINT(c.value));
            break;
        }
        case O::FillRegion:
            t.FillRegion(c.region, c.brush);
            break;
        case O::Blit:
            // Only the source's top-left corner is passed; the size of the copy comes from the
            // destination rectangle.
            t.BitBlt(c.rect, c.bitmap, c.source.TopLeft(), DWORD(c.value));
            break;
        case O::StretchBlit:
            // The whole source rectangle is given, so it is scaled to fit rect.
            t.StretchBlt(c.rect, c.bitmap, c.source, DWORD(c.value));
            break;
        case O::AlphaBlit:
            // value carries the alpha here, the same number Describe prints after "alpha".
            t.AlphaBlend(c.rect, c.bitmap, c.source, c.value, true);
            break;
        case O::TransparentBlit:
            t.TransparentBlt(c.rect, c.bitmap, c.source, c.colour);
            break;
        case O::MaskBlit:
            break;
        case O::FocusRect:
            t.DrawFocusRect(c.rect);
            break;
        case O::Save:
            t.SaveDC();
            break;
        case O::Restore:
            // The recorded value is handed to RestoreDC as it stands.
            t.RestoreDC(c.value);
            break;
        case O::SetRop2:
            t.SetROP2(c.value);
            break;
        }
    }
}

} // namespace vx::ui
