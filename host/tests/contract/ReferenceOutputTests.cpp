// varnex on record 100 writes, byte for byte, what the stored reference outputs hold: the
// parameters as JSON, the RR intervals, the beats and the report, offline and played online.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "VarnexCommand.h"

namespace {

namespace fs = std::filesystem;

TEST(ReferenceOutputs, Record100OfflineAndOnlineAreByteIdentical)
{
    const fs::path source = VX_SOURCE_DIR;
    const fs::path out = fs::temp_directory_path() / ("reference-100-" + std::to_string(::getpid()));
    for (const std::string mode : { "offline", "online" }) {
        SCOPED_TRACE(mode);
        const fs::path dir = out / mode;
        fs::create_directories(dir);
        // Run from the repository's root with the record's relative path, as the references were.
        const std::string command = "cd '" + source.string() + "' && '" + VARNEX_PATH
            + "' analyse testdata/mitdb/100.hea --json --quiet" + (mode == "online" ? " --online" : "") + " --rr '"
            + (dir / "rr.txt").string() + "' --beats '" + (dir / "beats.csv").string() + "' --report '"
            + (dir / "report.html").string() + "' > '" + (dir / "params.json").string() + "' 2>/dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        for (const char* file : { "params.json", "rr.txt", "beats.csv", "report.html" }) {
            const std::string expected = vx::test::ReadWholeFile(source / "testdata" / "varnex-100" / mode / file);
            ASSERT_FALSE(expected.empty()) << file;
            EXPECT_TRUE(vx::test::ReadWholeFile(dir / file) == expected) << mode << "/" << file << " differs";
        }
    }
    fs::remove_all(out);
}

} // namespace
