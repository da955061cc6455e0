// Bitmaps: ARGB32 images in cairo's layout, made empty, from PNG or SVG bytes, read and written
// pixel by pixel, encoded as PNG.
#include <cairo.h>
#include <dlfcn.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cstring>

#include "com/LastError.h"
#include "log/Log.h"
#include "ui/Bitmap.h"
#include "ui/PixelValues.h"

namespace vx::ui {

namespace {

// Undoes cairo's premultiplication: each channel is scaled by 255/alpha with rounding and capped
// at 255, and a fully transparent pixel gives black. For 0x80400000, alpha 128 and red 0x40 give
// (64 * 255 + 64) / 128 = 128.
Colour ColourOfArgb(std::uint32_t argb)
{
    const std::uint32_t a = argb >> 24;
    auto channel = [&](int shift) {
        const std::uint32_t v = (argb >> shift) & 0xFF;
        return static_cast<std::uint8_t>(a == 0 ? 0 : std::min<std::uint32_t>(255, (v * 255 + a / 2) / a));
    };
    return Colour::Rgb(channel(16), channel(8), channel(0));
}

} // namespace

Bitmap::Bitmap(cairo_surface_t* surface, bool monochrome)
    : mSurface(surface)
    , mWidth(cairo_image_surface_get_width(surface))
    , mHeight(cairo_image_surface_get_height(surface))
    , mMonochrome(monochrome)
{
}

Bitmap::~Bitmap()
{
    cairo_surface_destroy(mSurface);
}

// Sizes below 1 return null without setting an error; a side above kMaxBitmapSide, or a surface
// cairo could not make, sets ERROR_NOT_ENOUGH_MEMORY first. cairo clears a new image surface to
// transparent black.
BitmapPtr Bitmap::Create(int width, int height, bool monochrome)
{
    if (width < 1 || height < 1)
        return nullptr;
    if (width > kMaxBitmapSide || height > kMaxBitmapSide) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    BitmapPtr bitmap(new Bitmap(surface, monochrome));
    if (monochrome) {
        // A new monochrome bitmap is black, as on the original platform.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                bitmap->SetArgb(x, y, 0xFF000000u);
        // The pixels were written through the raw data, so cairo is told before anything draws on
        // the surface.
        bitmap->MarkDirty();
    }
    return bitmap;
}

namespace {

struct ReadState {
    std::span<const std::uint8_t> bytes;
    std::size_t offset = 0;
};

// cairo's PNG read callback: hands out the next length bytes in order and fails rather than give
// fewer, so a truncated PNG fails to load. The offset never passes the span's size, so the
// subtraction cannot wrap.
cairo_status_t ReadBytes(void* closure, unsigned char* data, unsigned int length)
{
    auto* state = static_cast<ReadState*>(closure);
    if (state->bytes.size() - state->offset < length)
        return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, state->bytes.data() + state->offset, length);
    state->offset += length;
    return CAIRO_STATUS_SUCCESS;
}

// cairo's PNG write callback: appends each chunk to the vector passed as closure and never fails.
cairo_status_t WriteBytes(void* closure, const unsigned char* data, unsigned int length)
{
    auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

} // namespace

BitmapPtr Bitmap::FromPng(std::span<const std::uint8_t> bytes)
{
    // Checked first so that bytes that are not a PNG are refused before cairo's decoder starts.
    static constexpr std::uint8_t kSignature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n' };
    if (bytes.size() < sizeof kSignature || std::memcmp(bytes.data(), kSignature, sizeof kSignature) != 0)
        return nullptr;
    ReadState state { bytes };
    cairo_surface_t* loaded = cairo_image_surface_create_from_png_stream(ReadBytes, &state);
    if (cairo_surface_status(loaded) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(loaded);
        return nullptr;
    }
    // The decoded image, in whatever format cairo chose, is copied into a surface from Create, so
    // the result has the ARGB32 layout and Create's size limits; a PNG too large for them gives
    // null.
    BitmapPtr bitmap = Create(cairo_image_surface_get_width(loaded), cairo_image_surface_get_height(loaded));
    if (bitmap) {
        cairo_t* cr = cairo_create(bitmap->Surface());
        // SOURCE replaces the destination pixels, alpha included, instead of blending onto the
        // transparent surface.
        cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
        cairo_set_source_surface(cr, loaded, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        // Flushed so the pixel accessors, which read the raw data, see the painted pixels.
        cairo_surface_flush(bitmap->Surface());
    }
    cairo_surface_destroy(loaded);
    return bitmap;
}

namespace {

// The SVG renderer is loaded on the first picture drawn from SVG: a program that never draws one
// (a command-line analysis) does not map and relocate it.
struct SvgLibrary {
    decltype(&rsvg_handle_new_from_data) newFromData = nullptr;
    decltype(&rsvg_handle_render_document) renderDocument = nullptr;

    static const SvgLibrary& Get()
    {
        // A static local: loaded once per process on the first call, thread-safe by C++ static
        // initialisation. A failure is logged once and remembered, so later calls do not retry.
        static const SvgLibrary library = [] {
            SvgLibrary l;
            void* module = ::dlopen("librsvg-2.so.2", RTLD_NOW | RTLD_LOCAL);
            if (!module) {
                const char* why = ::dlerror();
                vx::log::WriteLine(std::string("ui: cannot load the SVG renderer: ") + (why ? why : "librsvg-2.so.2"));
                return l;
            }
            l.newFromData = reinterpret_cast<decltype(l.newFromData)>(::dlsym(module, "rsvg_handle_new_from_data"));
            l.renderDocument
                = reinterpret_cast<decltype(l.renderDocument)>(::dlsym(module, "rsvg_handle_render_document"));
            // Both entry points or neither, so callers test only newFromData.
            if (!l.newFromData || !l.renderDocument)
                l = SvgLibrary {};
            return l; // the module stays loaded for the process
        }();
        return library;
    }
};

} // namespace

BitmapPtr Bitmap::FromSvg(std::span<const std::uint8_t> bytes, int width, int height)
{
    if (width < 1 || height < 1 || bytes.empty())
        return nullptr;
    const SvgLibrary& svg = SvgLibrary::Get();
    if (!svg.newFromData)
        return nullptr;
    // Filled by the parse or the render if they fail, and freed once at the end.
    GError* error = nullptr;
    RsvgHandle* handle = svg.newFromData(bytes.data(), bytes.size(), &error);
    if (!handle) {
        if (error)
            g_error_free(error);
        return nullptr;
    }
    BitmapPtr bitmap = Create(width, height);
    if (bitmap) {
        cairo_t* cr = cairo_create(bitmap->Surface());
        // The viewport makes the document fill exactly width x height pixels.
        const RsvgRectangle viewport { 0, 0, double(width), double(height) };
        const bool drawn = svg.renderDocument(handle, cr, &viewport, &error);
        cairo_destroy(cr);
        cairo_surface_flush(bitmap->Surface());
        // A failed render drops the bitmap, so callers never get a half-drawn picture.
        if (!drawn)
            bitmap.reset();
    }
    if (error)
        g_error_free(error);
    g_object_unref(handle);
    return bitmap;
}

std::uint32_t Bitmap::Argb(int x, int y) const
{
    if (x < 0 || y < 0 || x >= mWidth || y >= mHeight)
        return 0;
    // Flushed so drawing cairo still has pending on the surface shows in the raw data read below.
    cairo_surface_flush(mSurface);
    const unsigned char* row = cairo_image_surface_get_data(mSurface) + y * cairo_image_surface_get_stride(mSurface);
    std::uint32_t value;
    // Read as one 32-bit word in native byte order, as cairo stores ARGB32; memcpy avoids any
    // alignment assumption.
    std::memcpy(&value, row + 4 * x, 4);
    return value;
}

void Bitmap::SetArgb(int x, int y, std::uint32_t argb)
{
    if (x < 0 || y < 0 || x >= mWidth || y >= mHeight)
        return;
    // Writes bypass cairo; the caller must call MarkDirty before cairo draws with or on this
    // surface again.
    unsigned char* row = cairo_image_surface_get_data(mSurface) + y * cairo_image_surface_get_stride(mSurface);
    std::memcpy(row + 4 * x, &argb, 4);
}

Colour Bitmap::Pixel(int x, int y) const
{
    return ColourOfArgb(Argb(x, y));
}

void Bitmap::MarkDirty()
{
    cairo_surface_mark_dirty(mSurface);
}

std::vector<std::uint8_t> Bitmap::EncodePng() const
{
    std::vector<std::uint8_t> out;
    cairo_surface_flush(mSurface);
    if (cairo_surface_write_to_png_stream(mSurface, WriteBytes, &out) != CAIRO_STATUS_SUCCESS)
        out.clear();
    return out;
}

bool Bitmap::SavePng(const std::string& path) const
{
    cairo_surface_flush(mSurface);
    return cairo_surface_write_to_png(mSurface, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

BitmapPtr Bitmap::Copy() const
{
    BitmapPtr copy = Create(mWidth, mHeight, mMonochrome);
    if (copy) {
        cairo_surface_flush(mSurface);
        // Both surfaces are ARGB32 of the same width, so their strides match and all rows, padding
        // included, copy at once; this overwrites the black that Create put in a monochrome copy.
        const int stride = cairo_image_surface_get_stride(mSurface);
        std::memcpy(cairo_image_surface_get_data(copy->mSurface), cairo_image_surface_get_data(mSurface),
            std::size_t(stride) * std::size_t(mHeight));
        copy->MarkDirty();
    }
    return copy;
}

} // namespace vx::ui
