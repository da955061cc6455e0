// Journeys through the views' frames and the desktop's questions: `varnex open` on MIT-BIH record
// 100 under a virtual display larger than the frames it is given, driven by the X server's input
// (XTest, and the frame sizes a window manager would set) and checked by what the screen shows.
// A view frame resized by the user shows its plot or report filling it, the report scrolls when
// it is larger than its window, a question blocks the window behind it until it is answered, and
// a scripted run is never held up by the box about the regional settings.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "VirtualDisplay.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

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

// What the window answered to "state", the parts these journeys look at.
struct State {
    Box chart, scrollbar;
    std::string zoom, popupText;
    struct View {
        Box place;
        std::string title;
    };
    std::vector<View> views;
    std::string raw;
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
        else if (key == "scrollbar")
            s.scrollbar = ReadBox(in);
        else if (key == "zoom")
            in >> s.zoom;
        else if (key == "popup") {
            ReadBox(in);
            std::getline(in >> std::ws, s.popupText);
        } else if (key == "view") {
            State::View view;
            view.place = ReadBox(in);
            int active = 0;
            in >> active;
            std::getline(in >> std::ws, view.title);
            s.views.push_back(view);
        }
    }
    return s;
}

bool Dark(std::uint32_t p)
{
    return ((p >> 16) & 0xFF) < 60 && ((p >> 8) & 0xFF) < 60 && (p & 0xFF) < 60;
}

// The display as the test's hands and eyes: XTest input, window sizes as a window manager sets
// them, and the screen read back.
class Hands {
public:
    Hands()
    {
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
    Hands(const Hands&) = delete;
    Hands& operator=(const Hands&) = delete;
    bool Ok() const
    {
        int event = 0, error = 0, major = 0, minor = 0;
        return mX && XTestQueryExtension(mX, &event, &error, &major, &minor);
    }
    // The shown top-level window titled `title` and its place on the screen, once it is there
    // (at most `seconds`); none when it does not come.
    ::Window AwaitWindowTitled(const std::string& title, Box& place, int seconds)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(seconds);
        for (;;) {
            ::Window root = 0, parent = 0, *children = nullptr, found = 0;
            unsigned count = 0;
            if (XQueryTree(mX, DefaultRootWindow(mX), &root, &parent, &children, &count)) {
                for (unsigned i = 0; i < count && !found; ++i) {
                    char* name = nullptr;
                    XWindowAttributes a;
                    if (XFetchName(mX, children[i], &name) && name) {
                        if (title == name && XGetWindowAttributes(mX, children[i], &a) && a.map_state == IsViewable) {
                            found = children[i];
                            int x = 0, y = 0;
                            ::Window child = 0;
                            XTranslateCoordinates(mX, found, DefaultRootWindow(mX), 0, 0, &x, &y, &child);
                            place = { x, y, x + a.width, y + a.height };
                        }
                        XFree(name);
                    }
                }
                if (children)
                    XFree(children);
            }
            if (found || Clock::now() > deadline)
                return found;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    // Places the window at (x, y) with the given size, as a window manager does when the user
    // moves it by its title bar and drags its corner.
    void Place(::Window window, int x, int y, int width, int height)
    {
        XMoveResizeWindow(mX, window, x, y, unsigned(width), unsigned(height));
        Flush();
    }
    void Focus(::Window window)
    {
        XSetInputFocus(mX, window, RevertToPointerRoot, CurrentTime);
        Flush();
    }
    // The mapped override-redirect windows (menus, drop-down lists, tooltips).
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
    // One notch of the wheel at (x, y), towards the user (the page moves up).
    void WheelDown(int x, int y)
    {
        Move(x, y);
        Button(5, true);
        Button(5, false);
    }
    void Tap(KeySym sym, bool ctrl = false)
    {
        if (ctrl)
            XTestFakeKeyEvent(mX, XKeysymToKeycode(mX, XK_Control_L), True, 0);
        XTestFakeKeyEvent(mX, XKeysymToKeycode(mX, sym), True, 0);
        XTestFakeKeyEvent(mX, XKeysymToKeycode(mX, sym), False, 0);
        if (ctrl)
            XTestFakeKeyEvent(mX, XKeysymToKeycode(mX, XK_Control_L), False, 0);
        Flush();
    }
    // The screen's pixels in a box (clipped to the screen), as 0xRRGGBB values row by row; the
    // box is narrowed to what was read.
    std::vector<std::uint32_t> Grab(Box& b)
    {
        const Screen* screen = DefaultScreenOfDisplay(mX);
        b.left = std::max(b.left, 0);
        b.top = std::max(b.top, 0);
        b.right = std::min(b.right, WidthOfScreen(screen));
        b.bottom = std::min(b.bottom, HeightOfScreen(screen));
        std::vector<std::uint32_t> pixels;
        if (b.Empty())
            return pixels;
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

private:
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
    Window(std::vector<std::string> extra, std::vector<std::string> env = {})
    {
        std::vector<std::string> args
            = { "timeout", "-s", "KILL", "150", VX_VARNEX, "open", VX_SAMPLE_RECORD, "--listen" };
        args.insert(args.end(), extra.begin(), extra.end());
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0)
            return;
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const fs::path home = gHome->Path();
        env.insert(env.end(),
            { "DISPLAY=" + gDisplay->Display(), "HOME=" + home.string(),
                "XDG_CACHE_HOME=" + (home / "cache").string(), "XDG_CONFIG_HOME=" + (home / "config").string(),
                "XDG_DATA_HOME=" + (home / "data").string(), "XDG_RUNTIME_DIR=" + home.string(),
                "PATH=/usr/bin:/bin", "GDK_BACKEND=x11", "NO_AT_BRIDGE=1" });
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
        if (posix_spawnp(&mPid, "timeout", &actions, nullptr, argv.data(), envp.data()) != 0)
            mPid = 0;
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
                    kill(mPid, SIGKILL);
                    waitpid(mPid, &status, 0);
                    break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        if (mOut >= 0)
            close(mOut);
    }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    bool Ready(std::string& said) { return ReadUntil("ready", said, 120); }
    State Ask()
    {
        Send("state");
        std::string text;
        ReadUntil("end", text, 20);
        return Parse(text);
    }
    State WaitFor(const std::function<bool(const State&)>& done, int seconds = 20)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(seconds);
        State s = Ask();
        while (!done(s) && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            s = Ask();
        }
        return s;
    }
    // Chooses an extension's menu command as the user does; true once it has run.
    bool Run(const std::string& path)
    {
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

private:
    void Send(const std::string& request)
    {
        const std::string line = request + "\n";
        if (mIn >= 0 && write(mIn, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
            mIn = -1;
    }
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
};

class ViewFrames : public testing::Test {
protected:
    void SetUp() override
    {
        if (!gDisplay || gDisplay->Display().empty())
            GTEST_SKIP() << "no virtual display: " << gWhy;
        mHands = std::make_unique<Hands>();
        ASSERT_TRUE(mHands->Ok()) << "no XTest on the display";
    }
    std::unique_ptr<Hands> mHands;
};

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // Frames are made larger than the usual screen: the display is larger still.
    return vx::e2e::RunTestsOnDisplay("vx_viewframe_e2e_", 240, gWhy, gDisplay, gHome, "1800x1100x24");
}
