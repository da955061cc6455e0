/*
 * Builds and shows the small popup window for a comment. LayOutCommentPopup turns font metrics and
 * text length into the marker, label and text areas, and PlaceCommentPopup fits the window into
 * the monitor's work area. The CommentPopup constructor registers the window class, measures the
 * fonts, places and creates the window. PopupProc finds the object through GWLP_USERDATA, which is
 * set after CreateWindowEx and cleared in the destructor before DestroyWindow, so messages outside
 * that span go to DefWindowProc. ShowCommentPopup is the entry point and hands the caller the
 * popup's one reference.
 */
#include "hostframework/comments/CommentPopup.h"

#include <algorithm>

#include "foundation/String.h"
#include "foundation/base/ExceptionBoundary.h"
#include "foundation/base/MakeRef.h"
#include "hostframework/interfaces/HostServices.h"
#include "hostframework/services/CafFrameWork.h"
#include "ui/Desktop.h"
#include "ui/Gdi.h"
#include "ui/Paint.h"
#include "ui/Window.h"

using namespace vx::ui;

namespace vx::hf {

namespace {

constexpr int kMargin = 7;
constexpr int kCharsPerLine = 40;
constexpr int kMaxLines = 7;
// The class keeps what lies under the popup (CS_SAVEBITS).
constexpr UINT kClassSaveBits = 0x0800;

LRESULT PopupProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The user data is zero until the constructor sets it and after the destructor clears it, so
    // messages sent during creation and destruction get default handling.
    auto* popup = reinterpret_cast<CommentPopup*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
    return popup ? popup->WindowProc(message, wParam, lParam) : DefWindowProc(hwnd, message, wParam, lParam);
}

Font NormalFont()
{
    return Font::OfHeight(-12);
}
Font BoldFont()
{
    return Font::OfHeight(-12, FW_BOLD);
}

std::wstring CommentText(IVarnComment* comment)
{
    IKELString* text = nullptr;
    // A null comment or a failed GetInfo gives empty text, which lays out as a single line.
    if (!comment || FAILED(comment->GetInfo(nullptr, nullptr, nullptr, &text)))
        return {};
    KEL::String s;
    s.AssignRep(text);
    return s.ToWString();
}

} // namespace

// Worked example: cw 7, ch 16, bcw 8 and 100 characters give 3 lines, marker {0,0,56,16} and text
// {0,23,280,71}, so the window is 294 by 85. Then the marker becomes {9,7,65,23}, the text
// {7,30,287,78} and the label point {81,7}.
CommentPopupLayout LayOutCommentPopup(int cw, int ch, int bcw, std::size_t textLength)
{
    CommentPopupLayout l;
    // An empty text still gets one line, and 280 or more characters stop at 7.
    l.lines = std::min<int>(int(textLength / kCharsPerLine) + 1, kMaxLines);
    l.marker = { 0, 0, 8 * cw, ch };
    l.text = { l.marker.left, l.marker.bottom + kMargin, l.marker.left + kCharsPerLine * cw,
        l.marker.bottom + kMargin + l.lines * ch };
    // This is the bounding box of both parts, widened by kMargin on every side, with the marker's
    // top-left corner at the origin.
    const Rect all { std::min(l.marker.left, l.text.left) - kMargin, std::min(l.marker.top, l.text.top) - kMargin,
        std::max(l.marker.right, l.text.right) + kMargin, std::max(l.marker.bottom, l.text.bottom) + kMargin };
    l.width = all.right - all.left;
    l.height = all.bottom - all.top;
    // These shifts move the parts into window coordinates: the marker goes 9 pixels right and
    // kMargin down, and the text goes kMargin both ways.
    l.marker = { l.marker.left + 9, l.marker.top + kMargin, l.marker.right + 9, l.marker.bottom + kMargin };
    l.text = { l.text.left + kMargin, l.text.top + kMargin, l.text.right + kMargin, l.text.bottom + kMargin };
    // The label starts two bold character widths right of the marker, level with its top.
    l.label = { l.marker.right + 2 * bcw, l.marker.top };
    return l;
}

Point PlaceCommentPopup(Point anchor, int width, int height, int fallbackGap, const Rect& work)
{
    Point p;
    // Example: with work area {0,0,1920,1040}, width 294 and anchor x 1800, x is min(1616, 1800) =
    // 1616. A popup wider than the work area keeps its left edge at work.left.
    p.x = std::max(work.left, std::min(work.right - 10 - width, anchor.x));
    p.y = anchor.y - height;
    // Example: height 85 and anchor y 50 give y -35, which is above top + 10, so the popup goes to
    // 50 + fallbackGap instead. The bottom edge is not checked.
    if (p.y < work.top + 10)
        p.y = anchor.y + fallbackGap;
    return p;
}

std::wstring CommentTimeLabel(const std::wstring& timeText)
{
    // "t = " uses 4 of the 31 characters, so at most 27 characters of the time text remain.
    return (L"t = " + timeText).substr(0, 31);
}

bool IsHostApplicationVisible()
{
    // The store is fetched once and the flag read every time. Like the framework's other services
    // the store lives as long as the process, so no reference is kept: a module that is unloaded
    // (an extension showing popups) must not take one with it.
    static IHostValues* const store = [] {
        IHostValues* out = nullptr;
        IAppServices* services = CAFFrameWork::GetAppServices();
        // A failed lookup caches null for the life of the process and is never retried.
        if (!services || FAILED(services->GetValueStore(&out)) || !out)
            return static_cast<IHostValues*>(nullptr);
        out->Release();
        return out;
    }();
    // 0xFFFF starts as the value and is also passed as GetFlag's default, so the host counts as
    // visible unless the flag reads 0.
    WORD visible = 0xFFFF;
    if (store)
        store->GetFlag(L"kel\\application\\visible", 0xFFFF, &visible);
    return visible != 0;
}

HRESULT ShowCommentPopup(
    IVarnComment* comment, HWND window, const Rect& marker, std::wstring timeText, ICommentPopupWindow** out)
{
    // *out is cleared before the comment is checked, so every later return leaves it null or set
    // to the popup.
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    if (!comment)
        return E_INVALIDARG;
    DWORD display = 0;
    comment->GetDisplayInfo(&display);
    if (display & kNoPopupFlag)
        return S_FALSE;
    return Guarded("comment: show popup", [&] {
        // The anchor is the middle of the marker's top edge in screen coordinates. The marker's
        // height becomes the fallback gap, which puts a popup that does not fit above just below
        // the marker.
        Point anchor { (marker.left + marker.right) / 2, marker.top };
        ClientToScreen(window, &anchor);
        *out = vx::com::MakeRef<CommentPopup>(window, anchor, comment, std::move(timeText), marker.Height()).Detach();
        return S_OK;
    });
}

CommentPopup::CommentPopup(HWND owner, Point anchor, IVarnComment* comment, std::wstring timeText, int fallbackGap)
    : mTimeText(std::move(timeText))
    , mComment(comment)
    , mAnchor(anchor)
    , mFallbackGap(fallbackGap)
{
    // The class is the process's, and a module that showed popups before (an extension since
    // unloaded) may have left it with a procedure that is gone: while no popup is open, it is
    // registered again with this module's procedure.
    const WindowClass popupClass { ClassName(), kClassSaveBits, &PopupProc };
    // UnregisterClass fails while any window of the class still exists, so the old registration is
    // kept while a popup is open.
    if (!RegisterClass(popupClass) && UnregisterClass(ClassName()))
        RegisterClass(popupClass);
    {
        DC screen(Bitmap::Create(1, 1));
        screen.SelectFont(NormalFont());
        const TextMetrics normal = screen.GetTextMetrics();
        screen.SelectFont(BoldFont());
        const TextMetrics bold = screen.GetTextMetrics();
        // The line height includes the font's external leading. The text length only decides how
        // many lines are reserved.
        mLayout = LayOutCommentPopup(normal.aveCharWidth, normal.height + normal.externalLeading, bold.aveCharWidth,
            CommentText(mComment.Get()).size());
    }
    HMONITOR monitor = MonitorFromPoint(anchor, MONITOR_DEFAULTTONEAREST);
    Monitor info;
    // If GetMonitorInfo fails, this very large area leaves x clamped only at 0 and y falling back
    // only above 10.
    Rect work { 0, 0, 1 << 20, 1 << 20 };
    if (GetMonitorInfo(monitor, &info))
        work = info.workArea;
    const Point at = PlaceCommentPopup(anchor, mLayout.width, mLayout.height, mFallbackGap, work);
    // The window's name is what it shows, for whatever reads windows rather than pixels.
    const std::wstring name = CommentTimeLabel(mTimeText) + L": " + CommentText(mComment.Get());
    // WS_DISABLED keeps the popup from taking input. Without WS_VISIBLE it stays hidden until
    // ShowWindow below.
    mHandle = CreateWindowEx(0, ClassName(), name.c_str(), WS_POPUP | WS_DISABLED | WS_BORDER, at.x, at.y,
        mLayout.width, mLayout.height, owner, 0, this);
    if (mHandle) {
        SetWindowLongPtr(mHandle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        // With the host hidden, the window still exists, so Refresh and GetWindow keep working on
        // it.
        if (IsHostApplicationVisible())
            ShowWindow(mHandle, SW_SHOWNOACTIVATE);
    }
}

CommentPopup::~CommentPopup()
{
    if (mHandle && IsWindow(mHandle)) {
        // Clearing the user data first stops the messages that DestroyWindow sends from reaching
        // an object being destroyed.
        SetWindowLongPtr(mHandle, GWLP_USERDATA, 0);
        DestroyWindow(mHandle);
    }
}

HRESULT CommentPopup::GetComment(IVarnComment** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = vx::com::Ref<IVarnComment>(mComment).Detach();
    return S_OK;
}

HRESULT CommentPopup::Refresh()
{
    if (!mHandle)
        return E_FAIL;
    // Invalidating with erase and then calling UpdateWindow repaints at once, picking up text
    // changed since the last paint.
    InvalidateRect(mHandle, nullptr, true);
    UpdateWindow(mHandle);
    return S_OK;
}

HRESULT CommentPopup::GetWindow(HWND* out)
{
    if (!out)
        return E_INVALIDARG;
    *out = mHandle && IsWindow(mHandle) ? mHandle : nullptr;
    // The result is S_FALSE and null when creation failed or the window was destroyed elsewhere.
    return *out ? S_OK : S_FALSE;
}

void CommentPopup::Paint()
{
    PaintDC dc(mHandle);
    Rect client;
    GetClientRect(mHandle, &client);
    dc.FillSolidRect(client, GetSysColor(COLOR_INFOBK));
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(GetSysColor(COLOR_INFOTEXT));
    // The marker in miniature: the comment draws its disc at the middle of the marker rectangle
    // (no label, no line).
    if (mComment) {
        const Rect& m = mLayout.marker;
        CommentDrawInfo info;
        info.point = { (m.left + m.right) / 2, m.top + 3 };
        info.bottom = m.bottom + 3;
        info.flags = 0x08200000;
        // Centred alignment applies only to the comment's own drawing and is set back to left
        // before the label.
        dc.SetTextAlign(TA_CENTER);
        mComment->Draw(&dc, &dc, &info);
        dc.SetTextAlign(TA_LEFT);
    }
    dc.SelectFont(BoldFont());
    const std::wstring label = CommentTimeLabel(mTimeText);
    // The label runs to the client's right edge and ends at the marker's bottom, keeping it on the
    // marker's row.
    Rect labelArea { mLayout.label.x, mLayout.label.y, client.right, mLayout.marker.bottom };
    dc.DrawText(label, labelArea, DT_LEFT | DT_NOPREFIX);
    dc.SelectFont(NormalFont());
    Rect textArea = mLayout.text;
    // The text is read again on each paint and wraps at word breaks inside the area reserved by
    // the layout.
    dc.DrawText(CommentText(mComment.Get()), textArea, DT_LEFT | DT_WORDBREAK | DT_NOPREFIX);
}

LRESULT CommentPopup::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Only WM_PAINT is handled here; the work runs through GuardedValue with 0 given as its
    // fallback result.
    return GuardedValue<LRESULT>("comment popup", 0, [&]() -> LRESULT {
        if (message == WM_PAINT) {
            Paint();
            return 0;
        }
        return DefWindowProc(mHandle, message, wParam, lParam);
    });
}

} // namespace vx::hf
