/*
 * Routes every diagnostic line to one process-wide sink kept behind a mutex, and to standard error
 * while that sink is empty. Capture installs a sink that appends to its own State and puts the
 * previous sink back when it is destroyed. WriteLine holds the non-recursive sink mutex while the
 * sink runs, so a sink must not call WriteLine or SetSink itself.
 */
#include "log/Log.h"

#include <cstdio>
#include <memory>
#include <mutex>

namespace vx::log {
namespace {

std::mutex& SinkMutex()
{
    static std::mutex m;
    return m;
}

Sink& CurrentSink()
{
    static Sink sink;
    return sink;
}

void WriteToStderr(std::string_view line)
{
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

} // namespace

void WriteLine(std::string_view utf8) noexcept
{
    try {
        std::lock_guard lock(SinkMutex());
        if (CurrentSink())
            CurrentSink()(utf8);
        else
            WriteToStderr(utf8);
    } catch (...) {
        // A sink that throws must not take its caller down; the line is lost.
    }
}

Sink SetSink(Sink sink)
{
    std::lock_guard lock(SinkMutex());
    Sink previous = std::move(CurrentSink());
    CurrentSink() = std::move(sink);
    return previous;
}

// The capturing lambda holds a raw pointer to this heap object, whose address stays fixed; its own
// mutex lets Lines and Clear run while other threads write lines.
struct Capture::State {
    mutable std::mutex mutex;
    std::vector<std::string> lines;
};

Capture::Capture()
    : mState(std::make_unique<State>())
{
    State* state = mState.get();
    mPrevious = SetSink([state](std::string_view line) {
        std::lock_guard lock(state->mutex);
        state->lines.emplace_back(line);
    });
}

Capture::~Capture()
{
    // Puts back whatever sink was current when this capture began, standard error included when
    // that was empty.
    SetSink(std::move(mPrevious));
}

std::vector<std::string> Capture::Lines() const
{
    std::lock_guard lock(mState->mutex);
    return mState->lines;
}

void Capture::Clear()
{
    std::lock_guard lock(mState->mutex);
    mState->lines.clear();
}

} // namespace vx::log
