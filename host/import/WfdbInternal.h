#pragma once
// What the parts of the WFDB reader share: the error they throw, and the decoding of a whole FLAC
// signal file that the signal decoding calls for the FLAC formats.
#include "host/import/Wfdb.h"

#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace vx::import {

[[noreturn]] inline void Fail(const std::string& file, const std::string& what)
{
    throw ImportError(file + ": " + what);
}

inline bool IsFlac(int format)
{
    return format == 508 || format == 516 || format == 524;
}

// What becomes of a FLAC signal file's samples as they are decoded, per member signal: where they
// are kept (null: nowhere), how many were decoded, and the sum of the first `summed` of them
// (the samples the checksum covers).
struct FlacSink {
    std::vector<std::vector<int32_t>*> held;
    std::vector<int64_t> limits; // what the header says the file holds
    std::vector<int64_t> summed;
    std::vector<int64_t> counts;
    std::vector<int64_t> sums;
    std::vector<FlacSeekPoint>* points = nullptr; // where frames start, every kFlacSeekStep samples
};

// Reads a FLAC signal file (formats 508, 516, 524): one FLAC channel per member signal, each
// holding that signal's samples in order. Decoded a FLAC frame at a time, and never past
// `sink.limits[k]` samples of member k: the samples a stream holds beyond are left out, and
// `longer` says so. A stream of constant frames takes a few bytes for 65,535 samples; its length
// is the header's, not what it would decode to, and only the members `sink.held` names keep
// their samples.
void ReadFlac(std::istream& data, const std::string& displayName, int format, FlacSink& sink, bool& longer);

} // namespace vx::import
