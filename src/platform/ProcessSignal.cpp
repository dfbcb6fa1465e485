#include "platform/ProcessSignal.h"

#include "platform/UniqueFd.h"

#include <cerrno>
#include <csignal>
#include <sys/syscall.h>
#include <unistd.h>

namespace quarnvel {

SysResult<void> signalProcess(const ProcessTable &table, pid_t pid, std::uint64_t startTime, int signal)
{
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd < 0)
        return sysFailure("pidfd_open");
    const UniqueFd pidfd(fd);
    // The pidfd pins whatever held the pid when it was opened; the process the sample saw
    // existed before that, so a matching start time now proves the pidfd is that process.
    const auto current = table.usageOf(pid);
    if (!current || current->startTime != startTime)
        return sysFailure("pidfd_open", ESRCH);
    if (::syscall(SYS_pidfd_send_signal, pidfd.get(), signal, nullptr, 0) != 0)
        return sysFailure("pidfd_send_signal");
    return {};
}

} // namespace quarnvel
