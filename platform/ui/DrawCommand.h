#pragma once
// Drawing commands as a recording context keeps them.
#include <string>
#include <vector>

#include "ui/DrawingObjects.h"
#include "ui/Region.h"

namespace vx::ui {

// One drawing command as a recording context keeps it. `Describe` gives a stable one-line text
// (tests compare those); the fields let a recording be played into another context.
struct DrawCommand {
    enum class Op {
        SetTextColour,
        SetBkColour,
        SetBkMode,
        SetTextAlign,
        SelectPen,
        SelectBrush,
        SelectFont,
        SetWindowOrg,
        SetViewportOrg,
        SetWindowExt,
        SetViewportExt,
        SetClip,
        SetBrushOrg,
        SetStretchMode,
        FillRect,
        FrameRect,
        PatBlt,
        Rectangle,
        RoundRect,
        Ellipse,
        Polygon,
        PolyPolyline,
        LineTo,
        MoveTo,
        SetPixel,
        TextOut,
        DrawText,
        FillRegion,
        Blit,
        StretchBlit,
        AlphaBlit,
        TransparentBlit,
        MaskBlit,
        FocusRect,
        Save,
        Restore,
        SetRop2
    };
    Op op {};
    Rect rect {};
    Rect source {};
    std::vector<Point> points;
    std::vector<int> counts;
    std::wstring text;
    int value = 0; // a mode, flags, raster operation or alpha
    Colour colour {};
    Pen pen {};
    Brush brush {};
    Font font {};
    BitmapPtr bitmap;
    BitmapPtr mask;
    Region region;

    std::string Describe() const;
};

} // namespace vx::ui
