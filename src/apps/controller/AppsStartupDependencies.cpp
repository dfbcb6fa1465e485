#include "apps/controller/AppsStartupDependencies.h"

#include "apps/inventory/AppsInventory.h"
#include "apps/startup/AppsStartupAdministrator.h"
#include "apps/startup/AppsStartupExecution.h"
#include "foundation/OptimizeCommandRunner.h"
#include "optimize/engine/OptimizeHelperPlan.h"
#include "optimize/engine/OptimizePrivilegeSession.h"

#include <memory>

namespace quarnvel {

namespace {

AppsStartupDependencies refusals()
{
    const AppsError refused = AppsError::refused(AppsStartupDependencies::fixtureRefusal);
    AppsStartupDependencies dependencies;
    dependencies.inventory
        = [refused](std::stop_token) -> AppsResult<AppsInventoryResult> { return std::unexpected(refused); };
    dependencies.scan = [refused](const std::vector<AppsApplication> &, const AppsStartup::Progress &,
                            std::stop_token) -> AppsResult<AppsStartupScanResult> { return std::unexpected(refused); };
    dependencies.plan = [refused](const AppsStartupItem &, AppsStartupAction) -> AppsResult<AppsStartupPlan> {
        return std::unexpected(refused);
    };
    dependencies.execute = [refused](const AppsStartupPlan &, std::stop_token) -> AppsResult<AppsStartupActionResult> {
        return std::unexpected(refused);
    };
    dependencies.authorize = [](std::stop_token) {
        return OptimizePrivilegePreparation {
            OptimizePrivilegePreparation::Outcome::unavailable, AppsStartupDependencies::fixtureRefusal};
    };
    dependencies.revoke = [] {};
    return dependencies;
}

// The scan reads the background records once the maintenance helper is verified in place.
AppsStartupHelper maintenanceHelper()
{
    return AppsStartupHelper {
        [](const std::string &username, std::uint32_t uid) -> std::optional<AppsStartupHelperPlan> {
            auto plan = OptimizeHelperPlan::make(username, uid, CleanSystemHelperLayout::production());
            if (!plan)
                return std::nullopt;
            auto version = plan->command(std::nullopt);
            if (!version)
                return std::nullopt;
            return AppsStartupHelperPlan {[plan = *plan] { return plan.installedFilesMatch(); }, std::move(*version)};
        }};
}

} // namespace

AppsStartupDependencies AppsStartupDependencies::completed() &&
{
    AppsStartupDependencies refused = refusals();
    if (!inventory)
        inventory = std::move(refused.inventory);
    if (!scan)
        scan = std::move(refused.scan);
    if (!plan)
        plan = std::move(refused.plan);
    if (!execute)
        execute = std::move(refused.execute);
    if (!authorize)
        authorize = std::move(refused.authorize);
    if (!revoke)
        revoke = std::move(refused.revoke);
    return std::move(*this);
}

AppsStartupDependencies AppsStartupDependencies::production(
    const AppsConfiguration &configuration, const AppsStartupConfiguration &startupConfiguration)
{
    if (configuration.isFixture() || startupConfiguration.isFixture())
        return refusals();
    // The helper's version line goes through the same shared runner as launchctl's.
    OptimizePrivilegeSession::admitHelperCommands();
    auto scanner = std::make_shared<AppsStartup>(AppsStartup::production(startupConfiguration));
    scanner->helper = maintenanceHelper();
    std::shared_ptr<AppsStartupExecution> engine = AppsStartupExecution::production(
        std::make_shared<AppsStartupAdministrator>(AppsStartupAdministrator::production()), startupConfiguration);

    AppsStartupDependencies dependencies;
    dependencies.inventory = [configuration](std::stop_token stop) {
        return AppsInventory {configuration}.scan(std::nullopt, {}, {}, std::move(stop));
    };
    dependencies.scan
        = [scanner](const std::vector<AppsApplication> &applications, const AppsStartup::Progress &progress,
              std::stop_token stop) { return scanner->scan(applications, progress, std::move(stop)); };
    dependencies.plan
        = [engine](const AppsStartupItem &item, AppsStartupAction action) { return engine->makePlan(item, action); };
    dependencies.execute = [engine](const AppsStartupPlan &plan, std::stop_token stop) {
        return engine->execute(plan, std::move(stop));
    };
    dependencies.authorize = [scanner](std::stop_token stop) {
        // The session ends here; the helper and its rule stay until revoke.
        OptimizePrivilegeSession session(scanner->runner, OptimizeHelperPlan::current());
        return session.prepare(scanner->configuration.uid, scanner->configuration.home, std::move(stop));
    };
    dependencies.revoke = [] { OptimizePrivilegeSession::revokeLeftoverRule(OptimizeCommandRunner::production()); };
    return dependencies;
}

} // namespace quarnvel
