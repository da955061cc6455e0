#include "host/varnex/cli/Interruption.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iterator>

namespace varnex {
namespace {

// One interruption at a time: what the signal handler may touch.
std::atomic<bool> gRequested { false };
int gWake[2] = { -1, -1 };
// A killed run's outputs are not yet in place (they are written only at the end), so a request to
// end from a terminal closing or from `kill`/`timeout` is handled as Ctrl+C is.
constexpr int kSignals[] = { SIGINT, SIGTERM, SIGHUP };
struct sigaction gPrevious[std::size(kSignals)] {};

void OnSignal(int)
{
    gRequested.store(true);
    const int saved = errno;
    const char byte = 'i';
    [[maybe_unused]] const ssize_t n = ::write(gWake[1], &byte, 1);
    errno = saved;
}

} // namespace

Interruption::Interruption(std::chrono::milliseconds grace)
    : mGrace(grace)
{
    gRequested.store(false);
    if (::pipe2(gWake, O_CLOEXEC) != 0)
        throw std::runtime_error(std::string("cannot watch for Ctrl+C: ") + std::strerror(errno));
    struct sigaction action { };
    action.sa_handler = OnSignal;
    // The run's own reads and writes go on; only the watcher wakes.
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &action, &gPrevious[i]);
    mWatcher = std::thread([this] { Watch(); });
}

Interruption::~Interruption()
{
    Finish();
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &gPrevious[i], nullptr);
    const char byte = 'q';
    [[maybe_unused]] const ssize_t n = ::write(gWake[1], &byte, 1);
    mWatcher.join();
    ::close(gWake[0]);
    ::close(gWake[1]);
    gWake[0] = gWake[1] = -1;
}

void Interruption::Finish()
{
    {
        const std::lock_guard lock(mLock);
        mDone = true;
    }
    mChanged.notify_all();
}

bool Interruption::Requested() const
{
    return gRequested.load();
}

void Interruption::Check() const
{
    if (Requested())
        throw std::runtime_error(kReason);
}

void Interruption::Writing()
{
    const std::lock_guard lock(mLock);
    mWriting = true;
}

void Interruption::Watch()
{
    for (;;) {
        char byte = 0;
        pollfd wake { gWake[0], POLLIN, 0 };
        if (::poll(&wake, 1, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (::read(gWake[0], &byte, 1) != 1 || byte == 'q')
            return;
        std::unique_lock lock(mLock);
        if (mDone)
            return;
        // The run stops at its next check, which reads the request; a calculation under way is
        // given the grace time to come back to it.
        const auto deadline = std::chrono::steady_clock::now() + mGrace;
        if (mChanged.wait_until(lock, deadline, [this] { return mDone; }))
            return;
        // Outputs being written are finished by the run itself, which then stops.
        if (mWriting)
            continue;
        // A calculation still running: nothing is written yet, so the run can end here.
        const std::string line = std::string("varnex: ") + kReason + "\n";
        [[maybe_unused]] const ssize_t n = ::write(2, line.data(), line.size());
        ::_exit(kExitStatus);
    }
}

} // namespace varnex
