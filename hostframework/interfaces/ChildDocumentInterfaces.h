#pragma once
// The host services a child document (an extension's document of a recording) asks its
// recording document for by QueryInterface: the host's state, the data-child store, the
// selection and the notice of a legacy load. Operations sit at the host's slot numbers; the
// slots between them are the host's and answer E_NOTIMPL.
#include <cstdint>

#include "com/Unknown.h"
#include "hostframework/interfaces/DataChild.h"
#include "hostframework/interfaces/RecordingInterfaces.h"
#include "hostframework/interfaces/ReservedSlots.h"

// The host's state: whether it is busy (setting up sampling, running another modal task).
struct IHostState : IUnknown {
    static constexpr IID kIid = vx::com::MakeGuid("{5FF2B52E-013E-4369-8FF4-F412A32A7BBD}");
    // *busy: non-zero while the host is busy, 0 otherwise.
    virtual HRESULT IsBusy(WORD* busy) = 0;

protected:
    ~IHostState() = default;
};

// Told after a document whose settings came from a legacy stream was loaded.
struct IDocumentLoadNotice : IUnknown {
    static constexpr IID kIid = vx::com::MakeGuid("{F2A1CAB8-A683-410D-8307-9424303CFD13}");
    VX_RESERVED_SLOTS(3, 4);
    // `id`: the document class's id of the legacy load.
    virtual HRESULT LegacyLoaded(DWORD id) = 0;

protected:
    ~IDocumentLoadNotice() = default;
};

// The container of a host document's data children: the objects an extension keeps with the
// document in memory, by their data-child id.
struct IDataChildContainer : IUnknown {
    static constexpr IID kIid = vx::com::MakeGuid("{E6B328AE-A0F8-4009-9D89-BAF85C9AC8F2}");
    VX_RESERVED_SLOTS(3, 13);
    // Keeps the child (with a reference) under its id: S_OK; S_FALSE when a child of that id is
    // kept already (the one kept stays); E_POINTER for null.
    virtual HRESULT AddChild(IVarnDataChildData* child) = 0;
    // S_OK with the child (with a reference; `out` may be null) when one of the id is kept;
    // S_FALSE and null otherwise.
    virtual HRESULT FindChild(DWORD id, IVarnDataChildData** out) = 0;
    // Lets go of the child of the id: S_OK; S_FALSE when none is kept.
    virtual HRESULT RemoveChild(DWORD id) = 0;

protected:
    ~IDataChildContainer() = default;
};

// The host document of a recording, as its data-child store and its channels' data: the container
// of its data children, its channel counts, its channels' sample intervals, data objects and
// source objects, and the object of its channels' values and settings. A host document that keeps
// no data children (the recording's own, which channel calculations are given) answers the
// container, the state flag and the change notice with E_NOTIMPL.
struct IDataChildHost : IUnknown {
    static constexpr IID kIid = vx::com::MakeGuid("{2BC6F321-B62F-11D2-8227-00C0DFE13362}");
    VX_RESERVED_SLOTS(3, 8);
    // The container, with a reference.
    virtual HRESULT GetDataChildContainer(IDataChildContainer** out) = 0;
    // The channels the document shows: its recorded channels and its named channels after them.
    virtual HRESULT GetShownChannelCount(ULONG* count) = 0;
    virtual HRESULT Reserved11() { return E_NOTIMPL; }
    // The channels with their calculations (every shown channel can have one); `reserved` is 0.
    virtual HRESULT GetCalculatedChannelCount(DWORD reserved, ULONG* count) = 0;
    VX_RESERVED_SLOTS(13, 14);
    // The host document's state flag: *flag non-zero while the host keeps its documents as they
    // are (it is busy); `reserved` is 0.
    virtual HRESULT GetStateFlag(DWORD reserved, WORD* flag) = 0;
    VX_RESERVED_SLOTS(16, 18);
    // 19: the object of a record (kind 0xC0000000), with a reference: the record a comment belongs
    // to (IRecordObject, called by place).
    virtual HRESULT GetRecordObject(DWORD /*kind*/, LONG /*record*/, IUnknown** out)
    {
        if (out)
            *out = nullptr;
        return E_NOTIMPL;
    }
    // The sample interval (seconds) of a channel's source of a kind in a record.
    virtual HRESULT GetSampleInterval(DWORD kind, LONG record, ULONG channel, double* interval) = 0;
    VX_RESERVED_SLOTS(21, 31);
    // A channel's data object of a kind at a tick position (record in the high half), up to a limit
    // offset: its stream (IFloatStreamEx or IEnumEventEx), with a reference.
    virtual HRESULT GetDataObject(
        DWORD kind, ULONG channel, std::int64_t position, LONG limit, DWORD reserved, IUnknown** out)
        = 0;
    VX_RESERVED_SLOTS(33, 38);
    // A child document changed what it shows of the host document's data (a plot's box moved by
    // the user); `reserved` is 0.
    virtual HRESULT ChildChanged(DWORD reserved) = 0;
    VX_RESERVED_SLOTS(40, 43);
    // 44: the record number and the offset within it of a position of the document's events (the
    // event's offset in the low half, the record it was read from in the high half); E_INVALIDARG
    // for a position outside the document's records.
    virtual HRESULT GetRecordAndOffset(std::int64_t position, LONG* record, LONG* offset)
    {
        (void)position;
        if (record)
            *record = 0;
        if (offset)
            *offset = 0;
        return E_NOTIMPL;
    }
    VX_RESERVED_SLOTS(45, 45);
    // The data object of a channel of a kind (0xC0000000 a channel, 0x80000004 an event channel
    // of a link) in a record, with a reference: its ISourceData hands out the channel's data.
    virtual HRESULT GetSourceObject(DWORD kind, LONG record, ULONG channel, IUnknown** out) = 0;
    VX_RESERVED_SLOTS(47, 50);
    // The object of the channels' values, ranges and settings, with a reference.
    virtual HRESULT GetChannelValues(IChannelValues** out) = 0;

protected:
    ~IDataChildHost() = default;
};

// What the selection's state query is asked with, and what it answers for a selection that
// cannot be used (none, or not in the document).
struct SelectionQuery {
    DWORD code = 0x801E0000u;
    DWORD reserved = 0;
};
inline constexpr DWORD kSelectionUnusable = 0x801E0001u;

// The host's selection of the document's recording.
struct ISelectionService : IUnknown {
    static constexpr IID kIid = vx::com::MakeGuid("{1AFCE67A-4E76-4FCD-914B-2E1704E23875}");
    // The selection's start and end: S_OK; S_FALSE, both left as they were, without a selection.
    virtual HRESULT GetPositions(vx::hf::DocPosition* start, vx::hf::DocPosition* end) = 0;
    VX_RESERVED_SLOTS(4, 7);
    // *flag non-zero when the selection is a stretch or a point of the recording that can be used.
    virtual HRESULT GetFlag(WORD* flag) = 0;
    // *flag non-zero when the selection is a single point (a cursor placed on a trace).
    virtual HRESULT GetPointFlag(WORD* flag) = 0;
    VX_RESERVED_SLOTS(10, 16);
    virtual HRESULT Clear() = 0;
    VX_RESERVED_SLOTS(18, 19);
    // Selects a channel with the value range shown from top to bottom.
    virtual HRESULT SelectChannel(ULONG channel, double top, double bottom) = 0;
    VX_RESERVED_SLOTS(21, 27);
    // The selection's state for the query; kSelectionUnusable when it cannot be used.
    virtual HRESULT GetState(const SelectionQuery* query, DWORD* state) = 0;
    // Selects the region from start to end (over every channel), with the value range from top to
    // bottom.
    virtual HRESULT SelectRegion(const vx::hf::DocPosition* start, const vx::hf::DocPosition* end,
        const SelectionQuery* query, double top, double bottom)
        = 0;

protected:
    ~ISelectionService() = default;
};

// The range of the selection, asked of the selection service.
struct ISelectionRange : IUnknown {
    static constexpr IID kIid = vx::com::MakeGuid("{39138841-3892-11D2-B795-008048C36FE8}");
    VX_RESERVED_SLOTS(3, 9);
    // The selection's start and end: S_OK; S_FALSE, both left as they were, without a selection.
    virtual HRESULT GetRange(vx::hf::DocPosition* start, vx::hf::DocPosition* end) = 0;

protected:
    ~ISelectionRange() = default;
};

// The host's region object of an analysis: the region the host keeps for the analysed range.
struct IRegionObject : IUnknown {
    static constexpr IID kIid = vx::com::MakeGuid("{7E0C6EFC-AAF2-41EC-9ABB-ED57E922ECD1}");
    virtual HRESULT Reserved3() { return E_NOTIMPL; }
    // Lets go of the region.
    virtual HRESULT RemoveRegion() = 0;
    VX_RESERVED_SLOTS(5, 7);
    // *has non-zero while the host keeps the region.
    virtual HRESULT HasRegion(WORD* has) = 0;

protected:
    ~IRegionObject() = default;
};
