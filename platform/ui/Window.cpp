/*
 * Keeps the process-wide window table and builds on it window creation and destruction, the parent
 * and owner tree, geometry, text, window longs and the update area. Window records are read and
 * written under S().lock. Messages are sent and the backend is called with the lock released, so
 * handlers may call back in. Because of that, records are looked up again by handle after each
 * send, since a window may be gone by then. Top-level windows are mirrored to the backend through
 * optional callbacks for creation, moves, showing, enabling, text and destruction. Stored rects
 * are in the parent's client coordinates, or screen coordinates for top-level windows.
 */
#include "ui/Window.h"

#include <algorithm>
#include <cwchar>

#include "log/Log.h"
#include "ui/Controls.h"
#include "ui/MessageQueue.h"
#include "ui/ScrollBars.h"
#include "ui/WindowSystemState.h"

namespace vx::ui {

using detail::Lock;
using detail::Window;

namespace {

// What a backend without display bounds counts as its screen.
constexpr Rect kFallbackDisplay { 0, 0, 1920, 1080 };

// The shared window state; its lock guards windows, classes and nextHandle.
detail::State& S()
{
    return detail::GetState();
}

Rect DisplayBounds()
{
    // GetDisplayBounds is optional; without it, kFallbackDisplay serves as the screen.
    auto backend = detail::BackendSnapshot();
    return backend->GetDisplayBounds ? backend->GetDisplayBounds() : kFallbackDisplay;
}

// Screen position of a window's client origin.
Point ClientOriginLocked(const Window& window)
{
    // clientRect is stored in the parent's client coordinates, so adding each ancestor's client
    // origin gives screen coordinates: a child whose client starts at (10,5), inside a top-level
    // window whose client starts at (100,50), has its origin at (110,55).
    Point origin = window.clientRect.TopLeft();
    // A parent handle that no longer resolves ends the walk, as if the window were top-level.
    if (const Window* parent = window.parent ? detail::FindWindowLocked(window.parent) : nullptr) {
        const Point parentOrigin = ClientOriginLocked(*parent);
        origin = origin.Offset(parentOrigin.x, parentOrigin.y);
    }
    return origin;
}

// Origin of the space that windowRect and clientRect are stored in: the parent's client origin, or
// (0,0) (the screen) for a window without a parent.
Point ParentOriginLocked(const Window& window)
{
    const Window* parent = window.parent ? detail::FindWindowLocked(window.parent) : nullptr;
    return parent ? ClientOriginLocked(*parent) : Point {};
}

// Runs `read` on a window under the lock; `fallback` for a stale handle.
template <class R, class F> R WithWindow(HWND hwnd, R fallback, F read)
{
    // read runs with the lock held, so it must not send messages.
    Lock lock(S().lock);
    const Window* window = detail::FindWindowLocked(hwnd);
    return window ? read(*window) : fallback;
}

// Moves a point between a window's client coordinates and the screen (direction +1 or -1).
bool MapClientPoint(HWND hwnd, Point* point, int direction)
{
    // A null point or a stale handle returns false and leaves the point as it was; +1 adds the
    // client origin (client to screen), and -1 subtracts it.
    return point != nullptr && WithWindow(hwnd, false, [&](const Window& window) {
        const Point origin = ClientOriginLocked(window);
        *point = point->Offset(direction * origin.x, direction * origin.y);
        return true;
    });
}

// The calling thread's own window, or null (stale handle, or a window of another thread).
Window* OwnWindowLocked(HWND hwnd)
{
    // Without a queue for the calling thread, no window counts as its own.
    detail::ThreadQueue* queue = detail::ExistingQueue();
    return queue ? detail::FindOwnWindowLocked(hwnd, *queue) : nullptr;
}

template <class Op> void CallBackend(Op op)
{
    // op gets the backend snapshot; each caller checks its own optional callback for null.
    auto backend = detail::BackendSnapshot();
    op(*backend);
}

void UnlinkLocked(Window& window)
{
    // Removes the handle from the parent's children; a stale parent handle only clears the link.
    if (Window* parent = window.parent ? detail::FindWindowLocked(window.parent) : nullptr)
        std::erase(parent->children, window.handle);
    window.parent = nullptr;
}

// WM_PARENTNOTIFY goes to the parent and on up while the windows passed are children that do not
// refuse it (WS_EX_NOPARENTNOTIFY).
void SendParentNotify(HWND child, UINT event)
{
    HWND hwnd = child;
    // The id sent is the child's at every level, and lParam stays the child as the walk climbs.
    LONG_PTR id = GetWindowLongPtr(child, GWLP_ID);
    for (;;) {
        const auto style = static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE));
        const auto exStyle = static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_EXSTYLE));
        HWND parent = GetParent(hwnd);
        // The checks are on the window passed, not on its parent, so a top-level parent still gets
        // the message, and the walk stops there.
        if ((style & WS_CHILD) == 0 || (exStyle & WS_EX_NOPARENTNOTIFY) != 0 || parent == nullptr)
            return;
        SendMessage(
            parent, WM_PARENTNOTIFY, MAKEWPARAM(event, static_cast<unsigned>(id)), reinterpret_cast<LPARAM>(child));
        hwnd = parent;
    }
}

std::vector<HWND> ChildrenOf(HWND hwnd)
{
    // A copy, so the caller can iterate while messages change the real list.
    Lock lock(S().lock);
    const Window* window = detail::FindWindowLocked(hwnd);
    return window ? window->children : std::vector<HWND> {};
}

std::vector<HWND> OwnedWindows(HWND owner)
{
    std::vector<HWND> owned;
    Lock lock(S().lock);
    // Windows already being destroyed are skipped, so a nested DestroyWindow does not visit them
    // twice.
    for (const auto& [key, window] : S().windows)
        if (window->owner == owner && !window->destroying)
            owned.push_back(window->handle);
    return owned;
}

// WM_DESTROY: the window first, then its children (top of the z-order first), depth first.
void SendDestroyTree(HWND hwnd)
{
    {
        Lock lock(S().lock);
        Window* window = detail::FindWindowLocked(hwnd);
        // destroying is set before WM_DESTROY, so a DestroyWindow from the handler, or a second
        // visit by this walk, returns at once.
        if (window == nullptr || window->destroying)
            return;
        window->destroying = true;
    }
    SendMessage(hwnd, WM_DESTROY, 0, 0);
    // The children are listed after the parent's WM_DESTROY, so children added or removed in that
    // handler are taken into account.
    for (HWND child : ChildrenOf(hwnd))
        SendDestroyTree(child);
}

// WM_NCDESTROY: children first; then the window leaves the tree and the table.
void FreeWindowTree(HWND hwnd)
{
    // Children are freed first, so a parent's WM_NCDESTROY finds none of its earlier children
    // still in the table.
    for (HWND child : ChildrenOf(hwnd))
        FreeWindowTree(child);
    bool topLevel = false;
    {
        Lock lock(S().lock);
        Window* window = detail::FindWindowLocked(hwnd);
        if (window == nullptr)
            return;
        // Set here as well for trees freed without SendDestroyTree, as when WM_NCCREATE or
        // WM_CREATE fails.
        window->destroying = true;
        topLevel = window->IsTopLevel();
        // Unlinked before WM_NCDESTROY, so GetParent from that handler already returns null.
        UnlinkLocked(*window);
    }
    SendMessage(hwnd, WM_NCDESTROY, 0, 0);
    if (topLevel) {
        CallBackend([&](Backend& backend) {
            if (backend.WindowDestroyed)
                backend.WindowDestroyed(hwnd);
        });
    }
    // Looked up again, because the lock was released across the message and the backend call.
    Lock lock(S().lock);
    Window* window = detail::FindWindowLocked(hwnd);
    if (window == nullptr)
        return;
    // Children made during WM_NCDESTROY would be left without a parent; they go too, silently.
    for (HWND child : window->children) {
        if (Window* orphan = detail::FindWindowLocked(child))
            orphan->parent = nullptr;
    }
    // ForgetWindowLocked runs while the record is still in the table; EraseWindowLocked then
    // removes it.
    detail::ForgetWindowLocked(*window);
    detail::EraseWindowLocked(hwnd);
}

// Sends WM_NCCALCSIZE for a new window rectangle (parent coordinates) and stores both rectangles.
void ApplyRect(HWND hwnd, const Rect& windowRect)
{
    Rect client = windowRect;
    // The procedure shrinks client in place; DefWindowProc takes room for scroll bars here.
    SendMessage(hwnd, WM_NCCALCSIZE, 0, reinterpret_cast<LPARAM>(&client));
    Lock lock(S().lock);
    if (Window* window = detail::FindWindowLocked(hwnd)) {
        window->windowRect = windowRect;
        // A procedure may only take area away from the window for its frame.
        window->clientRect = windowRect.Contains(client) ? client : windowRect;
        // The pending update area is cut to the new client size: shrinking from 200x100 to 150x100
        // drops everything from x 150 on.
        window->update = window->update.Intersect(Rect::FromPointSize({}, window->clientRect.GetSize()));
    }
}

void SendSizeAndMove(HWND hwnd)
{
    Rect client;
    bool maximised = false;
    {
        Lock lock(S().lock);
        const Window* window = detail::FindWindowLocked(hwnd);
        if (window == nullptr)
            return;
        client = window->clientRect;
        maximised = (window->style & WS_MAXIMIZE) != 0;
    }
    // WM_SIZE carries the client width and height, and WM_MOVE the client origin in parent
    // coordinates, each packed into 16-bit halves of lParam.
    SendMessage(hwnd, WM_SIZE, maximised ? SIZE_MAXIMIZED : SIZE_RESTORED,
        MAKELPARAM(static_cast<unsigned>(client.Width()), static_cast<unsigned>(client.Height())));
    SendMessage(hwnd, WM_MOVE, 0, MAKELPARAM(static_cast<unsigned>(client.left), static_cast<unsigned>(client.top)));
}

LRESULT DefWindowPosChanged(HWND hwnd, const WINDOWPOS& pos)
{
    Rect client;
    bool maximised = false;
    {
        Lock lock(S().lock);
        const Window* window = detail::FindWindowLocked(hwnd);
        if (window == nullptr)
            return 0;
        client = window->clientRect;
        maximised = (window->style & WS_MAXIMIZE) != 0;
    }
    // Each flag suppresses its own message, so a pure move sends only WM_MOVE; both messages read
    // the rects SetWindowPos already stored.
    if ((pos.flags & SWP_NOMOVE) == 0)
        SendMessage(
            hwnd, WM_MOVE, 0, MAKELPARAM(static_cast<unsigned>(client.left), static_cast<unsigned>(client.top)));
    if ((pos.flags & SWP_NOSIZE) == 0)
        SendMessage(hwnd, WM_SIZE, maximised ? SIZE_MAXIMIZED : SIZE_RESTORED,
            MAKELPARAM(static_cast<unsigned>(client.Width()), static_cast<unsigned>(client.Height())));
    return 0;
}

LRESULT DefGetText(HWND hwnd, WPARAM capacity, wchar_t* buffer)
{
    // With no room even for the terminator, nothing is written and 0 is returned.
    if (buffer == nullptr || capacity == 0)
        return 0;
    Lock lock(S().lock);
    const Window* window = detail::FindWindowLocked(hwnd);
    const std::wstring text = window ? window->text : std::wstring {};
    // Truncates to capacity - 1 characters to leave room for the terminator: text of 10 into
    // capacity 4 copies 3. The count returned excludes the terminator.
    const std::size_t count = std::min<std::size_t>(text.size(), capacity - 1);
    std::wmemcpy(buffer, text.data(), count);
    buffer[count] = L'\0';
    return static_cast<LRESULT>(count);
}

LRESULT DefSetText(HWND hwnd, const wchar_t* text)
{
    bool topLevel = false;
    // Null text is stored as empty; copy lets the backend get the text after the lock is released.
    std::wstring copy = text ? text : L"";
    {
        Lock lock(S().lock);
        Window* window = detail::FindWindowLocked(hwnd);
        if (window == nullptr)
            return 0;
        window->text = copy;
        topLevel = window->IsTopLevel();
    }
    if (topLevel) {
        CallBackend([&](Backend& backend) {
            if (backend.WindowTextChanged)
                backend.WindowTextChanged(hwnd, copy);
        });
    }
    // Returns 1 on every stored change; 0 only for a stale handle.
    return 1;
}

LRESULT DefHitTest(HWND hwnd, LPARAM lParam)
{
    // lParam carries screen coordinates as signed 16-bit halves; both rects are moved to the
    // screen by adding the parent's client origin.
    Point point { static_cast<std::int16_t>(LOWORD(static_cast<std::uintptr_t>(lParam))),
        static_cast<std::int16_t>(HIWORD(static_cast<std::uintptr_t>(lParam))) };
    Lock lock(S().lock);
    const Window* window = detail::FindWindowLocked(hwnd);
    if (window == nullptr)
        return HTNOWHERE;
    const Point origin = ParentOriginLocked(*window);
    if (window->clientRect.Offset(origin.x, origin.y).Contains(point))
        return HTCLIENT;
    // Outside the window, or with no scroll bars, there is no frame part to hit.
    if (!window->windowRect.Offset(origin.x, origin.y).Contains(point) || !(window->style & (WS_VSCROLL | WS_HSCROLL)))
        return HTNOWHERE;
    // The point relative to the window's top-left corner, the space the scroll bar rects are
    // compared in.
    const Point inWindow { point.x - origin.x - window->windowRect.left, point.y - origin.y - window->windowRect.top };
    lock.unlock();
    if (NonClientScrollBarRect(hwnd, SB_VERT).Contains(inWindow))
        return HTVSCROLL;
    if (NonClientScrollBarRect(hwnd, SB_HORZ).Contains(inWindow))
        return HTHSCROLL;
    return HTNOWHERE;
}

void InvalidateTree(HWND hwnd)
{
    // Whole client area, recursively for each descendant; InvalidateRect itself skips windows that
    // are not visible.
    InvalidateRect(hwnd, nullptr, true);
    for (HWND child : ChildrenOf(hwnd))
        InvalidateTree(child);
}

// Marks an area of a parent's client area for painting in the parent and in every visible
// descendant that lies in it: what a moved or hidden child leaves uncovered.
void InvalidateUncovered(HWND parent, const Rect& area)
{
    if (area.IsEmpty())
        return;
    // area is in the parent's client coordinates.
    InvalidateRect(parent, &area, true);
    Point origin;
    // origin starts at (0,0), so ClientToScreen yields the parent's client origin on the screen.
    ClientToScreen(parent, &origin);
    for (HWND child : ChildrenOf(parent)) {
        Rect r;
        if (!IsWindowVisible(child) || !GetWindowRect(child, &r))
            continue;
        // The child's screen rect moved into the parent's client space to test for overlap.
        const Rect inParent = r.Offset(-origin.x, -origin.y);
        if (inParent.Intersect(area).IsEmpty())
            continue;
        Point childOrigin;
        ClientToScreen(child, &childOrigin);
        // The whole area, not just the overlap, is passed down in the child's client coordinates,
        // and the child's InvalidateRect clips it: with the parent's origin at (100,100) and the
        // child's at (130,120), area (40,30)-(60,50) becomes (10,10)-(30,30).
        InvalidateUncovered(child, area.Offset(origin.x - childOrigin.x, origin.y - childOrigin.y));
    }
}

void NotifyBackendMoved(HWND hwnd)
{
    Rect rect;
    // Nothing is sent for a stale handle; the rect is in screen coordinates.
    if (!GetWindowRect(hwnd, &rect))
        return;
    CallBackend([&](Backend& backend) {
        if (backend.WindowMoved)
            backend.WindowMoved(hwnd, rect);
    });
}

void NotifyBackendLayout(HWND hwnd)
{
    CallBackend([&](Backend& backend) {
        if (backend.WindowLayoutChanged)
            backend.WindowLayoutChanged(hwnd);
    });
}

// CW_USEDEFAULT: an overlapped top-level window gets three quarters of the display; otherwise
// a default position or size is 0.
void ApplyDefaultGeometry(CREATESTRUCTW& cs)
{
    const auto style = static_cast<DWORD>(cs.style);
    // Only overlapped windows get the display-based size, decided by cx alone, and cy is replaced
    // too: a 1920x1080 display gives 1440x810.
    if ((style & (WS_CHILD | WS_POPUP)) == 0 && cs.cx == CW_USEDEFAULT) {
        const Rect display = DisplayBounds();
        cs.cx = display.Width() * 3 / 4;
        cs.cy = display.Height() * 3 / 4;
    }
    // x alone decides a default position; y is then overwritten, whatever it was.
    if (cs.x == CW_USEDEFAULT)
        cs.x = cs.y = 0;
    if (cs.cx == CW_USEDEFAULT)
        cs.cx = cs.cy = 0;
    // Negative sizes become 0.
    cs.cx = std::max(cs.cx, 0);
    cs.cy = std::max(cs.cy, 0);
}

// Puts a new window into the table, at the bottom of its parent's children. Null for an unknown
// class or a parent that is not the calling thread's.
HWND AddWindow(const CREATESTRUCTW& cs)
{
    // The new window belongs to the calling thread's queue.
    auto queue = detail::CurrentQueue();
    const auto style = static_cast<DWORD>(cs.style);
    Lock lock(S().lock);
    // A null class name counts as unregistered.
    auto cls = cs.lpszClass ? S().classes.find(cs.lpszClass) : S().classes.end();
    if (cls == S().classes.end()) {
        lock.unlock();
        vx::log::WriteLine("ui: CreateWindowEx: the window class is not registered");
        return nullptr;
    }
    // A child's parent must be a window of this thread; for a top-level window hwndParent is
    // already null, as CreateWindowEx clears it.
    Window* parent = (style & WS_CHILD) ? detail::FindOwnWindowLocked(cs.hwndParent, *queue) : nullptr;
    if ((style & WS_CHILD) && parent == nullptr)
        return nullptr;
    auto window = std::make_unique<Window>();
    // Handles come from a counter that steps by 4, so each call gets a new value.
    HWND hwnd = reinterpret_cast<HWND>(S().nextHandle);
    S().nextHandle += 4;
    window->handle = hwnd;
    window->windowClass = cls->second;
    window->queue = queue;
    window->parent = cs.hwndParent;
    window->style = style & ~(WS_VISIBLE | WS_MAXIMIZE); // set by the show that follows creation
    window->exStyle = cs.dwExStyle;
    // Both rects start equal; WM_NCCALCSIZE during creation trims the client rect.
    window->windowRect = window->clientRect = Rect::FromPointSize({ cs.x, cs.y }, { cs.cx, cs.cy });
    window->id = cs.hMenu;
    window->proc = cls->second->proc;
    // UnregisterClass refuses a class whose windowCount is not 0.
    ++cls->second->windowCount;
    if (parent)
        parent->children.push_back(hwnd);
    S().windows.emplace(reinterpret_cast<std::uintptr_t>(hwnd), std::move(window));
    return hwnd;
}

bool BackendAcceptsWindow(HWND hwnd)
{
    // Without a WindowCreated callback, the window is accepted.
    bool accepted = true;
    CallBackend([&](Backend& backend) {
        if (backend.WindowCreated)
            accepted = backend.WindowCreated(hwnd);
    });
    return accepted;
}

// The creation messages, in the original platform's order; false when the window refused or
// was destroyed on the way.
bool RunCreationMessages(HWND hwnd, CREATESTRUCTW& cs)
{
    // A 0 from WM_NCCREATE refuses creation; the window is freed with WM_NCDESTROY only, since
    // SendDestroyTree does not run.
    if (SendMessage(hwnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)) == 0) {
        FreeWindowTree(hwnd);
        return false;
    }
    // Applied between the two messages, so WM_CREATE sees the trimmed client area.
    ApplyRect(hwnd, Rect::FromPointSize({ cs.x, cs.y }, { cs.cx, cs.cy }));
    // Only -1 from WM_CREATE fails creation.
    if (SendMessage(hwnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        FreeWindowTree(hwnd);
        return false;
    }
    SendSizeAndMove(hwnd);
    const auto style = static_cast<DWORD>(cs.style);
    if (style & WS_CHILD)
        SendParentNotify(hwnd, WM_CREATE);
    // AddWindow removed WS_VISIBLE and WS_MAXIMIZE, so these shows run as real changes and send
    // WM_SHOWWINDOW.
    if (style & WS_MAXIMIZE)
        ShowWindow(hwnd, SW_MAXIMIZE);
    else if (style & WS_VISIBLE)
        ShowWindow(hwnd, SW_SHOW);
    // A handler may have destroyed the window along the way; CreateWindowEx then returns null.
    return IsWindow(hwnd);
}

} // namespace

bool RegisterClass(const WindowClass& windowClass)
{
    // A class needs a name and a procedure.
    if (windowClass.name.empty() || windowClass.proc == nullptr)
        return false;
    Lock lock(S().lock);
    auto record = std::make_shared<detail::WindowClassRecord>();
    record->name = windowClass.name;
    record->style = windowClass.style;
    record->proc = windowClass.proc;
    // .second is false when the name is already registered; the new record is then discarded.
    return S().classes.emplace(windowClass.name, std::move(record)).second;
}

bool UnregisterClass(const std::wstring& name)
{
    Lock lock(S().lock);
    auto it = S().classes.find(name);
    // A class that still has windows stays registered.
    if (it == S().classes.end() || it->second->windowCount != 0)
        return false;
    S().classes.erase(it);
    return true;
}

HWND CreateWindowEx(DWORD exStyle, const wchar_t* className, const wchar_t* text, DWORD style, int x, int y, int cx,
    int cy, HWND parent, LONG_PTR id, void* createParam)
{
    const bool child = (style & WS_CHILD) != 0;
    CREATESTRUCTW cs;
    cs.lpCreateParams = createParam;
    // id and parent count only for children; a top-level window's parent is used below to find its
    // owner.
    cs.hMenu = child ? id : 0;
    cs.hwndParent = child ? parent : nullptr;
    cs.x = x;
    cs.y = y;
    cs.cx = cx;
    cs.cy = cy;
    cs.style = static_cast<LONG>(style);
    cs.lpszName = text;
    cs.lpszClass = className;
    cs.dwExStyle = exStyle;
    ApplyDefaultGeometry(cs);
    HWND hwnd = AddWindow(cs);
    if (hwnd == nullptr)
        return nullptr;
    if (!child && parent) {
        // A top-level window made with a parent is owned by that window's top-level window: it
        // stays above it and goes with it.
        Lock lock(S().lock);
        const Window* owner = detail::FindWindowLocked(parent);
        // Climbs to the top-level ancestor of the given parent; an unknown parent leaves the
        // window with no owner.
        while (owner && owner->parent)
            owner = detail::FindWindowLocked(owner->parent);
        if (Window* window = detail::FindWindowLocked(hwnd); window && owner)
            window->owner = owner->handle;
    }
    // Only top-level windows are offered to the backend; a refused one is erased before any
    // message is sent.
    if (!child && !BackendAcceptsWindow(hwnd)) {
        Lock lock(S().lock);
        detail::EraseWindowLocked(hwnd);
        return nullptr;
    }
    return RunCreationMessages(hwnd, cs) ? hwnd : nullptr;
}

bool DestroyWindow(HWND hwnd)
{
    DWORD style = 0;
    {
        Lock lock(S().lock);
        // Only the owning thread may destroy, and a call while destruction already runs returns
        // false.
        Window* window = OwnWindowLocked(hwnd);
        if (window == nullptr || window->destroying)
            return false;
        style = window->style;
    }
    // The parent learns of the child's destruction before any destruction message is sent.
    if (style & WS_CHILD)
        SendParentNotify(hwnd, WM_DESTROY);
    // Owned windows go first.
    for (HWND owned : OwnedWindows(hwnd))
        DestroyWindow(owned);
    // Uses the style read at the start; hiding sends WM_SHOWWINDOW and, for a child, invalidates
    // what it covered, all before WM_DESTROY.
    if (style & WS_VISIBLE)
        ShowWindow(hwnd, SW_HIDE);
    // Every WM_DESTROY is sent before any WM_NCDESTROY, so the whole tree is still in the table
    // during WM_DESTROY.
    SendDestroyTree(hwnd);
    FreeWindowTree(hwnd);
    // The backend is told after the tree is gone, with the handle of a window that is no longer in
    // the table.
    if (style & WS_CHILD)
        NotifyBackendLayout(hwnd);
    return true;
}

bool IsWindow(HWND hwnd)
{
    return WithWindow(hwnd, false, [](const Window&) { return true; });
}

DWORD GetWindowThreadId(HWND hwnd)
{
    // 0 for a stale handle.
    return WithWindow(hwnd, DWORD { 0 }, [](const Window& window) { return window.queue->threadId; });
}

LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_NCCREATE: {
        const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        // The default WM_NCCREATE stores the creation title as the window text and accepts.
        DefSetText(hwnd, cs ? cs->lpszName : nullptr);
        return 1;
    }
    case WM_SETTEXT:
        return DefSetText(hwnd, reinterpret_cast<const wchar_t*>(lParam));
    case WM_GETTEXT:
        return DefGetText(hwnd, wParam, reinterpret_cast<wchar_t*>(lParam));
    case WM_GETTEXTLENGTH: {
        Lock lock(S().lock);
        const Window* window = detail::FindWindowLocked(hwnd);
        // The length excludes the terminator; 0 for a stale handle.
        return window ? static_cast<LRESULT>(window->text.size()) : 0;
    }
    case WM_WINDOWPOSCHANGED:
        return lParam ? DefWindowPosChanged(hwnd, *reinterpret_cast<const WINDOWPOS*>(lParam)) : 0;
    case WM_CLOSE:
        // Only a close that reaches the default handler destroys the window.
        DestroyWindow(hwnd);
        return 0;
    case WM_PAINT:
        // Clears the whole update area without drawing anything.
        ValidateRect(hwnd, nullptr);
        return 0;
    case WM_NCHITTEST:
        return DefHitTest(hwnd, lParam);
    case WM_NCCALCSIZE: {
        // Room for the frame's scroll bars beside and below the client area.
        auto* r = reinterpret_cast<Rect*>(lParam);
        const auto style = static_cast<DWORD>(GetWindowLongPtr(hwnd, GWL_STYLE));
        if (r && (style & (WS_VSCROLL | WS_HSCROLL))) {
            const int size = ScrollBarSize(hwnd);
            // Each bar takes ScrollBarSize from the right or bottom edge, but never past the
            // opposite edge: a rect 10 wide with size 16 ends up 0 wide.
            if (style & WS_VSCROLL)
                r->right = std::max(r->left, r->right - size);
            if (style & WS_HSCROLL)
                r->bottom = std::max(r->top, r->bottom - size);
        }
        return 0;
    }
    case WM_NCPAINT:
        PaintNonClientScrollBars(hwnd);
        return 0;
    case WM_NCLBUTTONDOWN:
        // Only presses on a frame scroll bar start tracking; the point goes along as signed 16-bit
        // halves of lParam.
        if (wParam == static_cast<WPARAM>(HTVSCROLL) || wParam == static_cast<WPARAM>(HTHSCROLL))
            TrackNonClientScrollBar(hwnd, wParam == static_cast<WPARAM>(HTVSCROLL) ? SB_VERT : SB_HORZ,
                { static_cast<short>(LOWORD(static_cast<std::uintptr_t>(lParam))),
                    static_cast<short>(HIWORD(static_cast<std::uintptr_t>(lParam))) });
        return 0;
    default:
        return 0;
    }
}

LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // A null proc yields 0 without a call.
    return proc ? proc(hwnd, message, wParam, lParam) : 0;
}

HWND GetParent(HWND hwnd)
{
    return WithWindow(hwnd, HWND { nullptr }, [](const Window& window) { return window.parent; });
}

HWND GetOwner(HWND hwnd)
{
    return WithWindow(hwnd, HWND { nullptr }, [](const Window& window) { return window.owner; });
}

HWND SetParent(HWND hwnd, HWND newParent)
{
    Lock lock(S().lock);
    Window* window = OwnWindowLocked(hwnd);
    // A new parent, when given, must also be a window of this thread.
    Window* parent = newParent ? OwnWindowLocked(newParent) : nullptr;
    // Refuses making a window its own parent or the child of its own descendant, either of which
    // would form a cycle in the tree.
    if (window == nullptr || (newParent != nullptr && parent == nullptr) || newParent == hwnd
        || (newParent != nullptr && detail::IsDescendantLocked(hwnd, newParent)))
        return nullptr;
    HWND previous = window->parent;
    // The window keeps its position relative to its parent's client area, as on the original
    // platform.
    UnlinkLocked(*window);
    window->parent = newParent;
    // The window goes to the end of its new parent's children.
    if (parent)
        parent->children.push_back(hwnd);
    lock.unlock();
    NotifyBackendLayout(hwnd);
    // The old parent, which is null both when there was none and on failure.
    return previous;
}

HWND GetAncestor(HWND hwnd, UINT relation)
{
    Lock lock(S().lock);
    const Window* window = detail::FindWindowLocked(hwnd);
    if (window == nullptr)
        return nullptr;
    if (relation == GA_PARENT)
        return window->parent;
    if (relation == GA_ROOT) {
        // GA_ROOT climbs to the window with no parent, so a top-level window is its own root;
        // other relations give null.
        while (window->parent != nullptr)
            window = detail::FindWindowLocked(window->parent);
        return window->handle;
    }
    return nullptr;
}

HWND GetWindow(HWND hwnd, UINT relation)
{
    Lock lock(S().lock);
    const Window* window = detail::FindWindowLocked(hwnd);
    if (window == nullptr)
        return nullptr;
    // GW_CHILD is the first entry of the children list; GW_HWNDNEXT and GW_HWNDPREV step through
    // the parent's list, so a window without a parent has no siblings here.
    if (relation == GW_CHILD)
        return window->children.empty() ? nullptr : window->children.front();
    const Window* parent = window->parent ? detail::FindWindowLocked(window->parent) : nullptr;
    if (parent == nullptr || (relation != GW_HWNDNEXT && relation != GW_HWNDPREV))
        return nullptr;
    const auto& siblings = parent->children;
    auto it = std::find(siblings.begin(), siblings.end(), hwnd);
    if (relation == GW_HWNDNEXT)
        return it + 1 < siblings.end() ? *(it + 1) : nullptr;
    return it != siblings.begin() ? *(it - 1) : nullptr;
}

bool IsChild(HWND parent, HWND hwnd)
{
    Lock lock(S().lock);
    // Descendants at any depth count, not only direct children.
    return parent != nullptr && detail::IsDescendantLocked(parent, hwnd);
}

HWND GetDlgItem(HWND parent, int id)
{
    Lock lock(S().lock);
    const Window* window = detail::FindWindowLocked(parent);
    if (window == nullptr)
        return nullptr;
    // Only direct children are searched; the first match in list order wins.
    for (HWND child : window->children) {
        const Window* c = detail::FindWindowLocked(child);
        if (c != nullptr && c->id == id)
            return child;
    }
    return nullptr;
}

int GetDlgCtrlID(HWND hwnd)
{
    // The LONG_PTR id is cut to int.
    return static_cast<int>(GetWindowLongPtr(hwnd, GWLP_ID));
}

std::wstring GetClassName(HWND hwnd)
{
    return WithWindow(hwnd, std::wstring {}, [](const Window& window) { return window.windowClass->name; });
}

LONG_PTR GetWindowLongPtr(HWND hwnd, int index)
{
    Lock lock(S().lock);
    const Window* window = detail::FindWindowLocked(hwnd);
    if (window == nullptr)
        return 0;
    switch (index) {
    case GWLP_WNDPROC:
        return reinterpret_cast<LONG_PTR>(window->proc);
    case GWLP_ID:
        return window->id;
    case GWL_STYLE:
        return static_cast<LONG_PTR>(window->style);
    case GWL_EXSTYLE:
        return static_cast<LONG_PTR>(window->exStyle);
    case GWLP_USERDATA:
        return window->userData;
    default:
        return 0;
    }
}

LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value)
{
    Lock lock(S().lock);
    Window* window = detail::FindWindowLocked(hwnd);
    if (window == nullptr)
        return 0;
    LONG_PTR previous = 0;
    switch (index) {
    case GWLP_WNDPROC:
        // Only the owning thread may subclass, and never to nothing.
        if (window->queue.get() != detail::ExistingQueue() || value == 0)
            return 0;
        previous = reinterpret_cast<LONG_PTR>(window->proc);
        window->proc = reinterpret_cast<WNDPROC>(value);
        return previous;
    case GWLP_ID:
        // std::swap stores the new value and leaves the old one in value to return.
        std::swap(window->id, value);
        return value;
    case GWL_STYLE:
        previous = static_cast<LONG_PTR>(window->style);
        // Stores the bits only, with no message, frame recalculation or repaint; SetWindowPos with
        // SWP_FRAMECHANGED recomputes the frame.
        window->style = static_cast<DWORD>(value);
        return previous;
    case GWL_EXSTYLE:
        previous = static_cast<LONG_PTR>(window->exStyle);
        window->exStyle = static_cast<DWORD>(value);
        return previous;
    case GWLP_USERDATA:
        std::swap(window->userData, value);
        return value;
    default:
        return 0;
    }
}

bool SetWindowText(HWND hwnd, const std::wstring& text)
{
    // False for a stale handle; otherwise the procedure's WM_SETTEXT result decides.
    return IsWindow(hwnd) && SendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str())) != 0;
}

std::wstring GetWindowText(HWND hwnd)
{
    const auto length = SendMessage(hwnd, WM_GETTEXTLENGTH, 0, 0);
    if (length <= 0)
        return {};
    // Room for the terminator; the text is then cut to what WM_GETTEXT reports, kept within
    // 0..length.
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const auto copied = SendMessage(hwnd, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(std::clamp<LRESULT>(copied, 0, length)));
    return text;
}

bool GetWindowRect(HWND hwnd, Rect* rect)
{
    // The window rect in screen coordinates.
    return rect != nullptr && WithWindow(hwnd, false, [&](const Window& window) {
        const Point origin = ParentOriginLocked(window);
        *rect = window.windowRect.Offset(origin.x, origin.y);
        return true;
    });
}

bool GetClientRect(HWND hwnd, Rect* rect)
{
    return rect != nullptr && WithWindow(hwnd, false, [&](const Window& window) {
        *rect = Rect::FromPointSize({}, window.clientRect.GetSize());
        return true;
    });
}

bool ClientToScreen(HWND hwnd, Point* point)
{
    return MapClientPoint(hwnd, point, 1);
}

bool ScreenToClient(HWND hwnd, Point* point)
{
    return MapClientPoint(hwnd, point, -1);
}

bool SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags)
{
    // WM_WINDOWPOSCHANGING may edit pos, and its values after that message are what gets applied.
    WINDOWPOS pos { hwnd, insertAfter, x, y, cx, cy, flags };
    Rect before;
    bool wasVisible = false;
    bool topLevel = false;
    {
        Lock lock(S().lock);
        // Only the owning thread may move a window.
        const Window* window = OwnWindowLocked(hwnd);
        if (window == nullptr)
            return false;
        before = window->windowRect;
        wasVisible = (window->style & WS_VISIBLE) != 0;
        topLevel = window->IsTopLevel();
    }
    // With NOMOVE and NOSIZE the current values are filled in, so the changing handler sees the
    // full target.
    if (flags & SWP_NOMOVE) {
        pos.x = before.left;
        pos.y = before.top;
    }
    if (flags & SWP_NOSIZE) {
        pos.cx = before.Width();
        pos.cy = before.Height();
    }
    SendMessage(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&pos));
    // Negative sizes from the handler become 0.
    const Rect after = Rect::FromPointSize({ pos.x, pos.y }, { std::max(pos.cx, 0), std::max(pos.cy, 0) });
    // The changed message tells only what really changed.
    pos.flags |= (after.TopLeft() == before.TopLeft() ? SWP_NOMOVE : 0)
        | (after.GetSize() == before.GetSize() ? SWP_NOSIZE : 0);
    // A resize or SWP_FRAMECHANGED recomputes the client area through WM_NCCALCSIZE; a pure move
    // does not.
    const bool newFrame = (pos.flags & SWP_NOSIZE) == 0 || (flags & SWP_FRAMECHANGED) != 0;
    if (newFrame) {
        // SWP_FRAMECHANGED asks for the frame again at the same size; a client area that changes
        // size with it is reported as a size change (WM_SIZE).
        Rect client;
        GetClientRect(hwnd, &client);
        ApplyRect(hwnd, after);
        Rect now;
        GetClientRect(hwnd, &now);
        if (now.GetSize() != client.GetSize())
            pos.flags &= ~SWP_NOSIZE;
    }
    bool visible = wasVisible;
    {
        Lock lock(S().lock);
        Window* window = detail::FindWindowLocked(hwnd);
        if (window == nullptr)
            return false;
        // ApplyRect did not run for a pure move, so both rects are shifted here: moving from
        // (10,10) to (30,15) shifts the client rect by (20,5).
        if (!newFrame && (pos.flags & (SWP_NOMOVE | SWP_NOSIZE)) == SWP_NOSIZE) {
            // A move keeps the frame: the client area moves with the window.
            window->clientRect = window->clientRect.Offset(after.left - before.left, after.top - before.top);
            window->windowRect = after;
        }
        if (pos.flags & SWP_SHOWWINDOW)
            window->style |= WS_VISIBLE;
        else if (pos.flags & SWP_HIDEWINDOW)
            window->style &= ~WS_VISIBLE;
        visible = (window->style & WS_VISIBLE) != 0;
        // A window that is not visible keeps no pending update.
        if (!visible)
            window->update = {};
    }
    const bool moved = (pos.flags & SWP_NOMOVE) == 0;
    // SWP_NOREDRAW skips all three repaints below.
    if (visible && !wasVisible && (pos.flags & SWP_NOREDRAW) == 0)
        InvalidateTree(hwnd); // everything shown with it needs painting
    else if (visible && moved && !topLevel && (pos.flags & SWP_NOREDRAW) == 0)
        InvalidateTree(hwnd); // a child's pixels, and its children's, are drawn again at the new place
    else if (visible && newFrame && (pos.flags & SWP_NOREDRAW) == 0)
        InvalidateRect(hwnd, nullptr, true);
    // Only children give back what they leave. When a visible child moves, resizes or hides, the
    // part of its old rect not under the new one is invalidated in the parent.
    if (!topLevel && wasVisible && (pos.flags & SWP_NOREDRAW) == 0
        && (moved || (pos.flags & SWP_NOSIZE) == 0 || !visible)) {
        // What the child covered and covers no more is the parent's (and its other children's) to paint.
        const Region uncovered
            = visible ? Region::Combine(Region(before), Region(after), RegionOp::Diff) : Region(before);
        // uncovered is in the parent's client coordinates, as before and after are.
        if (HWND parent = GetParent(hwnd))
            InvalidateUncovered(parent, uncovered.Bounds());
    }
    if (topLevel) {
        // The backend hears of top-level moves, resizes and visibility changes only.
        if ((pos.flags & (SWP_NOMOVE | SWP_NOSIZE)) != (SWP_NOMOVE | SWP_NOSIZE))
            NotifyBackendMoved(hwnd);
        if (visible != wasVisible)
            CallBackend([&](Backend& backend) {
                if (backend.WindowShown)
                    backend.WindowShown(hwnd, visible);
            });
    }
    // Any window, child or top-level, whose rect or visibility changed is reported as a layout
    // change.
    if ((pos.flags & (SWP_NOMOVE | SWP_NOSIZE)) != (SWP_NOMOVE | SWP_NOSIZE) || visible != wasVisible)
        NotifyBackendLayout(hwnd);
    // Sent last, after the rects are stored and the backend told; its flags show only what
    // changed, and DefWindowPosChanged uses them to choose WM_MOVE and WM_SIZE.
    SendMessage(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
    return true;
}

bool MoveWindow(HWND hwnd, int x, int y, int cx, int cy, bool repaint)
{
    // With repaint false, SWP_NOREDRAW is added, so neither the window nor what it uncovers is
    // invalidated.
    return SetWindowPos(hwnd, nullptr, x, y, cx, cy, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

bool ShowWindow(HWND hwnd, int command)
{
    DWORD style = 0;
    Rect restore;
    Rect maximised;
    {
        Lock lock(S().lock);
        Window* window = OwnWindowLocked(hwnd);
        if (window == nullptr)
            return false;
        style = window->style;
        restore = window->restoreRect;
        // A child maximises to its parent's client area, a top-level window to the display (set
        // just below).
        if (const Window* parent = window->parent ? detail::FindWindowLocked(window->parent) : nullptr)
            maximised = Rect::FromPointSize({}, parent->clientRect.GetSize());
    }
    const bool wasVisible = (style & WS_VISIBLE) != 0;
    const bool wasMaximised = (style & WS_MAXIMIZE) != 0;
    if ((style & WS_CHILD) == 0 && command == SW_MAXIMIZE)
        maximised = DisplayBounds();
    constexpr UINT kKeep = SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE;
    switch (command) {
    case SW_HIDE:
        // Hiding a window that is already hidden does nothing and returns false.
        if (!wasVisible)
            return false;
        // wParam 0 tells the procedure it is being hidden, before its rect state changes.
        SendMessage(hwnd, WM_SHOWWINDOW, 0, 0);
        SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, kKeep | SWP_HIDEWINDOW);
        return true;
    case SW_MAXIMIZE:
        if (!wasVisible)
            SendMessage(hwnd, WM_SHOWWINDOW, 1, 0);
        // restoreRect keeps the rect from before the first maximise; maximising again does not
        // overwrite it.
        if (!wasMaximised) {
            Lock lock(S().lock);
            if (Window* window = detail::FindWindowLocked(hwnd)) {
                window->restoreRect = window->windowRect;
                window->style |= WS_MAXIMIZE;
            }
        }
        SetWindowPos(hwnd, nullptr, maximised.left, maximised.top, maximised.Width(), maximised.Height(),
            SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
        // Returns whether the window was visible before the call.
        return wasVisible;
    case SW_RESTORE:
    case SW_SHOWNORMAL:
    case SW_SHOW:
    case SW_SHOWNOACTIVATE:
    case SW_SHOWNA:
        // Showing never activates here: activation follows input (and SetActiveWindow), so the
        // no-activate forms differ only in that they leave a maximised window as it is.
        if (!wasVisible)
            SendMessage(hwnd, WM_SHOWWINDOW, 1, 0);
        // Restores the rect saved at maximise, in parent coordinates.
        if ((command == SW_RESTORE || command == SW_SHOWNORMAL) && wasMaximised) {
            {
                Lock lock(S().lock);
                if (Window* window = detail::FindWindowLocked(hwnd))
                    window->style &= ~WS_MAXIMIZE;
            }
            SetWindowPos(hwnd, nullptr, restore.left, restore.top, restore.Width(), restore.Height(),
                SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
        } else if (!wasVisible) {
            // An unmaximised hidden window is shown at its current rect; a visible one is left
            // alone.
            SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, kKeep | SWP_SHOWWINDOW);
        }
        return wasVisible;
    default:
        return wasVisible;
    }
}

bool IsWindowVisible(HWND hwnd)
{
    return WithWindow(hwnd, false, [](const Window& window) { return detail::IsVisibleLocked(window); });
}

bool IsZoomed(HWND hwnd)
{
    return (GetWindowLongPtr(hwnd, GWL_STYLE) & WS_MAXIMIZE) != 0;
}

bool IsWindowEnabled(HWND hwnd)
{
    return WithWindow(hwnd, false, [](const Window& window) { return (window.style & WS_DISABLED) == 0; });
}

bool EnableWindow(HWND hwnd, bool enable)
{
    bool wasDisabled = false;
    bool topLevel = false;
    {
        Lock lock(S().lock);
        Window* window = OwnWindowLocked(hwnd);
        if (window == nullptr)
            return false;
        wasDisabled = (window->style & WS_DISABLED) != 0;
        // changes is true when the disabled bit differs from the request: disabled and asked to
        // enable, or enabled and asked to disable.
        const bool changes = wasDisabled == enable;
        if (!changes)
            return wasDisabled;
        // Toggling is correct only because the early return above has already ruled out no change.
        window->style ^= WS_DISABLED;
        topLevel = window->IsTopLevel();
    }
    // The display shows a disabled top-level window as one that takes nothing (its menu bar too).
    if (topLevel)
        CallBackend([&](Backend& backend) {
            if (backend.WindowEnabled)
                backend.WindowEnabled(hwnd, enable);
        });
    // WM_ENABLE is sent only on a change; the result is whether the window was disabled before.
    SendMessage(hwnd, WM_ENABLE, enable ? 1 : 0, 0);
    return wasDisabled;
}

std::vector<HWND> GetThreadTopLevelWindows()
{
    std::vector<HWND> windows;
    detail::ThreadQueue* queue = detail::ExistingQueue();
    if (!queue)
        return windows;
    Lock lock(S().lock);
    // Only this thread's live top-level windows.
    for (const auto& [key, window] : S().windows)
        if (window->IsTopLevel() && !window->destroying && window->queue.get() == queue)
            windows.push_back(window->handle);
    return windows;
}

bool InvalidateRect(HWND hwnd, const Rect* rect, bool erase)
{
    Lock lock(S().lock);
    Window* window = OwnWindowLocked(hwnd);
    if (window == nullptr)
        return false;
    // A window that is not visible gathers no update area, yet the call still succeeds.
    if (!detail::IsVisibleLocked(*window))
        return true;
    const Rect client = Rect::FromPointSize({}, window->clientRect.GetSize());
    // The area is clipped to the client rect, and the update is one bounding rectangle:
    // invalidating (0,0)-(10,10) and then (90,90)-(100,100) marks (0,0)-(100,100).
    const Rect area = rect ? rect->Intersect(client) : client;
    if (!area.IsEmpty()) {
        window->update = window->update.Union(area);
        // Once any invalidation asks for erasing, erase stays set until the area is validated.
        window->erase = window->erase || erase;
    }
    return true;
}

bool ValidateRect(HWND hwnd, const Rect* rect)
{
    Lock lock(S().lock);
    Window* window = OwnWindowLocked(hwnd);
    if (window == nullptr)
        return false;
    // One bounding rectangle cannot lose a part; it is cleared only when wholly validated, so a
    // partial validation costs a repaint, never a missed one.
    if (rect == nullptr || rect->Contains(window->update)) {
        window->update = {};
        window->erase = false;
    }
    return true;
}

bool GetUpdateRect(HWND hwnd, Rect* rect, bool /*erase*/)
{
    return WithWindow(hwnd, false, [&](const Window& window) {
        // The rect is in client coordinates; the erase argument is ignored.
        if (rect)
            *rect = window.update;
        return !window.update.IsEmpty();
    });
}

bool UpdateWindow(HWND hwnd)
{
    bool needsPaint = false;
    bool frame = false;
    {
        Lock lock(S().lock);
        const Window* window = OwnWindowLocked(hwnd);
        if (window == nullptr)
            return false;
        // Only a visible window with a pending update gets WM_PAINT, sent directly rather than
        // queued.
        needsPaint = !window->update.IsEmpty() && detail::IsVisibleLocked(*window);
        frame = window->HasNonClientArea();
    }
    if (needsPaint) {
        SendMessage(hwnd, WM_PAINT, 0, 0);
        // WM_NCPAINT follows WM_PAINT for windows with a non-client area.
        if (frame)
            SendMessage(hwnd, WM_NCPAINT, 1, 0);
    }
    // Children are updated after the parent, whether or not the parent needed painting.
    for (HWND child : ChildrenOf(hwnd))
        UpdateWindow(child);
    return true;
}

} // namespace vx::ui
