// The desktop's parts that need no display: menu commands named as their menus show them, the
// intervals an analysis left out counted from its beats, its help pages when no browser opens
// them, where File > Open starts, and F1's press of a dialog's Help button.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <thread>
#include <vector>

#include "host/varnex/desktop/DialogActions.h"
#include "host/varnex/desktop/Help.h"
#include "host/varnex/desktop/OpenCommand.h"
#include "host/varnex/desktop/Summary.h"
#include "hostframework/interfaces/BeatEvents.h"
#include "ui/Backend.h"
#include "ui/Controls.h"
#include "ui/Desktop.h"
#include "ui/EventLoop.h"
#include "ui/Menu.h"
#include "ui/Resources.h"
#include "ui/Window.h"

namespace {

namespace ui = vx::ui;

TEST(DesktopWords, MenuTextsBecomeWords)
{
    const std::pair<std::wstring, std::wstring> cases[] = {
        { L"&Open...\tCtrl+O", L"Open" },
        { L"Analyze &while Sampling", L"Analyze while Sampling" },
        { L"&Settings...", L"Settings" },
        { L"Save && Close", L"Save & Close" },
        { L"Plain", L"Plain" },
    };
    for (const auto& [text, words] : cases)
        EXPECT_EQ(varnex::MenuWords(text), words);
}

TEST(DesktopWords, ACommandIsNamedByTheItemsLeadingToIt)
{
    ui::HMENU bar = ui::CreateMenu();
    ui::HMENU hrv = ui::CreatePopupMenu();
    ui::HMENU plots = ui::CreatePopupMenu();
    ui::AppendMenu(plots, ui::MF_STRING, 0x9005, L"&Poincar\u00e9 Plot");
    ui::AppendMenu(hrv, ui::MF_STRING, 0x9001, L"Analyze");
    ui::AppendMenu(hrv, ui::MF_POPUP, reinterpret_cast<ui::UINT_PTR>(plots), L"Analysis &Plots");
    ui::AppendMenu(bar, ui::MF_POPUP, reinterpret_cast<ui::UINT_PTR>(hrv), L"HRV");
    EXPECT_EQ(varnex::CommandWords(bar, 0x9001), L"HRV > Analyze");
    EXPECT_EQ(varnex::CommandWords(bar, 0x9005), L"HRV > Analysis Plots > Poincar\u00e9 Plot");
    EXPECT_EQ(varnex::CommandWords(bar, 0x9999), L"");
    EXPECT_EQ(varnex::CommandWords(nullptr, 0x9001), L"");
    ui::DestroyMenu(bar);
}

TEST(DesktopWords, TheIntervalsLeftOutAreCountedWithTheirReasons)
{
    constexpr std::uint32_t kUsed = HRV::kClassIntervalUsable | HRV::kClassDeltaUsable;
    const double none = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        double rr, deltaRR;
        std::uint32_t beatClass;
    };
    const Row rows[] = {
        { none, none, 0 }, // the first beat: no interval
        { 0.8, none, HRV::kClassIntervalUsable }, // no change from the last: not weighed
        { 0.8, 0.0, kUsed }, { 0.8, 0.01, kUsed }, { 2.5, 1.7, HRV::kClassRROutside }, // outside the range
        { 0.4, -2.1, HRV::kClassComplexityOutside | HRV::kClassIntervalUsable }, // unusual shape
        { 0.9, 0.5, HRV::kClassIntervalUsable }, // next to an ectopic beat
    };
    auto bytes = std::make_shared<std::vector<std::byte>>(std::size(rows) * sizeof(HRV::FiducialEvent));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        HRV::FiducialEvent e;
        e.mPosition = static_cast<std::int32_t>(i * 100);
        e.mRR = rows[i].rr;
        e.mDeltaRR = rows[i].deltaRR;
        e.mClass = rows[i].beatClass;
        std::memcpy(bytes->data() + i * sizeof e, &e, sizeof e);
    }
    vx::host::ComputedEvents beats;
    beats.recordSize = sizeof(HRV::FiducialEvent);
    beats.records = { bytes, bytes }; // two records alike
    const varnex::Exclusion e = varnex::CountExclusion(beats);
    EXPECT_EQ(e.intervals, 10u);
    EXPECT_EQ(e.excluded, 6u);
    EXPECT_EQ(e.outside, 2u);
    EXPECT_EQ(e.shape, 2u);
    EXPECT_EQ(e.neighbour, 2u);
    EXPECT_EQ(varnex::DescribeExclusion(e),
        L"6 of 10 intervals were left out of the analysis (2 outside the normal RR range, 2 of an unusual beat "
        L"shape, 2 next to an ectopic beat)");
    EXPECT_EQ(varnex::DescribeExclusion({ 10, 0, 0, 0, 0 }), L"");
    // Events too short to be beats count nothing.
    beats.recordSize = 16;
    EXPECT_EQ(varnex::CountExclusion(beats).intervals, 0u);
}

} // namespace

// ---- Help ---------------------------------------------------------------------------------------

namespace {

// An opener that ends with `status` after writing the page it was given into `seen`.
std::string FakeOpener(const std::filesystem::path& folder, int status, const std::filesystem::path& seen)
{
    const std::filesystem::path script = folder / ("opener" + std::to_string(status));
    std::ofstream(script) << "#!/bin/sh\necho \"$1\" > '" << seen.string() << "'\nexit " << status << "\n";
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    return script.string();
}

// The message boxes asked for since the last look, once the window's thread has run what other
// threads posted to it, waiting for one for at most twenty seconds (a loaded machine).
std::vector<vx::ui::MessageBoxRequest> BoxesOnceTheWindowHasRunItsCalls(bool awaitOne)
{
    std::vector<vx::ui::MessageBoxRequest> boxes;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
        vx::ui::RunUntilIdle();
        for (auto& b : vx::ui::TakeMessageBoxRequests())
            boxes.push_back(std::move(b));
        if (!boxes.empty() || !awaitOne)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return boxes;
}

TEST(DesktopHelp, AMessageNamesThePageWhenNoBrowserOpensIt)
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("vxhelp" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    ::setenv("XDG_RUNTIME_DIR", folder.string().c_str(), 1);
    const std::filesystem::path seen = folder / "seen";
    // The window that asks for help: the opener's outcome comes back on its thread.
    ui::InitCommonControls();
    const ui::HWND window = ui::CreateWindowEx(0, ui::kStaticClass, L"", 0, 0, 0, 10, 10, nullptr, 0, nullptr);
    ASSERT_TRUE(window);
    ui::GetApplication().mainWindow = window;
    // An opener that fails only once the test lets it (a file `go`, or after 60 s), and leaves a
    // file `done` as it ends: the call does not wait for it.
    const std::filesystem::path late = folder / "late", go = folder / "go", done = folder / "done";
    std::ofstream(late) << "#!/bin/sh\ni=0\nwhile [ ! -e '" << go.string()
                        << "' ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done\n"
                        << "touch '" << done.string() << "'\nexit 4\n";
    std::filesystem::permissions(late, std::filesystem::perms::owner_all);
    struct Case {
        const char* what;
        std::string opener;
        HRESULT result;
        bool message;
    };
    const Case cases[] = {
        { "the opener hands the page on", FakeOpener(folder, 0, seen), S_OK, false },
        { "the opener finds no browser", FakeOpener(folder, 3, seen), S_OK, true },
        { "the opener fails after a while", late.string(), S_OK, true },
        { "there is no opener", (folder / "no-such-opener").string(), E_FAIL, true },
    };
    for (const Case& c : cases) {
        vx::ui::TakeMessageBoxRequests();
        std::filesystem::remove(seen);
        EXPECT_EQ(vx::host::ShowHelpPage(L"HRVHelp", L"HRV_Settings2", c.opener), c.result) << c.what;
        if (c.opener == late.string()) {
            EXPECT_FALSE(std::filesystem::exists(done)) << "the window waited for the opener";
            std::ofstream { go };
        }
        // A box comes at once only when nothing could be started; otherwise when the opener ends.
        EXPECT_EQ(vx::ui::TakeMessageBoxRequests().size(), c.result == E_FAIL ? 1u : 0u) << c.what;
        const auto boxes = c.result == E_FAIL ? std::vector<vx::ui::MessageBoxRequest> {}
                                              : BoxesOnceTheWindowHasRunItsCalls(c.message);
        ASSERT_EQ(boxes.size(), c.message && c.result != E_FAIL ? 1u : 0u) << c.what;
        if (!boxes.empty()) {
            EXPECT_NE(boxes[0].text.find(L"No browser could open the help page."), std::wstring::npos);
            EXPECT_NE(boxes[0].text.find((folder / "varnex-help" / "HRV_Settings2.html").wstring()), std::wstring::npos)
                << c.what;
            EXPECT_EQ(boxes[0].owner, window) << c.what;
            EXPECT_EQ(boxes[0].type, vx::ui::MB_OK | vx::ui::MB_ICONWARNING) << c.what;
        }
        EXPECT_TRUE(std::filesystem::exists(folder / "varnex-help" / "HRV_Settings2.html")) << c.what;
    }
    // A topic without a page opens nothing.
    EXPECT_EQ(vx::host::ShowHelpPage(L"HRVHelp", L"NoSuchTopic", FakeOpener(folder, 0, seen)), E_INVALIDARG);
    // An opener that stays while the browser it started shows its window has shown the page, as
    // soon as the display shows that window; a window of another program does not count, and
    // the opener that then fails is told.
    const std::filesystem::path browser = folder / "browser", pid = folder / "browser-pid";
    std::ofstream(browser) << "#!/bin/sh\nsh -c 'echo $$ > \"" << pid.string() << ".new\"; mv \"" << pid.string()
                           << ".new\" \"" << pid.string() << "\"; exec sleep 3' &\nwait\nexit 1\n";
    std::filesystem::permissions(browser, std::filesystem::perms::owner_all);
    const auto backend = ui::GetBackend();
    for (const bool itsOwn : { true, false }) {
        SCOPED_TRACE(itsOwn ? "the browser's window" : "another program's window");
        std::filesystem::remove(pid);
        backend->ShownWindowProcesses = [&] {
            std::ifstream in(pid);
            long shown = 0;
            return std::vector<long> { itsOwn && in >> shown ? shown : static_cast<long>(getpid()) };
        };
        vx::ui::TakeMessageBoxRequests();
        ASSERT_EQ(vx::host::ShowHelpPage(L"HRVHelp", L"HRV_Settings2", browser.string()), S_OK);
        // The browser's window is seen before the opener ends, and no box comes when it does;
        // with another's window the box comes once the opener has failed.
        const auto asked = std::chrono::steady_clock::now();
        const auto boxes = BoxesOnceTheWindowHasRunItsCalls(true);
        EXPECT_EQ(boxes.size(), itsOwn ? 0u : 1u);
        if (!itsOwn) {
            EXPECT_GE(std::chrono::steady_clock::now() - asked, std::chrono::seconds(2))
                << "told before the opener ended";
        }
    }
    backend->ShownWindowProcesses = nullptr;
    ui::GetApplication().mainWindow = nullptr;
    ui::DestroyWindow(window);
    std::filesystem::remove_all(folder);
}

// The page goes to a folder of the user's alone: the runtime folder, else the cache folder, else a
// folder made for the process under a name of its own in the shared temporary folder, never a
// fixed name there that another user could have made first. A link in the way is not followed.
TEST(DesktopHelp, PagesGoToAFolderOfTheUsersOwn)
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("vxhelpfolder" + std::to_string(getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "elsewhere");
    const fs::path seen = folder / "seen", elsewhere = folder / "elsewhere";
    const std::string opener = FakeOpener(folder, 0, seen);
    const fs::path made = fs::temp_directory_path() / "varnex-help-XXXXXX"; // the name mkdtemp completes
    const auto pageShown = [&] {
        // The opener runs off the caller's thread; it is given the page's path.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        std::string line;
        while (line.empty() && std::chrono::steady_clock::now() < deadline) {
            std::ifstream in(seen);
            std::getline(in, line);
            if (line.empty())
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return fs::path(line);
    };
    struct Case {
        const char* what;
        const char* runtime; // relative to `folder`; null: unset
        const char* cache;
        const char* home;
        std::function<void()> before;
        fs::path expected; // the page's folder; empty: one made by mkdtemp
    };
    const Case cases[] = {
        { "the runtime folder", "run", "cache", "home", {}, folder / "run" / "varnex-help" },
        { "no runtime folder: the cache folder", nullptr, "cache", "home", {}, folder / "cache" / "varnex" / "help" },
        { "no cache folder named: the one in the home folder", nullptr, nullptr, "home", {},
            folder / "home" / ".cache" / "varnex" / "help" },
        { "a folder made before, open to others, is closed to them", nullptr, "open", nullptr,
            [&] {
                fs::create_directories(folder / "open" / "varnex" / "help");
                fs::permissions(folder / "open" / "varnex" / "help", fs::perms(0777));
            },
            folder / "open" / "varnex" / "help" },
        { "a link in the folder's place is not followed", nullptr, "linked", nullptr,
            [&] {
                fs::create_directories(folder / "linked" / "varnex");
                fs::create_directory_symlink(elsewhere, folder / "linked" / "varnex" / "help");
            },
            fs::path() },
        { "a folder another user made is not used", nullptr, "theirs", nullptr,
            [&] {
                fs::create_directories(folder / "theirs" / "varnex" / "help");
                ASSERT_EQ(::chown((folder / "theirs" / "varnex" / "help").c_str(), 65534, 65534), 0);
            },
            fs::path() },
        { "neither folder is named", nullptr, nullptr, nullptr, {}, fs::path() },
    };
    const std::string saved[] = { std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "",
        std::getenv("XDG_CACHE_HOME") ? std::getenv("XDG_CACHE_HOME") : "",
        std::getenv("HOME") ? std::getenv("HOME") : "" };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Only root can give a folder to another user.
        if (std::strcmp(c.cache ? c.cache : "", "theirs") == 0 && ::geteuid() != 0)
            continue;
        for (const auto& [name, value] : { std::pair { "XDG_RUNTIME_DIR", c.runtime },
                 std::pair { "XDG_CACHE_HOME", c.cache }, std::pair { "HOME", c.home } }) {
            if (value)
                ::setenv(name, (folder / value).c_str(), 1);
            else
                ::unsetenv(name);
        }
        if (c.runtime)
            fs::create_directories(folder / c.runtime);
        if (c.before)
            c.before();
        fs::remove(seen);
        ASSERT_EQ(vx::host::ShowHelpPage(L"HRVHelp", L"HRV_Settings2", opener), S_OK);
        const fs::path page = pageShown();
        EXPECT_EQ(page.filename(), "HRV_Settings2.html");
        if (c.expected.empty()) {
            EXPECT_EQ(page.parent_path().parent_path(), made.parent_path()) << page;
            EXPECT_EQ(page.parent_path().filename().string().size(), made.filename().string().size()) << page;
            EXPECT_NE(page.parent_path().filename(), made.filename()) << page;
        } else {
            EXPECT_EQ(page.parent_path(), c.expected);
        }
        EXPECT_FALSE(fs::is_symlink(page.parent_path())) << page;
        EXPECT_EQ(fs::status(page.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all) << page;
        std::ifstream in(page);
        EXPECT_NE(std::string(std::istreambuf_iterator<char>(in), {}).find("<h1>"), std::string::npos) << page;
        EXPECT_TRUE(fs::is_empty(elsewhere)) << "written through the link";
    }
    const fs::path ownFolder = pageShown().parent_path();
    ::unsetenv("XDG_RUNTIME_DIR");
    ::unsetenv("XDG_CACHE_HOME");
    ::setenv("HOME", (folder / "home").c_str(), 1);
    // A page there that is a link is not written through either.
    const fs::path page = folder / "home" / ".cache" / "varnex" / "help" / "HRV_Settings2.html";
    fs::remove(page);
    std::ofstream(elsewhere / "victim") << "not a help page";
    fs::create_symlink(elsewhere / "victim", page);
    vx::ui::TakeMessageBoxRequests();
    EXPECT_EQ(vx::host::ShowHelpPage(L"HRVHelp", L"HRV_Settings2", opener), E_FAIL);
    EXPECT_EQ(vx::ui::TakeMessageBoxRequests().size(), 1u);
    std::ifstream victim(elsewhere / "victim");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(victim), {}), "not a help page");
    fs::remove_all(folder);
    fs::remove_all(ownFolder);
    const char* names[] = { "XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "HOME" };
    for (int i = 0; i < 3; ++i)
        saved[i].empty() ? ::unsetenv(names[i]) : ::setenv(names[i], saved[i].c_str(), 1);
}

} // namespace

namespace {

// File > Open starts in the folder of the record shown.
TEST(DesktopOpen, TheChooserStartsInTheFolderOfTheRecordShown)
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("vxopen" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::pair<std::string, std::string> cases[] = {
        { (folder / "100.hea").string(), folder.string() },
        { (folder / "gone" / "100.hea").string(), "" }, // a folder that is no more: where the chooser likes
        { "", "" },
    };
    for (const auto& [shown, start] : cases) {
        vx::ui::TakeFileDialogRequests();
        vx::ui::QueueFileDialogAnswer(std::nullopt); // cancelled
        EXPECT_FALSE(varnex::ChooseRecording(nullptr, shown));
        const auto requests = vx::ui::TakeFileDialogRequests();
        ASSERT_EQ(requests.size(), 1u) << shown;
        EXPECT_EQ(requests[0].folder, start) << shown;
    }
    std::filesystem::remove_all(folder);
}

} // namespace

namespace {

std::vector<int> gCommands;

vx::ui::LRESULT RecordCommands(vx::ui::HWND hwnd, UINT message, vx::ui::WPARAM wParam, vx::ui::LPARAM lParam)
{
    if (message == vx::ui::WM_COMMAND)
        gCommands.push_back(static_cast<int>(vx::ui::LOWORD(wParam)));
    return vx::ui::DefWindowProc(hwnd, message, wParam, lParam);
}

// F1 in a dialog presses its Help button, when it has one that can be pressed.
TEST(DesktopKeys, F1PressesTheDialogsHelpButton)
{
    namespace ui = vx::ui;
    ui::InitCommonControls();
    ui::RegisterClass({ L"HelpButtonTestDialog", 0, RecordCommands });
    const auto make = [](std::vector<std::pair<std::wstring, int>> buttons, bool enabled) {
        ui::HWND dialog = ui::CreateWindowEx(
            0, L"HelpButtonTestDialog", L"", ui::WS_POPUP | ui::WS_VISIBLE, 0, 0, 300, 200, nullptr, 0, nullptr);
        for (const auto& [text, id] : buttons)
            ui::CreateWindowEx(0, ui::kButtonClass, text.c_str(),
                ui::WS_CHILD | ui::WS_VISIBLE | (enabled ? 0u : ui::WS_DISABLED), 0, 0, 50, 14, dialog, id, nullptr);
        return dialog;
    };
    struct Case {
        const char* what;
        std::vector<std::pair<std::wstring, int>> buttons;
        bool enabled;
        std::vector<int> pressed;
    };
    const Case cases[] = {
        { "a Help button", { { L"OK", 1 }, { L"Help", 1020 } }, true, { 1020 } },
        { "a Help button with a mnemonic", { { L"&Help", 9 } }, true, { 9 } },
        { "no Help button", { { L"OK", 1 }, { L"Cancel", 2 } }, true, {} },
        { "a disabled Help button", { { L"Help", 1020 } }, false, {} },
        { "help named by its kind", { { L"OK", 1 }, { L"HRV HTML Help", 1021 } }, true, { 1021 } },
        { "a word that only ends in help", { { L"Selfhelp", 7 } }, true, {} },
    };
    for (const Case& c : cases) {
        ui::HWND dialog = make(c.buttons, c.enabled);
        gCommands.clear();
        EXPECT_EQ(varnex::PressHelpButton(dialog), !c.pressed.empty()) << c.what;
        EXPECT_EQ(gCommands, c.pressed) << c.what;
        ui::DestroyWindow(dialog);
    }
    EXPECT_FALSE(varnex::PressHelpButton(nullptr));
}

} // namespace
