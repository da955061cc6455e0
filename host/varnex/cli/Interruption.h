#pragma once
// Ctrl+C (or SIGTERM, SIGHUP) during `varnex analyse`: the signal only notes it, a watcher thread
// acts on it. The request is handed to the run through one atomic flag, which the run reads at
// its checks (before and after each data-pad evaluation, between its stages); the function being
// evaluated is never written to from the watcher's thread (its abort flag is its own thread's). A
// calculation that does not come back within the grace time ends the process there and then,
// unless outputs are being written: a run writes its files only once everything is computed, so
// nothing half-written is left either way.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace varnex {

// One at a time in a process: each of the signals has one handler.
class Interruption {
public:
    // The one line the run ends with, after "varnex: ".
    static constexpr const char* kReason = "interrupted; no output was written";
    static constexpr int kExitStatus = 130;

    // Takes SIGINT, SIGTERM and SIGHUP until destroyed; the grace time is what a calculation has
    // to come back in.
    explicit Interruption(std::chrono::milliseconds grace = std::chrono::milliseconds(800));
    ~Interruption();
    Interruption(const Interruption&) = delete;
    Interruption& operator=(const Interruption&) = delete;

    bool Requested() const;
    // Throws std::runtime_error(kReason) once Ctrl+C was pressed.
    void Check() const;

    // From here on outputs are written: the run is no longer ended from outside, only at its
    // checks.
    void Writing();
    // The run is ending by itself: it is no longer ended from outside (a run being ended from
    // outside right now ends there).
    void Finish();

private:
    void Watch();

    std::chrono::milliseconds mGrace;
    mutable std::mutex mLock;
    std::condition_variable mChanged;
    bool mWriting = false;
    bool mDone = false;
    std::thread mWatcher;
};

} // namespace varnex
