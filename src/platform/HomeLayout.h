#pragma once

#include "platform/SysError.h"

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace quarnvel {

// The home folder and the application's own folders in it, all derived from one root
// so that tests hand in a temporary folder.
struct HomeLayout {
    std::string home;
    std::string dataFolder;      // ~/.local/share/Quarnvel
    std::string logFolder;       // ~/.local/state/Quarnvel
    std::string configFolder;    // ~/.config/Quarnvel
    std::string preferencesFile; // ~/.config/Quarnvel/com.quarnvel.app.plist
    std::string temporaryFolder;
    uid_t uid = 0;

    // A layout below home for the given account; temporary defaults to home's ".cache/tmp".
    [[nodiscard]] static HomeLayout forHome(std::string home, uid_t uid, std::string temporary = {});
    // The real account: home from the password database, never $HOME.
    [[nodiscard]] static SysResult<HomeLayout> production();

    // A path the features spell below the home folder ("Library/Caches", …).
    [[nodiscard]] std::string inHome(std::string_view relative) const;
};

// The account's home folder from the password database.
[[nodiscard]] SysResult<std::string> passwordDatabaseHome(uid_t uid);

// The account's login name.
[[nodiscard]] SysResult<std::string> passwordDatabaseName(uid_t uid);

// $XDG_RUNTIME_DIR when it is a private folder of this user.
[[nodiscard]] std::optional<std::string> privateRuntimeFolder(uid_t uid);
// privateRuntimeFolder, else $TMPDIR, else /tmp.
[[nodiscard]] std::string temporaryFolderFromEnvironment(uid_t uid);

} // namespace quarnvel
