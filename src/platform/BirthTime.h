#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace quarnvel {

// When the object at path was created, without following a final link; nothing when the
// file system does not record it or the object cannot be examined.
[[nodiscard]] std::optional<std::chrono::system_clock::time_point> birthTime(const std::string &path);

} // namespace quarnvel
