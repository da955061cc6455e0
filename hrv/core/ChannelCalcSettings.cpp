/*
 * Implements the HRV calculation's class record and the persistence of its settings. A lazily
 * built static CalcClassRecord supplies both class ids, Load and Save move the settings through a
 * versioned binary layout, and Of recovers the concrete settings from any object whose persisted
 * class id matches.
 */
#include "hrv/core/ChannelCalcSettings.h"

#include "com/Ref.h"
#include "foundation/XKEL.h"
#include "hrv/core/HRVInterfaces.h"

namespace HRV {

CalcClassRecord& CalculationClassRecord()
{
    // As a function-local static, the record is built on the first call and shared by every later
    // id lookup.
    static CalcClassRecord record { &GUID_HRVCalculationType, 1, 1 };
    return record;
}

DWORD CalculationClassId()
{
    return CalculationClassRecord().CalcClassId();
}

DWORD CalculationSettingsClassId()
{
    return CalculationClassRecord().SettingsClassId();
}

HRESULT ChannelCalcSettings::Load(IBinInStream* stream)
{
    if (!stream)
        return E_POINTER;
    ULONG version = 0;
    stream->ReadUInt32(&version);
    if (stream->CheckState() != S_OK)
        return E_FAIL;
    // Every version up to kVersion is read with the same layout.
    if (version > kVersion)
        return KEL::kStreamVersionTooNew;
    ULONG parameter = 0;
    std::uint16_t guides = 0, interpolate = 0;
    stream->ReadUInt32(&parameter);
    stream->Read2Bytes(&guides);
    stream->Read2Bytes(&interpolate);
    if (stream->CheckState() != S_OK)
        return E_FAIL; // a short stream changes nothing
    mParameter = parameter;
    mSetGuideLines = guides != 0;
    mInterpolate = interpolate != 0;
    return S_OK;
}

HRESULT ChannelCalcSettings::Save(IBinOutStream* stream)
{
    if (!stream)
        return E_POINTER;
    stream->WriteInt32(kVersion);
    stream->WriteInt32(mParameter);
    stream->WriteInt16(mSetGuideLines ? 1 : 0);
    stream->WriteInt16(mInterpolate ? 1 : 0);
    // Any failed write is reported as E_FAIL rather than as the stream's own state code.
    return stream->CheckState() == S_OK ? S_OK : E_FAIL;
}

HRESULT ChannelCalcSettings::GetClassId(DWORD* id)
{
    if (!id)
        return E_POINTER;
    *id = CalculationSettingsClassId();
    return S_OK;
}

ChannelCalcSettings* ChannelCalcSettings::Of(IUnknown* object)
{
    const auto persist = vx::com::Query<IPersistObject>(object);
    DWORD id = 0;
    // A zero id is refused before the comparison, so a record that has no id yet cannot match.
    if (!persist || FAILED(persist->GetClassId(&id)) || id == 0 || id != CalculationSettingsClassId())
        return nullptr;
    // The id is ours; the kind is checked too, so that another object claiming it is not misread.
    return dynamic_cast<ChannelCalcSettings*>(persist.Get());
}

} // namespace HRV
