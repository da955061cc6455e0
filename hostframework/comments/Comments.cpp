/*
 * Provides EventDataComment, the comment attached to an event in a recording. It holds a record
 * number, an offset in that record, a channel, a kind, a fill colour and text, and takes fill and
 * text from an IEventDrawPolicy when constructed. Drawing, highlighting and animation go to the
 * CommentDrawing functions, and popups go to ShowCommentPopup. A record object given through
 * SetRecord supplies the live record number, start tick and offset base; without one, the tick and
 * absolute offset cannot be computed. CompareComments orders any comments by what GetInfo and
 * GetKind report, and ShowComment2Msg is a message that carries a comment, a value and a sender.
 */
#include "hostframework/comments/Comments.h"

#include <algorithm>

#include "foundation/String.h"
#include "foundation/base/ExceptionBoundary.h"
#include "foundation/base/MakeRef.h"
#include "hostframework/comments/CommentDrawing.h"
#include "hostframework/comments/CommentPopup.h"
#include "hostframework/interfaces/ChildDocumentInterfaces.h"
#include "hostframework/interfaces/TickPosition.h"
#include "hostframework/services/CafFrameWork.h"

namespace vx::hf {

namespace {

// A record's object is asked of the recording's document for a channel's kind.
constexpr DWORD kRecordObjectKind = 0xC0000000u;
// The type whose index makes the command id of an event's comment.
constexpr GUID kCommentCommandType = vx::com::MakeGuid("{C203FC30-7AAA-11D3-80B9-005004AD3C53}");

// This is a snapshot of one comment's sortable fields, read through its interface so that any
// implementation can be compared.
struct Fields {
    std::int64_t position = 0;
    DWORD channel = 0, value = 0, kind = 0;
    std::wstring text;
};

Fields FieldsOf(IVarnComment* c)
{
    Fields f;
    IKELString* text = nullptr;
    // The return codes are ignored, so a failing call leaves the zero defaults in place.
    c->GetInfo(&f.position, &f.channel, &f.value, &text);
    c->GetKind(&f.kind);
    KEL::String s;
    s.AssignRep(text);
    f.text = s.ToWString();
    return f;
}

} // namespace

// Worked example: at dpi 96 the scale is 1 and r is 3, so x 100, y 50 gives {97,50,104,57}, a 7 by
// 7 square hanging below y. At dpi 192 it gives {94,50,107,63}. Right and bottom are exclusive, as
// HitTest tests them.
void CommentMarkerRect(LONG dpi, LONG x, LONG y, LONG* rect)
{
    const LONG r = 3 * std::max<LONG>(dpi / 96, 1);
    rect[0] = x - r;
    rect[1] = y;
    rect[2] = x + 1 + r;
    rect[3] = y + 1 + 2 * r;
}

int CompareComments(IVarnComment* a, IVarnComment* b)
{
    const Fields x = FieldsOf(a), y = FieldsOf(b);
    // Record (low half), then offset (high half), value, kind, channel and text.
    const auto record = [](std::int64_t p) { return std::int32_t(p & 0xFFFFFFFF); };
    // Example: position 0x0000000500000002 is record 2 at offset 5, matching how GetInfo packs it.
    const auto offset = [](std::int64_t p) { return std::int32_t(p >> 32); };
    if (record(x.position) != record(y.position))
        return record(x.position) < record(y.position) ? -1 : 1;
    if (offset(x.position) != offset(y.position))
        return offset(x.position) < offset(y.position) ? -1 : 1;
    if (x.value != y.value)
        return x.value < y.value ? -1 : 1;
    if (x.kind != y.kind)
        return x.kind < y.kind ? -1 : 1;
    if (x.channel != y.channel)
        return x.channel < y.channel ? -1 : 1;
    // Texts compare by character value, and equal texts give 0.
    return x.text.compare(y.text) < 0 ? -1 : x.text == y.text ? 0 : 1;
}

EventDataComment::EventDataComment(std::int32_t recordNumber, std::int32_t offset, DWORD channel, const void* record,
    DWORD kind, IEventDrawPolicy* draw, IUnknown* document)
    : mKind(kind)
    , mOffset(offset)
    , mRecord(recordNumber)
    , mChannel(channel)
{
    TakeFromDrawClass(record, draw, document);
}

EventDataComment::EventDataComment(
    IUnknown* document, const void* record, DWORD channel, std::int64_t position, DWORD kind, IEventDrawPolicy* draw)
    : mKind(kind)
    , mOffset(TickOffset(position))
    , mRecord(TickRecord(position))
    , mChannel(channel)
{
    // The document tells the record and the offset of the event's position; one that cannot
    // leaves the position's own halves.
    if (const auto recording = vx::com::Query<IDataChildHost>(document)) {
        LONG number = 0, within = 0;
        // Only S_OK replaces the halves; S_FALSE or an error keeps those taken from the position.
        if (recording->GetRecordAndOffset(position, &number, &within) == S_OK) {
            mRecord = number;
            mOffset = within;
        }
    }
    TakeFromDrawClass(record, draw, document);
}

void EventDataComment::TakeFromDrawClass(const void* record, IEventDrawPolicy* draw, IUnknown* document)
{
    // A kind without a draw class gives a plain comment, never a call through nothing.
    if (mKind == 0 || !draw || !record)
        return;
    DWORD colour = 0xFFFFFF;
    // The fill changes only when the draw class answers S_OK.
    if (draw->GetColour(0, record, &colour) == S_OK)
        mFill = colour;
    // The record object of the event's record, from the recording's document.
    vx::com::Ref<IUnknown> recordObject;
    // This record object is local and used only for GetText; it is not stored as mRecordObject.
    if (const auto recording = vx::com::Query<IDataChildHost>(document))
        recording->GetRecordObject(kRecordObjectKind, mRecord, recordObject.Put());
    BSTR text = nullptr;
    // The text is kept only if the call succeeds and returns a string. SysFreeString accepts null,
    // so the string is freed on every path.
    if (SUCCEEDED(draw->GetText(0, document, mRecord, record, recordObject.Get(), &text)) && text)
        mText = text;
    SysFreeString(text);
}

HRESULT EventDataComment::QueryInterface(REFIID iid, void** out)
{
    // The host's event comment id is answered with the IVarnComment pointer and a new reference;
    // other ids go to the base class.
    if (out && iid == kHostEventCommentIid) {
        *out = static_cast<IVarnComment*>(this);
        AddRef();
        return S_OK;
    }
    return SimpleUnknownImp2::QueryInterface(iid, out);
}

std::int32_t EventDataComment::RecordNumber() const
{
    LONG number = 0;
    // A live record object wins over the stored number.
    if (mRecordObject && mRecordObject->GetRecordNumber(&number) == S_OK)
        return number;
    return mRecord;
}

HRESULT EventDataComment::SetRecord(IUnknown* record)
{
    if (!record) {
        // Detaching first stores the number the old record object reports, so the comment keeps
        // naming the same record.
        mRecord = RecordNumber();
        mRecordObject = {};
        return S_OK;
    }
    // The host's record objects are called by place.
    mRecordObject = vx::com::Ref<IRecordObject>(reinterpret_cast<IRecordObject*>(record));
    return S_OK;
}

HRESULT EventDataComment::GetRecord(IUnknown** record)
{
    if (!record)
        return E_INVALIDARG;
    *record = vx::com::Ref<IUnknown>(mRecordObject.Get()).Detach();
    // The result is S_FALSE with null when no record object is set.
    return *record ? S_OK : S_FALSE;
}

HRESULT EventDataComment::GetAbsoluteTick(std::int64_t* tick)
{
    if (!tick)
        return E_INVALIDARG;
    std::int64_t start = 0;
    // Without a record object, or if the start tick is unavailable, the result is E_FAIL and *tick
    // is left as it was. Example: start 1000 and offset 25 give 1025.
    if (!mRecordObject || mRecordObject->GetStartTick(&start) != S_OK)
        return E_FAIL;
    *tick = start + mOffset;
    return S_OK;
}

HRESULT EventDataComment::GetCommandId(DWORD* id)
{
    if (!id)
        return E_INVALIDARG;
    *id = DWORD(HostTypeIndex(kCommentCommandType)) << 16 | 18;
    return S_OK;
}

HRESULT EventDataComment::GetCommandInfo(DWORD* id, DWORD* colour, DWORD* reserved)
{
    // Each out pointer is optional, and the call returns S_OK even when all of them are null.
    if (id)
        GetCommandId(id);
    if (colour)
        *colour = mFill;
    if (reserved)
        *reserved = 0;
    return S_OK;
}

HRESULT EventDataComment::GetDetails(LONG* absoluteOffset, DWORD* value, DWORD* kind, IKELString** text)
{
    if (absoluteOffset) {
        LONG base = 0;
        *absoluteOffset = mRecordObject && mRecordObject->GetOffsetBase(&base) == S_OK ? mOffset + base : -1;
    }
    if (value)
        *value = mValue;
    if (kind)
        *kind = mKind;
    if (text)
        *text = KEL::String(mText.c_str()).CopyRep();
    return S_OK;
}

HRESULT EventDataComment::ShowPopup(vx::ui::HWND window, vx::ui::Point, const CommentDrawInfo* info,
    ICommentPopupWindow** out, const vx::ui::Rect* rect)
{
    if (!out || !rect)
        return E_INVALIDARG;
    *out = nullptr;
    // A null info or time text gives an empty label.
    return ShowCommentPopup(this, window, *rect, info && info->timeText ? info->timeText : L"", out);
}

HRESULT EventDataComment::ShowPopupAt(
    vx::ui::HWND window, vx::ui::Point point, const CommentDrawInfo* info, ICommentPopupWindow** out)
{
    LONG r[4];
    // The marker is always sized at 96 dpi, a 7 by 7 square below the point, so the popup sits
    // above the point or 7 pixels below its top.
    CommentMarkerRect(96, point.x, point.y, r);
    const vx::ui::Rect marker { r[0], r[1], r[2], r[3] };
    return ShowPopup(window, point, info, out, &marker);
}

HRESULT EventDataComment::GetInfo(std::int64_t* position, DWORD* channel, DWORD* value, IKELString** text)
{
    if (position)
        *position = std::int64_t(std::uint32_t(RecordNumber())) | (std::int64_t(mOffset) << 32);
    if (channel)
        *channel = mChannel;
    if (value)
        *value = mValue;
    if (text)
        *text = KEL::String(mText.c_str()).CopyRep();
    return S_OK;
}

HRESULT EventDataComment::GetAbsolutePosition(std::int64_t* position)
{
    if (!position)
        return E_INVALIDARG;
    *position = std::int64_t(std::uint32_t(mOffset)) | (std::int64_t(mRecord) << 32);
    return S_OK;
}

HRESULT EventDataComment::GetFillColour(WORD selected, DWORD* colour)
{
    if (!colour)
        return E_INVALIDARG;
    *colour = selected ? 0 : mFill;
    return S_OK;
}

HRESULT EventDataComment::GetMarkerRect(LONG dpi, LONG x, LONG y, LONG* rect)
{
    if (!rect)
        return E_INVALIDARG;
    CommentMarkerRect(dpi, x, y, rect);
    return S_OK;
}

LONG EventDataComment::IsNotLess(IVarnComment* other)
{
    // A null other counts as smaller, so the answer is 1.
    if (!other)
        return 1;
    return CompareComments(this, other) >= 0 ? 1 : 0;
}

LONG EventDataComment::IsDifferent(IVarnComment* other)
{
    // The same object is equal to itself without reading any fields.
    if (other == this)
        return 0;
    if (!other)
        return 1;
    return CompareComments(this, other) != 0 ? 1 : 0;
}

HRESULT EventDataComment::SetText(const wchar_t* text)
{
    // A null text clears the comment's text.
    mText = text ? text : L"";
    return S_OK;
}

HRESULT EventDataComment::Draw(vx::ui::DC* dc, vx::ui::DC* target, const CommentDrawInfo* info)
{
    if (!dc || !info)
        return E_INVALIDARG;
    return Guarded("event comment: draw", [&] {
        // Label, line and marker are each drawn or skipped according to info's flags.
        DrawEventComment(this, *dc, target, *info);
        return S_OK;
    });
}

HRESULT EventDataComment::HitTest(vx::ui::DC* dc, vx::ui::Point at, vx::ui::Point point, DWORD* code)
{
    if (!dc || !code)
        return E_INVALIDARG;
    LONG r[4];
    // The dpi comes from the context's LOGPIXELSY. Example: at 96 dpi with at {100,50}, point
    // {103,56} is inside and {104,56} is not.
    CommentMarkerRect(dc->GetDeviceCaps(vx::ui::LOGPIXELSY), at.x, at.y, r);
    const bool inside = point.x >= r[0] && point.x < r[2] && point.y >= r[1] && point.y < r[3];
    *code = inside ? 4 : 0;
    return inside ? S_OK : S_FALSE;
}

HRESULT EventDataComment::Highlight(vx::ui::HWND window, vx::ui::Point point, DWORD duration)
{
    return Guarded("event comment: highlight", [&] {
        // The marker's rectangle, widened by 50 pixels on each side, shrinks onto the marker in
        // ten frames.
        HighlightComment(this, window, point, int(duration));
        return S_OK;
    });
}

HRESULT EventDataComment::AnimateShape(
    vx::ui::HWND window, DWORD shape, const vx::ui::Rect* from, const vx::ui::Rect* to, DWORD duration)
{
    if (!from || !to)
        return E_INVALIDARG;
    return Guarded("event comment: animate", [&] {
        AnimateCommentShape(window, int(shape), *from, *to, int(duration));
        return S_OK;
    });
}

ShowComment2Msg::ShowComment2Msg(IVarnComment* comment, DWORD value)
    : mComment(comment)
    , mValue(value)
{
}

HRESULT ShowComment2Msg::Clone(IMessage** out)
{
    if (!out)
        return E_POINTER;
    auto copy = vx::com::MakeRef<ShowComment2Msg>(mComment, mValue);
    // The sender is copied so that IsSender answers the same on the clone.
    copy->mSender = mSender;
    *out = copy.Detach();
    return S_OK;
}

// The message carries no data object.
HRESULT ShowComment2Msg::GetData(IUnknown** out)
{
    if (out)
        *out = nullptr;
    return E_NOTIMPL;
}

HRESULT ShowComment2Msg::IsSender(ULONGLONG sender, WORD* isSender)
{
    if (!isSender)
        return E_POINTER;
    *isSender = sender == mSender ? 0xFFFF : 0;
    return S_OK;
}

HRESULT ShowComment2Msg::GetComment(IVarnComment** out)
{
    // The call returns S_OK even for a null out. The caller gets its own reference when a comment
    // is held.
    if (out) {
        *out = mComment;
        if (mComment)
            mComment->AddRef();
    }
    return S_OK;
}

} // namespace vx::hf
