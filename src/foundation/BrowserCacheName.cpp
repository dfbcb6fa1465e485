/*
 * Lists cache folders by relative path and translates each into a readable title. The two arrays
 * are paired by index, so an entry added, removed or moved in one needs the same change in the
 * other.
 */
#include "foundation/BrowserCacheName.h"

#include <array>

namespace quarnvel {

namespace {

using namespace std::string_view_literals;

constexpr std::array browserCaches {
    "Cache"sv,
    "Code Cache"sv,
    "GPUCache"sv,
    "DawnGraphiteCache"sv,
    "DawnWebGPUCache"sv,
    "GraphiteDawnCache"sv,
    "Shared Dictionary/cache"sv,
    "Crashpad/completed"sv,
    "component_crx_cache"sv,
    "extensions_crx_cache"sv,
};

// The title of each cache, in the same order.
constexpr std::array<std::string_view, browserCaches.size()> titles {
    "web cache"sv,
    "script cache"sv,
    "graphics cache"sv,
    "Graphite shader cache"sv,
    "WebGPU shader cache"sv,
    "Dawn shader cache"sv,
    "compression dictionaries"sv,
    "sent crash reports"sv,
    "component downloads"sv,
    "extension downloads"sv,
};

} // namespace

std::span<const std::string_view> rebuildableBrowserCaches()
{
    return browserCaches;
}

// The whole text must match, including case and any slash: "Shared Dictionary/cache" has a title,
// "cache" alone is returned as it is.
std::string browserCacheName(std::string_view name)
{
    for (std::size_t i = 0; i < browserCaches.size(); ++i) {
        if (browserCaches[i] == name)
            return std::string(titles[i]);
    }
    return std::string(name);
}

} // namespace quarnvel
