#pragma once
// The host's help pages: a short HTML page per topic of the extension's help file, among the
// executable's resources, and the desktop's way of showing them.
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "com/HResult.h"
#include "ui/Messages.h"

namespace vx::host {

// The page of a topic of "HRVHelp"; none for another file or an unknown topic.
std::optional<std::string> HelpPage(const std::wstring& helpFile, const std::wstring& topic);

// Starts `opener` (xdg-open) on a page and returns at once: false when it cannot be started.
// Another thread waits for the opener's verdict, however long it takes, and then calls `ended`:
// opened when the opener ends well, or as soon as `showsWindow` (asked every quarter second with
// the opener's process) sees a window of the opener or of a program it started (a browser that it
// runs itself, and that keeps it from ending until the browser ends); not opened when it fails.
bool OpenWithLater(const std::string& opener, const std::filesystem::path& page,
    std::function<bool(pid_t opener)> showsWindow, std::function<void(bool opened)> ended);

// Whether the display shows a window of the opener's process or of one it started, asked on the
// thread of `window`, which owns the display; never for a null window.
std::function<bool(pid_t opener)> WindowOfOpenerShown(vx::ui::HWND window);

// Shows the topic's page with `opener`, from a copy written to a folder of the user's alone
// ($XDG_RUNTIME_DIR/varnex-help, else varnex/help in $XDG_CACHE_HOME or ~/.cache, else one made
// for the process in the temporary folder), never through a link, without waiting for the opener
// on this thread. When the opener cannot be started a message box says so at once and names the
// page's file (E_FAIL); when it fails later, the box comes on the thread of the application's main
// window, however long the opener took to fail. E_INVALIDARG for a topic without a page.
HRESULT ShowHelpPage(const std::wstring& helpFile, const std::wstring& topic, const std::string& opener);

// Help requests show the topic's page with the desktop's browser (xdg-open), and the links windows
// open (ui::OpenWithDesktop) go there too.
void InstallDesktopHelp();

} // namespace vx::host
