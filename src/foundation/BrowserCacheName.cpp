#include "foundation/BrowserCacheName.h"

#include <array>
#include <utility>

namespace quarnvel {

std::string browserCacheName(std::string_view name)
{
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> titles {{
        {"Cache", "web cache"},
        {"Code Cache", "script cache"},
        {"GPUCache", "graphics cache"},
        {"DawnGraphiteCache", "Graphite shader cache"},
        {"DawnWebGPUCache", "WebGPU shader cache"},
        {"GraphiteDawnCache", "Dawn shader cache"},
        {"Shared Dictionary/cache", "compression dictionaries"},
        {"Crashpad/completed", "sent crash reports"},
        {"component_crx_cache", "component downloads"},
        {"extensions_crx_cache", "extension downloads"},
    }};
    for (const auto &[folder, title] : titles) {
        if (folder == name)
            return std::string(title);
    }
    return std::string(name);
}

} // namespace quarnvel
