#pragma once

#include "platform/SysError.h"

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace quarnvel {

// One running process. (pid, startTime) names it; a pid alone may be reused.
struct ProcessInfo {
    pid_t pid = 0;
    std::uint64_t startTime = 0; // boot ticks, field 22 of /proc/PID/stat
    uid_t owner = 0;
    std::string executablePath;
    std::string bundlePath;       // enclosing "*.app" folder, when there is one
    // CFBundleIdentifier of that bundle's Info.plist; else the application id of the
    // process's systemd scope or Flatpak sandbox
    std::string bundleIdentifier;
    bool zombie = false; // exited, not yet reaped by its parent

    bool operator==(const ProcessInfo &) const = default;
};

// How much of a process to read: the application lookups open the bundle's Info.plist,
// the cgroup and the sandbox root.
enum class ProcessDetail { withApplication, identityOnly };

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
    // Just the executable, " (deleted)" stripped: the cheap first look of a search by name.
    [[nodiscard]] SysResult<std::string> executablePath(pid_t pid) const;

private:
    std::string m_procRoot;
};

// The "*.app" folder that encloses path, if any.
[[nodiscard]] std::optional<std::string> enclosingBundle(const std::string &path);

} // namespace quarnvel
