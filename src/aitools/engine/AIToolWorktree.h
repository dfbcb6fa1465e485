#pragma once

#include "aitools/engine/AIToolConfiguration.h"
#include "aitools/engine/AIToolEnvironment.h"
#include "aitools/engine/AIToolError.h"
#include "aitools/engine/AIToolSnapshot.h"

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace quarnvel {

// Whether a secondary git worktree is finished: linked, idle for a day, no special
// configuration, nothing unsaved, ignored or unpushed, merged, and unchanged while checked.
struct AIToolWorktree {
    AIToolWorktree() = delete;

    // Nothing when finished, else the reason it is kept.
    [[nodiscard]] static AIToolResult<std::optional<std::string>> inspect(const std::string &worktree,
        const AIToolSnapshot &snapshot, const AIToolConfiguration &configuration, const AIToolEnvironment &environment,
        std::stop_token stop = {});

    // The readers of git's answers.
    // The block of "worktree list --porcelain" that names path: kept as locked or prunable, or absent.
    enum class ListedState { missing, locked, prunable, listed };
    [[nodiscard]] static ListedState listedState(std::string_view porcelain, std::string_view path);
    // Lines of "status --porcelain": nothing when clean, else the reason.
    [[nodiscard]] static std::optional<std::string> statusReason(std::string_view porcelain);
    // Exactly the number 0 once trimmed.
    [[nodiscard]] static bool countsZero(std::string_view output);
};

} // namespace quarnvel
