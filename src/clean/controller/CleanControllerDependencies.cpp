#include "clean/controller/CleanControllerDependencies.h"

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
    dependencies.applicationSnapshot
        = [uid = layout.uid] { return runningApplicationNames(ProcessTable::production(), uid); };
    dependencies.applicationPollInterval = processTablePollInterval;
    dependencies.supplementalEnvironment = [](std::vector<std::string> projectSearchRoots) {
        return CleanSupplementalEnvironment::production(std::move(projectSearchRoots));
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
    // The settings location has no handler here; the shell passes its own opener.
    dependencies.openURL = [](const std::string &) {};
    // The shell passes its folder dialog; without one the choice is dismissed.
    dependencies.chooseFolders = [](FolderChoice done) { done(std::nullopt); };
    return dependencies;
}

} // namespace quarnvel
