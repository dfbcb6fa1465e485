#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarnvel {

struct HomePlaces;

// What the session tells about the desktop: its data folders, desktop names, language and
// program search path, as the environment gives them.
struct AppsLinuxSession {
    std::string dataFolders; // $XDG_DATA_DIRS, ":"-separated; empty: "/usr/local/share:/usr/share"
    std::string currentDesktop; // $XDG_CURRENT_DESKTOP, ":"-separated
    std::string language; // $LC_ALL, else $LC_MESSAGES, else $LANG
    std::string programFolders; // $PATH

    [[nodiscard]] static AppsLinuxSession fromEnvironment();
    // The absolute folders of programFolders, in order.
    [[nodiscard]] std::vector<std::string> programSearchFolders() const;
};

// The folders outside the home that Linux applications are installed from.
struct AppsLinuxSystem {
    std::string dpkgFolder; // /var/lib/dpkg
    std::string flatpakInstallation; // /var/lib/flatpak
    std::string root; // what the database's paths are below: "" for the machine itself

    [[nodiscard]] static AppsLinuxSystem production();
};

// Where the inventory finds Linux applications: desktop entries in precedence order, the
// installers that own them and the home folders programs are kept in.
struct AppsLinuxPlaces {
    std::vector<std::string> applicationFolders; // "<data folder>/applications", the first entry of an id wins
    std::string dpkgFolder;
    std::string systemRoot; // what the dpkg database's paths are below: "" for the machine itself
    std::string userFlatpak; // $XDG_DATA_HOME/flatpak
    std::string systemFlatpak;
    std::vector<std::string> homeProgramRoots; // ~/.local, ~/opt, ~/Applications
    std::vector<std::string> appImageFolders; // ~/Applications, ~/.local/bin, ~/Downloads
    std::vector<std::string> programFolders; // where a bare Exec= program is looked up
    std::vector<std::string> desktopNames; // for OnlyShowIn= and NotShowIn=
    std::vector<std::string> languages; // the locale's forms for Name[…], most specific first

    [[nodiscard]] static AppsLinuxPlaces forSession(
        const HomePlaces &home, const AppsLinuxSession &session, const AppsLinuxSystem &system);
    // The account's session and the system's installers.
    [[nodiscard]] static AppsLinuxPlaces production(const HomePlaces &home);

    // Every folder read, for the namespace identity and the fixture check.
    [[nodiscard]] std::vector<std::string> folders() const;

    bool operator==(const AppsLinuxPlaces &) const = default;
};

// A bare program name (no "/") as the session finds it: the first of the folders that holds
// that name, a link counting; none for another name or when no folder holds it.
[[nodiscard]] std::optional<std::string> programOnPath(std::string_view name, const std::vector<std::string> &folders);

// The forms of a locale ("de_DE.UTF-8@euro") a localized key is looked up by, in order:
// "de_DE@euro", "de_DE", "de@euro", "de"; none for "C" and "POSIX".
[[nodiscard]] std::vector<std::string> desktopEntryLanguages(std::string_view locale);

} // namespace quarnvel
