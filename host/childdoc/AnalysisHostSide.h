#pragma once
// The host document's records as an analysis reads them: the records' timing, the events of the
// named event channels as the engine evaluates them (only what has settled while a record is
// being sampled) and the host's comments on a channel. The host document object hands them out
// through its interfaces (ChildHostDocumentObject).
#include "host/childdoc/ChildHostState.h"

namespace vx::host {

class AnalysisHostSide {
public:
    explicit AnalysisHostSide(ChildHostState& state)
        : mState(state)
    {
    }
    AnalysisHostSide(const AnalysisHostSide&) = delete;
    AnalysisHostSide& operator=(const AnalysisHostSide&) = delete;

    int32_t RecordCount() { return mState.RecordCount(); }
    bool GetRecordInfo(int32_t record, ::RecordInfo& info);
    // The events of a named channel in a record from `start` up to `end`; null when there are
    // none. The caller releases it.
    IEnumEventEx* OpenEvents(const ::ChannelRef& channel, int32_t record, int32_t start, int32_t end);
    // The events OpenEvents hands out for a complete record, as runs of the blocks in which the
    // engine keeps them (no copy); false when the engine does not keep them all or the record is
    // being sampled: OpenEvents reads them then.
    bool ShareEvents(const ::ChannelRef& channel, int32_t record, int32_t start, int32_t end, calc::SharedEvents& out);
    // The record being sampled, or the last record.
    int32_t SampledRecord();
    // The host's comments on a channel of a record from `start` on (forwards) or down from it;
    // null when there are none.
    IEnumHostComments* OpenComments(const ::ChannelRef& channel, int32_t record, int32_t start, bool forwards);

private:
    ChildHostState& mState;
};

} // namespace vx::host
