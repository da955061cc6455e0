#pragma once
// What drawing asks of the system: device capabilities, the system colours, and the platform's
// rounding of a * b / c.
#include <span>
#include <utility>

#include "com/HResult.h"
#include "ui/Geometry.h"

namespace vx::ui {

constexpr int DT_PLOTTER = 0;
constexpr int DT_RASDISPLAY = 1;
constexpr int DT_RASPRINTER = 2;
constexpr int DT_METAFILE = 5;

enum DeviceCapIndex : int {
    TECHNOLOGY = 2,
    HORZSIZE = 4,
    VERTSIZE = 6,
    HORZRES = 8,
    VERTRES = 10,
    BITSPIXEL = 12,
    PLANES = 14,
    LOGPIXELSX = 88,
    LOGPIXELSY = 90,
    PHYSICALWIDTH = 110,
    PHYSICALHEIGHT = 111,
    RASTERCAPS = 38
};

struct DeviceCaps {
    int technology = DT_RASDISPLAY;
    int bitsPerPixel = 32;
    int dpiX = 96;
    int dpiY = 96;
    Size resolution {}; // pixels; 0 = the target's size
};

// What a raster context on the screen reports: DeviceCaps' defaults, a 32-bit raster display at
// 96 DPI.
DeviceCaps GetScreenCaps();

// ---- System colours -----------------------------------------------------------------------

enum SysColourIndex : int {
    COLOR_SCROLLBAR = 0,
    COLOR_BACKGROUND = 1,
    COLOR_ACTIVECAPTION = 2,
    COLOR_INACTIVECAPTION = 3,
    COLOR_MENU = 4,
    COLOR_WINDOW = 5,
    COLOR_WINDOWFRAME = 6,
    COLOR_MENUTEXT = 7,
    COLOR_WINDOWTEXT = 8,
    COLOR_CAPTIONTEXT = 9,
    COLOR_ACTIVEBORDER = 10,
    COLOR_INACTIVEBORDER = 11,
    COLOR_APPWORKSPACE = 12,
    COLOR_HIGHLIGHT = 13,
    COLOR_HIGHLIGHTTEXT = 14,
    COLOR_BTNFACE = 15,
    COLOR_BTNSHADOW = 16,
    COLOR_GRAYTEXT = 17,
    COLOR_BTNTEXT = 18,
    COLOR_INACTIVECAPTIONTEXT = 19,
    COLOR_BTNHIGHLIGHT = 20,
    COLOR_3DDKSHADOW = 21,
    COLOR_3DLIGHT = 22,
    COLOR_INFOTEXT = 23,
    COLOR_INFOBK = 24,
    COLOR_HOTLIGHT = 26,
    COLOR_GRADIENTACTIVECAPTION = 27,
    COLOR_GRADIENTINACTIVECAPTION = 28,
    COLOR_MENUHILIGHT = 29,
    COLOR_MENUBAR = 30,
    kSysColourCount = 31
};
Colour GetSysColor(int index);
// Replaces the table (tests; a theme change). Sends nothing: callers post WM_SYSCOLORCHANGE.
void SetSysColors(std::span<const std::pair<int, Colour>> colours);
void ResetSysColors();

// MulDiv with the original platform's rounding: a * b / c rounded half away from zero, -1 when
// c is 0 or the result does not fit in 32 bits.
int MulDiv(int a, int b, int c);

} // namespace vx::ui
