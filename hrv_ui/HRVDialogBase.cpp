/*
 * Gives every HRV dialog one dialog procedure: on WM_INITDIALOG it makes the help button, lets the
 * dialog fill its controls and, for a driven dialog, posts a private message that later calls
 * Drive. OK, Cancel and help are answered here; other commands go to OnCommand and other messages
 * to OnMessage. Press and Choose send the same WM_COMMAND notifications a user's click or
 * selection sends, so Drive runs through the same handlers.
 */
#include "hrv_ui/HRVDialogBase.h"

#include <string>

#include "controls/BmpTxtButton.h"
#include "controls/DialogSettingsWarningDlg.h"
#include "foundation/ResString.h"
#include "foundation/String.h"
#include "hostframework/interfaces/HostServices.h"
#include "hostframework/services/CafFrameWork.h"
#include "hrv_ui/DialogIds.h"
#include "ui/Desktop.h"
#include "ui/Dialog.h"
#include "ui/MessageQueue.h"
#include "ui/Window.h"

namespace HRV {

using namespace vx::ui;

namespace {

// Posted once a driven dialog is up: its script or the dialog service may then drive it.
constexpr UINT kDriveMessage = WM_APP + 0x31;
// The help button's picture and caption among the host's resources.
constexpr WORD kHelpBitmap = 1002;
constexpr UINT kHelpCaption = 3;

// The help button: the dialogs' picture and the host's caption ("HRV HTML Help").
std::unique_ptr<KELControls::TBmpTxtButton> MakeHelpButton(HWND dialog, int id)
{
    // The caption is read without the dialog module, from the host's resources.
    const std::wstring caption = KEL::GetResString(nullptr, kHelpCaption, false).ToWString();
    auto button = std::make_unique<KELControls::TBmpTxtButton>(dialog, id, caption);
    button->SetBitmap(kHelpBitmap, DialogModule());
    // An empty caption leaves the template's own text on the button.
    if (!caption.empty())
        SetWindowText(GetDlgItem(dialog, id), caption);
    return button;
}

} // namespace

bool ShowHelpTopic(const wchar_t* topic)
{
    IAppServices* services = CAFFrameWork::GetAppServices();
    // False when there are no application services or ShowHelp fails.
    return services && SUCCEEDED(services->ShowHelp(topic, kHelpFile));
}

HRVDialogBase::HRVDialogBase(HWND parent, WORD templateId, int helpButton, const wchar_t* helpTopic, bool driven)
    : KEL::DialogBase(parent, templateId, DialogModule())
    , mHelpButton(helpButton)
    , mHelpTopic(helpTopic)
    , mDriven(driven)
{
}

HRVDialogBase::~HRVDialogBase() = default;

INT_PTR HRVDialogBase::DialogFunction(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        // Made before SetupWindow, so SetupWindow may already rely on the help button.
        mHelp = MakeHelpButton(GetHandle(), mHelpButton);
        SetupWindow();
        // Posting rather than calling runs Drive after WM_INITDIALOG returns, on a dialog already
        // set up.
        if (mDriven)
            PostMessage(GetHandle(), kDriveMessage, 0, 0);
        // A nonzero answer lets the system set the initial focus.
        return 1;
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        const UINT code = HIWORD(wParam);
        if (id == IDOK) {
            // A refused close keeps the dialog open, yet the command counts as handled.
            if (CanClose())
                EndDialog(GetHandle(), IDOK);
            return 1;
        }
        if (id == IDCANCEL) {
            EndDialog(GetHandle(), IDCANCEL);
            return 1;
        }
        if (id == mHelpButton) {
            // Only a click opens help; other notifications from the help button are swallowed.
            if (code == BN_CLICKED)
                ShowHelpTopic(mHelpTopic);
            return 1;
        }
        return OnCommand(id, code) ? 1 : 0;
    }
    case kDriveMessage:
        // A drive message reaching a dialog that is not driven falls through to OnMessage.
        if (!mDriven)
            break;
        Drive();
        return 1;
    default:
        break;
    }
    // OnMessage answers 0 unless a dialog overrides it.
    return OnMessage(message, wParam, lParam);
}

bool HRVDialogBase::Checked(int id) const
{
    return SendMessage(GetDlgItem(GetHandle(), id), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void HRVDialogBase::Check(int id, bool on) const
{
    SendMessage(GetDlgItem(GetHandle(), id), BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
}

void HRVDialogBase::Enable(int id, bool on) const
{
    EnableWindow(GetDlgItem(GetHandle(), id), on);
}

void HRVDialogBase::Press(int id) const
{
    // Sent synchronously with the button's handle, as a real click carries, so its handling is
    // done when Press returns.
    SendMessage(GetHandle(), WM_COMMAND, MAKEWPARAM(static_cast<unsigned>(id), BN_CLICKED),
        reinterpret_cast<LPARAM>(GetDlgItem(GetHandle(), id)));
}

void HRVDialogBase::Choose(int id, LRESULT index) const
{
    HWND combo = GetDlgItem(GetHandle(), id);
    // The selection is set first, so the CBN_SELCHANGE handler reads the new entry.
    SendMessage(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    SendMessage(
        GetHandle(), WM_COMMAND, MAKEWPARAM(static_cast<unsigned>(id), CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
}

void HRVDialogBase::WarnInvalid() const
{
    KELControls::DialogSettingsWarningDlg warning(GetHandle());
    // Blocks until the warning is closed; its result is not used.
    warning.Execute();
}

} // namespace HRV
