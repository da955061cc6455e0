#pragma once
// A named message's class object, as the host asks it: the message's id, name, group and
// description, a message made from a macro's arguments, and the message written or described as
// text.
#include <cstdint>

#include "com/Variant.h"
#include "foundation/String.h"
#include "hostframework/interfaces/MessageInterfaces.h"
#include "hostframework/interfaces/MessageTextInterfaces.h"

// The arguments the host passes when it creates a message from a macro: positional values
// first, named ones after them.
struct MessageArguments {
    const VARIANT* values = nullptr;
    UINT positional = 0;
    UINT named = 0;
};

struct IMsgIdMessageClassObject : IUnknown {
    static constexpr IID kIid = vx::com::MakeGuid("{3F0C6A41-2D7B-4E19-9C58-0A6E4B1D7F23}");
    virtual HRESULT GetMessageId(DWORD* id) = 0;
    virtual HRESULT GetName(KEL::String* name) = 0;
    virtual HRESULT GetGroup(KEL::String* group) = 0;
    virtual HRESULT GetDescription(IKELString** description) = 0;
    virtual HRESULT GetValue1(WORD* value) = 0;
    virtual HRESULT GetValue2(WORD* value) = 0;
    virtual HRESULT CreateMessage(const MessageArguments* arguments, IMessage** out) = 0;
    virtual HRESULT WriteMessage(IMessage* message, IMessageTextWriter* output, DWORD value) = 0;
    // The parameter description goes to `output` as a text (its Write).
    virtual HRESULT DescribeParameters(DWORD value, IMessageTextWriter* output, DWORD further) = 0;
    virtual HRESULT DescribeMessage(IMessageLineSink* sink, std::uintptr_t argument) = 0;

protected:
    ~IMsgIdMessageClassObject() = default;
};
