/*
 * Turns menu text and beat records into words for the desktop's summary and status line. Menu item
 * text is stripped to its plain words, and a command id is named by searching the menu bar down to
 * its item. Beat records are counted into an Exclusion, which DescribeExclusion turns into a
 * sentence.
 */
#include "host/varnex/desktop/Summary.h"

#include <cmath>
#include <cstring>

#include "hostframework/interfaces/BeatEvents.h"

namespace varnex {

namespace ui = vx::ui;

std::wstring MenuWords(const std::wstring& text)
{
    std::wstring words;
    // find gives npos when there is no tab, and substr then keeps the whole text.
    const std::wstring shown = text.substr(0, text.find(L'\t'));
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (shown[i] == L'&' && i + 1 < shown.size())
            ++i; // "&&" is one ampersand; "&O" is an O
        else if (shown[i] == L'&')
            continue;
        words += shown[i];
    }
    // "Save As...\t" becomes "Save As" here.
    while (!words.empty() && (words.back() == L'.' || words.back() == L' ' || words.back() == L'\u2026'))
        words.pop_back();
    return words;
}

namespace {

bool FindWords(ui::HMENU menu, UINT id, std::wstring& words)
{
    const int count = ui::GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        const std::wstring text = MenuWords(ui::GetMenuString(menu, static_cast<UINT>(i), ui::MF_BYPOSITION));
        // Items with a submenu are never matched by id themselves; a hit below puts this item's
        // words before it, joined by " > ".
        if (ui::HMENU sub = ui::GetSubMenu(menu, i)) {
            std::wstring below;
            if (FindWords(sub, id, below)) {
                words = text + L" > " + below;
                return true;
            }
        } else if (ui::GetMenuItemID(menu, i) == id) {
            words = text;
            return true;
        }
    }
    return false;
}

} // namespace

std::wstring CommandWords(ui::HMENU bar, UINT id)
{
    std::wstring words;
    // A null bar gives an empty name.
    return bar && FindWords(bar, id, words) ? words : std::wstring();
}

Exclusion CountExclusion(const vx::host::ComputedEvents& beats)
{
    Exclusion e;
    // A record too small to hold a FiducialEvent cannot be copied, so every count stays zero.
    if (beats.recordSize < sizeof(::FiducialEvent))
        return e;
    for (const auto& record : beats.records) {
        if (!record)
            continue;
        // A record of 100 bytes with recordSize 32 gives beats at 0, 32 and 64; the last 4 bytes
        // are ignored.
        for (std::size_t at = 0; at + beats.recordSize <= record->size(); at += beats.recordSize) {
            ::FiducialEvent beat;
            std::memcpy(&beat, record->data() + at, sizeof beat);
            // A beat without a finite RR or change is not counted as an interval at all.
            if (!std::isfinite(beat.mRR) || !std::isfinite(beat.mDeltaRR))
                continue;
            ++e.intervals;
            if (beat.IsUsed())
                continue;
            ++e.excluded;
            // An RR-range flag is counted first, then complexity, and anything else counts as next
            // to an ectopic beat.
            if (beat.mClass & ::kClassRROutside)
                ++e.outside;
            else if (beat.mClass & ::kClassComplexityOutside)
                ++e.shape;
            else
                ++e.neighbour;
        }
    }
    return e;
}

std::wstring DescribeExclusion(const Exclusion& e)
{
    if (e.excluded == 0)
        return {};
    return std::to_wstring(e.excluded) + L" of " + std::to_wstring(e.intervals)
        + L" intervals were left out of the analysis (" + std::to_wstring(e.outside) + L" outside the normal RR range, "
        + std::to_wstring(e.shape) + L" of an unusual beat shape, " + std::to_wstring(e.neighbour)
        + L" next to an ectopic beat)";
}

} // namespace varnex
