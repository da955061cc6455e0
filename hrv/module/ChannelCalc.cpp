/*
 * Builds the HRV channel calculation. Each measure number maps to a display name, a nominal range
 * with unit and 16-bit gain, and an `HRVSelector` formula over the `HRV_vFID` channel.
 * `ChannelCalc::Setup` copies the chosen settings, rescales the channel and asks the host factory
 * for a formula calculation on this channel. `Calculate` reads that channel's selector events and
 * holds each beat's value as a step function across the requested samples. The `CalcClass`
 * specialisation makes and loads settings objects, runs the settings dialog on a copy, and builds
 * a `ChannelCalc` for a channel in `Attach`.
 */
#include "hrv/module/ChannelCalc.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <memory>
#include <vector>

#include "com/Bstr.h"
#include "com/Ref.h"
#include "foundation/XKEL.h"
#include "foundation/base/ExceptionBoundary.h"
#include "foundation/base/MakeRef.h"
#include "foundation/stream/StorageBinStream.h"
#include "hostframework/calcglue/ChannelManager.h"
#include "hostframework/services/CafFrameWork.h"
#include "hrv/analysis/FiducialEvent.h"
#include "hrv_ui/Dialogs.h"

namespace HRV {

namespace {

const wchar_t* MeasureName(std::uint32_t measure)
{
    // An unknown measure gives an empty name, so its description ends with "HRV Calculation : ".
    switch (measure) {
    case kMeasureBeatPeriod:
        return L"Beat Period";
    case kMeasureDeltaBeatPeriod:
        return L"Change in Beat Period";
    case kMeasureBeatRate:
        return L"Beat Rate";
    case kMeasureBeatComplexity:
        return L"Beat Complexity";
    default:
        return L"";
    }
}

float ClampLimit(double v)
{
    constexpr double kLimit = 1e24;
    // Clamping to ±1e24 before narrowing to float keeps both limits finite and well inside float
    // range.
    return static_cast<float>(std::clamp(v, -kLimit, kLimit));
}

} // namespace

std::wstring CalcDescription(std::uint32_t measure)
{
    return std::wstring(L"HRV Calculation : ") + MeasureName(measure);
}

CalcChannelSetup CalcSetupFor(std::uint32_t measure)
{
    // An unknown measure keeps the default range of ±10 with no unit.
    double low = -10, high = 10;
    std::wstring unit;
    switch (measure) {
    case kMeasureBeatPeriod:
        low = -2, high = 2, unit = L"s";
        break;
    case kMeasureDeltaBeatPeriod:
        low = -0.1, high = 0.1, unit = L"s";
        break;
    case kMeasureBeatRate:
        low = -120, high = 120, unit = L"BPM";
        break;
    case kMeasureBeatComplexity:
        low = -2, high = 2;
        break;
    default:
        break;
    }
    CalcChannelSetup s { unit, ClampLimit(low), ClampLimit(high), 0.0 };
    // The span is taken in double from the stored float limits, so the gain matches the limits as
    // the host will see them.
    double span = static_cast<double>(s.high) - static_cast<double>(s.low);
    if (!std::isfinite(span))
        span = std::numeric_limits<float>::max();
    // The span is spread over 64000 raw steps. For beat period, 4 / 64000 = 0.0000625 s per step;
    // for beat rate, 240 / 64000 = 0.00375 BPM.
    s.gain = span / 64000.0;
    return s;
}

std::wstring CalcFormula(std::uint32_t measure, bool interpolate)
{
    // For example, measure 3 with interpolation gives "HRVSelector(HRV_vFID,3,1)".
    return L"HRVSelector(HRV_vFID," + std::to_wstring(measure) + L"," + (interpolate ? L"1" : L"0") + L")";
}

// --- ChannelCalc --------------------------------------------------------------------------------

namespace {

using vx::com::Query;
using vx::com::Ref;

const wchar_t kFiducialChannel[] = L"HRV_vFID";

} // namespace

// Starts with fresh default settings and the beat-period setup until `Setup` is given other
// settings.
ChannelCalc::ChannelCalc(ICalculationSite* site, ULONG channel, IHostClassObject* factory)
    : ChannelCalcBase(site, 0, channel, factory)
    , mSettings(vx::com::MakeRef<ChannelCalcSettings>())
    , mSite(site)
    , mSetup(CalcSetupFor(kMeasureBeatPeriod))
{
}

ChannelCalc::~ChannelCalc() = default;

HRESULT ChannelCalc::QueryInterface(REFIID iid, void** out)
{
    // Answers `IChannelCalculation` itself and adds the caller's reference; every other IID, and a
    // null `out`, goes to the base.
    if (out && iid == IChannelCalculation::kIid) {
        *out = static_cast<IChannelCalculation*>(this);
        AddRef();
        return S_OK;
    }
    return ChannelCalcBase::QueryInterface(iid, out);
}

HRESULT ChannelCalc::GetChannelCalc(IChannelCalc** out)
{
    if (!out)
        return E_POINTER;
    *out = static_cast<IChannelCalc*>(this);
    AddRef();
    return S_OK;
}

HRESULT ChannelCalc::GetClassId(DWORD* id)
{
    if (!id)
        return E_POINTER;
    *id = CalculationClassId();
    return S_OK;
}

// `out` must not be null. A successful call that yields no document becomes E_UNEXPECTED, so on
// success `*out` is never null.
HRESULT ChannelCalc::Document(IUnknown** out) const
{
    *out = nullptr;
    const HRESULT hr = mSite->GetDocument(out);
    if (FAILED(hr) || !*out)
        return FAILED(hr) ? hr : E_UNEXPECTED;
    return S_OK;
}

HRESULT ChannelCalc::Setup(IUnknown* settings)
{
    if (!settings)
        return E_POINTER;
    const ChannelCalcSettings* given = ChannelCalcSettings::Of(settings);
    // Settings of another class are refused before anything is copied, so the current settings and
    // scaling stay as they were.
    if (!given)
        return E_INVALIDARG; // not ours: nothing changes
    mSettings->mParameter = given->mParameter;
    mSettings->mSetGuideLines = given->mSetGuideLines;
    mSettings->mInterpolate = given->mInterpolate;

    // The host's 16-bit scaling of the nominal range: raw -32000 is the bottom limit.
    mSetup = CalcSetupFor(mSettings->mParameter);
    mGain = mSetup.gain;
    // The offset puts raw -32000 at the bottom limit. For beat period, -2 + 32000 × 0.0000625 = 0,
    // so raw -32000 maps to -2 s and raw +32000 maps to +2 s.
    mOffset = static_cast<double>(mSetup.low) + 32000.0 * mSetup.gain;
    mRangeLow = mSetup.low;
    mRangeHigh = mSetup.high;

    Ref<IUnknown> document;
    if (const HRESULT hr = Document(document.Put()); FAILED(hr))
        return hr;
    const auto names = Query<IChannelNames>(document.Get());
    vx::hf::ChannelRef fiducial;
    // The new settings and scaling are already in place when this returns S_FALSE; only the
    // formula calculation is not made.
    if (!names || FAILED(names->LookUp(0, kFiducialChannel, &fiducial)) || !fiducial.Known())
        return S_FALSE; // no detector channel yet: the channel shows nothing
    Ref<IHostClassObject> factory;
    if (FAILED(mSite->GetObjectFactory(factory.Put())) || !factory)
        return E_FAIL;
    const KEL::String formula(CalcFormula(mSettings->mParameter, mSettings->mInterpolate));
    // The formula calculation is made through the host's factory and targets this calculation's
    // own channel, record 0.
    const bool made = ExtLib::CreateChannelCalculation(document.Get(), factory.Get(), ExtLib::ArithmeticCalcClassId(),
        ExtLib::FormulaSettingsClassKey(), formula, KEL::String(), { mChannel, 0 });
    return made ? S_OK : E_FAIL;
}

HRESULT ChannelCalc::Calculate(LONG record, LONG position, ULONG count, float* out, ULONG* written)
{
    if (!out || !written)
        return E_POINTER;
    *written = 0;
    // Limiting `count` to 0x7FFFFFFF - `position` keeps `end` below from overflowing a LONG.
    if (record < 0 || position < 0 || count > ULONG(0x7FFFFFFF - position))
        return E_INVALIDARG;
    if (count == 0)
        return S_OK;

    // The beat values of the channel's formula, read from the record's start: a sample takes the
    // value of the last beat at or before it.
    Ref<IUnknown> document;
    if (const HRESULT hr = Document(document.Put()); FAILED(hr))
        return hr;
    const auto doc = Query<IDataChildHost>(document.Get());
    Ref<IUnknown> source, stream;
    Ref<ISourceData> data;
    Ref<IEnumEventEx> events;
    // If any link from document to event enumerator is missing, the result is S_FALSE with
    // `*written` at 0 and `out` not yet touched.
    if (!doc || FAILED(doc->GetSourceObject(0, record, mChannel, source.Put()))
        || !(data = Query<ISourceData>(source.Get())) || FAILED(data->GetStream(0, 0, 0x7FFFFFFF, 0, stream.Put()))
        || !(events = Query<IEnumEventEx>(stream.Get())))
        return S_FALSE; // the channel carries no beat values (yet)
    ULONG recordSize = 0;
    // The buffer below is read as SelectorEvent records, so any other record size is refused.
    if (FAILED(events->GetRecordSize(&recordSize)) || recordSize != sizeof(SelectorEvent))
        return S_FALSE;

    const LONG end = position + static_cast<LONG>(count);
    // Samples before the first beat at or before their position stay NaN.
    std::fill(out, out + count, std::numeric_limits<float>::quiet_NaN());
    SelectorEvent buffer[64];
    std::size_t from = 0; // first sample the next value applies to
    float value = std::numeric_limits<float>::quiet_NaN();
    for (;;) {
        ULONG n = 0;
        LONG next = 0;
        // Asks for at most 64 records, up to `end`; `n` is how many came and `next` is where the
        // enumerator stands.
        const HRESULT hr = events->Next(sizeof buffer, end, buffer, &n, &next);
        if (FAILED(hr))
            return hr;
        for (ULONG i = 0; i < n; ++i) {
            // `at` is the sample where this beat's value starts; beats at or before `position`
            // start at 0, and beats past the window clamp to `count`. With position 100, count 10,
            // and beats at 95 (a) and 103 (b), samples 0–2 get a and samples 3–9 get b.
            const std::size_t at = buffer[i].mPosition <= position
                ? 0
                : std::min<std::size_t>(count, std::size_t(buffer[i].mPosition - position));
            // The fill runs up to the later of `from` and `at`, so a beat that sorts earlier never
            // writes backwards.
            std::fill(out + from, out + std::max(from, at), value);
            from = std::max(from, at);
            value = static_cast<float>(buffer[i].mValue);
        }
        // Stops once the enumerator returns nothing or has passed the window.
        if (n == 0 || next >= end)
            break;
    }
    // The tail takes the last beat's value. With no events at all, every sample is NaN, yet all
    // `count` samples are still reported written.
    std::fill(out + from, out + count, value);
    *written = count;
    return S_OK;
}

HRESULT ChannelCalc::GetSettings(IUnknown** settings)
{
    if (!settings)
        return E_POINTER;
    *settings = static_cast<IPersistObject*>(Ref(mSettings).Detach());
    return S_OK;
}

HRESULT ChannelCalc::GetFlags(DWORD* flags)
{
    if (!flags)
        return E_POINTER;
    *flags = 0x10000000u;
    return S_OK;
}

HRESULT ChannelCalc::GetDescription(BSTR* text)
{
    if (!text)
        return E_POINTER;
    *text = SysAllocString(CalcDescription(mSettings->mParameter).c_str());
    return *text ? S_OK : E_OUTOFMEMORY;
}

CalcClass<ChannelCalc>& ChannelCalcClass()
{
    // A function-local static, so there is one class object per process, built on its first use.
    static CalcClass<ChannelCalc> object;
    return object;
}

} // namespace HRV

// --- CalcClass<HRV::ChannelCalc> ----------------------------------------------------------------

CalcClass<HRV::ChannelCalc>::SettingsClass::SettingsClass(const KEL::String& calcName)
    : CalcSettingClassBase(HRV::CalculationClassRecord(), calcName)
{
}

HRESULT CalcClass<HRV::ChannelCalc>::SettingsClass::CreateInstance(IUnknown* outer, REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    // `Guarded` turns a thrown exception into an HRESULT and one log line, as for hint text.
    return vx::hf::Guarded("HRV calculation settings class: create",
        [&] { return vx::com::MakeRef<HRV::ChannelCalcSettings>()->QueryInterface(iid, out); });
}

HRESULT CalcClass<HRV::ChannelCalc>::SettingsClass::LoadObject(IStream* stream, IUnknown** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!stream)
        return E_POINTER;
    // A fresh settings object is made first, then filled from the stream through its persistence
    // interface.
    const HRESULT made = CreateInstance(nullptr, IPersistObject::kIid, reinterpret_cast<void**>(out));
    if (FAILED(made))
        return made;
    KEL::StorageBinIStreamLite in(stream);
    return static_cast<IPersistObject*>(*out)->Load(&in);
}

CalcClass<HRV::ChannelCalc>::CalcClass()
    : CalcClassBase(HRV::CalculationClassRecord(), HRV::TitleOr(HRV::ModuleTitle(), L"HRV"),
        HRV::TitleOr(HRV::CalculationTitle(), L"HRV Calculation"))
    , mSettingsClass(vx::com::MakeRef<SettingsClass>(mName))
{
}

CalcClass<HRV::ChannelCalc>::~CalcClass() = default;

HRESULT CalcClass<HRV::ChannelCalc>::Configure(void* parentWindow, IUnknown* current, IUnknown** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    return vx::hf::Guarded("CalcClass::Configure", [&]() -> HRESULT {
        // The dialog edits a copy: of the given settings when they are ours, else of the defaults.
        HRV::CalculationChoice choice;
        auto copy = vx::com::MakeRef<HRV::ChannelCalcSettings>();
        // `Of` returns null for foreign or null settings, and then the defaults are edited.
        if (const auto* given = HRV::ChannelCalcSettings::Of(current)) {
            copy->mParameter = given->mParameter;
            copy->mSetGuideLines = given->mSetGuideLines;
            copy->mInterpolate = given->mInterpolate;
        }
        choice.mParameter = copy->mParameter;
        choice.mSetGuideLines = copy->mSetGuideLines;
        HRV::Dialog dialog(static_cast<vx::ui::HWND>(parentWindow), 0, choice);
        // A dialog result of 2 is taken as cancel. It returns 1 (S_FALSE) and leaves `*out` null.
        if (dialog.Execute() == 2)
            return 1; // cancelled: no settings
        // Only the parameter and guide-line choice come back from the dialog; `mInterpolate` keeps
        // the value copied above.
        copy->mParameter = choice.mParameter;
        copy->mSetGuideLines = choice.mSetGuideLines;
        *out = static_cast<IPersistObject*>(copy.Detach()); // the caller's reference
        return S_OK;
    });
}

HRESULT CalcClass<HRV::ChannelCalc>::Attach(
    vx::hf::ChannelRef ref, IChannelCollection* channels, IChannelCalculation** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // Both an unknown channel and a collection that is not a calculation site end in E_FAIL.
    const auto calcSite = ref.Known() ? vx::com::Query<ICalculationSite>(channels) : vx::com::Ref<ICalculationSite>();
    if (!calcSite)
        return E_FAIL;
    vx::com::Ref<IHostClassObject> factory;
    const HRESULT hr = calcSite->GetObjectFactory(factory.Put());
    if (FAILED(hr) || !factory)
        return E_FAIL; // a calculation needs the host's factory to make its formula
    return vx::hf::Guarded("HRV calculation class: attach", [&] {
        auto calc = vx::com::MakeRef<HRV::ChannelCalc>(calcSite.Get(), ref.number, factory.Get());
        *out = static_cast<IChannelCalculation*>(calc.Detach());
        // Returns the factory call's success code.
        return hr;
    });
}
