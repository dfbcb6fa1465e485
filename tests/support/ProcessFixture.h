#pragma once

#include "support/TemporaryFolder.h"

#include <cstdint>
#include <string>
#include <sys/types.h>

namespace quarnvel::test {

// A /proc entry as the kernel lays it out: stat, status and an exe link.
void addProcess(const TemporaryFolder &proc, pid_t pid, const std::string &command, std::uint64_t started,
    const std::string &uids, const std::string &executable);
// An application bundle with its Info.plist.
void addBundle(const TemporaryFolder &root, const std::string &bundle, const std::string &identifier);

} // namespace quarnvel::test
