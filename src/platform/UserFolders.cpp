#include "platform/UserFolders.h"

#include "platform/Sys.h"
#include "platform/TextFields.h"

#include <fcntl.h>

namespace quarnvel {

namespace {

constexpr std::size_t maximumSettingsSize = 64u << 10;

// A value of the form "$HOME/…" or "/…", quoted; anything else is not a folder.
std::string folderFromValue(std::string_view value, const std::string &home)
{
    if (value.size() < 2 || value.front() != '"' || value.back() != '"')
        return {};
    value = value.substr(1, value.size() - 2);
    if (value == "$HOME")
        return home;
    if (value.starts_with("$HOME/"))
        return home + std::string(value.substr(5));
    return value.starts_with('/') ? std::string(value) : std::string();
}

// Strictly below the home, with no "." or ".." component: the download rules
// never reach the home's parent or the whole disk.
bool insideHome(std::string_view folder, std::string_view home)
{
    if (home.empty() || home == "/" || !folder.starts_with(home) || folder.size() <= home.size() + 1
        || folder[home.size()] != '/')
        return false;
    for (const std::string_view piece : splitFields(folder.substr(home.size() + 1), "/")) {
        if (piece == "." || piece == "..")
            return false;
    }
    return true;
}

} // namespace

std::string downloadFolder(const std::string &home, const std::string &desktopConfig)
{
    const std::string fallback = home + "/Downloads";
    const auto text = sys::readFileAt(AT_FDCWD, desktopConfig + "/user-dirs.dirs", maximumSettingsSize);
    if (!text)
        return fallback;
    for (std::string_view line : splitFields(*text, "\n")) {
        constexpr std::string_view key = "XDG_DOWNLOAD_DIR=";
        if (!line.starts_with(key))
            continue;
        const std::string folder = folderFromValue(line.substr(key.size()), home);
        // "$HOME" itself would make every file a download.
        return insideHome(folder, home) ? folder : fallback;
    }
    return fallback;
}

} // namespace quarnvel
