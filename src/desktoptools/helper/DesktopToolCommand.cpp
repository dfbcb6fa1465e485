#include "desktoptools/helper/DesktopToolCommand.h"

namespace quarnvel {

std::optional<OptimizeCommandResult> runDesktopTool(const OptimizeCommandRunning &runner, std::vector<std::string> line)
{
    const OptimizeCommand command {line.front(), {line.begin() + 1, line.end()}, 5, 65536, std::nullopt};
    auto result = runner.run(command, {});
    if (!result || result->exitCode != 0 || result->timedOut || result->cancelled || result->truncated)
        return std::nullopt;
    return std::move(*result);
}

} // namespace quarnvel
