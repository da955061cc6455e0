/*
 * Platform helpers for the user interface. The UxThemeDLL calls answer theme requests for four
 * known class names with the ui library's own painters, tracking open counts per class. The file
 * also rounds values to 1-2-5 steps, converts colours to HSV and back to change brightness, moves
 * rectangles into a monitor's work area, and builds fonts scaled to the device. DialogBase loads a
 * dialog template for the UI language and runs it modally or modelessly, with one dispatch path
 * for both.
 */
#include "foundation/ui/PlatformHelpers.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <iterator>

#include "foundation/ResString.h"
#include "log/Log.h"
#include "ui/Desktop.h"
#include "ui/Window.h"

// Both axes report the window's single DPI value.
ShcoreDLL::Dpi ShcoreDLL::GetDpiForWindow(vx::ui::HWND window)
{
    const int dpi = vx::ui::GetDpiForWindow(window);
    return { dpi, dpi };
}

namespace KELLinkingUtils {

namespace {

// The theme handles: one per known class, shared by everyone who opens it. A handle stands for
// open theme data while the class has opens not yet closed; once all are closed it is a handle
// the calls do not know.
struct ThemeClass {
    const wchar_t* name;
};
// A theme handle is the address of one of these entries. Every caller that opens the same class
// gets the same handle.
constexpr ThemeClass kClasses[] = { { L"BUTTON" }, { L"TOOLBAR" }, { L"TOOLTIP" }, { L"TEXTSTYLE" } };
constexpr std::size_t kClassCount = std::size(kClasses);
// Open counts per class, indexed like kClasses. Atomic, so opens and closes from several threads
// do not lose counts.
std::atomic<int> gOpens[kClassCount];

// The index of a handle's class (kClassCount for none).
std::size_t IndexOf(UxThemeDLL::HTHEME theme)
{
    for (std::size_t i = 0; i < kClassCount; ++i)
        if (theme == &kClasses[i])
            return i;
    return kClassCount;
}

const ThemeClass* ClassOf(UxThemeDLL::HTHEME theme)
{
    const std::size_t i = IndexOf(theme);
    // A handle of a known class counts only while it has opens not yet closed. Otherwise the
    // drawing calls reject it with E_HANDLE.
    return i < kClassCount && gOpens[i].load() > 0 ? &kClasses[i] : nullptr;
}

// Theme state numbers 2 to 5 map to hot, pressed, disabled and default. Any other number, 1
// included, draws as normal.
vx::ui::theme::ButtonState StateOf(int state)
{
    using S = vx::ui::theme::ButtonState;
    switch (state) {
    case 2:
        return S::Hot;
    case 3:
        return S::Pressed;
    case 4:
        return S::Disabled;
    case 5:
        return S::Default;
    default:
        return S::Normal;
    }
}

} // namespace

// Tries each semicolon-separated name in order, upper-cased, and returns the first known class.
// For "Edit;button", "EDIT" is not known and "BUTTON" matches. A null list gives null. So does an
// empty list: its single empty name matches nothing and the loop stops once start passes the end.
UxThemeDLL::HTHEME UxThemeDLL::OpenThemeData(HWND, const wchar_t* classList)
{
    if (!classList)
        return nullptr;
    std::wstring list = classList;
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t end = std::min(list.find(L';', start), list.size());
        std::wstring name = list.substr(start, end - start);
        std::transform(
            name.begin(), name.end(), name.begin(), [](wchar_t c) { return static_cast<wchar_t>(std::towupper(c)); });
        for (std::size_t i = 0; i < kClassCount; ++i)
            if (name == kClasses[i].name) {
                ++gOpens[i];
                return const_cast<ThemeClass*>(&kClasses[i]);
            }
        start = end + 1;
    }
    return nullptr;
}

HRESULT UxThemeDLL::CloseThemeData(HTHEME theme)
{
    const std::size_t i = IndexOf(theme);
    if (i == kClassCount)
        return E_HANDLE;
    int opens = gOpens[i].load();
    // Decrements only while the count is above zero, retrying when another thread changed it in
    // between. A close with no open left therefore returns E_HANDLE without driving the count
    // negative.
    while (opens > 0 && !gOpens[i].compare_exchange_weak(opens, opens - 1)) { }
    return opens > 0 ? S_OK : E_HANDLE;
}

// For BUTTON, part 1 is painted as a push button, part 2 as a radio and any other part as a check
// box. States 5 and above draw it checked, and state 4 inactive. TEXTSTYLE draws nothing but still
// succeeds.
HRESULT UxThemeDLL::DrawThemeBackground(HTHEME theme, vx::ui::DC& dc, int part, int state, const vx::ui::Rect& rect)
{
    const ThemeClass* c = ClassOf(theme);
    if (!c)
        return E_HANDLE;
    const std::wstring name = c->name;
    if (name == L"BUTTON") {
        if (part == 1)
            vx::ui::theme::PaintButton(dc, rect, StateOf(state), L"", vx::ui::Font {});
        else
            vx::ui::DrawFrameControl(dc, rect, vx::ui::DFC_BUTTON,
                (part == 2 ? vx::ui::DFCS_BUTTONRADIO : vx::ui::DFCS_BUTTONCHECK)
                    | (state >= 5 ? vx::ui::DFCS_CHECKED : 0) | (state == 4 ? vx::ui::DFCS_INACTIVE : 0));
    } else if (name == L"TOOLBAR") {
        vx::ui::theme::PaintToolbarButton(dc, rect, StateOf(state));
    } else if (name == L"TOOLTIP") {
        if (part == TTP_CLOSE)
            // The cross, flat until hot (2) or pressed (3).
            vx::ui::DrawFrameControl(dc, rect, vx::ui::DFC_CAPTION,
                vx::ui::DFCS_CAPTIONCLOSE
                    | (state == 3        ? vx::ui::DFCS_HOT | vx::ui::DFCS_PUSHED
                            : state == 2 ? vx::ui::DFCS_HOT
                                         : vx::ui::DFCS_FLAT));
        else if (part == TTP_BALLOON || part == TTP_BALLOONTITLE)
            dc.FillSolidRect(rect, vx::ui::GetSysColor(vx::ui::COLOR_INFOBK));
        else
            vx::ui::theme::PaintTooltip(dc, rect, L"", vx::ui::Font {});
    }
    return S_OK;
}

HRESULT UxThemeDLL::GetThemePartSize(HTHEME theme, vx::ui::DC& dc, int part, int, vx::ui::Size* size)
{
    if (!ClassOf(theme))
        return E_HANDLE;
    if (!size)
        return E_POINTER;
    // The balloon's close part is 14 pixels at 96 dots per inch; other parts 16 (part 1) or 13.
    const bool close = std::wstring(ClassOf(theme)->name) == L"TOOLTIP" && part == TTP_CLOSE;
    // Scales by the device's horizontal DPI. For example, the close part at 144 DPI is 14 × 144 /
    // 96 = 21 pixels square.
    const int side = vx::ui::MulDiv(close ? 14 : part == 1 ? 16 : 13, dc.GetDeviceCaps(vx::ui::LOGPIXELSX), 96);
    *size = { side, side };
    return S_OK;
}

namespace {

// The font a text part draws with: the context's, bold for titles.
vx::ui::Font TextPartFont(const vx::ui::DC& dc, int part)
{
    vx::ui::Font font = dc.GetFont();
    if (part == UxThemeDLL::TEXT_BODYTITLE)
        font.weight = vx::ui::FW_BOLD;
    return font;
}

} // namespace

HRESULT UxThemeDLL::GetThemeBackgroundRegion(
    HTHEME theme, vx::ui::DC&, int part, int, const vx::ui::Rect& rect, vx::ui::Region* region)
{
    const ThemeClass* c = ClassOf(theme);
    if (!c)
        return E_HANDLE;
    if (!region)
        return E_POINTER;
    // The balloon's region is one pixel wider and taller than rect, with 10 by 10 rounded corners.
    // Any other part gets the plain rectangle.
    if (std::wstring(c->name) == L"TOOLTIP" && part == TTP_BALLOON)
        *region = vx::ui::Region::RoundRect({ rect.left, rect.top, rect.right + 1, rect.bottom + 1 }, 10, 10);
    else
        *region = vx::ui::Region(rect);
    return S_OK;
}

HRESULT UxThemeDLL::DrawThemeText(
    HTHEME theme, vx::ui::DC& dc, int part, int, const std::wstring& text, UINT flags, const vx::ui::Rect& rect)
{
    if (!ClassOf(theme))
        return E_HANDLE;
    // The part's font and transparent background are set only for this draw and restored in
    // reverse order.
    const vx::ui::Font previous = dc.SelectFont(TextPartFont(dc, part));
    const int mode = dc.SetBkMode(vx::ui::TRANSPARENT);
    vx::ui::Rect r = rect;
    dc.DrawText(text, r, flags);
    dc.SetBkMode(mode);
    dc.SelectFont(previous);
    return S_OK;
}

HRESULT UxThemeDLL::GetThemeTextExtent(HTHEME theme, vx::ui::DC& dc, int part, int, const std::wstring& text,
    UINT flags, const vx::ui::Rect* bounds, vx::ui::Rect* extent)
{
    if (!ClassOf(theme))
        return E_HANDLE;
    if (!extent)
        return E_POINTER;
    const vx::ui::Font previous = dc.SelectFont(TextPartFont(dc, part));
    // With bounds given, the width comes from them and the height starts at zero, so the measuring
    // DrawText grows it to fit the text. Without bounds, measuring starts from an empty rectangle.
    vx::ui::Rect r = bounds ? vx::ui::Rect { bounds->left, bounds->top, bounds->right, bounds->top } : vx::ui::Rect {};
    dc.DrawText(text, r, flags | vx::ui::DT_CALCRECT);
    dc.SelectFont(previous);
    *extent = r;
    return S_OK;
}

bool UxThemeDLL::IsAppThemed()
{
    return true;
}

// Fills with the button-face colour whatever the parent window is.
HRESULT UxThemeDLL::DrawThemeParentBackground(HWND, vx::ui::DC& dc, const vx::ui::Rect& rect)
{
    dc.FillSolidRect(rect, vx::ui::GetSysColor(vx::ui::COLOR_BTNFACE));
    return S_OK;
}

} // namespace KELLinkingUtils

namespace KEL {

namespace {

// p = 10^floor(log10 v) and k = round(v / p); false when the quotient is not finite (zero,
// negative, NaN, infinite or vanishingly small values), so nothing non-finite becomes an integer.
bool Decade(double v, double& p, long long& k)
{
    // Examples: 350 gives p = 100 and q = 3.5, so k = 4; 0.042 gives p = 0.01 and k = 4. Because
    // of rounding, k lies between 1 and 10.
    if (!(v > 0) || !std::isfinite(v))
        return false;
    p = std::pow(10.0, std::floor(std::log10(v)));
    const double q = v / p;
    if (!std::isfinite(q) || !(p > 0))
        return false;
    k = static_cast<long long>(q + 0.5);
    return true;
}

} // namespace

double RoundUpToNiceStep(double& value)
{
    double p;
    long long k;
    if (!Decade(value, p, k))
        return value;
    // Writes the next step above back into value and also returns it. For example, 350 (k = 4)
    // becomes 500 and 120 (k = 1) becomes 200. 950 rounds to k = 10 and becomes 20 × 100 = 2000.
    value = k < 2 ? 2 * p : k < 5 ? 5 * p : k < 10 ? 10 * p : 20 * p;
    return value;
}

double RoundDownToNiceStep(double& value)
{
    double p;
    long long k;
    if (!Decade(value, p, k))
        return value;
    // Writes the step below back into value. For example, 700 (k = 7) becomes 500, 350 (k = 4)
    // becomes 200, 200 becomes 100 and 120 (k = 1) becomes 50.
    value = k >= 6 ? 5 * p : k >= 3 ? 2 * p : k == 2 ? p : 0.5 * p;
    return value;
}

// Each channel is divided by 256 after masking, so 255 becomes about 0.996. Alpha keeps the masked
// high byte without shifting it.
ColourHSV::ColourHSV(COLORREF c)
    : red((c & 0xFF) / 256.0)
    , green((c & 0xFF00) / 65536.0)
    , blue((c & 0xFF0000) / 16777216.0)
    , alpha(c & 0xFF000000u)
{
    Update();
}

// Black gets hue -1 and saturation 0, and greys get hue 0. Otherwise the largest channel picks the
// sector: pure blue gives 4 × 60 = 240 degrees.
void ColourHSV::Update()
{
    const double max = std::max({ red, green, blue }), min = std::min({ red, green, blue });
    value = max;
    if (max == 0) {
        saturation = 0;
        hue = -1;
        return;
    }
    saturation = (max - min) / max;
    if (max == min) {
        hue = 0;
        return;
    }
    const double delta = max - min;
    double h = red == max ? (green - blue) / delta
        : green == max    ? 2 + (blue - red) / delta
                          : 4 + (red - green) / delta;
    h *= 60;
    if (h < 0)
        h += 360;
    hue = h;
}

// Saturation 0 returns grey, which also covers black's hue of -1. Sector 5 and any out-of-range
// sector take the last branch.
void ColourHSV::ToRGB()
{
    if (saturation == 0) {
        red = green = blue = value;
        return;
    }
    const double h = hue / 60;
    const double i = std::floor(h);
    const double f = h - i;
    const double p = value * (1 - saturation), q = value * (1 - saturation * f), t = value * (1 - saturation * (1 - f));
    switch (static_cast<int>(i)) {
    case 0:
        red = value, green = t, blue = p;
        break;
    case 1:
        red = q, green = value, blue = p;
        break;
    case 2:
        red = p, green = value, blue = t;
        break;
    case 3:
        red = p, green = q, blue = value;
        break;
    case 4:
        red = t, green = p, blue = value;
        break;
    default:
        red = value, green = p, blue = q;
        break;
    }
}

// Spends the factor on saturation first; what saturation cannot absorb moves value. For example,
// saturation 0.3 with factor 0.5 clamps saturation to 0, leaving 0.8, so value moves 80% of the
// way to 1. A remainder of 0.01 or less leaves value alone. The result has no alpha byte.
COLORREF AdjustColourBrightness(COLORREF colour, double factor)
{
    factor = std::clamp(factor, -1.0, 1.0);
    ColourHSV hsv(colour);
    const double saturation = std::clamp(hsv.saturation - factor, 0.0, 1.0);
    const double rest = factor + (hsv.saturation - saturation);
    hsv.saturation = saturation;
    if (std::fabs(rest) > 0.01) {
        hsv.value = rest > 0 ? hsv.value + (1 - hsv.value) * rest : hsv.value + hsv.value * rest;
        hsv.value = std::clamp(hsv.value, 0.0, 1.0);
    }
    hsv.ToRGB();
    auto channel = [](double v) { return static_cast<DWORD>(std::clamp(v, 0.0, 1.0) * 255); };
    return channel(hsv.red) | (channel(hsv.green) << 8) | (channel(hsv.blue) << 16);
}

// Keeps the size and only shifts the rectangle. Bottom and right are fixed first, then top and
// left, so a rectangle larger than the work area ends up with its top-left corner inside.
void ClampRectToWorkArea(vx::ui::Rect& rect)
{
    vx::ui::Monitor monitor;
    if (!vx::ui::GetMonitorInfo(vx::ui::MonitorFromRect(rect, vx::ui::MONITOR_DEFAULTTONEAREST), &monitor))
        return;
    const vx::ui::Rect& work = monitor.workArea;
    if (rect.bottom > work.bottom)
        rect = rect.Offset(0, work.bottom - rect.bottom);
    if (rect.right > work.right)
        rect = rect.Offset(work.right - rect.right, 0);
    if (rect.top < work.top)
        rect = rect.Offset(0, work.top - rect.top);
    if (rect.left < work.left)
        rect = rect.Offset(work.left - rect.left, 0);
}

// Converts points to device pixels at 72 points per inch, then to logical units through the
// mapping's extents. For example, 10 points at 96 DPI is 13 pixels, since MulDiv rounds 13.33, and
// stays 13 when the extents are equal.
int PointsToLogicalY(const vx::ui::DC& dc, int points)
{
    const int pixels = vx::ui::MulDiv(points, dc.GetDeviceCaps(vx::ui::LOGPIXELSY), 72);
    return vx::ui::MulDiv(pixels, dc.GetWindowExt().cy, dc.GetViewportExt().cy);
}

namespace {

vx::ui::Font ScaledFont(const vx::ui::DC& dc, const wchar_t* face, int points, int escapement, int pitchAndFamily)
{
    vx::ui::Font font;
    font.face = face;
    font.height = PointsToLogicalY(dc, points);
    font.width = 0;
    font.escapement = font.orientation = escapement;
    font.weight = vx::ui::FW_NORMAL;
    font.pitchAndFamily = pitchAndFamily;
    font.charSet = 1;
    // A rotated font, or any device that is not a raster display, gets output precision 7;
    // otherwise 0.
    font.outPrecision = dc.GetDeviceCaps(vx::ui::TECHNOLOGY) == vx::ui::DT_RASDISPLAY && escapement == 0 ? 0 : 7;
    return font;
}

} // namespace

vx::ui::Font CreateDialogFont(const vx::ui::DC& dc, int points, int escapement)
{
    if (points == 0) {
        // Points of 0 mean the default size. It is taken from the application language's primary
        // part, the low ten bits: primary languages 4 and 17 get 12 points, all others 10.
        const WORD primary = vx::ui::GetApplication().language & 0x3FF;
        points = primary == 4 || primary == 17 ? 12 : 10;
    }
    return ScaledFont(dc, L"MS Shell Dlg 2", points, escapement, 34);
}

vx::ui::Font CreateScaledGUIFont(const vx::ui::DC& dc)
{
    return ScaledFont(dc, L"Segoe UI", 10, 0, 18);
}

void DrawFrameRect(vx::ui::DC& dc, const vx::ui::Rect& r, COLORREF colour)
{
    const vx::ui::Colour previous = dc.SetBkColor({ colour });
    // One-pixel strips along the four inner edges of r.
    const vx::ui::Rect edges[] = { { r.left, r.top, r.right, r.top + 1 }, { r.left, r.top, r.left + 1, r.bottom },
        { r.right - 1, r.top, r.right, r.bottom }, { r.left, r.bottom - 1, r.right, r.bottom } };
    // An opaque ExtTextOut with no text fills each strip with the background colour, which is
    // restored afterwards.
    for (const vx::ui::Rect& edge : edges)
        dc.ExtTextOut(edge.TopLeft(), vx::ui::ETO_OPAQUE, &edge, L"");
    dc.SetBkColor(previous);
}

// ---- DialogBase ---------------------------------------------------------------------------------

namespace {

// The address of a static inside this code identifies the module the code was linked into.
HMODULE ThisModule()
{
    static const int anchor = 0;
    return vx::res::ModuleOf(&anchor);
}

} // namespace

DialogBase::DialogBase(HWND parent, WORD resourceId, HMODULE module)
    : mParent(parent)
{
    // A dialog with a parent uses the application's language. Without a parent, or when the
    // application language is 0, it uses the UI language lookup.
    const WORD applicationLanguage = parent ? vx::ui::GetApplication().language : 0;
    const LANGID language = applicationLanguage ? applicationLanguage : KEL::UiLanguage();
    // A missing template leaves mTemplate null, so Execute returns -1 and Create returns nullptr.
    if (auto found = vx::ui::FindDialogTemplate(module ? module : ThisModule(), resourceId, language))
        mTemplate = std::make_unique<vx::ui::DialogTemplate>(std::move(*found));
}

DialogBase::~DialogBase()
{
    if (mHandle && vx::ui::IsWindow(mHandle))
        vx::ui::DestroyWindow(mHandle);
}

vx::ui::INT_PTR DialogBase::Dispatch(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The handle is recorded before DialogFunction runs, so overrides can use it from
    // WM_INITDIALOG on.
    if (message == vx::ui::WM_INITDIALOG)
        mHandle = hwnd;
    try {
        return DialogFunction(message, wParam, lParam);
    } catch (const std::exception& e) {
        vx::log::WriteLine(std::string("dialog: ") + e.what());
        return 0;
    }
}

vx::ui::INT_PTR DialogBase::DialogFunction(UINT message, WPARAM wParam, LPARAM)
{
    // Returning 1 from WM_INITDIALOG lets the default focus be set. OK and Cancel end the dialog
    // with their command ID as the result.
    if (message == vx::ui::WM_INITDIALOG)
        return 1;
    if (message == vx::ui::WM_COMMAND
        && (vx::ui::LOWORD(wParam) == vx::ui::IDOK || vx::ui::LOWORD(wParam) == vx::ui::IDCANCEL)) {
        vx::ui::EndDialog(mHandle, vx::ui::LOWORD(wParam));
        return 1;
    }
    return 0;
}

vx::ui::INT_PTR DialogBase::Execute()
{
    if (!mTemplate)
        return -1;
    const vx::ui::INT_PTR result = vx::ui::DialogBoxIndirectParam(
        *mTemplate, mParent,
        [this](
            HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) { return Dispatch(hwnd, message, wParam, lParam); },
        0);
    // The modal dialog's window no longer exists at this point, so the destructor must not try to
    // destroy it.
    mHandle = nullptr;
    return result;
}

HWND DialogBase::Create()
{
    if (!mTemplate)
        return nullptr;
    // The window is modeless, so the object must outlive it. Its handle arrives through Dispatch,
    // and the destructor destroys it if it is still open.
    return vx::ui::CreateDialogIndirectParam(
        *mTemplate, mParent,
        [this](
            HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) { return Dispatch(hwnd, message, wParam, lParam); },
        0);
}

} // namespace KEL
