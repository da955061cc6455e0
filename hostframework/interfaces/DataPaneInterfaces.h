#pragma once
// What a data pane needs of the host beyond the drawers' record source: the pane side of the
// record source (how much data there is at the pane's compression, the view it shows, online
// data forwarded to it), the document that hands out record sources and attaches panes, the
// online-data sink that the host feeds while it samples, and the sampling source of a preview.
#include <cstdint>

#include "com/Bstr.h"
#include "com/Unknown.h"
#include "hostframework/interfaces/ReservedSlots.h"

// The pane side of a record source (the same object as its IRecordSource).
struct IPaneRecordSource : IUnknown {
    static constexpr IID kIid = vx::com::MakeGuid("{C3E1F7A2-5B94-4D0E-8A67-19F2B4C6D850}");
    // The length of the available data in display pixels at the current compression.
    virtual HRESULT GetLatestExtent(std::int64_t* pixels) = 0;
    // Samples per display pixel as numerator / denominator.
    virtual HRESULT SetCompression(std::int64_t numerator, std::int64_t denominator) = 0;
    // The sample at the left edge of pixel column 0 of the plot area.
    virtual HRESULT SetViewStart(double firstSample) = 0;
    // Update flags the source has gathered since it was last asked (cleared by the call).
    virtual HRESULT GetPendingUpdateFlags(DWORD* flags) = 0;
    // Online data, forwarded by the pane before it acts on it.
    virtual HRESULT OnSamplingStarted(LONG record) = 0;
    virtual HRESULT OnRecordBegins(LONG record, std::int64_t position, double time) = 0;
    virtual HRESULT OnDataAdded(LONG record) = 0;
    virtual HRESULT OnRecordChanged(LONG record, LONG value) = 0;
    virtual HRESULT OnSamplingStopped(DWORD flag) = 0;
    virtual HRESULT OnRangeChanged(LONG first, LONG second) = 0;

protected:
    ~IPaneRecordSource() = default;
};

// The online-data sink of a data pane: what the host calls while it samples.
struct IPaneDataSink : IUnknown {
    static constexpr IID kIid = vx::com::MakeGuid("{7D20B5E4-93A1-4C8F-B6D2-0E5A8F13C947}");
    virtual HRESULT SamplingStarted(LONG record) = 0;
    virtual HRESULT RecordBegins(
        LONG record, std::int64_t position, double time, const void* format, ULONG count, LONG flag)
        = 0;
    virtual HRESULT DataAdded(LONG record) = 0;
    virtual HRESULT RecordChanged(LONG record, LONG value) = 0;
    virtual HRESULT SamplingStopped(DWORD flag) = 0;
    virtual HRESULT RangeChanged(LONG first, LONG second) = 0;

protected:
    ~IPaneDataSink() = default;
};

// A document that panes show: it hands out record sources and keeps the panes that it feeds.
struct IPaneDocument : IUnknown {
    static constexpr IID kIid = vx::com::MakeGuid("{2B9F6C14-E07D-4A35-9C81-D4A7E35B0F26}");
    // A record source (IRecordSource, also IPaneRecordSource) for a channel-set flag word.
    virtual HRESULT GetRecordSource(DWORD flags, IUnknown** source) = 0;
    virtual HRESULT AttachPane(DWORD flags, IPaneDataSink* pane) = 0;
    virtual HRESULT DetachPane(IPaneDataSink* pane, std::int64_t position) = 0;
    // Hands the channel settings over to a sampling document.
    virtual HRESULT HandOverSettings(DWORD flags, IPaneDocument* samplingDocument) = 0;

protected:
    ~IPaneDocument() = default;
};

// A host object that samples into a document for a preview.
struct ISamplingSource : IUnknown {
    static constexpr IID kIid = vx::com::MakeGuid("{E84A1D73-6C2B-4F59-A0E3-5B71C9D2846A}");
    virtual HRESULT IsSampling(DWORD reserved, WORD* sampling) = 0;
    virtual HRESULT Stop(DWORD flags, LONG a, LONG b) = 0;
    virtual HRESULT Prepare(DWORD reserved, DWORD channels, LONG mode) = 0;
    // *problem non-zero asks for the second start; *errorText may come back with a new BSTR.
    virtual HRESULT Start(DWORD reserved, BSTR* errorText, WORD* problem) = 0;
    virtual HRESULT StartAgain(DWORD reserved, BSTR* errorText) = 0;
    virtual HRESULT Link(DWORD reserved, IPaneDocument* document) = 0;
    virtual HRESULT Unlink(DWORD reserved, IPaneDocument* document) = 0;
    virtual HRESULT SetChannel(DWORD channel, DWORD selector) = 0;

protected:
    ~ISamplingSource() = default;
};

// The properties of a channel's settings object, and the setting code of a channel's display
// settings.
inline constexpr DWORD kChannelColourIndex = 0x800C000Au;
inline constexpr DWORD kChannelUnitText = 0x800C000Eu;
inline constexpr DWORD kChannelUnitFlag = 0x800C0009u;
inline constexpr DWORD kChannelDisplaySetting = 4096;

// The settings the host shows a channel with, read by property.
struct IChannelDisplaySettings : IUnknown {
    static constexpr IID kIid = vx::com::MakeGuid("{46993EE7-9BB8-42E0-BAD0-55CFB4BEC235}");
    // 3: a number (the colour index, the unit flag); E_INVALIDARG for a property without one.
    virtual HRESULT GetNumber(DWORD property, LONG* value) = 0;
    // 4: a text (the unit), a new BSTR; E_INVALIDARG for a property without one.
    virtual HRESULT GetText(DWORD property, BSTR* text) = 0;

protected:
    ~IChannelDisplaySettings() = default;
};

// The host's sampling devices for a preview.
struct ISamplingDeviceList : IUnknown {
    static constexpr IID kIid = vx::com::MakeGuid("{E49CB4FC-9F6D-4CC3-A2F3-3F66300ED8A6}");
    // 3: how many devices there are.
    virtual HRESULT GetCount(LONG* count) = 0;
    // 4: the source the devices sample through, with a reference.
    virtual HRESULT GetSource(ISamplingSource** out) = 0;
    VX_RESERVED_SLOTS(5, 14);
    // 15: non-zero while the devices are in use elsewhere.
    virtual HRESULT GetBusy(WORD* busy) = 0;

protected:
    ~ISamplingDeviceList() = default;
};

// The host's colours of its colour indexes, asked of the application services; a host may have
// none.
struct IColourService : IUnknown {
    static constexpr IID kIid = vx::com::MakeGuid("{4EBE8A1C-A218-4A6C-A970-12116A1A59BC}");
    // 3: the colour of a colour index.
    virtual HRESULT GetColour(LONG index, DWORD* colour) = 0;

protected:
    ~IColourService() = default;
};

// The host object of a trace preview in a dialog: the host's three size values, its display
// value, the shown channel's settings and the host's sampling devices. S_FALSE (and nothing
// written) where the host has none.
struct IPreviewHostObject : IUnknown {
    static constexpr IID kIid = vx::com::MakeGuid("{233AAE46-3878-4916-9773-1B2C3AAF1FA4}");
    VX_RESERVED_SLOTS(3, 8);
    // 9, 10 and 12: the size values.
    virtual HRESULT GetSecondSize(LONG* value) = 0;
    virtual HRESULT GetFirstSize(LONG* value) = 0;
    VX_RESERVED_SLOTS(11, 11);
    virtual HRESULT GetThirdSize(LONG* value) = 0;
    VX_RESERVED_SLOTS(13, 13);
    // 14: the display value handed to the pane's interactive objects.
    virtual HRESULT GetDisplayValue(LONG* value) = 0;
    VX_RESERVED_SLOTS(15, 20);
    // 21: the shown channel's settings, with a reference.
    virtual HRESULT GetChannelSettings(IChannelDisplaySettings** out) = 0;
    VX_RESERVED_SLOTS(22, 49);
    // 50: the sampling devices, with a reference.
    virtual HRESULT GetSamplingDevices(ISamplingDeviceList** out) = 0;

protected:
    ~IPreviewHostObject() = default;
};

// The documents of a preview: answered by a host document, for the document that previews show
// for it (flags 0xC0000000), and by that view document, for the document that receives sampled
// data (flags 0: a new one; S_FALSE and null when there is none).
struct IViewDocumentSource : IUnknown {
    static constexpr IID kIid = vx::com::MakeGuid("{61E90691-D087-4454-A234-A132834C7D1C}");
    // 3: the document, with a reference.
    virtual HRESULT GetViewDocument(DWORD flags, IPaneDocument** document) = 0;

protected:
    ~IViewDocumentSource() = default;
};

// The code of a start that failed on purpose (no message shown).
inline constexpr HRESULT kSamplingCancelled = static_cast<HRESULT>(0xA004820Fu);
