#pragma once
// Bitmaps: ARGB32 images in cairo's layout, shared through BitmapPtr.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "com/HResult.h"
#include "ui/Geometry.h"

typedef struct _cairo_surface cairo_surface_t;

namespace vx::ui {

class Bitmap;
using BitmapPtr = std::shared_ptr<Bitmap>;

class Bitmap {
public:
    ~Bitmap();
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;

    // A bitmap of the given size, cleared to transparent black; null for a size below 1 or
    // when the memory cannot be had (the caller decides what that means).
    static BitmapPtr Create(int width, int height, bool monochrome = false);
    // Decodes a PNG; null when the bytes are not one.
    static BitmapPtr FromPng(std::span<const std::uint8_t> bytes);
    // Rasterises an SVG document at exactly width x height pixels; null on bad input or size.
    static BitmapPtr FromSvg(std::span<const std::uint8_t> bytes, int width, int height);

    int Width() const { return mWidth; }
    int Height() const { return mHeight; }
    Size GetSize() const { return { mWidth, mHeight }; }
    // Monochrome bitmaps hold only black and white (stamps and masks).
    bool IsMonochrome() const { return mMonochrome; }

    // Premultiplied 0xAARRGGBB, as cairo keeps it. Out of range reads give 0.
    std::uint32_t Argb(int x, int y) const;
    void SetArgb(int x, int y, std::uint32_t argb);
    // The colour of a pixel without its alpha (0x00BBGGRR).
    Colour Pixel(int x, int y) const;
    std::uint8_t Alpha(int x, int y) const { return static_cast<std::uint8_t>(Argb(x, y) >> 24); }

    std::vector<std::uint8_t> EncodePng() const;
    bool SavePng(const std::string& path) const;
    BitmapPtr Copy() const;

    cairo_surface_t* Surface() const { return mSurface; }
    // Tell cairo that pixels were written directly.
    void MarkDirty();

private:
    Bitmap(cairo_surface_t* surface, bool monochrome);
    cairo_surface_t* mSurface = nullptr;
    int mWidth = 0, mHeight = 0;
    bool mMonochrome = false;
};

} // namespace vx::ui
