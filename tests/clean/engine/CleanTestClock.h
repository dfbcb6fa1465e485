#pragma once

#include <chrono>
#include <cstdint>

namespace quarnvel::test {

inline constexpr std::int64_t day = 86'400; // seconds
// The reading the catalogue and log tests date their fixture files against.
inline const std::chrono::system_clock::time_point now {std::chrono::seconds(1'700'000'000)};

} // namespace quarnvel::test
