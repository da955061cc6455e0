#pragma once
// The host's help pages: a short HTML page per topic of the extension's help file, among the
// executable's resources, and the desktop's way of showing them.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "com/HResult.h"

namespace vx::host {

// The page of a topic of "HRVHelp"; none for another file or an unknown topic.
std::optional<std::string> HelpPage(const std::wstring& helpFile, const std::wstring& topic);

// Runs `opener` (xdg-open) on a page and waits for its exit status: true when it ended well, or
// still runs after `waitMs` (it runs the browser itself and is reaped when it ends); false when
// it cannot be started or fails.
bool OpenWith(const std::string& opener, const std::filesystem::path& page, int waitMs);

// Starts `opener` on a page and returns at once: false when it cannot be started. Another thread
// waits for it as OpenWith does and then calls `ended` with what OpenWith would return.
bool OpenWithLater(
    const std::string& opener, const std::filesystem::path& page, int waitMs, std::function<void(bool opened)> ended);

// Shows the topic's page with `opener`, from a copy written to a folder of the user's alone
// ($XDG_RUNTIME_DIR/varnex-help, else varnex/help in $XDG_CACHE_HOME or ~/.cache, else one made
// for the process in the temporary folder), never through a link, without waiting for the opener
// on this thread. When the opener cannot be started a message box says so at once and names the
// page's file (E_FAIL); when it fails later, the box comes on the thread of the application's main
// window. E_INVALIDARG for a topic without a page.
HRESULT ShowHelpPage(const std::wstring& helpFile, const std::wstring& topic, const std::string& opener, int waitMs);

// Help requests show the topic's page with the desktop's browser (xdg-open), and the links windows
// open (ui::OpenWithDesktop) go there too.
void InstallDesktopHelp();

} // namespace vx::host
