#pragma once

#include "foundation/ChildProcessRunning.h"
#include "privileged/PackageRoute.h"
#include "privileged/PackageRouteScript.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quarnvel {

// The package route over the given tools, prompt and runner: simulations as the user, every
// change through PackageRouteScript behind the prompt.
class SystemPackageRoute final : public PackageRoute {
public:
    struct Setup {
        PackageTools tools;
        std::string prompt; // pkexec
        std::shared_ptr<const ChildProcessRunning> runner;
    };

    static constexpr const char *cancelledSentence = "Administrator authorization was cancelled.";

    explicit SystemPackageRoute(Setup setup);

    [[nodiscard]] PackageRemovalSimulation simulateRemoval(
        const std::string &package, std::stop_token stop) const override;
    [[nodiscard]] PackageRouteAnswer perform(const PackageRouteRequest &request, std::stop_token stop) const override;

    // The command lines this route starts, for the production runner's allow rule.
    [[nodiscard]] bool starts(const ChildCommand &command) const;

private:
    [[nodiscard]] ChildCommand simulation(const std::string &package) const;
    [[nodiscard]] ChildCommand status(const std::vector<std::string> &packages) const;
    [[nodiscard]] std::optional<ChildCommand> change(const PackageRouteRequest &request) const;

    Setup m_setup;
    std::optional<std::string> m_script;
};

} // namespace quarnvel
