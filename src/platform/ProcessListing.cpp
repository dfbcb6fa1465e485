#include "platform/ProcessListing.h"

#include "platform/ProcFileParse.h"
#include "platform/ProcFileRead.h"
#include "platform/ProcessTable.h"
#include "platform/Sys.h"
#include "platform/TextFields.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>

namespace quarnvel {

namespace {

// The last pid handed out in this process's PID namespace, through loadavg kept open there.
std::optional<pid_t> lastPidHandedOut(int procFd, UniqueFd &loadavg)
{
    if (!loadavg)
        loadavg = procfs::openFile(procFd, "loadavg");
    std::string text;
    if (!loadavg || !procfs::readText(loadavg.get(), text))
        return std::nullopt;
    return parseLastPid(text);
}

// Adds to pids, which is sorted, the processes among the pids after from up to to; false
// where the kernel would not tell whether one names a process.
bool addProcessesAmong(std::vector<pid_t> &pids, pid_t from, pid_t to)
{
    std::vector<pid_t> added;
    for (pid_t pid = from + 1; pid <= to; ++pid) {
        // Opens only for a thread group's leader, zombies included. A thread's pid answers
        // EINVAL, or ENOENT on newer kernels; a gone one's ESRCH.
        const auto pidfd = sys::pidfdOpen(pid);
        if (pidfd)
            added.push_back(pid);
        else if (pidfd.error().code != EINVAL && pidfd.error().code != ENOENT && pidfd.error().code != ESRCH)
            return false;
    }
    std::vector<pid_t> merged;
    merged.reserve(pids.size() + added.size());
    std::ranges::set_union(pids, added, std::back_inserter(merged));
    pids = std::move(merged);
    return true;
}

} // namespace

SysResult<std::vector<pid_t>> listedProcessIds(int procFd, std::size_t limit)
{
    auto names = sys::readDirectoryNames(procFd);
    if (!names)
        return std::unexpected(names.error());
    std::vector<pid_t> ids;
    for (const std::string &name : names->names) {
        const auto pid = wholeNumber<pid_t>(name);
        if (!pid || *pid <= 0)
            continue;
        if (ids.size() == limit)
            return sysFailure("readdir", EOVERFLOW);
        ids.push_back(*pid);
    }
    return ids;
}

ProcessListing::ProcessListing(std::uint64_t relistCalls)
    : m_relistCalls(relistCalls)
{
}

SysResult<std::vector<pid_t>> ProcessTable::processIds(std::size_t limit) const
{
    auto proc = procfs::openTable(m_procRoot);
    if (!proc)
        return std::unexpected(proc.error());
    return listedProcessIds(proc->get(), limit);
}

SysResult<std::vector<pid_t>> ProcessTable::processIds(ProcessListing &kept) const
{
    auto proc = procfs::openTable(m_procRoot);
    if (!proc)
        return std::unexpected(proc.error());
    // Read before the table is listed: a pid handed out during the listing is asked next time.
    const auto last = procfs::namesOwnPids(proc->get()) ? lastPidHandedOut(proc->get(), kept.m_loadavg) : std::nullopt;
    // A fork under way has its pid before it names a process, which neither a walk nor a
    // pidfd sees: the pids handed out since the call before the last are asked again.
    const pid_t from = std::exchange(kept.m_lastPidBefore, std::exchange(kept.m_lastPid, last.value_or(0)));
    const pid_t between = kept.m_lastPidBefore;
    const bool asking = last && from > 0 && from <= between && between <= *last
        && *last - from <= ProcessListing::mostAsked && ++kept.m_callsSinceListed < kept.m_relistCalls;
    if (asking && addProcessesAmong(kept.m_pids, from, *last))
        return kept.m_pids;
    auto ids = listedProcessIds(proc->get(), SIZE_MAX);
    if (!ids) {
        kept.m_lastPid = 0;
        return ids;
    }
    std::ranges::sort(*ids);
    kept.m_pids = *ids;
    kept.m_callsSinceListed = 0;
    return ids;
}

} // namespace quarnvel
