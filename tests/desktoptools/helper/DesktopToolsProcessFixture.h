#pragma once

#include "support/TemporaryFolder.h"

#include <cstdint>
#include <string>
#include <sys/types.h>

namespace quarnvel::test {

// A /proc entry of the app with its parent, start in ticks, real uid and executable link.
void addAppProcess(const TemporaryFolder &proc, pid_t pid, pid_t parent, std::uint64_t started, uid_t uid,
    const std::string &executable = {});

} // namespace quarnvel::test
