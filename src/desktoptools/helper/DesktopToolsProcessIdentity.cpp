#include "desktoptools/helper/DesktopToolsProcessIdentity.h"

#include "platform/ProcessTable.h"

#include <unistd.h>

namespace quarnvel {

DesktopToolsProcessIdentity::DesktopToolsProcessIdentity(std::string procRoot, long ticksPerSecond)
    : m_procRoot(std::move(procRoot))
    , m_ticksPerSecond(ticksPerSecond)
{
}

DesktopToolsProcessIdentity DesktopToolsProcessIdentity::production()
{
    return {"/proc", ::sysconf(_SC_CLK_TCK)};
}

std::optional<std::uint64_t> DesktopToolsProcessIdentity::startMicroseconds(pid_t pid, uid_t uid) const
{
    if (pid <= 1 || m_ticksPerSecond <= 0)
        return std::nullopt;
    // Only the identity: the application lookups would read files whoever owns pid chose.
    const auto info = ProcessTable(m_procRoot).read(pid, ProcessDetail::identityOnly);
    // A zombie has ended; its leases need not wait until its parent reaps it.
    if (!info || info->pid != pid || info->owner != uid || info->startTime == 0 || info->zombie)
        return std::nullopt;
    const auto ticks = static_cast<std::uint64_t>(m_ticksPerSecond);
    std::uint64_t whole = 0;
    if (__builtin_mul_overflow(info->startTime / ticks, std::uint64_t {1'000'000}, &whole))
        return std::nullopt;
    const std::uint64_t part = info->startTime % ticks * 1'000'000 / ticks;
    std::uint64_t result = 0;
    if (__builtin_add_overflow(whole, part, &result))
        return std::nullopt;
    return result;
}

bool DesktopToolsProcessIdentity::matches(pid_t pid, uid_t uid, std::uint64_t start) const
{
    return startMicroseconds(pid, uid) == start;
}

} // namespace quarnvel
