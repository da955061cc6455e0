#pragma once
// The host document as the analysis engine, the beat marks and the event walk read a recording:
// the event enumeration of a channel from a position (the host document's own table,
// IDisplaySettings), the timing of its records, and the host's comments on a channel.
#include <cstdint>

#include "com/Unknown.h"
#include "hostframework/interfaces/CalcInterfaces.h"
#include "hostframework/interfaces/CommentInterfaces.h"
#include "hostframework/interfaces/TraceDrawInterfaces.h"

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
