// The event walk over the channels linked to a channel and the host's comments on it, the comment
// of one event, and the message that shows a comment.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/String.h"
#include "hostframework/comments/Comments.h"
#include "hostframework/comments/EventWalk.h"
#include "hostframework/interfaces/ChildDocumentInterfaces.h"
#include "hostframework/interfaces/HostEventInterfaces.h"
#include "hostframework/interfaces/RecordingInterfaces.h"
#include "hostframework/interfaces/TickPosition.h"

#include <algorithm>

using vx::hf::EventDataComment;
using vx::hf::MultiSourceEventWalk;

namespace {

struct Event {
    std::int32_t position;
    double value;
};

// A host document whose channels 10, 11, ... carry events, linked to channel 0 in that order
// (its link items, between which stands an item of another kind), and whose channel 0 carries
// the host's comments.
class LinkedHost final : public IChannelNames, public IDataChildHost, public IEnumHostComments {
public:
    // A source standing on its first event at or after `from`; it moves by records (each move
    // kept in `moves`) unless `movable` is false.
    class Events final : public SimpleUnknownImp1<IEnumEventEx, 1> {
    public:
        Events(std::vector<Event> events, ULONG size, LONG from, bool movable, std::vector<LONG>& moves)
            : mEvents(std::move(events))
            , mSize(size)
            , mMovable(movable)
            , mMoves(moves)
        {
            while (mNext < mEvents.size() && mEvents[mNext].position < from)
                ++mNext;
        }
        HRESULT Next(ULONG bytes, LONG end, void* buffer, ULONG* count, LONG* next) override
        {
            *count = 0;
            auto* out = static_cast<unsigned char*>(buffer);
            while (mNext < mEvents.size() && mEvents[mNext].position < end && (*count + 1) * mSize <= bytes) {
                unsigned char* r = out + std::size_t(*count) * mSize;
                std::memset(r, 0, mSize);
                std::memcpy(r, &mEvents[mNext].position, 4);
                if (mSize >= 16)
                    std::memcpy(r + 8, &mEvents[mNext].value, 8);
                ++*count;
                ++mNext;
            }
            *next = mNext < mEvents.size() ? mEvents[mNext].position : 0x7FFFFFFF;
            return S_OK;
        }
        HRESULT Find(LONG, LONG, LONG, LONG) override { return E_NOTIMPL; }
        HRESULT GetPosition(LONG* p) override { return *p = 0, S_OK; }
        HRESULT Move(LONG records) override
        {
            if (!mMovable)
                return E_NOTIMPL;
            mMoves.push_back(records);
            const auto wanted = static_cast<std::int64_t>(mNext) + records;
            const auto count = static_cast<std::int64_t>(mEvents.size());
            mNext = static_cast<std::size_t>(std::clamp<std::int64_t>(wanted, 0, count));
            return wanted < 0 || wanted > count ? S_FALSE : S_OK;
        }
        HRESULT Clone(IEnumEventEx**) override { return E_NOTIMPL; }
        HRESULT GetRecordSize(ULONG* size) override { return *size = mSize, S_OK; }
        HRESULT GetEventType(DWORD* type) override { return *type = 0, S_OK; }
        HRESULT Reserved10(LONG*) override { return E_NOTIMPL; }
        // The walk takes the time base from the source, never from its events.
        HRESULT GetTimeBase(vx::hf::RateRatio*) override
        {
            ADD_FAILURE() << "the event walk asked the events for a time base";
            return E_NOTIMPL;
        }

    private:
        std::vector<Event> mEvents;
        std::size_t mNext = 0;
        ULONG mSize;
        bool mMovable;
        std::vector<LONG>& mMoves;
    };

    class Comments final : public SimpleUnknownImp1<IEnumHostComments, 1> {
    public:
        Comments(std::vector<std::int32_t> offsets, bool forwards)
            : mOffsets(std::move(offsets))
            , mForwards(forwards)
        {
        }
        HRESULT Next(ULONG count, LONG limit, IVarnComment** out, ULONG* found) override
        {
            EXPECT_EQ(count, 1u) << "the walk asks for one comment at a time";
            *out = nullptr;
            *found = 0;
            if (mNext >= mOffsets.size() || (mForwards ? mOffsets[mNext] > limit : mOffsets[mNext] < limit))
                return S_FALSE;
            auto* c = new EventDataComment(0, mOffsets[mNext++], 0, nullptr, 0, nullptr);
            c->SetText(L"host comment");
            c->AddRef();
            *out = c;
            *found = 1;
            return S_OK;
        }
        HRESULT Open(ULONG, LONG, LONG, LONG, IEnumHostComments** out) override
        {
            *out = nullptr;
            return E_NOTIMPL;
        }

    private:
        std::vector<std::int32_t> mOffsets;
        bool mForwards;
        std::size_t mNext = 0;
    };

    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (iid == IChannelNames::kIid)
            *out = static_cast<IChannelNames*>(this);
        else if (iid == IDataChildHost::kIid)
            *out = static_cast<IDataChildHost*>(this);
        else if (iid == IEnumHostComments::kIid && !comments.empty())
            *out = static_cast<IEnumHostComments*>(this);
        else
            return E_NOINTERFACE;
        return S_OK;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }

    // IChannelNames: only the link items are read.
    HRESULT CreateNamedChannel(DWORD, const wchar_t*, IKELString**, vx::hf::ChannelRef*) override { return E_NOTIMPL; }
    HRESULT RemoveName(DWORD, const wchar_t*) override { return E_NOTIMPL; }
    HRESULT LookUp(DWORD, const wchar_t*, vx::hf::ChannelRef*) override { return E_NOTIMPL; }
    HRESULT NameOf(DWORD, vx::hf::ChannelRef, IKELString**) override { return E_NOTIMPL; }
    HRESULT AddLinkItem(DWORD, vx::hf::ChannelRef, const vx::hf::LinkItem*) override { return E_NOTIMPL; }
    HRESULT ReadLinkItem(DWORD, vx::hf::ChannelRef key, ULONG i, vx::hf::LinkItem* item, ULONG* count) override
    {
        // Each source's item, and after the first an item that is no event link.
        std::vector<vx::hf::LinkItem> items;
        for (std::size_t n = 0; key.number == 0 && n < sources.size(); ++n) {
            items.push_back({ 10u + std::uint32_t(n), 4, 0x801D0001u, 0 });
            if (n == 0)
                items.push_back({ 99, 4, 0x801D0002u, 0 });
        }
        *count = ULONG(items.size());
        if (i >= items.size())
            return S_FALSE;
        *item = items[i];
        return S_OK;
    }
    HRESULT RemoveLinkItem(DWORD, vx::hf::ChannelRef, const vx::hf::LinkItem*) override { return E_NOTIMPL; }
    HRESULT SetNameFlag(DWORD, const wchar_t*, WORD) override { return E_NOTIMPL; }
    HRESULT GetNameFlag(DWORD, const wchar_t*, WORD*) override { return E_NOTIMPL; }
    HRESULT SetGroupName(DWORD, const wchar_t*, const wchar_t*) override { return E_NOTIMPL; }

    // The data-child store's container is not read here.
    HRESULT GetDataChildContainer(IDataChildContainer**) override { return E_NOTIMPL; }
    HRESULT GetStateFlag(DWORD, WORD*) override { return E_NOTIMPL; }
    HRESULT ChildChanged(DWORD) override { return E_NOTIMPL; }
    // Nor the counts and the other data of its channels.
    HRESULT GetShownChannelCount(ULONG*) override { return E_NOTIMPL; }
    HRESULT GetCalculatedChannelCount(DWORD, ULONG*) override { return E_NOTIMPL; }
    HRESULT GetSampleInterval(DWORD, LONG, ULONG, double*) override { return E_NOTIMPL; }
    HRESULT GetDataObject(DWORD, ULONG, std::int64_t, LONG, DWORD, IUnknown**) override { return E_NOTIMPL; }
    HRESULT GetChannelValues(IChannelValues**) override { return E_NOTIMPL; }
    // IDataChildHost: a linked channel's data object in a record, whose events are asked for from
    // an offset.
    class Source final : public SimpleUnknownImp1<ISourceData, 1> {
    public:
        Source(LinkedHost& host, DWORD kind, LONG record, ULONG channel)
            : mHost(host)
            , mKind(kind)
            , mRecord(record)
            , mChannel(channel)
        {
        }
        HRESULT GetStream(DWORD kind, LONG offset, LONG limit, DWORD, IUnknown** out) override
        {
            mHost.requests.push_back({ mKind, mChannel, kind, vx::hf::MakeTickPosition(mRecord, offset), limit });
            *out = nullptr;
            const std::size_t i = mChannel - 10;
            if (i >= mHost.sources.size())
                return E_INVALIDARG;
            *out = new Events(mHost.sources[i], mHost.sizes[i], offset, mHost.movable, mHost.moves);
            return S_OK;
        }
        // The time base set for the source; none set: not implemented.
        HRESULT GetTimeBase(DWORD, vx::hf::SourceTimeBase* out) override
        {
            const std::size_t i = mChannel - 10;
            if (i >= mHost.timeBases.size() || !mHost.timeBases[i])
                return E_NOTIMPL;
            *out = *mHost.timeBases[i];
            return S_OK;
        }

    private:
        LinkedHost& mHost;
        DWORD mKind;
        LONG mRecord;
        ULONG mChannel;
    };
    HRESULT GetSourceObject(DWORD kind, LONG record, ULONG channel, IUnknown** out) override
    {
        *out = new Source(*this, kind, record, channel);
        return S_OK;
    }

    // IEnumHostComments: the document itself hands out none; it opens a source on channel 0.
    HRESULT Next(ULONG, LONG, IVarnComment** out, ULONG* found) override
    {
        ADD_FAILURE() << "the walk asked the document itself for a comment";
        *out = nullptr;
        *found = 0;
        return S_FALSE;
    }
    HRESULT Open(ULONG channel, LONG, LONG start, LONG forwards, IEnumHostComments** out) override
    {
        *out = nullptr;
        if (channel != 0)
            return S_FALSE;
        std::vector<std::int32_t> picked;
        for (std::int32_t c : comments)
            if (forwards ? c >= start : c <= start)
                picked.push_back(c);
        if (!forwards)
            std::reverse(picked.begin(), picked.end());
        *out = new Comments(picked, forwards != 0);
        return S_OK;
    }

    struct Request {
        DWORD kind;
        ULONG channel;
        DWORD streamKind;
        std::int64_t position;
        LONG end;
        bool operator==(const Request&) const = default;
    };
    std::vector<Request> requests;

    void Add(std::vector<Event> events, ULONG size = 16)
    {
        sources.push_back(std::move(events));
        sizes.push_back(size);
        timeBases.emplace_back();
    }
    std::vector<std::vector<Event>> sources;
    std::vector<ULONG> sizes;
    std::vector<std::optional<vx::hf::SourceTimeBase>> timeBases;
    std::vector<std::int32_t> comments; // ascending
    bool movable = true;
    std::vector<LONG> moves; // of every source, in the order made
};

// (slot, position) of every record the walk hands out.
std::vector<std::pair<std::size_t, std::int32_t>> Walk(MultiSourceEventWalk& walk)
{
    std::vector<std::pair<std::size_t, std::int32_t>> out;
    std::shared_ptr<const std::vector<unsigned char>> record;
    while (walk.NextEvent(record) == S_OK) {
        std::int32_t p = 0;
        std::memcpy(&p, record->data(), 4);
        out.emplace_back(walk.ChosenSlot(), p);
        if (out.size() > 100)
            break;
    }
    return out;
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

} // namespace

TEST(EventWalk, MergesTheLinkedSourcesAndTheHostsCommentsInPositionOrder)
{
    using Seen = std::vector<std::pair<std::size_t, std::int32_t>>;
    {
        LinkedHost host;
        MultiSourceEventWalk walk(static_cast<IChannelNames*>(&host), 0, { 0, 0xC0000000u }, 0);
        std::shared_ptr<const std::vector<unsigned char>> record;
        EXPECT_EQ(walk.NextEvent(record), S_FALSE) << "no links and no comments";
    }
    LinkedHost host;
    host.Add({ { 5, 1.0 }, { 20, 1.0 }, { 30, kNaN }, { 40, 1.0 } });
    host.Add({ { 20, 2.0 }, { 25, kInf }, { 35, 2.0 } });
    host.comments = { 20, 38 };
    {
        // From 10: the comment at 20 before both sources' events at 20, the first source before
        // the second; NaN and infinite values are never handed out; 5 lies before the start.
        MultiSourceEventWalk walk(static_cast<IChannelNames*>(&host), 3, { 0, 0xC0000000u }, 10);
        EXPECT_EQ(Walk(walk), (Seen { { 0, 20 }, { 1, 20 }, { 2, 20 }, { 2, 35 }, { 0, 38 }, { 1, 40 } }));
        // Each event link's data object is asked of the host document with the link item's kind
        // in the walk's record, and its events from the walk's start; the item of another kind
        // is passed over.
        using Request = LinkedHost::Request;
        const std::int64_t from = vx::hf::MakeTickPosition(3, 10);
        EXPECT_EQ(host.requests,
            (std::vector<Request> {
                { 4, 10, 0x80000000u, from, 0x7FFFFFFF }, { 4, 11, 0x80000000u, from, 0x7FFFFFFF } }));
    }
    {
        // Backwards from 39 down to 10: largest first, nothing below the start.
        MultiSourceEventWalk walk(static_cast<IChannelNames*>(&host), 0, { 0, 0xC0000000u }, 10);
        walk.SetBackwards(39);
        EXPECT_EQ(Walk(walk), (Seen { { 0, 38 }, { 2, 35 }, { 0, 20 }, { 1, 20 }, { 2, 20 } }));
    }
}

// Backwards, each source is asked for its events from behind the walk end and moved back a block
// at a time: over the eight records before and those read last. A source that cannot move back
// gives nothing.
TEST(EventWalk, BackwardsMovesEachSourceBackABlockAtATime)
{
    std::vector<Event> twenty;
    for (std::int32_t p = 1; p <= 20; ++p)
        twenty.push_back({ p, 1.0 });
    struct Case {
        const char* name;
        std::int32_t start, end;
        bool movable;
        std::vector<std::int32_t> handed;
        std::vector<LONG> moves;
    };
    std::vector<std::int32_t> eighteenToThree;
    for (std::int32_t p = 18; p >= 3; --p)
        eighteenToThree.push_back(p);
    const Case cases[] = {
        // Opened on 19: back over 8 (11 to 18), then over those 8 and 8 more (3 to 10), then down
        // to the first record; 2 and 1 lie below the start.
        { "three blocks", 3, 18, true, eighteenToThree, { -8, -16, -16 } },
        // Fewer than eight before the walk end: the source stops at its first record, and only
        // the records in front of the end are handed out.
        { "stopped at the first record", 1, 4, true, { 4, 3, 2, 1 }, { -8, -12 } },
        { "no move back", 1, 18, false, {}, {} },
    };
    for (const Case& c : cases) {
        LinkedHost host;
        host.movable = c.movable;
        host.Add(twenty);
        MultiSourceEventWalk walk(static_cast<IChannelNames*>(&host), 0, { 0, 0xC0000000u }, c.start);
        walk.SetBackwards(c.end);
        std::vector<std::int32_t> handed;
        for (const auto& [slot, position] : Walk(walk))
            handed.push_back(position);
        EXPECT_EQ(handed, c.handed) << c.name;
        EXPECT_EQ(host.moves, c.moves) << c.name;
        ASSERT_EQ(host.requests.size(), 1u) << c.name;
        EXPECT_EQ(host.requests[0].position, vx::hf::MakeTickPosition(0, c.end + 1)) << c.name;
    }
}

TEST(EventWalk, PassesOverSourcesItCannotRead)
{
    LinkedHost host;
    host.Add({ { 10, 1.0 } });
    host.timeBases[0] = vx::hf::SourceTimeBase { 1, 0, 0.0 }; // a time base with a zero divisor
    host.Add({ { 11, 1.0 } }, 8); // records too short to hold a value
    host.Add({ { 12, 1.0 } });
    MultiSourceEventWalk walk(static_cast<IChannelNames*>(&host), 0, { 0, 0xC0000000u }, 0);
    EXPECT_EQ(Walk(walk), (std::vector<std::pair<std::size_t, std::int32_t>> { { 1, 12 } }));
    EXPECT_EQ(walk.SourceCount(), 1u);
    EXPECT_EQ(walk.SourceChannel(1).mChannel, 12u);
}

TEST(EventWalk, AsksEachSourceFromWhereItsTimeBasePlacesTheWalkStart)
{
    LinkedHost host;
    for (int n = 0; n < 5; ++n)
        host.Add({ { 10, 1.0 } });
    // None (the defaults 1/1 and 0), 1/1: the start as it is; half the rate: 1.5 lies between two
    // positions, so the start moves to (2 / 0.5) + 1; an offset of 0.25 puts it at 4 + 0.75,
    // whose integer part is taken; a time base that cannot convert passes the source over.
    host.timeBases[1] = vx::hf::SourceTimeBase { 1, 1, 0.0 };
    host.timeBases[2] = vx::hf::SourceTimeBase { 1, 2, 0.0 };
    host.timeBases[3] = vx::hf::SourceTimeBase { 1, 1, 0.25 };
    host.timeBases[4] = vx::hf::SourceTimeBase { 0, 1, 0.0 };
    MultiSourceEventWalk walk(static_cast<IChannelNames*>(&host), 2, { 0, 0xC0000000u }, 3);
    EXPECT_EQ(
        Walk(walk), (std::vector<std::pair<std::size_t, std::int32_t>> { { 1, 10 }, { 2, 10 }, { 3, 10 }, { 4, 10 } }));
    std::vector<std::int64_t> asked;
    for (const LinkedHost::Request& r : host.requests)
        asked.push_back(r.position);
    EXPECT_EQ(asked,
        (std::vector<std::int64_t> { vx::hf::MakeTickPosition(2, 3), vx::hf::MakeTickPosition(2, 3),
            vx::hf::MakeTickPosition(2, 5), vx::hf::MakeTickPosition(2, 4) }));
    EXPECT_EQ(walk.SourceCount(), 4u);
}

TEST(EventComments, MarkerGeometryOrderAndWhatTheyShow)
{
    LONG rect[4];
    vx::hf::CommentMarkerRect(96, 100, 50, rect);
    EXPECT_EQ(std::vector<LONG>(rect, rect + 4), (std::vector<LONG> { 97, 50, 104, 57 }));
    vx::hf::CommentMarkerRect(192, 100, 50, rect);
    EXPECT_EQ(rect[2] - 100 - 1, 6);
    vx::hf::CommentMarkerRect(48, 100, 50, rect);
    EXPECT_EQ(rect[0], 97) << "never smaller than at 96 dpi";

    // A kind without a draw class: white, no text, and no call through nothing.
    const unsigned char event[16] = {};
    auto* a = new EventDataComment(2, 300, 1, event, 0x00050001u, nullptr);
    auto* b = new EventDataComment(2, 300, 1, event, 0x00050001u, nullptr);
    a->AddRef();
    b->AddRef();
    DWORD colour = 0;
    a->GetFillColour(0, &colour);
    EXPECT_EQ(colour, 0xFFFFFFu);
    a->GetFillColour(1, &colour);
    EXPECT_EQ(colour, 0u);
    EXPECT_TRUE(a->Text().empty());
    EXPECT_EQ(a->IsDifferent(b), 0);
    EXPECT_EQ(a->IsNotLess(b), 1);
    EXPECT_EQ(b->IsNotLess(a), 1);
    EXPECT_EQ(a->IsDifferent(a), 0);
    b->SetText(L"later");
    EXPECT_EQ(a->IsDifferent(b), 1);
    EXPECT_EQ(a->IsNotLess(b), 0);
    std::int64_t position = 0;
    a->GetInfo(&position, nullptr, nullptr, nullptr);
    EXPECT_EQ(position, (std::int64_t(300) << 32) | 2);
    EXPECT_EQ(a->GetAbsolutePosition(nullptr), E_INVALIDARG);

    // The message does not count its comment, nor does its clone or its end; the comment is
    // handed out with a reference of the asker's. The sender (here the test) keeps it alive.
    auto* message = new vx::hf::ShowComment2Msg(b, 0xE0000000u);
    message->AddRef();
    EXPECT_EQ(b->AddRef(), 2u) << "the message took no reference";
    IMessage* clone = nullptr;
    ASSERT_EQ(message->Clone(&clone), S_OK);
    EXPECT_EQ(message->Release(), 0u);
    EXPECT_EQ(b->Release(), 1u) << "neither the clone nor the message's end touched the count";
    IShowComment2Message* show = nullptr;
    ASSERT_EQ(clone->QueryInterface(IShowComment2Message::kIid, reinterpret_cast<void**>(&show)), S_OK);
    IVarnComment* kept = nullptr;
    ASSERT_EQ(show->GetComment(&kept), S_OK);
    EXPECT_EQ(kept, static_cast<IVarnComment*>(b));
    DWORD value = 0, id = 0;
    show->GetValue(&value);
    clone->GetId(&id);
    EXPECT_EQ(value, 0xE0000000u);
    EXPECT_EQ(id, 0x800C005Au);
    EXPECT_EQ(show->GetComment(nullptr), S_OK);
    show->Release();
    EXPECT_EQ(clone->Release(), 0u);
    EXPECT_EQ(kept->Release(), 1u) << "the asker's reference";
    EXPECT_EQ(b->Release(), 0u);
    EXPECT_EQ(a->Release(), 0u);
}

namespace {

// A record of a recording as the host hands it to a comment.
class Record final : public IRecordObject {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        *out = iid == IUnknown::kIid ? static_cast<IUnknown*>(this) : nullptr;
        return *out ? (AddRef(), S_OK) : E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++count; }
    ULONG Release() override { return --count; }
    ULONG RefCount() const { return count; }
    ULONG count = 1;
    HRESULT GetRecordPosition(std::int64_t* position) override { return *position = std::int64_t(4) << 32, S_OK; }
    HRESULT GetOffsetBase(LONG* base) override { return *base = 1000, S_OK; }
    HRESULT GetRecordNumber(LONG* record) override { return *record = 4, S_OK; }
    HRESULT GetStartTick(std::int64_t* tick) override { return *tick = 50000, S_OK; }
};

// The recording's document: the record object of each record it is asked for.
class RecordingDocument final : public SimpleUnknownImp1<IDataChildHost, 1> {
public:
    HRESULT GetRecordObject(DWORD kind, LONG record, IUnknown** out) override
    {
        asked.push_back({ kind, record });
        *out = &held;
        held.AddRef();
        return S_OK;
    }
    HRESULT GetDataChildContainer(IDataChildContainer**) override { return E_NOTIMPL; }
    HRESULT GetShownChannelCount(ULONG*) override { return E_NOTIMPL; }
    HRESULT GetCalculatedChannelCount(DWORD, ULONG*) override { return E_NOTIMPL; }
    HRESULT GetStateFlag(DWORD, WORD*) override { return E_NOTIMPL; }
    HRESULT GetSampleInterval(DWORD, LONG, ULONG, double*) override { return E_NOTIMPL; }
    HRESULT GetDataObject(DWORD, ULONG, std::int64_t, LONG, DWORD, IUnknown**) override { return E_NOTIMPL; }
    HRESULT ChildChanged(DWORD) override { return E_NOTIMPL; }
    HRESULT GetSourceObject(DWORD, LONG, ULONG, IUnknown**) override { return E_NOTIMPL; }
    HRESULT GetChannelValues(IChannelValues**) override { return E_NOTIMPL; }
    // Positions of the document's events count their offsets from the start of record 2, whose
    // records are 50000 ticks long; a document that converts none refuses.
    HRESULT GetRecordAndOffset(std::int64_t position, LONG* record, LONG* offset) override
    {
        converted.push_back(position);
        if (!converts)
            return IDataChildHost::GetRecordAndOffset(position, record, offset);
        const std::int64_t absolute = vx::hf::TickOffset(position);
        *record = LONG(2 + absolute / 50000);
        *offset = LONG(absolute % 50000);
        return S_OK;
    }

    Record held;
    std::vector<std::pair<DWORD, LONG>> asked;
    bool converts = true;
    std::vector<std::int64_t> converted;
};

// The draw class of one event type: a colour, and a text that tells what it was handed.
class DrawClass final : public SimpleUnknownImp1<IEventDrawPolicy, 1> {
public:
    HRESULT GetColour(DWORD, const void*, DWORD* colour) override { return *colour = 0x0000FF, S_OK; }
    HRESULT GetText(DWORD, IUnknown* document, LONG record, const void*, IUnknown* recordObject, BSTR* text) override
    {
        this->document = document;
        this->record = record;
        this->recordObject = recordObject;
        *text = SysAllocString(L"beat");
        return S_OK;
    }
    IUnknown* document = nullptr;
    LONG record = -1;
    IUnknown* recordObject = nullptr;
};

} // namespace

TEST(EventComments, TheDrawClassIsToldTheRecordObjectTheDocumentGivesForTheRecord)
{
    RecordingDocument document;
    DrawClass draw;
    const unsigned char event[16] = {};
    auto* c = new EventDataComment(4, 300, 1, event, 0x00050001u, &draw, static_cast<IDataChildHost*>(&document));
    c->AddRef();
    EXPECT_EQ(document.asked, (std::vector<std::pair<DWORD, LONG>> { { 0xC0000000u, 4 } }));
    EXPECT_EQ(draw.document, static_cast<IUnknown*>(static_cast<IDataChildHost*>(&document)));
    EXPECT_EQ(draw.record, 4);
    EXPECT_EQ(draw.recordObject, static_cast<IUnknown*>(&document.held));
    EXPECT_EQ(c->Text(), L"beat");
    EXPECT_EQ(document.held.RefCount(), 1u) << "the comment let the record object go";
    DWORD colour = 0;
    c->GetFillColour(0, &colour);
    EXPECT_EQ(colour, 0x0000FFu);

    // Not the comment's own record until it is given one: then its number, start and base count.
    IUnknown* record = nullptr;
    std::int64_t tick = 0;
    LONG absolute = 0;
    EXPECT_EQ(c->GetRecord(&record), S_FALSE);
    EXPECT_EQ(c->GetAbsoluteTick(&tick), E_FAIL);
    c->GetDetails(&absolute, nullptr, nullptr, nullptr);
    EXPECT_EQ(absolute, -1);
    ASSERT_EQ(c->SetRecord(&document.held), S_OK);
    ASSERT_EQ(c->GetRecord(&record), S_OK);
    EXPECT_EQ(record, static_cast<IUnknown*>(&document.held));
    record->Release();
    EXPECT_EQ(c->GetAbsoluteTick(&tick), S_OK);
    EXPECT_EQ(tick, 50300);
    c->GetDetails(&absolute, nullptr, nullptr, nullptr);
    EXPECT_EQ(absolute, 1300);
    // Detached, it keeps the record's number.
    ASSERT_EQ(c->SetRecord(nullptr), S_OK);
    std::int64_t position = 0;
    c->GetInfo(&position, nullptr, nullptr, nullptr);
    EXPECT_EQ(position, (std::int64_t(300) << 32) | 4);
    EXPECT_EQ(document.held.RefCount(), 1u);

    // The host event comment is the main part; IKELComment the second.
    void* main = nullptr;
    void* kel = nullptr;
    ASSERT_EQ(c->QueryInterface(EventDataComment::kHostEventCommentIid, &main), S_OK);
    EXPECT_EQ(main, static_cast<IVarnComment*>(c));
    ASSERT_EQ(c->QueryInterface(IKELComment::kIid, &kel), S_OK);
    EXPECT_EQ(kel, static_cast<IKELComment*>(c));
    static_cast<IUnknown*>(main)->Release();
    static_cast<IKELComment*>(kel)->Release();
    EXPECT_EQ(c->Release(), 0u);
}

TEST(EventComments, AnEventsPositionBecomesTheRecordAndOffsetTheDocumentConvertsItTo)
{
    DrawClass draw;
    const unsigned char event[16] = {};
    // The event's offset 100300 from where the document counts, read from record 2.
    const std::int64_t position = vx::hf::MakeTickPosition(2, 100300);
    for (const bool converts : { true, false }) {
        RecordingDocument document;
        document.converts = converts;
        auto* c = new EventDataComment(static_cast<IDataChildHost*>(&document), event, 1, position, 0x00050001u, &draw);
        c->AddRef();
        EXPECT_EQ(document.converted, std::vector<std::int64_t> { position });
        // Converted: record 4, offset 300; else the position's own halves.
        const LONG record = converts ? 4 : 2, offset = converts ? 300 : 100300;
        std::int64_t info = 0;
        c->GetInfo(&info, nullptr, nullptr, nullptr);
        EXPECT_EQ(info, (std::int64_t(offset) << 32) | record) << converts;
        // The record object and the draw class's text are those of that record.
        EXPECT_EQ(document.asked, (std::vector<std::pair<DWORD, LONG>> { { 0xC0000000u, record } }));
        EXPECT_EQ(draw.record, record);
        EXPECT_EQ(c->Release(), 0u);
    }
    // Without a document the position's halves are the record and the offset.
    auto* plain = new EventDataComment(nullptr, event, 1, position, 0, nullptr);
    plain->AddRef();
    std::int64_t info = 0;
    plain->GetInfo(&info, nullptr, nullptr, nullptr);
    EXPECT_EQ(info, (std::int64_t(100300) << 32) | 2);
    EXPECT_EQ(plain->Release(), 0u);
}
