#pragma once
// Waiting in a journey: for what it is about to check (a window, a pixel, a page's readiness, a
// message), asked again and again up to one generous deadline, never for a time sized for a fast
// machine. The deadline is long enough for an instrumented build on a busy machine of two cores;
// a check that holds returns at once.
#include <chrono>
#include <thread>

namespace vx::e2e {

// The one deadline of a journey's waits.
inline constexpr std::chrono::seconds kPatience { 90 };

// Asks `done` every `every` until it holds or `within` has passed; whether it held (asked once
// more at the deadline).
template <class Done>
bool WaitUntil(Done&& done, std::chrono::milliseconds within = kPatience,
    std::chrono::milliseconds every = std::chrono::milliseconds(50))
{
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done())
            return true;
        std::this_thread::sleep_for(every);
    }
    return done();
}

} // namespace vx::e2e
