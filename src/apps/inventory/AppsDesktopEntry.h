#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace quarnvel {

struct AppsLinuxPlaces;
struct ScanIssue;
using AppsIssue = ScanIssue;

// One desktop entry of an application a menu shows, with the keys the inventory reads.
struct AppsDesktopEntry {
    std::string path; // as listed in its applications folder
    std::string relativePath; // below that folder ("kde4/okular.desktop")
    std::string desktopID; // below "applications/", "/" as "-", without ".desktop"
    std::string name; // Name[…] in the user's language, else Name
    std::vector<std::string> searchNames; // Name, GenericName and Keywords, plain and localized
    std::optional<std::string> icon;
    std::vector<std::string> exec; // Exec= arguments, field codes dropped
    std::optional<std::string> tryExec;
    std::string sha256; // of the entry's text, lower-case hex

    // The entry when it is an application that a menu for these desktops shows: Type=Application,
    // not NoDisplay or Hidden, OnlyShowIn= naming one of them, NotShowIn= none.
    [[nodiscard]] static std::optional<AppsDesktopEntry> read(
        std::string_view text, const std::vector<std::string> &languages, const std::vector<std::string> &desktopNames);

    bool operator==(const AppsDesktopEntry &) const = default;
};

struct AppsDesktopEntries {
    std::vector<AppsDesktopEntry> entries; // in desktop id order
    std::vector<AppsIssue> issues;
    bool stopped = false; // the entry budget ran out
};

// The shown entries of every applications folder, each id once: the first folder's entry wins,
// also one that hides it. At most maximumEntries names are looked at; cancellation ends early.
[[nodiscard]] AppsDesktopEntries readDesktopEntries(
    const AppsLinuxPlaces &places, std::int64_t maximumEntries, std::stop_token stop);

} // namespace quarnvel
