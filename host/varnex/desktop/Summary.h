#pragma once
// Words of the desktop's summary and status line: a menu command named as its menu shows it, and
// the intervals the analysis left out of its statistics, counted from its beats.
#include <cstdint>
#include <string>

#include "host/tracedraw/TraceHost.h"
#include "ui/Menu.h"

namespace varnex {

// A menu item's text as words: without its mnemonic marks, its key name after the tab and a
// trailing "..." ("&Open...\tCtrl+O" -> "Open").
std::wstring MenuWords(const std::wstring& text);

// The command `id` named by the items leading to it from the menu bar ("HRV > Analyse"); empty
// when no item of the bar runs it.
std::wstring CommandWords(vx::ui::HMENU bar, UINT id);

// The intervals of the beats that the statistics weigh (those with a length and a change from the
// last) and why those left out were left out.
struct Exclusion {
    std::size_t intervals = 0;
    std::size_t excluded = 0;
    std::size_t outside = 0; // outside the normal RR range
    std::size_t shape = 0; // of an unusual beat shape
    std::size_t neighbour = 0; // next to an ectopic beat
};
Exclusion CountExclusion(const vx::host::ComputedEvents& beats);

// "12 of 2272 intervals were left out of the analysis (...)"; empty when none was.
std::wstring DescribeExclusion(const Exclusion& exclusion);

} // namespace varnex
