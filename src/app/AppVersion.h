#pragma once

#include "platform/PropertyList.h"

#include <QString>

#include <optional>
#include <string>

namespace quarnvel {

// The version texts of the About sheet and the settings, from the application's
// information dictionary (the version and build number compiled into it).
struct AppVersion {
    using InfoDictionary = PlistValue::Dictionary;

    [[nodiscard]] static const InfoDictionary &mainInfo();

    // The entry under key when it is text; nothing when absent or of another type.
    [[nodiscard]] static std::optional<std::string> text(
        const std::string &key, const InfoDictionary &info = mainInfo());

    // "CFBundleShortVersionString", or "Unknown" when absent or not text.
    [[nodiscard]] static QString shortVersion(const InfoDictionary &info = mainInfo());
    // The short version, then the build number ("CFBundleVersion") in parentheses.
    [[nodiscard]] static QString fullVersion(const InfoDictionary &info = mainInfo());
};

} // namespace quarnvel
