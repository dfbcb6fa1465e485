#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace quarnvel {

// The three panes of the Software page, stored by their titles.
enum class AppsSection { uninstall, updates, startup };

inline constexpr std::array allAppsSections {AppsSection::uninstall, AppsSection::updates, AppsSection::startup};

[[nodiscard]] std::string_view toString(AppsSection section);
// Nothing for a text that is not exactly one of the titles.
[[nodiscard]] std::optional<AppsSection> appsSectionFrom(std::string_view text);

} // namespace quarnvel
