#pragma once

#include "platform/SysError.h"
#include "platform/UniqueFd.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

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

// The "*.app" folder that encloses path, if any.
[[nodiscard]] std::optional<std::string> enclosingBundle(const std::string &path);
// The application id a desktop gives the scope or service it starts an application in, from
// the text of /proc/PID/cgroup: "app[-<launcher>]-<id>-<random>.scope" or
// "app[-<launcher>]-<id>[@<random>].service", where dashes inside the id are escaped; empty
// for any other unit.
[[nodiscard]] std::string cgroupApplicationId(std::string_view cgroup);
// The "name" of the [Application] group of a Flatpak sandbox's .flatpak-info.
[[nodiscard]] std::string flatpakApplicationId(std::string_view info);

// The application of a process whose executable is read: its bundle's, else its scope's or
// sandbox's. folder is the process's folder below dirFd ("PID/"), empty for dirFd itself. The
// cgroup file is read through kept, see procfs::readKept. sandbox, where given, holds the
// sandbox's id as found before, or is where it is put once read.
void readApplication(ProcessInfo &info, int dirFd, const std::string &folder = {}, UniqueFd *kept = nullptr,
    std::optional<std::string> *sandbox = nullptr);

// Whether a reading of a process includes its command line.
enum class CommandName { read, skipped };

// A process below procFd, its files read by the pid, one open, read and close each. ESRCH when
// the process vanished, EINVAL when its files make no sense. A known owner (the account its
// folder belongs to) spares the read of status. The cgroup file is read through keptCgroup, see
// readApplication.
[[nodiscard]] SysResult<ProcessInfo> readProcess(int procFd, pid_t pid,
    ProcessDetail detail = ProcessDetail::withApplication, std::optional<uid_t> owner = std::nullopt,
    CommandName command = CommandName::read, UniqueFd *keptCgroup = nullptr);
// Just the start time from stat: the cheap check that a pid still names a process.
[[nodiscard]] std::optional<std::uint64_t> readStartTime(int procFd, pid_t pid);

} // namespace quarnvel
