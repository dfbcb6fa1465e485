/*
 * Decides whether a linked Git worktree has a reason to be kept. The cheap tests on the snapshot
 * come first, then Git commands run one by one through the environment, and the first reason found
 * ends the inspection. There are three outcomes: a sentence is a reason to keep, an empty optional
 * means no reason was found, and an error means the inspection itself could not be completed.
 * Since the commands take time, the project folder stays pinned and the worktree's manifest is
 * taken again at the end.
 */
#include "aitools/engine/AIToolWorktree.h"

#include "aitools/engine/AIToolCommandPolicy.h"
#include "aitools/engine/AIToolFS.h"
#include "aitools/engine/AIToolGitScope.h"
#include "foundation/Utf8.h"
#include "platform/Sys.h"
#include "platform/TextFields.h"
#include "platform/fs/AbsolutePathFS.h"

#include <algorithm>
#include <sys/stat.h>

namespace quarnvel {

namespace {

std::vector<std::string_view> lines(std::string_view text)
{
    // The views point into text, which must outlive them. Empty lines are dropped, so a final
    // newline adds nothing.
    std::vector<std::string_view> result;
    for (const std::string_view line : splitFields(text, "\n")) {
        if (!line.empty())
            result.push_back(line);
    }
    return result;
}

bool namedOrPrefixed(std::string_view line, std::string_view word)
{
    // The word must be the whole line or be followed by a space: "locked" and "locked on a disk"
    // match, "lockedness" does not.
    return line == word || (line.starts_with(word) && line.size() > word.size() && line[word.size()] == ' ');
}

double newestModification(const AIToolSnapshot &snapshot)
{
    // Lower than any file time, so the first record replaces it. Seconds and nanoseconds are
    // joined: 100 s and 500000000 ns give 100.5.
    double newest = -1e300;
    for (const FileRecord &record : snapshot.records) {
        newest = std::max(newest,
            static_cast<double>(record.modificationSeconds)
                + static_cast<double>(record.modificationNanoseconds) / 1e9);
    }
    return newest;
}

using Answer = AIToolResult<std::optional<std::string>>;

Answer keep(std::string sentence)
{
    // A reason to keep is a successful answer, not an error.
    return std::optional<std::string>(std::move(sentence));
}

} // namespace

AIToolWorktree::ListedState AIToolWorktree::listedState(std::string_view porcelain, std::string_view path)
{
    // Blocks are parted by an empty line, and the path must fill its whole line, so "/a" is not
    // found in "/ab". For "/b" in "worktree /a\n\nworktree /b\nlocked", the first block ends at 11
    // without a match, the second runs from 13 to the end at 31, and the answer is locked.
    const std::string wanted = "worktree " + std::string(path);
    std::size_t start = 0;
    while (start <= porcelain.size()) {
        // The last block may have no empty line after it; find then gives npos, which min cuts to
        // the size, and start passes the size and ends the loop.
        const auto end = std::min(porcelain.find("\n\n", start), porcelain.size());
        const auto block = lines(porcelain.substr(start, end - start));
        if (std::ranges::find(block, std::string_view(wanted)) != block.end()) {
            // Tested before prunable, so a worktree that is both reads as locked.
            if (std::ranges::any_of(block, [](std::string_view line) { return namedOrPrefixed(line, "locked"); }))
                return ListedState::locked;
            if (std::ranges::any_of(block, [](std::string_view line) { return namedOrPrefixed(line, "prunable"); }))
                return ListedState::prunable;
            return ListedState::listed;
        }
        start = end + 2;
    }
    return ListedState::missing;
}

std::optional<std::string> AIToolWorktree::statusReason(std::string_view porcelain)
{
    if (AIToolGitScope::trimmed(porcelain).empty())
        return std::nullopt;
    const auto all = lines(porcelain);
    // Git marks ignored files with "!! ". One such line decides the sentence, even when there are
    // unsaved changes as well.
    if (std::ranges::any_of(all, [](std::string_view line) { return line.starts_with("!! "); }))
        return "Has local files that can't be rebuilt, so it's kept.";
    return "Has unsaved work, so it's kept.";
}

bool AIToolWorktree::countsZero(std::string_view output)
{
    // Output that doesn't parse as a number counts as not zero, so an unclear answer keeps the
    // worktree. "0\n" is trimmed to "0" and passes.
    const auto count = wholeNumber<std::uint64_t>(AIToolGitScope::trimmed(output));
    return count && *count == 0;
}

AIToolResult<std::optional<std::string>> AIToolWorktree::inspect(const std::string &worktree,
    const AIToolSnapshot &snapshot, const AIToolConfiguration &configuration, const AIToolEnvironment &environment,
    std::stop_token stop)
{
    const auto &records = snapshot.records;
    // In a linked worktree .git is a regular file pointing to the project; a directory there means
    // a repository of its own.
    const bool linked = std::ranges::any_of(
        records, [](const FileRecord &record) { return record.relativePath() == ".git" && S_ISREG(record.mode); });
    if (!linked)
        return keep("Couldn't confirm this is a separate coding branch, so it's kept.");
    if (std::ranges::any_of(records, [](const FileRecord &record) {
            const std::string path = record.relativePath();
            return path == ".gitmodules" || path.starts_with(".git/modules/");
        }))
        return keep("Contains linked projects, so it's kept.");
    // 86400 seconds are 24 hours. With the newest change at 1000.5 and now at 87400 the age is
    // 86399.5, so it is kept; at exactly 86400 it goes on. A time in the future gives a negative
    // age and is kept too.
    if (secondsSince1970(configuration.now()) - newestModification(snapshot) < 86400)
        return keep("Active within the last 24 hours.");

    // An exit code other than 0 is handed back for each caller to judge. A run that was cut short
    // is an error, because partial output could lack the very line that speaks for keeping.
    const auto run = [&](std::size_t which) -> AIToolResult<ChildCommandResult> {
        const ChildCommand command
            = QV_TRY(AIToolCommandPolicy::git(worktree, AIToolCommandPolicy::subcommands()[which]));
        ChildCommandResult result = QV_TRY(environment.run(command, stop));
        if (result.timedOut || result.cancelled || result.truncated)
            return std::unexpected(AIToolError::refused("Git inspection did not return a complete result."));
        return result;
    };
    // Positions in AIToolCommandPolicy::subcommands(), so the order must match that list: config
    // is 7. verifyHead is not run here but holds place 5 for those after it.
    enum : std::size_t { topLevel, commonDir, status, worktreeList, unpushed, verifyHead, mergeBase, config };

    // Asked before the other commands, because a filter in Git's configuration is a program that a
    // later status may run. Exit 0 keeps the worktree, and only exit 1 with nothing on either
    // output goes on.
    const ChildCommandResult configured = QV_TRY(run(config));
    if (configured.exitCode == 0)
        return keep("Git filters, partial clones or unverified configuration are kept.");
    if (configured.exitCode != 1 || !AIToolGitScope::trimmed(configured.standardOutput).empty()
        || !AIToolGitScope::trimmed(configured.standardError).empty()) {
        // Carries at most 512 characters of Git's own error, so a long one can't flood the
        // sentence.
        return keep("Git sandbox/config inspection failed (" + std::to_string(configured.exitCode)
            + "); the worktree is kept. " + firstCharacters(configured.standardError, 512));
    }
    // Git must name this very path as the top level; a path inside a larger repository would
    // answer with a folder above it.
    const ChildCommandResult top = QV_TRY(run(topLevel));
    if (top.exitCode != 0 || AIToolGitScope::trimmed(top.standardOutput) != worktree)
        return keep("Couldn't check this coding branch, so it's kept.");
    const ChildCommandResult commonAnswer = QV_TRY(run(commonDir));
    const std::string common(AIToolGitScope::trimmed(commonAnswer.standardOutput));
    // A common folder equal to the worktree's own .git means there is no separate project behind
    // it.
    if (commonAnswer.exitCode != 0 || !AbsolutePathFS::validAbsolute(common) || !AbsolutePathFS::isWithin(common, configuration.home)
        || common.find("/.t3/") != std::string::npos || common == worktree + "/.git")
        return keep("Managed by another tool, or couldn't be checked, so it's kept.");
    // Held open until verify() below, which shows that the path still leads to the project folder
    // checked here.
    const AIToolFS::Chain commonChain = QV_TRY(AIToolFS::chain(common, stop));
    const auto commonStat = sys::fstat(commonChain.last());
    const auto root = snapshot.root();
    if (!commonStat || commonStat->owner != configuration.uid || !root || commonStat->device != root->device)
        return keep("Its project is on another disk or owned by someone else, so it's kept.");
    const ChildCommandResult listed = QV_TRY(run(worktreeList));
    // A failed listing counts as missing, so it keeps the worktree.
    const ListedState state
        = listed.exitCode == 0 ? listedState(listed.standardOutput, worktree) : ListedState::missing;
    if (state == ListedState::missing)
        return keep("Couldn't find this coding branch in its project, so it's kept.");
    if (state == ListedState::locked)
        return keep("Locked in Git, so it's kept.");
    if (state == ListedState::prunable)
        return keep("Git needs repair here, so it's kept.");
    const ChildCommandResult changes = QV_TRY(run(status));
    if (changes.exitCode != 0)
        return keep("Couldn't check Git, so it's kept.");
    if (auto reason = statusReason(changes.standardOutput))
        return keep(std::move(*reason));
    const ChildCommandResult count = QV_TRY(run(unpushed));
    if (count.exitCode != 0 || !countsZero(count.standardOutput))
        return keep("Has commits that aren't pushed yet, so it's kept.");
    // The exit code alone is the answer: any code but 0, Git's own errors included, keeps the
    // worktree.
    const ChildCommandResult merged = QV_TRY(run(mergeBase));
    if (merged.exitCode != 0)
        return keep("Not merged into the main branch yet, so it's kept.");
    if (auto verified = commonChain.verify(); !verified)
        return std::unexpected(verified.error());
    // The commands above judged the files at different moments. Only an unchanged manifest ties
    // their answers to the snapshot the caller holds.
    const AIToolSnapshot again = QV_TRY(AIToolFS::snapshot(worktree, configuration, AIToolDigest::none, stop));
    if (again.records != snapshot.records || again.ancestors != snapshot.ancestors || again.sha256 != snapshot.sha256)
        return keep("Changed while being checked, so it's kept.");
    // Empty: no check found a reason to keep it.
    return std::optional<std::string>();
}

} // namespace quarnvel
