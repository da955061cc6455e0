#include "hostframework/comments/EventWalk.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "com/Ref.h"
#include "hostframework/interfaces/CalcInterfaces.h"
#include "hostframework/interfaces/ChildDocumentInterfaces.h"
#include "hostframework/interfaces/HostEventInterfaces.h"
#include "hostframework/interfaces/RecordingInterfaces.h"

namespace vx::hf {

namespace {
constexpr std::size_t kRecordsPerRead = 8;
constexpr std::size_t kRecordHeader = 16; // the position, and the value at byte 8

bool FiniteValue(const unsigned char* record)
{
    double value = 0.0;
    std::memcpy(&value, record + 8, sizeof value);
    return std::isfinite(value);
}

std::int32_t PositionOf(const unsigned char* record)
{
    std::int32_t position = 0;
    std::memcpy(&position, record, sizeof position);
    return position;
}
} // namespace

// One linked event channel: its source and the block read last.
struct MultiSourceEventWalk::Reader {
    HRV::ChannelRef channel;
    vx::com::Ref<IEnumEventEx> events;
    std::size_t recordSize = 0;
    std::vector<unsigned char> buffer;
    std::size_t count = 0, current = 0;
    bool done = false;
    // Backwards: the records of the last read (those the source moves back over with the block
    // before them), and the position of the first record of the block walked down, which the
    // block before it ends in front of.
    std::size_t lastRead = 0;
    LONG blockStart = 0x7FFFFFFF;

    bool Read(LONG limit)
    {
        ULONG got = 0;
        LONG next = 0;
        if (done || FAILED(events->Next(static_cast<ULONG>(buffer.size()), limit, buffer.data(), &got, &next))
            || got == 0) {
            done = true;
            return false;
        }
        count = std::min<std::size_t>(got, kRecordsPerRead);
        current = 0;
        return true;
    }

    // The block in front of the one walked down: the source moves back over the records it read
    // last and up to eight before them (its slot 6), and those are read. A source that stopped
    // at its first record gives only the records in front of the block. False when there are
    // none, or the source cannot move back.
    bool ReadBefore()
    {
        if (done)
            return false;
        const HRESULT moved = events->Move(-static_cast<LONG>(kRecordsPerRead + lastRead));
        if (FAILED(moved)) {
            done = true;
            return false;
        }
        const LONG limit = moved == S_OK ? 0x7FFFFFFF : blockStart;
        if (!Read(limit))
            return false;
        lastRead = count;
        current = count;
        blockStart = PositionOf(buffer.data());
        return true;
    }
};

MultiSourceEventWalk::MultiSourceEventWalk(
    IUnknown* document, std::int32_t record, const HRV::ChannelRef& channel, std::int32_t start)
    : mDocument(document)
    , mRecord(record)
    , mChannel(channel)
    , mStart(start)
{
}

MultiSourceEventWalk::~MultiSourceEventWalk()
{
    // The comments go before the event sources.
    mComments.Reset();
    mComment.Reset();
}

void MultiSourceEventWalk::SetBackwards(std::int32_t end)
{
    mForwards = false;
    mEnd = end;
}

IEnumEventEx* MultiSourceEventWalk::SourceEvents(std::size_t slot) const
{
    return slot >= 1 && slot <= mSources.size() ? mSources[slot - 1]->events.Get() : nullptr;
}

HRV::ChannelRef MultiSourceEventWalk::SourceChannel(std::size_t slot) const
{
    return slot >= 1 && slot <= mSources.size() ? mSources[slot - 1]->channel : HRV::ChannelRef {};
}

bool MultiSourceEventWalk::FillForwards(Reader& s, std::vector<unsigned char>& slot)
{
    for (;;) {
        if (s.current >= s.count && !s.Read(mEnd))
            return false;
        const unsigned char* r = s.buffer.data() + s.current * s.recordSize;
        ++s.current;
        if (FiniteValue(r) && PositionOf(r) >= mStart) {
            slot.assign(r, r + s.recordSize);
            return true;
        }
    }
}

bool MultiSourceEventWalk::FillBackwards(Reader& s, std::vector<unsigned char>& slot)
{
    for (;;) {
        // One record back; before the block's beginning, the block in front of it.
        if (s.current == 0 && !s.ReadBefore())
            return false;
        const unsigned char* r = s.buffer.data() + --s.current * s.recordSize;
        // Below the walk start nothing further is handed out; a value that is not finite is
        // passed over.
        if (PositionOf(r) < mStart) {
            s.done = true;
            return false;
        }
        if (FiniteValue(r)) {
            slot.assign(r, r + s.recordSize);
            return true;
        }
    }
}

// The walk start in the source's own positions, by its time base (1/1 with no offset when it gives
// none): t = start * p / q + offset; a t between two positions starts at the position after it.
// False for a time base that cannot convert (p or q not positive, an offset that is not finite).
bool MultiSourceEventWalk::SourceStart(ISourceData* data, std::int32_t& from) const
{
    vx::hf::SourceTimeBase base;
    if (FAILED(data->GetTimeBase(0, &base)))
        base = {};
    if (base.p <= 0 || base.q <= 0 || !std::isfinite(base.offset))
        return false;
    const double start = std::max(mStart, 0);
    const double ratio = double(base.p) / double(base.q);
    const double t = start * ratio + base.offset;
    double converted = start;
    if (t != std::floor(t))
        converted = std::trunc((std::floor(t) + 1.0 - base.offset) / ratio + 1.0);
    if (!(converted >= 0.0))
        converted = 0.0;
    from = static_cast<std::int32_t>(std::min(converted, 2147483647.0));
    return true;
}

// The event source of every link item under the walked channel, in the order of the items, and
// the host's comments on the channel.
void MultiSourceEventWalk::OpenSources()
{
    const auto names = vx::com::Query<IChannelNames>(mDocument);
    const auto sources = vx::com::Query<IDataChildHost>(mDocument);
    if (names && sources) {
        const vx::hf::ChannelRef key { mChannel.mChannel, mChannel.mKind };
        for (ULONG i = 0;; ++i) {
            vx::hf::LinkItem item { 0x80000000u, 0xC0000000u, 0, 0 };
            ULONG count = 0;
            if (FAILED(names->ReadLinkItem(0, key, i, &item, &count)) || i >= count)
                break;
            if (item.tag != 0x801D0001u)
                continue;
            // The linked channel's data object of the item's kind in the walked record, and its
            // events from the walk start on (backwards: from behind the walk end).
            vx::com::Ref<IUnknown> object, stream;
            if (FAILED(sources->GetSourceObject(item.kind, mRecord, item.channel, object.Put())) || !object)
                continue;
            const auto data = vx::com::Query<ISourceData>(object.Get());
            std::int32_t from = 0;
            if (!data || !SourceStart(data.Get(), from))
                continue;
            if (!mForwards)
                from = mEnd == 0x7FFFFFFF ? mEnd : mEnd + 1;
            if (FAILED(data->GetStream(0x80000000u, from, 0x7FFFFFFF, 0, stream.Put())) || !stream)
                continue;
            auto events = vx::com::Query<IEnumEventEx>(stream.Get());
            if (!events)
                continue;
            auto s = std::make_unique<Reader>();
            s->channel = { item.channel, item.kind };
            s->events = std::move(events);
            const auto& held = s->events;
            ULONG size = 0;
            // A source whose records cannot hold a position and a value is passed over (its time
            // base was read from the source itself above).
            if (FAILED(held->GetRecordSize(&size)) || size < kRecordHeader)
                continue;
            s->recordSize = size;
            s->buffer.resize(std::size_t(size) * kRecordsPerRead);
            s->blockStart = from;
            // The source starts where it stands: an enumerator of the host's calculations is
            // told its own position, any other source is sought there when it stands elsewhere.
            LONG position = from;
            held->GetPosition(&position);
            if (const auto calc = vx::com::Query<ICalcEnum>(held.Get())) {
                calc->Seek(position);
            } else if (position != from && position < 0x7FFFFFFF) {
                held->Find(0, position, position, position + 1);
                held->GetPosition(&position);
            }
            mSources.push_back(std::move(s));
        }
    }
    if (const auto comments = vx::com::Query<IEnumHostComments>(mDocument)) {
        vx::com::Ref<IEnumHostComments> opened;
        if (SUCCEEDED(
                comments->Open(mChannel.mChannel, mRecord, mForwards ? mStart : mEnd, mForwards ? 1 : 0, opened.Put())))
            mComments = std::move(opened);
    }
}

void MultiSourceEventWalk::Fill()
{
    if (!mOpened) {
        mOpened = true;
        OpenSources();
        mPending.assign(mSources.size() + 1, {});
        mFilled.assign(mSources.size() + 1, false);
    }
    if (!mFilled[0] && mComments) {
        vx::com::Ref<IVarnComment> next;
        ULONG found = 0;
        if (SUCCEEDED(mComments->Next(1, mForwards ? mEnd : mStart, next.Put(), &found)) && found == 1 && next) {
            LONG offset = 0;
            next->GetAbsoluteOffset(&offset);
            mPending[0].assign(16, 0);
            std::memcpy(mPending[0].data(), &offset, sizeof offset);
            mFilled[0] = true;
            mComment = std::move(next);
        } else {
            mComment.Reset();
        }
    }
    for (std::size_t i = 0; i < mSources.size(); ++i)
        if (!mFilled[i + 1])
            mFilled[i + 1] = mForwards ? FillForwards(*mSources[i], mPending[i + 1])
                                       : FillBackwards(*mSources[i], mPending[i + 1]);
}

HRESULT MultiSourceEventWalk::NextEvent(std::shared_ptr<const std::vector<unsigned char>>& out)
{
    Fill();
    std::size_t chosen = mPending.size();
    for (std::size_t i = 0; i < mPending.size(); ++i) {
        if (!mFilled[i])
            continue;
        if (chosen == mPending.size()) {
            chosen = i;
            continue;
        }
        const std::int32_t p = PositionOf(mPending[i].data()), best = PositionOf(mPending[chosen].data());
        // Ties go to the lowest slot: the comments first, then the sources in link order.
        if (mForwards ? p < best : p > best)
            chosen = i;
    }
    if (chosen == mPending.size())
        return S_FALSE;
    mChosen = chosen;
    out = std::make_shared<const std::vector<unsigned char>>(std::move(mPending[chosen]));
    mPending[chosen].clear();
    mFilled[chosen] = false;
    return S_OK;
}

} // namespace vx::hf
