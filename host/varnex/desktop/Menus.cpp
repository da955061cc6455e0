// The main window's menus: the bar with the extension's commands, their enabling, and the host's commands.
#include "host/varnex/desktop/MainWindow.h"

#include <functional>

#include "foundation/String.h"
#include "foundation/Utf.h"
#include "host/varnex/desktop/CommandEnabling.h"
#include "host/varnex/desktop/Summary.h"
#include "hostframework/docview/ViewBase.h"
#include "ui/Desktop.h"
#include "ui/Dialog.h"
#include "ui/Input.h"
#include "ui/Menu.h"
#include "ui/MessageQueue.h"
#include "ui/Resources.h"
#include "ui/Window.h"
#include "ui/gtk/GtkBackend.h"

namespace varnex::desktop {

namespace {

// Channel > Add Calculation > CLASS: a new channel of the record computed by a calculation class
// an extension registered. The class's own dialog sets it up (cancelled: no channel); the
// documents on the recording hear of the new channel, and the chart shows it.
void AddCalculatedChannel(Session& s, DWORD classId)
{
    vx::host::CalculationClassRegistry& classes = s.host->CalculationClasses();
    ICalculationClass* calcClass = classes.CalculationClass(classId);
    if (!calcClass)
        return;
    IKELString* display = nullptr;
    calcClass->GetDisplayName(&display);
    std::wstring base = TextOf(display);
    if (base.empty())
        base = L"Calculation";
    vx::host::HostDocument& document = s.host->Document();
    std::wstring name;
    for (int n = 1; name.empty() || document.NamedChannelNumber(name) >= 0; ++n)
        name = base + L" " + std::to_wstring(n);
    vx::hf::ChannelRef ref;
    if (FAILED(document.CreateNamedChannel(0, name.c_str(), nullptr, &ref))) {
        SetStatus(s, L"Ready. No channel could be added for " + base + L".");
        return;
    }
    const HRESULT hr = classes.ConfigureChannel(document, ref.number, classId, s.frame, s.host->CalculationFactory());
    if (!document.ChannelCalcOf(ref.number)) {
        document.RemoveName(0, name.c_str()); // cancelled, or the class could not set it up
        SetStatus(s,
            FAILED(hr) ? L"Ready. " + base + L" could not set up the channel (" + KEL::Utf8ToWide(Hex(hr)) + L")."
                       : L"Ready. No channel was added.");
        return;
    }
    ShowCalculatedChannels(s);
    SetStatus(s,
        hr == S_OK ? L"Ready. The channel " + name + L" is added."
                   : L"Ready. The channel " + name + L" is added; it shows values once the record is analysed.");
    ui::InvalidateRect(s.frame, nullptr, true);
}

// The Channel menu: Add Calculation with the calculation classes the extensions registered.
void AppendCalculationMenu(Session& s, ui::HMENU bar)
{
    if (!s.host)
        return;
    vx::host::CalculationClassRegistry& classes = s.host->CalculationClasses();
    ui::HMENU add = ui::CreatePopupMenu();
    UINT next = kFirstCalculationId;
    for (DWORD id : classes.CalculationClassIds()) {
        IKELString* display = nullptr;
        if (next > kLastCalculationId || FAILED(classes.CalculationClass(id)->GetDisplayName(&display)))
            continue;
        const std::wstring text = TextOf(display);
        if (text.empty())
            continue;
        ui::AppendMenu(add, ui::MF_STRING, next, text);
        s.calculationCommands[next++] = id;
    }
    ui::HMENU channel = ui::CreatePopupMenu();
    ui::AppendMenu(channel, ui::MF_POPUP | (s.calculationCommands.empty() ? ui::MF_GRAYED : 0u),
        reinterpret_cast<ui::UINT_PTR>(add), L"Add &Calculation");
    ui::AppendMenu(bar, ui::MF_POPUP, reinterpret_cast<ui::UINT_PTR>(channel), L"&Channel");
}

// File > Export > TYPE...: one item per file type the extensions registered with the save-as
// machinery, named as the type names itself; no submenu when there is none.
void AppendExportMenu(const Session& s, ui::HMENU file)
{
    if (!s.exportTypes || s.exportTypes->empty())
        return;
    ui::HMENU types = ui::CreatePopupMenu();
    UINT id = kFirstExportId;
    for (const SaveAsType& type : *s.exportTypes)
        if (id <= kLastExportId)
            ui::AppendMenu(types, ui::MF_STRING, id++, type.name + L"...");
    ui::AppendMenu(file, ui::MF_POPUP, reinterpret_cast<ui::UINT_PTR>(types), L"&Export");
}

// Runs a command of the document chosen from the menus, named `words`, with the busy state shown.
void RunDocumentCommand(Session& s, const std::wstring& words, const std::function<HRESULT()>& run)
{
    SetStatus(s, L"Busy: " + words + L"...");
    const int cursor = ui::SetCursor(ui::IDC_WAIT);
    // The command runs on this thread: the display shows the busy state before it starts.
    ui::ShowPaintedNow();
    s.lastCommand = words;
    const ui::ModalAnswers asked = ui::OutermostModalAnswers();
    const std::size_t updates = s.host ? s.host->UpdateCount() : 0;
    s.lastResult = run();
    // The user cancelled what the command asked (its dialog, or its question) and the document
    // changed nothing: the command is not reported as done.
    const ui::ModalAnswers answered = ui::OutermostModalAnswers();
    const bool unchanged
        = SUCCEEDED(s.lastResult) && answered.count != asked.count && (!s.host || s.host->UpdateCount() == updates);
    s.lastCancelled = unchanged && answered.last == ui::IDCANCEL;
    // The command told the user why it could not act (its box, answered OK) and changed nothing:
    // not reported as done either.
    s.lastUnchanged = unchanged && !s.lastCancelled;
    RefreshBeats(s);
    // What the command changed is drawn while the user still sees the busy state: a long record's
    // beats take longer to draw than many commands take to run.
    ui::InvalidateRect(s.frame, nullptr, true);
    ui::UpdateWindow(s.frame);
    if (s.chart)
        ui::UpdateWindow(s.chart->Handle());
    ui::SetCursor(cursor);
    // The reason is in the summary; the status line has room for one short line.
    if (!DetectorRefusal(s).empty())
        SetStatus(s, L"Ready. " + words + L" found no beats (the summary says why).");
    else if (s.lastCancelled)
        SetStatus(s, L"Ready. " + words + L" cancelled: nothing changed.");
    else if (s.lastUnchanged)
        SetStatus(s, L"Ready. " + words + L": nothing changed.");
    else
        SetStatus(s,
            SUCCEEDED(s.lastResult) ? L"Ready. " + words + L" finished."
                                    : L"Ready. " + words + L" failed (" + KEL::Utf8ToWide(Hex(s.lastResult)) + L").");
    ui::InvalidateRect(s.frame, nullptr, true);
    ++s.commandsRun;
}

void RunExtensionCommand(Session& s, UINT hostId)
{
    auto it = s.extensionCommands.find(hostId);
    if (it == s.extensionCommands.end() || !s.commands)
        return;
    // Named as the menu names it now ("HRV > Delete Beat Marker").
    std::wstring words = CommandWords(ui::GetMenu(s.frame), hostId);
    if (words.empty())
        words = it->second.second;
    const DWORD command = it->second.first;
    RunDocumentCommand(s, words, [&s, command] { return s.commands->OnCommand(command); });
}

// The command whose document-filled submenu holds the item `id`; 0 when none does.
DWORD PopupOfItem(const Session& s, UINT id)
{
    if (s.extensionCommands.count(id))
        return 0;
    for (const auto& [menu, command] : s.documentPopups)
        for (const ui::MenuItemInfo& item : ui::GetMenuItems(menu))
            if (!item.separator && !item.submenu && item.id == id)
                return command;
    return 0;
}

// An item the document put in its submenu was chosen: the document hears which.
void RunPopupItem(Session& s, DWORD command, UINT id)
{
    if (!s.commands)
        return;
    std::wstring words = CommandWords(ui::GetMenu(s.frame), id);
    RunDocumentCommand(
        s, words, [&s, command, id] { return s.commands->OnCommandNotify(command, kPopupItemChosen, id, 0); });
}

// The text of the host's Print and Copy items: the view's command text when it gives one, with
// the item's key.
std::wstring HostItemText(UINT id, const std::wstring& viewText)
{
    if (id == kFilePrint)
        return viewText.empty() ? L"&Print...\tCtrl+P" : viewText + L"\tCtrl+P";
    return viewText.empty() ? L"&Copy\tCtrl+C" : viewText + L"\tCtrl+C";
}

} // namespace

// The state of a command of the main frame's menus.
void EnableCommand(Session* s, ui::CommandEnabler& element)
{
    const UINT id = element.GetId();
    if (id == kFileOpen || id == kFileClose || id == kFileQuit || id == kHelpAbout) {
        element.Enable(true);
    } else if (id == kFileSave) {
        element.Enable(s && s->keeper && s->keeper->NeedsSave());
    } else if (id >= kFirstWindow && id <= kLastWindow) {
        // The window's own item is checked.
        const std::vector<Session*> open = s && s->windows ? s->windows->Open() : std::vector<Session*>();
        const std::size_t index = id - kFirstWindow;
        element.Enable(index < open.size());
        element.SetCheck(index < open.size() && open[index] == s ? 1 : 0);
    } else if (id >= kFirstCalculationId && id <= kLastCalculationId) {
        element.Enable(s && s->calculationCommands.count(id) > 0);
    } else if (id >= kFirstExportId && id <= kLastExportId) {
        element.Enable(s && s->hostDocument && s->exportTypes && id - kFirstExportId < s->exportTypes->size());
    } else if (id == kFilePrint && s && PrintsChart(*s)) {
        element.Enable(true);
        element.SetText(HostItemText(id, {}));
    } else if (id == kFilePrint || id == kEditCopy) {
        // The item shows the view's own command text ("Print HRV Report", "Copy HRV Tachogram
        // Plot") while the view answers one; scripted menu paths name the item as it was built.
        bool enabled = false;
        std::wstring text;
        const bool answered = s && s->views && s->views->LastView()
            && s->views->EnableOnActiveView(id == kFilePrint ? ViewBase::kCmdPrint : ViewBase::kCmdCopy, enabled, text);
        element.Enable(s && s->views && s->views->LastView() && (!answered || enabled));
        element.SetText(HostItemText(id, answered ? text : std::wstring()));
    } else if (s) {
        auto it = s->extensionCommands.find(id);
        if (it != s->extensionCommands.end())
            AskDocumentToEnable(s->commands, it->second.first, element);
    }
}

// A command of the main frame's menus or keys.
void RunCommand(Session& s, HWND hwnd, UINT id)
{
    if (id == kFileOpen) {
        if (s.windows)
            s.windows->OpenAnother(s);
    } else if (id == kFileSave) {
        if (s.keeper && s.keeper->Save(hwnd))
            SetStatus(s, L"Ready. The session is saved in " + KEL::Utf8ToWide(s.keeper->Path()) + L".");
    } else if (id == kEditCopy && s.views) {
        const HRESULT hr = s.views->RunMenuCommand(ViewFrames::MenuCommand::Copy);
        SetStatus(s, hr == S_OK ? L"Ready. Copied." : L"Ready. The view did not take the command.");
    } else if (id == kFilePrint && PrintsChart(s)) {
        PrintChart(s);
    } else if (id == kFilePrint && s.views) {
        // The view prints when it can (a plot once its page has sent the picture): the status
        // tells how it ended when the outcome comes back (PrintEnded).
        s.printing = true;
        SetStatus(s, L"Printing...");
        const HRESULT hr = s.views->RunMenuCommand(ViewFrames::MenuCommand::Print);
        if (hr != S_OK && s.printing) {
            s.printing = false;
            SetStatus(s, L"Ready. The view did not take the command.");
        }
    } else if (id >= kFirstWindow && id <= kLastWindow) {
        // The window chosen comes forward; its own item makes Print act on its chart.
        const std::vector<Session*> open = s.windows ? s.windows->Open() : std::vector<Session*>();
        const std::size_t index = id - kFirstWindow;
        if (index < open.size() && open[index] == &s) {
            s.chartChosen = true;
            ui::SetForegroundWindow(hwnd);
        } else if (s.windows) {
            s.windows->Raise(index);
        }
    } else if (id == kFileClose) {
        ui::PostMessage(hwnd, ui::WM_CLOSE, 0, 0);
    } else if (id == kFileQuit) {
        if (s.windows)
            s.windows->Quit();
        else
            ui::PostMessage(hwnd, ui::WM_CLOSE, 0, 0);
    } else if ((id == kChartStart || id == kChartEnd) && s.chart) {
        ui::SendMessage(s.chart->Handle(), ui::WM_HSCROLL, id == kChartStart ? 6 : 7, 0);
        ui::SendMessage(s.chart->Handle(), ui::WM_HSCROLL, ui::SB_ENDSCROLL, 0);
    } else if (id == kHelpAbout) {
        ui::MessageBox(
            hwnd, L"Varnex: heart-rate variability analysis.", L"About Varnex", ui::MB_OK | ui::MB_ICONINFORMATION);
    } else if (id >= kFirstExportId && id <= kLastExportId) {
        ExportFile(s, id - kFirstExportId);
    } else if (id >= kFirstCalculationId && id <= kLastCalculationId) {
        if (s.calculationCommands.count(id))
            AddCalculatedChannel(s, s.calculationCommands[id]);
    } else if (const DWORD popup = PopupOfItem(s, id)) {
        RunPopupItem(s, popup, id);
    } else if (id >= kFirstExtensionId) {
        RunExtensionCommand(s, id);
    }
}

// The host's bar: File, the extensions' menus (their anchor), Window, Help.
ui::HMENU BuildMenuBar(Session& s, const std::vector<caf::RegisteredCommand>& registered)
{
    ui::HMENU bar = ui::CreateMenu();
    ui::HMENU file = ui::CreatePopupMenu();
    ui::AppendMenu(file, ui::MF_STRING, kFileOpen, L"&Open...\tCtrl+O");
    ui::AppendMenu(file, ui::MF_STRING, kFileSave, L"&Save\tCtrl+S");
    AppendExportMenu(s, file);
    ui::AppendMenu(file, ui::MF_STRING, kFilePrint, HostItemText(kFilePrint, {}).c_str());
    ui::AppendMenu(file, ui::MF_SEPARATOR, 0, L"");
    ui::AppendMenu(file, ui::MF_STRING, kFileClose, L"&Close\tCtrl+W");
    ui::AppendMenu(file, ui::MF_STRING, kFileQuit, L"&Quit\tCtrl+Q");
    ui::AppendMenu(bar, ui::MF_POPUP, reinterpret_cast<ui::UINT_PTR>(file), L"&File");
    ui::HMENU edit = ui::CreatePopupMenu();
    ui::AppendMenu(edit, ui::MF_STRING, kEditCopy, HostItemText(kEditCopy, {}).c_str());
    ui::AppendMenu(bar, ui::MF_POPUP, reinterpret_cast<ui::UINT_PTR>(edit), L"&Edit");
    AppendCalculationMenu(s, bar);

    // Extension items by their paths: "A|B|" is a submenu, "A|-" a separator, "A|B" a command.
    // Each shows the text it names ("Analysis Plots", "Analyze &while Sampling"), else the last
    // part of its path.
    std::map<std::wstring, std::wstring> texts; // "HRV|AnalysisPlots|" -> "Analysis Plots"
    for (const caf::RegisteredCommand& c : registered)
        if (!c.group && !c.text.empty() && !c.path.empty() && c.path.back() == L'|')
            texts[c.path] = c.text;
    std::map<std::wstring, ui::HMENU> menus;
    auto menuFor = [&](const std::wstring& path) -> ui::HMENU {
        auto found = menus.find(path);
        if (found != menus.end())
            return found->second;
        ui::HMENU parent = bar;
        std::wstring sofar;
        std::size_t start = 0;
        while (start < path.size()) {
            const std::size_t end = path.find(L'|', start);
            const std::wstring part = path.substr(start, end - start);
            sofar += part + L"|";
            auto known = menus.find(sofar);
            if (known == menus.end()) {
                ui::HMENU sub = ui::CreatePopupMenu();
                const auto text = texts.find(sofar);
                ui::AppendMenu(parent, ui::MF_POPUP, reinterpret_cast<ui::UINT_PTR>(sub),
                    text != texts.end() ? text->second : part);
                known = menus.emplace(sofar, sub).first;
            }
            parent = known->second;
            start = end == std::wstring::npos ? path.size() : end + 1;
        }
        return parent;
    };
    UINT next = kFirstExtensionId;
    for (const caf::RegisteredCommand& c : registered) {
        if (c.group || c.path.empty() || c.path.find(L'^') != std::wstring::npos)
            continue;
        const std::size_t cut = c.path.rfind(L'|', c.path.size() - (c.path.back() == L'|' ? 2 : 1));
        if (cut == std::wstring::npos)
            continue;
        const std::wstring parent = c.path.substr(0, cut + 1);
        const std::wstring leaf = c.path.substr(cut + 1);
        if (leaf.empty() || leaf.back() == L'|') {
            const ui::HMENU sub = menuFor(c.path);
            if (c.id != 0)
                s.documentPopups[sub] = c.id;
        } else if (leaf == L"-") {
            ui::AppendMenu(menuFor(parent), ui::MF_SEPARATOR, 0, L"");
        } else {
            ui::AppendMenu(menuFor(parent), ui::MF_STRING, next, c.text.empty() ? leaf : c.text);
            s.extensionCommands[next++] = { c.id, c.path };
        }
    }
    // Each item of a submenu the document fills is found again by its words.
    for (const auto& [hostId, command] : s.extensionCommands) {
        ui::HMENU owner = nullptr;
        if (!ui::FindMenuCommand(bar, hostId, &owner, nullptr) || !s.documentPopups.count(owner))
            continue;
        std::wstring words = CommandWords(bar, hostId);
        for (std::size_t at = words.find(L" > "); at != std::wstring::npos; at = words.find(L" > ", at))
            words.replace(at, 3, L"|");
        s.popupItemWords[hostId] = words;
    }

    // The Window menu lists the process's main windows (MainWindows::ListWindows).
    s.windowMenu = ui::CreatePopupMenu();
    ui::AppendMenu(s.windowMenu, ui::MF_STRING | ui::MF_CHECKED, kFirstWindow, L"&1 " + s.title);
    ui::AppendMenu(bar, ui::MF_POPUP, reinterpret_cast<ui::UINT_PTR>(s.windowMenu), L"&Window");
    ui::HMENU help = ui::CreatePopupMenu();
    ui::AppendMenu(help, ui::MF_STRING, kHelpAbout, L"&About Varnex");
    ui::AppendMenu(bar, ui::MF_POPUP, reinterpret_cast<ui::UINT_PTR>(help), L"&Help");
    return bar;
}

// Chooses a menu item as the user would: an extension's command by the path it registered
// ("HRV|Analyse", whatever text its item shows now), the host's own items by their texts
// ("File|Print..."). False when there is none or it is disabled.
bool RunMenuPath(Session& s, const std::wstring& path)
{
    for (const auto& [hostId, command] : s.extensionCommands)
        if (command.second == path) {
            // The document fills that item's submenu when it opens: the item is looked for there
            // by its words once the submenu is open.
            if (const auto words = s.popupItemWords.find(hostId); words != s.popupItemWords.end())
                return ui::ActivateMenuPath(s.frame, words->second);
            return ui::ActivateMenuCommand(s.frame, hostId);
        }
    // Print and Copy show the view's texts while a view answers them.
    if (path == L"File|Print...")
        return ui::ActivateMenuCommand(s.frame, kFilePrint);
    if (path == L"Edit|Copy")
        return ui::ActivateMenuCommand(s.frame, kEditCopy);
    return ui::ActivateMenuPath(s.frame, path);
}

void OpenDocumentPopup(Session& s, ui::HMENU menu)
{
    const auto it = s.documentPopups.find(menu);
    if (it != s.documentPopups.end() && s.commands)
        s.commands->OnCommandNotify(it->second, kPopupOpening, reinterpret_cast<std::uintptr_t>(menu), 0);
}

} // namespace varnex::desktop
