/*
 * Implements the host-facing class object for one HRV data-pad parameter, and builds all 27 of
 * them. Each DataPadFuncClass refers to one ParameterDesc from ParameterTable(). It answers the
 * host's text queries (id text, display name, description) from that descriptor. Category, group,
 * class id and flags are constants shared by every instance. CreateFunction is the route to actual
 * work: it makes an HRVDPFuncBase bound to the same descriptor, the host source and a channel.
 */
#include "hrv/datapad/ClassObjects.h"

#include <memory>

#include "foundation/base/ExceptionBoundary.h"
#include "foundation/base/MakeRef.h"
#include "hostframework/services/CafFrameWork.h"
#include "hrv/core/HRVInterfaces.h"

namespace HRV {
namespace {

// Copies the text into a new string rep owned by the caller. Unlike the HandOut in Parameters.cpp,
// the text is not checked here; only a null out fails.
HRESULT HandOut(const wchar_t* text, IKELString** out)
{
    if (!out)
        return E_POINTER;
    *out = KEL::String(text).CopyRep();
    return S_OK;
}

} // namespace

DataPadFuncClass::DataPadFuncClass(const ParameterDesc& desc)
    : mDesc(desc)
{
}

HRESULT DataPadFuncClass::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // All four ids answer with the same IDataPadFunctionClass2 pointer. AddRef runs only on
    // success, so a refused id leaves the count unchanged.
    if (iid == IUnknown::kIid || iid == ICAFClassObject::kIid || iid == IDataPadFunctionClass2::kIidClass1
        || iid == IDataPadFunctionClass2::kIid)
        *out = static_cast<IDataPadFunctionClass2*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

HRESULT DataPadFuncClass::GetClassId(DWORD* id)
{
    if (!id)
        return E_POINTER;
    // Class number 0: (2 x 0) in the low half.
    static const DWORD classId = DWORD(HostTypeIndex(GUID_DataPadFunctionType)) << 16;
    *id = classId;
    return S_OK;
}

DWORD DataPadFuncClass::GroupId()
{
    // Computed once per process and shared by every class object; GetGroupId returns this value.
    static const DWORD id = (DWORD(HostTypeIndex(GUID_HRVDocumentObj)) << 16) | 5;
    return id;
}

HRESULT DataPadFuncClass::GetCategory(const GUID** out)
{
    if (!out)
        return E_POINTER;
    *out = &GUID_DataPadFunctionCategory;
    return S_OK;
}

HRESULT DataPadFuncClass::GetIdText(IKELString** out)
{
    return HandOut(mDesc.id, out);
}

HRESULT DataPadFuncClass::IsCategory(const GUID* category)
{
    // Accepts either the very same GUID object or an equal value; a null pointer gives S_FALSE,
    // not an error.
    return category && (category == &GUID_DataPadFunctionCategory || *category == GUID_DataPadFunctionCategory)
        ? S_OK
        : S_FALSE;
}

HRESULT DataPadFuncClass::GetGroupName(DWORD, IKELString** out)
{
    return HandOut(L"HRV", out);
}

HRESULT DataPadFuncClass::GetGroupNumber(DWORD, DWORD* out)
{
    if (!out)
        return E_POINTER;
    *out = 2000;
    return S_OK;
}

HRESULT DataPadFuncClass::GetDisplayName(DWORD, IKELString** out)
{
    return HandOut(mDesc.name, out);
}

HRESULT DataPadFuncClass::GetDescriptorValue(DWORD, DWORD* out)
{
    if (!out)
        return E_POINTER;
    *out = 0;
    return S_OK;
}

HRESULT DataPadFuncClass::GetDescription(DWORD, IKELString** out)
{
    return HandOut(mDesc.description, out);
}

HRESULT DataPadFuncClass::GetFlags(DWORD, std::uint64_t* out)
{
    if (!out)
        return E_POINTER;
    *out = (std::uint64_t(0x02000000u) << 32) | 1u;
    return S_OK;
}

HRESULT DataPadFuncClass::GetAuxObject(DWORD, DWORD, IUnknown** out)
{
    // Reports success with no auxiliary object, so callers must check *out for null.
    if (out)
        *out = nullptr;
    return S_OK;
}

HRESULT DataPadFuncClass::CreateAux(DWORD, DWORD, DWORD, IUnknown*, IUnknown** out)
{
    if (out)
        *out = nullptr;
    return E_NOTIMPL;
}

HRESULT DataPadFuncClass::CreateFunction(IUnknown* source, DWORD channel, IUnknown* outer, IUnknown** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // A null source has nothing to analyse, and a non-null outer asks for aggregation, which is
    // not supported. Both give E_FAIL with *out left null.
    if (!source || outer)
        return E_FAIL;
    // Nothing is thrown across the interface; the new object is born with the reference that
    // goes to the caller.
    return vx::hf::Guarded("HRV data pad: making a function", [&] {
        *out = static_cast<IDataPadFunction*>(
            vx::com::MakeRef<HRVDPFuncBase>(static_cast<DataPadFuncClassBase*>(this), mDesc, source, LONG(channel))
                .Detach());
    });
}

HRESULT DataPadFuncClass::CreateFunction2(IUnknown* source, DWORD channel, DWORD, IUnknown* outer, IUnknown** out)
{
    // The extra DWORD is ignored; both entry points build the same function.
    return CreateFunction(source, channel, outer, out);
}

HRESULT DataPadFuncClass::GetGroupId(DWORD* id)
{
    if (!id)
        return E_POINTER;
    *id = GroupId();
    return S_OK;
}

std::array<DataPadFuncClass*, 27>& DataPadFunctionClasses()
{
    // Owned here, so that unloading the library destroys them with its other static objects.
    static std::array<std::unique_ptr<DataPadFuncClass>, 27> owned;
    // Built on the first call only, pairing entry i with ParameterTable()[i]. The raw pointers
    // stay valid until owned is destroyed.
    static std::array<DataPadFuncClass*, 27> classes = [] {
        std::array<DataPadFuncClass*, 27> out {};
        for (std::size_t i = 0; i < out.size(); ++i) {
            owned[i] = std::make_unique<DataPadFuncClass>(ParameterTable()[i]);
            out[i] = owned[i].get();
        }
        return out;
    }();
    return classes;
}

} // namespace HRV
