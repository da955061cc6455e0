/*
 * Serves the HRV document's requests on the host side, all against the shared HrvHostState.
 * Channel units and the selection come from the recording and the state; data children and
 * persisted objects are held by id and by index. Document messages are wrapped in a HostMessage
 * and handed to the state's documentHandler. Host messages arrive as packed records, which
 * PackedRecord reads field by field before they open views or update a channel's guide lines and
 * band. Routed show-comment messages are recorded in shownComments and passed to the showComment
 * option, and message boxes get the configured messageBoxAnswer.
 */
#include "host/hrvdoc/DocumentHostSide.h"

#include <cstring>

#include "foundation/String.h"
#include "foundation/base/ExceptionBoundary.h"
#include "foundation/base/SimpleUnknownImp.h"
#include "host/hrvdoc/LogLines.h"
#include "host/hrvdoc/PreviewSource.h"
#include "hostframework/comments/Comments.h"
#include "hostframework/interfaces/MessageInterfaces.h"

namespace vx::host {

namespace {

// A message the host routes: its id and flags, no data.
class HostMessage final : public SimpleUnknownImp1<IMessage, 1> {
public:
    HostMessage(DWORD id, DWORD flags)
        : mId(id)
        , mFlags(flags)
    {
    }
    HRESULT GetId(DWORD* id) override { return id ? (*id = mId, S_OK) : E_POINTER; }
    HRESULT GetFlags(DWORD* flags) override { return flags ? (*flags = mFlags, S_OK) : E_POINTER; }
    HRESULT Clone(IMessage** out) override
    {
        if (!out)
            return E_POINTER;
        *out = new HostMessage(mId, mFlags);
        return S_OK;
    }
    HRESULT GetData(IUnknown** out) override
    {
        if (out)
            *out = nullptr;
        // There is never a payload: the out pointer is cleared and S_FALSE says so.
        return S_FALSE;
    }
    HRESULT SetSender(ULONGLONG) override { return S_OK; }
    // Sender ids are ignored, and every sender check answers 0.
    HRESULT IsSender(ULONGLONG, WORD* isSender) override { return isSender ? (*isSender = 0, S_OK) : E_POINTER; }

private:
    DWORD mId;
    DWORD mFlags;
};

} // namespace

DocumentHostSide::DocumentHostSide(HrvHostState& state, Sides sides)
    : mState(state)
    , mSides(sides)
{
}

bool DocumentHostSide::GetSelection(HRV::Position& start, HRV::Position& end)
{
    return mState.GetSelection(start, end);
}

HRESULT DocumentHostSide::ChannelUnit(int32_t channel, BSTR* unit)
{
    if (!unit)
        return E_POINTER;
    *unit = nullptr;
    // The out value is cleared before this check, so a refused channel never leaves a stale BSTR
    // behind.
    if (channel < 0 || channel >= mState.GetRecording().ChannelCount())
        return E_INVALIDARG;
    const std::wstring& text = mState.GetRecording().channels[static_cast<std::size_t>(channel)].unit;
    *unit = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *unit ? S_OK : E_OUTOFMEMORY;
}

HRESULT DocumentHostSide::Store::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // Only IUnknown and IDataChildStore are answered, both by this same object, whose reference
    // counts are fixed at 1.
    if (iid != IUnknown::kIid && iid != IDataChildStore::kIid)
        return E_NOINTERFACE;
    *out = static_cast<IDataChildStore*>(this);
    return S_OK;
}

HRESULT DocumentHostSide::Store::GetDataChild(DWORD id, IVarnDataChildData** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    const auto it = mState.dataChildren.find(id);
    // An unknown id is not an error: the result is S_FALSE with a null child.
    if (it == mState.dataChildren.end())
        return S_FALSE;
    *out = it->second;
    (*out)->AddRef();
    return S_OK;
}

bool DocumentHostSide::StoreObject(DWORD index, IPersist* object)
{
    return vx::hf::GuardedValue<bool>("host document: store object", false, [&]() -> bool {
        if (!object)
            return false;
        IPersist*& slot = mState.stored[index]; // before the reference: a failed insert holds none
        // The new object is AddRef'd before the old slot is released, so storing the same object
        // again at its own index never drops its count to zero in between.
        object->AddRef();
        if (slot)
            slot->Release();
        slot = object;
        if (auto* log = mState.Log())
            log->push_back("persist.store " + std::to_string(index));
        return true;
    });
}

HRESULT DocumentHostSide::SendDocumentMessage(DWORD messageId, DWORD flags)
{
    if (auto* log = mState.Log())
        log->push_back("message " + HexText(messageId));
    // Without a handler the message is only logged.
    if (!mState.documentHandler)
        return S_FALSE;
    auto* message = new HostMessage(messageId, flags);
    const HRESULT hr = mState.documentHandler->HandleMessage(message);
    // The message is released once after handling and is never AddRef'd here, so a handler that
    // keeps it must take its own reference.
    message->Release();
    return hr;
}

namespace {

// Reads the packed record field by field: a double may sit at any byte, so every field is copied.
class PackedRecord {
public:
    // A null data pointer reads as an empty record, so every Read on it fails.
    PackedRecord(const void* data, std::size_t size)
        : mData(static_cast<const unsigned char*>(data))
        , mSize(data ? size : 0)
    {
    }
    template <class T> bool Read(T& out)
    {
        // mPos never exceeds mSize, so the subtraction cannot wrap. With 8 bytes, two DWORD reads
        // succeed and a third returns false without moving.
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
    if (!rep)
        return {};
    // The sender keeps its string: the record only borrowed it, so the text is copied.
    KEL::String s;
    s.AssignFromInterface(const_cast<IKELString*>(rep));
    return s.ToWString();
}

} // namespace

HRESULT DocumentHostSide::SendHostMessage(DWORD messageId, DWORD flags, const void* data, std::size_t size)
{
    return vx::hf::Guarded("host document: host message", [&]() -> HRESULT {
        if (auto* log = mState.Log())
            log->push_back("hostmessage " + HexText(messageId) + " " + HexText(flags));
        PackedRecord record(data, size);
        // Each branch reads the descriptor first and returns E_INVALIDARG when a read runs short
        // or the descriptor differs, before it touches the state.
        DWORD descriptor = 0;
        if (messageId == 0x80010000u) {
            // Open a view: {4, view class id}.
            DWORD classId = 0;
            if (!record.Read(descriptor) || !record.Read(classId) || descriptor != 4)
                return E_INVALIDARG;
            // The class id is recorded even when no openView option is set; the answer is then
            // S_OK.
            mState.openedViews.push_back(classId);
            return mState.options.openView ? mState.options.openView(classId) : S_OK;
        }
        if (messageId == 0x800C0086u) {
            // A guide line's value and texts.
            int32_t channel = 0, line = 0;
            double value = 0.0;
            const IKELString* label = nullptr;
            const IKELString* second = nullptr;
            // The line is counted from one, so 1 or 2 selects lines[0] or lines[1]. Anything else
            // gives E_INVALIDARG with the state untouched, because nothing is stored until every
            // read has passed.
            if (!record.Read(descriptor) || descriptor != 0x77322 || !record.Read(channel) || !record.Read(line)
                || !record.Read(value) || !record.Read(label) || !record.Read(second) || line < 1 || line > 2)
                return E_INVALIDARG;
            // guides[channel] creates the channel's entry on first use.
            GuideLine& g = mState.guides[channel].lines[line - 1];
            g.value = value;
            // The two strings arrive as pointers inside the record and are copied into text the
            // state owns.
            g.label = TextOf(label);
            g.secondLabel = TextOf(second);
            return S_OK;
        }
        if (messageId == 0x800C0084u) {
            // A guide line shown or hidden, with its colour.
            int32_t channel = 0, line = 0;
            DWORD shown = 0, second = 0, colour = 0;
            if (!record.Read(descriptor) || descriptor != 0x21122 || !record.Read(channel) || !record.Read(line)
                || !record.Read(shown) || !record.Read(second) || !record.Read(colour) || line < 1 || line > 2)
                return E_INVALIDARG;
            GuideLine& g = mState.guides[channel].lines[line - 1];
            // Only the shown flag and the colour are stored; the second flag is read so that the
            // colour after it is found.
            g.shown = shown != 0;
            g.colour = colour;
            return S_OK;
        }
        if (messageId == 0x800C0085u) {
            // The band between the lines.
            int32_t channel = 0;
            DWORD on = 0, colour = 0, a = 0, b = 0, on2 = 0, colour2 = 0;
            // The fields after the first colour are read only so that a short record is refused;
            // just the first flag and colour are stored.
            if (!record.Read(descriptor) || descriptor != 0x2121212 || !record.Read(channel) || !record.Read(on)
                || !record.Read(colour) || !record.Read(a) || !record.Read(b) || !record.Read(on2)
                || !record.Read(colour2))
                return E_INVALIDARG;
            ChannelGuides& g = mState.guides[channel];
            g.band = on != 0;
            g.bandColour = colour;
            return S_OK;
        }
        // Any other id is left unhandled and answered with S_FALSE.
        return S_FALSE;
    });
}

HRESULT DocumentHostSide::RouteMessage(IMessage* message)
{
    return vx::hf::Guarded("host document: route message", [&]() -> HRESULT {
        DWORD id = 0;
        // A null message, or one whose id cannot be read, gives E_POINTER.
        if (!message || FAILED(message->GetId(&id)))
            return E_POINTER;
        if (auto* log = mState.Log())
            log->push_back("route " + HexText(id));
        void* out = nullptr;
        // Only show-comment messages with the matching id are handled. Any other id, or a message
        // that lacks the interface, gives S_FALSE.
        if (id != IShowComment2Message::kMessageId || FAILED(message->QueryInterface(IShowComment2Message::kIid, &out)))
            return S_FALSE;
        auto* show = static_cast<IShowComment2Message*>(out);
        IVarnComment* comment = nullptr;
        show->GetComment(&comment);
        ShownComment shown;
        show->GetValue(&shown.value);
        // The message interface is released as soon as the comment and value are read; the comment
        // itself is held until after the callback.
        show->Release();
        if (!comment)
            return S_FALSE;
        IKELString* text = nullptr;
        comment->GetInfo(&shown.position, &shown.channel, nullptr, &text);
        comment->GetKind(&shown.kind);
        comment->GetFillColour(0, &shown.fill);
        KEL::String t;
        t.AssignRep(text);
        shown.text = t.ToWString();
        mState.shownComments.push_back(shown);
        // The callback sees the comment only while this call holds it, since it is released right
        // after.
        if (mState.options.showComment)
            mState.options.showComment(comment);
        comment->Release();
        return S_OK;
    });
}

int DocumentHostSide::MessageBox(const wchar_t* captionText, const wchar_t* textText, UINT style, DWORD value)
{
    const std::wstring caption = captionText ? captionText : L"";
    const std::wstring text = textText ? textText : L"";
    if (auto* log = mState.Log())
        log->push_back("messagebox " + NarrowText(caption) + " " + HexText(style) + " " + HexText(value) + " "
            + NarrowText(text.substr(0, 32)));
    mState.MessageShown(text);
    // The configured answer is returned whatever the style asks for.
    return mState.options.messageBoxAnswer;
}

int32_t DocumentHostSide::ShownChannelCount()
{
    ULONG count = 0;
    // The call's result is ignored; a failed call leaves the count at 0.
    mState.Document().GetShownChannelCount(&count);
    return static_cast<int32_t>(count);
}

IChannelCalc* DocumentHostSide::ChannelCalculation(int32_t channel)
{
    // A negative channel gives nullptr without asking the document.
    return channel >= 0 ? mState.Document().ChannelCalcOf(static_cast<uint32_t>(channel)) : nullptr;
}

HRESULT DocumentHostSide::PreviewSource(uint32_t channel, IUnknown** source)
{
    if (!source)
        return E_POINTER;
    auto* preview = new HostPreviewSource(mState, *this, channel);
    // The caller receives the reference taken here.
    preview->AddRef();
    *source = static_cast<IPreviewHost*>(preview);
    return S_OK;
}

} // namespace vx::host
