// Journeys of a user through the desktop window: `varnex open` on MIT-BIH record 100 under the
// run's virtual display, driven by the X server's input (XTest: the pointer, its buttons, the
// wheel and the keys, as a user's hands drive it), and checked by where things are on the screen
// and what the window says it shows. The window answers "state" on its standard input with the
// places of its parts, the time labels, the beat marks and the selection it draws, its menus as
// GTK shows them, the popup and its summary; the screen itself is read back from the display.
// One Xvfb serves the run; each journey has a watchdog, and each window one of its own.
#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "VanishedWindows.h"
#include "VirtualDisplay.h"
#include "WaitUntil.h"
#include "ui/Gdi.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using vx::e2e::WaitUntil;
// The journeys' one deadline in whole seconds, for the waits that count them so.
constexpr int kPatient = static_cast<int>(vx::e2e::kPatience.count());

vx::e2e::VirtualDisplay* gDisplay = nullptr;
vx::e2e::TemporaryHome* gHome = nullptr;
std::string gWhy;

struct Box {
    int left = 0, top = 0, right = 0, bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    int MidX() const { return (left + right) / 2; }
    int MidY() const { return (top + bottom) / 2; }
    bool Empty() const { return right <= left || bottom <= top; }
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

Box ReadBox(std::istream& in)
{
    Box b;
    in >> b.left >> b.top >> b.right >> b.bottom;
    return b;
}

struct MenuItem {
    Box place;
    bool enabled = false;
    bool checked = false;
};

struct Label {
    int x = 0;
    std::string text;
};

// What the window answered to "state".
struct State {
    Box chart, plot, timescale, scrollbar, selection, popup, summaryText, hint;
    std::vector<Box> strips;
    int scrollMin = 0, scrollMax = 0, scrollPage = 0, scrollPos = 0;
    std::string zoom, popupText, status, summary, hintText;
    std::vector<Label> labels;
    std::vector<int> marks;
    std::map<std::string, MenuItem> menus; // shown items by path
    struct View {
        Box place;
        bool active = false;
        std::string title;
    };
    std::vector<View> views; // the open views' frames
    struct Control {
        Box place;
        bool visible = false;
        std::string kind, words;
    };
    Box dialog; // the dialog in front, when one is
    std::string dialogTitle;
    std::map<int, Control> controls; // its controls by id
    // The buttons of the dialog's trace strips by command id, and the amplitude scales of its
    // trace windows by number.
    struct Gadget {
        Box place;
        bool checked = false, pressed = false, enabled = false;
    };
    std::map<int, Gadget> gadgets;
    struct Scale {
        Box place;
        bool shown = false;
        double bottom = 0, top = 0;
        std::string unit;
    };
    std::map<int, Scale> scales;
    int focus = 0; // the control with the keyboard's focus
    std::string raw;

    // The view shows the end of the record.
    bool AtEnd() const { return scrollPos >= scrollMax - scrollPage; }
    // Marks with x in [from, to).
    int MarksIn(int from, int to) const
    {
        int n = 0;
        for (int x : marks)
            n += x >= from && x < to;
        return n;
    }
    // The shown menu item whose path starts with `prefix`.
    const MenuItem* Menu(const std::string& prefix) const
    {
        for (const auto& [path, item] : menus)
            if (path.rfind(prefix, 0) == 0)
                return &item;
        return nullptr;
    }
    long Beats() const
    {
        const std::size_t at = summary.find("Beats detected: ");
        return at == std::string::npos ? -1 : std::atol(summary.c_str() + at + 16);
    }
    // The view opened since `before`, by its title: the list ends with the view activated last,
    // which need not be the newest.
    const View* OpenedSince(const State& before) const
    {
        for (const View& view : views)
            if (std::none_of(
                    before.views.begin(), before.views.end(), [&](const View& old) { return old.title == view.title; }))
                return &view;
        return nullptr;
    }
};

State Parse(const std::string& text)
{
    State s;
    s.raw = text;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream in(line);
        std::string key;
        in >> key;
        if (key == "chart")
            s.chart = ReadBox(in);
        else if (key == "plot")
            s.plot = ReadBox(in);
        else if (key == "timescale")
            s.timescale = ReadBox(in);
        else if (key == "strip") {
            int i = 0;
            in >> i;
            s.strips.push_back(ReadBox(in));
        } else if (key == "scrollbar") {
            s.scrollbar = ReadBox(in);
            in >> s.scrollMin >> s.scrollMax >> s.scrollPage >> s.scrollPos;
        } else if (key == "zoom")
            in >> s.zoom;
        else if (key == "label") {
            Label l;
            in >> l.x;
            std::getline(in >> std::ws, l.text);
            s.labels.push_back(l);
        } else if (key == "marks") {
            for (int x; in >> x;)
                s.marks.push_back(x);
        } else if (key == "selection") {
            std::string word;
            in >> word;
            if (word != "none") {
                std::istringstream rest(word + line.substr(line.find(word) + word.size()));
                s.selection = ReadBox(rest);
            }
        } else if (key == "menu") {
            MenuItem item;
            item.place = ReadBox(in);
            in >> item.enabled >> item.checked;
            std::string path;
            std::getline(in >> std::ws, path);
            s.menus[path] = item;
        } else if (key == "view") {
            State::View view;
            view.place = ReadBox(in);
            in >> view.active;
            std::getline(in >> std::ws, view.title);
            s.views.push_back(view);
        } else if (key == "popup") {
            s.popup = ReadBox(in);
            std::getline(in >> std::ws, s.popupText);
        } else if (key == "dialog") {
            s.dialog = ReadBox(in);
            std::getline(in >> std::ws, s.dialogTitle);
        } else if (key == "focus") {
            in >> s.focus;
        } else if (key == "control") {
            int id = 0;
            in >> id;
            State::Control c;
            c.place = ReadBox(in);
            in >> c.visible >> c.kind;
            std::getline(in >> std::ws, c.words);
            s.controls[id] = c;
        } else if (key == "gadget") {
            int id = 0;
            in >> id;
            State::Gadget g;
            g.place = ReadBox(in);
            in >> g.checked >> g.pressed >> g.enabled;
            s.gadgets[id] = g;
        } else if (key == "scale") {
            int number = 0;
            in >> number;
            State::Scale scale;
            scale.place = ReadBox(in);
            in >> scale.shown >> scale.bottom >> scale.top;
            std::getline(in >> std::ws, scale.unit);
            s.scales[number] = scale;
        } else if (key == "hint") {
            s.hint = ReadBox(in);
            std::getline(in >> std::ws, s.hintText);
        } else if (key == "summarytext")
            s.summaryText = ReadBox(in);
        else if (key == "summary")
            s.summary += line.substr(8) + "\n";
        else if (key == "status")
            s.status = line.size() > 7 ? line.substr(7) : "";
    }
    return s;
}

// "29:58" or "0:29:58" or "1805.2": seconds.
double Seconds(const std::string& text)
{
    double total = 0, part = 0;
    std::istringstream in(text);
    while (in >> part) {
        total = total * 60 + part;
        if (in.peek() != ':')
            break;
        in.get();
    }
    return total;
}

// The display as the test's hands and eyes: XTest input and the screen read back.
class Hands {
public:
    Hands()
    {
        // A display busy with the last journey's window going may refuse a moment.
        for (int attempt = 0; attempt < 20 && !mX; ++attempt) {
            mX = XOpenDisplay(gDisplay->Display().c_str());
            if (!mX)
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
    }
    ~Hands()
    {
        if (mX)
            XCloseDisplay(mX);
    }
    bool Ok() const
    {
        int event = 0, error = 0, major = 0, minor = 0;
        return mX && XTestQueryExtension(mX, &event, &error, &major, &minor);
    }
    // A window of another application, given the keyboard focus; none when it cannot be made.
    ::Window FocusAnotherApplication()
    {
        const ::Window other = XCreateSimpleWindow(mX, DefaultRootWindow(mX), 0, 0, 60, 40, 0, 0, 0);
        XMapRaised(mX, other);
        XSync(mX, False);
        // Only a window on the screen can have the focus.
        WaitUntil([&] {
            XWindowAttributes a;
            return XGetWindowAttributes(mX, other, &a) && a.map_state == IsViewable;
        });
        XSetInputFocus(mX, other, RevertToPointerRoot, CurrentTime);
        XSync(mX, False);
        AwaitFocus(other);
        return other;
    }
    // Moves the top-level window titled `title` to (x, y), as a user does by its title bar with a
    // window manager; false when there is none.
    bool MoveWindowTitled(const std::string& title, int x, int y)
    {
        ::Window window = 0;
        for (const ::Window w : TopLevels())
            if (!window && NameOf(w) == title)
                window = w;
        const bool moved = window != 0;
        if (moved)
            XMoveWindow(mX, window, x, y);
        XSync(mX, False);
        // Moved once the display shows it there.
        return moved && WaitUntil([&] {
            int atX = 0, atY = 0;
            ::Window child = 0;
            XTranslateCoordinates(mX, window, DefaultRootWindow(mX), 0, 0, &atX, &atY, &child);
            return atX == x && atY == y;
        });
    }
    // The top-level window titled `title` and where it is on the screen, once it is shown (at
    // most `seconds`); none when it does not come.
    ::Window AwaitWindowTitled(const std::string& title, Box& place, int seconds)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(seconds);
        for (;;) {
            ::Window found = 0;
            for (const ::Window w : TopLevels()) {
                XWindowAttributes a;
                if (!found && NameOf(w) == title && XGetWindowAttributes(mX, w, &a) && a.map_state == IsViewable) {
                    found = w;
                    int x = 0, y = 0;
                    ::Window child = 0;
                    XTranslateCoordinates(mX, found, DefaultRootWindow(mX), 0, 0, &x, &y, &child);
                    place = { x, y, x + a.width, y + a.height };
                }
            }
            if (found || Clock::now() > deadline)
                return found;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    // The programs' top-level windows: the screen's own children, and under a window manager the
    // windows its frames hold (a frame has no name of its own).
    std::vector<::Window> TopLevels()
    {
        std::vector<::Window> windows;
        const auto childrenOf = [&](::Window w) {
            ::Window root = 0, parent = 0, *children = nullptr;
            unsigned count = 0;
            std::vector<::Window> out;
            if (XQueryTree(mX, w, &root, &parent, &children, &count))
                out.assign(children, children + count);
            if (children)
                XFree(children);
            return out;
        };
        for (const ::Window w : childrenOf(DefaultRootWindow(mX))) {
            windows.push_back(w);
            if (NameOf(w).empty())
                for (const ::Window held : childrenOf(w))
                    windows.push_back(held);
        }
        return windows;
    }
    std::string NameOf(::Window w)
    {
        char* name = nullptr;
        std::string text;
        if (XFetchName(mX, w, &name) && name) {
            text = name;
            XFree(name);
        }
        return text;
    }
    // Makes the top-level window titled `title` width x height, as a window manager would.
    bool ResizeWindowTitled(const std::string& title, int width, int height)
    {
        for (const ::Window w : TopLevels())
            if (NameOf(w) == title) {
                XResizeWindow(mX, w, unsigned(width), unsigned(height));
                Flush();
                return true;
            }
        return false;
    }
    // Asks the top-level window titled `title` to close, as its title bar's close button does;
    // false when there is none.
    bool CloseWindowTitled(const std::string& title)
    {
        for (const ::Window w : TopLevels())
            if (NameOf(w) == title) {
                XEvent e {};
                e.xclient.type = ClientMessage;
                e.xclient.window = w;
                e.xclient.message_type = XInternAtom(mX, "WM_PROTOCOLS", False);
                e.xclient.format = 32;
                e.xclient.data.l[0] = long(XInternAtom(mX, "WM_DELETE_WINDOW", False));
                e.xclient.data.l[1] = CurrentTime;
                XSendEvent(mX, w, False, NoEventMask, &e);
                XSync(mX, False);
                return true;
            }
        return false;
    }
    // Whether a shown top-level window names `pid` as its process (_NET_WM_PID).
    bool ShowsWindowOf(long pid)
    {
        const Atom pidAtom = XInternAtom(mX, "_NET_WM_PID", True);
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (pidAtom == None || !XQueryTree(mX, DefaultRootWindow(mX), &root, &parent, &children, &count))
            return false;
        bool found = false;
        for (unsigned i = 0; i < count && !found; ++i) {
            XWindowAttributes a;
            Atom type = None;
            int format = 0;
            unsigned long n = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowAttributes(mX, children[i], &a) && a.map_state == IsViewable
                && XGetWindowProperty(
                       mX, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &n, &after, &data)
                    == Success
                && data && n == 1)
                found = static_cast<long>(*reinterpret_cast<unsigned long*>(data)) == pid;
            if (data)
                XFree(data);
        }
        if (children)
            XFree(children);
        return found;
    }
    // The mapped top-level windows that hold no title (menus, tooltips and other popups), with
    // their places on the screen.
    std::map<::Window, Box> Popups()
    {
        std::map<::Window, Box> popups;
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(mX, DefaultRootWindow(mX), &root, &parent, &children, &count))
            return popups;
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes a;
            if (XGetWindowAttributes(mX, children[i], &a) && a.map_state == IsViewable && a.override_redirect)
                popups[children[i]] = { a.x, a.y, a.x + a.width, a.y + a.height };
        }
        if (children)
            XFree(children);
        return popups;
    }
    // Gives a window the keyboard, as a click on its title bar does with a window manager.
    void Focus(::Window window)
    {
        XSetInputFocus(mX, window, RevertToPointerRoot, CurrentTime);
        Flush();
        AwaitFocus(window);
    }
    // Gives the keyboard to the top-level window titled `title` as a window manager does to a
    // window that opens, once it is there (at most `seconds`); false when it does not come.
    bool FocusWindowTitled(const std::string& title, int seconds)
    {
        Box place;
        const ::Window found = AwaitWindowTitled(title, place, seconds);
        if (!found)
            return false;
        XSetInputFocus(mX, found, RevertToPointerRoot, CurrentTime);
        XSync(mX, False);
        return AwaitFocus(found);
    }
    // Whether the keyboard's focus comes to `window` (or a window within it) in time.
    bool AwaitFocus(::Window window)
    {
        return WaitUntil([&] {
            ::Window focus = 0;
            int revert = 0;
            XGetInputFocus(mX, &focus, &revert);
            for (::Window w = focus; w && w != DefaultRootWindow(mX);) {
                if (w == window)
                    return true;
                ::Window root = 0, parent = 0, *children = nullptr;
                unsigned count = 0;
                if (!XQueryTree(mX, w, &root, &parent, &children, &count))
                    return false;
                if (children)
                    XFree(children);
                w = parent;
            }
            return false;
        });
    }
    // Taps Escape in the window with the keyboard's focus and waits (a while) for the focus to
    // leave it, as it does when the window closes.
    void EscapeFromFocused()
    {
        const auto focused = [&] {
            ::Window focus = 0;
            int revert = 0;
            XGetInputFocus(mX, &focus, &revert);
            return focus;
        };
        const ::Window was = focused();
        Tap(XK_Escape);
        WaitUntil([&] { return focused() != was; }, std::chrono::seconds(10));
    }
    void CloseWindow(::Window window)
    {
        XDestroyWindow(mX, window);
        XSync(mX, False);
    }
    void Move(int x, int y)
    {
        XTestFakeMotionEvent(mX, -1, x, y, 0);
        Flush();
    }
    void Button(unsigned button, bool down)
    {
        XTestFakeButtonEvent(mX, button, down, 0);
        Flush();
    }
    void Click(int x, int y)
    {
        Move(x, y);
        Button(1, true);
        Button(1, false);
    }
    // Presses at `from`, moves to `to` in steps and releases there.
    void Drag(int fromX, int fromY, int toX, int toY, int steps = 8)
    {
        Move(fromX, fromY);
        Button(1, true);
        for (int i = 1; i <= steps; ++i)
            Move(fromX + (toX - fromX) * i / steps, fromY + (toY - fromY) * i / steps);
        Button(1, false);
    }
    // One notch of the wheel at (x, y): away from the user (button 4) or towards (button 5).
    void Wheel(int x, int y, bool away, bool ctrl = false)
    {
        Move(x, y);
        if (ctrl)
            Key(XK_Control_L, true);
        Button(away ? 4 : 5, true);
        Button(away ? 4 : 5, false);
        if (ctrl)
            Key(XK_Control_L, false);
    }
    // Resizes the top-level window under (x, y) as a window manager would, by (dw, dh).
    bool ResizeWindowAt(int x, int y, int dw, int dh)
    {
        Move(x, y);
        Window root = 0, child = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        if (!XQueryPointer(mX, DefaultRootWindow(mX), &root, &child, &rx, &ry, &wx, &wy, &mask) || !child)
            return false;
        XWindowAttributes a;
        if (!XGetWindowAttributes(mX, child, &a))
            return false;
        XResizeWindow(mX, child, unsigned(a.width + dw), unsigned(a.height + dh));
        Flush();
        return true;
    }
    // Makes the top-level window under (x, y) width x height, as a window manager would.
    bool ResizeWindowTo(int x, int y, int width, int height)
    {
        Move(x, y);
        Window root = 0, child = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        if (!XQueryPointer(mX, DefaultRootWindow(mX), &root, &child, &rx, &ry, &wx, &wy, &mask) || !child)
            return false;
        XResizeWindow(mX, child, unsigned(width), unsigned(height));
        Flush();
        return true;
    }
    // Sends the top-level window under (x, y) behind the others, as a window manager does.
    bool LowerWindowAt(int x, int y)
    {
        Move(x, y);
        Window root = 0, child = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        if (!XQueryPointer(mX, DefaultRootWindow(mX), &root, &child, &rx, &ry, &wx, &wy, &mask) || !child)
            return false;
        XLowerWindow(mX, child);
        Flush();
        return true;
    }
    void Key(KeySym sym, bool down)
    {
        XTestFakeKeyEvent(mX, XKeysymToKeycode(mX, sym), down, 0);
        Flush();
    }
    void Tap(KeySym sym)
    {
        Key(sym, true);
        Key(sym, false);
    }
    // Types text of the keyboard's own characters, with Shift where a character needs it.
    void Type(const std::string& text)
    {
        for (char c : text) {
            const KeySym sym = c == ' ' ? XK_space : static_cast<KeySym>(static_cast<unsigned char>(c));
            const KeyCode code = XKeysymToKeycode(mX, sym);
            const bool shift = XkbKeycodeToKeysym(mX, code, 0, 0) != sym;
            if (shift)
                Key(XK_Shift_L, true);
            XTestFakeKeyEvent(mX, code, True, 0);
            XTestFakeKeyEvent(mX, code, False, 0);
            if (shift)
                Key(XK_Shift_L, false);
            Flush();
        }
    }
    // The pointer's image as the display shows it now (size, hot spot, then ARGB pixels); empty
    // when the display cannot tell.
    std::vector<unsigned long> CursorImage()
    {
        std::vector<unsigned long> image;
        XFixesCursorImage* c = XFixesGetCursorImage(mX);
        if (!c)
            return image;
        image = { c->width, c->height, c->xhot, c->yhot };
        image.insert(image.end(), c->pixels, c->pixels + std::size_t(c->width) * c->height);
        XFree(c);
        return image;
    }
    // What the clipboard's owner gives under `target` ("UTF8_STRING", "image/svg+xml"), asked for
    // as any other X program asks; empty when nothing comes within ten seconds.
    std::string Clipboard(const char* target)
    {
        const ::Window asker = XCreateSimpleWindow(mX, DefaultRootWindow(mX), 0, 0, 1, 1, 0, 0, 0);
        const Atom property = XInternAtom(mX, "VX_JOURNEY_PASTE", False);
        XConvertSelection(
            mX, XInternAtom(mX, "CLIPBOARD", False), XInternAtom(mX, target, False), property, asker, CurrentTime);
        XFlush(mX);
        std::string text;
        XEvent event;
        const bool answered
            = WaitUntil([&] { return XCheckTypedWindowEvent(mX, asker, SelectionNotify, &event) == True; },
                std::chrono::seconds(10));
        if (answered && event.xselection.property != None) {
            Atom type = None;
            int format = 0;
            unsigned long count = 0, left = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(
                    mX, asker, property, 0, 1L << 24, True, AnyPropertyType, &type, &format, &count, &left, &data)
                    == Success
                && data && format == 8)
                text.assign(reinterpret_cast<const char*>(data), count);
            if (data)
                XFree(data);
        }
        XDestroyWindow(mX, asker);
        XFlush(mX);
        return text;
    }
    // The whole screen.
    Box Screen() const { return { 0, 0, DisplayWidth(mX, DefaultScreen(mX)), DisplayHeight(mX, DefaultScreen(mX)) }; }
    // The screen's pixels in a box, as 0xRRGGBB values row by row.
    std::vector<std::uint32_t> Grab(const Box& b)
    {
        std::vector<std::uint32_t> pixels;
        XImage* image = XGetImage(
            mX, DefaultRootWindow(mX), b.left, b.top, unsigned(b.Width()), unsigned(b.Height()), AllPlanes, ZPixmap);
        if (!image)
            return pixels;
        for (int y = 0; y < b.Height(); ++y)
            for (int x = 0; x < b.Width(); ++x)
                pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF));
        XDestroyImage(image);
        return pixels;
    }
    // The screen's pixels in a box once they have stopped changing (the same in two grabs a
    // moment apart): what was drawn there is all drawn. The last grab at the deadline; only the
    // part of the box on the screen is looked at.
    std::vector<std::uint32_t> GrabSteady(const Box& box)
    {
        const Box screen = Screen();
        const Box b { std::max(box.left, screen.left), std::max(box.top, screen.top), std::min(box.right, screen.right),
            std::min(box.bottom, screen.bottom) };
        if (b.Empty())
            return {};
        std::vector<std::uint32_t> last = Grab(b), now;
        WaitUntil(
            [&] {
                now = Grab(b);
                const bool same = now == last;
                last = now;
                return same;
            },
            vx::e2e::kPatience, std::chrono::milliseconds(250));
        return last;
    }
    // Writes a box of the screen as a PNG, for a person to look at.
    bool Shoot(const Box& b, const fs::path& png)
    {
        if (png.empty())
            return false;
        const std::vector<std::uint32_t> pixels = Grab(b);
        vx::ui::BitmapPtr image = pixels.empty() ? nullptr : vx::ui::Bitmap::Create(b.Width(), b.Height());
        if (!image)
            return false;
        for (int y = 0; y < b.Height(); ++y)
            for (int x = 0; x < b.Width(); ++x)
                image->SetArgb(x, y, 0xFF000000u | pixels[static_cast<std::size_t>(y * b.Width() + x)]);
        image->MarkDirty();
        return image->SavePng(png.string());
    }

private:
    // The event reaches the server; the next comes at a hand's pace, not at once (a press and
    // its release in the same instant are not a user's click).
    void Flush()
    {
        XSync(mX, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    Display* mX = nullptr;
};

// One `varnex open` window left to the user, with its request channel.
class Window {
public:
    explicit Window(std::vector<std::string> extra, std::string record = VX_SAMPLE_RECORD)
    {
        // A window left behind goes after the time a journey may take: the instrumented build's
        // runs several times slower.
#ifdef VX_INSTRUMENTED
        const char* life = "450";
#else
        const char* life = "150";
#endif
        std::vector<std::string> args = { "timeout", "-s", "KILL", life, VX_VARNEX, "open", record, "--listen" };
        args.insert(args.end(), extra.begin(), extra.end());
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0)
            return;
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const fs::path home = gHome->Path();
        std::vector<std::string> env = { "DISPLAY=" + gDisplay->Display(), "HOME=" + home.string(),
            "XDG_CACHE_HOME=" + (home / "cache").string(), "XDG_CONFIG_HOME=" + (home / "config").string(),
            "XDG_DATA_HOME=" + (home / "data").string(), "XDG_RUNTIME_DIR=" + home.string(),
            "PATH=" + (home / "bin").string() + ":/usr/bin:/bin", "GDK_BACKEND=x11", "NO_AT_BRIDGE=1" };
        for (const char* name : { "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS" })
            if (const char* value = std::getenv(name))
                env.push_back(std::string(name) + "=" + value);
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, out[1], 2);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        // `timeout` and varnex in a process group of their own, led by `timeout`.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        if (posix_spawnp(&mPid, "timeout", &actions, &attributes, argv.data(), envp.data()) != 0)
            mPid = 0;
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        mIn = in[1];
        mOut = out[0];
    }
    ~Window()
    {
        if (mIn >= 0)
            close(mIn); // the window closes when its request channel goes
        if (mPid > 0) {
            const auto deadline = Clock::now() + std::chrono::seconds(20);
            int status = 0;
            while (waitpid(mPid, &status, WNOHANG) == 0) {
                if (Clock::now() > deadline) {
                    // The whole group: killing `timeout` alone would leave varnex on the display,
                    // its open list or dialog holding the pointer from the next journey.
                    kill(-mPid, SIGKILL);
                    waitpid(mPid, &status, 0);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        if (mOut >= 0)
            close(mOut);
    }

    // Waits for "ready"; false (with what the program said) when it does not come.
    bool Ready(std::string& said)
    {
        return ReadUntil("ready", said, 120);
    }
    // Everything the program says until it ends (at most `seconds`), and whether it ended.
    bool Ended(std::string& said, int seconds)
    {
        return !ReadUntil("\x01never\x01", said, seconds) && mEnded;
    }

    // The main window the requests are about, by its number in the Window menu (from 1).
    void About(int window)
    {
        mAbout = window;
    }

    // The process's main windows, as "windows" lists them.
    struct Main {
        bool active = false;
        Box place;
        std::string title;
    };
    std::vector<Main> Windows()
    {
        Send("windows");
        std::string text;
        ReadUntil("end", text, 20);
        std::vector<Main> windows;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream in(line);
            std::string key;
            int number = 0;
            Main m;
            if (!(in >> key >> number >> m.active) || key != "window")
                continue;
            m.place = ReadBox(in);
            std::getline(in >> std::ws, m.title);
            windows.push_back(m);
        }
        return windows;
    }
    // Asks until `done` holds of the windows (at most `seconds`); the last answer.
    std::vector<Main> WaitForWindows(const std::function<bool(const std::vector<Main>&)>& done, int seconds = kPatient)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(seconds);
        std::vector<Main> w = Windows();
        while (!done(w) && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            w = Windows();
        }
        return w;
    }

    State Ask()
    {
        Send(mAbout == 1 ? std::string("state") : "state " + std::to_string(mAbout));
        std::string text;
        ReadUntil("end", text, 20);
        return Parse(text);
    }
    // Asks until `done` holds (at most `seconds`); the last answer.
    State WaitFor(const std::function<bool(const State&)>& done, int seconds = kPatient)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(seconds);
        State s = Ask();
        while (!done(s) && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            s = Ask();
        }
        return s;
    }
    // Chooses an extension's menu command as the user does (the "run" request); true once it has
    // run.
    bool Run(const std::string& path)
    {
        // The window answers requests while the command runs: its answer may follow later states.
        Send("run " + path);
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        std::string said;
        while (said.find("ran " + path + " in ") == std::string::npos
            && said.find("no command " + path) == std::string::npos && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            Send("state");
            std::string text;
            ReadUntil("end", text, 20);
            said += text;
        }
        return said.find("ran " + path + " in ") != std::string::npos;
    }
    void Repaint()
    {
        Send("repaint");
        std::string text;
        ReadUntil("repainted", text, 20);
    }
    // Plays the window's record online at `speed` times real time; false when it did not start.
    bool Play(double speed)
    {
        Send("play " + std::to_string(speed));
        std::string text;
        return ReadUntil("playing", text, 20);
    }
    // Shows the chart at a ratio of the zoom menu ("100:1"); false when it has none such.
    bool Zoom(const std::string& ratio)
    {
        Send("zoom " + ratio);
        std::string line;
        while (ReadLine(line, 20))
            if (line.rfind("zoomed ", 0) == 0 || line.rfind("unknown ratio ", 0) == 0)
                return line == "zoomed " + ratio;
        return false;
    }
    // Pings the window: the seconds until its event loop answered (-1 without an answer), and
    // whether a play was under way then.
    double Ping(bool& playing)
    {
        const auto sent = Clock::now();
        Send("ping");
        std::string line;
        playing = false;
        while (ReadLine(line, 20))
            if (line.rfind("pong ", 0) == 0) {
                playing = line == "pong 1";
                return std::chrono::duration<double>(Clock::now() - sent).count();
            }
        return -1;
    }

private:
    // The next line of the window's answers; false at a timeout or the end of output.
    bool ReadLine(std::string& line, int seconds)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(seconds);
        for (;;) {
            const std::size_t eol = mBuffer.find('\n');
            if (eol != std::string::npos) {
                line = mBuffer.substr(0, eol);
                mBuffer.erase(0, eol + 1);
                return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0 || mOut < 0)
                return false;
            pollfd p { mOut, POLLIN, 0 };
            char chunk[4096];
            ssize_t n = 0;
            if (poll(&p, 1, static_cast<int>(left)) <= 0 || (n = read(mOut, chunk, sizeof chunk)) <= 0)
                return false;
            mBuffer.append(chunk, static_cast<std::size_t>(n));
        }
    }

    void Send(const std::string& request)
    {
        const std::string line = request + "\n";
        if (mIn >= 0 && write(mIn, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            mIn = -1;
    }
    // Reads lines into `text` up to the line `last`; false at a timeout or the end of output.
    bool ReadUntil(const std::string& last, std::string& text, int seconds)
    {
        text.clear();
        const auto deadline = Clock::now() + std::chrono::seconds(seconds);
        for (;;) {
            const std::size_t eol = mBuffer.find('\n');
            if (eol != std::string::npos) {
                const std::string line = mBuffer.substr(0, eol);
                mBuffer.erase(0, eol + 1);
                if (line == last)
                    return true;
                text += line + "\n";
                continue;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0 || mOut < 0)
                return false;
            pollfd p { mOut, POLLIN, 0 };
            if (poll(&p, 1, static_cast<int>(left)) <= 0)
                return false;
            char chunk[4096];
            const ssize_t n = read(mOut, chunk, sizeof chunk);
            if (n <= 0) {
                mEnded = true;
                text += mBuffer;
                mBuffer.clear();
                return false;
            }
            mBuffer.append(chunk, static_cast<std::size_t>(n));
        }
    }

    pid_t mPid = 0;
    int mIn = -1, mOut = -1;
    std::string mBuffer;
    bool mEnded = false; // the program's output ended
    int mAbout = 1;
};

class Journey : public testing::Test {
protected:
    void SetUp() override
    {
        if (!gDisplay || gDisplay->Display().empty())
            GTEST_SKIP() << "no virtual display: " << gWhy;
        mHands = std::make_unique<Hands>();
        ASSERT_TRUE(mHands->Ok()) << "no XTest on the display";
        // Each journey starts with no view sizes kept from another.
        std::error_code ec;
        fs::remove(gHome->Path() / "config" / "varnex" / "view-sizes", ec);
    }

    // Opens the window (with extra arguments, on the sample record or another) and gives its first
    // state.
    State Open(
        std::unique_ptr<Window>& window, std::vector<std::string> extra = {}, std::string record = VX_SAMPLE_RECORD)
    {
        window = std::make_unique<Window>(std::move(extra), std::move(record));
        std::string said;
        EXPECT_TRUE(window->Ready(said)) << said;
        return window->Ask();
    }

    // Opens the HRV menu from the menu bar and clicks the item whose text starts with `item`
    // ("HRV|Delete Beat Marker"), as a user does; the item as it was shown.
    MenuItem Choose(Window& w, const std::string& item)
    {
        State s = w.Ask();
        const std::string top = item.substr(0, item.find('|'));
        const MenuItem* bar = s.Menu(top);
        EXPECT_TRUE(bar) << "no " << top << " in the menu bar\n" << s.raw;
        if (!bar)
            return {};
        mHands->Click(bar->place.MidX(), bar->place.MidY());
        s = w.WaitFor([&](const State& st) { return st.Menu(item) != nullptr; });
        const MenuItem* shown = s.Menu(item);
        EXPECT_TRUE(shown) << item << " not shown\n" << s.raw;
        if (!shown) {
            mHands->Tap(XK_Escape);
            return {};
        }
        const MenuItem chosen = *shown;
        mHands->Click(chosen.place.MidX(), chosen.place.MidY());
        return chosen;
    }

    // Clicks through the menus to the item whose path starts with `path`, one level after the
    // other ("HRV|Analysis Plots|Power Spectrum"); false when a level is not shown.
    bool ChooseNested(Window& w, const std::string& path)
    {
        for (std::size_t cut = path.find('|');; cut = path.find('|', cut + 1)) {
            const std::string level = path.substr(0, cut);
            const State s = w.WaitFor([&](const State& st) { return st.Menu(level) != nullptr; });
            const MenuItem* shown = s.Menu(level);
            if (!shown) {
                mHands->Tap(XK_Escape);
                return false;
            }
            mHands->Click(shown->place.MidX(), shown->place.MidY());
            if (cut == std::string::npos)
                return true;
        }
    }

    // The screen over the chart equals what a full repaint of the chart draws there.
    void ExpectScreenIsAFullRepaint(Window& w, const State& s, const std::string& what)
    {
        Settle(w);
        const Box area { s.plot.left, s.plot.top, s.plot.right, s.timescale.bottom };
        const std::vector<std::uint32_t> shown = mHands->Grab(area);
        w.Repaint();
        Settle(w);
        const std::vector<std::uint32_t> full = mHands->Grab(area);
        ASSERT_EQ(shown.size(), full.size()) << what;
        ASSERT_FALSE(shown.empty()) << what;
        int differ = 0, firstX = -1, firstY = -1;
        for (std::size_t i = 0; i < shown.size(); ++i)
            if (shown[i] != full[i] && differ++ == 0) {
                firstX = area.left + static_cast<int>(i % static_cast<std::size_t>(area.Width()));
                firstY = area.top + static_cast<int>(i / static_cast<std::size_t>(area.Width()));
            }
        EXPECT_EQ(differ, 0) << what << ": first at (" << firstX << ", " << firstY << ")";
    }

    // The screen over the whole chart, its zoom strip and scroll bar included, equals what a full
    // repaint of the chart and its children draws there.
    void ExpectChartIsAFullRepaint(Window& w, const State& s, const std::string& what)
    {
        Settle(w);
        const std::vector<std::uint32_t> shown = mHands->Grab(s.chart);
        w.Repaint();
        Settle(w);
        const std::vector<std::uint32_t> full = mHands->Grab(s.chart);
        ASSERT_EQ(shown.size(), full.size()) << what;
        ASSERT_FALSE(shown.empty()) << what;
        int differ = 0, firstX = -1, firstY = -1;
        for (std::size_t i = 0; i < shown.size(); ++i)
            if (shown[i] != full[i] && differ++ == 0) {
                firstX = s.chart.left + static_cast<int>(i % static_cast<std::size_t>(s.chart.Width()));
                firstY = s.chart.top + static_cast<int>(i / static_cast<std::size_t>(s.chart.Width()));
            }
        EXPECT_EQ(differ, 0) << what << ": first at (" << firstX << ", " << firstY << ")";
    }

    // Every label lies whole inside the time axis and they run forwards.
    static void ExpectWholeLabels(const State& s, const std::string& what)
    {
        ASSERT_FALSE(s.labels.empty()) << what << "\n" << s.raw;
        double last = -1;
        for (const Label& l : s.labels) {
            EXPECT_GE(l.x, s.timescale.left) << what << ": " << l.text;
            EXPECT_LT(l.x, s.timescale.right) << what << ": " << l.text;
            EXPECT_NE(l.text.find(':'), std::string::npos) << what << ": " << l.text;
            EXPECT_GT(Seconds(l.text), last) << what << ": " << l.text;
            last = Seconds(l.text);
        }
    }

    // The record's window with HRV Settings, Custom, Advanced... open in front: `box` is the
    // detector settings' place.
    void OpenDetectorPreview(std::unique_ptr<Window>& w, Box& box)
    {
        Open(w);
        Choose(*w, "HRV|Settings");
        Box place;
        const ::Window settings = mHands->AwaitWindowTitled("HRV Settings", place, kPatient);
        ASSERT_NE(settings, 0u) << "the settings dialog did not come up";
        mHands->Focus(settings);
        // The preset list opens on the press; the release over "Custom" chooses it. Then Advanced...
        const std::map<::Window, Box> before = mHands->Popups();
        const auto listOpen = [&] {
            for (const auto& [window, at] : mHands->Popups())
                if (!before.count(window))
                    return true;
            return false;
        };
        // Advanced... takes a click only once the dialog has taken "Custom": on a busy machine the
        // click is repeated until the detector settings come up, and the preset is chosen again
        // when they do not.
        ::Window detector = 0;
        for (int attempt = 0; attempt < 3 && !detector; ++attempt) {
            mHands->Move(place.left + 175, place.top + 101);
            mHands->Button(1, true);
            ASSERT_TRUE(WaitUntil(listOpen)) << "the preset list did not open";
            mHands->Move(place.left + 155, place.top + 328);
            mHands->GrabSteady(place); // "Custom" shown under the pointer
            mHands->Move(place.left + 156, place.top + 328); // over the item once the list has the pointer
            mHands->Button(1, false);
            // A list that took the pointer after the release stays open: a user clicks "Custom".
            if (!WaitUntil([&] { return !listOpen(); }, std::chrono::seconds(10)))
                mHands->Click(place.left + 155, place.top + 328);
            ASSERT_TRUE(WaitUntil([&] { return !listOpen(); })) << "the preset list stayed open";
            WaitUntil(
                [&] {
                    mHands->Click(place.left + 306, place.top + 101);
                    detector = mHands->AwaitWindowTitled("HRV Detector Settings", box, 5);
                    return detector != 0;
                },
                std::chrono::seconds(30));
        }
        ASSERT_NE(detector, 0u) << "the detector settings did not come up";
        mHands->Focus(detector);
    }

    // Leaves the detector settings and HRV Settings by Escape.
    void CloseDetectorPreview()
    {
        Box place;
        for (int i = 0; i < 3
             && (mHands->AwaitWindowTitled("HRV Detector Settings", place, 1)
                 || mHands->AwaitWindowTitled("HRV Settings", place, 1));
             ++i)
            mHands->EscapeFromFocused();
    }

    // The record's window with HRV Settings in front and F1 pressed in it.
    void PressF1InSettings(std::unique_ptr<Window>& w)
    {
        Open(w);
        Choose(*w, "HRV|Settings");
        Box place;
        const ::Window dialog = mHands->AwaitWindowTitled("HRV Settings", place, kPatient);
        ASSERT_NE(dialog, 0u) << "the settings dialog did not come up";
        mHands->Focus(dialog);
        mHands->Tap(XK_F1);
    }

    // Where a journey's screenshots go for a person to look at: the folder VX_JOURNEY_SHOTS
    // names; none are taken without it.
    static fs::path Shot(const std::string& name)
    {
        const char* folder = std::getenv("VX_JOURNEY_SHOTS");
        return folder && *folder ? fs::path(folder) / (name + ".png") : fs::path();
    }

    // Lets the window take what it was sent and draw it: a round trip to it, then the screen
    // steady.
    void Settle(Window& w)
    {
        w.Ask();
        mHands->GrabSteady(mHands->Screen());
    }

    std::unique_ptr<Hands> mHands;
};

// The thumb of the chart's scroll bar: after the left arrow (as wide as the bar is high), at the
// position's share of the track.
Box Thumb(const State& s)
{
    const int arrow = s.scrollbar.Height();
    const int track = s.scrollbar.Width() - 2 * arrow;
    const long long range = static_cast<long long>(s.scrollMax) - s.scrollMin + 1;
    const int size = std::min<int>(track, std::max<long long>(8, track * static_cast<long long>(s.scrollPage) / range));
    const long long positions = range - std::max(s.scrollPage - 1, 0) - 1;
    const int start = s.scrollbar.left + arrow
        + static_cast<int>(positions > 0 ? (track - size) * (s.scrollPos - s.scrollMin) / positions : 0);
    return { start, s.scrollbar.top, start + size, s.scrollbar.bottom };
}

TEST_F(Journey, AnalyseThenDragTheThumbToTheEndAndZoom)
{
    std::unique_ptr<Window> w;
    State s = Open(w);
    ASSERT_FALSE(s.scrollbar.Empty()) << s.raw;
    EXPECT_EQ(s.zoom, "10:1");
    // Analyse from the HRV menu: its item shows the text the document gives it.
    Choose(*w, "HRV|Analyze");
    s = w->WaitFor([](const State& st) { return st.Beats() >= 0 && st.status.find("Ready.") == 0; }, kPatient);
    EXPECT_EQ(s.Beats(), 2273) << s.raw;

    // The thumb dragged from the first minute to the right end: the last minutes are shown.
    const Box thumb = Thumb(s);
    mHands->Drag(thumb.MidX(), thumb.MidY(), s.scrollbar.right + 40, thumb.MidY(), 12);
    s = w->WaitFor([](const State& st) { return st.AtEnd(); });
    ASSERT_TRUE(s.AtEnd()) << s.raw;
    ExpectWholeLabels(s, "at the end");
    // Record 100 lasts 30:05.6: the last label is within the last 30 s of it.
    ASSERT_FALSE(s.labels.empty());
    EXPECT_GT(Seconds(s.labels.back().text), 1805.6 - 30) << s.labels.back().text;
    EXPECT_LE(Seconds(s.labels.back().text), 1805.6) << s.labels.back().text;
    mHands->Shoot(s.chart, Shot("end"));
    ExpectScreenIsAFullRepaint(*w, s, "the thumb dragged to the end");

    // Ctrl+wheel towards the user compresses about the pointer: 20:1, and the labels stay whole.
    mHands->Wheel(s.plot.MidX(), s.plot.MidY(), false, true);
    s = w->WaitFor([](const State& st) { return st.zoom == "20:1"; });
    EXPECT_EQ(s.zoom, "20:1");
    ExpectWholeLabels(s, "at 20:1");
    // And away from the user back to 10:1.
    mHands->Wheel(s.plot.MidX(), s.plot.MidY(), true, true);
    s = w->WaitFor([](const State& st) { return st.zoom == "10:1"; });
    EXPECT_EQ(s.zoom, "10:1");
    ExpectScreenIsAFullRepaint(*w, s, "after Ctrl+wheel");
}

// A week-long record (one sample a second, written for the journey): at its end the last time
// label counts the hours of the week, past 24.
TEST_F(Journey, TheLastLabelOfAWeekLongRecordCountsItsHours)
{
    constexpr int kSeconds = 7 * 24 * 3600 + 31 * 60;
    const fs::path folder = gHome->Path() / "week";
    fs::create_directories(folder);
    {
        std::ofstream header(folder / "week.hea");
        header << "week 1 1 " << kSeconds << "\nweek.dat 16 200 12 0 0 0 0 ECG\n";
        std::vector<std::int16_t> samples(kSeconds);
        for (int i = 0; i < kSeconds; ++i)
            samples[static_cast<std::size_t>(i)] = static_cast<std::int16_t>((i % 60) * 4);
        std::ofstream data(folder / "week.dat", std::ios::binary);
        data.write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size() * 2));
    }
    std::unique_ptr<Window> w;
    State s = Open(w, {}, (folder / "week.hea").string());
    ASSERT_FALSE(s.scrollbar.Empty()) << s.raw;
    const Box thumb = Thumb(s);
    mHands->Drag(thumb.MidX(), thumb.MidY(), s.scrollbar.right + 40, thumb.MidY(), 12);
    s = w->WaitFor([](const State& st) { return st.AtEnd(); });
    ASSERT_TRUE(s.AtEnd()) << s.raw;
    ASSERT_FALSE(s.labels.empty()) << s.raw;
    mHands->Shoot(s.chart, Shot("week_end"));
    // The record ends at 168:31:00: the last label lies in the last hour and a half and names
    // the hours of the week.
    const Label& last = s.labels.back();
    EXPECT_EQ(last.text.rfind("168:", 0) == 0 || last.text.rfind("167:", 0) == 0, true) << last.text;
    EXPECT_GT(Seconds(last.text), kSeconds - 5400) << last.text;
    EXPECT_LE(Seconds(last.text), kSeconds) << last.text;
}

// Every way of scrolling, at 10:1 and at 500:1: the screen is what a full repaint draws there.
TEST_F(Journey, AScrolledChartIsWhatAFullRepaintDraws)
{
    std::unique_ptr<Window> w;
    State s = Open(w);
    ASSERT_FALSE(s.scrollbar.Empty()) << s.raw;
    struct Zoom {
        const char* ratio;
        int notches; // of Ctrl+wheel towards the user from 10:1
    };
    for (const Zoom zoom : { Zoom { "10:1", 0 }, Zoom { "500:1", 5 } }) {
        for (int i = 0; i < zoom.notches; ++i)
            mHands->Wheel(s.plot.MidX(), s.plot.MidY(), false, true);
        s = w->WaitFor([&](const State& st) { return st.zoom == zoom.ratio; });
        ASSERT_EQ(s.zoom, zoom.ratio) << s.raw;
        struct Move {
            const char* what;
            std::function<void(const State&)> act;
        };
        // Each move goes towards the end, or back from it where the view is at the end.
        const Move moves[] = {
            { "an arrow",
                [&](const State& st) {
                    const int half = st.scrollbar.Height() / 2;
                    mHands->Click(
                        st.AtEnd() ? st.scrollbar.left + half : st.scrollbar.right - half, st.scrollbar.MidY());
                } },
            { "the track beside the thumb",
                [&](const State& st) {
                    const Box t = Thumb(st);
                    const int arrow = st.scrollbar.Height();
                    mHands->Click(st.AtEnd() ? (st.scrollbar.left + arrow + t.left) / 2
                                             : (t.right + st.scrollbar.right - arrow) / 2,
                        st.scrollbar.MidY());
                } },
            { "the thumb dragged",
                [&](const State& st) {
                    const Box t = Thumb(st);
                    mHands->Drag(t.MidX(), t.MidY(), t.MidX() + (st.AtEnd() ? -23 : 23), t.MidY(), 4);
                } },
            { "the wheel", [&](const State& st) { mHands->Wheel(st.plot.MidX(), st.plot.MidY(), st.AtEnd()); } },
            { "an arrow key",
                [&](const State& st) {
                    mHands->Move(st.plot.MidX(), st.plot.MidY());
                    mHands->Tap(st.AtEnd() ? XK_Left : XK_Right);
                } },
        };
        for (const Move& move : moves) {
            const int before = s.scrollPos;
            move.act(s);
            s = w->WaitFor([&](const State& st) { return st.scrollPos != before; });
            ASSERT_NE(s.scrollPos, before) << move.what << " at " << zoom.ratio << " did not scroll\n" << s.raw;
            Settle(*w);
            ExpectWholeLabels(s, std::string(move.what) + " at " + zoom.ratio);
            ExpectScreenIsAFullRepaint(*w, s, std::string(move.what) + " at " + zoom.ratio);
        }
    }
}

// The window made larger and smaller again: the chart, with its zoom strip and scroll bar moved to
// the new bottom, is what a full repaint draws.
TEST_F(Journey, AfterAResizeTheChartIsWhatAFullRepaintDraws)
{
    std::unique_ptr<Window> w;
    State s = Open(w);
    ASSERT_FALSE(s.chart.Empty()) << s.raw;
    for (const int d : { 120, -80 }) {
        const Box before = s.chart;
        ASSERT_TRUE(mHands->ResizeWindowAt(s.plot.MidX(), s.plot.MidY(), d, d));
        s = w->WaitFor([&](const State& st) { return st.chart.Height() != before.Height(); });
        ASSERT_NE(s.chart.Height(), before.Height()) << s.raw;
        mHands->Shoot(s.chart, Shot("resized" + std::to_string(d)));
        ExpectChartIsAFullRepaint(*w, s, "resized by " + std::to_string(d));
    }
}

// The window enlarged to 1200x760 and back to 900x560: in every strip the horizontal grid lines
// run down to the strip's bottom and each one lies at a tick of the strip's axis.
TEST_F(Journey, AfterTheWindowIsEnlargedTheGridLinesLieAtTheAxisTicks)
{
    std::unique_ptr<Window> w;
    State s = Open(w);
    ASSERT_FALSE(s.strips.empty()) << s.raw;
    for (const auto& [width, height] : { std::pair { 1200, 760 }, std::pair { 900, 560 } }) {
        const Box before = s.chart;
        ASSERT_TRUE(mHands->ResizeWindowTo(s.plot.MidX(), s.plot.MidY(), width, height));
        s = w->WaitFor([&](const State& st) { return st.chart.Height() != before.Height(); });
        ASSERT_NE(s.chart.Height(), before.Height()) << s.raw;
        Settle(*w);
        const std::string what = std::to_string(width) + "x" + std::to_string(height);
        mHands->Shoot(s.chart, Shot("grid" + what));
        for (std::size_t i = 0; i < s.strips.size(); ++i) {
            const Box& strip = s.strips[i];
            // The rows the grid crosses: most of the strip's columns are not background there.
            const std::vector<std::uint32_t> inside = mHands->Grab(strip);
            std::vector<int> grid;
            for (int y = 1; y + 1 < strip.Height(); ++y) {
                int marked = 0;
                for (int x = 0; x < strip.Width(); ++x)
                    marked += inside[static_cast<std::size_t>(y * strip.Width() + x)] != 0xFFFFFF;
                if (marked * 2 > strip.Width())
                    grid.push_back(strip.top + y);
            }
            // The axis's ticks: dark pixels in the column just left of the strip.
            const std::vector<std::uint32_t> axis
                = mHands->Grab({ strip.left - 3, strip.top, strip.left - 2, strip.bottom });
            std::vector<int> ticks;
            for (int y = 0; y < strip.Height(); ++y)
                if ((axis[static_cast<std::size_t>(y)] & 0xFF) < 0x80)
                    ticks.push_back(strip.top + y);
            ASSERT_GE(grid.size(), 3u) << what << " strip " << i;
            EXPECT_GT(grid.back(), strip.top + strip.Height() * 3 / 4) << what << " strip " << i;
            for (int row : grid)
                EXPECT_TRUE(std::any_of(ticks.begin(), ticks.end(), [row](int t) { return std::abs(t - row) <= 1; }))
                    << what << " strip " << i << ": a grid line at y " << row << " has no tick";
        }
    }
}

// A dragged selection, Delete Beat Marker: the marks in it go; Reselect Analyzed Data: the
// analysed range (the whole record) is drawn selected.
TEST_F(Journey, DeleteTheMarksOfASelectionThenReselectTheAnalysedRange)
{
    std::unique_ptr<Window> w;
    State s = Open(w, { "--run", "HRV|Analyse" });
    s = w->WaitFor([](const State& st) { return st.Beats() == 2273 && !st.marks.empty(); });
    ASSERT_EQ(s.Beats(), 2273) << s.raw;
    ASSERT_FALSE(s.strips.empty());
    const int from = s.plot.left + 100, to = s.plot.left + 400;
    const int inside = s.MarksIn(from + 2, to - 2);
    ASSERT_GT(inside, 2) << s.raw;
    const int y = s.strips[0].MidY();
    mHands->Drag(from, y, to, y);
    s = w->WaitFor([](const State& st) { return !st.selection.Empty(); });
    EXPECT_NEAR(s.selection.left, from, 1) << s.raw;
    EXPECT_NEAR(s.selection.right, to, 1) << s.raw;
    EXPECT_EQ(s.selection.top, s.strips.front().top);
    EXPECT_EQ(s.selection.bottom, s.strips.back().bottom);

    Choose(*w, "HRV|Delete Beat Marker");
    s = w->WaitFor([&](const State& st) { return st.Beats() != 2273; }, kPatient);
    EXPECT_EQ(s.MarksIn(from + 2, to - 2), 0) << s.raw;
    EXPECT_LE(s.Beats(), 2273 - inside) << s.raw;
    EXPECT_GT(s.MarksIn(to + 10, s.plot.right), 0) << "the marks right of the selection stay";
    mHands->Shoot(s.chart, Shot("deleted"));

    Choose(*w, "HRV|Reselect");
    s = w->WaitFor([&](const State& st) { return st.selection.left != from; });
    // The whole record is the analysed range: the band covers the plot.
    EXPECT_EQ(s.selection.left, s.plot.left) << s.raw;
    EXPECT_EQ(s.selection.right, s.plot.right) << s.raw;
    EXPECT_NE(s.summary.find("Selection: 0.000-1805.5"), std::string::npos) << s.summary;
    // Drawn: tinted over the white background at the top of the first strip.
    const std::vector<std::uint32_t> row
        = mHands->Grab({ s.plot.left + 1, s.strips[0].top + 1, s.plot.right - 1, s.strips[0].top + 2 });
    int white = 0;
    for (std::uint32_t p : row)
        white += p == 0xFFFFFF;
    EXPECT_EQ(white, 0);
    mHands->Shoot(s.chart, Shot("reselected"));
}

// At 10:1 a click on the centre of a beat's disc, then Delete Beat Marker, deletes that beat, for
// each of three beats: the click selects the beat's own position, which the pixel's first sample
// seldom is.
TEST_F(Journey, AClickOnABeatsDiscThenDeleteBeatMarkerDeletesThatBeat)
{
    std::unique_ptr<Window> w;
    State s = Open(w, { "--run", "HRV|Analyse" });
    s = w->WaitFor([](const State& st) { return st.Beats() == 2273 && st.marks.size() > 8; });
    ASSERT_EQ(s.Beats(), 2273) << s.raw;
    ASSERT_EQ(s.zoom, "10:1") << s.raw;
    constexpr int kRadius = 3; // the disc's, at 96 dots per inch; its top is the strip's
    long beats = s.Beats();
    for (const std::size_t i : { 2u, 4u, 6u }) {
        SCOPED_TRACE("the beat marked at the " + std::to_string(i) + "th mark");
        const int x = s.marks[i], left = s.marks[i - 1], right = s.marks[i + 1];
        mHands->Click(x, s.strips[0].top + kRadius);
        s = w->WaitFor([](const State& st) { return st.summary.find("Cursor: ") != std::string::npos; });
        Choose(*w, "HRV|Delete Beat Marker");
        s = w->WaitFor([&](const State& st) { return st.Beats() != beats; }, kPatient);
        ASSERT_EQ(s.Beats(), beats - 1) << s.raw;
        beats = s.Beats();
        EXPECT_EQ(s.MarksIn(x, x + 1), 0) << "the clicked beat stays\n" << s.raw;
        EXPECT_EQ(s.MarksIn(left, left + 1), 1) << s.raw;
        EXPECT_EQ(s.MarksIn(right, right + 1), 1) << s.raw;
        EXPECT_EQ(s.raw.find("no beat marker in the selection"), std::string::npos) << s.raw;
    }
    mHands->Shoot(s.chart, Shot("three-beats-deleted"));
}

// HRV|Show Beat Markers takes the marks away and brings them back; its menu item shows the check
// mark while they are shown.
TEST_F(Journey, ShowBeatMarkersOffAndOn)
{
    std::unique_ptr<Window> w;
    State s = Open(w, { "--run", "HRV|Analyse" });
    s = w->WaitFor([](const State& st) { return !st.marks.empty(); });
    ASSERT_FALSE(s.marks.empty()) << s.raw;
    struct Step {
        bool checkedBefore;
        bool marksAfter;
    };
    for (const Step step : { Step { true, false }, Step { false, true } }) {
        const MenuItem item = Choose(*w, "HRV|Show Beat Markers");
        EXPECT_EQ(item.checked, step.checkedBefore);
        s = w->WaitFor([&](const State& st) { return st.marks.empty() != step.marksAfter; });
        EXPECT_EQ(!s.marks.empty(), step.marksAfter) << s.raw;
    }
    // The check mark as GTK draws it: the open menu, looked at.
    const MenuItem* bar = s.Menu("HRV");
    ASSERT_TRUE(bar);
    mHands->Click(bar->place.MidX(), bar->place.MidY());
    s = w->WaitFor([](const State& st) { return st.Menu("HRV|Show Beat Markers") != nullptr; });
    const MenuItem* shown = s.Menu("HRV|Show Beat Markers");
    ASSERT_TRUE(shown);
    EXPECT_TRUE(shown->checked);
    mHands->Shoot({ shown->place.left - 4, shown->place.top - 60, shown->place.right + 4, shown->place.bottom + 60 },
        Shot("menu"));
    mHands->Tap(XK_Escape);
}

// A click on a beat's disc opens its popup with the beat's text; Escape closes it. A click on
// the beat's line below the disc places the cursor there and opens nothing; a popup open then
// goes when another application takes the focus, and when the beat markers are hidden.
TEST_F(Journey, ClickABeatMarkAndReadItsPopup)
{
    std::unique_ptr<Window> w;
    State s = Open(w, { "--run", "HRV|Analyse" });
    s = w->WaitFor([](const State& st) { return st.marks.size() > 3; });
    ASSERT_GT(s.marks.size(), 3u) << s.raw;
    // The disc: 7 pixels across at the top of the strip (96 dots per inch).
    const int x = s.marks[2], disc = s.strips[0].top + 3;
    mHands->Move(x, disc + 20);
    mHands->Click(x, disc);
    s = w->WaitFor([](const State& st) { return !st.popupText.empty(); });
    EXPECT_EQ(s.popupText.rfind("t = ", 0), 0u) << s.raw;
    EXPECT_NE(s.popupText.find(": HRV Beat "), std::string::npos) << s.popupText;
    EXPECT_NE(s.popupText.find(": RR = "), std::string::npos) << s.popupText;
    // Just above the mark it was opened on.
    EXPECT_LE(s.popup.left, x);
    EXPECT_GE(s.popup.right, x);
    mHands->Shoot({ s.chart.left, std::min(s.popup.top, s.chart.top), s.chart.right, s.chart.bottom }, Shot("popup"));
    mHands->Tap(XK_Escape);
    s = w->WaitFor([](const State& st) { return st.popupText.empty(); });
    EXPECT_TRUE(s.popupText.empty()) << "Escape closes the popup\n" << s.raw;

    // The line below the disc, in the strip's middle: the cursor goes there, no popup opens.
    const int y = s.strips[0].MidY();
    mHands->Click(x, y);
    s = w->WaitFor([&](const State& st) { return !st.selection.Empty() && st.selection.Contains(x, y); });
    EXPECT_TRUE(s.selection.Contains(x, y)) << s.raw;
    EXPECT_LE(s.selection.Width(), 2) << "a cursor, not a stretch\n" << s.raw;
    Settle(*w);
    s = w->Ask();
    EXPECT_TRUE(s.popupText.empty()) << s.raw;
    EXPECT_NE(s.summary.find("Cursor: "), std::string::npos) << s.summary;

    // A popup open when another application takes the focus goes: it does not stay above that
    // application's windows.
    mHands->Click(x, disc);
    s = w->WaitFor([](const State& st) { return !st.popupText.empty(); });
    ASSERT_FALSE(s.popupText.empty()) << s.raw;
    const ::Window other = mHands->FocusAnotherApplication();
    s = w->WaitFor([](const State& st) { return st.popupText.empty(); });
    EXPECT_TRUE(s.popupText.empty()) << "another application took the focus\n" << s.raw;
    mHands->CloseWindow(other);

    // A popup open when the markers are hidden goes with them.
    mHands->Click(x, disc);
    s = w->WaitFor([](const State& st) { return !st.popupText.empty(); });
    ASSERT_FALSE(s.popupText.empty()) << s.raw;
    Choose(*w, "HRV|Show Beat Markers");
    s = w->WaitFor([](const State& st) { return st.marks.empty() && st.popupText.empty(); });
    EXPECT_TRUE(s.marks.empty()) << s.raw;
    EXPECT_TRUE(s.popupText.empty()) << s.raw;
}

// A beat's hint shows while the mouse rests on its disc; never beside an open popup, which says
// more; and it goes when another window comes forward (the question on closing), instead of
// covering it.
TEST_F(Journey, ABeatsHintGoesForItsPopupAndForAWindowThatComesForward)
{
    std::unique_ptr<Window> w;
    State s = Open(w, { "--run", "HRV|Analyse" });
    s = w->WaitFor([](const State& st) { return st.marks.size() > 6; });
    ASSERT_GT(s.marks.size(), 6u) << s.raw;
    const int disc = s.strips[0].top + 3;
    const auto hintShown = [](const State& st) { return !st.hint.Empty(); };
    // Resting on a disc: its hint, on the screen in the tooltip's pale colour.
    mHands->Move(s.marks[2] - 20, disc + 40);
    const auto rested = Clock::now();
    mHands->Move(s.marks[2], disc);
    s = w->WaitFor(hintShown, kPatient);
    ASSERT_FALSE(s.hint.Empty()) << "no hint over a beat's disc\n" << s.raw;
    // No hint comes where one is not wanted, however long the mouse rests: long enough is three
    // times what the hint took to come on this machine (and never less than a user's rest).
    const auto rest = std::max<Clock::duration>(std::chrono::milliseconds(1500), 3 * (Clock::now() - rested));
    EXPECT_NE(s.hintText.find(": RR = "), std::string::npos) << s.hintText;
    Settle(*w);
    const std::vector<std::uint32_t> tip
        = mHands->Grab({ s.hint.left + 2, s.hint.top + 1, s.hint.left + 3, s.hint.top + 2 });
    ASSERT_EQ(tip.size(), 1u);
    EXPECT_EQ(tip[0], 0xFFFFE1u) << "the hint is not on the screen";
    mHands->Shoot(
        { s.chart.left, s.chart.top, s.chart.right, std::max(s.hint.bottom, s.chart.top + 200) }, Shot("hint"));

    // A click opens the popup: the hint goes, and resting on the next disc shows none beside it.
    mHands->Click(s.marks[2], disc);
    s = w->WaitFor([](const State& st) { return !st.popupText.empty(); });
    ASSERT_FALSE(s.popupText.empty()) << s.raw;
    EXPECT_TRUE(s.hint.Empty()) << "a hint beside the popup\n" << s.raw;
    mHands->Move(s.marks[3], disc);
    std::this_thread::sleep_for(rest);
    s = w->Ask();
    EXPECT_FALSE(s.popupText.empty()) << s.raw;
    EXPECT_TRUE(s.hint.Empty()) << "a hint beside the popup\n" << s.raw;
    mHands->Shoot({ s.chart.left, std::min(s.popup.top, s.chart.top), s.chart.right, s.chart.top + 200 },
        Shot("popup-without-hint"));
    // With the popup gone the next disc has its hint again.
    mHands->Tap(XK_Escape);
    s = w->WaitFor([](const State& st) { return st.popupText.empty(); });
    mHands->Move(s.marks[4], disc + 30);
    mHands->Move(s.marks[4], disc);
    s = w->WaitFor(hintShown, kPatient);
    ASSERT_FALSE(s.hint.Empty()) << "no hint once the popup went\n" << s.raw;

    // The question on closing comes forward (Ctrl+W; the analysis is unsaved): the hint goes at
    // once and does not come back over it while the mouse rests on the disc.
    mHands->Key(XK_Control_L, true);
    mHands->Tap(XK_w);
    mHands->Key(XK_Control_L, false);
    Box question;
    const ::Window prompt = mHands->AwaitWindowTitled("Varnex", question, kPatient);
    ASSERT_NE(prompt, 0u) << "no question on closing";
    std::this_thread::sleep_for(rest);
    s = w->Ask();
    EXPECT_TRUE(s.hint.Empty()) << "the hint stayed over the question\n" << s.raw;
    mHands->Shoot({ std::min(question.left, s.chart.left), std::min(question.top, s.chart.top),
                      std::max(question.right, s.chart.right), std::max(question.bottom, s.chart.top + 200) },
        Shot("question-without-hint"));
    // Cancel keeps the window.
    mHands->Focus(prompt);
    mHands->Tap(XK_Escape);
    s = w->WaitFor([](const State& st) { return !st.chart.Empty(); });
    EXPECT_FALSE(s.chart.Empty()) << s.raw;
}

// A plot chosen again while it is open comes forward: no second window opens for it, and it is
// the active window.
TEST_F(Journey, APlotChosenAgainComesForward)
{
    std::unique_ptr<Window> w;
    State s = Open(w, { "--run", "HRV|Analyse" });
    ASSERT_TRUE(ChooseNested(*w, "HRV|Analysis Plots|Tachogram")) << w->Ask().raw;
    s = w->WaitFor([](const State& st) { return st.views.size() == 1; });
    ASSERT_EQ(s.views.size(), 1u) << s.raw;
    const std::string tachogram = s.views[0].title;
    // Each view opens cascaded over the main window: the user moves it aside to see the chart.
    ASSERT_TRUE(mHands->MoveWindowTitled(tachogram, 0, 420));
    ASSERT_TRUE(ChooseNested(*w, "HRV|Analysis Plots|Power Spectrum")) << w->Ask().raw;
    s = w->WaitFor([](const State& st) { return st.views.size() == 2 && st.views[1].active; });
    ASSERT_EQ(s.views.size(), 2u) << s.raw;
    EXPECT_FALSE(s.views[0].active) << "the spectrum opened in front\n" << s.raw;
    ASSERT_TRUE(mHands->MoveWindowTitled(s.views[1].title, 320, 440));
    ASSERT_TRUE(ChooseNested(*w, "HRV|Analysis Plots|Tachogram")) << w->Ask().raw;
    s = w->WaitFor([&](const State& st) {
        return !st.views.empty() && st.views.back().title == tachogram && st.views.back().active;
    });
    ASSERT_EQ(s.views.size(), 2u) << "a second tachogram opened\n" << s.raw;
    EXPECT_EQ(s.views.back().title, tachogram) << s.raw;
    EXPECT_TRUE(s.views.back().active) << s.raw;
    Settle(*w);
    const State::View& front = s.views.back();
    mHands->Shoot({ std::min(front.place.left, s.chart.left), front.place.top,
                      std::max(front.place.right, s.chart.right), std::max(front.place.bottom, s.chart.bottom) },
        Shot("plot-forward"));
}

// Edit|Copy copies the plot whose window the user brought to the front last, not the one opened
// last: the Poincare plot's window activated after the tachogram opened is the one copied, and
// the menu item names it.
TEST_F(Journey, CopyActsOnThePlotWhoseWindowWasBroughtForwardLast)
{
    std::unique_ptr<Window> w;
    State s = Open(
        w, { "--run", "HRV|Analyse", "--run", "HRV|AnalysisPlots|Poincare", "--run", "HRV|AnalysisPlots|Tachogram" });
    s = w->WaitFor([](const State& st) { return st.views.size() == 2; });
    ASSERT_EQ(s.views.size(), 2u) << s.raw;
    const std::string poincare = s.views[0].title, tachogram = s.views[1].title;
    ASSERT_NE(poincare.find("Poincar"), std::string::npos) << s.raw;
    // The views open over the main window: the user moves them aside to reach the menus.
    ASSERT_TRUE(mHands->MoveWindowTitled(tachogram, 0, 420));
    ASSERT_TRUE(mHands->MoveWindowTitled(poincare, 640, 420));
    const struct {
        const std::string& title;
        const char* item; // as the menu names the plot
        const char* label;
        const char* notLabel;
    } cases[] = { { poincare, "Copy HRV Poincar", "Next RR Interval (ms)", "Interval Number" },
        { tachogram, "Copy HRV Tachogram Plot", "Interval Number", "Next RR Interval (ms)" } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        Box place;
        const ::Window frame = mHands->AwaitWindowTitled(c.title, place, kPatient);
        ASSERT_NE(frame, 0u);
        mHands->Focus(frame); // as a click on its title bar does
        s = w->WaitFor([&](const State& st) {
            return std::any_of(
                st.views.begin(), st.views.end(), [&](const State::View& v) { return v.title == c.title && v.active; });
        });
        const MenuItem* edit = s.Menu("Edit");
        ASSERT_TRUE(edit) << s.raw;
        mHands->Click(edit->place.MidX(), edit->place.MidY());
        s = w->WaitFor([](const State& st) { return st.Menu("Edit|Copy") != nullptr; });
        const auto copy = std::find_if(
            s.menus.begin(), s.menus.end(), [](const auto& item) { return item.first.rfind("Edit|Copy", 0) == 0; });
        ASSERT_NE(copy, s.menus.end()) << s.raw;
        EXPECT_EQ(copy->first.rfind(std::string("Edit|") + c.item, 0), 0u) << copy->first;
        mHands->Click(copy->second.place.MidX(), copy->second.place.MidY());
        s = w->WaitFor([](const State& st) { return st.status.find("Copied") != std::string::npos; });
        std::string svg;
        WaitUntil([&] {
            svg = mHands->Clipboard("image/svg+xml");
            return svg.find(c.label) != std::string::npos;
        });
        EXPECT_NE(svg.find(c.label), std::string::npos) << svg.substr(0, 400);
        EXPECT_EQ(svg.find(c.notLabel), std::string::npos);
    }
}

// Each column of a spectrum's picture by the band whose tint most of its pixels have: 'V', 'L',
// 'H' (the very low, low and high frequency bands' blue, green and red over white), 'W' for
// white, '.' for anything else (scales, margins).
std::string BandColumns(const std::vector<std::uint32_t>& px, const Box& box)
{
    std::string columns;
    for (int x = 0; x < box.Width(); ++x) {
        std::map<char, int> votes;
        for (int y = box.Height() / 5; y < box.Height() * 4 / 5; ++y) {
            const std::uint32_t p = px[std::size_t(y) * std::size_t(box.Width()) + std::size_t(x)];
            const int r = int(p >> 16 & 0xFF), g = int(p >> 8 & 0xFF), b = int(p & 0xFF);
            const auto near = [](int v, int want) { return std::abs(v - want) <= 6; };
            char kind = '.';
            if (near(r, 255) && near(g, 255) && near(b, 255))
                kind = 'W';
            else if (near(b, 255) && near(r, g) && r > 200 && r < 245)
                kind = 'V';
            else if (near(g, 255) && near(r, b) && r > 200 && r < 245)
                kind = 'L';
            else if (near(r, 255) && near(g, b) && g > 200 && g < 245)
                kind = 'H';
            ++votes[kind];
        }
        votes['.'] = std::max(votes['.'], 1);
        columns += std::max_element(votes.begin(), votes.end(), [](const auto& a, const auto& b) {
            return a.second < b.second;
        })->first;
    }
    return columns;
}

// The boundary between the low and the high frequency band, dragged on the spectrum, moves both
// bands' edges: no frequency is left between them.
TEST_F(Journey, DraggingTheBoundaryBetweenTwoBandsKeepsThemContiguous)
{
    std::unique_ptr<Window> w;
    State s = Open(w, { "--run", "HRV|Analyse", "--run", "HRV|AnalysisPlots|Spectrum" });
    s = w->WaitFor([](const State& st) { return st.views.size() == 1; });
    ASSERT_EQ(s.views.size(), 1u) << s.raw;
    Box place;
    ASSERT_NE(mHands->AwaitWindowTitled(s.views[0].title, place, kPatient), 0u);
    mHands->Move(place.right - 2, place.bottom - 2); // off the plot: no readout drawn over it
    std::string bands = BandColumns(mHands->GrabSteady(place), place);
    const std::size_t lfEnd = bands.rfind('L'), hfStart = bands.find('H');
    ASSERT_NE(lfEnd, std::string::npos) << bands;
    ASSERT_NE(hfStart, std::string::npos) << bands;
    ASSERT_LT(lfEnd, hfStart) << bands;
    EXPECT_EQ(bands.substr(lfEnd + 1, hfStart - lfEnd - 1).find('W'), std::string::npos)
        << "the presets' bands are contiguous\n"
        << bands;
    // The line between them, dragged to the right by 80 pixels.
    const int line = place.left + int(lfEnd + hfStart) / 2, y = place.top + place.Height() / 2;
    mHands->Drag(line, y, line + 80, y, 16);
    mHands->Move(place.right - 2, place.bottom - 2);
    std::string after;
    WaitUntil([&] {
        after = BandColumns(mHands->GrabSteady(place), place);
        return after.rfind('L') != lfEnd;
    });
    const std::size_t newLfEnd = after.rfind('L'), newHfStart = after.find('H');
    ASSERT_NE(newLfEnd, std::string::npos) << after;
    ASSERT_NE(newHfStart, std::string::npos) << after;
    EXPECT_GT(newLfEnd, lfEnd + 40) << "the low band reaches to where the boundary was dropped\n" << after;
    EXPECT_GT(newHfStart, hfStart + 40) << "the high band starts there\n" << after;
    EXPECT_EQ(after.substr(newLfEnd + 1, newHfStart - newLfEnd - 1).find('W'), std::string::npos)
        << "no frequency between the bands\n"
        << after;
    mHands->Shoot(place, Shot("spectrum-boundary-dragged"));
}

// The lowest row of a box of the screen that a plot's x axis crosses: most of the row black; -1
// when none does.
int PlotFrameBottom(const std::vector<std::uint32_t>& pixels, const Box& box)
{
    for (int y = box.Height() - 1; y >= 0; --y) {
        int black = 0;
        for (int x = 0; x < box.Width(); ++x) {
            const std::uint32_t p = pixels[static_cast<std::size_t>(y * box.Width() + x)];
            const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            black += r < 60 && g < 60 && b < 60;
        }
        if (black > box.Width() / 2)
            return box.top + y;
    }
    return -1;
}

// The developer tools opened on a plot (right click, Inspect Element) take part of its view; closed
// with their X, the plot fills its view again at once, while the mouse rests outside it.
TEST_F(Journey, APlotFillsItsViewAgainOnceItsInspectorIsClosed)
{
    std::unique_ptr<Window> w;
    State s = Open(w, { "--run", "HRV|Analyse" });
    ASSERT_TRUE(ChooseNested(*w, "HRV|Analysis Plots|Tachogram")) << w->Ask().raw;
    s = w->WaitFor([](const State& st) { return st.views.size() == 1; });
    ASSERT_EQ(s.views.size(), 1u) << s.raw;
    ASSERT_TRUE(mHands->MoveWindowTitled(s.views[0].title, 300, 60));
    Box view;
    ASSERT_TRUE(mHands->AwaitWindowTitled(s.views[0].title, view, kPatient));
    view.right = std::min(view.right, 1280);
    view.bottom = std::min(view.bottom, 800);
    // The page draws its plot when the engine has loaded it: slower on a busy machine.
    const auto frameBottomOnceSo = [&](const std::function<bool(int)>& done) {
        int bottom = -1;
        WaitUntil([&] { return done(bottom = PlotFrameBottom(mHands->Grab(view), view)); });
        return bottom;
    };
    frameBottomOnceSo([&](int bottom) { return bottom > view.top + view.Height() / 2; });
    // Its whole size once the page has drawn all of it.
    const int whole = PlotFrameBottom(mHands->GrabSteady(view), view);
    mHands->Shoot(view, Shot("inspector-0-plot"));
    ASSERT_GT(whole, view.top + view.Height() / 2) << "no plot frame found";

    // Right click in the plot: the engine's menu; its item opens the inspector in the view.
    const std::map<::Window, Box> before = mHands->Popups();
    mHands->Move(view.MidX(), view.top + view.Height() / 3);
    mHands->Button(3, true);
    mHands->Button(3, false);
    Box menu;
    const Box screen = mHands->Screen();
    WaitUntil([&] {
        // A new popup on the screen (the toolkit keeps helper windows of its own off it).
        for (const auto& [window, place] : mHands->Popups())
            if (!before.count(window) && screen.Contains(place.left, place.top) && place.Height() > 20)
                menu = place;
        return !menu.Empty();
    });
    ASSERT_FALSE(menu.Empty()) << "no context menu";
    mHands->GrabSteady(menu); // its items drawn
    mHands->Shoot(menu, Shot("inspector-1-menu"));
    mHands->Click(menu.left + 30, menu.bottom - 14);
    mHands->Move(view.right + 100, view.bottom + 50); // the mouse leaves the view
    // The inspector's page loads, then draws its tool bar under the plot that gave way: the view
    // is steady once it has drawn all of it.
    frameBottomOnceSo([&](int bottom) { return bottom >= 0 && bottom < whole - 40; });
    const int squashed = PlotFrameBottom(mHands->GrabSteady(view), view);
    mHands->Shoot(view, Shot("inspector-2-open"));
    ASSERT_LT(squashed, whole - 40) << "the inspector took no room";

    // Its tool bar: the first row under the plot that is one colour, not white, nearly across the
    // view; its X sits at the bar's left end. -1 when there is none (the inspector has closed:
    // under the plot's frame there are only its axis's labels then).
    const auto toolBar = [&](const std::vector<std::uint32_t>& pixels) {
        // Under the plot's frame, or from the view's top when the inspector left no frame to find.
        const int frame = PlotFrameBottom(pixels, view);
        for (int y = frame >= view.top ? frame - view.top + 5 : 0; y < view.Height(); ++y) {
            const std::uint32_t* row = pixels.data() + static_cast<std::size_t>(y * view.Width());
            const std::uint32_t face = row[view.Width() / 5];
            // Grey: the inspected element's highlight over the plot is one colour across too, but
            // blue.
            const int r = (face >> 16) & 0xFF, g = (face >> 8) & 0xFF, b = face & 0xFF;
            const bool grey = std::abs(r - g) <= 4 && std::abs(g - b) <= 4;
            if (grey && face != 0xFFFFFFu && std::count(row, row + view.Width(), face) > view.Width() * 3 / 5)
                return view.top + y;
        }
        return -1;
    };
    int bar = toolBar(mHands->GrabSteady(view));
    ASSERT_GE(bar, 0) << "no inspector tool bar under the plot";
    // The engine says nothing when the inspector's page is ready to take a click, and a click it
    // takes before that is lost: the X is clicked again, wherever the bar is drawn by then, until
    // the bar goes or the journey's one deadline passes.
    const auto deadline = Clock::now() + vx::e2e::kPatience;
    while (bar >= 0 && Clock::now() < deadline) {
        // The inspector's page takes a click as a user gives it: over the X first, then pressed and
        // let go there.
        mHands->Move(view.left + 16, bar + 14);
        mHands->GrabSteady(view); // what the pointer's arrival changed is drawn
        mHands->Button(1, true);
        mHands->Button(1, false);
        mHands->Move(view.right + 100, view.bottom + 50); // and the mouse leaves the view
        // A click taken closes it at once; one lost leaves the view as it was.
        WaitUntil([&] { return toolBar(mHands->Grab(view)) < 0; }, std::chrono::seconds(3));
        bar = toolBar(mHands->GrabSteady(view));
    }
    if (bar >= 0)
        mHands->Shoot(view, Shot("inspector-3-not-closed"));
    ASSERT_LT(bar, 0) << "the inspector did not close";
    // Without the fix the plot stays squashed for good (until the mouse comes back over it).
    const int again = frameBottomOnceSo([&](int bottom) { return bottom == whole; });
    mHands->Shoot(view, Shot("inspector-3-closed"));
    EXPECT_EQ(again, whole) << "the plot stayed squashed after the inspector closed";
}

// End and Home take the chart to the record's end and back to its start, wherever the focus is
// in the main window; the File menu names its keys.
TEST_F(Journey, EndAndHomeScrollTheChartAndTheMenuNamesItsKeys)
{
    std::unique_ptr<Window> w;
    State s = Open(w);
    ASSERT_EQ(s.scrollPos, s.scrollMin) << s.raw;
    mHands->Click(s.chart.MidX(), s.strips[0].MidY()); // the window has the keys
    mHands->Tap(XK_End);
    s = w->WaitFor([](const State& st) { return st.AtEnd(); });
    EXPECT_TRUE(s.AtEnd()) << s.raw;
    mHands->Tap(XK_Home);
    s = w->WaitFor([](const State& st) { return st.scrollPos == st.scrollMin; });
    EXPECT_EQ(s.scrollPos, s.scrollMin) << s.raw;
    ASSERT_TRUE(s.Menu("File")) << s.raw;
    const MenuItem file = *s.Menu("File"); // a copy: the state is replaced below
    mHands->Click(file.place.MidX(), file.place.MidY());
    s = w->WaitFor([](const State& st) { return st.Menu("File|Quit") != nullptr; });
    const MenuItem* quit = s.Menu("File|Quit");
    ASSERT_TRUE(quit) << s.raw;
    mHands->Shoot(
        { file.place.left, file.place.top, quit->place.right + 4, quit->place.bottom + 4 }, Shot("file-menu"));
    mHands->Tap(XK_Escape);
}

// The zoom strip's two buttons beside the ratio, clicked: the one left of the ratio shows more
// of the record, the one right of it less, and the ratio follows each click.
TEST_F(Journey, TheZoomStripsButtonsChangeTheRatio)
{
    std::unique_ptr<Window> w;
    State s = Open(w);
    ASSERT_EQ(s.zoom, "10:1") << s.raw;
    mHands->Shoot(
        { s.scrollbar.right, s.scrollbar.top - 4, s.chart.right, s.scrollbar.bottom + 4 }, Shot("zoom-strip"));
    // Right of the scroll bar: the show-latest button, the compress button, the ratio, the
    // expand button at the chart's right edge.
    const int y = s.scrollbar.MidY();
    mHands->Click(s.scrollbar.right + 41, y);
    s = w->WaitFor([](const State& st) { return st.zoom != "10:1"; });
    EXPECT_EQ(s.zoom, "20:1") << s.raw;
    mHands->Click(s.chart.right - 12, y);
    s = w->WaitFor([](const State& st) { return st.zoom == "10:1"; });
    EXPECT_EQ(s.zoom, "10:1") << s.raw;
}

// Scripted menu paths are the commands' registered paths, whatever text their items show now.
TEST_F(Journey, ScriptedMenuPathsRunAgainAndAfterOtherItems)
{
    struct Case {
        std::vector<std::string> args;
        std::string beats; // the summary's line on the beats
    };
    // With the markers hidden the document links no beats to the channel: the summary names the
    // setting that does.
    const Case cases[] = {
        { { "--run", "HRV|Analyse", "--run", "HRV|Analyse" }, "Beats detected: 2273" },
        { { "--run", "HRV|Analyse", "--run", "HRV|ShowMarkers", "--run", "HRV|Analyse" },
            "Beats not shown: they are shown on the analysed channel only while HRV > Show Beat Markers is "
            "checked." },
        { { "--run", "HRV|Settings", "--dialog", "click=2", "--run", "HRV|Analyse" }, "Beats detected: 2273" },
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = { VX_VARNEX, "open", VX_SAMPLE_RECORD };
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back("--exit");
        std::string out;
        EXPECT_EQ(vx::e2e::RunOnDisplay(args, gDisplay->Display(), gHome->Path(), out), 0) << out;
        EXPECT_TRUE(std::regex_search(out, std::regex("HRV > Analyze[A-Za-z ]*: done"))) << out;
        EXPECT_NE(out.find(c.beats), std::string::npos) << out;
        EXPECT_TRUE(std::regex_search(out, std::regex("Ready\\. HRV > Analyze[A-Za-z ]* finished\\."))) << out;
    }
    // The items show the document's texts: read from the open menu.
    std::unique_ptr<Window> w;
    State s = Open(w, { "--run", "HRV|Analyse" });
    const MenuItem* bar = s.Menu("HRV");
    ASSERT_TRUE(bar) << s.raw;
    mHands->Click(bar->place.MidX(), bar->place.MidY());
    s = w->WaitFor([](const State& st) { return st.Menu("HRV|Settings") != nullptr; });
    for (const char* text :
        { "HRV|Settings...", "HRV|Beat Classifier View", "HRV|Report View", "HRV|Analysis Plots", "HRV|Add Beat Marker",
            "HRV|Delete Beat Marker", "HRV|Show Beat Markers", "HRV|Classify all Beats as Normal",
            "HRV|Analyze while Sampling", "HRV|Reselect Analyzed Data", "HRV|Clear Analysis", "HRV|Analyze Channel" })
        EXPECT_EQ(s.menus.count(text), 1u) << text << "\n" << s.raw;
    // The menu's items top to bottom, separators ("-") where the extension placed them.
    std::vector<std::string> shown;
    std::istringstream lines(s.raw);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t at = line.find(" HRV|");
        if (line.rfind("menu ", 0) == 0 && at != std::string::npos)
            shown.push_back(line.substr(at + 5));
    }
    const std::vector<std::string> expected
        = { "Settings...", "-", "Beat Classifier View", "Report View", "Analysis Plots", "-", "Add Beat Marker",
              "Delete Beat Marker", "Show Beat Markers", "Classify all Beats as Normal", "-", "Analyze while Sampling",
              "-", "Reselect Analyzed Data", "Clear Analysis", "Analyze Channel" };
    EXPECT_EQ(shown, expected) << s.raw;
    mHands->Tap(XK_Escape);
}

// With a plot view open, File and Edit name what Print and Copy act on ("Print HRV Tachogram
// Plot"); the scripted paths "File|Print..." and "Edit|Copy" still choose them.
TEST_F(Journey, PrintAndCopyNameThePlotTheyActOn)
{
    std::unique_ptr<Window> w;
    State s = Open(w, { "--run", "HRV|Analyse", "--run", "HRV|AnalysisPlots|Tachogram" });
    // The view's window opens over the main window: the user sends it back.
    ASSERT_TRUE(mHands->LowerWindowAt(s.chart.MidX(), s.chart.MidY()));
    for (const auto& pair : { std::pair<std::string, std::string> { "File", "File|Print HRV Tachogram Plot" },
             { "Edit", "Edit|Copy HRV Tachogram Plot" } }) {
        const std::string& menu = pair.first;
        const std::string& item = pair.second;
        SCOPED_TRACE(item);
        const MenuItem* bar = s.menus.count(menu) ? &s.menus.at(menu) : nullptr;
        ASSERT_TRUE(bar) << s.raw;
        mHands->Click(bar->place.MidX(), bar->place.MidY());
        s = w->WaitFor([&](const State& st) { return st.Menu(menu + "|") != nullptr; });
        ASSERT_EQ(s.menus.count(item), 1u) << s.raw;
        EXPECT_TRUE(s.menus.at(item).enabled) << s.raw;
        mHands->Shoot(s.menus.at(item).place, Shot(menu + "-item"));
        mHands->Tap(XK_Escape);
        s = w->WaitFor([&](const State& st) { return st.Menu(menu + "|") == nullptr; });
    }
    // A selection dragged in the chart makes the main window the one Print acts on: it prints
    // the chart.
    ASSERT_FALSE(s.strips.empty()) << s.raw;
    const int y = s.strips[0].MidY();
    mHands->Drag(s.plot.left + 100, y, s.plot.left + 300, y);
    s = w->WaitFor([](const State& st) { return !st.selection.Empty(); });
    ASSERT_FALSE(s.selection.Empty()) << s.raw;
    const MenuItem file = s.menus.at("File");
    mHands->Click(file.place.MidX(), file.place.MidY());
    s = w->WaitFor([&](const State& st) { return st.Menu("File|") != nullptr; });
    EXPECT_EQ(s.menus.count("File|Print..."), 1u) << s.raw;
    mHands->Tap(XK_Escape);
}

// With no view open, File|Print prints the chart: the page holds the window's title and both
// channels' traces in their colours, as the chart shows them, drawn as lines and text (no picture
// of the screen) with the amplitude scales' units and labels.
TEST_F(Journey, FilePrintPrintsTheChartWhenNoViewIsOpen)
{
    vx::e2e::SkipUnlessInstalled({ "pdftoppm", "pdftotext", "pdfimages" });
    const fs::path pdf = gHome->Path() / "chart.pdf";
    std::string out;
    ASSERT_EQ(vx::e2e::RunOnDisplay({ VX_VARNEX, "open", VX_SAMPLE_RECORD, "--print-to", pdf.string(), "--run",
                                        "File|Print...", "--exit" },
                  gDisplay->Display(), gHome->Path(), out),
        0)
        << out;
    EXPECT_NE(out.find("Ready. Printed."), std::string::npos) << out;
    const std::string text = vx::e2e::ShellOutput("pdftotext '" + pdf.string() + "' -");
    EXPECT_NE(text.find("100 - Varnex"), std::string::npos) << text;
    // Both strips' scales: their unit and the labels of their major ticks, as on the screen.
    std::size_t units = 0;
    for (std::size_t at = text.find("mV"); at != std::string::npos; at = text.find("mV", at + 1))
        ++units;
    EXPECT_EQ(units, 2u) << text;
    for (const char* label : { "0", "-1", "-2" })
        EXPECT_NE(("\n" + text).find(std::string("\n") + label + "\n"), std::string::npos) << label << "\n" << text;
    // The record's first annotation ("+" with the rhythm "(N") lies at the plot's left edge: its
    // label would stand in the scale's margin, outside the strip, and is not printed as hidden text.
    EXPECT_EQ(text.find("(N"), std::string::npos) << text;
    // Nothing on the page is a picture: "pdfimages -list" prints its two heading lines only.
    const std::string images = vx::e2e::ShellOutput("pdfimages -list '" + pdf.string() + "'");
    EXPECT_EQ(std::count(images.begin(), images.end(), '\n'), 2) << images;
    const fs::path page = gHome->Path() / "chart-page";
    vx::e2e::ShellOutput("pdftoppm -r 60 -png -singlefile '" + pdf.string() + "' '" + page.string() + "'");
    std::ifstream in(page.string() + ".png", std::ios::binary);
    const std::vector<std::uint8_t> bytes { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
    const vx::ui::BitmapPtr image = vx::ui::Bitmap::FromPng(bytes);
    ASSERT_TRUE(image) << page;
    // The first channel's trace is red, the second's blue; each is drawn over the whole width.
    int red = 0, blue = 0, redLeft = image->Width(), redRight = 0;
    for (int y = 0; y < image->Height(); ++y)
        for (int x = 0; x < image->Width(); ++x) {
            const vx::ui::Colour c = image->Pixel(x, y);
            if (c.Red() > 150 && c.Green() < 90 && c.Blue() < 90) {
                ++red;
                redLeft = std::min(redLeft, x);
                redRight = std::max(redRight, x);
            }
            blue += c.Blue() > 150 && c.Red() < 90 && c.Green() < 150;
        }
    EXPECT_GT(red, 300);
    EXPECT_GT(blue, 300);
    EXPECT_GT(redRight - redLeft, image->Width() / 2);
}

// The extension asks before sampling would leave a gap after the analysed range: on the desktop
// its question comes up as a message box over the window, with the extension's caption, text and
// buttons, and the user's Cancel is the extension's answer, which refuses the sampling.
TEST_F(Journey, TheQuestionBeforeSamplingIsAMessageBoxAndItsCancelRefusesThePlay)
{
    // Record 100 analysed from 1 to 10 minutes with Analyze while Sampling on, kept in its session.
    const fs::path folder = gHome->Path() / "sampling-question";
    fs::create_directories(folder);
    for (const char* extension : { ".hea", ".dat" })
        fs::copy_file(fs::path(VX_SAMPLE_RECORD).replace_extension(extension),
            folder / (std::string("100") + extension), fs::copy_options::overwrite_existing);
    const std::string record = (folder / "100.hea").string();
    std::string analysed;
    ASSERT_EQ(vx::e2e::RunOnDisplay({ VX_VARNEX, "analyse", record, "--from", "60", "--to", "600", "--set",
                                        "AnalyzeWhileSampling=1", "--save-session", "--quiet" },
                  gDisplay->Display(), gHome->Path(), analysed),
        0)
        << analysed;
    // Played online, a new record would follow the analysed range with a gap: the extension asks.
    auto w = std::make_unique<Window>(std::vector<std::string> { "--play", "600", "--verbose" }, record);
    Box place;
    const ::Window box = mHands->AwaitWindowTitled("HRV", place, 90);
    ASSERT_NE(box, 0u) << "no message box came up";
    // The box shows its text: dark glyphs on its light face.
    std::ptrdiff_t dark = 0;
    WaitUntil([&] {
        const std::vector<std::uint32_t> pixels = mHands->Grab(place);
        dark = std::count_if(pixels.begin(), pixels.end(),
            [](std::uint32_t p) { return ((p >> 16) & 0xFF) < 90 && ((p >> 8) & 0xFF) < 90 && (p & 0xFF) < 90; });
        return dark > 200;
    });
    mHands->Shoot(place, Shot("sampling-question"));
    EXPECT_GT(dark, 200);
    EXPECT_GT(place.Width(), 200);
    // Cancel, from the keyboard.
    mHands->Focus(box);
    mHands->Tap(XK_Escape);
    std::string said;
    EXPECT_TRUE(w->Ended(said, 60)) << said;
    EXPECT_NE(said.find("MessageBox \"HRV\": Online data would be discontinuous with the existing analysis region."),
        std::string::npos)
        << said;
    EXPECT_NE(said.find("continue sampling? -> 2"), std::string::npos) << said;
    EXPECT_NE(said.find("the online play cannot start"), std::string::npos) << said;
    EXPECT_EQ(("\n" + said).find("\nready\n"), std::string::npos) << said;
}

// A folder of the journey's home holding a copy of record 100 (its header and signals), where a
// window may save its session; with `samples`, a header that reads only the record's first samples.
fs::path SampleRecordIn(const std::string& name, long samples = 0)
{
    const fs::path folder = gHome->Path() / name;
    fs::create_directories(folder);
    for (const char* extension : { ".hea", ".dat" })
        fs::copy_file(fs::path(VX_SAMPLE_RECORD).replace_extension(extension),
            folder / (std::string("100") + extension), fs::copy_options::overwrite_existing);
    if (samples > 0) {
        // The signal lines without their checksums (of the whole record) and what follows them.
        std::ofstream header(folder / "100.hea", std::ios::trunc);
        header << "100 2 360 " << samples << "\n100.dat 212 200 11 1024 995\n100.dat 212 200 11 1024 1011\n";
    }
    return folder;
}

// The pixels of a plot drawn in colour (its points, bars or curve), not in the black and greys of
// its axes and grid.
long ColouredPixels(const std::vector<std::uint32_t>& plot)
{
    return std::count_if(plot.begin(), plot.end(), [](std::uint32_t p) {
        const int r = int(p >> 16 & 0xFF), g = int(p >> 8 & 0xFF), b = int(p & 0xFF);
        return std::max({ r, g, b }) - std::min({ r, g, b }) > 80;
    });
}

// HRV > Analyze while Sampling, then record 100 played online to its end: the report and the six
// views opened afterwards show the analysis of what was sampled. The report holds its tables (the
// grey bars of their headings; the page that says there are not enough beats has none), and each
// plot draws its points, bars or curve in colour over its black and grey axes.
TEST_F(Journey, AfterAnOnlinePlayTheReportAndTheSixViewsShowWhatWasSampled)
{
    const fs::path folder = SampleRecordIn("sampled");
    std::unique_ptr<Window> w;
    State s = Open(w, { "--run", "HRV|OnlineMode", "--play", "300" }, (folder / "100.hea").string());
    s = w->WaitFor(
        [](const State& st) { return st.status.find("online play finished") != std::string::npos; }, kPatient);
    ASSERT_NE(s.status.find("online play finished"), std::string::npos) << s.raw;
    ASSERT_GT(s.Beats(), 2000) << s.raw;
    // The view a command opens, once its page has drawn what the view sent it (`drawn` holds of
    // its pixels, and they have stopped changing).
    const auto shown = [&](const std::string& command, const std::string& name,
                           const std::function<bool(const std::vector<std::uint32_t>&)>& drawn) {
        SCOPED_TRACE(command);
        const State before = w->Ask();
        EXPECT_TRUE(w->Run(command));
        State st = w->WaitFor([&](const State& now) { return now.OpenedSince(before) != nullptr; });
        EXPECT_EQ(st.views.size(), before.views.size() + 1) << st.raw;
        if (!st.OpenedSince(before))
            return std::vector<std::uint32_t> {};
        Box place;
        WaitUntil([&] {
            st = w->Ask();
            const State::View* opened = st.OpenedSince(before);
            if (!opened)
                return false;
            place = opened->place;
            place.right = std::min(place.right, 1280);
            place.bottom = std::min(place.bottom, 800);
            return drawn(mHands->Grab(place));
        });
        const std::vector<std::uint32_t> pixels = mHands->GrabSteady(place);
        mHands->Shoot(place, Shot("sampled-" + name));
        return pixels;
    };
    const auto headingBars
        = [](const std::vector<std::uint32_t>& report) { return std::count(report.begin(), report.end(), 0xEDEDEDu); };
    const auto coloured = ColouredPixels;
    const std::vector<std::uint32_t> report
        = shown("HRV|Report", "report", [&](const auto& px) { return headingBars(px) > 4 * 300 * 20; });
    EXPECT_GT(headingBars(report), 4 * 300 * 20) << "the report's heading bars";
    for (const auto& [command, name] :
        std::vector<std::pair<std::string, std::string>> { { "HRV|AnalysisPlots|Tachogram", "tachogram" },
            { "HRV|AnalysisPlots|Spectrum", "spectrum" }, { "HRV|AnalysisPlots|RRHistogram", "rr-histogram" },
            { "HRV|AnalysisPlots|DeltaRRHistogram", "delta-rr-histogram" },
            { "HRV|AnalysisPlots|Poincare", "poincare" }, { "HRV|ClassifierView", "classifier" } }) {
        const std::vector<std::uint32_t> plot
            = shown(command, name, [&](const auto& px) { return coloured(px) > 500; });
        EXPECT_GT(coloured(plot), 500) << name;
    }
}

// HRV > Analyze while Sampling and the tachogram chosen from the menus, then five minutes of
// record 100 played into the window at 20 times real time (5 in the instrumented build), and the RR histogram chosen
// from the menus during the play: while the record is sampled both plots draw its intervals, the chart marks its beats,
// the summary counts them and gives the growing length, and the window's event loop answers pings throughout. Once the
// play has ended, HRV > Analyze of both records finds each sampled beat twice: the online analysis is the offline one.
TEST_F(Journey, WhileARecordIsSampledThePlotsTheChartAndTheSummaryFollowIt)
{
    // Its first five minutes, which a build with the address checker also plays in a minute or so.
    const fs::path folder = SampleRecordIn("following", 360 * 300);
    std::unique_ptr<Window> w;
    State s = Open(w, { "--run", "HRV|OnlineMode" }, (folder / "100.hea").string());
    const auto coloured = ColouredPixels;
    const auto onScreen = [](Box place) {
        place.right = std::min(place.right, 1280);
        place.bottom = std::min(place.bottom, 800);
        return place;
    };
    // The view a menu item opens, once it is shown: its place.
    const auto choose = [&](const std::string& item) {
        const State before = w->Ask();
        EXPECT_TRUE(ChooseNested(*w, item)) << item;
        const State st = w->WaitFor([&](const State& now) { return now.OpenedSince(before) != nullptr; });
        EXPECT_EQ(st.views.size(), before.views.size() + 1) << st.raw;
        const State::View* opened = st.OpenedSince(before);
        return opened ? onScreen(opened->place) : Box {};
    };
    const Box opened = choose("HRV|Analysis Plots|Tachogram");
    ASSERT_GT(opened.Width(), 100);
    // The plot opens over the main window's menu bar: it is moved aside, as a user moves it by its
    // title bar, so that the menus stay in reach.
    Box frame;
    ASSERT_NE(mHands->AwaitWindowTitled("HRV Tachogram View", frame, 20), 0u) << "no frame titled HRV Tachogram View";
    ASSERT_TRUE(mHands->MoveWindowTitled("HRV Tachogram View", 320, 200));
    const Box tachogram = onScreen({ 320, 200, 320 + opened.Width(), 200 + opened.Height() });
    Settle(*w);
    EXPECT_LT(coloured(mHands->Grab(tachogram)), 100) << "the tachogram shows intervals before any were sampled";

#ifdef VX_INSTRUMENTED
    // The instrumented window on a loaded machine of two cores takes its time over each step
    // below: a slower play keeps the record sampling until the last of them.
    constexpr int kSpeed = 5;
#else
    constexpr int kSpeed = 20;
#endif
    ASSERT_TRUE(w->Play(kSpeed));
    // Pings every 20 ms while the window is watched: the longest answer.
    double longest = 0;
    std::string phase = "sampling", longestIn;
    bool playing = true;
    const auto ping = [&] {
        const double took = w->Ping(playing);
        EXPECT_GE(took, 0) << "the window did not answer";
        if (took > longest)
            longestIn = phase;
        longest = std::max(longest, took);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    };
    // The chart marks beats and the summary counts them while the record is sampled.
    long beats = -1;
    for (int i = 0; i < 1500 && playing && beats < 60; ++i) {
        ping();
        if (i % 10 == 0)
            beats = w->Ask().Beats();
    }
    ASSERT_TRUE(playing) << "the play ended before 60 beats were counted";
    // Beats settle some seconds behind the newest data: the chart is zoomed out to show minutes.
    ASSERT_TRUE(w->Zoom("100:1"));
    phase = "zoomed out";
    s = w->Ask();
    EXPECT_GE(s.Beats(), 60) << s.raw;
    EXPECT_FALSE(s.marks.empty()) << "no beat marked on the chart while sampling\n" << s.raw;
    EXPECT_NE(s.status.find("Playing online"), std::string::npos) << s.raw;
    mHands->Shoot(s.chart, Shot("sampling-chart"));
    // The tachogram draws the intervals sampled so far (it draws again once a second).
    long tachogramInk = 0;
    for (int i = 0; i < 200 && playing && tachogramInk <= 500; ++i) {
        ping();
        if (i % 10 == 0)
            tachogramInk = coloured(mHands->Grab(tachogram));
    }
    EXPECT_GT(tachogramInk, 500) << "the tachogram shows no intervals while sampling";
    mHands->Shoot(tachogram, Shot("sampling-tachogram"));
    // An RR histogram opened during the play shows the analysis at once and then follows.
    const Box histogram = choose("HRV|Analysis Plots|RR Histogram");
    phase = "the histogram opened";
    long histogramInk = 0;
    for (int i = 0; i < 300 && playing && histogramInk <= 500; ++i) {
        ping();
        if (i % 10 == 0)
            histogramInk = coloured(mHands->Grab(histogram));
    }
    EXPECT_TRUE(playing) << "the play ended before the histogram was seen";
    EXPECT_GT(histogramInk, 500) << "the histogram opened while sampling shows no bars";
    mHands->Shoot(histogram, Shot("sampling-rr-histogram"));
    // The summary's length of the recording: it grows with the sampled record.
    const auto length = [](const State& st) {
        const std::size_t at = st.summary.find("channel(s), ");
        return at == std::string::npos ? -1.0 : std::atof(st.summary.c_str() + at + 12);
    };
    const State mid = w->Ask();
    ASSERT_TRUE(playing) << "the play ended before the summary's growth could be watched";
    const long counted = mid.Beats();
    for (int i = 0; i < 100 && playing; ++i) {
        ping();
    }
    // The window answered throughout: no ping waited for a held event loop. The 0.2 s target for
    // the loop's longest stall is measured by bench/online_play on an idle machine; here the bound
    // only catches a window that stops answering (a loaded test machine delays any answer).
#ifdef VX_INSTRUMENTED
    constexpr double kBound = 5.0; // the instrumented build runs several times slower
#else
    constexpr double kBound = 2.0;
#endif
    EXPECT_LE(longest, kBound) << "the window's event loop was held up " << longest << " s (" << longestIn << ")";
    s = w->WaitFor([&](const State& st) { return st.Beats() > counted && length(st) > length(mid); });
    EXPECT_GT(s.Beats(), counted) << "the summary's count stood still";
    EXPECT_GT(length(s), length(mid)) << "the summary's length stood still\n" << s.summary;

    s = w->WaitFor(
        [](const State& st) { return st.status.find("online play finished") != std::string::npos; }, kPatient * 2);
    ASSERT_NE(s.status.find("online play finished"), std::string::npos) << s.raw;
    // The sampled record is the recorded one again: HRV > Analyze of both, offline, finds each of
    // its beats twice, once in each record.
    s = w->WaitFor([](const State& st) { return st.Beats() > 300; });
    const long sampled = s.Beats();
    ASSERT_GT(sampled, 300) << s.raw;
    ASSERT_TRUE(mHands->MoveWindowTitled("HRV RR Histogram View", 320, 200)); // off the menu bar
    Choose(*w, "HRV|Analyze");
    s = w->WaitFor([&](const State& st) { return st.Beats() == 2 * sampled; }, kPatient * 2);
    EXPECT_EQ(s.Beats(), 2 * sampled) << s.raw;
}

// The summary above the chart grows with what it says (the analysis, its left-out intervals, a
// calculated channel, a selection): the chart moves down so that its last line stays in sight, in
// the default window.
TEST_F(Journey, TheSummarysLastLineLiesAboveTheChart)
{
    std::unique_ptr<Window> w;
    State s = Open(w,
        { "--run", "HRV|Analyse", "--run", "Channel|Add Calculation|HRV Calculation", "--dialog", "click=1", "--run",
            "Channel|Add Calculation|HRV Calculation", "--dialog", "click=1", "--run", "HRV|Analyse" });
    s = w->WaitFor([](const State& st) { return st.Beats() > 0 && !st.strips.empty(); });
    ASSERT_FALSE(s.strips.empty()) << s.raw;
    const int y = s.strips[0].MidY();
    mHands->Drag(s.plot.left + 100, y, s.plot.left + 300, y);
    s = w->WaitFor([](const State& st) { return st.summary.find("Selection: ") != std::string::npos; });
    ASSERT_NE(s.summary.find("Selection: "), std::string::npos) << s.raw;
    ASSERT_FALSE(s.summaryText.Empty()) << s.raw;
    EXPECT_NE(s.summary.find("HRV Calculation 2"), std::string::npos) << s.summary;
    EXPECT_LE(s.summaryText.bottom, s.chart.top) << s.raw;
    // The client area begins 12 pixels above the text; the chart used to begin 150 below that.
    EXPECT_GT(s.summaryText.bottom, s.summaryText.top - 12 + 150) << "the summary outgrew the chart's first place";
    mHands->Shoot({ s.chart.left, s.summaryText.top - 12, s.chart.right, s.chart.top + 60 }, Shot("summary"));
    // Whole strips are still shown under it, and nothing of the chart is left drawn between the
    // summary and the chart's place.
    EXPECT_GT(s.chart.Height(), 150) << s.raw;
    Settle(*w);
    const std::vector<std::uint32_t> gap
        = mHands->Grab({ s.chart.left, s.summaryText.bottom + 1, s.chart.right, s.chart.top });
    EXPECT_EQ(std::count(gap.begin(), gap.end(), 0xFFFFFFu), static_cast<long>(gap.size()));
}

// A beat deleted by hand, then a new RR minimum in HRV Settings: the beats are detected again, so
// the desktop asks before the edit goes, naming it; Cancel keeps the edit and the settings.
TEST_F(Journey, ASettingThatDetectsTheBeatsAgainAsksBeforeTheBeatEditsGo)
{
    std::unique_ptr<Window> w;
    // The question's text comes back among the diagnostic lines, which --verbose puts beside the
    // answers to the requests.
    State s = Open(w, { "--run", "HRV|Analyse", "--verbose" });
    s = w->WaitFor([](const State& st) { return st.Beats() == 2273 && st.marks.size() > 3; });
    ASSERT_EQ(s.Beats(), 2273) << s.raw;
    // One beat selected and deleted.
    const int x = s.marks[2], y = s.strips[0].MidY();
    mHands->Drag(x - 3, y, x + 3, y);
    s = w->WaitFor([](const State& st) { return !st.selection.Empty(); });
    Choose(*w, "HRV|Delete Beat Marker");
    s = w->WaitFor([](const State& st) { return st.Beats() == 2272; }, kPatient);
    ASSERT_EQ(s.Beats(), 2272) << s.raw;

    // RR Interval from 800 to 700 ms, then OK.
    Choose(*w, "HRV|Settings");
    Box dialog;
    const ::Window settings = mHands->AwaitWindowTitled("HRV Settings", dialog, kPatient);
    ASSERT_NE(settings, 0u) << "the settings dialog did not come up";
    mHands->Focus(settings);
    mHands->Click(dialog.left + 170, dialog.top + 320);
    mHands->Tap(XK_End);
    for (int i = 0; i < 6; ++i)
        mHands->Tap(XK_BackSpace);
    mHands->Type("700");
    mHands->Click(dialog.left + 583, dialog.top + 388);

    Box box;
    const ::Window question = mHands->AwaitWindowTitled("HRV", box, kPatient);
    ASSERT_NE(question, 0u) << "no question came up";
    mHands->GrabSteady(box);
    mHands->Shoot(box, Shot("beat-edits-question"));
    mHands->Focus(question);
    mHands->Tap(XK_Escape); // Cancel
    s = w->WaitFor([](const State& st) { return st.raw.find("-> 2") != std::string::npos; }, kPatient);
    EXPECT_NE(s.raw.find("MessageBox \"HRV\": The changed settings detect the beats again: 1 beat edit made by hand"),
        std::string::npos)
        << s.raw;
    s = w->Ask();
    EXPECT_EQ(s.Beats(), 2272) << "the deleted beat stays deleted\n" << s.raw;
}

// The dark pixels (a glyph's, black or near it) in a box of the screen.
int DarkPixels(const std::vector<std::uint32_t>& pixels)
{
    return static_cast<int>(std::count_if(pixels.begin(), pixels.end(),
        [](std::uint32_t p) { return ((p >> 16) & 0xFF) < 80 && ((p >> 8) & 0xFF) < 80 && (p & 0xFF) < 80; }));
}

// The rows of a box of the screen that hold anything but white, as runs (first row, rows).
std::vector<std::pair<int, int>> InkedRuns(const std::vector<std::uint32_t>& pixels, const Box& box)
{
    std::vector<std::pair<int, int>> runs;
    for (int y = 0; y < box.Height(); ++y) {
        bool inked = false;
        for (int x = 0; x < box.Width() && !inked; ++x)
            inked = pixels[static_cast<std::size_t>(y * box.Width() + x)] != 0xFFFFFFu;
        if (!inked)
            continue;
        if (!runs.empty() && runs.back().first + runs.back().second == y)
            ++runs.back().second;
        else
            runs.push_back({ y, 1 });
    }
    return runs;
}

// The most frequent coloured pixel (not white, black or grey) of a box: a trace's colour.
std::uint32_t TraceColour(const std::vector<std::uint32_t>& pixels)
{
    std::map<std::uint32_t, int> seen;
    for (std::uint32_t p : pixels) {
        const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
        if (std::max({ r, g, b }) - std::min({ r, g, b }) > 60)
            ++seen[p];
    }
    std::uint32_t best = 0;
    int most = 0;
    for (const auto& [colour, count] : seen)
        if (count > most)
            best = colour, most = count;
    return best;
}

// Three strips (the two leads and a calculated channel), the calculation added by hand before the
// analysis: its strip shows its values as soon as the analysis is made, the axis labels of the
// short strips stay apart, and the calculated strip keeps its colour after the session is saved
// and opened again (where the detector's channels come before the calculated one).
TEST_F(Journey, ThreeStripsKeepTheirLabelsApartAndTheirColoursInASavedSession)
{
    const fs::path folder = gHome->Path() / "three";
    fs::create_directories(folder);
    for (const char* file : { "100.hea", "100.dat" })
        fs::copy_file(
            fs::path(VX_SAMPLE_RECORD).parent_path() / file, folder / file, fs::copy_options::overwrite_existing);
    fs::remove(folder / "100.hea.varnex-session");
    const std::string record = (folder / "100.hea").string();
    std::uint32_t colours[2] = {};
    for (int round = 0; round < 2; ++round) {
        std::unique_ptr<Window> w;
        State s = Open(w, {}, record);
        if (round == 0) {
            // Channel > Add Calculation > HRV Calculation, OK in its dialog, then HRV > Analyze.
            ASSERT_TRUE(ChooseNested(*w, "Channel|Add Calculation|HRV Calculation")) << w->Ask().raw;
            s = w->WaitFor(
                [](const State& st) { return st.dialogTitle == "HRV Calculations" && st.controls.count(1); });
            ASSERT_EQ(s.dialogTitle, "HRV Calculations") << s.raw;
            const Box ok = s.controls[1].place;
            mHands->Click(ok.MidX(), ok.MidY());
            s = w->WaitFor([](const State& st) { return st.strips.size() == 3 && st.dialogTitle.empty(); });
            ASSERT_EQ(s.strips.size(), 3u) << s.raw;
            EXPECT_EQ(s.Beats(), -1) << "analysed before the calculation was added\n" << s.raw;
            Choose(*w, "HRV|Analyze");
        }
        // The session opened again shows the kept beats, and the summary counts them, as it does
        // once analysed.
        s = w->WaitFor(
            [](const State& st) { return st.strips.size() == 3 && !st.marks.empty() && st.Beats() > 0; }, 60);
        ASSERT_EQ(s.strips.size(), 3u) << s.raw;
        ASSERT_FALSE(s.marks.empty()) << s.raw;
        EXPECT_GT(s.Beats(), 0) << "round " << round << "\n" << s.raw;
        Settle(*w);
        s = w->Ask();
        mHands->Shoot(s.chart, Shot("three-strips-" + std::to_string(round)));
        // Every beat's disc is drawn at the top of both leads' strips.
        for (int strip = 0; strip < 2; ++strip) {
            std::size_t discs = 0;
            for (int x : s.marks)
                discs += DarkPixels(mHands->Grab({ x - 4, s.strips[strip].top, x + 5, s.strips[strip].top + 8 })) > 0;
            EXPECT_EQ(discs, s.marks.size()) << "beat discs missing on strip " << strip << " in round " << round;
        }
        // Each strip's scale, left of its ticks: its labels are runs of rows apart from each other.
        for (int strip = 0; strip < 3; ++strip) {
            const Box scale { s.chart.left, s.strips[strip].top, s.plot.left - 9, s.strips[strip].bottom };
            const auto runs = InkedRuns(mHands->Grab(scale), scale);
            EXPECT_GE(runs.size(), 2u) << "strip " << strip;
            for (std::size_t i = 0; i < runs.size(); ++i) {
                EXPECT_LE(runs[i].second, 16) << "labels touch on strip " << strip << " at row " << runs[i].first;
                if (i > 0) {
                    EXPECT_GE(runs[i].first - (runs[i - 1].first + runs[i - 1].second), 2) << "strip " << strip;
                }
            }
        }
        const Box calculated { s.plot.left + 1, s.strips[2].top + 1, s.plot.right - 1, s.strips[2].bottom - 1 };
        colours[round] = TraceColour(mHands->Grab(calculated));
        EXPECT_NE(colours[round], 0u) << "no trace on the calculated strip in round " << round;
        if (round == 0) {
            mHands->Key(XK_Control_L, true);
            mHands->Tap(XK_s);
            mHands->Key(XK_Control_L, false);
            s = w->WaitFor([](const State& st) { return st.status.find("The session is saved") != std::string::npos; });
            ASSERT_NE(s.status.find("The session is saved"), std::string::npos) << s.raw;
        }
    }
    char shown[2][8];
    std::snprintf(shown[0], sizeof shown[0], "%06X", colours[0]);
    std::snprintf(shown[1], sizeof shown[1], "%06X", colours[1]);
    EXPECT_EQ(colours[1], colours[0]) << "the calculated strip was #" << shown[0] << ", is #" << shown[1];
}

// Controls of the HRV dialogs, by their ids.
constexpr int kChannel = 100, kPreset = 110, kAdvanced = 111, kMeasure = 170, kPeakSpin = 504, kPeakHeight = 505;

// HRV Settings, the Custom preset and its Advanced... dialog, as a user goes there: the lists'
// boxes carry no arrows beside them, the buttons beside "Minimum peak height" carry theirs, and
// Cancel in both dialogs changes nothing and says so: it is not reported as done.
TEST_F(Journey, TheDetectorSettingsLookWholeAndCancelIsNotReportedAsDone)
{
    std::unique_ptr<Window> w;
    State s = Open(w, { "--run", "HRV|Analyse" });
    s = w->WaitFor([](const State& st) { return st.Beats() == 2273; });
    Choose(*w, "HRV|Settings");
    Box place;
    const ::Window settings = mHands->AwaitWindowTitled("HRV Settings", place, kPatient);
    ASSERT_NE(settings, 0u) << "the settings dialog did not come up";
    mHands->Focus(settings);
    s = w->WaitFor([](const State& st) { return st.controls.count(kPreset) > 0; });
    ASSERT_EQ(s.dialogTitle, "HRV Settings") << s.raw;
    // The lists' boxes: nothing drawn just right of them (the inert arrows of a scroll bar were).
    Settle(*w);
    for (int id : { kChannel, kPreset }) {
        const Box box = s.controls[id].place;
        EXPECT_EQ(DarkPixels(mHands->Grab({ box.right + 1, box.top, box.right + 18, box.bottom })), 0)
            << "something beside list " << id;
    }
    mHands->Shoot(s.dialog, Shot("settings-dialog"));

    // The Custom preset, the list's last: Tab to the list, then the down arrow to its end.
    for (int i = 0; i < 20 && s.focus != kPreset; ++i) {
        mHands->Tap(XK_Tab);
        s = w->Ask();
    }
    ASSERT_EQ(s.focus, kPreset) << s.raw;
    for (int i = 0; i < 9; ++i)
        mHands->Tap(XK_Down);
    s = w->WaitFor(
        [](const State& st) { return st.controls.count(kPreset) && st.controls.at(kPreset).words == "Custom"; });
    ASSERT_EQ(s.controls[kPreset].words, "Custom") << s.raw;
    const Box advanced = s.controls[kAdvanced].place;
    mHands->Click(advanced.MidX(), advanced.MidY());
    const ::Window detector = mHands->AwaitWindowTitled("HRV Detector Settings", place, kPatient);
    ASSERT_NE(detector, 0u) << "the detector settings did not come up";
    mHands->Focus(detector);
    s = w->WaitFor([](const State& st) { return st.controls.count(kPeakSpin) > 0; });
    ASSERT_EQ(s.dialogTitle, "HRV Detector Settings") << s.raw;
    Settle(*w);
    // Each half of the up-down carries its arrow: dark pixels in both, more of them towards the
    // base of each triangle (the upper half's bottom, the lower half's top).
    const Box spin = s.controls[kPeakSpin].place;
    ASSERT_FALSE(spin.Empty()) << s.raw;
    const int half = spin.Height() / 2;
    const Box up { spin.left + 1, spin.top + 1, spin.right - 1, spin.top + half };
    const Box down { spin.left + 1, spin.top + half, spin.right - 1, spin.bottom - 1 };
    EXPECT_GT(DarkPixels(mHands->Grab(up)), 2) << "no arrow on the upper button";
    EXPECT_GT(DarkPixels(mHands->Grab(down)), 2) << "no arrow on the lower button";
    const Box field = s.controls[kPeakHeight].place;
    mHands->Shoot({ field.left - 8, field.top - 8, spin.right + 8, spin.bottom + 8 }, Shot("peak-height-spin"));
    mHands->Shoot(s.dialog, Shot("detector-dialog"));
    // A click on the upper arrow steps the height up.
    const std::string before = s.controls[kPeakHeight].words;
    mHands->Click(up.MidX(), up.MidY());
    s = w->WaitFor(
        [&](const State& st) { return st.controls.count(kPeakHeight) && st.controls.at(kPeakHeight).words != before; });
    EXPECT_GT(std::atof(s.controls[kPeakHeight].words.c_str()), std::atof(before.c_str())) << s.raw;

    // Cancel in both: the command is reported as cancelled, with nothing changed.
    mHands->Tap(XK_Escape);
    ASSERT_TRUE(mHands->FocusWindowTitled("HRV Settings", kPatient));
    mHands->Tap(XK_Escape);
    s = w->WaitFor(
        [](const State& st) { return st.status.rfind("Ready.", 0) == 0 && st.dialogTitle.empty(); }, kPatient);
    EXPECT_EQ(s.status, "Ready. HRV > Settings cancelled: nothing changed.") << s.raw;
    EXPECT_NE(s.summary.find("HRV > Settings: cancelled"), std::string::npos) << s.summary;
    EXPECT_EQ(s.summary.find("HRV > Settings: done"), std::string::npos) << s.summary;
    EXPECT_EQ(s.Beats(), 2273) << s.raw;
    mHands->Shoot({ s.chart.left, s.chart.top - 150, s.chart.right, s.chart.top }, Shot("settings-cancelled"));
}

// The drop-down lists of HRV Settings (Channel, Preset) and HRV Calculations (HRV Parameter), as a
// user works them: a click opens the list, which stays open once the button is let go, and the
// arrow keys and Return choose in it; F4 opens it from the keyboard, and Escape closes it without
// closing the dialog.
TEST_F(Journey, TheDialogsDropDownListsOpenByMouseAndKeyboard)
{
    std::unique_ptr<Window> w;
    State s = Open(w, { "--run", "HRV|Analyse" });
    s = w->WaitFor([](const State& st) { return st.Beats() > 0; });
    // A click on the list's box: the list shows under it, beside no other popup, and stays.
    const auto openByClick = [&](const Box& box) {
        mHands->Click(box.MidX(), box.MidY());
        Box list;
        const auto shown = [&] {
            list = {};
            for (const auto& [window, place] : mHands->Popups())
                if (place.top >= box.bottom - 2 && place.top <= box.bottom + 30 && place.Height() > 10)
                    list = place;
            return !list.Empty();
        };
        // Once the window has taken the button's release too, the list is still there.
        if (WaitUntil(shown)) {
            w->Ask();
            shown();
        }
        return list;
    };
    const auto listShown = [&](const Box& box) {
        for (const auto& [window, place] : mHands->Popups())
            if (place.top >= box.bottom - 2 && place.top <= box.bottom + 30 && place.Height() > 10)
                return true;
        return false;
    };

    Choose(*w, "HRV|Settings");
    Box place;
    const ::Window settings = mHands->AwaitWindowTitled("HRV Settings", place, kPatient);
    ASSERT_NE(settings, 0u) << "the settings dialog did not come up";
    mHands->Focus(settings);
    s = w->WaitFor([](const State& st) { return st.controls.count(kPreset) > 0; });
    ASSERT_EQ(s.dialogTitle, "HRV Settings") << s.raw;
    const Box channel = s.controls[kChannel].place, preset = s.controls[kPreset].place;
    const Box list = openByClick(channel);
    ASSERT_FALSE(list.Empty()) << "the Channel list did not stay open after a click";
    mHands->Shoot({ place.left, place.top, place.right, std::max(place.bottom, list.bottom) }, Shot("channel-list"));
    mHands->Tap(XK_Escape);
    EXPECT_TRUE(WaitUntil([&] { return !listShown(channel); })) << "Escape left the Channel list open";
    s = w->Ask();
    ASSERT_EQ(s.dialogTitle, "HRV Settings") << "Escape in the list closed the dialog\n" << s.raw;

    // The Preset list by mouse: the down arrow and Return choose the next preset.
    const std::string before = s.controls[kPreset].words;
    ASSERT_FALSE(openByClick(preset).Empty()) << "the Preset list did not stay open after a click";
    mHands->Tap(XK_Down);
    mHands->Tap(XK_Down);
    mHands->Tap(XK_Return);
    s = w->WaitFor(
        [&](const State& st) { return st.controls.count(kPreset) && st.controls.at(kPreset).words != before; });
    EXPECT_NE(s.controls[kPreset].words, before) << s.raw;
    // F4 opens it from the keyboard; Escape closes it and keeps the choice.
    const std::string chosen = s.controls[kPreset].words;
    ASSERT_EQ(s.focus, kPreset) << s.raw;
    mHands->Tap(XK_F4);
    EXPECT_TRUE(WaitUntil([&] { return listShown(preset); })) << "F4 opened no list";
    mHands->Tap(XK_Escape);
    EXPECT_TRUE(WaitUntil([&] { return !listShown(preset); })) << "Escape left the Preset list open";
    s = w->Ask();
    EXPECT_EQ(s.controls[kPreset].words, chosen) << s.raw;
    mHands->Tap(XK_Escape); // Cancel
    s = w->WaitFor([](const State& st) { return st.dialogTitle.empty(); });

    // HRV Calculations: no arrows beside the HRV Parameter list, which opens by a click.
    ASSERT_TRUE(ChooseNested(*w, "Channel|Add Calculation|HRV Calculation")) << w->Ask().raw;
    s = w->WaitFor([](const State& st) { return st.dialogTitle == "HRV Calculations" && st.controls.count(kMeasure); });
    ASSERT_EQ(s.dialogTitle, "HRV Calculations") << s.raw;
    Settle(*w);
    const Box measure = s.controls[kMeasure].place;
    EXPECT_EQ(DarkPixels(mHands->Grab({ measure.right + 1, measure.top, measure.right + 18, measure.bottom })), 0)
        << "something beside the HRV Parameter list";
    const std::string first = s.controls[kMeasure].words;
    const Box measures = openByClick(measure);
    ASSERT_FALSE(measures.Empty()) << "the HRV Parameter list did not stay open after a click";
    mHands->Shoot({ s.dialog.left, s.dialog.top, s.dialog.right, std::max(s.dialog.bottom, measures.bottom) },
        Shot("measure-list"));
    mHands->Tap(XK_Down);
    mHands->Tap(XK_Down);
    mHands->Tap(XK_Return);
    s = w->WaitFor(
        [&](const State& st) { return st.controls.count(kMeasure) && st.controls.at(kMeasure).words != first; });
    EXPECT_NE(s.controls[kMeasure].words, first) << s.raw;
    mHands->Tap(XK_Escape); // Cancel
}

// F1 in HRV Settings shows the dialog's help topic: its page is written where the desktop's browser
// is handed it.
TEST_F(Journey, F1InHRVSettingsShowsItsHelpPage)
{
    const fs::path pages = gHome->Path() / "varnex-help";
    fs::remove_all(pages);
    std::unique_ptr<Window> w;
    ASSERT_NO_FATAL_FAILURE(PressF1InSettings(w));
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    std::vector<fs::path> written;
    while (written.empty() && Clock::now() < deadline) {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(pages, error))
            if (entry.path().extension() == ".html")
                written.push_back(entry.path());
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(written.size(), 1u) << "F1 wrote no help page";
    std::ifstream in(written.front());
    const std::string page { std::istreambuf_iterator<char>(in), {} };
    EXPECT_NE(page.find("<html"), std::string::npos) << page.substr(0, 200);
    // The dialog stays open for the user after the help.
    Box still;
    EXPECT_NE(mHands->AwaitWindowTitled("HRV Settings", still, kPatient), 0u);
    mHands->Shoot(still, Shot("settings-after-f1"));
    // Closed, with a box about the browser first when none could show the page.
    for (int i = 0; i < 2 && mHands->AwaitWindowTitled("HRV Settings", still, 1); ++i)
        mHands->EscapeFromFocused();
}

// In the question on closing ("Save the changes to 100 before closing?"), each Tab moves a ring
// a user can see from one button to the next.
TEST_F(Journey, TabInTheQuestionOnClosingRingsTheButtonItMovesTo)
{
    std::unique_ptr<Window> w;
    State s = Open(w, { "--run", "HRV|Analyse" });
    s = w->WaitFor([](const State& st) { return st.Beats() == 2273; });
    ASSERT_EQ(s.Beats(), 2273) << s.raw;
    Choose(*w, "File|Close"); // the analysis is unsaved: the window asks
    Box question;
    const ::Window prompt = mHands->AwaitWindowTitled("Varnex", question, kPatient);
    ASSERT_NE(prompt, 0u) << "no question on closing";
    mHands->Focus(prompt);
    s = w->WaitFor([](const State& st) { return st.controls.size() >= 3; });
    ASSERT_GE(s.controls.size(), 3u) << s.raw;
    // The buttons that show the dotted focus ring, four pixels inside their edge: its top row
    // is dark every other pixel, where a button's face is plain.
    const auto ringed = [&] {
        std::vector<int> ids;
        mHands->GrabSteady(question);
        for (const auto& [id, control] : s.controls) {
            if (control.kind != "Button")
                continue;
            const Box& b = control.place;
            const int dark = DarkPixels(mHands->Grab({ b.left + 6, b.top + 4, b.right - 6, b.top + 5 }));
            if (dark > (b.Width() - 12) / 3)
                ids.push_back(id);
        }
        return ids;
    };
    // Save, the default button, has the keyboard first.
    std::vector<int> ids = ringed();
    EXPECT_EQ(ids, std::vector<int> { 6 }) << s.raw;
    std::set<int> visited;
    for (int tab = 1; tab <= 3; ++tab) {
        mHands->Tap(XK_Tab);
        ids = ringed();
        mHands->Shoot(question, Shot("question-tab-" + std::to_string(tab)));
        ASSERT_EQ(ids.size(), 1u) << "after Tab " << tab << ", buttons ringed: " << ids.size() << "\n" << s.raw;
        visited.insert(ids[0]);
    }
    EXPECT_EQ(visited, (std::set<int> { 6, 7, 2 })) << "Tab did not move the ring over the three buttons";
    mHands->Tap(XK_Escape); // Cancel
}

// The warning icon's pixels in a box: the yellow of the theme's warning sign.
int WarningPixels(const std::vector<std::uint32_t>& pixels)
{
    return static_cast<int>(std::count_if(pixels.begin(), pixels.end(), [](std::uint32_t p) {
        const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
        return r > 200 && g > 120 && g < 235 && b < 110;
    }));
}

// F1 hands the help page to the desktop's opener without waiting for it: the window goes on
// answering while a slow opener works, and when it fails the box about the browser comes, with
// its warning sign, every time F1 is pressed, however long the opener took to fail.
TEST_F(Journey, F1sOpenerIsAwaitedOffTheWindowsThread)
{
    // An opener that takes longer than a browser's start and then finds no browser, first on the
    // window's PATH.
    const fs::path bin = gHome->Path() / "bin";
    fs::create_directories(bin);
    const fs::path started = gHome->Path() / "opener-started";
    fs::remove(started);
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\n: > '" << started.string() << "'\nsleep 6\nexit 3\n";
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    std::unique_ptr<Window> w;
    ASSERT_NO_FATAL_FAILURE(PressF1InSettings(w));
    for (int time = 1; time <= 2; ++time) {
        SCOPED_TRACE("F1 pressed " + std::to_string(time) + " times");
        if (time == 2) {
            fs::remove(started);
            ASSERT_TRUE(mHands->FocusWindowTitled("HRV Settings", kPatient)) << "the settings went";
            mHands->Tap(XK_F1);
        }
        // While the opener sleeps, the window answers at once, again and again.
        ASSERT_TRUE(WaitUntil([&] { return fs::exists(started); })) << "F1 started no opener";
        for (int i = 0; i < 5; ++i) {
            const auto asked = Clock::now();
            const State s = w->Ask();
            EXPECT_FALSE(s.chart.Empty()) << s.raw;
            EXPECT_LT(Clock::now() - asked, std::chrono::milliseconds(1000)) << "the window froze for the opener";
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        Box box;
        const ::Window said = mHands->AwaitWindowTitled("Help", box, kPatient);
        ASSERT_NE(said, 0u) << "no box when the opener failed";
        // A loaded machine may show the box a while before it has drawn its sign.
        std::vector<std::uint32_t> shown;
        WaitUntil([&] {
            shown = mHands->GrabSteady(box);
            return WarningPixels(shown) > 100;
        });
        EXPECT_GT(WarningPixels(shown), 100) << "the box shows no warning sign";
        mHands->Shoot(box, Shot("help-no-browser-" + std::to_string(time)));
        mHands->Focus(said);
        mHands->Tap(XK_Return);
        Box gone;
        EXPECT_TRUE(WaitUntil([&] { return mHands->AwaitWindowTitled("Help", gone, 1) == 0; })) << "the box stayed";
    }
    fs::remove(bin / "xdg-open");
    Box place;
    for (int i = 0; i < 2 && mHands->AwaitWindowTitled("HRV Settings", place, 2); ++i) {
        mHands->FocusWindowTitled("HRV Settings", 2);
        mHands->EscapeFromFocused();
    }
}

// F1 whose opener runs a browser itself, which shows its window and keeps the opener from ending:
// the page counts as shown once the browser's window is up, and no box comes, not even when the
// browser then ends with a failure (a browser that stands in: another varnex window).
TEST_F(Journey, F1sOpenerThatRunsTheBrowserItselfSaysNothingOnceItsWindowShows)
{
    const fs::path bin = gHome->Path() / "bin";
    fs::create_directories(bin);
    const fs::path browserPid = gHome->Path() / "browser-pid";
    fs::remove(browserPid);
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\n"
                                    << VX_VARNEX << " open " << VX_SAMPLE_RECORD << " &\necho $! > '"
                                    << browserPid.string() << "'\nwait $!\nexit 5\n";
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    std::unique_ptr<Window> w;
    ASSERT_NO_FATAL_FAILURE(PressF1InSettings(w));
    long browser = 0;
    ASSERT_TRUE(WaitUntil([&] {
        std::ifstream in(browserPid);
        return static_cast<bool>(in >> browser) && browser > 0;
    })) << "F1 started no opener";
    ASSERT_TRUE(WaitUntil([&] { return mHands->ShowsWindowOf(browser); }, std::chrono::seconds(60)))
        << "the browser's window did not come";
    // The window is seen within a look or two; then the browser ends badly.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ::kill(static_cast<pid_t>(browser), SIGKILL);
    Box box;
    EXPECT_EQ(mHands->AwaitWindowTitled("Help", box, 4), 0u) << "a box said no browser opened the page";
    fs::remove(bin / "xdg-open");
    Box place;
    for (int i = 0; i < 2 && mHands->AwaitWindowTitled("HRV Settings", place, 2); ++i) {
        mHands->FocusWindowTitled("HRV Settings", 2);
        mHands->EscapeFromFocused();
    }
}

// While a long analysis runs on the window's own thread, the status line shows the busy state and
// the pointer over the window is the wait cursor: both are on the screen, read from this thread,
// before the analysis ends.
TEST_F(Journey, TheStatusLineAndTheCursorShowTheBusyStateWhileALongAnalysisRuns)
{
    // Eight hours: record 100 sixteen times over.
    const fs::path folder = gHome->Path() / "long";
    fs::create_directories(folder);
    {
        std::ifstream one(fs::path(VX_SAMPLE_RECORD).replace_extension(".dat"), std::ios::binary);
        const std::string samples { std::istreambuf_iterator<char>(one), {} };
        ASSERT_EQ(samples.size(), 650000u * 3);
        std::ofstream data(folder / "long.dat", std::ios::binary);
        for (int i = 0; i < 16; ++i)
            data << samples;
        std::ofstream(folder / "long.hea") << "long 2 360 " << 650000 * 16
                                           << "\nlong.dat 212 200 11 1024 995\n"
                                              "long.dat 212 200 11 1024 1011\n";
    }
    std::unique_ptr<Window> w;
    State s = Open(w, {}, (folder / "long.hea").string());
    ASSERT_FALSE(s.chart.Empty()) << s.raw;
    // The status line runs along the frame's foot, under the chart.
    const Box status { s.chart.left, s.chart.bottom, s.chart.right, s.chart.bottom + 24 };
    const Box summary { s.chart.left + 200, s.chart.top - 60, s.chart.left + 201, s.chart.top - 59 };
    const auto cursor = [this] { return mHands->CursorImage(); };
    mHands->Move(summary.left, summary.top);
    Settle(*w);
    const std::vector<std::uint32_t> before = mHands->Grab(status);
    const std::vector<unsigned long> arrow = cursor();
    ASSERT_FALSE(arrow.empty()) << "no cursor image from the display";

    Choose(*w, "HRV|Analyze");
    mHands->Move(summary.left, summary.top);
    std::atomic<bool> ended = false;
    State after;
    std::thread asker([&] {
        after = w->WaitFor([](const State& st) { return st.Beats() > 0 && st.status.rfind("Ready.", 0) == 0; }, 90);
        ended = true;
    });
    std::vector<std::vector<std::uint32_t>> statuses;
    std::vector<unsigned long> waitCursor;
    while (!ended) {
        statuses.push_back(mHands->Grab(status));
        if (const std::vector<unsigned long> shown = cursor(); waitCursor.empty() && shown != arrow)
            waitCursor = shown;
        if (statuses.size() == 20)
            mHands->Shoot({ s.chart.left, s.chart.top - 150, s.chart.right, status.bottom }, Shot("busy"));
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    asker.join();
    ASSERT_GT(after.Beats(), 0) << after.raw;
    mHands->Move(summary.left, summary.top + 1);
    Settle(*w);
    const std::vector<std::uint32_t> done = mHands->Grab(status);
    EXPECT_NE(done, before) << "the status line says how the analysis ended";
    EXPECT_TRUE(std::any_of(statuses.begin(), statuses.end(),
        [&](const std::vector<std::uint32_t>& shown) { return shown != before && shown != done; }))
        << "the status line never showed the busy state in " << statuses.size() << " looks";
    ASSERT_FALSE(waitCursor.empty()) << "the pointer never showed the wait cursor";
    EXPECT_NE(cursor(), waitCursor) << "the wait cursor goes once the analysis has ended";
}

// File > Open shows a second record in a new window of the same process, clear of the first; the
// Window menu lists both and brings the one chosen forward, and closing one leaves the other
// answering the user.
TEST_F(Journey, FileOpenShowsASecondWindowThatTheWindowMenuBringsForward)
{
    // A copy of record 100 and a second, shorter record beside it, where the chooser starts.
    const fs::path folder = gHome->Path() / "two";
    fs::create_directories(folder);
    for (const char* file : { "100.hea", "100.dat" })
        fs::copy_file(
            fs::path(VX_SAMPLE_RECORD).parent_path() / file, folder / file, fs::copy_options::overwrite_existing);
    {
        constexpr int kSamples = 360 * 120;
        std::ofstream header(folder / "wave.hea");
        header << "wave 1 360 " << kSamples << "\nwave.dat 16 200 12 0 0 0 0 ECG\n";
        std::vector<std::int16_t> samples(kSamples);
        for (int i = 0; i < kSamples; ++i)
            samples[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(i % 288 < 8 ? 300 : 0);
        std::ofstream data(folder / "wave.dat", std::ios::binary);
        data.write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size() * 2));
    }
    std::unique_ptr<Window> w;
    const State first = Open(w, {}, (folder / "100.hea").string());
    ASSERT_FALSE(first.chart.Empty()) << first.raw;

    // File > Open, and the record's path typed into the chooser as a user types it.
    Choose(*w, "File|Open");
    ASSERT_TRUE(mHands->FocusWindowTitled("Open Recording", kPatient)) << "no file chooser";
    Box chooser;
    mHands->AwaitWindowTitled("Open Recording", chooser, 0);
    mHands->GrabSteady(chooser);
    mHands->Key(XK_Control_L, true);
    mHands->Tap(XK_l);
    mHands->Key(XK_Control_L, false);
    mHands->GrabSteady(chooser); // the location's entry shown
    mHands->Type((folder / "wave.hea").string());
    mHands->GrabSteady(chooser); // the path shown in it
    mHands->Tap(XK_Return);
    auto windows = w->WaitForWindows([](const auto& all) { return all.size() == 2; }, kPatient);
    if (windows.size() != 2)
        mHands->Shoot({ 0, 0, 1280, 800 }, Shot("no-second-window"));
    ASSERT_EQ(windows.size(), 2u) << "no second window";
    EXPECT_EQ(windows[0].title, "100 - Varnex");
    EXPECT_EQ(windows[1].title, "wave - Varnex");
    windows = w->WaitForWindows([](const auto& all) { return all.size() == 2 && all[1].active; });
    EXPECT_TRUE(windows[1].active) << "the new window is in front";
    // It does not cover the first exactly: lower and to the right by about a title bar.
    EXPECT_GT(windows[1].place.left, windows[0].place.left);
    EXPECT_GT(windows[1].place.top, windows[0].place.top);
    EXPECT_LE(windows[1].place.top - windows[0].place.top, 60);
    // The screen from its corner to past the second window: both windows, menus and all.
    const Box both { 0, 0, windows[1].place.right + 8, windows[1].place.bottom + 8 };
    Settle(*w);
    mHands->Shoot(both, Shot("two-windows"));

    // The second window's Window menu lists both, its own checked; the first comes forward.
    w->About(2);
    State second = w->Ask();
    ASSERT_TRUE(second.Menu("Window")) << second.raw;
    ASSERT_TRUE(ChooseNested(*w, "Window|1 100"));
    windows = w->WaitForWindows([](const auto& all) { return all.size() == 2 && all[0].active; });
    EXPECT_TRUE(windows[0].active) << "Window > 1 did not bring the first window forward";
    w->About(1);
    const State front = w->Ask();
    // The first window's chart is on the screen again where the second covered it: the pixels
    // there are what a full repaint of the first chart draws.
    Settle(*w);
    mHands->Shoot(both, Shot("first-forward"));
    {
        ASSERT_TRUE(ChooseNested(*w, "Window"));
        const State open = w->WaitFor([](const State& st) { return st.Menu("Window|2 wave") != nullptr; });
        const MenuItem* own = open.Menu("Window|1 100");
        const MenuItem* other = open.Menu("Window|2 wave");
        ASSERT_TRUE(own && other) << open.raw;
        EXPECT_TRUE(own->checked);
        EXPECT_FALSE(other->checked);
        mHands->Tap(XK_Escape);
    }
    ExpectScreenIsAFullRepaint(*w, front, "the first window in front again");

    // The first window closes; the second answers the user: a drag selects on its chart.
    Choose(*w, "File|Close");
    windows = w->WaitForWindows([](const auto& all) { return all.size() == 1; });
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(windows[0].title, "wave - Varnex");
    State left = w->Ask();
    ASSERT_FALSE(left.strips.empty()) << left.raw;
    const int y = left.strips[0].MidY();
    mHands->Drag(left.plot.left + 50, y, left.plot.left + 250, y);
    left = w->WaitFor([](const State& st) { return !st.selection.Empty(); });
    EXPECT_NEAR(left.selection.left, left.plot.left + 50, 1) << left.raw;
    EXPECT_NEAR(left.selection.right, left.plot.left + 250, 1) << left.raw;
    EXPECT_NE(left.summary.find("Selection:"), std::string::npos) << left.summary;
    mHands->Shoot(windows[0].place, Shot("second-left"));
}

std::string FileBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// File > Export > HRV RR Interval Text File...: the file chooser, offering the type's files, takes
// the path the user types; the file written is the one `varnex analyse --rr` writes for the same
// analysis.
TEST_F(Journey, FileExportSavesTheFileThatAnalyseWritesWithRR)
{
    const fs::path expected = gHome->Path() / "analyse-rr.txt", saved = gHome->Path() / "window-rr.txt";
    fs::remove(expected);
    fs::remove(saved);
    const std::string said = vx::e2e::ShellOutput(
        std::string("'") + VX_VARNEX + "' analyse '" + VX_SAMPLE_RECORD + "' --rr '" + expected.string() + "' 2>&1");
    ASSERT_GT(FileBytes(expected).size(), 1000u) << said;

    std::unique_ptr<Window> w;
    Open(w, { "--run", "HRV|Analyse" });
    ASSERT_TRUE(ChooseNested(*w, "File|Export|HRV RR Interval Text File"));
    ASSERT_TRUE(mHands->FocusWindowTitled("Export HRV RR Interval Text File", kPatient)) << "no file chooser";
    Box chooser;
    mHands->AwaitWindowTitled("Export HRV RR Interval Text File", chooser, 0);
    // The part of the chooser on the screen.
    const Box screen = mHands->Screen();
    chooser = { std::max(chooser.left, 0), std::max(chooser.top, 0), std::min(chooser.right, screen.right),
        std::min(chooser.bottom, screen.bottom) };
    mHands->GrabSteady(chooser);
    mHands->Shoot(chooser, Shot("export-chooser"));
    // The name offered is replaced by the path typed, as a user types it.
    mHands->Key(XK_Control_L, true);
    mHands->Tap(XK_a);
    mHands->Key(XK_Control_L, false);
    mHands->Type(saved.string());
    mHands->GrabSteady(chooser); // the path shown
    mHands->Tap(XK_Return);
    const State s = w->WaitFor([](const State& st) { return st.status.rfind("Ready. Exported to ", 0) == 0; });
    EXPECT_EQ(s.status, "Ready. Exported to " + saved.string() + ".") << s.raw;
    EXPECT_EQ(FileBytes(saved), FileBytes(expected));
}

// UTF-8 text as the X selection's STRING target carries it: Latin-1, lines ended by a line feed
// alone (ICCCM); empty when a character has no Latin-1 form.
std::string Latin1WithLineFeeds(const std::string& utf8)
{
    std::string out;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n')
            continue;
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if ((c & 0xE0) == 0xC0 && c <= 0xC3 && i + 1 < utf8.size()) {
            out += static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
        } else {
            return {};
        }
    }
    return out;
}

// Text copied in the window pastes into a program that is not GTK: xclip asks for the X
// selection's own targets. The report view copies its page as text: UTF8_STRING gives, byte for
// byte, what the GTK target gives, and that is the page `varnex analyse --report` writes for the
// same analysis (but for its title, which the window's page leaves empty); STRING and TEXT give
// it in Latin-1.
TEST_F(Journey, CopiedTextPastesThroughTheXTextTargets)
{
    if (vx::e2e::ShellOutput("command -v xclip").empty())
        GTEST_SKIP() << "xclip is not installed (scripts/install-deps installs it)";
    const fs::path report = gHome->Path() / "analyse-report.html";
    fs::remove(report);
    const std::string said = vx::e2e::ShellOutput(
        std::string("'") + VX_VARNEX + "' analyse '" + VX_SAMPLE_RECORD + "' --report '" + report.string() + "' 2>&1");
    const std::string page = FileBytes(report);
    ASSERT_NE(page.find("RMSSD"), std::string::npos) << said;

    std::unique_ptr<Window> w;
    Open(w, { "--run", "HRV|Analyse", "--run", "HRV|Report" });
    const State opened = w->WaitFor([](const State& st) { return !st.views.empty(); });
    ASSERT_FALSE(opened.views.empty()) << opened.raw;
    // The report's window opens over the main window: the user sends it back.
    ASSERT_TRUE(mHands->LowerWindowAt(opened.chart.MidX(), opened.chart.MidY()));
    Choose(*w, "Edit|Copy");
    const State s = w->WaitFor([](const State& st) { return st.status == "Ready. Copied."; });
    ASSERT_EQ(s.status, "Ready. Copied.") << s.raw;
    const auto paste = [](const std::string& target) {
        return vx::e2e::ShellOutput(
            "DISPLAY=" + gDisplay->Display() + " timeout 20 xclip -o -selection clipboard -t '" + target + "' 2>&1");
    };
    const std::string targets = paste("TARGETS");
    for (const char* target : { "UTF8_STRING", "STRING", "TEXT" })
        EXPECT_NE(targets.find(std::string(target) + "\n"), std::string::npos) << target << " not in\n" << targets;
    // Where a paste first differs from what was copied, with what follows there in each.
    const auto differs = [](const std::string& pasted, const std::string& copied) {
        const auto at = std::mismatch(pasted.begin(), pasted.end(), copied.begin(), copied.end());
        const std::size_t i = static_cast<std::size_t>(at.first - pasted.begin());
        return "at byte " + std::to_string(i) + " of " + std::to_string(pasted.size()) + ": \"" + pasted.substr(i, 40)
            + "\" where the copy has \"" + copied.substr(i, 40) + "\"";
    };
    const std::string copied = paste("text/plain;charset=utf-8");
    const auto untitled = [](std::string html) {
        const std::size_t from = html.find("<title>"), to = html.find("</title>");
        if (from != std::string::npos && to != std::string::npos && from < to)
            html.erase(from + 7, to - from - 7);
        return html;
    };
    EXPECT_TRUE(untitled(copied) == untitled(page)) << "the copy differs " << differs(untitled(copied), untitled(page));
    const std::string latin1 = Latin1WithLineFeeds(copied);
    ASSERT_FALSE(latin1.empty());
    const std::pair<const char*, const std::string*> expected[]
        = { { "UTF8_STRING", &copied }, { "STRING", &latin1 }, { "TEXT", &latin1 } };
    for (const auto& [target, text] : expected) {
        const std::string pasted = paste(target);
        EXPECT_TRUE(pasted == *text) << target << " differs " << differs(pasted, *text);
    }
}

// The beat discs in the top rows of a preview's plot: a circle's left and right edge six pixels
// apart with white between them on three rows, under the circle's dark top two rows above.
int BeatDiscs(const std::vector<std::uint32_t>& px, int width, int rows)
{
    const auto dark = [&](int x, int y) {
        const std::uint32_t v = px[static_cast<std::size_t>(y * width + x)];
        return ((v >> 16) & 255) + ((v >> 8) & 255) + (v & 255) < 200;
    };
    const auto white = [&](int x, int y) { return px[static_cast<std::size_t>(y * width + x)] == 0xFFFFFFu; };
    int discs = 0, lastX = -100;
    for (int x = 0; x + 6 < width; ++x)
        for (int y = 2; y + 2 < rows; ++y) {
            bool disc = dark(x + 2, y - 2) && dark(x + 3, y - 2) && dark(x + 4, y - 2);
            for (int r = y; r < y + 3 && disc; ++r) {
                disc = dark(x, r) && dark(x + 6, r);
                for (int i = 1; i < 6 && disc; ++i)
                    disc = white(x + i, r);
            }
            if (disc && x - lastX > 6) {
                ++discs;
                lastX = x;
            }
        }
    return discs;
}

// The detector settings' preview keeps detecting after sampling: Start Sampling plays the record
// into the preview, drawn on the background of a record being sampled; paused, the sampled data
// stays shown, on the pane's background again, with the beats the detector finds in it
// and the detector's stage, also after a new Window value; the view button shows the document
// with its beats again.
TEST_F(Journey, ThePreviewKeepsDetectingAfterStartSamplingAndPause)
{
    std::unique_ptr<Window> w;
    Box box;
    OpenDetectorPreview(w, box);
    if (HasFatalFailure())
        return;

    // The preview's plot, its top rows (where the beat discs sit) and its sampling buttons.
    const Box plot { box.left + 106, box.top + 8, box.left + 790, box.top + 180 };
    const Box top { plot.left, plot.top, plot.right, plot.top + 20 };
    const int buttonY = box.top + 212, view = box.left + 627, play = box.left + 652, pause = box.left + 676;
    const Box away { box.left + 600, box.top + 380, box.left + 601, box.top + 381 };
    const auto discs = [&] { return BeatDiscs(mHands->Grab(top), top.Width(), top.Height()); };
    // The detector's stage is the plot's only black trace.
    const auto stage = [&] {
        const std::vector<std::uint32_t> px = mHands->Grab(plot);
        return std::count(px.begin(), px.end(), 0u);
    };
    // The preview draws the record's first seconds with their beats.
    WaitUntil([&] { return discs() >= 8; });
    const std::vector<std::uint32_t> opened = mHands->GrabSteady(plot);
    const int openedDiscs = discs();
    EXPECT_GE(openedDiscs, 8) << "the beats of the record's first ten seconds";
    mHands->Shoot(box, Shot("preview-opened"));

    // Four seconds of the record played into the preview, on the background of a record being
    // sampled, then paused: the pane's white background again.
    const auto sampledBackground = [&] {
        const std::vector<std::uint32_t> px = mHands->Grab(plot);
        return std::count(px.begin(), px.end(), 0xEBEBDCu);
    };
    EXPECT_EQ(sampledBackground(), 0);
    mHands->Click(play, buttonY);
    mHands->Move(away.left, away.top);
    const bool sampling = WaitUntil([&] { return sampledBackground() > plot.Width() * plot.Height() / 2; });
    mHands->Shoot(box, Shot("preview-sampling"));
    EXPECT_TRUE(sampling) << "the record being sampled";
    // The user lets it sample a while (the record arrives as fast as it is played, however busy
    // the machine), then pauses.
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    mHands->Click(pause, buttonY);
    mHands->Move(away.left, away.top);
    WaitUntil([&] { return sampledBackground() == 0; });
    const std::vector<std::uint32_t> paused = mHands->GrabSteady(plot);
    mHands->Shoot(box, Shot("preview-paused"));
    EXPECT_NE(paused, opened) << "the sampled data is shown";
    EXPECT_EQ(sampledBackground(), 0) << "nothing is being sampled";
    EXPECT_GE(discs(), 2) << "the beats of the sampled data";
    EXPECT_GT(stage(), 100) << "the detector's stage over the sampled data";
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_EQ(mHands->Grab(plot), paused) << "nothing arrives while paused";

    // A new Window value detects again on the sampled data.
    mHands->Click(box.left + 200, box.top + 272);
    mHands->Tap(XK_End);
    for (int i = 0; i < 4; ++i)
        mHands->Tap(XK_BackSpace);
    mHands->Type("4");
    mHands->Move(away.left, away.top);
    WaitUntil([&] { return discs() >= 2 && stage() > 100; });
    mHands->GrabSteady(plot);
    mHands->Shoot(box, Shot("preview-paused-window4"));
    EXPECT_GE(discs(), 2) << "the beats of the sampled data with the new window";
    EXPECT_GT(stage(), 100) << "the detector's stage with the new window";

    // Back to 5 s and to the document: the preview as it opened.
    mHands->Click(box.left + 200, box.top + 272);
    mHands->Tap(XK_End);
    for (int i = 0; i < 4; ++i)
        mHands->Tap(XK_BackSpace);
    mHands->Type("5");
    mHands->Click(view, buttonY);
    mHands->Move(away.left, away.top);
    WaitUntil([&] { return mHands->Grab(plot) == opened; });
    mHands->Shoot(box, Shot("preview-view-again"));
    EXPECT_EQ(discs(), openedDiscs);
    EXPECT_EQ(mHands->Grab(plot), opened) << "the document view as it opened";
    CloseDetectorPreview();
}

// The preview's plot on the screen: its box inside the detector settings at `box`, the columns of
// its two scales' tick marks (the ECG's scale left of the plot in the ECG's red, the detector
// stage's right of it in black) and its trace buttons' and sampling buttons' centres.
struct PreviewOnScreen {
    explicit PreviewOnScreen(const Box& box)
        : plot { box.left + 106, box.top + 8, box.left + 790, box.top + 180 }
        , leftTicks { box.left + 102, plot.top, box.left + 103, plot.bottom }
        , rightTicks { box.left + 793, plot.top, box.left + 794, plot.bottom }
        , buttonY(box.top + 212)
        , stacked(box.left + 25)
        , overlaid(box.left + 48)
        , sourceOnly(box.left + 85)
        , play(box.left + 652)
        , pause(box.left + 676)
        , away { box.left + 600, box.top + 380, box.left + 601, box.top + 381 }
    {
    }
    Box plot, leftTicks, rightTicks;
    int buttonY, stacked, overlaid, sourceOnly, play, pause;
    Box away;
};

bool EcgRed(std::uint32_t v)
{
    return ((v >> 16) & 255) > 150 && ((v >> 8) & 255) < 80 && (v & 255) < 80;
}

bool Dark(std::uint32_t v)
{
    return ((v >> 16) & 255) + ((v >> 8) & 255) + (v & 255) < 200;
}

// The rows of `px` (a grab `width` wide) holding a pixel that `is` takes, from `fromRow` on.
std::vector<int> RowsWhere(
    const std::vector<std::uint32_t>& px, int width, const std::function<bool(std::uint32_t)>& is, int fromRow = 0)
{
    std::vector<int> rows;
    const int height = static_cast<int>(px.size()) / width;
    for (int y = fromRow; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (is(px[static_cast<std::size_t>(y * width + x)])) {
                rows.push_back(y);
                break;
            }
    return rows;
}

// The number of columns of the plot that the ECG is drawn in.
int EcgColumns(const std::vector<std::uint32_t>& px, int width)
{
    int columns = 0;
    for (int x = 0; x < width; ++x)
        for (std::size_t i = static_cast<std::size_t>(x); i < px.size(); i += static_cast<std::size_t>(width))
            if (EcgRed(px[i])) {
                ++columns;
                break;
            }
    return columns;
}

// Sampling in the detector settings' preview, paused and started again, twice: each start samples
// a new stretch, and once paused the beats of that stretch are marked with discs and the
// detector's stage is drawn over it.
TEST_F(Journey, ThePreviewMarksBeatsOnWhatIsSampledAfterEachResume)
{
    std::unique_ptr<Window> w;
    Box box;
    OpenDetectorPreview(w, box);
    if (HasFatalFailure())
        return;
    const PreviewOnScreen at(box);
    const Box top { at.plot.left, at.plot.top, at.plot.right, at.plot.top + 20 };
    const auto discs = [&] { return BeatDiscs(mHands->Grab(top), top.Width(), top.Height()); };
    const auto sampledBackground = [&] {
        const std::vector<std::uint32_t> px = mHands->Grab(at.plot);
        return std::count(px.begin(), px.end(), 0xEBEBDCu);
    };
    // The detector's stage is the plot's only black trace (the discs lie in its top rows).
    const auto stage = [&] {
        const std::vector<std::uint32_t> px = mHands->Grab(at.plot);
        return std::count(px.begin() + at.plot.Width() * 14, px.end(), 0u);
    };
    ASSERT_TRUE(WaitUntil([&] { return discs() >= 8; })) << "the document's beats as the preview opened";

    for (int start = 1; start <= 3; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        mHands->Click(at.play, at.buttonY);
        mHands->Move(at.away.left, at.away.top);
        // A start shows a new record being sampled; the user pauses once its ECG covers a third of
        // the plot (a few seconds, with several beats).
        EXPECT_TRUE(WaitUntil([&] {
            const std::vector<std::uint32_t> px = mHands->Grab(at.plot);
            return std::count(px.begin(), px.end(), 0xEBEBDCu) > at.plot.Width() * at.plot.Height() / 2
                && EcgColumns(px, at.plot.Width()) > at.plot.Width() / 3;
        })) << "the record sampled after the start";
        mHands->Click(at.pause, at.buttonY);
        mHands->Move(at.away.left, at.away.top);
        EXPECT_TRUE(WaitUntil([&] { return sampledBackground() == 0 && discs() >= 2 && stage() > 100; }))
            << "the beats and the stage of what was sampled";
        mHands->Shoot(box, Shot("preview-resumed-" + std::to_string(start)));
        EXPECT_GE(discs(), 2) << "beats marked on the stretch sampled after this start";
        EXPECT_GT(stage(), 100) << "the detector's stage over it";
    }
    CloseDetectorPreview();
}

// The preview's trace buttons as the screen shows them: "overlay" draws the ECG and the detector's
// stage on one range (both scales' ticks on the same rows, the ECG almost flat on the stage's wide
// range), "stack" gives each its own autoscaled range (the scales' ticks apart, the ECG no longer
// flat, the stage over most of the plot's height), "source only" draws
// the ECG without the stage, and pressed again brings the stage back.
TEST_F(Journey, ThePreviewsTraceButtonsOverlayStackAndShowTheEcgAlone)
{
    std::unique_ptr<Window> w;
    Box box;
    OpenDetectorPreview(w, box);
    if (HasFatalFailure())
        return;
    const PreviewOnScreen at(box);
    const int width = at.plot.Width(), height = at.plot.Height();
    const auto ticks = [&](const Box& column) { return RowsWhere(mHands->Grab(column), 1, Dark); };
    const auto leftTicks = [&] {
        return RowsWhere(mHands->Grab(at.leftTicks), 1, [](std::uint32_t v) { return EcgRed(v) || Dark(v); });
    };
    // The rows of the ECG, and of the stage below the discs' rows.
    const auto ecgRows = [&] { return RowsWhere(mHands->Grab(at.plot), width, EcgRed); };
    const auto stageRows = [&] {
        return RowsWhere(
            mHands->Grab(at.plot), width, [](std::uint32_t v) { return v == 0u; }, 14);
    };
    const auto span = [](const std::vector<int>& rows) { return rows.empty() ? 0 : rows.back() - rows.front(); };
    ASSERT_TRUE(WaitUntil([&] { return !ecgRows().empty() && !stageRows().empty() && !ticks(at.rightTicks).empty(); }))
        << "the preview's traces and scales";
    mHands->Shoot(box, Shot("preview-traces-opened"));

    mHands->Click(at.overlaid, at.buttonY);
    mHands->Move(at.away.left, at.away.top);
    EXPECT_TRUE(WaitUntil([&] {
        const std::vector<int> left = leftTicks();
        return left.size() >= 2 && left == ticks(at.rightTicks);
    })) << "overlaid: both scales show one range";
    mHands->GrabSteady(at.plot);
    mHands->Shoot(box, Shot("preview-traces-overlaid"));
    EXPECT_FALSE(ecgRows().empty()) << "overlaid: the ECG";
    EXPECT_FALSE(stageRows().empty()) << "overlaid: the stage";
    EXPECT_EQ(leftTicks(), ticks(at.rightTicks)) << "overlaid: both scales show one range";
    // On the stage's far wider range the ECG lies almost flat.
    const int overlaidEcg = span(ecgRows());

    mHands->Click(at.stacked, at.buttonY);
    mHands->Move(at.away.left, at.away.top);
    EXPECT_TRUE(WaitUntil([&] {
        return leftTicks() != ticks(at.rightTicks) && span(ecgRows()) > std::max(2 * overlaidEcg, height / 4)
            && span(stageRows()) > height / 2;
    })) << "stacked: each trace on a range of its own";
    mHands->GrabSteady(at.plot);
    mHands->Shoot(box, Shot("preview-traces-stacked"));
    EXPECT_NE(leftTicks(), ticks(at.rightTicks)) << "stacked: the scales show different ranges";
    EXPECT_GT(span(ecgRows()), std::max(2 * overlaidEcg, height / 4)) << "stacked: the ECG on its own range";
    EXPECT_GT(span(stageRows()), height / 2) << "stacked: the stage fills its own range";
    mHands->Click(at.sourceOnly, at.buttonY);
    mHands->Move(at.away.left, at.away.top);
    EXPECT_TRUE(WaitUntil([&] { return stageRows().empty() && !ecgRows().empty(); })) << "source only: the ECG alone";
    mHands->GrabSteady(at.plot);
    mHands->Shoot(box, Shot("preview-traces-source-only"));
    EXPECT_TRUE(stageRows().empty()) << "source only: no stage";
    EXPECT_GT(span(ecgRows()), height / 4) << "source only: the ECG";

    mHands->Click(at.sourceOnly, at.buttonY);
    mHands->Move(at.away.left, at.away.top);
    EXPECT_TRUE(WaitUntil([&] { return !stageRows().empty() && !ecgRows().empty(); })) << "the stage back";
    CloseDetectorPreview();
}

// The detector settings' Window field.
constexpr int kWindowField = 501;

// The preview's trace buttons across an edit of a detector value, as a user goes: a button pressed
// with the mouse, then Window typed anew (5 to 4 and back). Afterwards the window shows pressed the
// buttons that were pressed before the edit (exactly one of 209 and 210, and 211 while the ECG is
// drawn alone), its scales show the ranges of that mode (overlaid: both the same range; stacked:
// each its own, the stage filling the plot) and their units, "mV" and "S.D.", and the plot draws
// what the buttons say: the stage with the ECG, or the ECG alone after 211.
TEST_F(Journey, ThePreviewsTraceButtonsHoldAcrossAnEdit)
{
    std::unique_ptr<Window> w;
    Box box;
    OpenDetectorPreview(w, box);
    if (HasFatalFailure())
        return;
    const PreviewOnScreen at(box);
    const int width = at.plot.Width(), height = at.plot.Height();
    const auto ecgRows = [&] { return RowsWhere(mHands->Grab(at.plot), width, EcgRed); };
    // The stage is the plot's only black trace (the beat discs lie in its top rows).
    const auto stageRows = [&] {
        return RowsWhere(
            mHands->Grab(at.plot), width, [](std::uint32_t v) { return v == 0u; }, 14);
    };
    const auto span = [](const std::vector<int>& rows) { return rows.empty() ? 0 : rows.back() - rows.front(); };
    // The trace buttons the window shows pressed: 2 for 209, 4 for 210, 8 for 211.
    const auto down = [](const State& st) {
        unsigned flags = 0;
        for (const auto& [id, flag] : { std::pair { 209, 2u }, std::pair { 210, 4u }, std::pair { 211, 8u } })
            if (const auto it = st.gadgets.find(id); it != st.gadgets.end() && it->second.checked)
                flags |= flag;
        return flags;
    };
    const auto sameRange = [](const State& st) {
        return st.scales.count(1) && st.scales.count(2) && st.scales.at(1).bottom == st.scales.at(2).bottom
            && st.scales.at(1).top == st.scales.at(2).top;
    };
    State s = w->WaitFor([](const State& st) {
        return st.gadgets.count(209) && st.gadgets.count(210) && st.gadgets.count(211) && st.scales.size() == 2
            && st.controls.count(kWindowField);
    });
    ASSERT_TRUE(s.gadgets.count(209) && s.gadgets.count(210) && s.gadgets.count(211)) << s.raw;
    ASSERT_EQ(s.scales.size(), 2u) << s.raw;
    EXPECT_EQ(down(s), 2u) << "stacked as the preview opens\n" << s.raw;
    EXPECT_EQ(s.scales[1].unit, "mV") << s.raw;
    EXPECT_EQ(s.scales[2].unit, "S.D.") << s.raw;
    ASSERT_TRUE(WaitUntil([&] { return !ecgRows().empty() && !stageRows().empty(); })) << "the preview's traces";
    mHands->Shoot(box, Shot("preview-edit-opened"));

    struct Step {
        int button;
        const char* window; // typed into Window after the press
        unsigned down;
        const char* name;
    };
    const Step steps[] = {
        { 210, "4", 4, "overlaid" },
        { 211, "5", 4 | 8, "overlaid-source-only" },
        { 211, "4", 4, "overlaid-again" },
        { 209, "5", 2, "stacked" },
        { 211, "4", 2 | 8, "stacked-source-only" },
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.name) + ": button " + std::to_string(step.button));
        const Box button = s.gadgets[step.button].place;
        mHands->Click(button.MidX(), button.MidY());
        mHands->Move(at.away.left, at.away.top);
        s = w->WaitFor([&](const State& st) { return down(st) == step.down; });
        ASSERT_EQ(down(s), step.down) << "the buttons after the press\n" << s.raw;

        // Window typed anew, in its field.
        const Box field = s.controls[kWindowField].place;
        mHands->Click(field.MidX(), field.MidY());
        mHands->Tap(XK_End);
        for (int i = 0; i < 4; ++i)
            mHands->Tap(XK_BackSpace);
        mHands->Type(step.window);
        mHands->Move(at.away.left, at.away.top);
        s = w->WaitFor([&](const State& st) {
            return st.controls.count(kWindowField) && st.controls.at(kWindowField).words == step.window;
        });
        ASSERT_EQ(s.controls[kWindowField].words, step.window) << s.raw;
        const bool alone = step.down & 8;
        const auto drawnAsSaid = [&] {
            const std::vector<int> ecg = ecgRows(), stage = stageRows();
            if (alone)
                return stage.empty() && span(ecg) > height / 4;
            return !ecg.empty() && (step.down == 4 || span(stage) > height / 2);
        };
        EXPECT_TRUE(WaitUntil(drawnAsSaid)) << "the plot after the edit";
        mHands->GrabSteady(at.plot);
        mHands->Shoot(box, Shot("preview-edit-" + std::string(step.name)));
        s = w->Ask();
        EXPECT_EQ(down(s), step.down) << "the buttons after the edit\n" << s.raw;
        EXPECT_EQ(s.scales[1].unit, "mV") << s.raw;
        EXPECT_EQ(s.scales[2].unit, "S.D.") << s.raw;
        EXPECT_EQ(s.scales[2].shown, !alone) << "scale 2 shows with the stage\n" << s.raw;
        const std::vector<int> stage = stageRows();
        if (alone) {
            EXPECT_TRUE(stage.empty()) << "the ECG alone";
        } else {
            EXPECT_FALSE(stage.empty()) << "the stage with the ECG";
            EXPECT_FALSE(ecgRows().empty()) << "the ECG";
        }
        if (step.down == 4) {
            EXPECT_TRUE(sameRange(s)) << "overlaid: one range for both scales\n" << s.raw;
        }
        if (step.down == 2) {
            EXPECT_FALSE(sameRange(s)) << "stacked: a range for each\n" << s.raw;
            EXPECT_GT(span(stage), height / 2) << "stacked: the stage fills its own range";
        }
    }
    CloseDetectorPreview();
}

// The journeys about the windows themselves: what a modal dialog or box holds, where popups open
// after the window system moved their window, and where view windows open. They also run under
// a window manager (e2e.journeys.windowmanager).
class Manners : public Journey {
protected:
    // The box of the screen that `box` covers (a window may reach past its edges).
    Box OnScreen(const Box& box)
    {
        const Box screen = mHands->Screen();
        return { std::max(box.left, screen.left), std::max(box.top, screen.top), std::min(box.right, screen.right),
            std::min(box.bottom, screen.bottom) };
    }
    // The spectrum's band columns where it shows, with the pointer off it.
    std::string Bands(const Box& place)
    {
        mHands->Move(place.right - 2, place.bottom - 2);
        return BandColumns(mHands->GrabSteady(place), place);
    }
};

// While the question on closing, and then HRV Settings, is up, a drag of the spectrum's band edge
// moves nothing and the main window's menus do not open; once they are answered the same drag
// moves the edge.
TEST_F(Manners, ABoxAndTheSettingsDialogHoldThePlotsAndTheMenus)
{
    std::unique_ptr<Window> w;
    State s = Open(w, { "--run", "HRV|Analyse", "--run", "HRV|AnalysisPlots|Spectrum" });
    s = w->WaitFor([](const State& st) { return st.views.size() == 1 && st.Beats() == 2273; });
    ASSERT_EQ(s.views.size(), 1u) << s.raw;
    // The spectrum aside, right of where the dialogs open over the main window.
    ASSERT_TRUE(mHands->MoveWindowTitled(s.views[0].title, 700, 90));
    Box place;
    ASSERT_NE(mHands->AwaitWindowTitled(s.views[0].title, place, kPatient), 0u);
    place = OnScreen(place);
    const std::string bands = Bands(place);
    const std::size_t lfEnd = bands.rfind('L'), hfStart = bands.find('H');
    ASSERT_TRUE(lfEnd != std::string::npos && hfStart != std::string::npos && lfEnd < hfStart) << bands;
    const int line = place.left + int(lfEnd + hfStart) / 2, y = place.top + place.Height() / 2;
    const MenuItem* hrv = s.Menu("HRV");
    ASSERT_TRUE(hrv) << s.raw;
    const Box bar = hrv->place;

    const auto expectHeld = [&](const std::string& what) {
        mHands->Drag(line, y, line + 80, y, 16);
        Settle(*w);
        // The edge between the bands (a dialog may cover the spectrum's left, away from it).
        const std::string held = Bands(place);
        EXPECT_TRUE(held.rfind('L') == lfEnd && held.find('H') == hfStart)
            << "the band edge moved behind " << what << "\n"
            << held;
        mHands->Click(bar.MidX(), bar.MidY());
        Settle(*w);
        const State menus = w->Ask();
        const MenuItem* analyse = menus.Menu("HRV|Analyse");
        EXPECT_TRUE(!analyse || !analyse->enabled) << "the HRV menu opened behind " << what << "\n" << menus.raw;
        if (analyse)
            mHands->Tap(XK_Escape);
    };

    Choose(*w, "File|Close"); // the analysis is unsaved: the window asks
    Box question;
    const ::Window prompt = mHands->AwaitWindowTitled("Varnex", question, kPatient);
    ASSERT_NE(prompt, 0u) << "no question on closing";
    expectHeld("the question on closing");
    mHands->Shoot(mHands->Screen(), Shot("held-by-question"));
    mHands->Focus(prompt);
    mHands->Tap(XK_Escape); // Cancel: the window stays
    ASSERT_TRUE(WaitUntil([&] {
        Box gone;
        return !mHands->AwaitWindowTitled("Varnex", gone, 0);
    })) << "the question stayed";

    Choose(*w, "HRV|Settings");
    Box settings;
    const ::Window dialog = mHands->AwaitWindowTitled("HRV Settings", settings, kPatient);
    ASSERT_NE(dialog, 0u) << "the settings dialog did not come up";
    ASSERT_FALSE(settings.Contains(line, y)) << "the dialog covers the spectrum's band edge";
    expectHeld("HRV Settings");
    mHands->Shoot(mHands->Screen(), Shot("held-by-settings"));
    mHands->Focus(dialog);
    mHands->Tap(XK_Escape);
    ASSERT_TRUE(WaitUntil([&] {
        Box gone;
        return !mHands->AwaitWindowTitled("HRV Settings", gone, 0);
    })) << "the settings stayed";

    // Nothing holds the spectrum now: the same drag moves the edge.
    mHands->Drag(line, y, line + 80, y, 16);
    std::string after;
    WaitUntil([&] {
        after = Bands(place);
        return after.rfind('L') != lfEnd;
    });
    EXPECT_GT(after.rfind('L'), lfEnd + 40) << "the drag, free again, did not move the edge\n" << after;
}

// Closing the main window with two plot windows open asks about the unsaved analysis, and each
// answer does what it says: Cancel keeps the window and its plots, No closes it, Save writes the
// session and closes it.
TEST_F(Manners, ClosingTheMainWindowWithTwoPlotsOpenAsksAndEachAnswerWorks)
{
    for (const char* answer : { "cancel-then-no", "save" }) {
        SCOPED_TRACE(answer);
        const bool save = std::string(answer) == "save";
        const fs::path folder = SampleRecordIn(std::string("closing-") + answer);
        std::unique_ptr<Window> w;
        State s = Open(w,
            { "--run", "HRV|Analyse", "--run", "HRV|AnalysisPlots|Tachogram", "--run", "HRV|AnalysisPlots|Spectrum" },
            (folder / "100.hea").string());
        s = w->WaitFor([](const State& st) { return st.views.size() == 2 && st.Beats() == 2273; });
        ASSERT_EQ(s.views.size(), 2u) << s.raw;
        const std::vector<Window::Main> mains = w->Windows();
        ASSERT_EQ(mains.size(), 1u);
        const auto ask = [&] {
            EXPECT_TRUE(mHands->CloseWindowTitled(mains[0].title));
            Box question;
            const ::Window prompt = mHands->AwaitWindowTitled("Varnex", question, kPatient);
            if (prompt)
                mHands->Focus(prompt);
            return prompt;
        };
        ASSERT_NE(ask(), 0u) << "no question on closing with two plots open";
        if (!save) {
            mHands->Tap(XK_Escape);
            s = w->WaitFor([](const State& st) { return st.views.size() == 2; });
            EXPECT_EQ(s.views.size(), 2u) << "Cancel kept the plots\n" << s.raw;
            EXPECT_EQ(w->Windows().size(), 1u) << "Cancel kept the window";
            ASSERT_NE(ask(), 0u) << "no question the second time";
            const State q = w->WaitFor([](const State& st) { return st.controls.count(7) != 0; });
            ASSERT_TRUE(q.controls.count(7)) << "no No button\n" << q.raw;
            mHands->Click(q.controls.at(7).place.MidX(), q.controls.at(7).place.MidY());
        } else {
            mHands->Tap(XK_Return); // Save, the default
        }
        std::string said;
        EXPECT_TRUE(w->Ended(said, kPatient)) << "the window did not close after the answer\n" << said;
        bool sessionWritten = false;
        for (const auto& entry : fs::directory_iterator(folder))
            sessionWritten = sessionWritten
                || (entry.path().filename().string().rfind("100.", 0) == 0 && entry.path().extension() != ".hea"
                    && entry.path().extension() != ".dat");
        EXPECT_EQ(sessionWritten, save) << "a session file beside the record after " << answer;
    }
}

// Moved by the window system, HRV Settings opens its field's balloon at the field's marker, and
// the detector preview's button shows its tooltip under the pointer, not where the dialogs were.
TEST_F(Manners, AfterTheWindowSystemMovesADialogItsBalloonAndTooltipOpenAtTheirAnchors)
{
    std::unique_ptr<Window> w;
    Box detectorPlace;
    OpenDetectorPreview(w, detectorPlace);
    if (HasFatalFailure())
        return;
    // The detector settings, moved: its button's tooltip opens under the pointer.
    ASSERT_TRUE(mHands->MoveWindowTitled("HRV Detector Settings", detectorPlace.left + 60, detectorPlace.top + 40));
    Box moved;
    ASSERT_NE(mHands->AwaitWindowTitled("HRV Detector Settings", moved, kPatient), 0u);
    State s = w->WaitFor([](const State& st) { return st.gadgets.count(209) != 0 && !st.dialog.Empty(); });
    ASSERT_TRUE(s.gadgets.count(209)) << s.raw;
    // The button's place in the dialog, as the window tells both, on the screen where the dialog is.
    const Box button = s.gadgets[209].place;
    const int bx = moved.left + (button.MidX() - s.dialog.left), by = moved.top + (button.MidY() - s.dialog.top);
    const auto newPopup = [&](const std::map<::Window, Box>& before, Box& found) {
        for (const auto& [window, at] : mHands->Popups())
            if (!before.count(window)) {
                found = at;
                return true;
            }
        return false;
    };
    std::map<::Window, Box> before = mHands->Popups();
    mHands->Move(bx - 1, by);
    mHands->Move(bx, by);
    Box tip;
    ASSERT_TRUE(WaitUntil([&] { return newPopup(before, tip); })) << "no tooltip over the preview's button";
    mHands->Shoot(OnScreen({ bx - 200, by - 100, bx + 300, by + 120 }), Shot("moved-dialog-tooltip"));
    EXPECT_LE(std::abs(tip.left - bx), 4)
        << "the tooltip opened at " << tip.left << "," << tip.top << ", the pointer is at " << bx << "," << by;
    EXPECT_LE(std::abs(tip.top - (by + 20)), 4)
        << "the tooltip opened at " << tip.left << "," << tip.top << ", the pointer is at " << bx << "," << by;
    mHands->Tap(XK_Escape); // the detector settings go; HRV Settings is in front

    // HRV Settings, moved: 99 in Maximum frequency, and the balloon of its marker.
    Box place;
    const ::Window settings = mHands->AwaitWindowTitled("HRV Settings", place, kPatient);
    ASSERT_NE(settings, 0u);
    s = w->WaitFor([](const State& st) { return st.dialogTitle == "HRV Settings" && st.controls.count(130); });
    ASSERT_TRUE(s.controls.count(130) && s.controls.count(131)) << s.raw;
    const Box field = s.controls[130].place, marker = s.controls[131].place, inWindow = s.dialog;
    ASSERT_TRUE(mHands->MoveWindowTitled("HRV Settings", place.left + 140, place.top + 90));
    ASSERT_NE(mHands->AwaitWindowTitled("HRV Settings", place, kPatient), 0u);
    const auto onScreen = [&](int x, int y) {
        return std::pair { place.left + x - inWindow.left, place.top + y - inWindow.top };
    };
    mHands->Focus(settings);
    const auto [fx, fy] = onScreen(field.MidX(), field.MidY());
    mHands->Click(fx, fy);
    mHands->Tap(XK_End);
    for (int i = 0; i < 10; ++i)
        mHands->Tap(XK_BackSpace);
    mHands->Type("99");
    s = w->WaitFor([](const State& st) { return st.controls.count(131) && st.controls.at(131).visible; });
    ASSERT_TRUE(s.controls[131].visible) << "no marker for 99 Hz\n" << s.raw;
    const auto [mx, my] = onScreen(marker.MidX(), marker.MidY());
    before = mHands->Popups();
    mHands->Move(mx - 1, my);
    mHands->Move(mx, my);
    Box balloon;
    ASSERT_TRUE(WaitUntil([&] { return newPopup(before, balloon); })) << "no balloon over the marker";
    mHands->Shoot(OnScreen({ balloon.left - 40, balloon.top - 40, balloon.right + 40, balloon.bottom + 40 }),
        Shot("moved-dialog-balloon"));
    // The balloon's tail points at the marker: the marker's centre lies on the balloon's edge.
    const int dx = std::max({ balloon.left - mx, 0, mx - (balloon.right - 1) });
    const int dy = std::max({ balloon.top - my, 0, my - (balloon.bottom - 1) });
    EXPECT_LE(std::max(dx, dy), 4) << "the balloon opened at " << balloon.left << "," << balloon.top << " "
                                   << balloon.right << "," << balloon.bottom << ", the marker is at " << mx << ","
                                   << my;
    CloseDetectorPreview();
}

// A plot window opens clear of its main window's top-left corner, on the screen, cascaded from
// the main window or beside it, and opens again at the size it was closed with: in the same run,
// and in the next one.
TEST_F(Manners, APlotWindowOpensBesideItsMainWindowAndReopensAtItsSize)
{
    std::unique_ptr<Window> w;
    State s = Open(w, { "--run", "HRV|Analyse" });
    const std::vector<Window::Main> mains = w->Windows();
    ASSERT_EQ(mains.size(), 1u);
    Box main;
    ASSERT_NE(mHands->AwaitWindowTitled(mains[0].title, main, kPatient), 0u);
    const Box screen = mHands->Screen();
    const auto openTachogram = [&](Box& place) {
        EXPECT_TRUE(ChooseNested(*w, "HRV|Analysis Plots|Tachogram")) << w->Ask().raw;
        const State st = w->WaitFor([](const State& x) { return x.views.size() == 1; });
        EXPECT_EQ(st.views.size(), 1u) << st.raw;
        const std::string title = st.views.empty() ? "" : st.views[0].title;
        EXPECT_NE(mHands->AwaitWindowTitled(title, place, kPatient), 0u);
        return title;
    };
    Box first;
    const std::string title = openTachogram(first);
    mHands->Shoot(screen, Shot("plot-opens-cascaded"));
    EXPECT_TRUE(first.left >= main.left + 16 && first.top >= main.top + 16)
        << "the plot opened at " << first.left << "," << first.top << " over the main window's corner at " << main.left
        << "," << main.top;
    EXPECT_TRUE(first.left >= screen.left && first.top >= screen.top && first.right <= screen.right
        && first.bottom <= screen.bottom)
        << "the plot is not wholly on the screen";
    // The user makes it narrow and closes it: it opens again as narrow, beside the main window.
    ASSERT_TRUE(mHands->ResizeWindowTitled(title, 300, 400));
    Box resized;
    ASSERT_TRUE(WaitUntil([&] {
        return mHands->AwaitWindowTitled(title, resized, 1) && resized.Width() == 300 && resized.Height() == 400;
    }));
    w->Ask();
    ASSERT_TRUE(mHands->CloseWindowTitled(title));
    s = w->WaitFor([](const State& st) { return st.views.empty(); });
    ASSERT_TRUE(s.views.empty()) << s.raw;
    Box again;
    openTachogram(again);
    WaitUntil([&] { return ColouredPixels(mHands->GrabSteady(again)) > 50; }); // the plot drawn, to look at
    mHands->Shoot(screen, Shot("plot-opens-beside"));
    EXPECT_EQ(again.Width(), 300);
    EXPECT_EQ(again.Height(), 400);
    EXPECT_GE(again.left, main.right) << "the narrow plot does not open beside the main window";
    EXPECT_LE(again.right, screen.right);
    // The next run opens it at that size too, once its main window closed with it open.
    w.reset();
    Open(w, { "--run", "HRV|Analyse" });
    Box next;
    openTachogram(next);
    EXPECT_EQ(next.Width(), 300) << "the size was not kept for the next run";
    EXPECT_EQ(next.Height(), 400) << "the size was not kept for the next run";
}

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    vx::e2e::IgnoreVanishedWindows();
    return vx::e2e::RunTestsOnDisplay("vx_journey_e2e_", 240, gWhy, gDisplay, gHome);
}
