#pragma once
// The analysis engine's view of a test host document (the tests' stand-in for the recording the
// document hands the engine): the beat events of the fiducial channel
// through the document's source objects (ISourceData), record times from the document's own
// clock (IDocumentTime) and sample intervals (IDataChildHost).
#include "hostframework/interfaces/ChildDocumentInterfaces.h"
#include "hrv/analysis/AnalysisEngine.h"
#include "hrv/analysis/EngineRecording.h"

namespace HRV {

class SourceDataRecording final : public IEngineRecording {
public:
    // The document is held; the source channel gives the sample interval of each record.
    SourceDataRecording(IDataChildHost* document, const ChannelRef& sourceChannel);
    SourceDataRecording(const SourceDataRecording&) = delete;
    SourceDataRecording& operator=(const SourceDataRecording&) = delete;
    ~SourceDataRecording();

    int32_t RecordCount() override;
    bool GetRecordInfo(int32_t record, RecordInfo& info) override;
    IEnumEventEx* OpenEvents(const ChannelRef& channel, int32_t record, int32_t start, int32_t end) override;
    int32_t SampledRecord() override;

private:
    IDataChildHost* mDocument;
    IDocumentTime* mTime = nullptr;
    ChannelRef mSource;
};

} // namespace HRV
