#pragma once
// Where the warnings about the user's locale settings go. The platform layer is one instance in
// the process, while every module built on the libraries above it (the host and each extension)
// carries a copy of its own of those libraries and builds its own record of the settings: the
// handler is kept here, so that a warning reaches the user whichever module finds it.
#include <functional>
#include <string>

namespace vx::locale {

// Shows one warning: its text and its caption.
using WarningHandler = std::function<void(const std::wstring& text, const std::wstring& caption)>;

// Puts `handler` in place for the whole process (empty: none) and returns the one it replaces.
// The handler's code must outlive its place here: the host installs it, never an extension that
// may be unloaded.
WarningHandler SetWarningHandler(WarningHandler handler);

// Passes a warning to the handler; false when none is in place (the caller keeps it for its
// log). Thread-safe; the handler runs outside the platform's lock.
bool Warn(const std::wstring& text, const std::wstring& caption);

// True for the first call in the process only. Each module's process-wide record of the settings
// reads the same settings and finds the same warning: the first record to find one tells the
// user, the others say nothing more.
bool FirstProcessWideWarning();

} // namespace vx::locale
