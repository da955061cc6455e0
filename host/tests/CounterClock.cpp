/*
 * Installs a test clock for the object's lifetime whose performance counter and tick count read
 * one counter, moved only by Advance, at one million counts per second from a start of 1000 s.
 * Wall time and time zone come from the system clock. The constructor keeps the clock it replaces
 * and the destructor puts it back.
 */
#include "CounterClock.h"

#include <cmath>

#include "time/Clock.h"

namespace vx::host::test {

class CounterClock::Clock final : public vx::time::IClock {
public:
    static constexpr LONGLONG kFrequency = 1'000'000;

    std::uint64_t SystemTimeAsFileTime() override { return vx::time::SystemClock().SystemTimeAsFileTime(); }
    SYSTEMTIME LocalTime() override { return vx::time::SystemClock().LocalTime(); }
    SYSTEMTIME UniversalTime() override { return vx::time::SystemClock().UniversalTime(); }
    bool PerformanceCounter(LONGLONG& count) override
    {
        count = mCount;
        return true;
    }
    bool PerformanceFrequency(LONGLONG& perSecond) override
    {
        perSecond = kFrequency;
        return true;
    }
    // Counts become milliseconds: the starting 1,000,000,000 counts give a tick count of
    // 1,000,000.
    DWORD TickCount() override { return static_cast<DWORD>(mCount / (kFrequency / 1000)); }
    DWORD TimeZone(TIME_ZONE_INFORMATION& zone) override { return vx::time::SystemClock().TimeZone(zone); }

    LONGLONG mCount = 1'000 * kFrequency;
    vx::time::IClock* mPrevious = nullptr;
};

CounterClock::CounterClock()
    : mClock(std::make_unique<Clock>())
{
    mClock->mPrevious = vx::time::SetClock(mClock.get());
}

CounterClock::~CounterClock()
{
    vx::time::SetClock(mClock->mPrevious);
}

void CounterClock::Advance(double seconds)
{
    // Rounded to whole counts, so an advance under half a microsecond leaves the counter as it
    // was.
    mClock->mCount += static_cast<LONGLONG>(std::llround(seconds * Clock::kFrequency));
}

double CounterClock::Seconds() const
{
    return static_cast<double>(mClock->mCount) / Clock::kFrequency;
}

} // namespace vx::host::test
