#pragma once
// The host document as the analysis engine, the beat marks and the event walk read a recording:
// the event enumeration of a channel from a position, the timing of its records, and the host's
// comments on a channel.
#include <cstdint>

#include "com/Unknown.h"
#include "hostframework/interfaces/CalcInterfaces.h"
#include "hostframework/interfaces/CommentInterfaces.h"

// The host document, at the places of its table that the event readers call. The other
// operations of the host document are not called through this declaration; they answer E_NOTIMPL
// here.
struct IHostDocumentEvents : IUnknown {
    static constexpr IID kIid = vx::com::MakeGuid("{8C9C3423-CD9C-11D1-B2EA-00600894D72A}");
    virtual HRESULT Reserved3() { return E_NOTIMPL; }
    virtual HRESULT Reserved4() { return E_NOTIMPL; }
    virtual HRESULT Reserved5() { return E_NOTIMPL; }
    virtual HRESULT Reserved6() { return E_NOTIMPL; }
    virtual HRESULT Reserved7() { return E_NOTIMPL; }
    virtual HRESULT Reserved8() { return E_NOTIMPL; }
    virtual HRESULT Reserved9() { return E_NOTIMPL; }
    virtual HRESULT Reserved10() { return E_NOTIMPL; }
    virtual HRESULT Reserved11() { return E_NOTIMPL; }
    virtual HRESULT Reserved12() { return E_NOTIMPL; }
    virtual HRESULT Reserved13() { return E_NOTIMPL; }
    virtual HRESULT Reserved14() { return E_NOTIMPL; }
    virtual HRESULT Reserved15() { return E_NOTIMPL; }
    virtual HRESULT Reserved16() { return E_NOTIMPL; }
    virtual HRESULT Reserved17() { return E_NOTIMPL; }
    virtual HRESULT Reserved18() { return E_NOTIMPL; }
    virtual HRESULT Reserved19() { return E_NOTIMPL; }
    virtual HRESULT Reserved20() { return E_NOTIMPL; }
    virtual HRESULT Reserved21() { return E_NOTIMPL; }
    virtual HRESULT Reserved22() { return E_NOTIMPL; }
    virtual HRESULT Reserved23() { return E_NOTIMPL; }
    virtual HRESULT Reserved24() { return E_NOTIMPL; }
    virtual HRESULT Reserved25() { return E_NOTIMPL; }
    virtual HRESULT Reserved26() { return E_NOTIMPL; }
    virtual HRESULT Reserved27() { return E_NOTIMPL; }
    virtual HRESULT Reserved28() { return E_NOTIMPL; }
    virtual HRESULT Reserved29() { return E_NOTIMPL; }
    virtual HRESULT Reserved30() { return E_NOTIMPL; }
    // The events of a channel: `kind` 0x80000004 for an event channel (kind word's low byte 4),
    // else 0xC0000000; `flags` 0x40000000; from `position` (record in the high half, offset in
    // the low half) up to the offset `end` of that record. *out (with a reference) answers
    // IEnumEventEx; S_FALSE or a failure with null when the host has no such events.
    virtual HRESULT GetEvents(
        DWORD kind, ULONG channel, DWORD flags, std::int64_t position, LONG end, DWORD reserved, IUnknown** out)
        = 0;

protected:
    ~IHostDocumentEvents() = default;
};

namespace vx::hf {
// The host's information of one record, 48 bytes. A position p of the record lies at the time
// startTime - timeOffset + (p - baseOffset) * interval, in seconds.
struct RecordInformation {
    double interval = 0.0; // the sample interval, seconds
    double startTime = 0.0; // seconds
    std::int64_t length = 0; // samples in the record
    double timeOffset = 0.0; // seconds
    double reserved = 0.0;
    std::int32_t baseOffset = 0; // samples
    std::int32_t reserved2 = 0;
};
static_assert(sizeof(RecordInformation) == 48);
} // namespace vx::hf

// The timing of a host document's records, asked of the object an analysis reads (the host
// document or a data access).
struct IRecordInformation : IUnknown {
    static constexpr IID kIid = vx::com::MakeGuid("{6E0B9D41-27C3-4A85-B1F6-3D8E52A07C19}");
    virtual HRESULT GetRecordCount(LONG* count) = 0;
    // E_INVALIDARG for a record that is not there.
    virtual HRESULT GetRecordInfo(LONG record, vx::hf::RecordInformation* info) = 0;
    // The record being sampled; the last record when the host is not sampling.
    virtual HRESULT GetSampledRecord(LONG* record) = 0;

protected:
    ~IRecordInformation() = default;
};

// The host's comments on the channels of a host document.
struct IChannelCommentSource : IUnknown {
    static constexpr IID kIid = vx::com::MakeGuid("{A83F6C12-9D57-4E0B-8C24-71B5E9F0D36A}");
    // The comments on a channel of a record, forwards (`forwards` non-zero) from `start` on or
    // backwards from it down, in that order. S_FALSE with null when there are none.
    virtual HRESULT OpenComments(ULONG channel, LONG record, LONG start, LONG forwards, IEnumHostComments** out) = 0;

protected:
    ~IChannelCommentSource() = default;
};
