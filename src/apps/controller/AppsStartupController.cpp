/*
 * Runs scans and changes of startup items as one task at a time: an operation checks isBusy(),
 * takes a lease, raises m_scanning or m_changing, publishes, and hands the blocking work to
 * m_task. Work closures copy what they need out of the members; the landing steps store the
 * outcome and lead to finish(). request() only yields m_pendingPlan, and confirm() carries that
 * plan out when its id matches, then scans again. m_result and m_keys are replaced together in
 * setResult(), because filtering reads both by position.
 */
#include "apps/controller/AppsStartupController.h"

#include "foundation/qt/AppOperationCoordinator.h"

namespace quarnvel {

namespace {

// The controller keeps the phrase of the step; the scan's own reports are not shown.
const AppsStartup::Progress ignoringProgress = [](const AppsStartupProgress &) {};

std::string changePhrase(const AppsStartupPlan &plan)
{
    // A removal is told apart first because its phrase does not depend on the enabled flag.
    // Otherwise the flag picks the verb: enabled with the name "Sync" gives "Turning on Sync".
    if (plan.action.kind == AppsStartupAction::Kind::remove)
        return "Removing from startup";
    return (plan.action.enabled ? "Turning on " : "Turning off ") + plan.item.displayName;
}

} // namespace

AppsStartupController::AppsStartupController(AppOperationCoordinator &operations,
    const AppsConfiguration &configuration, const AppsStartupConfiguration &startupConfiguration,
    std::optional<AppsStartupDependencies> dependencies, QObject *parent)
    : QObject(parent)
    , m_operations(operations)
    , m_dependencies(dependencies ? std::move(*dependencies).completed()
                                  : AppsStartupDependencies::production(configuration, startupConfiguration))
    , m_home(startupConfiguration.home)
{
}

AppsStartupController::~AppsStartupController() = default;

void AppsStartupController::setResult(AppsStartupScanResult result)
{
    // The keys are taken before the result is moved from; the other order would read an emptied
    // result. Nothing is announced here, so the caller has to publish.
    m_keys = result.listKeys();
    m_result = std::move(result);
}

void AppsStartupController::publish()
{
    emit changed();
}

void AppsStartupController::setQuery(std::string query)
{
    if (m_query != query) {
        m_query = std::move(query);
        publish();
    }
}

void AppsStartupController::setFilter(AppsStartupFilter filter)
{
    // std::exchange hands back the old filter, so setting the same value again announces nothing.
    if (std::exchange(m_filter, filter) != filter)
        publish();
}

void AppsStartupController::clearPendingPlan()
{
    if (m_pendingPlan) {
        m_pendingPlan.reset();
        publish();
    }
}

void AppsStartupController::setShowingDetails(bool showing)
{
    if (std::exchange(m_showingDetails, showing) != showing)
        publish();
}

void AppsStartupController::setReviewingAuthorization(bool reviewing)
{
    if (std::exchange(m_reviewingAuthorization, reviewing) != reviewing)
        publish();
}

void AppsStartupController::clearErrorMessage()
{
    if (m_errorMessage) {
        m_errorMessage.reset();
        publish();
    }
}

std::vector<AppsStartupItem> AppsStartupController::items() const
{
    std::vector<AppsStartupItem> kept;
    // Positions index m_result->items directly. Without a result the position list is empty, so
    // the optional is not dereferenced.
    for (const std::size_t i : itemPositions())
        kept.push_back(m_result->items[i]);
    return kept;
}

std::vector<std::size_t> AppsStartupController::itemPositions() const
{
    return m_result ? m_result->filteredPositions(m_query, m_filter, m_keys) : std::vector<std::size_t> {};
}

std::optional<TaskLease> AppsStartupController::begin(AppOperationKind kind, AppOperationAccess access)
{
    const std::optional<Uuid> lease = m_operations.begin(kind, access);
    // A refusal leaves the controller as it was: callers ask for the lease before they touch a
    // flag or a message.
    if (!lease)
        return std::nullopt;
    return TaskLease {&m_operations, *lease};
}

void AppsStartupController::finish()
{
    // Each operation raises one of the two flags. Lowering both lets every landing step end here
    // without knowing which one it was.
    m_scanning = false;
    m_changing = false;
    publish();
}

void AppsStartupController::fail(const AppsError &error)
{
    // Stopping is the user's own choice and leaves no message.
    if (!error.isCancelled())
        m_errorMessage = error.message();
}

void AppsStartupController::refresh(std::optional<AppsInventoryResult> inventory)
{
    if (isBusy())
        return;
    auto lease = begin(AppOperationKind::startupScan, AppOperationAccess::shared);
    if (!lease)
        return;
    // The flag goes up before publish(), so a listener that calls back during the signal finds the
    // controller busy and cannot start a second task.
    m_scanning = true;
    m_errorMessage.reset();
    m_pendingPlan.reset();
    m_progress = "Finding startup items";
    publish();

    // The applications travel apart from the scan: if the inventory arrived but the scan failed,
    // m_applications is still renewed for later rescans. If the inventory itself failed, it is
    // empty and the former list stays.
    struct Outcome {
        std::optional<std::vector<AppsApplication>> applications;
        AppsResult<AppsStartupScanResult> scan;
    };
    // The coordinator runs the end step, so the admission goes back after the controller is gone.
    m_task.start({.lease = std::move(lease)},
        [dependencies = m_dependencies, inventory = std::move(inventory)](std::stop_token stop) -> Outcome {
            std::vector<AppsApplication> applications;
            if (inventory) {
                applications = inventory->apps;
            } else {
                auto fetched = dependencies.inventory(stop);
                if (!fetched)
                    return {std::nullopt, std::unexpected(fetched.error())};
                applications = std::move(fetched->apps);
            }
            // The scan only borrows the applications, so they can be moved into the outcome on the
            // next line; merging the two steps would make that depend on evaluation order.
            auto scan = dependencies.scan(applications, ignoringProgress, stop);
            return {std::move(applications), std::move(scan)};
        },
        [this](Outcome outcome) {
            if (outcome.applications)
                m_applications = std::move(*outcome.applications);
            // A scan that succeeded after a stop was requested is dropped without a message, and
            // the earlier result stays on the page.
            if (!outcome.scan)
                fail(outcome.scan.error());
            else if (!m_task.stopRequested())
                setResult(std::move(*outcome.scan));
            finish();
        });
}

void AppsStartupController::loadIfNeeded(std::optional<AppsInventoryResult> inventory)
{
    // A failed first scan leaves m_result empty, so the next call tries again. Once a result
    // exists, only refresh() replaces it.
    if (!m_result && !isBusy())
        refresh(std::move(inventory));
}

// Prepares a change without making it: the plan closure runs off the main thread, and its answer
// waits in m_pendingPlan for confirm().
void AppsStartupController::request(const AppsStartupItem &item, AppsStartupAction action)
{
    if (isBusy())
        return;
    auto lease = begin(AppOperationKind::startupScan, AppOperationAccess::exclusive);
    if (!lease)
        return;
    // The caller may hand in an item of a list that the notice below rebuilds.
    const AppsStartupItem reviewed = item;
    m_changing = true;
    m_errorMessage.reset();
    m_pendingPlan.reset();
    m_progress = "Getting ready";
    publish();
    m_task.start({.lease = std::move(lease)},
        [plan = m_dependencies.plan, reviewed, action](std::stop_token) { return plan(reviewed, action); },
        [this](AppsResult<AppsStartupPlan> plan) {
            if (!plan)
                fail(plan.error());
            else if (!m_task.stopRequested())
                m_pendingPlan = std::move(*plan);
            finish();
        });
}

void AppsStartupController::confirm(const AppsStartupPlan &plan)
{
    // The id ties the confirmation to the plan now pending. A plan from an earlier review, or a
    // second click after the first cleared it, does nothing.
    if (isBusy() || !m_pendingPlan || m_pendingPlan->id != plan.id)
        return;
    auto lease = begin(AppOperationKind::startupChange, AppOperationAccess::exclusive);
    if (!lease)
        return;
    // The caller may hand in the pending plan itself, which is cleared here.
    const AppsStartupPlan reviewed = *m_pendingPlan;
    m_pendingPlan.reset();
    m_errorMessage.reset();
    // The last receipt goes before the new change starts, so a failure cannot appear beside the
    // receipt of an older success.
    m_receipt.reset();
    m_changing = true;
    m_progress = changePhrase(reviewed);
    publish();
    m_task.start({.lease = std::move(lease)},
        [execute = m_dependencies.execute, recovery = m_recovery, reviewed](std::stop_token stop) {
            // A removal's Trash path is booked before anything changes: a plist there is Recover's to put back.
            return recovery ? recovery->execute(execute, reviewed, stop) : execute(reviewed, stop, {});
        },
        [this](AppsResult<AppsStartupActionResult> receipt) {
            // Unlike fail(), this reports a cancellation too: the change may have begun, so the
            // user is told to refresh and look.
            if (!receipt) {
                // The engine failed outright: no receipt, no rescan.
                m_errorMessage = receipt.error().isCancelled() ? interrupted : receipt.error().message();
                finish();
                return;
            }
            // The receipt is stored before the rescan, so what the change did stays known even if
            // the new list cannot be read.
            m_receipt = std::move(*receipt);
            if (m_task.stopRequested())
                finish();
            else
                rescanAfterChange();
        });
}

// Second half of confirm(), run from its landing step. m_changing stays up throughout, so nothing
// else can start between the change and the new list. It scans the applications of the last
// refresh and fetches no fresh inventory.
void AppsStartupController::rescanAfterChange()
{
    m_progress = "Checking startup items";
    publish();
    m_task.proceed(TaskPriority::userInitiated,
        [scan = m_dependencies.scan, applications = m_applications](
            std::stop_token stop) { return scan(applications, ignoringProgress, stop); },
        [this](AppsResult<AppsStartupScanResult> scan) {
            // The change is already done here, so a stop during the rescan leaves the old list in
            // place, and the message asks for a refresh.
            if (m_task.stopRequested() || (!scan && scan.error().isCancelled()))
                m_errorMessage = interrupted;
            else if (!scan)
                m_errorMessage = scan.error().message();
            else
                setResult(std::move(*scan));
            finish();
        });
}

// Asks for the privilege and, only when it is ready, scans and revokes it within the same piece of
// work. The landing step then turns the other outcomes into messages.
void AppsStartupController::authorize()
{
    if (isBusy())
        return;
    auto lease = begin(AppOperationKind::startupScan, AppOperationAccess::exclusive);
    if (!lease)
        return;
    m_scanning = true;
    m_errorMessage.reset();
    m_progress = "Waiting for your password…";
    publish();

    struct Outcome {
        OptimizePrivilegePreparation preparation;
        // Filled exactly when the preparation is ready, which is what lets the ready case below
        // dereference it without a check.
        std::optional<AppsResult<AppsStartupScanResult>> scan;
    };
    m_task.start({.lease = std::move(lease)},
        [dependencies = m_dependencies, applications = m_applications](std::stop_token stop) -> Outcome {
            Outcome outcome {dependencies.authorize(stop), std::nullopt};
            if (outcome.preparation.outcome == OptimizePrivilegePreparation::Outcome::ready) {
                outcome.scan = dependencies.scan(applications, ignoringProgress, stop);
                // The passwordless rule goes whatever the scan did.
                dependencies.revoke();
            }
            return outcome;
        },
        [this](Outcome outcome) {
            using Prepared = OptimizePrivilegePreparation::Outcome;
            switch (outcome.preparation.outcome) {
            case Prepared::ready:
                if (!*outcome.scan)
                    fail(outcome.scan->error());
                else if (!m_task.stopRequested())
                    setResult(std::move(**outcome.scan));
                break;
            case Prepared::denied:
                m_errorMessage = passwordNotEntered;
                break;
            // Dismissing the prompt is no error. The message cleared at the start stays empty, and
            // finish() below still lowers the flag.
            case Prepared::cancelled:
                break;
            case Prepared::noPrompt:
                m_errorMessage = OptimizePrivilegePreparation::noPromptSentence;
                break;
            case Prepared::refused:
                m_errorMessage = OptimizePrivilegePreparation::refusedSentence;
                break;
            case Prepared::unavailable:
            // These two carry their own explanation, so the preparation's message is shown in
            // place of a fixed sentence.
            case Prepared::failed:
                m_errorMessage = outcome.preparation.message;
                break;
            }
            finish();
        });
}

void AppsStartupController::openSettings() const
{
    if (m_openSettings)
        m_openSettings();
}

void AppsStartupController::forget(const std::set<std::string> &appURLs)
{
    // A change in progress ends with its own scan, so the list is left alone meanwhile. A plain
    // scan does not block this, and its result later replaces the trimmed one.
    if (!m_result || appURLs.empty() || m_changing)
        return;
    // removing() makes a separate result, and setResult() rebuilds the keys with it; dropping
    // items in place would shift positions away from their keys.
    setResult(m_result->removing(appURLs));
    publish();
}

void AppsStartupController::cancel()
{
    // Only asks. The flags stay up until the landing step runs, so isBusy() holds for a while
    // after this returns.
    m_task.requestStop();
}

QFuture<void> AppsStartupController::stopAndWait()
{
    return m_task.stopAndWait();
}

} // namespace quarnvel
