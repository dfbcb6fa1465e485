#pragma once

#include "platform/HomeLayout.h"
#include "platform/SysError.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarnvel {

// Where a Linux home keeps what the features name by their home-relative places
// ("Library/Caches/Google/Chrome", "Library/Logs", ".npm/_cacache", …). Every feature asks
// this table, so one injected home and one set of XDG folders decide where all of them look.
struct HomePlaces {
    std::string home;
    std::string cache; // $XDG_CACHE_HOME, else ~/.cache
    std::string config; // $XDG_CONFIG_HOME, else ~/.config
    std::string data; // $XDG_DATA_HOME, else ~/.local/share
    std::string state; // $XDG_STATE_HOME, else ~/.local/state

    // xdg's empty folders are their defaults below home.
    [[nodiscard]] static HomePlaces forHome(std::string home, const XdgHomes &xdg = {});
    // The real account: home from the password database, the XDG variables of the process.
    [[nodiscard]] static SysResult<HomePlaces> production();

    // Every Linux place of a home-relative place, in the order to look; empty when Linux
    // keeps no such thing (GeoServices, Xcode's folders, macOS applications' caches).
    [[nodiscard]] std::vector<std::string> places(std::string_view spelled) const;
    // The first of places(), if any.
    [[nodiscard]] std::optional<std::string> place(std::string_view spelled) const;
    // The first of places(), else the place as spelled below the home: where a step that
    // runs on every home still looks when Linux keeps no such thing (finding only what was
    // put there for it).
    [[nodiscard]] std::string placeOrSpelled(std::string_view spelled) const;

    // The folders whose log files (by name) stand for the user's logs: state, then cache.
    [[nodiscard]] std::vector<std::string> logFolders() const;
    // The session's previous error log, a log of its own beside the folders; the live
    // ~/.xsession-errors is still being written.
    [[nodiscard]] std::string sessionErrorLog() const;
    // A Flatpak application's own folder, ~/.var/app/<id>; its "cache" is its caches.
    [[nodiscard]] std::string flatpakFolder(std::string_view id) const;
    [[nodiscard]] std::string flatpakFolders() const;
    // HOME and XDG_DATA_HOME, for a child whose environment is fixed: what leads flatpak to
    // this home's own installation, data's "flatpak" folder.
    [[nodiscard]] std::vector<std::string> installationEnvironment() const;
    // The shared recent-items list.
    [[nodiscard]] std::string recentItemsList() const;

    // The base folders, which are never removed themselves: cache, config, data, state.
    [[nodiscard]] std::vector<std::string> baseFolders() const;
    // Folders nothing below may be touched: keys, keyrings, password stores, the Trash,
    // browser profiles kept outside the XDG folders, and this application's own folders.
    [[nodiscard]] std::vector<std::string> privateFolders() const;
    // This application's own folders, one per base folder.
    [[nodiscard]] std::vector<std::string> ownFolders() const;

    bool operator==(const HomePlaces &) const = default;
};

// The name of the folder below the cache folder that a running application with this
// identity (desktop application id, Flatpak id or executable name) keeps its cache in:
// "firefox" -> "mozilla", "chrome" -> "google-chrome"; none for an unknown one.
[[nodiscard]] std::optional<std::string_view> applicationCacheName(std::string_view identity);

} // namespace quarnvel
