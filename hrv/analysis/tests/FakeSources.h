/*
 * Test doubles for the host's input streams: FakeStream serves float samples from a vector through
 * IFloatStreamEx, and FakeEvents serves fixed-size event records from a byte vector through
 * IEnumEventEx. Each keeps a read cursor that the interface calls move. SeekRelative and Read
 * advance FakeStream's sample index, while Find sets FakeEvents' record index and Next consumes
 * records that lie before a requested end. The public counters reads and farthestEnd let a test
 * check how often the stream was read and how far into the event channel a consumer asked. Records
 * are expected in order of position, since Find and Next scan them as a timeline.
 */
#pragma once
// Host sources for the enumerator tests: a sample stream from a vector and an event source from a
// list of event records, behaving as the host's streams do.
#include "foundation/base/SimpleUnknownImp.h"
#include "hostframework/interfaces/CalcInterfaces.h"
#include "hrv/analysis/FiducialEvent.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace HRV::test {

class FakeStream final : public SimpleUnknownImp1<IFloatStreamEx, 1> {
public:
    FakeStream(std::vector<float> samples, double interval)
        : mSamples(std::move(samples))
        , mInterval(interval)
    {
    }
    HRESULT GetLength(LONG* length) override { return *length = static_cast<LONG>(mSamples.size()), S_OK; }
    HRESULT SeekRelative(LONG distance, LONG* position) override
    {
        // The cursor is clamped to [0, size], so seeking past either end stops there; e.g. with 10
        // samples at position 8, a distance of +5 lands on 10.
        mPosition = std::clamp<int64_t>(mPosition + distance, 0, static_cast<int64_t>(mSamples.size()));
        if (position)
            *position = static_cast<LONG>(mPosition);
        return S_OK;
    }
    HRESULT GetPosition(LONG* position) override { return *position = static_cast<LONG>(mPosition), S_OK; }
    HRESULT GetRecord(LONG* record) override { return *record = 0, S_OK; }
    // The rate is the reciprocal of the sample interval, rounded to a whole number: an interval of
    // 0.004 gives 250.
    HRESULT GetTimeBase(vx::hf::RateRatio* ratio) override
    {
        *ratio = { 1, std::llround(1.0 / mInterval), 0.0 };
        return S_OK;
    }
    HRESULT Read(ULONG count, float* buffer, ULONG* read) override
    {
        // Every call is counted, including calls that return nothing, so tests can bound how often
        // the stream is read.
        ++reads;
        // Reads at most what remains after the cursor: with 10 samples, position 8 and count 5, n
        // is 2; at the end n is 0 and the call still returns S_OK.
        const auto n = std::min<int64_t>(count, static_cast<int64_t>(mSamples.size()) - mPosition);
        std::copy_n(mSamples.begin() + mPosition, n, buffer);
        mPosition += n;
        *read = static_cast<ULONG>(n);
        return S_OK;
    }
    long reads = 0;

private:
    std::vector<float> mSamples;
    double mInterval;
    int64_t mPosition = 0;
};

class FakeEvents final : public SimpleUnknownImp1<IEnumEventEx, 1> {
public:
    FakeEvents(std::vector<std::byte> records, ULONG recordSize)
        : mRecords(std::move(records))
        , mSize(recordSize)
    {
    }
    // Lays out one SelectorEvent per position with value 1.0, back to back, so the result pairs
    // with a record size of sizeof(SelectorEvent).
    static std::vector<std::byte> PeakEvents(const std::vector<int32_t>& positions)
    {
        std::vector<std::byte> out;
        for (int32_t p : positions) {
            SelectorEvent e;
            e.mPosition = p;
            e.mValue = 1.0;
            const auto* b = reinterpret_cast<const std::byte*>(&e);
            out.insert(out.end(), b, b + sizeof e);
        }
        return out;
    }
    std::size_t Count() const { return mRecords.size() / mSize; }
    int32_t Position(std::size_t i) const
    {
        int32_t p;
        // The position is taken from the first four bytes of record i.
        std::memcpy(&p, mRecords.data() + i * mSize, 4);
        return p;
    }
    HRESULT Next(ULONG bytes, LONG end, void* buffer, ULONG* count, LONG* next) override
    {
        // Remembers the largest end any call asked for, even when nothing is copied.
        farthestEnd = std::max(farthestEnd, end);
        *count = 0;
        // Copies whole records while the buffer has room for another one (bytes / mSize), records
        // remain, and the next record lies before end; e.g. 24 bytes with 8-byte records copies at
        // most 3. next then holds the position of the first record not copied, or 0x7FFFFFFF when
        // none remain.
        while (*count < bytes / mSize && mIndex < Count() && Position(mIndex) < end) {
            std::memcpy(static_cast<std::byte*>(buffer) + *count * mSize, mRecords.data() + mIndex * mSize, mSize);
            ++*count;
            ++mIndex;
        }
        *next = mIndex < Count() ? Position(mIndex) : 0x7FFFFFFF;
        return S_OK;
    }
    HRESULT Find(LONG, LONG start, LONG, LONG) override
    {
        // Restarts from the first record and skips those before start, so the following Next
        // begins at the first record at or after start; the other arguments are ignored.
        mIndex = 0;
        while (mIndex < Count() && Position(mIndex) < start)
            ++mIndex;
        return S_OK;
    }
    // Uses the same end marker as Next once every record has been consumed.
    HRESULT GetPosition(LONG* p) override { return *p = mIndex < Count() ? Position(mIndex) : 0x7FFFFFFF, S_OK; }
    HRESULT Move(LONG) override { return E_NOTIMPL; }
    HRESULT Clone(IEnumEventEx**) override { return E_NOTIMPL; }
    HRESULT GetRecordSize(ULONG* size) override { return *size = mSize, S_OK; }
    HRESULT GetEventType(DWORD* type) override { return *type = 0, S_OK; }
    HRESULT Reserved10(LONG*) override { return E_NOTIMPL; }
    // The event time base is fixed at {1, 1000}, whatever FakeStream's interval is.
    HRESULT GetTimeBase(vx::hf::RateRatio* ratio) override { return *ratio = { 1, 1000, 0.0 }, S_OK; }
    // The farthest end a read asked for: how much of the channel the host had to compute.
    LONG farthestEnd = 0;

private:
    std::vector<std::byte> mRecords;
    ULONG mSize;
    std::size_t mIndex = 0;
};

} // namespace HRV::test
