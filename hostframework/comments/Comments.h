#pragma once
// The comment a document builds for one event (its colour and text from the event's draw class),
// and the message by which it asks the host to show a comment.
#include <atomic>
#include <cstdint>
#include <string>

#include "com/Ref.h"
#include "foundation/base/SimpleUnknownImp.h"
#include "hostframework/interfaces/CommentInterfaces.h"
#include "hostframework/interfaces/EventDrawInterfaces.h"
#include "hostframework/interfaces/MessageInterfaces.h"

namespace vx::hf {

// Answers the comment's table {2CA4E021-...} and the host event comment
// {710456DC-001C-4750-9311-DAFBDCBE4A80} with its main part, IKELComment with its second part.
class EventDataComment final : public SimpleUnknownImp2<IVarnComment, IKELComment, 0> {
public:
    static constexpr IID kHostEventCommentIid = ICommentsObserver::kHostEventCommentIid;

    // The comment of the event `record` (a whole record of its kind) at {offset, record number} of
    // `channel`; `draw` (may be null), the draw class of `kind`, gives its colour (its slot 3) and
    // its text (slot 4, told the host document `document`, which may be null, and the record
    // object the document's slot 19 gives for the record). With no draw class the comment is
    // white and has no text.
    EventDataComment(std::int32_t recordNumber, std::int32_t offset, DWORD channel, const void* record, DWORD kind,
        IEventDrawPolicy* draw, IUnknown* document = nullptr);
    // The comment of an event read from the recording's document `document` (may be null): its
    // `position` (the event's offset in the low half, the record it was read from in the high
    // half) becomes a record number and an offset as the document converts it (its slot 44).
    // The rest as above.
    EventDataComment(IUnknown* document, const void* record, DWORD channel, std::int64_t position, DWORD kind,
        IEventDrawPolicy* draw);

    HRESULT QueryInterface(REFIID iid, void** out) override;

    HRESULT GetInfo(std::int64_t* position, DWORD* channel, DWORD* value, IKELString** text) override;
    // An event's comment answers its place by GetAbsolutePosition and GetInfo only.
    HRESULT GetPosition(LONG*) override { return E_NOTIMPL; }
    HRESULT GetOffset(LONG*) override { return E_NOTIMPL; }
    HRESULT GetKind(DWORD* kind) override { return kind ? (*kind = mKind, S_OK) : E_INVALIDARG; }
    HRESULT GetChannel(DWORD* channel) override { return channel ? (*channel = mChannel, S_OK) : E_INVALIDARG; }
    HRESULT Draw(vx::ui::DC* dc, vx::ui::DC* target, const CommentDrawInfo* info) override;
    HRESULT HitTest(vx::ui::DC* dc, vx::ui::Point at, vx::ui::Point point, DWORD* code) override;
    HRESULT ShowPopupAt(
        vx::ui::HWND window, vx::ui::Point point, const CommentDrawInfo* info, ICommentPopupWindow** out) override;
    HRESULT Highlight(vx::ui::HWND window, vx::ui::Point point, DWORD duration) override;
    HRESULT GetValue(DWORD* value) override { return value ? (*value = mValue, S_OK) : E_INVALIDARG; }
    HRESULT SetValue(DWORD value) override { return mValue = value, S_OK; }
    HRESULT SetChannel(DWORD, DWORD channel) override { return mChannel = channel, S_OK; }
    HRESULT GetRecordPosition(std::uint64_t*) override { return E_NOTIMPL; }
    HRESULT SetRecord(IUnknown* record) override;
    HRESULT GetRecord(IUnknown** record) override;
    HRESULT GetAbsoluteTick(std::int64_t* tick) override;
    HRESULT SetText(const wchar_t* text) override;
    HRESULT GetDisplayInfo(DWORD* flags) override { return flags ? (*flags = mDisplayFlags, S_OK) : E_INVALIDARG; }
    HRESULT Reserved21() override { return E_FAIL; }
    HRESULT Reserved22() override { return E_FAIL; }
    HRESULT Reserved23() override { return E_FAIL; }
    LONG IsNotLess(IVarnComment* other) override;
    LONG IsDifferent(IVarnComment* other) override;
    HRESULT GetAbsoluteOffset(LONG* offset) override { return offset ? (*offset = mOffset, S_OK) : E_INVALIDARG; }
    HRESULT SetOffset(LONG offset) override { return mOffset = offset, S_OK; }
    HRESULT GetCommandId(DWORD* id) override;
    HRESULT GetCommandInfo(DWORD* id, DWORD* colour, DWORD* reserved) override;
    HRESULT GetAbsolutePosition(std::int64_t* position) override;
    HRESULT ShowPopup(vx::ui::HWND window, vx::ui::Point point, const CommentDrawInfo* info, ICommentPopupWindow** out,
        const vx::ui::Rect* rect) override;
    HRESULT FlashRectangle(
        vx::ui::HWND window, const vx::ui::Rect* from, const vx::ui::Rect* to, DWORD duration) override
    {
        return AnimateShape(window, 0, from, to, duration);
    }
    HRESULT FlashEllipse(vx::ui::HWND window, const vx::ui::Rect* from, const vx::ui::Rect* to, DWORD duration) override
    {
        return AnimateShape(window, 1, from, to, duration);
    }
    HRESULT AnimateShape(
        vx::ui::HWND window, DWORD shape, const vx::ui::Rect* from, const vx::ui::Rect* to, DWORD duration) override;
    HRESULT GetFillColour(WORD selected, DWORD* colour) override;
    HRESULT GetMarkerRectFor(LONG dpi, LONG x, LONG y, LONG* rect) override { return GetMarkerRect(dpi, x, y, rect); }
    HRESULT GetMarkerRect(LONG dpi, LONG x, LONG y, LONG* rect) override;

    // IKELComment (its channel, absolute offset, value and command id are the main part's).
    HRESULT GetDetails(LONG* absoluteOffset, DWORD* value, DWORD* kind, IKELString** text) override;
    HRESULT GetDisplayFlags(DWORD* flags) override { return GetDisplayInfo(flags); }

    // Comments with display flags other than 0 draw their label (the host's own annotations).
    void SetDisplayFlags(DWORD flags) noexcept { mDisplayFlags = flags; }
    const std::wstring& Text() const noexcept { return mText; }

private:
    // The colour and the text of the event `record` from its draw class, when there is one.
    void TakeFromDrawClass(const void* record, IEventDrawPolicy* draw, IUnknown* document);
    // The record number: the record object's, else the one kept.
    std::int32_t RecordNumber() const;

    DWORD mKind;
    DWORD mValue = 0;
    std::int32_t mOffset;
    std::int32_t mRecord;
    DWORD mChannel;
    std::wstring mText;
    DWORD mDisplayFlags = 0;
    // Held with a reference: a host may make a record's object for each request.
    vx::com::Ref<IRecordObject> mRecordObject;
    DWORD mFill = 0xFFFFFF;
};

// The marker rectangle of a comment drawn at (x, y): r = 3 * max(dpi / 96, 1); (x - r, y,
// x + 1 + r, y + 1 + 2r).
void CommentMarkerRect(LONG dpi, LONG x, LONG y, LONG* rect);

// Compares two comments field by field: record, offset, value, kind, channel, text. Negative,
// zero or positive.
int CompareComments(IVarnComment* a, IVarnComment* b);

// The message that asks the host to show a comment. It does not count its comment: the sender
// keeps the comment alive while the message is in use, and neither a clone nor the message's end
// touches the comment's count. The comment is handed out with a reference.
class ShowComment2Msg final : public SimpleUnknownImp2<IMessage, IShowComment2Message, 0> {
public:
    ShowComment2Msg(IVarnComment* comment, DWORD value);

    HRESULT GetId(DWORD* id) override { return id ? (*id = kMessageId, S_OK) : E_POINTER; }
    HRESULT GetFlags(DWORD* flags) override { return flags ? (*flags = 1, S_OK) : E_POINTER; }
    HRESULT Clone(IMessage** out) override;
    HRESULT GetData(IUnknown** out) override;
    HRESULT SetSender(ULONGLONG sender) override { return mSender = sender, S_OK; }
    HRESULT IsSender(ULONGLONG sender, WORD* isSender) override;
    // Slot 5: the message id as its class id.
    HRESULT GetClassId(DWORD* id) override { return id ? (*id = kMessageId, S_OK) : E_POINTER; }
    HRESULT GetComment(IVarnComment** out) override;
    HRESULT GetValue(DWORD* value) override { return value ? (*value = mValue, S_OK) : E_POINTER; }

    static constexpr DWORD kMessageId = IShowComment2Message::kMessageId;

private:
    IVarnComment* mComment; // not counted
    DWORD mValue;
    ULONGLONG mSender = 0;
};

} // namespace vx::hf
