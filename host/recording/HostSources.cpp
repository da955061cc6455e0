/*
 * Implements the sample streams and event sources that extensions read from a recording.
 * HostFloatStream reads either a recorded channel or a compiled formula signal from a cursor that
 * is clamped to the record's length. HostEventSource holds one record's fixed-size event records
 * as a shared byte vector and walks them with an index. That vector is the recording's own bytes
 * aliased, an outside snapshot, or a formula's events read once at construction. Both give their
 * time base through RatioOf, with the record's start time as its offset, and the reads, seeks and
 * finds counters go up on each matching call.
 */
#include "host/recording/HostSources.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/base/ExceptionBoundary.h"
#include "foundation/base/MakeRef.h"

namespace vx::host {

// Example: interval 0.004 gives rate 250, whole, so 1/250; interval 0.003 gives rate 333.33…, not
// whole, so 3000000/1000000000. A zero, negative or non-finite interval leaves numerator and
// denominator as the default-constructed RateRatio has them.
vx::hf::RateRatio RatioOf(double interval, double offset)
{
    vx::hf::RateRatio r;
    r.offset = offset;
    if (interval > 0 && std::isfinite(interval)) {
        const double rate = 1.0 / interval;
        // The relative tolerance absorbs the rounding in 1/interval, and the 1e12 cap keeps
        // llround within int64.
        if (std::abs(rate - std::round(rate)) < 1e-9 * rate && rate < 1e12) {
            r.numerator = 1;
            r.denominator = static_cast<int64_t>(std::llround(rate));
        } else {
            r.numerator = static_cast<int64_t>(std::llround(interval * 1e9));
            r.denominator = 1'000'000'000;
        }
    }
    return r;
}

HostFloatStream::HostFloatStream(std::shared_ptr<const Recording> recording, int channel, int record)
    : mRecording(std::move(recording))
    , mChannel(channel)
    , mRecord(record)
{
}

HostFloatStream::HostFloatStream(
    std::shared_ptr<const Recording> recording, std::shared_ptr<calc::Signal> signal, int record)
    : mRecording(std::move(recording))
    , mSignal(std::move(signal))
    , mChannel(-1)
    , mRecord(record)
{
}

int64_t HostFloatStream::Length() const
{
    // A record outside the recording gives length 0 rather than asking the signal's Info for it.
    if (mSignal)
        return mRecord >= 0 && mRecord < mRecording->RecordCount() ? mSignal->Info(mRecord).length : 0;
    return mRecording->ChannelLength(mChannel, mRecord);
}

HRESULT HostFloatStream::GetLength(LONG* length)
{
    if (!length)
        return E_POINTER;
    *length = static_cast<LONG>(std::min<int64_t>(Length(), 0x7FFFFFFF));
    return S_OK;
}

HRESULT HostFloatStream::SeekRelative(LONG distance, LONG* position)
{
    ++seeks;
    // Seeking never fails, it clamps: from position 10, a distance of -50 lands at 0, and a
    // distance past the end lands at Length().
    mPosition = std::clamp<int64_t>(mPosition + distance, 0, Length());
    if (position)
        *position = static_cast<LONG>(mPosition);
    return S_OK;
}

HRESULT HostFloatStream::GetPosition(LONG* position)
{
    if (!position)
        return E_POINTER;
    *position = static_cast<LONG>(mPosition);
    return S_OK;
}

HRESULT HostFloatStream::GetRecord(LONG* record)
{
    if (!record)
        return E_POINTER;
    *record = mRecord;
    return S_OK;
}

HRESULT HostFloatStream::GetTimeBase(vx::hf::RateRatio* ratio)
{
    if (!ratio)
        return E_POINTER;
    // A formula stream with a record out of range takes a default TimeBase instead of calling
    // Info.
    const calc::TimeBase tb = mSignal
        ? (mRecord >= 0 && mRecord < mRecording->RecordCount() ? mSignal->Info(mRecord) : calc::TimeBase {})
        : mRecording->ChannelInfo(mChannel, mRecord);
    const double start = mRecord >= 0 && mRecord < mRecording->RecordCount()
        ? mRecording->records[static_cast<std::size_t>(mRecord)].startTime
        : 0.0;
    *ratio = RatioOf(tb.interval, start);
    return S_OK;
}

HRESULT HostFloatStream::Read(ULONG count, float* buffer, ULONG* read)
{
    ++reads;
    if (!read || (!buffer && count))
        return E_POINTER;
    *read = 0;
    // A formula stream has channel -1, so the channel check applies to recorded channels only.
    if ((!mSignal && (mChannel < 0 || mChannel >= mRecording->ChannelCount())) || mRecord < 0
        || mRecord >= mRecording->RecordCount())
        return E_INVALIDARG;
    const int64_t n = std::min<int64_t>(count, Length() - mPosition);
    // At the end of the data, the record being sampled answers S_OK with nothing read, since more
    // may still come; a finished record answers S_FALSE.
    if (n <= 0)
        return mRecord == mRecording->samplingRecord ? S_OK : S_FALSE;
    // A formula that cannot be evaluated: the stream is broken, nothing is thrown.
    const HRESULT hr = vx::hf::Guarded("reading a channel of the recording", [&] {
        if (mSignal)
            mSignal->Read(mRecord, mPosition, std::span(buffer, static_cast<std::size_t>(n)));
        else
            mRecording->ReadPhysical(mChannel, mRecord, mPosition, std::span(buffer, static_cast<std::size_t>(n)));
    });
    // On failure the position and *read stay unchanged, so a retry starts at the same sample.
    if (FAILED(hr))
        return hr;
    mPosition += n;
    *read = static_cast<ULONG>(n);
    return S_OK;
}

HostEventSource::HostEventSource(std::shared_ptr<const Recording> recording, int eventChannel, int record)
    : mRecording(std::move(recording))
    , mRecord(record)
{
    // kNone is static so that the pointer aliasing it, which has an empty owner, stays valid for
    // the program's life.
    static const std::vector<std::byte> kNone;
    // at() throws std::out_of_range for an event channel index outside the recording.
    const EventChannel& c = mRecording->eventChannels.at(static_cast<std::size_t>(eventChannel));
    mRecordSize = c.recordSize;
    // Shares the recording's bytes (kept alive by the recording) without copying them.
    if (record >= 0 && record < static_cast<int>(c.records.size()))
        mBytes
            = std::shared_ptr<const std::vector<std::byte>>(mRecording, &c.records[static_cast<std::size_t>(record)]);
    else
        mBytes = std::shared_ptr<const std::vector<std::byte>>(std::shared_ptr<void>(), &kNone);
}

HostEventSource::HostEventSource(std::shared_ptr<const Recording> recording,
    std::shared_ptr<const std::vector<std::byte>> bytes, uint32_t recordSize, int record)
    : mRecording(std::move(recording))
    , mRecord(record)
    , mRecordSize(recordSize)
    , mBytes(bytes ? std::move(bytes) : std::make_shared<const std::vector<std::byte>>())
{
}

HostEventSource::HostEventSource(
    std::shared_ptr<const Recording> recording, const std::shared_ptr<calc::EventSignal>& signal, int record)
    : mRecording(std::move(recording))
    , mRecord(record)
{
    calc::EventBuffer buffer;
    buffer.recordSize = signal->RecordSize();
    if (record >= 0 && record < mRecording->RecordCount())
        signal->Read(record, 0, std::max<int64_t>(signal->Info(record).length, 1), buffer);
    mRecordSize = buffer.recordSize;
    mBytes = std::make_shared<const std::vector<std::byte>>(std::move(buffer.bytes));
}

int32_t HostEventSource::PositionAt(std::size_t i) const
{
    int32_t p;
    // The first four bytes of each record are its position, copied out with memcpy so the record
    // needs no alignment. i must be below Count().
    std::memcpy(&p, mBytes->data() + i * mRecordSize, sizeof p);
    return p;
}

HRESULT HostEventSource::Next(ULONG bufferBytes, LONG endOffset, void* buffer, ULONG* count, LONG* next)
{
    ++reads;
    return HostEventEnum::Next(bufferBytes, endOffset, buffer, count, next);
}

HRESULT HostEventSource::Read(ULONG bufferBytes, LONG endOffset, std::byte* out, ULONG& count, LONG& next)
{
    const std::size_t total = Count();
    // room is the number of whole records that fit in the buffer; a record size of 0 gives room 0.
    const std::size_t room = mRecordSize ? bufferBytes / mRecordSize : 0;
    // Copying stops when the buffer is full, the events run out, or an event is at or after
    // endOffset.
    while (count < room && mIndex < total && PositionAt(mIndex) < endOffset) {
        std::memcpy(out + std::size_t(count) * mRecordSize, mBytes->data() + mIndex * mRecordSize, mRecordSize);
        ++count;
        ++mIndex;
    }
    // When every event has been read, next keeps the kNoEvent that Next set.
    if (mIndex < total)
        next = PositionAt(mIndex);
    return S_OK;
}

HRESULT HostEventSource::Find(LONG backward, LONG start, LONG, LONG)
{
    ++finds;
    const std::size_t total = Count();
    // The first event at or after start (events are in position order).
    std::size_t i = 0, n = total;
    // This is a lower-bound binary search. Example: with positions 10, 20, 30 and start 20, i ends
    // at 1. The lower and upper arguments are not used.
    while (n > 0) {
        const std::size_t half = n / 2;
        if (PositionAt(i + half) < start) {
            i += half + 1;
            n -= half + 1;
        } else {
            n = half;
        }
    }
    // Going backward steps to the last event before start unless an event sits exactly at start.
    // Example: start 25 gives i=2, then steps back to 1 (position 20).
    if (backward && i > 0 && (i == total || PositionAt(i) != start))
        --i;
    mIndex = i;
    return S_OK;
}

LONG HostEventSource::NextPosition()
{
    return mIndex < Count() ? PositionAt(mIndex) : kNoEvent;
}

vx::com::Ref<IEnumEventEx> HostEventSource::Copy()
{
    // The copy shares the same event bytes and starts at the same index.
    auto copy = vx::com::MakeRef<HostEventSource>(*this);
    copy->mIndex = mIndex;
    return copy;
}

HRESULT HostEventSource::Step(LONG records)
{
    // Example with 5 events at index 3: records -5 makes wanted -2, clamped to 0, so S_FALSE;
    // records +2 gives index 5, one past the last event, so S_OK.
    const auto wanted = static_cast<std::int64_t>(mIndex) + records;
    const auto count = static_cast<std::int64_t>(Count());
    mIndex = static_cast<std::size_t>(std::clamp<std::int64_t>(wanted, 0, count));
    return wanted < 0 || wanted > count ? S_FALSE : S_OK;
}

void HostEventSource::TimeBase(vx::hf::RateRatio& ratio)
{
    // Events take the record's interval from RecordInfo, not any channel's interval.
    const calc::TimeBase tb = mRecording->RecordInfo(mRecord);
    ratio = RatioOf(tb.interval,
        mRecord >= 0 && mRecord < mRecording->RecordCount()
            ? mRecording->records[static_cast<std::size_t>(mRecord)].startTime
            : 0.0);
}

} // namespace vx::host
