/*
 * Reads WFDB records: parses a header text into a record line, segment lines and signal lines,
 * decodes each signal file's samples into per-signal arrays, and parses binary annotation files.
 * ReadRecord reads the header and hands a multi-segment record to ReadSegments, which reads each
 * segment as a record of its own through ReadRecord and joins them; a single record goes to
 * DecodeSignalFiles, which decodes each distinct signal file once through DecodeSignalFile.
 * Formats 212 and 16 with one sample per frame and no skew take fast decoders, including a
 * multithreaded one for long two-signal 212 files; every other format, FLAC included, goes through
 * DecodeAnyFormat. Samples that fit 16 bits go into record.samples, others into record.wide as
 * floats with NaN where data are missing. ReadStretch and FlacStretches later read parts of a file
 * on demand, the latter starting from seek points that ReadFlac records during the first decode.
 */
#include "host/import/Wfdb.h"

#include "host/import/InputFile.h"

#include <FLAC/stream_decoder.h>
#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <thread>
#include <utility>

namespace vx::import {
namespace {

// Throws an ImportError whose message is "file: what"; being noreturn, it can end a path of a
// function that must otherwise return a value.
[[noreturn]] void Fail(const std::string& file, const std::string& what)
{
    throw ImportError(file + ": " + what);
}

// Splits a header line on runs of spaces, tabs and carriage returns, so no field is ever empty: "
// 100  2\r" gives "100" and "2". The views point into `line`, which must outlive them.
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

// std::from_chars does not accept a leading '+', so one is dropped first; the whole text must be
// consumed, so "12mV" fails instead of reading as 12. For floating types from_chars also accepts
// "inf" and "nan", which callers reject themselves.
template <typename T> bool ParseNumber(std::string_view text, T& value)
{
    if (text.empty())
        return false;
    if (text.front() == '+')
        text.remove_prefix(1);
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

// Throws on failure with the file, the line and `what` in the message; the text goes through
// Printable so control bytes show as escapes, not raw.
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
    // The parts come off from the right: units after '/', then a baseline in parentheses, then the
    // gain. For "200(-12)/uV" the units are "uV", "200(-12)" then yields baseline -12, and "200"
    // is left for the gain.
    std::size_t slash = text.find('/');
    if (slash != std::string_view::npos) {
        s.units = std::string(text.substr(slash + 1));
        text = text.substr(0, slash);
    }
    std::size_t open = text.find('(');
    if (open != std::string_view::npos) {
        if (text.back() != ')')
            Fail(file, "line " + std::to_string(line) + ": the baseline in '" + std::string(text) + "' lacks its ')'");
        // The baseline lies between '(' and the final ')': for "200(-12)", open is 3 and the size
        // 8, so the substring starts at 4 with length 3, "-12". hasBaseline tells ParseHeader not
        // to default the baseline to the ADC zero.
        s.baseline = Number<int>(text.substr(open + 1, text.size() - open - 2), file, line, "baseline");
        hasBaseline = true;
        text = text.substr(0, open);
    }
    s.gain = Number<double>(text, file, line, "gain");
    // from_chars reads "nan" as a value, so it is rejected here; "inf" passes this test and is
    // stopped by the magnitude limit that follows.
    if (std::isnan(s.gain))
        Fail(file, "line " + std::to_string(line) + ": the gain '" + std::string(text) + "' is not a number");
    // A negative gain is what WFDB writes for an inverted signal: its samples come out negated.
    if (std::fabs(s.gain) > 1e12)
        Fail(file,
            "line " + std::to_string(line) + ": the gain '" + std::string(text)
                + "' is too large (at most 1e12 ADC units per physical unit)");
    // A gain written as 0 is stored as 200, so a gain parsed here is never zero.
    if (s.gain == 0)
        s.gain = 200.0;
}

// The end of the message for a record of `samples` samples, more than one can hold.
std::string TooLong(int64_t samples)
{
    return std::to_string(samples) + " samples, more than a record can hold (" + std::to_string(kMaxRecordSamples)
        + ")";
}

// Format 0 is accepted: such a signal has no samples, and DecodeSignalFiles marks it unavailable
// instead of opening a file.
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

// In these formats the sample width in bits is format - 500, so 8, 16 or 24; ReadFlac and
// FlacStretches check each FLAC frame against it.
bool IsFlac(int format)
{
    return format == 508 || format == 516 || format == 524;
}

// "212", "16x2" (samples per frame), "212:3" (skew), "212+512" (byte offset), "16x4:2+24".
void ParseFormat(std::string_view text, WfdbSignalInfo& s, const std::string& file, int line)
{
    // Suffixes come off from the right, '+' first, then ':', then 'x': "16x4:2+24" gives byte
    // offset 24, then skew 2, then 4 samples per frame, leaving "16" for the format. Each suffix
    // is optional, and its field keeps its default when absent.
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
        // Skew is counted in frames: DecodeAnyFormat reads that many frames beyond the header's
        // length, so the bound also bounds that extra reading.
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

// A long recording's array is touched page by page as it is decoded; in large pages that costs a
// fraction of the page faults. Only a hint: nothing changes when the system ignores it.
void AdviseLargePages(void* data, std::size_t bytes)
{
#if defined(MADV_HUGEPAGE)
    // Only whole 2 MiB pages inside the array are advised: begin is rounded up and end down. An
    // array at 0x100000 of 0x500000 bytes gives begin 0x200000 and end 0x600000, 4 MiB; an array
    // under 2 MiB may advise nothing.
    constexpr std::uintptr_t kLarge = std::uintptr_t(2) << 20;
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kLarge - 1) & ~(kLarge - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kLarge - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

// Two signals in format 212: each group of three bytes is one frame. One loop per choice of held
// signals, without branches inside.
template <bool StoreA, bool StoreC>
void DecodePairs(const unsigned char* b, std::size_t n, int16_t* a, int16_t* c, int64_t& sumA, int64_t& sumC)
{
    // The sums are kept in locals and added to the caller's counters once at the end; every group
    // is summed whether stored or not, since a signal's checksum covers all its samples.
    int64_t sa = 0, sc = 0;
    for (std::size_t g = 0; g < n; ++g) {
        const unsigned char* p = b + 3 * g;
        // Sample A is byte 0 (low 8 bits) with the low nibble of byte 1 (high 4); sample C is byte
        // 2 with the high nibble of byte 1. XOR with 0x800 then subtracting 0x800 sign-extends the
        // 12 bits: 0xFFF gives -1, 0x7FF gives 2047, 0x800 gives -2048.
        const int va = ((p[0] | ((p[1] & 0x0F) << 8)) ^ 0x800) - 0x800; // 12-bit two's complement
        const int vc = ((p[2] | ((p[1] & 0xF0) << 4)) ^ 0x800) - 0x800;
        sa += va;
        sc += vc;
        if constexpr (StoreA)
            a[g] = static_cast<int16_t>(va);
        if constexpr (StoreC)
            c[g] = static_cast<int16_t>(vc);
    }
    sumA += sa;
    sumC += sc;
}

// Picks the instantiation from which outputs are non-null. a and c must already point at the slot
// of the first group, because the loop indexes them from 0; the sums are added to, not
// overwritten.
void DecodePairs(const unsigned char* b, std::size_t n, int16_t* a, int16_t* c, int64_t& sumA, int64_t& sumC)
{
    if (a && c)
        DecodePairs<true, true>(b, n, a, c, sumA, sumC);
    else if (a)
        DecodePairs<true, false>(b, n, a, c, sumA, sumC);
    else if (c)
        DecodePairs<false, true>(b, n, a, c, sumA, sumC);
    else
        DecodePairs<false, false>(b, n, a, c, sumA, sumC);
}

// Runs work(0) .. work(threads - 1), each on a thread of its own (the first on this one), and
// rethrows the first failure once all have ended.
void RunOnThreads(unsigned threads, const std::function<void(unsigned)>& work)
{
    // Each thread writes only its own slot of errors, so no lock is needed. All threads are joined
    // before anything is rethrown, so none outlives the references `work` captured; the exception
    // rethrown is that of the lowest-numbered failed thread, not the earliest in time.
    std::vector<std::exception_ptr> errors(threads);
    std::vector<std::thread> pool;
    const auto guarded = [&](unsigned t) {
        try {
            work(t);
        } catch (...) {
            errors[t] = std::current_exception();
        }
    };
    for (unsigned t = 1; t < threads; ++t)
        pool.emplace_back(guarded, t);
    guarded(0);
    for (std::thread& th : pool)
        th.join();
    for (const std::exception_ptr& e : errors)
        if (e)
            std::rethrow_exception(e);
}

// Threads that decode `frames` frames: one per kFramesPerThread, at most four and at most the
// machine's.
unsigned DecodeThreads(int64_t frames)
{
    // 3·2^20 frames on an eight-core machine give 3 threads, 10·2^20 give 4, and fewer than 2^20
    // give 1 because the clamp lifts 0 to 1. hardware_concurrency may report 0, hence the max with
    // 1.
    constexpr int64_t kFramesPerThread = int64_t(1) << 20;
    const int64_t most = std::min<int64_t>(4, std::max(1u, std::thread::hardware_concurrency()));
    return static_cast<unsigned>(std::clamp<int64_t>(frames / kFramesPerThread, 1, most));
}

// Decodes `frames` frames of two signals in format 212 from `offset` of the file on `threads`
// threads, each reading and decoding its own stretch of whole frames into the held arrays (null:
// not held), which take the size `frames`. Adds each signal's sum to sums.
void DecodePairsOnThreads(const InputFile& file, int64_t offset, int64_t frames, std::vector<int16_t>* held[2],
    int64_t sums[2], unsigned threads)
{
    // Thread t takes frames·t/threads up to frames·(t+1)/threads, so the stretches are contiguous
    // and cover each frame once: 10 frames on 3 threads give [0,3), [3,6) and [6,10).
    const auto stretch = [&](unsigned t) { return std::pair(frames * t / threads, frames * (t + 1) / threads); };
#if defined(MADV_POPULATE_WRITE)
    // The kernel clears an array's pages when they are first touched: each thread has its own
    // stretch touched first, so that the clearing is shared out, and the arrays then take their
    // size over pages that are there. (Where the system cannot, the arrays' sizing touches them.)
    RunOnThreads(threads, [&](unsigned t) {
        const auto [f0, f1] = stretch(t);
        constexpr std::uintptr_t kPage = 4096;
        for (int k = 0; k < 2; ++k)
            if (held[k]) {
                // The arrays must already have capacity for `frames` (DecodeSignalFile reserves
                // the header's count), because pages beyond data() + size() are advised before the
                // resize. The start is rounded up and the end down to page boundaries, so no two
                // threads advise the same page.
                const auto from = (reinterpret_cast<std::uintptr_t>(held[k]->data() + f0) + kPage - 1) & ~(kPage - 1);
                const auto to = reinterpret_cast<std::uintptr_t>(held[k]->data() + f1) & ~(kPage - 1);
                if (to > from)
                    madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
            }
    });
#endif
    // resize value-initialises the new elements; where the populate above ran, these writes land
    // on pages already present instead of each being faulted in on this one thread.
    for (int k = 0; k < 2; ++k)
        if (held[k])
            held[k]->resize(static_cast<std::size_t>(frames));
    // One pair of sums per thread, merged only after all threads end, so threads never write the
    // same counter.
    std::vector<std::array<int64_t, 2>> partial(threads, { 0, 0 });
    RunOnThreads(threads, [&](unsigned t) {
        const auto [f0, f1] = stretch(t);
        // 3 << 18 bytes hold 262,144 frames; each thread reads and decodes its stretch in chunks
        // of at most that many.
        std::vector<unsigned char> buffer(std::size_t(3) << 18);
        int16_t* a = held[0] ? held[0]->data() : nullptr;
        int16_t* c = held[1] ? held[1]->data() : nullptr;
        for (int64_t f = f0; f < f1;) {
            const auto n = static_cast<std::size_t>(std::min<int64_t>(f1 - f, static_cast<int64_t>(buffer.size() / 3)));
            // Reads are at absolute offsets, so the threads share no stream position. The file's
            // size said it held every frame, so a short read means it shrank since that size was
            // taken.
            if (file.ReadAt(offset + 3 * f, buffer.data(), 3 * n) != 3 * n)
                throw ImportError(file.Name() + ": became shorter while it was read");
            DecodePairs(buffer.data(), n, a ? a + f : nullptr, c ? c + f : nullptr, partial[t][0], partial[t][1]);
            f += static_cast<int64_t>(n);
        }
    });
    // The thread sums are added to the caller's values, as DecodePairs does, not stored over them.
    for (const auto& p : partial) {
        sums[0] += p[0];
        sums[1] += p[1];
    }
}

// Bytes and samples of one group of a byte-oriented format.
struct Group {
    std::size_t bytes, samples;
};

// Bytes and samples per group of each byte-oriented format; the default is taken by 310 and 311,
// four bytes holding three samples. The FLAC formats are never decoded through these groups.
Group GroupOf(int format)
{
    switch (format) {
    case 8:
    case 80:
        return { 1, 1 };
    case 16:
    case 61:
    case 160:
        return { 2, 1 };
    case 24:
        return { 3, 1 };
    case 32:
        return { 4, 1 };
    case 212:
        return { 3, 2 };
    default: // 310, 311
        return { 4, 3 };
    }
}

// Sign-extends the low 10 bits of v: 0x3FF gives -1, 0x200 gives -512, 0x1FF gives 511. Higher
// bits are discarded, so callers pass shifted words without masking.
int32_t Signed10(unsigned v)
{
    return static_cast<int32_t>((v & 0x3FF) ^ 0x200) - 0x200;
}

// Decodes `groups` whole groups of a byte-oriented format into samples in file order. Format 8
// gives its first differences; the caller adds them up per signal.
void DecodeGroups(int format, const unsigned char* b, std::size_t groups, int32_t* out)
{
    // out must have room for groups × GroupOf(format).samples values; a format not listed writes
    // nothing.
    switch (format) {
    case 8:
        for (std::size_t i = 0; i < groups; ++i)
            out[i] = static_cast<int8_t>(b[i]);
        break;
    case 80:
        for (std::size_t i = 0; i < groups; ++i)
            out[i] = static_cast<int32_t>(b[i]) - 128;
        break;
    case 16:
        for (std::size_t i = 0; i < groups; ++i, b += 2)
            out[i] = static_cast<int16_t>(static_cast<uint16_t>(b[0] | (b[1] << 8)));
        break;
    case 61:
        for (std::size_t i = 0; i < groups; ++i, b += 2)
            out[i] = static_cast<int16_t>(static_cast<uint16_t>((b[0] << 8) | b[1]));
        break;
    case 160:
        for (std::size_t i = 0; i < groups; ++i, b += 2)
            out[i] = static_cast<int32_t>(b[0] | (b[1] << 8)) - 32768;
        break;
    case 24:
        for (std::size_t i = 0; i < groups; ++i, b += 3)
            out[i] = static_cast<int32_t>(((b[0] | (b[1] << 8) | (b[2] << 16)) ^ 0x800000)) - 0x800000;
        break;
    case 32:
        for (std::size_t i = 0; i < groups; ++i, b += 4)
            out[i] = static_cast<int32_t>(static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8)
                | (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24));
        break;
    case 212:
        for (std::size_t i = 0; i < groups; ++i, b += 3) {
            // The same bit layout as DecodePairs, with the two samples of each group kept in file
            // order.
            out[2 * i] = ((b[0] | ((b[1] & 0x0F) << 8)) ^ 0x800) - 0x800;
            out[2 * i + 1] = ((b[2] | ((b[1] & 0xF0) << 4)) ^ 0x800) - 0x800;
        }
        break;
    case 310:
        // Two little-endian words: bits 1-10 of each are the first two samples, their top five bits
        // (low half from the first word) the third.
        for (std::size_t i = 0; i < groups; ++i, b += 4) {
            const unsigned w0 = b[0] | (b[1] << 8), w1 = b[2] | (b[3] << 8);
            out[3 * i] = Signed10(w0 >> 1);
            out[3 * i + 1] = Signed10(w1 >> 1);
            out[3 * i + 2] = Signed10((w0 >> 11) | ((w1 >> 11) << 5));
        }
        break;
    case 311:
        // One little-endian 32-bit word: bits 0-9, 10-19 and 20-29.
        for (std::size_t i = 0; i < groups; ++i, b += 4) {
            const uint32_t w = static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8)
                | (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
            // Signed10 keeps only ten bits, so shifting the word by 0, 10 and 20 is enough; bits
            // 30 and 31 are ignored.
            out[3 * i] = Signed10(w);
            out[3 * i + 1] = Signed10(w >> 10);
            out[3 * i + 2] = Signed10(w >> 20);
        }
        break;
    default:
        break;
    }
}

// The samples a trailing part-group of `bytes` bytes holds: the packed formats write the last
// samples of a file in fewer bytes.
std::size_t TrailingSamples(int format, std::size_t bytes)
{
    // A 212 group cut to two bytes still holds its first sample entire (byte 0 and the low nibble
    // of byte 1), as does 310's first word. For 311, two bytes cover bits 0–15, one sample, and
    // three bytes bits 0–23, two. Any other part-group gives 0, and the caller treats it as a cut
    // sample.
    if ((format == 212 || format == 310) && bytes == 2)
        return 1;
    if (format == 311 && (bytes == 2 || bytes == 3))
        return bytes - 1; // the first 10 or 20 bits of the word
    return 0;
}

// Reads the samples of one signal file in a byte-oriented format into one array per member
// signal, in file order: frame after frame, each frame holding every member's samples per frame.
void ReadByteFormat(std::istream& data, const std::string& displayName, int format, const std::vector<int>& owners,
    std::vector<std::vector<int32_t>>& raw, int64_t limitFrames)
{
    // owners gives the member of each sample position in a frame: members with 2 and 1 samples per
    // frame give [0, 0, 1], so perFrame is 3.
    const Group group = GroupOf(format);
    const std::size_t perFrame = owners.size();
    std::vector<unsigned char> buffer(std::size_t(1) << 20);
    std::vector<int32_t> decoded;
    std::size_t carry = 0, position = 0; // position: index in the frame of the next sample
    int64_t frames = 0;
    // Routes samples to their members in frame order; `position` persists across calls because a
    // buffer may end mid-frame. Samples past limitFrames are dropped, so at most limitFrames
    // frames are kept.
    const auto deliver = [&](const int32_t* v, std::size_t n) {
        for (std::size_t i = 0; i < n && frames < limitFrames; ++i) {
            raw[static_cast<std::size_t>(owners[position])].push_back(v[i]);
            if (++position == perFrame) {
                position = 0;
                ++frames;
            }
        }
    };
    while (frames < limitFrames) {
        // New bytes are read after the carried part-group, so a group split across two reads is
        // decoded whole.
        data.read(reinterpret_cast<char*>(buffer.data() + carry), static_cast<std::streamsize>(buffer.size() - carry));
        const std::size_t got = static_cast<std::size_t>(data.gcount());
        const std::size_t have = carry + got;
        const std::size_t groups = have / group.bytes;
        decoded.resize(groups * group.samples);
        DecodeGroups(format, buffer.data(), groups, decoded.data());
        deliver(decoded.data(), decoded.size());
        // The bytes of an incomplete group move to the buffer's start. With format 24 and a full
        // 1,048,576-byte buffer, 349,525 groups use 1,048,575 bytes and 1 byte is carried.
        carry = have - groups * group.bytes;
        std::copy(buffer.begin() + static_cast<std::ptrdiff_t>(groups * group.bytes),
            buffer.begin() + static_cast<std::ptrdiff_t>(have), buffer.begin());
        // A short read sets the stream's fail state, so the read that reaches the end still has
        // its bytes decoded before the loop stops.
        if (got == 0 || !data)
            break;
    }
    // A leftover part-group matters only while frames are still wanted; once the limit is reached
    // it is ignored.
    if (frames < limitFrames && carry > 0) {
        const std::size_t n = TrailingSamples(format, carry);
        if (n > 0) {
            // The part-group is the head of a whole one: decode it padded with zeros.
            std::array<unsigned char, 4> padded {};
            // The part-group is copied into a zeroed four-byte array, so the group decodes from
            // defined bytes; only its first n samples, which its bytes hold whole, are delivered.
            std::copy(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(carry), padded.begin());
            std::array<int32_t, 3> v {};
            DecodeGroups(format, padded.data(), 1, v.data());
            deliver(v.data(), n);
        } else if (limitFrames == std::numeric_limits<int64_t>::max())
            Fail(displayName, "ends inside a sample (truncated?)");
    }
    // The packed formats fill their last group with padding: without a length in the header, a
    // part frame there is that padding, and the record ends at the last whole frame.
    if (limitFrames == std::numeric_limits<int64_t>::max() && position != 0 && format != 310 && format != 311)
        Fail(displayName, "ends inside a frame (truncated?)");
}

// What a FLAC decoder's error status says about the file.
std::string FlacDamage(FLAC__StreamDecoderErrorStatus status)
{
    // Turns libFLAC's error status into the rest of a message that follows the file name.
    switch (status) {
    case FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC:
        return "is damaged (the FLAC data lose their frame boundaries)";
    case FLAC__STREAM_DECODER_ERROR_STATUS_BAD_HEADER:
        return "is damaged (a FLAC frame has a bad header)";
    case FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH:
        return "is damaged (a FLAC frame fails its checksum)";
    default:
        return "is damaged (its FLAC data cannot be decoded)";
    }
}

// Samples between two seek points of a FLAC file: a stretch read from it decodes at most this
// many samples and a frame before the samples it wants.
constexpr int64_t kFlacSeekStep = int64_t(1) << 16;

// What becomes of a FLAC signal file's samples as they are decoded, per member signal: where they
// are kept (null: nowhere), how many were decoded, and the sum of the first `summed` of them
// (the samples the checksum covers).
struct FlacSink {
    // One entry per member, in the order of the file's FLAC channels; for a member the caller
    // holds this points into its raw array.
    std::vector<std::vector<int32_t>*> held;
    std::vector<int64_t> limits; // what the header says the file holds
    // Samples per member that enter the checksum sum: the header's length times samples per frame,
    // without the skew frames that limits add.
    std::vector<int64_t> summed;
    // Samples kept so far per member, never above its limit; ReadFlac resets it.
    std::vector<int64_t> counts;
    // Per member, the sum of its first `summed` samples, which is compared with the header's
    // checksum.
    std::vector<int64_t> sums;
    std::vector<FlacSeekPoint>* points = nullptr; // where frames start, every kFlacSeekStep samples
};

// Reads a FLAC signal file (formats 508, 516, 524): one FLAC channel per member signal, each
// holding that signal's samples in order. Decoded a FLAC frame at a time, and never past
// `sink.limits[k]` samples of member k: the samples a stream holds beyond are left out, and
// `longer` says so. A stream of constant frames takes a few bytes for 65,535 samples; its length
// is the header's, not what it would decode to, and only the members `sink.held` names keep
// their samples.
void ReadFlac(std::istream& data, const std::string& displayName, int format, FlacSink& sink, bool& longer)
{
    // counts and sums restart at zero; held arrays are appended to, so they are expected to start
    // empty.
    const std::size_t members = sink.held.size();
    sink.counts.assign(members, 0);
    sink.sums.assign(members, 0);
    struct Context {
        std::istream* data;
        FlacSink* sink;
        std::size_t members;
        unsigned bits;
        std::string error;
        bool longer = false;
        std::exception_ptr failure; // a read that failed, thrown again once the decoder returns
        int64_t consumed = 0; // bytes handed to the decoder
        int64_t position = 0; // samples per channel in the frames decoded so far
        int64_t frameByte = -1; // where the frame being decoded starts
    } context { &data, &sink, members, static_cast<unsigned>(format - 500), {}, false, nullptr, 0, 0, -1 };
    // The unique_ptr calls libFLAC's delete function, so the decoder is released on every way out,
    // including the throws below.
    std::unique_ptr<FLAC__StreamDecoder, void (*)(FLAC__StreamDecoder*)> decoder(
        FLAC__stream_decoder_new(), FLAC__stream_decoder_delete);
    if (!decoder)
        throw std::bad_alloc();
    const auto read = [](const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                          void* user) -> FLAC__StreamDecoderReadStatus {
        auto* c = static_cast<Context*>(user);
        // A request for zero bytes cannot be served with data, so it aborts the decode.
        if (*bytes == 0)
            return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
        try {
            c->data->read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(*bytes));
        } catch (...) {
            c->failure = std::current_exception(); // no exception crosses the decoder
            return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
        }
        *bytes = static_cast<size_t>(c->data->gcount());
        // consumed counts bytes from the stream's start (after any byte offset the caller
        // skipped), which the tell callback reports; decode positions, and so the seek points, are
        // therefore byte offsets within the FLAC stream.
        c->consumed += static_cast<int64_t>(*bytes);
        return *bytes == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    };
    // libFLAC derives decode positions from this callback; without it get_decode_position fails
    // and frameByte stays -1.
    const auto tell
        = [](const FLAC__StreamDecoder*, FLAC__uint64* offset, void* user) -> FLAC__StreamDecoderTellStatus {
        *offset = static_cast<FLAC__uint64>(static_cast<Context*>(user)->consumed);
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    };
    const auto write = [](const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const buffer[],
                           void* user) -> FLAC__StreamDecoderWriteStatus {
        auto* c = static_cast<Context*>(user);
        // Every frame must have one channel per member signal and the format's bit width; any
        // other frame aborts the decode with a message for the caller to throw.
        if (frame->header.channels != c->members) {
            c->error = "holds " + std::to_string(frame->header.channels) + " FLAC channels for "
                + std::to_string(c->members) + " signals";
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        if (frame->header.bits_per_sample != c->bits) {
            c->error = "holds " + std::to_string(frame->header.bits_per_sample) + "-bit FLAC samples where its format ("
                + std::to_string(500 + c->bits) + ") has " + std::to_string(c->bits);
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        FlacSink& sink = *c->sink;
        const auto blocksize = static_cast<int64_t>(frame->header.blocksize);
        // A seek point (the frame's first sample and starting byte) is kept for the first frame
        // and then whenever at least kFlacSeekStep samples have passed since the last one: with
        // 4,096-sample frames, points fall at samples 0, 65,536, 131,072 and so on. No point is
        // kept when frameByte is -1.
        if (sink.points && c->frameByte >= 0
            && (sink.points->empty() || c->position - sink.points->back().sample >= kFlacSeekStep))
            sink.points->push_back({ c->position, c->frameByte });
        c->position += blocksize;
        bool full = true;
        try {
            for (std::size_t k = 0; k < c->members; ++k) {
                int64_t& count = sink.counts[k];
                // take is what the member may still hold, at most the frame: limit 10,000, count
                // 8,192 and block size 4,096 give 1,808, and the shortfall marks the stream as
                // longer than its header.
                const int64_t take = std::clamp<int64_t>(sink.limits[k] - count, 0, blocksize);
                c->longer = c->longer || take < blocksize;
                const FLAC__int32* b = buffer[k];
                // Only samples below `summed` enter the sum, so the skew frames read past the
                // header's length are kept but not counted in the checksum.
                const int64_t summed = std::clamp<int64_t>(sink.summed[k] - count, 0, take);
                int64_t sum = 0;
                for (int64_t i = 0; i < summed; ++i)
                    sum += b[i];
                sink.sums[k] += sum;
                if (sink.held[k])
                    sink.held[k]->insert(sink.held[k]->end(), b, b + take);
                count += take;
                full = full && count >= sink.limits[k];
            }
        } catch (const std::bad_alloc&) {
            // A bad_alloc is turned into a message here because no exception may leave a libFLAC
            // callback.
            c->error = "is too large to read in this computer's memory";
            return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
        }
        // Past the header's length nothing more is decoded.
        return c->longer && full ? FLAC__STREAM_DECODER_WRITE_STATUS_ABORT : FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    };
    const auto eof = [](const FLAC__StreamDecoder*, void* user) -> FLAC__bool {
        auto* c = static_cast<Context*>(user);
        // A stream that has failed is also reported as ended, so the decoder stops instead of
        // asking again.
        return c->data->eof() || !*c->data;
    };
    const auto error = [](const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* user) {
        auto* c = static_cast<Context*>(user);
        // Only the first message is kept, so one set by the write callback is not replaced by the
        // status that follows its abort.
        if (c->error.empty())
            c->error = FlacDamage(status);
    };
    // The seek and length callbacks are null: this pass reads the stream once from its start to
    // its end.
    if (FLAC__stream_decoder_init_stream(
            decoder.get(), read, nullptr, tell, nullptr, eof, write, nullptr, error, &context)
        != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        Fail(displayName, "the FLAC decoder cannot be started");
    // A frame at a time, so that where each starts is known.
    bool ok = FLAC__stream_decoder_process_until_end_of_metadata(decoder.get());
    // Before each frame the decode position is taken: the byte where the next frame starts, handed
    // to the write callback through frameByte.
    while (ok && context.error.empty() && !context.failure
        && FLAC__stream_decoder_get_state(decoder.get()) != FLAC__STREAM_DECODER_END_OF_STREAM) {
        FLAC__uint64 at = 0;
        context.frameByte
            = FLAC__stream_decoder_get_decode_position(decoder.get(), &at) ? static_cast<int64_t>(at) : -1;
        ok = FLAC__stream_decoder_process_single(decoder.get());
    }
    // A failed read is rethrown first, as the cause; then any message from the decoder or the
    // write callback.
    if (context.failure)
        std::rethrow_exception(context.failure);
    if (!context.error.empty())
        Fail(displayName, context.error);
    // When the write callback stopped the decode because every member had its header length, the
    // decoder ends in an aborted state; that is expected, so the end-of-stream checks are skipped.
    longer = context.longer;
    if (longer)
        return; // stopped at the header's length
    // Otherwise the decoder must have reached the stream's end: an early stop is either a read
    // error (bad()) or an incomplete stream.
    if (!ok || FLAC__stream_decoder_get_state(decoder.get()) != FLAC__STREAM_DECODER_END_OF_STREAM) {
        if (data.bad())
            Fail(displayName, "cannot be read");
        Fail(displayName, "is not a complete FLAC stream");
    }
}

// Decodes a signal file in any format, with samples per frame and skew, into the record.
void DecodeAnyFormat(const WfdbHeader& header, const std::vector<std::size_t>& members, std::istream& data,
    const std::string& displayName, WfdbRecord& record, const std::vector<bool>& hold)
{
    // ParseHeader makes every signal of one file share format and byte offset, so the first
    // member's format stands for the whole file.
    const WfdbSignalInfo& first = header.signals[members[0]];
    std::vector<int> owners; // member of each sample position in a frame
    int maxSkew = 0;
    for (std::size_t k = 0; k < members.size(); ++k) {
        const WfdbSignalInfo& s = header.signals[members[k]];
        owners.insert(owners.end(), static_cast<std::size_t>(s.samplesPerFrame), static_cast<int>(k));
        maxSkew = std::max(maxSkew, s.skew);
    }
    // The limit is in frames: 1,000 samples per signal and a largest skew of 3 read 1,003 frames,
    // so skewed signals get their later samples. Without a header length the whole file is read.
    const int64_t limit = header.sampleCount > 0 ? header.sampleCount + maxSkew : std::numeric_limits<int64_t>::max();
    std::vector<std::vector<int32_t>> raw(members.size());
    // An empty hold means every signal is held; an index past its end means not held.
    const auto held = [&](std::size_t m) { return hold.empty() || (m < hold.size() && hold[m]); };
    const bool flac = IsFlac(first.format);
    // Per member: samples decoded, and (FLAC) the sum of those the checksum covers.
    std::vector<int64_t> decoded(members.size(), 0), flacSums;
    if (flac) {
        // A FLAC stream's length is not bounded by its file's size: only the header's is read,
        // and only the members held keep their samples.
        if (header.sampleCount == 0)
            Fail(displayName,
                "a FLAC signal file (format " + std::to_string(first.format)
                    + ") needs the record's number of samples in its header, which this one leaves out");
        FlacSink sink;
        for (std::size_t k = 0; k < members.size(); ++k) {
            const WfdbSignalInfo& s = header.signals[members[k]];
            // Samples per member that the header gives: 1,000 frames at 4 samples per frame is
            // 4,000.
            const int64_t samples = header.sampleCount * s.samplesPerFrame;
            if (held(members[k]) && samples > kMaxHeldFlacSamples)
                Fail(displayName,
                    "signal " + std::to_string(members[k] + 1) + " ('" + s.description + "') of "
                        + std::to_string(samples) + " samples is too long to hold whole (at most "
                        + std::to_string(kMaxHeldFlacSamples)
                        + "): only FLAC formats 508 and 516 without skew are read a stretch at a time");
            sink.held.push_back(held(members[k]) ? &raw[k] : nullptr);
            // The limit includes the skew frames, so skewed samples are decoded; summed, just
            // after, does not.
            sink.limits.push_back((header.sampleCount + maxSkew) * s.samplesPerFrame);
            sink.summed.push_back(samples);
        }
        // Seek points are stored under the file's name in the record, and any left from an earlier
        // read of that file are dropped before ReadFlac adds new ones.
        sink.points = &record.flacSeekPoints[header.signals[members[0]].fileName];
        sink.points->clear();
        bool longer = false;
        ReadFlac(data, displayName, first.format, sink, longer);
        decoded = sink.counts;
        flacSums = sink.sums;
        if (longer)
            record.warnings.push_back(displayName + ": holds more than the " + std::to_string(header.sampleCount)
                + " samples per signal its header gives; the rest is left out");
    } else {
        // Byte formats read up to `limit` frames; each member's array size is then its decoded
        // count.
        ReadByteFormat(data, displayName, first.format, owners, raw, limit);
        for (std::size_t k = 0; k < members.size(); ++k)
            decoded[k] = static_cast<int64_t>(raw[k].size());
    }
    // bad() means an I/O error, not merely the end of the data.
    if (data.bad())
        Fail(displayName, "cannot be read");
    // Whole frames in the file.
    int64_t fileFrames = std::numeric_limits<int64_t>::max();
    // Whole frames present for every member: a member with 2 samples per frame and 7 decoded
    // samples gives 3, and the smallest over the members counts.
    for (std::size_t k = 0; k < members.size(); ++k)
        fileFrames = std::min<int64_t>(fileFrames, decoded[k] / header.signals[members[k]].samplesPerFrame);
    // Without a header length, the file's own whole frames are the record's length.
    const int64_t wanted = header.sampleCount > 0 ? header.sampleCount : fileFrames;
    if (fileFrames < wanted)
        Fail(displayName,
            "truncated: holds " + std::to_string(fileFrames) + " of " + std::to_string(wanted) + " samples per signal");
    for (std::size_t k = 0; k < members.size(); ++k) {
        const std::size_t m = members[k];
        const WfdbSignalInfo& s = header.signals[m];
        std::vector<int32_t>& values = raw[k];
        if (s.format == 8) {
            // First differences from the header's initial value; a level that leaves the range
            // of a sample is damage, not a value to wrap.
            int64_t level = s.initialValue;
            // level is 64-bit, so leaving the 32-bit range is caught before the cast: an initial
            // value of 100 and differences 5 and -3 give 105 then 102.
            for (int32_t& v : values) {
                level += v;
                if (level < std::numeric_limits<int32_t>::min() || level > std::numeric_limits<int32_t>::max())
                    Fail(displayName,
                        "signal " + std::to_string(m + 1) + " (format 8) runs out of range from its initial value "
                            + std::to_string(s.initialValue));
                v = static_cast<int32_t>(level);
            }
        }
        const auto spf = static_cast<std::size_t>(s.samplesPerFrame);
        const std::size_t count = static_cast<std::size_t>(wanted) * spf;
        // The checksum covers the signal's samples as the file stores them.
        int64_t sum = 0;
        // FLAC sums were taken during decoding, since raw is empty for members not held; the
        // others are summed here over the first `count` values, after format 8's running sum.
        if (flac)
            sum = flacSums[k];
        else
            for (std::size_t i = 0; i < count; ++i)
                sum += values[i];
        // The count is set for every member, held or not, so the record's length is known without
        // its samples.
        record.counts[m] = static_cast<int64_t>(count);
        // Only the low 16 bits are compared, as signed values: a sum of 65,537 matches a checksum
        // of 1.
        if (s.hasChecksum && static_cast<int16_t>(sum & 0xFFFF) != static_cast<int16_t>(s.checksum & 0xFFFF))
            record.warnings.push_back(displayName + ": checksum mismatch for signal " + std::to_string(m + 1) + " ('"
                + s.description + "'): the samples may be damaged");
        // Both arrays are emptied first, so a signal not held ends with no samples and the
        // previous contents never remain.
        record.samples[m].clear();
        record.wide[m].clear();
        if (!held(m))
            continue;
        // A skewed signal's samples lie later in the file; past the file's end they are missing.
        const std::size_t shift = static_cast<std::size_t>(s.skew) * spf;
        // With count 1,000, skew 3 and 1,002 values: shift 3 and present 999, so the last sample
        // lies past the file's end.
        const std::size_t present = values.size() > shift ? std::min(count, values.size() - shift) : 0;
        // The int16 array is used only when every sample is present and within int16 range;
        // otherwise floats hold them, with NaN for the missing tail.
        bool narrow = present == count;
        for (std::size_t i = 0; i < present && narrow; ++i)
            narrow = values[i + shift] >= INT16_MIN && values[i + shift] <= INT16_MAX;
        if (narrow) {
            record.samples[m].resize(count);
            for (std::size_t i = 0; i < count; ++i)
                record.samples[m][i] = static_cast<int16_t>(values[i + shift]);
        } else {
            record.wide[m].assign(count, std::numeric_limits<float>::quiet_NaN());
            for (std::size_t i = 0; i < present; ++i)
                record.wide[m][i] = static_cast<float>(values[i + shift]);
        }
        // Swapping with an empty vector frees raw's memory at once, which clear would not, before
        // the next member is copied out.
        std::vector<int32_t>().swap(values);
    }
}

} // namespace

namespace {

// The signals that share a record's frame, and its ticks per frame.
std::vector<bool> SharingFrame(const WfdbHeader& header, int64_t& ticks)
{
    // ticks is the lcm so far; a signal that would push it above 1,024 is left out and leaves it
    // unchanged, so earlier signals take precedence: 2, 3 and 4 samples per frame give 2, 6 and
    // 12. EDF annotation signals never join, and max(1, ...) keeps a zero from making the lcm 0.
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

// Makes text fit for a message: NUL becomes \0, other control bytes and DEL become \x and two hex
// digits (a tab gives \x09); bytes from 0x80 up are copied unchanged.
std::string Printable(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u == 0)
            out += "\\0";
        else if (u < 0x20 || u == 0x7F) {
            constexpr char kHex[] = "0123456789ABCDEF";
            out += "\\x";
            out += kHex[u >> 4];
            out += kHex[u & 0xF];
        } else
            out += c;
    }
    return out;
}

// The lcm of the samples per frame of the signals that share the frame, at most 1,024 and at least
// 1.
int WfdbHeader::TicksPerFrame() const
{
    int64_t ticks = 1;
    SharingFrame(*this, ticks);
    return static_cast<int>(ticks);
}

// Empty when the signal shares the frame, is an EDF annotation signal or is out of range;
// otherwise a message giving the frame's ticks that the signal could not join.
std::string WfdbHeader::OutOfFrame(std::size_t signal) const
{
    int64_t ticks = 1;
    if (signal >= signals.size() || signals[signal].IsEdfAnnotations() || SharingFrame(*this, ticks)[signal])
        return {};
    const WfdbSignalInfo& s = signals[signal];
    return recordName + ": signal " + std::to_string(signal + 1) + " ('" + s.description + "') at "
        + std::to_string(s.samplesPerFrame) + " samples per frame cannot share a frame of " + std::to_string(ticks)
        + " ticks with the other signals (they have no common multiple below 1025 ticks per frame)";
}

// Lines split on '\n', '#' starts a comment, blank lines are skipped. The first line left is the
// record line; segment lines follow while fewer than announced have been read, then signal lines
// up to the announced number, and parsing stops at the first line after them.
WfdbHeader ParseHeader(std::string_view text, const std::string& fileName)
{
    WfdbHeader h;
    std::size_t signalCount = 0, segmentCount = 0;
    int64_t segmentsLength = 0;
    bool haveRecordLine = false;
    int lineNumber = 0;
    std::size_t pos = 0;
    // pos becomes size + 1 when no newline is left, so a last line without a newline is still
    // parsed and the loop then ends.
    while (pos <= text.size()) {
        std::size_t eol = text.find('\n', pos);
        std::string_view line = text.substr(pos, eol == std::string_view::npos ? std::string_view::npos : eol - pos);
        pos = eol == std::string_view::npos ? text.size() + 1 : eol + 1;
        ++lineNumber;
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
            // "name/3" announces three segments; the name is what precedes the '/'.
            const std::size_t slash = name.find('/');
            if (slash != std::string_view::npos) {
                const int n = Number<int>(name.substr(slash + 1), fileName, lineNumber, "number of segments");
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
                // The frequency ends at the first '/' or '('; "360/1(0)" gives 360, then the
                // counter frequency 1, and the base counter value in parentheses is not stored.
                const std::size_t cut = fs.find_first_of("/(");
                h.frequency = Number<double>(fs.substr(0, cut), fileName, lineNumber, "sampling frequency");
                if (std::isnan(h.frequency))
                    Fail(fileName, where + "the sampling frequency '" + std::string(f[2]) + "' is not a number");
                if (!(h.frequency > 0))
                    Fail(fileName, where + "the sampling frequency must be positive");
                if (h.frequency > 1e9)
                    Fail(fileName,
                        where + "the sampling frequency '" + std::string(f[2]) + "' is too large (at most 1e9 Hz)");
                if (cut != std::string_view::npos && fs[cut] == '/') {
                    std::string_view counter = fs.substr(cut + 1);
                    counter = counter.substr(0, counter.find('('));
                    h.counterFrequency = Number<double>(counter, fileName, lineNumber, "counter frequency");
                    // !(x >= 0) rejects negatives and NaN, the upper bound rejects "inf".
                    if (!(h.counterFrequency >= 0) || h.counterFrequency > 1e12)
                        Fail(fileName, where + "implausible counter frequency '" + std::string(counter) + "'");
                }
            }
            if (f.size() >= 4) {
                // 0 means the header gives no length; the decoders then read to the file's end.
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
            // A segment's header is looked for in this header's folder under this name, so
            // separators and ".." are rejected.
            if (segment.name.find('/') != std::string::npos || segment.name.find('\\') != std::string::npos
                || segment.name == "..")
                Fail(fileName, where + "segment '" + segment.name + "' must lie beside the header");
            segment.length = Number<int64_t>(f[1], fileName, lineNumber, "segment length");
            if (segment.length < 0)
                Fail(fileName, where + "implausible segment length");
            segmentsLength += segment.length;
            if (segmentsLength > kMaxRecordSamples)
                Fail(fileName, where + "its segments add up to " + TooLong(segmentsLength));
            h.segments.push_back(std::move(segment));
            continue;
        }
        // For a multi-segment record nothing after the segment lines is parsed; for a single one
        // nothing after the announced signals.
        if (segmentCount > 0 || h.signals.size() == signalCount)
            break; // info lines after the signal lines are comments in practice
        if (f.size() < 2)
            Fail(fileName, where + "a signal line needs at least a file name and a format");
        WfdbSignalInfo s;
        s.fileName = std::string(f[0]);
        // The signal file is joined to the header's folder, so separators, ".." and "-" are
        // rejected.
        if (s.fileName.find('/') != std::string::npos || s.fileName.find('\\') != std::string::npos
            || s.fileName == ".." || s.fileName == "-")
            Fail(fileName, where + "signal file '" + s.fileName + "' must lie beside the header");
        ParseFormat(f[1], s, fileName, lineNumber);
        bool hasBaseline = false;
        // Optional fields in order: gain, ADC resolution, ADC zero, initial value, checksum;
        // missing ones keep WfdbSignalInfo's defaults.
        if (f.size() >= 3)
            ParseGain(f[2], s, hasBaseline, fileName, lineNumber);
        if (f.size() >= 4)
            s.adcResolution = Number<int>(f[3], fileName, lineNumber, "ADC resolution");
        if (f.size() >= 5)
            s.adcZero = Number<int>(f[4], fileName, lineNumber, "ADC zero");
        // A baseline not written in the gain field is the ADC zero.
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
            // Fields are views into `line`, so f[8]'s distance from line's start is where the
            // description begins; spaces inside it are kept and only trailing whitespace is
            // dropped.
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
    // Signals of one file are decoded together, with the first member's format and byte offset, so
    // they must agree; "~" marks signals without a file and is exempt.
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

// Decodes every signal of `signalFile` (its members, in header order, interleaved frame by frame)
// into the record. `data` is read from its current position; dataBytes is the file's size or
// negative when unknown, and `file`, if given, allows the threaded path.
void DecodeSignalFile(const WfdbHeader& header, const std::string& signalFile, std::istream& data,
    const std::string& displayName, WfdbRecord& record, int64_t dataBytes, const std::vector<bool>& hold,
    const InputFile* file)
{
    std::vector<std::size_t> members;
    for (std::size_t i = 0; i < header.signals.size(); ++i)
        if (header.signals[i].fileName == signalFile)
            members.push_back(i);
    if (members.empty())
        return;
    // resize keeps what other files' signals already hold, since this runs once per file.
    record.samples.resize(header.signals.size());
    record.wide.resize(header.signals.size());
    record.counts.resize(header.signals.size(), 0);
    record.unavailable.resize(header.signals.size());
    const WfdbSignalInfo& first = header.signals[members[0]];
    // Any member with another format, several samples per frame or skew sends the whole file to
    // DecodeAnyFormat.
    bool common = true; // 212 or 16, one sample per frame, no skew: the fast decoders below
    for (const std::size_t m : members) {
        const WfdbSignalInfo& s = header.signals[m];
        common = common && (s.format == 212 || s.format == 16) && s.samplesPerFrame == 1 && s.skew == 0;
    }
    // The byte offset is skipped with ignore; fewer bytes than the offset mean a file that is too
    // short.
    if (!common) {
        if (first.byteOffset > 0) {
            data.ignore(first.byteOffset);
            if (data.gcount() != first.byteOffset)
                Fail(displayName, "shorter than its byte offset of " + std::to_string(first.byteOffset));
        }
        DecodeAnyFormat(header, members, data, displayName, record, hold);
        return;
    }
    const std::size_t perFrame = members.size();
    if (first.byteOffset > 0) {
        data.ignore(first.byteOffset);
        if (data.gcount() != first.byteOffset)
            Fail(displayName, "shorter than its byte offset of " + std::to_string(first.byteOffset));
    }
    // wanted counts samples of all members together: 1,000 frames of 3 signals is 3,000; without a
    // header length it has no limit.
    const int64_t wanted = header.sampleCount > 0 ? header.sampleCount * static_cast<int64_t>(perFrame)
                                                  : std::numeric_limits<int64_t>::max();
    // The header's count is not trusted for memory: the arrays are sized for what the file can
    // hold when its size is known; otherwise they start small and grow as data arrive.
    int64_t reserve = header.sampleCount;
    // Format 212 with 3,000 data bytes and 2 signals holds 2,000 samples, 1,000 per signal; a
    // header claiming more fails before anything is allocated. Format 16 holds bytes / 2 samples.
    if (dataBytes >= 0) {
        const int64_t bytes = std::max<int64_t>(0, dataBytes - first.byteOffset);
        const int64_t available = (first.format == 212 ? bytes * 2 / 3 : bytes / 2) / static_cast<int64_t>(perFrame);
        if (header.sampleCount > available)
            Fail(displayName,
                "truncated: holds " + std::to_string(available) + " of " + std::to_string(header.sampleCount)
                    + " samples per signal");
        reserve = header.sampleCount > 0 ? header.sampleCount : available;
    } else
        reserve = std::min<int64_t>(reserve, 1 << 16);
    std::vector<std::vector<int16_t>*> held(perFrame, nullptr);
    for (std::size_t k = 0; k < perFrame; ++k) {
        const std::size_t m = members[k];
        record.samples[m].clear();
        // Only held signals get an array; the others are summed for their checksum and not kept.
        if (hold.empty() || (m < hold.size() && hold[m])) {
            record.samples[m].reserve(static_cast<std::size_t>(reserve));
            AdviseLargePages(record.samples[m].data(), record.samples[m].capacity() * sizeof(int16_t));
            held[k] = &record.samples[m];
        }
    }
    // Each read buffer is decoded into interleaved frames, then handed out to the held signals;
    // every signal's sum is taken for its checksum, held or not.
    std::vector<int64_t> sums(perFrame, 0);
    std::vector<int16_t> frames;
    int64_t decoded = 0;
    std::size_t phase = 0; // signal of the next decoded sample
    // phase is the signal of the buffer's first sample: with 3 signals and phase 1, signal 1's
    // samples start at index 0, signal 2's at 1 and signal 0's at 2, each every third.
    auto deliver = [&](std::size_t count) {
        for (std::size_t k = 0; k < perFrame; ++k) {
            // Samples of signal k: positions k - phase (mod perFrame), every perFrame-th.
            std::size_t i = (k + perFrame - phase) % perFrame;
            int64_t sum = 0;
            if (held[k]) {
                std::vector<int16_t>& out = *held[k];
                for (; i < count; i += perFrame) {
                    out.push_back(frames[i]);
                    sum += frames[i];
                }
            } else {
                for (; i < count; i += perFrame)
                    sum += frames[i];
            }
            sums[k] += sum;
        }
        // phase carries the frame position into the next buffer, which may start mid-frame.
        phase = (phase + count) % perFrame;
        decoded += static_cast<int64_t>(count);
    };
    std::vector<char> buffer;
    std::size_t carry = 0; // bytes of an incomplete group kept at the buffer start
    const std::size_t group = first.format == 212 ? 3 : 2;
    // A long file of two signals in format 212, whose size says it holds them all, is decoded on
    // several threads straight from the file.
    if (file && group == 3 && perFrame == 2 && header.sampleCount > 0 && dataBytes >= 0
        && DecodeThreads(header.sampleCount) > 1) {
        // The threaded path decodes every frame and sets decoded to wanted, so the read loop is
        // skipped and the buffer stays empty.
        std::vector<int16_t>* pair[2] = { held[0], held[1] };
        DecodePairsOnThreads(
            *file, first.byteOffset, header.sampleCount, pair, sums.data(), DecodeThreads(header.sampleCount));
        decoded = wanted;
    } else
        buffer.resize(1 << 20);
    while (decoded < wanted) {
        data.read(buffer.data() + carry, static_cast<std::streamsize>(buffer.size() - carry));
        const std::size_t have = carry + static_cast<std::size_t>(data.gcount());
        const std::size_t whole = have / group * group;
        const auto* b = reinterpret_cast<const unsigned char*>(buffer.data());
        const std::size_t samplesIn = group == 3 ? whole / 3 * 2 : whole / 2;
        // Bytes past the header's length are decoded but not delivered: count is capped at what is
        // still wanted.
        const auto count
            = static_cast<std::size_t>(std::min<int64_t>(static_cast<int64_t>(samplesIn), wanted - decoded));
        // The direct path needs the buffer to start on a frame (phase 0) and every sample in it to
        // be wanted; samplesIn is even for 212, so phase remains 0 afterwards.
        if (group == 3 && perFrame == 2 && phase == 0 && count == samplesIn) {
            // Two signals in 212, the common case: each group of three bytes is one frame.
            const std::size_t n = count / 2;
            int16_t* out[2] = { nullptr, nullptr };
            for (std::size_t k = 0; k < 2; ++k)
                if (held[k]) {
                    // Each held array grows by n and DecodePairs writes straight into the new
                    // tail, without the interleaved copy.
                    held[k]->resize(held[k]->size() + n);
                    out[k] = held[k]->data() + held[k]->size() - n;
                }
            DecodePairs(b, n, out[0], out[1], sums[0], sums[1]);
            decoded += static_cast<int64_t>(count);
        } else {
            // The general path decodes all whole groups in file order, then deliver hands out only
            // `count` of them; comparing with 2048 sign-extends as DecodePairs does: 4095 gives
            // -1.
            frames.resize(samplesIn);
            int16_t* f = frames.data();
            if (group == 3) {
                for (std::size_t i = 0, j = 0; i < whole; i += 3, j += 2) {
                    const int a = b[i] | ((b[i + 1] & 0x0F) << 8);
                    const int c = b[i + 2] | ((b[i + 1] & 0xF0) << 4);
                    f[j] = static_cast<int16_t>(a >= 2048 ? a - 4096 : a);
                    f[j + 1] = static_cast<int16_t>(c >= 2048 ? c - 4096 : c);
                }
            } else {
                for (std::size_t i = 0, j = 0; i < whole; i += 2, ++j)
                    f[j] = static_cast<int16_t>(static_cast<uint16_t>(b[i] | (b[i + 1] << 8)));
            }
            deliver(count);
        }
        // The bytes of a cut group move to the buffer's start for the next read.
        carry = have - whole;
        std::copy(buffer.begin() + static_cast<std::ptrdiff_t>(whole),
            buffer.begin() + static_cast<std::ptrdiff_t>(have), buffer.begin());
        if (data.gcount() == 0 || !data)
            break;
    }
    // A 212 file of an odd number of samples ends with two bytes holding the last one.
    if (decoded < wanted && first.format == 212 && carry == 2) {
        // Only the first sample of the group is there: byte 0 with the low nibble of byte 1.
        const auto* b = reinterpret_cast<const unsigned char*>(buffer.data());
        const int v = b[0] | ((b[1] & 0x0F) << 8);
        frames.assign(1, static_cast<int16_t>(v >= 2048 ? v - 4096 : v));
        deliver(1);
        carry = 0;
    }
    if (header.sampleCount == 0 && carry != 0)
        Fail(displayName, "ends inside a sample (truncated?)");
    // Only whole frames count; a trailing partial frame is damage.
    if (header.sampleCount > 0 && decoded < wanted)
        Fail(displayName,
            "truncated: holds " + std::to_string(decoded / static_cast<int64_t>(perFrame)) + " of "
                + std::to_string(header.sampleCount) + " samples per signal");
    // Without a header length, the samples read must fill whole frames; with one, the check above
    // already required every frame.
    if (header.sampleCount == 0 && decoded % static_cast<int64_t>(perFrame) != 0)
        Fail(displayName, "ends inside a frame (truncated?)");
    for (std::size_t k = 0; k < perFrame; ++k) {
        const std::size_t m = members[k];
        // Every member gets the same length in frames, held or not.
        record.counts[m] = decoded / static_cast<int64_t>(perFrame);
        const WfdbSignalInfo& s = header.signals[m];
        if (!s.hasChecksum)
            continue;
        // Low 16 bits compared as signed values, as in DecodeAnyFormat.
        if (static_cast<int16_t>(sums[k] & 0xFFFF) != static_cast<int16_t>(s.checksum & 0xFFFF))
            // The WFDB tools warn and go on, so an edited record can still be analysed.
            record.warnings.push_back(displayName + ": checksum mismatch for signal " + std::to_string(m + 1) + " ('"
                + s.description + "'): the samples may be damaged");
    }
}

// Public form of IsFlac, for code outside this file.
bool IsFlacFormat(int format)
{
    return IsFlac(format);
}

// True when ReadStretch (212 or 16) or FlacStretches (508 or 516) can read parts of this signal's
// file on demand: a single-segment record whose file's signals all share format and byte offset
// and have no skew.
bool CanReadStretches(const WfdbHeader& header, std::size_t signal)
{
    if (!header.segments.empty() || signal >= header.signals.size())
        return false;
    const WfdbSignalInfo& info = header.signals[signal];
    const int format = info.format;
    const bool flac = format == 508 || format == 516; // 16 bits hold their samples
    for (const WfdbSignalInfo& s : header.signals) {
        if (s.fileName != info.fileName)
            continue;
        if (s.format != format || s.skew != 0 || s.byteOffset != info.byteOffset)
            return false;
        // FLAC members must share samples per frame, since FlacStretches takes the length from the
        // first member; the others need 212 or 16 at one sample per frame, the two layouts
        // ReadStretch decodes.
        if (flac ? s.samplesPerFrame != info.samplesPerFrame
                 : (format != 212 && format != 16) || s.samplesPerFrame != 1)
            return false;
    }
    return true;
}

// Reads frames [first, first + out.size()) of one signal straight from the file at absolute
// offsets, with no stream; meant for signals for which CanReadStretches holds.
void ReadStretch(
    const WfdbHeader& header, std::size_t signal, const InputFile& file, int64_t first, std::span<int16_t> out)
{
    if (out.empty())
        return;
    const WfdbSignalInfo& info = header.signals.at(signal);
    // The signal's place among the signals of its file: frames interleave them in header order.
    int64_t perFrame = 0, member = 0;
    // member is the signal's place among its file's signals, perFrame their number; e.g. the third
    // of four signals in one file gives member 2 and perFrame 4.
    for (std::size_t i = 0; i < header.signals.size(); ++i)
        if (header.signals[i].fileName == info.fileName) {
            if (i == signal)
                member = perFrame;
            ++perFrame;
        }
    const auto n = static_cast<int64_t>(out.size());
    // Samples [from, to) of the file in file order hold the frames asked for.
    const int64_t from = first * perFrame, to = (first + n) * perFrame;
    // thread_local: each thread reuses its own buffer, so calls on different threads never share
    // it and repeated calls need no new allocation.
    thread_local std::vector<unsigned char> bytes;
    const auto shortOf = [&](int64_t held) {
        return ImportError(file.Name() + ": truncated or changed: holds " + std::to_string(held)
            + " samples per signal where the record's header gives at least " + std::to_string(first + n));
    };
    if (info.format == 16) {
        const auto size = static_cast<std::size_t>(2 * (to - from));
        bytes.resize(size);
        const std::size_t got = file.ReadAt(info.byteOffset + 2 * from, bytes.data(), size);
        if (got != size)
            throw shortOf((2 * from + static_cast<int64_t>(got)) / 2 / perFrame);
        const unsigned char* b = bytes.data() + 2 * member;
        for (int64_t i = 0; i < n; ++i, b += 2 * perFrame)
            out[static_cast<std::size_t>(i)] = static_cast<int16_t>(static_cast<uint16_t>(b[0] | (b[1] << 8)));
        return;
    }
    // Format 212: each group of three bytes holds two samples; the stretch starts in the group
    // that holds sample `from`. A file of an odd number of samples ends with two bytes holding
    // the last one.
    const int64_t group0 = from / 2, group1 = (to + 1) / 2;
    // With from 30 and to 45: groups 15 to 23, 24 bytes, holding samples 30 to 45; the last
    // group's second sample is not wanted.
    const auto size = static_cast<std::size_t>(3 * (group1 - group0));
    bytes.resize(size + 1);
    std::size_t got = file.ReadAt(info.byteOffset + 3 * group0, bytes.data(), size);
    // A read one byte short is accepted only when `to` is odd: the last group then needs just its
    // first sample, which a file of an odd number of samples ends with in two bytes.
    if (got != size && !(to % 2 == 1 && got == size - 1))
        throw shortOf((group0 * 2 + static_cast<int64_t>(got) / 3 * 2) / perFrame);
    // The missing third byte is set to 0, so the unwanted second sample decodes from defined data.
    bytes[size - 1] = got == size ? bytes[size - 1] : 0;
    const unsigned char* b = bytes.data();
    // With two signals `from` is even, so the stretch starts on a group and group i is frame first
    // + i; DecodePairs writes only this member's output and the sums are dropped.
    if (perFrame == 2) {
        int64_t sums[2] = { 0, 0 };
        int16_t* a = member == 0 ? out.data() : nullptr;
        int16_t* c = member == 1 ? out.data() : nullptr;
        DecodePairs(b, static_cast<std::size_t>(n), a, c, sums[0], sums[1]);
        return;
    }
    const auto sample = [b](int64_t i) { // the i-th sample of the stretch's groups
        const unsigned char* p = b + 3 * (i / 2);
        const int v = i % 2 == 0 ? (p[0] | ((p[1] & 0x0F) << 8)) : (p[2] | ((p[1] & 0xF0) << 4));
        return static_cast<int16_t>((v ^ 0x800) - 0x800);
    };
    // skip is where `from` lies within its first group (0 or 1) plus the member's place: one
    // signal and first 7 give group0 3 and skip 1.
    const int64_t skip = from - 2 * group0 + member;
    for (int64_t i = 0; i < n; ++i)
        out[static_cast<std::size_t>(i)] = sample(skip + i * perFrame);
}

// Shared state of one FLAC signal file's reader: the decoder, its byte position and the last
// decoded frame. Every use holds `mutex`.
struct FlacStretches::State {
    std::mutex mutex;
    std::string fileName;
    int64_t byteOffset = 0;
    std::size_t members = 0;
    // SIZE_MAX for signals of other files, so Read can reject them.
    std::vector<std::size_t> memberOf; // per signal of the header: its member index in the file
    unsigned bits = 16;
    int64_t length = 0; // samples per member the header gives
    // Must be in increasing sample order, which MoveTo's binary search relies on; ReadFlac appends
    // them that way.
    std::vector<FlacSeekPoint> points;
    // Null until the first Read and after any failure, when the next Read starts afresh.
    std::unique_ptr<FLAC__StreamDecoder, void (*)(FLAC__StreamDecoder*)> decoder { nullptr,
        FLAC__stream_decoder_delete };
    // What the callbacks work on.
    const InputFile* file = nullptr;
    // Relative to the FLAC stream's start, byteOffset being added at each read, so it is
    // comparable with the seek points' bytes.
    int64_t offset = 0; // the next byte the decoder reads, from the stream's start
    std::exception_ptr failure;
    std::string error;
    // The frame decoded last: its first sample, and each member's samples.
    int64_t next = 0; // the first sample of the frame the decoder gives next
    int64_t frameStart = 0;
    // 0 means no frame is cached.
    std::size_t frameLength = 0;
    std::vector<std::vector<int16_t>> frame;

    // Throws the captured read failure if there is one, else the callback's message if set, else
    // `what`; exchange clears both so they do not leak into a later Read.
    [[noreturn]] void Fail(const std::string& what)
    {
        decoder.reset(); // the next read starts afresh
        frameLength = 0;
        const std::string name = file ? file->Name() : fileName;
        if (failure)
            std::rethrow_exception(std::exchange(failure, nullptr));
        throw ImportError(name + ": " + (error.empty() ? what : std::exchange(error, {})));
    }

    // Creates a decoder, points it at the stream's start and decodes the metadata, leaving it
    // before the first frame with next at sample 0.
    void Start()
    {
        decoder.reset(FLAC__stream_decoder_new());
        if (!decoder)
            throw std::bad_alloc();
        const auto read = [](const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                              void* user) -> FLAC__StreamDecoderReadStatus {
            auto* st = static_cast<State*>(user);
            try {
                // Reads at byteOffset + offset, so once MoveTo sets offset the decoder's next
                // bytes come from the seek point's frame.
                const std::size_t got = st->file->ReadAt(st->byteOffset + st->offset, buffer, *bytes);
                st->offset += static_cast<int64_t>(got);
                *bytes = got;
            } catch (...) {
                st->failure = std::current_exception(); // no exception crosses the decoder
                return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
            }
            return *bytes == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM
                               : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
        };
        const auto eof = [](const FLAC__StreamDecoder*, void* user) -> FLAC__bool {
            auto* st = static_cast<State*>(user);
            // The end is judged from the file's current size, not from the stream's length.
            return st->byteOffset + st->offset >= st->file->Size();
        };
        const auto write = [](const FLAC__StreamDecoder*, const FLAC__Frame* f, const FLAC__int32* const buffer[],
                               void* user) -> FLAC__StreamDecoderWriteStatus {
            auto* st = static_cast<State*>(user);
            // A frame must still have the channels and width that the constructor took from the
            // header; otherwise the file changed since it was first decoded.
            if (f->header.channels != st->members || f->header.bits_per_sample != st->bits) {
                st->error = "changed after the record was opened (its FLAC frames differ)";
                return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
            }
            const std::size_t n = f->header.blocksize;
            for (std::size_t k = 0; k < st->members; ++k) {
                st->frame[k].resize(n);
                for (std::size_t i = 0; i < n; ++i)
                    st->frame[k][i] = static_cast<int16_t>(buffer[k][i]);
            }
            // The frame's first sample is `next`, correct as long as decoding began at the
            // stream's start or at a seek point set by MoveTo.
            st->frameStart = st->next;
            st->frameLength = n;
            st->next += static_cast<int64_t>(n);
            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        };
        const auto onError = [](const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* user) {
            auto* st = static_cast<State*>(user);
            if (st->error.empty())
                st->error = FlacDamage(status);
        };
        // No seek, tell or length callbacks: positioning is done by MoveTo, through flush and
        // offset.
        if (FLAC__stream_decoder_init_stream(
                decoder.get(), read, nullptr, nullptr, nullptr, eof, write, nullptr, onError, this)
            != FLAC__STREAM_DECODER_INIT_STATUS_OK)
            Fail("the FLAC decoder cannot be started");
        // offset goes back to 0 so the new decoder reads the metadata from the stream's start.
        offset = 0;
        // The stream's information comes first: frames may refer to it.
        if (!FLAC__stream_decoder_process_until_end_of_metadata(decoder.get()) || failure || !error.empty())
            Fail("is not a complete FLAC stream");
        next = 0;
        frameLength = 0;
    }

    // Decodes from the seek point at or before `sample`, unless the decoder is already between it
    // and `sample`.
    void MoveTo(int64_t sample)
    {
        // after is the first point past `sample`, so the one before it is the last at or before
        // it: with points at 0 and 65,536 and sample 70,000 it is 65,536.
        auto after = std::upper_bound(
            points.begin(), points.end(), sample, [](int64_t s, const FlacSeekPoint& p) { return s < p.sample; });
        if (after == points.begin())
            Fail("changed after the record was opened (no FLAC frame starts where it did)");
        const FlacSeekPoint& point = *(after - 1);
        // With that point, next at 66,000 just keeps decoding forward; next at 40,000, or already
        // past the sample, jumps to the point.
        if (next <= sample && next >= point.sample)
            return;
        // flush drops the decoder's buffered input, so its next read starts at the new offset and
        // it searches for a frame there.
        if (!FLAC__stream_decoder_flush(decoder.get()))
            Fail("the FLAC decoder cannot be restarted");
        offset = point.byte;
        next = point.sample;
        frameLength = 0;
    }
};

// The first signal of the file sets the byte offset, the sample width and the length; later ones
// only get member indexes, in header order, matching the FLAC channels.
FlacStretches::FlacStretches(const WfdbHeader& header, const std::string& fileName, std::vector<FlacSeekPoint> points)
    : mState(std::make_unique<State>())
{
    State& st = *mState;
    st.fileName = fileName;
    st.points = std::move(points);
    st.memberOf.assign(header.signals.size(), SIZE_MAX);
    for (std::size_t i = 0; i < header.signals.size(); ++i) {
        const WfdbSignalInfo& s = header.signals[i];
        if (s.fileName != fileName)
            continue;
        if (st.members == 0) {
            st.byteOffset = s.byteOffset;
            st.bits = static_cast<unsigned>(s.format - 500);
            st.length = header.sampleCount * s.samplesPerFrame;
        }
        st.memberOf[i] = st.members++;
    }
    st.frame.resize(st.members);
}

// Defined here, where State is complete, because unique_ptr's deleter needs the full type.
FlacStretches::~FlacStretches() = default;

// Copies samples [first, first + out.size()) of one signal, decoding frame by frame from the
// nearest seek point and reusing the cached frame when it covers the start.
void FlacStretches::Read(const InputFile& file, std::size_t signal, int64_t first, std::span<int16_t> out)
{
    if (out.empty())
        return;
    State& st = *mState;
    // One decoder serves all signals of the file, so reads are serialised.
    std::lock_guard lock(st.mutex);
    // The file is stored on every call because the callbacks read through it; it is used only
    // while the lock is held.
    st.file = &file;
    const std::size_t k = signal < st.memberOf.size() ? st.memberOf[signal] : SIZE_MAX;
    const auto end = first + static_cast<int64_t>(out.size());
    // The request must lie within the header's length for this file's members.
    if (k == SIZE_MAX || first < 0 || end > st.length)
        throw std::out_of_range("FLAC stretch read outside the signal");
    if (!st.decoder)
        st.Start();
    for (int64_t at = first; at < end;) {
        // The cached frame holds every member's samples, so a read of another signal of the same
        // file reuses it.
        if (st.frameLength > 0 && at >= st.frameStart && at < st.frameStart + static_cast<int64_t>(st.frameLength)) {
            const auto from = static_cast<std::size_t>(at - st.frameStart);
            const auto take = std::min<std::size_t>(st.frameLength - from, static_cast<std::size_t>(end - at));
            std::copy_n(st.frame[k].begin() + static_cast<std::ptrdiff_t>(from), take,
                out.begin() + static_cast<std::ptrdiff_t>(at - first));
            at += static_cast<int64_t>(take);
            continue;
        }
        // Decodes one frame after positioning; the loop then copies from it or decodes further
        // until the frame that holds `at` is cached.
        st.MoveTo(at);
        const int64_t before = st.next;
        // next not advancing means no frame came out, for instance at the stream's end.
        if (!FLAC__stream_decoder_process_single(st.decoder.get()) || st.failure || !st.error.empty()
            || st.next == before)
            st.Fail("truncated or changed: holds fewer than the " + std::to_string(st.length)
                + " samples per signal it held when the record was opened");
    }
}

// Calls `decode` once for each distinct signal file, in the order of first mention, then checks
// that all readable signals agree on their length in frames and gives that length to unavailable
// ones.
void DecodeSignalFiles(
    WfdbRecord& record, const std::string& headerName, const std::function<void(const std::string&)>& decode)
{
    const std::size_t n = record.header.signals.size();
    record.samples.resize(n);
    record.wide.resize(n);
    record.counts.resize(n, 0);
    record.unavailable.resize(n);
    std::vector<std::string> done;
    for (std::size_t i = 0; i < n; ++i) {
        const WfdbSignalInfo& s = record.header.signals[i];
        // A signal without a file ("~") or in format 0 is unavailable and never read.
        if (s.fileName == "~" || s.format == 0) {
            record.unavailable[i] = headerName + ": signal " + std::to_string(i + 1) + " ('" + s.description
                + "') has no samples in this record";
            continue;
        }
        // Several signals can share one file; it is decoded once for all of them.
        if (std::find(done.begin(), done.end(), s.fileName) != done.end())
            continue;
        done.push_back(s.fileName);
        decode(s.fileName);
    }
    // Signals in different files must agree on their length in frames.
    int64_t frames = -1;
    for (std::size_t i = 0; i < n; ++i) {
        if (!record.unavailable[i].empty())
            continue;
        // Frames, not samples, are compared: 2,000 samples at 2 per frame and 1,000 at 1 agree.
        const int64_t f = record.counts[i] / record.header.signals[i].samplesPerFrame;
        if (frames >= 0 && f != frames)
            Fail(headerName, "its signal files hold different numbers of samples");
        frames = f;
    }
    // With nothing readable, the first reason is thrown; a record without signals returns with
    // nothing.
    if (frames < 0) {
        // Nothing can be read: a record of signals only as a header (annotations) or no file at all.
        for (const std::string& why : record.unavailable)
            if (!why.empty())
                throw ImportError(why);
        return;
    }
    // Unavailable signals get the record's length, so every signal reports the same number of
    // frames.
    for (std::size_t i = 0; i < n; ++i)
        if (!record.unavailable[i].empty())
            record.counts[i] = frames * record.header.signals[i].samplesPerFrame;
}

namespace {

// The header is read whole, up to kMaxHeaderBytes, and parsed under its path's name.
WfdbHeader ReadHeader(const std::filesystem::path& headerPath)
{
    InputFile header(headerPath);
    return ParseHeader(header.ReadAll(kMaxHeaderBytes, "a record header"), headerPath.string());
}

} // namespace

// Finds the segment signal matching all[signal]: the same description at the same occurrence. With
// [ECG, ECG, ABP], signal 1 is the second "ECG" of the segment; -1 when there is none.
int SegmentSignal(
    const std::vector<WfdbSignalInfo>& all, std::size_t signal, const std::vector<WfdbSignalInfo>& segment)
{
    const std::string& name = all[signal].description;
    int occurrence = 0;
    for (std::size_t i = 0; i < signal; ++i)
        occurrence += all[i].description == name;
    for (std::size_t i = 0; i < segment.size(); ++i)
        if (segment[i].description == name && occurrence-- == 0)
            return static_cast<int>(i);
    return -1;
}

namespace {

// A multi-segment record: the segments one after another, each signal matched by name; a gap
// segment ("~") and a segment without a signal are missing data for it.
WfdbRecord ReadSegments(const std::filesystem::path& headerPath, WfdbHeader master, const std::vector<bool>& hold)
{
    const std::string headerName = headerPath.string();
    const std::filesystem::path folder = headerPath.parent_path();
    // Reads a segment's header from this folder, rejecting a segment that has segments, and tags
    // any error with the master header's name.
    const auto segmentHeader = [&](const std::string& name) {
        try {
            WfdbHeader h = ReadHeader(folder / (name + ".hea"));
            if (!h.segments.empty())
                Fail((folder / (name + ".hea")).string(), "a segment cannot itself have segments");
            return h;
        } catch (const ImportError& e) {
            throw ImportError(std::string(e.what()) + " (a segment of " + headerName + ")");
        }
    };
    WfdbRecord record;
    std::size_t first = 0;
    // Variable layout: the first segment, of length 0, names the signals; otherwise the first
    // segment with data does.
    if (master.segments.front().length == 0 && master.segments.front().name != "~") {
        // The layout header's file is listed among the record's files and the layout segment is
        // skipped when the data are joined.
        master.signals = segmentHeader(master.segments.front().name).signals;
        record.files.push_back(master.segments.front().name + ".hea");
        first = 1;
    } else {
        // With no layout, the first segment that is not a gap names the signals; if every segment
        // is a gap the record has no signals.
        for (const WfdbSegment& segment : master.segments)
            if (segment.name != "~") {
                master.signals = segmentHeader(segment.name).signals;
                break;
            }
    }
    record.header = master;
    // The length is the sum of the data segments' lengths.
    record.header.sampleCount = 0;
    for (std::size_t i = first; i < master.segments.size(); ++i)
        record.header.sampleCount += master.segments[i].length;
    const std::size_t n = master.signals.size();
    const auto held = [&](std::size_t j) { return hold.empty() || (j < hold.size() && hold[j]); };
    // Marks samples with no data while the segments are joined; they become NaN in the wide array
    // at the end.
    constexpr int32_t kMissing = std::numeric_limits<int32_t>::min();
    std::vector<std::vector<int32_t>> values(n);
    std::vector<bool> present(n, false);
    // Each held signal is reserved for the whole record, length times samples per frame.
    for (std::size_t j = 0; j < n; ++j)
        if (held(j))
            values[j].reserve(static_cast<std::size_t>(record.header.sampleCount * master.signals[j].samplesPerFrame));
    // A segment named again (a layout may repeat one many times) is read and checked once when no
    // samples are held; its warnings are given once.
    const bool holdsAny = std::any_of(hold.begin(), hold.end(), [](bool b) { return b; }) || hold.empty();
    // Per segment name, its header and record, kept only when no samples are held, so a repeated
    // segment is checked against them instead of being read again.
    std::map<std::string, std::pair<WfdbHeader, WfdbRecord>> checked;
    for (std::size_t i = first; i < master.segments.size(); ++i) {
        const WfdbSegment& segment = master.segments[i];
        std::vector<int> match(n, -1);
        WfdbRecord part;
        // A repeated segment: only its length and which signals it has are checked again; its
        // files and warnings were taken when it was first read.
        if (segment.name != "~" && !holdsAny && checked.count(segment.name)) {
            const auto& [h, known] = checked.at(segment.name);
            for (std::size_t j = 0; j < n; ++j)
                match[j] = SegmentSignal(master.signals, j, h.signals);
            if (known.Length() != segment.length)
                Fail((folder / (segment.name + ".hea")).string(),
                    "holds " + std::to_string(known.Length()) + " samples per signal where " + headerName + " says "
                        + std::to_string(segment.length));
            for (std::size_t j = 0; j < n; ++j)
                present[j]
                    = present[j] || (match[j] >= 0 && known.unavailable[static_cast<std::size_t>(match[j])].empty());
            continue;
        }
        if (segment.name != "~") {
            const std::filesystem::path path = folder / (segment.name + ".hea");
            const WfdbHeader h = segmentHeader(segment.name);
            std::vector<bool> holdPart(h.signals.size(), false);
            // A master signal with no match in this segment gets -1 and is missing for the
            // segment's length.
            for (std::size_t j = 0; j < n; ++j) {
                match[j] = SegmentSignal(master.signals, j, h.signals);
                if (match[j] >= 0 && held(j))
                    holdPart[static_cast<std::size_t>(match[j])] = true;
                if (match[j] >= 0
                    && h.signals[static_cast<std::size_t>(match[j])].samplesPerFrame
                        != master.signals[j].samplesPerFrame)
                    Fail(path.string(),
                        "signal '" + master.signals[j].description
                            + "' has a different number of samples per frame than in the rest of " + headerName);
            }
            try {
                // The segment header has no segments, so this reads it as a plain record, holding
                // only the matched signals that are held.
                part = ReadRecord(path, holdPart);
            } catch (const ImportError& e) {
                throw ImportError(std::string(e.what()) + " (a segment of " + headerName + ")");
            }
            // The frequencies must agree within a relative 1e-9: at 360 Hz, within 3.6e-7.
            if (std::abs(part.header.frequency - master.frequency) > 1e-9 * master.frequency)
                Fail(path.string(), "its sampling frequency differs from that of " + headerName);
            if (part.Length() != segment.length)
                Fail(path.string(),
                    "holds " + std::to_string(part.Length()) + " samples per signal where " + headerName + " says "
                        + std::to_string(segment.length));
            // A segment's signal file that is missing is an error: the record would be read with a
            // hole that the files do not have.
            for (std::size_t k = 0; k < h.signals.size(); ++k)
                if (!part.unavailable[k].empty() && h.signals[k].fileName != "~" && h.signals[k].format != 0)
                    throw ImportError(part.unavailable[k] + " (a segment of " + headerName + ")");
            // Files and warnings are added once even when several segments share them.
            record.files.push_back(segment.name + ".hea");
            for (const std::string& file : part.files)
                if (std::find(record.files.begin(), record.files.end(), file) == record.files.end())
                    record.files.push_back(file);
            for (const std::string& warning : part.warnings)
                if (std::find(record.warnings.begin(), record.warnings.end(), warning) == record.warnings.end())
                    record.warnings.push_back(warning);
            if (!holdsAny)
                checked.emplace(segment.name, std::pair(h, part));
        }
        // Each signal's samples are appended in segment order, so a signal at 2 samples per frame
        // in a segment of 100 frames gains 200 values.
        for (std::size_t j = 0; j < n; ++j) {
            const int m = match[j];
            const bool has = m >= 0 && part.unavailable[static_cast<std::size_t>(m)].empty();
            present[j] = present[j] || has;
            if (!held(j))
                continue;
            // A gap, an unmatched signal or an unavailable one fills its whole stretch with
            // kMissing.
            const auto count = static_cast<std::size_t>(segment.length * master.signals[j].samplesPerFrame);
            std::vector<int32_t>& out = values[j];
            if (!has)
                out.insert(out.end(), count, kMissing);
            else if (part.IsWide(static_cast<std::size_t>(m)))
                for (const float v : part.wide[static_cast<std::size_t>(m)])
                    out.push_back(std::isnan(v) ? kMissing : static_cast<int32_t>(v));
            else
                out.insert(out.end(), part.samples[static_cast<std::size_t>(m)].begin(),
                    part.samples[static_cast<std::size_t>(m)].end());
        }
    }
    record.samples.resize(n);
    record.wide.resize(n);
    record.counts.resize(n);
    record.unavailable.resize(n);
    for (std::size_t j = 0; j < n; ++j) {
        // Every signal's count is the record's length times its samples per frame, present or not.
        record.counts[j] = record.header.sampleCount * master.signals[j].samplesPerFrame;
        if (!present[j])
            record.unavailable[j] = headerName + ": signal " + std::to_string(j + 1) + " ('"
                + master.signals[j].description + "') has no samples in any segment";
        if (!held(j) || !present[j])
            continue;
        const std::vector<int32_t>& v = values[j];
        // The int16 array is used only when no sample is missing and all fit int16; otherwise
        // floats with NaN for missing samples.
        const bool narrow = std::all_of(
            v.begin(), v.end(), [](int32_t x) { return x != kMissing && x >= INT16_MIN && x <= INT16_MAX; });
        if (narrow)
            record.samples[j].assign(v.begin(), v.end());
        else {
            record.wide[j].resize(v.size());
            std::transform(v.begin(), v.end(), record.wide[j].begin(), [](int32_t x) {
                return x == kMissing ? std::numeric_limits<float>::quiet_NaN() : static_cast<float>(x);
            });
        }
        std::vector<int32_t>().swap(values[j]);
    }
    // A record with signals none of which has samples in any segment is an error; one with no
    // signals returns empty.
    if (std::none_of(present.begin(), present.end(), [](bool p) { return p; }) && n > 0)
        Fail(headerName, "none of its segments holds samples");
    return record;
}

} // namespace

// Reads a record from its header's path, keeping samples only for signals named in `hold` (empty:
// all). A signal file that cannot be opened or decoded leaves its signals unavailable with the
// reason, and the other files are still read.
WfdbRecord ReadRecord(const std::filesystem::path& headerPath, const std::vector<bool>& hold)
{
    const std::string headerName = headerPath.string();
    WfdbHeader header = ReadHeader(headerPath);
    if (!header.segments.empty())
        return ReadSegments(headerPath, std::move(header), hold);
    WfdbRecord record;
    record.header = std::move(header);
    // A signal file that cannot be opened leaves its signals unavailable; the others are read.
    DecodeSignalFiles(record, headerName, [&](const std::string& fileName) {
        // A signal file is looked for next to the header, under the name the header gives.
        const std::filesystem::path dataPath = headerPath.parent_path() / fileName;
        std::unique_ptr<InputFile> data;
        try {
            data = std::make_unique<InputFile>(dataPath);
        } catch (const ImportError& e) {
            const std::string why = std::string(e.what()) + " (named by " + headerName + ")";
            for (std::size_t i = 0; i < record.header.signals.size(); ++i)
                if (record.header.signals[i].fileName == fileName)
                    record.unavailable[i] = why;
            return;
        }
        // A file is listed once it opens, whether or not it then decodes.
        record.files.push_back(fileName);
        // A signal file that is damaged leaves its signals unavailable with the reason, as a
        // missing one does: the signals of the other files are read.
        try {
            // Only ImportError is caught: samples of a partly decoded file are discarded and its
            // signals get the message; other exceptions propagate.
            DecodeSignalFile(
                record.header, fileName, data->Stream(), dataPath.string(), record, data->Size(), hold, data.get());
        } catch (const ImportError& e) {
            for (std::size_t i = 0; i < record.header.signals.size(); ++i)
                if (record.header.signals[i].fileName == fileName) {
                    record.unavailable[i] = e.what();
                    record.samples[i].clear();
                    record.wide[i].clear();
                }
        }
    });
    return record;
}

// True for a fixed set of annotation codes; every other value, including 0 and negatives, gives
// false.
bool IsBeatCode(int code)
{
    return (code >= 1 && code <= 13) || code == 25 || code == 30 || code == 34 || code == 35 || code == 37 || code == 38
        || code == 41;
}

// The table is indexed by the code; any code outside it, negatives included, gives "?".
const char* AnnotationMnemonic(int code)
{
    static const char* const kNames[] = { " ", "N", "L", "R", "a", "V", "F", "J", "A", "S", "E", "j", "/", "Q", "~",
        "?", "|", "?", "s", "T", "*", "D", "\"", "=", "p", "B", "^", "t", "+", "u", "?", "!", "[", "]", "e", "n", "@",
        "x", "f", "(", ")", "r" };
    if (code >= 0 && code < static_cast<int>(std::size(kNames)))
        return kNames[code];
    return "?";
}

// Reads 16-bit little-endian words, each a 6-bit code above a 10-bit field, until a word of 0.
// Codes kSkip to kAux adjust the time or the last annotation; any other code, 0 included when its
// field is not, adds an annotation `field` samples after the previous.
std::vector<Annotation> ParseAnnotations(std::span<const uint8_t> bytes, const std::string& fileName)
{
    constexpr int kSkip = 59, kNum = 60, kSub = 61, kChn = 62, kAux = 63;
    std::vector<Annotation> out;
    std::size_t pos = 0;
    int64_t time = 0;
    int number = 0, channel = 0;
    // Reads one little-endian word, failing if fewer than two bytes remain.
    auto word = [&](const char* what) -> unsigned {
        if (pos + 2 > bytes.size())
            Fail(fileName, std::string("truncated inside ") + what + " at byte " + std::to_string(pos));
        unsigned w = bytes[pos] | (bytes[pos + 1] << 8);
        pos += 2;
        return w;
    };
    for (;;) {
        // A word must remain: at the very end the terminating 0 is missing, with one byte left the
        // length is odd.
        if (pos + 2 > bytes.size())
            Fail(fileName,
                pos == bytes.size() ? "no end-of-annotations marker: the file is truncated"
                                    : "odd number of bytes: the file is truncated");
        const std::size_t at = pos;
        const unsigned w = word("an annotation");
        if (w == 0)
            break;
        // Word 0x0464 (1,124) gives code 1 and field 100: an annotation with code 1, 100 samples
        // after the previous.
        const int code = static_cast<int>(w >> 10);
        const int field = static_cast<int>(w & 0x3FF);
        switch (code) {
        case kSkip: {
            const unsigned high = word("a SKIP interval");
            const unsigned low = word("a SKIP interval");
            // The high word comes first, then the low one, joined as signed 32 bits, so the time
            // can move back: 0xFFFF and 0xFFFF give -1.
            time += static_cast<int32_t>((high << 16) | low);
            break;
        }
        case kNum:
            // The field is read as signed 10 bits, 1,023 giving -1. It sets the last annotation's
            // number and also the number of those that follow.
            number = field >= 512 ? field - 1024 : field;
            if (!out.empty())
                out.back().number = number;
            break;
        case kSub:
            if (!out.empty())
                out.back().subtype = field >= 512 ? field - 1024 : field;
            break;
        case kChn:
            // Like kNum, the channel applies to the last annotation and to those that follow.
            channel = field;
            if (!out.empty())
                out.back().channel = channel;
            break;
        case kAux: {
            // The field is the text's byte count; the text is padded to an even length, so 5 bytes
            // consume 6.
            if (pos + static_cast<std::size_t>(field) > bytes.size())
                Fail(fileName, "truncated inside the AUX text at byte " + std::to_string(at));
            std::string aux(reinterpret_cast<const char*>(bytes.data() + pos), static_cast<std::size_t>(field));
            pos += static_cast<std::size_t>(field + (field & 1));
            if (!out.empty())
                out.back().aux = aux.substr(0, aux.find('\0'));
            break;
        }
        default: {
            // The field is the interval, 0 to 1,023 samples, from the previous annotation's time.
            time += field;
            Annotation a;
            a.sample = time;
            a.code = code;
            a.number = number;
            a.channel = channel;
            out.push_back(std::move(a));
            break;
        }
        }
        // Checked after every word, kSkip included, so the time stays within 0 to the largest
        // int32.
        if (time < 0 || time > std::numeric_limits<int32_t>::max())
            Fail(fileName, "annotation time out of range at byte " + std::to_string(at));
    }
    return out;
}

// Reads the whole file, up to kMaxAnnotationBytes, and parses it under its path's name.
std::vector<Annotation> ReadAnnotations(const std::filesystem::path& path)
{
    InputFile in(path);
    const std::string bytes = in.ReadAll(kMaxAnnotationBytes, "an annotation file");
    return ParseAnnotations({ reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size() }, path.string());
}

} // namespace vx::import
