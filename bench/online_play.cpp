// Times an online play in the desktop window and how long the window's event loop is held up
// while it plays: MIT-BIH record 100 (testdata/mitdb, 30 minutes) at 20 times real time, and a
// 24-hour record (100 joined 48 times, written to a temporary folder) at 1000 times, each without
// plot views and with the six views of the HRV menu open.
//
// Each run opens a `varnex open RECORD --listen` window (bench/ListeningWindow.h), chooses HRV >
// Online Mode, opens the six views when the case has them (then lets the window settle for 3 s),
// and asks for `play SPEED`. From its `playing` answer on, the window is pinged about every 10 ms,
// one ping outstanding at a time, until a `pong 0` says the play has ended:
//   - play time: from `playing` to the first `pong 0`;
//   - stall: a ping's round trip less the period of the timer that reads the requests (50 ms,
//     kListenPeriod in host/varnex/desktop/MainWindow.h), floored at 0. A loop that is never held
//     up answers within one period; whatever comes on top is how long the user's clicks and the
//     drawing would have waited. The longest and the 99th percentile of each run are kept.
//
// usage: online_play [--varnex PATH] [--against PATH] [--runs N] [--speed S] [--day-speed S]
//                    [--no-24h]
//   Needs a display: run it as `xvfb-run -a -s "-screen 0 1600x1000x24" online_play` (the views
//   then open at 1200 x 750). The default varnex is the one built with this tool; --against plays
//   each case with a second varnex too, the two taking turns, so that both see the same load.
//   Runs default to 3 (best and median printed); without and with views take turns in each run,
//   in the other order every second run. --speed is record 100's speed (20), --day-speed the
//   24-hour record's (1000); --no-24h leaves the 24-hour record out (its runs take minutes).
//
// The targets: the longest stall at most 0.2 s, and the play with the six views open at most 1.2
// times as long as without them.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ChildRun.h"
#include "JoinedRecord.h"
#include "ListeningWindow.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The period of the timer that reads the window's requests (kListenPeriod).
constexpr double kListenPeriod = 0.050;
// A ping is sent this long after the one before was sent, or as soon as it is answered if later.
constexpr auto kPingEvery = std::chrono::milliseconds(10);
constexpr double kStallLimit = 0.2;
constexpr double kViewsLimit = 1.2;
// The wait for the views to load their pages and draw before the play starts.
constexpr auto kSettle = std::chrono::seconds(3);

const char* const kViews[]
    = { "HRV|AnalysisPlots|Tachogram", "HRV|AnalysisPlots|Spectrum", "HRV|AnalysisPlots|RRHistogram",
          "HRV|AnalysisPlots|DeltaRRHistogram", "HRV|AnalysisPlots|Poincare", "HRV|ClassifierView" };

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// One play in a window of its own.
struct PlayRun {
    double start = 0; // from `play` to `playing`
    double wall = 0; // from `playing` to the first `pong 0`
    double longest = 0; // the longest stall
    double longestAt = 0; // when its ping was sent, from `playing`
    double p99 = 0; // the 99th percentile of the stalls
    std::size_t pings = 0;
    int run = 0; // which run of the case, to pair the plays without and with views
};

// The window's answer to `request`, which must begin with `expected`: the window writes nothing
// else on its output between a request and its answer.
std::string Ask(bench::ListeningWindow& w, const std::string& request, const std::string& expected, int seconds)
{
    w.Send(request);
    const std::string answer = w.ReadUntil("", seconds);
    if (answer.rfind(expected, 0) != 0)
        throw std::runtime_error("\"" + request + "\" answered \"" + answer + "\"");
    return answer;
}

PlayRun PlayOnce(const std::string& varnex, const fs::path& header, const std::string& speed, bool views)
{
    bench::ListeningWindow w(varnex, { header.string() });
    w.ReadUntil("ready", 600);
    Ask(w, "run HRV|OnlineMode", "ran ", 600);
    if (views) {
        for (const char* view : kViews)
            Ask(w, std::string("run ") + view, "ran ", 600);
        std::this_thread::sleep_for(kSettle);
    }
    PlayRun r;
    const auto asked = Clock::now();
    Ask(w, "play " + speed, "playing", 600);
    const auto playing = Clock::now();
    r.start = Seconds(playing - asked);
    std::vector<double> trips;
    double longestTrip = 0;
    for (;;) {
        const auto sent = Clock::now();
        const std::string pong = Ask(w, "ping", "pong ", 600);
        const auto back = Clock::now();
        trips.push_back(Seconds(back - sent));
        if (trips.back() > longestTrip) {
            longestTrip = trips.back();
            r.longestAt = Seconds(sent - playing);
        }
        if (pong == "pong 0") {
            r.wall = Seconds(back - playing);
            break;
        }
        std::this_thread::sleep_until(sent + kPingEvery);
    }
    w.Send("quit"); // no answer: the window closes
    std::sort(trips.begin(), trips.end());
    const auto stall = [](double trip) { return std::max(0.0, trip - kListenPeriod); };
    r.longest = stall(trips.back());
    r.p99 = stall(trips[static_cast<std::size_t>(std::ceil(0.99 * static_cast<double>(trips.size()))) - 1]);
    r.pings = trips.size();
    return r;
}

// A figure of the runs: best (least), median and worst.
struct Spread {
    double best, median, worst;
};

Spread SpreadOf(const std::vector<PlayRun>& runs, double PlayRun::*figure)
{
    std::vector<double> v;
    for (const PlayRun& r : runs)
        v.push_back(r.*figure);
    std::sort(v.begin(), v.end());
    return { v.front(), v[v.size() / 2], v.back() };
}

struct Case {
    std::string name;
    fs::path header;
    std::string speed;
};

} // namespace

int main(int argc, char** argv)
{
    std::string varnex = VX_VARNEX_PATH, against;
    int runs = 3;
    std::string speed = "20", daySpeed = "1000";
    bool day = true;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--varnex" && i + 1 < argc)
            varnex = argv[++i];
        else if (a == "--against" && i + 1 < argc)
            against = argv[++i];
        else if (a == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--speed" && i + 1 < argc)
            speed = argv[++i];
        else if (a == "--day-speed" && i + 1 < argc)
            daySpeed = argv[++i];
        else if (a == "--no-24h")
            day = false;
        else {
            std::fprintf(stderr,
                "usage: online_play [--varnex PATH] [--against PATH] [--runs N] [--speed S] [--day-speed S] "
                "[--no-24h]\n");
            return 2;
        }
    }
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "online_play: needs a display; run it under xvfb-run -a -s \"-screen 0 1600x1000x24\"\n");
        return 2;
    }
    std::vector<std::string> programs = { varnex };
    if (!against.empty())
        programs.push_back(against);
    const fs::path folder = fs::temp_directory_path() / ("vx-online-play-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    std::printf("machine: %u hardware threads, %d available to this process; load average %s",
        std::thread::hardware_concurrency(), bench::CoresAvailable(), bench::ReadWholeFile("/proc/loadavg").c_str());
    std::printf("targets: longest stall <= %.1f s (a ping's round trip less the %.0f ms listen period); play with "
                "the six views open <= %.1f x the play without\n",
        kStallLimit, kListenPeriod * 1000, kViewsLimit);
    int failed = 0;
    bool met = true;
    try {
        std::vector<Case> cases
            = { { "record 100 (30 min)", fs::path(VX_SOURCE_DIR) / "testdata/mitdb/100.hea", speed } };
        if (day)
            cases.push_back({ "24 hours (100 x 48)", bench::BuildRecord(folder, { 48 }), daySpeed });
        for (const Case& c : cases) {
            std::printf("\n%s: %s at %sx\n", c.name.c_str(), c.header.c_str(), c.speed.c_str());
            // [program][views]
            std::vector<std::vector<std::vector<PlayRun>>> results(
                programs.size(), std::vector<std::vector<PlayRun>>(2));
            for (int i = 0; i < runs; ++i)
                for (std::size_t p = 0; p < programs.size(); ++p)
                    for (int turn = 0; turn < 2; ++turn) {
                        const bool views = (turn == 1) != (i % 2 == 1);
                        try {
                            PlayRun r = PlayOnce(programs[p], c.header, c.speed, views);
                            r.run = i;
                            std::printf(
                                "  run %d%s%s %-14s play %7.3f s, longest stall %.3f s at %.1f s, p99 %.3f s (%zu "
                                "pings; `play` answered in %.3f s)\n",
                                i + 1, programs.size() > 1 ? " " : "", programs.size() > 1 ? programs[p].c_str() : "",
                                views ? "six views:" : "without views:", r.wall, r.longest, r.longestAt, r.p99, r.pings,
                                r.start);
                            std::fflush(stdout);
                            results[p][views].push_back(r);
                        } catch (const std::exception& e) {
                            std::fprintf(stderr, "online_play: %s, %s, %s: %s\n", programs[p].c_str(), c.name.c_str(),
                                views ? "six views" : "without views", e.what());
                            ++failed;
                        }
                    }
            for (std::size_t p = 0; p < programs.size(); ++p) {
                std::printf("  %s\n", programs[p].c_str());
                for (int views = 0; views < 2; ++views) {
                    const std::vector<PlayRun>& rs = results[p][views];
                    if (rs.empty())
                        continue;
                    const Spread wall = SpreadOf(rs, &PlayRun::wall), longest = SpreadOf(rs, &PlayRun::longest),
                                 p99 = SpreadOf(rs, &PlayRun::p99);
                    const bool within = longest.median <= kStallLimit;
                    std::printf("    %-14s play best %.3f s, median %.3f s | longest stall best %.3f s, median %.3f s, "
                                "worst %.3f s (limit %.1f s: %s) | p99 stall best %.3f s, median %.3f s\n",
                        views ? "six views" : "without views", wall.best, wall.median, longest.best, longest.median,
                        longest.worst, kStallLimit, within ? "within" : "OVER", p99.best, p99.median);
                    met = met && (p > 0 || within);
                }
                const std::vector<PlayRun>&without = results[p][0], &with = results[p][1];
                if (without.empty() || with.empty())
                    continue;
                // Against the play without views: the best against the best, and the median of the
                // runs' own ratios (the two plays of a run saw the same load).
                std::vector<double> ratios;
                for (const PlayRun& a : without)
                    for (const PlayRun& b : with)
                        if (a.run == b.run)
                            ratios.push_back(b.wall / a.wall);
                if (ratios.empty())
                    continue;
                std::sort(ratios.begin(), ratios.end());
                const double bestRatio = SpreadOf(with, &PlayRun::wall).best / SpreadOf(without, &PlayRun::wall).best;
                const double medianRatio = ratios[ratios.size() / 2];
                std::printf("    six views against none: play %.3f x (best against best), %.3f x (median of the "
                            "runs' ratios) (limit %.1f x: %s)\n",
                    bestRatio, medianRatio, kViewsLimit, medianRatio <= kViewsLimit ? "within" : "OVER");
                met = met && (p > 0 || medianRatio <= kViewsLimit);
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "online_play: %s\n", e.what());
        ++failed;
    }
    fs::remove_all(folder);
    std::printf("\n%s: targets (median longest stall <= %.1f s, median ratio <= %.1f x) %s; load average now %s",
        varnex.c_str(), kStallLimit, kViewsLimit, met && !failed ? "met" : "NOT met",
        bench::ReadWholeFile("/proc/loadavg").c_str());
    if (failed)
        std::fprintf(stderr, "online_play: %d plays failed\n", failed);
    return failed ? 1 : 0;
}
