#pragma once
// The interfaces between the host's data pad (and tables) and the extension's data-pad
// functions, and the host's data access that the functions read.
#include <cstdint>

#include "com/Bstr.h"
#include "com/Variant.h"
#include "foundation/IKELString.h"
#include "foundation/core/Bitset.h"
#include "hostframework/interfaces/HostServices.h"
#include "hostframework/interfaces/ReservedSlots.h"
#include "hostframework/interfaces/TickPosition.h"
#include "hostframework/interfaces/TraceDrawInterfaces.h"

// The host's data access that a function reads is the record data of the document's data
// (IRecordData): its channel data at slot 3, the text of a value at slot 15 and the descriptor of
// its source at slot 52.
using IDataAccess = IRecordData;

struct IDataPadFunction : IUnknown {
    static constexpr IID kIid = vx::com::MakeGuid("{4021A443-7899-11D4-8110-00A0C9E26433}");
    virtual HRESULT GetChannelSetting(IUnknown** out) = 0;
    // One of the function's display names: kind 2 the third, 1 the second, any other the first.
    virtual HRESULT GetName(DWORD kind, IKELString** text) = 0;
    // The unit of the value, with a reference; a function without one answers E_FAIL.
    virtual HRESULT GetUnitText(IKELString** text) = 0;
    // reason: 0 everything changed, 1 channels or range, 2 position, 8 data access, 16 a host
    // change of kind 16.
    virtual HRESULT Evaluate(DWORD reason, LONG channel, VARIANT* result) = 0;
    // A copy of the last result; returns the last evaluation's HRESULT.
    virtual HRESULT GetResult(VARIANT* result) = 0;
    virtual HRESULT ClearResult() = 0;
    virtual HRESULT ReleaseSources() = 0;
    virtual HRESULT GetGroupId(DWORD* id) = 0;
    virtual HRESULT GetClassId(DWORD* id) = 0;
    // The class object that made the function, with a reference; its slot 3 is the class id.
    virtual HRESULT GetClassObject(ICAFClassObject** out) = 0;
    // Destroys and frees the function, whatever its count (what its last Release does).
    virtual void DeleteThis() = 0;
    // Computes the result for the state the host gave; Evaluate runs it and keeps its result.
    virtual HRESULT CalculateValue(VARIANT* result) = 0;
    // The value as a text of the function's own, with a reference: the data pad shows it in place
    // of the number when it is not empty. Empty (null) when the last evaluation asked for none.
    virtual HRESULT GetValueText(IKELString** text) = 0;

protected:
    ~IDataPadFunction() = default;
};

struct IKELDataFunction : IUnknown {
    static constexpr IID kIid = vx::com::MakeGuid("{4F494211-007B-43D4-8E02-384898BAC8EC}");
    virtual HRESULT SetDataAccess(IDataAccess* access) = 0;
    virtual HRESULT SetChannels(IKELBitset* channels) = 0;
    virtual HRESULT SetRange(const vx::hf::SourceDescriptor* source, std::int64_t start, std::int64_t end) = 0;
    virtual HRESULT SetPosition(const vx::hf::SourceDescriptor* source, std::int64_t position, LONG value) = 0;
    virtual HRESULT GetValue(DWORD reason, std::int64_t channel, VARIANT* result) = 0;
    virtual HRESULT SetAbort(BOOL abort) = 0;
    // Forwarders to the IDataPadFunction operations of the same names.
    virtual HRESULT GetChannelSetting(IUnknown** out) = 0;
    virtual HRESULT GetName(DWORD kind, IKELString** text) = 0;
    virtual HRESULT GetUnitText(IKELString** text) = 0;
    virtual HRESULT GetResult(VARIANT* result) = 0;
    virtual HRESULT ClearResult() = 0;
    virtual HRESULT Detach() = 0;
    virtual HRESULT GetGroupId(DWORD* id) = 0;
    virtual HRESULT GetClassId(DWORD* id) = 0;
    VX_RESERVED_SLOTS(17, 17);
    // The number format of the value (such as "0.0###"), with a reference; E_NOTIMPL for a
    // function that has none.
    virtual HRESULT GetFormatText(IKELString** text) = 0;

protected:
    ~IKELDataFunction() = default;
};
