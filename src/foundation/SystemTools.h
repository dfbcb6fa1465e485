#pragma once

#include <optional>
#include <string_view>

namespace quarnvel {

// The Linux program that stands in for a system tool the features name by its macOS
// path ("/usr/bin/sudo", "/usr/bin/osascript"): the same tool, or a true equivalent.
// Nothing when Linux has none; features then take their "not available" path.
[[nodiscard]] std::optional<std::string_view> systemTool(std::string_view macPath);

} // namespace quarnvel
