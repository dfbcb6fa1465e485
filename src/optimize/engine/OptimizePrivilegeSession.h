#pragma once

#include "foundation/ChildProcessRunning.h"
#include "optimize/engine/OptimizePrivilegeAuthorizing.h"

#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>

namespace quarnvel {

// One run's administrator access: prepared once (a verified installed helper, or one
// installation behind the prompt), kept for the rest of the session, used for each
// operation through "sudo -n" after the installed files are checked again, and withdrawn
// at the end so no passwordless rule outlives the run.
class OptimizePrivilegeSession final : public OptimizePrivilegePreparing {
public:
    // Each empty hook takes its default: the invoking-context rule, the plan's
    // installedFilesMatch(), and the shared administrator installation.
    struct Hooks {
        std::function<bool(std::uint32_t, const std::string &)> contextMatches;
        std::function<bool()> verify;
        std::function<OptimizePrivilegePreparation(std::stop_token)> install;
    };

    // plan: none when the account could not be verified.
    OptimizePrivilegeSession(
        std::shared_ptr<const ChildProcessRunning> runner, std::optional<OptimizeHelperPlan> plan, Hooks hooks = {});
    // This account over the production layout and runner; admits the plan's command lines.
    [[nodiscard]] static std::shared_ptr<OptimizePrivilegeSession> production();
    // Ends a preparation still running and waits for its task.
    ~OptimizePrivilegeSession() override;

    [[nodiscard]] OptimizePrivilegePreparation prepare(
        std::uint32_t uid, const std::string &home, std::stop_token stop) override;
    [[nodiscard]] OptimizePrivilegeResult run(OptimizePrivilegedOperation operation, std::uint32_t uid,
        const std::string &home, std::stop_token stop) override;
    void finish() override;

    // A rule left behind by a crash, withdrawn at launch and quit; best effort.
    static void revokeLeftoverRule(const ChildProcessRunning &runner,
        const std::optional<OptimizeHelperPlan> &plan = OptimizeHelperPlan::current());
    // The allow rule of the production runner.
    static void admitHelperCommands();

private:
    [[nodiscard]] OptimizePrivilegePreparation performPreparation(std::stop_token stop);
    // Keeps the preparation's outcome for the session; revokes a ready one no caller waits for.
    [[nodiscard]] OptimizePrivilegePreparation settle(OptimizePrivilegePreparation prepared);
    // Stops the preparation for every caller and waits for its task to end.
    void abandonPreparation();
    void revoke() const;
    [[nodiscard]] bool probe() const;

    std::shared_ptr<const ChildProcessRunning> m_runner;
    std::optional<OptimizeHelperPlan> m_plan;
    Hooks m_hooks;

    std::mutex m_mutex;
    std::optional<OptimizePrivilegePreparation> m_preparation;
    std::shared_future<OptimizePrivilegePreparation> m_preparing; // the one preparation, running or done
    std::stop_source m_preparationStop; // requested once no caller waits for the preparation
};

} // namespace quarnvel
