#include "apps/startup/AppsStartupExecution.h"

#include "apps/inventory/AppsPathNames.h"
#include "apps/startup/AppsStartup.h"
#include "apps/startup/AppsStartupAdministrator.h"
#include "apps/startup/AppsStartupCommand.h"
#include "apps/startup/AppsStartupFS.h"
#include "apps/startup/AppsStartupTrash.h"
#include "foundation/ChildProcessRunner.h"
#include "platform/SysError.h"

#include <unistd.h>

namespace quarnvel {

namespace {

constexpr const char *outsideRoot = "This startup item is protected or outside a supported direct-child service manager root.";
constexpr const char *staleReview = "Review a fresh startup plan before applying it.";

AppsStartupActionResult receipt(const AppsStartupPlan &plan, bool succeeded, std::string message,
    std::optional<AppsStartupStatus> status = std::nullopt, std::optional<std::string> destination = std::nullopt)
{
    return {plan.item.id, plan.action, status, std::move(destination), succeeded, std::move(message)};
}

const AppsStartupRoot *rootOf(const AppsStartupConfiguration &configuration, const std::string &path)
{
    const std::string parent = deletingLastPathComponent(path);
    for (const AppsStartupRoot &root : configuration.roots) {
        if (root.url == parent)
            return &root;
    }
    return nullptr;
}

// Clears the busy flag on every way out of an execute.
class BusyScope {
public:
    BusyScope(std::mutex &mutex, bool &busy) : m_mutex(mutex), m_busy(busy) { }
    ~BusyScope()
    {
        std::lock_guard guard(m_mutex);
        m_busy = false;
    }
    BusyScope(const BusyScope &) = delete;
    BusyScope &operator=(const BusyScope &) = delete;

private:
    std::mutex &m_mutex;
    bool &m_busy;
};

} // namespace

AppsStartupExecution::AppsStartupExecution(AppsStartupConfiguration configuration,
    std::shared_ptr<const ChildProcessRunning> runner, std::shared_ptr<AppsStartupAdministrating> administrator,
    AfterCapture fixtureAfterTrashCapture)
    : m_configuration(std::move(configuration))
    , m_runner(std::move(runner))
    , m_administrator(std::move(administrator))
    , m_fixtureAfterTrashCapture(std::move(fixtureAfterTrashCapture))
{
}

std::unique_ptr<AppsStartupExecution> AppsStartupExecution::production(
    std::shared_ptr<AppsStartupAdministrating> administrator, AppsStartupConfiguration configuration,
    std::shared_ptr<const ChildProcessRunning> runner)
{
    return std::make_unique<AppsStartupExecution>(
        std::move(configuration), runner ? std::move(runner) : startupProductionRunner(), std::move(administrator));
}

AppsResult<AppsStartupPlan> AppsStartupExecution::makePlan(const AppsStartupItem &item, AppsStartupAction action)
{
    std::lock_guard guard(m_mutex);
    if (m_busy)
        return std::unexpected(AppsError::refused("Another startup operation is in progress."));
    m_reviewed.reset();
    if (auto valid = validate(item); !valid)
        return std::unexpected(valid.error());
    if (action.kind == AppsStartupAction::Kind::remove && !item.canRemove)
        return std::unexpected(AppsError::refused("This startup item cannot be moved to Trash."));
    if (action.kind == AppsStartupAction::Kind::setEnabled && !item.canToggle)
        return std::unexpected(AppsError::refused("This startup item cannot be toggled."));
    // A rename never crosses volumes: refused here, before the job is stopped or a password asked.
    if (action.kind == AppsStartupAction::Kind::remove && !onStartupTrashVolume(m_configuration, item.snapshot->file))
        return std::unexpected(AppsError::refused(startupTrashNotPrivate));
    AppsStartupPlan plan;
    plan.namespaceIdentity = m_configuration.namespaceIdentity();
    plan.item = item;
    plan.action = action;
    plan.createdAt = m_configuration.now ? m_configuration.now() : systemNow();
    m_reviewed = plan;
    return plan;
}

bool AppsStartupExecution::throughAdministrator(const AppsStartupPlan &plan)
{
    const AppsStartupItem &item = plan.item;
    if (item.requiresAdministrator)
        return true;
    return plan.action.kind == AppsStartupAction::Kind::remove
        && (!item.snapshot || item.snapshot->file.uid != ::getuid());
}

AppsResult<AppsStartupActionResult> AppsStartupExecution::execute(
    const AppsStartupPlan &plan, std::stop_token stop, const AppsTrashClaim &claim)
{
    {
        std::lock_guard guard(m_mutex);
        const bool matches = m_reviewed && m_reviewed->id == plan.id
            && m_reviewed->namespaceIdentity == plan.namespaceIdentity && m_reviewed->action == plan.action
            && sameItem(m_reviewed->item, plan.item) && m_configuration.namespaceIdentity() == plan.namespaceIdentity;
        if (m_busy || !matches)
            return std::unexpected(AppsError::refused(staleReview));
        m_busy = true;
        m_reviewed.reset();
    }
    const BusyScope busy(m_mutex, m_busy);
    return apply(plan, std::move(stop), claim);
}

AppsResult<AppsStartupActionResult> AppsStartupExecution::apply(
    const AppsStartupPlan &plan, std::stop_token stop, const AppsTrashClaim &claim)
{
    if (!m_configuration.isFixture() && m_fixtureAfterTrashCapture)
        return std::unexpected(AppsError::refused("Fixture Trash hooks are unavailable in production."));
    if (stop.stop_requested())
        return std::unexpected(AppsError::cancelled());
    if (auto valid = validate(plan.item); !valid)
        return std::unexpected(valid.error());

    const AppsStartupItem &item = plan.item;
    if (throughAdministrator(plan)) {
        if (!m_administrator)
            return std::unexpected(AppsError::refused("Administrator access is unavailable."));
        const auto *real = dynamic_cast<const AppsStartupAdministrator *>(m_administrator.get());
        if (m_configuration.isFixture() && real && real->asksRealAdministrator())
            return std::unexpected(AppsError::refused("Fixtures cannot request real administrator access."));
        return m_administrator->perform(plan, m_configuration, std::move(stop));
    }
    // Only a runner confined to a fixture folder may change a fixture's launchd state.
    const auto *runner = dynamic_cast<const ChildProcessRunner *>(m_runner.get());
    if (m_configuration.isFixture() && runner && !runner->fixtureRoot())
        return std::unexpected(
            AppsError::refused("Fixture startup execution requires an explicitly injected contained command runner."));
    const bool removal = plan.action.kind == AppsStartupAction::Kind::remove;
    if (item.entry)
        return removal ? removeEntry(plan, std::move(stop), claim) : toggleEntry(plan, std::move(stop));
    return removal ? remove(plan, std::move(stop), claim) : toggle(plan, std::move(stop));
}

AppsResult<ChildCommandResult> AppsStartupExecution::run(ChildCommand command, std::stop_token stop) const
{
    if (!m_runner)
        return std::unexpected(AppsError::refused("The command runner is unavailable."));
    auto result = m_runner->run(std::move(command), std::move(stop));
    if (!result)
        return std::unexpected(startupCommandError(result.error()));
    return std::move(*result);
}

AppsResult<ChildCommandResult> AppsStartupExecution::launchctl(
    std::vector<std::string> arguments, std::stop_token stop) const
{
    return run(startupLaunchctlCommand(m_configuration, std::move(arguments)), std::move(stop));
}

AppsResult<AppsStartupActionResult> AppsStartupExecution::toggle(const AppsStartupPlan &plan, std::stop_token stop)
{
    const AppsStartupItem &item = plan.item;
    const bool enable = plan.action.enabled;
    const std::string domain = item.domain->target();
    const std::string service = domain + "/" + *item.label;

    const ChildCommandResult set = QV_TRY(launchctl({enable ? "enable" : "disable", service}, stop));
    if (startupCommandIncomplete(set))
        return receipt(plan, false, "The service manager request did not complete. Its state must be refreshed before retrying.");
    if (auto valid = validate(item); !valid)
        return std::unexpected(valid.error()); // the override may already be written
    // Loading a loaded job or stopping a stopped one is harmless: only its flags count.
    const ChildCommandResult load = QV_TRY(launchctl({enable ? "bootstrap" : "bootout", domain, *item.url}, stop));
    const ChildCommandResult listing = QV_TRY(launchctl({"print-disabled", domain}, stop));
    bool confirmed = false;
    if (!startupCommandIncomplete(listing) && !load.timedOut && !load.cancelled) {
        const auto states = AppsStartup::verifiedDisabled(listing.standardOutput);
        const auto state = states ? states->find(*item.label) : std::map<std::string, bool>::const_iterator {};
        confirmed = states && state != states->end() && state->second == !enable;
    }
    if (!confirmed)
        return receipt(plan, false, "The service manager override was not confirmed. Refresh the item before retrying.");

    const ChildCommandResult printed = QV_TRY(launchctl({"print", service}, stop));
    if (enable) {
        if (startupCommandIncomplete(printed))
            return receipt(plan, false,
                "The startup override is enabled, but loading the job could not be confirmed. Refresh before retrying.");
        return receipt(plan, true, "Startup enabled; the service manager confirmed the override.", AppsStartupStatus::enabled);
    }
    if (!confirmsAbsent(printed, *item.label))
        return receipt(plan, false,
            "The startup override is disabled, but stopping the job could not be confirmed. Refresh before retrying.");
    return receipt(plan, true, "Startup disabled; the service manager confirmed the override.", AppsStartupStatus::disabled);
}

AppsResult<AppsStartupActionResult> AppsStartupExecution::remove(
    const AppsStartupPlan &plan, std::stop_token stop, const AppsTrashClaim &claim)
{
    const AppsStartupItem &item = plan.item;
    const std::string domain = item.domain->target();
    // The job is stopped only once the Trash was found able to take the plist, so a Trash
    // that refuses is a refusal with nothing changed.
    bool stopped = false;
    std::optional<AppsResult<AppsStartupActionResult>> notStopped; // how the removal ends when stopping does
    const auto stopJob = [&]() -> AppsResult<void> {
        notStopped = [&]() -> AppsResult<AppsStartupActionResult> {
            constexpr const char *kept = "Stopping the startup job could not be confirmed. The plist was kept.";
            const ChildCommandResult bootout = QV_TRY(launchctl({"bootout", domain, *item.url}, stop));
            if (bootout.timedOut || bootout.cancelled || bootout.truncated)
                return receipt(plan, false, kept);
            const ChildCommandResult printed = QV_TRY(launchctl({"print", domain + "/" + *item.label}, stop));
            if (!confirmsAbsent(printed, *item.label))
                return receipt(plan, false, kept);
            if (auto valid = validate(item); !valid)
                return std::unexpected(valid.error());
            stopped = true;
            return receipt(plan, true, {});
        }();
        if (stopped) {
            notStopped.reset();
            return {};
        }
        return std::unexpected(AppsError::cancelled()); // the plist stays where it is
    };

    auto moved = moveToTrash(item, claim, m_configuration, m_fixtureAfterTrashCapture, stop, stopJob);
    if (notStopped)
        return std::move(*notStopped);
    return trashOutcome(plan, std::move(moved), stopped,
        {.moved = "Moved the startup plist to Trash. Its persistent service manager override was preserved.",
            .unverified = "Startup Trash verification failed. The job may have stopped. "},
        std::nullopt);
}

AppsResult<AppsStartupActionResult> AppsStartupExecution::trashOutcome(const AppsStartupPlan &plan,
    std::expected<std::string, TrashError> moved, bool stopped, const TrashTexts &texts,
    std::optional<AppsStartupEffect> effect)
{
    AppsStartupActionResult result {plan.item.id, plan.action, std::nullopt, std::nullopt, false, {}, std::nullopt};
    if (moved) {
        result.succeeded = true;
        result.message = texts.moved;
        result.effect = effect;
        result.destination = std::move(*moved);
        return result;
    }
    if (auto *failure = std::get_if<AppsStartupTrashFailure>(&moved.error())) {
        result.message = texts.unverified + failure->message;
        result.destination = failure->destination;
        return result;
    }
    const AppsError &error = std::get<AppsError>(moved.error());
    if (error.isCancelled() || !stopped)
        return std::unexpected(error); // before the item was stopped nothing changed
    result.message = "The startup Trash move could not be completed. The job may have stopped. " + error.message();
    return result;
}

AppsResult<void> AppsStartupExecution::validate(const AppsStartupItem &item) const
{
    // A background record is changed by its entry or unit file alone: one the scan could not
    // read there (a linked folder) is refused as outside those folders.
    if (item.entry || item.source == AppsStartupSource::backgroundTask) {
        if (auto file = validateEntry(item); !file)
            return std::unexpected(file.error());
        return {};
    }
    if (auto context = AppsStartupFS::validateContext(m_configuration); !context)
        return context;
    const auto refused = [] { return std::unexpected(AppsError::refused(outsideRoot)); };
    if (item.source != AppsStartupSource::launchd || !item.url || item.id != "launchd:" + *item.url)
        return refused();
    const AppsStartupRoot *root = rootOf(m_configuration, *item.url);
    if (!root || !item.domain || *item.domain != root->domain
        || item.requiresAdministrator != (root->domain.kind == AppsStartupDomain::Kind::system))
        return refused();
    if (!item.label || !AppsStartupFS::validLabel(*item.label) || AppsStartupFS::protection(*item.url, *item.label)
        || item.keepReason || !item.snapshot)
        return refused();
    const auto plist = AppsStartupFS::readPlist(*item.url, *root, m_configuration);
    if (!plist)
        return std::unexpected(plist.error());
    if (plist->label != *item.label || plist->snapshot != *item.snapshot)
        return std::unexpected(AppsError::refused("The startup plist or its parent namespace changed. Scan again."));
    return {};
}

bool AppsStartupExecution::sameItem(const AppsStartupItem &a, const AppsStartupItem &b)
{
    return a.id == b.id && a.url == b.url && a.label == b.label && a.source == b.source && a.domain == b.domain
        && a.requiresAdministrator == b.requiresAdministrator && a.snapshot == b.snapshot && a.canToggle == b.canToggle
        && a.canRemove == b.canRemove && a.keepReason == b.keepReason && a.entry == b.entry;
}

bool AppsStartupExecution::confirmsAbsent(const ChildCommandResult &result, const std::string &label)
{
    if (result.exitCode == 0 || result.timedOut || result.cancelled || result.truncated)
        return false;
    const std::string text = result.standardError + "\n" + result.standardOutput;
    return text.find("Could not find service \"" + label + "\"") != std::string::npos;
}

} // namespace quarnvel
