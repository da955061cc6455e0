#pragma once
// Event-draw classes: how the host draws the marks of one kind of event on its traces. An
// extension registers one class object per event type it produces (the type id its event
// enumerators report); when the host draws a trace of such events it asks the class for the
// colour of each mark, and when the user points at a mark, for its hint text (IEventDrawPolicy).
// The host hands the event record as it came from the enumerator (bytes, possibly unaligned), and
// a whole record of the type.
#include "com/Bstr.h"
#include "com/Unknown.h"
#include "hostframework/interfaces/HostServices.h"
#include "hostframework/interfaces/TraceDrawInterfaces.h"

// The class-object interface of an event-draw class: the interface the extension registers with
// the host (its second interface). The class id is the event type id.
struct IEventDrawClass : ICAFClassObject {
    static constexpr IID kIid = vx::com::MakeGuid("{4B7E2D11-93C5-4F1A-8E66-2A9D5C0B7E31}");
    // The class name, a new BSTR.
    virtual HRESULT GetName(BSTR* name) = 0;
    // The id of the event type whose marks this class draws: (host type index << 16) | number.
    virtual HRESULT GetEventType(DWORD* type) = 0;
    // The size in bytes of one event record of that type.
    virtual HRESULT GetRecordSize(ULONG* bytes) = 0;

protected:
    ~IEventDrawClass() = default;
};
