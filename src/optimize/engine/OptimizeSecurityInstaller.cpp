#include "optimize/engine/OptimizeSecurityInstaller.h"

#include "clean/system/AdministratorInstaller.h"

namespace quarnvel::OptimizeSecurityInstaller {

OptimizePrivilegePreparation install(const std::optional<OptimizeHelperPlan> &plan,
    std::shared_ptr<const OptimizeCommandRunning> runner, std::stop_token stop)
{
    using Outcome = OptimizePrivilegePreparation::Outcome;
    using Kind = AdministratorInstaller::Answer::Kind;
    if (!plan)
        return {Outcome::unavailable, std::string(OptimizeHelperPlan::unverifiedAccount)};
    const auto answer = AdministratorInstaller::prompt(std::move(runner), plan->installer(),
        std::string(OptimizeHelperPlan::installMarker), plan->revokeCommand(), std::move(stop));
    if (!answer)
        return {Outcome::cancelled, {}};
    switch (answer->kind) {
    case Kind::installed:
        return {Outcome::ready, {}};
    case Kind::denied:
        return {Outcome::denied, {}};
    case Kind::refused:
        return {Outcome::refused, OptimizePrivilegePreparation::refusedSentence};
    case Kind::noPrompt:
        return {Outcome::noPrompt, OptimizePrivilegePreparation::noPromptSentence};
    case Kind::failed:
        break;
    }
    return {Outcome::failed, std::string(unsuccessful)};
}

} // namespace quarnvel::OptimizeSecurityInstaller
