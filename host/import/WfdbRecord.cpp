// Reading a record from its header path: a single-segment record's signal files, and a
// multi-segment record's segments one after another.
#include "host/import/InputFile.h"
#include "host/import/WfdbInternal.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vx::import {
namespace {

// Reads the whole header file, refusing more than kMaxHeaderBytes, and parses it; the path's
// string is the name that parse errors carry.
WfdbHeader ReadHeader(const std::filesystem::path& headerPath)
{
    InputFile header(headerPath);
    return ParseHeader(header.ReadAll(kMaxHeaderBytes, "a record header"), headerPath.string());
}

} // namespace

// Pairs master signal `signal` with a segment signal by description, counting repeated names in
// order. For example, with all = [ECG, ECG, ABP] and signal 1, occurrence is 1; in segment [ABP,
// ECG, ECG] the first ECG only counts down, and the second is returned as index 2. Returns -1 when
// the segment has fewer signals of that name.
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
    // The Fail for a nested segment is thrown inside the try, so it too gets the "(a segment of
    // …)" suffix, like any read or parse error of the segment header.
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
        master.signals = segmentHeader(master.segments.front().name).signals;
        record.files.push_back(master.segments.front().name + ".hea");
        first = 1;
    } else {
        // If every segment is a gap, no segment header is read and master.signals keeps what the
        // master header itself gave.
        for (const WfdbSegment& segment : master.segments)
            if (segment.name != "~") {
                master.signals = segmentHeader(segment.name).signals;
                break;
            }
    }
    record.header = master;
    // The record's length is the sum of the data segments' lengths, with the layout segment left
    // out.
    record.header.sampleCount = 0;
    for (std::size_t i = first; i < master.segments.size(); ++i)
        record.header.sampleCount += master.segments[i].length;
    const std::size_t n = master.signals.size();
    // An empty `hold` means every signal is held; an index past the end of `hold` is not held.
    const auto held = [&](std::size_t j) { return hold.empty() || (j < hold.size() && hold[j]); };
    // Marks samples of a gap or a segment without the signal while the int32 arrays are gathered;
    // they become NaN when the signal is finished.
    constexpr int32_t kMissing = std::numeric_limits<int32_t>::min();
    std::vector<std::vector<int32_t>> values(n);
    std::vector<bool> present(n, false);
    for (std::size_t j = 0; j < n; ++j)
        if (held(j))
            values[j].reserve(static_cast<std::size_t>(record.header.sampleCount * master.signals[j].samplesPerFrame));
    // A segment named again (a layout may repeat one many times) is read and checked once when no
    // samples are held; its warnings are given once.
    const bool holdsAny = std::any_of(hold.begin(), hold.end(), [](bool b) { return b; }) || hold.empty();
    // Filled only when nothing is held: a segment listed again then needs only its length and
    // presence checked, not a second read.
    std::map<std::string, std::pair<WfdbHeader, WfdbRecord>> checked;
    for (std::size_t i = first; i < master.segments.size(); ++i) {
        const WfdbSegment& segment = master.segments[i];
        std::vector<int> match(n, -1);
        WfdbRecord part;
        if (segment.name != "~" && !holdsAny && checked.count(segment.name)) {
            const auto& [h, known] = checked.at(segment.name);
            for (std::size_t j = 0; j < n; ++j)
                match[j] = SegmentSignal(master.signals, j, h.signals);
            // The cached segment is checked against this listing's length, because each listing of
            // the same name carries its own length in the master header.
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
            // Only the segment signals matched to held master signals keep their samples in the
            // segment read.
            std::vector<bool> holdPart(h.signals.size(), false);
            for (std::size_t j = 0; j < n; ++j) {
                match[j] = SegmentSignal(master.signals, j, h.signals);
                if (match[j] >= 0 && held(j))
                    holdPart[static_cast<std::size_t>(match[j])] = true;
                // Concatenated samples must keep one rate per signal, so a segment with a
                // different samples-per-frame count is rejected rather than spliced in.
                if (match[j] >= 0
                    && h.signals[static_cast<std::size_t>(match[j])].samplesPerFrame
                        != master.signals[j].samplesPerFrame)
                    Fail(path.string(),
                        "signal '" + Printable(ShortTitle(master.signals[j].description))
                            + "' has a different number of samples per frame than in the rest of " + headerName);
            }
            try {
                // segmentHeader has already rejected nested segments, so this reads the segment as
                // a single-segment record holding only `holdPart`.
                part = ReadRecord(path, holdPart);
            } catch (const ImportError& e) {
                throw ImportError(std::string(e.what()) + " (a segment of " + headerName + ")");
            }
            // The frequencies must agree to within a relative 1e-9, which allows for rounding in
            // the text of the headers.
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
            // File names are gathered without duplicates, so a shared signal file or a repeated
            // segment is listed once; warnings are handled the same way.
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
        // A gap segment leaves every match at -1, so each held signal receives `count` missing
        // samples for it.
        for (std::size_t j = 0; j < n; ++j) {
            const int m = match[j];
            const bool has = m >= 0 && part.unavailable[static_cast<std::size_t>(m)].empty();
            present[j] = present[j] || has;
            if (!held(j))
                continue;
            // For example, a 1000-frame segment of a signal with 2 samples per frame adds 2000
            // values.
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
        // Every signal gets the record's full count, held or not and present or not.
        record.counts[j] = record.header.sampleCount * master.signals[j].samplesPerFrame;
        if (!present[j])
            record.unavailable[j] = headerName + ": signal " + std::to_string(j + 1) + " ('"
                + Printable(ShortTitle(master.signals[j].description)) + "') has no samples in any segment";
        if (!held(j) || !present[j])
            continue;
        const std::vector<int32_t>& v = values[j];
        // A signal stays 16-bit only when nothing is missing and every value fits. A single gap
        // therefore makes the whole signal float, with NaN for the missing samples.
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
        // Frees this signal's gathered copy before the next one is converted, so at most one
        // signal is held twice at once.
        std::vector<int32_t>().swap(values[j]);
    }
    // The record fails only if it has signals and none of them has samples in any segment.
    if (std::none_of(present.begin(), present.end(), [](bool p) { return p; }) && n > 0)
        Fail(headerName, "none of its segments holds samples");
    return record;
}

} // namespace

// `hold` picks the signals whose samples are kept (empty: all). The others are still decoded for
// their counts and checksums.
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
        const std::filesystem::path dataPath = headerPath.parent_path() / fileName;
        std::unique_ptr<InputFile> data;
        try {
            data = std::make_unique<InputFile>(dataPath);
        } catch (const ImportError& e) {
            const std::string why = std::string(e.what()) + " (named by " + headerName + ")";
            // Every signal stored in the unopenable file gets the same reason, which names the
            // header that refers to it.
            for (std::size_t i = 0; i < record.header.signals.size(); ++i)
                if (record.header.signals[i].fileName == fileName)
                    record.unavailable[i] = why;
            return;
        }
        // Only files that opened are listed as files of the record.
        record.files.push_back(fileName);
        // A signal file that is damaged leaves its signals unavailable with the reason, as a
        // missing one does: the signals of the other files are read.
        try {
            // The open InputFile and its size are passed along with the stream, so the decoder can
            // size arrays from the file and read stretches of it directly.
            DecodeSignalFile(
                record.header, fileName, data->Stream(), dataPath.string(), record, data->Size(), hold, data.get());
        } catch (const ImportError& e) {
            // Partly decoded samples of the failed file are dropped, so an unavailable signal
            // never carries samples.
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

} // namespace vx::import
