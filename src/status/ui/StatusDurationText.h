#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace quarnvel {

// A span as its two largest units of days, hours and minutes, abbreviated: "2d 3h", "5h",
// "4m"; under a minute is "0m". Smaller units are cut, not rounded, and a unit of 0 between
// is left out. Nothing for a negative span (a start the clock puts in the future).
struct StatusDurationText {
    StatusDurationText() = delete;

    [[nodiscard]] static std::optional<std::string> abbreviated(std::chrono::seconds span);
};

} // namespace quarnvel
