#include "host/varnex/desktop/Help.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

#include "foundation/String.h"
#include "foundation/Utf.h"
#include "host/caf/CafHost.h"
#include "log/Log.h"
#include "res/Resource.h"
#include "ui/Desktop.h"
#include "ui/MessageQueue.h"

extern char** environ;

namespace vx::host {

namespace {

// The resource ids of the pages (type "HELP"), by topic.
struct Topic {
    const wchar_t* name;
    WORD id;
};
constexpr Topic kTopics[] = {
    { L"HRV_Settings2", 1 },
    { L"HRV_Signal_Preprocessing", 2 },
    { L"HRV_Calculations", 3 },
};

// `folder` made when missing, and kept only when it is a folder of this user's alone: no link
// (not followed), owned by this user, and closed to others (0700, which a folder of this user's
// made before is given).
bool OwnFolder(const std::filesystem::path& folder)
{
    std::error_code error;
    std::filesystem::create_directories(folder.parent_path(), error);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st { };
    const bool own
        = ::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && ((st.st_mode & 077) == 0 || ::fchmod(fd, 0700) == 0);
    ::close(fd);
    return own;
}

std::filesystem::path AbsoluteFromEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value == '/' ? std::filesystem::path(value) : std::filesystem::path();
}

// Where the pages are written for the browser: the user's runtime folder, else the user's cache
// folder ($XDG_CACHE_HOME, else ~/.cache). A fixed name in the shared temporary folder would be
// whatever another user made there first; only when neither of the user's folders can be had is
// the page put in a folder made for this process there, under a name of its own.
std::filesystem::path HelpFolder()
{
    std::filesystem::path folder = AbsoluteFromEnvironment("XDG_RUNTIME_DIR");
    if (!folder.empty()) {
        folder /= "varnex-help";
    } else {
        std::filesystem::path cache = AbsoluteFromEnvironment("XDG_CACHE_HOME");
        if (cache.empty() && !AbsoluteFromEnvironment("HOME").empty())
            cache = AbsoluteFromEnvironment("HOME") / ".cache";
        folder = cache.empty() ? cache : cache / "varnex" / "help";
    }
    if (!folder.empty() && OwnFolder(folder))
        return folder;
    static const std::filesystem::path made = [] {
        std::error_code error;
        std::string pattern = (std::filesystem::temp_directory_path(error) / "varnex-help-XXXXXX").string();
        return ::mkdtemp(pattern.data()) ? std::filesystem::path(pattern) : std::filesystem::path();
    }();
    return made;
}

// Writes a page, never through a link at its name.
bool WritePage(const std::filesystem::path& file, const std::string& bytes)
{
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return ::close(fd) == 0 && done == bytes.size();
}

} // namespace

std::optional<std::string> HelpPage(const std::wstring& helpFile, const std::wstring& topic)
{
    if (helpFile != L"HRVHelp")
        return std::nullopt;
    for (const Topic& t : kTopics) {
        if (topic != t.name)
            continue;
        HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(t.id), L"HELP");
        if (!found)
            return std::nullopt;
        const auto* bytes = static_cast<const char*>(LockResource(LoadResource(nullptr, found)));
        return bytes ? std::optional<std::string>(std::string(bytes, SizeofResource(nullptr, found))) : std::nullopt;
    }
    return std::nullopt;
}

namespace {

// Starts `opener` on a page; false when it cannot be started.
bool StartOpener(const std::string& opener, const std::filesystem::path& page, pid_t& child)
{
    const std::string path = page.string();
    const char* argv[] = { opener.c_str(), path.c_str(), nullptr };
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const int spawned
        = posix_spawnp(&child, opener.c_str(), &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0;
}

// Whether `pid` is `ancestor` or was started by it, directly or through others.
bool Descends(long pid, pid_t ancestor)
{
    for (int depth = 0; pid > 1 && depth < 64; ++depth) {
        if (pid == ancestor)
            return true;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        // "pid (name) state ppid ...": the name may hold spaces and parentheses.
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos)
            return false;
        std::istringstream rest(line.substr(close + 1));
        char state = 0;
        long parent = 0;
        if (!(rest >> state >> parent))
            return false;
        pid = parent;
    }
    return false;
}

// Waits for a started opener's verdict: true when it ends well, or when the opener or a program
// it started (the browser it runs itself, which keeps it from ending until the browser does)
// shows a window, which `showsWindow` tells; false when it fails. However long it takes: a
// browser that starts slowly and then refuses to run is a failure like a quick one.
bool OpenerSucceeded(pid_t child, const std::function<bool(pid_t)>& showsWindow)
{
    constexpr auto kLookEvery = std::chrono::milliseconds(250);
    auto nextLook = std::chrono::steady_clock::now() + kLookEvery;
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (done < 0)
            return false;
        if (showsWindow && std::chrono::steady_clock::now() >= nextLook) {
            if (showsWindow(child)) {
                std::thread([child] { waitpid(child, nullptr, 0); }).detach();
                return true;
            }
            nextLook = std::chrono::steady_clock::now() + kLookEvery;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void SayNoBrowserOpened(const std::filesystem::path& file)
{
    vx::log::WriteLine("Help: no browser opened " + file.string());
    vx::ui::MessageBox(vx::ui::GetApplication().mainWindow,
        L"No browser could open the help page. It is in " + KEL::Utf8ToWide(file.string()) + L".", L"Help",
        vx::ui::MB_OK | vx::ui::MB_ICONWARNING);
}

} // namespace

bool OpenWithLater(const std::string& opener, const std::filesystem::path& page, std::function<bool(pid_t)> showsWindow,
    std::function<void(bool opened)> ended)
{
    pid_t child = 0;
    if (!StartOpener(opener, page, child))
        return false;
    std::thread([child, showsWindow = std::move(showsWindow), ended = std::move(ended)] {
        const bool opened = OpenerSucceeded(child, showsWindow);
        if (ended)
            ended(opened);
    }).detach();
    return true;
}

std::function<bool(pid_t)> WindowOfOpenerShown(vx::ui::HWND window)
{
    // The display is asked on the window's thread, which owns it.
    return [window](pid_t opener) {
        std::vector<long> shown;
        if (!window || !vx::ui::SendCall(window, [&shown] { shown = vx::ui::ProcessesShowingWindows(); }))
            return false;
        return std::any_of(shown.begin(), shown.end(), [opener](long pid) { return Descends(pid, opener); });
    };
}

HRESULT ShowHelpPage(const std::wstring& helpFile, const std::wstring& topic, const std::string& opener)
{
    const std::optional<std::string> page = HelpPage(helpFile, topic);
    if (!page)
        return E_INVALIDARG;
    const std::filesystem::path folder = HelpFolder();
    const std::filesystem::path file = folder / (KEL::String(topic).Utf8() + ".html");
    if (folder.empty() || !WritePage(file, *page)) {
        vx::log::WriteLine("Help: the page cannot be written to " + file.string());
        vx::ui::MessageBox(vx::ui::GetApplication().mainWindow,
            L"The help page cannot be written to " + KEL::Utf8ToWide(file.string()) + L".", L"Help",
            vx::ui::MB_OK | vx::ui::MB_ICONERROR);
        return E_FAIL;
    }
    // The opener is watched off this thread, so the windows go on answering while it works; when
    // it fails, the box says so on the thread of the window that asked.
    const vx::ui::HWND window = vx::ui::GetApplication().mainWindow;
    const bool started = OpenWithLater(opener, file, WindowOfOpenerShown(window), [window, file](bool opened) {
        if (!opened && !(window && vx::ui::PostCall(window, [file] { SayNoBrowserOpened(file); })))
            vx::log::WriteLine("Help: no browser opened " + file.string() + ", and no window is left to say so");
    });
    if (started)
        return S_OK;
    SayNoBrowserOpened(file);
    return E_FAIL;
}

void InstallDesktopHelp()
{
    caf::SetHelpHandler([](const std::wstring& helpFile, const std::wstring& topic) -> HRESULT {
        return ShowHelpPage(helpFile, topic, "xdg-open");
    });
    // Links the windows open (a balloon's link target) go to the desktop's browser or viewer.
    vx::ui::SetOpenHandler([](const std::wstring& target) {
        return !target.empty()
            && OpenWithLater("xdg-open", KEL::Utf16ToUtf8(target.c_str(), target.size()),
                WindowOfOpenerShown(vx::ui::GetApplication().mainWindow), [target](bool opened) {
                    if (!opened)
                        vx::log::WriteLine("Help: nothing opened " + KEL::Utf16ToUtf8(target.c_str(), target.size()));
                });
    });
}

} // namespace vx::host
