/*
 * Builds the set of closures through which the startup controller reaches the system. production()
 * wires them to one shared scanner and one shared execution engine, or returns refusals when
 * either configuration is a fixture. completed() fills the gaps of a partly injected set from the
 * same refusals. The controller can thus call its closures without testing them first.
 */
#include "apps/controller/AppsStartupDependencies.h"

#include "apps/inventory/AppsInventory.h"
#include "apps/startup/AppsStartupAdministrator.h"
#include "apps/startup/AppsStartupExecution.h"

#include <memory>

namespace quarnvel {

namespace {

// Closures that do no work: the four that return a result fail with the same refused error,
// captured by copy so it outlives this function.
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
    dependencies.execute = [refused](const AppsStartupPlan &, std::stop_token,
                               const AppsTrashClaim &) -> AppsResult<AppsStartupActionResult> {
        return std::unexpected(refused);
    };
    // Authorisation has no error channel of its own, so the refusal travels as the unavailable
    // outcome, whose message the controller shows.
    dependencies.authorize = [](std::stop_token) {
        return OptimizePrivilegePreparation {
            OptimizePrivilegePreparation::Outcome::unavailable, AppsStartupDependencies::fixtureRefusal};
    };
    dependencies.revoke = [] {};
    return dependencies;
}

} // namespace

AppsStartupDependencies AppsStartupDependencies::completed() &&
{
    // Built in full even if little is missing; only the closures that fill a gap are moved out. A
    // set with just a scan given keeps that scan and refuses inventory, plan and execute.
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
    // *this is an lvalue even in an rvalue-qualified method, so without the move the closures
    // would be copied.
    return std::move(*this);
}

AppsStartupDependencies AppsStartupDependencies::production(
    const AppsConfiguration &configuration, const AppsStartupConfiguration &startupConfiguration)
{
    // Checked before anything real is made. One fixture among the two is enough to refuse, so a
    // test that fakes only one side cannot reach the real startup folders through the other.
    if (configuration.isFixture() || startupConfiguration.isFixture())
        return refusals();
    // Shared ownership keeps the scanner alive as long as a copy of the closures exists. The
    // controller copies the whole set into its tasks, and those copies may outlast it.
    auto scanner = std::make_shared<AppsStartup>(AppsStartup::production(startupConfiguration));
    std::shared_ptr<AppsStartupExecution> engine = AppsStartupExecution::production(
        std::make_shared<AppsStartupAdministrator>(AppsStartupAdministrator::production()), startupConfiguration);

    AppsStartupDependencies dependencies;
    dependencies.inventory = [configuration](std::stop_token stop) {
        // The configuration is captured by value and the inventory is made anew for each call, so
        // calls share no inventory object.
        return AppsInventory {configuration}.scan(std::nullopt, {}, {}, std::move(stop));
    };
    dependencies.scan
        = [scanner](const std::vector<AppsApplication> &applications, const AppsStartup::Progress &progress,
              std::stop_token stop) { return scanner->scan(applications, progress, std::move(stop)); };
    // Planning and execution hold the same engine, so a plan is carried out by the object that
    // made it.
    dependencies.plan
        = [engine](const AppsStartupItem &item, AppsStartupAction action) { return engine->makePlan(item, action); };
    dependencies.execute = [engine](const AppsStartupPlan &plan, std::stop_token stop,
                               const AppsTrashClaim &claim) { return engine->execute(plan, std::move(stop), claim); };
    // The background records are read as the account in every scan: no password opens more.
    dependencies.authorize = [](std::stop_token) {
        return OptimizePrivilegePreparation {OptimizePrivilegePreparation::Outcome::unavailable, readAsAccount};
    };
    dependencies.revoke = [] {};
    return dependencies;
}

} // namespace quarnvel
