#pragma once

#include "apps/inventory/AppsEnums.h"

#include <optional>
#include <span>
#include <string_view>

namespace quarnvel {

// Stored by their case names; fromString<...> of any other text gives nothing.
enum class AppsUpdateChannel { homebrew, appStore, sparkle, electron, website, unknown };
enum class AppsUpdateCheckStatus { available, upToDate, unknown, failed };
enum class AppsUpdateFilter { all, outdated, upToDate, homebrew, external, unknown };
enum class AppsUpdateSourceKind { homebrew, appStore, sparkle, electron, homebrewCatalog };
enum class AppsUpdateExecutionStatus { updated, openedExternal, failed, cancelled, stillPending };

[[nodiscard]] std::string_view toString(AppsUpdateChannel value);
[[nodiscard]] std::string_view toString(AppsUpdateCheckStatus value);
[[nodiscard]] std::string_view toString(AppsUpdateFilter value);
[[nodiscard]] std::string_view toString(AppsUpdateSourceKind value);
[[nodiscard]] std::string_view toString(AppsUpdateExecutionStatus value);

// Every case in declaration order.
[[nodiscard]] std::span<const AppsUpdateChannel> allAppsUpdateChannels();
[[nodiscard]] std::span<const AppsUpdateFilter> allAppsUpdateFilters();

} // namespace quarnvel
