#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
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

// The load averages of 1, 5 and 15 minutes, for the figures of a shared machine.
inline std::string loadAverage()
{
    double load[3] = {0, 0, 0};
    if (::getloadavg(load, 3) != 3)
        return "unknown";
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f", load[0], load[1], load[2]);
    return text;
}

} // namespace quarnvel::bench
