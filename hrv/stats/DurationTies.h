#pragma once

namespace HRV {

// Durations here come from sample positions: an interval or a change of interval is a whole
// number of samples, and only the rounding of its division by the rate (and of a subtraction)
// can take it a hair off the value it stands for. Two durations closer than this are the same
// duration: no recording is sampled at a gigahertz, so whole samples are never this close, and
// a value of exactly a threshold or a bin edge (say 18 samples at 360 Hz against 50 ms) is a tie,
// whichever way it rounds.
constexpr double kDurationTieTolerance = 1e-9;

// True when `a` lies above `b` by more than kDurationTieTolerance; false for a tie and when
// either is NaN. Every comparison of a duration with a threshold or a bin edge goes through here.
inline bool ClearlyAbove(double a, double b)
{
    return a - b > kDurationTieTolerance;
}

} // namespace HRV
