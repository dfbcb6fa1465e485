/*
 * Wraps the removal of a startup item so that the recovery journal is written before the file goes
 * to the trash. The intended destination, where one can be worked out, is recorded first, then the
 * passed-in callback does the work, and the destination it reports is added afterwards.
 */
#include "apps/startup/AppsStartupRecovery.h"

#include "apps/inventory/AppsPathNames.h"
#include "apps/startup/AppsStartupTrash.h"
#include "foundation/RecoveryJournal.h"
#include "foundation/RecoveryRecorder.h"
#include "platform/Sys.h"
#include "platform/TrashNamePlan.h"

#include <fcntl.h>

namespace quarnvel {

AppsStartupRecovery AppsStartupRecovery::forJournal(
    std::string journal, const AppsStartupConfiguration &configuration, Clock clock)
{
    const TrashLocation location = startupTrash(configuration);
    return {std::move(journal), RecoveryJournal::trash(location), std::move(clock), location};
}

AppsResult<AppsStartupActionResult> AppsStartupRecovery::execute(
    const Execute &execute, const AppsStartupPlan &plan, std::stop_token stop) const
{
    // Other actions, and items without a file, go straight to the callback with an empty claim;
    // execute here is the parameter, which hides this method's name.
    if (plan.action.kind != AppsStartupAction::Kind::remove || !plan.item.url)
        return execute(plan, std::move(stop), {});
    std::optional<std::int64_t> bytes;
    if (plan.item.snapshot)
        bytes = plan.item.snapshot->file.logicalBytes;
    const std::string &original = *plan.item.url;
    RecoveryRecorder recovery(feature, journal, trash, clock);
    std::optional<std::string> planned;
    if (AppsStartupExecution::throughAdministrator(plan)) {
        planned = trash + plan.trashFolder() + "/" + lastPathComponent(original);
    } else if (location) {
        const auto object = sys::statAt(AT_FDCWD, original);
        planned = plannedTrashPaths(
            *location, {{original, object ? std::optional(*object) : std::nullopt}}, ".", stop)
                      .front();
    }
    std::vector<RecoveryMove> moves;
    if (planned)
        moves.push_back({original, *planned, bytes});
    // When the plan cannot be written, the removal is refused before the callback has run.
    if (auto written = recovery.plan(moves); !written)
        return std::unexpected(AppsError::refused(written.error()));
    // The lambda captures locals by reference, so the claim must not be kept beyond this call.
    AppsTrashClaim claim {planned.value_or(""),
        [&](const std::string &from, const std::string &trashed) { return recovery.announce({from, trashed, bytes}); }};
    auto receipt = execute(plan, std::move(stop), claim);
    if (receipt && receipt->destination)
        recovery.add({original, *receipt->destination, bytes});
    return receipt;
}

} // namespace quarnvel
