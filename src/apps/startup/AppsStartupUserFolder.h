#pragma once

#include "apps/inventory/AppsError.h"
#include "apps/startup/AppsStartupBackgroundItems.h"
#include "apps/startup/AppsStartupSentences.h"
#include "platform/UniqueFd.h"

#include <optional>
#include <string>

namespace quarnvel {

// One of the account's autostart or unit folders, reached from the home one name at a time
// without following a link, so a linked ~/.config or autostart folder (one that leads out of
// the home) is refused and nothing through it is read as the account's or written. A base
// folder the session sets outside the home ($XDG_CONFIG_HOME, $XDG_DATA_HOME) stands in for
// the home below it.
struct AppsStartupUserFolder {
    UniqueFd fd;
    std::string path; // the home with its own links resolved, then the names walked

    // None when a folder on the way is missing, unless create makes the missing ones, private.
    // Refused with startupOutsideFolders for a link on the way or a folder below none of them.
    [[nodiscard]] static AppsResult<std::optional<AppsStartupUserFolder>> open(
        const AppsStartupBackgroundItems::Sources &sources, const std::string &folder, bool create = false);
};

} // namespace quarnvel
