// A main window's session state: beats, selection, popups, the summary, the title and the status line.
#include "host/varnex/desktop/MainWindow.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ostream>

#include "com/Bstr.h"
#include "foundation/String.h"
#include "foundation/Utf.h"
#include "foundation/base/MakeRef.h"
#include "host/varnex/desktop/Summary.h"
#include "host/varnex/startup/Messages.h"
#include "hostframework/comments/Comments.h"
#include "ui/Window.h"
#include "ui/gtk/GtkBackend.h"

namespace varnex::desktop {

std::string Hex(HRESULT hr)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
    return text;
}

int Fail(std::ostream& err, const std::string& reason)
{
    WriteMessage(err, reason, "varnex open: ");
    return 1;
}

namespace {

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

// Appends the beats of [from, to) of a record to `bytes`, their positions in the record's ticks:
// the beats count the samples of the analysed channel, the chart counts the record's ticks,
// several per sample on a slower channel.
void AppendBeats(vx::host::ChildHostDocument& host, const vx::calc::Compiled& fiducial, int record, std::int64_t from,
    std::int64_t to, std::vector<std::byte>& bytes)
{
    const std::size_t size = fiducial.events->RecordSize();
    const std::size_t first = bytes.size();
    for (std::int64_t at = from; at < to; at += 1 << 20) {
        vx::calc::EventBuffer events;
        fiducial.events->Read(record, at, std::min<std::int64_t>(to, at + (1 << 20)), events);
        bytes.insert(bytes.end(), events.bytes.begin(), events.bytes.end());
    }
    const std::int64_t ticks = host.TicksPerPosition(record);
    for (std::size_t at = first; ticks > 1 && size >= sizeof(std::int32_t) && at + size <= bytes.size(); at += size) {
        std::int32_t position = 0;
        std::memcpy(&position, bytes.data() + at, sizeof position);
        if (position == 0x7FFFFFFF)
            continue;
        position = static_cast<std::int32_t>(std::min<std::int64_t>(position * ticks, 0x7FFFFFFE));
        std::memcpy(bytes.data() + at, &position, sizeof position);
    }
}

// The beats the analysis marked: the events linked to the analysed channel; null when none are.
// Of a record being sampled, those that have settled. The engine keeps the events it produced, so
// reading them again costs a copy, not a new search.
std::shared_ptr<const vx::host::ComputedEvents> ReadBeats(Session& s)
{
    vx::host::ChildHostDocument& host = *s.host;
    const vx::host::Recording& recording = *s.recording;
    try {
        const auto linked = LinkedBeats(host, recording);
        if (!linked)
            return nullptr;
        const vx::calc::Compiled& fiducial = linked->compiled;
        auto beats = std::make_shared<vx::host::ComputedEvents>();
        beats->type = fiducial.events->EventType();
        beats->recordSize = fiducial.events->RecordSize();
        s.sampledRecord = recording.samplingRecord;
        for (int r = 0; r < recording.RecordCount(); ++r) {
            const std::int64_t end = host.EventLimit(r);
            auto bytes = std::make_shared<std::vector<std::byte>>();
            AppendBeats(host, fiducial, r, 0, end, *bytes);
            if (r == s.sampledRecord) {
                s.sampledBeats = *bytes;
                s.sampledEnd = end;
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
            record, position, 0, bytes.data() + at, beats->type, s.eventDraw->DrawOf(beats->type, beats->recordSize));
        s.chart->HideHint(); // the popup says more, where the hint was
        s.comments->ShowAt(comment.Get(), mark);
        return;
    }
}

} // namespace

// The session a main frame shows; null before it is attached and for any other window.
Session* SessionOf(HWND frame)
{
    return frame ? reinterpret_cast<Session*>(ui::GetWindowLongPtr(frame, ui::GWLP_USERDATA)) : nullptr;
}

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
    auto beats = ReadBeats(s);
    s.shownBeats = beats;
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

void FollowSampling(Session& s)
{
    const auto now = std::chrono::steady_clock::now();
    if (!s.host || !s.frame || now - s.sampledShown < std::chrono::milliseconds(500))
        return;
    s.sampledShown = now;
    const int record = s.host->GetRecording().samplingRecord;
    // The length the summary gives, and its beat count, are drawn again.
    ui::InvalidateRect(s.frame, nullptr, false);
    if (record < 0 || !s.chart)
        return;
    // A new record, or beats not read since the analysis changed: all of them once, then only
    // what settles from there.
    if (!s.shownBeats || record != s.sampledRecord
        || s.shownBeats->records.size() != static_cast<std::size_t>(record) + 1) {
        RefreshBeats(s);
        return;
    }
    try {
        const auto linked = LinkedBeats(*s.host, *s.recording);
        if (!linked)
            return;
        const std::int64_t end = s.host->EventLimit(record);
        if (end <= s.sampledEnd)
            return;
        const std::size_t before = s.sampledBeats.size();
        AppendBeats(*s.host, linked->compiled, record, s.sampledEnd, end, s.sampledBeats);
        s.sampledEnd = end;
        if (s.sampledBeats.size() == before)
            return;
        auto beats = std::make_shared<vx::host::ComputedEvents>(*s.shownBeats);
        beats->records.back() = std::make_shared<const std::vector<std::byte>>(s.sampledBeats);
        s.shownBeats = beats;
        s.beats = CountOf(beats.get());
        s.exclusion = DescribeExclusion(CountExclusion(*beats));
        s.chart->SetBeats(std::move(beats));
    } catch (const std::exception&) {
        // The beats read so far stay; the end of sampling reads them all again.
    }
}

std::wstring TextOf(IKELString* rep)
{
    KEL::String text;
    if (rep)
        text.AssignRep(rep);
    return text.ToWString();
}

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
    // The recorded channels on one line, so that the summary leaves the chart its room.
    for (std::size_t c = 0; c < r.channels.size(); ++c)
        text += (c == 0 ? L"\n  " : L", ") + r.channels[c].title;
    // The channels computed by a channel calculation, named with what they show.
    if (s.host)
        for (const auto& computed : s.host->Document().ComputedChannels()) {
            const std::wstring* name = s.host->Document().NameOfNumber(computed.channel);
            BSTR what = nullptr;
            computed.calc->GetDescription(&what);
            text += L"\n  " + (name ? *name : std::wstring()) + (what ? L" (" + std::wstring(what) + L")" : L"");
            SysFreeString(what);
        }
    // The beats of an analysis are counted whether a command of this window made it or it came
    // back with the record's saved session.
    const std::wstring refusal = s.lastCommand.empty() ? std::wstring() : DetectorRefusal(s);
    if (!s.lastCommand.empty())
        text += L"\n" + s.lastCommand
            + (!refusal.empty()               ? L": no beats"
                    : s.lastCancelled         ? L": cancelled"
                    : s.lastUnchanged         ? L": nothing changed"
                    : SUCCEEDED(s.lastResult) ? L": done"
                                              : L": failed");
    if (s.beats >= 0)
        text += L"\nBeats detected: " + std::to_wstring(s.beats);
    else if (!s.lastCommand.empty() && s.beatsUnlinked && refusal.empty())
        text += L"\nBeats not shown: they are shown on the analysed channel only while HRV > Show Beat Markers "
                L"is checked.";
    if (!s.exclusion.empty())
        text += L"\n" + s.exclusion + L".";
    if (!refusal.empty())
        text += L"\n" + refusal;
    if (const std::wstring selection = DescribeSelection(s); !selection.empty())
        text += L"\n" + selection;
    return text;
}

ui::Rect SummaryPlace(const ui::Rect& client)
{
    return { client.left + 16, client.top + 12, client.right - 16, client.bottom - kStatusHeight };
}

ui::Font SummaryFont()
{
    ui::Font font;
    font.height = -14;
    return font;
}

ui::Rect SummaryText(HWND frame, const Session& s, bool withSelection)
{
    ui::Rect client;
    ui::GetClientRect(frame, &client);
    ui::WindowDC dc(frame);
    dc.SelectFont(SummaryFont());
    ui::Rect text = SummaryPlace(client);
    std::wstring summary = Describe(s);
    if (withSelection && DescribeSelection(s).empty())
        summary += L"\nSelection: 0.000-0.000 s of record 1";
    dc.DrawText(summary, text, ui::DT_LEFT | ui::DT_WORDBREAK | ui::DT_NOPREFIX | ui::DT_CALCRECT);
    return text;
}

void ClosePopup(Session* s)
{
    if (s && s->comments)
        s->comments->ClosePopup();
}

} // namespace varnex::desktop
