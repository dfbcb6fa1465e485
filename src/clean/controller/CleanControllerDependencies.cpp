#include "clean/controller/CleanControllerDependencies.h"

#include "clean/controller/CleanRunningApplications.h"
#include "clean/engine/CleanPipelineDomain.h"
#include "clean/engine/CleanRemovalPipeline.h"
#include "clean/engine/CleanScanPipeline.h"
#include "clean/system/CleanSystemAdaptiveTransport.h"
#include "clean/system/CleanSystemFeature.h"
#include "clean/system/CleanSystemPrivilege.h"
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
    // The one helper client of the application: the pipelines reach System Data through it,
    // the unlock installs the helper and every removal ends by withdrawing its rule.
    const std::shared_ptr<CleanSystemPrivilege> privilege = CleanSystemPrivilege::production(layout.home);
    dependencies.usePipelines(
        [uid = layout.uid] { return runningBundleIdentifiers(ProcessTable::production(), uid); }, std::nullopt,
        privilege);
    dependencies.applicationSnapshot
        = [uid = layout.uid] { return runningApplicationNames(ProcessTable::production(), uid); };
    dependencies.applicationPollInterval = processTablePollInterval;
    dependencies.supplementalEnvironment = [home = layout.home](std::vector<std::string> projectSearchRoots) {
        return CleanSupplementalEnvironment::production(home, std::move(projectSearchRoots));
    };
    dependencies.prepareSystemData = [privilege](std::stop_token stop) {
        if (!privilege)
            return OptimizePrivilegePreparation {OptimizePrivilegePreparation::Outcome::unavailable,
                "Administrator Clean is restricted to the invoking application/account."};
        return privilege->prepare(std::move(stop));
    };
    dependencies.revokeSystemData = [privilege] {
        if (privilege)
            privilege->revoke();
    };
    // Linux has no settings page that grants disk access.
    dependencies.openURL = nullptr;
    // The application passes its folder dialog; without one the choice is dismissed.
    dependencies.chooseFolders = [](FolderChoice done) { done(std::nullopt); };
    return dependencies;
}

void CleanControllerDependencies::usePipelines(const std::function<std::set<std::string>()> &runningBundleIDs,
    const std::optional<CleanSystemConfiguration> &systemData, std::shared_ptr<CleanSystemPrivilegeRoute> privilege)
{
    // Without an answering helper System Data is measured as far as the user's rights go
    // and stays locked. A fixture never reaches the helper.
    const auto transport = [systemData, privilege](
                               const CleanScanConfiguration &configuration) -> CleanSystemServices::Transport {
        const auto system = CleanPipelineDomain::systemConfiguration(configuration.home, systemData);
        if (!system)
            return nullptr;
        return std::make_shared<CleanSystemAdaptiveTransport>(*system, system->isFixture() ? nullptr : privilege);
    };
    scan = [systemData, transport](
               const CleanScanConfiguration &configuration, const ScanProgress &progress, std::stop_token stop) {
        return CleanScanPipeline(configuration, systemData, transport(configuration), cleanSystemServices())
            .scan(progress, std::move(stop));
    };
    const auto remover = [runningBundleIDs, systemData, transport](const CleanScanConfiguration &configuration) {
        auto running = std::make_shared<CleanRunningApplications>(runningBundleIDs);
        return CleanRemovalPipeline(
            configuration, systemData, transport(configuration), [running] { return running->snapshot(); },
            cleanSystemServices());
    };
    makePlan = [remover](const CleanScanConfiguration &configuration, const CleanScanResult &result,
                   const std::set<std::string> &selectedIDs) {
        return remover(configuration).makePlan(result, selectedIDs);
    };
    remove = [remover](const CleanScanConfiguration &configuration, const CleanRemovalPlan &plan,
                 const RemovalProgress &progress, std::stop_token stop, const CleanTrashRecord &record) {
        return remover(configuration).remove(plan, progress, std::move(stop), record);
    };
}

} // namespace quarnvel
