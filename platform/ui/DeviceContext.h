#pragma once
// Device contexts. A device context draws on a bitmap (raster), on a PDF document (printer) or
// nowhere (a recording context); any of them can also record its commands, which stands in for
// metafiles and print previews and lets tests read what was drawn. Coordinates follow the
// original platform: logical units mapped through the window and viewport origins and extents,
// rectangles with exclusive right and bottom edges, lines that leave out their last pixel.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ui/DeviceInfo.h"
#include "ui/DrawCommand.h"
#include "ui/DrawingObjects.h"
#include "ui/Region.h"

typedef struct _cairo cairo_t;

namespace vx::ui {

constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;

constexpr UINT TA_LEFT = 0, TA_RIGHT = 2, TA_CENTER = 6, TA_TOP = 0, TA_BOTTOM = 8, TA_BASELINE = 24;

constexpr UINT ETO_OPAQUE = 0x0002;
constexpr UINT ETO_CLIPPED = 0x0004;

constexpr UINT DT_TOP = 0x0000, DT_LEFT = 0x0000, DT_CENTER = 0x0001, DT_RIGHT = 0x0002, DT_VCENTER = 0x0004,
               DT_BOTTOM = 0x0008, DT_WORDBREAK = 0x0010, DT_SINGLELINE = 0x0020, DT_EXPANDTABS = 0x0040,
               DT_NOCLIP = 0x0100, DT_CALCRECT = 0x0400, DT_NOPREFIX = 0x0800, DT_END_ELLIPSIS = 0x8000;

// Raster operations that blits understand.
constexpr DWORD SRCCOPY = 0x00CC0020;
constexpr DWORD SRCAND = 0x008800C6;
constexpr DWORD SRCPAINT = 0x00EE0086;
constexpr DWORD SRCINVERT = 0x00660046;
constexpr DWORD PATCOPY = 0x00F00021;
constexpr DWORD BLACKNESS = 0x00000042;
constexpr DWORD WHITENESS = 0x00FF0062;
constexpr DWORD DSTINVERT = 0x00550009;
// The brush where the source is black, the target where it is white (stamping through a mask).
constexpr DWORD ROP_PSDPXAX = 0x00B8074A;

// Mix modes of pens: R2_NOT inverts what the pen covers (drawing the same shape twice restores it).
constexpr int R2_NOT = 6, R2_COPYPEN = 13;

constexpr int BLACKONWHITE = 1, WHITEONBLACK = 2, COLORONCOLOR = 3, HALFTONE = 4;
constexpr int MM_TEXT = 1, MM_ANISOTROPIC = 8;

class DC {
public:
    // A raster context over a bitmap (device information from the screen unless given).
    explicit DC(BitmapPtr target, std::optional<DeviceCaps> caps = {});
    virtual ~DC();
    DC(const DC&) = delete;
    DC& operator=(const DC&) = delete;

    // A context that draws nowhere and records everything (a metafile stand-in). `caps` is the
    // device it stands for (a metafile is made for a reference device).
    static std::unique_ptr<DC> CreateRecording(Size extent, DeviceCaps caps = { DT_METAFILE, 32, 96, 96, {} });
    // A context drawing on what `cr` draws on (a print job's page), its device units mapped through
    // cr's present transformation.
    static std::unique_ptr<DC> OverCairo(cairo_t* cr, DeviceCaps caps, Size extent);
    // A memory context "compatible with" another (or the screen): no bitmap until one is selected.
    static std::unique_ptr<DC> CreateMemory(const DC* compatible = nullptr);

    // Starts keeping every command also on a drawing context (spy); Commands() reads them.
    void StartRecording();
    bool IsRecording() const { return mRecording; }
    const std::vector<DrawCommand>& Commands() const { return mCommands; }
    std::vector<std::string> DescribeCommands() const;
    // Replays recorded commands into `target` (as PlayEnhMetaFile does).
    static void Play(const std::vector<DrawCommand>& commands, DC& target);

    // The bitmap drawn on (null for recordings and printers). A memory context selects one.
    BitmapPtr GetBitmap() const { return mTarget; }
    BitmapPtr SelectBitmap(BitmapPtr bitmap); // returns the previous one
    bool HasTarget() const { return mCairo != nullptr; }

    int GetDeviceCaps(int index) const;
    const DeviceCaps& Caps() const { return mCaps; }
    void SetCaps(const DeviceCaps& caps) { mCaps = caps; }

    // State.
    Colour SetTextColor(Colour c);
    Colour GetTextColor() const { return mTextColour; }
    Colour SetBkColor(Colour c);
    Colour GetBkColor() const { return mBkColour; }
    int SetBkMode(int mode);
    UINT SetTextAlign(UINT align);
    Pen SelectPen(const Pen& pen);
    Brush SelectBrush(const Brush& brush);
    const Brush& GetBrush() const { return mBrush; }
    Font SelectFont(const Font& font);
    const Font& GetFont() const { return mFont; }
    Point SetBrushOrg(Point origin);
    int SetROP2(int mode);
    int SetStretchBltMode(int mode);
    int SaveDC();
    bool RestoreDC(int saved); // -1: the last one

    // Mapping: device = (logical - windowOrg) * viewportExt / windowExt + viewportOrg.
    int SetMapMode(int mode);
    Point SetWindowOrg(Point p);
    Point SetViewportOrg(Point p);
    Point GetViewportOrg() const { return mViewportOrg; }
    Size SetWindowExt(Size s);
    Size GetWindowExt() const { return mWindowExt; }
    Size SetViewportExt(Size s);
    Size GetViewportExt() const { return mViewportExt; }
    Point LogicalToDevice(Point p) const;

    // Clipping in device coordinates; an empty optional removes the clip.
    void SelectClipRegion(std::optional<Region> region);
    void IntersectClipRect(const Rect& logical);
    void ExcludeClipRect(const Rect& logical);
    std::optional<Region> GetClipRegion() const { return mClip; }

    // Drawing.
    void FillRect(const Rect& rect, const Brush& brush);
    void FillSolidRect(const Rect& rect, Colour colour) { FillRect(rect, Brush::Solid(colour)); }
    void FrameRect(const Rect& rect, const Brush& brush);
    bool PatBlt(const Rect& rect, DWORD rop);
    void Rectangle(const Rect& rect);
    void RoundRect(const Rect& rect, Size corner);
    void Ellipse(const Rect& rect);
    void Polygon(std::span<const Point> points);
    Point MoveTo(Point p);
    void LineTo(Point p);
    Point GetCurrentPosition() const { return mCurrent; }
    void Polyline(std::span<const Point> points);
    // Several polylines in one call; counts[i] points each.
    void PolyPolyline(std::span<const Point> points, std::span<const int> counts);
    void SetPixel(Point p, Colour c);
    Colour GetPixel(Point p) const; // CLR_INVALID outside
    void FillRegion(const Region& logical, const Brush& brush);
    void DrawFocusRect(const Rect& rect);

    // Text. `rect` may be null; ETO_OPAQUE fills it with the background colour first.
    void ExtTextOut(Point p, UINT options, const Rect* rect, const std::wstring& text);
    void TextOut(Point p, const std::wstring& text) { ExtTextOut(p, 0, nullptr, text); }
    // Returns the height of the text drawn; DT_CALCRECT only measures and adjusts `rect`.
    int DrawText(const std::wstring& text, Rect& rect, UINT format);
    Size GetTextExtent(const std::wstring& text) const;
    TextMetrics GetTextMetrics() const;

    // Blits from a bitmap (a source context's GetBitmap()). Source rectangles are in pixels.
    bool BitBlt(const Rect& dest, const BitmapPtr& source, Point sourceOrigin, DWORD rop = SRCCOPY);
    bool StretchBlt(const Rect& dest, const BitmapPtr& source, const Rect& sourceRect, DWORD rop = SRCCOPY);
    // Constant alpha (0-255) over the source's own per-pixel alpha when `perPixel`.
    bool AlphaBlend(
        const Rect& dest, const BitmapPtr& source, const Rect& sourceRect, int constantAlpha, bool perPixel);
    // Leaves out the source pixels of the key colour.
    bool TransparentBlt(const Rect& dest, const BitmapPtr& source, const Rect& sourceRect, Colour key);

    cairo_t* Cairo() const { return mCairo; }
    // Flushes drawing to the target (before pixels are read or a page is finished).
    void Flush();

protected:
    DC(); // a recording context
    void AttachSurface(cairo_surface_t* surface);
    void DetachSurface();
    void ApplyState(); // transform and clip into cairo
    DeviceCaps mCaps {};
    Size mExtent {}; // recordings and printers

private:
    struct Saved;
    void Record(DrawCommand command);
    void DrawCosmeticPolyline(std::span<const Point> points, bool closed);
    void SetSourceBrush(const Brush& brush);
    void FillPath(const Brush& brush);
    void StrokePath(bool cosmeticAsPixels);
    bool CanDraw() const { return mCairo != nullptr; }
    void PixelFill(const Region& deviceArea, const std::function<std::uint32_t(int, int, std::uint32_t)>& shade);
    Rect ToDevice(const Rect& logical) const;
    bool IsPlainTranslation() const;

    BitmapPtr mTarget;
    cairo_t* mCairo = nullptr;
    bool mRecording = false;
    std::vector<DrawCommand> mCommands;

    Colour mTextColour {};
    Colour mBkColour { 0xFFFFFF };
    int mBkMode = OPAQUE;
    UINT mTextAlign = TA_LEFT | TA_TOP;
    Pen mPen {};
    Brush mBrush = Brush::Solid({ 0xFFFFFF });
    Font mFont {};
    Point mBrushOrg {};
    int mStretchMode = BLACKONWHITE;
    int mRop2 = R2_COPYPEN;
    int mMapMode = MM_TEXT;
    Point mWindowOrg {}, mViewportOrg {};
    Size mWindowExt { 1, 1 }, mViewportExt { 1, 1 };
    Point mCurrent {};
    std::array<double, 6> mBase { 1, 0, 0, 1, 0, 0 }; // device units to the target's (cairo order)
    std::optional<Region> mClip;
    std::vector<std::shared_ptr<Saved>> mSaved;
};

constexpr std::uint32_t CLR_INVALID = 0xFFFFFFFF;

} // namespace vx::ui
