/*
 * Builds the sandboxed git queries and decides which commands may be started. git() lays out one
 * fixed argument list, and recognizes() takes such a list apart by position, recomputing the
 * launcher, the sandbox options and the git path instead of relying on the caller.
 * AIToolProcess::run() asks recognizes() first, then sets the same check as a rule of the shared
 * allow list, and only then starts the child. The layout is written down in the index constants,
 * in git() and in recognizes(), so all three must change together.
 */
#include "aitools/engine/AIToolCommandPolicy.h"

#include "aitools/engine/AIToolCodex.h"
#include "aitools/engine/AIToolConfiguration.h"
#include "aitools/engine/AIToolGitScope.h"
#include "foundation/ChildProcessRunner.h"
#include "foundation/CommandAllowList.h"
#include "foundation/FixtureNamespace.h"
#include "foundation/SystemTools.h"
#include "platform/SysError.h"
#include "platform/TextFields.h"
#include "platform/fs/AbsolutePathFS.h"

#include <algorithm>

namespace quarnvel {

namespace {

constexpr std::string_view envPath = "/usr/bin/env";
// Positions in the argument list, each derived from the one before. The five assignments take 0 to
// 4, the launcher 5, and the sandbox options start at 6. With n options, "--" is at 6+n, git at
// 7+n, its seven options at 8+n to 14+n, the worktree at 15+n and the subcommand from 16+n.
constexpr std::size_t launcherIndex = AIToolCommandPolicy::gitEnvironment.size();
constexpr std::size_t optionsIndex = launcherIndex + 1;
constexpr std::size_t separatorIndex = optionsIndex + AIToolGitScope::sandboxOptionCount;
constexpr std::size_t gitIndex = separatorIndex + 1;
constexpr std::size_t gitOptionsIndex = gitIndex + 1;
constexpr std::size_t worktreeIndex = gitOptionsIndex + AIToolCommandPolicy::gitOptions.size();
constexpr std::size_t subcommandIndex = worktreeIndex + 1;

bool startsWith(const std::vector<std::string> &arguments, std::size_t at, std::span<const std::string_view> expected)
{
    // The size test must come first, since a subspan reaching past the end is undefined.
    return arguments.size() >= at + expected.size()
        && std::ranges::equal(expected, std::span(arguments).subspan(at, expected.size()));
}

bool validFixtureWorktree(std::string_view path)
{
    const auto components = splitFields(path, "/");
    const auto fixture = std::ranges::find_if(
        components, [](std::string_view component) { return component.starts_with("QuarnvelAppsFixture-"); });
    // Exactly five components must remain, counted from the fixture folder:
    // "QuarnvelAppsFixture-1/home/.codex/worktrees/a" passes, while a folder below "a" makes six
    // and is refused. This also keeps fixture[1] to fixture[3] in range.
    if (fixture == components.end() || components.end() - fixture != 5)
        return false;
    if (fixture[1] != "home" || (fixture[2] != ".codex" && fixture[2] != ".claude") || fixture[3] != "worktrees")
        return false;
    // Rebuilds the path up to and including the fixture folder, because the namespace check judges
    // the root and not the worktree.
    std::string root;
    for (auto component = components.begin(); component <= fixture; ++component)
        root.append("/").append(*component);
    return !FixtureNamespace::refusal(root);
}

} // namespace

std::span<const std::vector<std::string>> AIToolCommandPolicy::subcommands()
{
    // Built once and kept for the life of the program, so the returned span stays valid. Adding a
    // list here widens what recognizes() accepts.
    static const std::vector<std::vector<std::string>> lists {
        {"rev-parse", "--show-toplevel"},
        {"rev-parse", "--path-format=absolute", "--git-common-dir"},
        {"status", "--porcelain=v1", "--ignored=matching", "--untracked-files=all", "--ignore-submodules=none"},
        {"worktree", "list", "--porcelain"},
        {"rev-list", "--count", "HEAD", "--not", "--remotes"},
        {"rev-parse", "--verify", "HEAD"},
        {"merge-base", "--is-ancestor", "HEAD", "refs/remotes/origin/HEAD"},
        {"config", "--includes", "--get-regexp", R"(^(filter\.|extensions\.partialclone$|remote\..*\.promisor$))"},
    };
    return lists;
}

std::string AIToolCommandPolicy::sandbox()
{
    return std::string(systemTool("/usr/bin/sandbox-exec").value_or(""));
}

// The subcommand is taken as given; one that is not in subcommands() is refused by recognizes()
// when the command is run.
AIToolResult<ChildCommand> AIToolCommandPolicy::git(
    const std::string &worktree, const std::vector<std::string> &subcommand)
{
    const AIToolGitScope scope = QV_TRY(AIToolGitScope::read(worktree));
    const std::string launcher = sandbox();
    // Without a launcher there is no fallback to git outside the sandbox.
    if (launcher.empty())
        return std::unexpected(AIToolError::refused("Git inspection was unavailable; the worktree is kept."));
    ChildCommand command {std::string(envPath), {}, gitTimeout, gitOutputLimit, std::nullopt};
    auto &arguments = command.arguments;
    arguments.assign(gitEnvironment.begin(), gitEnvironment.end());
    arguments.push_back(launcher);
    std::ranges::move(scope.sandboxOptions(), std::back_inserter(arguments));
    arguments.emplace_back("--");
    arguments.push_back(scope.git);
    // The last of these options is "-C", so the worktree has to follow directly as its value.
    arguments.insert(arguments.end(), gitOptions.begin(), gitOptions.end());
    arguments.push_back(worktree);
    arguments.insert(arguments.end(), subcommand.begin(), subcommand.end());
    return command;
}

bool AIToolCommandPolicy::recognizes(const ChildCommand &command)
{
    // Codex commands have their own check; everything below concerns git only.
    if (AIToolCodex::recognizes(command))
        return true;
    const auto &arguments = command.arguments;
    // A smaller output limit is accepted, a larger one is not.
    if (command.standardInput || command.outputLimit > gitOutputLimit || command.executable != envPath)
        return false;
    // Having more than subcommandIndex arguments keeps every index below in range and guarantees
    // at least one subcommand word.
    if (!startsWith(arguments, 0, gitEnvironment) || arguments.size() <= subcommandIndex)
        return false;
    const std::string launcher = sandbox();
    if (launcher.empty() || arguments[launcherIndex] != launcher || arguments[separatorIndex] != "--")
        return false;
    if (!startsWith(arguments, gitOptionsIndex, gitOptions))
        return false;
    // The path is checked before the scope is read from it.
    const std::string &worktree = arguments[worktreeIndex];
    if (!AbsolutePathFS::validAbsolute(worktree) || !validGitPath(worktree))
        return false;
    // The scope is read anew, so a command built from a scope that has since changed no longer
    // matches.
    const auto scope = AIToolGitScope::read(worktree);
    if (!scope || arguments[gitIndex] != scope->git)
        return false;
    const auto options = scope->sandboxOptions();
    // The later positions hold only while sandboxOptions() yields sandboxOptionCount entries.
    if (!std::ranges::equal(options, std::span(arguments).subspan(optionsIndex, options.size())))
        return false;
    const std::span subcommand = std::span(arguments).subspan(subcommandIndex);
    // The whole tail must equal one list, so "rev-parse --verify HEAD" followed by another word is
    // refused.
    return std::ranges::any_of(subcommands(), [&](const auto &list) { return std::ranges::equal(list, subcommand); });
}

bool AIToolCommandPolicy::validGitPath(std::string_view path)
{
    const std::string home = AIToolConfiguration::production().home;
    for (const std::string_view store : {"/.codex/worktrees/", "/.claude/worktrees/"}) {
        const std::string prefix = home + std::string(store);
        // A path under a live store is decided here and never reaches the fixture test. With home
        // "/home/a", "/home/a/.codex/worktrees/x" passes, while the bare prefix and ".../x/y" do
        // not.
        if (path.starts_with(prefix)) {
            const std::string_view rest = path.substr(prefix.size());
            return !rest.empty() && rest.find('/') == std::string_view::npos;
        }
    }
    return validFixtureWorktree(path);
}

void AIToolCommandPolicy::registerRule(CommandAllowList &allowList)
{
    allowList.setRule(CommandRule::aiTool, [](const ChildCommand &command) { return recognizes(command); });
}

AIToolResult<ChildCommandResult> AIToolProcess::run(const ChildCommand &command, std::stop_token stop)
{
    if (!AIToolCommandPolicy::recognizes(command))
        return std::unexpected(AIToolError::refused("The AI tool command is outside its fixed supported catalog."));
    AIToolCommandPolicy::registerRule(*CommandAllowList::shared());
    auto result = ChildProcessRunner::production().run(command, stop);
    if (!result) {
        // Cancellation keeps its own kind so that callers can tell it from a refusal; other runner
        // errors become refusals with the runner's message.
        if (result.error().kind == ChildCommandError::Kind::cancelled)
            return std::unexpected(AIToolError::cancelled());
        return std::unexpected(AIToolError::refused(result.error().message));
    }
    return std::move(*result);
}

} // namespace quarnvel
