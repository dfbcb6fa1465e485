#pragma once

#include "apps/inventory/AppsConfiguration.h"
#include "apps/updates/check/AppsFormulaUpdate.h"
#include "apps/updates/check/AppsUpdateEntry.h"
#include "apps/updates/check/AppsUpdateEnvironment.h"
#include "apps/updates/check/AppsUpdateHosts.h"
#include "apps/updates/check/AppsUpdatePlan.h"
#include "apps/updates/install/AppsUpdateInstallSystem.h"
#include "privileged/PackageRoute.h"

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

namespace quarnvel {

// Between the reviewed entries and what changes applications. Keeps no state.
struct AppsUpdateExecution {
    using InstallSystemSource = std::function<AppsUpdateResult<AppsUpdateInstallSystem>()>;

    AppsConfiguration configuration;
    AppsUpdateEnvironment environment;
    AppsUpdateHosts hosts = AppsUpdateHosts::production(); // the store hand-off's host
    // Asked only when the direct installer takes the update.
    InstallSystemSource installSystem = &AppsUpdateInstallSystem::production;
    // Debian packages and system Flatpaks change through the one administrator prompt; none refuses.
    std::shared_ptr<const PackageRoute> packageRoute {};

    static constexpr double queryTimeout = 120;
    static constexpr double upgradeTimeout = 1800;
    static constexpr auto reviewLifetime = std::chrono::seconds(600);
    static constexpr auto clockSkew = std::chrono::seconds(60);

    // A plan for an available entry whose application on disk is still the one that was
    // checked; also the freshness proof run again just before anything changes. Reads only.
    [[nodiscard]] AppsUpdateResult<AppsUpdatePlan> plan(const AppsUpdateEntry &entry) const;

    // Carries out a reviewed plan after proving it fresh: the direct installer, a store,
    // download-page or app hand-off, or a Homebrew cask upgrade whose result is checked on disk.
    // Refusals before any command or hand-off fail; what a started update did is the result.
    [[nodiscard]] AppsUpdateResult<AppsUpdateExecutionResult> execute(
        const AppsUpdatePlan &plan, std::stop_token stop = {}) const;
    // Upgrades one outdated formula that Homebrew still reports as reviewed, then checks it.
    [[nodiscard]] AppsUpdateResult<AppsUpdateExecutionResult> updateFormula(
        const AppsFormulaUpdate &formula, std::stop_token stop = {}) const;
    // Downloads fresh Debian package lists through the administrator route.
    [[nodiscard]] AppsUpdateResult<AppsUpdateExecutionResult> refreshPackageLists(std::stop_token stop = {}) const;

private:
    [[nodiscard]] AppsUpdateResult<AppsUpdatePlan> planLinux(const AppsUpdateEntry &entry) const;
    [[nodiscard]] AppsUpdateResult<AppsUpdateExecutionResult> installLinux(
        const AppsUpdatePlan &plan, std::stop_token stop) const;
    [[nodiscard]] AppsUpdateResult<AppsUpdateExecutionResult> updateUserFlatpak(
        const AppsUpdateEntry &entry, std::stop_token stop) const;
    [[nodiscard]] AppsUpdateResult<AppsUpdateExecutionResult> throughRoute(
        const AppsUpdateEntry &entry, const PackageRouteRequest &request, std::stop_token stop) const;
    [[nodiscard]] AppsUpdateResult<AppsUpdateExecutionResult> handOff(
        const AppsUpdatePlan &plan, const AppsUpdateURL &url) const;
    [[nodiscard]] AppsUpdateResult<AppsUpdateExecutionResult> upgradeCask(
        const AppsUpdatePlan &plan, std::stop_token stop) const;
    [[nodiscard]] AppsUpdateResult<AppsUpdateCommandResult> brew(
        const std::string &path, std::vector<std::string> arguments, double timeout, std::stop_token stop) const;
};

} // namespace quarnvel
