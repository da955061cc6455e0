/*
 * Builds and tears down a seven-stage detector pipeline as named host channels, each defined by a
 * formula string that refers to earlier stages by name, and keeps a link between the fiducial
 * stage and the source channel for event markers. Stage names come from StageName, which the
 * visible and preview detectors define with different prefixes; StageFormula writes each formula,
 * and AddStage or RemoveChannel registers or drops it. BuildDetectorChannels runs the filter,
 * detection and fiducial groups in that order, each gated by its flag bit. Every overload taking
 * Settings converts them to DetectorSettings first and forwards.
 */
#include "hrv/analysis/Detector.h"

#include "com/Ref.h"
#include "hostframework/interfaces/ChannelRecordInterfaces.h"
#include "hrv/core/Settings.h"

#include <cmath>
#include <limits>
#include <locale>
#include <sstream>

namespace HRV {

DetectorSettings DefaultDetectorSettings()
{
    // The detector defaults are derived from a default-constructed Settings rather than kept as a
    // separate list.
    return DetectorSettingsFrom(Settings());
}

std::wstring FormulaInteger(int64_t value)
{
    return std::to_wstring(value);
}

std::wstring FormulaReal(double value)
{
    std::wostringstream s;
    // The classic locale keeps '.' as the decimal separator in formulas whatever the user's locale
    // is; six significant digits turn 0.0123456789 into "0.0123457".
    s.imbue(std::locale::classic());
    s.precision(6);
    s << value;
    return s.str();
}

int32_t TransformWindow(double qrsWidth, double interval)
{
    constexpr int32_t kMinimum = 21;
    // A non-positive, NaN or infinite sample interval (SampleInterval returns 0.0 on failure)
    // gives the minimum window of 21 samples.
    if (!(interval > 0) || !std::isfinite(interval))
        return kMinimum;
    // The window spans twice the QRS width in samples: width 0.1 s at 0.001 s gives 200; at 0.01
    // s, trunc(20) is below the minimum and 21 is returned.
    const double k = std::trunc(2.0 * qrsWidth / interval);
    if (std::isnan(k) || k < kMinimum)
        return kMinimum;
    // A huge ratio is clamped before the cast, which would otherwise overflow int32_t.
    if (k >= static_cast<double>(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(k);
}

namespace {
// Indexed by stage - 1, so stage 1 is the LPF name and stage 7 the FID name; the two tables give
// the two detectors different channel names.
const wchar_t* const kVisible[]
    = { L"HRV_vLPF", L"HRV_vDIF", L"HRV_vHLB", L"HRV_vENV", L"HRV_vNRM", L"HRV_vDET", L"HRV_vFID" };
const wchar_t* const kPreview[]
    = { L"HRV_pLPF", L"HRV_pDIF", L"HRV_pHLB", L"HRV_pENV", L"HRV_pNRM", L"HRV_pDET", L"HRV_pFID" };

// A range word of the fiducial formula: a record number or a sample offset, written exactly.
std::wstring RangeWord(int32_t value)
{
    return FormulaInteger(value);
}
} // namespace

std::wstring HRVDetector::StageName(int stage) const
{
    // Stages outside 1-7 get an empty name.
    return stage >= 1 && stage <= 7 ? kVisible[stage - 1] : L"";
}
std::wstring PreviewDetector::StageName(int stage) const
{
    return stage >= 1 && stage <= 7 ? kPreview[stage - 1] : L"";
}

std::wstring DetectorBase::StageFormula(int stage, const DetectorSettings& s, int32_t window) const
{
    // Formulas refer to earlier stages through StageName, so a stage only resolves once the stages
    // it names exist. Only stage 3 uses `window`; callers building stages 5-7 pass 0.
    switch (stage) {
    case 1:
        return L"lowpass("
            + ExtLib::FormatChannelReference(ChannelSource(), { s.mSourceChannel, s.mSourceChannelFlags }).ToWString()
            + L"," + FormulaReal(s.mLowPassCutoff) + L")";
    case 2:
        return L"differentiate(" + StageName(1) + L"," + FormulaInteger(3) + L")";
    case 3:
        return L"resample(" + StageName(2) + L",1,1,1," + FormulaInteger(window) + L",0,2)";
    case 4:
        // Stage 4 sums the squares of stage 2 and stage 3, sample by sample.
        return StageName(2) + L" * " + StageName(2) + L" + " + StageName(3) + L" * " + StageName(3);
    case 5:
        // The second levelling argument is half the levelling window, e.g. 2.0 and 1.0 for a 2 s
        // window.
        return L"normalizeSec(" + StageName(4) + L"," + FormulaReal(s.mLevellingWindow) + L","
            + FormulaReal(s.mLevellingWindow / 2) + L"," + FormulaReal(s.mNoiseLevel) + L")";
    case 6:
        return L"cmpeakdet(" + StageName(5) + L"," + FormulaReal(s.mMinPeakHeight) + L"," + FormulaReal(s.mMinPeriod)
            + L"," + FormulaInteger(30) + L")";
    case 7:
        return L"fiducial(" + StageName(1) + L"," + StageName(6) + L"," + FormulaReal(s.mQRSWidth) + L","
            + FormulaInteger(0) + L"," + FormulaReal(s.mRRMin) + L"," + FormulaReal(s.mRRMax) + L","
            + FormulaReal(s.mComplexityMin) + L"," + FormulaReal(s.mComplexityMax) + L","
            + RangeWord(s.mRangeStart.mRecord) + L"," + RangeWord(s.mRangeStart.mOffset) + L","
            + RangeWord(s.mRangeEnd.mRecord) + L"," + RangeWord(s.mRangeEnd.mOffset) + L","
            + FormulaInteger(s.mExcludeEctopics ? 1 : 0) + L")";
    default:
        return {};
    }
}

bool DetectorBase::AddStage(int stage, const std::wstring& formula)
{
    return AddChannel(KEL::String(StageName(stage)), KEL::String(formula), KEL::String());
}

int32_t DetectorBase::RecordCount()
{
    const auto records = vx::com::Query<IChannelRecords>(ChannelSource());
    LONG count = 0;
    if (!records || FAILED(records->GetRecordCount(&count)))
        return 0;
    return count;
}

bool DetectorBase::HasData(const ChannelRef& channel, int32_t record)
{
    const auto records = vx::com::Query<IChannelRecords>(ChannelSource());
    return records && records->HasChannelData(channel.mKind, record, channel.mChannel) == S_OK;
}

double DetectorBase::SampleInterval(const ChannelRef& channel, int32_t record)
{
    const auto records = vx::com::Query<IChannelRecords>(ChannelSource());
    double interval = 0.0;
    if (!records || FAILED(records->GetChannelInterval(channel.mKind, record, channel.mChannel, &interval)))
        return 0.0;
    return interval;
}

bool DetectorBase::HasLink(const ChannelRef& from, const ChannelRef& to)
{
    return ExtLib::HasChannelLink(ChannelSource(), from.mChannel, to.mChannel);
}

bool DetectorBase::BuildDetectorChannels(uint32_t flags, const DetectorSettings* s)
{
    if (!s || !ChannelSource())
        return false;
    if (flags & kStagesFilter) {
        const ChannelRef source { s->mSourceChannel, s->mSourceChannelFlags };
        // Stays 0x7FFFFFFE when no record has source data; otherwise the search, run from the last
        // record backwards, picks the latest record that has data.
        int32_t reference = 0x7FFFFFFE;
        for (int32_t r = RecordCount() - 1; r >= 0; --r)
            if (HasData(source, r)) {
                reference = r;
                break;
            }
        // The interval query uses the source flags with the top bit cleared.
        const ChannelRef query { s->mSourceChannel, s->mSourceChannelFlags & 0x7FFFFFFFu };
        const int32_t window = TransformWindow(s->mQRSWidth, SampleInterval(query, reference));
        // The results of these four requests are not checked: stages 5-7 report the failure.
        for (int stage = 1; stage <= 4; ++stage)
            AddStage(stage, StageFormula(stage, *s, window));
    }
    // Each later group returns true when its flag is clear, so the result is false only when a
    // requested stage fails or the settings or source are missing.
    if (!BuildDetectionStages(flags, s))
        return false;
    return BuildFiducialStage(flags, s);
}

bool DetectorBase::BuildDetectionStages(uint32_t flags, const DetectorSettings* s)
{
    if (!s || !ChannelSource())
        return false;
    if (!(flags & kStagesDetection))
        return true;
    // Both stages are added before the results are combined, so a failure of stage 5 does not stop
    // stage 6 being requested.
    const bool a = AddStage(5, StageFormula(5, *s, 0));
    const bool b = AddStage(6, StageFormula(6, *s, 0));
    return a && b;
}

bool DetectorBase::BuildFiducialStage(uint32_t flags, const DetectorSettings* s)
{
    if (!s || !ChannelSource())
        return false;
    if (!(flags & kStageFiducial))
        return true;
    return AddStage(7, StageFormula(7, *s, 0));
}

bool DetectorBase::Update(uint32_t flags, const DetectorSettings* s)
{
    if (!s || !ChannelSource())
        return false;
    const bool built = BuildDetectorChannels(flags, s);
    // The marker link is made only after a successful build that included the fiducial stage, and
    // only when markers are shown.
    if (built && (flags & kStageFiducial) && s->mShowEventMarkers) {
        const ChannelRef fid = GetFiducialChannel();
        const ChannelRef source { s->mSourceChannel, s->mSourceChannelFlags };
        if (fid.IsSet()) {
            // A link never stands twice.
            if (HasLink(fid, source))
                ExtLib::RemoveChannelLink(ChannelSource(), fid.mChannel, source.mChannel);
            ExtLib::AddChannelLink(ChannelSource(), fid.mChannel, source.mChannel);
        }
    }
    return built;
}

bool DetectorBase::RemoveChannels(uint32_t flags, const DetectorSettings* s)
{
    if (!s || !ChannelSource())
        return false;
    // Flags with bits above the low 24 also remove the marker link before any stage is removed.
    if (flags > 0xFFFFFF) {
        const ChannelRef fid = GetFiducialChannel();
        const ChannelRef source { s->mSourceChannel, s->mSourceChannelFlags };
        if (fid.IsSet() && HasLink(fid, source))
            ExtLib::RemoveChannelLink(ChannelSource(), fid.mChannel, source.mChannel);
    }
    if (flags & kStagesFilter)
        for (int stage = 1; stage <= 4; ++stage)
            RemoveChannel(KEL::String(StageName(stage)), false);
    if (flags & kStagesDetection)
        for (int stage = 5; stage <= 6; ++stage)
            RemoveChannel(KEL::String(StageName(stage)), false);
    if (flags & kStageFiducial)
        RemoveChannel(KEL::String(StageName(7)), false);
    return true;
}

bool DetectorBase::SyncFiducialChannel(const DetectorSettings* s)
{
    if (!s || !ChannelSource())
        return false;
    const ChannelRef fid = GetFiducialChannel();
    // Without a fiducial channel there is nothing to link and false is returned.
    if (!fid.IsSet())
        return false;
    const ChannelRef source { s->mSourceChannel, s->mSourceChannelFlags };
    const bool linked = HasLink(fid, source);
    // Brings the link in line with mShowEventMarkers in either direction; an existing link that
    // should stay is left alone.
    if (s->mShowEventMarkers && !linked)
        ExtLib::AddChannelLink(ChannelSource(), fid.mChannel, source.mChannel);
    else if (!s->mShowEventMarkers && linked)
        ExtLib::RemoveChannelLink(ChannelSource(), fid.mChannel, source.mChannel);
    return true;
}

ChannelRef DetectorBase::GetFiducialChannel()
{
    return GetStageChannel(7);
}

ChannelRef DetectorBase::GetStageChannel(int stage)
{
    vx::hf::ChannelRef ref;
    // An empty ChannelRef results when there is no source, the name is not found, or the host
    // reference is not known.
    if (!ChannelSource() || !FindChannel(KEL::String(StageName(stage)), ref) || !ref.Known())
        return ChannelRef();
    return { ref.number, ref.kind };
}

bool DetectorBase::AttachChannels(const wchar_t* group)
{
    const auto names = vx::com::Query<IChannelNames>(ChannelSource());
    if (!names)
        return false;
    bool all = true;
    for (int stage = 1; stage <= 7; ++stage) {
        // Only a channel the host kept is registered: a name it does not have is not made here.
        const std::wstring name = StageName(stage);
        vx::hf::ChannelRef ref;
        const bool kept = names->LookUp(0, name.c_str(), &ref) == S_OK;
        // AddChannel is called only when the host has the name; putting `all` last keeps the loop
        // visiting every stage after a failure, while `all` stays false.
        all = kept && AddChannel(KEL::String(name), KEL::String(), KEL::String()) && all;
    }
    // The name flag and group are set only when the fiducial stage has been registered; a null or
    // empty group is skipped.
    if (GetFiducialChannel().IsSet()) {
        const std::wstring fiducial = StageName(7);
        all = SUCCEEDED(names->SetNameFlag(0, fiducial.c_str(), 0xFFFF)) && all;
        if (group && *group)
            all = SUCCEEDED(names->SetGroupName(0, fiducial.c_str(), group)) && all;
    }
    return all;
}

bool DetectorBase::DetachChannels()
{
    if (!ChannelSource())
        return false;
    bool all = true;
    // `&& all` comes after the call, so removal is attempted for all seven stages even after one
    // fails.
    for (int stage = 1; stage <= 7; ++stage)
        all = RemoveChannel(KEL::String(StageName(stage)), true) && all;
    return all;
}

namespace {
template <class F> bool WithSettings(const Settings* settings, F&& f)
{
    if (!settings)
        return false;
    // The converted settings live only for the call of f, so the pointer passed to it must not be
    // kept.
    const DetectorSettings d = DetectorSettingsFrom(*settings);
    return f(&d);
}
} // namespace

bool DetectorBase::BuildDetectorChannels(uint32_t flags, const Settings* s)
{
    return WithSettings(s, [&](const DetectorSettings* d) { return BuildDetectorChannels(flags, d); });
}
bool DetectorBase::BuildDetectionStages(uint32_t flags, const Settings* s)
{
    return WithSettings(s, [&](const DetectorSettings* d) { return BuildDetectionStages(flags, d); });
}
bool DetectorBase::BuildFiducialStage(uint32_t flags, const Settings* s)
{
    return WithSettings(s, [&](const DetectorSettings* d) { return BuildFiducialStage(flags, d); });
}
bool DetectorBase::Update(uint32_t flags, const Settings* s)
{
    return WithSettings(s, [&](const DetectorSettings* d) { return Update(flags, d); });
}
bool DetectorBase::RemoveChannels(uint32_t flags, const Settings* s)
{
    return WithSettings(s, [&](const DetectorSettings* d) { return RemoveChannels(flags, d); });
}
bool DetectorBase::SyncFiducialChannel(const Settings* s)
{
    return WithSettings(s, [&](const DetectorSettings* d) { return SyncFiducialChannel(d); });
}

} // namespace HRV
