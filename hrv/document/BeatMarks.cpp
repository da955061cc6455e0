// The user's corrections of the detected beats: a beat added at the selection, the beats inside
// the selection removed, and the normal-beat box widened so that every beat counts as normal.
// Each edit redoes the fiducial stage and the engine's work, and marks the data for saving.
#include "hrv/document/BeatMarks.h"

#include "hostframework/comments/Comments.h"
#include "hostframework/interfaces/EventDrawInterfaces.h"
#include "hostframework/interfaces/TickPosition.h"
#include "hostframework/services/CafFrameWork.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "foundation/String.h"
#include "foundation/base/MakeRef.h"
#include "hostframework/calcglue/ChannelManager.h"
#include "hrv/core/ChannelCalcSettings.h"
#include "hrv/core/HRVInterfaces.h"
#include "hrv/core/UserEventData.h"
#include "hrv/document/Document.h"
#include "hrv/document/Menus.h"

namespace HRV {

namespace {
constexpr int32_t kWholeRecord = 0x7FFFFFFF;
constexpr std::size_t kRecordsPerRead = 8;
} // namespace

void ForEachEventInRange(IUnknown* document, const ChannelRef& channel, Position start, Position end,
    const std::function<void(int32_t record, const void* event)>& handler)
{
    const auto events = vx::com::Query<IDisplaySettings>(document);
    if (!events || !start.IsSet() || !end.IsSet())
        return;
    int32_t last = end.mRecord;
    LONG count = 0;
    if (const auto records = vx::com::Query<IRecordInformation>(document);
        records && SUCCEEDED(records->GetRecordCount(&count)))
        last = std::min(last, count - 1);
    for (int32_t r = std::max(start.mRecord, 0); r <= last; ++r) {
        const int32_t from = r == start.mRecord ? start.mOffset : 0;
        const int32_t to = r == end.mRecord ? end.mOffset : kWholeRecord;
        const auto source = vx::com::Ref<IEnumEventEx>::Adopt(OpenHostEvents(events.Get(), channel, r, from, to));
        if (!source)
            continue;
        ULONG size = 0;
        if (FAILED(source->GetRecordSize(&size)) || size == 0)
            continue;
        std::vector<unsigned char> buffer(std::size_t(size) * kRecordsPerRead);
        for (;;) {
            ULONG got = 0;
            LONG next = 0;
            if (FAILED(source->Next(static_cast<ULONG>(buffer.size()), to, buffer.data(), &got, &next)) || got == 0)
                break;
            for (ULONG i = 0; i < got && i < kRecordsPerRead; ++i)
                handler(r, buffer.data() + std::size_t(i) * size);
        }
    }
}

int NextEventComment(vx::hf::MultiSourceEventWalk& walk, IVarnComment** out)
{
    if (out)
        *out = nullptr;
    std::shared_ptr<const std::vector<unsigned char>> record;
    if (walk.NextEvent(record) != S_OK || !record)
        return 1;
    vx::com::Ref<IVarnComment> comment;
    if (walk.ChosenSlot() == 0) {
        comment = vx::com::Ref<IVarnComment>(walk.CurrentComment());
    } else {
        IEnumEventEx* source = walk.SourceEvents(walk.ChosenSlot());
        DWORD kind = 0;
        if (source)
            source->GetEventType(&kind);
        int32_t position = 0;
        std::memcpy(&position, record->data(), sizeof position);
        // The comment's colour and text come from the draw class of the event's kind, made
        // through the host's object factory.
        vx::com::Ref<IEventDrawPolicy> draw;
        if (IHostClassObject* factory = kind != 0 ? ObjectFactoryAccessor::Get() : nullptr) {
            void* made = nullptr;
            if (SUCCEEDED(factory->CreateObject(kind, IEventDrawPolicy::kIid, &made)))
                draw = vx::com::Ref<IEventDrawPolicy>::Adopt(static_cast<IEventDrawPolicy*>(made));
        }
        // The event's position: its offset, and the record the walk reads, as the document
        // converts them.
        const auto made = vx::com::MakeRef<vx::hf::EventDataComment>(walk.Document(), record->data(),
            walk.SourceChannel(walk.ChosenSlot()).mChannel, vx::hf::MakeTickPosition(walk.Record(), position), kind,
            draw.Get());
        comment = vx::com::Ref<IVarnComment>(made.Get());
    }
    if (out)
        *out = comment.Detach();
    return 0;
}

void Document::ShowBeatComment(Position position)
{
    const Settings& s = *mSettings.Get();
    if (!s.mShowEventMarkers || !RecordingDocument() || !position.IsSet())
        return;
    vx::hf::MultiSourceEventWalk walk(
        RecordingDocument(), position.mRecord, { s.mSourceChannel, s.mSourceChannelFlags }, position.mOffset);
    vx::com::Ref<IVarnComment> comment;
    NextEventComment(walk, comment.Put());
    if (!comment)
        return;
    // The message does not count its comment: `comment` keeps it alive until the message is gone.
    const auto message = vx::com::MakeRef<vx::hf::ShowComment2Msg>(comment.Get(), 0xE0000000u);
    RouteMessage(message.Get());
}

bool Document::IsSelectionUsable()
{
    DWORD state = kSelectionUnusable;
    WORD flag = 0;
    const SelectionQuery query;
    return Selection() && SUCCEEDED(Selection()->GetState(&query, &state)) && state != kSelectionUnusable
        && SUCCEEDED(Selection()->GetFlag(&flag)) && flag != 0;
}

bool Document::CanAddBeatMarker()
{
    ISelectionService* selection = Selection();
    if (!mSettings->HasValidRange() || Busy() || !selection)
        return false;
    DWORD state = kSelectionUnusable;
    const SelectionQuery query;
    if (FAILED(selection->GetState(&query, &state)) || state == kSelectionUnusable)
        return false;
    WORD point = 0;
    if (SUCCEEDED(selection->GetPointFlag(&point)) && point)
        return true;
    if (!IsSelectionUsable())
        return false;
    // A stretch of exactly one sample is a place for a beat too.
    vx::hf::DocPosition start, end;
    const auto range = vx::com::Query<ISelectionRange>(selection);
    return range && range->GetRange(&start, &end) == S_OK && end.record == start.record
        && int64_t(end.offset) == int64_t(start.offset) + 1;
}

void Document::ReanalyseBeatMarks(DWORD code)
{
    const DetectorSettings ds = DetectorView();
    mDetector.Update(kChangeBeatClasses, &ds);
    AnalyseRange(kChangeBeatClasses);
    SendUpdate(MsgIdAnalysisChanged(), code);
}

void Document::AddBeatMarker()
{
    if (Busy())
        return;
    Position start, end;
    // Without a selection there is no place to put the beat.
    if (!SelectionPositions(start, end) || !start.IsSet())
        return;
    SendUpdate(MsgIdAnalysisChanging(), kUpdateBeatMarks);
    UserEventData* marks = mData->GetUserEvents();
    marks->Remove(&start, 1);
    marks->Add(&start, 0);
    ReanalyseBeatMarks(kUpdateBeatMarks);
    MarkDataChanged();
}

bool Document::MarkBeatRemoved(int32_t record, const void* event)
{
    UserEventData* marks = mData->GetUserEvents();
    if (!marks || !event)
        return false;
    int32_t offset = 0;
    std::memcpy(&offset, event, sizeof offset);
    const Position p { offset, record };
    marks->Remove(&p, 0);
    return marks->Add(&p, 1) >= 0;
}

void Document::RemoveBeatMarkers()
{
    if (Busy() || !RecordingDocument())
        return;
    Position start, end;
    // An unfilled selection leaves both records unset: nothing to walk.
    if (!SelectionPositions(start, end) || !start.IsSet() || !end.IsSet())
        return;
    // The beats in the selection are gathered first: a selection without any (a point cursor on a
    // beat, a stretch between two beats) changes nothing, and the user is told so.
    std::vector<std::pair<int32_t, std::vector<unsigned char>>> found;
    ForEachEventInRange(
        RecordingDocument(), mDetector.GetFiducialChannel(), start, end, [&found](int32_t record, const void* event) {
            const auto* bytes = static_cast<const unsigned char*>(event);
            found.emplace_back(record, std::vector<unsigned char>(bytes, bytes + sizeof(int32_t)));
        });
    if (found.empty()) {
        HostMessageBox(nullptr,
            L"There is no beat marker in the selection: nothing was deleted.\r\n"
            L"Drag across the beats to delete, then choose Delete Beat Marker.",
            DocumentText(1).ToWString().c_str(), 0x40 /* OK; information */, 0, 0, 0, 0, 0);
        return;
    }
    SendUpdate(MsgIdAnalysisChanging(), kUpdateBeatMarks);
    for (const auto& [record, event] : found)
        MarkBeatRemoved(record, event.data());
    ReanalyseBeatMarks(kUpdateBeatMarks);
    MarkDataChanged();
}

bool Document::AllBeatsNormal()
{
    const AnalysisEngine& e = mEngine;
    if (Busy() || std::isnan(e.mMinRR) || std::isnan(e.mMaxRR) || std::isnan(e.mMinComplexity)
        || std::isnan(e.mMaxComplexity))
        return false;
    SendUpdate(MsgIdAnalysisChanging(), kUpdateRange);
    Settings& s = *mSettings.Get();
    s.mRRMin = std::max(0.0, e.mMinRR - 0.05 * e.mMaxRR);
    s.mRRMax = 1.05 * e.mMaxRR;
    s.mComplexityMin = std::max(0.0, e.mMinComplexity - 0.05 * e.mMaxComplexity);
    s.mComplexityMax = 1.05 * e.mMaxComplexity;
    // The widened box is a change of the settings like any other: it must be saved.
    StoreWithHost();
    s.mDirty = true;
    const DetectorSettings ds = DetectorView();
    const bool updated = mDetector.Update(kChangeBeatClasses, &ds);
    UpdateChannelCalcs();
    AnalyseRange(kChangeBeatClasses);
    SendUpdate(MsgIdAnalysisChanged(), kUpdateRange);
    return updated;
}

void Document::EnableAddMarker(ICommandEnabler*& enabler)
{
    enabler->Enable(CanAddBeatMarker() ? 0xFFFF : 0);
}

void Document::EnableRemoveMarkers(ICommandEnabler*& enabler)
{
    enabler->Enable(mSettings->HasValidRange() && !Busy() && IsSelectionUsable() ? 0xFFFF : 0);
}

void Document::EnableAllBeatsNormal(ICommandEnabler*& enabler)
{
    const AnalysisEngine& e = mEngine;
    const bool extents = !std::isnan(e.mMinRR) && !std::isnan(e.mMaxRR) && !std::isnan(e.mMinComplexity)
        && !std::isnan(e.mMaxComplexity);
    enabler->Enable(!Busy() && mSettings->HasValidRange() && extents ? 0xFFFF : 0);
}

} // namespace HRV

namespace HRV {

namespace {

// The shared colours of the guide lines (0x00BBGGRR).
constexpr DWORD Rgb(unsigned r, unsigned g, unsigned b)
{
    return DWORD(r) | DWORD(g) << 8 | DWORD(b) << 16;
}
constexpr DWORD kGuideColour = Rgb(137, 137, 137);
constexpr DWORD kBandColour = Rgb(254, 194, 194);
constexpr DWORD kMsgGuideShown = 0x800C0084u, kMsgGuideBand = 0x800C0085u, kMsgGuideValue = 0x800C0086u;

#pragma pack(push, 1)
struct GuideValueRecord {
    DWORD descriptor = 0x77322; // integer, integer, double, text, text
    int32_t channel;
    int32_t line;
    double value;
    IKELString* label;
    IKELString* second;
};
struct GuideShownRecord {
    DWORD descriptor = 0x21122;
    int32_t channel;
    int32_t line;
    DWORD shown;
    DWORD second;
    DWORD colour;
};
struct GuideBandRecord {
    DWORD descriptor = 0x2121212;
    int32_t channel;
    DWORD on;
    DWORD colour;
    DWORD a;
    DWORD b;
    DWORD on2;
    DWORD colour2;
};
#pragma pack(pop)
static_assert(sizeof(GuideValueRecord) == 36 && sizeof(GuideShownRecord) == 24 && sizeof(GuideBandRecord) == 32);

} // namespace

void Document::SetGuideLines(int32_t channel, double first, double second, const wchar_t* label)
{
    if (!RecordingDocument())
        return;
    // The records borrow the two texts: they stay alive until each send has returned.
    const KEL::String labelText(label ? label : L"");
    const KEL::String empty(L"");
    const double values[2] = { first, second };
    for (int32_t line = 1; line <= 2; ++line) {
        const GuideValueRecord r { 0x77322, channel, line, values[line - 1], labelText.Rep(), empty.Rep() };
        SendDocMessage(kMsgGuideValue, 1, &r);
    }
    for (int32_t line = 1; line <= 2; ++line) {
        const GuideShownRecord r { 0x21122, channel, line, 1, 1, kGuideColour };
        SendDocMessage(kMsgGuideShown, 1, &r);
    }
    const GuideBandRecord band { 0x2121212, channel, 1, kBandColour, 0, 0, 1, kBandColour };
    SendDocMessage(kMsgGuideBand, 1, &band);
}

void Document::ClearGuideLines(int32_t channel)
{
    if (!RecordingDocument())
        return;
    for (int32_t line = 1; line <= 2; ++line) {
        const GuideShownRecord r { 0x21122, channel, line, 0, 0, kGuideColour };
        SendDocMessage(kMsgGuideShown, 1, &r);
    }
    const GuideBandRecord band { 0x2121212, channel, 0, 0, 0, 0, 0, 0 };
    SendDocMessage(kMsgGuideBand, 1, &band);
}

namespace {
// The HRV channel calculation of a host channel of the recording: its calculation interface and
// its choice, held; empty when the channel has no calculation or one of another kind. The
// calculation's settings (its slot 6) count only when their class id (their slot 5) is that of
// the calculation's settings.
vx::com::Ref<IChannelCalc> HRVCalcOf(
    IUnknown* recording, int32_t channel, CalculationChoice* choice, vx::com::Ref<IUnknown>* settingsOut = nullptr)
{
    vx::com::Ref<IChannelCalc> calc;
    const DWORD classId = CalculationClassId();
    if (!recording || channel < 0 || (classId >> 16) == 0
        || !ExtLib::GetChannelCalcOfClass(recording, static_cast<ULONG>(channel), classId, calc.Put()) || !calc)
        return {};
    vx::com::Ref<IUnknown> settings;
    const ChannelCalcSettings* read = nullptr;
    if (SUCCEEDED(calc->GetSettings(settings.Put())) && settings)
        read = ChannelCalcSettings::Of(settings.Get());
    if (!read)
        return {};
    choice->mParameter = read->mParameter;
    choice->mSetGuideLines = read->mSetGuideLines;
    if (settingsOut)
        *settingsOut = std::move(settings);
    return calc;
}
} // namespace

vx::com::Ref<IChannelCalc> Document::HRVChannelCalcChoice(int32_t channel, CalculationChoice& choice)
{
    return HRVCalcOf(RecordingDocument(), channel, &choice);
}

void Document::RebuildChannelCalcMap()
{
    mChannelCalcMap.clear();
    if (!RecordingDocument())
        return;
    const auto count = static_cast<int32_t>(ExtLib::GetDocumentChannelCount(DataChildHost()));
    for (int32_t n = 0; n < count; ++n) {
        CalculationChoice choice;
        vx::com::Ref<IUnknown> settings;
        if (const auto calc = HRVCalcOf(RecordingDocument(), n, &choice, &settings)) {
            // Its own settings handed back rebuild the calculation's formula.
            calc->Setup(settings.Get());
            mChannelCalcMap.insert(static_cast<uint32_t>(n));
        }
    }
}

void Document::UpdateChannelCalcs()
{
    for (uint32_t n : mChannelCalcMap) {
        CalculationChoice choice;
        if (HRVCalcOf(RecordingDocument(), static_cast<int32_t>(n), &choice))
            RefreshChannelCalcGuides(static_cast<int32_t>(n), choice);
    }
}

void Document::RefreshChannelCalcGuides(int32_t channel, const CalculationChoice& choice)
{
    const Settings& s = *mSettings.Get();
    if (!choice.mSetGuideLines) {
        ClearGuideLines(channel);
        return;
    }
    switch (choice.mParameter) {
    case 0:
        SetGuideLines(channel, s.mRRMax, s.mRRMin, L"s");
        break;
    case 2:
        SetGuideLines(channel, 60.0 / std::max(0.01, s.mRRMax), 60.0 / std::max(0.01, s.mRRMin), L"BPM");
        break;
    case 5:
        SetGuideLines(channel, s.mComplexityMax, s.mComplexityMin, L"");
        break;
    default:
        ClearGuideLines(channel);
        break;
    }
}

} // namespace HRV
