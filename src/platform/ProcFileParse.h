#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>

namespace quarnvel {

// The parsers of the /proc files of processes, each over the text one read of the file gave.

// The parts of /proc/PID/stat a sample needs, nothing when it is malformed.
struct ProcessStat {
    std::string name;
    char state = 0; // field 3: 'Z' and 'X' are processes that have ended
    pid_t parent = 0;
    std::uint64_t userTicks = 0;
    std::uint64_t systemTicks = 0;
    int threads = 0; // field 20
    std::uint64_t startTime = 0;

    bool operator==(const ProcessStat &) const = default;
};
[[nodiscard]] std::optional<ProcessStat> parseProcessStat(std::string_view stat);

// argv[0] of /proc/PID/cmdline: the text before the first NUL, nothing when empty.
[[nodiscard]] std::optional<std::string> parseCommandName(std::string_view cmdline);

// The most of a command name that stat keeps: the kernel's 16 bytes less the closing NUL.
constexpr std::size_t longestCommandName = 15;
// A command name that fills stat's room is the start of the file name the process was started
// from: the whole name is the executable's file name where it begins so, else the file name
// of the first element of cmdline that does (an interpreter's script), up to a space after the
// kept part, since a rewritten command line holds its arguments in one element. Any other name,
// and one that nothing extends, comes back as it is.
[[nodiscard]] std::string wholeCommandName(
    std::string_view name, std::string_view executable, std::string_view cmdline);

// "Uid:" (real) and "RssAnon:" + "RssShmem:" of /proc/PID/status.
struct ProcessStatus {
    std::optional<uid_t> owner;
    std::uint64_t residentBytes = 0;
};
[[nodiscard]] ProcessStatus parseProcessStatus(std::string_view status);

// The real and effective uid of status's "Uid:" line, nothing where there is none, and its
// "Kthread:" flag. Only these lines are looked for: another account's process needs no more.
struct StatusUids {
    uid_t real = 0;
    uid_t effective = 0;
    bool kernelThread = false;

    bool operator==(const StatusUids &) const = default;
};
[[nodiscard]] std::optional<StatusUids> parseStatusUids(std::string_view status);

// schedstat's run time (nanoseconds) and count of switches in; nothing where it reads 0, as
// it does where the kernel keeps no such figures.
using ScheduledRun = std::pair<std::uint64_t, std::uint64_t>;
[[nodiscard]] std::optional<ScheduledRun> parseSchedstat(std::string_view schedstat);

// "read_bytes" and "write_bytes" of /proc/PID/io.
[[nodiscard]] std::pair<std::uint64_t, std::uint64_t> parseProcessIO(std::string_view io);

// The path of the unified hierarchy's "0::" line of /proc/PID/cgroup.
[[nodiscard]] std::string parseUnifiedCgroup(std::string_view cgroup);

// The last pid handed out in the reader's PID namespace: the fifth field of /proc/loadavg.
[[nodiscard]] std::optional<pid_t> parseLastPid(std::string_view loadavg);

} // namespace quarnvel
