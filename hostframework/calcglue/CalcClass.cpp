/*
 * Implements the class objects for a calculation and for its settings, both tied to a
 * CalcClassRecord that caches the ids the host gives them. An id is the host's type index for the
 * record's GUID, shifted into the high word, joined with a per-class number. CalcClassBase answers
 * its ids with itself and adds no reference, while CalcSettingClassBase adds one per query and
 * deletes itself on its last Release. The settings object's id text is the calculation name
 * followed by "Settings", so "Sum" gives "SumSettings". String getters hand out a copy of the text
 * through HandOut.
 */
#include "hostframework/calcglue/CalcClass.h"

#include "hostframework/services/CafFrameWork.h"

namespace {

// Type index 3 with number 1 gives 0x00030001. While the host still reports index 0, the bare
// number is returned but not cached, so later calls ask again.
DWORD CachedId(std::atomic<DWORD>& cache, const GUID& guid, WORD number)
{
    DWORD id = cache.load();
    if (id == 0) {
        // Computed without a lock: every thread computes the same value. Not kept until the host
        // has given the type its index.
        const WORD type = HostTypeIndex(guid);
        id = (DWORD(type) << 16) | number;
        if (type != 0)
            cache.store(id);
    }
    return id;
}

HRESULT HandOut(const KEL::String& text, IKELString** out)
{
    if (!out)
        return E_POINTER;
    *out = text.CopyRep();
    return S_OK;
}

bool IsGuid(const GUID* given, const GUID& category)
{
    // Pointer identity is the quick test, then a value comparison; a null pointer never matches.
    return given && (given == &category || *given == category);
}

} // namespace

DWORD CalcClassRecord::CalcClassId()
{
    // Each record caches its two ids separately, in calcId and settingsId.
    return CachedId(calcId, *classGuid, calcNumber);
}

DWORD CalcClassRecord::SettingsClassId()
{
    return CachedId(settingsId, *classGuid, settingsNumber);
}

// --- CalcClassBase ------------------------------------------------------------------------------

CalcClassBase::CalcClassBase(CalcClassRecord& record, const KEL::String& name, const KEL::String& displayName)
    : mRecord(record)
    , mName(name)
    , mDisplayName(displayName)
{
}

HRESULT CalcClassBase::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // All three ids yield the same ICalculationClass pointer.
    if (iid != IUnknown::kIid && iid != ICAFClassObject::kIid && iid != ICalculationClass::kIid)
        return E_NOINTERFACE;
    *out = static_cast<ICalculationClass*>(this);
    return S_OK; // static: nothing to count
}

HRESULT CalcClassBase::GetClassId(DWORD* id)
{
    if (!id)
        return E_POINTER;
    *id = mRecord.CalcClassId();
    return S_OK;
}

HRESULT CalcClassBase::GetCategory(const GUID** out)
{
    if (!out)
        return E_POINTER;
    *out = &GUID_CalculationClassCategory;
    return S_OK;
}

HRESULT CalcClassBase::GetIdText(IKELString** out)
{
    return HandOut(mName, out);
}

HRESULT CalcClassBase::IsCategory(const GUID* category)
{
    // A category that does not match gives S_FALSE, not an error code.
    return IsGuid(category, GUID_CalculationClassCategory) ? S_OK : S_FALSE;
}

HRESULT CalcClassBase::GetName(IKELString** out)
{
    return HandOut(mName, out);
}

HRESULT CalcClassBase::GetDisplayName(IKELString** out)
{
    return HandOut(mDisplayName, out);
}

HRESULT CalcClassBase::GetReserved(DWORD* out)
{
    // A null pointer is refused; otherwise the value written is always 0.
    if (!out)
        return E_POINTER;
    *out = 0;
    return S_OK;
}

// --- CalcSettingClassBase -----------------------------------------------------------------------

CalcSettingClassBase::CalcSettingClassBase(CalcClassRecord& record, const KEL::String& calcName)
    : mRecord(record)
    , mIdText(calcName + KEL::String(L"Settings"))
{
}

HRESULT CalcSettingClassBase::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // Every one of the four accepted ids yields the same IPersistClassObject pointer.
    if (iid != IUnknown::kIid && iid != ICAFClassObject::kIid && iid != IGenericClassObject::kIid
        && iid != IPersistClassObject::kIid)
        return E_NOINTERFACE;
    *out = static_cast<IPersistClassObject*>(this);
    // Each successful query adds a reference, which the caller must Release.
    AddRef();
    return S_OK;
}

ULONG CalcSettingClassBase::Release()
{
    ULONG count = 0;
    // When ReleaseCount reports true, the object deletes itself. count carries the value to
    // return.
    if (vx::com::ReleaseCount(mRefCount, count))
        delete this;
    return count;
}

HRESULT CalcSettingClassBase::GetClassId(DWORD* id)
{
    if (!id)
        return E_POINTER;
    *id = mRecord.SettingsClassId();
    return S_OK;
}

HRESULT CalcSettingClassBase::GetCategory(const GUID** out)
{
    if (!out)
        return E_POINTER;
    *out = &GUID_CalculationSettingsCategory;
    return S_OK;
}

HRESULT CalcSettingClassBase::GetIdText(IKELString** out)
{
    return HandOut(mIdText, out);
}

HRESULT CalcSettingClassBase::IsCategory(const GUID* category)
{
    return IsGuid(category, GUID_CalculationSettingsCategory) ? S_OK : S_FALSE;
}
