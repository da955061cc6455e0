#include "host/childdoc/ChildHostState.h"

#include <algorithm>
#include <cmath>

#include "foundation/base/MakeRef.h"
#include "foundation/ui/PlatformHelpers.h"
#include "host/calc/CalcError.h"
#include "tracedraw/Drawer.h"

namespace vx::host {

ChildHostState::ChildHostState(std::shared_ptr<Recording> recording, ChildHostOptions opts)
    : options(std::move(opts))
    , mRecording(recording)
    , mDocument(vx::com::MakeRef<HostDocument>(std::move(recording)))
{
}

ChildHostState::~ChildHostState()
{
    // The recording's document goes first, then the data children, the persisted objects and the
    // calculation factory.
    mDocument = {};
    dataChildren.clear();
    stored.clear();
    calcFactory = {};
}

DWORD ChildHostState::TraceColourOf(uint32_t channel) const
{
    const auto it = traceColours.find(channel);
    return it != traceColours.end() ? it->second : VarnDraw::ProcessTracePalette().ForChannel(channel).value & 0xFFFFFF;
}

DWORD ChildHostState::DefaultGraticuleColour()
{
    // The graticule darkens the strip's background by 0.3 for its major lines.
    return KEL::AdjustColourBrightness(0xFFFFFF, -0.3) & 0xFFFFFF;
}

void ChildHostState::Updated(DWORD messageId, DWORD code)
{
    ++mUpdateCount;
    if (mRecorder)
        mRecorder->updates.emplace_back(messageId, code);
    if (options.updated)
        options.updated(messageId, code);
}

void ChildHostState::MessageShown(const std::wstring& text)
{
    if (mRecorder)
        mRecorder->messages.push_back(text);
    if (options.messageShown)
        options.messageShown(text);
}

std::wstring ChildHostState::ChannelName(const ::ChannelRef& ref) const
{
    const std::wstring* name = mDocument->NameOfNumber(ref.mChannel);
    return name ? *name : std::wstring();
}

calc::TimeBase ChildHostState::AnalysisTimeBase(int32_t record) const
{
    if (record < 0 || record >= RecordCount())
        return {};
    // The channels the document computes are the host's named channels: they run at the rate of
    // the channel they are computed from.
    for (const std::wstring& name : mDocument->NamedChannels()) {
        if (name.empty() || !mDocument->Engine().HasChannel(name))
            continue;
        try {
            const calc::Compiled c = mDocument->Engine().Channel(name);
            const calc::TimeBase tb = c.events ? c.events->Info(record) : c.samples->Info(record);
            if (tb.interval > 0)
                return tb;
        } catch (const std::exception&) {
            // A channel that does not compile (now) tells nothing; the next one may.
        }
    }
    return mRecording->RecordInfo(record);
}

int64_t ChildHostState::TicksPerPosition(int32_t record) const
{
    if (record < 0 || record >= RecordCount())
        return 1;
    const double tick = mRecording->records[static_cast<std::size_t>(record)].interval;
    const double interval = AnalysisTimeBase(record).interval;
    return tick > 0 && interval > tick ? std::max<int64_t>(1, std::llround(interval / tick)) : 1;
}

int64_t ChildHostState::EventLimit(int32_t record) const
{
    if (record < 0 || record >= RecordCount())
        return 0;
    const calc::TimeBase tb = AnalysisTimeBase(record);
    if (record != mRecording->samplingRecord || recordComplete)
        return tb.length;
    const auto settle = static_cast<int64_t>(std::ceil(options.onlineSettleSeconds / tb.interval));
    return std::max<int64_t>(0, tb.length - settle);
}

bool ChildHostState::RecordGrowing(int32_t record) const
{
    return record >= 0 && record == mRecording->samplingRecord && !recordComplete;
}

void ChildHostState::EnsureCompiledForData()
{
    // The record being sampled does not count: its channels' stages compute a block again once
    // the record has grown past what the block was computed with, and the enumerators follow it,
    // so what was read of it stays and each block of new data costs only its own reading.
    int64_t samples = 0;
    for (int32_t r = 0; r < RecordCount(); ++r)
        if (!RecordGrowing(r))
            samples += mRecording->records[static_cast<std::size_t>(r)].length;
    const auto records = static_cast<int64_t>(RecordCount());
    if (samples != mCompiledFor || records != mCompiledRecords) {
        RecompileChannels();
        mCompiledFor = samples;
        mCompiledRecords = records;
    }
}

void ChildHostState::SampledRecordComplete()
{
    // The channels compiled while the record grew read it as it is now, whole: it counts as read.
    const int32_t record = mRecording->samplingRecord;
    if (record >= 0 && record < RecordCount() && mCompiledRecords == static_cast<int64_t>(RecordCount()))
        mCompiledFor += mRecording->records[static_cast<std::size_t>(record)].length;
}

ChannelRefusal ChildHostState::StandingRefusal() const
{
    return refusals.empty() ? ChannelRefusal {} : refusals.front().second;
}

void ChildHostState::FormulaChanged(
    const std::wstring& name, HostDocument::FormulaChange change, const std::string& reason)
{
    channelRequests.push_back((change == HostDocument::FormulaChange::Removed ? L"-" : L"+") + name);
    std::erase_if(refusals, [&](const auto& refusal) { return refusal.first == name; });
    if (change != HostDocument::FormulaChange::Refused)
        return;
    refusals.emplace_back(name, ChannelRefusal { reason, name });
    if (mRecorder)
        mRecorder->log.push_back("channel refused " + std::string(name.begin(), name.end()) + ": " + reason);
}

bool ChildHostState::SetChannelFormula(const std::wstring& name, const std::wstring& formula)
{
    vx::hf::ChannelRef ref;
    const bool existed = Document().LookUp(0, name.c_str(), &ref) == S_OK;
    if (FAILED(Document().CreateNamedChannel(0, name.c_str(), nullptr, &ref)))
        return false;
    try {
        Engine().SetFormula(name, formula);
        return true;
    } catch (const calc::CalcError&) {
        if (!existed)
            Document().RemoveName(0, name.c_str());
        return false;
    }
}

void ChildHostState::RecompileChannels()
{
    for (const std::wstring& name : Document().NamedChannels())
        if (Engine().HasChannel(name) && !Engine().Formula(name).empty()) {
            try {
                Engine().SetFormula(name, Engine().Formula(name));
            } catch (const calc::CalcError&) {
                // A channel that no longer compiles keeps its previous form; its reader reports it.
            }
        }
}

::Position ChildHostState::DataEnd() const
{
    const int last = mRecording->RecordCount() - 1;
    if (last < 0)
        return { 0, 0 };
    // The record's ticks: the same whether or not the document's channels are made yet, so that a
    // range kept to the end (in a session too) stays the same range. On a slower channel it lies
    // past the channel's last sample, and its time is that of the channel's end.
    return { static_cast<int32_t>(mRecording->records[static_cast<std::size_t>(last)].length), last };
}

bool ChildHostState::GetSelection(::Position& start, ::Position& end) const
{
    if (!hasSelection)
        return false;
    start = selectionStart;
    end = selectionEnd;
    return true;
}

void ChildHostState::ClearSelection()
{
    hasSelection = false;
    selectionIsPoint = false;
    if (auto* log = Log())
        log->push_back("selection.clear");
    if (options.selectionChanged)
        options.selectionChanged();
}

void ChildHostState::SelectRegion(::Position start, ::Position end)
{
    hasSelection = true;
    selectionIsPoint = false; // a region; the host marks a cursor after setting it
    selectionStart = start;
    selectionEnd = end;
    if (auto* log = Log())
        log->push_back("selection.region " + std::to_string(start.mRecord) + ":" + std::to_string(start.mOffset) + "-"
            + std::to_string(end.mRecord) + ":" + std::to_string(end.mOffset));
    if (options.selectionChanged)
        options.selectionChanged();
}

void ChildHostState::SelectChannel(uint32_t channel)
{
    if (auto* log = Log())
        log->push_back("selection.channel " + std::to_string(channel));
}

} // namespace vx::host
