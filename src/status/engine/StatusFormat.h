#pragma once

#include "foundation/DateTexts.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace quarnvel {

// The figures of the Status page as text.
struct StatusFormat {
    StatusFormat() = delete;

    // Whole binary gigabytes: "16 GiB".
    [[nodiscard]] static std::string memorySize(std::uint64_t bytes);
    // Value and unit in decimal GB or TB.
    [[nodiscard]] static std::pair<std::string, std::string> gigabytes(std::int64_t bytes);
    [[nodiscard]] static std::pair<std::string, std::string> rate(std::optional<double> bytesPerSecond);
    [[nodiscard]] static std::optional<std::string> uptime(std::optional<std::chrono::system_clock::time_point> since,
        std::chrono::system_clock::time_point now, const DateTexts &dates);
    [[nodiscard]] static std::string milliwatts(double watts);
    // The summary's memory figure: binary units, megabytes or gigabytes only.
    [[nodiscard]] static std::string memoryBytes(std::uint64_t bytes);
};

} // namespace quarnvel
