/*
 * Reads a recording through the host document's interfaces. HostRecording queries its source once
 * for the event interface and the record-information interface and holds neither reference. Each
 * reading returns zero or false when its interface is missing or the host call fails. Event
 * enumerations come from OpenHostEvents, which asks the document for a generic object, queries it
 * for IEnumEventEx and hands that reference to the caller.
 */
#include "hrv/analysis/EngineRecording.h"

#include "com/Ref.h"
#include "hostframework/interfaces/TickPosition.h"

namespace HRV {

DWORD EventEnumerationKind(const ChannelRef& channel)
{
    // Only the low byte of the kind word decides, so a kind word of 0x104 also gives 0x80000004.
    return (channel.mKind & 0xFF) == 4 ? 0x80000004u : 0xC0000000u;
}

IEnumEventEx* OpenHostEvents(
    IDisplaySettings* document, const ChannelRef& channel, std::int32_t record, std::int32_t start, std::int32_t end)
{
    if (!document)
        return nullptr;
    vx::com::Ref<IUnknown> object;
    // The start is a tick position built from record and offset, while the end is passed as a bare
    // offset within that record.
    if (FAILED(document->GetEvents(EventEnumerationKind(channel), channel.mChannel, 0x40000000u,
            vx::hf::MakeTickPosition(record, start), end, 0, object.Put()))
        || !object)
        return nullptr;
    // A host result that does not answer IEnumEventEx gives null; otherwise the queried reference
    // is detached to the caller, who releases it.
    return vx::com::Query<IEnumEventEx>(object.Get()).Detach();
}

HostRecording::HostRecording(IUnknown* source)
    : mEvents(vx::com::Query<IDisplaySettings>(source).Get())
    , mRecords(vx::com::Query<IRecordInformation>(source).Get())
{
}

std::int32_t HostRecording::RecordCount()
{
    LONG count = 0;
    // A missing interface and a failed call both read as a recording with no records.
    if (!mRecords || FAILED(mRecords->GetRecordCount(&count)))
        return 0;
    return count;
}

bool HostRecording::GetRecordInfo(std::int32_t record, RecordInfo& info)
{
    vx::hf::RecordInformation r;
    if (!mRecords || FAILED(mRecords->GetRecordInfo(record, &r)))
        return false;
    // The braced list fills RecordInfo's members in their declared order, so that order must stay
    // interval, start time, time offset, base offset, length.
    info = { r.interval, r.startTime, r.timeOffset, r.baseOffset, r.length };
    return true;
}

IEnumEventEx* HostRecording::OpenEvents(
    const ChannelRef& channel, std::int32_t record, std::int32_t start, std::int32_t end)
{
    return OpenHostEvents(mEvents, channel, record, start, end);
}

std::int32_t HostRecording::SampledRecord()
{
    LONG record = 0;
    if (!mEvents || FAILED(mEvents->GetCount(0x80000000u, &record)))
        return 0;
    return record;
}

bool HostRecording::GetSampledRecordInfo(std::int32_t record, RecordInfo& info)
{
    vx::hf::RecordInformation r;
    // Unlike GetRecordInfo, this reads through the document's event interface, so it still answers
    // when the source lacks IRecordInformation.
    if (!mEvents || FAILED(mEvents->GetRecordInformation(record, &r)))
        return false;
    info = { r.interval, r.startTime, r.timeOffset, r.baseOffset, r.length };
    return true;
}

} // namespace HRV
