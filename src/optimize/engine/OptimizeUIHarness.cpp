/*
 * Chooses between the simulated engine and the real one. The caller passes the answer of enabled
 * to makeEngine, which for the real engine gathers the home, the user and the skip list into one
 * configuration.
 */
#include "optimize/engine/OptimizeUIHarness.h"

#include "foundation/ChildProcessRunner.h"
#include "optimize/engine/OptimizeEngine.h"
#include "optimize/engine/OptimizeUIFixtureEngine.h"
#include "optimize/engine/TuneUpSkipList.h"
#include "platform/fs/NoFollowFS.h"

#include <unistd.h>

namespace quarnvel {

// A missing key or a null from either get means off, so the real engine is the default.
bool OptimizeUIHarness::enabled(const PlistValue::Dictionary &info)
{
    const auto identifier = info.find("CFBundleIdentifier");
    const auto simulated = info.find(std::string(simulatedKey));
    if (identifier == info.end() || simulated == info.end())
        return false;
    const std::string *text = identifier->second.get<std::string>();
    const bool *on = simulated->second.get<bool>();
    return text && *text == qaIdentifier && on && *on;
}

std::string OptimizeUIHarness::skipListPath(const std::string &home, const XdgHomes &xdg)
{
    return (xdg.config.empty() ? home + "/.config" : xdg.config) + "/quarnvel/skip-tasks";
}

std::shared_ptr<OptimizeRunning> OptimizeUIHarness::makeEngine(
    OptimizeExecutionMode mode, bool enabled, const std::string &home, const XdgHomes &xdg)
{
    if (enabled) {
        // Created once and kept, so its run counter goes on through the patterns from call to
        // call. The mode and home have no effect on it.
        static const auto simulated = std::make_shared<OptimizeUIFixtureEngine>();
        return simulated;
    }
    // The canonical home serves both the configuration and the fallback for the skip list, so the
    // two cannot point to different folders.
    const std::string canonical = NoFollowFS::canonicalHome(home);
    OptimizeEngineConfiguration configuration {canonical, static_cast<std::uint32_t>(::getuid()), mode,
        TuneUpSkipList::parse(TuneUpSkipList::read(skipListPath(canonical, xdg))).skippedTasks(), xdg};
    return std::make_shared<OptimizeEngine>(
        std::move(configuration), std::make_shared<ChildProcessRunner>(ChildProcessRunner::production()));
}

} // namespace quarnvel
