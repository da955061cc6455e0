/*
 * Builds the settings-warning dialog from an in-memory template and paints its inline marker
 * through BitmapWindow. The template is registered at static initialisation; the constructor finds
 * it by kTemplateId in the module that holds kTemplate. On WM_INITDIALOG, SetupWindow sets the
 * title and draws a DPI-scaled error marker on the face colour. It then hands the marker to the
 * marker static, puts the stock error icon on the icon static and moves the dialog over its owner
 * inside the work area.
 */
#include "controls/DialogSettingsWarningDlg.h"

#include <algorithm>

#include "controls/ErrorProvider.h"
#include "ui/Desktop.h"
#include "ui/Dialog.h"
#include "ui/MessageQueue.h"
#include "ui/Paint.h"
#include "ui/Window.h"

namespace KELControls {

using namespace vx::ui;

namespace {

DialogTemplate WarningTemplate()
{
    DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_SETFONT;
    t.units = { 0, 0, 252, 66 };
    // Items are written as x, y, width, height in dialog units; box turns them into edges, so
    // box(100, 45, 50, 14) gives {100, 45, 150, 59}. The OK button is given the id IDCANCEL.
    const auto box = [](int x, int y, int w, int h) { return Rect { x, y, x + w, y + h }; };
    t.items = {
        { kButtonClass, L"OK", IDCANCEL, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, box(100, 45, 50, 14) },
        { kStaticClass, L"One or more settings are invalid and need correcting.", -1, WS_CHILD | WS_VISIBLE | SS_LEFT,
            box(47, 7, 177, 11) },
        { kStaticClass, L"The invalid settings are marked with a", -1, WS_CHILD | WS_VISIBLE | SS_LEFT,
            box(47, 18, 124, 11) },
        { kStaticClass, L"", DialogSettingsWarningDlg::kMarkerId, WS_CHILD | WS_VISIBLE | SS_BITMAP,
            box(172, 18, 8, 8) },
        { kStaticClass, L"", DialogSettingsWarningDlg::kIconId, WS_CHILD | WS_VISIBLE | SS_BITMAP, box(7, 7, 20, 20) },
        { kStaticClass, L"Correct these settings before continuing.", -1, WS_CHILD | WS_VISIBLE | SS_LEFT,
            box(47, 29, 139, 11) },
    };
    return t;
}

const DialogTemplateRegistrar kTemplate(DialogSettingsWarningDlg::kTemplateId, 0, WarningTemplate());

} // namespace

// ---- BitmapWindow ---------------------------------------------------------------------------------

BitmapWindow::BitmapWindow(HWND parent, int id, BitmapPtr bitmap, int layout)
    : mBitmap(std::move(bitmap))
    , mLayout(layout)
{
    // With no control of that id nothing is attached and mWidth and mHeight stay 0.
    if (!Attach(GetDlgItem(parent, id)))
        return;
    Rect window;
    GetWindowRect(GetHandle(), &window);
    // The top-left corner is kept, converted from screen to parent client coordinates for
    // SetWindowPos, and the rectangle is read again so the stored size is the bitmap's.
    if (mLayout == kResizeToBitmap && mBitmap) {
        Point topLeft { window.left, window.top };
        ScreenToClient(parent, &topLeft);
        SetWindowPos(GetHandle(), nullptr, topLeft.x, topLeft.y, mBitmap->Width(), mBitmap->Height(), SWP_NOZORDER);
        GetWindowRect(GetHandle(), &window);
    }
    mWidth = window.Width();
    mHeight = window.Height();
}

void BitmapWindow::Paint(DC& dc)
{
    Rect client;
    GetClientRect(GetHandle(), &client);
    // The face colour is filled first so any area the bitmap leaves uncovered matches the dialog.
    dc.FillSolidRect(client, GetSysColor(COLOR_BTNFACE));
    if (mBitmap) {
        const int w = mBitmap->Width();
        const int h = mBitmap->Height();
        Point at { 0, 0 };
        // The layout is compared as a single value, so any other value draws at the top-left; e.g.
        // an 8x8 bitmap centred in a 12x12 client starts at (2, 2).
        if (mLayout == kCentre)
            at = { (client.Width() - w) / 2, (client.Height() - h) / 2 };
        else if (mLayout == kAlignBottom)
            at = { 0, client.Height() - h };
        const Rect dest { at.x, at.y, at.x + w, at.y + h };
        // The top-left pixel is the transparent key; if TransparentBlt fails the bitmap is copied
        // opaquely instead.
        if (!dc.TransparentBlt(dest, mBitmap, { 0, 0, w, h }, mBitmap->Pixel(0, 0)))
            dc.BitBlt(dest, mBitmap, { 0, 0 });
    }
    // The overlay is drawn last, over the bitmap, with the whole client rectangle.
    if (overlay)
        overlay(dc, client);
}

LRESULT BitmapWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_PAINT) {
        PaintDC dc(GetHandle());
        Paint(dc);
        return 0;
    }
    return DefaultProc(message, wParam, lParam);
}

// ---- The warning dialog ---------------------------------------------------------------------------

DialogSettingsWarningDlg::DialogSettingsWarningDlg(HWND parent)
    : KEL::DialogBase(parent, kTemplateId, vx::res::ModuleOf(&kTemplate))
{
}

DialogSettingsWarningDlg::~DialogSettingsWarningDlg() = default;

void DialogSettingsWarningDlg::SetupWindow()
{
    HWND dialog = GetHandle();
    SetWindowText(dialog, L"Varnex");
    const int dpi = ShcoreDLL::GetDpiForWindow(dialog).x;
    // The same marker the fields show, on the face colour, so it sits in the text without an edge.
    const int side = dpi * 12 / 96;
    BitmapPtr marker = Bitmap::Create(side, side);
    // Without the scaled icon, the marker bitmap is still attached but nothing is drawn into it.
    if (BitmapPtr icon = ErrorProvider::ScaledIcon(StockIcon::Error, { side, side }, dpi)) {
        DC dc(marker);
        dc.FillSolidRect({ 0, 0, side, side }, GetSysColor(COLOR_BTNFACE));
        dc.AlphaBlend({ 0, 0, side, side }, icon, { 0, 0, side, side }, 255, true);
        dc.Flush();
    }
    // kResizeToBitmap makes the static exactly the marker's size.
    mMarker = std::make_unique<BitmapWindow>(dialog, kMarkerId, marker, BitmapWindow::kResizeToBitmap);
    mIcon = LoadStockIcon(StockIcon::Error, true, dpi);
    // mIcon is a member, so the address passed stays valid while the dialog lives.
    SendMessage(GetDlgItem(dialog, kIconId), STM_SETIMAGE, 0, reinterpret_cast<LPARAM>(&mIcon));

    // Centred on the window it warns about (its owner's top-level window), or on the work area of
    // the nearest monitor when it has none, then kept inside that work area; the top-left corner
    // wins when the dialog is larger than the work area. Centred on the work area, it covered
    // the OK and Cancel of a settings dialog that had been moved.
    Rect window;
    GetWindowRect(dialog, &window);
    Monitor monitor;
    GetMonitorInfo(MonitorFromRect(window, MONITOR_DEFAULTTONEAREST), &monitor);
    const Rect& work = monitor.workArea;
    Rect over = work;
    if (const HWND owner = GetOwner(dialog)) {
        Rect ownerRect;
        if (GetWindowRect(GetAncestor(owner, GA_ROOT), &ownerRect))
            over = ownerRect;
    }
    // E.g. a work area 1920 wide, an owner at left 1500 and 800 wide, and a dialog 500 wide: x =
    // 1500 + 150 = 1650, which overruns 1920, so it becomes 1420.
    int x = over.left + (over.Width() - window.Width()) / 2;
    int y = over.top + (over.Height() - window.Height()) / 2;
    if (y + window.Height() > work.bottom)
        y = work.bottom - window.Height();
    if (x + window.Width() > work.right)
        x = work.right - window.Width();
    y = std::max(y, static_cast<int>(work.top));
    x = std::max(x, static_cast<int>(work.left));
    // SWP_NOSIZE keeps the template's size; only the position changes.
    SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

INT_PTR DialogSettingsWarningDlg::DialogFunction(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        SetupWindow();
        // Returning 1 from WM_INITDIALOG lets the system set the default focus; every other
        // message goes to the base dialog.
        return 1;
    }
    return KEL::DialogBase::DialogFunction(message, wParam, lParam);
}

} // namespace KELControls
