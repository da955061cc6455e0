// The printer context: pages drawn onto a PDF document written to a file, or onto the surface of
// a print target a print dialog chose.
#include <cairo-pdf.h>
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <utility>

#include "log/Log.h"
#include "text/Unicode.h"
#include "ui/Printer.h"

namespace vx::ui {

namespace {

// A PDF file written through stdio with every write checked; EndDoc flushes and closes it, so a
// full disk or a device that takes no data fails the document instead of passing unseen. Kept as
// the surface's user data, which closes the file when the surface goes first.
struct PdfFile {
    std::FILE* file = nullptr;
    bool failed = false;
};
const cairo_user_data_key_t kPdfFileKey {};

cairo_status_t WritePdf(void* closure, const unsigned char* data, unsigned length)
{
    auto* f = static_cast<PdfFile*>(closure);
    if (f->failed || !f->file || std::fwrite(data, 1, length, f->file) != length) {
        f->failed = true;
        return CAIRO_STATUS_WRITE_ERROR;
    }
    return CAIRO_STATUS_SUCCESS;
}

void ClosePdf(void* closure)
{
    auto* f = static_cast<PdfFile*>(closure);
    if (f->file)
        std::fclose(f->file);
    delete f;
}

} // namespace

PrinterDC::PrinterDC(std::string path, Size pageSizePixels, int dpi)
    : mPath(std::move(path))
    , mPage(pageSizePixels)
    , mDpi(dpi > 0 ? dpi : 300)
{
    mCaps = { DT_RASPRINTER, 24, mDpi, mDpi, pageSizePixels };
    mExtent = pageSizePixels;
}

PrinterDC::PrinterDC(std::shared_ptr<PrintTarget> target, Size pageSizePixels, int dpi)
    : PrinterDC(std::string(), pageSizePixels, dpi)
{
    mTarget = std::move(target);
    if (mTarget)
        mPath = mTarget->Name();
}

PrinterDC::~PrinterDC()
{
    DetachSurface();
    if (mSurface) {
        // A document never ended delivers nothing.
        cairo_surface_destroy(mSurface);
        if (mTarget)
            mTarget->End(false);
    }
}

bool PrinterDC::StartDoc(const std::wstring& title)
{
    if (mSurface || mPage.cx < 1 || mPage.cy < 1)
        return false;
    const double scale = 72.0 / mDpi;
    if (mTarget) {
        // The target keeps the surface; this context only draws on it.
        mSurface = mTarget->Begin(title, mPage.cx * scale, mPage.cy * scale);
        if (!mSurface || cairo_surface_status(mSurface) != CAIRO_STATUS_SUCCESS) {
            vx::log::WriteLine("printer: cannot start a document on " + mPath);
            if (mSurface)
                mTarget->End(false);
            mSurface = nullptr;
            return false;
        }
        cairo_surface_reference(mSurface);
    } else {
        auto* file = new PdfFile { std::fopen(mPath.c_str(), "wb") };
        if (!file->file) {
            vx::log::WriteLine("printer: cannot write " + mPath);
            ClosePdf(file);
            return false;
        }
        mSurface = cairo_pdf_surface_create_for_stream(WritePdf, file, mPage.cx * scale, mPage.cy * scale);
        if (cairo_surface_status(mSurface) != CAIRO_STATUS_SUCCESS
            || cairo_surface_set_user_data(mSurface, &kPdfFileKey, file, ClosePdf) != CAIRO_STATUS_SUCCESS) {
            vx::log::WriteLine("printer: cannot write " + mPath);
            cairo_surface_destroy(mSurface);
            ClosePdf(file);
            mSurface = nullptr;
            return false;
        }
        cairo_pdf_surface_set_metadata(mSurface, CAIRO_PDF_METADATA_TITLE, vx::text::UnitsToUtf8(title).c_str());
    }
    cairo_surface_set_fallback_resolution(mSurface, mDpi, mDpi);
    cairo_surface_set_device_scale(mSurface, scale, scale);
    AttachSurface(mSurface);
    return true;
}

bool PrinterDC::StartPage()
{
    if (!mSurface || mInPage)
        return false;
    mInPage = true;
    return true;
}

bool PrinterDC::EndPage()
{
    if (!mSurface || !mInPage)
        return false;
    cairo_show_page(Cairo());
    mInPage = false;
    ++mPages;
    return cairo_status(Cairo()) == CAIRO_STATUS_SUCCESS;
}

bool PrinterDC::EndDoc()
{
    if (!mSurface)
        return false;
    if (mInPage)
        EndPage();
    DetachSurface();
    if (mTarget) {
        cairo_surface_flush(mSurface);
        const bool drawn = cairo_surface_status(mSurface) == CAIRO_STATUS_SUCCESS;
        cairo_surface_destroy(mSurface);
        mSurface = nullptr;
        return mTarget->End(drawn) && drawn;
    }
    cairo_surface_finish(mSurface);
    bool ok = cairo_surface_status(mSurface) == CAIRO_STATUS_SUCCESS;
    if (auto* file = static_cast<PdfFile*>(cairo_surface_get_user_data(mSurface, &kPdfFileKey)); file && file->file) {
        ok = ok && !file->failed && std::fflush(file->file) == 0;
        if (std::fclose(file->file) != 0)
            ok = false;
        file->file = nullptr;
    }
    if (!ok)
        vx::log::WriteLine("printer: cannot write " + mPath);
    cairo_surface_destroy(mSurface);
    mSurface = nullptr;
    return ok;
}

} // namespace vx::ui
