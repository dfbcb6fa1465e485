#pragma once

#include "platform/ProcessDescriptorCache.h"
#include "platform/UniqueFd.h"

#include <cstddef>
#include <cstdint>

namespace quarnvel {

// A followed process's pidfd, and the start time it was opened for.
struct KeptPidfd {
    UniqueFd pidfd;
    std::uint64_t started = 0;
};

// Processes followed from one ProcessTable::ended() to the next through a pidfd each, which
// turns readable once its process exits: one poll then tells which of them have. Only on
// the procfs of this process's own PID namespace, whose pids pidfd_open takes.
class ProcessPidfds : public ProcessDescriptorCache<KeptPidfd> {
public:
    // At most capacity processes; by default as many as ProcessStatFiles keeps.
    explicit ProcessPidfds(std::size_t capacity = defaultCapacity());
    [[nodiscard]] static std::size_t defaultCapacity();
};

} // namespace quarnvel
