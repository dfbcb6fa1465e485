#pragma once

#include <span>
#include <string>
#include <string_view>

namespace quarnvel {

// The rebuildable caches of the Chromium family of engines, relative to a profile.
[[nodiscard]] std::span<const std::string_view> rebuildableBrowserCaches();

// The friendly title of a Chromium-family cache folder ("Code Cache" is "script cache");
// any other name comes back unchanged.
[[nodiscard]] std::string browserCacheName(std::string_view name);

} // namespace quarnvel
