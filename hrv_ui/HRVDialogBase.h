#pragma once
// What the HRV dialogs share: the module holding their templates and texts, their help, and the
// base each is built on. The base answers the buttons every dialog has: OK asks the dialog
// whether it may close (its values are then taken) and ends it with IDOK; Cancel ends it with
// IDCANCEL; the help button opens the dialog's topic of the help file.
#include <cstdint>
#include <memory>

#include "foundation/ui/PlatformHelpers.h"
#include "ui/Controls.h"

namespace KELControls {
class TBmpTxtButton;
} // namespace KELControls

namespace HRV {

using vx::ui::HWND;
using vx::ui::LPARAM;
using vx::ui::WPARAM;

// The help file of the dialogs (their template and control ids are in DialogIds.h).
inline constexpr const wchar_t* kHelpFile = L"HRVHelp";

// The module holding the dialogs' templates and texts.
HMODULE DialogModule();

// Opens a topic of the help file through the host's application services; false when the host
// has none.
bool ShowHelpTopic(const wchar_t* topic);

class HRVDialogBase : public KEL::DialogBase {
public:
    ~HRVDialogBase() override;

protected:
    // A modal dialog over template `templateId` of this module; its help button `helpButton`
    // opens `helpTopic`. A driven dialog is sent Drive once it is up (after SetupWindow).
    HRVDialogBase(HWND parent, WORD templateId, int helpButton, const wchar_t* helpTopic, bool driven = false);

    // Fills the controls once the dialog is up; the help button is made before.
    virtual void SetupWindow() = 0;
    // OK was pressed: whether the dialog may close; the values are taken when it answers true.
    virtual bool CanClose() = 0;
    // Once the dialog is up, for a driven dialog: fills it in and presses its buttons as a user
    // would (a script, the host's dialog service).
    virtual void Drive() { }
    // A command other than OK, Cancel and help: whether it was handled.
    virtual bool OnCommand(int id, UINT code) = 0;
    // Any other message, answered as a dialog procedure does (0: not handled).
    virtual vx::ui::INT_PTR OnMessage(UINT, WPARAM, LPARAM) { return 0; }

    // The dialog's controls as a user works them.
    bool Checked(int id) const;
    void Check(int id, bool on) const;
    void Enable(int id, bool on) const;
    // A button pressed: its click notification.
    void Press(int id) const;
    // A list entry chosen: the selection, then its notification.
    void Choose(int id, vx::ui::LRESULT index) const;
    // The invalid-settings warning, modal over the dialog.
    void WarnInvalid() const;

private:
    vx::ui::INT_PTR DialogFunction(UINT message, WPARAM wParam, LPARAM lParam) final;

    int mHelpButton;
    const wchar_t* mHelpTopic;
    bool mDriven;
    std::unique_ptr<KELControls::TBmpTxtButton> mHelp;
};

} // namespace HRV
