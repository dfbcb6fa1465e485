#pragma once

#include "platform/ProcessTable.h"

#include <string_view>

namespace quarnvel {

struct OptimizeNativeApplication {
    OptimizeNativeApplication() = delete;

    // Whether an application of the current user with this identifier runs. This process is
    // never counted; one that exists but may not be signalled counts as running.
    [[nodiscard]] static bool isRunning(std::string_view bundleIdentifier);
    [[nodiscard]] static bool isRunning(std::string_view bundleIdentifier, const ProcessTable &table);
};

} // namespace quarnvel
