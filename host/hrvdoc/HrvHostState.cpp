/*
 * Holds the state shared by the host's sides of an HRV document. This covers the recording, the
 * host document built over it, the formula channel names and engine, and the selection, plus
 * references to data children, stored objects and the calc factory, which the destructor releases.
 * Updates and shown messages are recorded when a recorder is set and passed to the option
 * callbacks. While a record is still being sampled, EventLimit keeps events back from its growing
 * end. EnsureCompiledForData recompiles every named formula whenever the total sample count
 * changes.
 */
#include "host/hrvdoc/HrvHostState.h"

#include <algorithm>
#include <cmath>

#include "host/calc/CalcError.h"

namespace vx::host {

HrvHostState::HrvHostState(std::shared_ptr<Recording> recording, HrvHostOptions opts)
    : options(std::move(opts))
    , mRecording(recording)
    , mDocument(new HostDocument(std::move(recording)))
{
}

HrvHostState::~HrvHostState()
{
    // Each held reference is released once; data children and stored objects are owned here from
    // the moment they enter the maps.
    mDocument->Release();
    for (auto& [id, child] : dataChildren)
        child->Release();
    for (auto& [index, object] : stored)
        object->Release();
    if (calcFactory)
        calcFactory->Release();
}

void HrvHostState::Updated(DWORD messageId, DWORD code)
{
    ++mUpdateCount;
    if (mRecorder)
        mRecorder->updates.emplace_back(messageId, code);
    if (options.updated)
        options.updated(messageId, code);
}

void HrvHostState::MessageShown(const std::wstring& text)
{
    if (mRecorder)
        mRecorder->messages.push_back(text);
    if (options.messageShown)
        options.messageShown(text);
}

std::wstring HrvHostState::ChannelName(const HRV::ChannelRef& ref) const
{
    const std::wstring* name = mDocument->NameOfNumber(ref.mChannel);
    return name ? *name : std::wstring();
}

int64_t HrvHostState::EventLimit(int32_t record) const
{
    if (record < 0 || record >= RecordCount())
        return 0;
    const Record& r = mRecording->records[static_cast<std::size_t>(record)];
    // Any record other than the one being sampled, or that one once it is complete, is usable to
    // its end.
    if (record != mRecording->samplingRecord || recordComplete)
        return r.length;
    // The settling time is converted to samples and rounded up. A 1.0 s setting at a 0.002 s
    // interval holds back 500 samples, so a 5000-sample record gives 4500 and a 300-sample record
    // gives 0.
    const auto settle = static_cast<int64_t>(std::ceil(options.onlineSettleSeconds / r.interval));
    return std::max<int64_t>(0, r.length - settle);
}

bool HrvHostState::RecordGrowing(int32_t record) const
{
    return record >= 0 && record == mRecording->samplingRecord && !recordComplete;
}

void HrvHostState::EnsureCompiledForData()
{
    // The summed length of all records marks the data; any change, from growth or from a new
    // record, triggers one recompile.
    int64_t samples = 0;
    for (const Record& r : mRecording->records)
        samples += r.length;
    if (samples != mCompiledFor) {
        RecompileChannels();
        mCompiledFor = samples;
    }
}

void HrvHostState::RecompileChannels()
{
    for (const std::wstring& name : names)
        if (Engine().HasChannel(name)) {
            try {
                // Setting a formula to itself makes the engine compile it again against the
                // current data.
                Engine().SetFormula(name, Engine().Formula(name));
            } catch (const calc::CalcError&) {
                // A channel that no longer compiles keeps its previous form; its reader reports it.
            }
        }
}

HRV::Position HrvHostState::DataEnd() const
{
    const int last = mRecording->RecordCount() - 1;
    // With no records the end is offset 0 of record 0. Otherwise it is the last record's length,
    // one past its final sample.
    if (last < 0)
        return { 0, 0 };
    return { static_cast<int32_t>(mRecording->records[static_cast<std::size_t>(last)].length), last };
}

bool HrvHostState::GetSelection(HRV::Position& start, HRV::Position& end) const
{
    if (!hasSelection)
        return false;
    start = selectionStart;
    end = selectionEnd;
    return true;
}

void HrvHostState::ClearSelection()
{
    hasSelection = false;
    selectionIsPoint = false;
    if (auto* log = Log())
        log->push_back("selection.clear");
    if (options.selectionChanged)
        options.selectionChanged();
}

void HrvHostState::SelectRegion(HRV::Position start, HRV::Position end)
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

void HrvHostState::SelectChannel(uint32_t channel)
{
    // This only logs; the selection itself is left as it was.
    if (auto* log = Log())
        log->push_back("selection.channel " + std::to_string(channel));
}

} // namespace vx::host
