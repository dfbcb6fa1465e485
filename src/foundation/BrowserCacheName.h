#pragma once

#include <string>
#include <string_view>

namespace quarnvel {

// The friendly title of a Chromium-family cache folder ("Code Cache" is "script cache");
// any other name comes back unchanged.
[[nodiscard]] std::string browserCacheName(std::string_view name);

} // namespace quarnvel
