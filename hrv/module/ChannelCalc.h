#pragma once
// The HRV channel calculation's own part: the measure a channel shows (beat period, change in
// beat period, beat rate or beat complexity) with its persisted settings, the class ids of the
// calculation and of its settings, and what a measure gives the channel: its description, unit,
// nominal range and the formula over the detector's fiducial channel.
#include <cstdint>
#include <string>

#include "com/Ref.h"
#include "com/Storage.h"
#include "foundation/base/SimpleUnknownImp.h"
#include "hostframework/calcglue/CalcClass.h"
#include "hostframework/calcglue/EnumGetter.h"
#include "hrv/core/ChannelCalcSettings.h"
#include "hrv/core/HRVInterfaces.h"
#include "hrv/core/ModuleObjects.h"

namespace HRV {

struct CalcChannelSetup {
    std::wstring unit; // "s", "BPM" or none
    float low, high; // nominal display range
    double gain; // span / 64000 of the host's 16-bit scaling; raw -32000 is `low`
};

// "HRV Calculation : <measure name>" (nothing after the colon for a measure without a name).
std::wstring CalcDescription(std::uint32_t measure);
CalcChannelSetup CalcSetupFor(std::uint32_t measure);
// "HRVSelector(HRV_vFID,<measure>,<0|1>)" in the classic locale: the formula language has numbers,
// not words, so the interpolation flag is written as a stream writes a bool, 0 or 1.
std::wstring CalcFormula(std::uint32_t measure, bool interpolate);

// The channel calculation "HRV Calculation": its channel shows one measure of every beat, as a
// host formula channel over the detector's fiducial channel. Its samples hold each beat's value
// from the beat on, until the next beat; before the first beat they are NaN.
class ChannelCalc final : public ChannelCalcBase, public IChannelCalculation {
public:
    // The site (held) gives the document; `factory` makes the formula calculation.
    ChannelCalc(ICalculationSite* site, ULONG channel, IHostClassObject* factory);

    // Also the channel's calculation as the host attaches it (IChannelCalculation).
    HRESULT QueryInterface(REFIID iid, void** out) override;
    ULONG AddRef() override { return ChannelCalcBase::AddRef(); }
    ULONG Release() override { return ChannelCalcBase::Release(); }

    // Samples [position, position + count) of a record of the calculation's channel. S_FALSE with
    // nothing written when the channel has no beat measure yet (no fiducial channel).
    HRESULT Calculate(LONG record, LONG position, ULONG count, float* out, ULONG* written) override;
    // Takes the measure and flags of the given settings and makes the channel the formula
    // "HRVSelector(...)" over "HRV_vFID"; S_FALSE when the document has no fiducial channel.
    // Settings of another kind are refused with E_INVALIDARG and change nothing; a measure
    // without a name here is taken, with the nominal range -10 to 10.
    HRESULT Setup(IUnknown* settings) override;
    HRESULT Reserved5() override { return E_NOTIMPL; }
    HRESULT GetSettings(IUnknown** settings) override;
    HRESULT GetFlags(DWORD* flags) override;
    HRESULT GetDescription(BSTR* text) override;

    // IChannelCalculation: settings are taken as Setup takes them (for every record); detaching
    // leaves nothing to do (the host's site tells the calculation when its document goes); the
    // calculation hands out itself and reports its class's id.
    HRESULT SetSettings(IUnknown* settings, DWORD) override { return Setup(settings); }
    HRESULT Detach() override { return S_OK; }
    HRESULT GetChannelCalc(IChannelCalc** out) override;
    HRESULT GetClassId(DWORD* id) override;

private:
    ~ChannelCalc() override;
    HRESULT Document(IUnknown** out) const;

    vx::com::Ref<ChannelCalcSettings> mSettings;
    vx::com::Ref<ICalculationSite> mSite;
    CalcChannelSetup mSetup; // unit and nominal range of the measure, for the host's scaling
};

} // namespace HRV

template <class T> class CalcClass;

// The class object of the HRV channel calculation, and of its settings. The calculation class is
// a static object; it holds its settings class, which the host counts like any other object.
template <> class CalcClass<HRV::ChannelCalc> final : public CalcClassBase, public HRV::LinkedClassObject {
public:
    class SettingsClass final : public CalcSettingClassBase, public HRV::LinkedClassObject {
    public:
        explicit SettingsClass(const KEL::String& calcName);
        // New settings with their defaults, asked for `iid`; settings are never part of another
        // object (CLASS_E_NOAGGREGATION for an outer object).
        HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** out) override;
        // New settings loaded from the stream; a version above 1 is refused with 0xA0048205 and
        // the new (default) settings still handed out.
        HRESULT LoadObject(IStream* stream, IUnknown** out) override;
        IUnknown* ClassObjectInterface() override { return static_cast<IPersistClassObject*>(this); }
    };

    CalcClass();
    ~CalcClass() override;

    // There is no window system here to open the "HRV Calculations" dialog on: E_NOTIMPL.
    HRESULT Configure(void* parentWindow, IUnknown* current, IUnknown** out) override;
    // A new calculation with default settings for the channel `ref`, attached through the host's
    // site of the channel: E_FAIL without channels, or with channels that are not such a site.
    HRESULT Attach(vx::hf::ChannelRef ref, IChannelCollection* channels, IChannelCalculation** out) override;
    IUnknown* ClassObjectInterface() override { return static_cast<ICalculationClass*>(this); }

    SettingsClass& Settings() { return *mSettingsClass.Get(); }

private:
    vx::com::Ref<SettingsClass> mSettingsClass;
};

namespace HRV {
// The module's calculation class object (built on first use, kept until the library unloads).
CalcClass<ChannelCalc>& ChannelCalcClass();
} // namespace HRV
