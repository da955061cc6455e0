/*
 * Starts Xvfb (and, on request, openbox) as child processes, makes a throwaway home folder, and
 * puts a per-test time limit on Google Test runs. RunTestsOnDisplay ties these together. It
 * applies the home to the environment, starts the display, and installs a watchdog holding raw
 * pointers to both. Then it runs every test and stops the display and removes the home afterwards.
 * The watchdog thread shares mutex-guarded state with gtest's start and end callbacks, and on an
 * overrun it kills Xvfb, deletes the home and exits at once.
 */
#include "VirtualDisplay.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

// Passed to posix_spawnp, so Xvfb inherits this process's environment, including the HOME and XDG
// values set by Apply.
extern char** environ;

namespace vx::e2e {

namespace {
// A program's arguments or environment as posix_spawn takes them; `strings` outlives the list.
std::vector<char*> SpawnList(std::vector<std::string>& strings)
{
    std::vector<char*> list;
    for (auto& s : strings)
        list.push_back(s.data());
    list.push_back(nullptr);
    return list;
}
} // namespace

// An empty PATH entry counts as the current folder, as in the shell: "/usr/bin::/bin" tries
// /usr/bin, "." and /bin; with PATH unset only "." is tried.
void SkipUnlessInstalled(std::initializer_list<const char*> programs)
{
    const char* path = std::getenv("PATH");
    for (const char* program : programs) {
        bool found = false;
        std::string dirs = path ? path : "";
        // Using <= lets an empty entry after a trailing colon be tried; after the last entry `at`
        // becomes size + 1 and the loop ends.
        for (std::size_t at = 0; !found && at <= dirs.size();) {
            const std::size_t end = std::min(dirs.find(':', at), dirs.size());
            const std::string dir = end > at ? dirs.substr(at, end - at) : std::string(".");
            found = access((dir + "/" + program).c_str(), X_OK) == 0;
            at = end + 1;
        }
        if (!found) {
            std::printf("SKIPPED: %s is not installed (bash scripts/install-deps)\n", program);
            std::fflush(stdout);
            // _Exit ends the process without running atexit handlers or static destructors.
            std::_Exit(kSkippedStatus);
        }
    }
}

bool VirtualDisplay::Start(std::string& why, const std::string& screen)
{
    int fds[2];
    if (pipe(fds) != 0) {
        why = "no pipe";
        return false;
    }
    const std::string fd = std::to_string(fds[1]);
    std::vector<std::string> args = { "Xvfb", "-displayfd", fd, "-screen", "0", screen, "-nolisten", "tcp" };
    std::vector<char*> argv = SpawnList(args);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only the write end reaches Xvfb, as the descriptor number in -displayfd; the child drops its
    // copy of the read end.
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawnp(&mPid, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With the parent's write end closed, read returns end-of-file if Xvfb exits without writing,
    // instead of poll waiting out its 10 s.
    close(fds[1]);
    if (spawned != 0) {
        close(fds[0]);
        mPid = 0;
        why = "Xvfb is not installed";
        return false;
    }
    pollfd p { fds[0], POLLIN, 0 };
    std::string number;
    // Reads a byte at a time until a newline, end-of-file, an error or 10 s without data. For
    // example, "99\n" gives number "99" and mDisplay ":99".
    while (poll(&p, 1, 10000) > 0) {
        char c;
        if (read(fds[0], &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    close(fds[0]);
    if (number.empty()) {
        why = "Xvfb did not start";
        // Reaps the spawned Xvfb, which may still be running.
        Stop();
        return false;
    }
    mDisplay = ":" + number;
    // An unset or empty variable means no window manager.
    if (const char* manager = std::getenv("VX_E2E_WINDOW_MANAGER");
        manager && *manager && !StartManager(manager, why)) {
        Stop();
        return false;
    }
    return true;
}

bool VirtualDisplay::StartManager(const std::string& manager, std::string& why)
{
    if (manager != "openbox") {
        why = "unknown window manager " + manager;
        return false;
    }
    // Openbox runs its start-up command once it manages the screen: the file it touches says so.
    char folder[] = "/tmp/vx_wm_XXXXXX";
    if (!mkdtemp(folder)) {
        why = "no folder for the window manager";
        return false;
    }
    const std::string ready = std::string(folder) + "/ready";
    std::vector<std::string> args = { "openbox", "--sm-disable", "--startup", "touch " + ready };
    std::vector<char*> argv = SpawnList(args);
    // Openbox gets a minimal environment whose HOME is the scratch folder, which is deleted once
    // the wait ends.
    std::vector<std::string> env = { "DISPLAY=" + mDisplay, "PATH=/usr/bin:/bin", "HOME=" + std::string(folder) };
    std::vector<char*> envp = SpawnList(env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int spawned = posix_spawnp(&mManagerPid, "openbox", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        mManagerPid = 0;
        why = "openbox is not installed";
        std::filesystem::remove_all(folder);
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls every 50 ms for up to 10 s.
    while (!std::filesystem::exists(ready) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const bool started = std::filesystem::exists(ready);
    // On a timeout openbox is still running; Start's call to Stop then kills it through
    // mManagerPid.
    std::filesystem::remove_all(folder);
    if (!started)
        why = "openbox did not start";
    return started;
}

void VirtualDisplay::Stop()
{
    // The manager is stopped while its display still exists. Each pid is reaped and then zeroed,
    // so a second Stop, such as the destructor's, does nothing.
    if (mManagerPid > 0) {
        kill(mManagerPid, SIGTERM);
        waitpid(mManagerPid, nullptr, 0);
        mManagerPid = 0;
    }
    if (mPid > 0) {
        kill(mPid, SIGTERM);
        waitpid(mPid, nullptr, 0);
        mPid = 0;
    }
}

TemporaryHome::TemporaryHome(const std::string& prefix)
{
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    if (mkdtemp(pattern.data()))
        mPath = pattern;
    for (const char* sub : { "cache", "config", "data" })
        std::filesystem::create_directories(mPath / sub);
}

TemporaryHome::~TemporaryHome()
{
    Remove();
}

void TemporaryHome::Remove()
{
    // The error_code overload keeps a failed removal from throwing, which matters in the
    // destructor.
    std::error_code ec;
    if (!mPath.empty())
        std::filesystem::remove_all(mPath, ec);
    // Clearing the path makes a later Remove, such as the destructor's after an explicit one, do
    // nothing.
    mPath.clear();
}

void TemporaryHome::Apply() const
{
    setenv("HOME", mPath.c_str(), 1);
    setenv("XDG_CACHE_HOME", (mPath / "cache").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (mPath / "config").c_str(), 1);
    setenv("XDG_DATA_HOME", (mPath / "data").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", mPath.c_str(), 1);
}

namespace {

class Watchdog final : public testing::EmptyTestEventListener {
public:
    Watchdog(int seconds, VirtualDisplay* display, TemporaryHome* home)
        : mSeconds(seconds)
        , mDisplay(display)
        , mHome(home)
        , mThread([this] { Watch(); })
    {
    }
    // mQuit is set under the lock before the notify, so Watch cannot miss it between checking and
    // waiting; join then waits for the thread to end.
    ~Watchdog() override
    {
        {
            std::lock_guard lock(mMutex);
            mQuit = true;
        }
        mWake.notify_all();
        mThread.join();
    }

    void OnTestStart(const testing::TestInfo& info) override
    {
        std::lock_guard lock(mMutex);
        mTest = std::string(info.test_suite_name()) + "." + info.name();
        // Each test start sets a fresh deadline and re-arms the watch.
        mDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(mSeconds);
        mArmed = true;
        mWake.notify_all();
    }
    void OnTestEnd(const testing::TestInfo&) override
    {
        std::lock_guard lock(mMutex);
        mArmed = false;
        mWake.notify_all();
    }

private:
    void Watch()
    {
        std::unique_lock lock(mMutex);
        while (!mQuit) {
            if (!mArmed) {
                mWake.wait(lock);
                continue;
            }
            const auto deadline = mDeadline;
            // A timeout counts only if a test is still armed with the very deadline waited for. If
            // test A ends and B starts just as A's deadline passes, mDeadline has changed and the
            // loop waits again. Notifies and spurious wakes also loop.
            if (mWake.wait_until(lock, deadline) == std::cv_status::timeout && mArmed && mDeadline == deadline) {
                std::fprintf(stderr, "watchdog: %s still running after %d s; the run stops\n", mTest.c_str(), mSeconds);
                std::fflush(stderr);
                if (mDisplay && mDisplay->Pid() > 0)
                    kill(mDisplay->Pid(), SIGTERM);
                if (mHome) {
                    std::error_code ec;
                    std::filesystem::remove_all(mHome->Path(), ec);
                }
                // _exit skips all destructors, because the main thread may still be inside the
                // hung test using the display and home.
                _exit(1);
            }
        }
    }

    const int mSeconds;
    VirtualDisplay* mDisplay;
    TemporaryHome* mHome;
    std::mutex mMutex;
    std::condition_variable mWake;
    std::string mTest;
    std::chrono::steady_clock::time_point mDeadline;
    bool mArmed = false;
    bool mQuit = false;
    // Declared last, so the thread starts only after the mutex, condition variable and flags it
    // reads are constructed.
    std::thread mThread;
};

} // namespace

void InstallWatchdog(int seconds, VirtualDisplay* display, TemporaryHome* home)
{
    // gtest's listener list owns and later deletes what is appended. Each call adds another
    // watchdog.
    testing::UnitTest::GetInstance()->listeners().Append(new Watchdog(seconds, display, home));
}

void ExitAfterTests(int result, VirtualDisplay& display, TemporaryHome& home)
{
    std::fflush(stdout);
    std::fflush(stderr);
    // The display is stopped only after both streams are flushed, and the process then leaves
    // without running destructors.
    display.Stop();
    home.Remove();
    std::_Exit(result);
}

VirtualDisplay* StartedDisplay(std::string& why)
{
    auto* display = new VirtualDisplay;
    if (!display->Start(why)) {
        delete display;
        return nullptr;
    }
    return display;
}

std::string ShellOutput(const std::string& command)
{
    std::string out;
    // If popen fails, the result is empty. Otherwise reading runs to end-of-file, and pclose waits
    // for the command.
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::size_t n = fread(buffer, 1, sizeof buffer, p))
            out.append(buffer, n);
        pclose(p);
    }
    return out;
}

int RunTestsOnDisplay(const std::string& homePrefix, int seconds, std::string& why, VirtualDisplay*& display,
    TemporaryHome*& home, const std::string& screen)
{
    TemporaryHome temporaryHome(homePrefix);
    temporaryHome.Apply();
    VirtualDisplay virtualDisplay;
    // On failure `why` keeps the reason and the tests still run, to skip or fail on their own.
    if (!virtualDisplay.Start(why, screen))
        virtualDisplay.Stop();
    // These point at locals, so they are valid only until this function returns and are reset to
    // null before it does.
    display = &virtualDisplay;
    home = &temporaryHome;
    InstallWatchdog(seconds, &virtualDisplay, &temporaryHome);
    const int result = RUN_ALL_TESTS();
    virtualDisplay.Stop();
    temporaryHome.Remove();
    display = nullptr;
    home = nullptr;
    return result;
}

} // namespace vx::e2e
