#pragma once
// What the bitmaps and the device contexts share about pixels: the largest side of a bitmap and
// the premultiplied ARGB32 word of an opaque colour (cairo's layout).
#include <cstdint>

#include "ui/Geometry.h"

namespace vx::ui {

constexpr int kMaxBitmapSide = 1 << 15;

inline std::uint32_t OpaqueArgb(Colour c)
{
    return 0xFF000000u | (std::uint32_t(c.Red()) << 16) | (std::uint32_t(c.Green()) << 8) | c.Blue();
}

} // namespace vx::ui
