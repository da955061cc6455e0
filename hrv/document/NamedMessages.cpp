/*
 * Implements the message class objects for the five named HRV messages. Each object gives the host
 * its message id, name, the group "HRV" and a description. CreateMessage turns an optional single
 * argument into a type id through the host's type-name registry, then has the host's message
 * creator build the message with a two-word payload. WriteMessage turns a message back into
 * parameter text. NamedMessageClasses keeps the five objects as function-local statics.
 */
#include "hrv/document/NamedMessages.h"

#include <sstream>

#include "com/Ref.h"
#include "hostframework/services/CafFrameWork.h"
#include "hrv/core/HRVInterfaces.h"

namespace HRV {

NamedMessageClass::NamedMessageClass(DWORD number, const wchar_t* name, const wchar_t* description)
    : KEL::MsgIdMessageClassObjectRootImpl(
        number, KEL::String(name), KEL::String(description), KEL::String(), 0, 0, KEL::String())
    , mGroup(L"HRV")
{
}

DWORD NamedMessageClass::MessageId() const
{
    // For example, type index 2 with number 0x101 gives 0x00020101.
    return (DWORD(TypeIndexOf<&GUID_HRVDocumentObj>::Get()) << 16) | Number();
}

HRESULT NamedMessageClass::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // Both accepted interfaces are answered by the same pointer. Any other id gives E_NOINTERFACE
    // with *out left null.
    if (iid != IUnknown::kIid && iid != IMsgIdMessageClassObject::kIid)
        return E_NOINTERFACE;
    *out = static_cast<IMsgIdMessageClassObject*>(this);
    AddRef();
    return S_OK;
}

ULONG NamedMessageClass::Release()
{
    // Nothing is destroyed here, so the count is never parked: it only falls, and not below 0
    // (a surplus release from the host leaves the object usable).
    ULONG count = mRefCount.load();
    // When compare_exchange_weak fails it reloads count, so the loop retries with the current
    // value and stops at 0. A count of 1 returns 0, and a count of 0 returns 0 unchanged.
    while (count != 0 && !mRefCount.compare_exchange_weak(count, count - 1)) { }
    return count == 0 ? 0 : count - 1;
}

HRESULT NamedMessageClass::GetMessageId(DWORD* id)
{
    if (!id)
        return E_POINTER;
    *id = MessageId();
    return S_OK;
}

HRESULT NamedMessageClass::GetName(KEL::String* name)
{
    if (!name)
        return E_POINTER;
    *name = Name();
    return S_OK;
}

HRESULT NamedMessageClass::GetGroup(KEL::String* group)
{
    if (!group)
        return E_POINTER;
    *group = mGroup;
    return S_OK;
}

HRESULT NamedMessageClass::GetDescription(IKELString** description)
{
    if (!description)
        return E_POINTER;
    *description = Description().CopyRep();
    return S_OK;
}

HRESULT NamedMessageClass::GetValue1(WORD* value)
{
    if (!value)
        return E_POINTER;
    *value = 65535;
    return S_OK;
}

HRESULT NamedMessageClass::GetValue2(WORD* value)
{
    if (!value)
        return E_POINTER;
    *value = 0;
    return S_OK;
}

namespace {

ITypeIdRegistry* TypeNames()
{
    return CAFFrameWork::GetTypeIdRegistry();
}

} // namespace

HRESULT NamedMessageClass::CreateMessage(const MessageArguments* arguments, IMessage** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // At most one positional argument and no named ones are accepted. Two positional arguments, or
    // one without values, give DISP_E_BADPARAMCOUNT.
    if (!arguments || arguments->named != 0 || arguments->positional > 1
        || (arguments->positional == 1 && !arguments->values))
        return DISP_E_BADPARAMCOUNT;
    // Without an argument the payload stays {0, 0}; with one it becomes {type id, 1}.
    DWORD payload[2] = { 0, 0 };
    if (arguments->positional == 1) {
        VARIANT copy;
        VariantInit(&copy);
        // Working on a copy leaves the caller's variant untouched by the conversion below.
        HRESULT hr = VariantCopy(&copy, &arguments->values[0]);
        if (FAILED(hr))
            return hr;
        VARIANT text;
        VariantInit(&text);
        if (copy.vt == VT_BSTR) {
            hr = VariantCopy(&text, &copy);
        } else {
            // Conversion uses the fixed locale id 1033, so the text does not depend on the user's
            // locale.
            hr = VariantChangeTypeEx(&text, &copy, 1033, 0, VT_BSTR);
        }
        VariantClear(&copy);
        // Both variants are cleared on every path, so no BSTR is leaked.
        if (FAILED(hr)) {
            VariantClear(&text);
            return hr;
        }
        DWORD id = 0;
        if (const auto names = TypeNames()) {
            // A null BSTR is looked up as an empty name. A name the registry does not know gives
            // id 0, but the second payload word is still 1.
            if (FAILED(names->NameToId(text.bstrVal ? text.bstrVal : L"", &id)))
                id = 0;
        }
        VariantClear(&text);
        payload[0] = id;
        payload[1] = 1;
    }
    IMessageCreator* creator = CAFFrameWork::GetMessageCreator();
    if (!creator)
        return E_FAIL;
    return creator->CreateMessage(TypeIndexOf<&GUID_HRVDocumentObj>::Get(), MessageId(), Value1(), 0, payload, out);
}

HRESULT NamedMessageClass::WriteMessage(IMessage* message, IMessageTextWriter* output, DWORD value)
{
    if (!output)
        return E_FAIL;
    std::wostringstream text;
    // The classic locale keeps the written text independent of the global locale.
    text.imbue(std::locale::classic());
    // The message's own parameters first: the text its data object answers (none for a message
    // without parameters of its own, whose data object is no text or is missing).
    if (message) {
        vx::com::Ref<IUnknown> data;
        if (message->GetData(data.Put()) == S_OK && data)
            if (const auto own = vx::com::Query<IKELString>(data.Get()))
                text << KEL::String(own.Get()).ToWString();
    }
    DWORD flags = 0;
    if (message && SUCCEEDED(message->GetFlags(&flags)) && (flags & IMessage::kFlagPayload)) {
        if (const auto payload = vx::com::Query<IMessagePayload>(message)) {
            DWORD typeId = 0, count = 0;
            payload->GetPayload(&typeId, &count);
            KEL::String name;
            if (const auto names = TypeNames()) {
                IKELString* rep = nullptr;
                // An id with no name leaves the name empty, which is written as "".
                if (SUCCEEDED(names->IdToName(typeId, &rep)) && rep)
                    name.AssignRep(rep);
            }
            // The comma is only added when there is own text. For example, own text "abc" gives
            // abc,CAFId,ViewType,"name", while no own text gives CAFId,ViewType,"name".
            if (!text.str().empty())
                text << L",";
            text << L"CAFId" << L"," << L"ViewType" << L"," << L"\"" << name.ToWString() << L"\"";
        }
    }
    return WriteMessageText(KEL::String(text.str().c_str()), output, value);
}

HRESULT NamedMessageClass::DescribeParameters(DWORD, IMessageTextWriter* output, DWORD further)
{
    // A stored parameter description is written as is. Otherwise WriteMessage with no message
    // writes an empty text.
    if (!ParameterDescription().IsEmpty()) {
        if (!output)
            return E_FAIL;
        return output->Write(ParameterDescription().Rep(), further);
    }
    return WriteMessage(nullptr, output, further);
}

HRESULT NamedMessageClass::DescribeMessage(IMessageLineSink* sink, std::uintptr_t argument)
{
    return KEL::MsgIdMessageClassObjectRootImpl::DescribeMessage(ParameterDescription(), sink, argument);
}

// The statics are built once, on first call, and live for the whole program. Release depends on
// this, since it never deletes the objects it hands out.
const std::array<NamedMessageClass*, 5>& NamedMessageClasses()
{
    static NamedMessageClass analyze(
        0x100, L"HRV_Analyze", L"Performs the analysis currently set up in the HRV module");
    static NamedMessageClass clear(0x101, L"HRV_ClearAnalysis", L"Clears the last analysis performed by HRV");
    static NamedMessageClass reselect(
        0x102, L"HRV_ReselectAnalyzedRegion", L"Reselects the data that was used in the last HRV analysis");
    static NamedMessageClass online(
        0x103, L"HRV_ToggleOnlineMode", L"Enables/disables HRV from analyzing while sampling");
    static NamedMessageClass markers(
        0x104, L"HRV_ToggleEventMarkers", L"Enables/disables the event markers appearing on HRV events");
    static const std::array<NamedMessageClass*, 5> all { &analyze, &clear, &reselect, &online, &markers };
    return all;
}

} // namespace HRV
