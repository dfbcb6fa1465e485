#pragma once

#include "aitools/engine/AIToolError.h"

#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace quarnvel {

// What may be trusted about a secondary worktree before git runs in it: its ".git" pointer,
// the repository's common git folder, a protected git executable and every folder pinned on
// the way; and the sandbox that lets git read only those and the system.
struct AIToolGitScope {
    std::string root; // the worktree folder
    std::string common; // the repository's common git folder
    std::string git; // the git executable to run
    std::vector<std::string> ancestors; // every pinned folder, without repeats, ascending

    // Only the system's root-owned git is ever run.
    [[nodiscard]] static std::span<const std::string_view> gitCandidates();
    [[nodiscard]] static AIToolResult<AIToolGitScope> read(const std::string &worktree, std::stop_token stop = {});
    [[nodiscard]] static AIToolResult<AIToolGitScope> read(
        const std::string &worktree, std::span<const std::string_view> candidates, std::stop_token stop = {});

    // White space and line ends cut from both ends, as the pointer and git's answers are read.
    [[nodiscard]] static std::string_view trimmed(std::string_view text);

    // The sandbox's fixed options: no namespace shared with the host, nothing of it writable,
    // only the system, the worktree and the common folder visible. Equal scopes give equal lists.
    [[nodiscard]] std::vector<std::string> sandboxOptions() const;
    static constexpr std::size_t sandboxOptionCount = 31;

    bool operator==(const AIToolGitScope &) const = default;
};

} // namespace quarnvel
