// Times the whole `varnex analyse` of long two-channel records at 360 Hz: MIT-BIH record 100
// (testdata/mitdb) joined 48 times (24 hours, 31.2 million samples per channel) and 336 times
// (7 days, 218.4 million), written to a temporary folder. Each run is a child process; its wall
// time, CPU time (user + system) and peak resident memory come from wait4. Offline analysis and
// online play (--online) are both timed, and the 7-day wall time is set against the 24-hour one
// of the same run (the time should grow with the record, not faster).
//
// Beside them, a record that ends in a long stretch without beats (the electrodes off, common at
// the end of a Holter record): record 100 followed by 15 hours of flat signal, timed against 100
// joined 30 times (the same length of ECG). The flat record should take no more than twice as long.
//
// With a display (DISPLAY set; xvfb-run -a will do), each record is also opened in the desktop
// window (`varnex open`): the chart alone, then the chart with the HRV analysis and a selection
// dragged over it. Then a window left open is asked, through its request channel, to analyse at
// 10:1 and at 500k:1 (the wait until "Ready."), and to show and repaint the chart at each ratio of
// the zoom menu: a repaint should take no more than 0.2 s at any zoom, the first drawing at a new
// zoom included (timed first at 10k:1 and 500k:1 right after the record opened).
//
// usage: analyse_24h [--varnex PATH] [--runs N] [--copies N]... [--flat-tail N]... [--keep DIR]
//                    [-- EXTRA ARGS...]
//   The default varnex is the one built with this tool; runs default to 3 (the best and the
//   median are printed); each --copies gives a record to time instead of those above, each
//   --flat-tail N record 100 followed by flat signal to the length of N copies. Extra arguments
//   go to every `varnex analyse`.
//
// The 24-hour targets: wall <= 0.5 s, CPU <= 1.5 s, peak <= 121.3 MB offline and 124.8 MB online
// (the peaks when the analysed channel was held whole: its 62.4 MB of raw samples and 59-62 MB).
// At 7 days: wall <= 8.5 times the 24-hour wall, peak <= 256 MB. The channels are read from the
// file a block at a time, so the peak follows the beats, not the samples; the desktop's chart of
// a longer record needs no more than the first record's chart and the 16 MiB of blocks, and the
// window with the analysis no more than 256 MB over the chart.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ChildRun.h"
#include "JoinedRecord.h"
#include "ListeningWindow.h"

namespace fs = std::filesystem;

namespace {

using bench::BuildRecord;
using bench::ChildRun;
using bench::ReadWholeFile;
using bench::RecordPlan;

// Prints the best and median of the runs; the best wall time.
double Report(const char* what, std::vector<ChildRun> runs, double limitMB)
{
    auto byWall = runs;
    std::sort(byWall.begin(), byWall.end(), [](const ChildRun& a, const ChildRun& b) { return a.wall < b.wall; });
    const ChildRun& best = byWall.front();
    const ChildRun& median = byWall[byWall.size() / 2];
    double peak = 0;
    for (const ChildRun& r : runs)
        peak = std::max(peak, r.peakMB);
    std::printf("%-8s wall best %.3f s, median %.3f s | CPU at best %.3f s, median %.3f s | peak RSS %.1f MB "
                "(limit %.1f MB: %s) | exit %d\n",
        what, best.wall, median.wall, best.cpu, median.cpu, peak, limitMB, peak <= limitMB ? "within" : "OVER",
        best.status);
    return best.wall;
}

// The window a user works in, on `header`: HRV > Analyze chosen at 10:1 and again at 500k:1 (the
// time until its busy state ends, which covers the command and the drawing of what it changed),
// then each ratio of the zoom menu shown (its first drawing) and repainted three times. The worst
// repaint, or a negative number when the window failed.
double WindowFigures(const std::string& varnex, const fs::path& header)
{
    try {
        bench::ListeningWindow w(varnex, { header.string() });
        w.ReadUntil("ready", 600);
        // The record as it opened: the first drawing at a zoom over minutes and at one over the
        // whole record, which no drawing before has read.
        for (const char* zoom : { "10k:1", "500k:1" }) {
            w.Send(std::string("zoom ") + zoom);
            const double first = bench::ListeningWindow::Seconds(w.ReadUntil("zoom took", 600));
            w.ReadUntil("zoomed", 20);
            std::printf("window   first drawing at %s after opening: %.3f s (limit 0.2 s: %s)\n", zoom, first,
                first <= 0.2 ? "within" : "OVER");
        }
        const auto analyse = [&w](const char* zoom) {
            w.Send(std::string("zoom ") + zoom);
            w.ReadUntil("zoomed", 600);
            w.Send("run HRV|Analyse");
            const double took = bench::ListeningWindow::Seconds(w.ReadUntil("ran ", 600));
            w.Send("state");
            const std::string status = w.ReadUntil("status ", 20);
            w.ReadUntil("end", 20);
            std::printf("window   HRV > Analyze at %s: %.3f s until the %s\n", zoom, took, status.c_str());
        };
        analyse("10:1");
        analyse("500k:1");
        w.Send("ratios");
        std::istringstream ratios(w.ReadUntil("ratios", 20).substr(6));
        double worst = 0;
        std::string worstAt;
        std::printf("window   zoom: first drawing, repaint best / worst of 3\n");
        for (std::string ratio; ratios >> ratio;) {
            w.Send("zoom " + ratio);
            const double first = bench::ListeningWindow::Seconds(w.ReadUntil("zoom took", 600));
            w.ReadUntil("zoomed", 20);
            double best = 1e9, slowest = 0;
            for (int i = 0; i < 3; ++i) {
                w.Send("repaint");
                const double t = bench::ListeningWindow::Seconds(w.ReadUntil("repaint took", 600));
                w.ReadUntil("repainted", 20);
                best = std::min(best, t);
                slowest = std::max(slowest, t);
            }
            std::printf("window   %-7s %.3f s, %.3f / %.3f s\n", ratio.c_str(), first, best, slowest);
            if (slowest > worst) {
                worst = slowest;
                worstAt = ratio;
            }
        }
        std::printf("window   worst repaint %.3f s at %s (limit 0.2 s: %s)\n", worst, worstAt.c_str(),
            worst <= 0.2 ? "within" : "OVER");
        return worst;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "analyse_24h: the window on %s: %s\n", header.c_str(), e.what());
        return -1;
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::string varnex = VX_VARNEX_PATH;
    int runs = 3;
    std::vector<RecordPlan> records;
    std::string keep;
    std::vector<std::string> extra;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--varnex" && i + 1 < argc)
            varnex = argv[++i];
        else if (a == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--copies" && i + 1 < argc)
            records.push_back({ std::max(1, std::atoi(argv[++i])) });
        else if (a == "--flat-tail" && i + 1 < argc)
            records.push_back({ std::max(2, std::atoi(argv[++i])), true });
        else if (a == "--keep" && i + 1 < argc)
            keep = argv[++i];
        else if (a == "--") {
            extra.assign(argv + i + 1, argv + argc);
            break;
        } else {
            std::fprintf(stderr,
                "usage: analyse_24h [--varnex PATH] [--runs N] [--copies N]... [--flat-tail N]... [--keep DIR] [-- "
                "EXTRA ARGS...]\n");
            return 2;
        }
    }
    if (records.empty())
        records = { { 48 }, { 336 }, { 30 }, { 30, true } };
    const fs::path folder
        = keep.empty() ? fs::temp_directory_path() / ("vx-analyse-24h-" + std::to_string(::getpid())) : fs::path(keep);
    fs::create_directories(folder);
    std::printf("machine: %u hardware threads, %d available to this process; load average %s",
        std::thread::hardware_concurrency(), bench::CoresAvailable(), ReadWholeFile("/proc/loadavg").c_str());
    std::printf("targets: 24 hours: wall <= 0.5 s, CPU <= 1.5 s, peak RSS <= 121.3 MB (online 124.8 MB); 7 days: wall "
                "<= 8.5 x the "
                "24-hour wall, peak RSS <= 256 MB; a flat tail: wall <= 2 x the same length of ECG\n");
    int failed = 0;
    // The best wall times of each record, offline and online, for the ratios.
    std::vector<std::pair<double, double>> walls;
    // The peak of the desktop window showing the first record's chart.
    double chartPeakMB = 0;
    try {
        for (const RecordPlan& plan : records) {
            const int copies = plan.copies;
            const fs::path header = BuildRecord(folder, plan);
            const long long samples = 650000LL * copies;
            // One 16-bit channel is analysed.
            const double rawMB = static_cast<double>(samples) * 2.0 / 1e6;
            const double hours = static_cast<double>(samples) / 360.0 / 3600.0;
            // 24 h (24.07 h): the peaks of the build that held the analysed channel whole.
            const auto limitMB = [hours](bool online) { return hours < 25.0 ? (online ? 124.8 : 121.3) : 256.0; };
            std::printf("\nrecord: %s, 2 channels x %lld samples at 360 Hz (%.2f h%s); the analysed channel's raw "
                        "samples %.1f MB\n",
                header.c_str(), samples, hours, plan.flat ? ", flat after the first 30 minutes" : "", rawMB);
            std::string offlineOutput;
            std::pair<double, double> best;
            for (bool online : { false, true }) {
                std::vector<std::string> args = { "analyse", header.string(), "--quiet", "--csv" };
                if (online)
                    args.push_back("--online");
                args.insert(args.end(), extra.begin(), extra.end());
                std::vector<ChildRun> results;
                for (int i = 0; i < runs; ++i)
                    results.push_back(bench::RunTimed(varnex, args, folder / "parameters.csv"));
                (online ? best.second : best.first) = Report(online ? "online" : "offline", results, limitMB(online));
                for (const ChildRun& r : results)
                    if (r.status != 0 || r.output != results.front().output)
                        ++failed;
                if (!online) {
                    offlineOutput = results.front().output;
                    if (walls.empty())
                        std::printf("%s", offlineOutput.c_str());
                } else {
                    std::printf("online parameters %s the offline ones\n",
                        results.front().output == offlineOutput ? "equal" : "DIFFER from");
                }
            }
            walls.push_back(best);
            if (const char* display = std::getenv("DISPLAY"); display && *display) {
                std::vector<std::string> chart = { "open", header.string(), "--exit" };
                std::vector<std::string> analysed = chart;
                analysed.insert(analysed.end() - 1, { "--run", "HRV|Analyse", "--drag", "100,700" });
                for (const auto* args : { &chart, &analysed }) {
                    std::vector<ChildRun> results;
                    for (int i = 0; i < runs; ++i)
                        results.push_back(bench::RunTimed(varnex, *args, folder / "window.txt"));
                    const bool alone = args == &chart;
                    double peak = 0;
                    for (const ChildRun& r : results) {
                        peak = std::max(peak, r.peakMB);
                        failed += r.status != 0;
                    }
                    if (alone && !chartPeakMB)
                        chartPeakMB = peak;
                    // The first record's chart and the block cache's 16 MiB.
                    const double limit = chartPeakMB + 16.8;
                    Report(alone ? "chart" : "chart+HRV", results, alone ? limit : 256.0 + chartPeakMB);
                }
                failed += WindowFigures(varnex, header) < 0;
            }
            if (keep.empty())
                fs::remove(folder / (header.stem().string() + ".dat")); // 0.65 GB at 7 days
        }
        for (std::size_t i = 1; i < walls.size(); ++i) {
            if (records[i].flat) {
                // Against the ECG record of the same length, when it was timed.
                for (std::size_t j = 0; j < walls.size(); ++j)
                    if (!records[j].flat && records[j].copies == records[i].copies) {
                        const double offline = walls[i].first / walls[j].first,
                                     online = walls[i].second / walls[j].second;
                        std::printf("\nflat tail against %d copies of ECG: wall offline %.2f times, online %.2f times "
                                    "(limit 2: %s)\n",
                            records[j].copies, offline, online, offline <= 2 && online <= 2 ? "within" : "OVER");
                    }
                continue;
            }
            std::printf("\n%d copies against %d (%.1f times the samples): wall offline %.2f times, online %.2f "
                        "times (limit 8.5 times at 7 days)\n",
                records[i].copies, records[0].copies, static_cast<double>(records[i].copies) / records[0].copies,
                walls[i].first / walls[0].first, walls[i].second / walls[0].second);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "analyse_24h: %s\n", e.what());
        failed = 1;
    }
    if (keep.empty())
        fs::remove_all(folder);
    if (failed)
        std::fprintf(stderr, "analyse_24h: a run failed or its parameters differed from the first run's\n");
    return failed ? 1 : 0;
}
