#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace quarnvel {

// The helper command lines run before any window code. Returns the exit code when
// argument 1 names a helper, nothing when the application should start.
[[nodiscard]] std::optional<int> dispatchHelperCommandLine(std::span<char *const> arguments);

} // namespace quarnvel
