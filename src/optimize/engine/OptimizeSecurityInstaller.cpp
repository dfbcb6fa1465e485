/*
 * Connects the helper plan to the shared administrator installer, supplying the plan's installer,
 * marker and revoke command together with the sentences for each way the request can fail.
 */
#include "optimize/engine/OptimizeSecurityInstaller.h"

#include "privileged/AdministratorInstaller.h"

namespace quarnvel::OptimizeSecurityInstaller {

namespace {

using Answer = AdministratorInstaller::Answer;

// The entries are matched by position, so their order matters; each ignores the answer and gives a
// fixed sentence.
constexpr AdministratorInstaller::Sentences sentences {
    [](const Answer &) { return std::string(OptimizePrivilegePreparation::refusedSentence); },
    [](const Answer &) { return std::string(OptimizePrivilegePreparation::noPromptSentence); },
    [](const Answer &) { return std::string(unsuccessful); },
};

} // namespace

OptimizePrivilegePreparation install(const std::optional<OptimizeHelperPlan> &plan,
    std::shared_ptr<const ChildProcessRunning> runner, std::stop_token stop)
{
    // Without a plan there is nothing to install, so the runner is never used.
    if (!plan)
        return {OptimizePrivilegePreparation::Outcome::unavailable, std::string(OptimizeHelperPlan::unverifiedAccount)};
    return AdministratorInstaller::prepare(std::move(runner), plan->installer(),
        std::string(OptimizeHelperPlan::installMarker), plan->revokeCommand(), std::move(stop), sentences);
}

} // namespace quarnvel::OptimizeSecurityInstaller
