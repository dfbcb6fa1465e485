#include "clean/system/CleanSystemSecurityInstaller.h"

#include "clean/system/AdministratorInstaller.h"
#include "clean/system/CleanSystemFileTrust.h"
#include "foundation/Utf8.h"
#include "platform/Sys.h"

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quarnvel::CleanSystemSecurityInstaller {

namespace {

namespace fs = std::filesystem;
using Outcome = OptimizePrivilegePreparation::Outcome;
using Answer = AdministratorInstaller::Answer;

constexpr std::string_view incomplete = "Separate Clean administrator setup did not complete.";

// The last two of the script's lines name the step it stopped at.
std::string failure(const Answer &answer)
{
    if (!answer.runnerError.empty())
        return answer.runnerError;
    const std::vector<std::string> &scriptLines = answer.lines;
    if (scriptLines.empty())
        return std::string(incomplete);
    std::string detail;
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

// Replaces folder with a fresh 0700 folder holding a copy, with its permissions, of the file
// source reads.
CleanSystemResult<void> stage(int source, const std::string &folder, const std::string &staged)
{
    std::error_code error;
    (void)fs::remove_all(folder, error); // a missing folder is the usual case
    if (::mkdir(folder.c_str(), 0700) != 0)
        return std::unexpected(CleanSystemError::filesystem(folder, errno));
    const auto status = sys::fstat(source);
    if (!status)
        return std::unexpected(CleanSystemError::filesystem(staged, status.error().code));
    const auto copy
        = sys::openat(AT_FDCWD, staged, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, status->mode & 0777);
    if (!copy || ::fchmod(copy->get(), status->mode & 0777) != 0)
        return std::unexpected(CleanSystemError::filesystem(staged, copy ? errno : copy.error().code));
    if (auto copied = sys::copyContents(source, copy->get()); !copied)
        return std::unexpected(CleanSystemError::filesystem(staged, copied.error().code));
    return {};
}

} // namespace

CleanSystemResult<void> stageExecutable(const std::string &source, const std::string &folder, const std::string &staged)
{
    const auto file = sys::openat(AT_FDCWD, source, O_RDONLY | O_CLOEXEC);
    if (!file)
        return std::unexpected(CleanSystemError::filesystem(source, file.error().code));
    return stage(file->get(), folder, staged);
}

CleanSystemResult<void> stageRunningExecutable(const CleanSystemHelperPlan &plan)
{
    const auto file = CleanSystemFileTrust::reopen(plan.runningFile());
    if (!file)
        return std::unexpected(file.error());
    return stage(file->get(), plan.stagingFolder(), plan.stagedExecutable());
}

OptimizePrivilegePreparation install(const std::optional<CleanSystemHelperPlan> &plan,
    std::shared_ptr<const ChildProcessRunning> runner, std::stop_token stop)
{
    if (!plan)
        return {Outcome::unavailable, "The invoking application/account could not be verified."};
    if (stop.stop_requested())
        return {Outcome::cancelled, {}};
    if (auto staged = stageRunningExecutable(*plan); !staged)
        return {
            Outcome::failed, "Quarnvel could not prepare its administrator helper copy: " + staged.error().message()};
    return AdministratorInstaller::prepare(std::move(runner), plan->fallback(),
        std::string(CleanSystemHelperPlan::installMarker), plan->revokeCommand(), std::move(stop), sentences);
}

} // namespace quarnvel::CleanSystemSecurityInstaller
