#pragma once
// What a document tells of a channel's records: how many records it has, whether a channel holds
// samples in one of them and at what interval. Reached by QueryInterface on the document's
// channel source (the object that answers IChannelNames).
#include "com/Unknown.h"

struct IChannelRecords : IUnknown {
    static constexpr IID kIid = vx::com::MakeGuid("{8D363EBA-3E46-4639-A349-6BF3E663EF73}");
    virtual HRESULT GetRecordCount(LONG* count) = 0;
    // S_OK when the channel holds samples in the record, S_FALSE when not (or when there is no
    // such channel or record).
    virtual HRESULT HasChannelData(DWORD kind, LONG record, ULONG channel) = 0;
    // The channel's sample interval in the record, seconds; E_INVALIDARG for a channel or record
    // that is not there.
    virtual HRESULT GetChannelInterval(DWORD kind, LONG record, ULONG channel, double* seconds) = 0;

protected:
    ~IChannelRecords() = default;
};
