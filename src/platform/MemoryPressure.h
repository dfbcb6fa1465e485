#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quarnvel {

// The kernel's pressure-stall figures for memory: the share of the last 10 seconds in
// which some, or all, runnable tasks waited for memory, in percent.
struct MemoryPressureReading {
    double someAverage10 = 0;
    double fullAverage10 = 0;

    bool operator==(const MemoryPressureReading &) const = default;
};

// How hard memory is pressed, by the kernel's stall figures: full stalls of 5 % or more
// are critical, else some stalls of 10 % or more a warning.
enum class MemoryPressureLevel { normal, warning, critical };
[[nodiscard]] MemoryPressureLevel memoryPressureLevel(const MemoryPressureReading &reading);

// Reads procRoot/pressure/memory; nothing where the kernel has no pressure accounting.
class MemoryPressure {
public:
    explicit MemoryPressure(std::string procRoot);
    [[nodiscard]] static MemoryPressure production();

    [[nodiscard]] std::optional<MemoryPressureReading> read() const;

private:
    std::string m_procRoot;
};

// Both "some" and "full" lines with a finite avg10 are needed.
[[nodiscard]] std::optional<MemoryPressureReading> parseMemoryPressure(std::string_view text);

} // namespace quarnvel
