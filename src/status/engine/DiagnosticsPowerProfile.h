#pragma once

#include <optional>
#include <string>

namespace quarnvel {

// The profile power-profiles-daemon has active on the bus at address ("power-saver",
// "balanced", "performance"); nothing when no daemon answers within a second.
[[nodiscard]] std::optional<std::string> activePowerProfile(const std::string &busAddress);

} // namespace quarnvel
