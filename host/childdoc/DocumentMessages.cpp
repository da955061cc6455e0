/*
 * Routes the child document's messages. The show-comment message and four host message ids are
 * answered here from what they carry. Every other id is logged and handed to the document's own
 * handler. A host message must be made by the host's message creator; its packed record starts
 * with a descriptor that must match the id's layout before any field is stored in the shared
 * ChildHostState. Results are 1 when handled and 0 when not, with E_INVALIDARG or the open-view
 * option's failure otherwise.
 */
#include "host/childdoc/DocumentMessages.h"

#include <cstring>

#include "foundation/String.h"
#include "foundation/base/ExceptionBoundary.h"
#include "host/caf/FrameworkServices.h"
#include "host/childdoc/LogLines.h"
#include "hostframework/comments/Comments.h"

namespace vx::host {

namespace {

// Reads the packed record field by field: a double may sit at any byte, so every field is copied.
class PackedRecord {
public:
    explicit PackedRecord(const std::vector<unsigned char>& bytes)
        : mData(bytes.data())
        , mSize(bytes.size())
    {
    }
    template <class T> bool Read(T& out)
    {
        // mPos never passes mSize, so the subtraction cannot wrap. With 8 bytes, two DWORD reads
        // move mPos 0→4→8, and a third sees 0 < 4 and fails without moving.
        if (mSize - mPos < sizeof(T))
            return false;
        std::memcpy(&out, mData + mPos, sizeof(T));
        mPos += sizeof(T);
        return true;
    }

private:
    const unsigned char* mData;
    std::size_t mSize;
    std::size_t mPos = 0;
};

std::wstring TextOf(const IKELString* rep)
{
    // A null string pointer in a record reads as empty text.
    if (!rep)
        return {};
    // The sender keeps its string: the record only borrowed it, so the text is copied.
    KEL::String s;
    s.AssignFromInterface(const_cast<IKELString*>(rep));
    return s.ToWString();
}

} // namespace

HRESULT DocumentMessages::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (iid != IUnknown::kIid && iid != IMessageHandler::kIid)
        return E_NOINTERFACE;
    *out = static_cast<IMessageHandler*>(this);
    return S_OK;
}

HRESULT DocumentMessages::HandleMessage(IMessage* message)
{
    return vx::hf::Guarded("host document: message", [&]() -> HRESULT {
        DWORD id = 0, flags = 0;
        // A missing message and a failing GetId are both answered with E_POINTER.
        if (!message || FAILED(message->GetId(&id)))
            return E_POINTER;
        // The flags are only written to the host-message log line.
        message->GetFlags(&flags);
        if (id == IShowComment2Message::kMessageId)
            return ShowComment(message);
        if (id == 0x80010000u || id == 0x800C0084u || id == 0x800C0085u || id == 0x800C0086u)
            return HostMessage(id, flags, message);
        // The document's own messages go back to it.
        if (auto* log = mState.Log())
            log->push_back("message " + HexText(id));
        // Without a document handler, the message counts as not handled.
        if (!mState.documentHandler)
            return 0;
        return mState.documentHandler->HandleMessage(message);
    });
}

HRESULT DocumentMessages::HostMessage(DWORD id, DWORD flags, IMessage* message)
{
    if (auto* log = mState.Log())
        log->push_back("hostmessage " + HexText(id) + " " + HexText(flags));
    // Only the concrete host message type carries a packed record; anything else sent with a host
    // id is rejected.
    const auto* made = dynamic_cast<caf::HostMessage*>(message);
    if (!made)
        return E_INVALIDARG; // not made by the host's message creator: no record
    PackedRecord record(made->Record());
    DWORD descriptor = 0;
    if (id == 0x80010000u) {
        // Open a view: {4, view class id}.
        DWORD classId = 0;
        // The reads stop at the first that runs out of bytes, and the descriptor is compared once
        // both fields are read. An 8-byte record of 4 followed by a class id is accepted.
        if (!record.Read(descriptor) || !record.Read(classId) || descriptor != 4)
            return E_INVALIDARG;
        // The class id is kept in openedViews before the option runs, so it stays listed even when
        // opening fails.
        mState.openedViews.push_back(classId);
        const HRESULT hr = mState.options.openView ? mState.options.openView(classId) : S_OK;
        // A failing HRESULT from openView is returned as it is; any success, including S_OK when
        // no option is set, becomes 1.
        return FAILED(hr) ? hr : 1;
    }
    if (id == 0x800C0086u) {
        // A guide line's value and texts.
        int32_t channel = 0, line = 0;
        double value = 0.0;
        const IKELString* label = nullptr;
        const IKELString* second = nullptr;
        // Each descriptor comparison follows its own read, so a record of another layout stops
        // before its later fields are read. A line outside 1..2 rejects the whole record, and
        // nothing is stored.
        if (!record.Read(descriptor) || descriptor != 0x77322 || !record.Read(channel) || !record.Read(line)
            || !record.Read(value) || !record.Read(label) || !record.Read(second) || line < 1 || line > 2)
            return E_INVALIDARG;
        GuideLine& g = mState.guides[channel].lines[line - 1];
        g.value = value;
        g.label = TextOf(label);
        g.secondLabel = TextOf(second);
        return 1;
    }
    if (id == 0x800C0084u) {
        // A guide line shown or hidden, with its colour.
        int32_t channel = 0, line = 0;
        DWORD shown = 0, second = 0, colour = 0;
        if (!record.Read(descriptor) || descriptor != 0x21122 || !record.Read(channel) || !record.Read(line)
            || !record.Read(shown) || !record.Read(second) || !record.Read(colour) || line < 1 || line > 2)
            return E_INVALIDARG;
        GuideLine& g = mState.guides[channel].lines[line - 1];
        g.shown = shown != 0;
        g.colour = colour;
        return 1;
    }
    // 0x800C0085: the band between the lines.
    int32_t channel = 0;
    DWORD on = 0, colour = 0, a = 0, b = 0, on2 = 0, colour2 = 0;
    if (!record.Read(descriptor) || descriptor != 0x2121212 || !record.Read(channel) || !record.Read(on)
        || !record.Read(colour) || !record.Read(a) || !record.Read(b) || !record.Read(on2) || !record.Read(colour2))
        return E_INVALIDARG;
    ChannelGuides& g = mState.guides[channel];
    g.band = on != 0;
    g.bandColour = colour;
    return 1;
}

HRESULT DocumentMessages::ShowComment(IMessage* message)
{
    if (auto* log = mState.Log())
        log->push_back("route " + HexText(IShowComment2Message::kMessageId));
    // The option sees every show-comment message first, even one that turns out not to offer
    // IShowComment2Message.
    if (mState.options.commentMessage)
        mState.options.commentMessage(message);
    vx::com::Ref<IVarnComment> comment;
    ShownComment shown;
    {
        // The scope releases the queried message interface once the comment and its value are
        // taken; the comment itself stays held by its own reference.
        const auto show = vx::com::Query<IShowComment2Message>(message);
        if (!show)
            return 0;
        show->GetComment(comment.Put());
        show->GetValue(&shown.value);
    }
    if (!comment)
        return 0;
    IKELString* text = nullptr;
    // The third output is not wanted and is passed as null.
    comment->GetInfo(&shown.position, &shown.channel, nullptr, &text);
    comment->GetKind(&shown.kind);
    comment->GetFillColour(0, &shown.fill);
    KEL::String t;
    t.AssignRep(text);
    shown.text = t.ToWString();
    // The comment is recorded before the showComment option runs, so it is kept whatever that
    // option does.
    mState.shownComments.push_back(shown);
    if (mState.options.showComment)
        mState.options.showComment(comment.Get());
    return 1;
}

} // namespace vx::host
