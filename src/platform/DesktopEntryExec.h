#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarnvel {

// The Exec key of a desktop entry: each argument quoted where it must be, '%' doubled so no
// argument can become a field code, then escaped as every string value of the file is.
struct DesktopEntryExec {
    [[nodiscard]] static std::string quote(const std::vector<std::string> &arguments);
    // The arguments of an Exec value as it stands in the file; nothing when malformed.
    // Field codes other than "%%" are dropped, as a launcher given no files would.
    [[nodiscard]] static std::optional<std::vector<std::string>> parse(std::string_view value);
};

} // namespace quarnvel
