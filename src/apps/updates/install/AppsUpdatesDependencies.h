#pragma once

#include "apps/inventory/AppsApplication.h"
#include "apps/updates/check/AppsUpdateScanner.h"
#include "apps/updates/install/AppsUpdateExecution.h"

#include <functional>
#include <stop_token>

namespace quarnvel {

// The work the updates controller asks for, each a blocking call it runs off the main thread:
// take the inventory, check it, plan one entry, carry out a plan, upgrade one formula,
// refresh the Debian package lists.
// Tests hand in their own; keeps no state, so calls may overlap.
struct AppsUpdatesDependencies {
    using Inventory = std::function<AppsUpdateResult<AppsInventoryResult>(std::stop_token)>;
    using Scan = std::function<AppsUpdateResult<AppsUpdateScanResult>(
        const AppsInventoryResult &, const AppsUpdateProgressCallback &, std::stop_token)>;
    using Plan = std::function<AppsUpdateResult<AppsUpdatePlan>(const AppsUpdateEntry &)>;
    using Execute = std::function<AppsUpdateResult<AppsUpdateExecutionResult>(const AppsUpdatePlan &, std::stop_token)>;
    using Formula
        = std::function<AppsUpdateResult<AppsUpdateExecutionResult>(const AppsFormulaUpdate &, std::stop_token)>;
    using RefreshLists = std::function<AppsUpdateResult<AppsUpdateExecutionResult>(std::stop_token)>;

    Inventory inventory;
    Scan scan;
    Plan plan;
    Execute execute;
    Formula formula;
    RefreshLists refreshLists {};

    // The real services; a fixture configuration gets operations that refuse, so no test
    // reaches the network, Homebrew or the account's applications by accident.
    [[nodiscard]] static AppsUpdatesDependencies production(
        const AppsConfiguration &configuration, const AppsUpdateEnvironment &environment);
    // The real services over the given scanner and execution, whatever their configuration:
    // production's own wiring, and how tests run it on a fixture with their loopback hosts.
    [[nodiscard]] static AppsUpdatesDependencies live(AppsUpdateScanner scanner, AppsUpdateExecution execution);
};

} // namespace quarnvel
