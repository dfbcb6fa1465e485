#include "desktoptools/helper/DesktopToolCommand.h"

#include <algorithm>

namespace quarnvel {

std::optional<ChildCommandResult> runDesktopTool(const ChildProcessRunning &runner, std::vector<std::string> line)
{
    return runDesktopToolAnswering(runner, std::move(line), {0});
}

std::optional<ChildCommandResult> runDesktopToolAnswering(
    const ChildProcessRunning &runner, std::vector<std::string> line, std::initializer_list<int> accepted)
{
    // A tool that changes a setting must not outlive the helper: a write landing after the
    // helper died would be one no journal entry can be proved or disproved against.
    const ChildCommand command {line.front(), {line.begin() + 1, line.end()}, 5, 65536, std::nullopt, true};
    auto result = runner.run(command, {});
    if (!result || std::ranges::find(accepted, result->exitCode) == accepted.end() || result->timedOut
        || result->cancelled || result->truncated)
        return std::nullopt;
    return std::move(*result);
}

} // namespace quarnvel
