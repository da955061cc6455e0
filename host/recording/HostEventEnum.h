#pragma once
// What every event source of the host does alike: the checks of the caller's pointers, the
// starting values of the out parameters, the reserved operations and a copy that a source may
// not offer. A source gives only what is its own: reading, seeking, its position, record size,
// event type, time base, copy, and moving by whole records when it can.
#include <cstddef>

#include "com/Ref.h"
#include "foundation/base/SimpleUnknownImp.h"
#include "hostframework/interfaces/CalcInterfaces.h"

namespace vx::host {

// An event source over IEnumEventEx whose count starts at n (as SimpleUnknownImp1 says).
template <ULONG n> class HostEventEnum : public SimpleUnknownImp1<IEnumEventEx, n> {
public:
    HRESULT Next(ULONG bufferBytes, LONG endOffset, void* buffer, ULONG* count, LONG* next) override
    {
        if (!count || !next || (!buffer && bufferBytes))
            return E_POINTER;
        *count = 0;
        *next = kNoEvent;
        return Read(bufferBytes, endOffset, static_cast<std::byte*>(buffer), *count, *next);
    }
    HRESULT GetPosition(LONG* position) override
    {
        return Give(position, [this] { return NextPosition(); });
    }
    HRESULT Move(LONG records) override { return Step(records); }
    // A copy at the same place; E_NOTIMPL (and null) from a source that makes none.
    HRESULT Clone(IEnumEventEx** out) override
    {
        if (!out)
            return E_POINTER;
        *out = Copy().Detach();
        return *out ? S_OK : E_NOTIMPL;
    }
    HRESULT GetRecordSize(ULONG* size) override
    {
        return Give(size, [this] { return RecordSize(); });
    }
    // Type 0 unless the source knows its events' type.
    HRESULT GetEventType(DWORD* type) override
    {
        if (!type)
            return E_POINTER;
        *type = 0;
        return EventType(*type);
    }
    HRESULT Reserved10(LONG* result) override { return Reserved(result); }
    HRESULT GetTimeBase(vx::hf::RateRatio* ratio) override
    {
        if (!ratio)
            return E_POINTER;
        TimeBase(*ratio);
        return S_OK;
    }

protected:
    // The position Next and GetPosition give when no event follows.
    static constexpr LONG kNoEvent = 0x7FFFFFFF;

    // Next after its checks, with count 0 and next kNoEvent: copies the records before endOffset
    // into out (bufferBytes long; null when 0) and sets count and next.
    virtual HRESULT Read(ULONG bufferBytes, LONG endOffset, std::byte* out, ULONG& count, LONG& next) = 0;
    virtual LONG NextPosition() = 0;
    virtual ULONG RecordSize() = 0;
    // Sets type when the source knows it (type is 0 before); a failure when it cannot tell.
    virtual HRESULT EventType(DWORD& /*type*/) { return S_OK; }
    // Filled in place: a value returned through memory would come in another register than the
    // object, which a table standing between the extension and the host cannot tell apart.
    virtual void TimeBase(vx::hf::RateRatio& ratio) = 0;
    // A new source at the same place, or none.
    virtual vx::com::Ref<IEnumEventEx> Copy() { return {}; }
    // Moves by `records` (back when negative), stopping at the first record and after the last:
    // S_FALSE when it stopped short. A source that only reads forwards answers E_NOTIMPL.
    virtual HRESULT Step(LONG /*records*/) { return E_NOTIMPL; }

private:
    // What `value` gives, into the caller's out parameter.
    template <class T, class F> static HRESULT Give(T* out, F value)
    {
        if (!out)
            return E_POINTER;
        *out = value();
        return S_OK;
    }
    static HRESULT Reserved(LONG* result)
    {
        if (result)
            *result = 0;
        return E_NOTIMPL;
    }
};

} // namespace vx::host
