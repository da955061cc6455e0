#pragma once
// The recording as the analysis engine reads it, and its reading through the host document's
// interfaces: the event enumeration of a channel (the host document's), the records' timing and
// the record being sampled. The document's analyses read the host document; a data-pad cell's
// analysis reads the data access the host gave it.
#include <cstdint>

#include "hostframework/interfaces/AnalysisHostInterfaces.h"
#include "hostframework/interfaces/HostEventInterfaces.h"

namespace HRV {

// The recording as the analysis reads it.
class IEngineRecording {
public:
    virtual std::int32_t RecordCount() = 0;
    virtual bool GetRecordInfo(std::int32_t record, RecordInfo& info) = 0;
    // Opens the event enumeration of the channel in a record from start up to end; null when the
    // host refuses. The caller releases it.
    virtual IEnumEventEx* OpenEvents(
        const ChannelRef& channel, std::int32_t record, std::int32_t start, std::int32_t end)
        = 0;
    // The record being sampled.
    virtual std::int32_t SampledRecord() = 0;
    // The timing of the record being sampled, as far as it has come.
    virtual bool GetSampledRecordInfo(std::int32_t record, RecordInfo& info) { return GetRecordInfo(record, info); }

protected:
    ~IEngineRecording() = default;
};

// The enumeration kind of an event channel: 0x80000004 when the low byte of the reference's
// kind word is 4, else 0xC0000000.
DWORD EventEnumerationKind(const ChannelRef& channel);

// The events of a channel from a position up to an end offset of its record, through the host
// document's event operation; null when the host gives none. The caller releases them.
IEnumEventEx* OpenHostEvents(
    IDisplaySettings* document, const ChannelRef& channel, std::int32_t record, std::int32_t start, std::int32_t end);

// The recording of a host document or data access: its events (IDisplaySettings) and its
// records' timing (IRecordInformation). An object that answers neither reads as an empty
// recording. The source is not held: it must outlive the recording.
class HostRecording final : public IEngineRecording {
public:
    explicit HostRecording(IUnknown* source);
    HostRecording(const HostRecording&) = delete;
    HostRecording& operator=(const HostRecording&) = delete;
    ~HostRecording() = default;

    // True when the source answers both interfaces.
    bool IsComplete() const { return mEvents && mRecords; }

    std::int32_t RecordCount() override;
    bool GetRecordInfo(std::int32_t record, RecordInfo& info) override;
    IEnumEventEx* OpenEvents(
        const ChannelRef& channel, std::int32_t record, std::int32_t start, std::int32_t end) override;
    // The host document's last record (its count 0x80000000), which is the one being sampled.
    std::int32_t SampledRecord() override;
    // The host document's record information of the record.
    bool GetSampledRecordInfo(std::int32_t record, RecordInfo& info) override;

private:
    IDisplaySettings* mEvents; // not held
    IRecordInformation* mRecords; // not held
};

} // namespace HRV
