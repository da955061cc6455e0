// `varnex analyse RECORD --report FILE.html` on MIT-BIH record 100: the page the extension's report
// gives the host shows the values the data pad gives for --json, in the report's number formats.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <locale>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/tests/VarnexCommand.h"

namespace {

using vx::test::TestData;
using vx::test::Varnex;
using vx::test::VarnexRun;

// The process id in the name keeps two test processes running at once from writing the same file
// in the temporary folder.
std::string TempPath(const char* name)
{
    return (std::filesystem::temp_directory_path() / (std::to_string(::getpid()) + "-" + name)).string();
}

std::string ReadFile(const std::string& path)
{
    // Binary mode hands back the bytes as written. A file that cannot be opened reads as an empty
    // string, which the checks on ReadFile results then catch.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The cells of each table row of the page, by row title.
std::map<std::string, std::vector<std::string>> Rows(const std::string& page)
{
    std::map<std::string, std::vector<std::string>> rows;
    // Group 1 is the row title and group 2 the run of plain cells. Rows with header cells or
    // markup inside a cell do not match. For example, the LF row with cells 600, 48 and 60 gives
    // rows["LF"] = {"600", "48", "60"}. A title seen twice adds its cells under the same key.
    const std::regex row(R"(<tr><td class="rowtitle">([^<]*)</td>((?:<td>[^<]*</td>)*)</tr>)");
    const std::regex cell(R"(<td>([^<]*)</td>)");
    for (auto r = std::sregex_iterator(page.begin(), page.end(), row); r != std::sregex_iterator(); ++r) {
        // The cells are copied into a string that outlives the inner iterator. Iterating a
        // temporary built from the sub-match would leave that iterator pointing into freed text.
        const std::string cells = (*r)[2];
        auto& out = rows[(*r)[1]];
        for (auto c = std::sregex_iterator(cells.begin(), cells.end(), cell); c != std::sregex_iterator(); ++c)
            out.push_back((*c)[1]);
    }
    return rows;
}

// Four significant digits in general notation.
std::string G4(double x)
{
    std::ostringstream s;
    // The classic locale keeps the decimal point a '.' whatever the global locale is. It also
    // keeps thousands from being grouped.
    s.imbue(std::locale::classic());
    // Default float formatting with precision 4 works like %g. So 0.125 stays "0.125", 25.0
    // becomes "25", 1250 stays "1250", and 12345 becomes "1.234e+04".
    s << std::setprecision(4) << x;
    return s.str();
}

// Engineering notation of seconds: a mantissa in [1, 1000) and the SI prefix of its power.
std::string EngineeringSeconds(double seconds)
{
    if (seconds == 0)
        return "0 s";
    // The exponent is rounded down to a multiple of three. For 0.0004 s, log10 is -3.40; divided
    // by 3 and floored that is -2, so the power is -6 and the text is 400 with the micro prefix.
    // For 0.8 s the power is -3, giving "800 ms".
    const int power = static_cast<int>(std::floor(std::log10(std::fabs(seconds)) / 3.0)) * 3;
    // The map holds powers -9 to 0 only. A value of 1000 s or more, or under 1 ns, makes at()
    // throw std::out_of_range.
    const std::map<int, std::string> prefixes = { { -9, "n" }, { -6, "\xC2\xB5" }, { -3, "m" }, { 0, "" } };
    return G4(seconds / std::pow(10.0, power)) + " " + prefixes.at(power) + "s";
}

// hours:minutes:seconds with milliseconds.
std::string Clock(double seconds)
{
    // Rounding to whole milliseconds first lets carries reach the minutes. 59.9996 s becomes 60000
    // ms and prints "0:01:00.000", not "0:00:60.000". 220 s prints "0:03:40.000".
    const auto ms = static_cast<long long>(std::llround(seconds * 1000));
    char text[48];
    std::snprintf(
        text, sizeof text, "%lld:%02lld:%02lld.%03lld", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
    return text;
}

} // namespace

TEST(VarnexReport, Record100ShowsTheValuesOfTheJsonOutput)
{
    const std::string report = TempPath("report.html");
    // One run writes both the JSON and the page, so both come from the same analysis.
    const VarnexRun run
        = Varnex("analyse " + (TestData() / "mitdb" / "100.hea").string() + " --json --report " + report);
    ASSERT_EQ(run.status, 0) << run.out;
    std::map<std::string, double> v;
    const nlohmann::json json = nlohmann::json::parse(run.out);
    // Only numeric values are kept, and missing measures arrive as null. The count of 27 therefore
    // checks that every measure has a value.
    for (const auto& p : json.at("parameters"))
        if (p.at("value").is_number())
            v[p.at("id").get<std::string>()] = p.at("value").get<double>();
    ASSERT_EQ(v.size(), 27u) << run.out;

    const std::string page = ReadFile(report);
    // The file is removed before the assertions, so a failing ASSERT still leaves no file behind.
    std::filesystem::remove(report);
    ASSERT_EQ(page.substr(0, 15), "<!DOCTYPE html>");
    EXPECT_NE(page.find("<title>100.hea</title>"), std::string::npos);
    const auto rows = Rows(page);
    // A missing row or column yields "(none)" instead of throwing, so the comparison fails with a
    // readable value.
    auto cell = [&](const std::string& title, std::size_t i = 0) {
        const auto it = rows.find(title);
        return it == rows.end() || i >= it->second.size() ? std::string("(none)") : it->second[i];
    };
    // Counts are compared as whole numbers, so 4.0 becomes "4".
    auto count = [&](const char* id) { return std::to_string(std::llround(v.at(id))); };
    // The JSON gives milliseconds. Dividing by 1000 hands seconds to EngineeringSeconds, so 800
    // becomes 0.8 s and then "800 ms".
    auto ms = [&](const char* id) { return EngineeringSeconds(v.at(id) / 1000.0); };

    struct Case {
        std::string title;
        std::size_t cell;
        std::string expected;
    };
    // Cell index 0 is the power, 1 the percent and 2 the normalised unit. LF/HF sits in the
    // percent column.
    const Case cases[] = {
        { "Analysis Start", 0, "Block: 1, " + Clock(v.at("AnalysisStart")) },
        { "Analysis End", 0, "Block: 1, " + Clock(v.at("AnalysisEnd")) },
        { "Total Included Beats", 0, count("TotalCount") },
        { "Included Normal Beats", 0, count("NormalCount") },
        { "Included Ectopic Beats", 0, count("EctopicCount") },
        { "Average RR", 0, ms("MeanRR") },
        { "Median RR", 0, ms("MedianRR") },
        { "SDRR", 0, ms("SDRR") },
        { "SDARR", 0, ms("SDARR") },
        { "CVRR", 0, G4(v.at("CVRR")) },
        { "Average Rate", 0, G4(v.at("MeanRate")) + " BPM" },
        { "SD Rate", 0, G4(v.at("SDRate")) + " BPM" },
        { "SDSD", 0, ms("SDSD") },
        { "RMSSD", 0, ms("RMSSD") },
        { "pRR50", 0, G4(v.at("pNNx")) + " %" },
        { "Total", 0, G4(v.at("TotalPower")) },
        { "VLF", 0, G4(v.at("VLFPower")) },
        { "VLF", 1, G4(v.at("VLFPowerPercent")) },
        { "LF", 0, G4(v.at("LFPower")) },
        { "LF", 1, G4(v.at("LFPowerPercent")) },
        { "LF", 2, G4(v.at("LFPowerNU")) },
        { "HF", 0, G4(v.at("HFPower")) },
        { "HF", 1, G4(v.at("HFPowerPercent")) },
        { "HF", 2, G4(v.at("HFPowerNU")) },
        { "LF/HF", 1, G4(v.at("LFHFRatio")) },
        { "SD1", 0, ms("SD1") },
        { "SD2", 0, ms("SD2") },
    };
    for (const Case& c : cases)
        EXPECT_EQ(cell(c.title, c.cell), c.expected) << c.title << " " << c.cell;
    // The whole record, and measures that exist.
    EXPECT_EQ(v.at("AnalysisStart"), 0.0);
    EXPECT_GT(v.at("AnalysisEnd"), 1800.0);
    EXPECT_GT(v.at("TotalCount"), 500.0);
}

TEST(VarnexReport, AnSD2WithoutAValueIsMissingInEveryOutput)
{
    // Record 100 from 1518 s to 1522 s with every interval kept: an ectopic beat and its pause
    // make 2 SDRR^2 - SDSD^2 / 2 negative. SD1 has its value; SD2 has none, in any output.
    const std::string record = (TestData() / "mitdb" / "100.hea").string();
    // ExcludeEctopics=0 keeps the ectopic beat's intervals in the range.
    const std::string range = " --from 1518 --to 1522 --set ExcludeEctopics=0";
    const std::string report = TempPath("sd2.html");
    const VarnexRun json = Varnex("analyse " + record + range + " --json --report " + report);
    ASSERT_EQ(json.status, 0) << json.out;
    const std::string page = ReadFile(report);
    std::filesystem::remove(report);
    std::map<std::string, nlohmann::json> v;
    const nlohmann::json parsed = nlohmann::json::parse(json.out);
    for (const auto& p : parsed.at("parameters"))
        v[p.at("id").get<std::string>()] = p.at("value");
    ASSERT_EQ(v.at("TotalCount"), 3);
    ASSERT_TRUE(v.at("SD1").is_number());
    // The JSON gives SD2 as null, not as a number.
    EXPECT_TRUE(v.at("SD2").is_null()) << v.at("SD2");
    const auto rows = Rows(page);
    ASSERT_TRUE(rows.count("SD1") && rows.count("SD2")) << page;
    EXPECT_EQ(rows.at("SD1"), std::vector<std::string> { EngineeringSeconds(v.at("SD1").get<double>() / 1000.0) });
    EXPECT_EQ(rows.at("SD2"), std::vector<std::string> { "-" });

    const VarnexRun csv = Varnex("analyse " + record + range + " --csv");
    ASSERT_EQ(csv.status, 0) << csv.out;
    // The CSV leaves the value column empty between the name and the unit.
    EXPECT_NE(csv.out.find("\nSD2,SD2,,ms\n"), std::string::npos) << csv.out;
    const VarnexRun table = Varnex("analyse " + record + range);
    ASSERT_EQ(table.status, 0) << table.out;
    // The table prints "-" in the value column.
    EXPECT_TRUE(std::regex_search(table.out, std::regex("\nSD2 +SD2 +- ms\n"))) << table.out;
}

TEST(VarnexReport, FailuresGiveOneLineAndNoPage)
{
    const std::string record = (TestData() / "mitdb" / "100.hea").string();
    struct Case {
        std::string arguments;
        std::string message;
    };
    // The folder is never created, so writing the page inside it fails.
    const std::string missingFolder = TempPath("no-such-folder") + "/report.html";
    const Case cases[] = {
        { "analyse " + record + " --report", "--report needs a value" },
        { "analyse " + record + " --from 0 --to 30 --report " + missingFolder, "cannot write " + missingFolder },
    };
    for (const Case& c : cases) {
        const VarnexRun run = Varnex(c.arguments, true);
        EXPECT_NE(run.status, 0) << c.arguments;
        EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
    }
}

// A range with fewer than three intervals has no report, only the report's sentence that says so,
// as its window shows it: that is the page, one line says so, and everything else asked for is
// written as it is without --report.
TEST(VarnexReport, TooFewBeatsForAReportStillWriteEverythingAndTheReportsOwnPage)
{
    const std::string record = (TestData() / "mitdb" / "100.hea").string();
    const std::string sentence = "The report is unavailable as there are not enough beats to analyze.";
    const std::string report = TempPath("short.html"), rr = TempPath("short-rr.txt"), beats = TempPath("short.csv");
    // A range to 2 s holds one interval and a range to 3 s holds two, both below the three a
    // report needs.
    for (const char* to : { "2", "3" }) { // 1 and 2 intervals
        SCOPED_TRACE(to);
        const std::string range = std::string(" --from 0 --to ") + to + " --set ExcludeEctopics=0 --csv";
        // This run without --report gives the output the report run must match.
        const VarnexRun without = Varnex("analyse " + record + range);
        ASSERT_EQ(without.status, 0);
        const VarnexRun run
            = Varnex("analyse " + record + range + " --report " + report + " --rr " + rr + " --beats " + beats);
        ASSERT_EQ(run.status, 0);
        EXPECT_EQ(run.out, without.out) << "the parameters";
        EXPECT_EQ(ReadFile(report), sentence);
        EXPECT_FALSE(ReadFile(rr).empty());
        // rfind from position 0 returning 0 means the file begins with the header line.
        EXPECT_EQ(ReadFile(beats).rfind("time_s,rr_s,class\n", 0), 0u);
        const VarnexRun said = Varnex("analyse " + record + range + " --report " + report, true);
        // Passing true shows the one line about the report, placed before the same parameters.
        EXPECT_EQ(said.out, "varnex: " + report + ": " + sentence + "\n" + without.out);
        for (const std::string& f : { report, rr, beats })
            std::filesystem::remove(f);
    }
    // A range with no value at all: its one line says so, and that covers the report too.
    const VarnexRun none = Varnex("analyse " + record + " --from 0 --to 1.5 --csv --report " + report, true);
    ASSERT_EQ(none.status, 0);
    EXPECT_EQ(none.out.rfind("varnex: no parameter has a value: too few intervals", 0), 0u) << none.out;
    // No second varnex line appears, so the report's sentence is not reported separately. The page
    // still receives that sentence.
    EXPECT_EQ(none.out.find("\nvarnex: "), std::string::npos) << none.out;
    EXPECT_EQ(ReadFile(report), sentence);
    std::filesystem::remove(report);
}
