/*
 * Settles which Codex executable may be run, builds the two command lines used on it, and judges
 * from the help output whether it can delete sessions. Outside a fixture the offered path must
 * equal one fixed path whose file and signature pass; with a fixture it must lie inside the
 * fixture's root. command() without a thread id builds the probe whose result capability() reads,
 * and with an id it builds the deletion. recognizes() is the counterpart for whoever runs a
 * command: it accepts those two shapes only and repeats the approval.
 */
#include "aitools/engine/AIToolCodex.h"

#include "aitools/engine/AIToolFS.h"
#include "foundation/FixtureNamespace.h"
#include "platform/PathNames.h"
#include "platform/Sys.h"

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel {

namespace {

// A single-link regular file of an allowed owner that neither group nor others may change.
bool isSafeExecutable(const SysResult<RawStat> &stat, std::uint32_t owner, std::optional<std::uint32_t> alsoOwner)
{
    // Mode 0755 passes and 0775 does not, because the group could write. A second hard link would
    // let the file be changed through a name outside the checked folder. A failed stat gives
    // false.
    return stat && stat->isRegular() && stat->links == 1 && (stat->mode & (S_IWGRP | S_IWOTH)) == 0
        && (stat->owner == owner || (alsoOwner && stat->owner == *alsoOwner));
}

bool isLowerHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

std::string_view trimmedBlanks(std::string_view line)
{
    const auto first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return line.substr(first, line.find_last_not_of(" \t") - first + 1);
}

bool hasForceOption(std::string_view text)
{
    // Only the start of a line counts: an indented --force matches, a sentence mentioning it
    // midway does not. On the last line find() gives npos, which the first min turns into the
    // remaining length; the second min keeps the removal in range, so the loop ends.
    for (std::string_view rest = text; !rest.empty();) {
        const auto end = std::min(rest.find('\n'), rest.size());
        if (trimmedBlanks(rest.substr(0, end)).starts_with("--force"))
            return true;
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    return false;
}

} // namespace

AIToolResult<std::string> AIToolCodex::approvedExecutable()
{
    return approvedExecutable(std::string(approvedPath), CodeSignatureChecker::production());
}

AIToolResult<std::string> AIToolCodex::approvedExecutable(const std::string &path, const CodeSignatureChecker &signatures)
{
    const AIToolFS::Chain folder = QV_TRY(AIToolFS::chain(deletingLastPathComponent(path)));
    const std::string name = lastPathComponent(path);
    // This record is compared with a second one taken after the signature check, so a file
    // replaced or altered meanwhile is noticed. The folder chain is verified again for the same
    // reason, since the signature is checked by path.
    const auto before = sys::statAt(folder.last(), name);
    if (!isSafeExecutable(before, ::getuid(), 0u))
        return std::unexpected(AIToolError::refused("The official Codex executable could not be pinned."));
    const bool signedAsCodex = signatures.validate && signatures.signingIdentifier && signatures.validate(path)
        && signatures.signingIdentifier(path) == signingIdentifier;
    if (!signedAsCodex)
        return std::unexpected(AIToolError::refused(
            "The installed Codex CLI signature could not be verified as the official supported executable."));
    if (auto verified = folder.verify(); !verified)
        return std::unexpected(verified.error());
    const auto after = sys::statAt(folder.last(), name);
    if (!after || FileRecord::fromStat(*after, {}) != FileRecord::fromStat(*before, {}))
        return std::unexpected(AIToolError::refused("The Codex executable changed during signature validation."));
    return path;
}

AIToolResult<std::optional<std::string>> AIToolCodex::executable(
    const AIToolConfiguration &configuration, const AIToolEnvironment &environment, std::stop_token stop)
{
    // An empty result means there is no Codex to run, which is not a failure; an error means that
    // one could not be determined or was refused.
    if (!environment.codexExecutable)
        return std::nullopt;
    const std::optional<std::string> offered = QV_TRY(environment.codexExecutable(stop));
    if (!offered)
        return std::nullopt;
    if (!configuration.fixtureRoot) {
        const std::string approved = QV_TRY(approvedExecutable());
        if (*offered != approved)
            return std::unexpected(AIToolError::refused("The Codex command is outside the official executable catalog."));
        return offered;
    }
    // A fixture runs its own contained executable; no signature is checked for it.
    if (const auto refusal = FixtureNamespace::refusal(*configuration.fixtureRoot))
        return std::unexpected(AIToolError::refused(*refusal));
    if (!AbsolutePathFS::validAbsolute(*offered) || !AbsolutePathFS::isWithin(*offered, *configuration.fixtureRoot))
        return std::unexpected(AIToolError::refused("An AI fixture cannot invoke a personal Codex executable."));
    const AIToolFS::Chain folder = QV_TRY(AIToolFS::chain(deletingLastPathComponent(*offered), stop));
    // No second owner is passed, so the file must belong to the configured account, while
    // approvedExecutable() also accepts one owned by root.
    if (!isSafeExecutable(sys::statAt(folder.last(), lastPathComponent(*offered)), configuration.uid, std::nullopt))
        return std::unexpected(AIToolError::refused("The contained Codex fixture executable is unverified."));
    if (auto verified = folder.verify(); !verified)
        return std::unexpected(verified.error());
    return offered;
}

AIToolResult<ChildCommand> AIToolCodex::command(
    const std::string &executable, const std::optional<std::string> &threadID)
{
    if (!threadID)
        return ChildCommand {executable, {"delete", "--help"}, probeTimeout, outputLimit, std::nullopt};
    if (!isThreadID(*threadID))
        return std::unexpected(AIToolError::refused("Codex deletion requires an exact lowercase session UUID."));
    return ChildCommand {executable, {"delete", "--force", *threadID}, deletionTimeout, outputLimit, std::nullopt};
}

bool AIToolCodex::recognizes(const ChildCommand &command)
{
    return recognizes(command, std::string(approvedPath), CodeSignatureChecker::production());
}

// Has to match the argument lists command() builds, so a change to either needs the same change in
// the other. The approval stands last in the chain and runs only once the cheap comparisons have
// passed.
bool AIToolCodex::recognizes(const ChildCommand &command, const std::string &path, const CodeSignatureChecker &signatures)
{
    const auto &arguments = command.arguments;
    const bool probe = arguments == std::vector<std::string> {"delete", "--help"};
    const bool deletion
        = arguments.size() == 3 && arguments[0] == "delete" && arguments[1] == "--force" && isThreadID(arguments[2]);
    // Every command the runner is asked to run repeats the whole approval.
    return !command.standardInput && command.outputLimit <= outputLimit && command.executable == path
        && (probe || deletion) && approvedExecutable(path, signatures).has_value();
}

AIToolCodex::Capability AIToolCodex::capability(const ChildCommandResult &result)
{
    // Output that was cut short proves nothing either way, so this is settled before any text is
    // read.
    if (result.timedOut || result.cancelled || result.truncated)
        return Capability::unconfirmed;
    // The newline keeps the last line of standard output from running into the first of standard
    // error, which could hide an option from the line-based hasForceOption().
    const std::string text = result.standardOutput + "\n" + result.standardError;
    if (result.exitCode == 2 && text.find("unrecognized subcommand 'delete'") != std::string::npos)
        return Capability::unsupported;
    if (result.exitCode == 0 && text.find("Usage: codex delete") != std::string::npos
        && text.find("<SESSION>") != std::string::npos && hasForceOption(text))
        return Capability::supported;
    return Capability::unconfirmed;
}

// Expects groups of 8, 4, 4, 4 and 12 hex digits, with dashes at indexes 8, 13, 18 and 23. Since
// the first character must be a hex digit, an accepted id cannot be read as a command-line option.
bool AIToolCodex::isThreadID(std::string_view text)
{
    if (text.size() != 36)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !isLowerHex(text[i]))
            return false;
    }
    return true;
}

} // namespace quarnvel
