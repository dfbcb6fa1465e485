#pragma once

#include "platform/ProcFileParse.h"
#include "platform/ProcessDescriptorCache.h"
#include "platform/UniqueFd.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>

namespace quarnvel {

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

// The files usage() keeps of one process.
struct KeptStatFiles {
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
    std::optional<ScheduledRun> lastRun;
    std::optional<std::uint64_t> lastClock;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> lastIO;
    std::uint64_t openedIn = 0; // the call of usage() that opened stat
};

// The files of processes kept open from one usage() to the next: stat, and status, schedstat,
// io and cgroup once read. A process whose kept file has gone has gone, and its pid is opened
// afresh.
class ProcessStatFiles : public ProcessDescriptorCache<KeptStatFiles> {
public:
    // The files of at most capacity processes; by default as many processes as a sixteenth
    // of the descriptors this process may open, up to 4,096: five files each.
    explicit ProcessStatFiles(std::size_t capacity = defaultCapacity());
    [[nodiscard]] static std::size_t defaultCapacity();

    // Counts one more call of usage() on these files, and tells which it is.
    [[nodiscard]] std::uint64_t countCall() { return ++m_calls; }

private:
    std::uint64_t m_calls = 0;
};

} // namespace quarnvel
