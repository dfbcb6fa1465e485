#pragma once

#include "apps/inventory/AppsApplication.h"

#include <cstddef>
#include <string>
#include <vector>

namespace quarnvel {

// The localized name of an application, cached for the life of the process by bundle path
// and Info.plist digest (a changed Info.plist gives a new entry). Safe from any thread.
struct AppsDisplayName {
    AppsDisplayName() = delete;

    [[nodiscard]] static std::string read(const AppsApplication &app);
    // Without the cache, for the given preferred languages ("de-CH", "en", …).
    [[nodiscard]] static std::string readUncached(
        const AppsApplication &app, const std::vector<std::string> &preferredLanguages);

    // The user's languages from LANGUAGE, LC_ALL, LC_MESSAGES and LANG, best first.
    [[nodiscard]] static std::vector<std::string> preferredLanguages();
    // The localization to use among those a bundle has, for these languages.
    [[nodiscard]] static std::vector<std::string> preferredLocalizations(
        const std::vector<std::string> &available, const std::vector<std::string> &preferredLanguages);

    [[nodiscard]] static std::size_t cacheSize();
};

} // namespace quarnvel
