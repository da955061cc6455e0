/*
 * Defines the table of 27 HRV parameters and the function object that evaluates one of them in a
 * data-pad cell. Each table entry gives texts, a kind, a scale and an accessor that reads one
 * figure from an AnalysisEngine. An HRVDPFuncBase finds the HRV document of its host document and
 * keeps the document's data access. On CalculateValue it reruns its own engine over the cell's
 * range, but only when a change of channels, range or data access is flagged. The value is then
 * read through the descriptor by ValueOf, or, for the two time entries, converted from the
 * document's range by GetTime.
 */
#include "hrv/datapad/Parameters.h"

#include <cmath>
#include <limits>

#include "com/Ref.h"
#include "foundation/base/ExceptionBoundary.h"
#include "hostframework/services/CafFrameWork.h"
#include "hrv/core/HRVInterfaces.h"
#include "hrv/core/Settings.h"
#include "hrv/document/Document.h"

namespace HRV {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A quotient whose zero denominator is a missing value, not an infinity.
double Ratio(double numerator, double denominator)
{
    // Example: LF 0.0002 over total 0.0008 gives 0.25. A total of 0 gives NaN, which the percent
    // entries keep as NaN after multiplying by 100.
    return denominator == 0.0 ? kNaN : numerator / denominator;
}

double N(const AnalysisEngine& e)
{
    // The number of values the statistics accumulated. The averages below divide by it and give 0
    // when it is 0.
    return static_cast<double>(e.mStats.mCount);
}
double SdOf(double m2, double n)
{
    // Sample standard deviation from a sum of squared deviations: m2 8 with n 5 gives sqrt(8/4) ≈
    // 1.414. Fewer than two values give 0.
    return n < 2 ? 0.0 : std::sqrt(m2 / (n - 1));
}

const wchar_t kMs[] = L"ms";
const wchar_t kMs2[] = L"ms\u00B2";
const wchar_t kDecimal[] = L"0.0###";

using K = ParameterKind;
using S = ParameterScale;

// Entries follow class-object order, not string-id order (SDARR, 141, comes after SD2, 149). Time
// and power entries are in engine units and scaled by ValueOf; percent, nu and ratio entries use
// S::None and stay unscaled.
const std::array<ParameterDesc, 27> kParameters = { {
    { L"AnalysisStart", 85, L"Analysis Start", L"Time at the start of the analysis region", K::AnalysisStart, S::None,
        L"", L"General", nullptr, nullptr },
    { L"AnalysisEnd", 89, L"Analysis End", L"Time at the end of the analysis region", K::AnalysisEnd, S::None, L"",
        L"HH:mm:ss.00", nullptr, nullptr },
    { L"TotalCount", 93, L"Total Beats", L"Displays the total number of beat intervals", K::Count, S::None, L"",
        L"General", nullptr,
        [](const AnalysisEngine& e) {
            // Each count is cast before adding, so the sum is formed in 32-bit unsigned
            // arithmetic.
            return static_cast<std::uint32_t>(e.mNormalCount) + static_cast<std::uint32_t>(e.mEctopicCount);
        } },
    { L"NormalCount", 97, L"Normal Beats", L"Displays the number of normal intervals", K::Count, S::None, L"",
        L"General", nullptr, [](const AnalysisEngine& e) { return static_cast<std::uint32_t>(e.mNormalCount); } },
    { L"EctopicCount", 101, L"Ectopic Beats", L"Displays the number of ectopic intervals", K::Count, S::None, L"",
        L"General", nullptr, [](const AnalysisEngine& e) { return static_cast<std::uint32_t>(e.mEctopicCount); } },
    { L"MeanRR", 105, L"Average RR", L"Displays the average of the beat intervals", K::Real, S::Time, kMs, kDecimal,
        [](const AnalysisEngine& e) { return N(e) == 0 ? 0.0 : e.mStats.mSumRR / N(e); }, nullptr },
    { L"MedianRR", 109, L"Median RR", L"Displays the median of the beat intervals", K::Real, S::Time, kMs, kDecimal,
        [](const AnalysisEngine& e) { return e.mStats.mMedianRR; }, nullptr },
    { L"SDRR", 113, L"SDRR", L"Displays the standard deviation of the beat intervals", K::Real, S::Time, kMs, kDecimal,
        [](const AnalysisEngine& e) { return SdOf(e.mStats.mM2RR, N(e)); }, nullptr },
    { L"CVRR", 117, L"CVRR", L"Displays the coefficient of variation of the beat intervals", K::Real, S::None, L"",
        kDecimal, [](const AnalysisEngine& e) { return e.mStats.CVRR(); }, nullptr },
    { L"MeanRate", 121, L"Average Rate", L"Displays the average rate of the beat intervals", K::Real, S::None, L"BPM",
        kDecimal, [](const AnalysisEngine& e) { return N(e) == 0 ? 0.0 : 60.0 * e.mStats.mSumRate / N(e); }, nullptr },
    { L"SDRate", 125, L"SD Rate", L"Displays the standard deviation of the beat rate", K::Real, S::None, L"BPM",
        kDecimal, [](const AnalysisEngine& e) { return 60.0 * SdOf(e.mStats.mM2Rate, N(e)); }, nullptr },
    { L"SDSD", 129, L"SDSD", L"Displays the standard deviation of the difference between successive beat intervals",
        K::Real, S::Time, kMs, kDecimal, [](const AnalysisEngine& e) { return SdOf(e.mStats.mM2DeltaRR, N(e)); },
        nullptr },
    { L"RMSSD", 133, L"RMSSD", L"Displays the RMS of the difference between successive beat intervals", K::Real,
        S::Time, kMs, kDecimal,
        [](const AnalysisEngine& e) { return N(e) == 0 ? 0.0 : std::sqrt(e.mStats.mSumSqDeltaRR / N(e)); }, nullptr },
    { L"pNNx", 137, L"pRRx", L"Displays the percentage of beat interval differences greater than a fixed duration",
        K::Real, S::None, L"%", kDecimal,
        [](const AnalysisEngine& e) {
            // Share of the count over the threshold as a percentage: 12 of 48 gives 25.
            return N(e) == 0 ? 0.0 : 100.0 * static_cast<double>(e.mStats.mCountOverThreshold) / N(e);
        },
        nullptr },
    { L"SD1", 145, L"SD1", L"Displays standard deviation along the minor axis of the Poincar\u00E9 distribution",
        K::Real, S::Time, kMs, kDecimal, [](const AnalysisEngine& e) { return e.mStats.SD1(); }, nullptr },
    { L"SD2", 149, L"SD2", L"Displays standard deviation along the major axis of the Poincar\u00E9 distribution",
        K::Real, S::Time, kMs, kDecimal, [](const AnalysisEngine& e) { return e.mStats.SD2(); }, nullptr },
    { L"SDARR", 141, L"SDARR", L"Displays the standard deviation of groups of averaged beat intervals", K::Real,
        S::Time, kMs, kDecimal, [](const AnalysisEngine& e) { return e.mSegments.SDARR(); }, nullptr },
    { L"TotalPower", 153, L"Total Power", L"Displays the power contained within the entire frequency range", K::Real,
        S::Power, kMs2, kDecimal, [](const AnalysisEngine& e) { return e.mSpectrum.mTotalPower; }, nullptr },
    { L"VLFPower", 157, L"VLF Power", L"Displays the power contained within the very low frequency range", K::Real,
        S::Power, kMs2, kDecimal, [](const AnalysisEngine& e) { return e.mSpectrum.mVLFPower; }, nullptr },
    { L"VLFPowerPercent", 161, L"VLF Power (%)",
        L"Displays the percentage of power contained within the very low frequency range", K::Real, S::None, L"",
        kDecimal, [](const AnalysisEngine& e) { return 100.0 * Ratio(e.mSpectrum.mVLFPower, e.mSpectrum.mTotalPower); },
        nullptr },
    { L"LFPower", 165, L"LF Power", L"Displays the power contained within the low frequency range", K::Real, S::Power,
        kMs2, kDecimal, [](const AnalysisEngine& e) { return e.mSpectrum.mLFPower; }, nullptr },
    { L"LFPowerPercent", 169, L"LF Power (%)",
        L"Displays the percentage of power contained within the low frequency range", K::Real, S::None, L"", kDecimal,
        [](const AnalysisEngine& e) { return 100.0 * Ratio(e.mSpectrum.mLFPower, e.mSpectrum.mTotalPower); }, nullptr },
    { L"LFPowerNU", 173, L"LF Power (nu)", L"Displays the normalized power contained within the low frequency range",
        K::Real, S::None, L"", kDecimal,
        [](const AnalysisEngine& e) {
            // Normalised units leave the very-low band out of the denominator. LF 0.0003, total
            // 0.001 and VLF 0.0004 give 100 × 0.0003 / 0.0006 = 50.
            return 100.0 * Ratio(e.mSpectrum.mLFPower, e.mSpectrum.mTotalPower - e.mSpectrum.mVLFPower);
        },
        nullptr },
    { L"HFPower", 177, L"HF Power", L"Displays the power contained within the high frequency range", K::Real, S::Power,
        kMs2, kDecimal, [](const AnalysisEngine& e) { return e.mSpectrum.mHFPower; }, nullptr },
    { L"HFPowerPercent", 181, L"HF Power (%)",
        L"Displays the percentage of power contained within the high frequency range", K::Real, S::None, L"", kDecimal,
        [](const AnalysisEngine& e) { return 100.0 * Ratio(e.mSpectrum.mHFPower, e.mSpectrum.mTotalPower); }, nullptr },
    { L"HFPowerNU", 185, L"HF Power (nu)", L"Displays the normalized power contained within the high frequency range",
        K::Real, S::None, L"", kDecimal,
        [](const AnalysisEngine& e) {
            // Same normalisation as LF: HF 0.0002 with the numbers above gives about 33.3. A total
            // equal to VLF gives NaN.
            return 100.0 * Ratio(e.mSpectrum.mHFPower, e.mSpectrum.mTotalPower - e.mSpectrum.mVLFPower);
        },
        nullptr },
    { L"LFHFRatio", 189, L"LF/HF", L"Displays the ratio of low frequency power to high frequency power", K::Real,
        S::None, L"", kDecimal,
        [](const AnalysisEngine& e) { return Ratio(e.mSpectrum.mLFPower, e.mSpectrum.mHFPower); }, nullptr },
} };

using vx::com::Query;

// Null or empty text fails with E_FAIL before anything is written; this is how entries with an
// empty unit report none. The copy runs inside Guarded, whose result is returned.
HRESULT HandOut(const wchar_t* text, IKELString** out)
{
    if (!out)
        return E_POINTER;
    if (!text || !*text)
        return E_FAIL;
    return vx::hf::Guarded("HRV data pad: handing out a text", [&] { *out = KEL::String(text).CopyRep(); });
}

// One memo for every data-pad parameter: the parameters of one range analyse the same beats and
// share one computation of the statistics and the spectrum.
const std::shared_ptr<AnalysisMemo>& SharedMemo()
{
    // Created once. Every HRVDPFuncBase stores this same pointer in its engine, so cells over the
    // same beats share one computation.
    static const auto memo = std::make_shared<AnalysisMemo>();
    return memo;
}

} // namespace

const std::array<ParameterDesc, 27>& ParameterTable()
{
    return kParameters;
}

const ParameterDesc* FindParameter(std::wstring_view id)
{
    // Linear search by exact id text; the first match is returned, and null when nothing matches.
    for (const ParameterDesc& d : kParameters)
        if (id == d.id)
            return &d;
    return nullptr;
}

DWORD DocumentClassKey()
{
    // Same class index as the data-pad group id, but with a zero low half.
    static const DWORD key = DWORD(HostTypeIndex(GUID_HRVDocumentObj)) << 16;
    return key;
}

Document* FindDocument(IUnknown* hostDocument)
{
    // Each step may fail: no host-document interface, no child under DocumentClassKey(), or a
    // child that is not this module's Document. All of these give null.
    const auto source = Query<IHostDocumentData>(hostDocument);
    if (!source)
        return nullptr;
    vx::com::Ref<IUnknown> child;
    if (FAILED(source->GetChildDocument(DocumentClassKey(), child.Put())) || !child)
        return nullptr;
    const auto own = Query<IHRVDocument>(child.Get());
    return own ? dynamic_cast<Document*>(own.Get()) : nullptr;
}

HRVDPFuncBase::HRVDPFuncBase(
    DataPadFuncClassBase* classObject, const ParameterDesc& desc, IUnknown* source, LONG channel)
    : ChanDataFuncIfRecordDataMatchesDoc(classObject, source, channel)
    , mDesc(desc)
{
    // The function's own data access is requested with a descriptor carrying kNoSourceCode. When
    // the source is not an IDataPadSource or offers no access, mDocumentAccess stays null.
    if (const auto s = Query<IDataPadSource>(source)) {
        const vx::hf::SourceDescriptor own { vx::hf::kNoSourceCode, 0, 0 };
        vx::com::Ref<IUnknown> access;
        if (SUCCEEDED(s->GetDataAccess(&own, access.Put())) && access)
            mDocumentAccess = Query<IDataAccess>(access.Get());
    }
    // The base compares data accesses with it; this object holds it.
    mDocumentDataAccess = mDocumentAccess.Get();
    // FindDocument may return null; CalculateValue then fails with E_FAIL on every call.
    mDocument = vx::com::Ref<Document>(FindDocument(source));
    mEngine.mMemo = SharedMemo();
    mEngine.mKeepBeats = false; // a parameter reads the statistics, not the beat list
}

HRVDPFuncBase::~HRVDPFuncBase()
{
    ReleaseSources();
}

HRESULT HRVDPFuncBase::ReleaseSources()
{
    // The base drops its sources first. Clearing mValid afterwards makes value requests fail until
    // an analysis succeeds again.
    ChanDataFuncIfRecordDataMatchesDoc::ReleaseSources();
    mEngine.Reset();
    mValid = false;
    return S_OK;
}

bool HRVDPFuncBase::AnalyseRegion()
{
    // The analysis reads the recording through the data access it was given.
    HostRecording recording(mDataAccess.Get());
    // HostRecording wraps mDataAccess, the access currently in use, not mDocumentAccess. An
    // incomplete recording aborts the analysis.
    if (!recording.IsComplete())
        return false;
    RecordPosition start { vx::hf::TickRecord(mRangeStart), vx::hf::TickOffset(mRangeStart) };
    RecordPosition end { vx::hf::TickRecord(mRangeEnd), vx::hf::TickOffset(mRangeEnd) };
    // An empty range covers one sample.
    if (start.mRecord == end.mRecord && start.mOffset == end.mOffset)
        ++end.mOffset;
    // The document's settings are cloned so that narrowing the range to this cell leaves the
    // document's own settings untouched. Adopt takes over the clone's reference.
    Settings* clone = nullptr;
    if (FAILED(mDocument->GetSettings().Clone(&clone)) || !clone)
        return false;
    const auto copy = vx::com::Ref<Settings>::Adopt(clone);
    copy.Get()->mUseSelection = true;
    // Position lists the offset before the record, the reverse of RecordPosition.
    copy.Get()->mRangeStart = { start.mOffset, start.mRecord };
    copy.Get()->mRangeEnd = { end.mOffset, end.mRecord };
    // The fiducial channel comes from the document's detector, so each cell detects beats the way
    // its document does.
    const std::size_t used = mEngine.Analyse(0xFFFFFFFFu, &recording, mDocument->Detector().GetFiducialChannel(), start,
        end, AnalysisParametersFrom(*copy.Get()));
    // Only a nonzero result from Analyse counts as a valid analysis.
    return used != 0;
}

HRESULT HRVDPFuncBase::CalculateValue(VARIANT* result)
{
    // A host document without an HRV document has nothing to analyse.
    if (!mDocument)
        return E_FAIL;
    // The analysis reruns only on a flagged change of channels, range or data access. Otherwise
    // the previous engine state and mValid are reused.
    if (mChangeFlags & (kChannelsOrRangeChanged | kDataAccessChanged))
        mValid = AnalyseRegion();
    if (!mValid)
        return E_FAIL;
    VARIANT value;
    VariantInit(&value);
    HRESULT hr = S_OK;
    // The two time entries read no engine value; every other kind goes through ValueOf.
    if (mDesc.kind == ParameterKind::AnalysisStart || mDesc.kind == ParameterKind::AnalysisEnd)
        hr = GetTime(mDesc.kind == ParameterKind::AnalysisEnd, &value);
    else
        ValueOf(mDesc, mEngine, &value);
    if (SUCCEEDED(hr)) {
        // If the copy fails, the result becomes VT_ERROR carrying the copy's code, and that code
        // is returned.
        const HRESULT copied = VariantCopy(result, &value);
        if (FAILED(copied)) {
            result->vt = VT_ERROR;
            result->scode = copied;
            hr = copied;
        }
    }
    // The local value is cleared on every path, including after a failed GetTime.
    VariantClear(&value);
    return hr;
}

void HRVDPFuncBase::ValueOf(const ParameterDesc& desc, const AnalysisEngine& engine, VARIANT* out)
{
    VariantInit(out);
    // Kinds other than Count and Real leave *out as VT_EMPTY.
    if (desc.kind == ParameterKind::Count) {
        out->vt = VT_I4;
        out->lVal = static_cast<LONG>(desc.count(engine));
    } else if (desc.kind == ParameterKind::Real) {
        double v = desc.real(engine);
        // Time example: 0.812 s becomes 812 ms. Power example: 0.0004 s² becomes 400 ms².
        if (desc.scale == ParameterScale::Time)
            v *= 1000.0;
        else if (desc.scale == ParameterScale::Power)
            v *= 1000.0 * 1000.0;
        out->vt = VT_R8;
        out->dblVal = v;
    }
}

HRESULT HRVDPFuncBase::GetTime(bool end, VARIANT* out)
{
    const auto source = Query<IDataPadSource>(mSource.Get());
    if (!source)
        return E_FAIL;
    // Times come from the document's stored analysis range, not from the cell's range.
    const HRV::Position p = end ? mDocument->GetSettings().mRangeEnd : mDocument->GetSettings().mRangeStart;
    std::int64_t position = vx::hf::MakeTickPosition(p.mRecord, p.mOffset);
    // An end offset of 0x7FFFFFFF is first resolved through the data access when there is one.
    // Otherwise the position is converted as it is.
    if (end && p.mOffset == 0x7FFFFFFF) {
        if (mDataAccess)
            mDataAccess->ResolvePosition(&position, 0xC0000000u);
    }
    // The host source converts the tick position into the VARIANT written to out, and its result
    // is returned unchanged.
    return source->PositionToTime(nullptr, &mRangeSource, position, 0x48000000u, 0, out);
}

HRESULT HRVDPFuncBase::GetUnitText(IKELString** out)
{
    return HandOut(mDesc.unit, out);
}
HRESULT HRVDPFuncBase::GetFormatText(IKELString** out)
{
    return HandOut(mDesc.format, out);
}

} // namespace HRV
