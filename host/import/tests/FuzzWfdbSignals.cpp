// Fuzzes the signal decoder. The input is a header text, a NUL byte, then the signal file's bytes;
// the header's signal file name is ignored and every signal is read from those bytes. A FLAC file
// that can be read a stretch at a time is then read so, from a file holding those bytes, and must
// give the samples the whole decode gave.
#include "host/import/InputFile.h"
#include "host/import/Wfdb.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Stretches at the start, across the middle and at the end of each signal, each compared with the
// samples decoded whole.
void CompareStretches(
    const vx::import::WfdbHeader& header, const vx::import::WfdbRecord& record, const std::string& bytes)
{
    const std::filesystem::path path
        = std::filesystem::temp_directory_path() / ("vx_fuzz_flac_" + std::to_string(::getpid()) + ".dat");
    std::ofstream(path, std::ios::binary) << bytes;
    struct Remove {
        const std::filesystem::path& path;
        ~Remove() { std::filesystem::remove(path); }
    } remove { path };
    {
        vx::import::InputFile file(path);
        const auto points = record.flacSeekPoints.find("fuzz.dat");
        if (points == record.flacSeekPoints.end())
            std::abort(); // a FLAC file checked whole has its seek points
        vx::import::FlacStretches stretches(header, "fuzz.dat", points->second);
        for (std::size_t s = 0; s < header.signals.size(); ++s) {
            const std::vector<int16_t>& whole = record.samples[s];
            const auto n = static_cast<int64_t>(whole.size());
            for (const int64_t first : { int64_t(0), n / 2 - 100, n - 5000, int64_t(1) }) {
                const int64_t from = std::max<int64_t>(0, first);
                const int64_t count = std::min<int64_t>(n - from, 5000);
                if (count <= 0)
                    continue;
                std::vector<int16_t> got(static_cast<std::size_t>(count));
                stretches.Read(file, s, from, got);
                if (std::memcmp(got.data(), whole.data() + from, got.size() * sizeof(int16_t)) != 0)
                    std::abort();
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto* text = reinterpret_cast<const char*>(data);
    const void* nul = std::memchr(text, 0, size);
    if (!nul)
        return 0;
    const std::size_t headerSize = static_cast<const char*>(nul) - text;
    try {
        vx::import::WfdbHeader header = vx::import::ParseHeader(std::string_view(text, headerSize), "fuzz.hea");
        for (auto& s : header.signals)
            s.fileName = "fuzz.dat";
        const std::string bytes(text + headerSize + 1, size - headerSize - 1);
        std::istringstream in(bytes);
        vx::import::WfdbRecord record;
        // Odd-sized inputs decode without a known file size, even-sized ones with it.
        vx::import::DecodeSignalFile(
            header, "fuzz.dat", in, "fuzz.dat", record, size % 2 ? -1 : static_cast<int64_t>(bytes.size()));
        if (!header.signals.empty() && vx::import::IsFlacFormat(header.signals[0].format)
            && vx::import::CanReadStretches(header, 0))
            CompareStretches(header, record, bytes);
    } catch (const vx::import::ImportError&) {
    }
    return 0;
}
