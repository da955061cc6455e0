#include "host/varnex/desktop/MessageBoxes.h"

#include "ui/Desktop.h"
#include "ui/Input.h"

namespace varnex {

vx::host::ChildHostOptions DesktopHostOptions()
{
    vx::host::ChildHostOptions options;
    options.messageBoxAnswer = 0; // the host has no answer of its own: the box is shown
    options.userAnswersDialogs = true;
    return options;
}

caf::MessageBoxHandler DesktopMessageBoxes(std::function<vx::ui::HWND()> mainFrame)
{
    return [mainFrame = std::move(mainFrame)](const caf::MessageBoxRequest& box) {
        // Over the window the user works in (a dialog of the extension's, when one is up), else
        // over the main frame.
        vx::ui::HWND owner = vx::ui::GetActiveWindow();
        if (!owner && mainFrame)
            owner = mainFrame();
        return vx::ui::MessageBox(owner, box.text, box.caption, box.style);
    };
}

} // namespace varnex
