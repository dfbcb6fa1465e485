#pragma once

#include "platform/ProcessTable.h"
#include "platform/X11WindowOwners.h"
#include "status/engine/StatusSnapshot.h"

#include <cstdint>
#include <functional>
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
        std::uint64_t cpuNanoseconds = 0; // as ProcessUsage
        std::optional<std::uint64_t> runNanoseconds;
        std::uint64_t at = 0; // CLOCK_MONOTONIC nanoseconds
    };
    // What the rest of the machine tells one sample.
    struct Context {
        std::optional<StatusDate> bootTime;
        // The battery's draw while it discharges; each process has the share of it that it
        // had of all the processor time of the interval, busy and idle, on every core.
        std::optional<double> dischargeWatts;
        int cores = 1;
        // The pids of a listing of the table made just before, if any.
        const std::vector<pid_t> *listed = nullptr;
    };
    struct Sample {
        std::vector<StatusProcessGroup> groups;
        int count = 0;
    };

    // windows: the owners of the windows on the user's display, asked only while one of the
    // user's processes has a cgroup that says nothing of sessions; none by default.
    explicit StatusProcessSampler(ProcessTable table, std::function<WindowOwners()> windows = {});

    [[nodiscard]] Sample sample(const std::vector<StatusRunningApp> &apps, std::uint64_t now, const Context &context);
    // Forgets the baselines and what it keeps of each process, read afresh on the next sample.
    void reset();

    // The processor time a process used between two readings: schedstat's nanoseconds where
    // both readings have them and they agree with the ticks to within the ticks' rounding,
    // else the ticks; nothing when the ticks went back.
    [[nodiscard]] static std::optional<std::uint64_t> processorTime(const Previous &before, const ProcessUsage &after);

    // Moves the processes into their groups, leaving the vector's room to the caller.
    [[nodiscard]] static std::vector<StatusProcessGroup> group(
        std::vector<StatusProcess> &processes, const std::vector<StatusRunningApp> &apps);
    [[nodiscard]] static std::optional<std::string> bundleName(const std::optional<std::string> &path);
    // Whether a process that started at startTicks (boot ticks) had been running a while at
    // now (CLOCK_MONOTONIC nanoseconds): only one that had not may still be moved into an
    // application's scope, or exec into the application. Monotonic time leaves out suspends
    // that boot ticks count, so a process is never taken for older than it is.
    [[nodiscard]] static bool settled(std::uint64_t startTicks, std::uint64_t now);
    // Members of one application scope or service of the user's manager share their
    // earliest-started member; any other process is its own. The responsible pid of each process, in turn.
    [[nodiscard]] static std::vector<pid_t> responsibleProcesses(const std::vector<ProcessUsage> &processes);

    [[nodiscard]] std::size_t cachedPaths() const;
    // A process is read in full when it is first seen, on the sample after when it had only
    // just started (a launcher moves its child into the application's scope just after
    // starting it) and then on its turn
    // every rereadSamples samples. In between, its cgroup is kept, and so is the rest of
    // status, schedstat and io while its processor ticks stand still: a process that has not
    // run for a tick has not changed them, but for memory the kernel swaps out of it, which
    // shows at most rereadSamples samples late, as do a move to another cgroup and the disk
    // totals of a process whose io was closed to us until it changed its account.
    static constexpr std::uint64_t rereadSamples = 15;

private:
    struct Kept {
        ProcessUsage usage; // of the last full reading, with the cgroup last read
        bool confirmed = false; // read again on the sample after the first
        bool pathRead = false;
        std::optional<std::string> path; // the executable, read once for each process
        // The whole command name, read while stat's name, which the process may change, is
        // commandOf; empty while none was read.
        std::string commandOf;
        std::string command;
    };
    using KeptProcesses = std::vector<std::pair<pid_t, Kept>>; // in pid order

    // The kept entry of pid, nothing when there is none. The table is read in pid order, so
    // the entry after the one last found is looked at first.
    [[nodiscard]] const Kept *keptOf(pid_t pid) const;
    [[nodiscard]] ProcessTable::UsageRead wanted(
        const Kept *kept, pid_t pid, std::uint64_t started, std::uint64_t cpuNanoseconds) const;
    void keep(std::vector<ProcessUsage> &table, std::uint64_t now);
    [[nodiscard]] const std::optional<std::string> &path(Kept &kept, pid_t pid);
    // The whole command name of a process whose stat names it name.
    [[nodiscard]] const std::string &commandName(Kept &kept, pid_t pid, const std::string &name);

    ProcessTable m_table;
    std::function<WindowOwners()> m_windows;
    ProcessStatFiles m_statFiles;
    std::vector<std::pair<pid_t, Previous>> m_previous; // in pid order
    std::vector<std::pair<pid_t, Previous>> m_baselines; // the room of the next m_previous
    KeptProcesses m_kept; // one for each process of the last sample, in its order
    KeptProcesses m_keptRoom; // the room of the next m_kept
    mutable std::size_t m_keptCursor = 0;
    // Room kept from one sample to the next: a thousand processes' tables, allocated afresh
    // each time, would fault in new pages on every sample.
    std::vector<ProcessUsage> m_usages;
    std::vector<StatusProcess> m_records;
    std::uint64_t m_samples = 0;
};

} // namespace quarnvel
