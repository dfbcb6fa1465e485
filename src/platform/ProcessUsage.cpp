// ProcessTable's samples of the figures of every process.
#include "platform/ProcessUsage.h"

#include "platform/ProcFileRead.h"
#include "platform/ProcessListing.h"
#include "platform/ProcessTable.h"

#include <algorithm>
#include <ctime>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace quarnvel {

namespace {

std::uint64_t ticksToNanoseconds(std::uint64_t ticks)
{
    static const long perSecond = ::sysconf(_SC_CLK_TCK);
    const auto rate = static_cast<std::uint64_t>(perSecond > 0 ? perSecond : 100);
    const std::uint64_t nanoseconds = 1'000'000'000 / rate;
    return ticks > UINT64_MAX / nanoseconds ? UINT64_MAX : ticks * nanoseconds;
}

// The CPU time of all of a process's threads, ended ones included: its process CPU clock, whose
// id the kernel makes from the pid (what clock_getcpuclockid hands out, without the call it
// spends checking the pid). Cheaper than stat, which also walks the threads but formats fifty
// fields. The pid is of the caller's own namespace.
std::optional<std::uint64_t> processClock(pid_t pid)
{
    constexpr clockid_t schedulerClock = 2;
    const auto clock = static_cast<clockid_t>(static_cast<unsigned>(~pid) << 3) | schedulerClock;
    timespec time {};
    if (::clock_gettime(clock, &time) != 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(time.tv_sec) * 1'000'000'000 + static_cast<std::uint64_t>(time.tv_nsec);
}

// What stat alone gives of a process.
ProcessUsage statUsage(pid_t pid, const ProcessStat &fields)
{
    return ProcessUsage {.pid = pid,
        .parent = fields.parent,
        .startTime = fields.startTime,
        .owner = 0,
        .name = fields.name,
        .cpuNanoseconds = ticksToNanoseconds(fields.userTicks + fields.systemTicks),
        .runNanoseconds = std::nullopt,
        .residentBytes = 0,
        .threads = fields.threads,
        .readBytes = 0,
        .writtenBytes = 0,
        .cgroup = {}};
}

// The figures of a process whose stat gave fields; kept holds its open files, if any, and
// scheduled what its schedstat read just before stat, where it was read. A process that has not
// run since fields were read (idle) keeps the io read with them: only a process's own threads
// count its storage traffic.
std::optional<ProcessUsage> readUsage(int procFd, pid_t pid, const ProcessTable::UsageChoice &choice,
    const ProcessStat &fields, std::string &buffer, KeptStatFiles *kept = nullptr,
    const std::optional<ScheduledRun> *scheduled = nullptr, bool idle = false)
{
    ProcessUsage usage = statUsage(pid, fields);
    const auto read = choice ? choice(pid, usage.startTime, usage.cpuNanoseconds) : ProcessTable::UsageRead::all;
    if (read == ProcessTable::UsageRead::statOnly)
        return usage;
    procfs::FilePath file(pid);
    if (!procfs::readKept(procFd, file("status"), kept ? &kept->status : nullptr, buffer))
        return std::nullopt;
    const ProcessStatus figures = parseProcessStatus(buffer);
    if (!figures.owner)
        return std::nullopt;
    usage.owner = *figures.owner;
    usage.residentBytes = figures.residentBytes;
    // Kept also for a process of several threads: reading it is the cheap proof that its pid
    // still names it.
    if (scheduled) {
        if (fields.threads == 1 && *scheduled)
            usage.runNanoseconds = (*scheduled)->first;
    } else if (procfs::readKept(procFd, file("schedstat"), kept ? &kept->schedstat : nullptr, buffer)
        && fields.threads == 1) {
        if (const auto run = parseSchedstat(buffer))
            usage.runNanoseconds = run->first;
    }
    if (idle && kept && kept->lastIO) {
        std::tie(usage.readBytes, usage.writtenBytes) = *kept->lastIO;
    } else {
        // Another account's io stays closed to us; no need to try each sample.
        if (kept && read == ProcessTable::UsageRead::all)
            kept->ioClosed = false;
        if (!(kept && kept->ioClosed)) {
            if (procfs::readKept(procFd, file("io"), kept ? &kept->io : nullptr, buffer))
                std::tie(usage.readBytes, usage.writtenBytes) = parseProcessIO(buffer);
            else if (kept)
                kept->ioClosed = true;
        }
        if (kept)
            kept->lastIO = std::pair(usage.readBytes, usage.writtenBytes);
    }
    if (read == ProcessTable::UsageRead::all
        && procfs::readKept(procFd, file("cgroup"), kept ? &kept->cgroup : nullptr, buffer))
        usage.cgroup = parseUnifiedCgroup(buffer);
    return usage;
}

// The files usage() keeps, and which of its calls this is.
struct UsageCall {
    ProcessStatFiles *files = nullptr;
    std::uint64_t call = 0;
    bool ownPids = false; // the table's pids are ours: a process's CPU clock can be read
};

// A process's figures through its kept files, else through files opened, and kept while
// there is room. Where a kept file has gone, so has its process and with it all its other
// kept files. idle tells a process given as last read, but for what may change while it does
// not run, because it has not run since.
std::optional<ProcessUsage> readUsage(int procFd, pid_t pid, const ProcessTable::UsageChoice &choice,
    std::string &buffer, const UsageCall &kept, bool *idle = nullptr)
{
    procfs::FilePath file(pid);
    std::optional<std::uint64_t> clock;
    const auto fromStat = [&](KeptStatFiles *files, const std::optional<ScheduledRun> *scheduled) {
        auto fields = parseProcessStat(buffer);
        if (!fields)
            return std::optional<ProcessUsage>();
        if (files) {
            files->lastStat = *fields;
            files->lastRun = scheduled ? *scheduled : std::nullopt;
            files->lastClock = clock;
            files->lastIO.reset();
        }
        return readUsage(procFd, pid, choice, *fields, buffer, files, scheduled);
    };
    if (!kept.files)
        return procfs::readFile(procFd, file("stat"), buffer) ? fromStat(nullptr, nullptr) : std::nullopt;
    KeptStatFiles *found = kept.files->find(pid);
    // Read before stat, so that a schedstat (one thread) or a CPU clock (several) that still reads
    // the same proves stat unchanged. The clock comes first: schedstat's file, read after it,
    // proves that the pid named this process when the clock was read.
    std::optional<ScheduledRun> scheduled;
    bool scheduledRead = false;
    if (found && found->schedstat) {
        KeptStatFiles &files = *found;
        const bool threaded = files.lastStat.threads != 1;
        if (threaded && kept.ownPids)
            clock = processClock(pid);
        if (procfs::readText(files.schedstat.get(), buffer)) {
            scheduledRead = true;
            scheduled = parseSchedstat(buffer);
            const bool ran = threaded ? !clock || clock != files.lastClock : !scheduled || scheduled != files.lastRun;
            if (!ran && choice) {
                if (idle)
                    *idle = true;
                return readUsage(procFd, pid, choice, files.lastStat, buffer, &files, &scheduled, true);
            }
        } else {
            kept.files->forget(pid); // its pid may name another process by now
            found = nullptr;
        }
    }
    if (found && !procfs::readText(found->stat.get(), buffer)) {
        kept.files->forget(pid);
        found = nullptr;
    }
    if (!found) {
        UniqueFd stat = procfs::openFile(procFd, file("stat"));
        if (!stat || !procfs::readText(stat.get(), buffer))
            return std::nullopt;
        if (!kept.files->hasRoom())
            return fromStat(nullptr, nullptr);
        found = &kept.files->keep(pid, {});
        found->stat = std::move(stat);
        found->openedIn = kept.call;
        scheduledRead = false;
    }
    return fromStat(found, scheduledRead ? &scheduled : nullptr);
}

// Whether parent is, at the end of the call kept counts, the process it was at its last
// reading and has not exited: its children have not been given to another since.
bool sameParent(const UsageCall &kept, const std::vector<ProcessUsage> &processes, pid_t parent)
{
    const KeptStatFiles *found = kept.files->find(parent);
    return found && found->openedIn != kept.call && found->lastStat.state != 'Z' && found->lastStat.state != 'X'
        && std::ranges::binary_search(processes, parent, {}, &ProcessUsage::pid);
}

} // namespace

ProcessStatFiles::ProcessStatFiles(std::size_t capacity)
    : ProcessDescriptorCache(capacity)
{
}

std::size_t ProcessStatFiles::defaultCapacity()
{
    return descriptorShare(16, 4096);
}

std::vector<ProcessUsage> ProcessTable::usage(const UsageChoice &choice, ProcessStatFiles *kept) const
{
    std::vector<ProcessUsage> processes;
    usage(processes, choice, kept);
    return processes;
}

void ProcessTable::usage(std::vector<ProcessUsage> &processes, const UsageChoice &choice, ProcessStatFiles *kept,
    const std::vector<pid_t> *listed) const
{
    processes.clear();
    auto proc = procfs::openTable(m_procRoot);
    if (!proc)
        return;
    std::vector<pid_t> pids;
    if (listed) {
        pids = *listed;
    } else if (auto ids = listedProcessIds(proc->get(), SIZE_MAX)) {
        pids = std::move(*ids);
    } else {
        return;
    }
    if (kept && !procfs::isProcfs(proc->get()))
        kept = nullptr;
    const UsageCall files = kept ? UsageCall {kept, kept->countCall(), procfs::namesOwnPids(proc->get())} : UsageCall {};
    processes.reserve(pids.size());
    std::vector<pid_t> idle;
    std::string buffer;
    for (const pid_t pid : pids) {
        bool unchanged = false;
        if (auto usage = readUsage(proc->get(), pid, choice, buffer, files, &unchanged)) {
            processes.push_back(std::move(*usage));
            if (unchanged)
                idle.push_back(pid);
        }
    }
    std::ranges::sort(processes, {}, &ProcessUsage::pid);
    if (!kept)
        return;
    // A process that has not run keeps its parent unless that has exited since.
    for (const pid_t pid : idle) {
        ProcessUsage &process = *std::ranges::lower_bound(processes, pid, {}, &ProcessUsage::pid);
        if (process.parent <= 0 || sameParent(files, processes, process.parent))
            continue;
        KeptStatFiles &found = *kept->find(pid);
        if (procfs::readText(found.stat.get(), buffer)) {
            if (auto fields = parseProcessStat(buffer)) {
                process.parent = fields->parent;
                found.lastStat = std::move(*fields);
            }
        }
    }
    std::ranges::sort(pids);
    kept->keepOnly(pids);
}

std::optional<ProcessUsage> ProcessTable::usageOf(pid_t pid) const
{
    if (pid <= 0)
        return std::nullopt;
    auto proc = procfs::openTable(m_procRoot);
    std::string buffer;
    return proc ? readUsage(proc->get(), pid, {}, buffer, UsageCall {}) : std::nullopt;
}

} // namespace quarnvel
