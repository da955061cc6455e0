#pragma once
// Where the warnings about the user's regional settings go (read once, when numbers, dates or
// times are first formatted): the desktop shows each in a message box, the command line writes
// each as one line on its error stream.
#include <ostream>
#include <string>

namespace varnex {

// Each warning in a task-modal message box without an owner, under the warning's caption.
void ShowLocaleWarningsInMessageBoxes();
// Each warning as one line, "varnex: warning: CAPTION: TEXT", on `err` (kept for the process's
// life).
void WriteLocaleWarningsTo(std::ostream& err);
// The one line a warning is written as (line breaks in the text become blanks).
std::string LocaleWarningLine(const std::wstring& caption, const std::wstring& text);

} // namespace varnex
