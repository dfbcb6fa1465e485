#pragma once

#include "platform/ProcessTable.h"
#include "status/engine/StatusSnapshot.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quarnvel {

// Per-process figures with rates against the previous sample, grouped by the process
// responsible for them. Used on one thread.
class StatusProcessSampler {
public:
    struct Previous {
        std::uint64_t started = 0; // boot ticks
        std::uint64_t cpuNanoseconds = 0;
        std::uint64_t at = 0; // CLOCK_MONOTONIC nanoseconds
    };
    // What the rest of the machine tells one sample.
    struct Context {
        std::optional<StatusDate> bootTime;
        // The battery's draw while it discharges; shared out by processor time.
        std::optional<double> dischargeWatts;
    };
    struct Sample {
        std::vector<StatusProcessGroup> groups;
        int count = 0;
    };

    explicit StatusProcessSampler(ProcessTable table);

    [[nodiscard]] Sample sample(const std::vector<StatusRunningApp> &apps, std::uint64_t now, const Context &context);
    void reset() { m_previous.clear(); }

    [[nodiscard]] static std::vector<StatusProcessGroup> group(
        const std::vector<StatusProcess> &processes, const std::vector<StatusRunningApp> &apps);
    [[nodiscard]] static std::optional<std::string> bundleName(const std::optional<std::string> &path);
    // Members of one application scope or service of the user's manager share their
    // earliest-started member; any other process is its own.
    [[nodiscard]] static std::map<pid_t, pid_t> responsibleProcesses(const std::vector<ProcessUsage> &processes);

    [[nodiscard]] std::size_t cachedPaths() const { return m_paths.size(); }

private:
    [[nodiscard]] std::optional<std::string> path(pid_t pid, std::uint64_t started);

    ProcessTable m_table;
    std::map<pid_t, Previous> m_previous;
    std::map<pid_t, std::pair<std::uint64_t, std::optional<std::string>>> m_paths;
};

} // namespace quarnvel
