#pragma once

#include "foundation/ChildCommand.h"

#include <expected>
#include <stop_token>

namespace quarnvel {

// The bounded child-process runner as features receive it, so a confined one can be injected.
class ChildProcessRunning {
public:
    virtual ~ChildProcessRunning() = default;

    // Blocks the calling thread for the child's life; call it from background work.
    // A stop request while the child runs ends it and is reported in the result.
    [[nodiscard]] virtual std::expected<ChildCommandResult, ChildCommandError> run(
        const ChildCommand &command, std::stop_token stop) const = 0;
};

} // namespace quarnvel
