#pragma once

#include "aitools/engine/AIToolError.h"
#include "foundation/ChildCommand.h"

#include <array>
#include <cstdint>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace quarnvel {

class CommandAllowList;

// The only git command line the AI feature runs, and the allow rule that recognises it and
// the Codex commands: git from the protected path, in a sandbox recomputed from the
// worktree's scope, with hooks, monitors and caches off and one of eight read-only queries.
struct AIToolCommandPolicy {
    AIToolCommandPolicy() = delete;

    static constexpr double gitTimeout = 20;
    static constexpr std::int64_t gitOutputLimit = 1'048'576;

    // env's five assignments; the sandbox launcher follows them.
    static constexpr std::array<std::string_view, 5> gitEnvironment {"GIT_CONFIG_NOSYSTEM=1",
        "GIT_CONFIG_GLOBAL=/dev/null", "GIT_OPTIONAL_LOCKS=0", "GIT_TERMINAL_PROMPT=0", "GIT_NO_LAZY_FETCH=1"};
    static constexpr std::array<std::string_view, 7> gitOptions {
        "-c", "core.fsmonitor=false", "-c", "core.hooksPath=/dev/null", "-c", "core.untrackedCache=false", "-C"};
    [[nodiscard]] static std::span<const std::vector<std::string>> subcommands();

    // The sandbox launcher that stands for the system's sandbox tool; empty when there is none.
    [[nodiscard]] static std::string sandbox();
    [[nodiscard]] static AIToolResult<ChildCommand> git(
        const std::string &worktree, const std::vector<std::string> &subcommand);
    [[nodiscard]] static bool recognizes(const ChildCommand &command);
    // A worktree directly inside ~/.codex/worktrees or ~/.claude/worktrees, or the same in a fixture.
    [[nodiscard]] static bool validGitPath(std::string_view path);

    static void registerRule(CommandAllowList &allowList);
};

// The production runner of AI commands: anything the policy does not recognise is refused
// before a process is started.
struct AIToolProcess {
    AIToolProcess() = delete;

    [[nodiscard]] static AIToolResult<ChildCommandResult> run(const ChildCommand &command, std::stop_token stop);
};

} // namespace quarnvel
