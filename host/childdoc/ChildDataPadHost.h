#pragma once
// The host document as an extension's objects reach it through interfaces: it hands the HRV
// document its services, keeps the extension documents attached to it by class key, gives the
// data-pad functions the data access of its own data, and turns record positions into times.
#include <atomic>
#include <map>
#include <memory>
#include <vector>

#include "com/Ref.h"
#include "host/childdoc/ChildHostDocument.h"
#include "hostframework/interfaces/DataPadHostInterfaces.h"
#include "hostframework/interfaces/HostEventInterfaces.h"
#include "hostframework/interfaces/ReportInterfaces.h"

namespace vx::host {

// The recording as the data-pad functions' analyses read it. Every cell of the data pad analyses
// its own region, so many cells read the same beats: the events of a complete record are read
// from the document once per region and handed out again until the document's channels or
// analysis change. A record being sampled is always read live.
class CachedAnalysisHost final {
public:
    explicit CachedAnalysisHost(ChildHostDocument& document)
        : mDocument(document)
    {
    }
    // As AnalysisHostSide::OpenEvents, from the cache where the record is complete.
    IEnumEventEx* OpenEvents(const ::ChannelRef& channel, int32_t record, int32_t start, int32_t end);

    // Enumerations opened on the document (not served from the cache), for tests.
    std::size_t DocumentReads() const { return mDocumentReads; }

    // Events read once: runs of whole records in blocks, either the blocks in which the engine
    // keeps a channel's events (shared, not copied) or copies made in blocks of kPerBlock records
    // (a long record's events are not copied again each time an array would grow).
    struct Events {
        static constexpr std::size_t kPerBlock = 4096;
        DWORD recordSize = 0;
        DWORD typeId = 0;
        vx::hf::RateRatio timeBase;
        std::vector<calc::SharedEventRun> runs;
        std::vector<std::size_t> starts; // index of each run's first record
        std::size_t count = 0;
        std::vector<std::byte> filling; // records appended since the last block

        // Record i's position; `run` is a hint (the run of the last record asked for) kept by the
        // reader.
        int32_t Position(std::size_t i, std::size_t& run) const;
        // Writes records from i on to `out`, at most `most` of them, those before position `end`
        // in the run that holds record i; returns how many.
        std::size_t Copy(std::size_t i, std::size_t& run, std::size_t most, int64_t end, std::byte* out) const;
        // Copies of records, each kPerBlock of them made a block; Finish makes the last ones
        // appended a block.
        void Append(const std::byte* records, std::size_t n);
        void Finish();
        void Share(const calc::SharedEvents& shared);

    private:
        // The run that holds record i.
        std::size_t RunOf(std::size_t i, std::size_t& run) const;
        void Seal();
    };

private:
    struct Key {
        uint32_t channel, kind;
        int32_t record, start, end;
        auto operator<=>(const Key&) const = default;
    };
    // What the cached events depend on: the document's updates and channel requests and the
    // record lengths.
    std::vector<std::size_t> Generation() const;

    ChildHostDocument& mDocument;
    std::map<Key, std::shared_ptr<const Events>> mCache;
    std::vector<std::size_t> mGeneration;
    std::size_t mDocumentReads = 0;
};

// The events of a host document as its interfaces hand them out: the host document's own table
// (ChildDocumentServices) reads them live, a data access from the cache of its data-pad cells.
HRESULT GetEventsOf(AnalysisHostSide& document, CachedAnalysisHost* cache, DWORD kind, ULONG channel, DWORD flags,
    std::int64_t position, LONG end, IUnknown** out);

// The timing of a host document's records as its interfaces hand it out: the time base of the
// channels the analysis reads (AnalysisHostSide::GetRecordInfo), and the record being sampled.
HRESULT RecordCountOf(ChildHostDocument& document, LONG* count);
HRESULT RecordInformationOf(ChildHostDocument& document, LONG record, vx::hf::RecordInformation* info);
HRESULT SampledRecordOf(ChildHostDocument& document, LONG* record);

// The data access of the document's own data: the data-pad functions' analyses read the records
// through it (the host document's event enumeration and the records' timing).
class ChildDataAccess final : public ::IRecordData, public IDisplaySettings, public IRecordInformation {
public:
    explicit ChildDataAccess(ChildHostDocument& document);
    static constexpr ULONG kBirthCount = 1; // born holding its creator's reference

    HRESULT QueryInterface(REFIID iid, void** out) override;
    ULONG AddRef() override { return ++mCount; }
    ULONG Release() override;
    // ::IRecordData: the data access of the data-pad functions (the descriptor of the document's
    // own data) and the resolution of end-of-record positions; no channel data or value texts.
    HRESULT GetSourceDescriptor(DWORD, vx::hf::SourceDescriptor* out) override;
    HRESULT ResolvePosition(std::int64_t* position, DWORD word) override;
    // IDisplaySettings: the events from the cache of the data-pad cells; the host document's other
    // operations are its own (ChildDocumentServices).
    HRESULT GetEvents(DWORD kind, ULONG channel, DWORD flags, std::int64_t position, LONG end, DWORD reserved,
        IUnknown** out) override;
    HRESULT GetSetting(DWORD id, LONG channel, LONG subItem, void* setting) override
    {
        return HostDocument().GetSetting(id, channel, subItem, setting);
    }
    HRESULT GetDataPosition(DWORD which, vx::hf::DocPosition* out) override
    {
        return HostDocument().GetDataPosition(which, out);
    }
    HRESULT GetCount(DWORD which, LONG* out) override { return HostDocument().GetCount(which, out); }
    HRESULT GetRecordInformation(LONG record, vx::hf::RecordInformation* info) override
    {
        return HostDocument().GetRecordInformation(record, info);
    }
    HRESULT RegionExists(const vx::hf::DocPosition* start, const vx::hf::DocPosition* end) override
    {
        return HostDocument().RegionExists(start, end);
    }
    HRESULT ChannelHasData(DWORD kind, LONG startRecord, LONG endRecord, ULONG channel) override
    {
        return HostDocument().ChannelHasData(kind, startRecord, endRecord, channel);
    }
    // IRecordInformation
    HRESULT GetRecordCount(LONG* count) override { return RecordCountOf(mDocument, count); }
    HRESULT GetRecordInfo(LONG record, vx::hf::RecordInformation* info) override
    {
        return RecordInformationOf(mDocument, record, info);
    }
    HRESULT GetSampledRecord(LONG* record) override { return SampledRecordOf(mDocument, record); }
    const CachedAnalysisHost& Events() const { return mEvents; }

private:
    ~ChildDataAccess() = default;
    // The host document's own table (ChildDocumentServices).
    IDisplaySettings& HostDocument();
    ChildHostDocument& mDocument;
    CachedAnalysisHost mEvents { mDocument };
    std::atomic<ULONG> mCount { 1 };
};

class ChildHostDocumentObject final : public IDataPadSource,
                                      public IHostDocumentData,
                                      public ::IRecordingDocument,
                                      public IDocumentWindowName,
                                      public IEnumHostComments,
                                      public IRecordInformation {
public:
    // Count 1 for the creator. The document must outlive this object.
    explicit ChildHostDocumentObject(ChildHostDocument& document);
    static constexpr ULONG kBirthCount = 1;

    HRESULT QueryInterface(REFIID iid, void** out) override;
    ULONG AddRef() override { return ++mCount; }
    ULONG Release() override;

    // Attaches an extension document under its class key (held until DetachChildren).
    void AttachChild(DWORD classKey, IUnknown* document);
    void DetachChildren();
    ::IRecordData* DataAccess() { return mAccess.Get(); }
    const CachedAnalysisHost& Events() const { return mAccess->Events(); }

    // IDataPadSource
    HRESULT GetDataAccess(const vx::hf::SourceDescriptor* source, IUnknown** out) override;
    // IHostDocumentData: the extension documents attached to this host document.
    HRESULT GetChildDocument(DWORD classKey, IUnknown** out) override;
    HRESULT PositionToTime(
        IUnknown*, const vx::hf::SourceDescriptor*, std::int64_t position, DWORD, DWORD, VARIANT* out) override;
    // ::IRecordingDocument
    // The host shows times in one mode: the time from the start of the recording as
    // hours:minutes:seconds with milliseconds ("0:30:05.556"), whatever the flags.
    static constexpr DWORD kTimeFromStart = 0;
    HRESULT GetTimeDisplayMode(DWORD* mode) override;
    HRESULT PositionToText(std::int64_t position, DWORD flags, DWORD mode, IKELString** out) override;
    // The registrar the plots of the document's views keep their state in (also the host
    // object's message chain, IMessageHandler).
    HRESULT GetSettingsObject(IUnknown** out) override;
    // The host document's sampling state (ChildHostState::canSample).
    LONG CanSample() override { return mDocument.canSample; }
    // IDocumentWindowName: the window name of the host's options.
    HRESULT GetWindowName(BSTR* out) override;
    // IEnumHostComments: the document hands out no comments itself; it opens a source over a
    // channel's comments.
    HRESULT Next(ULONG count, LONG limit, IVarnComment** out, ULONG* found) override;
    HRESULT Open(ULONG channel, LONG record, LONG start, LONG forwards, IEnumHostComments** out) override;
    // IRecordInformation
    HRESULT GetRecordCount(LONG* count) override { return RecordCountOf(mDocument, count); }
    HRESULT GetRecordInfo(LONG record, vx::hf::RecordInformation* info) override
    {
        return RecordInformationOf(mDocument, record, info);
    }
    HRESULT GetSampledRecord(LONG* record) override { return SampledRecordOf(mDocument, record); }
    // QueryInterface also reaches the channel names and links (IChannelNames), its channels and
    // their calculations (IChannelCollection) and the channel values and settings (IChannelValues)
    // of the host's document; its channel counts and data come with the data-child store
    // (IDataChildHost, the document's services).

private:
    ~ChildHostDocumentObject();
    ChildHostDocument& mDocument;
    vx::com::Ref<ChildDataAccess> mAccess;
    std::map<DWORD, vx::com::Ref<IUnknown>> mChildren;
    std::atomic<ULONG> mCount { 1 };
};

} // namespace vx::host
