// Device contexts: the drawing state (colours, pen, brush, font, mapping and clip), lines and
// shapes, text laid out with pango, and blits, drawn through cairo and recorded on request.
#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <utility>

#include "text/Unicode.h"
#include "ui/DeviceContext.h"
#include "ui/PixelValues.h"

// Commands are built with designated initialisers naming only the fields they use; the others
// keep their defaults on purpose.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace vx::ui {

// Snapshot of the drawing state that SaveDC pushes and RestoreDC copies back; the current pen
// position and the attached bitmap are not part of it. SaveDC fills it with positional aggregate
// initialisation, so the field order here must match the order of the values listed there, or the
// values land in the wrong members.
struct DC::Saved {
    Colour textColour, bkColour;
    int bkMode;
    UINT textAlign;
    Pen pen;
    Brush brush;
    Font font;
    Point brushOrg;
    int stretchMode, mapMode;
    Point windowOrg, viewportOrg;
    Size windowExt, viewportExt;
    std::optional<Region> clip;
    int rop2 = R2_COPYPEN;
};

DC::DC()
{
    // Starts with no cairo context and with recording on; the factories below set caps and extent,
    // and OverCairo turns recording back off.
    mRecording = true;
}

// Without explicit caps the screen caps are used. A null target leaves mCairo unset, so nothing is
// painted until SelectBitmap attaches a bitmap.
DC::DC(BitmapPtr target, std::optional<DeviceCaps> caps)
    : mCaps(caps ? *caps : GetScreenCaps())
{
    if (target) {
        mTarget = std::move(target);
        AttachSurface(mTarget->Surface());
    }
}

DC::~DC()
{
    // Only the cairo context is destroyed here; the target bitmap is held by the mTarget pointer.
    DetachSurface();
}

// The extent matters to GetDeviceCaps, which falls back to it when the caps give no resolution and
// there is no target bitmap.
std::unique_ptr<DC> DC::CreateRecording(Size extent, DeviceCaps caps)
{
    std::unique_ptr<DC> dc(new DC());
    dc->mCaps = caps;
    dc->mExtent = extent;
    return dc;
}

// Wraps an existing cairo context. Its current matrix is copied into mBase so ApplyState resets to
// it instead of to identity. Drawing then goes through a fresh context on the same target surface;
// cr itself is not kept, and its clip and source do not carry over.
std::unique_ptr<DC> DC::OverCairo(cairo_t* cr, DeviceCaps caps, Size extent)
{
    std::unique_ptr<DC> dc(new DC());
    dc->mRecording = false;
    dc->mCaps = caps;
    dc->mExtent = extent;
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    dc->mBase = { m.xx, m.yx, m.xy, m.yy, m.x0, m.y0 };
    dc->AttachSurface(cairo_get_target(cr));
    return dc;
}

std::unique_ptr<DC> DC::CreateMemory(const DC* compatible)
{
    // Builds a memory DC with no bitmap. It takes the caps of the compatible DC when one is given,
    // else the screen caps.
    return std::make_unique<DC>(nullptr, compatible ? compatible->mCaps : GetScreenCaps());
}

void DC::AttachSurface(cairo_surface_t* surface)
{
    // Any previous context is destroyed first. A new cairo_t starts with an identity matrix and no
    // clip, so ApplyState must rebuild the mapping and clip on it.
    DetachSurface();
    mCairo = cairo_create(surface);
    ApplyState();
}

void DC::DetachSurface()
{
    if (mCairo) {
        cairo_destroy(mCairo);
        mCairo = nullptr;
    }
}

BitmapPtr DC::SelectBitmap(BitmapPtr bitmap)
{
    // The flush comes before the swap so that pending cairo drawing reaches the old bitmap's
    // pixels. A null bitmap detaches the context. The previous bitmap is returned so the caller
    // can select it back.
    BitmapPtr previous = mTarget;
    Flush();
    mTarget = std::move(bitmap);
    if (mTarget)
        AttachSurface(mTarget->Surface());
    else
        DetachSurface();
    return previous;
}

void DC::Flush()
{
    // Called before pixels are read or written directly (PixelFill, exact cosmetic lines,
    // GetPixel), so cairo's queued drawing and direct pixel access happen in call order.
    if (mCairo)
        cairo_surface_flush(cairo_get_target(mCairo));
}

void DC::StartRecording()
{
    mRecording = true;
}

std::vector<std::string> DC::DescribeCommands() const
{
    // One string per recorded command, in the order the commands were recorded.
    std::vector<std::string> out;
    for (const DrawCommand& c : mCommands)
        out.push_back(c.Describe());
    return out;
}

void DC::Record(DrawCommand command)
{
    // Drawing and state methods call this before checking whether they can paint, so a DC without
    // a surface still captures every call while recording is on.
    if (mRecording)
        mCommands.push_back(std::move(command));
}

int DC::GetDeviceCaps(int index) const
{
    // Resolution comes from the caps, then from the target bitmap's size, then from the extent.
    Size res = mCaps.resolution;
    if (res.cx == 0 && mTarget)
        res = mTarget->GetSize();
    if (res.cx == 0)
        res = mExtent;
    switch (index) {
    case TECHNOLOGY:
        return mCaps.technology;
    case BITSPIXEL:
        return mCaps.bitsPerPixel;
    case PLANES:
        return 1;
    case LOGPIXELSX:
        return mCaps.dpiX;
    case LOGPIXELSY:
        return mCaps.dpiY;
    case HORZRES:
    case PHYSICALWIDTH:
        return res.cx;
    case VERTRES:
    case PHYSICALHEIGHT:
        return res.cy;
    case HORZSIZE:
        // Converts pixels to millimetres at 25.4 mm per inch, for example MulDiv(1920, 254, 960) =
        // 508 at 96 dpi. A zero dpi returns 0 instead of dividing by zero.
        return mCaps.dpiX ? MulDiv(res.cx, 254, mCaps.dpiX * 10) : 0;
    case VERTSIZE:
        return mCaps.dpiY ? MulDiv(res.cy, 254, mCaps.dpiY * 10) : 0;
    case RASTERCAPS:
        return mCaps.technology == DT_PLOTTER ? 0 : 0x0001 | 0x0008 | 0x0800; // bitblt, bitmap64, stretchblt
    default:
        return 0;
    }
}

// State ---------------------------------------------------------------------------------------

Colour DC::SetTextColor(Colour c)
{
    // The colour and mode setters only store the value and record it. Nothing reaches cairo until
    // a draw call reads the state, so ApplyState is not needed here.
    Record({ .op = DrawCommand::Op::SetTextColour, .colour = c });
    return std::exchange(mTextColour, c);
}

Colour DC::SetBkColor(Colour c)
{
    Record({ .op = DrawCommand::Op::SetBkColour, .colour = c });
    return std::exchange(mBkColour, c);
}

int DC::SetBkMode(int mode)
{
    // A mode other than the two is refused with 0, and nothing is recorded or changed.
    if (mode != TRANSPARENT && mode != OPAQUE)
        return 0;
    Record({ .op = DrawCommand::Op::SetBkMode, .value = mode });
    return std::exchange(mBkMode, mode);
}

UINT DC::SetTextAlign(UINT align)
{
    Record({ .op = DrawCommand::Op::SetTextAlign, .value = int(align) });
    return std::exchange(mTextAlign, align);
}

Pen DC::SelectPen(const Pen& pen)
{
    // Pen, brush and font are copied by value. The previous one is returned so the caller can
    // select it back.
    Record({ .op = DrawCommand::Op::SelectPen, .pen = pen });
    return std::exchange(mPen, pen);
}

Brush DC::SelectBrush(const Brush& brush)
{
    Record({ .op = DrawCommand::Op::SelectBrush, .brush = brush });
    return std::exchange(mBrush, brush);
}

Font DC::SelectFont(const Font& font)
{
    Record({ .op = DrawCommand::Op::SelectFont, .font = font });
    return std::exchange(mFont, font);
}

Point DC::SetBrushOrg(Point origin)
{
    Record({ .op = DrawCommand::Op::SetBrushOrg, .points = { origin } });
    return std::exchange(mBrushOrg, origin);
}

int DC::SetStretchBltMode(int mode)
{
    Record({ .op = DrawCommand::Op::SetStretchMode, .value = mode });
    return std::exchange(mStretchMode, mode);
}

int DC::SetROP2(int mode)
{
    Record({ .op = DrawCommand::Op::SetRop2, .value = mode });
    return std::exchange(mRop2, mode);
}

int DC::SaveDC()
{
    Record({ .op = DrawCommand::Op::Save });
    // Pushes a full copy of the state. The returned depth is the 1-based index RestoreDC accepts.
    mSaved.push_back(std::make_shared<Saved>(Saved { mTextColour, mBkColour, mBkMode, mTextAlign, mPen, mBrush, mFont,
        mBrushOrg, mStretchMode, mMapMode, mWindowOrg, mViewportOrg, mWindowExt, mViewportExt, mClip, mRop2 }));
    return static_cast<int>(mSaved.size());
}

bool DC::RestoreDC(int saved)
{
    // Negative values count back from the top. With 3 saves, -1 gives 3+1-1 = 3 and -3 gives 1.
    if (saved < 0)
        saved = static_cast<int>(mSaved.size()) + 1 + saved;
    // Out-of-range indices return false without recording anything.
    if (saved < 1 || saved > static_cast<int>(mSaved.size()))
        return false;
    Record({ .op = DrawCommand::Op::Restore, .value = saved });
    // The state is copied out before the resize, because the resize drops this entry and every
    // entry above it. Restoring save n leaves n-1 saves.
    const Saved s = *mSaved[std::size_t(saved - 1)];
    mSaved.resize(std::size_t(saved - 1));
    mTextColour = s.textColour;
    mBkColour = s.bkColour;
    mBkMode = s.bkMode;
    mTextAlign = s.textAlign;
    mPen = s.pen;
    mBrush = s.brush;
    mFont = s.font;
    mBrushOrg = s.brushOrg;
    mStretchMode = s.stretchMode;
    mRop2 = s.rop2;
    mMapMode = s.mapMode;
    mWindowOrg = s.windowOrg;
    mViewportOrg = s.viewportOrg;
    mWindowExt = s.windowExt;
    mViewportExt = s.viewportExt;
    mClip = s.clip;
    // Mapping and clip are among the restored fields, so the cairo matrix and clip are rebuilt to
    // match.
    ApplyState();
    return true;
}

int DC::SetMapMode(int mode)
{
    // Unlike the origin and extent setters, this records no command. MM_TEXT resets both extents
    // to 1:1, which makes the mapping a pure translation; other modes keep the current extents.
    const int previous = mMapMode;
    mMapMode = mode;
    if (mode == MM_TEXT) {
        mWindowExt = mViewportExt = { 1, 1 };
    }
    ApplyState();
    return previous;
}

Point DC::SetWindowOrg(Point p)
{
    Record({ .op = DrawCommand::Op::SetWindowOrg, .points = { p } });
    const Point previous = std::exchange(mWindowOrg, p);
    ApplyState();
    return previous;
}

Point DC::SetViewportOrg(Point p)
{
    Record({ .op = DrawCommand::Op::SetViewportOrg, .points = { p } });
    const Point previous = std::exchange(mViewportOrg, p);
    ApplyState();
    return previous;
}

Size DC::SetWindowExt(Size s)
{
    // Extents are accepted only in MM_ANISOTROPIC. A zero component is refused because
    // LogicalToDevice and ApplyState divide by the window extent. On refusal the current extent is
    // returned unchanged.
    if (mMapMode != MM_ANISOTROPIC || s.cx == 0 || s.cy == 0)
        return mWindowExt;
    Record({ .op = DrawCommand::Op::SetWindowExt, .points = { { s.cx, s.cy } } });
    const Size previous = std::exchange(mWindowExt, s);
    ApplyState();
    return previous;
}

Size DC::SetViewportExt(Size s)
{
    if (mMapMode != MM_ANISOTROPIC || s.cx == 0 || s.cy == 0)
        return mViewportExt;
    Record({ .op = DrawCommand::Op::SetViewportExt, .points = { { s.cx, s.cy } } });
    const Size previous = std::exchange(mViewportExt, s);
    ApplyState();
    return previous;
}

bool DC::IsPlainTranslation() const
{
    // When the extents are equal the mapping is a pure translation, with one logical unit per
    // device pixel. The exact-pixel cosmetic line path depends on this.
    return mWindowExt.cx == mViewportExt.cx && mWindowExt.cy == mViewportExt.cy;
}

Point DC::LogicalToDevice(Point p) const
{
    // Per axis, device = (logical - windowOrg) * viewportExt / windowExt + viewportOrg. With
    // windowOrg 10, viewportExt 200, windowExt 100 and viewportOrg 5, x = 30 maps to 20*200/100 +
    // 5 = 45.
    return { MulDiv(p.x - mWindowOrg.x, mViewportExt.cx, mWindowExt.cx) + mViewportOrg.x,
        MulDiv(p.y - mWindowOrg.y, mViewportExt.cy, mWindowExt.cy) + mViewportOrg.y };
}

Rect DC::ToDevice(const Rect& logical) const
{
    const Point a = LogicalToDevice(logical.TopLeft()), b = LogicalToDevice({ logical.right, logical.bottom });
    // The result is normalised because negative extents flip an axis, and the mapped corners can
    // then come out swapped.
    return { std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y) };
}

void DC::ApplyState()
{
    if (!mCairo)
        return;
    // Everything is rebuilt from scratch each time, so the order of earlier calls does not matter.
    cairo_reset_clip(mCairo);
    cairo_matrix_t base;
    cairo_matrix_init(&base, mBase[0], mBase[1], mBase[2], mBase[3], mBase[4], mBase[5]);
    cairo_set_matrix(mCairo, &base);
    // The clip is applied while only the base matrix is set, so the region's rectangles are in
    // device pixels.
    if (mClip) {
        for (const Rect& r : mClip->Rects())
            cairo_rectangle(mCairo, r.left, r.top, r.Width(), r.Height());
        // A selected but empty region still gets a zero-size rectangle, so the clip covers no area
        // and nothing draws.
        if (mClip->IsEmpty())
            cairo_rectangle(mCairo, 0, 0, 0, 0);
        cairo_clip(mCairo);
    }
    // The transforms mirror LogicalToDevice: subtract the window origin, scale by viewport/window,
    // then add the viewport origin.
    cairo_translate(mCairo, mViewportOrg.x, mViewportOrg.y);
    cairo_scale(mCairo, double(mViewportExt.cx) / mWindowExt.cx, double(mViewportExt.cy) / mWindowExt.cy);
    cairo_translate(mCairo, -mWindowOrg.x, -mWindowOrg.y);
    // Antialiasing is off so shape edges land on whole pixels.
    cairo_set_antialias(mCairo, CAIRO_ANTIALIAS_NONE);
}

void DC::SelectClipRegion(std::optional<Region> region)
{
    // An empty optional removes clipping. The value field records whether a region was given,
    // since an empty region and no clip are different states.
    Record({ .op = DrawCommand::Op::SetClip, .value = region ? 1 : 0, .region = region ? *region : Region() });
    mClip = std::move(region);
    ApplyState();
}

void DC::IntersectClipRect(const Rect& logical)
{
    // The logical rectangle is mapped to device pixels. With no current clip, the rectangle alone
    // becomes the clip.
    const Region area(ToDevice(logical));
    SelectClipRegion(mClip ? Region::Combine(*mClip, area, RegionOp::And) : area);
}

void DC::ExcludeClipRect(const Rect& logical)
{
    // With no clip, the region starts from a rectangle running from -kMaxBitmapSide to
    // 4*kMaxBitmapSide, large enough to cover any bitmap, and the excluded area is cut from it.
    Region base
        = mClip ? *mClip : Region(Rect { -kMaxBitmapSide, -kMaxBitmapSide, 4 * kMaxBitmapSide, 4 * kMaxBitmapSide });
    SelectClipRegion(Region::Combine(base, Region(ToDevice(logical)), RegionOp::Diff));
}

// Painting helpers ------------------------------------------------------------------------------

namespace {

void SetColour(cairo_t* cr, Colour c)
{
    // Cairo takes 0 to 1 components; alpha is always fully opaque.
    cairo_set_source_rgb(cr, c.Red() / 255.0, c.Green() / 255.0, c.Blue() / 255.0);
}

// An 8 x 8 tile of a hatch style, transparent between the lines.
cairo_surface_t* HatchTile(int hatch, Colour c)
{
    // Pixels on a line get the opaque ink and all other pixels are zero, which is fully
    // transparent in ARGB32. The mark_dirty call tells cairo about the direct writes. The caller
    // owns the returned surface.
    cairo_surface_t* tile = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
    unsigned char* data = cairo_image_surface_get_data(tile);
    const int stride = cairo_image_surface_get_stride(tile);
    const std::uint32_t ink = OpaqueArgb(c);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            bool on = false;
            switch (hatch) {
            case HS_HORIZONTAL:
                on = y == 7;
                break;
            case HS_VERTICAL:
                on = x == 7;
                break;
            case HS_FDIAGONAL:
                on = x == y;
                break;
            case HS_BDIAGONAL:
                on = x == 7 - y;
                break;
            case HS_CROSS:
                on = x == 7 || y == 7;
                break;
            case HS_DIAGCROSS:
                on = x == y || x == 7 - y;
                break;
            default:
                break;
            }
            const std::uint32_t v = on ? ink : 0;
            std::memcpy(data + y * stride + 4 * x, &v, 4);
        }
    cairo_surface_mark_dirty(tile);
    return tile;
}

} // namespace

void DC::SetSourceBrush(const Brush& brush)
{
    // Solid and Null styles both set a plain colour; FillPath keeps Null brushes from reaching the
    // fill.
    switch (brush.style) {
    case BrushStyle::Solid:
    case BrushStyle::Null:
        SetColour(mCairo, brush.colour);
        break;
    case BrushStyle::Hatched:
    case BrushStyle::Pattern: {
        // A hatch builds a new tile, while a pattern adds a reference to the brush bitmap's
        // surface. Either way the cairo_surface_destroy below releases only this function's hold,
        // and the cairo pattern keeps the surface alive.
        cairo_surface_t* tile = brush.style == BrushStyle::Hatched ? HatchTile(brush.hatch, brush.colour)
                                                                   : cairo_surface_reference(brush.pattern->Surface());
        cairo_pattern_t* pattern = cairo_pattern_create_for_surface(tile);
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
        cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
        // The brush origin is in device pixels; the pattern matrix maps user space to the tile.
        cairo_matrix_t matrix;
        cairo_get_matrix(mCairo, &matrix);
        cairo_matrix_translate(&matrix, 0, 0);
        cairo_matrix_t toTile;
        // The pattern matrix is the current matrix followed by a shift of minus the brush origin.
        // User space therefore goes to device pixels, then to tile coordinates, so tiles line up
        // on device pixels offset by the brush origin whatever the mapping.
        cairo_matrix_init_translate(&toTile, -mBrushOrg.x, -mBrushOrg.y);
        cairo_matrix_multiply(&toTile, &matrix, &toTile);
        cairo_pattern_set_matrix(pattern, &toTile);
        cairo_surface_destroy(tile);
        // This fills the caller's already-built path with the background colour before the hatch
        // source is set. fill_preserve keeps that path for the caller's own cairo_fill of the
        // hatch.
        if (brush.style == BrushStyle::Hatched && mBkMode == OPAQUE) {
            // The gaps between the hatch lines take the background colour.
            cairo_save(mCairo);
            SetColour(mCairo, mBkColour);
            cairo_fill_preserve(mCairo);
            cairo_restore(mCairo);
        }
        cairo_set_source(mCairo, pattern);
        cairo_pattern_destroy(pattern);
        break;
    }
    }
}

void DC::FillPath(const Brush& brush)
{
    // The path is cleared even when nothing is filled, so the next shape does not inherit it.
    if (brush.style == BrushStyle::Null || (brush.style == BrushStyle::Pattern && !brush.pattern)) {
        cairo_new_path(mCairo);
        return;
    }
    SetSourceBrush(brush);
    cairo_fill(mCairo);
}

void DC::FillRect(const Rect& rect, const Brush& brush)
{
    Record({ .op = DrawCommand::Op::FillRect, .rect = rect, .brush = brush });
    // The rectangle is in logical units and goes through the cairo matrix. An empty rectangle is
    // still recorded, but draws nothing.
    if (!CanDraw() || rect.IsEmpty())
        return;
    cairo_rectangle(mCairo, rect.left, rect.top, rect.Width(), rect.Height());
    FillPath(brush);
}

void DC::FrameRect(const Rect& rect, const Brush& brush)
{
    Record({ .op = DrawCommand::Op::FrameRect, .rect = rect, .brush = brush });
    if (!CanDraw() || rect.IsEmpty())
        return;
    // One logical unit wide, inside the rectangle.
    cairo_rectangle(mCairo, rect.left, rect.top, rect.Width(), rect.Height());
    // With the even-odd rule, the inner rectangle cancels the outer one and leaves a one-unit
    // ring. A 10x6 rectangle gets an 8x4 hole. At a width or height of 2 or less, the inner width
    // or height is 0, so the whole rectangle is filled.
    cairo_rectangle(mCairo, rect.left + 1, rect.top + 1, std::max(0, rect.Width() - 2), std::max(0, rect.Height() - 2));
    cairo_set_fill_rule(mCairo, CAIRO_FILL_RULE_EVEN_ODD);
    FillPath(brush);
    // The fill rule persists in the cairo context, so it is put back to winding for later fills.
    cairo_set_fill_rule(mCairo, CAIRO_FILL_RULE_WINDING);
}

void DC::PixelFill(const Region& deviceArea, const std::function<std::uint32_t(int, int, std::uint32_t)>& shade)
{
    // Works on device pixels of a bitmap target and bypasses cairo entirely, so the mapping, ROP2
    // and antialiasing play no part. The area is cut to the bitmap bounds and the clip. shade gets
    // x, y and the current ARGB value and returns the new value.
    if (!mTarget)
        return;
    Flush();
    Region area = Region::Combine(deviceArea, Region(Rect::FromPointSize({}, mTarget->GetSize())), RegionOp::And);
    if (mClip)
        area = Region::Combine(area, *mClip, RegionOp::And);
    for (const Rect& r : area.Rects())
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                mTarget->SetArgb(x, y, shade(x, y, mTarget->Argb(x, y)));
    // Tells cairo that the surface changed behind its back, so later cairo drawing reads the new
    // pixels.
    mTarget->MarkDirty();
}

bool DC::PatBlt(const Rect& rect, DWORD rop)
{
    Record({ .op = DrawCommand::Op::PatBlt, .rect = rect, .value = int(rop) });
    if (!CanDraw() || rect.IsEmpty())
        return true;
    // Only these four raster operations are handled; any other returns false after recording.
    switch (rop) {
    case PATCOPY:
        cairo_rectangle(mCairo, rect.left, rect.top, rect.Width(), rect.Height());
        // PATCOPY paints with the selected brush, including hatches and patterns.
        FillPath(mBrush);
        return true;
    case BLACKNESS:
    case WHITENESS:
        cairo_rectangle(mCairo, rect.left, rect.top, rect.Width(), rect.Height());
        SetColour(mCairo, rop == BLACKNESS ? Colour {} : Colour { 0xFFFFFF });
        cairo_fill(mCairo);
        return true;
    case DSTINVERT:
        if (!mTarget)
            return false;
        // DSTINVERT flips the RGB bits and keeps alpha. It needs a bitmap target because it reads
        // the pixels back.
        PixelFill(
            Region(ToDevice(rect)), [](int, int, std::uint32_t v) { return (v & 0xFF000000u) | (~v & 0x00FFFFFFu); });
        return true;
    default:
        return false;
    }
}

// Lines ---------------------------------------------------------------------------------------

namespace {

// The pixels a cosmetic pen draws for one segment, leaving out the end point (Bresenham).
template <class F> void Bresenham(Point a, Point b, F plot)
{
    int x = a.x, y = a.y;
    // dy is stored negative, so err = dx + dy tracks the error term. Each step moves x, y or both.
    // For (0,0) to (3,1) it plots (0,0), (1,0) and (2,1), then stops at the end point. Leaving out
    // the end point stops joined segments from plotting a shared vertex twice. Equal points plot
    // nothing.
    const int dx = std::abs(b.x - a.x), dy = -std::abs(b.y - a.y);
    const int sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
    int err = dx + dy;
    while (!(x == b.x && y == b.y)) {
        plot(x, y);
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

bool StyleOn(int style, int index)
{
    // index counts plotted pixels. Dash is 18 on and 6 off; dot is 3 on and 3 off; dash-dot is 9
    // on, 3 off, 3 on, 3 off; alternate switches every pixel. These are the same proportions
    // StrokePath uses at width 1.
    switch (style) {
    case PS_DASH:
        return index % 24 < 18;
    case PS_DOT:
        return index % 6 < 3;
    case PS_DASHDOT:
        return index % 18 < 9 || (index % 18 >= 12 && index % 18 < 15);
    case PS_ALTERNATE:
        return index % 2 == 0;
    default:
        return true;
    }
}

} // namespace

void DC::DrawCosmeticPolyline(std::span<const Point> points, bool closed)
{
    if (!CanDraw() || mPen.style == PS_NULL || points.size() < 2)
        return;
    // The exact path runs Bresenham in logical units and maps each pixel to device space. This is
    // one-to-one only because the mapping is a pure translation, so wider scales go through cairo
    // instead.
    if (mTarget && IsPlainTranslation()) {
        // Exact pixels, as the original platform draws one-pixel lines.
        Flush();
        const Rect bounds = Rect::FromPointSize({}, mTarget->GetSize());
        const std::uint32_t ink = OpaqueArgb(mPen.colour);
        // index is shared across all segments, so the dash pattern continues around corners
        // instead of restarting. Pixels outside the bitmap or the clip still advance it.
        int index = 0;
        auto plot = [&](int x, int y) {
            const bool on = StyleOn(mPen.style, index++);
            const Point d = LogicalToDevice({ x, y });
            if (!bounds.Contains(d) || (mClip && !mClip->Contains(d)))
                return;
            // With R2_NOT, an "on" pixel takes the RGB complement of the pixel under it. "Off"
            // pixels get the background colour only in OPAQUE mode, and never for PS_ALTERNATE.
            if (on && mRop2 == R2_NOT)
                mTarget->SetArgb(d.x, d.y, OpaqueArgb(Colour { ~mTarget->Pixel(d.x, d.y).value & 0xFFFFFF }));
            else if (on)
                mTarget->SetArgb(d.x, d.y, ink);
            else if (mBkMode == OPAQUE && mPen.style != PS_ALTERNATE)
                mTarget->SetArgb(d.x, d.y, OpaqueArgb(mBkColour));
        };
        for (std::size_t i = 0; i + 1 < points.size(); ++i)
            Bresenham(points[i], points[i + 1], plot);
        if (closed)
            Bresenham(points.back(), points.front(), plot);
        mTarget->MarkDirty();
        return;
    }
    cairo_new_path(mCairo);
    // The 0.5 offsets put the path through pixel centres, so a one-unit stroke covers a single row
    // or column of pixels instead of straddling two.
    cairo_move_to(mCairo, points[0].x + 0.5, points[0].y + 0.5);
    for (std::size_t i = 1; i < points.size(); ++i)
        cairo_line_to(mCairo, points[i].x + 0.5, points[i].y + 0.5);
    if (closed)
        cairo_close_path(mCairo);
    StrokePath(false);
}

void DC::StrokePath(bool)
{
    if (mPen.style == PS_NULL) {
        cairo_new_path(mCairo);
        return;
    }
    // Inverting: white subtracted from what lies under the pen gives its complement.
    const bool invert = mRop2 == R2_NOT;
    if (invert) {
        cairo_set_operator(mCairo, CAIRO_OPERATOR_DIFFERENCE);
        cairo_set_source_rgb(mCairo, 1, 1, 1);
    } else {
        SetColour(mCairo, mPen.colour);
    }
    // A zero-width pen is stroked one unit wide.
    cairo_set_line_width(mCairo, std::max(1, mPen.width));
    cairo_set_line_cap(mCairo,
        mPen.cap == PS_ENDCAP_FLAT         ? CAIRO_LINE_CAP_BUTT
            : mPen.cap == PS_ENDCAP_SQUARE ? CAIRO_LINE_CAP_SQUARE
                                           : CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(mCairo, CAIRO_LINE_JOIN_ROUND);
    if (mPen.style != PS_SOLID) {
        // Dash lengths scale with the pen width. At width 2 a dash is 36 on and 12 off.
        const double w = std::max(1, mPen.width);
        std::vector<double> dashes;
        switch (mPen.style) {
        case PS_DASH:
            dashes = { 18 * w, 6 * w };
            break;
        case PS_DOT:
            dashes = { 3 * w, 3 * w };
            break;
        case PS_DASHDOT:
            dashes = { 9 * w, 3 * w, 3 * w, 3 * w };
            break;
        default:
            dashes = { w, w };
            break;
        }
        cairo_set_dash(mCairo, dashes.data(), int(dashes.size()), 0);
    }
    cairo_stroke(mCairo);
    // The dash and the operator persist in the cairo context, so they are reset to keep them out
    // of later fills and strokes.
    cairo_set_dash(mCairo, nullptr, 0, 0);
    if (invert)
        cairo_set_operator(mCairo, CAIRO_OPERATOR_OVER);
}

Point DC::MoveTo(Point p)
{
    Record({ .op = DrawCommand::Op::MoveTo, .points = { p } });
    // Only moves the current position; nothing is drawn.
    return std::exchange(mCurrent, p);
}

void DC::LineTo(Point p)
{
    Record({ .op = DrawCommand::Op::LineTo, .points = { p } });
    // The current position moves even when nothing can be drawn, so the next LineTo starts from p.
    const Point from = std::exchange(mCurrent, p);
    if (!CanDraw())
        return;
    // A cosmetic pen draws exact pixels without the end point, so consecutive LineTo calls do not
    // double-plot their shared vertex.
    if (mPen.IsCosmetic()) {
        const Point line[] = { from, p };
        DrawCosmeticPolyline(line, false);
        return;
    }
    cairo_new_path(mCairo);
    cairo_move_to(mCairo, from.x + 0.5, from.y + 0.5);
    cairo_line_to(mCairo, p.x + 0.5, p.y + 0.5);
    StrokePath(false);
}

void DC::Polyline(std::span<const Point> points)
{
    // A single polyline is a PolyPolyline with one count covering all the points.
    const int count[] = { static_cast<int>(points.size()) };
    PolyPolyline(points, count);
}

void DC::PolyPolyline(std::span<const Point> points, std::span<const int> counts)
{
    Record({ .op = DrawCommand::Op::PolyPolyline,
        .points = { points.begin(), points.end() },
        .counts = { counts.begin(), counts.end() } });
    if (!CanDraw())
        return;
    std::size_t at = 0;
    // Counts take points in order. Five points with counts {2, 3} give [0,1] and [2,3,4]. A
    // negative count or a count that runs past the points stops processing, and any parts already
    // drawn stay. Parts of fewer than two points are skipped.
    for (int n : counts) {
        if (n < 0 || at + std::size_t(n) > points.size())
            return;
        const auto part = points.subspan(at, std::size_t(n));
        at += std::size_t(n);
        if (part.size() < 2)
            continue;
        if (mPen.IsCosmetic()) {
            DrawCosmeticPolyline(part, false);
            continue;
        }
        // Each part gets its own path and stroke, so separate parts are never joined.
        cairo_new_path(mCairo);
        cairo_move_to(mCairo, part[0].x + 0.5, part[0].y + 0.5);
        for (std::size_t i = 1; i < part.size(); ++i)
            cairo_line_to(mCairo, part[i].x + 0.5, part[i].y + 0.5);
        StrokePath(false);
    }
}

// Shapes: the interior takes the brush, the outline the pen, drawn inside the rectangle.
void DC::Rectangle(const Rect& rect)
{
    Record({ .op = DrawCommand::Op::Rectangle, .rect = rect });
    if (!CanDraw() || rect.IsEmpty())
        return;
    // When there is a pen, the fill shrinks by one unit on each side so it does not overlap the
    // outline. (0,0,10,10) fills (1,1,9,9), and the outline passes through (0,0), (9,0), (9,9) and
    // (0,9).
    const bool outline = mPen.style != PS_NULL;
    const Rect inner = outline ? rect.Inflate(-1, -1) : rect;
    if (!inner.IsEmpty()) {
        cairo_rectangle(mCairo, inner.left, inner.top, inner.Width(), inner.Height());
        FillPath(mBrush);
    }
    if (!outline)
        return;
    const Point corners[] = { { rect.left, rect.top }, { rect.right - 1, rect.top },
        { rect.right - 1, rect.bottom - 1 }, { rect.left, rect.bottom - 1 } };
    if (mPen.IsCosmetic()) {
        DrawCosmeticPolyline(corners, true);
        // A 1x1 rectangle has four identical corners, and Bresenham plots nothing between equal
        // points, so the pixel is set here. SetPixel also records its own command.
        if (rect.Width() == 1 || rect.Height() == 1)
            SetPixel({ rect.right - 1, rect.bottom - 1 }, mPen.colour);
        return;
    }
    // The stroke is centred half the pen width inside the edges, so the whole pen lies within the
    // rectangle.
    const double w = mPen.width;
    cairo_rectangle(mCairo, rect.left + w / 2, rect.top + w / 2, rect.Width() - w, rect.Height() - w);
    StrokePath(false);
}

void DC::RoundRect(const Rect& rect, Size corner)
{
    Record({ .op = DrawCommand::Op::RoundRect, .rect = rect, .points = { { corner.cx, corner.cy } } });
    if (!CanDraw() || rect.IsEmpty())
        return;
    // corner gives the full size of the corner ellipse: it is clamped to the rectangle and halved
    // to get radii. A zero radius falls back to a plain rectangle.
    const double rx = std::min(corner.cx, rect.Width()) / 2.0, ry = std::min(corner.cy, rect.Height()) / 2.0;
    // The edges are pulled in by half a unit to pixel centres, so l to r spans Width - 1.
    const double l = rect.left + 0.5, t = rect.top + 0.5, r = rect.right - 0.5, b = rect.bottom - 0.5;
    cairo_new_path(mCairo);
    if (rx <= 0 || ry <= 0) {
        cairo_rectangle(mCairo, l, t, r - l, b - t);
    } else {
        // Each arc is added under a scaled matrix to make it elliptical. save and restore undo the
        // scale once the path is stored, so the line width is not scaled. The arcs run top-right,
        // bottom-right, bottom-left, then top-left, and cairo joins them with straight edges.
        auto corner_arc = [&](double cx, double cy, double a0) {
            cairo_save(mCairo);
            cairo_translate(mCairo, cx, cy);
            cairo_scale(mCairo, rx, ry);
            cairo_arc(mCairo, 0, 0, 1, a0, a0 + M_PI / 2);
            cairo_restore(mCairo);
        };
        corner_arc(r - rx, t + ry, -M_PI / 2);
        corner_arc(r - rx, b - ry, 0);
        corner_arc(l + rx, b - ry, M_PI / 2);
        corner_arc(l + rx, t + ry, M_PI);
        cairo_close_path(mCairo);
    }
    // cairo_fill consumes the path, and FillPath clears it for a Null brush, so a copy is appended
    // back for the stroke.
    cairo_path_t* path = cairo_copy_path(mCairo);
    FillPath(mBrush);
    cairo_append_path(mCairo, path);
    cairo_path_destroy(path);
    StrokePath(false);
}

void DC::Ellipse(const Rect& rect)
{
    Record({ .op = DrawCommand::Op::Ellipse, .rect = rect });
    if (!CanDraw() || rect.IsEmpty())
        return;
    cairo_new_path(mCairo);
    cairo_save(mCairo);
    cairo_translate(mCairo, (rect.left + rect.right) / 2.0, (rect.top + rect.bottom) / 2.0);
    // The radii are (Width - 1)/2, so the curve passes through the centres of the edge pixels:
    // 0..10 gives centre 5 and radius 4.5, spanning 0.5 to 9.5. The 0.5 minimum keeps the scale
    // from becoming zero.
    cairo_scale(mCairo, std::max(0.5, (rect.Width() - 1) / 2.0), std::max(0.5, (rect.Height() - 1) / 2.0));
    cairo_arc(mCairo, 0, 0, 1, 0, 2 * M_PI);
    cairo_restore(mCairo);
    cairo_path_t* path = cairo_copy_path(mCairo);
    FillPath(mBrush);
    cairo_append_path(mCairo, path);
    cairo_path_destroy(path);
    StrokePath(false);
}

void DC::Polygon(std::span<const Point> points)
{
    Record({ .op = DrawCommand::Op::Polygon, .points = { points.begin(), points.end() } });
    // Two points are enough to draw; fewer only record.
    if (!CanDraw() || points.size() < 2)
        return;
    cairo_new_path(mCairo);
    cairo_move_to(mCairo, points[0].x + 0.5, points[0].y + 0.5);
    for (std::size_t i = 1; i < points.size(); ++i)
        cairo_line_to(mCairo, points[i].x + 0.5, points[i].y + 0.5);
    cairo_close_path(mCairo);
    // The fill consumes the path, so the outline path is built again below. A cosmetic pen instead
    // outlines with exact pixels, closing back to the first point.
    FillPath(mBrush);
    if (mPen.IsCosmetic()) {
        DrawCosmeticPolyline(points, true);
        return;
    }
    cairo_move_to(mCairo, points[0].x + 0.5, points[0].y + 0.5);
    for (std::size_t i = 1; i < points.size(); ++i)
        cairo_line_to(mCairo, points[i].x + 0.5, points[i].y + 0.5);
    cairo_close_path(mCairo);
    StrokePath(false);
}

void DC::SetPixel(Point p, Colour c)
{
    Record({ .op = DrawCommand::Op::SetPixel, .points = { p }, .colour = c });
    if (!CanDraw())
        return;
    // On a bitmap the pixel goes through PixelFill, so it lands on exactly one device pixel and
    // honours the clip and bounds. Otherwise a 1x1 logical rectangle is filled, which the mapping
    // may scale.
    if (mTarget) {
        const Point d = LogicalToDevice(p);
        PixelFill(Region(Rect { d.x, d.y, d.x + 1, d.y + 1 }), [&](int, int, std::uint32_t) { return OpaqueArgb(c); });
        return;
    }
    cairo_rectangle(mCairo, p.x, p.y, 1, 1);
    SetColour(mCairo, c);
    cairo_fill(mCairo);
}

Colour DC::GetPixel(Point p) const
{
    // CLR_INVALID comes back when there is no bitmap, when the point maps outside it, or when the
    // clip excludes it.
    if (!mTarget)
        return { CLR_INVALID };
    const Point d = LogicalToDevice(p);
    if (!Rect::FromPointSize({}, mTarget->GetSize()).Contains(d) || (mClip && !mClip->Contains(d)))
        return { CLR_INVALID };
    // Pending cairo drawing is flushed so the pixel read reflects it. Being const, this records
    // nothing.
    cairo_surface_flush(mTarget->Surface());
    return mTarget->Pixel(d.x, d.y);
}

void DC::FillRegion(const Region& logical, const Brush& brush)
{
    // Filled in field by field: GCC 12 takes the font of a designated temporary here for
    // uninitialised.
    DrawCommand command;
    command.op = DrawCommand::Op::FillRegion;
    command.brush = brush;
    command.region = logical;
    Record(std::move(command));
    if (!CanDraw())
        return;
    // All the region's rectangles go into one path that is filled once.
    for (const Rect& r : logical.Rects())
        cairo_rectangle(mCairo, r.left, r.top, r.Width(), r.Height());
    FillPath(brush);
}

void DC::DrawFocusRect(const Rect& rect)
{
    Record({ .op = DrawCommand::Op::FocusRect, .rect = rect });
    if (!mTarget || rect.IsEmpty())
        return;
    // A dotted frame that inverts every other pixel, so drawing it twice removes it.
    const Rect d = ToDevice(rect);
    // The frame is the one-pixel ring in device space. The (x + y) parity makes a checkerboard of
    // inverted pixels; PixelFill keeps the coordinates inside the bitmap, so they are never
    // negative.
    Region frame = Region::Combine(Region(d), Region(d.Inflate(-1, -1)), RegionOp::Diff);
    PixelFill(frame,
        [](int x, int y, std::uint32_t v) { return ((x + y) % 2 == 0) ? (v & 0xFF000000u) | (~v & 0x00FFFFFFu) : v; });
}

// Text ------------------------------------------------------------------------------------------

namespace {

cairo_t* MeasuringContext()
{
    // Each thread gets one 1x1 surface and context, created on first use and kept for the thread's
    // lifetime. It lets text be measured without a drawing surface.
    thread_local cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    thread_local cairo_t* cr = cairo_create(surface);
    return cr;
}

// DejaVu Sans: ascent + descent is 1.164 em.
constexpr double kCellPerEm = 1.164;

PangoLayout* MakeLayout(cairo_t* cr, const Font& font)
{
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(desc, FontFamilyFor(font.face).c_str());
    // A negative height is the em size itself, so -12 gives 12. A positive height is the cell
    // height, divided by kCellPerEm, so 20 gives about 17.18. Zero gives 11. The result is never
    // below 1.
    double em = font.height < 0 ? -font.height : font.height > 0 ? font.height / kCellPerEm : 11.0;
    em = std::max(1.0, em);
    pango_font_description_set_absolute_size(desc, em * PANGO_SCALE);
    pango_font_description_set_weight(
        desc, static_cast<PangoWeight>(std::clamp(font.weight == 0 ? 400 : font.weight, 100, 1000)));
    pango_font_description_set_style(desc, font.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    pango_layout_set_font_description(layout, desc);
    pango_font_description_free(desc);
    if (font.underline) {
        PangoAttrList* attrs = pango_attr_list_new();
        pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
        pango_layout_set_attributes(layout, attrs);
        pango_attr_list_unref(attrs);
    }
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    // Hinted metrics keep the measured sizes on whole pixels. context_changed makes the layout
    // pick up the new font options. The caller owns the returned layout and releases it with
    // g_object_unref.
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    pango_cairo_context_set_font_options(pango_layout_get_context(layout), options);
    cairo_font_options_destroy(options);
    pango_layout_context_changed(layout);
    return layout;
}

// Removes the mnemonic markers: "&x" becomes "x", "&&" becomes "&".
std::wstring StripPrefix(const std::wstring& text)
{
    // A lone '&' at the end is dropped. "&&a&" becomes "&a": the first '&' skips to the second,
    // which is kept, and the trailing one is discarded.
    std::wstring out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'&' && i + 1 < text.size())
            ++i;
        else if (text[i] == L'&')
            continue;
        out += text[i];
    }
    return out;
}

} // namespace

Size DC::GetTextExtent(const std::wstring& text) const
{
    // Always measures on the measuring context, so the result does not depend on the target or the
    // mapping. The size is the layout's logical size in pixels.
    PangoLayout* layout = MakeLayout(MeasuringContext(), mFont);
    const std::string utf8 = vx::text::UnitsToUtf8(text);
    pango_layout_set_text(layout, utf8.c_str(), int(utf8.size()));
    int w = 0, h = 0;
    pango_layout_get_pixel_size(layout, &w, &h);
    g_object_unref(layout);
    return { w, h };
}

TextMetrics DC::GetTextMetrics() const
{
    PangoLayout* layout = MakeLayout(MeasuringContext(), mFont);
    PangoContext* context = pango_layout_get_context(layout);
    PangoFontMetrics* metrics = pango_context_get_metrics(context, pango_layout_get_font_description(layout), nullptr);
    TextMetrics tm;
    // Ascent and descent are rounded up to whole pixels. The widest character is approximated as
    // twice the digit width.
    tm.ascent = PANGO_PIXELS_CEIL(pango_font_metrics_get_ascent(metrics));
    tm.descent = PANGO_PIXELS_CEIL(pango_font_metrics_get_descent(metrics));
    tm.height = tm.ascent + tm.descent;
    tm.aveCharWidth = PANGO_PIXELS(pango_font_metrics_get_approximate_char_width(metrics));
    tm.maxCharWidth = PANGO_PIXELS(pango_font_metrics_get_approximate_digit_width(metrics)) * 2;
    const double em = mFont.height < 0 ? -mFont.height : mFont.height > 0 ? mFont.height / kCellPerEm : 11.0;
    // Internal leading is the cell height minus the em size, with a floor of 0. Em 12 in a
    // 15-pixel cell gives 3.
    tm.internalLeading = std::max(0, tm.height - static_cast<int>(std::lround(em)));
    pango_font_metrics_unref(metrics);
    g_object_unref(layout);
    return tm;
}

void DC::ExtTextOut(Point p, UINT options, const Rect* rect, const std::wstring& text)
{
    Record({ .op = DrawCommand::Op::TextOut,
        .rect = rect ? *rect : Rect {},
        .points = { p },
        .text = text,
        .value = int(options) });
    if (!CanDraw())
        return;
    // Everything below is inside save and restore, so the clip, translation and rotation do not
    // outlast the call.
    cairo_save(mCairo);
    // ETO_OPAQUE fills the rectangle with the background colour whatever the background mode, and
    // before the clip is set.
    if (rect && (options & ETO_OPAQUE)) {
        cairo_rectangle(mCairo, rect->left, rect->top, rect->Width(), rect->Height());
        SetColour(mCairo, mBkColour);
        cairo_fill(mCairo);
    }
    if (rect && (options & ETO_CLIPPED)) {
        cairo_rectangle(mCairo, rect->left, rect->top, rect->Width(), rect->Height());
        cairo_clip(mCairo);
    }
    if (!text.empty()) {
        PangoLayout* layout = MakeLayout(mCairo, mFont);
        const std::string utf8 = vx::text::UnitsToUtf8(text);
        pango_layout_set_text(layout, utf8.c_str(), int(utf8.size()));
        int w = 0, h = 0;
        pango_layout_get_pixel_size(layout, &w, &h);
        const int baseline = PANGO_PIXELS(pango_layout_get_baseline(layout));
        cairo_translate(mCairo, p.x, p.y);
        if (mFont.escapement != 0)
            cairo_rotate(mCairo, -mFont.escapement / 10.0 * M_PI / 180.0);
        double x = 0, y = 0;
        // The full centre mask is compared first because a centre value also sets bits that the
        // right test would match. The baseline and bottom tests work the same way. With no
        // alignment flags, the text's top-left sits at p.
        if ((mTextAlign & TA_CENTER) == TA_CENTER)
            x = -w / 2.0;
        else if (mTextAlign & TA_RIGHT)
            x = -w;
        if ((mTextAlign & TA_BASELINE) == TA_BASELINE)
            y = -baseline;
        else if (mTextAlign & TA_BOTTOM)
            y = -h;
        // x is rounded to a whole unit so glyphs start on the pixel grid; y is already whole.
        x = std::round(x);
        if (mBkMode == OPAQUE) {
            cairo_rectangle(mCairo, x, y, w, h);
            SetColour(mCairo, mBkColour);
            cairo_fill(mCairo);
        }
        cairo_move_to(mCairo, x, y);
        SetColour(mCairo, mTextColour);
        pango_cairo_show_layout(mCairo, layout);
        g_object_unref(layout);
    }
    cairo_restore(mCairo);
}

int DC::DrawText(const std::wstring& text, Rect& rect, UINT format)
{
    Record({ .op = DrawCommand::Op::DrawText, .rect = rect, .text = text, .value = int(format) });
    // Mnemonic markers are stripped unless DT_NOPREFIX is set.
    const std::wstring shown = (format & DT_NOPREFIX) ? text : StripPrefix(text);
    // With no context attached, the measuring context is used, so DT_CALCRECT works on a DC with
    // no surface.
    cairo_t* cr = mCairo ? mCairo : MeasuringContext();
    PangoLayout* layout = MakeLayout(cr, mFont);
    const std::string utf8 = vx::text::UnitsToUtf8(shown);
    pango_layout_set_text(layout, utf8.c_str(), int(utf8.size()));
    // Word breaking wraps at the rectangle width (at least 1), and Pango then aligns each line
    // within that width. Ellipsis applies only when wrapping is not requested.
    if ((format & DT_WORDBREAK) && !(format & DT_SINGLELINE)) {
        pango_layout_set_width(layout, std::max(1, rect.Width()) * PANGO_SCALE);
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    } else if (format & DT_END_ELLIPSIS) {
        pango_layout_set_width(layout, std::max(1, rect.Width()) * PANGO_SCALE);
        pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    }
    // In single-paragraph mode, line breaks are laid out on one line instead of starting new
    // lines.
    if (format & DT_SINGLELINE)
        pango_layout_set_single_paragraph_mode(layout, TRUE);
    pango_layout_set_alignment(layout,
        (format & DT_CENTER)      ? PANGO_ALIGN_CENTER
            : (format & DT_RIGHT) ? PANGO_ALIGN_RIGHT
                                  : PANGO_ALIGN_LEFT);
    PangoRectangle ink, logical;
    pango_layout_get_pixel_extents(layout, &ink, &logical);
    const int w = logical.width, h = logical.height;
    // DT_CALCRECT keeps left and top, sets right and bottom from the logical size, draws nothing
    // and returns the height.
    if (format & DT_CALCRECT) {
        rect.right = rect.left + w;
        rect.bottom = rect.top + h;
        g_object_unref(layout);
        return h;
    }
    if (mCairo) {
        double x = rect.left, y = rect.top;
        const bool wrapped = pango_layout_get_width(layout) > 0;
        // An unwrapped layout has no width for Pango to align within, so it is placed here. Text
        // 40 wide centred in a 100-wide rectangle starts at left + 30.
        if (!wrapped) {
            if (format & DT_CENTER)
                x = rect.left + (rect.Width() - w) / 2;
            else if (format & DT_RIGHT)
                x = rect.right - w;
        }
        // Vertical centring and bottom alignment apply only to single lines; other text starts at
        // the top.
        if (format & DT_SINGLELINE) {
            if (format & DT_VCENTER)
                y = rect.top + (rect.Height() - h) / 2;
            else if (format & DT_BOTTOM)
                y = rect.bottom - h;
        }
        cairo_save(mCairo);
        if (!(format & DT_NOCLIP)) {
            cairo_rectangle(mCairo, rect.left, rect.top, rect.Width(), rect.Height());
            cairo_clip(mCairo);
        }
        if (mBkMode == OPAQUE) {
            // A wrapped layout's background spans the full rectangle width, and an unwrapped one
            // covers just the text.
            cairo_rectangle(mCairo, wrapped ? rect.left : x, y, wrapped ? rect.Width() : w, h);
            SetColour(mCairo, mBkColour);
            cairo_fill(mCairo);
        }
        // For unwrapped text, the layout's logical x offset is taken off so the text's left edge
        // lands exactly at x.
        cairo_move_to(mCairo, x - (wrapped ? 0 : logical.x), y);
        SetColour(mCairo, mTextColour);
        pango_cairo_show_layout(mCairo, layout);
        cairo_restore(mCairo);
    }
    g_object_unref(layout);
    // Without a cairo context nothing is drawn, but the height is still returned.
    return h;
}

// Blits -----------------------------------------------------------------------------------------

namespace {

std::uint32_t Invert(std::uint32_t v)
{
    // Flips the RGB bits and keeps alpha.
    return (v & 0xFF000000u) | (~v & 0x00FFFFFFu);
}

bool IsBlack(std::uint32_t v)
{
    // Only the colour channels are tested; alpha is ignored.
    return (v & 0x00FFFFFFu) == 0;
}

} // namespace

bool DC::BitBlt(const Rect& dest, const BitmapPtr& source, Point sourceOrigin, DWORD rop)
{
    // The source rectangle is the same size as the destination; BitBlt never scales.
    const Rect sourceRect = Rect::FromPointSize(sourceOrigin, dest.GetSize());
    Record({ .op = DrawCommand::Op::Blit, .rect = dest, .source = sourceRect, .value = int(rop), .bitmap = source });
    if (!CanDraw() || dest.IsEmpty())
        return true;
    if (rop == PATCOPY || rop == BLACKNESS || rop == WHITENESS || rop == DSTINVERT) {
        // Recording is switched off around PatBlt so the Blit command is not followed by a second
        // PatBlt command. The previous setting is then put back.
        const bool recording = std::exchange(mRecording, false);
        const bool done = PatBlt(dest, rop);
        mRecording = recording;
        return done;
    }
    if (!source)
        return false;
    const bool monoSource = source->IsMonochrome();
    if (rop == SRCCOPY && !monoSource) {
        cairo_save(mCairo);
        cairo_rectangle(mCairo, dest.left, dest.top, dest.Width(), dest.Height());
        cairo_clip(mCairo);
        // The SOURCE operator makes source pixels, alpha included, replace the destination instead
        // of blending with it. The offset places sourceOrigin at the destination's top-left.
        cairo_set_operator(mCairo, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(mCairo, source->Surface(), dest.left - sourceOrigin.x, dest.top - sourceOrigin.y);
        cairo_pattern_set_filter(cairo_get_source(mCairo), CAIRO_FILTER_NEAREST);
        cairo_paint(mCairo);
        cairo_restore(mCairo);
        return true;
    }
    if (!mTarget)
        return false;
    // Raster operations pixel by pixel (device pixels; the source is not scaled).
    cairo_surface_flush(source->Surface());
    const Rect d = ToDevice(dest);
    const std::uint32_t text = OpaqueArgb(mTextColour), back = OpaqueArgb(mBkColour);
    const std::uint32_t brush = OpaqueArgb(mBrush.colour);
    auto src = [&](int x, int y) {
        // Maps a device pixel back into the source: x - d.left + sourceOrigin.x, and likewise for
        // y.
        const std::uint32_t s = source->Argb(sourceOrigin.x + x - d.left, sourceOrigin.y + y - d.top);
        // A monochrome source on a colour target: black takes the text colour, white the
        // background colour.
        if (monoSource && rop != ROP_PSDPXAX)
            return IsBlack(s) ? text : back;
        return s;
    };
    std::function<std::uint32_t(int, int, std::uint32_t)> shade;
    switch (rop) {
    case SRCCOPY:
        shade = [&](int x, int y, std::uint32_t) { return src(x, y); };
        break;
    case SRCAND:
        // These combine per channel with alpha forced opaque. For SRCINVERT, a source of
        // 0xFF00FF00 over 0xFF0000FF gives 0xFF00FFFF.
        shade = [&](int x, int y, std::uint32_t t) { return 0xFF000000u | (src(x, y) & t); };
        break;
    case SRCPAINT:
        shade = [&](int x, int y, std::uint32_t t) { return 0xFF000000u | src(x, y) | t; };
        break;
    case SRCINVERT:
        shade = [&](int x, int y, std::uint32_t t) { return 0xFF000000u | ((src(x, y) ^ t) & 0xFFFFFF); };
        break;
    case ROP_PSDPXAX:
        // Where the source is black the pixel takes the brush colour; elsewhere the destination is
        // kept.
        shade = [&](int x, int y, std::uint32_t t) { return IsBlack(src(x, y)) ? brush : t; };
        break;
    default:
        return false;
    }
    // The region has the device top-left but the logical size, which matches the rule that the
    // source is not scaled.
    PixelFill(Region(Rect::FromPointSize(d.TopLeft(), dest.GetSize())), shade);
    (void)Invert;
    return true;
}

bool DC::StretchBlt(const Rect& dest, const BitmapPtr& source, const Rect& sourceRect, DWORD rop)
{
    Record({ .op = DrawCommand::Op::StretchBlit,
        .rect = dest,
        .source = sourceRect,
        .value = int(rop),
        .bitmap = source });
    if (!CanDraw() || dest.IsEmpty() || sourceRect.IsEmpty() || !source)
        return !source ? false : true;
    if (rop == ROP_PSDPXAX && mTarget) {
        // Stamping through a stretched mask: the brush where the nearest source pixel is black.
        cairo_surface_flush(source->Surface());
        const Rect d = ToDevice(dest);
        const std::uint32_t brush = OpaqueArgb(mBrush.colour);
        // Nearest-pixel sampling truncates. With a 4-wide source and an 8-wide destination, sx is
        // 0.5, so destination column 5 reads source column left + 2.
        const double sx = double(sourceRect.Width()) / dest.Width(), sy = double(sourceRect.Height()) / dest.Height();
        PixelFill(Region(Rect::FromPointSize(d.TopLeft(), dest.GetSize())), [&](int x, int y, std::uint32_t t) {
            const int u = sourceRect.left + static_cast<int>((x - d.left) * sx);
            const int v = sourceRect.top + static_cast<int>((y - d.top) * sy);
            return IsBlack(source->Argb(u, v)) ? brush : t;
        });
        return true;
    }
    if (rop != SRCCOPY)
        return false;
    cairo_save(mCairo);
    cairo_rectangle(mCairo, dest.left, dest.top, dest.Width(), dest.Height());
    cairo_clip(mCairo);
    // Translating to the destination and scaling by destination/source, with the source offset by
    // -sourceRect's corner, maps sourceRect exactly onto dest.
    cairo_translate(mCairo, dest.left, dest.top);
    cairo_scale(mCairo, double(dest.Width()) / sourceRect.Width(), double(dest.Height()) / sourceRect.Height());
    cairo_set_operator(mCairo, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(mCairo, source->Surface(), -sourceRect.left, -sourceRect.top);
    // HALFTONE selects smoothed sampling; other modes take the nearest pixel.
    cairo_pattern_set_filter(
        cairo_get_source(mCairo), mStretchMode == HALFTONE ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
    cairo_paint(mCairo);
    cairo_restore(mCairo);
    return true;
}

bool DC::AlphaBlend(const Rect& dest, const BitmapPtr& source, const Rect& sourceRect, int constantAlpha, bool perPixel)
{
    Record({ .op = DrawCommand::Op::AlphaBlit,
        .rect = dest,
        .source = sourceRect,
        .value = constantAlpha,
        .bitmap = source });
    // Constant alpha must lie in 0..255.
    if (!source || constantAlpha < 0 || constantAlpha > 255 || sourceRect.IsEmpty())
        return false;
    if (!CanDraw() || dest.IsEmpty())
        return true;
    BitmapPtr image = source;
    // Without per-pixel alpha, a copy is made with every pixel forced opaque, so only the constant
    // alpha applies.
    if (!perPixel) {
        image = source->Copy();
        if (!image)
            return false;
        for (int y = 0; y < image->Height(); ++y)
            for (int x = 0; x < image->Width(); ++x)
                image->SetArgb(x, y, 0xFF000000u | OpaqueArgb(source->Pixel(x, y)));
        image->MarkDirty();
    }
    cairo_save(mCairo);
    cairo_rectangle(mCairo, dest.left, dest.top, dest.Width(), dest.Height());
    cairo_clip(mCairo);
    cairo_translate(mCairo, dest.left, dest.top);
    cairo_scale(mCairo, double(dest.Width()) / sourceRect.Width(), double(dest.Height()) / sourceRect.Height());
    cairo_set_source_surface(mCairo, image->Surface(), -sourceRect.left, -sourceRect.top);
    cairo_pattern_set_filter(cairo_get_source(mCairo), CAIRO_FILTER_NEAREST);
    // The default OVER operator blends the image; 128 gives an opacity of about 0.502.
    cairo_paint_with_alpha(mCairo, constantAlpha / 255.0);
    cairo_restore(mCairo);
    return true;
}

bool DC::TransparentBlt(const Rect& dest, const BitmapPtr& source, const Rect& sourceRect, Colour key)
{
    Record({ .op = DrawCommand::Op::TransparentBlit,
        .rect = dest,
        .source = sourceRect,
        .colour = key,
        .bitmap = source });
    if (!source || sourceRect.IsEmpty())
        return false;
    if (!CanDraw() || dest.IsEmpty())
        return true;
    // The keyed copy covers only sourceRect, so it is painted from offset 0,0 below.
    BitmapPtr keyed = Bitmap::Create(sourceRect.Width(), sourceRect.Height());
    if (!keyed)
        return false;
    for (int y = 0; y < sourceRect.Height(); ++y)
        for (int x = 0; x < sourceRect.Width(); ++x) {
            const Colour c = source->Pixel(sourceRect.left + x, sourceRect.top + y);
            // Pixels matching the key become 0, which is fully transparent. All other pixels are
            // made opaque, so painting with OVER leaves the destination showing only where the key
            // was.
            keyed->SetArgb(x, y, c == key ? 0 : OpaqueArgb(c));
        }
    keyed->MarkDirty();
    cairo_save(mCairo);
    cairo_rectangle(mCairo, dest.left, dest.top, dest.Width(), dest.Height());
    cairo_clip(mCairo);
    cairo_translate(mCairo, dest.left, dest.top);
    cairo_scale(mCairo, double(dest.Width()) / sourceRect.Width(), double(dest.Height()) / sourceRect.Height());
    cairo_set_source_surface(mCairo, keyed->Surface(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(mCairo), CAIRO_FILTER_NEAREST);
    cairo_paint(mCairo);
    cairo_restore(mCairo);
    return true;
}

} // namespace vx::ui
