#pragma once

#include "platform/SysError.h"
#include "platform/UniqueFd.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quarnvel {

// One running process. (pid, startTime) names it; a pid alone may be reused.
struct ProcessInfo {
    pid_t pid = 0;
    pid_t parent = 0; // field 4 of stat; 0 for the first process
    std::uint64_t startTime = 0; // boot ticks, field 22 of /proc/PID/stat
    uid_t owner = 0;
    std::string executablePath;
    std::string bundlePath; // enclosing "*.app" folder, when there is one
    // CFBundleIdentifier of that bundle's Info.plist; else the application id of the
    // process's systemd scope or Flatpak sandbox
    std::string bundleIdentifier;
    bool zombie = false; // exited, not yet reaped by its parent
    char state = 0; // the state letter of stat
    int executableError = 0; // errno of reading the executable link; EACCES for a process that is not dumpable
    std::string commandName; // argv[0] of cmdline, empty for a kernel thread or an exited process

    bool operator==(const ProcessInfo &) const = default;
};

// How much of a process to read: the application lookups open the bundle's Info.plist,
// the cgroup and the sandbox root.
enum class ProcessDetail { withApplication, identityOnly };

// What one sample of the process table holds of a process, read from stat, status,
// schedstat, io and cgroup; figures a file does not give are 0.
struct ProcessUsage {
    pid_t pid = 0;
    pid_t parent = 0;
    std::uint64_t startTime = 0; // boot ticks, as ProcessInfo
    uid_t owner = 0;
    std::string name; // the command name of stat
    std::uint64_t cpuNanoseconds = 0; // user + system ticks of all its threads
    // schedstat's run time: nanoseconds, but of the main thread alone, so read only for a
    // process of one thread; nothing where the file is missing or reads 0 (switched off)
    std::optional<std::uint64_t> runNanoseconds;
    std::uint64_t residentBytes = 0; // RssAnon + RssShmem
    int threads = 0;
    std::uint64_t readBytes = 0; // storage traffic of io, 0 where the file is closed to us
    std::uint64_t writtenBytes = 0;
    std::string cgroup; // the unified hierarchy's path, "/user.slice/.../app-x.scope"

    bool operator==(const ProcessUsage &) const = default;
};

// The parts of /proc/PID/stat a sample needs, nothing when it is malformed.
struct ProcessStat {
    std::string name;
    char state = 0; // field 3: 'Z' and 'X' are processes that have ended
    pid_t parent = 0;
    std::uint64_t userTicks = 0;
    std::uint64_t systemTicks = 0;
    int threads = 0; // field 20
    std::uint64_t startTime = 0;
};

// The files of processes kept open from one usage() to the next (stat, and status,
// schedstat, io and cgroup once read), so that reading one again is one pread instead of an open,
// a read and a close. Only on procfs, where the file of a process that has exited reads
// ESRCH, also once its pid names another process: that one is opened afresh.
class ProcessStatFiles {
public:
    // The files of at most capacity processes; by default as many processes as a sixteenth
    // of the descriptors this process may open, up to 4,096: five files each.
    explicit ProcessStatFiles(std::size_t capacity = defaultCapacity());
    [[nodiscard]] static std::size_t defaultCapacity();

    [[nodiscard]] std::size_t size() const { return m_files.size(); }
    [[nodiscard]] bool holds(pid_t pid) const { return m_files.contains(pid); }
    void clear() { m_files.clear(); }
    // Closes the files of every process but those of pids, which is sorted.
    void keepOnly(const std::vector<pid_t> &pids);

    struct Files {
        UniqueFd stat;
        UniqueFd status;
        UniqueFd schedstat;
        UniqueFd io;
        UniqueFd cgroup;
        bool ioClosed = false; // io could not be opened; tried again on a full reading
        // stat as last read, and schedstat's run time and count of switches in, or for a
        // process of several threads its CPU clock, as read just before it: a process whose
        // schedstat or clock still reads them has not run since, so its stat would read the
        // same but for the parent, which changes when the parent exits; so would its io, as
        // read after that stat.
        ProcessStat lastStat;
        std::optional<std::pair<std::uint64_t, std::uint64_t>> lastRun;
        std::optional<std::uint64_t> lastClock;
        std::optional<std::pair<std::uint64_t, std::uint64_t>> lastIO;
        std::uint64_t openedIn = 0; // the call of usage() that opened stat
    };

private:
    friend class ProcessTable;
    std::unordered_map<pid_t, Files> m_files;
    std::size_t m_capacity;
    std::uint64_t m_calls = 0;
};

// The files a walk for one account keeps open from one walk to the next, one per process. Only
// on procfs, where reading such a file at all proves that its pid still names the same
// process, so a kept process is read with one pread where an unknown one takes an open, a
// read, a close and a look at its folder. Made for walks for the account this process runs as:
// an owner's process is known as such by its executable link still reading.
class ProcessWalkFiles {
public:
    // The files of at most capacity processes, one each; the rest are read as if none were kept.
    explicit ProcessWalkFiles(std::size_t capacity = defaultCapacity());
    // Room for every process of the table up to a quarter of the descriptors this process may
    // open, so a walk keeps one file for each listed process wherever the limit allows it.
    [[nodiscard]] static std::size_t defaultCapacity();

    [[nodiscard]] std::size_t size() const { return m_files.size(); }
    [[nodiscard]] bool holds(pid_t pid) const { return m_files.contains(pid); }
    // Closes the files of every process but those of pids, which is sorted.
    void keepOnly(const std::vector<pid_t> &pids);

    struct File {
        enum class Kind {
            ownersCgroup,
            othersStatus,
            kernelThread, // its oom_score_adj, cheap to read: a kernel thread is root's for good
        };
        UniqueFd file;
        Kind kind = Kind::othersStatus;
        std::optional<std::uint64_t> started; // of an owner's process kept by readEachIfOwnedBy
        // What a look through the file found of the process's Flatpak sandbox, and the
        // executable it ran then.
        struct Sandbox {
            std::optional<std::string> id; // "" for none
            std::string executable;
        } sandbox;
    };

private:
    friend class ProcessTable;
    std::unordered_map<pid_t, File> m_files;
    std::size_t m_capacity;
    std::optional<uid_t> m_owner; // whose walk the files were kept for
};

// Processes followed from one ProcessTable::ended() to the next through a pidfd each, which
// turns readable once its process exits: one poll then tells which of them have. Only on
// the procfs of this process's own PID namespace, whose pids pidfd_open takes.
class ProcessPidfds {
public:
    // At most capacity processes; by default as many as ProcessStatFiles keeps.
    explicit ProcessPidfds(std::size_t capacity = defaultCapacity());
    [[nodiscard]] static std::size_t defaultCapacity();

    [[nodiscard]] std::size_t size() const { return m_pidfds.size(); }
    [[nodiscard]] bool holds(pid_t pid) const { return m_pidfds.contains(pid); }

private:
    friend class ProcessTable;
    struct Followed {
        UniqueFd pidfd;
        std::uint64_t started = 0;
    };
    std::unordered_map<pid_t, Followed> m_pidfds;
    std::size_t m_capacity;
};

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

[[nodiscard]] std::optional<ProcessStat> parseProcessStat(std::string_view stat);
// argv[0] of /proc/PID/cmdline: the text before the first NUL, nothing when empty.
[[nodiscard]] std::optional<std::string> parseCommandName(std::string_view cmdline);
// "Uid:" (real) and "RssAnon:" + "RssShmem:" of /proc/PID/status.
struct ProcessStatus {
    std::optional<uid_t> owner;
    std::uint64_t residentBytes = 0;
};
[[nodiscard]] ProcessStatus parseProcessStatus(std::string_view status);
// "read_bytes" and "write_bytes" of /proc/PID/io.
[[nodiscard]] std::pair<std::uint64_t, std::uint64_t> parseProcessIO(std::string_view io);
// The path of the unified hierarchy's "0::" line of /proc/PID/cgroup.
[[nodiscard]] std::string parseUnifiedCgroup(std::string_view cgroup);
// The last pid handed out in the reader's PID namespace: the fifth field of /proc/loadavg.
[[nodiscard]] std::optional<pid_t> parseLastPid(std::string_view loadavg);

// The "*.app" folder that encloses path, if any.
[[nodiscard]] std::optional<std::string> enclosingBundle(const std::string &path);

} // namespace quarnvel
