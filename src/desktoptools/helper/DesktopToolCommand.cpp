#include "desktoptools/helper/DesktopToolCommand.h"

namespace quarnvel {

std::optional<OptimizeCommandResult> runDesktopTool(const OptimizeCommandRunning &runner, std::vector<std::string> line)
{
    // A tool that changes a setting must not outlive the helper: a write landing after the
    // helper died would be one no journal entry can be proved or disproved against.
    const OptimizeCommand command {line.front(), {line.begin() + 1, line.end()}, 5, 65536, std::nullopt, true};
    auto result = runner.run(command, {});
    if (!result || result->exitCode != 0 || result->timedOut || result->cancelled || result->truncated)
        return std::nullopt;
    return std::move(*result);
}

} // namespace quarnvel
