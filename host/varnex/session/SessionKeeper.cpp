/*
 * Builds the desktop's closing question and the keeper of a recording's session, plus the popup
 * that tracks an opening. AskToSaveChanges runs a modal dialog from an in-memory template, and
 * each button's id doubles as the dialog's result, which maps back to a CloseChoice.
 * SessionKeeper::MayClose asks only when NeedsSave says something is unsaved, then calls Save,
 * which goes through SaveSession unless a kept session forbids replacing the file. LoadProgress
 * shows a centred window with one text line that Step rewrites, and it restores the cursor on
 * destruction.
 */
#include "host/varnex/session/SessionKeeper.h"

#include "foundation/Utf.h"
#include "host/childdoc/ChildHostDocument.h"
#include "host/import/Wfdb.h"
#include "ui/Controls.h"
#include "ui/Desktop.h"
#include "ui/Dialog.h"
#include "ui/Input.h"
#include "ui/MessageQueue.h"

namespace varnex {

namespace ui = vx::ui;

namespace {

constexpr int kQuestionText = 100;

// The coordinates are dialog units. The question's text spans the width above a row of three
// buttons, and Save is the default push button.
ui::DialogTemplate SaveChangesTemplate(const std::wstring& title)
{
    ui::DialogTemplate t;
    t.caption = L"Varnex";
    t.style = ui::WS_POPUP | ui::WS_CAPTION | ui::DS_MODALFRAME | ui::DS_SETFONT;
    t.units = { 0, 0, 232, 64 };
    const DWORD button = ui::WS_CHILD | ui::WS_VISIBLE | ui::WS_TABSTOP;
    t.items = {
        { ui::kStaticClass, L"Save the changes to " + title + L" before closing?", kQuestionText,
            ui::WS_CHILD | ui::WS_VISIBLE | ui::SS_LEFT, { 10, 10, 222, 34 } },
        { ui::kButtonClass, L"&Save", kSaveButton, button | ui::BS_DEFPUSHBUTTON, { 62, 42, 112, 56 } },
        { ui::kButtonClass, L"Do&n't Save", kDontSaveButton, button | ui::BS_PUSHBUTTON, { 116, 42, 168, 56 } },
        { ui::kButtonClass, L"Cancel", kCancelButton, button | ui::BS_PUSHBUTTON, { 172, 42, 222, 56 } },
    };
    return t;
}

} // namespace

CloseChoice AskToSaveChanges(ui::HWND owner, const std::wstring& title)
{
    const ui::INT_PTR answer = ui::DialogBoxIndirectParam(
        SaveChangesTemplate(title), owner,
        [](ui::HWND dialog, UINT message, ui::WPARAM wParam, ui::LPARAM) -> ui::INT_PTR {
            // The keyboard starts on Save, the default button, ringed; Tab moves the ring on.
            if (message == ui::WM_INITDIALOG)
                return 1;
            // Returning 0 leaves any other message to the dialog's default handling.
            if (message != ui::WM_COMMAND)
                return 0;
            const int id = ui::LOWORD(wParam);
            if (id == kSaveButton || id == kDontSaveButton || id == kCancelButton) {
                ui::EndDialog(dialog, id);
                return 1;
            }
            return 0;
        },
        0);
    // Any answer that is not Save or Don't Save counts as Cancel, including a failed dialog, so
    // the window stays open.
    return answer == kSaveButton    ? CloseChoice::Save
        : answer == kDontSaveButton ? CloseChoice::DontSave
                                    : CloseChoice::Cancel;
}

SessionKeeper::SessionKeeper(
    vx::host::ChildHostDocument& host, std::string path, std::optional<KeptSession> kept, std::ostream& err)
    : mHost(host)
    , mPath(std::move(path))
    , mKept(std::move(kept))
    , mErr(err)
{
}

bool SessionKeeper::NeedsSave() const
{
    return SessionNeedsSave(mHost);
}

bool SessionKeeper::Save(ui::HWND owner)
{
    std::string failure;
    // A kept session file is refused without calling SaveSession, and it is reported just like a
    // failed save.
    if (mKept) {
        failure = KeptSessionRefusal(mPath, *mKept);
    } else {
        try {
            SaveSession(mHost, mPath);
            return true;
        } catch (const std::exception& e) {
            failure = "the session was not saved to " + mPath + ": " + e.what();
        }
    }
    // The stream gets the escaped text, while the message box shows the raw text widened from
    // UTF-8.
    mErr << "varnex open: " << vx::import::Printable(failure) << "\n";
    ui::MessageBox(owner, KEL::Utf8ToWide(failure), L"Save", ui::MB_OK | ui::MB_ICONERROR);
    return false;
}

bool SessionKeeper::MayClose(ui::HWND owner, const std::wstring& title)
{
    // With nothing unsaved, the window closes without asking.
    if (!NeedsSave())
        return true;
    switch (AskToSaveChanges(owner, title)) {
    case CloseChoice::Save:
        // A failed save returns false, so the window stays open with its changes.
        return Save(owner);
    case CloseChoice::DontSave:
        return true;
    case CloseChoice::Cancel:
        break;
    }
    return false;
}

// ---- Progress of an opening ---------------------------------------------------------------------

namespace {

const wchar_t* const kProgressClass = L"VarnexLoadProgress";
constexpr int kProgressWidth = 420, kProgressHeight = 90;

ui::LRESULT ProgressProc(ui::HWND hwnd, UINT message, ui::WPARAM wParam, ui::LPARAM lParam)
{
    // Close requests are swallowed, so the window lives until the destructor destroys it.
    if (message == ui::WM_CLOSE)
        return 0; // the opening goes on; the window goes with it
    return ui::DefWindowProc(hwnd, message, wParam, lParam);
}

} // namespace

LoadProgress::LoadProgress(const std::wstring& title, int steps)
    : mTitle(title)
    , mSteps(steps)
{
    ui::InitCommonControls();
    // The static local registers the window class only once per process, on the first
    // construction.
    static const bool registered = ui::RegisterClass({ kProgressClass, 0, ProgressProc });
    (void)registered;
    ui::Monitor monitor;
    // Centred on the primary monitor's work area: with 1920 by 1040 at the origin, left is
    // (1920-420)/2 = 750 and top is (1040-90)/2 = 475.
    ui::GetMonitorInfo(ui::MonitorFromPoint({ 0, 0 }, ui::MONITOR_DEFAULTTOPRIMARY), &monitor);
    const ui::Rect& work = monitor.workArea;
    mWindow = ui::CreateWindowEx(0, kProgressClass, (L"Opening " + title).c_str(), ui::WS_POPUP | ui::WS_CAPTION,
        work.left + (work.Width() - kProgressWidth) / 2, work.top + (work.Height() - kProgressHeight) / 2,
        kProgressWidth, kProgressHeight, nullptr, 0, nullptr);
    // Without a window there is no text control and no wait cursor, and the destructor and Step
    // check for this.
    if (!mWindow)
        return;
    ui::Rect client;
    ui::GetClientRect(mWindow, &client);
    mText = ui::CreateWindowEx(0, ui::kStaticClass, L"", ui::WS_CHILD | ui::WS_VISIBLE | ui::SS_LEFT, 16, 16,
        client.Width() - 32, client.Height() - 32, mWindow, 1, nullptr);
    // The previous cursor is kept so that the destructor can restore it.
    mCursor = ui::SetCursor(ui::IDC_WAIT);
    ui::ShowWindow(mWindow, ui::SW_SHOW);
}

LoadProgress::~LoadProgress()
{
    if (!mWindow)
        return;
    ui::SetCursor(mCursor);
    ui::DestroyWindow(mWindow);
}

void LoadProgress::Step(const std::wstring& what)
{
    // Steps are counted even without a window, so the numbering stays right if display is skipped.
    ++mStep;
    if (!mText)
        return;
    ui::SetWindowText(mText,
        L"Opening " + mTitle + L": " + what + L" (step " + std::to_wstring(mStep) + L" of " + std::to_wstring(mSteps)
            + L")");
    ui::UpdateWindow(mWindow);
    // The steps run on this thread: the display shows the new one before it starts.
    ui::ShowPaintedNow();
}

std::wstring LoadProgress::Text() const
{
    return mText ? ui::GetWindowText(mText) : std::wstring();
}

} // namespace varnex
