/*
 * Persists the HRV document's user beat corrections. Load reads a version word and then either two
 * sets of positions or, for the legacy version, an older layout whose analysed range is copied
 * into the linked Settings. Save always writes the current layout: the version, then for each of
 * the two sets a count followed by each position as record and offset. After a successful load the
 * object is marked as stored with the host, loaded and clean; Save clears the dirty state only
 * when asked to and only after the flush succeeded.
 */
#include "hrv/core/Data.h"

#include "foundation/XKEL.h"
#include "foundation/base/MakeRef.h"
#include "foundation/stream/StorageBinStream.h"

namespace HRV {

namespace {
constexpr HRESULT kBadSection = MakeHResult(0xA0048206u);

[[noreturn]] void LegacyFails()
{
    throw XKEL(KEL::String(L"HRV::Data::Load: legacy data not converted"), kBadSection);
}
} // namespace

// settings may be null; the legacy range is then read but dropped.
Data::Data(Settings* settings)
    : mSettings(settings)
    , mUserEvents(vx::com::MakeRef<UserEventData>())
{
}

HRESULT Data::QueryInterface(REFIID iid, void** out)
{
    // IPersist is answered here, adding the reference COM requires; every other IID goes to the
    // base implementation.
    if (out && iid == IPersist::kIid) {
        *out = static_cast<IPersist*>(this);
        AddRef();
        return S_OK;
    }
    return SimpleUnknownImp1<IPersistStreamInit, 0>::QueryInterface(iid, out);
}

HRESULT Data::GetClassID(CLSID* clsid)
{
    if (!clsid)
        return E_POINTER;
    *clsid = GUID_HRVDocumentObj;
    return S_OK;
}

HRESULT Data::InitNew()
{
    return mUserEvents->Clear();
}

HRESULT Data::Load(IStream* stream)
{
    if (!stream)
        return E_POINTER;
    KEL::StorageBinIStreamLite in(stream);
    const std::uint32_t version = in.GetU32();
    if (!in.Good()) {
        KEL::BootLog(std::wstring_view(L"HRV::Data::Load: the data stream ended before its version; "
                                       L"the beat corrections keep their values"));
    } else if (version == kLegacyDataVersion) {
        LoadLegacy(in); // a failed conversion is reported and the load still succeeds
    } else if (version > kDataVersion) {
        return KEL::kStreamVersionTooNew;
    } else {
        LoadSets(in);
    }
    mStoredWithHost = true;
    mLoaded = true;
    mDirty = 0;
    return S_OK;
}

void Data::LoadSets(KEL::BinIStream& in)
{
    // Clearing first means a stream cut off partway leaves only what was read, never a mix with
    // earlier corrections.
    mUserEvents->Clear();
    // Set 0 holds added beats and set 1 removed beats; a failed read stops both loops, so a stream
    // that ends inside set 0 leaves set 1 empty.
    for (DWORD set = 0; set < 2 && in.Good(); ++set) {
        // The count is untrusted: elements are added as they arrive, never reserved by it.
        const std::uint32_t count = in.GetU32();
        for (std::uint32_t i = 0; i < count && in.Good(); ++i) {
            Position p;
            p.mRecord = in.GetI32();
            p.mOffset = in.GetI32();
            // A position is inserted only when both its record and its offset arrived.
            if (in.Good())
                mUserEvents->Set(set).insert(p);
        }
    }
    if (!in.Good())
        KEL::BootLog(std::wstring_view(
            L"HRV::Data::Load: the data stream ended early; only the beat corrections read completely were kept"));
}

HRESULT Data::LoadLegacy(KEL::BinIStream& in)
{
    try {
        const std::uint32_t subVersion = in.GetU32();
        // Sub-versions 101 to 103 pass this check; 101 is refused further on, after its first
        // block has been read.
        if (subVersion < 101 || subVersion > 103 || in.GetU32() != 0x10008)
            LegacyFails();
        in.GetU32();
        in.GetF64();
        (void)in.GetString();
        in.GetU32();
        if (subVersion == 101 || !in.Good())
            LegacyFails();
        in.GetU32();
        // The legacy layout carries five strings here that the conversion does not use.
        for (int i = 0; i < 5; ++i)
            (void)in.GetString();
        if (in.GetU32() != 0x10009)
            LegacyFails();
        in.GetU32();
        in.GetU32();
        Position start, end;
        start.mRecord = in.GetI32();
        start.mOffset = in.GetI32();
        end.mRecord = in.GetI32();
        end.mOffset = in.GetI32();
        if (!in.Good())
            LegacyFails();
        // Only the analysed range is converted; the other legacy values are read just to stay
        // aligned with the layout, then discarded.
        if (mSettings) {
            mSettings->mRangeStart = start;
            mSettings->mRangeEnd = end;
        }
        return S_OK;
    } catch (const XKEL&) {
        // Each refusal from LegacyFails throws and ends here as E_FAIL, which Load ignores.
        return E_FAIL;
    }
}

HRESULT Data::Save(IStream* stream, BOOL clearDirty)
{
    KEL::StorageBinOStreamLite out(stream);
    out.PutU32(kDataVersion);
    for (DWORD set = 0; set < 2; ++set) {
        const auto& positions = mUserEvents->Set(set);
        out.PutU32(static_cast<std::uint32_t>(positions.size()));
        for (const Position& p : positions) {
            out.PutI32(p.mRecord);
            out.PutI32(p.mOffset);
        }
    }
    if (out.Flush() != S_OK)
        return E_FAIL; // a failed write is not a save: the dirty flag stays
    if (clearDirty)
        mDirty = 0;
    return S_OK;
}

} // namespace HRV
