// `varnex analyse` run as a user runs it, on small records made in a scratch folder: damaged and
// special input files, outputs that must never destroy data, file names that are bytes, and the
// messages a new user reads.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "host/childdoc/Session.h"
#include "host/import/Wfdb.h"
#include "host/recording/BlockCache.h"
#include "host/varnex/cli/Analyse.h"
#include "log/Log.h"

namespace fs = std::filesystem;

namespace {

fs::path TestData()
{
    const char* dir = std::getenv("VX_TEST_DATA");
    return dir ? fs::path(dir) : fs::path(VX_TEST_DATA_DIR);
}

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// A shell word for any bytes.
std::string Quote(const std::string& s)
{
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

class AnalyseCommand : public ::testing::Test {
protected:
    void SetUp() override
    {
        mDir = fs::temp_directory_path()
            / ("varnex-cli-" + std::to_string(::getpid()) + "-"
                + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(mDir);
        fs::create_directories(mDir);
        // The diagnostic log of the runs goes beside the scratch folder, not into the user's cache.
        mCache = mDir.string() + "-cache";
        ::setenv("XDG_CACHE_HOME", mCache.c_str(), 1);
    }
    void TearDown() override
    {
        fs::remove_all(mDir);
        fs::remove_all(mCache);
    }

    struct Run {
        int status = -1;
        std::string out, err;
    };

    // Runs varnex with `arguments` (shell words); `stdoutTo` replaces the captured standard output.
    // A run that hangs is stopped and fails.
    Run Varnex(const std::string& arguments, const std::string& stdoutTo = "")
    {
        const fs::path out = mDir / ".out", err = mDir / ".err";
        const std::string command = "timeout 60 " + std::string(VARNEX_PATH) + " " + arguments + " >"
            + (stdoutTo.empty() ? Quote(out.string()) : stdoutTo) + " 2>" + Quote(err.string());
        Run run;
        const int status = std::system(command.c_str());
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.out = ReadFile(out);
        run.err = ReadFile(err);
        fs::remove(out);
        fs::remove(err);
        return run;
    }

    // A copy of MIT-BIH record 100 in `folder` (created).
    fs::path CopyRecord(const fs::path& folder)
    {
        fs::create_directories(folder);
        for (const char* f : { "100.hea", "100.dat", "100.atr" })
            fs::copy_file(TestData() / "mitdb" / f, folder / f, fs::copy_options::overwrite_existing);
        return folder / "100.hea";
    }

    // The files in the scratch folder's `folder`, by name.
    std::vector<std::string> Names(const fs::path& folder)
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    static std::string Record100() { return Quote((TestData() / "mitdb" / "100.hea").string()); }

    fs::path mDir;
    fs::path mCache;
};

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::string CsvValue(const std::string& csv, const std::string& id)
{
    for (const std::string& line : Lines(csv))
        if (line.rfind(id + ",", 0) == 0) {
            const auto fields = line.substr(id.size() + 1);
            const auto a = fields.find(','), b = fields.find(',', a + 1);
            return fields.substr(a + 1, b - a - 1);
        }
    return "(no row " + id + ")";
}

TEST_F(AnalyseCommand, LostStandardOutputIsAFailure)
{
    const Run run = Varnex("analyse " + Record100() + " --to 60", "/dev/full");
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("cannot write the parameters to the standard output"), std::string::npos) << run.err;
}

TEST_F(AnalyseCommand, JsonIsValidWhateverTheRecordPathHolds)
{
    // A folder name with a newline, a tab, a control byte, a quote and a byte that is not UTF-8.
    const std::string folder = std::string("odd\nname\t\x01\"\xff");
    const fs::path header = CopyRecord(mDir / folder);
    const Run run = Varnex("analyse " + Quote(header.string()) + " --to 60 --json");
    ASSERT_EQ(run.status, 0) << run.err;
    nlohmann::json json;
    ASSERT_NO_THROW(json = nlohmann::json::parse(run.out)) << run.out;
    EXPECT_EQ(json.at("record").get<std::string>(), (mDir / "odd\nname\t\x01\"\xEF\xBF\xBD").string() + "/100.hea");
    EXPECT_EQ(json.at("parameters").size(), 27u);
}

TEST_F(AnalyseCommand, OutputFileNamesStayBytes)
{
    const std::string name = std::string("rr-\xff\xfe.txt");
    const Run run = Varnex("analyse " + Record100() + " --to 60 --rr " + Quote((mDir / name).string()));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Names(mDir), std::vector<std::string> { name });
    EXPECT_GT(Lines(ReadFile(mDir / name)).size(), 20u);
}

TEST_F(AnalyseCommand, OutputsNeverDestroyWhatWasThere)
{
    const fs::path header = CopyRecord(mDir / "rec");
    const std::string record100 = ReadFile(mDir / "rec" / "100.dat");
    WriteFile(mDir / "rr.txt", "kept\n");
    // The beat list cannot be written: the RR file keeps its old content and no part file is left.
    Run run = Varnex("analyse " + Quote(header.string()) + " --to 60 --rr " + Quote((mDir / "rr.txt").string())
        + " --beats /dev/full");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("cannot write /dev/full"), std::string::npos) << run.err;
    EXPECT_EQ(ReadFile(mDir / "rr.txt"), "kept\n");
    EXPECT_EQ(Names(mDir), (std::vector<std::string> { "rec", "rr.txt" }));

    // An output that is one of the inputs, or the other output, is refused before anything is written.
    const std::string csv = (mDir / "rec.csv").string();
    WriteFile(csv, "1\n2\n3\n");
    struct Refused {
        std::string arguments, message;
    };
    std::vector<Refused> refused = {
        { "analyse " + Quote(csv) + " --rate 100 --rr " + Quote(csv), "the recording is read from it" },
        { "analyse " + Quote(header.string()) + " --beats " + Quote((mDir / "rec" / "100.dat").string()),
            "the recording is read from it" },
        { "analyse " + Quote(header.string()) + " --rr " + Quote((mDir / "rec" / "100.atr").string()),
            "the recording is read from it" },
        { "analyse " + Quote(header.string()) + " --rr " + Quote((mDir / "x").string()) + " --beats "
                + Quote((mDir / "rec" / ".." / "x").string()),
            "give each output its own file" },
        // One new file named relative to the working folder and in full.
        { "analyse " + Quote(header.string()) + " --rr x --beats ./x", "give each output its own file" },
        { "analyse " + Quote(header.string()) + " --rr x --beats " + Quote((mDir / "x").string()),
            "give each output its own file" },
        { "analyse " + Quote(header.string()) + " --report rec/../x --rr x", "give each output its own file" },
        { "analyse " + Quote(header.string()) + " --plot tachogram=p.svg --plot spectrum=./p.svg",
            "give each output its own file" },
        // The session file is read by the run (and written by --save-session), existing or not.
        { "analyse " + Quote(header.string()) + " --rr rec/100.hea.varnex-session", "it is the session file of" },
        { "analyse " + Quote(csv) + " --rate 100 --beats " + Quote(csv + ".varnex-session"),
            "it is the session file of" },
        { "analyse " + Quote(header.string()) + " --extension ext.so --beats ./ext.so",
            "the HRV extension is loaded from it" },
        // A link whose file is still to be made stands for that file.
        { "analyse " + Quote(header.string()) + " --rr dangling --beats made-through-the-link.csv",
            "give each output its own file" },
        // The program itself and its libraries.
        { "analyse " + Quote(header.string()) + " --beats " + Quote(VARNEX_PATH), "it is the varnex program" },
    };
    for (const char* library : { "libcaf.so", "libvxdesktop.so", "libhrv.so" })
        refused.push_back({ "analyse " + Quote(header.string()) + " --extension ext.so --rr "
                + Quote((fs::path(VARNEX_PATH).parent_path() / library).string()),
            "it is a library of the varnex program" });
    fs::create_symlink(mDir / "made-through-the-link.csv", mDir / "dangling");
    const std::vector<std::string> programFiles = { "varnex", "libcaf.so", "libvxdesktop.so", "libhrv.so" };
    std::vector<std::string> program;
    for (const std::string& file : programFiles)
        program.push_back(ReadFile(fs::path(VARNEX_PATH).parent_path() / file));
    // Relative names are relative to the working folder of the run.
    const fs::path working = fs::current_path();
    fs::current_path(mDir);
    fs::copy_file(fs::path(VARNEX_PATH).parent_path() / "libhrv.so", mDir / "ext.so");
    const std::string extension = ReadFile(mDir / "ext.so");
    for (const auto& c : refused) {
        run = Varnex(c.arguments);
        EXPECT_EQ(run.status, 1) << c.arguments;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.arguments << "\n" << run.err;
        EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
    }
    fs::current_path(working);
    EXPECT_EQ(ReadFile(csv), "1\n2\n3\n");
    EXPECT_EQ(ReadFile(mDir / "rec" / "100.dat"), record100);
    EXPECT_FALSE(fs::exists(mDir / "rec" / "100.hea.varnex-session"));
    EXPECT_EQ(ReadFile(mDir / "ext.so"), extension);
    for (std::size_t i = 0; i < programFiles.size(); ++i)
        EXPECT_EQ(ReadFile(fs::path(VARNEX_PATH).parent_path() / programFiles[i]), program[i]) << programFiles[i];
    EXPECT_EQ(Names(mDir), (std::vector<std::string> { "dangling", "ext.so", "rec", "rec.csv", "rr.txt" }));
    fs::remove(mDir / "ext.so");
    fs::remove(mDir / "dangling");

    // A replaced output keeps its permissions; both outputs are complete.
    ::chmod((mDir / "rr.txt").c_str(), 0640);
    run = Varnex("analyse " + Quote(header.string()) + " --to 60 --rr " + Quote((mDir / "rr.txt").string())
        + " --beats " + Quote((mDir / "beats.csv").string()));
    ASSERT_EQ(run.status, 0) << run.err;
    struct stat st { };
    ASSERT_EQ(::stat((mDir / "rr.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_GT(Lines(ReadFile(mDir / "rr.txt")).size(), 20u);
    EXPECT_EQ(Lines(ReadFile(mDir / "beats.csv")).front(), "time_s,rr_s,class");
}

// An output onto a device that cannot take it, or onto a link to one, fails the run with one line
// that names the file; a link stays a link, and nothing is left beside it.
TEST_F(AnalyseCommand, AnOutputThatCannotBeWrittenFailsInOneLine)
{
    fs::create_symlink("/dev/full", mDir / "full");
    const std::string link = Quote((mDir / "full").string());
    const struct {
        std::string option, file;
    } cases[] = {
        { "--rr", "/dev/full" },
        { "--beats", "/dev/full" },
        { "--report", "/dev/full" },
        { "--rr", (mDir / "full").string() },
        { "--beats", (mDir / "full").string() },
    };
    for (const auto& c : cases) {
        const Run run = Varnex("analyse " + Record100() + " --to 60 " + c.option + " " + Quote(c.file));
        EXPECT_EQ(run.status, 1) << c.option << " " << c.file;
        EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
        EXPECT_NE(run.err.find(c.file), std::string::npos) << run.err;
        EXPECT_TRUE(fs::is_symlink(mDir / "full"));
        EXPECT_EQ(Names(mDir), std::vector<std::string> { "full" });
    }
}

// The beats are the events the document links to the analysed channel, a link it keeps only while
// ShowEventMarkers is set: with it clear the parameters are the same, and --beats fails in one line
// naming the setting, writing nothing.
TEST_F(AnalyseCommand, TheBeatsAreTheEventsLinkedToTheAnalysedChannel)
{
    const Run shown = Varnex("analyse " + Record100() + " --to 120 --beats " + Quote((mDir / "beats.csv").string()));
    ASSERT_EQ(shown.status, 0) << shown.err;
    EXPECT_GT(Lines(ReadFile(mDir / "beats.csv")).size(), 100u);
    const Run hidden = Varnex("analyse " + Record100() + " --to 120 --set ShowEventMarkers=0");
    ASSERT_EQ(hidden.status, 0) << hidden.err;
    EXPECT_EQ(hidden.out, shown.out);
    const Run refused = Varnex("analyse " + Record100() + " --to 120 --set ShowEventMarkers=0 --beats "
        + Quote((mDir / "hidden.csv").string()));
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(Lines(refused.err).size(), 1u) << refused.err;
    EXPECT_NE(refused.err.find("ShowEventMarkers"), std::string::npos) << refused.err;
    EXPECT_EQ(Names(mDir), std::vector<std::string> { "beats.csv" });
}

// Record 100 played as if it were being sampled reports what an offline analysis of it does:
// its report's median RR (read from the online histogram while sampling) is the offline one.
TEST_F(AnalyseCommand, AnOnlineRunsReportGivesTheOfflineMedian)
{
    const auto median = [](const std::string& html) {
        const auto at = html.find("Median RR</td><td>");
        return at == std::string::npos ? std::string() : html.substr(at + 18, html.find('<', at + 18) - at - 18);
    };
    const Run offline = Varnex("analyse " + Record100() + " --report " + Quote((mDir / "offline.html").string()));
    ASSERT_EQ(offline.status, 0) << offline.err;
    const Run online
        = Varnex("analyse " + Record100() + " --online --report " + Quote((mDir / "online.html").string()));
    ASSERT_EQ(online.status, 0) << online.err;
    EXPECT_EQ(median(ReadFile(mDir / "offline.html")), "825 ms");
    EXPECT_EQ(median(ReadFile(mDir / "online.html")), "825 ms");
}

// The report gives SDARR as the data pad does, whatever the number of segment means: record 100
// (30 minutes) holds six complete segments of 5 minutes, one of 20 minutes and none of an hour,
// and with fewer than two means SDARR is 0 in both.
TEST_F(AnalyseCommand, TheReportsSdarrIsTheDataPadsForAnyNumberOfSegments)
{
    const struct {
        const char* seconds;
        bool zero;
    } cases[] = { { "300", false }, { "1200", true }, { "3600", true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("SDARRAveraging=") + c.seconds);
        const fs::path report = mDir / (std::string("sdarr-") + c.seconds + ".html");
        const Run run = Varnex("analyse " + Record100() + " --set SDARRAveraging=" + c.seconds + " --json --report "
            + Quote(report.string()));
        ASSERT_EQ(run.status, 0) << run.err;
        double pad = std::nan("");
        const nlohmann::json parsed = nlohmann::json::parse(run.out);
        for (const auto& p : parsed.at("parameters"))
            if (p.at("id") == "SDARR") {
                ASSERT_EQ(p.at("unit"), "ms");
                pad = p.at("value").get<double>();
            }
        const std::string html = ReadFile(report);
        std::smatch shown;
        ASSERT_TRUE(std::regex_search(html, shown, std::regex("SDARR</td><td>([^<]*)</td>"))) << html;
        std::smatch number;
        const std::string text = shown[1];
        ASSERT_TRUE(std::regex_match(text, number, std::regex("([0-9.]+) (ms|s|\xC2\xB5s)"))) << text;
        const double scale = number[2] == "s" ? 1000.0 : number[2] == "ms" ? 1.0 : 0.001;
        const double inReport = std::stod(number[1]) * scale;
        if (c.zero) {
            EXPECT_EQ(pad, 0.0);
            EXPECT_EQ(inReport, 0.0) << text;
        } else {
            EXPECT_GT(pad, 0.0);
            EXPECT_NEAR(inReport, pad, pad * 0.005) << text; // the report rounds to 3 figures
        }
    }
}

// The parameters of a run (its --csv output), its report, its RR intervals and its beat list are
// one analysis: the report shows the parameters (rounded to at most four significant digits),
// the RR intervals (six significant digits) are the analysed intervals of the beat list, and as
// many as the parameters count with their mean.
void ExpectOneAnalysis(
    const std::string& csv, const std::string& report, const std::string& rr, const std::string& beats)
{
    const struct {
        const char* row;
        const char* id;
    } shown[] = { { "Total Included Beats", "TotalCount" }, { "Included Normal Beats", "NormalCount" },
        { "Included Ectopic Beats", "EctopicCount" }, { "Average RR", "MeanRR" }, { "Median RR", "MedianRR" },
        { "SDRR", "SDRR" }, { "SDARR", "SDARR" }, { "CVRR", "CVRR" }, { "Average Rate", "MeanRate" },
        { "SD Rate", "SDRate" }, { "SDSD", "SDSD" }, { "RMSSD", "RMSSD" }, { "SD1", "SD1" }, { "SD2", "SD2" },
        { "Total", "TotalPower" }, { "VLF", "VLFPower" }, { "LF", "LFPower" }, { "HF", "HFPower" } };
    for (const auto& s : shown) {
        SCOPED_TRACE(s.row);
        const std::string cell = "<td class=\"rowtitle\">" + std::string(s.row) + "</td><td>";
        const std::size_t at = report.find(cell);
        ASSERT_NE(at, std::string::npos) << report;
        const double inReport = std::strtod(report.c_str() + at + cell.size(), nullptr);
        const double value = std::stod(CsvValue(csv, s.id));
        EXPECT_NEAR(inReport, value, 6e-4 * std::fabs(value) + 1e-12) << CsvValue(csv, s.id);
    }
    std::vector<double> intervals;
    for (const std::string& line : Lines(rr))
        if (!line.empty() && line != "\r")
            intervals.push_back(std::stod(line));
    std::vector<double> analysed;
    for (const std::string& line : Lines(beats)) {
        double time = 0, interval = 0;
        unsigned beatClass = 0;
        if (std::sscanf(line.c_str(), "%lf,%lf,%u", &time, &interval, &beatClass) == 3 && (beatClass & 0x300) == 0x300)
            analysed.push_back(interval);
    }
    ASSERT_EQ(intervals.size(), analysed.size());
    for (std::size_t i = 0; i < intervals.size(); ++i)
        ASSERT_NEAR(intervals[i], analysed[i], 6e-6 * analysed[i]) << "interval " << i; // six significant digits
    EXPECT_EQ(CsvValue(csv, "TotalCount"), std::to_string(intervals.size()));
    double sum = 0;
    for (double i : intervals)
        sum += i;
    EXPECT_NEAR(std::stod(CsvValue(csv, "MeanRR")), 1000 * sum / double(intervals.size()), 5e-3);
}

// Records 100 (a few premature beats) and 106 (frequent ventricular premature beats) played as if
// sampled give what their offline analysis gives, with the intervals around premature beats
// analysed (ExcludeEctopics=0) and left out (the defaults): the same parameters on standard
// output, as CSV and as JSON, the same RR intervals, beats and report; and each run's outputs are
// one analysis. The only line apart is the report's analysis end: an online run samples into the
// second record of its document.
TEST_F(AnalyseCommand, AnOnlineRunGivesTheOfflineRunsOutputsFromOneAnalysis)
{
    const auto withoutEnd = [](std::string html) {
        return std::regex_replace(html, std::regex("Analysis End</td><td>Block: [0-9]+, "), "Analysis End</td><td>");
    };
    for (const char* record : { "100", "106" })
        for (const std::string& settings : { std::string(), std::string(" --set ExcludeEctopics=0") }) {
            SCOPED_TRACE(record + settings);
            struct Outputs {
                std::string text, csv, json, rr, beats, report;
            } runs[2];
            for (const bool online : { false, true }) {
                SCOPED_TRACE(online ? "online" : "offline");
                Outputs& o = runs[online];
                const std::string analyse = "analyse "
                    + Quote((TestData() / "mitdb" / (record + std::string(".hea"))).string()) + settings
                    + (online ? " --online" : "");
                const fs::path rr = mDir / "rr.txt", beats = mDir / "beats.csv", report = mDir / "report.html";
                const Run csv = Varnex(analyse + " --csv --rr " + Quote(rr.string()) + " --beats "
                    + Quote(beats.string()) + " --report " + Quote(report.string()));
                ASSERT_EQ(csv.status, 0) << csv.err;
                o.csv = csv.out;
                o.rr = ReadFile(rr);
                o.beats = ReadFile(beats);
                o.report = ReadFile(report);
                ExpectOneAnalysis(o.csv, o.report, o.rr, o.beats);
                const Run text = Varnex(analyse), json = Varnex(analyse + " --json");
                ASSERT_EQ(text.status, 0) << text.err;
                ASSERT_EQ(json.status, 0) << json.err;
                o.text = text.out;
                o.json = json.out;
            }
            EXPECT_EQ(runs[1].text, runs[0].text);
            EXPECT_EQ(runs[1].csv, runs[0].csv);
            EXPECT_EQ(runs[1].json, runs[0].json);
            EXPECT_EQ(runs[1].rr, runs[0].rr);
            EXPECT_EQ(runs[1].beats, runs[0].beats);
            EXPECT_EQ(withoutEnd(runs[1].report), withoutEnd(runs[0].report));
        }
}

// A run killed while it analyses leaves nothing beside its outputs: their temporary files are made
// only when the bytes are written.
TEST_F(AnalyseCommand, AKilledRunLeavesNoPartFiles)
{
    const fs::path header = CopyRecord(mDir / "rec");
    fs::create_directories(mDir / "out");
    WriteFile(mDir / "out" / "rr.txt", "kept\n");
    int err[2];
    ASSERT_EQ(::pipe(err), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::dup2(err[1], 2);
        ::close(err[0]);
        if (!std::freopen("/dev/null", "w", stdout))
            ::_exit(126);
        const std::string rr = (mDir / "out" / "rr.txt").string(), b = (mDir / "out" / "b.csv").string();
        ::execl(VARNEX_PATH, VARNEX_PATH, "analyse", header.c_str(), "--progress", "--rr", rr.c_str(), "--beats",
            b.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(err[1]);
    // Killed once the analysis is under way: the outputs were checked before it began.
    std::string progress;
    char buffer[256];
    for (ssize_t n;
         progress.find("detecting beats") == std::string::npos && (n = ::read(err[0], buffer, sizeof buffer)) > 0;)
        progress.append(buffer, static_cast<std::size_t>(n));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(err[0]);
    ASSERT_NE(progress.find("detecting beats"), std::string::npos) << progress;
    EXPECT_EQ(Names(mDir / "out"), std::vector<std::string> { "rr.txt" });
    EXPECT_EQ(ReadFile(mDir / "out" / "rr.txt"), "kept\n");
}

// What a killed run left beside an output (its temporary file, which it made only to write) goes
// with the next run that writes into that folder; the temporary file of a run still alive stays.
TEST_F(AnalyseCommand, TemporaryFilesOfEndedRunsAreRemovedByTheNextRun)
{
    fs::create_directories(mDir / "out");
    // A process id that no process has (above any pid_max), and the test's own, alive.
    const std::string ended = ".varnex-2147483646-0-129430.tmp",
                      alive = ".varnex-" + std::to_string(::getpid()) + "-0-1.tmp";
    WriteFile(mDir / "out" / ended, std::string(2 << 20, 'x'));
    WriteFile(mDir / "out" / alive, "being written");
    WriteFile(mDir / "out" / ".varnex-notes.tmp", "not one of ours");
    const Run run = Varnex("analyse " + Record100() + " --to 60 --beats " + Quote((mDir / "out" / "b.csv").string()));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Names(mDir / "out"), (std::vector<std::string> { alive, ".varnex-notes.tmp", "b.csv" }));
}

// Ctrl+C stops the run wherever it is (loading, detecting, evaluating the parameters) with one
// line and a non-zero status, and writes no output: the file that was there stays as it was.
TEST_F(AnalyseCommand, CtrlCStopsTheRunInOneLineAndWritesNothing)
{
    // A day of beats at 0.8 s, long enough that the run is still computing when Ctrl+C comes.
    const fs::path header = mDir / "rec" / "day.hea";
    fs::create_directories(header.parent_path());
    constexpr int kRate = 360, kPeriod = 288;
    std::string beat(kPeriod * 2, '\0');
    for (int i = 0; i < kPeriod; ++i) {
        const auto v = static_cast<std::int16_t>(1000 * std::exp(-std::pow((i - 144) / 4.0, 2)));
        std::memcpy(&beat[static_cast<std::size_t>(i) * 2], &v, 2);
    }
    const int beats = 24 * 3600 * kRate / kPeriod;
    {
        std::ofstream dat(mDir / "rec" / "day.dat", std::ios::binary);
        for (int b = 0; b < beats; ++b)
            dat.write(beat.data(), static_cast<std::streamsize>(beat.size()));
    }
    WriteFile(header, "day 1 " + std::to_string(kRate) + " " + std::to_string(beats * kPeriod) + "\nday.dat 16\n");
    fs::create_directories(mDir / "out");
    WriteFile(mDir / "out" / "rr.txt", "kept\n");

    // SIGTERM (what `timeout` and `kill` send) and SIGHUP (a terminal closing) end a run as Ctrl+C does.
    const std::pair<const char*, int> stops[]
        = { { "loading the HRV extension", SIGINT }, { "detecting beats", SIGINT }, { "evaluating parameters", SIGINT },
              { "detecting beats", SIGTERM }, { "evaluating parameters", SIGHUP } };
    for (const auto& [stage, signal] : stops) {
        SCOPED_TRACE(std::string(stage) + ", signal " + std::to_string(signal));
        int err[2];
        ASSERT_EQ(::pipe(err), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::dup2(err[1], 2);
            ::close(err[0]);
            if (!std::freopen("/dev/null", "w", stdout))
                ::_exit(126);
            const std::string rr = (mDir / "out" / "rr.txt").string(), b = (mDir / "out" / "b.csv").string();
            ::execl(VARNEX_PATH, VARNEX_PATH, "analyse", header.c_str(), "--progress", "--rr", rr.c_str(), "--beats",
                b.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(err[1]);
        std::string progress;
        char buffer[256];
        for (ssize_t n; progress.find(stage) == std::string::npos && (n = ::read(err[0], buffer, sizeof buffer)) > 0;)
            progress.append(buffer, static_cast<std::size_t>(n));
        ::kill(child, signal);
        for (ssize_t n; (n = ::read(err[0], buffer, sizeof buffer)) > 0;)
            progress.append(buffer, static_cast<std::size_t>(n));
        int status = 0;
        ::waitpid(child, &status, 0);
        ::close(err[0]);
        ASSERT_NE(progress.find(stage), std::string::npos) << progress;
        ASSERT_TRUE(WIFEXITED(status)) << stage << "\n" << progress;
        EXPECT_NE(WEXITSTATUS(status), 0) << stage;
        const std::vector<std::string> lines = Lines(progress);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "varnex: interrupted; no output was written") << progress;
        EXPECT_EQ(std::count(lines.begin(), lines.end(), lines.back()), 1) << progress;
        EXPECT_EQ(progress.find("varnex: done"), std::string::npos) << progress;
        EXPECT_EQ(Names(mDir / "out"), std::vector<std::string> { "rr.txt" }) << stage;
        EXPECT_EQ(ReadFile(mDir / "out" / "rr.txt"), "kept\n");
    }
}

TEST_F(AnalyseCommand, SpecialFilesAreRefusedNotRead)
{
    const fs::path header = CopyRecord(mDir / "rec");
    const fs::path pipe = mDir / "pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    fs::create_directories(mDir / "fifo");
    ASSERT_EQ(::mkfifo((mDir / "fifo" / "r.hea").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((mDir / "fifo" / "p.csv").c_str(), 0600), 0);
    WriteFile(mDir / "fifo" / "d.hea", "d 1 360\npipe.dat 16\n");
    ASSERT_EQ(::mkfifo((mDir / "fifo" / "pipe.dat").c_str(), 0600), 0);
    for (const fs::path& input : { mDir / "fifo" / "r.hea", mDir / "fifo" / "p.csv", mDir / "fifo" / "d.hea" }) {
        const Run run = Varnex("analyse " + Quote(input.string()) + " --rate 100");
        EXPECT_EQ(run.status, 1) << input;
        EXPECT_NE(run.err.find("is not a regular file"), std::string::npos) << run.err;
        EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
    }
    // An annotation file is optional: a FIFO in its place is reported and the signal is analysed.
    fs::remove(mDir / "rec" / "100.atr");
    ASSERT_EQ(::mkfifo((mDir / "rec" / "100.atr").c_str(), 0600), 0);
    const Run run = Varnex("analyse " + Quote(header.string()) + " --to 60 --csv");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(
        run.err.find("100.atr: is not a regular file; the record is read without these annotations"), std::string::npos)
        << run.err;
}

// Files made to break the reader, each run as a user would: its exit status and its one line
// (besides warnings), nothing raw from a file on the terminal and no diagnostic line of the
// libraries. The many-signal record takes what it holds, not its signals times its warnings.
TEST_F(AnalyseCommand, HostileInputsEndInOneClearLine)
{
    const fs::path d = mDir / "in";
    fs::create_directories(d);
    const auto q = [&](const char* name) { return Quote((d / name).string()); };
    // 64 signals over one small file, each with a wrong checksum and a long title.
    {
        std::string header = "many 64 360 10\n";
        for (int i = 0; i < 64; ++i)
            header += "many.dat 16 200 16 0 0 " + std::to_string(i + 1) + " 0 " + std::string(150, 'T')
                + std::to_string(i) + "\n";
        WriteFile(d / "many.hea", header);
        WriteFile(d / "many.dat", std::string(64 * 2 * 10, '\0'));
    }
    fs::copy_file(TestData() / "wfdb-layouts" / "seg1.hea", d / "seg1.hea");
    fs::copy_file(TestData() / "wfdb-layouts" / "seg1.dat", d / "seg1.dat");
    WriteFile(d / "wrap.hea", "wrap/2 2 360\nseg1 7200\n~ 9223372036854768608\n");
    WriteFile(d / "esc.hea", "esc 1 360 100\nesc.dat 16 200 16 0 0 123 0 ML\033[31mII\n");
    WriteFile(d / "esc.dat", std::string(200, '\0'));
    constexpr char kNulTitle[] = "nul 1 360 100\nnul.dat 16 200 16 0 0 123 0 A\0B\n";
    WriteFile(d / "nul.hea", std::string(kNulTitle, sizeof kNulTitle - 1));
    WriteFile(d / "nul.dat", std::string(200, '\0'));
    WriteFile(d / "raw.hea", "rec 1\xff\xfe 360\n");
    // A time column 3 ms apart with a jump of a second at line 50,003.
    {
        std::string csv = "time,a\n";
        char line[64];
        for (int k = 0; k < 60000; ++k) {
            std::snprintf(line, sizeof line, "%.3f,0\n", k * 0.003 + (k >= 50001 ? 1.0 : 0.0));
            csv += line;
        }
        WriteFile(d / "jump.csv", csv);
    }
    // A minute of record 100 as rdsamp -c -p -v writes it, with "-" for invalid samples.
    {
        const vx::import::WfdbRecord wfdb = vx::import::ReadRecord(TestData() / "mitdb" / "100.hea");
        std::string csv = "'Elapsed time','MLII','V5'\n'seconds','mV','mV'\n";
        char line[96];
        for (int64_t i = 0; i < 60 * 360; ++i) {
            const auto at = static_cast<std::size_t>(i);
            std::snprintf(line, sizeof line, "%.3f,%.3f,%s\n", static_cast<double>(i) / 360.0,
                wfdb.ToPhysical(0, wfdb.samples[0][at]),
                i % 100 == 0 ? "-" : std::to_string(wfdb.ToPhysical(1, wfdb.samples[1][at])).c_str());
            csv += line;
        }
        WriteFile(d / "rdsamp.csv", csv);
    }
    // An EDF signal whose physical maximum is 1e308.
    {
        const auto field = [](std::string text, std::size_t width) {
            text.resize(width, ' ');
            return text;
        };
        std::string edf = field("0", 8) + field("X", 80) + field("X", 80) + "01.01.0000.00.00" + field("512", 8)
            + field("", 44) + field("10", 8) + field("1", 8) + field("1", 4) + field("ECG", 16) + field("", 80)
            + field("mV", 8) + field("-1", 8) + field("1e308", 8) + field("-2048", 8) + field("2047", 8) + field("", 80)
            + field("360", 8) + field("", 32);
        edf += std::string(10 * 360 * 2, '\0');
        WriteFile(d / "huge.edf", edf);
    }

    const std::string rr = Quote((mDir / "rr.txt").string()), beats = Quote((mDir / "b.csv").string()),
                      report = Quote((mDir / "r.html").string());
    const struct {
        const char* name;
        std::string arguments;
        bool smallFiles; // the run may write no file larger than 512 bytes
        int status;
        std::string says; // in the one line that is no warning
        std::size_t warnings;
    } cases[] = {
        { "64 signals with wrong checksums", q("many.hea"), false, 1, "no beats were found", 64 },
        { "segments whose lengths wrap", q("wrap.hea"), false, 1,
            "its segments add up to 9223372036854775808 samples, more than a record can hold", 0 },
        { "a terminal escape in a title", q("esc.hea"), false, 1, "no beats were found", 1 },
        { "a NUL in a title", q("nul.hea"), false, 1, "no beats were found", 1 },
        { "raw bytes in a file named .hea", q("raw.hea"), false, 1, "number of signals '1\\xFF\\xFE'", 0 },
        { "a time jump at line 50,003", q("jump.csv"), false, 1, "step 1.003000 s at sample 50002", 0 },
        { "rdsamp's \"-\" for invalid samples", q("rdsamp.csv") + " --to 60", false, 0, "intervals were left out", 0 },
        { "an EDF physical maximum of 1e308", q("huge.edf"), false, 1, "a scale that cannot be used", 0 },
        { "--rr onto a full device", Record100() + " --to 60 --rr /dev/full", false, 1,
            "cannot write /dev/full (No space left on device)", 0 },
        { "--beats onto a full device", Record100() + " --to 60 --beats /dev/full", false, 1,
            "cannot write /dev/full (No space left on device)", 0 },
        { "--report onto a full device", Record100() + " --to 60 --report /dev/full", false, 1,
            "cannot write /dev/full (No space left on device)", 0 },
        { "--beats beyond the file size limit", Record100() + " --to 60 --beats " + beats, true, 1,
            "cannot write " + (mDir / "b.csv").string() + " (File too large)", 0 },
        { "--report beyond the file size limit", Record100() + " --to 60 --report " + report, true, 1,
            "cannot write " + (mDir / "r.html").string() + " (File too large)", 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Run run;
        if (c.smallFiles) {
            // A write past the limit fails with EFBIG instead of ending the process.
            const auto previous = std::signal(SIGXFSZ, SIG_IGN);
            rlimit old {};
            ::getrlimit(RLIMIT_FSIZE, &old);
            rlimit small = old;
            small.rlim_cur = 512;
            ::setrlimit(RLIMIT_FSIZE, &small);
            run = Varnex("analyse " + c.arguments, "/dev/null");
            ::setrlimit(RLIMIT_FSIZE, &old);
            std::signal(SIGXFSZ, previous);
        } else
            run = Varnex("analyse " + c.arguments);
        EXPECT_EQ(run.status, c.status) << run.err;
        std::vector<std::string> said;
        std::size_t warnings = 0;
        for (const std::string& line : Lines(run.err))
            line.rfind("varnex: warning: ", 0) == 0 ? ++warnings : (said.push_back(line), 0);
        EXPECT_EQ(warnings, c.warnings) << run.err;
        ASSERT_EQ(said.size(), 1u) << run.err;
        EXPECT_NE(said[0].find(c.says), std::string::npos) << said[0];
        for (const char byte : run.err)
            EXPECT_TRUE(byte == '\n' || (byte >= 0x20 && byte < 0x7F)) << "byte " << int(byte) << " in " << run.err;
        EXPECT_EQ(run.err.find("KELBOOTLOG"), std::string::npos);
        EXPECT_FALSE(fs::exists(mDir / "rr.txt") || fs::exists(mDir / "b.csv") || fs::exists(mDir / "r.html"));
    }
    // The titles reach the warnings escaped.
    EXPECT_NE(Varnex("analyse " + q("esc.hea")).err.find("('ML\\x1B[31mII')"), std::string::npos);
    EXPECT_NE(Varnex("analyse " + q("nul.hea")).err.find("('A\\0B')"), std::string::npos);
}

TEST_F(AnalyseCommand, DamagedOptionalAndEditedFilesAreWarnings)
{
    const fs::path header = CopyRecord(mDir / "rec");
    const Run clean = Varnex("analyse " + Quote(header.string()) + " --to 60 --csv");
    ASSERT_EQ(clean.status, 0) << clean.err;
    // An annotation file cut short, and one sample at the end of the signal file changed.
    fs::resize_file(mDir / "rec" / "100.atr", 1001);
    std::string data = ReadFile(mDir / "rec" / "100.dat");
    data[data.size() - 2] = static_cast<char>(data[data.size() - 2] ^ 0x01);
    WriteFile(mDir / "rec" / "100.dat", data);
    const Run run = Varnex("analyse " + Quote(header.string()) + " --to 60 --csv");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, clean.out);
    std::vector<std::string> warnings;
    for (const std::string& line : Lines(run.err))
        if (line.rfind("varnex: warning: ", 0) == 0)
            warnings.push_back(line);
    ASSERT_EQ(warnings.size(), 2u) << run.err;
    EXPECT_NE(warnings[0].find("100.dat: checksum mismatch for signal"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[1].find("100.atr"), std::string::npos) << warnings[1];
}

// The signal file of a record changed while the run reads it, between two blocks the block cache
// decodes (half-way through the record): the run stops with one line naming the file and writes nothing, batch and
// online.
TEST_F(AnalyseCommand, ASignalFileChangedWhileTheRunReadsItFailsTheRun)
{
    const struct {
        const char* what;
        void (*apply)(const fs::path& dat);
    } changes[] = {
        { "truncated", [](const fs::path& dat) { fs::resize_file(dat, fs::file_size(dat) / 2); } },
        { "appended",
            [](const fs::path& dat) {
                std::ofstream(dat, std::ios::app | std::ios::binary) << std::string(300, '\x11');
            } },
        { "overwritten",
            [](const fs::path& dat) {
                std::string bytes = ReadFile(dat);
                std::reverse(bytes.begin(), bytes.end());
                WriteFile(dat, bytes);
            } },
    };
    vx::host::BlockCache& cache = vx::host::BlockCache::Shared();
    for (const bool online : { false, true })
        for (const auto& change : changes) {
            SCOPED_TRACE(std::string(change.what) + (online ? ", online" : ""));
            const fs::path header = CopyRecord(mDir / "rec");
            const fs::path dat = mDir / "rec" / "100.dat";
            std::atomic<int> decoded { 0 };
            cache.SetDecodedObserver([&](uint64_t, int64_t) {
                if (++decoded == 5)
                    change.apply(dat);
            });
            varnex::AnalyseOptions o;
            o.record = header.string();
            o.extension = (fs::path(VARNEX_PATH).parent_path() / "libhrv.so").string();
            o.online = online;
            o.format = varnex::AnalyseOptions::Format::Csv;
            o.beatsFile = (mDir / "beats.csv").string();
            o.rrFile = (mDir / "rr.txt").string();
            std::ostringstream out, err;
            int status = 0;
            std::vector<std::string> logged;
            {
                const vx::log::Capture capture;
                status = varnex::Analyse(o, out, err);
                logged = capture.Lines();
            }
            cache.SetDecodedObserver(nullptr);
            EXPECT_GE(decoded.load(), 5);
            EXPECT_NE(status, 0);
            EXPECT_EQ(out.str(), "");
            const std::vector<std::string> lines = Lines(err.str());
            ASSERT_EQ(lines.size(), 1u) << err.str();
            EXPECT_EQ(lines[0], "varnex: " + dat.string() + ": the file changed after the record was opened");
            for (const std::string& line : logged)
                EXPECT_EQ(line.find("100.dat"), std::string::npos) << line;
            EXPECT_FALSE(fs::exists(mDir / "beats.csv"));
            EXPECT_FALSE(fs::exists(mDir / "rr.txt"));
            fs::remove_all(mDir / "rec");
        }
}

TEST_F(AnalyseCommand, ArgumentsANewUserGetsWrongAndHelp)
{
    for (const std::string& arguments : { std::string("--help"), std::string("analyse --help"), std::string("help") }) {
        const Run run = Varnex(arguments);
        EXPECT_EQ(run.status, 0) << arguments;
        EXPECT_EQ(run.out.rfind("usage: varnex", 0), 0u) << arguments << "\n" << run.out;
        EXPECT_EQ(run.err, "") << arguments;
    }
    for (const char* bad : { "--from nan", "--to inf", "--from -1", "--rate nan", "--remove-beats 5",
             "--remove-beats 9:3", "--remove-beats 1:x", "--add-beat -2", "--add-beat soon", "--online --save-session",
             "--online --add-beat 3", "--rr ''", "--channel ''", "--beats ''", "--report ''" }) {
        const Run run = Varnex("analyse " + Record100() + " " + bad);
        EXPECT_EQ(run.status, 2) << bad;
        EXPECT_EQ(Lines(run.err).size(), 1u) << bad << "\n" << run.err;
    }
}

// Every byte a run sends to the error stream is printable ASCII or a line end (the tests' texts
// are ASCII): a control byte from a name or a value is shown as \xNN.
::testing::AssertionResult OnlyPrintable(const std::string& text)
{
    for (const char byte : text)
        if (!(byte == '\n' || byte == '\r' || (byte >= 0x20 && byte < 0x7F)))
            return ::testing::AssertionFailure() << "byte " << int(byte) << " in " << text;
    return ::testing::AssertionSuccess();
}

// A value the user typed comes back in a message: shown in the printable form of names read from
// files, on one line, wherever the message is made (the option parser, the run, the extension's
// settings, the output files, the loader).
TEST_F(AnalyseCommand, ValuesTheUserTypedAreEchoedPrintable)
{
    const std::string esc = "\x1B]0;TITLE\x07\x1B[2J";
    const std::string shown = "\\x1B]0;TITLE\\x07\\x1B[2J";
    const struct {
        const char* option;
        std::string arguments;
        int status;
        std::string says;
    } cases[] = {
        { "--channel", "--channel " + Quote("A" + esc), 1, "no channel titled A" + shown + " in " },
        { "--channel with a line break", "--channel " + Quote("A\nB" + esc), 1, "no channel titled A\\x0AB" + shown },
        { "--set name", "--set " + Quote("N" + esc + "=1"), 1, "unknown setting: N" + shown },
        { "--species", "--species " + Quote("Human" + esc), 2, "unknown species preset: Human" + shown },
        { "--from", "--from " + Quote("1" + esc), 2, "--from needs a time in seconds, not 1" + shown },
        { "--rr path", "--rr " + Quote((mDir / ("r" + esc) / "rr.txt").string()), 1,
            "cannot write " + (mDir / ("r" + shown) / "rr.txt").string() + ": its folder cannot be opened" },
        { "--plot view", "--plot " + Quote("v" + esc + "=p.svg"), 2, "--plot knows no view v" + shown },
        { "--extension", "--extension " + Quote((mDir / ("e" + esc + ".so")).string()), 1,
            "cannot load " + (mDir / ("e" + shown + ".so")).string() },
        { "an option it does not know", Quote("--x" + esc), 2, "unexpected argument: --x" + shown },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        const Run run = Varnex("analyse " + Record100() + " --to 60 " + c.arguments);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_TRUE(OnlyPrintable(run.err));
    }
}

// A record whose file name holds terminal controls (a title for the terminal's window, a clear
// screen): the stage lines that a terminal shows by default, and the report's title, show them as
// text.
TEST_F(AnalyseCommand, ARecordsNameReachesTheTerminalAndTheReportPrintable)
{
    const std::string name = "x\x1B]0;TITLE\x07\x1B[2J.hea";
    CopyRecord(mDir / "rec");
    fs::rename(mDir / "rec" / "100.hea", mDir / "rec" / name);
    const fs::path report = mDir / "r.html";

    // The error stream on a pseudo-terminal, as a user's shell gives it; the parameters elsewhere.
    int terminal = -1;
    const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (!std::freopen("/dev/null", "w", stdout))
            ::_exit(126);
        const std::string record = (mDir / "rec" / name).string(), reportPath = report.string();
        const char* argv[]
            = { VARNEX_PATH, "analyse", record.c_str(), "--to", "60", "--report", reportPath.c_str(), nullptr };
        ::execv(VARNEX_PATH, const_cast<char* const*>(argv));
        ::_exit(127);
    }
    std::string shown;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(terminal, buffer, sizeof buffer);
        if (n > 0)
            shown.append(buffer, static_cast<std::size_t>(n));
        else if (!(n < 0 && errno == EINTR))
            break; // the run closed the terminal
    }
    ::close(terminal);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << shown;
    const std::string printable = "x\\x1B]0;TITLE\\x07\\x1B[2J.hea";
    EXPECT_NE(shown.find("varnex: loading " + (mDir / "rec").string() + "/" + printable + "\r\n"), std::string::npos)
        << shown;
    EXPECT_NE(shown.find("varnex: done"), std::string::npos) << shown;
    EXPECT_TRUE(OnlyPrintable(shown));

    const std::string page = ReadFile(report);
    EXPECT_NE(page.find("<title>" + printable + "</title>"), std::string::npos) << page.substr(0, 400);
    EXPECT_EQ(page.find_first_of(std::string("\x1B\x07", 2)), std::string::npos);
}

TEST_F(AnalyseCommand, EveryIntervalExcludedStillGivesTheBeatsAndMissingValues)
{
    // No interval of record 100 lies within this normal box.
    const std::string box = " --to 120 --set RRMin=1.5 --set RRMax=2.5";
    const fs::path rr = mDir / "rr.txt", beats = mDir / "beats.csv";
    const Run csv = Varnex(
        "analyse " + Record100() + box + " --csv --rr " + Quote(rr.string()) + " --beats " + Quote(beats.string()));
    ASSERT_EQ(csv.status, 0) << csv.err;
    EXPECT_EQ(CsvValue(csv.out, "MeanRR"), "");
    EXPECT_GT(Lines(ReadFile(beats)).size(), 100u);
    EXPECT_TRUE(fs::exists(rr));
    const auto errLines = Lines(csv.err);
    ASSERT_EQ(errLines.size(), 1u) << csv.err;
    EXPECT_TRUE(std::regex_search(errLines[0],
        std::regex(
            "^varnex: ([0-9]+) of \\1 intervals were left out of the analysis \\(\\1 outside the normal RR range")))
        << errLines[0];
    EXPECT_NE(errLines[0].find("), so no parameter has a value; --set ExcludeEctopics=0"), std::string::npos)
        << errLines[0];

    const Run json = Varnex("analyse " + Record100() + box + " --json");
    ASSERT_EQ(json.status, 0) << json.err;
    const auto parsed = nlohmann::json::parse(json.out);
    int missing = 0;
    for (const auto& p : parsed.at("parameters"))
        missing += p.at("value").is_null() ? 1 : 0;
    EXPECT_GT(missing, 15);
    const Run table = Varnex("analyse " + Record100() + box);
    ASSERT_EQ(table.status, 0) << table.err;
    EXPECT_TRUE(std::regex_search(table.out, std::regex("\nMeanRR +Average RR +- ms\n"))) << table.out;
}

TEST_F(AnalyseCommand, ARangeTooShortForAnyValueSaysSoInOneLine)
{
    // A second holds a beat or two: no interval with a change from the one before.
    for (const char* format : { "", " --json", " --csv" }) {
        const Run run = Varnex("analyse " + Record100() + " --from 10 --to 11" + format);
        ASSERT_EQ(run.status, 0) << run.err;
        const auto err = Lines(run.err);
        ASSERT_EQ(err.size(), 1u) << run.err;
        EXPECT_TRUE(std::regex_search(err[0],
            std::regex("^varnex: no parameter has a value: too few intervals in the analysed range \\([12] beats?, 0 "
                       "intervals with a change from the one before; one at least is needed\\)$")))
            << err[0];
    }
    // With values, nothing is said.
    const Run enough = Varnex("analyse " + Record100() + " --from 10 --to 20 --set ExcludeEctopics=0");
    ASSERT_EQ(enough.status, 0) << enough.err;
    EXPECT_EQ(enough.err, "");
}

TEST_F(AnalyseCommand, ExclusionIsCountedAndTheRangeEndsReadAlike)
{
    const Run excluded = Varnex("analyse " + Record100() + " --from 30 --to 300");
    ASSERT_EQ(excluded.status, 0) << excluded.err;
    const auto err = Lines(excluded.err);
    ASSERT_EQ(err.size(), 1u) << excluded.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(err[0], m, std::regex("^varnex: ([0-9]+) of ([0-9]+) intervals were left out")))
        << err[0];
    EXPECT_GT(std::stoi(m[1]), 0);
    // What is left out and what the statistics count make up every interval.
    std::smatch total;
    ASSERT_TRUE(std::regex_search(excluded.out, total, std::regex("\nTotalCount +Total Beats +([0-9]+)\n")));
    EXPECT_EQ(std::stoi(m[1]) + std::stoi(total[1]), std::stoi(m[2]));
    // The start and the end of the analysed range are both times of day.
    EXPECT_TRUE(std::regex_search(excluded.out, std::regex("(^|\n)AnalysisStart +Analysis Start +00:00:30.00\n")))
        << excluded.out;
    EXPECT_TRUE(std::regex_search(excluded.out, std::regex("\nAnalysisEnd +Analysis End +00:05:00.00\n")))
        << excluded.out;

    const Run kept = Varnex("analyse " + Record100() + " --from 30 --to 300 --set ExcludeEctopics=0");
    ASSERT_EQ(kept.status, 0);
    EXPECT_EQ(kept.err, "");
}

TEST_F(AnalyseCommand, ReadsTheCsvOfTheWfdbTools)
{
    // What rdsamp -c -p -v writes: quoted titles, a units row, the elapsed time in milliseconds.
    const vx::import::WfdbRecord wfdb = vx::import::ReadRecord(TestData() / "mitdb" / "100.hea");
    std::string text = "'Elapsed time','MLII','V5'\n'seconds','mV','mV'\n";
    char line[96];
    for (int64_t i = 0; i < 120 * 360; ++i) {
        std::snprintf(line, sizeof line, "'%.3f',%.3f,%.3f\n", static_cast<double>(i) / 360.0,
            wfdb.ToPhysical(0, wfdb.samples[0][static_cast<std::size_t>(i)]),
            wfdb.ToPhysical(1, wfdb.samples[1][static_cast<std::size_t>(i)]));
        text += line;
    }
    const fs::path csv = mDir / "100.csv";
    WriteFile(csv, text);
    const Run fromText = Varnex("analyse " + Quote(csv.string()) + " --set ExcludeEctopics=0 --csv");
    ASSERT_EQ(fromText.status, 0) << fromText.err;
    const Run fromRecord = Varnex("analyse " + Record100() + " --to 120 --set ExcludeEctopics=0 --csv");
    ASSERT_EQ(fromRecord.status, 0) << fromRecord.err;
    EXPECT_EQ(CsvValue(fromText.out, "TotalCount"), CsvValue(fromRecord.out, "TotalCount"));
    EXPECT_NEAR(std::stod(CsvValue(fromText.out, "MeanRR")), std::stod(CsvValue(fromRecord.out, "MeanRR")), 0.5);
    // With a rate given the time column is still recognised, by its title.
    const Run withRate = Varnex("analyse " + Quote(csv.string()) + " --rate 360 --set ExcludeEctopics=0 --csv");
    ASSERT_EQ(withRate.status, 0) << withRate.err;
    EXPECT_EQ(CsvValue(withRate.out, "TotalCount"), CsvValue(fromRecord.out, "TotalCount"));
}

} // namespace

// The beat times of a --beats file.
std::vector<double> BeatTimes(const std::string& csv)
{
    std::vector<double> times;
    for (const std::string& line : Lines(csv))
        if (!line.empty() && line[0] != 't')
            times.push_back(std::stod(line.substr(0, line.find(','))));
    return times;
}

std::vector<double> Between(const std::vector<double>& times, double from, double to)
{
    std::vector<double> out;
    std::copy_if(times.begin(), times.end(), std::back_inserter(out), [&](double t) { return t >= from && t <= to; });
    return out;
}

std::vector<double> Outside(const std::vector<double>& times, double from, double to)
{
    std::vector<double> out;
    std::copy_if(times.begin(), times.end(), std::back_inserter(out), [&](double t) { return t < from || t > to; });
    return out;
}

// Two minutes of record 100's first signal in a three-signal record whose ECG_1 is the slower one
// (WFDB: ECG_2 has two samples per frame; EDF: ECG_2 has twice ECG_1's samples per data record),
// so the record ticks at twice ECG_1's rate, and the same samples as a record of their own: every
// time shown or taken on ECG_1 is the same in both.
TEST_F(AnalyseCommand, TimesOnASlowerChannelCountItsOwnSamples)
{
    const vx::import::WfdbRecord wfdb = vx::import::ReadRecord(TestData() / "mitdb" / "100.hea");
    const std::size_t frames = 120 * 360;
    const std::vector<int16_t> ecg(wfdb.samples[0].begin(), wfdb.samples[0].begin() + frames);
    const std::vector<int16_t> v5(wfdb.samples[1].begin(), wfdb.samples[1].begin() + frames);
    const auto signal
        = [](const std::string& file, const char* format, const std::vector<int16_t>& samples, const char* title) {
              int16_t sum = 0;
              for (const int16_t v : samples)
                  sum = static_cast<int16_t>(sum + v);
              return file + " " + format + " 200 11 1024 " + std::to_string(samples.front()) + " " + std::to_string(sum)
                  + " 0 " + title + "\n";
          };
    std::vector<int16_t> fast;
    for (const int16_t v : ecg)
        fast.insert(fast.end(), { v, v });
    std::string mixed, alone;
    for (std::size_t i = 0; i < frames; ++i) {
        for (const int16_t v : { ecg[i], fast[2 * i], fast[2 * i + 1], v5[i] })
            mixed.append(reinterpret_cast<const char*>(&v), 2);
        alone.append(reinterpret_cast<const char*>(&ecg[i]), 2);
    }
    fs::create_directories(mDir / "mixed");
    fs::create_directories(mDir / "alone");
    WriteFile(mDir / "mixed" / "r.hea",
        "r 3 360 " + std::to_string(frames) + "\n" + signal("r.dat", "16", ecg, "ECG_1")
            + signal("r.dat", "16x2", fast, "ECG_2") + signal("r.dat", "16", v5, "V5"));
    WriteFile(mDir / "mixed" / "r.dat", mixed);
    WriteFile(
        mDir / "alone" / "r.hea", "r 1 360 " + std::to_string(frames) + "\n" + signal("r.dat", "16", ecg, "ECG_1"));
    WriteFile(mDir / "alone" / "r.dat", alone);

    // The same as EDF files of one-second data records.
    struct EdfSignal {
        const char* label;
        const std::vector<int16_t>& samples;
        std::size_t perRecord;
    };
    const auto edf = [](const std::vector<EdfSignal>& signals) {
        const auto field = [](std::string text, std::size_t width) {
            text.resize(width, ' ');
            return text;
        };
        const std::size_t records = 120, ns = signals.size();
        std::string bytes = field("0", 8) + field("X X X X", 80) + field("Startdate X X X X", 80) + "01.01.00"
            + "00.00.00" + field(std::to_string(256 * (ns + 1)), 8) + field("", 44) + field(std::to_string(records), 8)
            + field("1", 8) + field(std::to_string(ns), 4);
        const auto each = [&](const std::function<std::string(const EdfSignal&)>& text) {
            for (const EdfSignal& e : signals)
                bytes += text(e);
        };
        each([&](const EdfSignal& e) { return field(e.label, 16); });
        each([&](const EdfSignal&) { return field("", 80); });
        each([&](const EdfSignal&) { return field("mV", 8); });
        each([&](const EdfSignal&) { return field("-10.24", 8); });
        each([&](const EdfSignal&) { return field("10.235", 8); });
        each([&](const EdfSignal&) { return field("-2048", 8); });
        each([&](const EdfSignal&) { return field("2047", 8); });
        each([&](const EdfSignal&) { return field("", 80); });
        each([&](const EdfSignal& e) { return field(std::to_string(e.perRecord), 8); });
        each([&](const EdfSignal&) { return field("", 32); });
        for (std::size_t r = 0; r < records; ++r)
            for (const EdfSignal& e : signals)
                bytes.append(reinterpret_cast<const char*>(e.samples.data() + r * e.perRecord), 2 * e.perRecord);
        return bytes;
    };
    fs::create_directories(mDir / "mixed-edf");
    fs::create_directories(mDir / "alone-edf");
    WriteFile(mDir / "mixed-edf" / "r.edf", edf({ { "ECG_1", ecg, 360 }, { "ECG_2", fast, 720 }, { "V5", v5, 360 } }));
    WriteFile(mDir / "alone-edf" / "r.edf", edf({ { "ECG_1", ecg, 360 } }));

    const std::string cases[] = {
        "",
        " --from 30.5 --to 90",
        " --remove-beats 40:50.25 --add-beat 20.4 --add-beat 110.9",
        " --online",
    };
    for (const std::string format : { "", "-edf" })
        for (const std::string& options : cases) {
            SCOPED_TRACE(format + options);
            std::string beats[2], rr[2], values[2], reports[2];
            for (const int i : { 0, 1 }) {
                const fs::path folder = mDir / ((i == 0 ? "mixed" : "alone") + format);
                const Run run = Varnex("analyse " + Quote((folder / (format.empty() ? "r.hea" : "r.edf")).string())
                    + " --channel ECG_1 --csv" + options + " --beats " + Quote((folder / "b.csv").string()) + " --rr "
                    + Quote((folder / "rr.txt").string())
                    + (options == " --online" ? "" : " --report " + Quote((folder / "report.html").string())));
                ASSERT_EQ(run.status, 0) << run.err;
                values[i] = run.out;
                beats[i] = ReadFile(folder / "b.csv");
                rr[i] = ReadFile(folder / "rr.txt");
                reports[i] = ReadFile(folder / "report.html");
                fs::remove(folder / "report.html");
            }
            // The beats run to the end of the analysed range.
            ASSERT_GT(BeatTimes(beats[1]).size(), 50u);
            EXPECT_GT(BeatTimes(beats[1]).back(), options.find("--to 90") == std::string::npos ? 118.0 : 88.0);
            EXPECT_EQ(beats[0], beats[1]);
            EXPECT_EQ(rr[0], rr[1]);
            EXPECT_EQ(values[0], values[1]);
            EXPECT_EQ(reports[0], reports[1]);
        }
    // Played online, the record grows by ticks and each channel by its own samples of them: the
    // fast ECG_2 gives what the batch analysis gives, to its end.
    for (const std::string record : { "mixed/r.hea", "mixed-edf/r.edf" }) {
        SCOPED_TRACE(record);
        const std::string analyse = "analyse " + Quote((mDir / record).string()) + " --channel ECG_2 --csv";
        const Run batch = Varnex(analyse), online = Varnex(analyse + " --online");
        ASSERT_EQ(batch.status, 0) << batch.err;
        ASSERT_EQ(online.status, 0) << online.err;
        EXPECT_EQ(CsvValue(online.out, "AnalysisEnd"), "120");
        EXPECT_EQ(online.out, batch.out);
    }
}

TEST_F(AnalyseCommand, CorrectionsSavedInTheSessionAreFoundByTheNextRun)
{
    const fs::path record = CopyRecord(mDir / "rec");
    const fs::path session = mDir / "rec" / "100.hea.varnex-session";
    const std::string r = Quote(record.string());

    const Run plain = Varnex("analyse " + r + " --beats " + Quote((mDir / "b0.csv").string()));
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_FALSE(fs::exists(session)) << "only --save-session writes a session";
    const std::vector<double> detected = BeatTimes(ReadFile(mDir / "b0.csv"));
    ASSERT_GE(Between(detected, 100.0, 105.0).size(), 5u);
    ASSERT_TRUE(Between(detected, 106.0, 106.2).empty());

    const Run edited = Varnex("analyse " + r + " --remove-beats 100:105 --add-beat 106.1 --save-session --beats "
        + Quote((mDir / "b1.csv").string()));
    ASSERT_EQ(edited.status, 0) << edited.err;
    EXPECT_EQ(edited.err.find("using the session file"), std::string::npos) << edited.err;
    ASSERT_TRUE(fs::exists(session));
    const std::vector<double> corrected = BeatTimes(ReadFile(mDir / "b1.csv"));
    EXPECT_TRUE(Between(corrected, 100.0, 105.0).empty());
    const std::vector<double> added = Between(corrected, 106.0, 106.2);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_NEAR(added[0], 106.1, 1.0 / 360);
    EXPECT_EQ(Outside(corrected, 100.0, 106.2), Outside(detected, 100.0, 106.2));
    EXPECT_NE(edited.out, plain.out) << "the parameters follow the corrected beats";
    // Nothing is left beside the session file.
    EXPECT_EQ(
        Names(mDir / "rec"), (std::vector<std::string> { "100.atr", "100.dat", "100.hea", "100.hea.varnex-session" }));

    // A new process reads the session back and analyses the corrected beats again.
    const Run again = Varnex("analyse " + r + " --beats " + Quote((mDir / "b2.csv").string()));
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.err.find("varnex: using the session file " + session.string() + "\n"), std::string::npos)
        << again.err;
    EXPECT_EQ(ReadFile(mDir / "b2.csv"), ReadFile(mDir / "b1.csv"));
    EXPECT_EQ(again.out, edited.out);

    // Corrections add up over sessions: a further removal keeps the first ones.
    const Run more = Varnex(
        "analyse " + r + " --remove-beats 200:203 --save-session --beats " + Quote((mDir / "b3.csv").string()));
    ASSERT_EQ(more.status, 0) << more.err;
    const std::vector<double> both = BeatTimes(ReadFile(mDir / "b3.csv"));
    EXPECT_TRUE(Between(both, 100.0, 105.0).empty());
    EXPECT_TRUE(Between(both, 200.0, 203.0).empty());
    EXPECT_EQ(Between(both, 106.0, 106.2).size(), 1u);

    // A setting that detects the beats again drops the kept corrections, and the run says so in
    // one line naming how many go.
    const Run redetected = Varnex("analyse " + r + " --set RRMin=0.7 --beats " + Quote((mDir / "b4.csv").string()));
    ASSERT_EQ(redetected.status, 0) << redetected.err;
    const std::vector<std::string> lines = Lines(redetected.err);
    const auto said = std::find_if(lines.begin(), lines.end(),
        [](const std::string& l) { return l.find("detect the beats again") != std::string::npos; });
    ASSERT_NE(said, lines.end()) << redetected.err;
    EXPECT_TRUE(std::regex_search(*said, std::regex("^varnex: .*: [0-9]+ beat edits .* are discarded\\.$"))) << *said;
    EXPECT_FALSE(Between(BeatTimes(ReadFile(mDir / "b4.csv")), 100.0, 105.0).empty()) << "the detected beats are back";
}

// A session saved on the second channel is analysed on that channel by a run that names none, as
// the window opens it; --channel still chooses, and a range follows the session's channel.
TEST_F(AnalyseCommand, ARunNamingNoChannelAnalysesTheSessionsChannel)
{
    const fs::path record = CopyRecord(mDir / "rec");
    const std::string r = Quote(record.string());
    const auto beats = [&](const std::string& name) { return " --beats " + Quote((mDir / name).string()); };

    const Run first = Varnex("analyse " + r + " --csv");
    const Run second
        = Varnex("analyse " + r + " --channel 2 --remove-beats 10:20 --csv --save-session" + beats("b2.csv"));
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_EQ(second.status, 0) << second.err;
    ASSERT_NE(first.out, second.out) << "the two channels give two analyses";

    const Run plain = Varnex("analyse " + r + " --csv" + beats("b.csv"));
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out, second.out);
    EXPECT_EQ(ReadFile(mDir / "b.csv"), ReadFile(mDir / "b2.csv"));
    EXPECT_EQ(plain.err.find("detect the beats again"), std::string::npos) << plain.err;

    const Run named = Varnex("analyse " + r + " --channel 1 --csv");
    ASSERT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(named.out, first.out);

    const Run range = Varnex("analyse " + r + " --from 100 --to 900 --csv");
    const Run rangeNamed = Varnex("analyse " + r + " --channel 2 --from 100 --to 900 --csv");
    ASSERT_EQ(range.status, 0) << range.err;
    ASSERT_EQ(rangeNamed.status, 0) << rangeNamed.err;
    EXPECT_EQ(range.out, rangeNamed.out);
}

// The run answers the document's question before the user's beat edits go with OK, and says what
// went in its first line, told as done: "is" for one edit, "are" for more.
TEST(DiscardedEditsNotice, TellsTheQuestionAsDoneInTheNumberOfItsEdits)
{
    const auto question = [](const std::wstring& count) {
        return L"The changed settings detect the beats again: " + count
            + L" made by hand (beats added or removed) will be discarded.\r\n"
              L"Choose OK to continue, or Cancel to keep the edits and the settings as they were.";
    };
    const std::string start = "The changed settings detect the beats again: ";
    const std::pair<std::wstring, std::string> cases[] = {
        { L"1 beat edit", "1 beat edit made by hand (beats added or removed) is discarded." },
        { L"2 beat edits", "2 beat edits made by hand (beats added or removed) are discarded." },
        { L"11 beat edits", "11 beat edits made by hand (beats added or removed) are discarded." },
        { L"10 beat edits", "10 beat edits made by hand (beats added or removed) are discarded." },
    };
    for (const auto& [count, said] : cases)
        EXPECT_EQ(varnex::DiscardedEditsNotice(question(count)), start + said);
}

TEST_F(AnalyseCommand, TwoSavesAtOnceNeverLoseAnEdit)
{
    const fs::path record = CopyRecord(mDir / "rec");
    const fs::path session = mDir / "rec" / "100.hea.varnex-session";
    const std::string r = Quote(record.string());
    const auto start = [&](const std::string& edit, const std::string& name) {
        const std::string command = "timeout 60 " + std::string(VARNEX_PATH) + " analyse " + r + " " + edit
            + " --save-session --quiet >/dev/null 2>" + Quote((mDir / (name + ".err")).string());
        return std::async(std::launch::async, [command] {
            const int status = std::system(command.c_str());
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        });
    };
    // Each round starts from the session of the round before; either run may come first, or they
    // may overlap: whatever the order, a run that exits 0 has its edit in the session.
    const char* edits[][2] = { { "--add-beat 15.5", "--remove-beats 100:110" },
        { "--add-beat 215.5", "--remove-beats 300:310" }, { "--add-beat 415.5", "--remove-beats 500:510" } };
    std::vector<std::pair<double, double>> removed;
    std::vector<double> added;
    int refused = 0;
    for (const auto& round : edits) {
        auto first = start(round[0], "a");
        auto second = start(round[1], "b");
        const int a = first.get(), b = second.get();
        for (const auto& [status, name] : { std::pair { a, "a" }, std::pair { b, "b" } }) {
            const std::string err = ReadFile(mDir / (std::string(name) + ".err"));
            if (status == 0)
                continue;
            ++refused;
            EXPECT_EQ(status, 1) << err;
            // One line, after the one that says which session the run started from.
            const std::vector<std::string> lines = Lines(err);
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.find("using the session") == std::string::npos; }),
                1)
                << err;
            EXPECT_NE(lines.back().find("changed since this run read it"), std::string::npos) << err;
            EXPECT_NE(lines.back().find("run again"), std::string::npos) << err;
        }
        if (a == 0)
            added.push_back(std::stod(std::string(round[0]).substr(std::strlen("--add-beat "))));
        if (b == 0) {
            const std::string range = std::string(round[1]).substr(std::strlen("--remove-beats "));
            removed.emplace_back(std::stod(range), std::stod(range.substr(range.find(':') + 1)));
        }
        EXPECT_TRUE(a == 0 || b == 0) << "one of two saves at once always gets through";
        // Nothing is left beside the session.
        EXPECT_EQ(Names(mDir / "rec"),
            (std::vector<std::string> { "100.atr", "100.dat", "100.hea", "100.hea.varnex-session" }));
    }
    const Run now = Varnex("analyse " + r + " --beats " + Quote((mDir / "b.csv").string()));
    ASSERT_EQ(now.status, 0) << now.err;
    const std::vector<double> beats = BeatTimes(ReadFile(mDir / "b.csv"));
    for (const double at : added)
        EXPECT_EQ(Between(beats, at - 0.01, at + 0.01).size(), 1u) << "the beat added at " << at << " was lost";
    for (const auto& [from, to] : removed)
        EXPECT_TRUE(Between(beats, from, to).empty()) << "the removal of " << from << ":" << to << " was lost";
    RecordProperty("refused", refused);
}

TEST_F(AnalyseCommand, ADamagedSessionIsReportedLeftAloneAndTheRecordOpensWithDefaults)
{
    const fs::path record = CopyRecord(mDir / "rec");
    const fs::path session = mDir / "rec" / "100.hea.varnex-session";
    const std::string r = Quote(record.string());
    const Run plain = Varnex("analyse " + r + " --beats " + Quote((mDir / "plain.csv").string()));
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(Varnex("analyse " + r + " --remove-beats 10:20 --save-session").status, 0);
    const std::string good = ReadFile(session);

    struct Damage {
        const char* name;
        std::string bytes;
    };
    std::string flipped = good;
    flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x10);
    for (const Damage& d :
        { Damage { "a flipped bit", flipped }, Damage { "cut short", good.substr(0, good.size() / 2) },
            Damage { "empty", "" }, Damage { "another file", "time_s,rr_s,class\n" } }) {
        WriteFile(session, d.bytes);
        const Run run = Varnex("analyse " + r + " --beats " + Quote((mDir / "b.csv").string()));
        EXPECT_EQ(run.status, 0) << d.name << "\n" << run.err;
        std::vector<std::string> sessionLines;
        for (const std::string& line : Lines(run.err))
            if (line.find("session") != std::string::npos)
                sessionLines.push_back(line);
        ASSERT_EQ(sessionLines.size(), 1u) << d.name << "\n" << run.err;
        EXPECT_NE(sessionLines[0].find("cannot be read"), std::string::npos) << sessionLines[0];
        EXPECT_EQ(ReadFile(mDir / "b.csv"), ReadFile(mDir / "plain.csv")) << d.name;
        EXPECT_EQ(ReadFile(session), d.bytes) << d.name << ": the damaged file is left as it is";

        // Saving over it would lose what may still be recovered from it: refused in one line.
        const Run save = Varnex("analyse " + r + " --add-beat 30 --save-session");
        EXPECT_EQ(save.status, 1) << d.name;
        EXPECT_EQ(Lines(save.err).size(), 1u) << save.err;
        EXPECT_NE(save.err.find("move it away"), std::string::npos) << save.err;
        EXPECT_EQ(ReadFile(session), d.bytes) << d.name;
    }
}

// A session that was read but cannot be applied to the recording is kept like an unreadable one:
// the recording opens with the defaults, the file is left as it is, and a save over it is refused
// in one line that says how to proceed, so the corrections in it come back with the recording they
// were made on. A file far larger than any session of the recording is refused before it is read.
TEST_F(AnalyseCommand, ASessionThatCannotBeUsedIsKeptAndNeverReplaced)
{
    // One minute of record 100 with both signals as text, and the same with the second one lost.
    const vx::import::WfdbRecord wfdb = vx::import::ReadRecord(TestData() / "mitdb" / "100.hea");
    std::string both = "time,MLII,V5\n", first = "time,MLII\n";
    char line[96];
    for (int64_t i = 0; i < 60 * 360; ++i) {
        const auto at = static_cast<std::size_t>(i);
        std::snprintf(
            line, sizeof line, "%.6f,%.3f", static_cast<double>(i) / 360.0, wfdb.ToPhysical(0, wfdb.samples[0][at]));
        first += std::string(line) + "\n";
        std::snprintf(line + std::strlen(line), sizeof line - std::strlen(line), ",%.3f\n",
            wfdb.ToPhysical(1, wfdb.samples[1][at]));
        both += line;
    }
    const fs::path csv = mDir / "r.csv", session = mDir / "r.csv.varnex-session";
    const std::string r = Quote(csv.string()), beats = Quote((mDir / "b.csv").string());
    WriteFile(csv, both);
    const Run saved = Varnex("analyse " + r + " --channel 2 --remove-beats 10:20 --save-session --beats " + beats);
    ASSERT_EQ(saved.status, 0) << saved.err;
    const std::string corrected = ReadFile(mDir / "b.csv");
    ASSERT_TRUE(Between(BeatTimes(corrected), 10.0, 20.0).empty());
    const std::string good = ReadFile(session);

    // The same session with one more channel: a sum of 20,000 ones, which once crashed the run.
    vx::host::SessionContent content = vx::host::DecodeSession({ good.begin(), good.end() });
    std::wstring sum = L"1";
    for (int i = 1; i < 20000; ++i)
        sum += L"+1";
    content.channels.push_back({ L"Sum", sum });
    const std::vector<std::uint8_t> withSum = vx::host::EncodeSession(content);
    // A channel named with a terminal escape, whose formula does not parse: named escaped.
    content.channels.back() = { L"\x1B[2J", L"1+" };
    const std::vector<std::uint8_t> withEscape = vx::host::EncodeSession(content);
    // The same session with an analysis object of another class, and with one whose stream the
    // object refuses (a version newer than it reads).
    const auto edited = [&](auto change) {
        vx::host::SessionContent c = vx::host::DecodeSession({ good.begin(), good.end() });
        change(c);
        const std::vector<std::uint8_t> bytes = vx::host::EncodeSession(c);
        return std::string(bytes.begin(), bytes.end());
    };
    const std::string otherClass = edited([](vx::host::SessionContent& c) { c.objects.at(1).classId.Data1 ^= 1; });
    const std::string newer = edited([](vx::host::SessionContent& c) {
        c.objects.at(1).bytes = { 0xFF, 0xFF, 0xFF, 0x7F };
    });
    // An analysis object whose stream is cut short behind a checksum that matches: the document
    // still answers success, with only a diagnostic line.
    const std::string cutShort = edited([](vx::host::SessionContent& c) {
        std::vector<std::uint8_t>& bytes = c.objects.at(1).bytes;
        bytes.resize(bytes.size() / 2);
    });
    // The recording a second shorter, and one of the same length whose first sample differs.
    const std::string shorter = both.substr(0, both.rfind('\n', both.size() - 2) + 1);
    std::string otherSamples = both;
    const std::size_t firstValue = otherSamples.find(',', otherSamples.find('\n')) + 1;
    otherSamples.replace(firstValue, otherSamples.find(',', firstValue) - firstValue, "1.5");

    const struct {
        const char* name;
        std::string recording;
        std::string session; // empty: the good session made as large as `size`
        std::uintmax_t size;
        const char* says;
    } cases[] = {
        { "the recording lost the signal the session analyses", first, good, 0, "its channel HRV_vLPF cannot be made" },
        { "a channel whose formula is a sum of 20,000 terms", both, { withSum.begin(), withSum.end() }, 0,
            "its channel Sum cannot be made" },
        { "a channel named with a terminal escape", both, { withEscape.begin(), withEscape.end() }, 0,
            "its channel \\x1B[2J cannot be made" },
        { "a file far larger than a session of the recording can be", both, "", std::uintmax_t(1) << 32,
            "more than a session of this recording can" },
        { "the recording has changed length", shorter, good, 0,
            "it was saved with a recording of 21600 samples, this one has 21599" },
        { "the session was copied from another recording", otherSamples, good, 0,
            "it was saved with another recording" },
        { "an analysis object of another class", both, otherClass, 0, "is not of the kind the document keeps" },
        { "an analysis object that does not load", both, newer, 0, "its analysis object 1 cannot be read" },
        { "an analysis object cut short", both, cutShort, 0, "the analysis could not read all of it" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(csv, c.recording);
        // The beats of the recording without a session: what a kept session leaves too.
        fs::remove(session);
        ASSERT_EQ(Varnex("analyse " + r + " --beats " + beats).status, 0);
        const std::string defaults = ReadFile(mDir / "b.csv");
        WriteFile(session, c.session.empty() ? good : c.session);
        if (c.size)
            fs::resize_file(session, c.size); // sparse: nothing of it is on the disk
        const std::string& start = c.session.empty() ? good : c.session;
        const auto kept = [&] {
            std::ifstream in(session, std::ios::binary);
            std::string head(start.size(), '\0');
            in.read(head.data(), static_cast<std::streamsize>(head.size()));
            return fs::file_size(session) == (c.size ? c.size : start.size()) && head == start;
        };
        const Run run = Varnex("analyse " + r + " --beats " + beats);
        EXPECT_EQ(run.status, 0) << run.err;
        std::vector<std::string> sessionLines;
        for (const std::string& l : Lines(run.err))
            if (l.find("session") != std::string::npos)
                sessionLines.push_back(l);
        ASSERT_EQ(sessionLines.size(), 1u) << run.err;
        EXPECT_EQ(sessionLines[0].find("using the session file"), std::string::npos) << sessionLines[0];
        EXPECT_NE(sessionLines[0].find(c.says), std::string::npos) << sessionLines[0];
        EXPECT_NE(sessionLines[0].find("left as it is"), std::string::npos) << sessionLines[0];
        EXPECT_EQ(run.err.find('\x1B'), std::string::npos);
        EXPECT_EQ(ReadFile(mDir / "b.csv"), defaults);
        EXPECT_TRUE(kept());

        const Run save = Varnex("analyse " + r + " --add-beat 30 --save-session");
        EXPECT_EQ(save.status, 1);
        EXPECT_EQ(Lines(save.err).size(), 1u) << save.err;
        EXPECT_NE(save.err.find("will not replace the session file"), std::string::npos) << save.err;
        EXPECT_NE(save.err.find(c.says), std::string::npos) << save.err;
        EXPECT_NE(save.err.find("move"), std::string::npos) << save.err;
        EXPECT_TRUE(kept());
    }
    // The document's diagnostic line about the stream cut short went to the log file, not to the
    // user's screen; --verbose puts it there.
    WriteFile(csv, both);
    WriteFile(session, cutShort);
    const Run quiet = Varnex("analyse " + r);
    EXPECT_EQ(quiet.err.find("KELBOOTLOG"), std::string::npos) << quiet.err;
    EXPECT_NE(ReadFile(mCache / "varnex" / "varnex.log").find("KELBOOTLOG: "), std::string::npos);
    const Run verbose = Varnex("analyse " + r + " --verbose");
    EXPECT_NE(verbose.err.find("KELBOOTLOG: "), std::string::npos) << verbose.err;
    // With the signal back, the session's corrections are there again.
    WriteFile(csv, both);
    WriteFile(session, good);
    const Run again = Varnex("analyse " + r + " --channel 2 --beats " + beats);
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.err.find("using the session file"), std::string::npos) << again.err;
    EXPECT_EQ(ReadFile(mDir / "b.csv"), corrected);
}

// Settings go through the settings dialog's fields: what the dialog would not take is one clear
// line, nothing is analysed; a detector value goes through the Custom preset's detector settings.
// The session file is the one file the program names itself, beside the recording: a link
// planted there would send the save elsewhere (a dangling one makes a file outside the
// recording's folder). The save is refused in one line before the work; the link and what it
// names stay as they were, and nothing is made anywhere.
TEST_F(AnalyseCommand, ASessionIsNeverSavedThroughALink)
{
    const fs::path record = CopyRecord(mDir / "rec");
    const std::string r = Quote(record.string());
    const fs::path session = mDir / "rec" / "100.hea.varnex-session";
    fs::create_directories(mDir / "elsewhere");
    // A session saved by an earlier run, moved out of the recording's folder.
    ASSERT_EQ(Varnex("analyse " + r + " --to 60 --remove-beats 10:20 --save-session").status, 0);
    fs::rename(session, mDir / "elsewhere" / "kept");
    const std::string kept = ReadFile(mDir / "elsewhere" / "kept");

    const struct {
        const char* name;
        fs::path target;
    } links[] = {
        { "a link to a file still to be made", mDir / "elsewhere" / "planted" },
        { "a link to another session file", mDir / "elsewhere" / "kept" },
    };
    for (const auto& l : links) {
        SCOPED_TRACE(l.name);
        fs::create_symlink(l.target, session);
        const Run run = Varnex(
            "analyse " + r + " --to 60 --add-beat 30 --save-session --beats " + Quote((mDir / "b.csv").string()));
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(Lines(run.err),
            std::vector<std::string> { "varnex: will not write " + session.string()
                + ": it is a symbolic link, and this file is never written through one; remove the link to write it" });
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(fs::is_symlink(session));
        EXPECT_EQ(fs::read_symlink(session), l.target);
        EXPECT_EQ(Names(mDir / "elsewhere"), std::vector<std::string> { "kept" });
        EXPECT_EQ(ReadFile(mDir / "elsewhere" / "kept"), kept);
        EXPECT_EQ(Names(mDir / "rec"),
            (std::vector<std::string> { "100.atr", "100.dat", "100.hea", "100.hea.varnex-session" }));
        EXPECT_FALSE(fs::exists(mDir / "b.csv")) << "refused before the work";
        fs::remove(session);
    }
    // Without the link the session is saved beside the recording, as a file of its own.
    const Run saved = Varnex("analyse " + r + " --to 60 --add-beat 30 --save-session");
    ASSERT_EQ(saved.status, 0) << saved.err;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(session)));
}

TEST_F(AnalyseCommand, SettingsTheDialogWouldNotTakeAreRefusedInOneLine)
{
    const struct {
        const char* set;
        const char* message;
    } refused[] = {
        { "--set MaxFrequency=0.3", "varnex: HFHigh must be from 0.15 to 0.3 here, not 0.45" },
        { "--set HFHigh=12", "varnex: HFHigh must be from 0 to 10 Hz, not 12" },
        { "--set SDARRAveraging=0", "varnex: SDARRAveraging must be from 1 to 3600 s, not 0" },
        { "--set Unknown=1", "varnex: unknown setting: Unknown" },
        // A pair given the wrong way round, as a stored session's would be refused.
        { "--set RRMin=1.3 --set RRMax=1.2", "varnex: RRMin must not be above RRMax (1.3 and 1.2)" },
        { "--set ComplexityMax=0.9", "varnex: ComplexityMin must not be above ComplexityMax (1 and 0.9)" },
    };
    for (const auto& c : refused) {
        const Run run = Varnex("analyse " + Record100() + " --to 60 --csv " + c.set);
        EXPECT_NE(run.status, 0) << c.set;
        EXPECT_EQ(run.out, "") << c.set;
        EXPECT_EQ(Lines(run.err), std::vector<std::string> { c.message }) << c.set;
    }
    const Run preset = Varnex("analyse " + Record100() + " --to 60 --csv");
    const Run longer
        = Varnex("analyse " + Record100() + " --to 60 --csv --set MaxFrequency=0.3 --set HFHigh=0.3 --set MinPeriod=1");
    ASSERT_EQ(longer.status, 0) << longer.err;
    ASSERT_EQ(preset.status, 0) << preset.err;
    EXPECT_NE(CsvValue(longer.out, "MeanRR"), CsvValue(preset.out, "MeanRR"));
}

// Record 100's first minute in every layout the WFDB library writes: each gives the beats of its
// twin in format 16 (the same samples), byte for byte.
TEST_F(AnalyseCommand, EveryWfdbLayoutGivesTheBeatsOfItsTwin)
{
    const fs::path dir = TestData() / "wfdb-layouts";
    const auto beats = [&](const std::string& record, const std::string& more = "") {
        const fs::path file = mDir / (record + ".csv");
        const Run run = Varnex("analyse " + Quote((dir / (record + ".hea")).string())
            + " --set ExcludeEctopics=0 --csv --beats " + Quote(file.string()) + more);
        EXPECT_EQ(run.status, 0) << record << ": " << run.err;
        return ReadFile(file);
    };
    std::vector<std::pair<std::string, std::string>> pairs
        = { { "ms", "g212" }, { "skew", "g16" }, { "off", "g16" }, { "spf", "g212" } };
    for (const char* format : { "8", "16", "24", "32", "61", "80", "160", "212", "310", "311", "508", "516", "524" })
        pairs.emplace_back(std::string("f") + format, std::string("g") + format);
    for (const auto& [record, twin] : pairs) {
        SCOPED_TRACE(record);
        // The two-samples-per-frame record ends one frame short of its twin.
        const std::string range = record == "spf" ? " --to 59.99" : "";
        const std::string a = beats(record, range), b = beats(twin, range);
        EXPECT_GT(Lines(a).size(), 60u);
        EXPECT_EQ(a, b);
    }
}

// A record whose signals lie in two files, one of them missing: the signals of the file that is
// there are analysed, a signal of the missing file is refused in one line naming it.
TEST_F(AnalyseCommand, ASignalFileThatIsMissingLeavesTheOthersReadable)
{
    const fs::path dir = TestData() / "wfdb-layouts";
    fs::copy_file(dir / "f16.dat", mDir / "a.dat");
    WriteFile(mDir / "r.hea",
        "r 3 360 21600\r\na.dat 16 200 16 0 -29 0 0 MLII\r\na.dat 16 200 16 0 -13 0 0 V5\r\n"
        "b.dat 16 200 16 0 0 0 0 chest lead\r\n# b.dat is not there\r\n");
    const Run first = Varnex("analyse " + Quote((mDir / "r.hea").string()) + " --csv");
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_NE(CsvValue(first.out, "MeanRR"), "");
    const Run named = Varnex("analyse " + Quote((mDir / "r.hea").string()) + " --csv --channel V5");
    EXPECT_EQ(named.status, 0) << named.err;
    const Run missing = Varnex("analyse " + Quote((mDir / "r.hea").string()) + " --csv --channel 'chest lead'");
    EXPECT_NE(missing.status, 0);
    // (The writer's checksums of these files leave out their last samples: warnings.)
    std::vector<std::string> reasons;
    for (const std::string& line : Lines(missing.err))
        if (line.rfind("varnex: warning:", 0) != 0)
            reasons.push_back(line);
    ASSERT_EQ(reasons.size(), 1u) << missing.err;
    EXPECT_NE(reasons[0].find("b.dat"), std::string::npos) << missing.err;
    EXPECT_NE(reasons[0].find("cannot be opened"), std::string::npos) << missing.err;
}

// A title is found as the WFDB tools show it (with the header's trailing space) and trimmed; a
// binary file that is no record is said to be no recording format.
TEST_F(AnalyseCommand, TitlesWithTheirTrailingSpaceAndFilesThatAreNoRecording)
{
    fs::copy_file(TestData() / "wfdb-layouts" / "f16.dat", mDir / "a.dat");
    WriteFile(mDir / "r.hea", "r 2 360 21600\na.dat 16 200 16 0 -29 0 0 MLII\na.dat 16 200 16 0 -13 0 0 MCL1 \n");
    const std::string record = Quote((mDir / "r.hea").string());
    const Run second = Varnex("analyse " + record + " --csv --channel 2");
    ASSERT_EQ(second.status, 0) << second.err;
    for (const char* title : { "'MCL1 '", "MCL1" }) {
        const Run named = Varnex("analyse " + record + " --csv --channel " + title);
        EXPECT_EQ(named.status, 0) << title << ": " << named.err;
        EXPECT_EQ(named.out, second.out) << title;
    }
    EXPECT_NE(Varnex("analyse " + record + " --csv --channel MCL").status, 0);

    std::string wav("RIFF\x24\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00", 24);
    wav += std::string(400, '\0');
    WriteFile(mDir / "sound.wav", wav);
    const Run sound = Varnex("analyse " + Quote((mDir / "sound.wav").string()) + " --csv");
    EXPECT_NE(sound.status, 0);
    EXPECT_EQ(Lines(sound.err).size(), 1u) << sound.err;
    EXPECT_NE(sound.err.find("sound.wav: is not a supported recording format"), std::string::npos) << sound.err;
}

TEST_F(AnalyseCommand, ARecordTooSlowForTheLowPassCutoffSaysSoAndNamesTheSetting)
{
    // A minute of record 100 sampled at 55 Hz: the default cut-off of 30 Hz needs more than 60.
    const vx::import::WfdbRecord wfdb = vx::import::ReadRecord(TestData() / "mitdb" / "100.hea");
    std::string text = "time,MLII\n";
    char line[64];
    for (int64_t i = 0; i < 60 * 55; ++i) {
        std::snprintf(line, sizeof line, "%.6f,%.3f\n", static_cast<double>(i) / 55.0,
            wfdb.ToPhysical(0, wfdb.samples[0][static_cast<std::size_t>(i * 360 / 55)]));
        text += line;
    }
    const fs::path csv = mDir / "slow.csv";
    WriteFile(csv, text);
    const Run run = Varnex("analyse " + Quote(csv.string()) + " --beats " + Quote((mDir / "b.csv").string()));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    // One line: the host says why in its own words, and the extension names the setting to change.
    EXPECT_EQ(Lines(run.err),
        std::vector<std::string> {
            "varnex: cannot detect the beats: the low-pass cut-off 30 Hz is not below half the "
            "sample rate (55 Hz, so its Nyquist frequency is 27.5 Hz); --set LowPassCutoff=VALUE "
            "changes it" });
    EXPECT_FALSE(fs::exists(mDir / "b.csv"));
    // A cut-off the rate can carry finds the beats.
    const Run lower
        = Varnex("analyse " + Quote(csv.string()) + " --set LowPassCutoff=20 --set ExcludeEctopics=0 --csv");
    ASSERT_EQ(lower.status, 0) << lower.err;
    EXPECT_GT(std::stoi(CsvValue(lower.out, "TotalCount")), 40);
}

TEST_F(AnalyseCommand, ARecordTooFastForTheDetectorSaysHowMuchSlowerItMustBe)
{
    const fs::path csv = mDir / "fast.csv";
    std::string text;
    for (int i = 0; i < 4000; ++i)
        text += (i % 1000 == 0 ? "1\n" : "0\n");
    WriteFile(csv, text);
    const struct {
        const char* rate;
        const char* says;
    } cases[] = {
        { "1e6", "resample it to a rate at least 8 times lower" },
        { "1e308", "resample it to a far lower rate" },
    };
    for (const auto& c : cases) {
        const Run run = Varnex("analyse " + Quote(csv.string()) + " --rate " + c.rate);
        EXPECT_EQ(run.status, 1) << c.rate;
        ASSERT_EQ(Lines(run.err).size(), 1u) << run.err;
        EXPECT_NE(run.err.find("cannot detect the beats: the recording is sampled too fast for the beat detector"),
            std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("resample:"), std::string::npos) << "no formula internals: " << run.err;
    }
}

// A record of trends, one value a minute: one line names the channel analysed and says it is too
// slow for beats, with no setting to change (none would help).
TEST_F(AnalyseCommand, ARecordOfMinuteTrendsNamesTheChannelTooSlowForBeats)
{
    std::string data;
    int sums[2] = {};
    for (int i = 0; i < 1440; ++i) {
        const int values[2] = { 70 + i % 5, 120 - i % 3 };
        for (int s = 0; s < 2; ++s) {
            sums[s] += values[s];
            data += static_cast<char>(values[s] & 0xFF);
            data += static_cast<char>(values[s] >> 8);
        }
    }
    WriteFile(mDir / "trend.dat", data);
    WriteFile(mDir / "trend.hea",
        "trend 2 0.0166667 1440\ntrend.dat 16 1 16 0 70 " + std::to_string(sums[0]) + " 0 HR\ntrend.dat 16 1 16 0 120 "
            + std::to_string(sums[1]) + " 0 ABPSys\n");
    const struct {
        const char* channel;
        const char* named;
    } cases[] = { { "", "channel 1 (HR)" }, { " --channel ABPSys", "channel 2 (ABPSys)" } };
    for (const auto& c : cases) {
        const Run run = Varnex("analyse " + Quote((mDir / "trend.hea").string()) + c.channel);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_EQ(Lines(run.err),
            std::vector<std::string> { std::string("varnex: cannot detect the beats: ") + c.named
                + " is sampled at 0.0166667 Hz, too slowly to detect beats (a beat detector needs more than 20 "
                  "samples a second)" });
    }
}

// A record sampled once every 100 s: played online, each 10 s block would hold one of its 650,000
// samples. The online run refuses it as the offline run does, with its line and status, before it
// plays any of it (no stage line of the play).
TEST_F(AnalyseCommand, AnOnlineRunRefusesAChannelTooSlowForBeatsBeforePlayingIt)
{
    constexpr int kFrames = 650000;
    std::string data;
    data.reserve(std::size_t(4) * kFrames);
    int sums[2] = {};
    for (int i = 0; i < kFrames; ++i) {
        const int values[2] = { 70 + i % 5, 120 - i % 3 };
        for (int s = 0; s < 2; ++s) {
            sums[s] += values[s];
            data += static_cast<char>(values[s] & 0xFF);
            data += static_cast<char>(values[s] >> 8);
        }
    }
    const auto checksum = [](int sum) { return std::to_string(static_cast<int16_t>(sum & 0xFFFF)); };
    WriteFile(mDir / "s.dat", data);
    WriteFile(mDir / "s.hea",
        "s 2 0.01 " + std::to_string(kFrames) + "\ns.dat 16 1 16 0 70 " + checksum(sums[0])
            + " 0 HR\ns.dat 16 1 16 0 120 " + checksum(sums[1]) + " 0 ABPSys\n");
    const std::string record = Quote((mDir / "s.hea").string());

    const Run offline = Varnex("analyse " + record);
    EXPECT_EQ(offline.status, 1);
    const std::string refusal = "varnex: cannot detect the beats: channel 1 (HR) is sampled at 0.01 Hz, too slowly to "
                                "detect beats (a beat detector needs more than 20 samples a second)";
    EXPECT_EQ(Lines(offline.err), std::vector<std::string> { refusal });

    const Run online = Varnex("analyse " + record + " --online --progress");
    EXPECT_EQ(online.status, 1);
    const std::vector<std::string> lines = Lines(online.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), refusal);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "varnex: preparing online analysis"), lines.end()) << online.err;
    for (const std::string& line : lines)
        EXPECT_EQ(line.find("sampling record"), std::string::npos) << online.err;
}

// A record named as the WFDB tools name it, without ".hea": the one line says which file to name.
TEST_F(AnalyseCommand, ARecordNamedWithoutItsHeaderIsToldToNameTheHeader)
{
    const fs::path header = CopyRecord(mDir / "rec");
    const Run run = Varnex("analyse " + Quote((mDir / "rec" / "100").string()));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(Lines(run.err),
        std::vector<std::string> { "varnex: " + (mDir / "rec" / "100").string()
            + ": no such file; a WFDB record is named by its header: " + header.string() });
    // Nothing beside it by that name: only that it cannot be opened.
    const Run none = Varnex("analyse " + Quote((mDir / "rec" / "101").string()));
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("101: cannot be opened"), std::string::npos) << none.err;
    EXPECT_EQ(none.err.find(".hea"), std::string::npos) << none.err;
}

// A signal title of 200,000 characters: the checksum warning shows its start, "..." and its
// length on a line of its own, and the run goes on.
TEST_F(AnalyseCommand, ALongTitleIsShortenedInMessages)
{
    fs::copy_file(TestData() / "wfdb-layouts" / "f16.dat", mDir / "a.dat");
    WriteFile(mDir / "r.hea",
        "r 2 360 21600\na.dat 16 200 16 0 -29 1 0 " + std::string(200000, 'T') + "\na.dat 16 200 16 0 -13 0 0 V5\n");
    const Run run = Varnex("analyse " + Quote((mDir / "r.hea").string()) + " --csv");
    EXPECT_EQ(run.status, 0) << run.err.substr(0, 2000);
    const std::vector<std::string> lines = Lines(run.err);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0],
        "varnex: warning: " + (mDir / "a.dat").string() + ": checksum mismatch for signal 1 ('" + std::string(40, 'T')
            + "... (200000 characters)'): the samples may be damaged");
}

// The address sanitizer reserves terabytes of address space for its shadow memory at start-up: a
// program built with it cannot start under an address-space limit of a few gigabytes.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitized = true;
#else
constexpr bool kAddressSanitized = false;
#endif
#else
constexpr bool kAddressSanitized = false;
#endif

// An annotation file beside the record that holds more annotations than the record has samples
// is skipped in one warning, under an address-space limit too (never a bare "std::bad_alloc");
// one with an annotation at every sample is kept. The sanitizer build runs without the limit.
TEST_F(AnalyseCommand, AnAnnotationFileTooLargeForItsRecordIsSkippedInOneLine)
{
    const fs::path header = CopyRecord(mDir / "rec");
    const auto annotations = [&](int count, int perSample) {
        std::string bytes;
        for (int i = 0; i < count; ++i) {
            const int word = (1 << 10) | (i > 0 && i % perSample == 0 ? 1 : 0); // "N"
            bytes += static_cast<char>(word & 0xFF);
            bytes += static_cast<char>(word >> 8);
        }
        WriteFile(mDir / "rec" / "100.atr", bytes + std::string(2, '\0'));
    };
    rlimit old {};
    ::getrlimit(RLIMIT_AS, &old);
    rlimit limited = old;
    limited.rlim_cur = std::min<rlim_t>(old.rlim_max, rlim_t(2) << 30);
    annotations(2000000, 4);
    if (!kAddressSanitized)
        ::setrlimit(RLIMIT_AS, &limited);
    const Run run = Varnex("analyse " + Quote(header.string()) + " --to 60 --csv");
    ::setrlimit(RLIMIT_AS, &old);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("bad_alloc"), std::string::npos) << run.err;
    std::vector<std::string> warnings;
    for (const std::string& line : Lines(run.err))
        if (line.rfind("varnex: warning: ", 0) == 0)
            warnings.push_back(line);
    EXPECT_EQ(warnings,
        std::vector<std::string> { "varnex: warning: " + (mDir / "rec" / "100.atr").string()
            + ": 2000000 annotations, more than the record's 650000 samples; the record is read without these "
              "annotations" });
    annotations(650000, 1);
    const Run full = Varnex("analyse " + Quote(header.string()) + " --to 60 --csv");
    EXPECT_EQ(full.status, 0) << full.err;
    EXPECT_EQ(full.err.find("warning"), std::string::npos) << full.err;
}
