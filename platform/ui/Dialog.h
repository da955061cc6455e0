#pragma once
// Dialogs built from templates: the dialog window (class "#32770") with its controls laid out
// from dialog units of its font, a dialog procedure, keyboard navigation (Tab and Shift+Tab
// through WS_TABSTOP controls in creation order, arrows among a group's radio buttons, Enter for
// the default button, Escape for IDCANCEL), and modal runs that disable every other top-level
// window of the thread until EndDialog.
#include <functional>
#include <memory>
#include <vector>

#include "ui/Controls.h"
#include "ui/Resources.h"

namespace vx::ui {

using INT_PTR = std::intptr_t;
// Answers TRUE (non-zero) for a message it handled; WM_INITDIALOG answers FALSE when it set the
// focus itself.
using DialogProc = std::function<INT_PTR(HWND, UINT, WPARAM, LPARAM)>;

constexpr UINT DM_GETDEFID = WM_USER + 0, DM_SETDEFID = WM_USER + 1;
constexpr WORD DC_HASDEFID = 0x534B;
constexpr DWORD DS_MODALFRAME = 0x80, DS_SETFONT = 0x40;

// Modeless: shown when the template's style has WS_VISIBLE; navigation keys work while the loop
// runs. Null when the template cannot be built or WM_INITDIALOG's window failed.
HWND CreateDialogIndirectParam(const DialogTemplate& dialog, HWND owner, DialogProc proc, LPARAM param);
// Modal: returns EndDialog's result, or -1 when the dialog could not be made.
INT_PTR DialogBoxIndirectParam(const DialogTemplate& dialog, HWND owner, DialogProc proc, LPARAM param);
bool EndDialog(HWND dialog, INT_PTR result);

// The keyboard navigation of a dialog for one message; true when it consumed the message.
bool IsDialogMessage(HWND dialog, const MSG& msg);
HWND GetNextDlgTabItem(HWND dialog, HWND control, bool previous);
// The next (or previous) visible, enabled control of `control`'s group, wrapping around.
HWND GetNextDlgGroupItem(HWND dialog, HWND control, bool previous);
// The font the dialog's controls use.
const Font* GetDialogFont(HWND dialog);
// Dialog units of this dialog's font to pixels.
bool MapDialogRect(HWND dialog, Rect* rect);

// How the calling thread's outermost modal runs ended: modal dialogs and message boxes, not those
// opened from inside another. A caller that runs something which may ask the user (a command)
// compares the count before and after and reads the last answer (EndDialog's result or the
// button pressed): IDCANCEL there means the user's last word was Cancel.
struct ModalAnswers {
    unsigned long count = 0;
    std::intptr_t last = 0;
};
ModalAnswers OutermostModalAnswers();
// Brackets one modal run for OutermostModalAnswers: made when it starts (with the dialog's window;
// none for a message box), told its answer, gone when it ends.
class ModalRun {
public:
    explicit ModalRun(HWND window = nullptr);
    ~ModalRun();
    // While modal runs are in progress on this thread only the innermost one's window (and what it
    // holds) is in use: true when `root` is that window, or when no modal run is in progress (a
    // null `root` asks only the latter).
    static bool InUse(HWND root);
    ModalRun(const ModalRun&) = delete;
    ModalRun& operator=(const ModalRun&) = delete;
    void Answer(std::intptr_t answer) { mAnswer = answer; }

private:
    std::intptr_t mAnswer = 0;
};

// Holds every other top-level window of the calling thread while a modal dialog or box is up,
// as a task-modal box does: each window that was enabled is disabled (its input, menus and closing
// go nowhere) until Release or the end of the hold, which enable again the ones still there.
// Windows made during the hold (the dialog's own popups, a nested dialog) are not held.
class ModalHold {
public:
    // `window`: the modal dialog itself (null for a box shown by the backend).
    explicit ModalHold(HWND window);
    ~ModalHold() { Release(); }
    void Release();
    ModalHold(const ModalHold&) = delete;
    ModalHold& operator=(const ModalHold&) = delete;

private:
    std::vector<HWND> mHeld;
};

// Headless runs: called once a modal dialog is up (after WM_INITDIALOG), so a test or a script
// can post input or end it. A modal dialog ends by itself with IDCANCEL when its loop runs dry
// and nothing is left to happen (so a headless run never hangs).
using DialogScript = std::function<void(HWND dialog)>;
DialogScript SetDialogScript(DialogScript script);

} // namespace vx::ui
