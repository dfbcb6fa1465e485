#include "optimize/engine/OptimizePrivilegeSession.h"

#include "foundation/ChildProcessRunner.h"
#include "foundation/CommandAllowList.h"
#include "foundation/OptimizePrivilegeContext.h"
#include "foundation/PrivilegedPromptWait.h"
#include "optimize/engine/OptimizeSecurityInstaller.h"
#include "privileged/AdministratorInstaller.h"

#include <unistd.h>

namespace quarnvel {

namespace {

using Outcome = OptimizePrivilegePreparation::Outcome;
using ResultKind = OptimizePrivilegeResult::Kind;

constexpr std::string_view restricted
    = "Administrator maintenance is restricted to the invoking account's actual home.";
constexpr std::string_view unverifiedAfterInstall
    = "The administrator helper could not be verified after installation.";
constexpr std::string_view helperChanged = "The administrator helper changed during this session.";
constexpr std::string_view truncatedOutput = "Administrator output was truncated; the result could not be verified.";

} // namespace

OptimizePrivilegeSession::OptimizePrivilegeSession(
    std::shared_ptr<const ChildProcessRunning> runner, std::optional<OptimizeHelperPlan> plan, Hooks hooks)
    : m_runner(std::move(runner))
    , m_plan(std::move(plan))
    , m_hooks(std::move(hooks))
{
    if (!m_hooks.contextMatches)
        m_hooks.contextMatches = &OptimizePrivilegeContext::isCurrentContext;
    if (!m_hooks.verify)
        m_hooks.verify = [this] { return m_plan && m_plan->installedFilesMatch(); };
    if (!m_hooks.install) {
        m_hooks.install = [this](std::stop_token stop) {
            return OptimizeSecurityInstaller::install(m_plan, m_runner, std::move(stop));
        };
    }
}

std::shared_ptr<OptimizePrivilegeSession> OptimizePrivilegeSession::production()
{
    admitHelperCommands();
    return std::make_shared<OptimizePrivilegeSession>(
        std::make_shared<ChildProcessRunner>(ChildProcessRunner::production()), OptimizeHelperPlan::current());
}

void OptimizePrivilegeSession::admitHelperCommands()
{
    CommandAllowList::shared()->setRule(CommandRule::optimizeHelper, [](const ChildCommand &command) {
        const auto plan = OptimizeHelperPlan::current();
        return plan && plan->recognizes(command);
    });
}

OptimizePrivilegeSession::~OptimizePrivilegeSession()
{
    abandonPreparation();
}

void OptimizePrivilegeSession::abandonPreparation()
{
    std::shared_future<OptimizePrivilegePreparation> preparing;
    std::stop_source preparationStop;
    {
        std::lock_guard guard(m_mutex);
        preparationStop = m_preparationStop;
        preparing = m_preparing;
    }
    preparationStop.request_stop();
    // The task itself is waited for: it may still run the helper and read this session.
    if (preparing.valid())
        preparing.wait();
}

void OptimizePrivilegeSession::revoke() const
{
    if (m_plan && m_hooks.verify())
        (void)m_runner->run(m_plan->revokeCommand(), {}); // best effort: the next launch or quit tries again
}

OptimizePrivilegePreparation OptimizePrivilegeSession::settle(OptimizePrivilegePreparation prepared)
{
    bool unclaimed = false;
    {
        std::lock_guard guard(m_mutex);
        // Every caller gave up, or the session ended, before access was ready: no one will
        // withdraw it later, so it goes now.
        unclaimed = m_preparationStop.stop_requested();
        if (unclaimed && prepared.outcome == Outcome::ready)
            prepared = {Outcome::cancelled, {}};
        else
            unclaimed = false;
        m_preparation = prepared;
    }
    if (unclaimed)
        revoke();
    return prepared;
}

bool OptimizePrivilegeSession::probe() const
{
    return AdministratorInstaller::answersVersion(
        m_runner->run(m_plan->command(std::nullopt), {}), OptimizeHelperPlan::versionAnswer);
}

OptimizePrivilegePreparation OptimizePrivilegeSession::performPreparation(std::stop_token stop)
{
    if (m_hooks.verify() && probe())
        return {Outcome::ready, {}};
    if (stop.stop_requested())
        return {Outcome::cancelled, {}};
    // A stop from here on still lets an installation that happened be verified and judged:
    // settle() withdraws a ready rule that nobody receives.
    const OptimizePrivilegePreparation installed = m_hooks.install(stop);
    if (installed.outcome != Outcome::ready)
        return installed;
    if (m_hooks.verify() && probe())
        return {Outcome::ready, {}};
    return {Outcome::failed, std::string(unverifiedAfterInstall)};
}

OptimizePrivilegePreparation OptimizePrivilegeSession::prepare(
    std::uint32_t uid, const std::string &home, std::stop_token stop)
{
    if (stop.stop_requested())
        return {Outcome::cancelled, {}};
    if (!m_hooks.contextMatches(uid, home) || !m_plan || uid != m_plan->uid())
        return {Outcome::unavailable, std::string(restricted)};
    std::shared_future<OptimizePrivilegePreparation> preparing;
    std::stop_source preparationStop;
    {
        std::lock_guard guard(m_mutex);
        // Every outcome stays until finish(): a refused password is not asked for again.
        if (m_preparation)
            return *m_preparation;
        if (!m_preparing.valid()) {
            m_preparationStop = {};
            m_preparing = std::async(std::launch::async, [this, token = m_preparationStop.get_token()] {
                return settle(performPreparation(token));
            }).share();
        }
        preparing = m_preparing;
        preparationStop = m_preparationStop;
    }
    const auto prepared
        = PrivilegedPromptWait::value<OptimizePrivilegePreparation>([preparing] { return preparing.get(); }, stop, {});
    if (!prepared) {
        // A caller that gives up stops the shared preparation for everyone; a ready that
        // arrives after this is withdrawn by the preparation itself.
        preparationStop.request_stop();
        return {Outcome::cancelled, {}};
    }
    if (stop.stop_requested())
        return {Outcome::cancelled, {}};
    return *prepared;
}

OptimizePrivilegeResult OptimizePrivilegeSession::run(
    OptimizePrivilegedOperation operation, std::uint32_t uid, const std::string &home, std::stop_token stop)
{
    const OptimizePrivilegePreparation prepared = prepare(uid, home, stop);
    switch (prepared.outcome) {
    case Outcome::unavailable:
    case Outcome::noPrompt: // nothing ran: the task is skipped with the sentence that says why
    case Outcome::refused:
        return {ResultKind::unavailable, prepared.message};
    case Outcome::failed:
        return {ResultKind::failed, prepared.message};
    case Outcome::denied:
        return {ResultKind::denied, {}};
    case Outcome::cancelled:
        return {ResultKind::cancelled, {}};
    case Outcome::ready:
        break;
    }
    if (stop.stop_requested())
        return {ResultKind::cancelled, {}};
    if (!m_hooks.verify())
        return {ResultKind::unavailable, std::string(helperChanged)};
    const auto result = m_runner->run(m_plan->command(operation), stop);
    if (!result) {
        if (result.error().kind == ChildCommandError::Kind::cancelled)
            return {ResultKind::cancelled, {}};
        return {ResultKind::failed, result.error().message};
    }
    if (result->cancelled || stop.stop_requested())
        return {ResultKind::cancelled, {}};
    // The helper's own limit, or the runner's deadline behind it, which stops sudo and so
    // the helper's group.
    if (result->timedOut || result->exitCode == OptimizeHelperPlan::timedOut)
        return {ResultKind::failed, std::string(OptimizeHelperPlan::limitPassed)};
    if (result->exitCode != 0)
        return {ResultKind::failed,
            "Administrator maintenance exited with status " + std::to_string(result->exitCode)
                + "; changes may have applied."};
    if (result->truncated)
        return {ResultKind::unavailable, std::string(truncatedOutput)};
    return {ResultKind::completed, result->standardOutput};
}

void OptimizePrivilegeSession::finish()
{
    // A preparation still running ends unclaimed and withdraws what it installed itself.
    abandonPreparation();
    bool ready = false;
    {
        std::lock_guard guard(m_mutex);
        ready = m_preparation && m_preparation->outcome == Outcome::ready;
        m_preparation.reset();
        m_preparing = {};
    }
    if (ready)
        revoke();
}

void OptimizePrivilegeSession::revokeLeftoverRule(
    const ChildProcessRunning &runner, const std::optional<OptimizeHelperPlan> &plan)
{
    if (plan && plan->installedFilesMatch())
        (void)runner.run(plan->revokeCommand(), {}); // best effort, as at every launch and quit
}

} // namespace quarnvel
