#pragma once
// Long two-channel records at 360 Hz made from MIT-BIH record 100 (testdata/mitdb), written to a
// folder: the record joined `copies` times (48 copies make 24 hours, 336 make 7 days), or record
// 100 once followed by flat signal to the same length (the electrodes off at the end of a Holter
// record).
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include "ChildRun.h"

namespace bench {

// A record to write: MIT-BIH 100 joined `copies` times, or (flat) record 100 once followed by flat
// signal to the same length.
struct RecordPlan {
    int copies;
    bool flat = false;
};

// The joined record: the signal file repeated (212 frames of two signals are whole 3-byte
// groups, so the bytes join), the header with the new length and checksums. A flat tail holds
// each signal at its first value. Returns the header's path.
inline std::filesystem::path BuildRecord(const std::filesystem::path& folder, RecordPlan plan)
{
    const int copies = plan.copies;
    const std::filesystem::path src = std::filesystem::path(VX_SOURCE_DIR) / "testdata" / "mitdb";
    const std::string dat = ReadWholeFile(src / "100.dat");
    if (dat.size() != 1950000)
        throw std::runtime_error("testdata/mitdb/100.dat is missing or not the MIT-BIH record");
    const std::string name = (plan.flat ? "100flat" : "100x") + std::to_string(copies);
    const int init[2] = { 995, 1011 };
    const long long flatSamples = plan.flat ? 650000LL * (copies - 1) : 0;
    {
        std::ofstream out(folder / (name + ".dat"), std::ios::binary);
        for (int i = 0; i < (plan.flat ? 1 : copies); ++i)
            out.write(dat.data(), static_cast<std::streamsize>(dat.size()));
        // One 212 frame: two 12-bit samples in three bytes.
        const char frame[3] = { static_cast<char>(init[0] & 0xFF),
            static_cast<char>(((init[0] >> 8) & 0xF) | (((init[1] >> 8) & 0xF) << 4)),
            static_cast<char>(init[1] & 0xFF) };
        std::string frames;
        for (int i = 0; i < 65000; ++i)
            frames.append(frame, sizeof frame);
        for (long long i = 0; i < flatSamples / 65000; ++i)
            out.write(frames.data(), static_cast<std::streamsize>(frames.size()));
        if (!out)
            throw std::runtime_error("cannot write the joined signal file");
    }
    const long long samples = 650000LL * copies;
    // Checksums are 16-bit sums of the samples: the joined record's is the original's times the
    // number of copies, the flat record's the original's and the flat samples'.
    const int checksum[2] = { -22131, 20052 };
    std::ofstream hea(folder / (name + ".hea"));
    hea << name << " 2 360 " << samples << "\n";
    const char* desc[2] = { "MLII", "V5" };
    for (int s = 0; s < 2; ++s) {
        const long long total
            = plan.flat ? checksum[s] + init[s] * flatSamples : static_cast<long long>(checksum[s]) * copies;
        const auto sum = static_cast<int16_t>(static_cast<uint16_t>(total));
        hea << name << ".dat 212 200 11 1024 " << init[s] << " " << sum << " 0 " << desc[s] << "\n";
    }
    if (!hea)
        throw std::runtime_error("cannot write the joined header");
    return folder / (name + ".hea");
}

} // namespace bench
