#include "host/varnex/desktop/Open.h"
#include "host/varnex/desktop/DialogActions.h"
#include "host/varnex/desktop/Help.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>

#include <ostream>
#include <poll.h>
#include <unistd.h>

#include "com/Bstr.h"
#include "com/Ref.h"
#include "foundation/String.h"
#include "foundation/Utf.h"
#include "foundation/base/MakeRef.h"
#include "host/caf/CafHost.h"
#include "host/caf/Documents.h"
#include "host/caf/PlotStateRegistrar.h"
#include "host/childdoc/ChildDataPadHost.h"
#include "host/childdoc/ChildHostDocument.h"
#include "host/eventdraw/EventDrawClasses.h"
#include "host/recording/Import.h"
#include "host/reportcontrol/ReportControl.h"
#include "host/varnex/desktop/CommandEnabling.h"
#include "host/varnex/desktop/MessageBoxes.h"
#include "host/varnex/desktop/OpenCommand.h"
#include "host/varnex/desktop/Summary.h"
#include "host/varnex/desktop/chart/Chart.h"
#include "host/varnex/desktop/chart/ChartComments.h"
#include "host/varnex/session/SessionFile.h"
#include "host/varnex/session/SessionKeeper.h"
#include "host/varnex/startup/ExtensionLoader.h"
#include "host/varnex/views/ViewFrames.h"
#include "hostframework/comments/Comments.h"
#include "hostframework/docview/ViewBase.h"
#include "hostframework/interfaces/DocViewInterfaces.h"
#include "hostframework/interfaces/FrameworkIds.h"
#include "hostframework/interfaces/MessageClassInterfaces.h"
#include "tracedraw/DataPane.h"
#include "tracedraw/PaneControls.h"
#include "tracedraw/TimeScale.h"
#include "ui/Backend.h"
#include "ui/CommandEnabler.h"
#include "ui/Controls.h"
#include "ui/Desktop.h"
#include "ui/EventLoop.h"
#include "ui/Input.h"
#include "ui/Menu.h"
#include "ui/MessageQueue.h"
#include "ui/Paint.h"
#include "ui/Resources.h"
#include "ui/Timer.h"
#include "ui/Window.h"
#include "ui/gtk/GtkBackend.h"
#include "webview/WebKitEngine.h"

namespace varnex {

namespace ui = vx::ui;
using ui::HWND;

namespace {

// Posted to the frame when the document says that its analysis changed: the beats are read again.
constexpr UINT kRefreshBeats = ui::WM_USER + 40;

// Requests on standard input are looked for this often (--listen), in milliseconds.
constexpr UINT kListenPeriod = 50;

// The host's own commands.
constexpr UINT kFileOpen = 0xE101, kFileSave = 0xE103, kFileClose = 0xE102, kHelpAbout = 0xE140;
// Window > one item per main window of the process, in the order they opened.
constexpr UINT kFirstWindow = 0xE150, kLastWindow = 0xE15F;
constexpr UINT kFileQuit = 0xE141;
// Home and End: the chart's start and end.
constexpr UINT kChartStart = 0xE160, kChartEnd = 0xE161;
// Copy and Print go to the view last opened.
constexpr UINT kFilePrint = 0xE107, kEditCopy = 0xE122;
// Extension commands get host ids from here on.
constexpr UINT kFirstExtensionId = 0x9000;
// The notifications of a command whose submenu its document fills: the submenu opens (with its
// menu handle), and an item the document put there was chosen (with the item's id).
constexpr DWORD kPopupOpening = 6, kPopupItemChosen = 7;
// Channel > Add Calculation: one command per calculation class the extensions register.
constexpr UINT kFirstCalculationId = 0xE200, kLastCalculationId = 0xE2FF;
constexpr int kStatusHeight = 24;
// A main window's size, and its place: the first at (40, 40), each further one a title bar's
// height lower and to the right of the window opened last, so that it does not hide it.
constexpr int kFrameWidth = 900, kFrameHeight = 560, kFirstFrameAt = 40, kFrameStep = 32;
const wchar_t* const kFrameClass = L"VarnexFrame";

std::string DefaultExtensionPath()
{
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string("libhrv.so") : (self.parent_path() / "libhrv.so").string();
}

using vx::com::Query;
using vx::com::Ref;

std::string Hex(HRESULT hr)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

class MainWindows;

// What the main frame shows and runs.
struct Session {
    MainWindows* windows = nullptr; // the process's main windows, this one among them
    ui::HMENU windowMenu = nullptr; // the Window menu: every main window of the process
    bool closed = false; // the frame is gone; what it showed goes once the event loop is idle
    std::wstring title;
    std::string extension; // as given on the command line
    std::string record; // the record's file, as given on the command line
    std::shared_ptr<vx::host::Recording> recording;
    ICAFCommandHandler* commands = nullptr; // the HRV document's
    std::map<UINT, std::pair<DWORD, std::wstring>> extensionCommands; // host id -> (command id, path)
    // The submenus of the document's commands that own one: the document hears when one opens
    // and may fill it with items of its own ids.
    std::map<ui::HMENU, DWORD> documentPopups; // submenu -> command id
    // The items first built in such a submenu, by the words that lead to them ("HRV|Analysis
    // Plots|Tachogram Plot"): once the document has filled the submenu they are found by these.
    std::map<UINT, std::wstring> popupItemWords; // host id -> words
    HWND frame = nullptr;
    HWND status = nullptr;
    std::wstring lastCommand;
    HRESULT lastResult = S_OK;
    vx::host::ChildHostDocument* host = nullptr;
    long long beats = -1; // beats linked to the analysed channel after the last command; -1 unknown
    bool beatsUnlinked = false; // events are computed but none are linked to a recorded channel
    std::wstring exclusion; // the intervals the analysis left out, and why; empty: none
    std::unique_ptr<ChartComments> comments; // drawn on the chart; outlives it
    bool beatsStale = false; // a refresh of the beats is posted
    bool takingSelection = false; // the chart's selection is being handed to the document
    std::unique_ptr<RecordingChart> chart; // the recording's channels under the summary
    std::unique_ptr<SessionKeeper> keeper; // File|Save and the question on closing
    ViewFrames* views = nullptr; // the document's open views
    bool printing = false; // File|Print... was taken and its outcome has not come back yet
    // The chart is what Print acts on: the user worked in it (a click, Window|1) after the last
    // view opened.
    bool chartChosen = false;
    std::map<UINT, DWORD> calculationCommands; // host id -> calculation class id
    const vx::eventdraw::EventDrawClasses* eventDraw = nullptr; // words and colours the beats
    int commandsRun = 0; // the extension's commands that ran to the end, drawing included
};

// The chart fills the frame under the summary text.
constexpr int kChartTop = 150;

// The events a document links to a recorded channel (the channel it analyses); nullopt when no
// such link stands.
std::optional<vx::host::HostDocument::LinkedEventChannel> LinkedBeats(
    vx::host::ChildHostDocument& host, const vx::host::Recording& recording)
{
    for (int c = 0; c < recording.ChannelCount(); ++c)
        if (auto linked = host.Document().LinkedEvents(static_cast<std::uint32_t>(c)))
            return linked;
    return std::nullopt;
}

// The beats the analysis marked: the events linked to the analysed channel; null when none are.
std::shared_ptr<const vx::host::ComputedEvents> ReadBeats(
    vx::host::ChildHostDocument& host, const vx::host::Recording& recording)
{
    try {
        const auto linked = LinkedBeats(host, recording);
        if (!linked)
            return nullptr;
        const vx::calc::Compiled& fiducial = linked->compiled;
        auto beats = std::make_shared<vx::host::ComputedEvents>();
        beats->type = fiducial.events->EventType();
        beats->recordSize = fiducial.events->RecordSize();
        for (int r = 0; r < recording.RecordCount(); ++r) {
            // The beats count the samples of the analysed channel; the chart counts the record's
            // ticks, several per sample on a slower channel.
            const std::int64_t length = host.AnalysisTimeBase(r).length;
            const std::int64_t ticks = host.TicksPerPosition(r);
            auto bytes = std::make_shared<std::vector<std::byte>>();
            for (std::int64_t from = 0; from < length; from += 1 << 20) {
                vx::calc::EventBuffer events;
                fiducial.events->Read(r, from, std::min<std::int64_t>(length, from + (1 << 20)), events);
                bytes->insert(bytes->end(), events.bytes.begin(), events.bytes.end());
            }
            for (std::size_t at = 0;
                 ticks > 1 && beats->recordSize >= sizeof(std::int32_t) && at + beats->recordSize <= bytes->size();
                 at += beats->recordSize) {
                std::int32_t position = 0;
                std::memcpy(&position, bytes->data() + at, sizeof position);
                if (position == 0x7FFFFFFF)
                    continue;
                position = static_cast<std::int32_t>(std::min<std::int64_t>(position * ticks, 0x7FFFFFFE));
                std::memcpy(bytes->data() + at, &position, sizeof position);
            }
            beats->records.push_back(std::move(bytes));
        }
        return beats;
    } catch (const std::exception&) {
        return nullptr;
    }
}

long long CountOf(const vx::host::ComputedEvents* beats)
{
    if (!beats || beats->recordSize == 0)
        return -1;
    long long count = 0;
    for (const auto& record : beats->records)
        count += static_cast<long long>(record->size() / beats->recordSize);
    return count;
}

// The session a main frame shows; null before it is attached and for any other window.
Session* SessionOf(HWND frame)
{
    return frame ? reinterpret_cast<Session*>(ui::GetWindowLongPtr(frame, ui::GWLP_USERDATA)) : nullptr;
}

void SetStatus(Session& s, const std::wstring& text);

// The channels computed by channel calculations, with their guide lines, on the chart.
void ShowCalculatedChannels(Session& s)
{
    if (s.chart && s.host && (!s.host->Document().ComputedChannels().empty() || !s.chart->CalculatedChannels().empty()))
        s.chart->ShowCalculatedChannels(s.host->Document(), s.host->guides);
}

// Reads the beats of the analysis again and shows them on the chart, with the calculated channels
// that show measures of them. The beats are the events linked to the analysed channel: the
// document links them while its ShowEventMarkers setting is set.
void RefreshBeats(Session& s)
{
    s.beatsStale = false;
    if (!s.host)
        return;
    auto beats = ReadBeats(*s.host, *s.recording);
    s.beats = CountOf(beats.get());
    s.exclusion = beats ? DescribeExclusion(CountExclusion(*beats)) : std::wstring();
    const bool shown = beats != nullptr;
    s.beatsUnlinked = !shown && s.host->Document().ComputesEvents();
    // A beat's popup goes with the marks.
    if (!shown && s.comments && s.comments->PopupOnEvent())
        s.comments->ClosePopup();
    if (s.chart)
        s.chart->SetBeats(shown ? std::move(beats) : nullptr);
    ShowCalculatedChannels(s);
}

std::wstring TextOf(IKELString* rep)
{
    KEL::String text;
    if (rep)
        text.AssignRep(rep);
    return text.ToWString();
}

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

void ShowBeatPopup(Session& s, int record, std::int64_t tick, const ui::Rect& mark);

// The chart's selection becomes the document's, which the beat-mark commands act on; a click
// on a beat mark opens its beat's popup.
void TakeSelection(Session& s, const ChartSelection& chosen)
{
    s.chartChosen = true;
    vx::host::Recording& recording = *s.recording;
    const auto clamp
        = [](std::int64_t tick) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(tick, 0, 0x7FFFFFFE)); };
    recording.selection.empty = chosen.empty;
    recording.selection.start = { chosen.record, chosen.start };
    recording.selection.end = { chosen.endRecord, chosen.end };
    if (s.host) {
        // The chart shows it already.
        s.takingSelection = true;
        if (chosen.empty) {
            s.host->ClearSelection();
        } else {
            // The document counts the samples of the channel it analyses: on a slower channel, a
            // sample every few of the chart's ticks.
            const std::int64_t first = s.host->TicksPerPosition(chosen.record);
            const std::int64_t last = s.host->TicksPerPosition(chosen.endRecord);
            s.host->SelectRegion({ clamp(chosen.start / first), chosen.record },
                { clamp((chosen.end + last - 1) / last), chosen.endRecord });
            s.host->selectionIsPoint = chosen.point;
        }
        s.takingSelection = false;
    }
    std::int64_t beat = -1;
    ui::Rect mark;
    if (!chosen.empty && chosen.point && s.chart && s.chart->BeatPressed(beat, mark))
        ShowBeatPopup(s, chosen.record, beat, mark);
    ui::InvalidateRect(s.frame, nullptr, true);
}

// A click on a beat mark opens the popup of its beat: the comment of the event, worded and
// coloured by the event-draw class of the beats' type.
void ShowBeatPopup(Session& s, int record, std::int64_t tick, const ui::Rect& mark)
{
    if (!s.chart || !s.comments || !s.eventDraw)
        return;
    const auto beats = s.chart->PaneDocument().Computed().Get();
    if (!beats || beats->recordSize < sizeof(std::int32_t) || record < 0
        || record >= static_cast<int>(beats->records.size()) || !beats->records[static_cast<std::size_t>(record)])
        return;
    const std::vector<std::byte>& bytes = *beats->records[static_cast<std::size_t>(record)];
    for (std::size_t at = 0; at + beats->recordSize <= bytes.size(); at += beats->recordSize) {
        std::int32_t position = 0;
        std::memcpy(&position, bytes.data() + at, sizeof position);
        if (position != tick)
            continue;
        const auto comment = vx::com::MakeRef<vx::hf::EventDataComment>(
            record, position, 0, bytes.data() + at, beats->recordSize, beats->type, s.eventDraw->DrawOf(beats->type));
        s.comments->ShowAt(comment.Get(), mark);
        return;
    }
}

// The document shows an event's comment (a click on a point of a plot): the chart scrolls the
// event into view, its popup opens on the event's disc, and the main window comes forward.
void ShowDocumentComment(Session& s, IVarnComment* comment)
{
    if (!s.comments || !comment)
        return;
    if (s.frame)
        ui::SetForegroundWindow(s.frame);
    std::int64_t position = 0;
    comment->GetInfo(&position, nullptr, nullptr, nullptr);
    const int record = static_cast<std::int32_t>(position & 0xFFFFFFFF);
    const std::int64_t offset = static_cast<std::int32_t>(position >> 32);
    ui::Rect marker;
    if (s.chart && offset >= 0 && s.chart->RevealBeat(record, offset, marker))
        s.comments->ShowAt(comment, marker);
    else
        s.comments->Show(comment);
}

// A selection the document set (HRV|Reselect gives the analysed range) is drawn on the chart.
void ShowDocumentSelection(Session& s)
{
    if (s.takingSelection || !s.host || !s.chart)
        return;
    ChartSelection shown;
    ::Position start, end;
    if (s.host->GetSelection(start, end) && start.IsSet()) {
        if (!end.IsSet())
            end = start;
        // The document's positions count the analysed channel's samples; the chart shows ticks.
        // A range that runs to the end of the data (kept before the channels the document analyses
        // were known) ends at the record's end.
        const auto tick = [&s](::Position p) {
            const auto& records = s.recording->records;
            if (p.mOffset == 0x7FFFFFFF || p.mRecord < 0 || p.mRecord >= static_cast<int>(records.size()))
                return std::int64_t(p.mOffset);
            return std::min(std::int64_t(p.mOffset) * s.host->TicksPerPosition(p.mRecord),
                records[static_cast<std::size_t>(p.mRecord)].length);
        };
        shown.empty = false;
        shown.point = s.host->SelectionIsPoint();
        shown.record = start.mRecord;
        shown.start = tick(start);
        shown.endRecord = end.mRecord;
        shown.end = shown.point ? shown.start + 1 : tick(end);
    }
    vx::host::Recording& recording = *s.recording;
    recording.selection.empty = shown.empty;
    recording.selection.start = { shown.record, shown.start };
    recording.selection.end = { shown.endRecord, shown.end };
    s.chart->SetSelection(shown);
    if (s.frame)
        ui::InvalidateRect(s.frame, nullptr, true);
}

// "Selection: 12.300-15.600 s of record 1", or the cursor's place.
std::wstring DescribeSelection(const Session& s)
{
    if (!s.chart || s.chart->Selection().empty)
        return {};
    const ChartSelection& c = s.chart->Selection();
    const auto seconds = [&](int record, std::int64_t tick) {
        const auto& records = s.recording->records;
        return record >= 0 && record < static_cast<int>(records.size())
            ? static_cast<double>(tick) * records[static_cast<std::size_t>(record)].interval
            : 0.0;
    };
    wchar_t line[160];
    if (c.point)
        std::swprintf(line, 160, L"Cursor: %.3f s of record %d", seconds(c.record, c.start), c.record + 1);
    else if (c.endRecord != c.record)
        std::swprintf(line, 160, L"Selection: %.3f s of record %d to %.3f s of record %d", seconds(c.record, c.start),
            c.record + 1, seconds(c.endRecord, c.end), c.endRecord + 1);
    else
        std::swprintf(line, 160, L"Selection: %.3f-%.3f s of record %d", seconds(c.record, c.start),
            seconds(c.record, c.end), c.record + 1);
    return line;
}

// "100 - Varnex", with a mark in front while the analysis has changes that are not saved.
std::wstring FrameTitle(const Session& s)
{
    return (s.keeper && s.keeper->NeedsSave() ? L"*" : L"") + s.title + L" - Varnex";
}

void UpdateTitle(Session& s)
{
    if (!s.frame)
        return;
    const std::wstring title = FrameTitle(s);
    if (ui::GetWindowText(s.frame) != title)
        ui::SetWindowText(s.frame, title);
}

void SetStatus(Session& s, const std::wstring& text)
{
    UpdateTitle(s); // whatever the status reports may have changed the analysis
    if (s.status) {
        ui::SetWindowText(s.status, text);
        ui::UpdateWindow(s.status);
    }
}

// How a print the user asked for ended: the status line says so, and a failure is the last
// command's result (a scripted run then exits non-zero).
void PrintEnded(Session& s, const ui::PrintOutcome& outcome)
{
    if (!s.printing)
        return;
    s.printing = false;
    switch (outcome.kind) {
    case ui::PrintOutcome::Kind::Printed:
        s.lastResult = S_OK;
        SetStatus(s, L"Ready. Printed.");
        break;
    case ui::PrintOutcome::Kind::Cancelled:
        s.lastResult = S_OK;
        SetStatus(s, L"Ready. Printing was cancelled.");
        break;
    case ui::PrintOutcome::Kind::Failed:
        s.lastResult = E_FAIL;
        SetStatus(s, L"Ready. Printing failed: " + KEL::Utf8ToWide(outcome.reason) + L".");
        break;
    }
}

// A scripted run waits for a print it started to end before its next step.
void AwaitPrint(Session& s)
{
    constexpr int kPrintWaitMs = 30000;
    if (s.printing && !ui::RunGtkUntil([&s] { return !s.printing; }, kPrintWaitMs))
        PrintEnded(s, { ui::PrintOutcome::Kind::Failed, "the view did not print within 30 s" });
}

// Why the detector found nothing, when the host refused one of its channels; empty otherwise.
std::wstring DetectorRefusal(const Session& s)
{
    const auto refusal = s.host ? s.host->StandingRefusal() : vx::host::ChildHostDocument::ChannelRefusal {};
    if (refusal.reason.empty())
        return {};
    const std::wstring setting = s.host->SettingOfChannel(refusal.channel);
    return KEL::Utf8ToWide("No beats can be detected: " + refusal.reason + ".")
        + (setting.empty() ? L"" : L" HRV > Settings changes " + setting + L".");
}

std::wstring Describe(const Session& s)
{
    const vx::host::Recording& r = *s.recording;
    double seconds = 0;
    for (const auto& record : r.records)
        seconds += record.length * record.interval;
    wchar_t line[256];
    std::swprintf(line, 256, L"%ls: %d record(s), %d channel(s), %.1f s", s.title.c_str(), r.RecordCount(),
        r.ChannelCount(), seconds);
    std::wstring text = line;
    for (const auto& channel : r.channels)
        text += L"\n  " + channel.title;
    // The channels computed by a channel calculation, named with what they show.
    if (s.host)
        for (const auto& computed : s.host->Document().ComputedChannels()) {
            const std::wstring* name = s.host->Document().NameOfNumber(computed.channel);
            BSTR what = nullptr;
            computed.calc->GetDescription(&what);
            text += L"\n  " + (name ? *name : std::wstring()) + (what ? L" (" + std::wstring(what) + L")" : L"");
            SysFreeString(what);
        }
    if (!s.lastCommand.empty()) {
        const std::wstring refusal = DetectorRefusal(s);
        text += L"\n\n" + s.lastCommand
            + (!refusal.empty()               ? L": no beats"
                    : SUCCEEDED(s.lastResult) ? L": done"
                                              : L": failed");
        if (s.beats >= 0)
            text += L"\nBeats detected: " + std::to_wstring(s.beats);
        else if (s.beatsUnlinked && refusal.empty())
            text += L"\nBeats not shown: they are linked to the analysed channel only while ShowEventMarkers is "
                    L"set.";
        if (!s.exclusion.empty())
            text += L"\n" + s.exclusion + L".";
        if (!refusal.empty())
            text += L"\n" + refusal;
    }
    if (const std::wstring selection = DescribeSelection(s); !selection.empty())
        text += L"\n" + selection;
    return text;
}

// Runs a command of the document chosen from the menus, named `words`, with the busy state shown.
void RunDocumentCommand(Session& s, const std::wstring& words, const std::function<HRESULT()>& run)
{
    SetStatus(s, L"Busy: " + words + L"...");
    const int cursor = ui::SetCursor(ui::IDC_WAIT);
    // The command runs on this thread: let the display show the busy state before it starts.
    if (auto backend = ui::GetBackend(); backend->PumpEvents)
        backend->PumpEvents();
    s.lastCommand = words;
    s.lastResult = run();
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

// A submenu that opens: when a command of the document owns it, the document hears it with the
// submenu's handle and fills it as it wants.
void OpenDocumentPopup(Session& s, ui::HMENU menu)
{
    const auto it = s.documentPopups.find(menu);
    if (it != s.documentPopups.end() && s.commands)
        s.commands->OnCommandNotify(it->second, kPopupOpening, reinterpret_cast<std::uintptr_t>(menu), 0);
}

// File|Print prints the chart while the main window is the active one: no view is open, or the
// user worked in the chart or chose the main window from the Window menu after the last view
// opened.
bool PrintsChart(const Session& s)
{
    return s.chart && (!s.views || !s.views->LastView() || s.chartChosen);
}

void PrintEnded(Session& s, const ui::PrintOutcome& outcome);

// Prints the chart on one page of the printer the user chooses, the window's title above it.
void PrintChart(Session& s)
{
    s.printing = true;
    SetStatus(s, L"Printing...");
    const std::wstring title = FrameTitle(s);
    ui::PrinterChoice choice;
    if (!ui::ChoosePrinter(s.frame, title, choice)) {
        PrintEnded(s, { ui::PrintOutcome::Kind::Cancelled, {} });
        return;
    }
    std::unique_ptr<ui::PrinterDC> printer = ui::CreatePrinterDC(choice);
    const std::string where = choice.file.empty() ? std::string("the printer") : choice.file;
    if (!printer || !printer->StartDoc(title) || !printer->StartPage()) {
        PrintEnded(s, { ui::PrintOutcome::Kind::Failed, "the chart could not be printed into " + where });
        return;
    }
    // Half an inch of margin; the title a quarter inch high above the chart.
    const int margin = choice.dpi / 2, line = choice.dpi / 4;
    ui::Font font;
    font.height = -line;
    printer->SelectFont(font);
    printer->SetBkMode(ui::TRANSPARENT);
    ui::Rect heading { margin, margin, choice.page.cx - margin, margin + line * 2 };
    printer->DrawText(title, heading, ui::DT_LEFT | ui::DT_SINGLELINE | ui::DT_END_ELLIPSIS);
    s.chart->Print(*printer, { margin, margin + line * 2, choice.page.cx - margin, choice.page.cy - margin });
    const bool ended = printer->EndPage() && printer->EndDoc();
    PrintEnded(s,
        ended ? ui::PrintOutcome { ui::PrintOutcome::Kind::Printed, {} }
              : ui::PrintOutcome { ui::PrintOutcome::Kind::Failed, "the chart could not be printed into " + where });
}

// The text of the host's Print and Copy items: the view's command text when it gives one, with
// the item's key.
std::wstring HostItemText(UINT id, const std::wstring& viewText)
{
    if (id == kFilePrint)
        return viewText.empty() ? L"&Print...\tCtrl+P" : viewText + L"\tCtrl+P";
    return viewText.empty() ? L"&Copy\tCtrl+C" : viewText + L"\tCtrl+C";
}

class LoadedExtension;
struct MainWindow;

// The main windows of the process, each with its record, in the order they opened, over the
// extension loaded once for them all. What a window's menus ask of the others goes through here:
// File > Open adds one, Window > N brings one forward, File > Quit closes them all, and the last
// one to close ends the event loop. A closed window's record, document and views go once the
// event loop is idle and no call of the windows is under way.
class MainWindows {
public:
    explicit MainWindows(std::string extension);
    ~MainWindows(); // closes the windows left without asking, then unloads the extension
    MainWindows(const MainWindows&) = delete;
    MainWindows& operator=(const MainWindows&) = delete;

    // Opens `record` in a new main window, shown clear of the window opened last; null with the
    // reason on `err`.
    Session* OpenWindow(const std::string& record, std::ostream& err);
    // The sessions of the open main windows, in the order they opened.
    std::vector<Session*> Open() const;
    // File > Open: asks for a record and opens it in a new main window; what keeps it from
    // opening is said in a message box owned by the window it was asked from.
    void OpenAnother(Session& from);
    // File > Quit: asks about each window with unsaved changes (Cancel keeps them all open),
    // then closes every window.
    void Quit();
    // Window > N: the N-th main window (from 0) comes forward.
    void Raise(std::size_t index);
    // The frame of `s` is gone: the others' Window menus lose it, and the last one ends the
    // event loop.
    void Closed(Session& s);
    // Answers requests on standard input until "quit" or its end closes every window (--listen).
    void Listen();

    // A call of the windows is under way (a window procedure, a script): closed windows stay.
    class Busy {
    public:
        explicit Busy(MainWindows* windows)
            : mWindows(windows)
        {
            if (mWindows)
                ++mWindows->mBusy;
        }
        ~Busy()
        {
            if (mWindows)
                --mWindows->mBusy;
        }
        Busy(const Busy&) = delete;
        Busy& operator=(const Busy&) = delete;

    private:
        MainWindows* mWindows;
    };

private:
    // The Window menus list the windows as they are now.
    void ListWindows();
    // Closes every window without asking.
    void CloseAll();
    // Lets go of what the closed windows showed.
    void Reap();
    // Where a new window goes: clear of the window opened last, or the first place.
    ui::Point NextPlace() const;

    std::string mExtension; // as given on the command line
    std::unique_ptr<LoadedExtension> mLoaded; // before the windows: it outlives them
    std::vector<std::unique_ptr<MainWindow>> mWindows;
    int mBusy = 0;
    bool mEnding = false; // the windows close as this goes: the event loop is not told
    int mIdle = 0; // the idle handler that reaps closed windows
    ui::UINT_PTR mListenTimer = 0;
    std::string mPending; // what arrived on standard input after the last whole request
};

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

// Closes the popup of a comment or a beat when one is open.
void ClosePopup(Session* s)
{
    if (s && s->comments)
        s->comments->ClosePopup();
}

void LayOut(HWND frame)
{
    Session* s = SessionOf(frame);
    ui::Rect client;
    ui::GetClientRect(frame, &client);
    if (s && s->status)
        ui::MoveWindow(s->status, 0, client.bottom - kStatusHeight, client.Width(), kStatusHeight, true);
    if (s && s->chart)
        s->chart->Place({ 0, kChartTop, client.Width(), std::max(kChartTop + 1, client.bottom - kStatusHeight) });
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
    } else if (id >= kFirstCalculationId && id <= kLastCalculationId) {
        if (s.calculationCommands.count(id))
            AddCalculatedChannel(s, s.calculationCommands[id]);
    } else if (const DWORD popup = PopupOfItem(s, id)) {
        RunPopupItem(s, popup, id);
    } else if (id >= kFirstExtensionId) {
        RunExtensionCommand(s, id);
    }
}

ui::LRESULT FrameProc(HWND hwnd, UINT message, ui::WPARAM wParam, ui::LPARAM lParam)
{
    Session* s = SessionOf(hwnd);
    const MainWindows::Busy busy(s ? s->windows : nullptr);
    switch (message) {
    case ui::WM_SIZE:
        LayOut(hwnd);
        return 0;
    case ui::WM_PAINT: {
        ui::PaintDC dc(hwnd);
        ui::Rect r;
        ui::GetClientRect(hwnd, &r);
        r.bottom -= kStatusHeight;
        dc.FillSolidRect(r, ui::GetSysColor(ui::COLOR_WINDOW));
        if (s) {
            ui::Font font;
            font.height = -14;
            dc.SelectFont(font);
            dc.SetBkMode(ui::TRANSPARENT);
            dc.SetTextColor(ui::GetSysColor(ui::COLOR_WINDOWTEXT));
            ui::Rect text = r.Inflate(-16, -12);
            dc.DrawText(Describe(*s), text, ui::DT_LEFT | ui::DT_WORDBREAK | ui::DT_NOPREFIX);
        }
        return 0;
    }
    case ui::WM_INITMENUPOPUP:
        // A menu that opens shows its commands as they are now (and an open popup goes).
        ClosePopup(s);
        if (s)
            OpenDocumentPopup(*s, reinterpret_cast<ui::HMENU>(wParam));
        ui::EnableMenuCommands(reinterpret_cast<ui::HMENU>(wParam), hwnd);
        return 0;
    case ui::WM_LBUTTONDOWN:
    case ui::WM_RBUTTONDOWN:
        // A click beside the chart closes an open popup.
        ClosePopup(s);
        return 0;
    case ui::WM_ACTIVATE:
        if (wParam == 0) // another window became the active one
            ClosePopup(s);
        else // the dialogs and message boxes of the application belong to the window in use
            ui::GetApplication().mainWindow = hwnd;
        return ui::DefWindowProc(hwnd, message, wParam, lParam);
    case ui::WM_CLOSE:
        // A window with unsaved changes asks first; Cancel (or a failed save) keeps it open.
        if (s && s->keeper && !s->keeper->MayClose(hwnd, s->title))
            return 0;
        ui::DestroyWindow(hwnd);
        return 0;
    case ui::WM_COMMAND_ENABLE:
        EnableCommand(s, *reinterpret_cast<ui::CommandEnabler*>(lParam));
        return 0;
    case ui::WM_COMMAND:
        if (s)
            RunCommand(*s, hwnd, ui::LOWORD(wParam));
        return 0;
    case kRefreshBeats:
        if (s)
            UpdateTitle(*s);
        if (s && s->beatsStale) {
            RefreshBeats(*s);
            ui::InvalidateRect(hwnd, nullptr, true);
        }
        return 0;
    case ui::WM_DESTROY:
        if (s && s->windows)
            s->windows->Closed(*s);
        else
            ui::PostQuitMessage(0);
        return 0;
    default:
        return ui::DefWindowProc(hwnd, message, wParam, lParam);
    }
}

// The host's bar: File, the extensions' menus (their anchor), Window, Help.
ui::HMENU BuildMenuBar(Session& s, const std::vector<caf::RegisteredCommand>& registered)
{
    ui::HMENU bar = ui::CreateMenu();
    ui::HMENU file = ui::CreatePopupMenu();
    ui::AppendMenu(file, ui::MF_STRING, kFileOpen, L"&Open...\tCtrl+O");
    ui::AppendMenu(file, ui::MF_STRING, kFileSave, L"&Save\tCtrl+S");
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

// The recording's comments on the chart's traces. A click on one, or the document's request to
// show a comment (a click on a beat in a view), opens its popup; the document's walk over the
// host's comments finds them on their channels.
void ShowCommentsOnChart(Session& s, vx::host::ChildHostDocument& host)
{
    s.comments = std::make_unique<ChartComments>(s.recording);
    for (int c = 0; c < s.recording->ChannelCount(); ++c) {
        const auto drawer = Ref<VarnDraw::IVarnRecordDrawer>::Adopt(s.comments->MakeDrawer(c));
        s.chart->AddStripDrawer(c, drawer.Get());
    }
    RecordingChart* chart = s.chart.get();
    s.comments->Attach(chart->Handle(), [chart](int channel) { return chart->StripRect(channel); });
    for (const vx::host::Comment& c : s.recording->comments)
        for (int channel = 0; channel < s.recording->ChannelCount(); ++channel)
            if (c.channel < 0 || c.channel == channel)
                host.comments.push_back(
                    { static_cast<uint32_t>(channel), c.record, static_cast<int32_t>(c.position), c.text });
    host.options.showComment = [&s](IVarnComment* comment) { ShowDocumentComment(s, comment); };
}

// Clicks the marker of the `index`-th comment drawn on the chart, as the user would.
bool ClickComment(Session& s, std::size_t index)
{
    ui::Point at;
    if (!s.comments || !s.comments->MarkerCentre(index, at))
        return false;
    ui::ClientToScreen(s.chart->Handle(), &at);
    ui::ScreenToClient(s.frame, &at);
    ui::InjectMouse(s.frame, ui::WM_LBUTTONDOWN, at, ui::MK_LBUTTON);
    ui::InjectMouse(s.frame, ui::WM_LBUTTONUP, at);
    return true;
}

// A drag with the left button across the chart, as the window system delivers the user's.
void ScriptedDrag(Session& s, int from, int to)
{
    if (!s.chart)
        return;
    ui::Rect chart;
    ui::GetWindowRect(s.chart->Handle(), &chart);
    // The chart's place in the frame's client area, and the middle of its first strip.
    ui::Point origin { chart.left, chart.top };
    ui::ScreenToClient(s.frame, &origin);
    const ui::Rect strip = s.chart->Pane().ChannelStripCount() > 0 ? s.chart->Pane().ChannelStrip(0)->StripRect()
                                                                   : ui::Rect { 0, 0, 0, 40 };
    const int y = origin.y + (strip.top + strip.bottom) / 2;
    const auto at = [&](int x) { return ui::Point { origin.x + x, y }; };
    ui::InjectMouse(s.frame, ui::WM_MOUSEMOVE, at(from));
    ui::InjectMouse(s.frame, ui::WM_LBUTTONDOWN, at(from), ui::MK_LBUTTON);
    for (int step = 1; step <= 4; ++step)
        ui::InjectMouse(s.frame, ui::WM_MOUSEMOVE, at(from + (to - from) * step / 4), ui::MK_LBUTTON);
    ui::InjectMouse(s.frame, ui::WM_LBUTTONUP, at(to));
}

// The answers of --listen: places in screen coordinates ("left top right bottom").
std::string Place(const ui::Rect& r)
{
    return std::to_string(r.left) + " " + std::to_string(r.top) + " " + std::to_string(r.right) + " "
        + std::to_string(r.bottom);
}

std::string Utf8(const std::wstring& text)
{
    return KEL::Utf16ToUtf8(text.c_str(), text.size());
}

void WriteState(Session& s, std::ostream& out)
{
    const auto screen = [](HWND window, ui::Rect r) {
        ui::Point origin {};
        ui::ClientToScreen(window, &origin);
        return r.Offset(origin.x, origin.y);
    };
    ui::Rect frame;
    ui::GetWindowRect(s.frame, &frame);
    out << "frame " << Place(frame) << "\n";
    if (s.chart) {
        HWND chart = s.chart->Handle();
        VarnDraw::DataPane& pane = s.chart->Pane();
        ui::Rect client;
        ui::GetClientRect(chart, &client);
        out << "chart " << Place(screen(chart, client)) << "\n";
        const int strips = pane.ChannelStripCount();
        for (int i = 0; i < strips; ++i)
            out << "strip " << i << " " << Place(screen(chart, pane.ChannelStrip(i)->StripRect())) << "\n";
        if (strips > 0)
            out << "plot "
                << Place(screen(chart,
                       { pane.PlotLeft(), pane.ChannelStrip(0)->StripRect().top, pane.PlotLeft() + pane.PlotWidth(),
                           pane.ChannelStrip(strips - 1)->StripRect().bottom }))
                << "\n";
        const ui::Rect axis = screen(chart, pane.TimeStrip()->StripRect());
        out << "timescale " << Place(axis) << "\n";
        out << "zoom " << Utf8(VarnDraw::ZoomControl::FormatRatio(pane.Compression())) << "\n";
        if (auto* bar = dynamic_cast<VarnDraw::ScrollBarWin*>(pane.GetScrollBar())) {
            ui::Rect r;
            ui::GetWindowRect(bar->Handle(), &r);
            ui::SCROLLINFO info;
            info.fMask = ui::SIF_ALL;
            bar->GetScrollInfo(info);
            out << "scrollbar " << Place(r) << " " << info.nMin << " " << info.nMax << " " << info.nPage << " "
                << info.nPos << "\n";
        }
        if (VarnDraw::TimeLabelDrawer* labels = pane.TimeStrip()->LabelDrawer())
            for (const auto& label : labels->DrawnLabels())
                out << "label " << axis.left + label.x << " " << Utf8(label.text) << "\n";
        out << "marks";
        ui::Point origin {};
        ui::ClientToScreen(chart, &origin);
        for (int x : s.chart->BeatMarksInView())
            out << " " << origin.x + x;
        out << "\n";
        const ui::Rect band = s.chart->SelectionBand();
        out << "selection " << (band.IsEmpty() ? std::string("none") : Place(screen(chart, band))) << "\n";
    }
    for (const ui::MenuItemPlace& item : ui::MenuItemPlaces(s.frame))
        if (item.shown)
            out << "menu " << Place(item.screen) << " " << item.enabled << " " << item.checked << " " << Utf8(item.path)
                << "\n";
    if (HWND popup = s.comments ? s.comments->Popup() : nullptr; popup && ui::IsWindowVisible(popup)) {
        ui::Rect r;
        ui::GetWindowRect(popup, &r);
        out << "popup " << Place(r) << " " << Utf8(s.comments->PopupSummary()) << "\n";
    }
    // The open views' frames, the one Copy and Print act on last; whether each is the active
    // window.
    if (s.views)
        for (const auto& site : s.views->Sites())
            if (!site->Views().empty() && ui::IsWindow(site->Frame())) {
                ui::Rect r;
                ui::GetWindowRect(site->Frame(), &r);
                out << "view " << Place(r) << " " << (ui::GetActiveWindow() == site->Frame()) << " "
                    << Utf8(ui::GetWindowText(site->Frame())) << "\n";
            }
    std::wstring summary = Describe(s);
    for (std::size_t start = 0; start <= summary.size();) {
        const std::size_t end = std::min(summary.find(L'\n', start), summary.size());
        out << "summary " << Utf8(summary.substr(start, end - start)) << "\n";
        start = end + 1;
    }
    out << "status " << Utf8(ui::GetWindowText(s.status)) << "\n";
    out << "end" << std::endl;
}

// Answers the requests that arrived on standard input since the last look (`pending` keeps an
// unfinished line). They act on the main window opened first, "state N" on the N-th of the
// Window menu. False at "quit" or the end of the input: the windows are to close.
bool AnswerRequests(std::string& pending, const MainWindows& windows)
{
    for (;;) {
        pollfd in { 0, POLLIN, 0 };
        if (::poll(&in, 1, 0) <= 0 || !(in.revents & (POLLIN | POLLHUP)))
            break;
        char buffer[512];
        const ssize_t n = ::read(0, buffer, sizeof buffer);
        if (n <= 0)
            return false; // the other end went: the windows close as at "quit"
        pending.append(buffer, static_cast<std::size_t>(n));
    }
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
        const std::string request = pending.substr(0, end);
        pending.erase(0, end + 1);
        const std::vector<Session*> open = windows.Open();
        if (open.empty())
            return false;
        Session& s = *open.front();
        if (request == "state" || request.rfind("state ", 0) == 0) {
            const std::size_t index = request == "state" ? 1 : std::strtoul(request.c_str() + 6, nullptr, 10);
            if (index >= 1 && index <= open.size())
                WriteState(*open[index - 1], std::cout);
            else
                std::cout << "no window " << request.substr(6) << "\nend" << std::endl;
        } else if (request == "windows") {
            // Each main window in the Window menu's order: whether it is the active window, its
            // place on the screen and its title.
            for (std::size_t i = 0; i < open.size(); ++i) {
                ui::Rect r;
                ui::GetWindowRect(open[i]->frame, &r);
                std::cout << "window " << i + 1 << " " << (ui::GetActiveWindow() == open[i]->frame) << " " << Place(r)
                          << " " << Utf8(ui::GetWindowText(open[i]->frame)) << "\n";
            }
            std::cout << "end" << std::endl;
        } else if (request == "repaint") {
            // How long the chart takes to draw whole, as the user waits for it after a change.
            const auto start = std::chrono::steady_clock::now();
            if (s.chart) {
                s.chart->Pane().ResetStrips();
                ui::InvalidateRect(s.chart->Handle(), nullptr, true);
                for (HWND c = ui::GetWindow(s.chart->Handle(), ui::GW_CHILD); c; c = ui::GetWindow(c, ui::GW_HWNDNEXT))
                    ui::InvalidateRect(c, nullptr, true);
                ui::UpdateWindow(s.chart->Handle());
            }
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            std::cout << "repaint took " << took.count() << " s\nrepainted" << std::endl;
        } else if (request.rfind("run ", 0) == 0) {
            // An extension's menu command chosen as --run chooses it: how long the user waits
            // until it has run and what it changed is drawn.
            const std::string path = request.substr(4);
            const std::wstring wide = KEL::Utf8ToWide(path);
            const bool extension = std::any_of(s.extensionCommands.begin(), s.extensionCommands.end(),
                [&wide](const auto& command) { return command.second.second == wide; });
            const int before = s.commandsRun;
            const auto start = std::chrono::steady_clock::now();
            const bool ran = extension && RunMenuPath(s, wide)
                && ui::RunGtkUntil([&s, before] { return s.commandsRun != before; }, 600000);
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            if (ran)
                std::cout << "ran " << path << " in " << took.count() << " s" << std::endl;
            else
                std::cout << "no command " << path << " that is enabled and ends" << std::endl;
        } else if (request == "ratios") {
            std::cout << "ratios";
            for (UINT command = VarnDraw::kCmdRatioFirst; command <= VarnDraw::kCmdRatioLast; ++command) {
                KEL::Rational ratio;
                VarnDraw::ZoomControl::RatioForCommand(command, ratio);
                std::cout << " " << Utf8(VarnDraw::ZoomControl::FormatRatio(ratio));
            }
            std::cout << std::endl;
        } else if (request.rfind("zoom ", 0) == 0) {
            // The chart shows the ratio the zoom menu names so ("500k:1").
            const std::string wanted = request.substr(5);
            bool found = false;
            for (UINT command = VarnDraw::kCmdRatioFirst; command <= VarnDraw::kCmdRatioLast && s.chart; ++command) {
                KEL::Rational ratio;
                VarnDraw::ZoomControl::RatioForCommand(command, ratio);
                if (Utf8(VarnDraw::ZoomControl::FormatRatio(ratio)) != wanted)
                    continue;
                const auto start = std::chrono::steady_clock::now();
                s.chart->Pane().SetCompression(ratio, nullptr, true);
                ui::UpdateWindow(s.chart->Handle());
                const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
                std::cout << "zoom took " << took.count() << " s\n";
                found = true;
                break;
            }
            std::cout << (found ? "zoomed " : "unknown ratio ") << wanted << std::endl;
        } else if (request == "quit") {
            return false;
        } else {
            std::cout << "unknown request " << request << std::endl;
        }
    }
    return true;
}

int Fail(std::ostream& err, const std::string& reason)
{
    err << "varnex open: " << reason << "\n";
    return 1;
}

// Plays the record's file online into a new record of the document, in blocks of 1 s (longer at
// high speeds, so that a block is due at most every 20 ms).
bool StartPlay(Session& s, const std::string& record, double speed, std::ostream& err)
{
    std::shared_ptr<const vx::host::Recording> source;
    try {
        source = std::make_shared<vx::host::Recording>(vx::host::ImportFile(record));
    } catch (const std::exception& e) {
        return Fail(err, e.what()) == 0;
    }
    if (!s.host->StartOnlinePlay(source, 0, std::max(1.0, speed / 50.0), speed))
        return Fail(err, "the online play cannot start") == 0;
    SetStatus(s, L"Playing online...");
    return true;
}

} // namespace

namespace {

// An option that keeps its value as it is.
template <std::string OpenOptions::*field> bool Keep(OpenOptions& o, const std::string& value, std::string&)
{
    o.*field = value;
    return true;
}

const Option<OpenOptions> kOpenOptions[] = {
    { "--extension", "FILE", "the HRV extension (default: libhrv.so beside varnex)", Keep<&OpenOptions::extension> },
    { "--run", "PATH",
        "choose a menu item once the window is up (\"HRV|Analyse\";\nthe host's own items by their texts, "
        "\"File|Print...\");\nrepeatable",
        [](OpenOptions& o, const std::string& v, std::string&) {
            o.run.push_back(KEL::Utf8ToWide(v));
            return true;
        } },
    { "--send", "MESSAGE",
        "send a named message from its text (\"HRV_Analyze\", or its name\nand one argument after a blank), "
        "after the --run items\ngiven before it; repeatable",
        [](OpenOptions& o, const std::string& v, std::string& error) {
            if (v.empty() || v.front() == ' ') {
                error = "--send needs a message name, not \"" + v + "\"";
                return false;
            }
            o.sends.push_back({ o.run.size(), v });
            return true;
        } },
    { "--drag", "FROM,TO",
        "drag over the chart's first strip between two x pixels,\nafter the --run items given before it",
        [](OpenOptions& o, const std::string& v, std::string& error) {
            OpenOptions::Drag drag;
            char rest = 0;
            if (std::sscanf(v.c_str(), "%d,%d%c", &drag.from, &drag.to, &rest) != 2 || drag.from < 0 || drag.to < 0) {
                error = "--drag needs FROM,TO (the chart's x pixels), not " + v;
                return false;
            }
            drag.afterRuns = o.run.size();
            o.drags.push_back(drag);
            return true;
        } },
    { "--play", "SPEED",
        "play the record online into a new record at this multiple\nof real time while the chart follows it",
        [](OpenOptions& o, const std::string& v, std::string& error) {
            char* end = nullptr;
            o.play = std::strtod(v.c_str(), &end);
            if (end == v.c_str() || *end || !(o.play > 0) || !std::isfinite(o.play)) {
                error = "--play needs a speed above 0 (a multiple of real time), not " + v;
                return false;
            }
            return true;
        } },
    { "--dialog", "ACTIONS",
        "answer the next dialog that comes up (shot=FILE.png,\nselect=ID:N, type=ID:TEXT, click=ID, "
        "mouse=X:Y (a click in the\nclient area), wait=MS; comma-separated)",
        [](OpenOptions& o, const std::string& v, std::string& error) {
            o.dialogs.push_back(v);
            return CheckDialogActions(o.dialogs, error);
        } },
    { "--click-comment", "N", "click the marker of the N-th comment on the chart (from 0)",
        [](OpenOptions& o, const std::string& v, std::string& error) {
            try {
                o.clickComment = std::stoi(v);
            } catch (const std::exception&) {
                o.clickComment = -1;
            }
            if (o.clickComment >= 0)
                return true;
            error = "--click-comment needs the number of a comment drawn on the chart (from 0)";
            return false;
        } },
    { "--screenshot", "FILE.png", "save the window", Keep<&OpenOptions::screenshot> },
    { "--view-screenshot", "FILE.png", "save the frame of the view opened last", Keep<&OpenOptions::viewScreenshot> },
    { "--view-shots", "DIR", "save each open view's frame in DIR (\"<view class name>.png\")",
        Keep<&OpenOptions::viewShots> },
    { "--print-to", "FILE.pdf", "print into this file instead of asking for a printer", Keep<&OpenOptions::printTo> },
    { "--exit", "", "close the window after the script and print what it showed",
        [](OpenOptions& o, const std::string&, std::string&) {
            o.exitAfter = true;
            return true;
        } },
    { "--listen", "",
        "leave the window to input from the display and answer state,\nrepaint and quit on standard input",
        [](OpenOptions& o, const std::string&, std::string&) {
            o.listen = true;
            return true;
        } },
};

// The record: the one word that is no option.
bool TakeRecord(OpenOptions& o, const std::string& word, std::string& error)
{
    if (word.rfind("--", 0) == 0 || !o.record.empty()) {
        error = "unknown argument " + word;
        return false;
    }
    o.record = word;
    return true;
}

} // namespace

OptionTable<OpenOptions> OpenOptionTable()
{
    return kOpenOptions;
}

bool ParseOpenArguments(const std::vector<std::string>& args, OpenOptions& o, std::string& error)
{
    if (!ParseOptions<OpenOptions>(args, kOpenOptions, TakeRecord, o, error))
        return false;
    if (o.record.empty()) {
        error = "open needs a record";
        return false;
    }
    return true;
}

namespace {

// The window system of the desktop: GTK, with WebKitGTK showing the plot views' pages inside its
// windows. False with `error` set without a display.
bool StartWindowSystem(std::string& error)
{
    auto backend = ui::CreateGtkBackend(error);
    if (!backend)
        return false;
    ui::SetBackend(backend);
    return vx::webview::InstallWebKitEngine(error);
}

// Printing goes into `file` instead of asking for a printer (--print-to).
void PrintIntoFile(const std::string& file)
{
    // A relative name is the working folder's, whatever folder the printing code works in.
    std::error_code absoluteError;
    const std::filesystem::path printTo = std::filesystem::absolute(file, absoluteError);
    ui::SetPrintToFile(absoluteError ? file : printTo.string());
    ui::SetPrintHandler({});
    ui::SetPrinterChoiceHandler({});
}

// The framework and the extension, loaded once for every window of the process, with the class
// objects it registered. They go in the order the extension needs: its event-draw classes let go
// of its objects, the registrations are released, the library is unloaded, and the framework goes
// last. Every host document (holding its data children) has gone before.
class LoadedExtension {
public:
    LoadedExtension() = default;
    ~LoadedExtension()
    {
        eventDraw.reset();
        if (extension) {
            caf::ReleaseRegistrations();
            extension.reset();
        }
    }
    LoadedExtension(const LoadedExtension&) = delete;
    LoadedExtension& operator=(const LoadedExtension&) = delete;

    std::unique_ptr<HostFramework> framework;
    std::unique_ptr<Extension> extension;
    std::vector<IUnknown*> classObjects; // registered by the extension; not held
    // The extension's event-draw classes, which draw the beats on the charts.
    std::unique_ptr<vx::eventdraw::EventDrawClasses> eventDraw;
    // The host's menu commands the extension's document classes registered.
    std::vector<caf::RegisteredCommand> commands;
};

// The recording and the host document over it: its dialogs and message boxes are the user's.
// False with the reason on `err`.
bool OpenRecording(
    Session& session, std::unique_ptr<vx::host::ChildHostDocument>& host, const std::string& record, std::ostream& err)
{
    try {
        session.recording = std::make_shared<vx::host::Recording>(vx::host::ImportFile(record));
    } catch (const std::exception& e) {
        return Fail(err, e.what()) == 0;
    }
    if (session.recording->RecordCount() == 0 || session.recording->ChannelCount() == 0)
        return Fail(err, record + " holds no signal") == 0;
    vx::host::ChildHostOptions hostOptions = DesktopHostOptions();
    vx::host::InstallDesktopHelp();
    host = std::make_unique<vx::host::ChildHostDocument>(session.recording, hostOptions);
    session.host = host.get();
    return true;
}

// Loads the extension and lets it register: its message boxes become real ones, and its document
// classes insert their menu commands. False with the reason on `err`.
bool LoadExtension(LoadedExtension& loaded, const std::string& path, std::ostream& err)
{
    loaded.framework = std::make_unique<HostFramework>(FrameworkSource::Host);
    if (FAILED(loaded.framework->Result()))
        return Fail(err, "the framework is not available (" + Hex(loaded.framework->Result()) + ")") == 0;
    std::string error;
    loaded.extension = Extension::Load(path.empty() ? DefaultExtensionPath() : path, error);
    if (!loaded.extension)
        return Fail(err, error) == 0;
    const HRESULT registered = loaded.extension->RegisterClassObjects(loaded.framework->Object());
    if (FAILED(registered))
        return Fail(err, "the extension refused to register (" + Hex(registered) + ")") == 0;
    caf::SetMessageBoxHandler(DesktopMessageBoxes([] { return ui::GetApplication().mainWindow; }));

    for (const caf::Registration& r : caf::Registrations())
        if (r.kind == caf::Registration::Kind::ClassObject)
            loaded.classObjects.push_back(r.object);
    loaded.eventDraw = std::make_unique<vx::eventdraw::EventDrawClasses>();
    loaded.eventDraw->AddAll(loaded.classObjects);
    // Document classes insert their menu commands when the host builds its menus.
    for (IUnknown* c : loaded.classObjects)
        if (const auto documentClass = Query<ICustomDocClass>(c)) {
            const HRESULT inserted = documentClass->RegisterCommands(Query<ICAFCommandHandler>(c).Get(), 0);
            if (FAILED(inserted))
                err << "varnex open: a document class gave no menu commands (" << Hex(inserted) << ")\n";
        }
    loaded.commands = caf::RegisteredCommands();
    return true;
}

// The extension's enumerators and calculation classes become those of a window's host document.
// False with the reason on `err`.
bool ServeExtension(Session& session, const LoadedExtension& loaded, std::ostream& err)
{
    session.eventDraw = loaded.eventDraw.get();
    try {
        session.host->RegisterEnumerators(loaded.classObjects);
        session.host->RegisterCalculationClasses(
            loaded.classObjects, Query<ITypeIdRegistry>(loaded.framework->Object()).Get());
    } catch (const std::exception& e) {
        return Fail(err, std::string("the extension's enumerators cannot be used: ") + e.what()) == 0;
    }
    return true;
}

// The type index the framework gives a class id; 0 when it has none.
WORD TypeIndex(IUnknown* framework, const GUID& id)
{
    WORD index = 0;
    if (const auto types = Query<ITypeIdRegistry>(framework))
        types->GetTypeIndex(id, &index);
    return index;
}

// The extension's HRV document of the recording, opened by a host document of the recording
// through the document class that put an "HRV" menu on the bar, and attached to the host
// document. The document is let go of when this goes: detached from the host, then released
// with the host documents that hold it.
class OpenedDocument {
public:
    OpenedDocument() = default;
    ~OpenedDocument()
    {
        if (mHost)
            mHost->Detach();
        if (mObject)
            mObject->DetachChildren();
        mCommands.Reset();
        mRecording.Reset();
        mHostObject.Reset();
    }
    OpenedDocument(const OpenedDocument&) = delete;
    OpenedDocument& operator=(const OpenedDocument&) = delete;

    // False with the reason on `err`.
    bool Open(Session& session, const LoadedExtension& loaded, std::ostream& err)
    {
        const auto hrvItem = std::find_if(loaded.commands.begin(), loaded.commands.end(),
            [](const caf::RegisteredCommand& c) { return c.path.rfind(L"HRV|", 0) == 0; });
        if (hrvItem == loaded.commands.end())
            return Fail(err, "the extension offers no HRV menu") == 0;
        const auto hostObject = vx::com::MakeRef<vx::host::ChildHostDocumentObject>(*session.host);
        mHostObject = vx::com::Ref<IUnknown>(static_cast<IDataPadSource*>(hostObject.Get()));
        mRecording = vx::com::MakeRef<caf::HostDocument>(session.title, mHostObject.Get());
        HRESULT hr = E_FAIL;
        mDocument = mRecording->OpenDocument(hrvItem->classGuid, 0, &hr);
        mCommands = Query<ICAFCommandHandler>(mDocument);
        session.commands = mCommands.Get();
        const WORD typeIndex = TypeIndex(loaded.framework->Object(), hrvItem->classGuid);
        if (!mDocument || !mCommands)
            return Fail(err, "the extension cannot open an HRV document (" + Hex(hr) + ")") == 0;
        hostObject->AttachChild(DWORD(typeIndex) << 16, mDocument);
        session.host->Attach(mDocument);
        mHost = session.host;
        mObject = hostObject.Get(); // kept alive by mHostObject
        return true;
    }

    ICustomDocument2* Document() const noexcept { return mDocument; }
    caf::HostDocument* Recording() const noexcept { return mRecording.Get(); }

private:
    vx::com::Ref<IUnknown> mHostObject;
    Ref<caf::HostDocument> mRecording;
    ICustomDocument2* mDocument = nullptr; // held by the host document
    vx::com::Ref<ICAFCommandHandler> mCommands;
    vx::host::ChildHostDocument* mHost = nullptr; // set once the document is attached
    vx::host::ChildHostDocumentObject* mObject = nullptr;
};

// The analysis kept with the recording (its session file), or a new one; the keeper of the
// session file for File > Save and the question on closing.
void OpenAnalysis(Session& session, const OpenedDocument& opened, const std::string& record, std::ostream& err)
{
    std::optional<vx::host::SessionContent> content;
    std::optional<KeptSession> kept;
    const std::string sessionPath = vx::host::SessionPathFor(record);
    try {
        content = ReadSessionFile(sessionPath, vx::host::SessionSizeLimit(*session.recording));
    } catch (const vx::host::SessionError& e) {
        kept = KeptSession { KeptSession::Why::Unreadable, e.what() };
        err << "varnex open: the session file " << sessionPath << " cannot be read (" << e.what()
            << "); it is left as it is and the recording opens with the default settings\n";
    }
    std::string unusable;
    if (OpenWithSession(*session.host, opened.Document(), static_cast<ISubject*>(opened.Recording()),
            content ? &*content : nullptr, sessionPath, err, &unusable))
        err << "varnex open: using the session file " << sessionPath << "\n";
    else if (!unusable.empty())
        kept = KeptSession { KeptSession::Why::Unusable, unusable };
    session.keeper = std::make_unique<SessionKeeper>(*session.host, sessionPath, kept, err);
}

// The views the document asks for, each in a frame of its own, hooked to the host document
// while they are open; unhooked before they close.
class DocumentViews {
public:
    DocumentViews(Session& session, const LoadedExtension& loaded, const OpenedDocument& opened)
        : mSession(session)
        , mFrames(loaded.classObjects, opened.Document(), static_cast<IHostDocumentData*>(opened.Recording()))
    {
        session.host->options.openView = [this](DWORD classId) {
            // A view that opens is what Print and Copy act on.
            mSession.chartChosen = false;
            return mFrames.Open(classId);
        };
        session.views = &mFrames;
        mFrames.SetPlotCopyCommand(
            DWORD(TypeIndex(loaded.framework->Object(), vx::com::MakeGuid("{62B62191-A1AD-4304-A362-A926FFAF0819}")))
            << 16);
    }
    ~DocumentViews()
    {
        mSession.host->options.openView = nullptr;
        mSession.host->options.updated = nullptr;
        mSession.views = nullptr;
    }
    DocumentViews(const DocumentViews&) = delete;
    DocumentViews& operator=(const DocumentViews&) = delete;

    ViewFrames& Frames() noexcept { return mFrames; }

private:
    Session& mSession;
    ViewFrames mFrames;
};

// The main frame with its status line, menu bar and the chart of the recording, hooked to the
// host document's selection, updates and online play; shown. The chart goes with this.
class MainFrame {
public:
    explicit MainFrame(Session& session)
        : mSession(session)
    {
    }
    ~MainFrame()
    {
        if (mKeys)
            ui::RemoveKeyFilter(mKeys);
        mSession.chart.reset();
    }
    MainFrame(const MainFrame&) = delete;
    MainFrame& operator=(const MainFrame&) = delete;

    // The frame's top left corner at `place`. False with the reason on `err`.
    bool Build(const std::vector<caf::RegisteredCommand>& commands, ui::Point place, std::ostream& err)
    {
        Session& session = mSession;
        ui::InitCommonControls();
        ui::RegisterClass({ kFrameClass, ui::CS_HREDRAW | ui::CS_VREDRAW, FrameProc });
        session.frame = ui::CreateWindowEx(0, kFrameClass, FrameTitle(session).c_str(),
            ui::WS_OVERLAPPED | ui::WS_CAPTION | ui::WS_CLIPCHILDREN, place.x, place.y, kFrameWidth, kFrameHeight,
            nullptr, 0, nullptr);
        if (!session.frame)
            return Fail(err, "the main window cannot be made") == 0;
        ui::SetWindowLongPtr(session.frame, ui::GWLP_USERDATA, reinterpret_cast<ui::LONG_PTR>(&session));
        ui::GetApplication().mainWindow = session.frame;
        ui::GetApplication().name = L"Varnex";
        session.status = ui::CreateWindowEx(0, ui::kStaticClass, L"Ready.", ui::WS_CHILD | ui::WS_VISIBLE, 0, 0, 10,
            kStatusHeight, session.frame, 1, nullptr);
        ui::SetMenu(session.frame, BuildMenuBar(session, commands));
        ui::AddMenuBarEnabler(session.frame);
        session.chart = std::make_unique<RecordingChart>(
            session.frame, ui::Rect { 0, kChartTop, 900, 400 }, session.recording, session.eventDraw);
        session.chart->SetSelectionListener(
            [&session](const ChartSelection& chosen) { TakeSelection(session, chosen); });
        vx::host::ChildHostDocument& host = *session.host;
        host.options.selectionChanged = [&session] { ShowDocumentSelection(session); };
        // Whatever changes the analysis (a command, a view, a dialog) redraws the beats once the
        // change is over.
        host.options.updated = [&session](DWORD messageId, DWORD code) {
            if (session.views) {
                session.views->Notify(messageId, code);
                session.views->DeliverUpdate(messageId, code);
            }
            if (!session.beatsStale && session.frame) {
                session.beatsStale = true;
                ui::PostMessage(session.frame, kRefreshBeats, 0, 0);
            }
        };
        // Online play (a record played into the document as if sampled) grows a record the chart
        // follows.
        host.options.online = [&session](int record, vx::host::ChildHostOptions::OnlineStep step) {
            if (session.chart)
                session.chart->Follow(record, step);
            if (step == vx::host::ChildHostOptions::OnlineStep::Stopped && session.frame) {
                SetStatus(session, L"Ready. The online play finished.");
                ui::InvalidateRect(session.frame, nullptr, true);
            }
        };
        ShowCommentsOnChart(session, host);
        RefreshBeats(session);
        LayOut(session.frame);
        // Escape closes an open popup, whichever window has the focus; F1 in a dialog shows its
        // help topic.
        mKeys = ui::AddKeyFilter([&session](const ui::MSG& msg) {
            if (msg.message != ui::WM_KEYDOWN)
                return false;
            if (msg.wParam == ui::VK_F1) {
                const ui::HWND active = ui::GetActiveWindow();
                return active && active != session.frame && PressHelpButton(active);
            }
            if (msg.wParam != ui::VK_ESCAPE || !session.comments || !session.comments->Popup())
                return false;
            session.comments->ClosePopup();
            return true;
        });
        // The keys the menus name, and Home and End for the chart.
        using ui::FCONTROL, ui::FVIRTKEY;
        ui::SetWindowAccelerators(session.frame,
            { { FVIRTKEY | FCONTROL, 'O', static_cast<WORD>(kFileOpen) },
                { FVIRTKEY | FCONTROL, 'S', static_cast<WORD>(kFileSave) },
                { FVIRTKEY | FCONTROL, 'P', static_cast<WORD>(kFilePrint) },
                { FVIRTKEY | FCONTROL, 'W', static_cast<WORD>(kFileClose) },
                { FVIRTKEY | FCONTROL, 'Q', static_cast<WORD>(kFileQuit) },
                { FVIRTKEY | FCONTROL, 'C', static_cast<WORD>(kEditCopy) },
                { FVIRTKEY, ui::VK_HOME, static_cast<WORD>(kChartStart) },
                { FVIRTKEY, ui::VK_END, static_cast<WORD>(kChartEnd) } });
        return true;
    }

    void Show()
    {
        ui::ShowWindow(mSession.frame, ui::SW_SHOW);
        ui::UpdateWindow(mSession.frame);
    }

private:
    Session& mSession;
    int mKeys = 0; // the key filter of Escape
};

// Lets the display show what changed (the scripted run has no user to wait for).
void Settle()
{
    ui::RunGtkUntil([] { return false; }, 300);
}

// A screenshot of the main frame; with a comment's popup open, of the part of the display that
// shows both.
bool SaveScreenshot(const Session& session, const std::string& file)
{
    ui::BitmapPtr shot;
    if (ui::HWND popup = session.comments ? session.comments->Popup() : nullptr; popup && ui::IsWindowVisible(popup)) {
        ui::Rect frameRect, popupRect;
        ui::GetWindowRect(session.frame, &frameRect);
        ui::GetWindowRect(popup, &popupRect);
        shot = ui::ScreenshotDisplay({ std::min(frameRect.left, popupRect.left), std::min(frameRect.top, popupRect.top),
            std::max(frameRect.right, popupRect.right), std::max(frameRect.bottom, popupRect.bottom) });
    } else {
        shot = ui::ScreenshotWindow(session.frame);
    }
    return shot && shot->SavePng(file);
}

// What the window showed, for whoever ran the script: the summary, the views, what Edit|Copy left
// on the clipboard (by format name), the status line and an open comment popup.
void PrintWhatItShowed(const Session& session, const ViewFrames& views)
{
    std::wstring viewLines = views.Describe();
    for (UINT format : ui::ClipboardFormats()) {
        const std::wstring name = ui::GetClipboardFormatName(format);
        if (!name.empty())
            viewLines += L"Clipboard: " + name + L"\n";
    }
    const std::wstring title = ui::GetWindowText(session.frame);
    std::cout << "Title: " << KEL::Utf16ToUtf8(title.c_str(), title.size()) << "\n"
              << KEL::Utf16ToUtf8(Describe(session).c_str(), Describe(session).size()) << "\n"
              << KEL::Utf16ToUtf8(viewLines.c_str(), viewLines.size())
              << KEL::Utf16ToUtf8(ui::GetWindowText(session.status).c_str(), ui::GetWindowText(session.status).size())
              << "\n";
    if (const std::wstring popup = session.comments ? session.comments->PopupSummary() : L""; !popup.empty())
        std::cout << "Comment popup: " << KEL::Utf16ToUtf8(popup.c_str(), popup.size()) << "\n";
}

// A named message sent from its text: "NAME" or "NAME ARGUMENT". The class object registered
// under the name makes the message from the argument (a text), and the framework routes it as
// it routes any message; the summary names it as it names a menu command. False with the reason
// when there is no such message, the class object refuses the argument, or the route fails.
bool SendNamedMessage(Session& s, const std::string& text, std::string& error)
{
    const std::size_t blank = text.find(' ');
    const std::wstring name = KEL::Utf8ToWide(text.substr(0, blank));
    const std::wstring argument = blank == std::string::npos ? std::wstring() : KEL::Utf8ToWide(text.substr(blank + 1));
    vx::com::Ref<IMsgIdMessageClassObject> messageClass;
    for (const caf::Registration& r : caf::Registrations()) {
        auto candidate = r.kind == caf::Registration::Kind::MessageClass ? Query<IMsgIdMessageClassObject>(r.object)
                                                                         : vx::com::Ref<IMsgIdMessageClassObject>();
        KEL::String registered;
        if (candidate && SUCCEEDED(candidate->GetName(&registered)) && registered.ToWString() == name) {
            messageClass = std::move(candidate);
            break;
        }
    }
    if (!messageClass) {
        error = "no named message " + text.substr(0, blank);
        return false;
    }
    VARIANT value;
    VariantInit(&value);
    if (blank != std::string::npos) {
        value.vt = VT_BSTR;
        value.bstrVal = SysAllocString(argument.c_str());
    }
    const MessageArguments arguments { &value, blank == std::string::npos ? 0u : 1u, 0 };
    Ref<IMessage> message;
    HRESULT hr = messageClass->CreateMessage(&arguments, message.Put());
    VariantClear(&value);
    if (FAILED(hr) || !message) {
        error = "the message " + text + " could not be made (" + Hex(hr) + ")";
        return false;
    }
    Ref<IMessageRouter> router;
    hr = DllGetClassObject(CLSID_CAFFrameWork, IMessageRouter::kIid, router.PutVoid());
    if (SUCCEEDED(hr) && router)
        hr = router->Route(message.Get(), nullptr);
    router = {};
    message = {};
    // The document's message handlers answer 1 (passed on) even when they acted: only a failure
    // of the route is one.
    if (FAILED(hr)) {
        error = "the message " + text + " could not be routed (" + Hex(hr) + ")";
        return false;
    }
    s.lastCommand = name;
    s.lastResult = hr;
    ui::InvalidateRect(s.frame, nullptr, true);
    return true;
}

// The scripted run (--run, --send, --drag, --play, --click-comment, the screenshots, --exit): the
// exit code when the script ends the run, none when the window stays up.
std::optional<int> RunScript(Session& session, ViewFrames& views, const OpenOptions& o, std::ostream& err)
{
    InstallDialogActions(o.dialogs, err);
    Settle();
    const auto dragsAfter = [&](std::size_t runs) {
        for (const OpenOptions::Drag& d : o.drags)
            if (d.afterRuns == runs) {
                ScriptedDrag(session, d.from, d.to);
                Settle();
            }
    };
    const auto sendsAfter = [&](std::size_t runs) {
        for (const OpenOptions::Send& send : o.sends)
            if (send.afterRuns == runs) {
                std::string error;
                if (!SendNamedMessage(session, send.text, error)) {
                    ui::DestroyWindow(session.frame);
                    return std::optional<int>(Fail(err, error));
                }
                Settle();
            }
        return std::optional<int>();
    };
    if (const std::optional<int> failed = sendsAfter(0))
        return failed;
    dragsAfter(0);
    for (std::size_t i = 0; i < o.run.size(); ++i) {
        const std::wstring& path = o.run[i];
        const std::size_t viewsBefore = views.Sites().size();
        if (!RunMenuPath(session, path)) {
            ui::DestroyWindow(session.frame);
            return Fail(err, "no menu item " + KEL::Utf16ToUtf8(path.c_str(), path.size()) + " that is enabled");
        }
        Settle();
        AwaitPrint(session);
        if (!ui::IsWindow(session.frame))
            return FAILED(session.lastResult) ? 1 : 0; // closed by the script
        // A view that opened loads its page and draws: the next step acts on what it shows.
        if (views.Sites().size() != viewsBefore)
            ui::RunGtkUntil([] { return false; }, 1500);
        if (const std::optional<int> failed = sendsAfter(i + 1))
            return failed;
        dragsAfter(i + 1);
    }
    if (o.play > 0) {
        if (!StartPlay(session, o.record, o.play, err)) {
            ui::DestroyWindow(session.frame);
            return 1;
        }
        ui::RunGtkUntil([&session] { return !session.host->OnlinePlaying(); }, 600000);
    }
    ui::UpdateWindow(session.frame);
    Settle();
    if (o.clickComment >= 0) {
        if (!ClickComment(session, static_cast<std::size_t>(o.clickComment))) {
            ui::DestroyWindow(session.frame);
            return Fail(err, "no comment " + std::to_string(o.clickComment) + " is drawn on the chart");
        }
        Settle();
    }
    if (!o.screenshot.empty() && !SaveScreenshot(session, o.screenshot))
        return Fail(err, "cannot write the screenshot " + o.screenshot);
    if (!o.viewScreenshot.empty()) {
        ui::BitmapPtr shot = views.ActiveFrame() ? ui::ScreenshotWindow(views.ActiveFrame()) : nullptr;
        if (!shot || !shot->SavePng(o.viewScreenshot))
            return Fail(err, "cannot write the view's screenshot " + o.viewScreenshot);
    }
    if (!o.viewShots.empty()) {
        // The views' pages draw asynchronously: time for them to fetch their data and paint.
        ui::RunGtkUntil([] { return false; }, 3000);
        const std::string failed = views.Screenshots(o.viewShots);
        if (!failed.empty())
            return Fail(err, failed);
    }
    if (o.exitAfter) {
        PrintWhatItShowed(session, views);
        ui::DestroyWindow(session.frame);
        return FAILED(session.lastResult) ? 1 : 0;
    }
    return std::nullopt;
}

// A window of the process: its record with the host document over it, the HRV document, its
// views and its frame. They go in that order backwards: the frame (with the chart), the views,
// the HRV document, the host document (holding the document's data children), the session.
struct MainWindow {
    Session session;
    std::unique_ptr<vx::host::ChildHostDocument> host;
    // Where the window's plots keep their state (scale ranges, legend places): the window's
    // session file holds those of its own plots alone.
    Ref<caf::PlotStateRegistrar> plotStates = vx::com::MakeRef<caf::PlotStateRegistrar>();
    std::unique_ptr<OpenedDocument> opened;
    std::unique_ptr<DocumentViews> views;
    std::unique_ptr<MainFrame> frame;

    MainWindow() = default;
    ~MainWindow()
    {
        frame.reset();
        views.reset();
        opened.reset();
        if (host)
            ForgetPlotStates(*host);
        host.reset();
        plotStates.Reset();
    }
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;
};

MainWindows::MainWindows(std::string extension)
    : mExtension(std::move(extension))
    , mLoaded(std::make_unique<LoadedExtension>())
{
    mIdle = ui::AddIdleHandler([this] { Reap(); });
    // A print ends for the window that started it.
    ui::SetPrintOutcomeListener([this](const ui::PrintOutcome& outcome) {
        for (Session* s : Open())
            PrintEnded(*s, outcome);
    });
}

MainWindows::~MainWindows()
{
    if (mListenTimer)
        ui::KillTimer(nullptr, mListenTimer);
    ui::SetPrintOutcomeListener({});
    ui::RemoveIdleHandler(mIdle);
    mEnding = true;
    CloseAll();
    mWindows.clear();
    mLoaded.reset();
}

std::vector<Session*> MainWindows::Open() const
{
    std::vector<Session*> open;
    for (const auto& w : mWindows)
        if (!w->session.closed && w->session.frame)
            open.push_back(&w->session);
    return open;
}

ui::Point MainWindows::NextPlace() const
{
    const std::vector<Session*> open = Open();
    if (open.empty())
        return { kFirstFrameAt, kFirstFrameAt };
    ui::Rect last;
    ui::GetWindowRect(open.back()->frame, &last);
    ui::Point place { last.left + kFrameStep, last.top + kFrameStep };
    // Back to the first place when the window would leave the screen.
    ui::Monitor monitor;
    if (ui::GetMonitorInfo(ui::MonitorFromWindow(open.back()->frame, ui::MONITOR_DEFAULTTONEAREST), &monitor)
        && (place.x + kFrameWidth > monitor.workArea.right || place.y + kFrameHeight > monitor.workArea.bottom))
        place = { monitor.workArea.left + kFirstFrameAt, monitor.workArea.top + kFirstFrameAt };
    return place;
}

Session* MainWindows::OpenWindow(const std::string& record, std::ostream& err)
{
    const Busy busy(this);
    auto window = std::make_unique<MainWindow>();
    Session& session = window->session;
    session.windows = this;
    session.title = std::filesystem::path(KEL::Utf8ToWide(record)).stem().wstring();
    session.extension = mExtension;
    session.record = record;
    // A long recording (a day of data) with a kept analysis takes a while: the user sees each step.
    const bool loaded = mLoaded->extension != nullptr;
    auto progress = std::make_unique<LoadProgress>(session.title, loaded ? 3 : 4);
    progress->Step(L"reading the recording");
    if (!OpenRecording(session, window->host, record, err))
        return nullptr;
    KeepPlotStatesIn(*window->host, window->plotStates.Get());
    if (!loaded) {
        progress->Step(L"loading the HRV extension");
        if (!LoadExtension(*mLoaded, mExtension, err))
            return nullptr;
    }
    if (!ServeExtension(session, *mLoaded, err))
        return nullptr;
    window->opened = std::make_unique<OpenedDocument>();
    if (!window->opened->Open(session, *mLoaded, err))
        return nullptr;
    progress->Step(L"opening the analysis kept with the recording");
    OpenAnalysis(session, *window->opened, record, err);
    progress->Step(L"drawing the recording");
    window->views = std::make_unique<DocumentViews>(session, *mLoaded, *window->opened);
    window->views->Frames().SetPlotStateRegistrar(window->plotStates.Get());
    window->frame = std::make_unique<MainFrame>(session);
    if (!window->frame->Build(mLoaded->commands, NextPlace(), err))
        return nullptr;
    progress.reset();
    MainFrame& frame = *window->frame;
    mWindows.push_back(std::move(window));
    ListWindows();
    frame.Show();
    return &session;
}

void MainWindows::OpenAnother(Session& from)
{
    const std::optional<std::string> chosen = ChooseRecording(from.frame, from.record);
    if (!chosen)
        return;
    // A record open already comes forward: two windows of one record would save over each
    // other's session file.
    const std::vector<Session*> open = Open();
    for (std::size_t i = 0; i < open.size(); ++i) {
        std::error_code ec;
        if (std::filesystem::equivalent(open[i]->record, *chosen, ec) && !ec) {
            Raise(i);
            return;
        }
    }
    std::ostringstream said;
    const Session* opened = OpenWindow(*chosen, said);
    // What the opening said (the session file it used or left alone) goes where the first
    // window's goes; what kept it from opening goes to the user too.
    std::cerr << said.str();
    if (opened || !from.frame)
        return;
    std::string reason = said.str();
    while (!reason.empty() && reason.back() == '\n')
        reason.pop_back();
    reason = reason.substr(reason.rfind('\n') == std::string::npos ? 0 : reason.rfind('\n') + 1);
    const std::string prefix = "varnex open: ";
    if (reason.rfind(prefix, 0) == 0)
        reason.erase(0, prefix.size());
    ui::MessageBox(from.frame, L"Varnex cannot open " + KEL::Utf8ToWide(*chosen) + L": " + KEL::Utf8ToWide(reason),
        L"Open Recording", ui::MB_OK | ui::MB_ICONERROR);
}

void MainWindows::Quit()
{
    const Busy busy(this);
    // Each window with unsaved changes comes forward and asks; the question may take a while, in
    // which the user may close a window.
    for (Session* s : Open()) {
        if (s->closed || !s->frame || !s->keeper || !s->keeper->NeedsSave())
            continue;
        ui::SetForegroundWindow(s->frame);
        if (!s->keeper->MayClose(s->frame, s->title))
            return;
    }
    CloseAll();
}

void MainWindows::CloseAll()
{
    const Busy busy(this);
    for (Session* s : Open())
        if (s->frame)
            ui::DestroyWindow(s->frame);
}

void MainWindows::Raise(std::size_t index)
{
    const std::vector<Session*> open = Open();
    if (index >= open.size())
        return;
    // Print acts on the chart of the window chosen.
    open[index]->chartChosen = true;
    ui::SetForegroundWindow(open[index]->frame);
}

void MainWindows::Closed(Session& s)
{
    s.closed = true;
    if (ui::GetApplication().mainWindow == s.frame) {
        const std::vector<Session*> open = Open();
        ui::GetApplication().mainWindow = open.empty() ? nullptr : open.back()->frame;
    }
    s.frame = nullptr;
    s.status = nullptr;
    ListWindows();
    if (Open().empty() && !mEnding)
        ui::PostQuitMessage(0);
}

void MainWindows::ListWindows()
{
    const std::vector<Session*> open = Open();
    for (Session* s : open) {
        if (!s->windowMenu)
            continue;
        while (ui::GetMenuItemCount(s->windowMenu) > 0)
            ui::DeleteMenu(s->windowMenu, 0, ui::MF_BYPOSITION);
        for (std::size_t i = 0; i < open.size() && kFirstWindow + i <= kLastWindow; ++i)
            ui::AppendMenu(s->windowMenu, ui::MF_STRING | (open[i] == s ? ui::MF_CHECKED : 0u),
                kFirstWindow + static_cast<UINT>(i), L"&" + std::to_wstring(i + 1) + L" " + open[i]->title);
        ui::DrawMenuBar(s->frame);
    }
}

void MainWindows::Reap()
{
    if (mBusy > 0)
        return;
    std::vector<std::unique_ptr<MainWindow>> closed;
    for (auto& w : mWindows)
        if (w->session.closed)
            closed.push_back(std::move(w));
    std::erase(mWindows, nullptr);
    closed.clear();
}

void MainWindows::Listen()
{
    mListenTimer = ui::SetTimer(nullptr, 0, kListenPeriod, [this](HWND, UINT, ui::UINT_PTR, DWORD) {
        const Busy busy(this);
        if (!mListenTimer || AnswerRequests(mPending, *this))
            return;
        ui::KillTimer(nullptr, mListenTimer);
        mListenTimer = 0;
        CloseAll();
    });
}

} // namespace

class Desktop::Impl : public MainWindows {
public:
    using MainWindows::MainWindows;
};

Desktop::Desktop(std::string extension)
    : mWindows(std::make_unique<Impl>(std::move(extension)))
{
}

Desktop::~Desktop() = default;

ui::HWND Desktop::OpenWindow(const std::string& record, std::ostream& err)
{
    const Session* s = mWindows->OpenWindow(record, err);
    return s ? s->frame : nullptr;
}

std::vector<ui::HWND> Desktop::Windows() const
{
    std::vector<ui::HWND> frames;
    for (const Session* s : mWindows->Open())
        frames.push_back(s->frame);
    return frames;
}

void Desktop::Drag(ui::HWND frame, int from, int to)
{
    if (Session* s = SessionOf(frame)) {
        const MainWindows::Busy busy(mWindows.get());
        ScriptedDrag(*s, from, to);
    }
}

void Desktop::WriteState(ui::HWND frame, std::ostream& out) const
{
    if (Session* s = SessionOf(frame))
        varnex::WriteState(*s, out);
}

int Open(const OpenOptions& o, std::ostream& err)
{
    std::string error;
    if (!StartWindowSystem(error))
        return Fail(err, error);
    // The report view shows its page in the host's report control.
    vx::host::ReportControlRegistration reportControl;
    if (!o.printTo.empty())
        PrintIntoFile(o.printTo);

    Desktop desktop(o.extension);
    Session* first = desktop.mWindows->OpenWindow(o.record, err);
    if (!first)
        return 1;
    Session& session = *first;
    {
        // The script acts on the first window, which stays whatever it closes.
        const MainWindows::Busy busy(desktop.mWindows.get());
        if (!o.run.empty() || !o.sends.empty() || !o.screenshot.empty() || o.exitAfter || o.clickComment >= 0)
            if (const std::optional<int> exitCode = RunScript(session, *session.views, o, err))
                return *exitCode;
        if (o.play > 0 && o.run.empty() && o.screenshot.empty() && !o.exitAfter
            && !StartPlay(session, o.record, o.play, err))
            return 1;
    }
    if (o.listen) {
        desktop.mWindows->Listen();
        std::cout << "ready" << std::endl;
    }
    ui::RunMessageLoop();
    return 0;
}

} // namespace varnex
