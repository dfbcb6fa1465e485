#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quarnvel {

// The mount point of one mount in a mountinfo table (mount id, parent id, major:minor,
// root, mount point, …), with the kernel's octal escapes ("\040" for a space) decoded.
[[nodiscard]] std::optional<std::string> mountPointOf(std::string_view mountInfo, std::uint64_t mountId);

} // namespace quarnvel
