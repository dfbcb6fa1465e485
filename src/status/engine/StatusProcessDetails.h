#pragma once

#include "platform/ProcessTable.h"

#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace quarnvel {

// Facts of one process read on demand; what cannot be read stays absent.
struct StatusProcessDetails {
    struct Ancestor {
        pid_t pid = 0;
        std::string name;
    };

    std::optional<std::string> user;
    std::optional<int> threads;
    std::optional<int> openFiles;
    std::optional<std::string> workingDirectory;
    std::vector<Ancestor> parentChain; // the most distant ancestor first, the process last; at most 8

    [[nodiscard]] static StatusProcessDetails read(pid_t pid, const ProcessTable &table = ProcessTable::production());

    // Names in the chain are not compared.
    bool operator==(const StatusProcessDetails &other) const;
};

} // namespace quarnvel
