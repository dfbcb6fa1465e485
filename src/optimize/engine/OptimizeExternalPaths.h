#pragma once

#include <string_view>

namespace quarnvel {

// Paths on a removable or network volume: the folders where such volumes are mounted.
[[nodiscard]] bool isOnExternalVolume(std::string_view path);

} // namespace quarnvel
