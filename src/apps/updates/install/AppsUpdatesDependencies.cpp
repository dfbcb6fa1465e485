/*
 * Wires the operations of the updates controller to the scanner and the execution, or to stubs
 * that refuse. The production function picks by configuration: a real one gets the production
 * package route and goes on to the live wiring, a fixture gets the stubs. The live wiring makes no
 * such check, so a caller can run it over a fixture with a scanner and execution of its own.
 */
#include "apps/updates/install/AppsUpdatesDependencies.h"

#include "apps/inventory/AppsInventory.h"

namespace quarnvel {

AppsUpdatesDependencies AppsUpdatesDependencies::production(
    const AppsConfiguration &configuration, const AppsUpdateEnvironment &environment)
{
    if (!configuration.isFixture()) {
        AppsUpdateExecution execution {configuration, environment};
        execution.packageRoute = PackageRoute::production();
        return live({configuration, environment}, std::move(execution));
    }
    // Returns a bare unexpected value that converts to any of the result types; the lambdas below
    // therefore spell out their return types, which differ from one operation to the next.
    const auto refusal = [] {
        return std::unexpected(AppsUpdateFailure(AppsUpdateError::refused(
            "Fixture controllers require explicitly injected contained update dependencies.")));
    };
    // Aggregate initialisation goes by position, so the order must follow the fields in the
    // struct; execute and formula differ only in their first parameter.
    return {
        [refusal](std::stop_token) -> AppsUpdateResult<AppsInventoryResult> { return refusal(); },
        [refusal](const AppsInventoryResult &, const AppsUpdateProgressCallback &,
            std::stop_token) -> AppsUpdateResult<AppsUpdateScanResult> { return refusal(); },
        [refusal](const AppsUpdateEntry &) -> AppsUpdateResult<AppsUpdatePlan> { return refusal(); },
        [refusal](const AppsUpdatePlan &, std::stop_token) -> AppsUpdateResult<AppsUpdateExecutionResult> {
            return refusal();
        },
        [refusal](const AppsFormulaUpdate &, std::stop_token) -> AppsUpdateResult<AppsUpdateExecutionResult> {
            return refusal();
        },
        [refusal](std::stop_token) -> AppsUpdateResult<AppsUpdateExecutionResult> { return refusal(); },
    };
}

AppsUpdatesDependencies AppsUpdatesDependencies::live(AppsUpdateScanner scanner, AppsUpdateExecution execution)
{
    // Each closure captures by value, so the returned operations do not refer to the scanner and
    // execution parameters, which end with this call.
    return {
        [configuration = scanner.configuration](std::stop_token stop) -> AppsUpdateResult<AppsInventoryResult> {
            // Every application measured, no hints: the re-check wants the sizes as they are now.
            auto inventory = AppsInventory {configuration}.scan(std::nullopt, {}, {}, stop);
            if (!inventory)
                return std::unexpected(inventory.error());
            return std::move(*inventory);
        },
        [scanner](const AppsInventoryResult &inventory, const AppsUpdateProgressCallback &progress,
            std::stop_token stop) { return scanner.scan(inventory, progress, stop); },
        [execution](const AppsUpdateEntry &entry) { return execution.plan(entry); },
        [execution](const AppsUpdatePlan &plan, std::stop_token stop) { return execution.execute(plan, stop); },
        [execution](
            const AppsFormulaUpdate &formula, std::stop_token stop) { return execution.updateFormula(formula, stop); },
        [execution](std::stop_token stop) { return execution.refreshPackageLists(stop); },
    };
}

} // namespace quarnvel
