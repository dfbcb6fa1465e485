#pragma once

#include "platform/SysError.h"
#include "platform/UniqueFd.h"

#include <string>

namespace quarnvel {

// An exclusive flock on "<file>.lock" beside a file that several processes read,
// modify and write back, held until the value is destroyed. The lock file stays: removing
// it would let a waiting process lock a file nobody else can find.
class FileLock {
public:
    // Creates the folder (0700) and the lock file (0600) when missing; waits for the lock.
    [[nodiscard]] static SysResult<FileLock> acquire(const std::string &file);

private:
    explicit FileLock(UniqueFd fd) : m_fd(std::move(fd)) { }
    UniqueFd m_fd;
};

} // namespace quarnvel
