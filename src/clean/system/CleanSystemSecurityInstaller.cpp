#include "clean/system/CleanSystemSecurityInstaller.h"

#include "clean/system/AdministratorInstaller.h"
#include "foundation/Utf8.h"

#include <filesystem>
#include <sys/stat.h>

namespace quarnvel::CleanSystemSecurityInstaller {

namespace {

namespace fs = std::filesystem;
using Outcome = OptimizePrivilegePreparation::Outcome;
using Kind = AdministratorInstaller::Answer::Kind;

constexpr std::string_view incomplete = "Separate Clean administrator setup did not complete.";

OptimizePrivilegePreparation failure(const std::vector<std::string> &scriptLines)
{
    if (scriptLines.empty())
        return {Outcome::failed, std::string(incomplete)};
    std::string detail;
    for (std::size_t i = scriptLines.size() >= 2 ? scriptLines.size() - 2 : 0; i < scriptLines.size(); ++i)
        detail += (detail.empty() ? "" : " | ") + firstCharacters(scriptLines[i], 300);
    return {Outcome::failed, std::string(incomplete) + " Last step: " + detail};
}

} // namespace

CleanSystemResult<void> stageExecutable(const std::string &source, const std::string &folder, const std::string &staged)
{
    std::error_code error;
    (void)fs::remove_all(folder, error); // a missing folder is the usual case
    if (::mkdir(folder.c_str(), 0700) != 0)
        return std::unexpected(CleanSystemError::filesystem(folder, errno));
    if (!fs::copy_file(source, staged, error))
        return std::unexpected(CleanSystemError::filesystem(staged, error.value()));
    return {};
}

CleanSystemResult<void> stageRunningExecutable(const CleanSystemHelperPlan &plan)
{
    return stageExecutable(plan.runningExecutable(), plan.stagingFolder(), plan.stagedExecutable());
}

OptimizePrivilegePreparation install(const std::optional<CleanSystemHelperPlan> &plan,
    std::shared_ptr<const OptimizeCommandRunning> runner, std::stop_token stop)
{
    if (!plan)
        return {Outcome::unavailable, "The invoking application/account could not be verified."};
    if (stop.stop_requested())
        return {Outcome::cancelled, {}};
    if (auto staged = stageRunningExecutable(*plan); !staged)
        return {
            Outcome::failed, "Quarnvel could not prepare its administrator helper copy: " + staged.error().message()};
    const auto answer = AdministratorInstaller::prompt(std::move(runner), plan->fallback(),
        std::string(CleanSystemHelperPlan::installMarker), plan->revokeCommand(), std::move(stop));
    if (!answer)
        return {Outcome::cancelled, {}};
    switch (answer->kind) {
    case Kind::installed:
        return {Outcome::ready, {}};
    case Kind::denied:
        return {Outcome::denied, {}};
    case Kind::noPrompt:
        return {Outcome::noPrompt, firstCharacters(answer->lines.empty() ? std::string() : answer->lines.front(), 300)};
    case Kind::failed:
        break;
    }
    if (!answer->runnerError.empty())
        return {Outcome::failed, answer->runnerError};
    return failure(answer->lines);
}

} // namespace quarnvel::CleanSystemSecurityInstaller
