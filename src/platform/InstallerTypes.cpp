/*
 * Holds one fixed set of file extensions, built on the first call and shared by later callers.
 */
#include "platform/InstallerTypes.h"

namespace quarnvel {

const std::set<std::string, std::less<>> &installerExtensions()
{
    static const std::set<std::string, std::less<>> extensions {
        "dmg", "pkg", "mpkg", "xip", "iso", "deb", "rpm", "appimage", "flatpakref", "run"};
    return extensions;
}

} // namespace quarnvel
