/*
 * Builds the Etch Markup text of the five HRV plots and the full x and y ranges written at its
 * end. ContextOf takes a snapshot of the document's settings, analysis results and host colours
 * into a PlotContext. Each Markup function joins a common head, a plot element naming its data
 * sources, and Tail of its own Ranges function, so the ranges inside the markup are the ones the
 * views store as scale ranges. Each Ranges function reads the source's own range unless the host
 * is sampling. It falls back to settings or fixed defaults when the range reads (0, 0), then pads
 * it.
 */
#include "hrv_ui/PlotMarkup.h"

#include <cmath>
#include <cstdio>
#include <locale>
#include <sstream>

#include "hrv/document/Document.h"

namespace HRV {

namespace {

constexpr double kMilli = 1000.0; // prefix "m": seconds shown as milliseconds

// Uses the classic locale so the decimal mark is always '.', whatever the user's locale, because
// the markup parser reads these numbers. The stream keeps its default six significant digits, so
// 0.15 gives "0.15" and 1234567.0 gives "1.23457e+06".
std::wstring Num(double v)
{
    std::wostringstream out;
    out.imbue(std::locale::classic());
    out << v;
    return out.str();
}

// Gives an empty name for a null source or a failed GetName. The markup then quotes '' as the data
// id.
std::wstring NameOf(IEtchEnumInfo* source)
{
    IKELString* rep = nullptr;
    if (!source || FAILED(source->GetName(&rep)))
        return {};
    KEL::String s;
    s.AssignRep(rep);
    return s.ToWString();
}

// Only an S_OK answer with a non-null unit counts. A source without a unit gives an empty string,
// so a label reads e.g. "RR Interval ()".
std::wstring UnitOf(IEtchEnumInfo* source)
{
    vx::com::Ref<IUnitName> unit;
    if (!source || source->GetUnit(unit.Put()) != S_OK || !unit)
        return {};
    IKELString* rep = nullptr;
    unit->GetText(0xFFFF, &rep);
    KEL::String s;
    s.AssignRep(rep);
    return s.ToWString();
}

// Returns 0 for a null source or a failed call, so the ranges fall back exactly as for an empty
// source.
std::int64_t CountOf(IEtchEnumInfo* source)
{
    std::int64_t n = 0;
    if (!source || FAILED(source->GetCount(&n)))
        return 0;
    return n;
}

// The source's (min, max); an empty source gives (0, 0).
void RangeOf(IEtchEnumInfo* source, double& min, double& max)
{
    // Zeroed first because GetRange leaves its outputs as given, times the factor, for an empty
    // source. Any answer other than S_OK is reset to (0, 0), which the callers read as unset.
    min = 0, max = 0;
    if (!source || source->GetRange(&min, &max) != S_OK)
        min = 0, max = 0;
}

// (0, 0) is the "no range" mark. A source whose values are all zero is therefore treated as unset
// too and gets the default range.
bool Unset(double min, double max)
{
    return min == 0 && max == 0;
}

// Pads each side by 5% of the span. For example, 600..1000 has span 400, so d = 20 and the result
// is 580..1020. A zero span is left as it is, since there is nothing to scale.
void Widen(double& min, double& max)
{
    if (max != min) {
        const double d = (max - min) * 0.05;
        min -= d;
        max += d;
    }
}

// Index ranges written after a source's name. The first runs to the source's end. The second gives
// an explicit upper index, the largest 32-bit signed value.
const wchar_t* const kFullRange = L"[0:1:end]";
const wchar_t* const kIndexRange = L"[0:1:2147483647]";

// Describes x values generated from a start and a step, e.g. StepRange(0.5, 0.25) gives
// "[0.5:0.25:end]".
std::wstring StepRange(double start, double step)
{
    return L"[" + Num(start) + L":" + Num(step) + L":end]";
}

std::wstring Head()
{
    return L"topmargin: 40, rightmargin: 40, ";
}

// Every key ends in a comma, so each markup string ends with a trailing comma.
std::wstring Tail(const PlotRanges& r)
{
    return L"fullrange_yscalemin: " + Num(r.yMin) + L"," + L"fullrange_yscalemax: " + Num(r.yMax) + L","
        + L"fullrange_xscalemin: " + Num(r.xMin) + L"," + L"fullrange_xscalemax: " + Num(r.xMax) + L",";
}

// The trace colour with a fully opaque alpha, e.g. "#0000ff" becomes "#0000ffff".
std::wstring Colour(const PlotContext& c)
{
    return ColourWithOpacity(c.traceColour, 1.0);
}

std::wstring Grid(const PlotContext& c)
{
    return ColourWithOpacity(c.gridColour, 1.0);
}

} // namespace

// The low byte of a COLORREF is red. For example, 0x00FF8000 gives red 0x00, green 0x80 and blue
// 0xFF, so "#0080ff". Eight characters hold the seven of the text plus the terminator.
std::wstring RgbText(DWORD colour)
{
    wchar_t text[8];
    std::swprintf(text, 8, L"#%02x%02x%02x", colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
    return text;
}

std::wstring ColourWithOpacity(const std::wstring& rgb, double opacity)
{
    wchar_t alpha[8];
    // The opacity is clamped, scaled to 0..255 and truncated. For example, 0.5 gives 127.5, then
    // 127, then "7f".
    std::swprintf(alpha, 8, L"%02x", static_cast<unsigned>(std::clamp(opacity, 0.0, 1.0) * 255) & 0xFF);
    return rgb + alpha;
}

// A copy taken at call time, so the markup writers never touch the document themselves. Colours
// the document does not give keep the defaults from PlotContext.
PlotContext ContextOf(Document& document, bool hostState, bool delta)
{
    PlotContext c;
    const Settings& s = document.GetSettings();
    c.rrMin = s.mRRMin, c.rrMax = s.mRRMax;
    c.complexityMin = s.mComplexityMin, c.complexityMax = s.mComplexityMax;
    const double bands[6] = { s.mVLFLow, s.mVLFHigh, s.mLFLow, s.mLFHigh, s.mHFLow, s.mHFHigh };
    std::copy(std::begin(bands), std::end(bands), c.bands);
    c.maxFrequency = s.mMaxFrequency;
    const AnalysisEngine& e = document.Engine();
    c.frequencyStep = e.mSpectrum.mFrequencyStep;
    c.firstFrequencyBin = e.mSpectrum.mFirstIndex;
    // Only the bin width and first bin depend on `delta`; everything else is the same for both
    // histograms.
    const Histogram& h = delta ? e.mStats.mDeltaRRHistogram : e.mStats.mRRHistogram;
    c.binWidth = h.mBinWidth;
    c.firstBin = h.mFirstBin;
    c.sumRR = e.mStats.mSumRR;
    c.countRR = e.mStats.mCount;
    c.sd1 = e.mStats.SD1();
    c.sd2 = e.mStats.SD2();
    c.hostState = hostState;
    DWORD colour = 0;
    // When the document reports no colour, the default in PlotContext stays in place.
    if (document.SourceTraceColour(colour))
        c.traceColour = RgbText(colour);
    if (document.GraticuleColour(colour))
        c.gridColour = RgbText(colour);
    return c;
}

// ---- Tachogram

PlotRanges TachogramRanges(const PlotContext& c, IEtchEnumInfo* source)
{
    // x runs from 0 to the interval count. While the host samples, it is rounded up to the next
    // multiple of 500 so the axis does not move with every new interval. For example, n = 1234
    // gives (2 + 1) * 500 = 1500, and n = 1000 gives 1500, since the result always lies above n.
    PlotRanges r;
    const std::int64_t n = CountOf(source);
    r.xMax = static_cast<double>(n);
    if (c.hostState)
        r.xMax = static_cast<double>((n / 500 + 1) * 500);
    // An empty source gets a 500-interval axis in both states.
    if (n == 0)
        r.xMax = 500;
    // While sampling, the source's range is not read, so y takes the settings range in
    // milliseconds. For example, 0.3..2.0 s gives 300..2000 ms, widened to 215..2085.
    if (!c.hostState)
        RangeOf(source, r.yMin, r.yMax);
    if (Unset(r.yMin, r.yMax))
        r.yMin = c.rrMin * kMilli, r.yMax = c.rrMax * kMilli;
    Widen(r.yMin, r.yMax);
    return r;
}

std::wstring TachogramMarkup(const PlotContext& c, IEtchEnumInfo* source)
{
    // The unit is read once and used in both the cursor read-out and the y label.
    const std::wstring unit = UnitOf(source);
    return Head() + L"tplot: {" + L"id: '" + L"hrv_tachogram_view" + L"', "
        + L"cursor: { readout: 'RR Interval {0} = {1} " + unit + L"' }, " + L"xdata: " + kFullRange + L", "
        + L"ydata: '" + NameOf(source) + L"' " + kIndexRange + L", " + L"colour: " + Colour(c) + L"}, "
        + L"graticule: { colour:" + Grid(c) + L" }, " + L"xlabel: 'Interval Number', " + L"ylabel: 'RR Interval ("
        + unit + L")', " + Tail(TachogramRanges(c, source));
}

// ---- Spectrum

PlotRanges SpectrumRanges(const PlotContext& c, IEtchEnumInfo* source)
{
    // x spans the spectrum's bins from the first bin's frequency to the last one's, first * step
    // to (first + n - 1) * step. For example, first = 1, step = 0.01 and n = 50 give 0.01..0.5 Hz.
    PlotRanges r;
    const std::int64_t n = CountOf(source);
    if (!c.hostState && c.frequencyStep > 0) {
        const double upper = (c.firstFrequencyBin + static_cast<double>(n) - 1) * c.frequencyStep;
        if (upper != 0)
            r.xMin = c.firstFrequencyBin * c.frequencyStep, r.xMax = upper;
    }
    // Used while sampling, without a frequency grid, or when the grid gives a zero upper end: the
    // axis then runs 0..maxFrequency.
    if (r.xMin == 0 && r.xMax == 0)
        r.xMin = 0, r.xMax = c.maxFrequency;
    if (!c.hostState)
        RangeOf(source, r.yMin, r.yMax);
    if (Unset(r.yMin, r.yMax))
        r.yMin = 0, r.yMax = 500;
    // Only the top is padded, so a power axis that starts at 0 stays at 0. For example, the
    // default 0..500 becomes 0..525.
    if (r.yMax != r.yMin)
        r.yMax += (r.yMax - r.yMin) * 0.05;
    return r;
}

std::wstring SpectrumMarkup(const PlotContext& c, IEtchEnumInfo* source)
{
    const std::wstring unit = UnitOf(source);
    // Without a frequency step the x data are plain bin indices 0, 1, 2, ...
    const bool stepped = c.frequencyStep > 0;
    const std::wstring bins
        = stepped ? StepRange(c.firstFrequencyBin * c.frequencyStep, c.frequencyStep) : StepRange(0, 1);
    // The vlines id 'spectrum_freq_bands' is what SpectrumView::OnBandsDragged matches. The lines
    // can be dragged only when the host is not sampling. The three pairs are the VLF, LF and HF
    // starts and ends, each drawn with its own fill colour.
    std::wstring m = Head() + L"tplot: {" + L"id: '" + L"hrv_spectrum_view" + L"', "
        + L"cursor: { readout: 'Power spectrum at {0} " + L"Hz" + L" = {1} " + unit + L"'}, " + L"vlines: {"
        + L"id: 'spectrum_freq_bands', " + L"colour: #787878ff, " + L"fillcolours: [#0000ff20, #00ff0020, #ff000020], "
        + L"showvalues: true, " + L"textcolour: 'blue', " + L"draggable: " + (c.hostState ? L"false" : L"true") + L", "
        + L"positions: [[" + Num(c.bands[0]) + L", " + Num(c.bands[1]) + L"], [" + Num(c.bands[2]) + L", "
        + Num(c.bands[3]) + L"], [" + Num(c.bands[4]) + L", " + Num(c.bands[5]) + L"]]" + L"}, " + L"xdata: " + bins
        + L", " + L"ydata: '" + NameOf(source) + L"' " + kFullRange + L", " + L"colour: " + Colour(c) + L"}, "
        + L"graticule: { colour:" + Grid(c) + L" }, " + L"xlabel: 'Frequency (" + L"Hz" + L")', " + L"ylabel: 'Power ("
        + unit + L")', ";
    return m + Tail(SpectrumRanges(c, source));
}

// ---- Histograms

PlotRanges HistogramRanges(const PlotContext& c, IEtchEnumInfo* source, bool delta)
{
    // x spans the bin edges from the first bin's lower edge to the last bin's upper edge, which is
    // why n is not reduced by one here. For example, firstBin = 30, width = 0.02 and n = 10 give
    // 0.6..0.8.
    PlotRanges r;
    const std::int64_t n = CountOf(source);
    if (!c.hostState && c.binWidth > 0) {
        const double upper = (c.firstBin + static_cast<double>(n)) * c.binWidth;
        if (upper != 0)
            r.xMin = c.firstBin * c.binWidth, r.xMax = upper;
    }
    // With no bin layout or while sampling, the delta histogram takes -200..200 and the RR
    // histogram takes rrMin..rrMax as stored, without the milli factor.
    if (r.xMin == 0 && r.xMax == 0) {
        if (delta)
            r.xMin = -200, r.xMax = 200;
        else
            r.xMin = c.rrMin, r.xMax = c.rrMax;
    }
    if (!c.hostState)
        RangeOf(source, r.yMin, r.yMax);
    // An unset count range gets a top of 200 for delta and 100 otherwise, which padding makes 210
    // or 105.
    if (Unset(r.yMin, r.yMax))
        r.yMax = delta ? 200 : 100;
    // A count axis starts at 0, so the smallest non-empty bin still has a bar to see.
    r.yMin = 0;
    if (r.yMax > 0)
        r.yMax *= 1.05;
    return r;
}

std::wstring HistogramMarkup(const PlotContext& c, IEtchEnumInfo* source, bool delta)
{
    const std::wstring plotId = delta ? L"hrv_delta_rr_histogram_view" : L"hrv_rr_histogram_view";
    const std::wstring quantity = delta ? L"Delta RR Interval" : L"RR Interval";
    // The read-out shows each bin as a half-open interval [{0}, {1}). The bars are the trace
    // colour at 0.8 opacity with a black outline. The ids match the plotId of the view tables.
    return Head() + L"histogram: {" + L"id: '" + plotId + L"', " + L"cursor: { readout: '" + quantity
        + L": bin = [{0}, {1}) " + L"s" + L", count = {2}' }, " + L"bins: "
        + StepRange(c.firstBin * c.binWidth, c.binWidth) + L", " + L"heights: '" + NameOf(source) + L"' " + kFullRange
        + L", " + L"colour: " + L"#000000ff" + L", " + L"fillcolour: " + ColourWithOpacity(c.traceColour, 0.8) + L"}, "
        + L"graticule: { colour: " + Grid(c) + L" }, " + L"xlabel: '" + quantity + L" (" + L"s" + L")', "
        + L"ylabel: 'Count', " + Tail(HistogramRanges(c, source, delta));
}

// ---- Classifier

PlotRanges ClassifierRanges(const PlotContext& c, IEtchEnumInfo* x, IEtchEnumInfo* y)
{
    // Takes the union of the data's range and the settings box (x in milliseconds), so the
    // classifier box is always inside the full range. For example, data x of 400..1200 ms with
    // settings 0.3..2.0 s gives 300..2000 before widening.
    PlotRanges r;
    if (!c.hostState) {
        RangeOf(x, r.xMin, r.xMax);
        RangeOf(y, r.yMin, r.yMax);
    }
    const double sxMin = c.rrMin * kMilli, sxMax = c.rrMax * kMilli;
    const double syMin = c.complexityMin, syMax = c.complexityMax;
    if (Unset(r.xMin, r.xMax))
        r.xMin = sxMin, r.xMax = sxMax;
    if (Unset(r.yMin, r.yMax))
        r.yMin = syMin, r.yMax = syMax;
    // Applied after the fallbacks, so an unset range becomes exactly the box and a set one is only
    // ever enlarged.
    r.xMax = std::max(r.xMax, sxMax), r.xMin = std::min(r.xMin, sxMin);
    r.yMax = std::max(r.yMax, syMax), r.yMin = std::min(r.yMin, syMin);
    Widen(r.xMin, r.xMax);
    Widen(r.yMin, r.yMax);
    return r;
}

std::wstring ClassifierMarkup(const PlotContext& c, IEtchEnumInfo* x, IEtchEnumInfo* y)
{
    const std::wstring xUnit = UnitOf(x), yUnit = UnitOf(y);
    // The box id 'classifier_box' is what ClassifierView::OnBoxResized matches. The box's x range
    // is written in milliseconds and its y range in complexity units, and it can be dragged only
    // when the host is not sampling.
    return Head() + L"scatter: {" + L"id: '" + L"hrv_classifier_view" + L"', "
        + L"cursor: { readout: 'RR Interval = {0} " + xUnit + L", Complexity = {1} " + yUnit + L"' }, " + L"box: {"
        + L"id: 'classifier_box', " + L"colour: #ff0000ff, " + L"showvalues: true, " + L"draggable: "
        + (c.hostState ? L"false" : L"true") + L", " + L"range_x: { min:" + Num(c.rrMin * kMilli) + L", max:"
        + Num(c.rrMax * kMilli) + L"}, " + L"range_y: { min:" + Num(c.complexityMin) + L", max:" + Num(c.complexityMax)
        + L"}, " + L"plotcolours: [" + L"#0050ffff" + L", " + L"#ff00aaff" + L", " + L"#ff0000ff" + L", " + L"#ffaa00ff"
        + L"]" + L"}, " + L"xdata: '" + NameOf(x) + L"' " + kIndexRange + L", " + L"ydata: '" + NameOf(y) + L"' "
        + kIndexRange + L", " + L"colour: " + Colour(c) + L"}, " + L"graticule: { colour:" + Grid(c) + L" }, "
        + L"xlabel: 'RR Interval (" + xUnit + L")', " + L"ylabel: 'Complexity', " + Tail(ClassifierRanges(c, x, y));
}

// ---- Poincaré

PlotRanges PoincareRanges(const PlotContext& c, IEtchEnumInfo* x, IEtchEnumInfo* y)
{
    // Each axis takes its own source's range or the settings RR range in milliseconds. Unlike the
    // classifier, it is not joined with the settings range.
    PlotRanges r;
    if (!c.hostState) {
        RangeOf(x, r.xMin, r.xMax);
        RangeOf(y, r.yMin, r.yMax);
    }
    if (Unset(r.xMin, r.xMax))
        r.xMin = c.rrMin * kMilli, r.xMax = c.rrMax * kMilli;
    if (Unset(r.yMin, r.yMax))
        r.yMin = c.rrMin * kMilli, r.yMax = c.rrMax * kMilli;
    Widen(r.xMin, r.xMax);
    Widen(r.yMin, r.yMax);
    return r;
}

std::wstring PoincareMarkup(const PlotContext& c, IEtchEnumInfo* x, IEtchEnumInfo* y)
{
    const std::wstring xUnit = UnitOf(x), yUnit = UnitOf(y);
    std::wstring m = Head() + L"scatter: {" + L"id: '" + L"hrv_poincare_view" + L"', "
        + L"cursor: { readout: 'RR Interval: {0} " + xUnit + L", Next RR Interval: {1} " + yUnit + L"' }, ";
    // The mean RR centres the ellipse on both axes. For example, sumRR = 80 s over 100 intervals
    // gives 0.8 s, an ellipse centred at (800, 800) ms. With no intervals the mean is 0.
    const double mean = c.countRR ? c.sumRR / static_cast<double>(c.countRR) : 0.0;
    // The ellipse is left out when the mean, SD1 or SD2 is NaN. Its half-axes are SD2 along and
    // SD1 across the identity line, which the -45 degree rotation gives.
    if (!std::isnan(mean) && !std::isnan(c.sd1) && !std::isnan(c.sd2))
        m += L"ellipse: {" + std::wstring(L"x:") + Num(mean * kMilli) + L", " + L"y:" + Num(mean * kMilli) + L", "
            + L"a:" + Num(c.sd2 * kMilli) + L", " + L"b:" + Num(c.sd1 * kMilli) + L", " + L"rotate: -45, "
            + L"colour: #000000ff, " + L"draw_axes: true" + L"}, ";
    // Only the Poincaré plot draws a dashed graticule.
    m += L"xdata: '" + NameOf(x) + L"' " + kIndexRange + L", " + L"ydata: '" + NameOf(y) + L"' " + kIndexRange + L", "
        + L"colour: " + Colour(c) + L"}, " + L"graticule: { colour:" + Grid(c) + L", style: 'dashed' }, "
        + L"xlabel: 'RR Interval (" + xUnit + L")', " + L"ylabel: 'Next RR Interval (" + yUnit + L")', ";
    return m + Tail(PoincareRanges(c, x, y));
}

} // namespace HRV
