/*
 * Gives the time in seconds from the performance counter, or from the millisecond tick count when
 * the counter cannot be read.
 */
#include "hrv_ui/PlotClock.h"

#include "time/Clock.h"

namespace HRV {

double PlotClockSeconds()
{
    LARGE_INTEGER frequency, count;
    if (QueryPerformanceFrequency(&frequency) && frequency.QuadPart > 0 && QueryPerformanceCounter(&count))
        return static_cast<double>(count.QuadPart) / static_cast<double>(frequency.QuadPart);
    return static_cast<double>(GetTickCount()) / 1000.0;
}

} // namespace HRV
