#include "hrv_ui/DetectorPreview.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "com/Ref.h"
#include "foundation/base/MakeRef.h"
#include "hostframework/calcglue/ChannelManager.h"
#include "hostframework/events/ComQuery.h"
#include "hostframework/interfaces/RecordingInterfaces.h"
#include "hostframework/interfaces/TraceDrawInterfaces.h"
#include "hostframework/services/CafFrameWork.h"
#include "tracedraw/EventDrawer.h"
#include "tracedraw/Graticule.h"

namespace HRV {

namespace {

// The unit of the detector's stage.
const std::wstring& StandardDeviations()
{
    static const std::wstring text = L"S.D.";
    return text;
}

// Draw order of the beat marks: above the traces.
constexpr std::int32_t kBeatOrder = 0x300;

std::int64_t Identity(const ChannelRef& ref)
{
    return VarnDraw::MakeIdentity(ref.mChannel, 0);
}

} // namespace

const std::wstring& SourceUnitMapper::Map(std::wstring& out, const std::wstring& unit, int prefixIndex, int* outIndex)
{
    if (outIndex)
        *outIndex = prefixIndex;
    out = unit;
    return out;
}

const std::wstring& PPUNMapper::Map(std::wstring& out, const std::wstring&, int prefixIndex, int* outIndex)
{
    if (outIndex)
        *outIndex = prefixIndex;
    out = StandardDeviations();
    return out;
}

HRVPreviewPane::HRVPreviewPane(DetectorBase& detector, std::uint32_t sourceChannel)
    : mDetector(detector)
    , mSource(sourceChannel)
{
}

HRVPreviewPane::~HRVPreviewPane() = default;

vx::com::Ref<IColourService> HRVPreviewPane::ColourService()
{
    return vx::hf::Query<IColourService>(CAFFrameWork::GetAppServices());
}

bool HRVPreviewPane::ReadSourceUnit()
{
    // The channel's settings in the first record, else its default ones.
    const auto data = vx::hf::Query<::IRecordData>(HostDocument());
    if (!data)
        return false;
    vx::com::Ref<IChannelDisplaySettings> settings;
    for (LONG record : { 0L, -2L })
        if (data->GetDisplaySettings(kChannelDisplaySetting, record, mSource, settings.Put()) == S_OK && settings)
            break;
    BSTR unit = nullptr;
    if (!settings || FAILED(settings->GetText(kChannelUnitText, &unit)))
        return false;
    mSourceUnit = unit ? unit : L"";
    SysFreeString(unit);
    return true;
}

// Each scale shows the unit of its traces: the source channel's own, and "S.D." for the stage,
// as the traces' unit mappers give them.
void HRVPreviewPane::SetScaleUnit()
{
    if (!Window())
        return;
    const std::wstring& unit = mSourceUnitRead ? mSourceUnit : UnitText();
    std::wstring shown;
    SetScaleUnitOf(1, SourceUnitMapper().Map(shown, unit, 1, nullptr), 1);
    SetScaleUnitOf(2, PPUNMapper().Map(shown, unit, 1, nullptr), 1);
}

void HRVPreviewPane::Setup(std::int64_t first, std::int64_t last)
{
    mFirst = std::max<std::int64_t>(first, 0);
    mLast = std::max(last, mFirst + 1);
    if (!Window())
        return;
    mSourceUnitRead = ReadSourceUnit();
    SetScaleUnit();
    ShowStretch();
    ReadSourceRange();
    Rebuild();
}

void HRVPreviewPane::ShowStretch()
{
    auto& pane = *Window();
    const int width = std::max(pane.PlotWidth(), 1);
    // Samples per pixel so that the stretch fills the plot, then its start at the left edge.
    pane.SetCompression(KEL::Rational(mLast - mFirst, width), nullptr, false);
    const double ratio = pane.Ratio();
    if (ratio > 0)
        pane.ScrollToPosition(static_cast<std::int64_t>(std::floor(static_cast<double>(mFirst) / ratio)), 2);
}

void HRVPreviewPane::ReadSourceRange()
{
    // The channel's value range as the host reports it; without one the last range stays.
    const vx::com::Ref<IDataChildHost> document = vx::hf::Query<IDataChildHost>(HostDocument());
    double low = 0, high = 0;
    if (ExtLib::GetChannelValueRange(document.Get(), mSource, low, high) && low < high) {
        mLow = low;
        mHigh = high;
    }
    mRangeRead = true;
}

// Each trace on its own scale over the whole strip: the source over its value range, the stage
// over its fixed range in standard deviations.
void HRVPreviewPane::SetRanges()
{
    SetRange(0, { mLow, mHigh });
    SetRange(1, { kStageBottom, kStageTop });
}

void HRVPreviewPane::Rebuild()
{
    if (!Window())
        return;
    auto& pane = *Window();
    pane.ClearDrawers();
    // Each new drawer is held while the pane takes its own reference.
    const ChannelRef source { mSource, 0xC0000000u };
    pane.AddDrawer(0, 0, vx::com::MakeRef<VarnDraw::GraticuleDrawer>(0, Identity(source), 0, 0, 0xFFFFFF).Get());

    const DWORD colour = SourceColour();
    pane.AddTraceDrawer(vx::com::MakeRef<VarnDraw::CustomUnitsPolyLineTraceDrawer>(
                            std::make_unique<SourceUnitMapper>(), 0, Identity(source), 1, vx::ui::Colour { colour })
                            .Get(),
        VarnDraw::PreviewDataWinWButtons::kSourceTrace);
    pane.SetScaleColor(1, 0xFFFF, colour);

    const ChannelRef beats = mDetector.GetFiducialChannel();
    if (beats.IsSet())
        pane.AddDrawer(0, 0, vx::com::MakeRef<VarnDraw::EventDrawer>(kBeatOrder, Identity(beats)).Get());

    const ChannelRef stage = mDetector.GetStageChannel(5);
    if (stage.IsSet()) {
        pane.AddTraceDrawer(vx::com::MakeRef<VarnDraw::CustomUnitsPolyLineTraceDrawer>(
                                std::make_unique<PPUNMapper>(), 0, Identity(stage), 2, vx::ui::Colour { kStageColour })
                                .Get(),
            VarnDraw::PreviewDataWinWButtons::kDerivedTrace);
        pane.SetScaleColor(2, 0xFFFF, kStageColour);
    }
    if (mRangeRead)
        SetRanges();
    // Once the user has pressed a trace button, the new traces are drawn in that button's mode
    // (autoscaled as its press did), not on the ranges above.
    pane.ApplyTraceMode();
    pane.ResetStrips();
    pane.WsInvalidateAll(true);
}

} // namespace HRV
