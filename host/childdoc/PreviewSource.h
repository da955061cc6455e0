#pragma once
// The host's side of a trace preview that an extension shows in a dialog (the detector settings'
// preview of the beats): the previewed channel's display settings and the document the preview
// draws, the recording together with the document's formula channels as the calculation engine
// computes them at the moment of drawing, so that a preview redrawn after a formula changed shows
// the new results.
#include <cstdint>
#include <memory>

#include "com/Ref.h"
#include "foundation/base/SimpleUnknownImp.h"
#include "host/tracedraw/TraceHost.h"
#include "hostframework/interfaces/DataPaneInterfaces.h"

namespace vx::host {

class ChildHostState;

// The preview's sampling source: plays a record of the recording into the document it is linked
// to as if it were being sampled, in real time, a tenth of a second at a time (what the desktop's
// --play does for a window). Each start begins a new record of that document, as a device does.
class HostPlaySource final : public SimpleUnknownImp1<ISamplingSource, 0> {
public:
    HostPlaySource(std::shared_ptr<const Recording> source, int record, double speed = 1.0);
    ~HostPlaySource() override;

    HRESULT IsSampling(DWORD reserved, WORD* sampling) override;
    HRESULT Stop(DWORD flags, LONG a, LONG b) override;
    HRESULT Prepare(DWORD reserved, DWORD channels, LONG mode) override;
    // Fails with a text when no document of this host is linked or the record cannot be played.
    HRESULT Start(DWORD reserved, BSTR* errorText, WORD* problem) override;
    HRESULT StartAgain(DWORD reserved, BSTR* errorText) override;
    HRESULT Link(DWORD reserved, IPaneDocument* document) override;
    HRESULT Unlink(DWORD reserved, IPaneDocument* document) override;
    HRESULT SetChannel(DWORD channel, DWORD selector) override;

private:
    std::shared_ptr<const Recording> mSource;
    int mRecord;
    double mSpeed;
    vx::com::Ref<HostPaneDocument> mTarget;
    std::unique_ptr<TimedPlayback> mPlay;
};

// The host's one sampling device for a preview: the play source, never busy.
class HostSamplingDevices final : public SimpleUnknownImp1<ISamplingDeviceList, 0> {
public:
    explicit HostSamplingDevices(vx::com::Ref<HostPlaySource> source)
        : mSource(std::move(source))
    {
    }
    HRESULT GetCount(LONG* count) override;
    HRESULT GetSource(ISamplingSource** out) override;
    HRESULT GetBusy(WORD* busy) override;

private:
    vx::com::Ref<HostPlaySource> mSource;
};

// The host object and host document of a preview of one of the document's channels.
class HostPreviewSource final : public SimpleUnknownImp2<IPreviewHostObject, IViewDocumentSource, 0> {
public:
    // The document must outlive the preview (a modal dialog of the document's command).
    HostPreviewSource(ChildHostState& document, std::uint32_t channel);
    ~HostPreviewSource() override;

    HRESULT QueryInterface(REFIID iid, void** out) override;
    ULONG AddRef() override { return SimpleUnknownImp2<IPreviewHostObject, IViewDocumentSource, 0>::AddRef(); }
    ULONG Release() override { return SimpleUnknownImp2<IPreviewHostObject, IViewDocumentSource, 0>::Release(); }

    // IPreviewHostObject: no size or display values; the channel's settings are the recording
    // document's display settings of the channel. The one sampling device plays the recording's
    // first record.
    HRESULT GetSecondSize(LONG* value) override;
    HRESULT GetFirstSize(LONG* value) override;
    HRESULT GetThirdSize(LONG* value) override;
    HRESULT GetDisplayValue(LONG* value) override;
    HRESULT GetChannelSettings(IChannelDisplaySettings** out) override;
    HRESULT GetSamplingDevices(ISamplingDeviceList** out) override;

    // IViewDocumentSource: one document per source, handed out with a reference each time.
    HRESULT GetViewDocument(DWORD flags, IPaneDocument** view) override;

private:
    ChildHostState& mDocument;
    std::uint32_t mChannel;
    // Declared so that the view is let go of first, then the scales, then the sampling device.
    vx::com::Ref<HostPlaySource> mPlaySource;
    vx::com::Ref<HostPaneDocument> mView;
};

} // namespace vx::host
