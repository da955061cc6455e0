/*
 * Keeps, per tooltip window, a table of tools and timing state, and drives the tip from relayed
 * mouse messages and two timers. TooltipToolMessage handles the tool messages under a global
 * mutex. A relayed mouse move picks the tool under the cursor with ToolAt and starts the
 * initial-delay timer. That timer's WM_TIMER runs Show, which sizes the tip, places it under the
 * cursor and starts the shown timer. Each shown tick runs Tick, which hides the tip after the
 * pop-up delay or once the tool's top-level window is no longer in use. Button presses, mouse
 * leave, deactivation, TTM_POP and deleting the current tool hide the tip through Hide, and
 * ForgetTooltipTools drops a tooltip's state.
 */
#include "ui/Tooltip.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

#include "ui/Controls.h"
#include "ui/Dialog.h"
#include "ui/Input.h"
#include "ui/MessageQueue.h"
#include "ui/Paint.h"
#include "ui/Timer.h"
#include "ui/Window.h"

namespace vx::ui {

namespace {

// Timer identifiers on the tooltip window: one for the delay before showing, one for the checks
// while the tip shows.
constexpr UINT_PTR kInitialTimer = 1, kShownTimer = 2;
// While a tip shows, it looks this often whether its window is still the one in use.
constexpr UINT kShownCheckMs = 100;

// Per-tooltip state; current indexes tools and is -1 when no tool is under the mouse.
struct Tools {
    std::vector<TOOLINFOW> tools;
    bool active = true;
    UINT initialMs = 500;
    UINT popMs = 5000;
    int current = -1; // the tool under the mouse
    bool shown = false;
    UINT shownMs = 0; // how long the tip has shown
};

// Guards gTools; TooltipToolMessage and ForgetTooltipTools take it before touching the map.
std::mutex gToolsMutex;
// Keyed by tooltip window; an entry is made on the first message for a tooltip through operator[]
// and removed by ForgetTooltipTools.
std::map<HWND, Tools> gTools;

// Tools are identified by window and id only, so adding a second tool with the same pair is
// refused, and lookups match on those two fields.
bool SameTool(const TOOLINFOW& a, const TOOLINFOW& b)
{
    return a.hwnd == b.hwnd && a.uId == b.uId;
}

// The tool under a point of `window`'s client area, or -1.
int ToolAt(const Tools& t, HWND window, Point client)
{
    // The first match in insertion order wins. A TTF_IDISHWND tool matches anywhere in the window
    // whose handle is its id; any other tool needs the point inside its rect on its own window.
    for (std::size_t i = 0; i < t.tools.size(); ++i) {
        const TOOLINFOW& tool = t.tools[i];
        if (tool.uFlags & TTF_IDISHWND) {
            if (reinterpret_cast<HWND>(tool.uId) == window)
                return static_cast<int>(i);
        } else if (tool.hwnd == window && tool.rect.Contains(client)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Kills both timers, so a pending initial delay is cancelled too; current is left unchanged.
void Hide(HWND tooltip, Tools& t)
{
    KillTimer(tooltip, kInitialTimer);
    KillTimer(tooltip, kShownTimer);
    t.shown = false;
    ShowWindow(tooltip, SW_HIDE);
}

// The top-level window of a tool: a tip shows only while the user works in it. It takes input, and
// it is the innermost modal dialog while one runs, else the active window: never under another
// application's window, nor under a dialog or a question that came forward.
bool OwnerInUse(const TOOLINFOW& tool)
{
    // For a TTF_IDISHWND tool the id is the tool's own window; otherwise the tool lives in hwnd.
    HWND window = (tool.uFlags & TTF_IDISHWND) ? reinterpret_cast<HWND>(tool.uId) : tool.hwnd;
    HWND root = window && IsWindow(window) ? GetAncestor(window, GA_ROOT) : nullptr;
    if (!root || !IsWindowEnabled(root))
        return false;
    if (!ModalRun::InUse(nullptr)) // a modal run is in progress: its window only
        return ModalRun::InUse(root);
    return GetActiveWindow() == root;
}

void Show(HWND tooltip, Tools& t)
{
    // The current tool may be unset or out of range by the time the initial timer fires.
    if (t.current < 0 || t.current >= static_cast<int>(t.tools.size()))
        return;
    const TOOLINFOW& tool = t.tools[static_cast<std::size_t>(t.current)];
    const std::wstring text = tool.text;
    if (text.empty() || !OwnerInUse(tool))
        return;
    SetWindowText(tooltip, text);
    std::unique_ptr<DC> dc = DC::CreateMemory();
    dc->SelectFont(ControlFont(tooltip));
    // Text wraps at a width of 300, and DT_CALCRECT returns the size it needs.
    Rect measured { 0, 0, 300, 0 };
    dc->DrawText(text, measured, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    const Point cursor = GetCursorPos();
    // Placed 20 below the cursor, with 8 extra width and 4 extra height as padding; SWP_NOACTIVATE
    // leaves activation where it was.
    SetWindowPos(tooltip, nullptr, cursor.x, cursor.y + 20, measured.Width() + 8, measured.Height() + 4,
        SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(tooltip, SW_SHOWNOACTIVATE);
    t.shown = true;
    t.shownMs = 0;
    // The shown timer fires every 100 ms, or at the pop-up delay if that is shorter, and never
    // below USER_TIMER_MINIMUM; with popMs 5000 the tip lasts 50 ticks.
    SetTimer(tooltip, kShownTimer, std::min(kShownCheckMs, std::max<UINT>(USER_TIMER_MINIMUM, t.popMs)));
}

// While the tip shows: it goes after the pop-up delay, or as soon as its window is no longer the
// one in use.
void Tick(HWND tooltip, Tools& t)
{
    // Adds the same period the timer was set with: with popMs 250, each tick adds 100, and the
    // third tick (300) hides the tip.
    t.shownMs += std::min(kShownCheckMs, std::max<UINT>(USER_TIMER_MINIMUM, t.popMs));
    const bool inUse = t.current >= 0 && t.current < static_cast<int>(t.tools.size())
        && OwnerInUse(t.tools[static_cast<std::size_t>(t.current)]);
    if (t.shownMs >= t.popMs || !inUse)
        Hide(tooltip, t);
}

} // namespace

void ForgetTooltipTools(HWND tooltip)
{
    std::lock_guard lock(gToolsMutex);
    gTools.erase(tooltip);
}

bool TooltipToolMessage(HWND tooltip, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    std::unique_lock lock(gToolsMutex);
    // operator[] creates state with the default delays for a tooltip not seen before.
    Tools& t = gTools[tooltip];
    const auto* info = reinterpret_cast<const TOOLINFOW*>(lParam);
    auto find = [&](const TOOLINFOW* key) {
        return key
            ? std::find_if(t.tools.begin(), t.tools.end(), [&](const TOOLINFOW& tool) { return SameTool(tool, *key); })
            : t.tools.end();
    };
    // Every handled message answers 0 except a successful add and the tool count.
    result = 0;
    switch (message) {
    case TTM_ADDTOOLW:
        // A null or duplicate tool leaves result 0, so the caller sees the add fail.
        if (!info || find(info) != t.tools.end())
            return true;
        t.tools.push_back(*info);
        result = 1;
        return true;
    case TTM_DELTOOLW:
        if (auto it = find(info); it != t.tools.end()) {
            // The index is taken before erase; current is reset in every case because erase shifts
            // the later indexes.
            const bool wasCurrent = t.current == it - t.tools.begin();
            t.tools.erase(it);
            t.current = -1;
            // This path, like every later one that calls into the window system, unlocks first, so
            // messages those calls send never run while gToolsMutex is held.
            lock.unlock();
            if (wasCurrent)
                Hide(tooltip, gTools[tooltip]);
        }
        return true;
    case TTM_NEWTOOLRECTW:
        if (auto it = find(info); it != t.tools.end())
            it->rect = info->rect;
        return true;
    case TTM_UPDATETIPTEXTW:
        if (auto it = find(info); it != t.tools.end()) {
            it->text = info->text;
            // The visible tip's text is refreshed only while it shows this tool; its size stays as
            // measured in Show.
            if (t.shown && t.current == it - t.tools.begin()) {
                lock.unlock();
                SetWindowText(tooltip, info->text);
            }
        }
        return true;
    case TTM_GETTEXTW:
        if (auto it = find(info); it != t.tools.end())
            const_cast<TOOLINFOW*>(info)->text = it->text;
        return true;
    case TTM_GETTOOLCOUNT:
        result = static_cast<LRESULT>(t.tools.size());
        return true;
    case TTM_SETDELAYTIME:
        // Negative delays are clamped to 0, and other TTDT_ values are ignored; a delay of 0 is
        // still raised to USER_TIMER_MINIMUM when a timer is set.
        if (wParam == TTDT_INITIAL)
            t.initialMs = static_cast<UINT>(std::max<LPARAM>(0, lParam));
        else if (wParam == TTDT_AUTOPOP)
            t.popMs = static_cast<UINT>(std::max<LPARAM>(0, lParam));
        return true;
    case TTM_ACTIVATE:
        // Clearing current makes the next move over the same tool start the delay again;
        // activating changes nothing shown.
        t.active = wParam != 0;
        if (!t.active) {
            t.current = -1;
            lock.unlock();
            Hide(tooltip, gTools[tooltip]);
        }
        return true;
    case TTM_POP: {
        lock.unlock();
        Hide(tooltip, gTools[tooltip]);
        return true;
    }
    case TTM_RELAYEVENT: {
        const MSG* msg = reinterpret_cast<const MSG*>(lParam);
        // An inactive tooltip ignores every relayed message, so no tip starts.
        if (!msg || !t.active)
            return true;
        if (msg->message == WM_LBUTTONDOWN || msg->message == WM_RBUTTONDOWN || msg->message == WM_MBUTTONDOWN
            || msg->message == WM_MOUSELEAVE) {
            lock.unlock();
            Hide(tooltip, gTools[tooltip]);
            return true;
        }
        if (msg->message != WM_MOUSEMOVE)
            return true;
        // Signed 16-bit client coordinates, so points left of or above the window come out
        // negative.
        const Point client { static_cast<short>(LOWORD(msg->lParam)), static_cast<short>(HIWORD(msg->lParam)) };
        const int tool = ToolAt(t, msg->hwnd, client);
        // Moving within one tool keeps its timer running, whether or not the tip shows.
        if (tool == t.current)
            return true; // resting on the same tool (or on none)
        // A change of tool hides any tip and restarts the delay; moving onto no tool only hides.
        t.current = tool;
        const UINT initial = t.initialMs;
        lock.unlock();
        Hide(tooltip, gTools[tooltip]);
        if (tool >= 0)
            SetTimer(tooltip, kInitialTimer, std::max<UINT>(USER_TIMER_MINIMUM, initial));
        return true;
    }
    case WM_TIMER:
        if (wParam == kInitialTimer) {
            // Killed before Show, so the initial delay fires once.
            KillTimer(tooltip, kInitialTimer);
            lock.unlock();
            Show(tooltip, gTools[tooltip]);
            return true;
        }
        if (wParam == kShownTimer) {
            lock.unlock();
            Tick(tooltip, gTools[tooltip]);
            return true;
        }
        // Other timer ids stay unhandled, leaving them to the caller.
        return false;
    default:
        return false;
    }
}

} // namespace vx::ui
