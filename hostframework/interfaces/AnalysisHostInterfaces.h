#pragma once
// What an analysis document asks of the host document it belongs to, and what the host asks of
// the document's settings: positions and channel references and the recording document that
// hands out the host's services (ChildSiteInterfaces.h and ChildDocumentInterfaces.h).
//
// The host and the extension are built apart and meet only here: every method takes plain values,
// wide C strings and BSTRs, never a library type. The host implements the services and lends
// them for the life of its document; the extension implements the settings editor.
#include <compare>
#include <cstdint>

#include "com/Bstr.h"
#include "com/Persist.h"
#include "com/Unknown.h"
#include "hostframework/interfaces/CalcEnumInterfaces.h"
#include "hostframework/interfaces/ChildSiteInterfaces.h"
#include "hostframework/interfaces/CommentInterfaces.h"
#include "hostframework/interfaces/DataChild.h"
#include "hostframework/interfaces/RecordingInterfaces.h"
#include "hostframework/interfaces/ReservedSlots.h"

struct IKELString;
struct IMessage;

namespace HRV {

// The document class of the HRV document; its persisted settings and data report it as their
// class, and the host opens the document through it.
inline constexpr GUID GUID_HRVDocumentObj = vx::com::MakeGuid("{EA881A0C-B5E6-42DD-9B2E-4714888D1B5B}");

} // namespace HRV

// A place in a recording: a sample offset within a record and the record index. Record
// 0x7FFFFFFF means "not set"; in an end position offset 0x7FFFFFFF is the end of the record and
// record 0x7FFFFFFE the last record.
constexpr std::int32_t kPositionNotSet = 0x7FFFFFFF;
constexpr std::int32_t kLastRecord = 0x7FFFFFFE;

struct Position {
    std::int32_t mOffset = kPositionNotSet;
    std::int32_t mRecord = kPositionNotSet;

    bool IsSet() const noexcept { return mRecord != kPositionNotSet; }
    friend bool operator==(const Position&, const Position&) = default;
    // Ordered by record, then offset.
    friend std::strong_ordering operator<=>(const Position& a, const Position& b) noexcept
    {
        if (auto c = a.mRecord <=> b.mRecord; c != 0)
            return c;
        return a.mOffset <=> b.mOffset;
    }
};

inline constexpr Position kUnsetPosition {};

// A host channel: {channel number, kind}; {0x80000000, 0xC0000000} is no channel.
struct ChannelRef {
    std::uint32_t mChannel = 0x80000000u;
    std::uint32_t mKind = 0xC0000000u;
    bool IsSet() const { return !(mChannel == 0x80000000u && mKind == 0xC0000000u); }
    bool operator==(const ChannelRef&) const = default;
};

// The values of the host's record information that the analysis reads.
struct RecordInfo {
    double mInterval = 0.0; // sample interval dt, seconds
    double mStartTime = 0.0; // seconds
    double mTimeOffset = 0.0; // seconds
    std::int32_t mBase = 0; // base offset, samples
    std::int64_t mLength = 0; // samples in the record
};

// The time of a sample position of a record: start - offset + (position - base) * dt, seconds.
// The base offset is subtracted once: the sample at the base offset is the one at the record's
// start time (less the time offset), as the host times its samples.
inline double TimeOfPosition(const RecordInfo& info, std::int32_t position)
{
    return info.mStartTime - info.mTimeOffset
        + (static_cast<double>(position) - static_cast<double>(info.mBase)) * info.mInterval;
}

// The recording document of the host document that an HRV document is a child of. The host's
// services the document calls (child site, selection, busy state, data store, online registry)
// are asked of it by QueryInterface.
struct IRecordingDocument : IUnknown {
    static constexpr IID kIid = vx::com::MakeGuid("{864B2DE1-3F7F-11D1-9981-00C0DF492697}");
    virtual HRESULT Reserved3() { return E_NOTIMPL; }
    // The host's current time display mode.
    virtual HRESULT GetTimeDisplayMode(DWORD* mode) = 0;
    // The time of a position (record in the high half, sample offset in the low half) as the host
    // writes it in a time display mode; `flags` are the caller's time flags. *out gets a reference.
    virtual HRESULT PositionToText(std::int64_t position, DWORD flags, DWORD mode, IKELString** out) = 0;
    VX_RESERVED_SLOTS(6, 20);
    // 21: the object that keeps the document's settings (asked for IDisplaySettings, the settings
    // registrar of the document's plots), with a reference.
    virtual HRESULT GetSettingsObject(IUnknown** out)
    {
        if (out)
            *out = nullptr;
        return E_NOTIMPL;
    }
    VX_RESERVED_SLOTS(22, 49);
    // Positive when the recording can be sampled (the host has hardware to sample it), 0 or
    // negative otherwise.
    virtual LONG CanSample() = 0;
    // QueryInterface also reaches IDocumentWindowName, the name of the document's window.

protected:
    ~IRecordingDocument() = default;
};

// The extension names these by its own namespace.
namespace HRV {
using ::ChannelRef;
using ::IRecordingDocument;
using ::ISettingsEditor;
using ::kLastRecord;
using ::kPositionNotSet;
using ::kUnsetPosition;
using ::Position;
using ::RecordInfo;
using ::TimeOfPosition;
} // namespace HRV
