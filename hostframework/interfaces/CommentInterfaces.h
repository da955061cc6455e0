#pragma once
// Comments: small objects the host draws at a point of a recording (a disc on the trace, a label)
// and shows in a popup when clicked; the host's own comments on a channel; and the message by
// which a document asks the host to show one.
#include <cstdint>

#include "com/Unknown.h"
#include "foundation/IKELString.h"
#include "hostframework/interfaces/ReservedSlots.h"
#include "ui/Geometry.h"
#include "ui/Messages.h"

namespace vx::ui {
class DC;
}

// Where and how a comment is drawn: its point on the trace, the bottom of the line down from it
// (or the alternative bottom, with kUseAlternativeBottom and a value of at least 1) and flags.
struct CommentDrawInfo {
    static constexpr DWORD kLabel = 0x00080000; // the text beside the line
    static constexpr DWORD kLine = 0x00100000; // the dotted line down to the bottom
    static constexpr DWORD kLineToo = 0x00800000; // as kLine
    static constexpr DWORD kSelected = 0x01000000; // the disc black
    static constexpr DWORD kUseAlternativeBottom = 0x02000000;
    vx::ui::Point point;
    LONG bottom = 0;
    LONG alternativeBottom = 0;
    DWORD flags = 0;
    // The time a popup's label shows for the comment's place ("t = " and this), given by the host,
    // which keeps the recording's clock; null for none.
    const wchar_t* timeText = nullptr;
};

struct ICommentPopupWindow;

// A record of the host's recording as a comment may belong to it. The host's record objects have
// no interface id of their own: a comment calls them by place.
struct IRecordObject : IUnknown {
    VX_RESERVED_SLOTS(3, 4);
    // 5: the record's position: the first half 0 (its start), the record number in the high half.
    virtual HRESULT GetRecordPosition(std::int64_t* position) = 0;
    // 6: what is added to an offset within the record to give an absolute offset.
    virtual HRESULT GetOffsetBase(LONG* base) = 0;
    VX_RESERVED_SLOTS(7, 10);
    // 11
    virtual HRESULT GetRecordNumber(LONG* record) = 0;
    VX_RESERVED_SLOTS(12, 12);
    // 13: the tick at which the record starts.
    virtual HRESULT GetStartTick(std::int64_t* tick) = 0;

protected:
    ~IRecordObject() = default;
};

// A comment's operations, each at its slot of the comment's table (IUnknown's three are 0 to 2).
// The record object a comment may belong to is the host's, answered by the recording's document
// for a record (IDataChildHost::GetRecordObject); a comment holds it without a reference.
struct IVarnComment : IUnknown {
    static constexpr IID kIid = vx::com::MakeGuid("{2CA4E021-3F50-11D1-9980-00C0DF492697}");
    // 3: record number in the low half of *position, offset in the high half; each out may be
    // null. *text gets a reference.
    virtual HRESULT GetInfo(std::int64_t* position, DWORD* channel, DWORD* value, IKELString** text) = 0;
    // 4: {offset, record number} into pair[0] and pair[1].
    virtual HRESULT GetPosition(LONG* pair) = 0;
    // 5: the offset within its record.
    virtual HRESULT GetOffset(LONG* offset) = 0;
    // 6: the class key of the event's draw class.
    virtual HRESULT GetKind(DWORD* kind) = 0;
    // 7
    virtual HRESULT GetChannel(DWORD* channel) = 0;
    // 8: draws the comment on `dc`: its label, its dotted line and its disc. `target` is the
    // context of the window itself (the same as `dc` when drawing straight on the window).
    virtual HRESULT Draw(vx::ui::DC* dc, vx::ui::DC* target, const CommentDrawInfo* info) = 0;
    // 9: S_OK and *code 4 when `point` lies in the marker of the comment drawn at `at` on `dc`;
    // S_FALSE and 0 otherwise.
    virtual HRESULT HitTest(vx::ui::DC* dc, vx::ui::Point at, vx::ui::Point point, DWORD* code) = 0;
    // 10: opens the popup on the marker drawn at `point` (client coordinates of `window`), as
    // ShowPopup does for that marker's rectangle.
    virtual HRESULT ShowPopupAt(
        vx::ui::HWND window, vx::ui::Point point, const CommentDrawInfo* info, ICommentPopupWindow** out)
        = 0;
    // 11: flashes the marker drawn at `point` (client coordinates of `window`) for `duration` ms.
    virtual HRESULT Highlight(vx::ui::HWND window, vx::ui::Point point, DWORD duration) = 0;
    // 12, 13: a 32-bit value kept with the comment (0 at first).
    virtual HRESULT GetValue(DWORD* value) = 0;
    virtual HRESULT SetValue(DWORD value) = 0;
    // 14: stores the channel (the second argument).
    virtual HRESULT SetChannel(DWORD reserved, DWORD channel) = 0;
    // 15: record number in the low half, offset in the high half.
    virtual HRESULT GetRecordPosition(std::uint64_t* position) = 0;
    // 16: the record object the comment belongs to (held without a reference); null detaches it,
    // keeping its record number.
    virtual HRESULT SetRecord(IUnknown* record) = 0;
    // 17: the record object with a reference; S_FALSE and null when there is none.
    virtual HRESULT GetRecord(IUnknown** record) = 0;
    // 18: the offset plus the record's start tick.
    virtual HRESULT GetAbsoluteTick(std::int64_t* tick) = 0;
    // 19
    virtual HRESULT SetText(const wchar_t* text) = 0;
    // 20: display flags: 0x00080000 keeps the comment from opening a popup.
    virtual HRESULT GetDisplayInfo(DWORD* flags) = 0;
    VX_RESERVED_SLOTS(21, 23);
    // 24: 1 when this comment is not less than the other (record, offset, value, kind, channel,
    // texts).
    virtual LONG IsNotLess(IVarnComment* other) = 0;
    // 25: 1 when any of those fields differs; 0 for the same object.
    virtual LONG IsDifferent(IVarnComment* other) = 0;
    // 26: the comment's sample offset.
    virtual HRESULT GetAbsoluteOffset(LONG* offset) = 0;
    // 27
    virtual HRESULT SetOffset(LONG offset) = 0;
    // 28: the host command id of the comment's kind of event.
    virtual HRESULT GetCommandId(DWORD* id) = 0;
    // 29: that id, the fill colour and 0.
    virtual HRESULT GetCommandInfo(DWORD* id, DWORD* colour, DWORD* reserved) = 0;
    // 30: {offset, record} packed: offset in the low half, record in the high half.
    virtual HRESULT GetAbsolutePosition(std::int64_t* position) = 0;
    // 31: opens the comment's popup for its marker rectangle `rect` (client coordinates of
    // `window`): anchored on the middle of its top edge, falling back below it by its height.
    // S_FALSE and no popup for a comment that opens none; *out gets the popup with a reference.
    // The time label is the draw info's time text.
    virtual HRESULT ShowPopup(vx::ui::HWND window, vx::ui::Point point, const CommentDrawInfo* info,
        ICommentPopupWindow** out, const vx::ui::Rect* rect)
        = 0;
    // 32, 33: AnimateShape with a rectangle (0) or an ellipse (1).
    virtual HRESULT FlashRectangle(
        vx::ui::HWND window, const vx::ui::Rect* from, const vx::ui::Rect* to, DWORD duration)
        = 0;
    virtual HRESULT FlashEllipse(vx::ui::HWND window, const vx::ui::Rect* from, const vx::ui::Rect* to, DWORD duration)
        = 0;
    // 34: draws a shape (0 rectangle, 1 ellipse) moving from one rectangle onto another (client
    // coordinates of `window`) in ten steps within `duration` ms, leaving nothing behind.
    virtual HRESULT AnimateShape(
        vx::ui::HWND window, DWORD shape, const vx::ui::Rect* from, const vx::ui::Rect* to, DWORD duration)
        = 0;
    // 35: the disc's fill colour (0x00BBGGRR); black when selected.
    virtual HRESULT GetFillColour(WORD selected, DWORD* colour) = 0;
    // 36: as 37.
    virtual HRESULT GetMarkerRectFor(LONG dpi, LONG x, LONG y, LONG* rect) = 0;
    // 37: the marker rectangle of the comment drawn at (x, y) at `dpi` dots per inch: left, top,
    // right, bottom.
    virtual HRESULT GetMarkerRect(LONG dpi, LONG x, LONG y, LONG* rect) = 0;

protected:
    ~IVarnComment() = default;
};

// The comment's second table: what a host reads of a comment in one go.
struct IKELComment : IUnknown {
    static constexpr IID kIid = vx::com::MakeGuid("{C58850BE-1FB1-4E11-B39E-8B1B3A36C58B}");
    // 3: the absolute offset (-1 without a record position), the value, the kind and the text
    // (with a reference); each out may be null.
    virtual HRESULT GetDetails(LONG* absoluteOffset, DWORD* value, DWORD* kind, IKELString** text) = 0;
    // 4
    virtual HRESULT GetChannel(DWORD* channel) = 0;
    // 5: as the comment's slot 26.
    virtual HRESULT GetAbsoluteOffset(LONG* offset) = 0;
    // 6: as the comment's slot 12.
    virtual HRESULT GetValue(DWORD* value) = 0;
    // 7: as the comment's slot 28.
    virtual HRESULT GetCommandId(DWORD* id) = 0;
    // 8: the display flags.
    virtual HRESULT GetDisplayFlags(DWORD* flags) = 0;

protected:
    ~IKELComment() = default;
};

// Told when a host comment changed (its text, its place): `comment` answers IVarnComment, and as a
// host event comment {710456DC-001C-4750-9311-DAFBDCBE4A80}.
struct ICommentsObserver : IUnknown {
    static constexpr IID kIid = vx::com::MakeGuid("{3F1B7C52-9D4E-4A86-B2C1-6E0D8F5A7B13}");
    static constexpr IID kHostEventCommentIid = vx::com::MakeGuid("{710456DC-001C-4750-9311-DAFBDCBE4A80}");
    virtual HRESULT CommentChanged(IUnknown* comment) = 0;

protected:
    ~ICommentsObserver() = default;
};

// The host's comments on one channel of one record, handed out in the walk's order. The host
// document answers it too, and opens a source over one channel's comments (slot 4); an event walk
// asks that source for its comments one at a time (slot 3).
struct IEnumHostComments : IUnknown {
    static constexpr IID kIid = vx::com::MakeGuid("{7C1D3A40-5E2B-4F8C-9A61-0B4E2D7F3C95}");
    // 3: the next comment up to `limit` (forwards: positions up to it; backwards: down to it),
    // at most `count` (a walk asks for 1): S_OK, *found 1 and *out held for the caller; S_FALSE,
    // *found 0 and null when there is none (always so from the document itself).
    virtual HRESULT Next(ULONG count, LONG limit, IVarnComment** out, ULONG* found) = 0;
    // 4: a source over the comments on `channel` of `record`, forwards (`forwards` non-zero) from
    // `start` on or backwards from it down: S_OK with the source held for the caller, S_FALSE
    // with null when there are none; E_NOTIMPL from a source itself.
    virtual HRESULT Open(ULONG channel, LONG record, LONG start, LONG forwards, IEnumHostComments** out) = 0;

protected:
    ~IEnumHostComments() = default;
};

// The host message that asks the host to show a comment (id 0x800C005A).
struct IShowComment2Message : IUnknown {
    static constexpr IID kIid = vx::com::MakeGuid("{FB92FE2E-0523-4B26-9EAF-F18F3B304B40}");
    static constexpr DWORD kMessageId = 0x800C005Au;
    // The comment, with a reference (S_OK also for a null out argument).
    virtual HRESULT GetComment(IVarnComment** out) = 0;
    virtual HRESULT GetValue(DWORD* value) = 0;

protected:
    ~IShowComment2Message() = default;
};

// The popup a comment opens when its marker is clicked. The host holds it through this interface
// only, also for its window.
struct ICommentPopupWindow : IUnknown {
    static constexpr IID kIid = vx::com::MakeGuid("{3F6A1C20-8B4D-4E57-A2C9-5D18E7B04A63}");
    // 3: the comment, with a reference; E_INVALIDARG for a null argument.
    virtual HRESULT GetComment(IVarnComment** out) = 0;
    // 4: paints the whole popup again at once.
    virtual HRESULT Refresh() = 0;
    // 5: the popup's window: S_OK with its handle; S_FALSE and null when the window could not be
    // made or is gone; E_INVALIDARG for a null argument.
    virtual HRESULT GetWindow(vx::ui::HWND* out) = 0;

protected:
    ~ICommentPopupWindow() = default;
};
