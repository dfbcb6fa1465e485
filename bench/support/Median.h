#pragma once

#include <algorithm>
#include <chrono>
#include <vector>

namespace quarnvel::bench {

using Steady = std::chrono::steady_clock;

inline double millisecondsSince(Steady::time_point started)
{
    return std::chrono::duration<double, std::milli>(Steady::now() - started).count();
}

// The middle of values; one slow run from a busy machine does not move it.
inline double median(std::vector<double> values)
{
    std::ranges::sort(values);
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace quarnvel::bench
