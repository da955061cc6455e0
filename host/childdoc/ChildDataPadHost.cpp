/*
 * Serves a host document's records to extension objects through COM interfaces.
 * ChildHostDocumentObject answers most interfaces itself, forwards the channel interfaces to the
 * host's document and anything else to the document's services, and hands out the one
 * ChildDataAccess it owns. That access reads events through CachedAnalysisHost, which reads a
 * complete record's events for each key once. It either shares the engine's blocks or copies the
 * records into blocks, then replays them through ReplayEvents. The whole cache is dropped when
 * Generation changes, and a record being sampled is always read from the document.
 */
#include "host/childdoc/ChildDataPadHost.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "foundation/String.h"
#include "foundation/base/ExceptionBoundary.h"
#include "foundation/base/MakeRef.h"
#include "host/childdoc/EventSeek.h"
#include "host/recording/HostEventEnum.h"

namespace vx::host {
namespace {

// A replay of events read before: the same records, positions and end as the document's own
// enumeration of a complete record gives.
class ReplayEvents final : public HostEventEnum<1> {
public:
    // The replay holds the cached Events through a shared pointer, so events being read stay alive
    // after the cache is cleared for a new generation.
    explicit ReplayEvents(std::shared_ptr<const CachedAnalysisHost::Events> events)
        : mEvents(std::move(events))
        , mCount(mEvents->count)
        , mSize(mEvents->recordSize)
    {
    }
    // The first event at or after `start`; with `backward`, the last one before it when none
    // stands exactly there.
    HRESULT Find(LONG backward, LONG start, LONG, LONG) override
    {
        // Find only moves the index; it ignores its last two arguments.
        mIndex = SeekEvent(
            mCount, [this](std::size_t i) { return Position(i); }, start, backward != 0);
        return S_OK;
    }

private:
    HRESULT Read(ULONG bufferBytes, LONG endOffset, std::byte* out, ULONG& count, LONG& next) override
    {
        // A negative end is read as kNoEvent.
        if (endOffset < 0)
            endOffset = kNoEvent;
        // Room is counted in whole records, so a 100-byte buffer of 12-byte records takes 8. A
        // zero record size gives no room instead of a division by zero.
        const std::size_t room = mSize ? bufferBytes / mSize : 0;
        while (count < room && mIndex < mCount) {
            // Copy stops at the end of the run that holds mIndex, so the loop goes on into the
            // next run. It returns 0 once the next record lies at or past endOffset, which ends
            // the read early.
            const std::size_t n
                = mEvents->Copy(mIndex, mRun, room - count, endOffset, out + std::size_t(count) * mSize);
            if (n == 0)
                break;
            count += static_cast<ULONG>(n);
            mIndex += n;
        }
        // S_OK with `next` set means records remain; S_FALSE means the replay is used up.
        if (mIndex < mCount) {
            next = Position(mIndex);
            return S_OK;
        }
        return S_FALSE;
    }
    LONG NextPosition() override { return mIndex < mCount ? Position(mIndex) : kNoEvent; }
    ULONG RecordSize() override { return mSize; }
    HRESULT EventType(DWORD& type) override { return type = mEvents->typeId, S_OK; }
    void TimeBase(vx::hf::RateRatio& ratio) override { ratio = mEvents->timeBase; }
    vx::com::Ref<IEnumEventEx> Copy() override
    {
        // The copy shares the same events and index but starts with its own run hint.
        auto copy = vx::com::MakeRef<ReplayEvents>(mEvents);
        copy->mIndex = mIndex;
        return copy;
    }

    // Every event record starts with its 32-bit position.
    LONG Position(std::size_t i) const { return mEvents->Position(i, mRun); }
    std::shared_ptr<const CachedAnalysisHost::Events> mEvents;
    // It is mutable because the const Position updates the hint.
    mutable std::size_t mRun = 0; // the run of the record last read
    std::size_t mCount;
    DWORD mSize;
    std::size_t mIndex = 0;
};

} // namespace

std::size_t CachedAnalysisHost::Events::RunOf(std::size_t i, std::size_t& run) const
{
    // The hint is kept while it still covers i; otherwise a binary search finds the run. With
    // starts {0, 4096, 8192} and i = 5000, upper_bound lands on entry 2, so the run is 1.
    if (run >= runs.size() || i < starts[run] || i >= starts[run] + runs[run].count)
        run = static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), i) - starts.begin()) - 1;
    return run;
}

int32_t CachedAnalysisHost::Events::Position(std::size_t i, std::size_t& run) const
{
    const calc::SharedEventRun& r = runs[RunOf(i, run)];
    // The index within the block is the run's first block index plus i's distance from the run's
    // first record.
    return r.block->Position(r.first + (i - starts[run]));
}

std::size_t CachedAnalysisHost::Events::Copy(
    std::size_t i, std::size_t& run, std::size_t most, int64_t end, std::byte* out) const
{
    const calc::SharedEventRun& r = runs[RunOf(i, run)];
    const std::size_t first = r.first + (i - starts[run]);
    // The copy is bounded both by the end of the run and by `most`.
    const std::size_t last = std::min(r.first + r.count, first + most);
    // The block's seek for `end` is clamped into [first, last], so n never goes below zero and
    // never passes the run or `most`.
    const std::size_t n = std::clamp(r.block->Seek(end), first, last) - first;
    r.block->Copy(first, n, out);
    return n;
}

void CachedAnalysisHost::Events::Append(const std::byte* records, std::size_t n)
{
    while (n > 0) {
        // The capacity of a full block is reserved once per block, so filling never reallocates
        // while it grows.
        if (filling.capacity() < kPerBlock * recordSize)
            filling.reserve(kPerBlock * recordSize);
        // Take is the room left in the current block. With 4000 of 4096 records filled and n =
        // 200, 96 are taken and sealed, and the other 104 start the next block.
        const std::size_t take = std::min(n, kPerBlock - filling.size() / recordSize);
        filling.insert(filling.end(), records, records + take * recordSize);
        records += take * recordSize;
        n -= take;
        if (filling.size() == kPerBlock * recordSize)
            Seal();
    }
}

void CachedAnalysisHost::Events::Finish()
{
    Seal();
    // Assigning an empty vector also gives back the capacity that clear() keeps.
    filling = {};
}

void CachedAnalysisHost::Events::Seal()
{
    // An empty filling makes no block, so Finish after a whole number of blocks adds no empty run.
    if (filling.empty())
        return;
    auto block = std::make_shared<const calc::EventBlock>(recordSize, filling);
    // The block's first index is pushed before count grows, which keeps starts sorted for RunOf.
    starts.push_back(count);
    count += block->Count();
    runs.push_back({ block, 0, block->Count() });
    filling.clear();
}

void CachedAnalysisHost::Events::Share(const calc::SharedEvents& shared)
{
    // Shared runs go after any existing runs, and each is indexed by the record count that
    // precedes it.
    for (const calc::SharedEventRun& run : shared.runs) {
        runs.push_back(run);
        starts.push_back(count);
        count += run.count;
    }
}

std::vector<std::size_t> CachedAnalysisHost::Generation() const
{
    // Comparing whole vectors catches a new update, a new channel request, a changed number of
    // records or a change in any record's length. A record growing from 1000 to 1200 clears the
    // cache.
    std::vector<std::size_t> g { mDocument.UpdateCount(), mDocument.channelRequests.size() };
    for (const Record& r : mDocument.GetRecording().records)
        g.push_back(static_cast<std::size_t>(r.length));
    return g;
}

IEnumEventEx* CachedAnalysisHost::OpenEvents(const ::ChannelRef& channel, int32_t record, int32_t start, int32_t end)
{
    // A record being sampled is still growing, so it is read live every time and never cached, but
    // it still counts as a document read.
    if (record == mDocument.GetRecording().samplingRecord) {
        ++mDocumentReads;
        return mDocument.OpenEvents(channel, record, start, end);
    }
    // The generation is checked only on the cached path.
    if (auto g = Generation(); g != mGeneration) {
        mCache.clear();
        mGeneration = std::move(g);
    }
    // Start and end are part of the key, so two regions of the same record are read and cached
    // separately.
    const Key key { channel.mChannel, channel.mKind, record, start, end };
    auto it = mCache.find(key);
    if (it == mCache.end()) {
        ++mDocumentReads;
        // Adopt takes over the returned reference, so the live enumeration is released on every
        // return.
        const auto live = vx::com::Ref<IEnumEventEx>::Adopt(mDocument.OpenEvents(channel, record, start, end));
        if (!live)
            return nullptr;
        auto events = std::make_shared<Events>();
        live->GetRecordSize(&events->recordSize);
        live->GetEventType(&events->typeId);
        live->GetTimeBase(&events->timeBase);
        // A record too small to hold its 32-bit position is refused and not cached, so the next
        // call reads again.
        if (events->recordSize < sizeof(LONG))
            return nullptr;
        // The engine's own blocks of a channel's events are held, not copied, where it keeps them.
        calc::SharedEvents shared;
        // The engine's blocks are used only when their record size matches the enumeration's;
        // otherwise the records are copied from the live enumeration.
        if (mDocument.ShareEvents(channel, record, start, end, shared) && shared.recordSize == events->recordSize) {
            events->Share(shared);
            return vx::com::MakeRef<ReplayEvents>(mCache.emplace(key, std::move(events)).first->second).Detach();
        }
        std::vector<std::byte> block(std::size_t(events->recordSize) * 64);
        HRESULT hr = S_OK;
        // Reading stops on failure (nothing is cached and null is returned), on S_FALSE after its
        // last batch, or on S_OK that brings no records or whose next position is at or past
        // `end`.
        while (hr == S_OK) {
            DWORD count = 0;
            LONG next = 0;
            hr = live->Next(static_cast<DWORD>(block.size()), end, block.data(), &count, &next);
            if (FAILED(hr))
                return nullptr;
            events->Append(block.data(), count);
            if (hr == S_OK && (count == 0 || next >= end))
                break; // nothing more before the end asked for
        }
        // Finish turns the records still in filling into the last block.
        events->Finish();
        it = mCache.emplace(key, std::move(events)).first;
    }
    // Each caller gets its own replay, starting at index 0 over the shared events.
    return vx::com::MakeRef<ReplayEvents>(it->second).Detach();
}

ChildDataAccess::ChildDataAccess(ChildHostDocument& document)
    : mDocument(document)
{
}

HRESULT ChildDataAccess::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (iid == IUnknown::kIid || iid == ::IRecordData::kIid)
        *out = static_cast<::IRecordData*>(this);
    else if (iid == IDisplaySettings::kIid)
        *out = static_cast<IDisplaySettings*>(this);
    else if (iid == IRecordInformation::kIid)
        *out = static_cast<IRecordInformation*>(this);
    else
        return E_NOINTERFACE;
    // The reference is counted once for whichever interface was found; the count starts at 1 for
    // the creator.
    AddRef();
    return S_OK;
}

ULONG ChildDataAccess::Release()
{
    const ULONG count = --mCount;
    // The object deletes itself when the count reaches zero, and the returned count is taken
    // before that.
    if (count == 0)
        delete this;
    return count;
}

HRESULT ChildDataAccess::GetSourceDescriptor(DWORD, vx::hf::SourceDescriptor* out)
{
    if (!out)
        return E_POINTER;
    *out = vx::hf::SourceDescriptor {};
    return S_OK;
}

HRESULT ChildDataAccess::ResolvePosition(std::int64_t* position, DWORD)
{
    if (!position)
        return E_POINTER;
    // A position packs a record and an offset. kLastRecord stands for the last record, and records
    // outside [0, last] are rejected.
    int32_t record = vx::hf::TickRecord(*position);
    const int32_t last = mDocument.LastRecord();
    if (record == ::kLastRecord)
        record = last;
    if (record < 0 || record > last)
        return E_INVALIDARG;
    int32_t offset = vx::hf::TickOffset(*position);
    // An offset of 0x7FFFFFFF is replaced by the record's length in its analysis time base, and
    // the position is rebuilt from the record and that offset.
    if (offset == 0x7FFFFFFF)
        offset = static_cast<int32_t>(mDocument.AnalysisTimeBase(record).length);
    *position = vx::hf::MakeTickPosition(record, offset);
    return S_OK;
}

HRESULT GetEventsOf(AnalysisHostSide& document, CachedAnalysisHost* cache, DWORD kind, ULONG channel, DWORD,
    std::int64_t position, LONG end, IUnknown** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // The lookup runs inside vx::hf::Guarded under the given label.
    return vx::hf::Guarded("host document: events of a channel", [&]() -> HRESULT {
        const ::ChannelRef ref { channel, kind };
        const int32_t record = vx::hf::TickRecord(position), start = vx::hf::TickOffset(position);
        // With a cache, complete records come from it; without one, the events are read live from
        // the document. Having no events gives S_FALSE with *out left null.
        IEnumEventEx* events
            = cache ? cache->OpenEvents(ref, record, start, end) : document.OpenEvents(ref, record, start, end);
        if (!events)
            return S_FALSE;
        *out = events;
        return S_OK;
    });
}

HRESULT RecordCountOf(ChildHostDocument& document, LONG* count)
{
    if (!count)
        return E_POINTER;
    *count = document.RecordCount();
    return S_OK;
}

HRESULT RecordInformationOf(ChildHostDocument& document, LONG record, vx::hf::RecordInformation* info)
{
    if (!info)
        return E_POINTER;
    ::RecordInfo r;
    // A record that GetRecordInfo refuses gives E_INVALIDARG. Otherwise every field not copied
    // below stays zero.
    if (!document.GetRecordInfo(record, r))
        return E_INVALIDARG;
    *info = vx::hf::RecordInformation {};
    info->interval = r.mInterval;
    info->startTime = r.mStartTime;
    info->length = r.mLength;
    info->timeOffset = r.mTimeOffset;
    info->baseOffset = r.mBase;
    return S_OK;
}

HRESULT SampledRecordOf(ChildHostDocument& document, LONG* record)
{
    if (!record)
        return E_POINTER;
    *record = document.SampledRecord();
    return S_OK;
}

IDisplaySettings& ChildDataAccess::HostDocument()
{
    void* table = nullptr;
    mDocument.Services()->QueryInterface(IDisplaySettings::kIid, &table);
    return *static_cast<IDisplaySettings*>(table);
}

HRESULT ChildDataAccess::GetEvents(
    DWORD kind, ULONG channel, DWORD flags, std::int64_t position, LONG end, DWORD, IUnknown** out)
{
    // Events passed through this access come from its own cache, not from the host document's
    // table.
    return GetEventsOf(mDocument, &mEvents, kind, channel, flags, position, end, out);
}

ChildHostDocumentObject::ChildHostDocumentObject(ChildHostDocument& document)
    : mDocument(document)
    , mAccess(vx::com::MakeRef<ChildDataAccess>(document))
{
}

ChildHostDocumentObject::~ChildHostDocumentObject()
{
    // Extension documents are let go of when the object is destroyed.
    DetachChildren();
}

HRESULT ChildHostDocumentObject::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // The forwarded branches return the target's own result and reference count, so they skip the
    // AddRef below.
    if (iid == IUnknown::kIid || iid == IDataPadSource::kIid)
        *out = static_cast<IDataPadSource*>(this);
    else if (iid == ::IRecordingDocument::kIid)
        *out = static_cast<::IRecordingDocument*>(this);
    else if (iid == IHostDocumentData::kIid)
        *out = static_cast<IHostDocumentData*>(this);
    else if (iid == IChannelNames::kIid || iid == IChannelCollection::kIid || iid == IChannelValues::kIid)
        return mDocument.Document().QueryInterface(iid, out); // the host's document of the recording
    else if (iid == IDocumentWindowName::kIid)
        *out = static_cast<IDocumentWindowName*>(this);
    else if (iid == IEnumHostComments::kIid)
        *out = static_cast<IEnumHostComments*>(this);
    else if (iid == IRecordInformation::kIid)
        *out = static_cast<IRecordInformation*>(this);
    else if (iid == IMessageHandler::kIid)
        return mDocument.PlotStates().QueryInterface(iid, out); // the chain of the views' plots
    else
        return mDocument.Services()->QueryInterface(iid, out); // the document's services (its table too)
    AddRef();
    return S_OK;
}

HRESULT ChildHostDocumentObject::GetSettingsObject(IUnknown** out)
{
    if (!out)
        return E_POINTER;
    *out = static_cast<IDisplaySettings*>(&mDocument.PlotStates());
    (*out)->AddRef();
    return S_OK;
}

ULONG ChildHostDocumentObject::Release()
{
    const ULONG count = --mCount;
    if (count == 0)
        delete this;
    return count;
}

void ChildHostDocumentObject::AttachChild(DWORD classKey, IUnknown* document)
{
    // Attaching a second document under the same key releases the first.
    mChildren[classKey] = vx::com::Ref<IUnknown>(document);
}

void ChildHostDocumentObject::DetachChildren()
{
    // Each child is let go of once none is left in the map.
    auto children = std::move(mChildren);
    // The moved-from map is cleared so it is left empty in a known state before the local map
    // releases the children.
    mChildren.clear();
}

HRESULT ChildHostDocumentObject::GetDataAccess(const vx::hf::SourceDescriptor* source, IUnknown** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // Only the document's own data descriptor is accepted. Every caller receives the same access
    // object with an added reference.
    if (!source || source->code != vx::hf::kNoSourceCode)
        return E_INVALIDARG;
    mAccess->AddRef();
    *out = static_cast<::IRecordData*>(mAccess.Get());
    return S_OK;
}

HRESULT ChildHostDocumentObject::GetChildDocument(DWORD classKey, IUnknown** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    const auto it = mChildren.find(classKey);
    // An unknown key or a null entry gives S_FALSE with *out left null.
    if (it == mChildren.end() || !it->second)
        return S_FALSE;
    it->second->AddRef();
    *out = it->second.Get();
    return S_OK;
}

HRESULT ChildHostDocumentObject::PositionToTime(
    IUnknown*, const vx::hf::SourceDescriptor*, std::int64_t position, DWORD, DWORD, VARIANT* out)
{
    if (!out)
        return E_POINTER;
    ::RecordInfo info;
    int32_t record = vx::hf::TickRecord(position);
    if (record == ::kLastRecord)
        record = mDocument.LastRecord();
    if (!mDocument.GetRecordInfo(record, info))
        return E_INVALIDARG;
    // A position past the end of the data (a range that runs to the end, kept before the channels
    // the document analyses were known) is the time of the end.
    const auto offset = static_cast<int32_t>(std::min<std::int64_t>(vx::hf::TickOffset(position), info.mLength));
    // Whatever the variant held before is cleared before the double is written into it.
    VariantClear(out);
    out->vt = VT_R8;
    out->dblVal = ::TimeOfPosition(info, offset);
    return S_OK;
}

HRESULT ChildHostDocumentObject::GetTimeDisplayMode(DWORD* mode)
{
    if (!mode)
        return E_POINTER;
    *mode = kTimeFromStart;
    return S_OK;
}

HRESULT ChildHostDocumentObject::PositionToText(std::int64_t position, DWORD, DWORD mode, IKELString** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // Only the low byte of the mode is compared; the other bits are ignored.
    if ((mode & 0xFF) != kTimeFromStart)
        return E_INVALIDARG;
    VARIANT time;
    VariantInit(&time);
    const HRESULT hr = PositionToTime(nullptr, nullptr, position, 0, 0, &time);
    if (FAILED(hr))
        return hr;
    const double t = time.dblVal;
    if (!std::isfinite(t))
        return E_FAIL;
    // Rounded to the millisecond first, so that 59.9996 s is written 0:01:00.000.
    const auto ms = static_cast<long long>(std::llround(std::abs(t) * 1000.0));
    char text[48];
    // For t = -3725.5 s, ms = 3725500, which prints "-1:02:05.500". The sign is dropped when the
    // rounding gives 0 ms, so -0.0004 s prints "0:00:00.000".
    std::snprintf(text, sizeof text, "%s%lld:%02lld:%02lld.%03lld", t < 0 && ms != 0 ? "-" : "", ms / 3600000,
        ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
    *out = KEL::String(text, KEL::String::kUtf8).CopyRep();
    return S_OK;
}

HRESULT ChildHostDocumentObject::GetWindowName(BSTR* out)
{
    if (!out)
        return E_POINTER;
    const std::wstring& name = mDocument.options.windowName;
    *out = SysAllocStringLen(name.c_str(), static_cast<UINT>(name.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT ChildHostDocumentObject::Next(ULONG, LONG, IVarnComment** out, ULONG* found)
{
    // Next always reports no comments.
    if (out)
        *out = nullptr;
    if (found)
        *found = 0;
    return S_FALSE;
}

HRESULT ChildHostDocumentObject::Open(ULONG channel, LONG record, LONG start, LONG forwards, IEnumHostComments** out)
{
    if (!out)
        return E_POINTER;
    *out = mDocument.OpenComments({ channel, 0xC0000000u }, record, start, forwards != 0);
    return *out ? S_OK : S_FALSE;
}

} // namespace vx::host
