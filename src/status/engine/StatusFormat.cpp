/*
 * Turns raw figures into short display text, choosing the unit by size and rounding to a fixed
 * number of decimals. Memory uses binary units, while disk sizes and rates use decimal ones, so
 * the two families must not be mixed.
 */
#include "status/engine/StatusFormat.h"

#include <cmath>
#include <cstdio>

namespace quarnvel {

namespace {

std::string printed(const char *format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

} // namespace

std::string StatusFormat::memorySize(std::uint64_t bytes)
{
    // std::round takes halves upwards, while "%.0f" alone would usually take them to the even
    // number: 2.5 GiB shows as 3, not 2.
    return printed("%.0f", std::round(static_cast<double>(bytes) / 1073741824.0)) + " GiB";
}

std::pair<std::string, std::string> StatusFormat::gigabytes(std::int64_t bytes)
{
    // A negative size counts as zero. 250e9 bytes gives "250" and "GB", 1.5e12 gives "1.5" and
    // "TB".
    const double x = static_cast<double>(bytes < 0 ? 0 : bytes) / 1e9;
    if (x >= 1000)
        return {printed("%.1f", x / 1000), "TB"};
    if (x >= 100)
        return {printed("%.0f", x), "GB"};
    return {printed("%.1f", x), "GB"};
}

std::pair<std::string, std::string> StatusFormat::rate(std::optional<double> bytesPerSecond)
{
    if (!bytesPerSecond)
        return {"—", ""};
    const double k = *bytesPerSecond / 1000;
    // Zero also lands here, so an idle link shows "<1", while a missing rate shows a dash without
    // a unit.
    if (k < 1)
        return {"<1", "KB/s"};
    if (k < 1000)
        return {printed("%.0f", k), "KB/s"};
    return {printed("%.1f", k / 1000), "MB/s"};
}

std::optional<std::string> StatusFormat::uptime(std::optional<std::chrono::system_clock::time_point> since,
    std::chrono::system_clock::time_point now, const DateTexts &dates)
{
    if (!since)
        return std::nullopt;
    // The cast drops part hours: 47 h 59 min is "47 hours", and 71 hours is "2 days".
    const auto hours = std::chrono::duration_cast<std::chrono::hours>(now - *since).count();
    std::string middle;
    if (hours >= 48)
        middle = std::to_string(hours / 24) + " days";
    else if (hours < 1)
        middle = "under an hour";
    else
        middle = std::to_string(hours) + " hour" + (hours == 1 ? "" : "s");
    return "up " + middle + " · started " + dates.dayAndMonth(*since);
}

std::string StatusFormat::milliwatts(double watts)
{
    // NaN needs its own test because every comparison with it is false.
    const double value = std::isnan(watts) || watts < 0 ? 0 : watts;
    return printed("%.0f", std::round(value * 1000));
}

std::string StatusFormat::memoryBytes(std::uint64_t bytes)
{
    const double megabytes = static_cast<double>(bytes) / 1048576.0;
    if (megabytes < 1024)
        return printed("%.1f", megabytes) + " MiB";
    return printed("%.2f", megabytes / 1024) + " GiB";
}

} // namespace quarnvel
