#pragma once

#include "clean/system/CleanSystemAdaptiveTransport.h"
#include "clean/system/CleanSystemHelperPlan.h"
#include "foundation/ChildProcessRunning.h"
#include "foundation/OptimizePrivilegePreparation.h"

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>

namespace quarnvel {

// The application's side of the helper: whether it is installed and answering, its
// installation on the user's explicit request, the withdrawal of its passwordless rule,
// and one framed request per helper run through "sudo -n". Scans and removals never
// install anything.
class CleanSystemPrivilege final : public CleanSystemPrivilegeRoute {
public:
    // Each empty hook takes its default: the process and configuration check, the plan's
    // installedFilesMatch(), and the administrator installation through the runner.
    struct Hooks {
        std::function<bool()> contextMatches;
        std::function<bool()> verify;
        std::function<OptimizePrivilegePreparation(std::stop_token)> install;
        std::function<std::chrono::system_clock::time_point()> clock;
    };

    // plan: none when this program or account could not be verified.
    CleanSystemPrivilege(CleanSystemConfiguration configuration, std::shared_ptr<const ChildProcessRunning> runner,
        std::optional<CleanSystemHelperPlan> plan, Hooks hooks = {});
    // This account over the production folders and layout, for the account's own home
    // only: none for any other home, so a fixture never reaches the administrator prompt.
    [[nodiscard]] static std::shared_ptr<CleanSystemPrivilege> production(const std::string &home);
    // Ends an installation still running and waits for it.
    ~CleanSystemPrivilege() override;

    [[nodiscard]] bool availability() override;
    // Installs when needed; callers that overlap share one installation and one prompt.
    [[nodiscard]] OptimizePrivilegePreparation prepare(std::stop_token stop);
    // Removes the passwordless rule; silent.
    void revoke();

    [[nodiscard]] CleanSystemResult<CleanSystemSnapshot> inspect(
        CleanSystemSourceID source, std::stop_token stop) override;
    [[nodiscard]] CleanSystemResult<CleanSystemMutationReceipt> remove(
        const CleanSystemRemovalRequest &request, std::stop_token stop) override;

private:
    [[nodiscard]] bool usableFor(const CleanSystemHelperPlan *plan) const;
    [[nodiscard]] CleanSystemResult<CleanSystemWire::Response> exchange(
        const CleanSystemWire::Request &request, std::stop_token stop);

    CleanSystemConfiguration m_configuration;
    std::shared_ptr<const ChildProcessRunning> m_runner;
    std::optional<CleanSystemHelperPlan> m_plan;
    Hooks m_hooks;

    std::mutex m_mutex;
    std::shared_future<OptimizePrivilegePreparation> m_preparing; // valid while an installation runs
    std::stop_source m_installationStop; // of the running installation: its owner's end, or no one waiting
    int m_waiting = 0; // callers waiting for the running installation
};

} // namespace quarnvel
