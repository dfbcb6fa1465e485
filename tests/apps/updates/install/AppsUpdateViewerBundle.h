#pragma once

#include "platform/PropertyList.h"

#include <string>

namespace quarnvel::test {

// The Info.plist of the viewer application the update tests install and replace.
inline PlistValue::Dictionary viewer(const std::string &version, const std::string &id = "com.example.viewer")
{
    return {{"CFBundleIdentifier", id}, {"CFBundleShortVersionString", version}};
}

// The viewer with a build number, and padding that changes its bytes but not its version.
inline PlistValue::Dictionary paddedViewer(const std::string &version = "1.0", const std::string &padding = "a")
{
    return {{"CFBundleIdentifier", "com.example.viewer"}, {"CFBundleShortVersionString", version},
        {"CFBundleVersion", "100"}, {"Padding", padding}};
}

} // namespace quarnvel::test
