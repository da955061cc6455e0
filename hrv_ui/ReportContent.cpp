/*
 * Turns a document's HRV analysis into the report page. Static initialisation registers the
 * compiled-in template as an RT_HTML resource of this module, and LoadReportTemplate reads it back
 * as text. BuildReport then fills the template's boost format placeholders with the 38 strings
 * that MakeReportValues computes. Those values are means, sample deviations and band percentages
 * derived from the engine's running sums, plus texts from the host that are escaped for HTML. A
 * zero denominator or any non-finite result becomes "-", and an unset range or fewer than three RR
 * intervals gives a registered sentence instead of the page.
 */
#include "hrv_ui/ReportContent.h"

#include <boost/format.hpp>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

#include "foundation/ResString.h"
#include "foundation/XKEL.h"
#include "foundation/units/Prefix.h"
#include "hostframework/events/ComQuery.h"
#include "hostframework/interfaces/ReportInterfaces.h"
#include "hrv/analysis/ValueFormatter.h"
#include "hrv/core/ModuleObjects.h"
#include "hrv/datapad/DataPadHost.h"
#include "hrv/document/Document.h"

// The template's bytes, compiled in from resources/report.
extern const unsigned char kHrvReportTemplate[];
extern const std::size_t kHrvReportTemplateSize;

namespace HRV {
namespace {

// The template and the two sentences, registered for the module that holds this code.
struct ReportResources {
    // FindResourceW in LoadReportTemplate and GetResString in ResText find the template and both
    // sentences only through these registrations, made when kResources is constructed.
    ReportResources()
    {
        const HMODULE module = vx::res::ModuleOf(this);
        vx::res::AddResource(module, RT_HTML, MAKEINTRESOURCEW(kReportTemplateId), 0,
            { reinterpret_cast<const BYTE*>(kHrvReportTemplate), kHrvReportTemplateSize });
        vx::res::AddStringTable(module, MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL),
            {
                { kStringReportTooFewBeats, L"The report is unavailable as there are not enough beats to analyze." },
                { kStringReportNotAnalysed, L"The report is unavailable as HRV has not been analyzed." },
            });
    }
};
// Its address also identifies the module: OwnModule asks which module holds this object.
const ReportResources kResources;

HMODULE OwnModule()
{
    return vx::res::ModuleOf(&kResources);
}

// Each sentence is loaded once, on the first call, and kept in a function-local static; any id
// other than kStringReportTooFewBeats returns the not-analysed sentence.
const KEL::String& ResText(UINT id)
{
    static const KEL::String tooFew = KEL::GetResString(OwnModule(), kStringReportTooFewBeats, true);
    static const KEL::String notAnalysed = KEL::GetResString(OwnModule(), kStringReportNotAnalysed, true);
    return id == kStringReportTooFewBeats ? tooFew : notAnalysed;
}

// NaN survives later arithmetic, so Ratio(x, 0) * 60 is still NaN and prints as "-".
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
const std::wstring kMissing = L"-";

// A quotient whose zero denominator makes a missing value.
double Ratio(double numerator, double denominator)
{
    // With no beats (n = 0), the mean RR is NaN and the report shows "-" rather than dividing by
    // zero.
    return denominator == 0.0 ? kNaN : numerator / denominator;
}

// The square root of sum / (n - 1); 0 when there is no such divisor.
double SampleDeviation(double sum, double n)
{
    // With sum = 8 and n = 3, the result is sqrt(8 / 2) = 2; n of 0 or 1 shows 0 s, not "-".
    return n <= 1 ? 0.0 : std::sqrt(sum / (n - 1));
}

// The number formats of the report. A value that is not finite is missing: it never reaches
// the formatter's logarithm or an integer.
std::wstring Engineering(double value, const KEL::String& unit)
{
    // The check covers NaN and both infinities.
    if (!std::isfinite(value))
        return kMissing;
    std::wstring out;
    ValueFormatter(value, std::wstring(unit.View())).FormatAuto(out);
    return out;
}

std::wstring FixedPower(double value, int power, const KEL::String& unit = {})
{
    if (!std::isfinite(value))
        return kMissing;
    std::wstring out;
    // The power is fixed by the caller: the band powers use -6 beside a column unit that
    // MakeReportValues builds with PrefixedUnitText(-3, kUnitSecondsSquared).
    ValueFormatter(value, std::wstring(unit.View())).Format(out, power);
    return out;
}

std::wstring Plain(double value)
{
    // A bare number, with power 0 and no unit.
    return FixedPower(value, 0);
}

// A text from the host (a file's name) as HTML text: the markup characters as references, and a
// control character (C0, DEL or C1), which a page cannot show, as \xNN (a NUL as \0), as names
// read from files are shown everywhere.
std::wstring EscapeHtml(std::wstring_view text)
{
    std::wstring out;
    for (wchar_t c : text) {
        // C0 is below 0x20 and DEL/C1 run from 0x7F to 0x9F, so two hex digits always suffice: ESC
        // (0x1B) becomes \x1B, and 0x85 becomes \x85.
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
            constexpr wchar_t kHex[] = L"0123456789ABCDEF";
            out += c == 0 ? std::wstring(L"\\0") : std::wstring { L'\\', L'x', kHex[(c >> 4) & 0xF], kHex[c & 0xF] };
            continue;
        }
        // Both quote marks are replaced too, so the result also fits inside a quoted attribute
        // value.
        switch (c) {
        case L'&':
            out += L"&amp;";
            break;
        case L'<':
            out += L"&lt;";
            break;
        case L'>':
            out += L"&gt;";
            break;
        case L'"':
            out += L"&quot;";
            break;
        case L'\'':
            out += L"&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::wstring WindowName(IRecordingDocument* host)
{
    const auto window = vx::hf::Query<IDocumentWindowName>(host);
    // A host without IDocumentWindowName gives an empty title, not "-".
    if (!window)
        return {};
    BSTR name = nullptr;
    const HRESULT hr = window->GetWindowName(&name);
    // On success the string takes the BSTR over; on failure, a name the call may still have set is
    // freed on the next lines instead.
    const KEL::String text = KEL::String::TakeBSTR(SUCCEEDED(hr) ? name : nullptr);
    if (FAILED(hr) && name)
        SysFreeString(name);
    return EscapeHtml(text.View());
}

// An end of record (offset 0x7FFFFFFF) or the last record, as the host's real position.
Position Resolved(IRecordingDocument* host, Position p)
{
    // A position that is already concrete is returned without asking the host; every failure below
    // also returns `p` unchanged.
    if (p.mOffset != kPositionNotSet && p.mRecord != kLastRecord)
        return p;
    const auto source = vx::hf::Query<IDataPadSource>(host);
    if (!source)
        return p;
    vx::com::Ref<IUnknown> access;
    const vx::hf::SourceDescriptor own {};
    if (SUCCEEDED(source->GetDataAccess(&own, access.Put())) && access) {
        if (const auto data = vx::hf::Query<IRecordData>(access.Get())) {
            // Record and offset are packed into one tick value, which the host resolves in place
            // and which is then split back.
            std::int64_t tick = vx::hf::MakeTickPosition(p.mRecord, p.mOffset);
            if (SUCCEEDED(data->ResolvePosition(&tick, 0xC0000000u)))
                p = { vx::hf::TickOffset(tick), vx::hf::TickRecord(tick) };
        }
    }
    return p;
}

// The host's text for the time of a position in its current display mode; "-" when it has none.
std::wstring TimeText(IRecordingDocument* host, Position p)
{
    DWORD mode = 0;
    // A null host or a failing mode query shows "-".
    if (!host || FAILED(host->GetTimeDisplayMode(&mode)))
        return kMissing;
    // A mode whose low byte is 3 adds one flag bit to the request; the mode itself is passed on
    // unchanged.
    const DWORD flags = (mode & 0xFF) == 3 ? 0x10800000u : 0x10000000u;
    IKELString* text = nullptr;
    if (FAILED(host->PositionToText(vx::hf::MakeTickPosition(p.mRecord, p.mOffset), flags, mode, &text)) || !text)
        return kMissing;
    KEL::String s;
    s.AssignRep(text);
    // The host's text goes into the page, so it is escaped like the window name.
    return EscapeHtml(s.View());
}

std::wstring Count(std::uint64_t n)
{
    return std::to_wstring(n);
}

} // namespace

bool LoadReportTemplate(KEL::String& out)
{
    const HMODULE module = OwnModule();
    const HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(kReportTemplateId), RT_HTML);
    if (!found)
        return false;
    // The resource's size is read separately because the locked bytes need not end in a NUL.
    const auto* bytes = static_cast<const char*>(LockResource(LoadResource(module, found)));
    const DWORD size = SizeofResource(module, found);
    if (!bytes)
        return false;
    // Sizes above INT_MAX throw XKEL before any string is built.
    if (size > static_cast<DWORD>(INT_MAX))
        throw KEL::XKEL(KEL::String(L"KEL::String size too big"), 0);
    // The text stops at the first NUL or at `size`, whichever comes first: "abc\0" in a 10-byte
    // resource gives length 3.
    const std::size_t length = strnlen(bytes, size);
    // An empty template still returns true, so that "found but empty" stays distinct from "no
    // resource".
    if (length == 0) {
        out = KEL::String();
        return true;
    }
    // The copy into std::string supplies the terminating NUL that the kAnsi constructor reads up
    // to.
    out = KEL::String(std::string(bytes, length).c_str(), KEL::String::kAnsi);
    return true;
}

// Fills the values in the exact order of the template's placeholders; moving an entry shifts every
// later %N%.
ReportValues MakeReportValues(Document& document, const Settings& settings, IRecordingDocument* host)
{
    const AnalysisEngine& e = document.Engine();
    const IntervalStats& s = e.mStats;
    const Spectrum& p = e.mSpectrum;
    // `n` counts the intervals in the sums; means, deviations and the over-threshold percentage
    // all divide by it.
    const double n = static_cast<double>(s.mCount);
    // kLastRecord and unset offsets are resolved first, so the page shows real record numbers and
    // times.
    const Position start = Resolved(host, settings.mRangeStart);
    const Position end = Resolved(host, settings.mRangeEnd);
    // Total minus VLF is the denominator of the normalised LF and HF shares: with total 1000, VLF
    // 200 and LF 300, LF is 30% of the total and 300 / 800 = 37.5% of the rest.
    const double nonVlf = p.mTotalPower - p.mVLFPower;

    // Records are shown 1-based: record 0 shows "1". The uint32 cast plus 1ull turns 0xFFFFFFFF
    // into 4294967296 instead of wrapping to 0. Rate sums are scaled by 60 and shown in kUnitBPM,
    // and the PRR threshold is multiplied by 1000 with no unit. With 25 of 200 intervals over the
    // threshold, the percentage is 12.5.
    return { {
        // The title.
        WindowName(host),
        // Range and beats.
        Count(static_cast<std::uint32_t>(start.mRecord) + 1ull),
        TimeText(host, start),
        Count(static_cast<std::uint32_t>(end.mRecord) + 1ull),
        TimeText(host, end),
        Count(e.mNormalCount + e.mEctopicCount),
        Count(e.mNormalCount),
        Count(e.mEctopicCount),
        // Time domain.
        Engineering(Ratio(s.mSumRR, n), kUnitSeconds),
        Engineering(s.mMedianRR, kUnitSeconds),
        Engineering(SampleDeviation(s.mM2RR, n), kUnitSeconds),
        // As the data pad gives it: 0 with fewer than two segment means.
        Engineering(e.mSegments.SDARR(), kUnitSeconds),
        Plain(s.CVRR()),
        FixedPower(Ratio(s.mSumRate, n) * 60.0, 0, kUnitBPM),
        FixedPower(SampleDeviation(s.mM2Rate, n) * 60.0, 0, kUnitBPM),
        Engineering(SampleDeviation(s.mM2DeltaRR, n), kUnitSeconds),
        Engineering(std::sqrt(Ratio(s.mSumSqDeltaRR, n)), kUnitSeconds),
        Plain(settings.mPRRThreshold * 1000.0),
        FixedPower(Ratio(static_cast<double>(s.mCountOverThreshold) * 100.0, n), 0, kUnitPercent),
        // Frequency domain.
        FixedPower(settings.mVLFLow, 0),
        FixedPower(settings.mVLFHigh, 0, kUnitHertz),
        FixedPower(settings.mLFLow, 0),
        FixedPower(settings.mLFHigh, 0, kUnitHertz),
        FixedPower(settings.mHFLow, 0),
        FixedPower(settings.mHFHigh, 0, kUnitHertz),
        std::wstring(KEL::PrefixedUnitText(-3, kUnitSecondsSquared).View()),
        FixedPower(p.mTotalPower, -6),
        FixedPower(p.mVLFPower, -6),
        Plain(Ratio(p.mVLFPower * 100.0, p.mTotalPower)),
        FixedPower(p.mLFPower, -6),
        Plain(Ratio(p.mLFPower * 100.0, p.mTotalPower)),
        Plain(Ratio(p.mLFPower * 100.0, nonVlf)),
        FixedPower(p.mHFPower, -6),
        Plain(Ratio(p.mHFPower * 100.0, p.mTotalPower)),
        Plain(Ratio(p.mHFPower * 100.0, nonVlf)),
        FixedPower(Ratio(p.mLFPower, p.mHFPower), 0),
        // Nonlinear.
        Engineering(s.SD1(), kUnitSeconds),
        Engineering(s.SD2(), kUnitSeconds),
    } };
}

ReportKind BuildReport(const KEL::String& reportTemplate, Document* document, const Settings& settings,
    IRecordingDocument* host, KEL::String& out)
{
    // The range check comes first, so an unset range shows "not analysed" even when there is no
    // document.
    if (!settings.mRangeStart.IsSet() || !settings.mRangeEnd.IsSet()) {
        out = ResText(kStringReportNotAnalysed);
        return ReportKind::NotAnalysed;
    }
    // At least three RR intervals are needed; a null document counts as too few beats.
    if (!document || document->Engine().mRR.size() < 3) {
        out = ResText(kStringReportTooFewBeats);
        return ReportKind::TooFewBeats;
    }
    boost::wformat format { std::wstring(reportTemplate.View()) };
    // With every error bit set, a template mismatch throws instead of leaving text unfilled. A
    // %39% placeholder fails at str() with too few arguments, and a template reaching only %37%
    // fails when the 38th value is fed in.
    format.exceptions(boost::io::all_error_bits);
    for (const std::wstring& value : MakeReportValues(*document, settings, host))
        format % value;
    out = KEL::String(format.str());
    return ReportKind::Page;
}

} // namespace HRV
