/*
 * Stages a copy of the running executable and then lets the shared administrator installer do the
 * privileged part. The run ends early, each time with its own outcome, when there is no plan, when
 * a stop was already requested or when the copy fails; after that the outcome is whatever the
 * prepare call returns. The sentence callbacks turn the installer's answer into text.
 */
#include "clean/system/CleanSystemSecurityInstaller.h"

#include "foundation/Utf8.h"
#include "privileged/AdministratorInstaller.h"
#include "privileged/HelperStaging.h"
#include "privileged/RootFileTrust.h"

#include <vector>

namespace quarnvel::CleanSystemSecurityInstaller {

namespace {

using Outcome = OptimizePrivilegePreparation::Outcome;
using Answer = AdministratorInstaller::Answer;

constexpr std::string_view incomplete = "Separate Clean administrator setup did not complete.";

// The last two of the script's lines name the step it stopped at.
std::string failure(const Answer &answer)
{
    // An error from the runner itself wins over the script's lines, even when there are some.
    if (!answer.runnerError.empty())
        return answer.runnerError;
    const std::vector<std::string> &scriptLines = answer.lines;
    if (scriptLines.empty())
        return std::string(incomplete);
    std::string detail;
    // Five lines start at index 3 and give "fourth | fifth". A single line starts at 0, because 1
    // - 2 would wrap around in size_t.
    for (std::size_t i = scriptLines.size() >= 2 ? scriptLines.size() - 2 : 0; i < scriptLines.size(); ++i)
        detail += (detail.empty() ? "" : " | ") + firstCharacters(scriptLines[i], 300);
    return std::string(incomplete) + " Last step: " + detail;
}

// No sentence of its own for a refusal; a missing prompt in the prompt's own first line.
constexpr AdministratorInstaller::Sentences sentences {
    [](const Answer &) { return std::string(); },
    [](const Answer &answer) {
        return firstCharacters(answer.lines.empty() ? std::string() : answer.lines.front(), 300);
    },
    failure,
};

} // namespace

CleanSystemResult<void> stageRunningExecutable(const CleanSystemHelperPlan &plan)
{
    const auto file = RootFileTrust::reopen(plan.runningFile());
    if (!file)
        return std::unexpected(file.error());
    return HelperStaging::stage(file->get(), plan.stagingFolder(), plan.stagedExecutable());
}

OptimizePrivilegePreparation install(const std::optional<CleanSystemHelperPlan> &plan,
    std::shared_ptr<const ChildProcessRunning> runner, std::stop_token stop)
{
    if (!plan)
        return {Outcome::unavailable, "The invoking application/account could not be verified."};
    // Checked before anything is staged, so a stop that is already in leaves nothing to undo.
    if (stop.stop_requested())
        return {Outcome::cancelled, {}};
    // A named local, so it lives until install returns, across the staging and the whole prepare
    // call. An unnamed temporary would be destroyed at the end of this statement, before the copy
    // is even made.
    const HelperStaging::Removal removal(plan->stagingFolder());
    if (auto staged = stageRunningExecutable(*plan); !staged)
        return {
            Outcome::failed, "Quarnvel could not prepare its administrator helper copy: " + staged.error().message()};
    return AdministratorInstaller::prepare(std::move(runner), plan->fallback(),
        std::string(CleanSystemHelperPlan::installMarker), plan->revokeCommand(), std::move(stop), sentences);
}

} // namespace quarnvel::CleanSystemSecurityInstaller
