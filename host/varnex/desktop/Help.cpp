#include "host/varnex/desktop/Help.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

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

std::filesystem::path HelpFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::error_code error;
    std::filesystem::path base
        = runtime && *runtime ? std::filesystem::path(runtime) : std::filesystem::temp_directory_path(error);
    return base / "varnex-help";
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

// Waits for a started opener: true when it ended well, or still runs after `waitMs` (it runs the
// browser itself, has shown the page by then, and is reaped when it ends).
bool OpenerSucceeded(pid_t child, int waitMs)
{
    // An opener ends as soon as it has handed the page to a browser, or failed to; one that runs
    // the browser itself stays until the browser ends.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done == child)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (done < 0)
            return false;
        if (std::chrono::steady_clock::now() >= deadline) {
            std::thread([child] { waitpid(child, nullptr, 0); }).detach();
            return true;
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

bool OpenWith(const std::string& opener, const std::filesystem::path& page, int waitMs)
{
    pid_t child = 0;
    return StartOpener(opener, page, child) && OpenerSucceeded(child, waitMs);
}

bool OpenWithLater(
    const std::string& opener, const std::filesystem::path& page, int waitMs, std::function<void(bool opened)> ended)
{
    pid_t child = 0;
    if (!StartOpener(opener, page, child))
        return false;
    std::thread([child, waitMs, ended = std::move(ended)] {
        const bool opened = OpenerSucceeded(child, waitMs);
        if (ended)
            ended(opened);
    }).detach();
    return true;
}

HRESULT ShowHelpPage(const std::wstring& helpFile, const std::wstring& topic, const std::string& opener, int waitMs)
{
    const std::optional<std::string> page = HelpPage(helpFile, topic);
    if (!page)
        return E_INVALIDARG;
    std::error_code error;
    const std::filesystem::path folder = HelpFolder();
    std::filesystem::create_directories(folder, error);
    const std::filesystem::path file = folder / (KEL::String(topic).Utf8() + ".html");
    {
        std::ofstream out(file, std::ios::binary);
        out << *page;
        if (!out.flush()) {
            vx::log::WriteLine("Help: the page cannot be written to " + file.string());
            vx::ui::MessageBox(vx::ui::GetApplication().mainWindow,
                L"The help page cannot be written to " + KEL::Utf8ToWide(file.string()) + L".", L"Help",
                vx::ui::MB_OK | vx::ui::MB_ICONERROR);
            return E_FAIL;
        }
    }
    // The opener is watched off this thread, so the windows go on answering while it works; when
    // it fails, the box says so on the thread of the window that asked.
    const vx::ui::HWND window = vx::ui::GetApplication().mainWindow;
    const bool started = OpenWithLater(opener, file, waitMs, [window, file](bool opened) {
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
        return ShowHelpPage(helpFile, topic, "xdg-open", 5000);
    });
    // Links the windows open (a balloon's link target) go to the desktop's browser or viewer.
    vx::ui::SetOpenHandler([](const std::wstring& target) {
        return !target.empty()
            && OpenWithLater("xdg-open", KEL::Utf16ToUtf8(target.c_str(), target.size()), 5000, [target](bool opened) {
                   if (!opened)
                       vx::log::WriteLine("Help: nothing opened " + KEL::Utf16ToUtf8(target.c_str(), target.size()));
               });
    });
}

} // namespace vx::host
