#pragma once
// A clock for tests whose performance counter (and tick count) move only when told to; wall time
// and the time zone stay the system's. Put in place for its lifetime.
#include <memory>

namespace vx::host::test {

class CounterClock {
public:
    CounterClock(); // in place from now on
    ~CounterClock(); // the previous clock again
    CounterClock(const CounterClock&) = delete;
    CounterClock& operator=(const CounterClock&) = delete;

    void Advance(double seconds);
    // The counter's reading in seconds.
    double Seconds() const;

private:
    class Clock;
    std::unique_ptr<Clock> mClock;
};

} // namespace vx::host::test
