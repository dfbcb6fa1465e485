#pragma once

#include "optimize/engine/OptimizeRunning.h"
#include "platform/HomeLayout.h"
#include "platform/PropertyList.h"

#include <memory>
#include <string>

namespace quarnvel {

// The Optimize engine factory, and the switch of the QA build that runs the simulated
// engine instead.
struct OptimizeUIHarness {
    OptimizeUIHarness() = delete;

    static constexpr std::string_view qaIdentifier = "com.quarnvel.app.QA";
    static constexpr std::string_view simulatedKey = "QuarnvelSimulatedOptimizeQA";

    // Only the QA identifier with the key holding a Boolean true.
    [[nodiscard]] static bool enabled(const PlistValue::Dictionary &info);

    // Where the skip list lives: below $XDG_CONFIG_HOME when that is set, else below the home.
    [[nodiscard]] static std::string skipListPath(const std::string &home, const XdgHomes &xdg);

    // The simulated engine when enabled (the same one for the life of the process);
    // otherwise a production engine for this process's user in the given home, with the
    // skip list read afresh.
    [[nodiscard]] static std::shared_ptr<OptimizeRunning> makeEngine(
        OptimizeExecutionMode mode, bool enabled, const std::string &home, const XdgHomes &xdg);
};

} // namespace quarnvel
