#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>

namespace quarnvel {

// Tells a living process from a later one that reuses its pid: (pid, start). The start is
// the kernel's start time in boot ticks as microseconds since boot, which no wall-clock
// step moves; compare it only for equality.
class DesktopToolsProcessIdentity {
public:
    DesktopToolsProcessIdentity(std::string procRoot, long ticksPerSecond);
    [[nodiscard]] static DesktopToolsProcessIdentity production();

    // Nothing for pid 1 or below, a process of another real uid, one that has ended (a
    // zombie), or one that cannot be read.
    [[nodiscard]] std::optional<std::uint64_t> startMicroseconds(pid_t pid, uid_t uid) const;
    [[nodiscard]] bool matches(pid_t pid, uid_t uid, std::uint64_t start) const;

private:
    std::string m_procRoot;
    long m_ticksPerSecond;
};

} // namespace quarnvel
