#include "clean/controller/CleanControllerDependencies.h"

#include "clean/controller/CleanRunningApplications.h"
#include "clean/engine/CleanRemovalPipeline.h"
#include "clean/engine/CleanScanPipeline.h"
#include "platform/ApplicationIdentity.h"
#include "platform/HomeLayout.h"

namespace quarnvel {

namespace {

// Launches and quits are noticed by reading the process table again.
constexpr std::chrono::milliseconds processTablePollInterval {2000};

} // namespace

CleanControllerDependencies CleanControllerDependencies::production(const HomeLayout &layout)
{
    CleanControllerDependencies dependencies;
    dependencies.usePipelines([uid = layout.uid] { return runningBundleIdentifiers(ProcessTable::production(), uid); });
    dependencies.applicationSnapshot
        = [uid = layout.uid] { return runningApplicationNames(ProcessTable::production(), uid); };
    dependencies.applicationPollInterval = processTablePollInterval;
    dependencies.supplementalEnvironment = [home = layout.home](std::vector<std::string> projectSearchRoots) {
        return CleanSupplementalEnvironment::production(home, std::move(projectSearchRoots));
    };
    // No System Data helper is installed on this system, so the unlock is unavailable and
    // there is no rule to withdraw.
    dependencies.prepareSystemData = [](std::stop_token stop) {
        if (stop.stop_requested())
            return OptimizePrivilegePreparation {OptimizePrivilegePreparation::Outcome::cancelled, {}};
        return OptimizePrivilegePreparation {OptimizePrivilegePreparation::Outcome::unavailable,
            "Administrator Clean is restricted to the invoking application/account."};
    };
    dependencies.revokeSystemData = [] {};
    // Linux has no settings page that grants disk access.
    dependencies.openURL = nullptr;
    // The application passes its folder dialog; without one the choice is dismissed.
    dependencies.chooseFolders = [](FolderChoice done) { done(std::nullopt); };
    return dependencies;
}

void CleanControllerDependencies::usePipelines(const std::function<std::set<std::string>()> &runningBundleIDs)
{
    // No System Data transport is installed, so the pipelines use their unprivileged one.
    scan = [](const CleanScanConfiguration &configuration, const ScanProgress &progress, std::stop_token stop) {
        return CleanScanPipeline(configuration, std::nullopt, nullptr).scan(progress, std::move(stop));
    };
    const auto remover = [runningBundleIDs](const CleanScanConfiguration &configuration) {
        auto running = std::make_shared<CleanRunningApplications>(runningBundleIDs);
        return CleanRemovalPipeline(configuration, std::nullopt, nullptr, [running] { return running->snapshot(); });
    };
    makePlan = [remover](const CleanScanConfiguration &configuration, const CleanScanResult &result,
                   const std::set<std::string> &selectedIDs) {
        return remover(configuration).makePlan(result, selectedIDs);
    };
    remove = [remover](const CleanScanConfiguration &configuration, const CleanRemovalPlan &plan,
                 const RemovalProgress &progress,
                 std::stop_token stop) { return remover(configuration).remove(plan, progress, std::move(stop)); };
}

} // namespace quarnvel
