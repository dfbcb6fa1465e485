#pragma once

#include "clean/engine/CleanPipelineError.h"
#include "clean/engine/CleanRemovalPlan.h"
#include "clean/engine/CleanRemovalResult.h"
#include "clean/engine/CleanScanConfiguration.h"
#include "clean/engine/CleanScanProgress.h"
#include "clean/engine/CleanScanResult.h"
#include "clean/engine/CleanSystemConfiguration.h"
#include "clean/engine/CleanTrashPlan.h"
#include "foundation/OptimizePrivilegePreparation.h"

#include <chrono>
#include <functional>
#include <memory>
#include <map>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

namespace quarnvel {

class CleanSystemPrivilegeRoute;

struct HomeLayout;

// Everything the Clean controller asks of the engines and of the desktop, so that tests
// hand in engines that block, stream, fail or ignore cancellation.
struct CleanControllerDependencies {
    using ScanProgress = std::function<void(const CleanScanProgress &)>;
    using RemovalProgress = std::function<void(const CleanRemovalItemResult &)>;
    // Bundle identifier to application name.
    using RunningNames = std::map<std::string, std::string>;
    // Called with the chosen folders, or with nothing when the choice was dismissed.
    using FolderChoice = std::function<void(std::optional<std::vector<std::string>>)>;

    // One scan. Blocks; runs off the main thread; progress may come from any thread.
    std::function<CleanPipelineResult<CleanScanResult>(
        const CleanScanConfiguration &, const ScanProgress &, std::stop_token)>
        scan;
    // The plan of a selection, made with the configuration's cache-removal mode. Main thread.
    std::function<CleanPipelineResult<CleanRemovalPlan>(
        const CleanScanConfiguration &, const CleanScanResult &, const std::set<std::string> &selectedIDs)>
        makePlan;
    // Executes a plan, telling Recover of each move into the Trash as the record says. Blocks;
    // runs off the main thread; one result per item from any thread.
    std::function<CleanPipelineResult<CleanRemovalResult>(const CleanScanConfiguration &, const CleanRemovalPlan &,
        const RemovalProgress &, std::stop_token, const CleanTrashRecord &)>
        remove;
    // The running applications. Main thread.
    std::function<RunningNames()> applicationSnapshot;
    // How often the running applications are read again to notice launches and quits;
    // nothing: only when the owner calls applicationsChanged().
    std::optional<std::chrono::milliseconds> applicationPollInterval;
    // The scan's supplemental environment for the given project folders.
    std::function<CleanSupplementalEnvironment(std::vector<std::string> projectSearchRoots)> supplementalEnvironment;
    // Installs and verifies the System Data helper. Blocks; runs off the main thread.
    std::function<OptimizePrivilegePreparation(std::stop_token)> prepareSystemData;
    // Withdraws the helper's passwordless rule. Blocks; runs off the main thread.
    std::function<void()> revokeSystemData;
    // Opens the disk-access settings; none where no settings page grants that access, and
    // then the page offers no link to it.
    std::function<void(const std::string &url)> openURL;
    // Lets the user choose folders without blocking; answers on the main thread.
    std::function<void(FolderChoice)> chooseFolders;
    // The newest scan progress is published at most this often.
    std::chrono::milliseconds progressInterval {66};

    // The real engines, the account's running applications, and System Data through the
    // account's helper client.
    [[nodiscard]] static CleanControllerDependencies production(const HomeLayout &layout);

    // Scan, plan and removal by the Clean pipelines, System Data included. Each plan request
    // and each removal asks runningBundleIDs afresh, then at most every half second, whether
    // an owner runs. systemData: what the pipelines are asked to use for System Data; nothing
    // for the account's own configuration over the real system folders. privilege: the
    // helper client; none inspects with the user's own rights only and never removes.
    void usePipelines(const std::function<std::set<std::string>()> &runningBundleIDs,
        const std::optional<CleanSystemConfiguration> &systemData = std::nullopt,
        std::shared_ptr<CleanSystemPrivilegeRoute> privilege = nullptr);
};

} // namespace quarnvel
