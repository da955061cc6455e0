/*
 * Keeps the desktop-wide state behind one std::mutex: the monitor list, the last popup of each
 * owner, the installed message-box, print, printer-choice, open and file-dialog handlers with
 * their scripted answers and recorded requests, and an in-memory clipboard. Each entry point takes
 * the lock only to read or change that state; a handler or listener is copied out first and called
 * after the lock is released, so it may call back into these functions without deadlocking on the
 * non-recursive mutex. Monitor handles are list positions plus one, and modal runs are tracked per
 * thread. Without an installed handler each service answers from its queue or a default, which
 * lets the same code run headless.
 */
#include "ui/Desktop.h"

#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <utility>

#include "log/Log.h"
#include "ui/Backend.h"
#include "ui/Dialog.h"
#include "ui/Input.h"
#include "ui/MessageQueue.h"
#include "ui/Window.h"
#include "ui/WindowSystemState.h"

namespace vx::ui {

// ---- Monitors ---------------------------------------------------------------------------------

namespace {

std::mutex gDesktopMutex;
// Read only through MonitorsLocked, so callers never see an empty list.
std::vector<Monitor> gMonitors; // empty: the default

// Caller holds gDesktopMutex. Without backend display bounds the fallback monitor is 1920x1080 at
// 96 DPI.
std::vector<Monitor> MonitorsLocked()
{
    if (!gMonitors.empty())
        return gMonitors;
    auto backend = detail::BackendSnapshot();
    const Rect display = backend->GetDisplayBounds ? backend->GetDisplayBounds() : Rect { 0, 0, 1920, 1080 };
    return { Monitor { display, display, 96, true } };
}

// Position plus one so that index 0 never yields the null handle; GetMonitorInfo subtracts it
// again. Handles are positions, so one taken before SetMonitors may name another monitor or none
// afterwards.
HMONITOR Handle(std::size_t index)
{
    return reinterpret_cast<HMONITOR>(index + 1);
}

long long Overlap(const Rect& a, const Rect& b)
{
    const Rect i = a.Intersect(b);
    return static_cast<long long>(i.Width()) * i.Height();
}

// Zero when the point lies inside; right and bottom are exclusive, hence the +1: for r =
// {0,0,100,100} and x = 100, dx is 1, not 0.
long long DistanceSquared(const Rect& r, Point p)
{
    const long long dx = p.x < r.left ? r.left - p.x : p.x >= r.right ? p.x - r.right + 1 : 0;
    const long long dy = p.y < r.top ? r.top - p.y : p.y >= r.bottom ? p.y - r.bottom + 1 : 0;
    return dx * dx + dy * dy;
}

} // namespace

void SetMonitors(std::vector<Monitor> monitors)
{
    std::lock_guard lock(gDesktopMutex);
    gMonitors = std::move(monitors);
}

std::vector<Monitor> GetMonitors()
{
    std::lock_guard lock(gDesktopMutex);
    return MonitorsLocked();
}

// Picks the monitor with the largest overlap; the strict > keeps the earlier one on a tie. With no
// overlap at all the flag chooses: the primary (else the first), the monitor nearest the
// rectangle's centre, or null.
HMONITOR MonitorFromRect(const Rect& screen, DWORD flags)
{
    const std::vector<Monitor> monitors = GetMonitors();
    std::size_t best = monitors.size();
    long long bestOverlap = 0;
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        // An empty rectangle is widened to one pixel at its top-left, so a zero-size rectangle
        // still falls on the monitor holding that corner.
        const long long overlap
            = Overlap(monitors[i].bounds, screen.IsEmpty() ? Rect::FromPointSize(screen.TopLeft(), { 1, 1 }) : screen);
        if (overlap > bestOverlap) {
            bestOverlap = overlap;
            best = i;
        }
    }
    if (best < monitors.size())
        return Handle(best);
    if (flags == MONITOR_DEFAULTTOPRIMARY) {
        for (std::size_t i = 0; i < monitors.size(); ++i)
            if (monitors[i].primary)
                return Handle(i);
        return monitors.empty() ? nullptr : Handle(0);
    }
    if (flags == MONITOR_DEFAULTTONEAREST && !monitors.empty()) {
        const Point centre { (screen.left + screen.right) / 2, (screen.top + screen.bottom) / 2 };
        std::size_t nearest = 0;
        for (std::size_t i = 1; i < monitors.size(); ++i)
            if (DistanceSquared(monitors[i].bounds, centre) < DistanceSquared(monitors[nearest].bounds, centre))
                nearest = i;
        return Handle(nearest);
    }
    return nullptr;
}

HMONITOR MonitorFromPoint(Point screen, DWORD flags)
{
    return MonitorFromRect(Rect::FromPointSize(screen, { 1, 1 }), flags);
}

HMONITOR MonitorFromWindow(HWND hwnd, DWORD flags)
{
    Rect r;
    // A window without a rectangle goes to the primary monitor unless the caller asked for null.
    if (!GetWindowRect(hwnd, &r))
        return flags == MONITOR_DEFAULTTONULL ? nullptr : MonitorFromRect({ -1, -1, -1, -1 }, MONITOR_DEFAULTTOPRIMARY);
    return MonitorFromRect(r, flags);
}

bool GetMonitorInfo(HMONITOR monitor, Monitor* info)
{
    const std::vector<Monitor> monitors = GetMonitors();
    // Undoes Handle: handle 1 is monitors[0]; 0 and anything past the current list are rejected.
    const auto index = reinterpret_cast<std::uintptr_t>(monitor);
    if (index == 0 || index > monitors.size())
        return false;
    if (info)
        *info = monitors[index - 1];
    return true;
}

bool GetDpiForMonitor(HMONITOR monitor, int* dpiX, int* dpiY)
{
    Monitor info;
    if (!GetMonitorInfo(monitor, &info))
        return false;
    if (dpiX)
        *dpiX = info.dpi;
    if (dpiY)
        *dpiY = info.dpi;
    return true;
}

int GetDpiForWindow(HWND hwnd)
{
    // Both a null window and one off every monitor fall back to the primary; a missing or
    // non-positive DPI becomes 96.
    HMONITOR monitor = hwnd ? MonitorFromWindow(hwnd, MONITOR_DEFAULTTONULL) : nullptr;
    if (!monitor)
        monitor = MonitorFromRect({ -1, -1, -1, -1 }, MONITOR_DEFAULTTOPRIMARY);
    int dpi = 0;
    if (!GetDpiForMonitor(monitor, &dpi, nullptr) || dpi <= 0)
        dpi = 96;
    return dpi;
}

// ---- Application --------------------------------------------------------------------------------

namespace {

std::map<HWND, HWND> gLastPopup; // owner -> popup

} // namespace

Application& GetApplication()
{
    static Application application;
    return application;
}

// The owner is looked up before locking. Entries are only overwritten, never erased, which is why
// GetLastActivePopup re-checks them.
void NoteActivePopup(HWND popup)
{
    HWND owner = GetOwner(popup);
    if (!owner)
        return;
    std::lock_guard lock(gDesktopMutex);
    gLastPopup[owner] = popup;
}

HWND GetLastActivePopup(HWND owner)
{
    std::lock_guard lock(gDesktopMutex);
    auto it = gLastPopup.find(owner);
    // The stored popup may since have been destroyed or given another owner; then the owner itself
    // is the answer.
    if (it != gLastPopup.end() && IsWindow(it->second) && GetOwner(it->second) == owner)
        return it->second;
    return owner;
}

bool SetForegroundWindow(HWND hwnd)
{
    // Works on the root, so passing a child raises and activates its top-level window.
    HWND top = GetAncestor(hwnd, GA_ROOT);
    if (!top || !IsWindow(top))
        return false;
    SetActiveWindow(top);
    if (auto backend = GetBackend(); backend->WindowRaised)
        backend->WindowRaised(top);
    return true;
}

// ---- Message boxes ----------------------------------------------------------------------------

namespace {

MessageBoxHandler gMessageBoxHandler;
std::deque<int> gAnswers;
std::vector<MessageBoxRequest> gRequests;

} // namespace

// The low nibble selects the button set and bits 8-11 the default button. MB_YESNOCANCEL |
// MB_DEFBUTTON2 (0x103) gives set 3, button 1: IDNO. MB_YESNO | MB_DEFBUTTON3 (0x204) names an
// empty slot, so the set's first button, IDYES, is returned; an unknown set gives IDOK.
int DefaultMessageBoxAnswer(UINT type)
{
    static const int kButtons[][3] = { { IDOK, 0, 0 }, { IDOK, IDCANCEL, 0 }, { IDABORT, IDRETRY, IDIGNORE },
        { IDYES, IDNO, IDCANCEL }, { IDYES, IDNO, 0 }, { IDRETRY, IDCANCEL, 0 } };
    const UINT set = type & 0xF;
    const UINT which = (type & 0xF00) >> 8;
    if (set > 5)
        return IDOK;
    const int answer = which < 3 ? kButtons[set][which] : 0;
    return answer ? answer : kButtons[set][0];
}

namespace {

// Per-thread stack of modal runs; nested runs push and pop in strict order.
thread_local std::vector<HWND> tModalWindows; // innermost last; null for a message box
thread_local ModalAnswers tOutermost;

} // namespace

ModalAnswers OutermostModalAnswers()
{
    return tOutermost;
}

ModalRun::ModalRun(HWND window)
{
    tModalWindows.push_back(window);
}

// Only the run that empties the stack counts as outermost: its answer replaces tOutermost.last and
// the count goes up, so nested boxes inside a dialog are not counted.
ModalRun::~ModalRun()
{
    tModalWindows.pop_back();
    if (tModalWindows.empty()) {
        ++tOutermost.count;
        tOutermost.last = mAnswer;
    }
}

// True when no modal run is active or the innermost one belongs to this root window.
bool ModalRun::InUse(HWND root)
{
    return tModalWindows.empty() || (root && tModalWindows.back() == root);
}

int MessageBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type)
{
    // The request is recorded even when a handler answers it, so tests see every box.
    MessageBoxRequest request { owner, text, caption, type };
    MessageBoxHandler handler;
    ModalRun run;
    {
        std::lock_guard lock(gDesktopMutex);
        gRequests.push_back(request);
        handler = gMessageBoxHandler;
        // With no handler a queued answer wins over the default button; the queue is consumed one
        // answer per box.
        if (!handler) {
            int answer = DefaultMessageBoxAnswer(type);
            if (!gAnswers.empty()) {
                answer = gAnswers.front();
                gAnswers.pop_front();
            }
            run.Answer(answer);
            return answer;
        }
    }
    // A box the user answers holds every window of the program until it is answered.
    ModalHold hold(nullptr);
    const int answer = handler(request);
    hold.Release();
    run.Answer(answer);
    return answer;
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler)
{
    std::lock_guard lock(gDesktopMutex);
    return std::exchange(gMessageBoxHandler, std::move(handler));
}

void QueueMessageBoxAnswer(int answer)
{
    std::lock_guard lock(gDesktopMutex);
    gAnswers.push_back(answer);
}

std::vector<MessageBoxRequest> TakeMessageBoxRequests()
{
    std::lock_guard lock(gDesktopMutex);
    return std::exchange(gRequests, {});
}

// ---- Printing ---------------------------------------------------------------------------------

namespace {

PrintHandler gPrintHandler;
std::string gPrintFile;

} // namespace

// Fails before creating anything when there are no pages or no drawing function; any failed page
// stops the job.
bool PrintToPdf(const PrintJob& job, const std::string& path)
{
    if (job.pages < 1 || !job.drawPage)
        return false;
    PrinterDC printer(path, job.pageSize, job.dpi);
    if (!printer.StartDoc(job.title))
        return false;
    for (int page = 0; page < job.pages; ++page) {
        if (!printer.StartPage())
            return false;
        // Each page starts from the same DC state, so selections or transforms left by drawPage
        // cannot leak into the next page.
        const int saved = printer.SaveDC();
        job.drawPage(printer, page);
        printer.RestoreDC(saved);
        if (!printer.EndPage())
            return false;
    }
    return printer.EndDoc();
}

// Handler and file are copied under the lock and used after it; an empty file with no handler
// means cancelled.
bool Print(const PrintJob& job)
{
    PrintHandler handler;
    std::string file;
    {
        std::lock_guard lock(gDesktopMutex);
        handler = gPrintHandler;
        file = gPrintFile;
    }
    if (handler)
        return handler(job);
    return !file.empty() && PrintToPdf(job, file);
}

PrintHandler SetPrintHandler(PrintHandler handler)
{
    std::lock_guard lock(gDesktopMutex);
    return std::exchange(gPrintHandler, std::move(handler));
}

void SetPrintToFile(std::string path)
{
    std::lock_guard lock(gDesktopMutex);
    gPrintFile = std::move(path);
}

std::string PrintToFilePath()
{
    std::lock_guard lock(gDesktopMutex);
    return gPrintFile;
}

namespace {
PrintOutcomeListener gPrintOutcomeListener;
}

PrintOutcomeListener SetPrintOutcomeListener(PrintOutcomeListener listener)
{
    std::lock_guard lock(gDesktopMutex);
    return std::exchange(gPrintOutcomeListener, std::move(listener));
}

void ReportPrintOutcome(const PrintOutcome& outcome)
{
    // The failure is logged whether or not a listener is installed.
    if (outcome.kind == PrintOutcome::Kind::Failed)
        vx::log::WriteLine("printing failed: " + outcome.reason);
    PrintOutcomeListener listener;
    {
        std::lock_guard lock(gDesktopMutex);
        listener = gPrintOutcomeListener;
    }
    if (listener)
        listener(outcome);
}

namespace {
PrinterChoiceHandler gPrinterChoiceHandler;
}

// The fallback resets the target so CreatePrinterDC opens the file; page, dpi and quality stay as
// the caller filled them.
bool ChoosePrinter(HWND owner, const std::wstring& title, PrinterChoice& choice)
{
    PrinterChoiceHandler handler;
    std::string file;
    {
        std::lock_guard lock(gDesktopMutex);
        handler = gPrinterChoiceHandler;
        file = gPrintFile;
    }
    if (handler)
        return handler(owner, title, choice);
    if (file.empty())
        return false;
    choice.target.reset();
    choice.file = file;
    return true;
}

PrinterChoiceHandler SetPrinterChoiceHandler(PrinterChoiceHandler handler)
{
    std::lock_guard lock(gDesktopMutex);
    return std::exchange(gPrinterChoiceHandler, std::move(handler));
}

std::unique_ptr<PrinterDC> CreatePrinterDC(const PrinterChoice& choice)
{
    if (choice.target)
        return std::make_unique<PrinterDC>(choice.target, choice.page, choice.dpi);
    return std::make_unique<PrinterDC>(choice.file, choice.page, choice.dpi);
}

// ---- Opening files and links --------------------------------------------------------------------

namespace {
OpenHandler gOpenHandler;
} // namespace

OpenHandler SetOpenHandler(OpenHandler handler)
{
    std::lock_guard lock(gDesktopMutex);
    return std::exchange(gOpenHandler, std::move(handler));
}

bool OpenWithDesktop(const std::wstring& target)
{
    OpenHandler handler;
    {
        std::lock_guard lock(gDesktopMutex);
        handler = gOpenHandler;
    }
    return handler && handler(target);
}

std::vector<long> ProcessesShowingWindows()
{
    const std::shared_ptr<Backend> backend = GetBackend();
    // A null backend or one without the query gives an empty list.
    return backend && backend->ShownWindowProcesses ? backend->ShownWindowProcesses() : std::vector<long> {};
}

// ---- File dialogs -----------------------------------------------------------------------------

namespace {
FileDialogHandler gFileDialogHandler;
std::deque<std::optional<std::string>> gFileDialogAnswers;
std::vector<FileDialogRequest> gFileDialogRequests;
} // namespace

// Scripted answers are consumed only when no handler is installed; with an empty queue the result
// is empty, i.e. cancelled.
std::optional<std::string> ChooseFile(const FileDialogRequest& request)
{
    FileDialogHandler handler;
    std::optional<std::string> answer;
    {
        std::lock_guard lock(gDesktopMutex);
        gFileDialogRequests.push_back(request);
        handler = gFileDialogHandler;
        if (!handler && !gFileDialogAnswers.empty()) {
            answer = std::move(gFileDialogAnswers.front());
            gFileDialogAnswers.pop_front();
        }
    }
    if (!handler)
        return answer;
    ModalHold hold(nullptr);
    return handler(request);
}

FileDialogHandler SetFileDialogHandler(FileDialogHandler handler)
{
    std::lock_guard lock(gDesktopMutex);
    return std::exchange(gFileDialogHandler, std::move(handler));
}

void QueueFileDialogAnswer(std::optional<std::string> answer)
{
    std::lock_guard lock(gDesktopMutex);
    gFileDialogAnswers.push_back(std::move(answer));
}

std::vector<FileDialogRequest> TakeFileDialogRequests()
{
    std::lock_guard lock(gDesktopMutex);
    return std::exchange(gFileDialogRequests, {});
}

// ---- Clipboard --------------------------------------------------------------------------------

namespace {

struct ClipboardStore {
    // Registered names and the number handed to the next new name.
    std::map<std::wstring, UINT> names;
    UINT nextFormat = 0xC000;
    std::map<UINT, std::vector<std::uint8_t>> data;
    // Formats whose bytes are made when first read; each one also has an (empty) entry in `data`.
    std::map<UINT, std::function<std::vector<std::uint8_t>()>> later;
    unsigned generation = 0; // counts the emptyings, so that late bytes never land on new data
    // Only one opener at a time; `changed` records whether this open/close pair altered the data.
    bool open = false;
    bool changed = false;
    HWND owner = nullptr;
    std::function<void()> listener;
};

ClipboardStore& Store()
{
    static ClipboardStore store;
    return store;
}

} // namespace

UINT RegisterClipboardFormat(const std::wstring& name)
{
    if (name.empty())
        return 0;
    std::lock_guard lock(gDesktopMutex);
    ClipboardStore& s = Store();
    // emplace leaves an existing entry alone, so the counter moves only for new names: "PNG" gets
    // 0xC000, "HTML Format" 0xC001, "PNG" again 0xC000.
    auto [it, added] = s.names.emplace(name, s.nextFormat);
    if (added)
        ++s.nextFormat;
    return it->second;
}

// Linear search over registered names; a built-in or unknown format gives an empty name.
std::wstring GetClipboardFormatName(UINT format)
{
    std::lock_guard lock(gDesktopMutex);
    for (const auto& [name, number] : Store().names)
        if (number == format)
            return name;
    return {};
}

bool OpenClipboard(HWND owner)
{
    std::lock_guard lock(gDesktopMutex);
    ClipboardStore& s = Store();
    // A second open fails until the first is closed, whatever owner either caller passes.
    if (s.open)
        return false;
    s.open = true;
    s.owner = owner;
    return true;
}

// The listener runs after the lock is released and only when the store changed during this open;
// `changed` is reset so the next close without changes stays silent.
bool CloseClipboard()
{
    std::function<void()> listener;
    {
        std::lock_guard lock(gDesktopMutex);
        ClipboardStore& s = Store();
        if (!s.open)
            return false;
        s.open = false;
        if (s.changed)
            listener = s.listener;
        s.changed = false;
    }
    if (listener)
        listener();
    return true;
}

bool EmptyClipboard()
{
    std::lock_guard lock(gDesktopMutex);
    ClipboardStore& s = Store();
    if (!s.open)
        return false;
    s.data.clear();
    s.later.clear();
    // Bumping the generation invalidates any maker already running outside the lock in
    // GetClipboardData.
    ++s.generation;
    s.changed = true;
    return true;
}

bool SetClipboardData(UINT format, std::vector<std::uint8_t> bytes)
{
    std::lock_guard lock(gDesktopMutex);
    ClipboardStore& s = Store();
    if (!s.open || format == 0)
        return false;
    s.data[format] = std::move(bytes);
    // Direct bytes replace a pending maker for the same format, so the maker is never called.
    s.later.erase(format);
    s.changed = true;
    return true;
}

bool SetClipboardDataLater(UINT format, std::function<std::vector<std::uint8_t>()> make)
{
    std::lock_guard lock(gDesktopMutex);
    ClipboardStore& s = Store();
    if (!s.open || format == 0 || !make)
        return false;
    // The cleared entry makes the format available at once, before its bytes exist.
    s.data[format].clear();
    s.later[format] = std::move(make);
    s.changed = true;
    return true;
}

// Reading needs no OpenClipboard. A pending format is made at most once per store: the result is
// kept only if no EmptyClipboard happened meanwhile and the maker is still pending; otherwise the
// caller still gets the bytes but the store is left alone.
std::optional<std::vector<std::uint8_t>> GetClipboardData(UINT format)
{
    std::function<std::vector<std::uint8_t>()> make;
    unsigned generation = 0;
    {
        std::lock_guard lock(gDesktopMutex);
        ClipboardStore& s = Store();
        auto it = s.data.find(format);
        if (it == s.data.end())
            return std::nullopt;
        auto later = s.later.find(format);
        if (later == s.later.end())
            return it->second;
        make = later->second;
        generation = s.generation;
    }
    // Made without the lock: drawing may take a while, and may use the clipboard itself.
    std::vector<std::uint8_t> bytes = make();
    std::lock_guard lock(gDesktopMutex);
    ClipboardStore& s = Store();
    if (s.generation == generation && s.later.count(format)) {
        s.later.erase(format);
        // An empty result removes the format entirely, so later readers see it as unavailable.
        if (bytes.empty())
            s.data.erase(format);
        else
            s.data[format] = bytes;
    }
    if (bytes.empty())
        return std::nullopt;
    return bytes;
}

// Formats are gathered under the lock and made afterwards, since GetClipboardData takes the same
// lock itself.
void MakeClipboardDataNow()
{
    std::vector<UINT> formats;
    {
        std::lock_guard lock(gDesktopMutex);
        for (const auto& [format, make] : Store().later)
            formats.push_back(format);
    }
    for (UINT format : formats)
        GetClipboardData(format);
}

bool IsClipboardFormatAvailable(UINT format)
{
    std::lock_guard lock(gDesktopMutex);
    return Store().data.count(format) != 0;
}

std::vector<UINT> ClipboardFormats()
{
    std::lock_guard lock(gDesktopMutex);
    std::vector<UINT> formats;
    for (const auto& [format, bytes] : Store().data)
        formats.push_back(format);
    return formats;
}

bool SetClipboardText(const std::wstring& text)
{
    if (!OpenClipboard(nullptr))
        return false;
    // Bytes include the terminator: "ab" becomes 3 * sizeof(wchar_t) bytes. Failure to open leaves
    // the clipboard untouched.
    std::vector<std::uint8_t> bytes((text.size() + 1) * sizeof(wchar_t));
    std::memcpy(bytes.data(), text.c_str(), bytes.size());
    const bool done = EmptyClipboard() && SetClipboardData(CF_UNICODETEXT, std::move(bytes));
    CloseClipboard();
    return done;
}

std::optional<std::wstring> GetClipboardText()
{
    auto bytes = GetClipboardData(CF_UNICODETEXT);
    if (!bytes)
        return std::nullopt;
    // A trailing partial unit is dropped by the division, and the text is cut at its first null,
    // so the stored terminator and anything after it are discarded.
    std::wstring text(bytes->size() / sizeof(wchar_t), L'\0');
    std::memcpy(text.data(), bytes->data(), text.size() * sizeof(wchar_t));
    if (auto end = text.find(L'\0'); end != std::wstring::npos)
        text.resize(end);
    return text;
}

void SetClipboardListener(std::function<void()> listener)
{
    std::lock_guard lock(gDesktopMutex);
    Store().listener = std::move(listener);
}

} // namespace vx::ui
