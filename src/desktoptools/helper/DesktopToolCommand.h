#pragma once

#include "foundation/ChildProcessRunning.h"

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace quarnvel {

// Runs one system tool of the helper (5 s, 64 KiB, no input): the result only when the
// tool finished by itself, with exit status 0 and its whole output. The tool dies with
// the calling thread.
[[nodiscard]] std::optional<ChildCommandResult> runDesktopTool(
    const ChildProcessRunning &runner, std::vector<std::string> line);
// The same, with exit statuses other than 0 that the caller counts as done.
[[nodiscard]] std::optional<ChildCommandResult> runDesktopToolAnswering(
    const ChildProcessRunning &runner, std::vector<std::string> line, std::initializer_list<int> accepted);

} // namespace quarnvel
