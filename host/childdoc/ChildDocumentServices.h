#pragma once
// The host document's services that a child document asks its recording document for by
// QueryInterface: the host's state, the notice of a legacy load, the data-child store with its
// container, the online registry, the host document's data extent and channels, the selection
// and the region object, the events of the host document's channels, the updates to the host
// document's observers, the child site with its store and its host object (which hands out the
// analysis manager), the channel settings (the trace preview) and the dialog service. One object
// answers them all over the shared state; it lives as long as the host document, so its
// references are not counted.
#include "host/childdoc/AnalysisHostSide.h"
#include "host/childdoc/ChildHostState.h"
#include "hostframework/interfaces/ChildDocumentInterfaces.h"
#include "hostframework/interfaces/ChildSiteInterfaces.h"
#include "hostframework/interfaces/MessageInterfaces.h"
#include "hostframework/interfaces/TraceDrawInterfaces.h"

namespace vx::host {

class ChildDocumentServices : public IHostState,
                              public IDocumentLoadNotice,
                              public IDataChildHost,
                              public IDataChildContainer,
                              public IOnlineRegistry,
                              public IDisplaySettings,
                              public ISelectionService,
                              public ISelectionRange,
                              public IRegionObject,
                              public ISubject,
                              public IChildSite,
                              public IChildSiteStore,
                              public IHostObjectSource,
                              public IChannelSettingsService {
public:
    // The host's other services this one hands out; they live as long as this one.
    struct Sides {
        IAnalysisManager* manager;
        IDialogService* dialogs;
    };
    ChildDocumentServices(ChildHostState& state, AnalysisHostSide& analysis, Sides sides)
        : mState(state)
        , mAnalysis(analysis)
        , mSides(sides)
        , mValues(state)
    {
    }
    ChildDocumentServices(const ChildDocumentServices&) = delete;
    ChildDocumentServices& operator=(const ChildDocumentServices&) = delete;

    // The interfaces of the ids above; E_NOINTERFACE (and null) for any other.
    HRESULT QueryInterface(REFIID iid, void** out) override;
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }

    // IHostState
    HRESULT IsBusy(WORD* busy) override;
    // IDocumentLoadNotice
    HRESULT LegacyLoaded(DWORD id) override;
    // IDataChildHost: the container, and the data object of a channel in a record, whose
    // ISourceData hands out the channel's events (read live) from an offset.
    HRESULT GetDataChildContainer(IDataChildContainer** out) override;
    HRESULT GetSourceObject(DWORD kind, LONG record, ULONG channel, IUnknown** out) override;
    // The state flag: the host's busy state. A child's change is noted (ChildHostState::childChanges).
    HRESULT GetStateFlag(DWORD reserved, WORD* flag) override;
    HRESULT ChildChanged(DWORD reserved) override;
    // The recording's channel counts, sample intervals, data objects and channel values: the host
    // document's of the recording.
    HRESULT GetShownChannelCount(ULONG* count) override;
    HRESULT GetCalculatedChannelCount(DWORD reserved, ULONG* count) override;
    HRESULT GetRecordObject(DWORD kind, LONG record, IUnknown** out) override;
    HRESULT GetRecordAndOffset(std::int64_t position, LONG* record, LONG* offset) override;
    HRESULT GetSampleInterval(DWORD kind, LONG record, ULONG channel, double* interval) override;
    HRESULT GetDataObject(
        DWORD kind, ULONG channel, std::int64_t position, LONG limit, DWORD reserved, IUnknown** out) override;
    HRESULT GetChannelValues(IChannelValues** out) override;
    // IDataChildContainer
    HRESULT AddChild(IVarnDataChildData* child) override;
    HRESULT FindChild(DWORD id, IVarnDataChildData** out) override;
    HRESULT RemoveChild(DWORD id) override;
    // IOnlineRegistry: the document's sinks, told while the host document samples.
    HRESULT AddSink(IOnlineDataSink* sink) override;
    HRESULT RemoveSink(IOnlineDataSink* sink) override;
    // IDisplaySettings, the host document: channel titles, the end of the data, the channel and
    // record counts, regions, whether a channel holds data and the events of a named channel
    // (read live).
    HRESULT GetSetting(DWORD id, LONG channel, LONG subItem, void* setting) override;
    HRESULT GetDataPosition(DWORD which, vx::hf::DocPosition* out) override;
    HRESULT GetCount(DWORD which, LONG* out) override;
    HRESULT GetRecordInformation(LONG record, vx::hf::RecordInformation* info) override;
    HRESULT RegionExists(const vx::hf::DocPosition* start, const vx::hf::DocPosition* end) override;
    HRESULT ChannelHasData(DWORD kind, LONG startRecord, LONG endRecord, ULONG channel) override;
    HRESULT GetEvents(DWORD kind, ULONG channel, DWORD flags, std::int64_t position, LONG end, DWORD reserved,
        IUnknown** out) override;
    // ISelectionService and ISelectionRange: the host's selection (ChildHostState's).
    HRESULT GetPositions(vx::hf::DocPosition* start, vx::hf::DocPosition* end) override;
    HRESULT GetFlag(WORD* flag) override;
    HRESULT GetPointFlag(WORD* flag) override;
    HRESULT Clear() override;
    HRESULT SelectChannel(ULONG channel, double top, double bottom) override;
    HRESULT GetState(const SelectionQuery* query, DWORD* state) override;
    HRESULT SelectRegion(const vx::hf::DocPosition* start, const vx::hf::DocPosition* end, const SelectionQuery* query,
        double top, double bottom) override;
    HRESULT GetRange(vx::hf::DocPosition* start, vx::hf::DocPosition* end) override;
    // IRegionObject: the region the host keeps for the analysis (ChildHostState::regionObject).
    HRESULT RemoveRegion() override;
    HRESULT HasRegion(WORD* has) override;
    // ISubject, the host document's update interface: an update {event id, code} counted and told
    // to the host (ChildHostState::Updated); the host's observers are not kept here.
    HRESULT Notify(DWORD eventId, ULONGLONG value) override;
    HRESULT Attach(IObserver*) override { return E_NOTIMPL; }
    HRESULT Detach(IObserver*) override { return E_NOTIMPL; }
    HRESULT AttachForEvent(IObserver*, DWORD, LONG) override { return E_NOTIMPL; }
    // IChildSite: the host object is this one.
    HRESULT GetHostObject(IUnknown** out) override;
    // IChildSiteStore: the persisted objects (ChildHostState::stored).
    HRESULT StoreObject(DWORD index, IPersist* object, IUnknown* holder, const wchar_t* name) override;
    // IHostObjectSource: the analysis manager under its class id.
    HRESULT GetServiceObject(DWORD classId, DWORD reserved, IUnknown** out) override;
    // IChannelSettingsService: a preview of a channel over the recording and the formula channels
    // (HostPreviewSource).
    HRESULT GetPreviewSource(ULONG channel, IUnknown** out) override;

    // The child site's identity, which the host's attach notification carries.
    ULONGLONG ChildSiteValue() const { return reinterpret_cast<std::uintptr_t>(static_cast<const IChildSite*>(this)); }

private:
    // The object the host document hands out as its channel values (IDataChildHost slot 51): the
    // recording's channel values, and the display's colours the document shows them in.
    class DisplayValues final : public IChannelValues, public IChannelDrawSettings {
    public:
        explicit DisplayValues(ChildHostState& state)
            : mState(state)
        {
        }
        HRESULT QueryInterface(REFIID iid, void** out) override;
        ULONG AddRef() override { return 1; }
        ULONG Release() override { return 1; }
        // IChannelValues: the recording document's.
        HRESULT GetValueRange(DWORD reserved, ULONG channel, DWORD kind, vx::hf::ValueRange* range) override;
        HRESULT GetSetting(DWORD code, LONG record, ULONG channel, void* out) override;
        // IChannelDrawSettings, the display's colours: the graticule colour (as the background's
        // colour, with the grid shown) and a channel's trace colour (S_FALSE when the user set
        // none).
        HRESULT GetBackground(DWORD* colour, WORD* showGrid) override;
        HRESULT GetRecordStartMarker(WORD* shown) override;
        HRESULT GetPenWidth(LONG channel, LONG* width) override;
        HRESULT GetTraceStyle(DWORD item, LONG channel, LONG* style) override;
        HRESULT GetTraceColour(DWORD item, std::int64_t identity, DWORD* colour) override;

    private:
        ChildHostState& mState;
    };

    ChildHostState& mState;
    AnalysisHostSide& mAnalysis;
    Sides mSides;
    DisplayValues mValues;
};

} // namespace vx::host
