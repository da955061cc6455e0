/*
 * A class object for tests that stands in for a data-pad function class. It answers QueryInterface
 * for IUnknown, ICAFClassObject and IDataPadFunctionClass2, all with the same
 * IDataPadFunctionClass2 pointer. It reports names, ids and flags from public fields that a test
 * can change before use. Most other queries null their out-pointer and return E_NOTIMPL. Its
 * reference count is a plain counter that never deletes the object, so the tests can keep it on
 * the stack.
 */
#pragma once
// A class object for the data-pad function tests: its names, ids and the host's description of
// the source (the second word of its flags); everything else the host might ask fails.
#include <array>
#include <string>

#include "hostframework/datapad/DataPadFunc.h"

class FakeFunctionClass final : public DataPadFuncClassBase {
public:
    // FunctionName indexes this array unchecked, so `which` must be 0, 1 or 2.
    std::array<std::wstring, 3> names { L"Average RR", L"", L"" };
    DWORD groupId = 11;
    DWORD classId = 22;
    // Becomes the upper 32 bits of GetFlags. With the default value the flags are
    // 0x2000000000000001.
    DWORD sourceWord = 0x20000000u;

    HRESULT QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        // All three accepted ids get the same pointer, and each success adds one to `count`.
        if (iid != IUnknown::kIid && iid != ICAFClassObject::kIid && iid != IDataPadFunctionClass2::kIid)
            return E_NOINTERFACE;
        *out = static_cast<IDataPadFunctionClass2*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++count; }
    // Only lowers the counter; reaching zero destroys nothing.
    ULONG Release() override { return --count; }
    HRESULT GetClassId(DWORD* id) override
    {
        *id = classId;
        return S_OK;
    }
    HRESULT GetCategory(const GUID** out) override
    {
        *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetIdText(IKELString** out) override { return Fail(out); }
    // Reports "not this category" for every GUID, null included.
    HRESULT IsCategory(const GUID*) override { return S_FALSE; }
    HRESULT GetGroupName(DWORD, IKELString** out) override { return Fail(out); }
    HRESULT GetGroupNumber(DWORD, DWORD*) override { return E_NOTIMPL; }
    HRESULT GetDisplayName(DWORD, IKELString** out) override { return Fail(out); }
    HRESULT GetDescriptorValue(DWORD, DWORD*) override { return E_NOTIMPL; }
    HRESULT GetDescription(DWORD, IKELString** out) override { return Fail(out); }
    HRESULT GetFlags(DWORD, std::uint64_t* out) override
    {
        *out = (std::uint64_t(sourceWord) << 32) | 1u;
        return S_OK;
    }
    HRESULT GetAuxObject(DWORD, DWORD, IUnknown** out) override { return Fail(out); }
    HRESULT CreateAux(DWORD, DWORD, DWORD, IUnknown*, IUnknown** out) override { return Fail(out); }
    HRESULT CreateFunction(IUnknown*, DWORD, IUnknown*, IUnknown** out) override { return Fail(out); }
    HRESULT CreateFunction2(IUnknown*, DWORD, DWORD, IUnknown*, IUnknown** out) override { return Fail(out); }
    KEL::String FunctionName(int which) override { return KEL::String(names[std::size_t(which)].c_str()); }
    HRESULT GetGroupId(DWORD* id) override
    {
        *id = groupId;
        return S_OK;
    }

    // Starts at 1 for the owner's own reference, so an AddRef/Release pair returns it to 1.
    ULONG count = 1;

private:
    // Every unsupported getter goes through here, leaving the caller a null pointer with
    // E_NOTIMPL.
    template <class T> static HRESULT Fail(T** out)
    {
        *out = nullptr;
        return E_NOTIMPL;
    }
};
