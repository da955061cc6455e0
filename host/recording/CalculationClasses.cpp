/*
 * Keeps registered calculation classes and settings classes in two maps ordered by class id, and
 * routes settings creation, storage, loading and channel computation through them. Register sorts
 * an object by which interface it answers, trying the calculation interface first, and the lookups
 * hand out uncounted pointers held by those maps. Stored settings are a 32-bit class id followed
 * by the object's own binary stream, and LoadSettings reads that id back to choose the class that
 * loads the rest. ComputeChannel and ConfigureChannel only resolve a class id and hand the work to
 * HostDocument.
 */
#include "host/recording/CalculationClasses.h"

#include "com/Ref.h"
#include "foundation/stream/PersistObject.h"
#include "foundation/stream/StorageBinStream.h"

namespace vx::host {

// Members are destroyed in reverse order of declaration, so without these calls mSettings would go
// before mCalculations; clearing here fixes the order.
CalculationClassRegistry::~CalculationClassRegistry()
{
    // The calculation classes go first, then the settings classes.
    mCalculations.clear();
    mSettings.clear();
}

namespace {
// Queries the object for I, reads its class id and stores the reference under that id.
// E_NOINTERFACE when the object lacks I, which Register uses to try the other map. A failed
// GetClassId or an id already taken returns before anything is stored, so an earlier class is
// never replaced.
template <class I> HRESULT Take(IUnknown* object, std::map<DWORD, vx::com::Ref<I>>& into)
{
    auto c = vx::com::Query<I>(object);
    if (!c)
        return E_NOINTERFACE;
    DWORD id = 0;
    HRESULT hr = c->GetClassId(&id);
    if (SUCCEEDED(hr) && into.count(id))
        hr = E_INVALIDARG; // the first class with an id keeps it
    if (FAILED(hr))
        return hr;
    into[id] = std::move(c);
    return S_OK;
}
} // namespace

// An object that answers both interfaces is registered only as a calculation class. The settings
// map is tried only on E_NOINTERFACE, so a calculation class with a taken id or a failing
// GetClassId is not registered as a settings class either.
HRESULT CalculationClassRegistry::Register(IUnknown* classObject)
{
    if (!classObject)
        return E_POINTER;
    const HRESULT hr = Take(classObject, mCalculations);
    return hr == E_NOINTERFACE ? Take(classObject, mSettings) : hr;
}

// Counts only S_OK results; a null, duplicate or unknown object adds nothing and does not stop the
// rest. E.g. three objects where the second repeats the first's id give 2.
int CalculationClassRegistry::RegisterAll(const std::vector<IUnknown*>& classObjects)
{
    int count = 0;
    for (IUnknown* o : classObjects)
        count += Register(o) == S_OK ? 1 : 0;
    return count;
}

// The pointer stays valid only while the registry holds the class.
ICalculationClass* CalculationClassRegistry::CalculationClass(DWORD classId) const
{
    const auto it = mCalculations.find(classId);
    return it == mCalculations.end() ? nullptr : it->second.Get();
}

IPersistClassObject* CalculationClassRegistry::SettingsClass(DWORD classId) const
{
    const auto it = mSettings.find(classId);
    return it == mSettings.end() ? nullptr : it->second.Get();
}

// std::map iterates in key order, so the ids come out ascending.
std::vector<DWORD> CalculationClassRegistry::CalculationClassIds() const
{
    std::vector<DWORD> ids;
    for (const auto& [id, c] : mCalculations)
        ids.push_back(id);
    return ids;
}

// *out is cleared first so it is null on every failure path; the instance is made without an outer
// object and asked for IUnknown.
HRESULT CalculationClassRegistry::CreateSettings(DWORD settingsClassId, IUnknown** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    IPersistClassObject* c = SettingsClass(settingsClassId);
    return c ? c->CreateInstance(nullptr, IUnknown::kIid, reinterpret_cast<void**>(out)) : E_INVALIDARG;
}

// The class id is read before saving, so a failed GetClassId writes nothing. A Save that succeeds
// but whose Flush is not S_OK is reported as E_FAIL.
HRESULT SavePersistObject(IUnknown* object, IStream* stream, DWORD* classId)
{
    if (!object || !stream)
        return E_POINTER;
    const auto persist = vx::com::Query<IPersistObject>(object);
    if (!persist)
        return E_NOINTERFACE;
    if (classId && FAILED(persist->GetClassId(classId)))
        return E_FAIL;
    KEL::StorageBinOStreamLite out(stream);
    HRESULT hr = persist->Save(&out);
    if (SUCCEEDED(hr) && out.Flush() != S_OK)
        hr = E_FAIL;
    return hr;
}

// Every check runs before a byte is written, so an unknown class or an object without
// IPersistObject leaves the stream untouched. The id written is the caller's, not one queried from
// the object, written raw so LoadSettings can read the same sizeof(DWORD) bytes back; a short
// write counts as failure.
HRESULT CalculationClassRegistry::SaveSettings(DWORD settingsClassId, IUnknown* settings, IStream* stream)
{
    if (!settings || !stream)
        return E_POINTER;
    if (!SettingsClass(settingsClassId))
        return E_INVALIDARG;
    if (!vx::com::Query<IPersistObject>(settings))
        return E_NOINTERFACE;
    ULONG written = 0;
    HRESULT hr = stream->Write(&settingsClassId, sizeof settingsClassId, &written);
    if (SUCCEEDED(hr) && written != sizeof settingsClassId)
        hr = E_FAIL;
    if (SUCCEEDED(hr))
        hr = SavePersistObject(settings, stream, nullptr);
    return hr;
}

// *out is cleared before the stream is checked, so it is null on each failure.
HRESULT CalculationClassRegistry::LoadSettings(IStream* stream, IUnknown** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!stream)
        return E_POINTER;
    DWORD id = 0;
    ULONG read = 0;
    if (FAILED(stream->Read(&id, sizeof id, &read)) || read != sizeof id)
        return E_FAIL; // a stream too short to name its class
    IPersistClassObject* c = SettingsClass(id);
    if (!c)
        return E_INVALIDARG; // settings of a class nobody registered
    vx::com::Ref<IUnknown> loaded; // the class hands out its defaults with a failed load: let go of
    const HRESULT hr = c->LoadObject(stream, loaded.Put());
    if (FAILED(hr))
        return hr;
    *out = loaded.Detach();
    // A class that reports success but hands out no object still fails.
    return *out ? hr : E_FAIL;
}

// Scans settings classes in id order and uses the first whose id has `type` in its high 16 bits,
// e.g. type 3 matches id 0x00030002. Type 0 matches none and gives E_INVALIDARG. The stream has no
// leading id here, and only one class is tried: its failed load is returned rather than trying
// another class of that type.
HRESULT CalculationClassRegistry::LoadSettingsOfType(WORD type, IStream* stream, IUnknown** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!stream)
        return E_POINTER;
    for (const auto& [id, c] : mSettings) {
        if (type == 0 || (id >> 16) != type)
            continue;
        vx::com::Ref<IUnknown> loaded; // the class hands out its defaults with a failed load: let go of
        const HRESULT hr = c->LoadObject(stream, loaded.Put());
        if (FAILED(hr))
            return hr; // the class of the type, but the stream does not load
        *out = loaded.Detach();
        return *out ? S_OK : E_FAIL;
    }
    return E_INVALIDARG;
}

// Only the class is resolved here; the channel and settings are checked by
// HostDocument::ComputeChannel.
HRESULT CalculationClassRegistry::ComputeChannel(
    HostDocument& document, std::uint32_t channel, DWORD classId, IUnknown* settings, IHostClassObject* factory)
{
    ICalculationClass* c = CalculationClass(classId);
    if (!c)
        return E_INVALIDARG;
    return document.ComputeChannel(channel, c, settings, factory);
}

// The dialog starts from the settings of the channel's extension calculation; with none, or when
// GetSettings fails, it starts from null.
HRESULT CalculationClassRegistry::ConfigureChannel(
    HostDocument& document, std::uint32_t channel, DWORD classId, void* parentWindow, IHostClassObject* factory)
{
    ICalculationClass* c = CalculationClass(classId);
    if (!c)
        return E_INVALIDARG;
    vx::com::Ref<IUnknown> edited;
    HRESULT hr = S_OK;
    {
        vx::com::Ref<IUnknown> current; // let go of once the class has configured it
        if (IChannelCalc* calc = document.ChannelCalcOf(channel); calc && FAILED(calc->GetSettings(current.Put())))
            current.Reset();
        hr = c->Configure(parentWindow, current.Get(), edited.Put());
    }
    // Only S_OK with an edited object recomputes; any other success, or S_OK with no object, is
    // taken as cancelled.
    if (hr == S_OK && edited)
        hr = document.ComputeChannel(channel, c, edited.Get(), factory);
    else if (SUCCEEDED(hr))
        hr = S_FALSE; // cancelled: the channel keeps its calculation
    return hr;
}

} // namespace vx::host
