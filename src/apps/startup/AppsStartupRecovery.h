#pragma once

#include "apps/inventory/AppsError.h"
#include "apps/startup/AppsStartupConfiguration.h"
#include "apps/startup/AppsStartupExecution.h"
#include "apps/startup/AppsStartupItem.h"
#include "foundation/Date.h"
#include "platform/TrashLocation.h"

#include <functional>
#include <optional>
#include <stop_token>
#include <string>

namespace quarnvel {

// Where a confirmed removal books its file for Recover: the recovery journal, under its own
// feature, so that Put Back returns the file itself to its folder. The user's own file goes
// into the Trash under its own name, which the desktop's Restore puts back too; a root-owned
// plist goes into the plan's private folder.
struct AppsStartupRecovery {
    static constexpr const char *feature = "Startup";
    using Execute = std::function<AppsResult<AppsStartupActionResult>(
        const AppsStartupPlan &, std::stop_token, const AppsTrashClaim &)>;

    std::string journal;
    std::string trash; // the prefix every recorded Trash path has
    Clock clock = systemNow;
    // The Trash the user's own files move into, whose free names are booked before the
    // change; none: each name is booked as the move claims it.
    std::optional<TrashLocation> location = std::nullopt;

    // The journal given, and the Trash the removals of configuration move to.
    [[nodiscard]] static AppsStartupRecovery forJournal(
        std::string journal, const AppsStartupConfiguration &configuration, Clock clock = systemNow);

    // Applies plan through execute as one batch for Recover: a removal's Trash path is
    // recorded before anything changes, and when that record cannot be written nothing
    // runs and the error says why; a name taken meanwhile is recorded before the move
    // claims another. The file is booked wherever the receipt says it rests in the Trash,
    // whether or not the change was confirmed.
    [[nodiscard]] AppsResult<AppsStartupActionResult> execute(
        const Execute &execute, const AppsStartupPlan &plan, std::stop_token stop = {}) const;
};

} // namespace quarnvel
