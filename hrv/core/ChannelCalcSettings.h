#pragma once
// The settings of the HRV channel calculation: the measure a channel shows and the flags that go
// with it, persisted with the channel in the binary stream format. The host reads their class id
// from their table and has them load and save themselves; the document reads the same class id
// before it reads their fields.
#include <cstdint>

#include "foundation/base/SimpleUnknownImp.h"
#include "foundation/stream/PersistObject.h"
#include "hostframework/calcglue/CalcClass.h"

namespace HRV {

// The class ids, kept here only: the calculation and its settings are both T << 16 | 1, T being
// the host type index of GUID_HRVCalculationType (the host keeps calculation classes and settings
// classes apart). Each is computed once.
CalcClassRecord& CalculationClassRecord();
DWORD CalculationClassId();
DWORD CalculationSettingsClassId();

// The measures with a name.
enum CalcMeasure : std::uint32_t {
    kMeasureBeatPeriod = 0,
    kMeasureDeltaBeatPeriod = 1,
    kMeasureBeatRate = 2,
    kMeasureBeatComplexity = 5,
};

class ChannelCalcSettings final : public SimpleUnknownImp1<IPersistObject, 0> {
public:
    // Layout: u32 version 1, u32 measure, u16 set-guide-lines, u16 interpolate (non-zero: true).
    static constexpr std::uint32_t kVersion = 1;

    // A version above 1 is refused with 0xA0048205, and a short stream with E_FAIL; neither
    // changes anything.
    HRESULT Load(IBinInStream* stream) override;
    HRESULT Save(IBinOutStream* stream) override;
    // The calculation's class id.
    HRESULT GetClassId(DWORD* id) override;

    // The settings `object` stands for, read as the document reads them: the class id at its
    // table's slot 5 must be that of these settings. Null for anything else (null too).
    static ChannelCalcSettings* Of(IUnknown* object);

    std::uint32_t mParameter = kMeasureBeatPeriod;
    bool mSetGuideLines = true;
    bool mInterpolate = false;
};

} // namespace HRV
