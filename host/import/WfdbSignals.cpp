// Signal files: the byte-oriented formats decoded whole or a stretch at a time, samples per frame,
// skew and byte offsets, and the checks that the signals agree.
#include "host/import/InputFile.h"
#include "host/import/WfdbInternal.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace vx::import {
namespace {

// A long recording's array is touched page by page as it is decoded; in large pages that costs a
// fraction of the page faults. Only a hint: nothing changes when the system ignores it.
void AdviseLargePages(void* data, std::size_t bytes)
{
#if defined(MADV_HUGEPAGE)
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
    int64_t sa = 0, sc = 0;
    for (std::size_t g = 0; g < n; ++g) {
        const unsigned char* p = b + 3 * g;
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
                const auto from = (reinterpret_cast<std::uintptr_t>(held[k]->data() + f0) + kPage - 1) & ~(kPage - 1);
                const auto to = reinterpret_cast<std::uintptr_t>(held[k]->data() + f1) & ~(kPage - 1);
                if (to > from)
                    madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
            }
    });
#endif
    for (int k = 0; k < 2; ++k)
        if (held[k])
            held[k]->resize(static_cast<std::size_t>(frames));
    std::vector<std::array<int64_t, 2>> partial(threads, { 0, 0 });
    RunOnThreads(threads, [&](unsigned t) {
        const auto [f0, f1] = stretch(t);
        std::vector<unsigned char> buffer(std::size_t(3) << 18);
        int16_t* a = held[0] ? held[0]->data() : nullptr;
        int16_t* c = held[1] ? held[1]->data() : nullptr;
        for (int64_t f = f0; f < f1;) {
            const auto n = static_cast<std::size_t>(std::min<int64_t>(f1 - f, static_cast<int64_t>(buffer.size() / 3)));
            if (file.ReadAt(offset + 3 * f, buffer.data(), 3 * n) != 3 * n)
                throw ImportError(file.Name() + ": became shorter while it was read");
            DecodePairs(buffer.data(), n, a ? a + f : nullptr, c ? c + f : nullptr, partial[t][0], partial[t][1]);
            f += static_cast<int64_t>(n);
        }
    });
    for (const auto& p : partial) {
        sums[0] += p[0];
        sums[1] += p[1];
    }
}

// Bytes and samples of one group of a byte-oriented format.
struct Group {
    std::size_t bytes, samples;
};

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

int32_t Signed10(unsigned v)
{
    return static_cast<int32_t>((v & 0x3FF) ^ 0x200) - 0x200;
}

// Decodes `groups` whole groups of a byte-oriented format into samples in file order. Format 8
// gives its first differences; the caller adds them up per signal.
void DecodeGroups(int format, const unsigned char* b, std::size_t groups, int32_t* out)
{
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
    const Group group = GroupOf(format);
    const std::size_t perFrame = owners.size();
    std::vector<unsigned char> buffer(std::size_t(1) << 20);
    std::vector<int32_t> decoded;
    std::size_t carry = 0, position = 0; // position: index in the frame of the next sample
    int64_t frames = 0;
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
        data.read(reinterpret_cast<char*>(buffer.data() + carry), static_cast<std::streamsize>(buffer.size() - carry));
        const std::size_t got = static_cast<std::size_t>(data.gcount());
        const std::size_t have = carry + got;
        const std::size_t groups = have / group.bytes;
        decoded.resize(groups * group.samples);
        DecodeGroups(format, buffer.data(), groups, decoded.data());
        deliver(decoded.data(), decoded.size());
        carry = have - groups * group.bytes;
        std::copy(buffer.begin() + static_cast<std::ptrdiff_t>(groups * group.bytes),
            buffer.begin() + static_cast<std::ptrdiff_t>(have), buffer.begin());
        if (got == 0 || !data)
            break;
    }
    if (frames < limitFrames && carry > 0) {
        const std::size_t n = TrailingSamples(format, carry);
        if (n > 0) {
            // The part-group is the head of a whole one: decode it padded with zeros.
            std::array<unsigned char, 4> padded {};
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

// Decodes a signal file in any format, with samples per frame and skew, into the record.
void DecodeAnyFormat(const WfdbHeader& header, const std::vector<std::size_t>& members, std::istream& data,
    const std::string& displayName, WfdbRecord& record, const std::vector<bool>& hold)
{
    const WfdbSignalInfo& first = header.signals[members[0]];
    std::vector<int> owners; // member of each sample position in a frame
    int maxSkew = 0;
    for (std::size_t k = 0; k < members.size(); ++k) {
        const WfdbSignalInfo& s = header.signals[members[k]];
        owners.insert(owners.end(), static_cast<std::size_t>(s.samplesPerFrame), static_cast<int>(k));
        maxSkew = std::max(maxSkew, s.skew);
    }
    const int64_t limit = header.sampleCount > 0 ? header.sampleCount + maxSkew : std::numeric_limits<int64_t>::max();
    std::vector<std::vector<int32_t>> raw(members.size());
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
            const int64_t samples = header.sampleCount * s.samplesPerFrame;
            if (held(members[k]) && samples > kMaxHeldFlacSamples)
                Fail(displayName,
                    "signal " + std::to_string(members[k] + 1) + " ('" + Printable(ShortTitle(s.description)) + "') of "
                        + std::to_string(samples) + " samples is too long to hold whole (at most "
                        + std::to_string(kMaxHeldFlacSamples)
                        + "): only FLAC formats 508 and 516 without skew are read a stretch at a time");
            sink.held.push_back(held(members[k]) ? &raw[k] : nullptr);
            sink.limits.push_back((header.sampleCount + maxSkew) * s.samplesPerFrame);
            sink.summed.push_back(samples);
        }
        sink.points = &record.flacSeekPoints[header.signals[members[0]].fileName];
        sink.points->clear();
        bool longer = false;
        ReadFlac(data, displayName, first.format, sink, longer);
        decoded = sink.counts;
        flacSums = sink.sums;
        if (longer)
            record.warnings.push_back(Printable(displayName + ": holds more than the "
                + std::to_string(header.sampleCount) + " samples per signal its header gives; the rest is left out"));
    } else {
        ReadByteFormat(data, displayName, first.format, owners, raw, limit);
        for (std::size_t k = 0; k < members.size(); ++k)
            decoded[k] = static_cast<int64_t>(raw[k].size());
    }
    if (data.bad())
        Fail(displayName, "cannot be read");
    // Whole frames in the file.
    int64_t fileFrames = std::numeric_limits<int64_t>::max();
    for (std::size_t k = 0; k < members.size(); ++k)
        fileFrames = std::min<int64_t>(fileFrames, decoded[k] / header.signals[members[k]].samplesPerFrame);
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
        if (flac)
            sum = flacSums[k];
        else
            for (std::size_t i = 0; i < count; ++i)
                sum += values[i];
        record.counts[m] = static_cast<int64_t>(count);
        if (s.hasChecksum && static_cast<int16_t>(sum & 0xFFFF) != static_cast<int16_t>(s.checksum & 0xFFFF))
            record.warnings.push_back(Printable(displayName + ": checksum mismatch for signal " + std::to_string(m + 1)
                + " ('" + ShortTitle(s.description) + "'): the samples may be damaged"));
        record.samples[m].clear();
        record.wide[m].clear();
        if (!held(m))
            continue;
        // A skewed signal's samples lie later in the file; past the file's end they are missing.
        const std::size_t shift = static_cast<std::size_t>(s.skew) * spf;
        const std::size_t present = values.size() > shift ? std::min(count, values.size() - shift) : 0;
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
        std::vector<int32_t>().swap(values);
    }
}

} // namespace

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
    record.samples.resize(header.signals.size());
    record.wide.resize(header.signals.size());
    record.counts.resize(header.signals.size(), 0);
    record.unavailable.resize(header.signals.size());
    const WfdbSignalInfo& first = header.signals[members[0]];
    bool common = true; // 212 or 16, one sample per frame, no skew: the fast decoders below
    for (const std::size_t m : members) {
        const WfdbSignalInfo& s = header.signals[m];
        common = common && (s.format == 212 || s.format == 16) && s.samplesPerFrame == 1 && s.skew == 0;
    }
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
    const int64_t wanted = header.sampleCount > 0 ? header.sampleCount * static_cast<int64_t>(perFrame)
                                                  : std::numeric_limits<int64_t>::max();
    // The header's count is not trusted for memory: the arrays are sized for what the file can
    // hold when its size is known; otherwise they start small and grow as data arrive.
    int64_t reserve = header.sampleCount;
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
        const auto count
            = static_cast<std::size_t>(std::min<int64_t>(static_cast<int64_t>(samplesIn), wanted - decoded));
        if (group == 3 && perFrame == 2 && phase == 0 && count == samplesIn) {
            // Two signals in 212, the common case: each group of three bytes is one frame.
            const std::size_t n = count / 2;
            int16_t* out[2] = { nullptr, nullptr };
            for (std::size_t k = 0; k < 2; ++k)
                if (held[k]) {
                    held[k]->resize(held[k]->size() + n);
                    out[k] = held[k]->data() + held[k]->size() - n;
                }
            DecodePairs(b, n, out[0], out[1], sums[0], sums[1]);
            decoded += static_cast<int64_t>(count);
        } else {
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
        carry = have - whole;
        std::copy(buffer.begin() + static_cast<std::ptrdiff_t>(whole),
            buffer.begin() + static_cast<std::ptrdiff_t>(have), buffer.begin());
        if (data.gcount() == 0 || !data)
            break;
    }
    // A 212 file of an odd number of samples ends with two bytes holding the last one.
    if (decoded < wanted && first.format == 212 && carry == 2) {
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
    if (header.sampleCount == 0 && decoded % static_cast<int64_t>(perFrame) != 0)
        Fail(displayName, "ends inside a frame (truncated?)");
    for (std::size_t k = 0; k < perFrame; ++k) {
        const std::size_t m = members[k];
        record.counts[m] = decoded / static_cast<int64_t>(perFrame);
        const WfdbSignalInfo& s = header.signals[m];
        if (!s.hasChecksum)
            continue;
        if (static_cast<int16_t>(sums[k] & 0xFFFF) != static_cast<int16_t>(s.checksum & 0xFFFF))
            // The WFDB tools warn and go on, so an edited record can still be analysed.
            record.warnings.push_back(Printable(displayName + ": checksum mismatch for signal " + std::to_string(m + 1)
                + " ('" + ShortTitle(s.description) + "'): the samples may be damaged"));
    }
}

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
        if (flac ? s.samplesPerFrame != info.samplesPerFrame
                 : (format != 212 && format != 16) || s.samplesPerFrame != 1)
            return false;
    }
    return true;
}

void ReadStretch(
    const WfdbHeader& header, std::size_t signal, const InputFile& file, int64_t first, std::span<int16_t> out)
{
    if (out.empty())
        return;
    const WfdbSignalInfo& info = header.signals.at(signal);
    // The signal's place among the signals of its file: frames interleave them in header order.
    int64_t perFrame = 0, member = 0;
    for (std::size_t i = 0; i < header.signals.size(); ++i)
        if (header.signals[i].fileName == info.fileName) {
            if (i == signal)
                member = perFrame;
            ++perFrame;
        }
    const auto n = static_cast<int64_t>(out.size());
    // Samples [from, to) of the file in file order hold the frames asked for.
    const int64_t from = first * perFrame, to = (first + n) * perFrame;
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
    const auto size = static_cast<std::size_t>(3 * (group1 - group0));
    bytes.resize(size + 1);
    std::size_t got = file.ReadAt(info.byteOffset + 3 * group0, bytes.data(), size);
    if (got != size && !(to % 2 == 1 && got == size - 1))
        throw shortOf((group0 * 2 + static_cast<int64_t>(got) / 3 * 2) / perFrame);
    bytes[size - 1] = got == size ? bytes[size - 1] : 0;
    const unsigned char* b = bytes.data();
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
    const int64_t skip = from - 2 * group0 + member;
    for (int64_t i = 0; i < n; ++i)
        out[static_cast<std::size_t>(i)] = sample(skip + i * perFrame);
}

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
        if (s.fileName == "~" || s.format == 0) {
            record.unavailable[i] = headerName + ": signal " + std::to_string(i + 1) + " ('"
                + Printable(ShortTitle(s.description)) + "') has no samples in this record";
            continue;
        }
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
        const int64_t f = record.counts[i] / record.header.signals[i].samplesPerFrame;
        if (frames >= 0 && f != frames)
            Fail(headerName, "its signal files hold different numbers of samples");
        frames = f;
    }
    if (frames < 0) {
        // Nothing can be read: a record of signals only as a header (annotations) or no file at all.
        for (const std::string& why : record.unavailable)
            if (!why.empty())
                throw ImportError(why);
        return;
    }
    for (std::size_t i = 0; i < n; ++i)
        if (!record.unavailable[i].empty())
            record.counts[i] = frames * record.header.signals[i].samplesPerFrame;
}

} // namespace vx::import
