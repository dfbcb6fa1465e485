/*
 * Sends System Data requests from the application's account to an administrator helper and checks
 * each reply before handing it on. inspect() and remove() both go through exchange(), which first
 * asks the helper for its version, then runs it once with an encoded frame and decodes what it
 * prints. Only prepare() starts an installation; the other calls report the helper as unavailable
 * when it does not answer. Overlapping prepare() calls share one future, one stop source and a
 * count of waiting callers, which they change under m_mutex.
 */
#include "clean/system/CleanSystemPrivilege.h"

#include "clean/engine/CleanKinds.h"
#include "clean/system/CleanSystemPolicy.h"
#include "clean/system/CleanSystemSecurityInstaller.h"
#include "foundation/ChildProcessRunner.h"
#include "foundation/CommandAllowList.h"
#include "foundation/PrivilegedPromptWait.h"
#include "foundation/Utf8.h"
#include "platform/HomeLayout.h"
#include "privileged/AdministratorInstaller.h"

#include <unistd.h>

namespace quarnvel {

namespace {

using Outcome = OptimizePrivilegePreparation::Outcome;
using CleanSystemWire::Operation;

constexpr std::string_view versionAnswer = "quarnvel-clean-v1";
constexpr std::int64_t maximumSystemEntries = 1'000'000;
constexpr std::int64_t maximumSystemDepth = 64;

} // namespace

CleanSystemPrivilege::CleanSystemPrivilege(CleanSystemConfiguration configuration,
    std::shared_ptr<const ChildProcessRunning> runner, std::optional<CleanSystemHelperPlan> plan, Hooks hooks)
    : m_configuration(std::move(configuration))
    , m_runner(std::move(runner))
    , m_plan(std::move(plan))
    , m_hooks(std::move(hooks))
{
    // The default accepts a process whose real and effective user both equal the configured
    // account and are not root. It captures a copy of the configuration, so it does not depend on
    // this object.
    if (!m_hooks.contextMatches) {
        m_hooks.contextMatches = [configuration = m_configuration] {
            return !configuration.isFixture() && configuration.uid != 0 && configuration.uid == ::getuid()
                && ::geteuid() == ::getuid();
        };
    }
    // This default and the install one capture this. That holds because the std::mutex member
    // keeps the object from being copied or moved.
    if (!m_hooks.verify)
        m_hooks.verify = [this] { return m_plan && m_plan->installedFilesMatch(); };
    if (!m_hooks.install) {
        m_hooks.install = [this](std::stop_token stop) {
            return CleanSystemSecurityInstaller::install(m_plan, m_runner, std::move(stop));
        };
    }
    if (!m_hooks.clock)
        m_hooks.clock = [] { return std::chrono::system_clock::now(); };
}

std::shared_ptr<CleanSystemPrivilege> CleanSystemPrivilege::production(const std::string &home)
{
    // The home must equal, character for character, the one the password database gives for the
    // real user. Callers have to expect a null pointer otherwise.
    if (passwordDatabaseHome(::getuid()).value_or("") != home)
        return nullptr;
    // The reference time is left at the clock's epoch here; inspect() fills in the current time on
    // its own copy before judging a snapshot.
    const CleanSystemConfiguration configuration {
        static_cast<std::uint32_t>(::getuid()), {}, maximumSystemEntries, maximumSystemDepth, std::nullopt};
    // The rule derives the plan anew for each command it is asked about, so it does not rely on
    // the plan stored in the returned object.
    CommandAllowList::shared()->setRule(CommandRule::cleanSystemHelper, [](const ChildCommand &command) {
        const auto plan = CleanSystemHelperPlan::current();
        return plan && plan->recognizes(command);
    });
    auto plan = CleanSystemHelperPlan::current();
    return std::make_shared<CleanSystemPrivilege>(configuration,
        std::make_shared<ChildProcessRunner>(ChildProcessRunner::production()),
        plan ? std::optional(std::move(*plan)) : std::nullopt);
}

CleanSystemPrivilege::~CleanSystemPrivilege()
{
    // The stop comes first so that the wait below is for an installation already told to end. The
    // wait is needed because the default install hook reads m_plan and m_runner through this, and
    // both must outlive the task.
    m_installationStop.request_stop();
    std::shared_future<OptimizePrivilegePreparation> preparing;
    {
        std::lock_guard guard(m_mutex);
        preparing = m_preparing;
    }
    if (preparing.valid())
        preparing.wait();
}

// Decides from the process, configuration and plan alone, without starting a child, so prepare()
// can turn down a wrong account before any prompt.
bool CleanSystemPrivilege::usableFor(const CleanSystemHelperPlan *plan) const
{
    return m_hooks.contextMatches() && !m_configuration.isFixture() && plan
        && plan->policy().uid == m_configuration.uid;
}

bool CleanSystemPrivilege::availability()
{
    // The order matters: the installed files are verified before the helper is run, and the plan
    // is tested before it is dereferenced, since a supplied verify hook may return true without
    // one.
    if (!m_hooks.contextMatches() || m_configuration.isFixture() || !m_hooks.verify() || !m_plan
        || m_plan->policy().uid != m_configuration.uid)
        return false;
    // The version check is never stopped early: it is bounded by its own five seconds.
    return AdministratorInstaller::answersVersion(m_runner->run(m_plan->command(std::nullopt), {}), versionAnswer);
}

OptimizePrivilegePreparation CleanSystemPrivilege::prepare(std::stop_token stop)
{
    if (stop.stop_requested())
        return {Outcome::cancelled, {}};
    if (!usableFor(m_plan ? &*m_plan : nullptr))
        return {Outcome::unavailable, "Administrator Clean is restricted to the invoking application/account."};
    // A helper that already answers ends the request here, so a repeated prepare() shows no
    // prompt.
    if (availability())
        return {Outcome::ready, {}};
    std::shared_future<OptimizePrivilegePreparation> preparing;
    {
        std::lock_guard guard(m_mutex);
        // An installation stopped when its last caller gave up is over, ended or not: this
        // request asks anew instead of taking its "cancelled". It ends at once (its prompt is
        // not waited for).
        if (m_preparing.valid() && m_installationStop.stop_requested()) {
            m_preparing.wait();
            m_preparing = {};
        }
        if (!m_preparing.valid()) {
            m_installationStop = {};
            // The task gets its own copy of the hook and a token of the new stop source, so it
            // reads neither member while other callers hold the lock.
            m_preparing = std::async(std::launch::async, [install = m_hooks.install, token = m_installationStop.get_token()] {
                return install(token);
            }).share();
        }
        preparing = m_preparing;
        // Counted under the same lock that hands out the future; otherwise another caller giving
        // up in between could see zero and stop an installation this one is about to wait for.
        ++m_waiting;
    }
    // A cancelled caller returns at once; the prompt is stopped only when nobody waits for it.
    const auto installed
        = PrivilegedPromptWait::value<OptimizePrivilegePreparation>([preparing] { return preparing.get(); }, stop, {});
    {
        std::lock_guard guard(m_mutex);
        // With two callers waiting, the first to cancel lowers the count from 2 to 1 and the
        // prompt stays; when the second cancels too, the count reaches 0 and the installation is
        // stopped.
        if (--m_waiting == 0 && !installed)
            m_installationStop.request_stop();
        // A finished future is dropped so that the next request starts a new installation instead
        // of reading an old outcome. One still running is kept for the others.
        if (m_preparing.valid() && m_preparing.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
            m_preparing = {};
    }
    // A stop that arrives after the installation ended still reports cancelled, and what was
    // installed stays in place.
    if (!installed || stop.stop_requested())
        return {Outcome::cancelled, {}};
    if (installed->outcome != Outcome::ready)
        return *installed;
    // The installer's own success is not enough: the files must match and the helper must answer
    // before ready is reported.
    if (!m_hooks.verify() || !availability())
        return {Outcome::failed, "The separate Clean administrator helper could not be verified after setup."};
    return {Outcome::ready, {}};
}

void CleanSystemPrivilege::revoke()
{
    if (!m_hooks.contextMatches() || m_configuration.isFixture() || !m_hooks.verify() || !m_plan)
        return;
    // The outcome is not consulted: a rule that could not be removed shows in the next availability check.
    (void)m_runner->run(m_plan->revokeCommand(), {});
}

CleanSystemResult<CleanSystemSnapshot> CleanSystemPrivilege::inspect(CleanSystemSourceID source, std::stop_token stop)
{
    const auto response = exchange({1, m_configuration.uid, Operation::inspect, source, std::nullopt}, std::move(stop));
    if (!response)
        return std::unexpected(response.error());
    // An inspection reply must hold a snapshot and no receipt, for the requested source and with
    // that source's fixed folder as its root.
    if (!response->snapshot || response->receipt || response->snapshot->source != source
        || response->snapshot->root != cleanSystemSource(source).folder)
        return std::unexpected(CleanSystemError::refused("Invalid administrator inspection response."));
    CleanSystemConfiguration configuration = m_configuration;
    // The clock is read after the exchange, so the snapshot is checked against the time of its
    // arrival.
    configuration.now = m_hooks.clock();
    if (auto valid = CleanSystemPolicy::validateSnapshot(*response->snapshot, configuration); !valid)
        return std::unexpected(valid.error());
    return *response->snapshot;
}

CleanSystemResult<CleanSystemMutationReceipt> CleanSystemPrivilege::remove(
    const CleanSystemRemovalRequest &request, std::stop_token stop)
{
    const auto response = exchange(
        {1, m_configuration.uid, Operation::remove, request.source, request.expected}, std::move(stop));
    if (!response)
        return std::unexpected(response.error());
    // Zero is accepted for both amounts, as a removal may find nothing to change; a negative
    // amount makes the whole receipt invalid.
    if (response->snapshot || !response->receipt || response->receipt->removedAllocatedBytes < 0
        || response->receipt->removedEntries < 0)
        return std::unexpected(CleanSystemError::refused("Invalid administrator mutation receipt."));
    return *response->receipt;
}

CleanSystemResult<CleanSystemWire::Response> CleanSystemPrivilege::exchange(
    const CleanSystemWire::Request &request, std::stop_token stop)
{
    if (stop.stop_requested())
        return std::unexpected(CleanSystemError::cancelled());
    // A malformed request is turned down before any child process is started.
    if (auto valid = CleanSystemWire::validate(request); !valid)
        return std::unexpected(valid.error());
    // Since this asks for the version each time, one successful request runs the helper twice:
    // once for the version and once for the operation.
    if (!m_plan || !availability())
        return std::unexpected(CleanSystemError::unavailable(
            "Authorize System Data explicitly before using administrator Clean. Scanning does not install a helper."));
    const auto frame = CleanSystemWire::encode(request);
    if (!frame)
        return std::unexpected(frame.error());
    // The helper runs to its end once started: the runner records a stop and waits.
    const auto result = m_runner->run(m_plan->command(request.operation, *frame), stop);
    if (!result) {
        // Cancellation keeps its own error kind because the scanner and the removal service end
        // their loops on it, while they record other errors and go on.
        if (result.error().kind == ChildCommandError::Kind::cancelled)
            return std::unexpected(CleanSystemError::cancelled());
        return std::unexpected(CleanSystemError::unavailable(result.error().message));
    }
    // Checked before decoding, so a cut-off reply is never parsed. After a failed removal some
    // entries may already be gone, which the message has to tell the user.
    if (result->truncated || result->exitCode != 0)
        return std::unexpected(CleanSystemError::unavailable(
            "Administrator Clean request failed or its response was incomplete. Completed changes, if any, are not "
            "rolled back. "
            + firstCharacters(result->standardError, 2'000)));
    auto response = CleanSystemWire::decodeResponse(result->standardOutput);
    if (!response)
        return std::unexpected(response.error());
    // The reply must repeat the version and source of the request, so an answer about one folder
    // cannot be credited to another.
    if (response->version != 1 || response->source != request.source)
        return std::unexpected(CleanSystemError::refused("Administrator response belongs to a different source/version."));
    if (response->error)
        return std::unexpected(CleanSystemError::refused(*response->error));
    // Reached only with exit code 0 and a decoded reply, so the helper did finish, only late. A
    // late removal receipt, say 3 entries and 4096 bytes, is kept because those changes have
    // happened; a late inspection is discarded and can be repeated.
    if (result->timedOut) {
        const bool completeReceipt = request.operation == Operation::remove && !response->snapshot
            && response->receipt && response->receipt->removedAllocatedBytes >= 0
            && response->receipt->removedEntries >= 0;
        if (!completeReceipt)
            return std::unexpected(CleanSystemError::unavailable(
                "Administrator inspection exceeded its deadline or returned no complete mutation receipt."));
        response->receipt->message
            += " The request exceeded its deadline and was allowed to finish; this receipt records its completed changes.";
    }
    return response;
}

} // namespace quarnvel
