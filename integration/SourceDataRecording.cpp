/*
 * Adapts a host document to the engine's recording interface. The constructor holds a reference to
 * the document and asks it for its clock interface, and the destructor releases both in reverse
 * order. Record counts and start times come from that clock, and sample intervals come from the
 * document for the source channel. Beat events are reached in a chain: the document's source
 * object, then its data interface, then a stream, then the event enumerator. Each method answers
 * 0, false or null when the document or clock is missing or a call fails.
 */
#include "integration/SourceDataRecording.h"

#include "hostframework/interfaces/TickPosition.h"

#include <algorithm>

namespace HRV {

SourceDataRecording::SourceDataRecording(IDataChildHost* document, const ChannelRef& sourceChannel)
    : mDocument(document)
    , mSource(sourceChannel)
{
    if (mDocument) {
        mDocument->AddRef();
        // On a failed query mTime is reset, so later methods treat the clock as absent and the
        // destructor never releases it.
        if (FAILED(mDocument->QueryInterface(IDocumentTime::kIid, reinterpret_cast<void**>(&mTime))))
            mTime = nullptr;
    }
}

SourceDataRecording::~SourceDataRecording()
{
    if (mTime)
        mTime->Release();
    if (mDocument)
        mDocument->Release();
}

int32_t SourceDataRecording::RecordCount()
{
    LONG count = 0;
    // A missing clock or a failed call counts as no records.
    if (!mTime || FAILED(mTime->GetRecordCount(&count)))
        return 0;
    return count;
}

bool SourceDataRecording::GetRecordInfo(int32_t record, RecordInfo& info)
{
    if (!mDocument || !mTime)
        return false;
    double interval = 0, start = 0;
    std::int64_t endTick = 0;
    // All three calls must succeed; on any failure info is left as it was.
    if (FAILED(mDocument->GetSampleInterval(mSource.mKind, record, mSource.mChannel, &interval))
        || FAILED(mTime->GetTickTime(vx::hf::MakeTickPosition(record, 0), &start))
        || FAILED(mTime->GetRecordEndTick(record, &endTick)))
        return false;
    // The document's clock gives the time of the record's first sample directly: no time
    // offset and no base offset remain to subtract.
    info = { interval, start, 0.0, 0, vx::hf::TickOffset(endTick) };
    return true;
}

IEnumEventEx* SourceDataRecording::OpenEvents(const ChannelRef& channel, int32_t record, int32_t start, int32_t end)
{
    if (!mDocument)
        return nullptr;
    const DWORD kind = EventEnumerationKind(channel);
    IUnknown* sourceObject = nullptr;
    // Each interface is released as soon as the next one is obtained, so only the returned
    // enumerator carries a reference, which the caller owns.
    if (FAILED(mDocument->GetSourceObject(kind, record, channel.mChannel, &sourceObject)) || !sourceObject)
        return nullptr;
    ISourceData* data = nullptr;
    const HRESULT hr = sourceObject->QueryInterface(ISourceData::kIid, reinterpret_cast<void**>(&data));
    sourceObject->Release();
    if (FAILED(hr) || !data)
        return nullptr;
    IUnknown* stream = nullptr;
    // A negative start is clamped to 0; end is passed on unchanged.
    const HRESULT got = data->GetStream(kind, std::max(start, 0), end, 0, &stream);
    data->Release();
    if (FAILED(got) || !stream)
        return nullptr;
    IEnumEventEx* events = nullptr;
    if (FAILED(stream->QueryInterface(IEnumEventEx::kIid, reinterpret_cast<void**>(&events))))
        events = nullptr;
    stream->Release();
    return events;
}

int32_t SourceDataRecording::SampledRecord()
{
    // The last record, or 0 when there are none: a count of 2 gives 1, and a count of 0 gives 0
    // rather than -1.
    return std::max(RecordCount() - 1, 0);
}

} // namespace HRV
