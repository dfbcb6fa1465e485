#pragma once

#include "platform/SysError.h"
#include "platform/UniqueFd.h"

#include <cstddef>
#include <cstdint>
#include <sys/types.h>
#include <vector>

namespace quarnvel {

// A listing of the table kept from one ProcessTable::processIds() to the next, so that the
// table is walked in full only now and then. The kernel hands out pids in turn and loadavg
// tells the last one, so a process started since can only have a pid handed out since: each
// of those is asked of the kernel, far cheaper than a walk past every pid, threads included.
// Only on the procfs of this process's own PID namespace, whose pids loadavg counts; any other
// table is listed in full on every call. Between full listings a process that has ended stays
// listed: callers skip a pid that reads nothing. A process started with a pid of its choosing
// (a restored checkpoint, a written ns_last_pid) is listed at most relistCalls calls late.
class ProcessListing {
public:
    // A full listing on the first two calls and then every relistCalls calls.
    explicit ProcessListing(std::uint64_t relistCalls);

    // More pids handed out than this across two calls are listed in full: asking each would
    // cost more than the walk.
    static constexpr pid_t mostAsked = 512;

private:
    friend class ProcessTable;
    std::vector<pid_t> m_pids; // sorted
    UniqueFd m_loadavg;
    // The last pid handed out as read on the last call and the one before; 0 where it was not.
    pid_t m_lastPid = 0;
    pid_t m_lastPidBefore = 0;
    std::uint64_t m_relistCalls;
    std::uint64_t m_callsSinceListed = 0;
};

// The ids listed in the table below procFd, in its order; EOVERFLOW when it holds more than limit.
[[nodiscard]] SysResult<std::vector<pid_t>> listedProcessIds(int procFd, std::size_t limit);

} // namespace quarnvel
