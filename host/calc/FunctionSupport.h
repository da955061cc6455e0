#pragma once
// What the channel functions share: seconds as samples, numbers and rates for messages, and the
// test for a gap.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <system_error>

namespace vx::calc {

inline int64_t ToSamples(double seconds, double interval)
{
    return static_cast<int64_t>(std::llround(seconds / interval));
}

// A number for a message, in the classic locale.
inline std::string Num(double v)
{
    char text[32];
    auto [end, ec] = std::to_chars(text, text + sizeof text, v);
    return ec == std::errc() ? std::string(text, end) : std::string("?");
}

// A rate as a user reads it: six significant digits (a rate derived from a sample interval of
// 1/55 s is 55 Hz, not 55.000000166717186).
inline std::string Rate(double v)
{
    char text[32];
    auto [end, ec] = std::to_chars(text, text + sizeof text, v, std::chars_format::general, 6);
    return ec == std::errc() ? std::string(text, end) : std::string("?");
}

// Non-finite samples (NaN, infinities) are gaps: every stage treats a gap like the edges of the
// record. A stage's output is a gap where its input is, and the finite runs on either side are
// computed as if each were a record of its own (constant extension at its edges), so a gap never
// spreads into the samples around it.
inline bool IsFinite(float v)
{
    return v - v == 0.0f;
}

} // namespace vx::calc
