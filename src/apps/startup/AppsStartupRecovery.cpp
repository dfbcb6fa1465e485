#include "apps/startup/AppsStartupRecovery.h"

#include "apps/inventory/AppsPathNames.h"
#include "apps/startup/AppsStartupTrash.h"
#include "foundation/RecoveryJournal.h"
#include "foundation/RecoveryRecorder.h"

namespace quarnvel {

AppsStartupRecovery AppsStartupRecovery::forJournal(
    std::string journal, const AppsStartupConfiguration &configuration, Clock clock)
{
    return {std::move(journal), RecoveryJournal::trash(startupTrash(configuration)), std::move(clock)};
}

AppsResult<AppsStartupActionResult> AppsStartupRecovery::execute(
    const Execute &execute, const AppsStartupPlan &plan, std::stop_token stop) const
{
    if (plan.action.kind != AppsStartupAction::Kind::remove || !plan.item.url)
        return execute(plan, std::move(stop));
    std::optional<std::int64_t> bytes;
    if (plan.item.snapshot)
        bytes = plan.item.snapshot->file.logicalBytes;
    const std::string &original = *plan.item.url;
    RecoveryRecorder recovery(feature, journal, trash, clock);
    if (auto written
        = recovery.plan({{original, trash + plan.trashFolder() + "/" + lastPathComponent(original), bytes}});
        !written)
        return std::unexpected(AppsError::refused(written.error()));
    auto receipt = execute(plan, std::move(stop));
    if (receipt && receipt->destination)
        recovery.add({original, *receipt->destination, bytes});
    return receipt;
}

} // namespace quarnvel
