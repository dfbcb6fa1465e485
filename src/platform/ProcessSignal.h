#pragma once

#include "platform/ProcessTable.h"
#include "platform/SysError.h"

#include <cstdint>
#include <sys/types.h>

namespace quarnvel {

// Sends signal to the process (pid, startTime) through a pidfd. The start time is read
// after the pidfd is open, so a pid that now names another process is never signalled:
// that, like a vanished process, fails with ESRCH.
[[nodiscard]] SysResult<void> signalProcess(
    const ProcessTable &table, pid_t pid, std::uint64_t startTime, int signal);

} // namespace quarnvel
