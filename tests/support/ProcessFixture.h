#pragma once

#include "support/TemporaryFolder.h"

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>

namespace quarnvel::test {

// A /proc entry as the kernel lays it out: stat, status and an exe link.
void addProcess(const TemporaryFolder &proc, pid_t pid, const std::string &command, std::uint64_t started,
    const std::string &uids, const std::string &executable);
// A /proc entry with what a status sample reads: stat with parent and ticks, status with
// threads and resident memory, schedstat, io and cgroup.
struct SampledProcess {
    pid_t pid = 0;
    pid_t parent = 1;
    std::string command;
    std::uint64_t started = 0; // boot ticks
    uid_t uid = 1000;
    std::string executable; // none when empty
    std::uint64_t cpuNanoseconds = 0; // schedstat
    std::optional<std::uint64_t> ticks; // utime; by default cpuNanoseconds at 100 a second
    bool schedstat = true;
    int threads = 1;
    std::uint64_t residentKB = 0; // RssAnon; RssShmem adds 1 kB
    std::string cgroup = "/user.slice/user-1000.slice/session-2.scope";
    std::string io = "rchar: 1\nread_bytes: 4096\nwrite_bytes: 8192\n"; // none when empty
};
void addSampledProcess(const TemporaryFolder &proc, const SampledProcess &process);
// A forked child that waits for a signal; the caller reaps it.
[[nodiscard]] pid_t pausedChild();
// An application bundle with its Info.plist.
void addBundle(const TemporaryFolder &root, const std::string &bundle, const std::string &identifier);

} // namespace quarnvel::test
