#pragma once

#include "foundation/OptimizeCommand.h"

#include <expected>
#include <stop_token>
#include <string>

namespace quarnvel {

enum class ChildStopping {
    signal, // SIGTERM to the group at the time-out or on cancellation, SIGKILL 300 ms later
    finishCurrent, // never signalled: the flags report the time-out or cancellation
};

// The whole life of one validated command: standard input file, pipes, start in a new
// process group with a fixed environment, bounded reading, time-out and cancellation,
// reaping. Standard input goes through an unlinked file in temporaryFolder.
[[nodiscard]] std::expected<OptimizeCommandResult, OptimizeCommandError> superviseChild(
    const OptimizeCommand &command, ChildStopping stopping, const std::string &temporaryFolder, std::stop_token stop);

} // namespace quarnvel
