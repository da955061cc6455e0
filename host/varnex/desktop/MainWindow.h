#pragma once
// Inside the desktop: a main window's session state, its frame, the process's list of main windows,
// and what the desktop's files (menus, printing, the scripted run) share of them.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "com/Ref.h"
#include "host/caf/CafHost.h"
#include "host/childdoc/ChildHostDocument.h"
#include "host/eventdraw/EventDrawClasses.h"
#include "host/varnex/desktop/Open.h"
#include "host/varnex/desktop/chart/Chart.h"
#include "host/varnex/desktop/chart/ChartComments.h"
#include "host/varnex/session/SaveAs.h"
#include "host/varnex/session/SessionKeeper.h"
#include "host/varnex/views/ViewFrames.h"
#include "hostframework/interfaces/CommentInterfaces.h"
#include "ui/CommandEnabler.h"
#include "ui/Desktop.h"
#include "ui/Messages.h"
#include "ui/Paint.h"

namespace varnex::desktop {

namespace ui = vx::ui;
using ui::HWND;
using vx::com::Query;
using vx::com::Ref;

// Posted to the frame when the document says that its analysis changed: the beats are read again.
constexpr UINT kRefreshBeats = ui::WM_USER + 40;
// Posted to the frame when the summary needs another height: the chart moves.
constexpr UINT kLayOutAgain = ui::WM_USER + 41;

// Requests on standard input are looked for this often (--listen), in milliseconds.
constexpr UINT kListenPeriod = 50;

// The host's own commands.
constexpr UINT kFileOpen = 0xE101, kFileSave = 0xE103, kFileClose = 0xE102, kHelpAbout = 0xE140;
// Window > one item per main window of the process, in the order they opened.
constexpr UINT kFirstWindow = 0xE150, kLastWindow = 0xE15F;
constexpr UINT kFileQuit = 0xE141;
// Home and End: the chart's start and end.
constexpr UINT kChartStart = 0xE160, kChartEnd = 0xE161;
// Copy and Print go to the view the user brought to the front last (or opened last).
constexpr UINT kFilePrint = 0xE107, kEditCopy = 0xE122;
// Extension commands get host ids from here on.
constexpr UINT kFirstExtensionId = 0x9000;
// The notifications of a command whose submenu its document fills: the submenu opens (with its
// menu handle), and an item the document put there was chosen (with the item's id).
constexpr DWORD kPopupOpening = 6, kPopupItemChosen = 7;
// File > Export: one command per file type the extensions register with the save-as machinery.
constexpr UINT kFirstExportId = 0xE180, kLastExportId = 0xE1BF;
// Channel > Add Calculation: one command per calculation class the extensions register.
constexpr UINT kFirstCalculationId = 0xE200, kLastCalculationId = 0xE2FF;
constexpr int kStatusHeight = 24;
// A main window's size, and its place: the first at (40, 40), each further one a title bar's
// height lower and to the right of the window opened last, so that it does not hide it.
constexpr int kFrameWidth = 900, kFrameHeight = 560, kFirstFrameAt = 40, kFrameStep = 32;
// The chart fills the frame under the summary text.
constexpr int kChartTop = 150;

class MainWindows;

// What the main frame shows and runs.
struct Session {
    MainWindows* windows = nullptr; // the process's main windows, this one among them
    ui::HMENU windowMenu = nullptr; // the Window menu: every main window of the process
    bool closed = false; // the frame is gone; what it showed goes once the event loop is idle
    std::wstring title;
    std::string extension; // as given on the command line
    std::string record; // the record's file, as given on the command line
    std::string extensionLibrary; // the file the extension was loaded from
    std::shared_ptr<vx::host::Recording> recording;
    ICAFCommandHandler* commands = nullptr; // the HRV document's
    // The recording's host document object, which the save-as types write from; held by the
    // window's document.
    IUnknown* hostDocument = nullptr;
    const std::vector<SaveAsType>* exportTypes = nullptr; // the process's, by File > Export's items
    std::map<UINT, std::pair<DWORD, std::wstring>> extensionCommands; // host id -> (command id, path)
    // The submenus of the document's commands that own one: the document hears when one opens
    // and may fill it with items of its own ids.
    std::map<ui::HMENU, DWORD> documentPopups; // submenu -> command id
    // The items first built in such a submenu, by the words that lead to them ("HRV|Analysis
    // Plots|Tachogram Plot"): once the document has filled the submenu they are found by these.
    std::map<UINT, std::wstring> popupItemWords; // host id -> words
    HWND frame = nullptr;
    HWND status = nullptr;
    std::wstring lastCommand;
    HRESULT lastResult = S_OK;
    bool lastCancelled = false; // the user cancelled what the last command asked; nothing changed
    bool lastUnchanged = false; // the last command answered by a box, and nothing changed
    vx::host::ChildHostDocument* host = nullptr;
    long long beats = -1; // beats linked to the analysed channel after the last command; -1 unknown
    bool beatsUnlinked = false; // events are computed but none are linked to a recorded channel
    std::wstring exclusion; // the intervals the analysis left out, and why; empty: none
    std::unique_ptr<ChartComments> comments; // drawn on the chart; outlives it
    bool beatsStale = false; // a refresh of the beats is posted
    // The beats shown on the chart, and of the record being sampled those read so far (up to
    // `sampledEnd`, in the analysis's positions), which grow as the record does.
    std::shared_ptr<const vx::host::ComputedEvents> shownBeats;
    int sampledRecord = -1;
    std::int64_t sampledEnd = 0;
    std::vector<std::byte> sampledBeats;
    std::chrono::steady_clock::time_point sampledShown {};
    bool takingSelection = false; // the chart's selection is being handed to the document
    std::unique_ptr<RecordingChart> chart; // the recording's channels under the summary
    std::unique_ptr<SessionKeeper> keeper; // File|Save and the question on closing
    ViewFrames* views = nullptr; // the document's open views
    bool printing = false; // File|Print... was taken and its outcome has not come back yet
    // The chart is what Print acts on: the user worked in it (a click, Window|1) after the last
    // view opened.
    bool chartChosen = false;
    std::map<UINT, DWORD> calculationCommands; // host id -> calculation class id
    const vx::eventdraw::EventDrawClasses* eventDraw = nullptr; // words and colours the beats
    int commandsRun = 0; // the extension's commands that ran to the end, drawing included
    // Where the chart begins: under the summary's last line, at kChartTop at least.
    int chartTop = kChartTop;
};

class LoadedExtension;
struct MainWindow;

// The main windows of the process, each with its record, in the order they opened, over the
// extension loaded once for them all. What a window's menus ask of the others goes through here:
// File > Open adds one, Window > N brings one forward, File > Quit closes them all, and the last
// one to close ends the event loop. A closed window's record, document and views go once the
// event loop is idle and no call of the windows is under way.
class MainWindows {
public:
    explicit MainWindows(std::string extension);
    ~MainWindows(); // closes the windows left without asking, then unloads the extension
    MainWindows(const MainWindows&) = delete;
    MainWindows& operator=(const MainWindows&) = delete;

    // Opens `record` in a new main window, shown clear of the window opened last; null with the
    // reason on `err`.
    Session* OpenWindow(const std::string& record, std::ostream& err);
    // The sessions of the open main windows, in the order they opened.
    std::vector<Session*> Open() const;
    // File > Open: asks for a record and opens it in a new main window; what keeps it from
    // opening is said in a message box owned by the window it was asked from.
    void OpenAnother(Session& from);
    // File > Quit: asks about each window with unsaved changes (Cancel keeps them all open),
    // then closes every window.
    void Quit();
    // Window > N: the N-th main window (from 0) comes forward.
    void Raise(std::size_t index);
    // The frame of `s` is gone: the others' Window menus lose it, and the last one ends the
    // event loop.
    void Closed(Session& s);
    // Answers requests on standard input until "quit" or its end closes every window (--listen).
    void Listen();

    // A call of the windows is under way (a window procedure, a script): closed windows stay.
    class Busy {
    public:
        explicit Busy(MainWindows* windows)
            : mWindows(windows)
        {
            if (mWindows)
                ++mWindows->mBusy;
        }
        ~Busy()
        {
            if (mWindows)
                --mWindows->mBusy;
        }
        Busy(const Busy&) = delete;
        Busy& operator=(const Busy&) = delete;

    private:
        MainWindows* mWindows;
    };

private:
    // The Window menus list the windows as they are now.
    void ListWindows();
    // Closes every window without asking.
    void CloseAll();
    // Lets go of what the closed windows showed.
    void Reap();
    // Where a new window goes: clear of the window opened last, or the first place.
    ui::Point NextPlace() const;

    std::string mExtension; // as given on the command line
    std::unique_ptr<LoadedExtension> mLoaded; // before the windows: it outlives them
    std::vector<std::unique_ptr<MainWindow>> mWindows;
    int mBusy = 0;
    bool mEnding = false; // the windows close as this goes: the event loop is not told
    int mIdle = 0; // the idle handler that reaps closed windows
    ui::UINT_PTR mListenTimer = 0;
    std::string mPending; // what arrived on standard input after the last whole request
};

// The main frame with its status line, menu bar and the chart of the recording, hooked to the
// host document's selection, updates and online play; shown. The chart goes with this.
class MainFrame {
public:
    explicit MainFrame(Session& session);
    ~MainFrame();
    MainFrame(const MainFrame&) = delete;
    MainFrame& operator=(const MainFrame&) = delete;

    // The frame's top left corner at `place`. False with the reason on `err`.
    bool Build(const std::vector<caf::RegisteredCommand>& commands, ui::Point place, std::ostream& err);
    void Show();

private:
    Session& mSession;
    int mKeys = 0; // the key filter of Escape
};

// The session state (SessionState.cpp).

// "0x80004005".
std::string Hex(HRESULT hr);
// Says `reason` on `err` after the command's name; 1.
int Fail(std::ostream& err, const std::string& reason);
// The session a main frame shows; null before it is attached and for any other window.
Session* SessionOf(HWND frame);
std::wstring TextOf(IKELString* rep);
// The channels computed by channel calculations, with their guide lines, on the chart.
void ShowCalculatedChannels(Session& s);
// Reads the beats of the analysis again and shows them on the chart, with the calculated channels
// that show measures of them.
void RefreshBeats(Session& s);
// While a record is sampled: the chart, the beat count and the summary follow what has been
// sampled, at most twice a second.
void FollowSampling(Session& s);
// The chart's selection becomes the document's; a click on a beat mark opens its beat's popup.
void TakeSelection(Session& s, const ChartSelection& chosen);
// The document shows an event's comment: the chart scrolls to it and its popup opens.
void ShowDocumentComment(Session& s, IVarnComment* comment);
// A selection the document set is drawn on the chart.
void ShowDocumentSelection(Session& s);
// "100 - Varnex", with a mark in front while the analysis has changes that are not saved.
std::wstring FrameTitle(const Session& s);
void UpdateTitle(Session& s);
void SetStatus(Session& s, const std::wstring& text);
// Why the detector found nothing, when the host refused one of its channels; empty otherwise.
std::wstring DetectorRefusal(const Session& s);
// The summary above the chart.
std::wstring Describe(const Session& s);
// Closes the popup of a comment or a beat when one is open.
void ClosePopup(Session* s);
// A submenu that opens: when a command of the document owns it, the document hears it with the
// submenu's handle and fills it as it wants.
void OpenDocumentPopup(Session& s, ui::HMENU menu);
// The summary's place in the frame's client area as it is drawn, `client` the frame's client area.
ui::Rect SummaryPlace(const ui::Rect& client);
// The font of the summary.
ui::Font SummaryFont();
// Where the summary's text lies in the frame's client area, its last line included; with room for
// a selection's line when `withSelection` and none is made.
ui::Rect SummaryText(HWND frame, const Session& s, bool withSelection = false);

// The menus (Menus.cpp).

// The host's bar: File, the extensions' menus (their anchor), Window, Help.
ui::HMENU BuildMenuBar(Session& s, const std::vector<caf::RegisteredCommand>& registered);
// The state of a command of the main frame's menus.
void EnableCommand(Session* s, ui::CommandEnabler& element);
// A command of the main frame's menus or keys.
void RunCommand(Session& s, HWND hwnd, UINT id);
// Chooses a menu item as the user would; false when there is none or it is disabled.
bool RunMenuPath(Session& s, const std::wstring& path);

// File > Export (Export.cpp).

// Asks for a file of the `index`-th type of File > Export and writes the document's data into it
// through the type's class object; what keeps it from being written is said in a message box.
void ExportFile(Session& s, std::size_t index);

// Printing (Printing.cpp).

// File|Print prints the chart while the main window is the active one.
bool PrintsChart(const Session& s);
// Prints the chart on one page of the printer the user chooses, the window's title above it.
void PrintChart(Session& s);
// How a print the user asked for ended: the status line says so.
void PrintEnded(Session& s, const ui::PrintOutcome& outcome);
// A scripted run waits for a print it started to end before its next step.
void AwaitPrint(Session& s);
// Printing goes into `file` instead of asking for a printer (--print-to).
void PrintIntoFile(const std::string& file);

// The scripted run and --listen (ScriptedRun.cpp).

// A drag with the left button across the chart, as the window system delivers the user's.
void ScriptedDrag(Session& s, int from, int to);
// What --listen answers to "state".
void WriteState(Session& s, std::ostream& out);
// Answers the requests that arrived on standard input since the last look; false at "quit" or
// the end of the input.
bool AnswerRequests(std::string& pending, const MainWindows& windows);
// Plays the record's file online into a new record of the document.
bool StartPlay(Session& s, const std::string& record, double speed, std::ostream& err);
// The scripted run: the exit code when the script ends the run, none when the window stays up.
std::optional<int> RunScript(Session& session, ViewFrames& views, const OpenOptions& o, std::ostream& err);

} // namespace varnex::desktop
