#pragma once
// The desktop's answers to the extension's message boxes and dialogs: the user's. A message box the
// extension asks the host for is shown as a real message box over the window in use, with the
// extension's caption, text, buttons and icon, and the button the user chose is its answer.
#include <functional>

#include "host/caf/CafHost.h"
#include "host/childdoc/ChildHostState.h"
#include "ui/Messages.h"

namespace varnex {

// The options of the desktop's host document: the host answers none of the document's message
// boxes and dialogs itself, the user does.
vx::host::ChildHostOptions DesktopHostOptions();

// The framework's message-box handler of the desktop: each box is shown over the active window
// (a dialog the box is about, say), else over the window `mainFrame` gives at that moment (none
// while the main frame is not up yet), and waits for the user.
caf::MessageBoxHandler DesktopMessageBoxes(std::function<vx::ui::HWND()> mainFrame);

} // namespace varnex
