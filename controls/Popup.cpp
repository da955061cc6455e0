/*
 * Shows a small tooltip window near a screen point. The constructor moves the point by (2, 2),
 * picks an 8-point font at the nearest monitor's DPI and calls Create. Create measures the text,
 * places a window of that size inside the work area and attaches it, so WindowProc paints the
 * background and the wrapped text. Showing waits on IsHostApplicationVisible, which reads the
 * store that SetHostValues puts in an atomic pointer.
 */
#include "controls/Popup.h"

#include <algorithm>
#include <atomic>

#include "ui/Controls.h"
#include "ui/Desktop.h"
#include "ui/Paint.h"
#include "ui/Resources.h"
#include "ui/Window.h"

namespace KEL {

using namespace vx::ui;

namespace {

constexpr const wchar_t* kClassName = L"KELPopup";
constexpr DWORD kDisabled = 0x08000000, kBorder = 0x00800000;

void RegisterPopupClass()
{
    // The function-local static makes RegisterClass run only on the first call, and later popups
    // reuse that registration.
    static const bool registered = RegisterClass({ kClassName, 0, &DefWindowProc });
    (void)registered;
}

} // namespace

namespace {
std::atomic<IHostValues*> gHostValues { nullptr };
} // namespace

void SetHostValues(IHostValues* values)
{
    gHostValues = values;
}

bool IsHostApplicationVisible()
{
    if (IHostValues* values = gHostValues) {
        WORD visible = 0xFFFF;
        // Both the default and the starting value are 0xFFFF, so a store without this value reads
        // as visible.
        values->GetFlag(L"kel\\application\\visible", 0xFFFF, &visible);
        return visible != 0;
    }
    HWND main = GetApplication().mainWindow;
    return !main || IsWindowVisible(main);
}

Popup::Popup(HWND parent, Point screen, const std::wstring& text)
    : mParent(parent)
    , mAt { screen.x + 2, screen.y + 2 }
    , mText(text)
{
    int dpi = 96, dpiY = 96;
    // The font uses the vertical DPI, and both values stay 96 if the call does not write them.
    GetDpiForMonitor(MonitorFromPoint(mAt, MONITOR_DEFAULTTONEAREST), &dpi, &dpiY);
    mFont = DialogFont(8, mFont.face, dpiY);
    Create();
}

bool Popup::Create()
{
    if (GetHandle() && IsWindow(GetHandle())) {
        if (IsHostApplicationVisible())
            ShowWindow(GetHandle(), SW_SHOWNOACTIVATE);
        return true;
    }
    // A handle whose window is already gone is dropped before a new window is made in its place.
    if (GetHandle())
        Detach();
    std::unique_ptr<DC> dc = DC::CreateMemory();
    dc->SelectFont(mFont);
    Rect measured { 0, 0, 300, 0 };
    dc->DrawText(mText, measured, DT_CALCRECT | DT_WORDBREAK);
    // Example: text that measures 120 by 30 gives a 125 by 32 window.
    const int w = measured.Width() + 5;
    const int h = measured.Height() + 2;

    // Kept inside the work area: pulled left to stay 10 pixels inside the right edge, shown above
    // the point when it would pass the bottom, and never left of or above the work area.
    Monitor monitor;
    GetMonitorInfo(MonitorFromPoint(mAt, MONITOR_DEFAULTTONEAREST), &monitor);
    const Rect& work = monitor.workArea;
    int x = std::min(mAt.x, static_cast<int>(work.right) - 10 - w);
    // Example: work area right 1600 and bottom 960, point (1550, 950), size 125 by 32. Then x =
    // min(1550, 1465) = 1465, and since 982 passes 960, y = 950 - 32 - 3 = 915.
    int y = mAt.y + h > work.bottom ? mAt.y - h - 3 : mAt.y;
    x = std::max(x, static_cast<int>(work.left));
    y = std::max(y, static_cast<int>(work.top));

    RegisterPopupClass();
    HWND hwnd = CreateWindowEx(0, kClassName, L"", WS_POPUP | kDisabled | kBorder, x, y, w, h, mParent, 0, nullptr);
    if (!hwnd || !Attach(hwnd))
        return false;
    if (IsHostApplicationVisible())
        ShowWindow(hwnd, SW_SHOWNOACTIVATE);
    return true;
}

Popup::~Popup()
{
    HWND hwnd = GetHandle();
    Detach();
    if (hwnd && IsWindow(hwnd))
        DestroyWindow(hwnd);
}

LRESULT Popup::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_PAINT) {
        PaintDC dc(GetHandle());
        Rect client;
        GetClientRect(GetHandle(), &client);
        dc.FillSolidRect(client, kBackground);
        dc.SelectFont(mFont);
        dc.SetBkColor(kBackground);
        dc.SetTextColor(Colour::Rgb(0, 0, 0));
        dc.SetTextAlign(0);
        dc.SetBkMode(TRANSPARENT);
        Rect text { client.left + 1, client.top, client.right + 1, client.bottom };
        dc.DrawText(mText, text, DT_WORDBREAK);
        return 0;
    }
    return DefaultProc(message, wParam, lParam);
}

} // namespace KEL
