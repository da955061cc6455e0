#pragma once
// `varnex open`: the desktop host. A main frame per record titled with the record's name, the
// host's menu bar with the extension's commands inserted, the HRV document of the recording, and a
// status line; runs until the last main frame is closed.
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "host/varnex/startup/CommandLine.h"
#include "ui/Messages.h"

namespace varnex {

struct OpenOptions {
    std::string record;
    std::string extension; // empty: libhrv.so beside the varnex executable
    // Scripted use (end-to-end tests, demonstrations): menu paths to choose once the window is up
    // ("HRV|Analyse"), a screenshot of the main window written afterwards, and whether to close
    // then instead of waiting for the user.
    std::vector<std::wstring> run;
    // Drags with the left button over the chart, from one x to another (the chart's pixels, in
    // the middle of its first strip), each done once the first `afterRuns` menu paths have run.
    struct Drag {
        std::size_t afterRuns = 0;
        int from = 0;
        int to = 0;
    };
    std::vector<Drag> drags;
    // Named messages sent from their text ("HRV_Analyze", or a name and one argument after a
    // blank), each once the first `afterRuns` menu paths have run.
    struct Send {
        std::size_t afterRuns = 0;
        std::string text;
    };
    std::vector<Send> sends;
    // Plays the record online into a new record at this multiple of real time once the menu
    // paths have run (0: no play); a scripted run waits until it is played.
    double play = 0.0;
    std::string screenshot;
    // A folder for a screenshot of each open view's frame ("<view class name>.png").
    std::string viewShots;
    bool exitAfter = false;
    bool verbose = false; // the libraries' diagnostic lines on the error stream, not in the log file
    // The comment drawn on the chart whose marker is clicked after the menu paths (from 0; -1:
    // none), so that its popup shows.
    int clickComment = -1;
    // Answers of the modal dialogs, in the order they come up (varnex/desktop/DialogActions.h).
    std::vector<std::string> dialogs;
    // Printing goes into this PDF file instead of asking for a printer.
    std::string printTo;
    // A screenshot of the frame of the view opened last, written with the main window's.
    std::string viewScreenshot;
    // The window is left to the user's input (a test drives it through the display) and answers
    // requests on standard input, one a line, about the main window opened first: "state" writes
    // what the window shows (places on the screen, time labels, beat marks, selection, menus,
    // popup, open views, the summary and where its text lies) ending with "end", "state N" the same of the N-th main
    // window of the Window menu; "windows" writes a line a main window ("window N ACTIVE LEFT TOP RIGHT BOTTOM TITLE")
    // ending with "end"; "repaint" draws the chart whole again ("repaint took S s", then "repainted"); "ratios" names
    // the zoom menu's ratios on one line; "zoom RATIO" shows one of them ("zoom took S s", then "zoomed RATIO"); "run
    // PATH" chooses an extension's command as --run does ("ran PATH in S s", the wait until what it changed is drawn);
    // "quit", or the end of the input, closes every window without the question about unsaved changes (nothing is
    // saved).
    bool listen = false;

    // A script drives the run (menu paths, messages, a screenshot, a comment's click, --exit), with
    // the dialogs' answers: nobody is there to answer a box that the script does not.
    bool Scripted() const
    {
        return !run.empty() || !sends.empty() || !screenshot.empty() || exitAfter || clickComment >= 0;
    }
};

// The options of `varnex open`, for the parser and the usage.
OptionTable<OpenOptions> OpenOptionTable();

bool ParseOpenArguments(const std::vector<std::string>& args, OpenOptions& options, std::string& error);

// Needs a display; without one it says so in one line on `err` and returns non-zero. Runs until
// the last main window has closed.
int Open(const OpenOptions& options, std::ostream& err);

// The main windows of one desktop process. The extension is loaded once, with the first record;
// each record opens in a main window of its own, with its own host document, HRV document, chart,
// views, selection and session file, and File > Open adds one. The event loop ends when the last
// window has closed. Works on whichever window system is installed (`Open` installs GTK's).
class Desktop {
public:
    // `extension`: empty for libhrv.so beside the varnex executable.
    explicit Desktop(std::string extension);
    ~Desktop(); // closes the windows left without asking, then unloads the extension
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    // Opens `record` in a new main window, shown clear of the window opened last; null with the
    // reason on `err`.
    vx::ui::HWND OpenWindow(const std::string& record, std::ostream& err);
    // The open main windows in the order they opened (the Window menu's order).
    std::vector<vx::ui::HWND> Windows() const;
    // A drag over the first strip of a window's chart as `--drag` does.
    void Drag(vx::ui::HWND frame, int from, int to);
    // What `--listen` answers to "state" about a main window.
    void WriteState(vx::ui::HWND frame, std::ostream& out) const;

private:
    friend int Open(const OpenOptions& options, std::ostream& err);
    class Impl;
    std::unique_ptr<Impl> mWindows;
};

} // namespace varnex
