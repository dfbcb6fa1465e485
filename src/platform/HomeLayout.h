#pragma once

#include "platform/SysError.h"

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace quarnvel {

// The XDG base folders of the account; an empty one is its default below the home folder.
struct XdgHomes {
    std::string config; // $XDG_CONFIG_HOME, else ~/.config
    std::string data; // $XDG_DATA_HOME, else ~/.local/share
    std::string state; // $XDG_STATE_HOME, else ~/.local/state
    std::string cache; // $XDG_CACHE_HOME, else ~/.cache

    // The variables as the freedesktop base-directory rules read them: only absolute
    // values count, anything else means the default.
    [[nodiscard]] static XdgHomes fromEnvironment();

    bool operator==(const XdgHomes &) const = default;
};

// The home Trash, $XDG_DATA_HOME/Trash, else ~/.local/share/Trash. Every feature moves to
// it and every scan passes over it by this one rule, so none of them misses the Trash the
// desktop lists.
[[nodiscard]] std::string homeTrashFolder(const std::string &home, const XdgHomes &xdg = {});

// The home folder and the application's own folders in it, all derived from one root
// so that tests hand in a temporary folder.
struct HomeLayout {
    std::string home;
    std::string dataFolder; // ~/.local/share/Quarnvel
    std::string logFolder; // ~/.local/state/Quarnvel
    std::string configFolder; // ~/.config/Quarnvel
    std::string desktopConfig; // the XDG config folder itself, ~/.config
    std::string preferencesFile; // ~/.config/Quarnvel/com.quarnvel.app.plist
    std::string trashFolder; // the home Trash, ~/.local/share/Trash
    std::string cacheFolder; // ~/.cache/Quarnvel
    std::string temporaryFolder;
    XdgHomes xdg; // as given: every feature finds the Linux places through it (HomePlaces)
    uid_t uid = 0;

    // A layout below home for the given account; temporary defaults to home's ".cache/tmp".
    [[nodiscard]] static HomeLayout forHome(
        std::string home, uid_t uid, std::string temporary = {}, const XdgHomes &xdg = {});
    // The real account: home from the password database, never $HOME.
    [[nodiscard]] static SysResult<HomeLayout> production();

    // The application's own folders (data, logs, settings, cache), which no feature that
    // offers the user's files offers from.
    [[nodiscard]] std::vector<std::string> ownFolders() const;

    // A path the features spell below the home folder ("Library/Caches", …).
    [[nodiscard]] std::string inHome(std::string_view relative) const;

    // The private folder for large temporary artefacts (downloads, unpacked archives):
    // cacheFolder's "tmp", made 0700 when missing, every link resolved. Never the
    // memory-backed runtime folder.
    [[nodiscard]] SysResult<std::string> largeTemporaryFolder() const;
};

// The account's home folder from the password database.
[[nodiscard]] SysResult<std::string> passwordDatabaseHome(uid_t uid);

// The account's login name.
[[nodiscard]] SysResult<std::string> passwordDatabaseName(uid_t uid);

// $XDG_RUNTIME_DIR when it is a private folder of this user.
[[nodiscard]] std::optional<std::string> privateRuntimeFolder(uid_t uid);
// Where a program is staged for a script that runs it as root (System Data's installer,
// system startup changes): the private runtime folder, else, in a session without one (no
// logind), layout's large temporary folder. Never a shared folder, where another account
// could put its own tree first.
[[nodiscard]] SysResult<std::string> privateStagingFolder(const HomeLayout &layout);
// privateRuntimeFolder, else $TMPDIR, else /tmp.
[[nodiscard]] std::string temporaryFolderFromEnvironment(uid_t uid);

} // namespace quarnvel
