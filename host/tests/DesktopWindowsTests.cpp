// The desktop's main windows, headless: two records open side by side in one process over the
// real extension (loaded once, as the host loads it), each window with its own document, beats,
// Window menu and unsaved mark; closing one leaves the other working, File > Quit asks about each
// window with unsaved changes, and the last window to close ends the event loop. The windows are
// driven as the window system drives them: menus opened and chosen, the mouse dragged over a chart.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "VarnexCommand.h"
#include "foundation/Utf.h"
#include "host/varnex/desktop/Open.h"
#include "host/varnex/session/SessionKeeper.h"
#include "ui/Desktop.h"
#include "ui/Dialog.h"
#include "ui/EventLoop.h"
#include "ui/Input.h"
#include "ui/Menu.h"
#include "ui/MessageQueue.h"
#include "ui/Window.h"

namespace {

namespace fs = std::filesystem;
namespace ui = vx::ui;

constexpr long kBeatsOf100 = 2273;

// The texts of a menu item without its mnemonic marker and key ("&Close\tCtrl+W": "Close").
std::wstring Plain(const std::wstring& text)
{
    std::wstring plain;
    for (wchar_t c : text.substr(0, text.find(L'\t')))
        if (c != L'&')
            plain += c;
    return plain;
}

// Opens the menus of the frame's bar along `path` ("HRV|Analyse") and chooses the item, as the
// user does; false when an item is missing or disabled.
bool Choose(ui::HWND frame, const std::wstring& path)
{
    ui::HMENU menu = ui::GetMenu(frame);
    std::size_t start = 0;
    while (menu) {
        const std::size_t end = path.find(L'|', start);
        const std::wstring part = path.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
        const std::vector<ui::MenuItemInfo> items = ui::GetMenuItems(menu);
        const ui::MenuItemInfo* found = nullptr;
        for (const ui::MenuItemInfo& item : items)
            if (!item.separator && Plain(item.text) == part)
                found = &item;
        if (!found) {
            std::wstring shown;
            for (const ui::MenuItemInfo& item : items)
                shown += L" [" + Plain(item.text) + L"]";
            ADD_FAILURE() << "no " << std::string(part.begin(), part.end()) << " among"
                          << std::string(shown.begin(), shown.end());
            return false;
        }
        if (end == std::wstring::npos) {
            if (found->submenu || (found->state & ui::MF_GRAYED))
                return false;
            ui::NotifyMenuCommand(frame, found->id);
            ui::RunUntilIdle();
            return true;
        }
        // The submenu opens: its owner enables its items.
        ui::NotifyMenuOpening(frame, found->submenu, static_cast<int>(found - items.data()));
        menu = found->submenu;
        start = end + 1;
    }
    return false;
}

// The Window menu's items of a frame: their texts, and which one is checked.
struct WindowMenu {
    std::vector<std::wstring> texts;
    int checked = -1;
};

WindowMenu WindowMenuOf(ui::HWND frame)
{
    WindowMenu shown;
    for (const ui::MenuItemInfo& top : ui::GetMenuItems(ui::GetMenu(frame)))
        if (Plain(top.text) == L"Window") {
            ui::NotifyMenuOpening(frame, top.submenu, 0);
            for (const ui::MenuItemInfo& item : ui::GetMenuItems(top.submenu)) {
                if (item.state & ui::MF_CHECKED)
                    shown.checked = static_cast<int>(shown.texts.size());
                shown.texts.push_back(Plain(item.text));
            }
        }
    return shown;
}

// What the window answers to --listen's "state".
std::string State(varnex::Desktop& desktop, ui::HWND frame)
{
    std::ostringstream out;
    desktop.WriteState(frame, out);
    return out.str();
}

long Beats(varnex::Desktop& desktop, ui::HWND frame)
{
    const std::string state = State(desktop, frame);
    const std::size_t at = state.find("Beats detected: ");
    return at == std::string::npos ? -1 : std::atol(state.c_str() + at + 16);
}

bool QuitIsPending()
{
    ui::MSG msg;
    return ui::PeekMessage(&msg, nullptr, ui::WM_QUIT, ui::WM_QUIT, ui::PM_NOREMOVE);
}

class DesktopWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        mDir = fs::temp_directory_path() / ("vxwindows" + std::to_string(getpid()));
        // Two copies of record 100, each in a folder of its own, so that each window keeps its
        // session file apart.
        for (const char* folder : { "a", "b" }) {
            fs::create_directories(mDir / folder);
            for (const char* file : { "100.hea", "100.dat" })
                fs::copy_file(fs::path(VX_SAMPLE_RECORD).parent_path() / file, mDir / folder / file,
                    fs::copy_options::overwrite_existing);
        }
        // The views' frames keep their sizes in the configuration folder: this test's own.
        setenv("XDG_CONFIG_HOME", (mDir / "config").c_str(), 1);
        ui::TakeMessageBoxRequests();
    }
    void TearDown() override
    {
        ui::SetDialogScript(nullptr);
        // What a failed test left pending.
        ui::MSG msg;
        while (ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_REMOVE))
            ;
        fs::remove_all(mDir);
    }
    std::string Record(const char* folder) const { return (mDir / folder / "100.hea").string(); }

    // Opens the first record, and the second from its File > Open; analysed when asked.
    void OpenBoth(varnex::Desktop& desktop, ui::HWND& a, ui::HWND& b, bool analyse)
    {
        std::ostringstream said;
        a = desktop.OpenWindow(Record("a"), said);
        ASSERT_TRUE(a) << said.str();
        ui::RunUntilIdle();
        ui::QueueFileDialogAnswer(Record("b"));
        ASSERT_TRUE(Choose(a, L"File|Open..."));
        ASSERT_EQ(desktop.Windows().size(), 2u);
        b = desktop.Windows()[1];
        if (!analyse)
            return;
        ASSERT_TRUE(Choose(a, L"HRV|Analyze Channel"));
        ASSERT_TRUE(Choose(b, L"HRV|Analyze Channel"));
        ASSERT_EQ(Beats(desktop, a), kBeatsOf100) << State(desktop, a);
        ASSERT_EQ(Beats(desktop, b), kBeatsOf100) << State(desktop, b);
    }

    // Deletes the beat marks between two x pixels of the window's chart.
    static void DeleteMarks(varnex::Desktop& desktop, ui::HWND frame, int from, int to)
    {
        desktop.Drag(frame, from, to);
        ui::RunUntilIdle();
        ASSERT_TRUE(Choose(frame, L"HRV|Delete Beat Marker")) << State(desktop, frame);
    }

    fs::path mDir;
};

TEST_F(DesktopWindows, EachWindowKeepsItsOwnRecordDocumentAndBeats)
{
    varnex::Desktop desktop(HRV_EXTENSION_PATH);
    ui::HWND a = nullptr, b = nullptr;
    OpenBoth(desktop, a, b, true);
    EXPECT_EQ(desktop.Windows(), (std::vector<ui::HWND> { a, b }));
    // Each analysis is saved with its record.
    for (ui::HWND frame : { a, b }) {
        ASSERT_TRUE(Choose(frame, L"File|Save"));
        EXPECT_EQ(ui::GetWindowText(frame), L"100 - Varnex");
    }

    // The second window does not cover the first: it is a title bar's height lower and to the right.
    ui::Rect first, second;
    ui::GetWindowRect(a, &first);
    ui::GetWindowRect(b, &second);
    EXPECT_GT(second.left, first.left);
    EXPECT_GT(second.top, first.top);
    EXPECT_LE(second.top - first.top, 60);

    // Each Window menu lists both windows and checks its own.
    for (ui::HWND frame : { a, b }) {
        const WindowMenu menu = WindowMenuOf(frame);
        EXPECT_EQ(menu.texts, (std::vector<std::wstring> { L"1 100", L"2 100" }));
        EXPECT_EQ(menu.checked, frame == a ? 0 : 1);
    }

    // Beats deleted in the first window are gone from its document alone.
    DeleteMarks(desktop, a, 100, 400);
    const long left = Beats(desktop, a);
    EXPECT_GT(left, 0);
    EXPECT_LT(left, kBeatsOf100);
    EXPECT_EQ(Beats(desktop, b), kBeatsOf100);
    EXPECT_EQ(ui::GetWindowText(a).rfind(L"*100", 0), 0u) << "the first window shows its unsaved change";
    EXPECT_EQ(ui::GetWindowText(b), L"100 - Varnex");

    // The same in the other window leaves the first as it is.
    DeleteMarks(desktop, b, 500, 600);
    EXPECT_LT(Beats(desktop, b), kBeatsOf100);
    EXPECT_NE(Beats(desktop, b), left);
    EXPECT_EQ(Beats(desktop, a), left);

    // Window > 1 from the second window brings the first forward.
    ASSERT_TRUE(Choose(b, L"Window|1 100"));
    EXPECT_EQ(ui::GetActiveWindow(), a);
    EXPECT_TRUE(ui::TakeMessageBoxRequests().empty());
}

// File > Open of a record open already brings its window forward; of a file that is no record,
// says why in a message box and leaves the windows as they are.
TEST_F(DesktopWindows, FileOpenOfAnOpenRecordOrOfNoRecord)
{
    varnex::Desktop desktop(HRV_EXTENSION_PATH);
    ui::HWND a = nullptr, b = nullptr;
    OpenBoth(desktop, a, b, false);
    ASSERT_EQ(ui::GetActiveWindow(), b);
    ui::QueueFileDialogAnswer((mDir / "a" / "." / "100.hea").string());
    ASSERT_TRUE(Choose(b, L"File|Open..."));
    EXPECT_EQ(desktop.Windows(), (std::vector<ui::HWND> { a, b }));
    EXPECT_EQ(ui::GetActiveWindow(), a);

    const fs::path junk = mDir / "junk.hea";
    {
        std::ofstream(junk) << "not a header\n";
    }
    ui::TakeMessageBoxRequests();
    ui::QueueFileDialogAnswer(junk.string());
    ASSERT_TRUE(Choose(a, L"File|Open..."));
    EXPECT_EQ(desktop.Windows(), (std::vector<ui::HWND> { a, b }));
    const auto boxes = ui::TakeMessageBoxRequests();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].owner, a);
    EXPECT_EQ(boxes[0].text.rfind(L"Varnex cannot open " + junk.wstring() + L": ", 0), 0u) << boxes[0].text;
    EXPECT_EQ(boxes[0].text.find(L"varnex open:"), std::wstring::npos) << boxes[0].text;
}

TEST_F(DesktopWindows, ClosingOneWindowLeavesTheOtherWorkingAndTheLastEndsTheLoop)
{
    varnex::Desktop desktop(HRV_EXTENSION_PATH);
    ui::HWND a = nullptr, b = nullptr;
    OpenBoth(desktop, a, b, false);

    ASSERT_TRUE(Choose(a, L"File|Close"));
    EXPECT_FALSE(ui::IsWindow(a));
    EXPECT_EQ(desktop.Windows(), std::vector<ui::HWND> { b });
    EXPECT_FALSE(QuitIsPending()) << "a window is still open";
    const WindowMenu menu = WindowMenuOf(b);
    EXPECT_EQ(menu.texts, std::vector<std::wstring> { L"1 100" });
    EXPECT_EQ(menu.checked, 0);

    // The window left analyses and edits its record as before.
    ASSERT_TRUE(Choose(b, L"HRV|Analyze Channel"));
    EXPECT_EQ(Beats(desktop, b), kBeatsOf100) << State(desktop, b);
    DeleteMarks(desktop, b, 100, 400);
    EXPECT_LT(Beats(desktop, b), kBeatsOf100);

    // The last window asks about its change, then ends the event loop.
    int questions = 0;
    ui::SetDialogScript([&](ui::HWND dialog) {
        ++questions;
        ui::SendMessage(dialog, ui::WM_COMMAND, ui::MAKEWPARAM(varnex::kDontSaveButton, ui::BN_CLICKED),
            reinterpret_cast<ui::LPARAM>(ui::GetDlgItem(dialog, varnex::kDontSaveButton)));
    });
    ASSERT_TRUE(Choose(b, L"File|Close"));
    EXPECT_EQ(questions, 1);
    EXPECT_TRUE(desktop.Windows().empty());
    EXPECT_TRUE(QuitIsPending());
    EXPECT_EQ(ui::RunMessageLoop(), 0);
}

// File > Quit asks about each window with unsaved changes, the one asked about in front; Cancel
// keeps every window open.
TEST_F(DesktopWindows, QuitAsksAboutEachWindowWithChanges)
{
    struct Case {
        std::vector<int> answers; // the buttons pressed, one a question
        bool closed;
    };
    const Case cases[] = {
        { { varnex::kDontSaveButton, varnex::kDontSaveButton }, true },
        { { varnex::kDontSaveButton, varnex::kCancelButton }, false },
        { { varnex::kCancelButton }, false },
    };
    for (const Case& c : cases) {
        varnex::Desktop desktop(HRV_EXTENSION_PATH);
        ui::HWND a = nullptr, b = nullptr;
        OpenBoth(desktop, a, b, true);
        DeleteMarks(desktop, a, 100, 400);
        DeleteMarks(desktop, b, 100, 400);
        std::vector<ui::HWND> asked;
        std::size_t next = 0;
        ui::SetDialogScript([&](ui::HWND dialog) {
            asked.push_back(ui::GetOwner(dialog));
            const int button = next < c.answers.size() ? c.answers[next++] : varnex::kCancelButton;
            ui::SendMessage(dialog, ui::WM_COMMAND, ui::MAKEWPARAM(static_cast<unsigned>(button), ui::BN_CLICKED),
                reinterpret_cast<ui::LPARAM>(ui::GetDlgItem(dialog, button)));
        });
        ASSERT_TRUE(Choose(b, L"File|Quit"));
        ui::SetDialogScript(nullptr);
        EXPECT_EQ(asked.size(), c.answers.size());
        if (!asked.empty()) {
            EXPECT_EQ(asked[0], a) << "the first window is asked about first";
        }
        EXPECT_EQ(desktop.Windows().empty(), c.closed);
        EXPECT_EQ(QuitIsPending(), c.closed);
        if (!c.closed) {
            EXPECT_EQ(desktop.Windows(), (std::vector<ui::HWND> { a, b }));
            EXPECT_LT(Beats(desktop, a), kBeatsOf100) << "nothing was lost";
        }
        ui::MSG msg;
        while (ui::PeekMessage(&msg, nullptr, 0, 0, ui::PM_REMOVE))
            ;
    }
}

// HRV > Analysis Plots is filled by the document as it opens: the host hands it the submenu, and
// an item the document put there, once chosen, goes back to the document, which opens that plot.
TEST_F(DesktopWindows, TheDocumentFillsThePlotsSubmenuAndOpensTheChosenPlot)
{
    varnex::Desktop desktop(HRV_EXTENSION_PATH);
    std::ostringstream said;
    ui::HWND frame = desktop.OpenWindow(Record("a"), said);
    ASSERT_TRUE(frame) << said.str();
    ui::RunUntilIdle();
    ASSERT_TRUE(Choose(frame, L"HRV|Analyze Channel"));

    ui::HMENU plots = nullptr;
    for (const ui::MenuItemInfo& top : ui::GetMenuItems(ui::GetMenu(frame)))
        if (Plain(top.text) == L"HRV")
            for (const ui::MenuItemInfo& item : ui::GetMenuItems(top.submenu))
                if (Plain(item.text) == L"Analysis Plots")
                    plots = item.submenu;
    ASSERT_TRUE(plots);
    // Whatever the submenu held goes when it opens.
    ASSERT_TRUE(ui::AppendMenu(plots, ui::MF_STRING, 0x7777, L"Left over"));
    ui::NotifyMenuOpening(frame, plots, 3);
    const std::vector<ui::MenuItemInfo> items = ui::GetMenuItems(plots);
    const std::wstring texts[] = { L"Tachogram Plot", L"RR Histogram Plot", L"Delta RR Histogram Plot",
        L"Poincar\u00e9 Plot", L"Power Spectrum Plot" };
    ASSERT_EQ(items.size(), 5u);
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].id, 5 + i);
        EXPECT_EQ(Plain(items[i].text), texts[i]);
    }

    ASSERT_TRUE(Choose(frame, L"HRV|Analysis Plots|Poincar\u00e9 Plot"));
    const std::string state = State(desktop, frame);
    EXPECT_NE(state.find("status Ready. HRV > Analysis Plots > Poincar\xC3\xA9 Plot finished."), std::string::npos)
        << state;
    // One view opened, the Poincaré plot's.
    const std::size_t view = state.find("\nview ");
    ASSERT_NE(view, std::string::npos) << state;
    EXPECT_EQ(state.find("\nview ", view + 1), std::string::npos) << state;
    const std::string line = state.substr(view + 1, state.find('\n', view + 1) - view - 1);
    EXPECT_NE(line.find("Poincar"), std::string::npos) << line;
}

// The chart's beat marks and its selection band's left edge, on the screen.
struct ChartMarks {
    std::vector<int> marks;
    int selectionLeft = -1;
    int stripTop = -1; // the first strip's top
};

ChartMarks MarksOf(varnex::Desktop& desktop, ui::HWND frame)
{
    std::istringstream state(State(desktop, frame));
    ChartMarks found;
    for (std::string line; std::getline(state, line);) {
        std::istringstream fields(line);
        std::string key;
        fields >> key;
        if (key == "marks")
            for (int x = 0; fields >> x;)
                found.marks.push_back(x);
        else if (key == "selection")
            fields >> found.selectionLeft;
        else if (int strip = -1, left = 0; key == "strip" && fields >> strip >> left && strip == 0)
            fields >> found.stripTop;
    }
    return found;
}

// Delete Beat Marker over a selection that holds no beat (a click between two beats' marks, a
// stretch between them): the user is told that nothing was deleted, the status and the summary
// say nothing changed rather than done, and the record has no unsaved change. A stretch over a
// beat then deletes it, and that is done.
TEST_F(DesktopWindows, DeleteBeatMarkerOverASelectionWithoutBeatsSaysNothingWasDeleted)
{
    varnex::Desktop desktop(HRV_EXTENSION_PATH);
    ui::HWND a = nullptr, b = nullptr;
    OpenBoth(desktop, a, b, true);
    // The analysis saved: a change after it would show in the title.
    ASSERT_TRUE(Choose(a, L"File|Save"));
    ASSERT_EQ(ui::GetWindowText(a), L"100 - Varnex");
    // Where a drag's x lands on the screen: a click at 100 shows its band's left edge.
    desktop.Drag(a, 100, 100);
    ui::RunUntilIdle();
    const ChartMarks shown = MarksOf(desktop, a);
    ASSERT_GE(shown.selectionLeft, 0) << State(desktop, a);
    const int shift = shown.selectionLeft - 100;
    ASSERT_GE(shown.marks.size(), 3u) << State(desktop, a);
    const int beat = shown.marks[1] - shift, next = shown.marks[2] - shift;
    ASSERT_GT(next - beat, 12) << "the marks are too close to select between them";
    struct Case {
        const char* what;
        int from, to;
    };
    for (const Case& c : { Case { "a click between two beats", (beat + next) / 2, (beat + next) / 2 },
             Case { "a stretch between two beats", beat + 4, next - 4 } }) {
        SCOPED_TRACE(c.what);
        ui::TakeMessageBoxRequests();
        desktop.Drag(a, c.from, c.to);
        ui::RunUntilIdle();
        ASSERT_TRUE(Choose(a, L"HRV|Delete Beat Marker")) << "the command is not enabled\n" << State(desktop, a);
        const auto boxes = ui::TakeMessageBoxRequests();
        EXPECT_EQ(boxes.size(), 1u) << State(desktop, a);
        for (const auto& box : boxes)
            EXPECT_NE(box.text.find(L"nothing was deleted"), std::wstring::npos) << box.text;
        const std::string state = State(desktop, a);
        EXPECT_EQ(Beats(desktop, a), kBeatsOf100) << state;
        EXPECT_NE(state.find("status Ready. HRV > Delete Beat Marker: nothing changed."), std::string::npos) << state;
        EXPECT_NE(state.find("HRV > Delete Beat Marker: nothing changed\n"), std::string::npos) << state;
        EXPECT_EQ(state.find("Delete Beat Marker: done"), std::string::npos) << state;
        EXPECT_EQ(ui::GetWindowText(a), L"100 - Varnex");
    }
    // A stretch over the beat: it goes, and that is done.
    DeleteMarks(desktop, a, beat - 4, beat + 4);
    EXPECT_EQ(Beats(desktop, a), kBeatsOf100 - 1) << State(desktop, a);
    EXPECT_TRUE(ui::TakeMessageBoxRequests().empty());
    const std::string state = State(desktop, a);
    EXPECT_NE(state.find("HRV > Delete Beat Marker: done"), std::string::npos) << state;
}

std::string ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// File > Export lists the file type the extension registered with the save-as machinery and asks
// for a file of it beside the record; the file written is the one `varnex analyse --rr` writes for
// the same analysis. Before any analysis there is nothing to write: the file is empty and the
// status line says so. A file the window reads (the record's own files, however named, through a
// link too) is refused in a message box and left as it was; a link to a file of the user's is
// written through.
TEST_F(DesktopWindows, FileExportWritesWhatAnalyseWritesAndRefusesTheRecordsOwnFiles)
{
    const std::wstring item = L"File|Export|HRV RR Interval Text File...";
    const fs::path expected = mDir / "expected.txt";
    const vx::test::VarnexRun cli = vx::test::Varnex("analyse '" + Record("a") + "' --rr '" + expected.string() + "'");
    ASSERT_EQ(cli.status, 0) << cli.out;
    ASSERT_GT(ReadBytes(expected).size(), 1000u);

    varnex::Desktop desktop(HRV_EXTENSION_PATH);
    std::ostringstream said;
    const ui::HWND frame = desktop.OpenWindow(Record("a"), said);
    ASSERT_TRUE(frame) << said.str();
    ui::RunUntilIdle();
    ui::TakeFileDialogRequests();
    ui::TakeMessageBoxRequests();

    // Before an analysis there is nothing to export: a file exported earlier stays as it was.
    const fs::path before = mDir / "before.txt";
    std::ofstream(before) << "exported earlier\n";
    ui::QueueFileDialogAnswer(before.string());
    ASSERT_TRUE(Choose(frame, item));
    EXPECT_EQ(ReadBytes(before), "exported earlier\n");
    EXPECT_NE(State(desktop, frame)
                  .find("status Ready. There was nothing to export: " + before.string() + " is left as it was."),
        std::string::npos)
        << State(desktop, frame);
    const std::vector<ui::FileDialogRequest> asked = ui::TakeFileDialogRequests();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].owner, frame);
    EXPECT_EQ(asked[0].title, L"Export HRV RR Interval Text File");
    EXPECT_TRUE(asked[0].save);
    EXPECT_EQ(asked[0].filters,
        (std::vector<std::pair<std::wstring, std::wstring>> {
            { L"HRV RR Interval Text File (*.txt)", L"*.txt" }, { L"All files", L"*" } }));
    EXPECT_EQ(asked[0].folder, (mDir / "a").string());
    EXPECT_EQ(asked[0].suggestedName, "100.txt");

    ASSERT_TRUE(Choose(frame, L"HRV|Analyze Channel"));
    const fs::path saved = mDir / "saved.txt";
    ui::QueueFileDialogAnswer(saved.string());
    ASSERT_TRUE(Choose(frame, item));
    EXPECT_EQ(ReadBytes(saved), ReadBytes(expected));
    EXPECT_NE(State(desktop, frame).find("status Ready. Exported to " + saved.string() + "."), std::string::npos);

    // A link to a file of the user's: the file it names is replaced, the link stays.
    const fs::path mine = mDir / "mine.txt", link = mDir / "link-to-mine.txt";
    std::ofstream(mine) << "old\n";
    fs::create_symlink(mine, link);
    ui::QueueFileDialogAnswer(link.string());
    ASSERT_TRUE(Choose(frame, item));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadBytes(mine), ReadBytes(expected));
    EXPECT_TRUE(ui::TakeMessageBoxRequests().empty());

    // Files the window reads, each named as a user may name it.
    fs::create_symlink(mDir / "a" / "100.hea", mDir / "link-to-header");
    struct Refused {
        fs::path target;
        std::string why;
    };
    const Refused refused[] = {
        { mDir / "a" / "100.dat", "the recording is read from it" },
        { mDir / "b" / ".." / "a" / "100.hea", "the recording is read from it" },
        { mDir / "link-to-header", "the recording is read from it" },
        { mDir / "a" / "100.hea.varnex-session", "it is the session file of " + Record("a") },
        { HRV_EXTENSION_PATH, "the HRV extension is loaded from it" },
    };
    const std::string header = ReadBytes(mDir / "a" / "100.hea"), data = ReadBytes(mDir / "a" / "100.dat");
    for (const Refused& r : refused) {
        ui::QueueFileDialogAnswer(r.target.string());
        ASSERT_TRUE(Choose(frame, item));
        const auto boxes = ui::TakeMessageBoxRequests();
        ASSERT_EQ(boxes.size(), 1u) << r.target;
        EXPECT_EQ(boxes[0].owner, frame);
        EXPECT_EQ(boxes[0].caption, L"HRV RR Interval Text File");
        EXPECT_EQ(boxes[0].type & 0xF0u, ui::MB_ICONERROR);
        EXPECT_EQ(KEL::Utf16ToUtf8(boxes[0].text.c_str(), boxes[0].text.size()),
            "Will not write " + r.target.string() + ": " + r.why);
        EXPECT_NE(State(desktop, frame).find("status Ready. Nothing was exported."), std::string::npos);
    }
    EXPECT_EQ(ReadBytes(mDir / "a" / "100.hea"), header);
    EXPECT_EQ(ReadBytes(mDir / "a" / "100.dat"), data);
    EXPECT_TRUE(fs::is_symlink(mDir / "link-to-header"));
    EXPECT_FALSE(fs::exists(mDir / "a" / "100.hea.varnex-session"));
}

// A click on a beat's disc, at its centre or near its rim, puts the cursor on that beat, so that
// Delete Beat Marker deletes the beat clicked: each pixel column spans several samples, and the
// tick under the pointer is seldom the beat's own.
TEST_F(DesktopWindows, AClickOnABeatsDiscDeletesThatBeat)
{
    varnex::Desktop desktop(HRV_EXTENSION_PATH);
    ui::HWND a = nullptr, b = nullptr;
    OpenBoth(desktop, a, b, true);
    ChartMarks shown = MarksOf(desktop, a);
    ASSERT_GE(shown.marks.size(), 6u) << State(desktop, a);
    ASSERT_GE(shown.stripTop, 0) << State(desktop, a);
    constexpr int kRadius = 3; // the disc's radius at 96 dots per inch; its top is the strip's
    long beats = kBeatsOf100;
    for (const int dx : { 0, -2, 2 }) {
        SCOPED_TRACE("a click " + std::to_string(dx) + " pixels beside the disc's centre");
        shown = MarksOf(desktop, a);
        const int x = shown.marks[2], left = shown.marks[1], right = shown.marks[3];
        ui::Point at { x + dx, shown.stripTop + kRadius };
        ui::ScreenToClient(a, &at);
        ui::InjectMouse(a, ui::WM_MOUSEMOVE, at);
        ui::InjectMouse(a, ui::WM_LBUTTONDOWN, at, ui::MK_LBUTTON);
        ui::InjectMouse(a, ui::WM_LBUTTONUP, at);
        ui::RunUntilIdle();
        ASSERT_TRUE(Choose(a, L"HRV|Delete Beat Marker")) << State(desktop, a);
        EXPECT_TRUE(ui::TakeMessageBoxRequests().empty()) << State(desktop, a);
        EXPECT_EQ(Beats(desktop, a), --beats) << State(desktop, a);
        // The clicked mark went; its neighbours stay.
        const std::vector<int> after = MarksOf(desktop, a).marks;
        EXPECT_EQ(std::count(after.begin(), after.end(), x), 0) << State(desktop, a);
        EXPECT_EQ(std::count(after.begin(), after.end(), left), 1) << State(desktop, a);
        EXPECT_EQ(std::count(after.begin(), after.end(), right), 1) << State(desktop, a);
    }
}

} // namespace

namespace {

// A record whose analysis was saved shows its beat count again when it is opened anew, though no
// command of the new window made the analysis.
TEST_F(DesktopWindows, AReopenedSessionShowsItsBeatCount)
{
    varnex::Desktop desktop(HRV_EXTENSION_PATH);
    std::ostringstream said;
    ui::HWND a = desktop.OpenWindow(Record("a"), said);
    ASSERT_TRUE(a) << said.str();
    ui::RunUntilIdle();
    EXPECT_EQ(Beats(desktop, a), -1) << "a record never analysed counts no beats\n" << State(desktop, a);
    ASSERT_TRUE(Choose(a, L"HRV|Analyze Channel"));
    ASSERT_EQ(Beats(desktop, a), kBeatsOf100) << State(desktop, a);
    ASSERT_TRUE(Choose(a, L"File|Save"));
    ASSERT_TRUE(Choose(a, L"File|Close"));
    ASSERT_TRUE(desktop.Windows().empty());
    a = desktop.OpenWindow(Record("a"), said);
    ASSERT_TRUE(a) << said.str();
    ui::RunUntilIdle();
    EXPECT_EQ(Beats(desktop, a), kBeatsOf100) << State(desktop, a);
}

} // namespace
