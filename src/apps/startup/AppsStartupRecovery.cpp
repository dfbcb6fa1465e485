#include "apps/startup/AppsStartupRecovery.h"

#include "apps/startup/AppsStartupTrash.h"
#include "foundation/RecoveryJournal.h"

namespace quarnvel {

AppsStartupRecovery AppsStartupRecovery::forJournal(
    std::string journal, const AppsStartupConfiguration &configuration, Clock clock)
{
    return {std::move(journal), RecoveryJournal::trash(startupTrash(configuration)), std::move(clock)};
}

bool AppsStartupRecovery::record(const AppsStartupPlan &plan, const AppsStartupActionResult &receipt) const
{
    if (plan.action.kind != AppsStartupAction::Kind::remove || !receipt.destination || !plan.item.url)
        return true;
    std::optional<std::int64_t> bytes;
    if (plan.item.snapshot)
        bytes = plan.item.snapshot->file.logicalBytes;
    return RecoveryJournal::record({{*plan.item.url, *receipt.destination, bytes}}, feature, journal, trash, clock());
}

} // namespace quarnvel
