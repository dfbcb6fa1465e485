#pragma once

#include "foundation/ChildProcessRunning.h"
#include "foundation/OptimizePrivilegePreparation.h"
#include "privileged/HelperLayout.h"

#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace quarnvel {

// The one administrator route of every root helper: a fixed installer script run as root
// behind the administrator prompt (pkexec), which checks the folders of the layout, writes
// the helper's files and its sudoers rule (checked by visudo first) and prints a marker.
namespace AdministratorInstaller {

// What the prompt and the script answered.
struct Answer {
    enum class Kind { installed, denied, noPrompt, refused, failed };
    Kind kind = Kind::failed;
    // The script's own lines, or before it started the prompt's.
    std::vector<std::string> lines;
    std::string runnerError; // the runner's sentence when the prompt could not be run

    bool operator==(const Answer &) const = default;
};

// The script: the helper kind ("clean" or "maintenance") and every value arrive as
// positional arguments, so nothing is ever parsed as shell code.
[[nodiscard]] std::string_view script();
// The script's shell functions check_dir, check_chain and check_file over $anchor and
// $owner, for another root script that must trust a folder of the layout the same way.
[[nodiscard]] std::string_view folderChecks();

// The prompt running the script for one helper kind with its own values.
[[nodiscard]] ChildCommand command(
    const HelperLayout &layout, std::string_view kind, std::vector<std::string> values);

// Whether pkexec could not show the prompt at all (no polkit agent, no system bus) and so
// ran nothing: every prompt tells the user the same way.
[[nodiscard]] bool promptMissing(const ChildCommandResult &result);

// Whether the user dismissed the prompt before anything ran. Every prompt treats it as a
// cancelled authorization, never as a failure to report.
[[nodiscard]] bool promptDeclined(const ChildCommandResult &result);
// Whether polkit refused the rights before anything ran ("Not authorized"): a rule that
// refuses without asking, or a password a text agent could not get accepted.
[[nodiscard]] bool rightsRefused(const ChildCommandResult &result);

// Installed exactly when the prompt ran the script to its end and the script's last line
// before its clean-up trace is the marker.
[[nodiscard]] Answer read(
    const std::expected<ChildCommandResult, ChildCommandError> &result, std::string_view marker);

// The script's own lines: the non-empty lines before its clean-up trap's first traced command.
[[nodiscard]] std::vector<std::string> linesBeforeTrap(std::string_view output);
// Lines as text sees them: LF, VT, FF, CR (CR LF once), NEL, LS and PS; empty ones dropped.
[[nodiscard]] std::vector<std::string> lines(std::string_view text);

// Whether an installed helper's version check ran to its end and printed exactly answer.
[[nodiscard]] bool answersVersion(
    const std::expected<ChildCommandResult, ChildCommandError> &result, std::string_view answer);

// Shows the prompt on a thread of its own and waits for it until stop: nothing then. The
// stop also ends the prompt and everything it started; an installation that finishes
// afterwards all the same (its root shell cannot be signalled) runs revoke once, so no
// rule outlives a request nobody waits for any more.
[[nodiscard]] std::optional<Answer> prompt(std::shared_ptr<const ChildProcessRunning> runner,
    ChildCommand installer, std::string marker, ChildCommand revoke, std::stop_token stop);

// What one helper tells the user where its installation's answer calls for a sentence.
struct Sentences {
    std::string (*refused)(const Answer &);
    std::string (*noPrompt)(const Answer &);
    std::string (*failed)(const Answer &);
};

// prompt(), its answer read as the helper's preparation: no answer (the wait was stopped) is
// cancelled.
[[nodiscard]] OptimizePrivilegePreparation prepare(std::shared_ptr<const ChildProcessRunning> runner,
    ChildCommand installer, std::string marker, ChildCommand revoke, std::stop_token stop,
    const Sentences &sentences);

} // namespace AdministratorInstaller

} // namespace quarnvel
