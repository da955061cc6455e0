// The record header (.hea): its record, signal and segment lines, and what the signals share.
#include "host/import/WfdbInternal.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

namespace vx::import {
namespace {

// Runs of spaces, tabs and carriage returns separate fields, and a blank line gives none. The
// views point into line, so they must not outlive it.
std::vector<std::string_view> Fields(std::string_view line)
{
    std::vector<std::string_view> fields;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
            ++i;
        std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
            ++i;
        if (i > start)
            fields.push_back(line.substr(start, i - start));
    }
    return fields;
}

// from_chars takes no leading '+', so one is stripped first. Trailing text such as "12a" or an
// out-of-range value fails. For floating types from_chars also accepts "nan" and "inf", which the
// callers check for.
template <typename T> bool ParseNumber(std::string_view text, T& value)
{
    if (text.empty())
        return false;
    if (text.front() == '+')
        text.remove_prefix(1);
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

template <typename T> T Number(std::string_view text, const std::string& file, int line, const char* what)
{
    T value {};
    if (!ParseNumber(text, value))
        Fail(file, "line " + std::to_string(line) + ": " + what + " '" + Printable(text) + "' is not a valid number");
    return value;
}

// "200", "200(0)", "200/mV", "200(-12)/uV".
void ParseGain(std::string_view text, WfdbSignalInfo& s, bool& hasBaseline, const std::string& file, int line)
{
    // Units are cut off first, so the baseline's ')' ends the remaining text.
    std::size_t slash = text.find('/');
    if (slash != std::string_view::npos) {
        s.units = std::string(text.substr(slash + 1));
        text = text.substr(0, slash);
    }
    std::size_t open = text.find('(');
    if (open != std::string_view::npos) {
        if (text.back() != ')')
            Fail(file, "line " + std::to_string(line) + ": the baseline in '" + std::string(text) + "' lacks its ')'");
        // In "200(-12)" the '(' is at 3 and the size is 8, so the substring at 4 of length 3 is
        // "-12". hasBaseline keeps ParseHeader from setting the baseline to the ADC zero.
        s.baseline = Number<int>(text.substr(open + 1, text.size() - open - 2), file, line, "baseline");
        hasBaseline = true;
        text = text.substr(0, open);
    }
    s.gain = Number<double>(text, file, line, "gain");
    // from_chars accepts "nan". "inf" is caught by the size check below.
    if (std::isnan(s.gain))
        Fail(file, "line " + std::to_string(line) + ": the gain '" + std::string(text) + "' is not a number");
    // A negative gain is what WFDB writes for an inverted signal: its samples come out negated.
    if (std::fabs(s.gain) > 1e12)
        Fail(file,
            "line " + std::to_string(line) + ": the gain '" + std::string(text)
                + "' is too large (at most 1e12 ADC units per physical unit)");
    // A zero gain, written or parsed from "0", is taken as 200.
    if (s.gain == 0)
        s.gain = 200.0;
}

// The end of the message for a record of `samples` samples, more than one can hold.
std::string TooLong(int64_t samples)
{
    return std::to_string(samples) + " samples, more than a record can hold (" + std::to_string(kMaxRecordSamples)
        + ")";
}

// Format 0 is accepted here though the error message below does not list it.
bool IsSupportedFormat(int format)
{
    switch (format) {
    case 0:
    case 8:
    case 16:
    case 24:
    case 32:
    case 61:
    case 80:
    case 160:
    case 212:
    case 310:
    case 311:
    case 508:
    case 516:
    case 524:
        return true;
    default:
        return false;
    }
}

// "212", "16x2" (samples per frame), "212:3" (skew), "212+512" (byte offset), "16x4:2+24".
void ParseFormat(std::string_view text, WfdbSignalInfo& s, const std::string& file, int line)
{
    // Suffixes come off from the right: '+' first, then ':', then 'x'. "16x4:2+24" gives byte
    // offset 24, skew 2, 4 samples per frame and format 16.
    const std::string where = "line " + std::to_string(line) + ": ";
    const std::size_t plus = text.find('+');
    if (plus != std::string_view::npos) {
        s.byteOffset = Number<int64_t>(text.substr(plus + 1), file, line, "byte offset");
        if (s.byteOffset < 0)
            Fail(file, where + "negative byte offset");
        text = text.substr(0, plus);
    }
    const std::size_t colon = text.find(':');
    if (colon != std::string_view::npos) {
        s.skew = Number<int>(text.substr(colon + 1), file, line, "skew");
        if (s.skew < 0 || s.skew > (1 << 24))
            Fail(file, where + "implausible skew " + std::to_string(s.skew));
        text = text.substr(0, colon);
    }
    const std::size_t times = text.find('x');
    if (times != std::string_view::npos) {
        s.samplesPerFrame = Number<int>(text.substr(times + 1), file, line, "samples per frame");
        if (s.samplesPerFrame < 1 || s.samplesPerFrame > 1024)
            Fail(file, where + "implausible number of samples per frame " + std::to_string(s.samplesPerFrame));
        text = text.substr(0, times);
    }
    s.format = Number<int>(text, file, line, "signal format");
    if (!IsSupportedFormat(s.format))
        Fail(file,
            where + "signal format " + std::to_string(s.format)
                + " is not a WFDB signal format (8, 16, 24, 32, 61, 80, 160, 212, 310, 311, 508, 516 and 524 are)");
}

// The signals that share a record's frame, and its ticks per frame.
std::vector<bool> SharingFrame(const WfdbHeader& header, int64_t& ticks)
{
    // Signals are taken greedily in header order: ticks becomes the least common multiple of the
    // samples per frame taken so far. A signal that would push it above 1024 is left out. With 3,
    // 5, 7 and 11, ticks goes 3, 15, 105; 1155 is too many, so the fourth is out and ticks stays
    // 105. EDF annotations are never in.
    ticks = 1;
    std::vector<bool> sharing(header.signals.size(), false);
    for (std::size_t i = 0; i < header.signals.size(); ++i) {
        const WfdbSignalInfo& s = header.signals[i];
        if (s.IsEdfAnnotations())
            continue;
        const int64_t next = std::lcm(ticks, static_cast<int64_t>(std::max(1, s.samplesPerFrame)));
        if (next > 1024)
            continue;
        ticks = next;
        sharing[i] = true;
    }
    return sharing;
}

} // namespace

namespace {

// The length of the valid UTF-8 sequence that starts at `at`, 0 when none does (a stray
// continuation byte, a sequence cut short, an overlong form, a surrogate, beyond U+10FFFF).
std::size_t Utf8Sequence(std::string_view text, std::size_t at)
{
    // at must be within text. The lead byte ranges exclude C0, C1 and bytes above F4. Each
    // continuation adds 6 bits. least[] rejects overlong 3- and 4-byte forms: E0 80 80 decodes to
    // 0, below 0x800, and gives 0.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    char32_t code = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07;
    } else
        return 0;
    if (at + length > text.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    const char32_t least[] = { 0, 0, 0x80, 0x800, 0x10000 };
    if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

// A NUL byte becomes "\0"; any other byte becomes "\x" and two uppercase hex digits, so 0x1B
// becomes "\x1B".
void AppendEscaped(std::string& out, unsigned char u)
{
    constexpr char kHex[] = "0123456789ABCDEF";
    if (u == 0) {
        out += "\\0";
        return;
    }
    out += "\\x";
    out += kHex[u >> 4];
    out += kHex[u & 0xF];
}

} // namespace

// ASCII controls, DEL, C1 controls and bytes that are no part of valid UTF-8 are escaped. Other
// characters are copied as they are, so the text can be shown without a control character taking
// effect.
std::string Printable(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto u = static_cast<unsigned char>(text[at]);
        if (u < 0x80) {
            if (u < 0x20 || u == 0x7F)
                AppendEscaped(out, u);
            else
                out += static_cast<char>(u);
            ++at;
            continue;
        }
        const std::size_t length = Utf8Sequence(text, at);
        // U+0080-U+009F are controls too (a terminal may take U+009B for an escape).
        const bool control = length == 2 && u == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0;
        if (length == 0 || control) {
            // A C1 control's two bytes are both escaped. An invalid byte is escaped alone and
            // scanning resumes at the next byte, so valid text right after it is kept.
            for (std::size_t i = 0; i < std::max<std::size_t>(length, 1); ++i)
                AppendEscaped(out, static_cast<unsigned char>(text[at + i]));
            at += std::max<std::size_t>(length, 1);
            continue;
        }
        out.append(text.substr(at, length));
        at += length;
    }
    return out;
}

// A title over kShownTitle characters keeps its first kShownTitle / 2 characters, cut at a
// character boundary, followed by its full count.
std::string ShortTitle(std::string_view title)
{
    // Characters as UTF-8 counts them; a byte that is no part of a character counts as one.
    std::size_t characters = 0, start = 0;
    for (std::size_t at = 0; at < title.size(); ++characters) {
        if (characters == kShownTitle / 2)
            start = at;
        at += std::max<std::size_t>(Utf8Sequence(title, at), 1);
    }
    if (characters <= kShownTitle)
        return std::string(title);
    return std::string(title.substr(0, start)) + "... (" + std::to_string(characters) + " characters)";
}

// Every message goes through Printable, so text taken from a file cannot carry control characters
// into it.
ImportError::ImportError(const std::string& what)
    : std::runtime_error(Printable(what))
{
}

// SharingFrame keeps ticks at 1024 or below, so the cast cannot overflow.
int WfdbHeader::TicksPerFrame() const
{
    int64_t ticks = 1;
    SharingFrame(*this, ticks);
    return static_cast<int>(ticks);
}

// An empty string means nothing to report: the index is out of range, the signal is EDF
// annotations, or it shares the frame. Otherwise the message names the frame the other signals
// settled on.
std::string WfdbHeader::OutOfFrame(std::size_t signal) const
{
    int64_t ticks = 1;
    if (signal >= signals.size() || signals[signal].IsEdfAnnotations() || SharingFrame(*this, ticks)[signal])
        return {};
    const WfdbSignalInfo& s = signals[signal];
    return recordName + ": signal " + std::to_string(signal + 1) + " ('" + Printable(ShortTitle(s.description))
        + "') at " + std::to_string(s.samplesPerFrame) + " samples per frame cannot share a frame of "
        + std::to_string(ticks)
        + " ticks with the other signals (they have no common multiple below 1025 ticks per frame)";
}

// The first non-blank line is the record line. If its name carries "/n", the next n lines are
// segments; otherwise signal lines follow until the announced count is reached. Anything after
// that is ignored, and the counts are checked at the end.
WfdbHeader ParseHeader(std::string_view text, const std::string& fileName)
{
    WfdbHeader h;
    std::size_t signalCount = 0, segmentCount = 0;
    int64_t segmentsLength = 0;
    bool haveRecordLine = false;
    int lineNumber = 0;
    std::size_t pos = 0;
    // The test uses <=, so a last line without '\n' is still read. Setting pos past the size ends
    // the loop; empty text gives one empty line.
    while (pos <= text.size()) {
        std::size_t eol = text.find('\n', pos);
        std::string_view line = text.substr(pos, eol == std::string_view::npos ? std::string_view::npos : eol - pos);
        pos = eol == std::string_view::npos ? text.size() + 1 : eol + 1;
        ++lineNumber;
        // A '#' anywhere ends the line's content, inside a description too.
        std::size_t hash = line.find('#');
        if (hash != std::string_view::npos)
            line = line.substr(0, hash);
        auto f = Fields(line);
        if (f.empty())
            continue;
        const std::string where = "line " + std::to_string(lineNumber) + ": ";
        if (!haveRecordLine) {
            haveRecordLine = true;
            std::string_view name = f[0];
            const std::size_t slash = name.find('/');
            if (slash != std::string_view::npos) {
                const int n = Number<int>(name.substr(slash + 1), fileName, lineNumber, "number of segments");
                // A segment count must be 1 to 2^20.
                if (n < 1 || n > 1 << 20)
                    Fail(fileName, where + "implausible number of segments " + std::to_string(n));
                segmentCount = static_cast<std::size_t>(n);
                name = name.substr(0, slash);
            }
            h.recordName = std::string(name);
            if (f.size() < 2)
                Fail(fileName, where + "the record line lacks the number of signals");
            const int n = Number<int>(f[1], fileName, lineNumber, "number of signals");
            if (n < 0 || n > 4096)
                Fail(fileName, where + "implausible number of signals " + std::to_string(n));
            signalCount = static_cast<std::size_t>(n);
            if (f.size() >= 3) {
                // "360", "360/1" (counter frequency), "360/1(0)" (and the base counter value).
                std::string_view fs = f[2];
                // The frequency ends at the first '/' or '('; "360/1(0)" gives 360.
                const std::size_t cut = fs.find_first_of("/(");
                h.frequency = Number<double>(fs.substr(0, cut), fileName, lineNumber, "sampling frequency");
                if (std::isnan(h.frequency))
                    Fail(fileName, where + "the sampling frequency '" + std::string(f[2]) + "' is not a number");
                // NaN has been rejected already; this also rejects 0 and negative values. "inf" is
                // caught by the 1e9 limit.
                if (!(h.frequency > 0))
                    Fail(fileName, where + "the sampling frequency must be positive");
                if (h.frequency > 1e9)
                    Fail(fileName,
                        where + "the sampling frequency '" + std::string(f[2]) + "' is too large (at most 1e9 Hz)");
                if (cut != std::string_view::npos && fs[cut] == '/') {
                    std::string_view counter = fs.substr(cut + 1);
                    counter = counter.substr(0, counter.find('('));
                    h.counterFrequency = Number<double>(counter, fileName, lineNumber, "counter frequency");
                    // A negated comparison rejects NaN as well as negative values.
                    if (!(h.counterFrequency >= 0) || h.counterFrequency > 1e12)
                        Fail(fileName, where + "implausible counter frequency '" + std::string(counter) + "'");
                }
            }
            if (f.size() >= 4) {
                h.sampleCount = Number<int64_t>(f[3], fileName, lineNumber, "number of samples");
                if (h.sampleCount < 0)
                    Fail(fileName, where + "implausible number of samples");
                if (h.sampleCount > kMaxRecordSamples)
                    Fail(fileName, where + TooLong(h.sampleCount));
            }
            if (f.size() >= 5)
                h.baseTime = std::string(f[4]);
            if (f.size() >= 6)
                h.baseDate = std::string(f[5]);
            continue;
        }
        if (h.segments.size() < segmentCount) {
            // "name length": a segment of a multi-segment record ("~": a gap).
            if (f.size() < 2)
                Fail(fileName, where + "a segment line needs a record name and its number of samples");
            WfdbSegment segment;
            segment.name = std::string(f[0]);
            // Names with a path separator, and "..", are refused, so every segment resolves beside
            // the header. "~" passes.
            if (segment.name.find('/') != std::string::npos || segment.name.find('\\') != std::string::npos
                || segment.name == "..")
                Fail(fileName, where + "segment '" + segment.name + "' must lie beside the header");
            segment.length = Number<int64_t>(f[1], fileName, lineNumber, "segment length");
            if (segment.length < 0)
                Fail(fileName, where + "implausible segment length");
            // Checked before it is added: a length near the largest number would wrap the sum.
            if (segment.length > kMaxRecordSamples - segmentsLength) {
                // Both values lie within int64_t, so their sum fits in uint64_t for the message
                // without wrapping.
                const uint64_t total = static_cast<uint64_t>(segmentsLength) + static_cast<uint64_t>(segment.length);
                Fail(fileName,
                    where + "its segments add up to " + std::to_string(total)
                        + " samples, more than a record can hold (" + std::to_string(kMaxRecordSamples) + ")");
            }
            segmentsLength += segment.length;
            h.segments.push_back(std::move(segment));
            continue;
        }
        if (segmentCount > 0 || h.signals.size() == signalCount)
            break; // info lines after the signal lines are comments in practice
        if (f.size() < 2)
            Fail(fileName, where + "a signal line needs at least a file name and a format");
        WfdbSignalInfo s;
        s.fileName = std::string(f[0]);
        // The same rule as for segments, with "-" refused as a file name too.
        if (s.fileName.find('/') != std::string::npos || s.fileName.find('\\') != std::string::npos
            || s.fileName == ".." || s.fileName == "-")
            Fail(fileName, where + "signal file '" + s.fileName + "' must lie beside the header");
        ParseFormat(f[1], s, fileName, lineNumber);
        bool hasBaseline = false;
        if (f.size() >= 3)
            ParseGain(f[2], s, hasBaseline, fileName, lineNumber);
        if (f.size() >= 4)
            s.adcResolution = Number<int>(f[3], fileName, lineNumber, "ADC resolution");
        if (f.size() >= 5)
            s.adcZero = Number<int>(f[4], fileName, lineNumber, "ADC zero");
        // This runs after the ADC zero is read, so a signal with no "(…)" in its gain field, or no
        // gain field, takes its ADC zero as baseline.
        if (!hasBaseline)
            s.baseline = s.adcZero;
        if (f.size() >= 6)
            s.initialValue = Number<int>(f[5], fileName, lineNumber, "initial value");
        if (f.size() >= 7) {
            s.checksum = Number<int>(f[6], fileName, lineNumber, "checksum");
            s.hasChecksum = true;
        }
        // f[7] is the block size (only meaningful for devices); the rest of the line, spaces and
        // all, is the description.
        if (f.size() >= 9) {
            // The fields are views into line, so f[8]'s offset in line gives the description with
            // its inner spacing. Only trailing whitespace is trimmed.
            std::string_view rest = line.substr(static_cast<std::size_t>(f[8].data() - line.data()));
            while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t' || rest.back() == '\r'))
                rest.remove_suffix(1);
            s.description = std::string(rest);
        }
        h.signals.push_back(std::move(s));
    }
    if (!haveRecordLine)
        Fail(fileName, "no record line");
    if (h.segments.size() != segmentCount)
        Fail(fileName,
            "the header announces " + std::to_string(segmentCount) + " segments but lists "
                + std::to_string(h.segments.size()));
    if (segmentCount == 0 && h.signals.size() != signalCount)
        Fail(fileName,
            "the header announces " + std::to_string(signalCount) + " signals but describes "
                + std::to_string(h.signals.size()));
    // Each pair is compared, at most 4096 signals. Signals sharing a file must agree on format and
    // byte offset; "~" is exempt.
    for (std::size_t i = 1; i < h.signals.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (h.signals[i].fileName == h.signals[j].fileName && h.signals[i].fileName != "~"
                && (h.signals[i].format != h.signals[j].format || h.signals[i].byteOffset != h.signals[j].byteOffset))
                Fail(fileName, "signals in file '" + h.signals[i].fileName + "' differ in format or byte offset");
    // A multi-segment record's signals are those of its segments; a record of several segments
    // announces how many signals they have, which its layout (or first segment) describes.
    if (segmentCount > 0)
        h.signals.clear();
    return h;
}

} // namespace vx::import
