/*
 * Keeps per-thread focus, activation, capture and mouse-tracking state, and process-wide key,
 * cursor and pointer state, and turns raw mouse and key input into posted window messages.
 * InjectMouse records the pointer and button state and picks a target: the capture window, or else
 * the deepest child hit. On the way it handles mouse-leave, WM_SETCURSOR and activation, then
 * posts a client or non-client message. InjectKey posts key messages marked with
 * kInjectedKeyParam, and the key state changes only when detail::KeyMessageTaken sees that message
 * leave the queue. Stored handles are read through Live, so a destroyed window reads as none.
 */
#include "ui/Input.h"

#include <array>
#include <atomic>
#include <map>
#include <mutex>

#include "ui/Backend.h"
#include "ui/MessageQueue.h"
#include "ui/Paint.h"
#include "ui/ScrollBars.h"
#include "ui/Window.h"
#include "ui/WindowSystemState.h"

namespace vx::ui {

namespace {

// One record per thread, so focus, activation and capture on one thread never touch another's. The
// stored windows may be stale and are checked with Live when read.
struct ThreadInput {
    HWND focus = nullptr;
    HWND active = nullptr;
    HWND capture = nullptr;
    HWND tracked = nullptr; // asked for WM_MOUSELEAVE
    // The deepest window the last mouse move hit; the next move compares against it to notice that
    // the pointer has left.
    HWND underMouse = nullptr;
    // Keyed by id, so filters run in the order they were added; ids come from nextFilter and are
    // never reused.
    std::map<int, KeyFilter> filters;
    int nextFilter = 1;
};

ThreadInput& Input()
{
    thread_local ThreadInput input;
    return input;
}

// Shared by all threads: one state word per virtual key, with bit 15 set while down and bit 0
// flipped on each press.
std::array<std::atomic<unsigned short>, 256> gKeys {};
std::atomic<int> gCursor { IDC_ARROW };
std::atomic<int> gCursorX { 0 }, gCursorY { 0 };

// Maps a handle to null once the window is gone, so a destroyed focus or capture window reads as
// none without clearing the stored field.
HWND Live(HWND hwnd)
{
    return IsWindow(hwnd) ? hwnd : nullptr;
}

} // namespace

HWND SetFocus(HWND hwnd)
{
    ThreadInput& in = Input();
    HWND previous = Live(in.focus);
    // A stale window, a disabled one or one owned by another thread is refused and the focus stays
    // as it was; a null hwnd passes and clears the focus.
    if (hwnd && (!IsWindow(hwnd) || GetWindowThreadId(hwnd) != GetCurrentThreadId() || !IsWindowEnabled(hwnd)))
        return nullptr;
    if (hwnd == previous)
        return previous;
    // Stored before WM_KILLFOCUS goes out, so the losing window's handler already sees the new
    // focus through GetFocus.
    in.focus = hwnd;
    if (previous)
        SendMessage(previous, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    // If the WM_KILLFOCUS handler moved the focus elsewhere, that later call has done the work and
    // no WM_SETFOCUS is sent here.
    if (hwnd && in.focus == hwnd) {
        // The top-level window is activated before the focused window hears WM_SETFOCUS.
        HWND root = GetAncestor(hwnd, GA_ROOT);
        if (root != Live(in.active))
            SetActiveWindow(root);
        SendMessage(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
    }
    return previous;
}

HWND GetFocus()
{
    return Live(Input().focus);
}

HWND SetActiveWindow(HWND hwnd)
{
    ThreadInput& in = Input();
    HWND previous = Live(in.active);
    if (hwnd == previous || (hwnd && !IsWindow(hwnd)))
        return previous;
    // The old window hears that it is inactive before the new one hears that it is active; unlike
    // SetFocus, there is no thread or enabled check.
    in.active = hwnd;
    if (previous)
        SendMessage(previous, WM_ACTIVATE, 0 /*WA_INACTIVE*/, reinterpret_cast<LPARAM>(hwnd));
    if (hwnd)
        SendMessage(hwnd, WM_ACTIVATE, 1 /*WA_ACTIVE*/, reinterpret_cast<LPARAM>(previous));
    return previous;
}

HWND GetActiveWindow()
{
    return Live(Input().active);
}

HWND SetCapture(HWND hwnd)
{
    ThreadInput& in = Input();
    HWND previous = Live(in.capture);
    // Setting the window that already holds the capture sends no message.
    in.capture = hwnd;
    if (previous && previous != hwnd)
        SendMessage(previous, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
    return previous;
}

bool ReleaseCapture()
{
    ThreadInput& in = Input();
    HWND previous = Live(in.capture);
    in.capture = nullptr;
    if (previous)
        SendMessage(previous, WM_CAPTURECHANGED, 0, 0);
    // Always reports success, whether or not a capture existed.
    return true;
}

HWND GetCapture()
{
    return Live(Input().capture);
}

short GetKeyState(int virtualKey)
{
    if (virtualKey < 0 || virtualKey > 255)
        return 0;
    // Bit 15 becomes the sign bit, so a key that is down reads as negative.
    return static_cast<short>(gKeys[std::size_t(virtualKey)].load());
}

void SetKeyDown(int virtualKey, bool down)
{
    if (virtualKey < 0 || virtualKey > 255)
        return;
    auto& key = gKeys[std::size_t(virtualKey)];
    unsigned short value = key.load();
    // Only a fresh press flips bit 0; a repeated down while held does not. For Shift starting at
    // 0, a press gives 0x8001, the release 0x0001 and the next press 0x8000.
    if (down && !(value & 0x8000))
        value ^= 1;
    value = static_cast<unsigned short>(down ? (value | 0x8000) : (value & 0x7FFF));
    key.store(value);
}

bool TrackMouseEvent(TRACKMOUSEEVENT* request)
{
    if (!request)
        return false;
    ThreadInput& in = Input();
    // A cancel clears the request only when it names the tracked window, and reports success
    // either way.
    if (request->dwFlags & TME_CANCEL) {
        if (in.tracked == request->hwndTrack)
            in.tracked = nullptr;
        return true;
    }
    if (!IsWindow(request->hwndTrack))
        return false;
    // One tracked window per thread: a new request replaces the old one without sending a leave
    // for it.
    if (request->dwFlags & TME_LEAVE) {
        in.tracked = request->hwndTrack;
        // Asking while the mouse is elsewhere gives the leave at once, as the original does.
        if (in.underMouse != request->hwndTrack) {
            in.tracked = nullptr;
            PostMessage(request->hwndTrack, WM_MOUSELEAVE, 0, 0);
        }
    }
    return true;
}

int SetCursor(int cursorId)
{
    // The exchange reads and writes in one step, so concurrent callers each get a distinct
    // previous id and the backend hears only real changes.
    const int previous = gCursor.exchange(cursorId);
    if (previous != cursorId) {
        auto backend = detail::BackendSnapshot();
        if (backend->CursorChanged)
            backend->CursorChanged(cursorId);
    }
    return previous;
}

int GetCursor()
{
    return gCursor.load();
}

Point GetCursorPos()
{
    return { gCursorX.load(), gCursorY.load() };
}

Point GetPointerPos()
{
    auto backend = detail::BackendSnapshot();
    Point at;
    // The backend's answer is used only when it has QueryPointer and the query succeeds; otherwise
    // this falls back to the position of the last injected mouse event.
    if (backend->QueryPointer && backend->QueryPointer(at))
        return at;
    return GetCursorPos();
}

int AddKeyFilter(KeyFilter filter)
{
    ThreadInput& in = Input();
    // Post-increment, so the first id is 1.
    const int id = in.nextFilter++;
    in.filters.emplace(id, std::move(filter));
    return id;
}

void RemoveKeyFilter(int id)
{
    Input().filters.erase(id);
}

bool PassKeyFilters(const MSG& msg)
{
    if (msg.message < WM_KEYDOWN || msg.message > WM_SYSKEYUP)
        return true;
    // A filter may remove itself (or others) while it runs.
    auto filters = Input().filters;
    // This runs on a copy, so erasing during the pass cannot break the loop, and a filter removed
    // meanwhile still gets its turn. The first filter that returns true swallows the message and
    // the rest are skipped.
    for (auto& [id, filter] : filters)
        if (filter && filter(msg))
            return false;
    return true;
}

HWND ChildWindowFromPointDeep(HWND parent, Point screen)
{
    // Children are tried in GetWindow order and the first that takes the point wins; later
    // siblings are not checked.
    for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        if (!IsWindowVisible(child))
            continue;
        Rect r;
        GetWindowRect(child, &r);
        if (!r.Contains(screen))
            continue;
        Region shape;
        // The region is in window coordinates, hence the subtraction of the window's top-left
        // corner.
        if (GetWindowRgn(child, &shape) && !shape.Contains({ screen.x - r.left, screen.y - r.top }))
            continue;
        // A window that answers HTTRANSPARENT (a group box, a static that does not notify) lets
        // the point through to the siblings below it.
        const LPARAM at
            = MAKELPARAM(static_cast<unsigned>(screen.x) & 0xFFFF, static_cast<unsigned>(screen.y) & 0xFFFF);
        if (SendMessage(child, WM_NCHITTEST, 0, at) == HTTRANSPARENT)
            continue;
        // A disabled child ends the search at its parent, without descending and without passing
        // the point on to siblings.
        if (!IsWindowEnabled(child))
            return parent;
        return ChildWindowFromPointDeep(child, screen);
    }
    return parent;
}

void InjectMouse(HWND topLevel, UINT message, Point client, WPARAM keys)
{
    ThreadInput& in = Input();
    Point screen = client;
    ClientToScreen(topLevel, &screen);
    // Recorded before any routing, so GetCursorPos follows the event even when it is dropped
    // below.
    gCursorX = screen.x;
    gCursorY = screen.y;
    // Button state also changes before routing, so a click dropped on a disabled window still
    // leaves the button down in GetKeyState.
    switch (message) {
    case WM_LBUTTONDOWN:
        SetKeyDown(VK_LBUTTON, true);
        break;
    case WM_LBUTTONUP:
        SetKeyDown(VK_LBUTTON, false);
        break;
    case WM_RBUTTONDOWN:
        SetKeyDown(VK_RBUTTON, true);
        break;
    case WM_RBUTTONUP:
        SetKeyDown(VK_RBUTTON, false);
        break;
    default:
        break;
    }
    HWND target = Live(in.capture);
    // A disabled window takes no input: the owner of a modal dialog, until the dialog is answered.
    if (!target && !IsWindowEnabled(topLevel))
        return;
    // No hit-testing picks the target while a window holds the capture.
    if (!target)
        target = ChildWindowFromPointDeep(topLevel, screen);
    if (message == WM_MOUSEMOVE) {
        // Hit-tested again regardless of the capture, so mouse-leave follows the real pointer even
        // while a captured window gets the messages.
        HWND hit = ChildWindowFromPointDeep(topLevel, screen);
        if (hit != in.underMouse) {
            // A leave goes only to the tracked window the pointer just left, and not while that
            // window holds the capture; the request then ends.
            if (in.tracked && in.tracked == in.underMouse && in.tracked != Live(in.capture)) {
                PostMessage(in.tracked, WM_MOUSELEAVE, 0, 0);
                in.tracked = nullptr;
            }
            in.underMouse = hit;
        }
        if (!Live(in.capture) && target)
            SendMessage(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target), MAKELPARAM(HTCLIENT, message));
    }
    if (!target)
        return;
    if (message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN) {
        HWND root = GetAncestor(target, GA_ROOT);
        // Mouse activation: a click on an inactive window activates it unless it answers
        // MA_NOACTIVATE (3) or MA_NOACTIVATEANDEAT (4).
        if (root != GetActiveWindow()) {
            const LRESULT answer
                = SendMessage(target, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(root), MAKELPARAM(HTCLIENT, message));
            if (answer != 3 && answer != 4)
                SetActiveWindow(root);
            if (answer == 2 || answer == 4) // ...AND EAT
                return;
        }
    }
    Point local = screen;
    ScreenToClient(target, &local);
    Rect targetClient;
    GetClientRect(target, &targetClient);
    // Only the range from WM_MOUSEMOVE to WM_LBUTTONUP is redirected. Other messages outside the
    // client area still go as client messages, with coordinates outside the client rectangle.
    if (!Live(in.capture) && !targetClient.Contains(local) && message >= WM_MOUSEMOVE && message <= WM_LBUTTONUP) {
        // Outside the client area: the frame's parts (its scroll bars) get the non-client message.
        const LPARAM at
            = MAKELPARAM(static_cast<unsigned>(screen.x) & 0xFFFF, static_cast<unsigned>(screen.y) & 0xFFFF);
        const LRESULT hit = SendMessage(target, WM_NCHITTEST, 0, at);
        if (hit != HTCLIENT && hit != HTNOWHERE) {
            // The offset from WM_MOUSEMOVE is kept, so a left-button down becomes the non-client
            // left-button down. wParam carries the hit-test code and lParam stays in screen
            // coordinates.
            PostMessage(target, message - WM_MOUSEMOVE + WM_NCMOUSEMOVE, static_cast<WPARAM>(hit), at);
            return;
        }
    }
    // Each coordinate is masked to 16 bits, so x = -5 travels as 0xFFFB and a receiver reading a
    // signed short gets -5 back.
    PostMessage(target, message, keys,
        MAKELPARAM(static_cast<unsigned>(local.x) & 0xFFFF, static_cast<unsigned>(local.y) & 0xFFFF));
}

void InjectKey(UINT message, int virtualKey, wchar_t character)
{
    const bool key = message == WM_KEYDOWN || message == WM_SYSKEYDOWN || message == WM_KEYUP || message == WM_SYSKEYUP;
    HWND target = GetFocus();
    if (!target)
        target = GetActiveWindow();
    if (!target) {
        // Nobody takes the key, yet it is down (or up) from now on.
        if (key)
            SetKeyDown(virtualKey, message == WM_KEYDOWN || message == WM_SYSKEYDOWN);
        return;
    }
    if (message == WM_CHAR)
        PostMessage(target, WM_CHAR, static_cast<WPARAM>(character), 1);
    else if (!key)
        PostMessage(target, message, static_cast<WPARAM>(virtualKey), 1);
    else if (!PostMessage(target, message, static_cast<WPARAM>(virtualKey), kInjectedKeyParam))
        SetKeyDown(virtualKey, message == WM_KEYDOWN || message == WM_SYSKEYDOWN);
}

namespace detail {

void KeyMessageTaken(const MSG& msg)
{
    // Only messages that InjectKey marked change the state; key messages posted with any other
    // lParam leave it alone.
    if (msg.lParam != kInjectedKeyParam)
        return;
    if (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN)
        SetKeyDown(static_cast<int>(msg.wParam), true);
    else if (msg.message == WM_KEYUP || msg.message == WM_SYSKEYUP)
        SetKeyDown(static_cast<int>(msg.wParam), false);
}

} // namespace detail

} // namespace vx::ui
