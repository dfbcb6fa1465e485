#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace quarnvel::test {

struct AccountRun {
    int exitCode = -1;
    std::string output;
    std::string error;
};

// Runs argv as another account (root tests only) with PATH and the given environment
// entries alone, feeding input on standard input.
[[nodiscard]] AccountRun runAs(uid_t uid, gid_t gid, const std::vector<std::string> &argv,
    const std::string &input = {}, std::vector<std::string> environmentEntries = {});

} // namespace quarnvel::test
