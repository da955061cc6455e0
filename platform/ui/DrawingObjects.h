#pragma once
// What a device context draws with: pens, brushes and logical fonts, and the metrics of a font.
#include <string>

#include "ui/Bitmap.h"

namespace vx::ui {

enum PenStyle : int { PS_SOLID = 0, PS_DASH = 1, PS_DOT = 2, PS_DASHDOT = 3, PS_NULL = 5, PS_ALTERNATE = 8 };
enum PenCap : int { PS_ENDCAP_ROUND = 0x000, PS_ENDCAP_SQUARE = 0x100, PS_ENDCAP_FLAT = 0x200 };

struct Pen {
    int style = PS_SOLID;
    int width = 0; // 0 or 1 with !geometric: a cosmetic one-pixel pen
    Colour colour {};
    bool geometric = false;
    int cap = PS_ENDCAP_ROUND;

    static Pen Solid(Colour c, int width = 0) { return { PS_SOLID, width, c, false, PS_ENDCAP_ROUND }; }
    static Pen Null() { return { PS_NULL, 0, {}, false, PS_ENDCAP_ROUND }; }
    bool IsCosmetic() const { return !geometric && width <= 1; }
    friend bool operator==(const Pen&, const Pen&) = default;
};

enum class BrushStyle { Solid, Null, Hatched, Pattern };
enum HatchStyle : int {
    HS_HORIZONTAL = 0,
    HS_VERTICAL = 1,
    HS_FDIAGONAL = 2,
    HS_BDIAGONAL = 3,
    HS_CROSS = 4,
    HS_DIAGCROSS = 5
};

struct Brush {
    BrushStyle style = BrushStyle::Solid;
    Colour colour {};
    int hatch = 0;
    BitmapPtr pattern; // a pattern brush tiles this bitmap from the brush origin

    static Brush Solid(Colour c) { return { BrushStyle::Solid, c, 0, nullptr }; }
    static Brush Null() { return { BrushStyle::Null, {}, 0, nullptr }; }
    static Brush Hatched(int hatch, Colour c) { return { BrushStyle::Hatched, c, hatch, nullptr }; }
    static Brush Pattern(BitmapPtr bitmap) { return { BrushStyle::Pattern, {}, 0, std::move(bitmap) }; }
    friend bool operator==(const Brush&, const Brush&) = default;
};

constexpr int FW_NORMAL = 400;
constexpr int FW_BOLD = 700;

// A logical font. Height < 0: the character (em) height in logical units; > 0: the cell height
// (ascent + descent); 0: a default of 13 pixels. Escapement in tenths of a degree, anticlockwise.
struct Font {
    std::wstring face = L"MS Shell Dlg 2";
    int height = 0;
    int width = 0;
    int escapement = 0;
    int orientation = 0;
    int weight = FW_NORMAL;
    bool italic = false;
    bool underline = false;
    int charSet = 1;
    int outPrecision = 0;
    int clipPrecision = 0;
    int quality = 0;
    int pitchAndFamily = 0;
    static Font OfHeight(int height, int weight = FW_NORMAL)
    {
        Font f;
        f.height = height;
        f.weight = weight;
        return f;
    }
    friend bool operator==(const Font&, const Font&) = default;
};

// The font family that draws a face name here (the dialog and GUI faces map onto DejaVu Sans).
std::string FontFamilyFor(const std::wstring& face);

struct TextMetrics {
    int height = 0; // ascent + descent
    int ascent = 0;
    int descent = 0;
    int internalLeading = 0;
    int externalLeading = 0;
    int aveCharWidth = 0;
    int maxCharWidth = 0;
};

} // namespace vx::ui
