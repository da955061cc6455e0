/*
 * Implements the block-cached reads of BlockSignal and the compact store of EventBlock, with
 * helpers for 16-byte value events. BlockSignal::Read clamps a request to the record, copies block
 * after block out of Fetch, and fills positions outside the record with the edge sample. Fetch
 * computes a missing block into a free slot, or into the least recently used one once the cache is
 * at its capacity. EventBlock's constructor splits records into bytes shared by all and runs of
 * varying bytes; Position, Seek and Copy rebuild records from those two parts.
 */
#include "host/calc/Signal.h"

#include <algorithm>

namespace vx::calc {

void BlockSignal::Read(int record, int64_t start, std::span<float> out)
{
    if (out.empty())
        return;
    const int64_t length = Info(record).length;
    if (length <= 0) {
        std::fill(out.begin(), out.end(), 0.0f);
        return;
    }
    const int64_t end = start + static_cast<int64_t>(out.size());
    const int64_t from = std::clamp<int64_t>(start, 0, length);
    const int64_t to = std::clamp<int64_t>(end, 0, length);
    if (to > from) {
        // Requests from a downstream stage span its look-back and look-ahead; keeping that many
        // blocks (up to a limit) lets its next block find them again. Each block is copied out
        // before the next is fetched, so any request works whatever the capacity.
        const auto spanned = static_cast<std::size_t>((to - 1) / kBlock - from / kBlock + 1);
        // mCapacity is its own lower bound, so it only grows here until Trim: a request spanning 3
        // blocks raises it from 4 to 5, and a later one-block request leaves it at 5.
        mCapacity = std::clamp(spanned + 2, mCapacity, kMaxBlocks);
        for (int64_t pos = from; pos < to;) {
            const int64_t index = pos / kBlock;
            const Block& block = Fetch(record, index, length);
            const int64_t blockStart = index * kBlock;
            // The last block is short (min(kBlock, length - start)), so n stops at that block's
            // end or at to: for from=16000, to=17000, 384 samples come from block 0, then 616 from
            // block 1.
            const int64_t n = std::min(to, blockStart + static_cast<int64_t>(block.data.size())) - pos;
            std::copy_n(block.data.begin() + (pos - blockStart), n, out.begin() + (pos - start));
            pos += n;
        }
    }
    // Constant extension beyond the record's edges.
    if (start < 0) {
        // A request lying wholly before 0 copied nothing, so the first sample is fetched from
        // block 0.
        const float first
            = to > from ? out[static_cast<std::size_t>(from - start)] : Fetch(record, 0, length).data.front();
        // min(0, end) fills the whole span when the request ends at or before 0.
        std::fill(out.begin(), out.begin() + (std::min<int64_t>(0, end) - start), first);
    }
    if (end > length) {
        const float last = to > from ? out[static_cast<std::size_t>(to - 1 - start)]
                                     : Fetch(record, (length - 1) / kBlock, length).data.back();
        // max(length, start) fills the whole span when the request starts at or after the end.
        std::fill(out.begin() + (std::max(length, start) - start), out.end(), last);
    }
}

void BlockSignal::Trim()
{
    mBlocks = {};
    mCapacity = 4;
}

const BlockSignal::Block& BlockSignal::Fetch(int record, int64_t index, int64_t length)
{
    // Each fetch advances the clock; lastUse records it, so the smallest lastUse is the block
    // unused longest.
    ++mUseClock;
    for (Block& block : mBlocks)
        if (block.record == record && block.index == index && block.length == length) {
            block.lastUse = mUseClock;
            return block;
        }
    Block* slot;
    if (mBlocks.size() < mCapacity) {
        mBlocks.emplace_back();
        slot = &mBlocks.back();
    } else {
        slot = &*std::min_element(
            mBlocks.begin(), mBlocks.end(), [](const Block& a, const Block& b) { return a.lastUse < b.lastUse; });
    }
    const int64_t start = index * kBlock;
    slot->record = -1; // stays invalid if the computation throws
    slot->data.resize(static_cast<std::size_t>(std::min(kBlock, length - start)));
    ComputeBlock(record, start, slot->data);
    slot->record = record;
    slot->index = index;
    slot->length = length;
    slot->lastUse = mUseClock;
    return *slot;
}

EventBlock::EventBlock(uint32_t recordSize, std::span<const std::byte> records)
    : mRecordSize(recordSize)
    , mCount(recordSize ? records.size() / recordSize : 0)
{
    // Zero records (a record size of 0, or fewer bytes than one record) leave mCommon, mRuns and
    // mVarying empty.
    if (mCount == 0)
        return;
    mCommon.assign(records.begin(), records.begin() + recordSize);
    // Which bytes differ from the first record's in any record.
    std::vector<uint8_t> differs(recordSize, 0);
    const auto* bytes = reinterpret_cast<const uint8_t*>(records.data());
    const auto* first = reinterpret_cast<const uint8_t*>(mCommon.data());
    for (std::size_t r = 1; r < mCount; ++r) {
        const uint8_t* record = bytes + r * recordSize;
        for (uint32_t b = 0; b < recordSize; ++b)
            differs[b] |= static_cast<uint8_t>(record[b] ^ first[b]);
    }
    // Consecutive differing bytes form one run: for 8-byte records whose bytes 0, 1 and 5 vary,
    // the runs are {0,2,0} and {5,1,2} and mStride is 3.
    for (uint32_t b = 0; b < recordSize;) {
        if (!differs[b]) {
            ++b;
            continue;
        }
        uint32_t e = b;
        while (e < recordSize && differs[e])
            ++e;
        mRuns.push_back({ b, e - b, static_cast<uint32_t>(mStride) });
        mStride += e - b;
        b = e;
    }
    // Where each byte of the position comes from.
    for (const Run& run : mRuns)
        for (uint32_t b = run.at; b < std::min<uint32_t>(run.at + run.size, sizeof(int32_t)); ++b)
            mPositionFrom[b] = static_cast<int32_t>(run.from + (b - run.at));
    // The fast path needs one run from byte 0 covering all four position bytes, so the position is
    // the first four varying bytes.
    mPositionVaries = !mRuns.empty() && mRuns.front().at == 0 && mRuns.front().size >= sizeof(int32_t);
    mVarying.resize(mCount * mStride);
    std::byte* out = mVarying.data();
    for (std::size_t r = 0; r < mCount; ++r) {
        const std::byte* record = records.data() + r * recordSize;
        for (const Run& run : mRuns) {
            std::memcpy(out, record + run.at, run.size);
            out += run.size;
        }
    }
}

int32_t EventBlock::Position(std::size_t i) const
{
    const std::byte* varying = mVarying.data() + i * mStride;
    int32_t p;
    if (mPositionVaries) { // every byte of it, at the start of the varying ones
        std::memcpy(&p, varying, sizeof p);
        return p;
    }
    std::byte bytes[sizeof p];
    for (std::size_t b = 0; b < sizeof p; ++b)
        bytes[b] = mPositionFrom[b] < 0 ? mCommon[b] : varying[mPositionFrom[b]];
    std::memcpy(&p, bytes, sizeof p);
    return p;
}

std::size_t EventBlock::Seek(int64_t position) const
{
    // A lower-bound search: it gives the first record at or after position only when positions do
    // not decrease from record to record.
    std::size_t lo = 0, hi = mCount;
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (Position(mid) < position)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

namespace {

// Copies n > 0 bytes; the few bytes of a field's run without a call.
inline void CopyRun(std::byte* to, const std::byte* from, std::size_t n)
{
    // Two overlapping copies cover any length from 4 to 16: n=5 copies bytes 0-3 and 1-4.
    if (n > 16)
        std::memcpy(to, from, n);
    else if (n >= 8) {
        std::memcpy(to, from, 8);
        std::memcpy(to + n - 8, from + n - 8, 8);
    } else if (n >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + n - 4, from + n - 4, 4);
    } else {
        // Indices 0, n/2 and n-1 cover every byte when n is 1, 2 or 3.
        to[0] = from[0];
        to[n / 2] = from[n / 2];
        to[n - 1] = from[n - 1];
    }
}

} // namespace

void EventBlock::Copy(std::size_t first, std::size_t n, std::byte* out) const
{
    const std::byte* varying = mVarying.data() + first * mStride;
    for (std::size_t r = 0; r < n; ++r) {
        // The shared bytes are written first; the varying runs then overwrite their places.
        std::memcpy(out, mCommon.data(), mRecordSize);
        for (const Run& run : mRuns)
            CopyRun(out + run.at, varying + run.from, run.size);
        out += mRecordSize;
        varying += mStride;
    }
}

void AppendValueEvent(EventBuffer& buffer, int32_t position, double value)
{
    ValueEvent event { position, 0.0f, value };
    const auto* bytes = reinterpret_cast<const std::byte*>(&event);
    buffer.bytes.insert(buffer.bytes.end(), bytes, bytes + sizeof event);
}

double EventValue(const EventBuffer& buffer, std::size_t i)
{
    double v;
    // Offset 8 is the value field of ValueEvent, after position and fraction.
    std::memcpy(&v, buffer.Record(i) + 8, sizeof v);
    return v;
}

} // namespace vx::calc
