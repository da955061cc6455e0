// What drawing asks of the system: the font family of a face name, the screen's capabilities, the
// system colours, and the platform's rounding of a * b / c.
#include <array>
#include <climits>
#include <cstdlib>
#include <mutex>

#include "ui/DeviceInfo.h"
#include "ui/DrawingObjects.h"

namespace vx::ui {

std::string FontFamilyFor(const std::wstring& face)
{
    // The dialog and GUI faces of the original platform are drawn with DejaVu Sans (installed
    // with fonts-dejavu-core); monospaced and serif faces with their DejaVu cousins.
    if (face.find(L"Courier") != std::wstring::npos || face.find(L"Consolas") != std::wstring::npos
        || face.find(L"Mono") != std::wstring::npos)
        return "DejaVu Sans Mono";
    if (face.find(L"Times") != std::wstring::npos || face.find(L"Serif") != std::wstring::npos)
        return "DejaVu Serif";
    return "DejaVu Sans";
}

namespace {

std::mutex gScreenMutex;

constexpr std::array<std::uint32_t, kSysColourCount> kDefaultSysColours
    = { 0xC8C8C8, 0x000000, 0xD1B499, 0xDBCDBF, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000, 0x000000, 0x000000, 0xB4B4B4,
          0xFCF7F4, 0xABABAB, 0xD77800, 0xFFFFFF, 0xF0F0F0, 0xA0A0A0, 0x6D6D6D, 0x000000, 0x000000, 0xFFFFFF, 0x696969,
          0xE3E3E3, 0x000000, 0xE1FFFF, 0xB5B5B5, 0xCC6600, 0xEAD1B9, 0xF2E4D7, 0xD77800, 0xF0F0F0 };
std::array<std::uint32_t, kSysColourCount> gSysColours = kDefaultSysColours;

} // namespace

DeviceCaps GetScreenCaps()
{
    return {};
}

Colour GetSysColor(int index)
{
    std::lock_guard lock(gScreenMutex);
    return index >= 0 && index < kSysColourCount ? Colour { gSysColours[std::size_t(index)] } : Colour {};
}

void SetSysColors(std::span<const std::pair<int, Colour>> colours)
{
    std::lock_guard lock(gScreenMutex);
    for (const auto& [index, colour] : colours)
        if (index >= 0 && index < kSysColourCount)
            gSysColours[std::size_t(index)] = colour.value;
}

void ResetSysColors()
{
    std::lock_guard lock(gScreenMutex);
    gSysColours = kDefaultSysColours;
}

int MulDiv(int a, int b, int c)
{
    if (c == 0)
        return -1;
    const long long product = static_cast<long long>(a) * b;
    long long magnitude = (std::llabs(product) + std::llabs(static_cast<long long>(c)) / 2) / std::llabs(c);
    const long long result = ((product < 0) != (c < 0)) ? -magnitude : magnitude;
    if (result > INT_MAX || result < INT_MIN)
        return -1;
    return static_cast<int>(result);
}

} // namespace vx::ui
