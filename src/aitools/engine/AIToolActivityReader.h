#pragma once

#include "aitools/engine/AIToolEnums.h"
#include "aitools/engine/AIToolError.h"
#include "aitools/engine/AIToolScanResult.h"

#include <functional>
#include <memory>
#include <optional>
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
class ProcessWalkFiles;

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

    // While one lives, the production readings on its thread keep the files of the processes
    // they read open for the next reading, so a run that reads once per item reads the table
    // cheaply; they are closed with it.
    class KeptFiles {
    public:
        KeptFiles();
        ~KeptFiles();
        KeptFiles(const KeptFiles &) = delete;
        KeptFiles &operator=(const KeptFiles &) = delete;

    private:
        friend struct AIToolActivityReader;
        std::unique_ptr<ProcessWalkFiles> m_files;
        KeptFiles *m_outer;
    };

    // While one lives, the production readings on its thread serve a decision about tools
    // alone: a process's application is looked up only where its identity could mark one of
    // them, so activeTools is complete for these tools and issues are complete. Nests.
    class Deciding {
    public:
        explicit Deciding(std::set<AIToolID> tools);
        ~Deciding();
        Deciding(const Deciding &) = delete;
        Deciding &operator=(const Deciding &) = delete;

    private:
        friend struct AIToolActivityReader;
        std::set<AIToolID> m_tools;
        Deciding *m_outer;
    };

    // The current account's activity as the production environment reads it.
    [[nodiscard]] static AIToolResult<AIToolActivity> read(std::stop_token stop = {});
    // The activity of uid's processes in table; exists tells a vanished process from one
    // that cannot be read.
    // More than maximumIds processes make the inventory incomplete. kept: see ProcessTable::visitOwnedBy.
    // namesOnly leaves out the tools only an application's identity marks.
    [[nodiscard]] static AIToolResult<AIToolActivity> read(const ProcessTable &table, uid_t uid, const Liveness &exists,
        std::stop_token stop = {}, std::size_t maximumIds = maximumProcesses, ProcessWalkFiles *kept = nullptr,
        bool namesOnly = false);
    // Whether an application's identity can mark one of tools.
    [[nodiscard]] static bool identityMarks(const std::set<AIToolID> &tools);
    // The tools of the innermost Deciding on this thread; nothing outside one.
    [[nodiscard]] static std::optional<std::set<AIToolID>> decidingTools();

    // Gone only when the kernel says there is no such process.
    [[nodiscard]] static bool isAlive(pid_t pid);
};

} // namespace quarnvel
