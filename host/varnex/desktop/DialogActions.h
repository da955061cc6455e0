#pragma once
// Scripted answers of the modal dialogs of `varnex open` (end-to-end tests, demonstrations): each
// script answers the next dialog that comes up, in order, with comma-separated actions:
//   shot=FILE        a screenshot of the dialog as shown (PNG)
//   select=ID:INDEX  chooses an entry of a list, as a user would
//   type=ID:TEXT     types a text into a field, replacing what it held
//   click=ID         presses a button (1 OK, 2 Cancel)
//   mouse=X:Y        clicks the left button at X:Y of the dialog's client area, on the window there
//   wait=MS          lets the dialog run for MS milliseconds
// A dialog that is up after its actions waits for the user.
#include <ostream>
#include <string>
#include <vector>

#include "ui/Messages.h"

namespace varnex {

// False with the reason when a script does not read.
bool CheckDialogActions(const std::vector<std::string>& scripts, std::string& error);
// Answers the modal dialogs with the scripts from now on; each failed action is one line on `err`.
void InstallDialogActions(std::vector<std::string> scripts, std::ostream& err);

// Presses the enabled help button of a dialog, "Help" or "... Help" ("HRV HTML Help"): F1 in a
// dialog shows its help topic. False when it has none.
bool PressHelpButton(vx::ui::HWND dialog);

} // namespace varnex
