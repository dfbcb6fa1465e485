#include "clean/system/CleanSystemSecurityInstaller.h"

#include "foundation/Utf8.h"

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

namespace quarnvel::CleanSystemSecurityInstaller {

namespace {

namespace fs = std::filesystem;
using Outcome = OptimizePrivilegePreparation::Outcome;

constexpr std::string_view trapTrace = "+ /bin/rm -rf ";
constexpr std::string_view incomplete = "Separate Clean administrator setup did not complete.";
// pkexec's answers when the user dismissed its dialog, and when it could not ask at all.
constexpr int promptDismissed = 126;
constexpr int promptRefused = 127;
// What pkexec says on its error stream when no one can show the prompt.
constexpr std::string_view noPromptReasons[] = {"No authentication agent found", "Error getting authority"};

// Line breaks as text sees them: LF, VT, FF, CR (CR LF once), NEL, LS and PS.
std::vector<std::string> lines(std::string_view text)
{
    std::vector<std::string> result;
    std::string line;
    const auto finish = [&] {
        if (!line.empty())
            result.push_back(std::move(line));
        line.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\n' || c == '\v' || c == '\f' || c == '\r') {
            finish();
        } else if (text.substr(i).starts_with("\xc2\x85")) {
            finish();
            i += 1;
        } else if (text.substr(i).starts_with("\xe2\x80\xa8") || text.substr(i).starts_with("\xe2\x80\xa9")) {
            finish();
            i += 2;
        } else {
            line += c;
        }
    }
    finish();
    return result;
}

std::string trimmedHorizontalSpace(std::string_view text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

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

std::vector<std::string> linesBeforeTrap(std::string_view output)
{
    std::vector<std::string> all = lines(output);
    const auto boundary = std::ranges::find_if(all, [](const std::string &line) { return line.starts_with(trapTrace); });
    all.erase(boundary, all.end());
    return all;
}

CleanSystemResult<void> stageRunningExecutable(const CleanSystemHelperPlan &plan)
{
    std::error_code error;
    (void)fs::remove_all(plan.stagingFolder(), error); // a missing folder is the usual case
    if (::mkdir(plan.stagingFolder().c_str(), 0700) != 0)
        return std::unexpected(CleanSystemError::filesystem(plan.stagingFolder(), errno));
    if (!fs::copy_file(plan.runningExecutable(), plan.stagedExecutable(), error))
        return std::unexpected(CleanSystemError::filesystem(plan.stagedExecutable(), error.value()));
    return {};
}

OptimizePrivilegePreparation install(
    const std::optional<CleanSystemHelperPlan> &plan, const OptimizeCommandRunning &runner, std::stop_token stop)
{
    if (!plan)
        return {Outcome::unavailable, "The invoking application/account could not be verified."};
    if (auto staged = stageRunningExecutable(*plan); !staged)
        return {Outcome::failed, "Quarnvel could not prepare its administrator helper copy: " + staged.error().message()};
    // There is no in-process authorization service on Linux: the prompt runs the script.
    const auto result = runner.run(plan->fallback(), stop);
    if (!result) {
        if (result.error().kind == OptimizeCommandError::Kind::cancelled)
            return {Outcome::cancelled, {}};
        return {Outcome::failed, result.error().message};
    }
    if (result->cancelled)
        return {Outcome::cancelled, {}};
    const std::vector<std::string> scriptLines = linesBeforeTrap(result->standardOutput);
    if (result->exitCode == promptDismissed && scriptLines.empty())
        return {Outcome::denied, {}};
    if (result->exitCode == promptRefused && scriptLines.empty()
        && std::ranges::any_of(noPromptReasons,
            [&](std::string_view reason) { return result->standardError.find(reason) != std::string::npos; })) {
        const std::vector<std::string> said = lines(result->standardError);
        return {Outcome::noPrompt, firstCharacters(said.empty() ? std::string() : said.front(), 300)};
    }
    if (result->exitCode == 0 && !result->truncated && !scriptLines.empty()
        && trimmedHorizontalSpace(scriptLines.back()) == CleanSystemHelperPlan::installMarker)
        return {Outcome::ready, {}};
    // Before the script starts, the prompt itself explains on its error stream (no agent,
    // not authorized).
    return failure(scriptLines.empty() ? lines(result->standardError) : scriptLines);
}

} // namespace quarnvel::CleanSystemSecurityInstaller
