#pragma once
// The host document's services that a child document asks its recording document for by
// QueryInterface: the host's state, the notice of a legacy load, the data-child store with its
// container, the online registry, the host document's data extent and channels, the selection
// and the region object, and the events of the host document's channels. One object answers them
// all over the shared state; it lives as long as the host document, so its references are not
// counted.
#include "host/hrvdoc/AnalysisHostSide.h"
#include "host/hrvdoc/HrvHostState.h"
#include "hostframework/interfaces/ChildDocumentInterfaces.h"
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
                              public IChannelDrawSettings {
public:
    ChildDocumentServices(HrvHostState& state, AnalysisHostSide& analysis)
        : mState(state)
        , mAnalysis(analysis)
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
    // IDataChildHost
    HRESULT GetDataChildContainer(IDataChildContainer** out) override;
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
    HRESULT RegionExists(const vx::hf::DocPosition* start, const vx::hf::DocPosition* end) override;
    HRESULT ChannelHasData(DWORD kind, LONG startRecord, LONG endRecord, ULONG channel) override;
    HRESULT GetEvents(DWORD kind, ULONG channel, DWORD flags, std::int64_t position, LONG end, DWORD reserved,
        IUnknown** out) override;
    // ISelectionService and ISelectionRange: the host's selection (HrvHostState's).
    HRESULT GetPositions(vx::hf::DocPosition* start, vx::hf::DocPosition* end) override;
    HRESULT GetFlag(WORD* flag) override;
    HRESULT GetPointFlag(WORD* flag) override;
    HRESULT Clear() override;
    HRESULT SelectChannel(ULONG channel, double top, double bottom) override;
    HRESULT GetState(const SelectionQuery* query, DWORD* state) override;
    HRESULT SelectRegion(const vx::hf::DocPosition* start, const vx::hf::DocPosition* end, const SelectionQuery* query,
        double top, double bottom) override;
    HRESULT GetRange(vx::hf::DocPosition* start, vx::hf::DocPosition* end) override;
    // IRegionObject: the region the host keeps for the analysis (HrvHostState::regionObject).
    HRESULT RemoveRegion() override;
    HRESULT HasRegion(WORD* has) override;
    // IChannelDrawSettings, the display's colours: the graticule colour (as the background's
    // colour, with the grid shown) and a channel's trace colour (S_FALSE when the user set none).
    HRESULT GetBackground(DWORD* colour, WORD* showGrid) override;
    HRESULT GetRecordStartMarker(WORD* shown) override;
    HRESULT GetPenWidth(LONG channel, LONG* width) override;
    HRESULT GetTraceStyle(DWORD item, LONG channel, LONG* style) override;
    HRESULT GetTraceColour(DWORD item, std::int64_t identity, DWORD* colour) override;

private:
    HrvHostState& mState;
    AnalysisHostSide& mAnalysis;
};

} // namespace vx::host
