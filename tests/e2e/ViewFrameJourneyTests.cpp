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
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "VanishedWindows.h"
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
    bool operator==(const Box&) const = default;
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
    std::map<int, Box> controls; // the controls of the dialog in front, by id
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
        else if (key == "control") {
            int id = 0;
            in >> id;
            s.controls[id] = ReadBox(in);
        } else if (key == "zoom")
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
    // The top-level window at (x, y); none when the point is over the screen's background.
    ::Window WindowAt(int x, int y)
    {
        Move(x, y);
        ::Window root = 0, child = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        if (!XQueryPointer(mX, DefaultRootWindow(mX), &root, &child, &rx, &ry, &wx, &wy, &mask))
            return 0;
        return child;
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
            { "DISPLAY=" + gDisplay->Display(), "HOME=" + home.string(), "XDG_CACHE_HOME=" + (home / "cache").string(),
                "XDG_CONFIG_HOME=" + (home / "config").string(), "XDG_DATA_HOME=" + (home / "data").string(),
                "XDG_RUNTIME_DIR=" + home.string(), "PATH=/usr/bin:/bin", "GDK_BACKEND=x11", "NO_AT_BRIDGE=1" });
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
        // Each journey starts with no view sizes kept from another.
        std::error_code ec;
        std::filesystem::remove(gHome->Path() / "config" / "varnex" / "view-sizes", ec);
    }
    std::unique_ptr<Hands> mHands;
};

// Where the x axis of a plot lies in a box of the screen: the lowest row that is mostly dark, and
// the first and last dark pixels of that row; row -1 when no row is.
struct Axis {
    int row = -1, first = -1, last = -1;
};

Axis XAxis(const std::vector<std::uint32_t>& pixels, const Box& box)
{
    Axis axis;
    for (int y = box.Height() - 1; y >= 0 && axis.row < 0; --y) {
        const std::uint32_t* row = pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(box.Width());
        if (std::count_if(row, row + box.Width(), Dark) <= box.Width() / 2)
            continue;
        axis.row = box.top + y;
        for (int x = 0; x < box.Width(); ++x)
            if (Dark(row[x])) {
                if (axis.first < 0)
                    axis.first = box.left + x;
                axis.last = box.left + x;
            }
    }
    return axis;
}

// Writes a box of the screen as a PPM picture into the folder VX_JOURNEY_SHOTS names, for a person
// to look at; nothing without it.
void Shoot(Hands& hands, Box box, const std::string& name)
{
    const char* folder = std::getenv("VX_JOURNEY_SHOTS");
    if (!folder || !*folder)
        return;
    const std::vector<std::uint32_t> pixels = hands.Grab(box);
    std::ofstream out(fs::path(folder) / (name + ".ppm"), std::ios::binary);
    out << "P6\n" << box.Width() << " " << box.Height() << "\n255\n";
    for (const std::uint32_t p : pixels)
        out << char((p >> 16) & 0xFF) << char((p >> 8) & 0xFF) << char(p & 0xFF);
}

// The sizes a user gives a view's frame: smaller than the one it opened at, then larger.
struct FrameSize {
    const char* name;
    int width, height;
};
constexpr FrameSize kFrameSizes[] = { { "shrunk", 420, 500 }, { "enlarged", 1550, 980 } };

// A plot view's frame made smaller and larger by the user: at each size the plot is drawn to fit
// the frame, its x axis whole inside it (not cut at the right edge) and across most of its width,
// in the lower part of the frame (not beyond its bottom, nor up where a view of the first size
// would leave it).
TEST_F(ViewFrames, APlotFollowsItsFramesSize)
{
    Window w({ "--run", "HRV|Analyse" });
    std::string said;
    ASSERT_TRUE(w.Ready(said)) << said;
    ASSERT_TRUE(w.Run("HRV|AnalysisPlots|Tachogram"));
    const State s = w.WaitFor([](const State& st) { return st.views.size() == 1; });
    ASSERT_EQ(s.views.size(), 1u) << s.raw;
    Box place;
    const ::Window frame = mHands->AwaitWindowTitled(s.views[0].title, place, 30);
    ASSERT_NE(frame, 0u);
    for (const FrameSize& size : kFrameSizes) {
        SCOPED_TRACE(size.name);
        mHands->Place(frame, 40, 40, size.width, size.height);
        Box box { 40, 40, 40 + size.width, 40 + size.height };
        const auto fits = [&](const Axis& a) {
            return a.row > box.top + box.Height() / 2 && a.row < box.bottom - 4 && a.last < box.right - 4
                && a.last - box.left > box.Width() * 7 / 10;
        };
        // The page draws again at its new size when the engine has laid it out: slower on a busy
        // machine.
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        Axis axis = XAxis(mHands->Grab(box), box);
        while (!fits(axis) && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
            axis = XAxis(mHands->Grab(box), box);
        }
        Shoot(*mHands, box, std::string("plot-") + size.name);
        EXPECT_TRUE(fits(axis)) << "x axis at row " << axis.row << " from " << axis.first << " to " << axis.last
                                << " in a frame " << box.left << "," << box.top << " to " << box.right << ","
                                << box.bottom;
    }
}

// The report's frame made smaller and larger by the user. Smaller than its page, the report
// scrolls under the wheel; larger than its first size, the page's white reaches the frame's
// bottom right corner instead of leaving the added area bare.
TEST_F(ViewFrames, TheReportFollowsItsFramesSizeAndScrolls)
{
    Window w({ "--run", "HRV|Analyse" });
    std::string said;
    ASSERT_TRUE(w.Ready(said)) << said;
    ASSERT_TRUE(w.Run("HRV|Report"));
    const State s = w.WaitFor([](const State& st) { return st.views.size() == 1; });
    ASSERT_EQ(s.views.size(), 1u) << s.raw;
    Box place;
    const ::Window frame = mHands->AwaitWindowTitled(s.views[0].title, place, 30);
    ASSERT_NE(frame, 0u);
    const auto waitFor = [](const std::function<bool()>& done) {
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (!done() && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        return done();
    };
    // The report's heading bars, in their colour.
    const auto headings = [&](Box box) {
        const std::vector<std::uint32_t> pixels = mHands->Grab(box);
        return std::count(pixels.begin(), pixels.end(), 0xEDEDEDu);
    };
    for (const FrameSize& size : kFrameSizes) {
        SCOPED_TRACE(size.name);
        mHands->Place(frame, 40, 40, size.width, size.height);
        const Box box { 40, 40, 40 + size.width, 40 + size.height };
        ASSERT_TRUE(waitFor([&] { return headings(box) > 2000; })) << "no report shown";
        // The corner where a frame larger than its view shows the bare background.
        const Box corner { box.right - 40, box.bottom - 40, box.right - 2, box.bottom - 2 };
        const auto cornerIsPage = [&] {
            Box b = corner;
            const std::vector<std::uint32_t> pixels = mHands->Grab(b);
            return !pixels.empty()
                && std::count(pixels.begin(), pixels.end(), 0xFFFFFFu) > long(pixels.size()) * 9 / 10;
        };
        if (size.width > 1000) {
            EXPECT_TRUE(waitFor(cornerIsPage)) << "the added area is not the report's";
            Shoot(*mHands, Box(box), std::string("report-") + size.name);
            continue;
        }
        // Smaller than its page: the wheel over the report moves it.
        const Box inside { box.left + 20, box.top + 60, box.right - 20, box.bottom - 20 };
        Box grabbed = inside;
        const std::vector<std::uint32_t> before = mHands->Grab(grabbed);
        for (int notch = 0; notch < 3; ++notch)
            mHands->WheelDown(inside.MidX(), inside.MidY());
        EXPECT_TRUE(waitFor([&] {
            Box again = inside;
            return mHands->Grab(again) != before;
        })) << "the wheel did not scroll the report";
        Shoot(*mHands, Box(box), std::string("report-") + size.name);
    }
}

// While the question on closing is up ("Save the changes to 100 before closing?"), clicks on the
// window behind it do nothing: neither the zoom strip's compress button nor its ratio list takes
// them. Once the question is answered (Cancel), the same click compresses the chart.
TEST_F(ViewFrames, AQuestionBlocksTheWindowBehindItUntilItIsAnswered)
{
    Window w({ "--run", "HRV|Analyse" });
    std::string said;
    ASSERT_TRUE(w.Ready(said)) << said;
    State s = w.WaitFor([](const State& st) { return !st.scrollbar.Empty() && st.zoom == "10:1"; });
    ASSERT_EQ(s.zoom, "10:1") << s.raw;
    const ::Window window = mHands->WindowAt(s.chart.MidX(), s.chart.MidY());
    ASSERT_NE(window, 0u);
    mHands->Focus(window);
    // The analysis is unsaved: Ctrl+W asks.
    mHands->Tap(XK_w, true);
    Box question;
    const ::Window prompt = mHands->AwaitWindowTitled("Varnex", question, 30);
    ASSERT_NE(prompt, 0u) << "no question on closing";
    // A window manager gives the new window the keyboard.
    mHands->Focus(prompt);
    const int y = s.scrollbar.MidY();
    const int compress = s.scrollbar.right + 41, ratio = (compress + s.chart.right - 12) / 2;
    ASSERT_FALSE(question.Contains(compress, y) || question.Contains(ratio, y)) << "the question covers the strip";
    const std::map<::Window, Box> popupsBefore = mHands->Popups();
    mHands->Click(compress, y);
    mHands->Click(ratio, y);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(mHands->Popups(), popupsBefore) << "a list opened behind the question";
    Box still;
    EXPECT_NE(mHands->AwaitWindowTitled("Varnex", still, 1), 0u) << "the question went";
    // Answered (its Cancel clicked), it lets the window go on.
    s = w.WaitFor([](const State& st) { return st.controls.count(2) > 0; });
    ASSERT_EQ(s.controls.count(2), 1u) << "no Cancel in the question\n" << s.raw;
    mHands->Click(s.controls[2].MidX(), s.controls[2].MidY());
    s = w.WaitFor([](const State& st) { return st.controls.empty(); });
    ASSERT_TRUE(s.controls.empty()) << "the question stayed\n" << s.raw;
    EXPECT_EQ(s.zoom, "10:1") << "a click behind the question compressed the chart\n" << s.raw;
    const std::map<::Window, Box> popupsAfter = mHands->Popups();
    for (const auto& [popup, box] : popupsAfter)
        if (!popupsBefore.count(popup))
            mHands->Tap(XK_Escape);
    mHands->Click(compress, y);
    s = w.WaitFor([](const State& st) { return st.zoom != "10:1"; });
    EXPECT_EQ(s.zoom, "20:1") << "the compress button does not take a click\n" << s.raw;
}

// A scripted run under regional settings the system lacks (LANG names a locale that is not
// installed) writes the warning about them and ends; a run left to the user shows the warning's
// box, which waits for the user.
TEST_F(ViewFrames, TheRegionalSettingsBoxNeverHoldsUpAScriptedRun)
{
    const std::vector<std::string> lang = { "LANG=en_US.UTF-8", "LC_ALL=" };
    std::string out;
    const int status = vx::e2e::RunOnDisplay({ "env", lang[0], lang[1], VX_VARNEX, "open", VX_SAMPLE_RECORD, "--exit" },
        gDisplay->Display(), gHome->Path(), out, 90);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("varnex: warning: Regional Settings: "), std::string::npos) << out;
    Box place;
    {
        Window interactive({}, lang);
        const ::Window box = mHands->AwaitWindowTitled("Regional Settings", place, 60);
        EXPECT_NE(box, 0u) << "no box for a user";
        if (box) {
            mHands->Focus(box);
            mHands->Tap(XK_Return);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    vx::e2e::IgnoreVanishedWindows();
    // Frames are made larger than the usual screen: the display is larger still.
    return vx::e2e::RunTestsOnDisplay("vx_viewframe_e2e_", 240, gWhy, gDisplay, gHome, "1800x1100x24");
}
