#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace quarnvel {

// What one System Data scan or removal is given.
struct CleanSystemConfiguration {
    std::uint32_t uid = 0; // the invoking account
    std::chrono::system_clock::time_point now;
    std::int64_t maximumEntries = 0;
    std::int64_t maximumDepth = 0;
    std::optional<std::string> fixtureRoot; // a test fixture in place of the system folders

    bool operator==(const CleanSystemConfiguration &) const = default;
};

} // namespace quarnvel
