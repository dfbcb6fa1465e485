// ProcessTable's check of which processes have ended.
#include "platform/ProcessPidfds.h"

#include "platform/ProcFileRead.h"
#include "platform/ProcessIdentity.h"
#include "platform/ProcessTable.h"
#include "platform/ProcessUsage.h"
#include "platform/Sys.h"

#include <algorithm>
#include <poll.h>

namespace quarnvel {

ProcessPidfds::ProcessPidfds(std::size_t capacity)
    : ProcessDescriptorCache(capacity)
{
}

std::size_t ProcessPidfds::defaultCapacity()
{
    return ProcessStatFiles::defaultCapacity();
}

// Builds the next set of followed processes in following and replaces followed with it at the end.
// Pidfds still wanted are moved across; those of processes not asked about this time are closed
// with the old set.
std::vector<pid_t> ProcessTable::ended(
    const std::vector<std::pair<pid_t, std::uint64_t>> &processes, ProcessPidfds &followed) const
{
    auto proc = procfs::openTable(m_procRoot);
    const bool ownPids = proc && procfs::namesOwnPids(proc->get());
    ProcessPidfds following(followed.capacity());
    std::vector<pollfd> polled;
    std::vector<std::pair<pid_t, std::uint64_t>> polledProcesses;
    std::vector<pid_t> gone;
    const auto readAgain = [&](pid_t pid, std::uint64_t started) {
        UniqueFd pidfd;
        // The pidfd is opened before the start time is read. A match afterwards shows that the
        // process was there before the open, so the pidfd cannot belong to a later holder of the
        // pid.
        if (ownPids && following.hasRoom()) {
            if (auto opened = sys::pidfdOpen(pid))
                pidfd = std::move(*opened);
        }
        // A start time that cannot be read compares unequal, so a vanished process counts as
        // ended, as does every process when the table cannot be opened.
        if (!proc || readStartTime(proc->get(), pid) != started)
            gone.push_back(pid);
        else if (pidfd)
            following.keep(pid, KeptPidfd {.pidfd = std::move(pidfd), .started = started});
    };
    for (const auto &[pid, started] : processes) {
        KeptPidfd *found = ownPids ? followed.find(pid) : nullptr;
        // Another start time means the pid was reused, so the kept pidfd says nothing about the
        // process asked for.
        if (!found || found->started != started) {
            readAgain(pid, started);
            continue;
        }
        polled.push_back({.fd = found->pidfd.get(), .events = POLLIN, .revents = 0});
        polledProcesses.emplace_back(pid, started);
        following.keep(pid, std::move(*found));
    }
    if (!polled.empty()) {
        // With a timeout of 0 poll only looks and never waits; no events means the process still
        // runs.
        const bool told = ::poll(polled.data(), polled.size(), 0) >= 0;
        for (std::size_t i = 0; i < polled.size(); ++i) {
            if (told && polled[i].revents == 0)
                continue;
            const auto [pid, started] = polledProcesses[i];
            // Dropped before readAgain, which needs the room and whose keep would not replace an
            // existing entry.
            following.forget(pid);
            if (told)
                gone.push_back(pid);
            else
                readAgain(pid, started);
        }
    }
    followed = std::move(following);
    std::ranges::sort(gone);
    return gone;
}

} // namespace quarnvel
