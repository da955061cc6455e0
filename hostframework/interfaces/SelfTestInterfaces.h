#pragma once
// What the host's built-in self-test runner and its synthetic recordings offer an extension: the
// test interface the runner drives, the record-data factory that makes an empty recording, the
// record data, its recording side and the recording sink through which a data source writes
// records, and the data source the sink reads channel by channel.
#include <cstdint>
#include <vector>

#include "com/Unknown.h"
#include "foundation/IKELString.h"
#include "foundation/core/Bitset.h"
#include "hostframework/interfaces/HostServices.h"
#include "hostframework/interfaces/ReservedSlots.h"
#include "hostframework/interfaces/TraceDrawInterfaces.h"

// One test object with numbered cases. Texts cross with a reference for the receiver.
struct IUnitTest : IUnknown {
    static constexpr IID kIid = vx::com::MakeGuid("{E2EE6DD6-5D96-4BF4-B34B-08B817C9998B}");
    // E_FAIL for a null out pointer.
    virtual HRESULT GetTestCount(ULONG* count) = 0;
    // Runs one case; S_OK whether it passed or not (GetTestResult tells). E_INVALIDARG for an
    // index outside the cases.
    virtual HRESULT RunTest(ULONG index) = 0;
    virtual HRESULT GetTestName(ULONG index, IKELString** name) = 0;
    // The outcome of the last run: VARIANT_TRUE or VARIANT_FALSE and the failure text (empty
    // after a pass).
    virtual HRESULT GetTestResult(VARIANT_BOOL* passed, IKELString** message) = 0;
    // Lists the cases (again on every call).
    virtual HRESULT Initialise(DWORD a, DWORD b, DWORD c) = 0;
    virtual HRESULT GetAuthor(IKELString** author) = 0;
    virtual HRESULT GetTestValue(ULONG index, double* value) = 0;

protected:
    ~IUnitTest() = default;
};

// The bit of an enumerator's Init flags (bit 31) that says the record is still growing: data
// arrive after Init, and the end of the data seen so far is not the end of the record. The host
// that starts an enumerator sets it exactly while the record grows.
constexpr DWORD kCalcEnumSampling = 0x80000000u;

namespace vx::hf {
// An exact interval: numerator / denominator seconds.
struct TickRatio {
    std::int64_t numerator = 0;
    std::int64_t denominator = 1;
};
} // namespace vx::hf

// The host's record data of one recording, as a data source and the self-tests read it: the
// record data's own table (IRecordData), end position at 10, a record's start time at 19, the
// ticks at which data exist at 44 and 45. QueryInterface also gives the recording's document
// (IDataChildHost), its channel names (IChannelNames), its online registry (IOnlineRegistry) and
// its recording side (IRecordingAccess), which gives its recording sink.
using IHostRecordData = IRecordData;

// What writes records into record data (a synthetic generator, sampling hardware). The sink calls
// it back while a record is open.
struct IRecordingDataSource : IUnknown {
    static constexpr IID kIid = vx::com::MakeGuid("{53E49452-8EE6-11D2-8211-00C0DFE13362}");
    virtual HRESULT Reserved3() = 0;
    // The samples of a channel (an IEnumFloatEx from its first sample), with a reference.
    virtual HRESULT CreateChannelSource(DWORD reserved, LONG channel, IUnknown** source) = 0;
    virtual HRESULT Reserved5() = 0;
    virtual HRESULT GetTickCount(LONG* ticks) = 0;
    // Ticks of the record being written.
    virtual HRESULT GetTicks(LONG* ticks) = 0;

protected:
    ~IRecordingDataSource() = default;
};

// What a source that writes records sets before a record starts, after its operations for the
// host (slots 3 to 7): the channels to record and how a record is started.
struct IVarnDataSource : IRecordingDataSource {
    static constexpr IID kIid = IRecordingDataSource::kIid;
    // Each answers S_OK. The channels to record become a copy of `channels`.
    virtual HRESULT SetChannelSet(const KEL::Bitset& channels) = 0;
    virtual HRESULT AddChannels(const KEL::Bitset& channels) = 0;
    virtual HRESULT RemoveChannels(const KEL::Bitset& channels) = 0;
    // One entry per channel; a negative entry gives its channel the display range +10 to -10.
    virtual HRESULT SetChannelRanges(const std::vector<std::int32_t>& ranges) = 0;
    // The flags the recording sink is given when a record starts.
    virtual HRESULT SetRecordFlags(DWORD flags) = 0;

protected:
    ~IVarnDataSource() = default;
};

// The recording side of record data, asked of the record data: it gives the recording sink.
struct IRecordingAccess : IUnknown {
    static constexpr IID kIid = vx::com::MakeGuid("{B8B7A576-8192-47D1-BCC0-545E6965E508}");

protected:
    ~IRecordingAccess() = default;
};

// The recording sink of record data. A record is written as: AnnounceChannel for each channel,
// CanSample, PrepareRecord, StartRecord, CommitTicks as ticks become available, EndRecord and
// CloseRecord.
struct IRecordingSink : IUnknown {
    static constexpr IID kIid = vx::com::MakeGuid("{53E49453-8EE6-11D2-8211-00C0DFE13362}");
    virtual HRESULT CanSample(const wchar_t* text, VARIANT_BOOL* canSample) = 0;
    virtual HRESULT PrepareRecord(DWORD reserved) = 0;
    virtual HRESULT StartRecord(DWORD reserved, IRecordingDataSource* source, double tickInterval, double startTime,
        DWORD reserved2, DWORD recordFlags, VARIANT_BOOL reserved3)
        = 0;
    // `ticks` more ticks are available, of `total`.
    virtual HRESULT CommitTicks(ULONG ticks, ULONG total) = 0;
    virtual HRESULT EndRecord(DWORD reserved, DWORD* result) = 0;
    virtual HRESULT CloseRecord(VARIANT_BOOL keep) = 0;
    VX_RESERVED_SLOTS(9, 13);
    // A channel of the next record; `inSet` says whether it is recorded, `setting` (made by the
    // process's object factory) how it is shown.
    virtual HRESULT AnnounceChannel(ULONG channel, VARIANT_BOOL inSet, IChannelSetting* setting,
        vx::hf::TickRatio channelInterval, vx::hf::TickRatio tickInterval, DWORD flags, IRecordingDataSource* source)
        = 0;

protected:
    ~IRecordingSink() = default;
};
