/*
 * ScreenBitMapDC is a screen-compatible device context with its own bitmap selected into it.
 * MakeLayerBitmap builds one per trace layer inside GuardedValue, with a null default and a
 * description naming the size. DrawPreTriggerBackground rebuilds a hatch tile whenever the strip
 * height changes, and Paint tiles it across a horizontal span in phase with a pattern origin.
 */
#include "tracedraw/ScreenBitMapDC.h"

#include <cmath>
#include <string>

#include "com/LastError.h"
#include "foundation/XKEL.h"
#include "foundation/base/ExceptionBoundary.h"

ScreenBitMapDC::ScreenBitMapDC(int width, int height)
    : vx::ui::DC(nullptr, vx::ui::GetScreenCaps())
    , mHeight(height)
    , mWidth(width)
{
    // A size below 1 in either direction leaves the DC without a bitmap instead of throwing.
    if (width < 1 || height < 1)
        return;
    mBitmap = vx::ui::Bitmap::Create(width, height);
    if (!mBitmap)
        throw XKEL(KEL::String(L"ScreenBitMapDC:: ctor fail"), HRESULT_FROM_WIN32(GetLastError()));
    SelectBitmap(mBitmap);
}

ScreenBitMapDC::~ScreenBitMapDC()
{
    // Origins are reset and the bitmap deselected before the DC is destroyed.
    SetViewportOrg({ 0, 0 });
    SetWindowOrg({ 0, 0 });
    if (mBitmap)
        SelectBitmap(nullptr);
}

namespace VarnDraw {

std::shared_ptr<ScreenBitMapDC> MakeLayerBitmap(int width, int height)
{
    const std::string where
        = "trace layer of " + std::to_string(width) + " x " + std::to_string(height) + " pixels left unbuffered";
    return vx::hf::GuardedValue<std::shared_ptr<ScreenBitMapDC>>(
        where, nullptr, [&] { return std::make_shared<ScreenBitMapDC>(width, height); });
}

void DrawPreTriggerBackground::SetHeight(int, int height)
{
    if (height == mHeight)
        return;
    mHeight = height;
    mPattern.reset();
    mPatternWidth = 0;
    if (height < 1)
        return;
    // The tile width is the height rounded up to a multiple of 20; height 35 gives 40.
    mPatternWidth = ((height - 1) / 20 + 1) * 20;
    mPattern = vx::ui::Bitmap::Create(mPatternWidth, height, true);
    if (!mPattern)
        return;
    vx::ui::DC dc(mPattern);
    dc.FillSolidRect({ 0, 0, mPatternWidth, height }, vx::ui::Colour::Rgb(255, 255, 255));
    vx::ui::Pen pen = vx::ui::Pen::Solid(vx::ui::Colour {}, 8);
    pen.geometric = true;
    dc.SelectPen(pen);
    const double cos67 = std::cos(1.1693705988362009);
    // Strokes 20 pixels apart run from the top edge down to the left edge, starting up to the tile
    // width plus the height; height 35 draws them from x = 0, 20, 40 and 60.
    for (int x = 0; x < mPatternWidth + height; x += 20) {
        dc.MoveTo({ x, 0 });
        dc.LineTo({ -1, static_cast<int>(std::trunc(x / cos67)) + 1 });
    }
    dc.Flush();
}

int DrawPreTriggerBackground::Paint(vx::ui::DC& dc, std::int64_t patternOrigin, int xFrom, int xTo)
{
    // An empty span or zero height returns 1 without drawing; a missing tile returns 0.
    if (xTo <= xFrom || mHeight == 0)
        return 1;
    if (!mPattern)
        return 0;
    // The phase is taken non-negative, so a record start left of the strip keeps the hatch in step.
    std::int64_t phase = patternOrigin % mPatternWidth;
    // Example: origin -5 with width 40 gives phase 35, so the first blit copies 5 columns from x
    // 35 of the tile and the next starts at 0.
    if (phase < 0)
        phase += mPatternWidth;
    const vx::ui::Brush previous = dc.SelectBrush(vx::ui::Brush::Solid(kHatchColour));
    int x = xFrom;
    while (x < xTo) {
        const int w = std::min(xTo - x, mPatternWidth - static_cast<int>(phase));
        // The raster operation combines the selected hatch brush, the tile and the destination;
        // the previous brush is restored after the loop.
        dc.BitBlt({ x, 0, x + w, mHeight }, mPattern, { static_cast<int>(phase), 0 }, vx::ui::ROP_PSDPXAX);
        x += w;
        phase = (phase + w) % mPatternWidth;
    }
    dc.SelectBrush(previous);
    return 0;
}

} // namespace VarnDraw
