/*
 * Shows a balloon-shaped popup with a title, wrapped text, an optional icon, close button and
 * link, and a tail that points at an anchor point. Create stores the texts and options, opens the
 * themes, derives DPI-scaled margin and tail sizes and calls Reposition. Reposition measures
 * through ContentSize, places the window on the anchor's monitor and sets the window region. It
 * also fills mShape, mTail, mCloseRect and mLinkRect, which painting and hit tests then read.
 * Frame and client are painted apart, WM_NCCALCSIZE insetting the client by margin and tail.
 * Mouse, timer and activation messages end in Hide, which posts WM_CLOSE.
 */
#include "controls/BalloonHelp.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>

#include "foundation/XKEL.h"
#include "foundation/ui/PlatformHelpers.h"
#include "ui/Animation.h"
#include "ui/Controls.h"
#include "ui/Desktop.h"
#include "ui/Input.h"
#include "ui/MessageQueue.h"
#include "ui/Paint.h"
#include "ui/Timer.h"
#include "ui/Window.h"

namespace WTL {

using namespace vx::ui;
using KELLinkingUtils::UxThemeDLL;

namespace {

// A theme call that fails is an error of the balloon's drawing, told in the call's words.
constexpr HRESULT kThemeError = static_cast<HRESULT>(0xA0048210);
// Messages for the exceptions ThemeCall throws, one per theme function, so a failure names the
// call that made it.
constexpr const wchar_t* kTextExtentError = L"Error calling UxThemeDLL::GetThemeTextExtent().";
constexpr const wchar_t* kDrawTextError = L"Error calling UxThemeDLL::DrawThemeText().";
constexpr const wchar_t* kPartSizeError = L"Error calling UxThemeDLL::GetThemePartSize().";
// The content's background; the title area's is told without the final period.
constexpr const wchar_t* kBackgroundError = L"Error calling UxThemeDLL::DrawThemeBackground().";
constexpr const wchar_t* kTitleBackgroundError = L"Error calling UxThemeDLL::DrawThemeBackground()";

// Only a failing HRESULT throws; any success code, including a positive one, passes. The exception
// leaves through whichever measuring or painting method made the call.
void ThemeCall(HRESULT result, const wchar_t* failure)
{
    if (FAILED(result))
        throw XKEL(KEL::String(failure), kThemeError);
}

// Registered once by RegisterBalloonClass and used by name in Create's CreateWindowEx.
constexpr const wchar_t* kClassName = L"BalloonHelp";
constexpr DWORD kToolWindow = 0x00000080;
// Distinct ids let WM_TIMER tell them apart: the first hides the balloon, the second reruns
// OnMouseMove.
constexpr UINT_PTR kTimeoutTimer = 1;
constexpr UINT_PTR kCloseHoverTimer = 2;
// WM_PRINT: the drawing context in wParam; what to draw in lParam.
constexpr LPARAM kPrintNonClient = 0x2, kPrintClient = 0x4;

// The static local runs the registration at most once per process; its result is not checked, and
// a failed registration is not tried again.
void RegisterBalloonClass()
{
    static const bool registered = [] {
        WindowClass cls;
        cls.name = kClassName;
        cls.proc = &DefWindowProc;
        return RegisterClass(cls);
    }();
    (void)registered;
}

// Used only when no text theme is open, both in ContentSize and PaintClient, so the measured and
// drawn title use the same bold font.
Font TitleFont(const Font& content)
{
    Font f = content;
    f.weight = FW_BOLD;
    return f;
}

// The pixels of `shape` that lie within `width` by `height` pixels of its edge.
Region FrameOf(const Region& shape, int width, int height)
{
    // Erodes the shape: for each d the region is intersected with the shape shifted d pixels both
    // ways, so a pixel survives only if all those neighbours lie inside. For a 10 by 10 square
    // with width and height 1, the rows become columns 1 to 8, leaving an 8 by 8 core.
    Region inner = shape;
    for (int d = 1; d <= width; ++d)
        inner = Region::Combine(
            Region::Combine(inner, shape.Offset(d, 0), RegionOp::And), shape.Offset(-d, 0), RegionOp::And);
    for (int d = 1; d <= height; ++d)
        inner = Region::Combine(
            Region::Combine(inner, shape.Offset(0, d), RegionOp::And), shape.Offset(0, -d), RegionOp::And);
    // Shape minus its core: in the 10 by 10 example, a one-pixel ring.
    return Region::Combine(shape, inner, RegionOp::Diff);
}

} // namespace

CBalloonHelp::CBalloonHelp() = default;

// Only a window still attached is destroyed, and it is detached from this object first.
CBalloonHelp::~CBalloonHelp()
{
    HWND hwnd = GetHandle();
    if (hwnd) {
        Detach();
        DestroyWindow(hwnd);
    }
}

// Null when the object bound to hwnd is not a CBalloonHelp.
CBalloonHelp* CBalloonHelp::FromWindow(HWND hwnd)
{
    return dynamic_cast<CBalloonHelp*>(FromHandle(hwnd));
}

// The first call creates the window; a later call on the same object only retitles and lays it out
// again. Returns false only when creating or attaching the window fails; theme errors throw.
bool CBalloonHelp::Create(HWND parent, const std::wstring& title, const std::wstring& content, const Point* anchor,
    unsigned options, const std::wstring& linkTarget, unsigned timeoutMs, unsigned layout)
{
    mTitle = title;
    mContent = content;
    mOptions = options;
    mLinkTarget = linkTarget;
    mTimeout = timeoutMs;
    mLayout = layout;
    // A null anchor keeps the anchor of the previous call.
    if (anchor)
        mAnchor = *anchor;
    if (!GetHandle()) {
        RegisterBalloonClass();
        // Bit 0x4 of options makes the window topmost.
        const DWORD ex = kToolWindow | ((options & 0x4) ? WS_EX_TOPMOST : 0);
        // Created small at the origin; Reposition gives the real size and place.
        HWND hwnd = CreateWindowEx(ex, kClassName, title.c_str(), WS_POPUP, 0, 0, 10, 10, parent, 0, nullptr);
        if (!hwnd || !Attach(hwnd))
            return false;
    } else {
        SetWindowText(GetHandle(), title);
    }
    // Themes must be open before measuring, since ContentSize and Reposition choose the themed or
    // classic metrics by whether the handles are set.
    OpenThemes();
    // The larger of the two DPI axes over 96: at 144 dpi the scale is 1.5, giving a margin of 12
    // and a tail of 30; at 120 dpi, 1.25 gives 10 and 25.
    const double scale
        = std::max(ShcoreDLL::GetDpiForWindow(GetHandle()).x, ShcoreDLL::GetDpiForWindow(GetHandle()).y) / 96.0;
    mMargin = static_cast<int>(std::ceil(8 * scale));
    mTailHeight = static_cast<int>(std::ceil(20 * scale));
    Reposition();
    // The point the default kCloseOnMouseMove test measures its 3-pixel move from.
    mShownAt = GetCursorPos();
    // Capture sends mouse moves outside the balloon here too, so the close-on-move tests see them.
    SetCapture(GetHandle());
    // A timeout of 0 sets no timer, so the balloon stays until another rule hides it.
    if (mTimeout)
        SetTimer(GetHandle(), kTimeoutTimer, mTimeout);
    // kNoShow leaves the balloon laid out, captured and timed but hidden.
    if (mOptions & kNoShow)
        return true;
    const TooltipEffects effects = GetTooltipEffects();
    // Fades in only when the tooltip effects have both animation and fade on; SW_SHOWNA shows
    // without activating.
    if (!(mOptions & kNoFadeIn) && effects.animation && effects.fade)
        AnimateWindow(GetHandle(), 200, AW_BLEND);
    else
        ShowWindow(GetHandle(), SW_SHOWNA);
    return true;
}

// Closes any open handles first, so a repeat call from WM_THEMECHANGED starts afresh. Without app
// theming both handles stay null, which selects the classic drawing everywhere; a class that fails
// to open throws with its name.
void CBalloonHelp::OpenThemes()
{
    CloseThemes();
    if (!UxThemeDLL::IsAppThemed())
        return; // drawn the classic way
    for (auto [theme, name] : { std::pair { &mTooltipTheme, L"TOOLTIP" }, std::pair { &mTextTheme, L"TEXTSTYLE" } }) {
        *theme = UxThemeDLL::OpenThemeData(GetHandle(), name);
        if (!*theme)
            throw XKEL(
                KEL::String(L"Could not open theme data for the given class: ") + KEL::String(name), kThemeError);
    }
}

// Each handle is cleared before its result is checked, so a close that throws still leaves that
// member null.
void CBalloonHelp::CloseThemes()
{
    for (void** theme : { &mTooltipTheme, &mTextTheme })
        if (*theme) {
            const HRESULT closed = UxThemeDLL::CloseThemeData(*theme);
            *theme = nullptr;
            ThemeCall(closed, L"Failed to close theme data.");
        }
}

// Loaded at the window's horizontal DPI, so the window must exist. Nothing is laid out here; the
// next Reposition sizes for the icon.
void CBalloonHelp::SetIcon(StockIcon icon)
{
    const int dpi = ShcoreDLL::GetDpiForWindow(GetHandle()).x;
    mIcon = LoadStockIcon(icon, false, dpi);
}

// Measured at the next Reposition; the callback runs from OnLButtonUp only with kClickableLink.
void CBalloonHelp::SetLink(const std::wstring& label, std::function<void()> callback)
{
    mLinkLabel = label;
    mLinkCallback = std::move(callback);
}

// Returns the content box without margins or tail: the title line, then the text, then the link, a
// margin apart. linkTop and link are optional outputs.
Size CBalloonHelp::ContentSize(DC& dc, int* linkTop, Size* link) const
{
    const Font content = ControlFont(GetHandle());
    Rect title { 0, 0, 0, 0 };
    if (mTextTheme) {
        dc.SelectFont(content);
        // The themed path measures the title in the TEXT_BODYTITLE style with the content font;
        // PaintClient makes the same choice.
        ThemeCall(UxThemeDLL::GetThemeTextExtent(mTextTheme, dc, UxThemeDLL::TEXT_BODYTITLE, 0, mTitle,
                      DT_NOPREFIX | DT_EXPANDTABS | DT_SINGLELINE, nullptr, &title),
            kTextExtentError);
    } else {
        dc.SelectFont(TitleFont(content));
        dc.DrawText(mTitle, title, DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS | DT_SINGLELINE);
    }
    int titleWidth = title.Width();
    int titleHeight = title.Height();
    if (mIcon) {
        // Icon and close button each add their width plus a margin gap; the line is as tall as its
        // tallest part.
        titleWidth += mIcon->Width() + mMargin;
        titleHeight = std::max(titleHeight, mIcon->Height());
    }
    if (mOptions & kShowCloseButton) {
        titleWidth += mCloseSize.cx + mMargin;
        titleHeight = std::max(titleHeight, mCloseSize.cy);
    }
    dc.SelectFont(content);
    Rect body { 0, 0, 0, 0 };
    if (!mContent.empty()) {
        // Lines as written, wrapped only where one would be wider than the title line or a
        // readable width.
        Rect line { 0, 0, 0, 0 };
        dc.DrawText(mContent, line, DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS);
        // With margin 8, title width 150 and a longest line of 500, the wrap width is min(500,
        // max(150, 320)) = 320; a longest line of 200 stays 200 and nothing wraps.
        const int wrap = std::min<int>(line.Width(), std::max(titleWidth, 40 * mMargin));
        body = { 0, 0, wrap, 0 };
        dc.DrawText(mContent, body, DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS | DT_WORDBREAK);
    }
    // mMinimumWidth is a floor on the width.
    Size size { std::max({ titleWidth, body.Width(), mMinimumWidth }), titleHeight + mMargin + body.Height() };
    if (!mLinkLabel.empty()) {
        Rect label { 0, 0, 0, 0 };
        dc.DrawText(mLinkLabel, label, DT_CALCRECT | DT_NOPREFIX | DT_SINGLELINE);
        // The link's top lies one margin below the text, in content coordinates.
        if (linkTop)
            *linkTop = size.cy + mMargin;
        if (link)
            *link = label.GetSize();
        size.cx = std::max(size.cx, label.Width());
        size.cy += mMargin + label.Height();
    }
    return size;
}

// mCloseSize is set before ContentSize because the title width includes the close button.
void CBalloonHelp::Reposition()
{
    HWND hwnd = GetHandle();
    if (!hwnd)
        return;
    std::unique_ptr<DC> dc = DC::CreateMemory();
    // The close button is as large as the theme's close part, 14 by 14 pixels without a theme.
    mCloseSize = { 14, 14 };
    if (mTooltipTheme && (mOptions & kShowCloseButton))
        ThemeCall(
            UxThemeDLL::GetThemePartSize(mTooltipTheme, *dc, UxThemeDLL::TTP_CLOSE, 1, &mCloseSize), kPartSizeError);
    int linkTop = 0;
    Size link {};
    const Size content = ContentSize(*dc, &linkTop, &link);
    const int w = content.cx + 2 * mMargin;
    const int h = content.cy + 2 * mMargin + mTailHeight;

    Monitor monitor;
    // An anchor in the monitor's upper half puts the tail on top and the balloon below the anchor;
    // one in the left half puts the tail base at a quarter of the width, else at three quarters.
    GetMonitorInfo(MonitorFromPoint(mAnchor, MONITOR_DEFAULTTONEAREST), &monitor);
    const Rect& screen = monitor.bounds;
    const bool upper = mAnchor.y < (screen.top + screen.bottom) / 2;
    const bool left = mAnchor.x < (screen.left + screen.right) / 2;
    const int t = mTailHeight;
    mTailOnTop = upper;

    // With w 300 and t 20: left gives base 70 and tip 80; right gives base 210 and tip 220.
    int baseX = left ? (w - t) / 4 : 3 * (w - t) / 4;
    // The tip lies straight under (or over) the middle of the base; the window is placed so that
    // it touches the anchor, then kept on the monitor with the tip following the shift.
    int tipX = baseX + t / 2;
    int x = mAnchor.x - tipX;
    // With the tail on top the window's first row is at the anchor, else its last row.
    int y = upper ? mAnchor.y : mAnchor.y - (h - 1);
    // The max keeps the upper bound at least the lower one, so a window larger than the monitor is
    // pinned to its left or top edge.
    const int shiftedX = std::clamp(x, static_cast<int>(screen.left), std::max<int>(screen.left, screen.right - w));
    const int shiftedY = std::clamp(y, static_cast<int>(screen.top), std::max<int>(screen.top, screen.bottom - h));
    // The tip moves against the window's shift so it stays over the anchor: x of -50 clamped to 0
    // moves tipX 50 left.
    tipX += x - shiftedX;
    // With kMoveTailBase the base goes along with the tip, so the tail keeps its slant.
    if (mOptions & kMoveTailBase)
        baseX += x - shiftedX;
    x = shiftedX;
    y = shiftedY;
    // Keeps each tail point a margin inside the sides, so after a large shift the tip stops short
    // of the anchor.
    const auto clampX = [&](int v) { return std::clamp(v, mMargin, std::max(mMargin, w - mMargin)); };
    // The base sits on the body's edge and the tip on the window's outer row.
    const int baseY = upper ? t : h - t;
    const int tipY = upper ? 0 : h - 1;
    mTail[0] = { clampX(baseX), baseY };
    mTail[1] = { clampX(baseX + t), baseY };
    mTail[2] = { clampX(tipX), tipY };

    // The close button in the title line: at the right unless the layout puts it at the left.
    if (mOptions & kShowCloseButton) {
        // Client coordinates, on the title line; without layout bit 0x1000 its right edge is the
        // content's right edge.
        const int left = (mLayout & 0x1000) ? 0 : content.cx - mCloseSize.cx;
        mCloseRect = { left, 0, left + mCloseSize.cx, mCloseSize.cy };
    } else {
        mCloseRect = {};
    }
    mLinkRect = mLinkLabel.empty() ? Rect {} : Rect::FromPointSize({ 0, linkTop }, link);

    // The frame depends on the tail's side as well as on the size: always asked again.
    SetWindowPos(hwnd, nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    // Taken only while empty, so the hot rect stays the first placed window rect across later
    // calls; kUseHotRect tests against it.
    if (mHotRect.IsEmpty())
        GetWindowRect(hwnd, &mHotRect);
    // The window is the rounded body and the tail; set again only when it changed.
    const int bodyTop = upper ? t : 0;
    // The window minus the tail strip.
    const Rect body { 0, bodyTop, w, bodyTop + h - t };
    // The right and bottom are widened by one to include the edge pixels; a theme replaces this
    // shape with its own region.
    Region bodyShape = Region::RoundRect({ body.left, body.top, body.right + 1, body.bottom + 1 }, 10, 10);
    if (mTooltipTheme)
        ThemeCall(
            UxThemeDLL::GetThemeBackgroundRegion(mTooltipTheme, *dc, UxThemeDLL::TTP_BALLOON, 1, body, &bodyShape),
            L"Error calling UxThemeDLL::GetThemeBackgroundRegion().");
    // Body and tail triangle together, cut to the window.
    Region shape = Region::Combine(bodyShape, Region::Polygon({ mTail[0], mTail[1], mTail[2] }), RegionOp::Or);
    shape = Region::Combine(shape, Region({ 0, 0, w, h }), RegionOp::And);
    if (!(shape == mShape)) {
        mShape = shape;
        SetWindowRgn(hwnd, &mShape, true);
    }
    // The whole window is repainted, since text and layout may have changed.
    InvalidateRect(hwnd, nullptr, true);
}

// Never destroys directly: it posts WM_CLOSE, after the fade ends when it fades. A hidden window
// or kNoFadeOut skips the fade.
void CBalloonHelp::Hide()
{
    HWND hwnd = GetHandle();
    if (!hwnd)
        return;
    const TooltipEffects effects = GetTooltipEffects();
    if (!(mOptions & kNoFadeOut) && effects.animation && effects.fade && IsWindowVisible(hwnd)) {
        AnimateWindow(hwnd, 200, AW_BLEND | AW_HIDE, [hwnd] { PostMessage(hwnd, WM_CLOSE, 0, 0); });
        return;
    }
    ShowWindow(hwnd, SW_HIDE);
    PostMessage(hwnd, WM_CLOSE, 0, 0);
}

// The client origin relative to the window's corner: with the tail on top, (mMargin, mMargin +
// mTailHeight) as WM_NCCALCSIZE laid it out.
Point CBalloonHelp::ClientOffset() const
{
    Rect window;
    GetWindowRect(GetHandle(), &window);
    Point origin {};
    ClientToScreen(GetHandle(), &origin);
    return { origin.x - window.left, origin.y - window.top };
}

// Draws in window coordinates: background over the whole window, then the outline of mShape;
// WM_NCPAINT excludes the client first.
void CBalloonHelp::PaintFrame(DC& dc)
{
    Rect window;
    GetWindowRect(GetHandle(), &window);
    const Colour back = GetSysColor(COLOR_INFOBK);
    const Colour text = GetSysColor(COLOR_INFOTEXT);
    dc.FillSolidRect(Rect::FromPointSize({}, window.GetSize()), back);
    if (mOptions & kShadedOutline) {
        // The outline twice more, 2 pixels wide: a darker shade moved down and right, a lighter
        // one moved up and left (each channel: back / 3 - 86 wrapped to a byte, and
        // text / 3 + 2 * (back / 3)).
        const auto shade = [](Colour c, const auto& f) {
            return Colour::Rgb(static_cast<std::uint8_t>(f(c.Red(), 0)), static_cast<std::uint8_t>(f(c.Green(), 1)),
                static_cast<std::uint8_t>(f(c.Blue(), 2)));
        };
        // Red 255 gives 85 - 86 = -1, which wraps to 255; 240 gives -6, wrapping to 250. Light
        // from black text on white: 0 + 2 * 85 = 170.
        const Colour dark = shade(back, [](int v, int) { return v / 3 - 86; });
        const Colour light = shade(text, [&](int v, int channel) {
            const int b = channel == 0 ? back.Red() : channel == 1 ? back.Green() : back.Blue();
            return v / 3 + 2 * (b / 3);
        });
        // Both shifted frames come first, so the plain outline drawn last covers them where they
        // overlap.
        dc.FillRegion(FrameOf(mShape.Offset(1, 1), 2, 2), Brush::Solid(dark));
        dc.FillRegion(FrameOf(mShape.Offset(-1, -1), 2, 2), Brush::Solid(light));
    }
    // The body and the tail, outlined in the text colour.
    dc.FillRegion(FrameOf(mShape, 1, 1), Brush::Solid(text));
}

// Client coordinates. The layout repeats ContentSize's rules, with the same fonts and a title line
// as tall as title, icon and close button, so the text fits the window measured for it.
void CBalloonHelp::PaintClient(DC& dc)
{
    Rect inner;
    GetClientRect(GetHandle(), &inner);
    const Colour text = GetSysColor(COLOR_INFOTEXT);
    if (mTooltipTheme)
        ThemeCall(
            UxThemeDLL::DrawThemeBackground(mTooltipTheme, dc, UxThemeDLL::TTP_BALLOON, 1, inner), kBackgroundError);
    else
        dc.FillSolidRect(inner, GetSysColor(COLOR_INFOBK));
    int titleLeft = inner.left;
    int titleRight = inner.right;
    // The title's space loses the close button and a margin on the button's side.
    if (!mCloseRect.IsEmpty()) {
        if (mTooltipTheme) {
            // The close part's states: 1 normal, 2 hot, 3 pressed.
            const int state = (mCloseState & DFCS_PUSHED) ? 3 : (mCloseState & DFCS_HOT) ? 2 : 1;
            ThemeCall(UxThemeDLL::DrawThemeBackground(mTooltipTheme, dc, UxThemeDLL::TTP_CLOSE, state, mCloseRect),
                kBackgroundError);
        } else {
            DrawFrameControl(dc, mCloseRect, DFC_CAPTION, DFCS_CAPTIONCLOSE | (mCloseState & ~0x200u));
        }
        if (mLayout & 0x1000)
            titleLeft = mCloseRect.right + mMargin;
        else
            titleRight = mCloseRect.left - mMargin;
    }
    const Font content = ControlFont(GetHandle());
    // Starts with zero height; measuring gives the title's height.
    Rect title { inner.left, inner.top, inner.right, inner.top };
    if (mTextTheme) {
        dc.SelectFont(content);
        ThemeCall(UxThemeDLL::GetThemeTextExtent(mTextTheme, dc, UxThemeDLL::TEXT_BODYTITLE, 0, mTitle,
                      DT_NOPREFIX | DT_EXPANDTABS | DT_SINGLELINE, &title, &title),
            kTextExtentError);
    } else {
        dc.SelectFont(TitleFont(content));
        dc.DrawText(mTitle, title, DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS | DT_SINGLELINE);
    }
    int titleHeight = title.Height();
    if (mIcon) {
        // Beside the title: at its left, or at its right with layout bit 0x2.
        const int iconLeft = (mLayout & 0x2) ? titleRight - mIcon->Width() : titleLeft;
        dc.AlphaBlend({ iconLeft, inner.top, iconLeft + mIcon->Width(), inner.top + mIcon->Height() }, mIcon,
            { 0, 0, mIcon->Width(), mIcon->Height() }, 255, true);
        if (mLayout & 0x2)
            titleRight = iconLeft - mMargin;
        else
            titleLeft += mIcon->Width() + mMargin;
        titleHeight = std::max(titleHeight, mIcon->Height());
    }
    dc.SetBkMode(TRANSPARENT);
    dc.SetTextColor(text);
    // The line takes the close button's height too, so DT_VCENTER centres the title across the
    // whole line.
    if (!mCloseRect.IsEmpty())
        titleHeight = std::max(titleHeight, mCloseRect.Height());
    Rect titleRect { titleLeft, inner.top, titleRight, inner.top + titleHeight };
    if (mTooltipTheme)
        ThemeCall(UxThemeDLL::DrawThemeBackground(mTooltipTheme, dc, UxThemeDLL::TTP_BALLOONTITLE, 1, titleRect),
            kTitleBackgroundError);
    // One margin below the title line, as ContentSize counted it.
    Rect bodyRect { inner.left, inner.top + titleHeight + mMargin, inner.right, inner.bottom };
    // The title and the content each centred (0x200, 0x20) or right-aligned (0x400, 0x40), else
    // left-aligned.
    const auto align = [&](unsigned centre, unsigned right) -> UINT {
        return (mLayout & centre) ? DT_CENTER : (mLayout & right) ? DT_RIGHT : DT_LEFT;
    };
    const UINT titleFormat = DT_NOPREFIX | DT_EXPANDTABS | DT_SINGLELINE | DT_VCENTER | align(0x200, 0x400);
    const UINT bodyFormat = DT_NOPREFIX | DT_EXPANDTABS | DT_WORDBREAK | align(0x20, 0x40);
    if (mTextTheme) {
        dc.SelectFont(content);
        ThemeCall(
            UxThemeDLL::DrawThemeText(mTextTheme, dc, UxThemeDLL::TEXT_BODYTITLE, 0, mTitle, titleFormat, titleRect),
            kDrawTextError);
        ThemeCall(
            UxThemeDLL::DrawThemeText(mTextTheme, dc, UxThemeDLL::TEXT_BODYTEXT, 0, mContent, bodyFormat, bodyRect),
            kDrawTextError);
    } else {
        dc.DrawText(mTitle, titleRect, titleFormat);
        dc.SelectFont(content);
        dc.DrawText(mContent, bodyRect, bodyFormat);
    }
    // Drawn in a fixed colour, not a system one, and underlined one pixel above its bottom.
    if (!mLinkRect.IsEmpty()) {
        const Colour linkColour = Colour::Rgb(0, 0, 132);
        dc.SelectFont(content);
        dc.SetTextColor(linkColour);
        Rect label = mLinkRect;
        dc.DrawText(mLinkLabel, label, DT_NOPREFIX | DT_SINGLELINE);
        dc.SelectPen(Pen::Solid(linkColour));
        dc.MoveTo({ mLinkRect.left, mLinkRect.bottom - 1 });
        dc.LineTo({ mLinkRect.right, mLinkRect.bottom - 1 });
    }
}

// Nothing happens when the state is unchanged, so repeated mouse moves do not repaint; otherwise
// only the close rect is redrawn, without erasing.
void CBalloonHelp::SetCloseState(unsigned state)
{
    if (state == mCloseState)
        return;
    mCloseState = state;
    InvalidateRect(GetHandle(), &mCloseRect, false);
}

// The pushed bit is kept while hot and flat alternate, so a press dragged off the button and back
// is still pushed.
void CBalloonHelp::TrackCloseButton(Point client)
{
    if (mCloseRect.IsEmpty())
        return;
    if (mCloseRect.Contains(client)) {
        // Hot while the mouse stays; the timer looks again in case it left without a move here.
        SetTimer(GetHandle(), kCloseHoverTimer, 100);
        SetCloseState(DFCS_HOT | (mCloseState & DFCS_PUSHED));
    } else {
        SetCloseState(DFCS_FLAT | (mCloseState & DFCS_PUSHED));
    }
}

// A release without a press on the close button goes to the link or target. After a press, the
// capture is released, the button unpushed, and the balloon hidden only if the release is over the
// button.
void CBalloonHelp::OnLButtonUp(Point client)
{
    if (!(mCloseState & DFCS_PUSHED)) {
        // A click on the link closes the balloon, then runs what the link does.
        if ((mOptions & kClickableLink) && !mLinkRect.IsEmpty()) {
            if (GetCapture() == GetHandle())
                ReleaseCapture();
            if (mLinkRect.Contains(client)) {
                // The callback and target are copied before Hide, so what runs next does not read
                // members.
                const std::function<void()> callback = mLinkCallback;
                Hide();
                if (callback)
                    callback();
            }
            return;
        }
        // Otherwise a balloon with a link target closes and opens the target on the desktop.
        if (!mLinkTarget.empty()) {
            const std::wstring target = mLinkTarget;
            Hide();
            OpenWithDesktop(target);
        }
        return;
    }
    if (GetCapture() == GetHandle())
        ReleaseCapture();
    SetCloseState(mCloseState & ~DFCS_PUSHED);
    if (mCloseRect.Contains(client))
        Hide();
}

// Reads the cursor itself instead of message parameters, so the timer can call it too. The close
// tests, in order: the hot rect, then the window widened to the anchor plus 3 pixels, else a move
// over 3 pixels from mShownAt.
void CBalloonHelp::OnMouseMove()
{
    Point client = GetCursorPos();
    ScreenToClient(GetHandle(), &client);
    TrackCloseButton(client);
    if ((mOptions & kClickableLink) && !mLinkRect.IsEmpty())
        SetCursor(mLinkRect.Contains(client) ? IDC_HAND : IDC_ARROW);
    if (!(mOptions & kCloseOnMouseMove))
        return;
    const Point cursor = GetCursorPos();
    if (mOptions & kUseHotRect) {
        if (mHotRect.IsEmpty() || !mHotRect.Contains(cursor))
            Hide();
        return;
    }
    if (mOptions & kTrackBalloon) {
        Rect window;
        GetWindowRect(GetHandle(), &window);
        // Window (100,50)-(300,150) with the anchor at y 40 becomes (97,37)-(303,153).
        window = { window.left - 3, std::min(window.top, mAnchor.y) - 3, window.right + 3,
            std::max(window.bottom, mAnchor.y + 1) + 3 };
        if (!window.Contains(cursor))
            Hide();
        return;
    }
    if (std::abs(cursor.x - mShownAt.x) > 3 || std::abs(cursor.y - mShownAt.y) > 3)
        Hide();
}

LRESULT CBalloonHelp::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    // Returns 1 so nothing is erased; PaintClient fills the whole client.
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT: {
        PaintDC dc(GetHandle());
        PaintClient(dc);
        return 0;
    }
    case WM_NCCALCSIZE: {
        // The client area is inside the margin, and the tail lies outside it.
        if (auto* r = reinterpret_cast<Rect*>(lParam)) {
            // A window 300 by 120 with margin 8, tail 20 on top gives the client (8,28)-(292,112);
            // the max calls keep it from turning inside out.
            const int top = r->top + mMargin + (mTailOnTop ? mTailHeight : 0);
            const int bottom = r->bottom - mMargin - (mTailOnTop ? 0 : mTailHeight);
            const int left = r->left + mMargin;
            *r = { left, top, std::max(left, r->right - mMargin), std::max(top, bottom) };
        }
        return 0;
    }
    case WM_NCPAINT: {
        // The client is excluded from the clip so the frame drawing does not paint over it.
        WindowDC dc(GetHandle(), true);
        if (dc.HasTarget()) {
            Rect client;
            GetClientRect(GetHandle(), &client);
            const Point offset = ClientOffset();
            dc.ExcludeClipRect(client.Offset(offset.x, offset.y));
            PaintFrame(dc);
        }
        return 0;
    }
    case WM_PRINT:
        // Into the given context, whose origin is the window's corner.
        if (auto* dc = reinterpret_cast<DC*>(wParam)) {
            if (lParam & kPrintNonClient)
                PaintFrame(*dc);
            // The viewport moves by ClientOffset and the clip narrows to the client so
            // PaintClient's coordinates land in place; both are restored afterwards.
            if (lParam & kPrintClient) {
                const std::optional<Region> clip = dc->GetClipRegion();
                Rect client;
                GetClientRect(GetHandle(), &client);
                const Point offset = ClientOffset();
                dc->IntersectClipRect(client.Offset(offset.x, offset.y));
                const Point origin = dc->GetViewportOrg();
                dc->SetViewportOrg(origin.Offset(offset.x, offset.y));
                PaintClient(*dc);
                dc->SetViewportOrg(origin);
                dc->SelectClipRegion(clip);
            }
        }
        return 0;
    // Capture and themes are released here, then default processing goes on.
    case WM_DESTROY:
        if (GetCapture() == GetHandle())
            ReleaseCapture();
        CloseThemes();
        break;
    // Sizes depend on theme metrics and colours, so both open and lay out again.
    case WM_THEMECHANGED:
    case WM_SYSCOLORCHANGE:
        OpenThemes();
        Reposition();
        return 0;
    case WM_MOUSEMOVE:
        OnMouseMove();
        return 0;
    case WM_LBUTTONDOWN: {
        if (mOptions & kCloseOnLButtonDown) {
            Hide();
            return 0;
        }
        // The cast to short keeps negative coordinates, which captured input left or above the
        // window has.
        const Point p { static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)) };
        // A press on the close button pushes it; one on a clickable link captures and updates the
        // cursor.
        if (!mCloseRect.IsEmpty() && mCloseRect.Contains(p)) {
            SetCloseState(DFCS_HOT | DFCS_PUSHED);
            SetCapture(GetHandle());
        } else if ((mOptions & kClickableLink) && !mLinkRect.IsEmpty() && mLinkRect.Contains(p)) {
            SetCapture(GetHandle());
            OnMouseMove();
        }
        return 0;
    }
    case WM_LBUTTONUP:
        OnLButtonUp({ static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)) });
        return 0;
    case WM_CAPTURECHANGED:
        // Lost capture flattens the button and clears its pushed bit, so a later release takes the
        // link path.
        if (!mCloseRect.IsEmpty())
            SetCloseState(DFCS_FLAT);
        return 0;
    case WM_MOUSEACTIVATE:
        return 3; // no activation
    case WM_TIMER:
        if (wParam == kTimeoutTimer) {
            KillTimer(GetHandle(), kTimeoutTimer);
            Hide();
        } else if (wParam == kCloseHoverTimer) {
            KillTimer(GetHandle(), kCloseHoverTimer);
            OnMouseMove();
        }
        return 0;
    // wParam false means the application is being deactivated.
    case WM_ACTIVATEAPP:
        if (!wParam && (mOptions & kCloseOnDeactivate))
            Hide();
        return 0;
    default:
        break;
    }
    return DefaultProc(message, wParam, lParam);
}

void CBalloonHelp::WindowDestroyed()
{
    // With kDeleteThisOnClose the object deletes itself; nothing may use it after this call.
    if (mOptions & kDeleteThisOnClose)
        delete this;
}

} // namespace WTL
