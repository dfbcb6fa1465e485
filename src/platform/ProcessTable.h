#pragma once

#include "platform/ProcessIdentity.h"
#include "platform/ProcessUsage.h"
#include "platform/SysError.h"
#include "platform/UniqueFd.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace quarnvel {

class ProcessListing;
class ProcessPidfds;
class ProcessWalkFiles;

// Reads the process table from a /proc tree (injected for tests).
class ProcessTable {
public:
    explicit ProcessTable(std::string procRoot);
    [[nodiscard]] static ProcessTable production();

    // Processes visible in the table; entries that vanish while reading are skipped.
    [[nodiscard]] std::vector<ProcessInfo> list() const;
    [[nodiscard]] std::vector<ProcessInfo> listOwnedBy(uid_t owner) const;
    [[nodiscard]] std::optional<ProcessInfo> find(pid_t pid) const;
    // find() that tells a process that has gone (ESRCH) from one that cannot be read.
    // identityOnly leaves bundlePath and bundleIdentifier empty.
    [[nodiscard]] SysResult<ProcessInfo> read(pid_t pid, ProcessDetail detail = ProcessDetail::withApplication) const;

    // The ids in the table; EOVERFLOW when it holds more than limit.
    [[nodiscard]] SysResult<std::vector<pid_t>> processIds(std::size_t limit) const;
    // The ids in the table, sorted, through what kept holds of the last call on this table.
    [[nodiscard]] SysResult<std::vector<pid_t>> processIds(ProcessListing &kept) const;
    // Every listed process in turn, below one descriptor of the table, until visit returns
    // false; EOVERFLOW as processIds. Made for finding what owner runs: owner's processes are
    // read as read() reads them, but with stat and command line only where the executable
    // cannot be read; another account's come with pid and owner alone; one that could not be
    // read, with its error (ESRCH: it has gone). On procfs a process whose folder is owner's
    // (a dumpable one with owner's rights) counts as owner's without its status being read.
    // With kept, files stay open for the next walk for the same owner; those of processes no
    // longer listed are closed. identityOnly leaves out the application lookups, the most
    // costly part of an owner's process.
    using ProcessVisit = std::function<bool(pid_t pid, const SysResult<ProcessInfo> &process)>;
    [[nodiscard]] SysResult<void> visitOwnedBy(uid_t owner, std::size_t limit, const ProcessVisit &visit,
        ProcessWalkFiles *kept = nullptr, ProcessDetail detail = ProcessDetail::withApplication) const;
    // Each of pids in turn, below one descriptor of the table, until visit returns false:
    // owner's process as read() reads it but for its command line, another account's as
    // visitOwnedBy gives it, with pid and owner alone. With kept, the cgroup file of owner's
    // process stays open with the start time read beside it, so that a later look at it reads
    // only its executable link and that file, which proves the pid still names it; it comes
    // without parent and state then. Such a look takes the sandbox the one before found while
    // the executable is the same: a sandboxed program is started by exec. Files of processes that could not be read are closed;
    // the caller closes those of processes that have gone unread (ProcessWalkFiles::keepOnly).
    [[nodiscard]] SysResult<void> readEachIfOwnedBy(
        const std::vector<pid_t> &pids, uid_t owner, const ProcessVisit &visit, ProcessWalkFiles *kept = nullptr) const;
    // Just the executable, " (deleted)" stripped: the cheap first look of a search by name.
    [[nodiscard]] SysResult<std::string> executablePath(pid_t pid) const;
    // How much of a process usage() reads, chosen after its stat: a caller that keeps the
    // figures of the last reading need not read again what cannot have changed.
    enum class UsageRead {
        statOnly, // the figures of stat; the rest is left 0 and empty
        changing, // all but the cgroup, which seldom changes
        all,
    };
    using UsageChoice = std::function<UsageRead(pid_t pid, std::uint64_t startTime, std::uint64_t cpuNanoseconds)>;
    // Every process's figures, in pid order; no bundle or executable is looked at. Without
    // a choice every file is read. With kept, stat files stay open for the next call; the
    // files of processes no longer listed are closed. A kept process that has not run since
    // its stat was last read (its schedstat reads the same, or with several threads its CPU
    // clock, where the table's pids are ours) comes with that stat's figures and the io read
    // with it: only its parent is read again, where the parent it had has exited, and what the
    // choice asks for that may change while a process does not run (its memory and cgroup).
    [[nodiscard]] std::vector<ProcessUsage> usage(
        const UsageChoice &choice = {}, ProcessStatFiles *kept = nullptr) const;
    // usage() into processes, whose room is used again: a sampler that keeps it from one call
    // to the next allocates nothing for a table of the same size. With listed, the pids of a
    // listing just made, the table is not listed again.
    void usage(std::vector<ProcessUsage> &processes, const UsageChoice &choice, ProcessStatFiles *kept,
        const std::vector<pid_t> *listed = nullptr) const;
    // The whole command name of a process whose stat names it name, with its executable where
    // that was read; the command line is read only where name fills stat's room and the
    // executable does not give the rest (see wholeCommandName).
    [[nodiscard]] std::string commandName(
        pid_t pid, const std::string &name, const std::optional<std::string> &executable) const;
    // Just the start time from stat: the cheap check that a pid still names a process.
    [[nodiscard]] std::optional<std::uint64_t> startTime(pid_t pid) const;
    // Of processes, each a pid and its start time, the pids that no longer name that process,
    // in pid order. Those kept in followed are told by one poll of their pidfds; any other
    // gets a pidfd and then has its start time read, so that the pidfd is of the process read.
    // followed then holds the processes given that still run, as far as it has room; where
    // the table is not procfs, every start time is read and nothing is followed.
    [[nodiscard]] std::vector<pid_t> ended(
        const std::vector<std::pair<pid_t, std::uint64_t>> &processes, ProcessPidfds &followed) const;
    // One process's figures; nothing when it is gone or unreadable.
    [[nodiscard]] std::optional<ProcessUsage> usageOf(pid_t pid) const;
    // Entries of its fd folder; nothing where the folder is closed to us.
    [[nodiscard]] std::optional<int> openFileCount(pid_t pid) const;
    [[nodiscard]] std::optional<std::string> workingDirectory(pid_t pid) const;
    [[nodiscard]] const std::string &root() const { return m_procRoot; }

private:
    [[nodiscard]] std::optional<UniqueFd> processFolder(pid_t pid) const;

    std::string m_procRoot;
};

} // namespace quarnvel
