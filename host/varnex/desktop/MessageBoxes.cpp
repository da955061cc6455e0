#include "host/varnex/desktop/MessageBoxes.h"

#include "ui/Desktop.h"

namespace varnex {

vx::host::ChildHostOptions DesktopHostOptions()
{
    vx::host::ChildHostOptions options;
    options.messageBoxAnswer = 0; // the host has no answer of its own: the box is shown
    options.userAnswersDialogs = true;
    return options;
}

caf::MessageBoxHandler DesktopMessageBoxes(std::function<vx::ui::HWND()> owner)
{
    return [owner = std::move(owner)](const caf::MessageBoxRequest& box) {
        return vx::ui::MessageBox(owner ? owner() : nullptr, box.text, box.caption, box.style);
    };
}

} // namespace varnex
