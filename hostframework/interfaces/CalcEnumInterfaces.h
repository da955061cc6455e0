#pragma once
// The class objects of calculation enumerators: formula functions that an extension publishes
// and the host's calculation engine calls. The host creates one enumerator (ICalcEnum and
// IEnumEventEx, CalcInterfaces.h) per evaluation of a record, hands it the formula's numeric
// parameters as text and its sources for the record, and then pulls fixed-size event records
// from it. Everything crosses as COM-style interfaces, so neither side includes the other's
// headers.
#include "com/Bstr.h"
#include "com/Ref.h"
#include "com/Unknown.h"
#include "hostframework/interfaces/CalcInterfaces.h"
#include "hostframework/interfaces/HostServices.h"

// Source flags that a function class checks: a sampled channel or an event channel.
constexpr DWORD kCalcSourceSampled = 0x80000000u;
constexpr DWORD kCalcSourceEvents = 0x40000000u;

// The parameter description of a numeric-parameter function class.
struct ICalcNumericParamsFuncClass : IUnknown {
    static constexpr IID kIid = vx::com::MakeGuid("{58ADE1E2-5A17-41B1-95DD-A899F8805F8A}");
    virtual HRESULT GetFunctionName(DWORD index, BSTR* name) = 0;
    // Besides the name, class id and parameter count: how many outputs the function has, its
    // flags, and the kind of channel its output is (kCalcSourceEvents for an event channel).
    virtual HRESULT GetFunctionInfo(
        DWORD index, BSTR* name, DWORD* classId, DWORD* paramCount, DWORD* outputs, DWORD* flags, DWORD* outputKind)
        = 0;
    // E_INVALIDARG beyond the last parameter.
    virtual HRESULT GetParamInfo(DWORD index, double* maximum, double* minimum, DWORD* flags, BSTR* name) = 0;
    // S_OK when a source with these flags fits parameter index, S_FALSE when not, E_INVALIDARG
    // when the parameter is not a source.
    virtual HRESULT CheckSource(DWORD index, DWORD sourceFlags) = 0;

protected:
    ~ICalcNumericParamsFuncClass() = default;
};

// The interface family that the enumerators of a calculation-enumerator class implement.
inline constexpr IID kCalcEnumFamily = vx::com::MakeGuid("{8FC37F03-9357-11D4-8112-00A0C9E26433}");

// A class object of calculation enumerators, as the extension registers it with the host. The
// host reaches it as a class object (ICAFClassObject) whose category is the interface family its
// enumerators implement (kCalcEnumFamily); its class-object operations are its own: the class id,
// the family, the class name and the family test.
struct ICalcEnumClass2 : ICAFClassObject {
    static constexpr IID kIid = ICAFClassObject::kIid;
    // The IID of the interface family its enumerators implement (kCalcEnumFamily).
    HRESULT GetCategory(const GUID** out) override
    {
        if (!out)
            return E_POINTER;
        *out = &kCalcEnumFamily;
        return S_OK;
    }
    // The class name, with a reference for the caller.
    HRESULT GetIdText(IKELString** out) override { return GetNameString(out); }
    // S_OK when the IID is the family of GetCategory, S_FALSE otherwise (null too).
    HRESULT IsCategory(const GUID* iid) override { return iid && *iid == kCalcEnumFamily ? S_OK : S_FALSE; }
    // The family and the family test by their own names.
    HRESULT GetFamily(const IID** out) { return GetCategory(out); }
    HRESULT IsFamily(const IID* iid) { return IsCategory(iid); }
    // The class name as a string object, with a reference for the caller.
    virtual HRESULT GetNameString(IKELString** out) = 0;
    // The description, with a reference for the caller.
    virtual HRESULT GetDescription(IKELString** out) = 0;
    // The 32-bit word of the class's description record.
    virtual HRESULT GetDescriptorWord(DWORD* out)
    {
        if (!out)
            return E_POINTER;
        *out = 0;
        return S_OK;
    }
    virtual HRESULT GetAuxObject(IUnknown** out)
    {
        if (out)
            *out = nullptr;
        return E_NOTIMPL;
    }
    // A new enumerator; `creator` is the object whose formulas call it (the host document).
    virtual HRESULT CreateInstance(IUnknown* creator, ICalcEnum** out) = 0;
    // A new enumerator aggregated by `outer`: *out gets its inner (non-delegating) unknown.
    // Without an outer, a plain enumerator asked for IUnknown.
    virtual HRESULT CreateAggregated(IUnknown* outer, IUnknown* creator, IUnknown** out)
    {
        (void)outer, (void)creator;
        if (out)
            *out = nullptr;
        return E_NOTIMPL;
    }

protected:
    ~ICalcEnumClass2() = default;
};

// The calculation-enumerator class that `object` is, or null: a class object of the enumerator
// family.
inline vx::com::Ref<ICalcEnumClass2> QueryCalcEnumClass(IUnknown* object)
{
    // Every class object answers the class-object id; only one of the enumerator family has the
    // enumerator class's table, so the family is asked before the table is taken as that.
    auto cls = vx::com::Query<ICAFClassObject>(object);
    if (!cls || cls->IsCategory(&kCalcEnumFamily) != S_OK)
        return {};
    return vx::com::Ref<ICalcEnumClass2>::Adopt(static_cast<ICalcEnumClass2*>(cls.Detach()));
}
