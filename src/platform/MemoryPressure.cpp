/*
 * Reads the kernel's memory pressure file and sorts its 10-second averages into a level. read()
 * fetches the text and hands it to parseMemoryPressure(), and the resulting reading is what
 * memoryPressureLevel() takes. A failure on the way gives no reading rather than zeros, so it
 * can't pass for low pressure.
 */
#include "platform/MemoryPressure.h"

#include "platform/Sys.h"
#include "platform/TextFields.h"

#include <cmath>
#include <fcntl.h>

namespace quarnvel {

namespace {

constexpr std::size_t maximumPressureFileSize = 4096;

// "avg10=1.23" of a "some ..." or "full ..." line.
std::optional<double> average10(std::string_view line)
{
    for (const std::string_view field : splitFields(line, " \t")) {
        if (!field.starts_with("avg10="))
            continue;
        const auto value = wholeNumber<double>(field.substr(6));
        // NaN would fail both comparisons in memoryPressureLevel() and so count as normal; it is
        // refused here, along with infinities and negative numbers.
        if (value && std::isfinite(*value) && *value >= 0)
            return value;
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

MemoryPressure::MemoryPressure(std::string procRoot)
    : m_procRoot(std::move(procRoot))
{
}

MemoryPressure MemoryPressure::production()
{
    return MemoryPressure("/proc");
}

std::optional<MemoryPressureReading> MemoryPressure::read() const
{
    auto folder = sys::openat(AT_FDCWD, m_procRoot + "/pressure", O_RDONLY | O_DIRECTORY);
    if (!folder)
        return std::nullopt;
    const auto text = sys::readFileAt(folder->get(), "memory", maximumPressureFileSize);
    return text ? parseMemoryPressure(*text) : std::nullopt;
}

MemoryPressureLevel memoryPressureLevel(const MemoryPressureReading &reading)
{
    // Full is tested first: some 30 with full 6 is critical, while some 12 with full 1 is a
    // warning.
    if (reading.fullAverage10 >= 5)
        return MemoryPressureLevel::critical;
    if (reading.someAverage10 >= 10)
        return MemoryPressureLevel::warning;
    return MemoryPressureLevel::normal;
}

std::optional<MemoryPressureReading> parseMemoryPressure(std::string_view text)
{
    std::optional<double> some;
    std::optional<double> full;
    for (const std::string_view line : splitFields(text, "\n")) {
        if (line.starts_with("some "))
            some = average10(line);
        else if (line.starts_with("full "))
            full = average10(line);
    }
    if (!some || !full)
        return std::nullopt;
    return MemoryPressureReading {.someAverage10 = *some, .fullAverage10 = *full};
}

} // namespace quarnvel
