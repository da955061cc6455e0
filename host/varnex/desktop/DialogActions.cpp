/*
 * Reads comma-separated dialog scripts into Action records and replays them on modal dialogs.
 * CheckDialogActions only parses, to report errors. InstallDialogActions parses every script into
 * a shared queue and registers a callback that hands each new dialog the next script in turn. Run
 * drives that dialog's controls with messages and stops once the dialog is closed or hidden.
 * PressHelpButton clicks the first matching help button.
 */
#include "host/varnex/desktop/DialogActions.h"

#include <cstdlib>
#include <memory>
#include <sstream>

#include "foundation/Utf.h"
#include "host/varnex/desktop/Summary.h"
#include "host/varnex/startup/Messages.h"
#include "ui/Controls.h"
#include "ui/Dialog.h"
#include "ui/Input.h"
#include "ui/MessageQueue.h"
#include "ui/Resources.h"
#include "ui/Window.h"
#include "ui/gtk/GtkBackend.h"

namespace varnex {

namespace ui = vx::ui;
using vx::ui::HWND;

namespace {

struct Action {
    std::string verb;
    int id = 0;
    std::string value;
};

// Each item splits at its first '='; an item without one gets an empty value. For example,
// "select=12:3" gives verb select, id 12, value "3". Since items split at commas, a typed text
// cannot hold one. On the first bad item this returns false, and the actions already appended
// stay.
bool Parse(const std::string& script, std::vector<Action>& actions, std::string& error)
{
    std::stringstream in(script);
    std::string item;
    while (std::getline(in, item, ',')) {
        const auto equals = item.find('=');
        Action a;
        a.verb = item.substr(0, equals);
        const std::string rest = equals == std::string::npos ? "" : item.substr(equals + 1);
        if (a.verb == "shot") {
            a.value = rest;
        } else if (a.verb == "click") {
            // atoi gives 0 for text that is not a number, and the id check below then refuses it.
            a.id = std::atoi(rest.c_str());
        } else if (a.verb == "wait") {
            a.value = rest;
            if (std::atoi(rest.c_str()) <= 0) {
                error = "--dialog: " + item + " needs a time in milliseconds";
                return false;
            }
        } else if (a.verb == "mouse") {
            // A left click at X:Y of the dialog's client area, on whatever window lies there.
            const auto colon = rest.find(':');
            if (colon == std::string::npos) {
                error = "--dialog: " + item + " needs X:Y";
                return false;
            }
            // Only the colon is checked here; Run reads X and Y with atoi.
            a.value = rest;
        } else if (a.verb == "select" || a.verb == "type") {
            const auto colon = rest.find(':');
            if (colon == std::string::npos) {
                error = "--dialog: " + item + " needs ID:VALUE";
                return false;
            }
            a.id = std::atoi(rest.substr(0, colon).c_str());
            a.value = rest.substr(colon + 1);
        } else {
            error = "--dialog: unknown action " + item;
            return false;
        }
        // Every verb except shot, wait and mouse needs a nonzero id, so "click=0" or "click=x" is
        // refused.
        if (a.verb != "shot" && a.verb != "wait" && a.verb != "mouse" && a.id == 0) {
            error = "--dialog: " + item + " needs a control id";
            return false;
        }
        actions.push_back(a);
    }
    return true;
}

void Run(HWND dialog, const std::vector<Action>& actions, std::ostream& err)
{
    for (const Action& a : actions) {
        if (a.verb == "wait") {
            // The predicate never holds, so the loop runs for the whole MS milliseconds.
            ui::RunGtkUntil([] { return false; }, std::atoi(a.value.c_str()));
            continue;
        }
        if (a.verb == "mouse") {
            const auto colon = a.value.find(':');
            ui::Point at { std::atoi(a.value.substr(0, colon).c_str()), std::atoi(a.value.substr(colon + 1).c_str()) };
            // The point goes to screen coordinates to find the deepest child under it, then into
            // that child's client coordinates, which the button messages carry.
            ui::ClientToScreen(dialog, &at);
            HWND target = ui::ChildWindowFromPointDeep(dialog, at);
            if (!target) {
                WriteMessage(err, "no window of the dialog at " + a.value, "varnex open: ");
                continue;
            }
            ui::ScreenToClient(target, &at);
            const ui::LPARAM where = ui::MAKELPARAM(static_cast<unsigned>(at.x), static_cast<unsigned>(at.y));
            ui::SendMessage(target, ui::WM_LBUTTONDOWN, ui::MK_LBUTTON, where);
            ui::SendMessage(target, ui::WM_LBUTTONUP, 0, where);
            // The 50 ms pause lets the click take effect before checking whether it ended the
            // dialog.
            ui::RunGtkUntil([] { return false; }, 50);
            if (!ui::IsWindow(dialog) || !ui::IsWindowVisible(dialog))
                return;
            continue;
        }
        HWND control = a.verb == "shot" ? dialog : ui::GetDlgItem(dialog, a.id);
        if (!control) {
            err << "varnex open: the dialog has no control " << a.id << "\n";
            continue;
        }
        if (a.verb == "shot") {
            // The window is updated and events run for 300 ms so it is drawn before capture.
            ui::UpdateWindow(dialog);
            ui::RunGtkUntil([] { return false; }, 300);
            ui::BitmapPtr shot = ui::ScreenshotWindow(dialog);
            if (!shot || !shot->SavePng(a.value))
                WriteMessage(err, "cannot write the screenshot " + a.value, "varnex open: ");
        } else if (a.verb == "select") {
            // Setting the selection alone sends no notification; the CBN_SELCHANGE command makes
            // the dialog react as to a user's choice.
            ui::SendMessage(control, ui::CB_SETCURSEL, static_cast<ui::WPARAM>(std::atoi(a.value.c_str())), 0);
            ui::SendMessage(dialog, ui::WM_COMMAND, ui::MAKEWPARAM(static_cast<unsigned>(a.id), ui::CBN_SELCHANGE),
                reinterpret_cast<ui::LPARAM>(control));
        } else if (a.verb == "type") {
            // The field is cleared first so the typed text replaces it, and each UTF-16 unit
            // arrives as its own WM_CHAR.
            ui::SetWindowText(control, L"");
            for (wchar_t c : KEL::Utf8ToWide(a.value))
                ui::SendMessage(control, ui::WM_CHAR, static_cast<ui::WPARAM>(c), 0);
        } else if (a.verb == "click") {
            ui::SendMessage(dialog, ui::WM_COMMAND, ui::MAKEWPARAM(static_cast<unsigned>(a.id), ui::BN_CLICKED),
                reinterpret_cast<ui::LPARAM>(control));
        }
        // Later actions would address a window that is gone.
        if (!ui::IsWindow(dialog) || !ui::IsWindowVisible(dialog))
            return; // ended
    }
}

} // namespace

bool CheckDialogActions(const std::vector<std::string>& scripts, std::string& error)
{
    for (const std::string& s : scripts) {
        std::vector<Action> actions;
        if (!Parse(s, actions, error))
            return false;
    }
    return true;
}

void InstallDialogActions(std::vector<std::string> scripts, std::ostream& err)
{
    if (scripts.empty())
        return;
    // The queue and counter sit behind shared_ptr so every copy of the callback shares one
    // position. A script that fails to parse still takes its slot, holding only the actions before
    // its bad item.
    auto queue = std::make_shared<std::vector<std::vector<Action>>>();
    for (const std::string& s : scripts) {
        std::string error;
        queue->emplace_back();
        Parse(s, queue->back(), error);
    }
    auto next = std::make_shared<std::size_t>(0);
    // err is captured by reference and must outlive the installed callback.
    ui::SetDialogScript([queue, next, &err](HWND dialog) {
        // Once the scripts run out, later dialogs get no actions and wait for the user.
        if (*next >= queue->size())
            return;
        // The counter advances before Run, so a dialog opened from inside Run receives the
        // following script.
        const std::vector<Action> actions = (*queue)[(*next)++];
        Run(dialog, actions, err);
    });
}

bool PressHelpButton(vx::ui::HWND dialog)
{
    namespace ui = vx::ui;
    if (!dialog)
        return false;
    // The dialog's direct children are walked in order, and the first match wins.
    for (ui::HWND child = ui::GetWindow(dialog, ui::GW_CHILD); child; child = ui::GetWindow(child, ui::GW_HWNDNEXT)) {
        // "Help", or help named by its kind ("HRV HTML Help").
        const std::wstring words = MenuWords(ui::GetWindowText(child));
        // Disabled or hidden buttons are skipped; the text must be exactly "Help" or end in "
        // Help".
        if (ui::GetClassName(child) != ui::kButtonClass || !ui::IsWindowEnabled(child) || !ui::IsWindowVisible(child)
            || !(words == L"Help" || words.ends_with(L" Help")))
            continue;
        const int id = ui::GetDlgCtrlID(child);
        ui::SendMessage(dialog, ui::WM_COMMAND,
            ui::MAKEWPARAM(static_cast<unsigned>(id), static_cast<unsigned>(ui::BN_CLICKED)),
            reinterpret_cast<ui::LPARAM>(child));
        return true;
    }
    return false;
}

} // namespace varnex
