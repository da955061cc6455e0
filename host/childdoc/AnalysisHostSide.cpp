#include "host/childdoc/AnalysisHostSide.h"

#include <algorithm>
#include <cstring>

#include "foundation/base/ExceptionBoundary.h"
#include "foundation/base/MakeRef.h"
#include "foundation/base/SimpleUnknownImp.h"
#include "host/calc/CalcError.h"
#include "host/childdoc/EventSeek.h"
#include "host/recording/HostEventEnum.h"
#include "host/recording/HostSources.h"
#include "hostframework/comments/Comments.h"

namespace vx::host {

namespace {

// The events of a named event channel in a record, read from the engine as the host evaluates
// them. While the record is being sampled it hands out only what the host has settled and
// answers S_OK with nothing when it has no more yet.
class LiveEventEnum final : public HostEventEnum<1> {
public:
    LiveEventEnum(ChildHostState& host, std::wstring name, int32_t record, int32_t start, int32_t end)
        : mHost(host)
        , mName(std::move(name))
        , mRecord(record)
        , mPosition(start)
        , mEnd(end)
    {
        mEvents.recordSize = RecordSizeNow();
    }
    LiveEventEnum(const LiveEventEnum&) = default;

    // Positions the source on the first event at or after `start`; with `backward`, on the last
    // event before it when none stands exactly there. What was buffered is read again from
    // `lower`, so a seek backwards finds events that were already handed out.
    HRESULT Find(LONG backward, LONG start, LONG lower, LONG) override
    {
        mEvents = calc::EventBuffer {};
        mEvents.recordSize = RecordSizeNow();
        mIndex = 0;
        mPosition = std::max<int32_t>(backward ? lower : start, 0);
        const HRESULT hr = vx::hf::Guarded("host document: find events", [&] {
            Refill(start); // an event after what is read lies beyond `start`
        });
        if (FAILED(hr))
            return hr;
        mIndex = SeekEvent(
            mEvents.Count(), [this](std::size_t i) { return mEvents.Position(i); }, start, backward != 0);
        return S_OK;
    }

private:
    HRESULT Read(ULONG bufferBytes, LONG endOffset, std::byte* out, ULONG& count, LONG& next) override
    {
        if (endOffset < 0)
            endOffset = kNoEvent;
        const uint32_t size = mEvents.recordSize;
        const std::size_t room = size ? bufferBytes / size : 0;
        const HRESULT hr = vx::hf::Guarded("host document: read events", [&] {
            for (;;) {
                if (mIndex >= mEvents.Count())
                    Refill();
                if (count >= room || mIndex >= mEvents.Count() || mEvents.Position(mIndex) >= endOffset)
                    break;
                std::memcpy(out + std::size_t(count) * size, mEvents.Record(mIndex), size);
                ++count;
                ++mIndex;
            }
        });
        if (FAILED(hr))
            return hr;
        if (mIndex < mEvents.Count()) {
            next = mEvents.Position(mIndex);
            return S_OK;
        }
        // At the end only when the record is complete and read to its end (or the asked end).
        const bool complete = mHost.EventLimit(mRecord) >= mHost.AnalysisTimeBase(mRecord).length;
        return complete && mPosition >= std::min<int64_t>(mEnd, mHost.EventLimit(mRecord)) ? S_FALSE : S_OK;
    }
    LONG NextPosition() override { return mIndex < mEvents.Count() ? mEvents.Position(mIndex) : kNoEvent; }
    ULONG RecordSize() override { return mEvents.recordSize; }
    // The type of the channel's events: what the enumerator that makes them reports.
    HRESULT EventType(DWORD& type) override
    {
        return vx::hf::Guarded("host document: event type", [&] {
            calc::Compiled c = mHost.Engine().Channel(mName);
            if (c.events)
                type = c.events->EventType();
        });
    }
    void TimeBase(vx::hf::RateRatio& ratio) override
    {
        const Recording& recording = mHost.GetRecording();
        const double start = mRecord >= 0 && mRecord < recording.RecordCount()
            ? recording.records[std::size_t(mRecord)].startTime
            : 0.0;
        ratio = RatioOf(mHost.AnalysisTimeBase(mRecord).interval, start);
    }
    vx::com::Ref<IEnumEventEx> Copy() override { return vx::com::MakeRef<LiveEventEnum>(*this); }

    uint32_t RecordSizeNow()
    {
        try {
            calc::Compiled c = mHost.Engine().Channel(mName);
            return c.events ? c.events->RecordSize() : 16;
        } catch (const calc::CalcError&) {
            return 16;
        }
    }
    // Reads on from what has settled since the last read, from the channel as it is compiled now:
    // a stretch of kStretch ticks at a time, or more until one holds an event (and at least up to
    // `through`), so that a long record's events are never all held here beside the channel's own.
    static constexpr int64_t kStretch = int64_t(1) << 20;
    void Refill(int64_t through = -1)
    {
        const int64_t limit = std::min<int64_t>(mEnd, mHost.EventLimit(mRecord));
        if (limit <= mPosition)
            return;
        mHost.EnsureCompiledForData();
        calc::Compiled c = mHost.Engine().Channel(mName);
        if (!c.events)
            return;
        calc::EventBuffer fresh;
        fresh.recordSize = c.events->RecordSize();
        while (mPosition < limit && (fresh.Count() == 0 || mPosition <= through)) {
            const int64_t to = std::min<int64_t>(limit, int64_t(mPosition) + kStretch);
            c.events->Read(mRecord, mPosition, to, fresh);
            mPosition = static_cast<int32_t>(to);
        }
        if (mIndex >= mEvents.Count()) {
            mEvents = std::move(fresh);
            mIndex = 0;
            return;
        }
        // Keep what is still unread, then the new events.
        calc::EventBuffer kept;
        kept.recordSize = fresh.recordSize;
        for (std::size_t i = mIndex; i < mEvents.Count(); ++i)
            kept.Append(mEvents.Record(i));
        for (std::size_t i = 0; i < fresh.Count(); ++i)
            kept.Append(fresh.Record(i));
        mEvents = std::move(kept);
        mIndex = 0;
    }

    ChildHostState& mHost;
    std::wstring mName;
    int32_t mRecord;
    int32_t mPosition;
    int32_t mEnd;
    calc::EventBuffer mEvents;
    std::size_t mIndex = 0;
};

// The host's comments on a channel of a record, in the walk's order.
class HostCommentEnum final : public SimpleUnknownImp1<IEnumHostComments, 1> {
public:
    HostCommentEnum(std::vector<HostCommentEntry> entries, bool forwards)
        : mEntries(std::move(entries))
        , mForwards(forwards)
    {
    }
    HRESULT Next(ULONG count, LONG limit, IVarnComment** out, ULONG* found) override
    {
        if (!out || !found)
            return E_POINTER;
        *out = nullptr;
        *found = 0;
        if (count == 0 || mNext >= mEntries.size())
            return S_FALSE;
        const HostCommentEntry& e = mEntries[mNext];
        if (mForwards ? e.offset > limit : e.offset < limit)
            return S_FALSE;
        ++mNext;
        auto comment = vx::com::MakeRef<vx::hf::EventDataComment>(e.record, e.offset, e.channel, nullptr, 0, nullptr);
        comment->SetText(e.text.c_str());
        *out = comment.Detach();
        *found = 1;
        return S_OK;
    }
    // A source opens no further sources.
    HRESULT Open(ULONG, LONG, LONG, LONG, IEnumHostComments** out) override
    {
        if (out)
            *out = nullptr;
        return E_NOTIMPL;
    }

private:
    std::vector<HostCommentEntry> mEntries;
    bool mForwards;
    std::size_t mNext = 0;
};

} // namespace

IEnumHostComments* AnalysisHostSide::OpenComments(
    const ::ChannelRef& channel, int32_t record, int32_t start, bool forwards)
{
    std::vector<HostCommentEntry> entries;
    for (const HostCommentEntry& e : mState.comments)
        if (e.channel == channel.mChannel && e.record == record && (forwards ? e.offset >= start : e.offset <= start))
            entries.push_back(e);
    if (entries.empty())
        return nullptr;
    std::stable_sort(entries.begin(), entries.end(), [&](const HostCommentEntry& a, const HostCommentEntry& b) {
        return forwards ? a.offset < b.offset : a.offset > b.offset;
    });
    return vx::com::MakeRef<HostCommentEnum>(std::move(entries), forwards).Detach();
}

bool AnalysisHostSide::GetRecordInfo(int32_t record, ::RecordInfo& info)
{
    if (record < 0 || record >= RecordCount())
        return false;
    const Record& r = mState.GetRecording().records[static_cast<std::size_t>(record)];
    const calc::TimeBase tb = mState.AnalysisTimeBase(record);
    info.mInterval = tb.interval;
    info.mStartTime = r.startTime;
    info.mTimeOffset = 0.0;
    info.mBase = 0;
    info.mLength = tb.length;
    return true;
}

IEnumEventEx* AnalysisHostSide::OpenEvents(const ::ChannelRef& channel, int32_t record, int32_t start, int32_t end)
{
    return vx::hf::GuardedValue<IEnumEventEx*>("host document: open events", nullptr, [&]() -> IEnumEventEx* {
        const std::wstring name = mState.ChannelName(channel);
        if (name.empty() || !mState.Engine().HasChannel(name) || record < 0 || record >= RecordCount())
            return nullptr;
        mState.EnsureCompiledForData();
        return vx::com::MakeRef<LiveEventEnum>(mState, name, record, std::max(start, 0), end).Detach();
    });
}

bool AnalysisHostSide::ShareEvents(
    const ::ChannelRef& channel, int32_t record, int32_t start, int32_t end, calc::SharedEvents& out)
{
    return vx::hf::GuardedValue<bool>("host document: share events", false, [&] {
        const std::wstring name = mState.ChannelName(channel);
        if (name.empty() || !mState.Engine().HasChannel(name) || record < 0 || record >= RecordCount()
            || mState.EventLimit(record) < mState.AnalysisTimeBase(record).length)
            return false;
        mState.EnsureCompiledForData();
        const calc::Compiled c = mState.Engine().Channel(name);
        try {
            return c.events && c.events->ReadShared(record, std::max(start, 0), end, out);
        } catch (const calc::CalcError&) {
            return false; // the live enumeration reports it
        }
    });
}

int32_t AnalysisHostSide::SampledRecord()
{
    return mState.GetRecording().samplingRecord >= 0 ? mState.GetRecording().samplingRecord : RecordCount() - 1;
}

} // namespace vx::host
