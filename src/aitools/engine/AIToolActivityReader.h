#pragma once

#include "aitools/engine/AIToolEnums.h"
#include "aitools/engine/AIToolError.h"
#include "aitools/engine/AIToolScanResult.h"

#include <functional>
#include <set>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace quarnvel {

class ProcessTable;

// Which AI tools run under this account, from the process table: a desktop application by
// its identity, any process by its executable's name. A process that could not be judged
// makes the inventory incomplete.
struct AIToolActivityReader {
    AIToolActivityReader() = delete;

    static constexpr std::size_t maximumProcesses = 65'535;

    using Liveness = std::function<bool(pid_t)>;

    [[nodiscard]] static std::span<const std::pair<AIToolID, std::set<std::string>>> desktopIDs();
    // The tools one executable file name marks, compared lower-cased.
    [[nodiscard]] static std::vector<AIToolID> toolsNamed(std::string_view executableName);

    // The current account's activity as the production environment reads it.
    [[nodiscard]] static AIToolResult<AIToolActivity> read(std::stop_token stop = {});
    // The activity of uid's processes in table; exists tells a vanished process from one
    // that cannot be read.
    // More than maximumIds processes make the inventory incomplete.
    [[nodiscard]] static AIToolResult<AIToolActivity> read(const ProcessTable &table, uid_t uid, const Liveness &exists,
        std::stop_token stop = {}, std::size_t maximumIds = maximumProcesses);

    // Gone only when the kernel says there is no such process.
    [[nodiscard]] static bool isAlive(pid_t pid);
};

} // namespace quarnvel
