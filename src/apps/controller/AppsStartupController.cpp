#include "apps/controller/AppsStartupController.h"

#include "foundation/qt/AppOperationCoordinator.h"
#include "foundation/qt/BackgroundWork.h"
#include "foundation/qt/ContinueOn.h"

#include <QPointer>
#include <QPromise>

namespace quarnvel {

namespace {

// The controller keeps the phrase of the step; the scan's own reports are not shown.
const AppsStartup::Progress ignoringProgress = [](const AppsStartupProgress &) {};

std::string changePhrase(const AppsStartupPlan &plan)
{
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

AppsStartupController::~AppsStartupController()
{
    if (m_operation)
        m_operation->stop.request_stop();
}

void AppsStartupController::setResult(AppsStartupScanResult result)
{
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
    for (const std::size_t i : itemPositions())
        kept.push_back(m_result->items[i]);
    return kept;
}

std::vector<std::size_t> AppsStartupController::itemPositions() const
{
    return m_result ? m_result->filteredPositions(m_query, m_filter, m_keys) : std::vector<std::size_t> {};
}

std::optional<AppsStartupController::Task> AppsStartupController::begin(
    AppOperationKind kind, AppOperationAccess access)
{
    const std::optional<Uuid> lease = m_operations.begin(kind, access);
    if (!lease)
        return std::nullopt;
    Task task {{}, *lease, &m_operations, std::make_shared<QPromise<void>>()};
    task.done->start();
    m_operation = task;
    return task;
}

void AppsStartupController::end(AppsStartupController *controller, const Task &task)
{
    if (controller) {
        controller->m_scanning = false;
        controller->m_changing = false;
        controller->m_operation.reset();
        controller->publish();
    }
    task.operations->end(task.lease);
    task.done->finish();
}

void AppsStartupController::fail(const AppsError &error)
{
    if (!error.isCancelled())
        m_errorMessage = error.message();
}

void AppsStartupController::refresh(std::optional<AppsInventoryResult> inventory)
{
    if (isBusy())
        return;
    const auto task = begin(AppOperationKind::startupScan, AppOperationAccess::shared);
    if (!task)
        return;
    m_scanning = true;
    m_errorMessage.reset();
    m_pendingPlan.reset();
    m_progress = "Finding startup items";
    publish();

    struct Outcome {
        std::optional<std::vector<AppsApplication>> applications;
        AppsResult<AppsStartupScanResult> scan;
    };
    auto work = backgroundWork(TaskPriority::userInitiated, task->stop.get_token(),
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
            auto scan = dependencies.scan(applications, ignoringProgress, stop);
            return {std::move(applications), std::move(scan)};
        });
    // The coordinator runs the end step, so the admission goes back after the controller is gone.
    (void)continueOn(&m_operations, std::move(work), [controller = QPointer(this), task = *task](Outcome outcome) {
        if (controller) {
            if (outcome.applications)
                controller->m_applications = std::move(*outcome.applications);
            if (!outcome.scan)
                controller->fail(outcome.scan.error());
            else if (!task.stop.stop_requested())
                controller->setResult(std::move(*outcome.scan));
        }
        end(controller, task);
    });
}

void AppsStartupController::loadIfNeeded(std::optional<AppsInventoryResult> inventory)
{
    if (!m_result && !isBusy())
        refresh(std::move(inventory));
}

void AppsStartupController::request(const AppsStartupItem &item, AppsStartupAction action)
{
    if (isBusy())
        return;
    const auto task = begin(AppOperationKind::startupScan, AppOperationAccess::exclusive);
    if (!task)
        return;
    // The caller may hand in an item of a list that the notice below rebuilds.
    const AppsStartupItem reviewed = item;
    m_changing = true;
    m_errorMessage.reset();
    m_pendingPlan.reset();
    m_progress = "Getting ready";
    publish();
    auto work = backgroundWork(TaskPriority::userInitiated, task->stop.get_token(),
        [plan = m_dependencies.plan, reviewed, action](std::stop_token) { return plan(reviewed, action); });
    (void)continueOn(
        &m_operations, std::move(work), [controller = QPointer(this), task = *task](AppsResult<AppsStartupPlan> plan) {
            if (controller) {
                if (!plan)
                    controller->fail(plan.error());
                else if (!task.stop.stop_requested())
                    controller->m_pendingPlan = std::move(*plan);
            }
            end(controller, task);
        });
}

void AppsStartupController::confirm(const AppsStartupPlan &plan)
{
    if (isBusy() || !m_pendingPlan || m_pendingPlan->id != plan.id)
        return;
    const auto task = begin(AppOperationKind::startupChange, AppOperationAccess::exclusive);
    if (!task)
        return;
    // The caller may hand in the pending plan itself, which is cleared here.
    const AppsStartupPlan reviewed = *m_pendingPlan;
    m_pendingPlan.reset();
    m_errorMessage.reset();
    m_receipt.reset();
    m_changing = true;
    m_progress = changePhrase(reviewed);
    publish();
    auto work = backgroundWork(TaskPriority::userInitiated, task->stop.get_token(),
        [execute = m_dependencies.execute, recovery = m_recovery, reviewed](std::stop_token stop) {
            // A removal's Trash path is booked before anything changes: a plist there is Recover's to put back.
            return recovery ? recovery->execute(execute, reviewed, stop) : execute(reviewed, stop);
        });
    (void)continueOn(&m_operations, std::move(work),
        [controller = QPointer(this), task = *task](AppsResult<AppsStartupActionResult> receipt) {
            if (!receipt) {
                // The engine failed outright: no receipt, no rescan.
                if (controller)
                    controller->m_errorMessage
                        = receipt.error().isCancelled() ? interrupted : receipt.error().message();
                end(controller, task);
                return;
            }
            if (controller)
                controller->m_receipt = std::move(*receipt);
            if (!controller || task.stop.stop_requested()) {
                end(controller, task);
                return;
            }
            controller->rescanAfterChange(task);
        });
}

void AppsStartupController::rescanAfterChange(const Task &task)
{
    m_progress = "Checking startup items";
    publish();
    auto work = backgroundWork(TaskPriority::userInitiated, task.stop.get_token(),
        [scan = m_dependencies.scan, applications = m_applications](
            std::stop_token stop) { return scan(applications, ignoringProgress, stop); });
    (void)continueOn(
        &m_operations, std::move(work), [controller = QPointer(this), task](AppsResult<AppsStartupScanResult> scan) {
            if (controller) {
                if (task.stop.stop_requested() || (!scan && scan.error().isCancelled()))
                    controller->m_errorMessage = interrupted;
                else if (!scan)
                    controller->m_errorMessage = scan.error().message();
                else
                    controller->setResult(std::move(*scan));
            }
            end(controller, task);
        });
}

void AppsStartupController::authorize()
{
    if (isBusy())
        return;
    const auto task = begin(AppOperationKind::startupScan, AppOperationAccess::exclusive);
    if (!task)
        return;
    m_scanning = true;
    m_errorMessage.reset();
    m_progress = "Waiting for your password…";
    publish();

    struct Outcome {
        OptimizePrivilegePreparation preparation;
        std::optional<AppsResult<AppsStartupScanResult>> scan;
    };
    auto work = backgroundWork(TaskPriority::userInitiated, task->stop.get_token(),
        [dependencies = m_dependencies, applications = m_applications](std::stop_token stop) -> Outcome {
            Outcome outcome {dependencies.authorize(stop), std::nullopt};
            if (outcome.preparation.outcome == OptimizePrivilegePreparation::Outcome::ready) {
                outcome.scan = dependencies.scan(applications, ignoringProgress, stop);
                // The passwordless rule goes whatever the scan did.
                dependencies.revoke();
            }
            return outcome;
        });
    (void)continueOn(&m_operations, std::move(work), [controller = QPointer(this), task = *task](Outcome outcome) {
        if (controller) {
            using Prepared = OptimizePrivilegePreparation::Outcome;
            switch (outcome.preparation.outcome) {
            case Prepared::ready:
                if (!*outcome.scan)
                    controller->fail(outcome.scan->error());
                else if (!task.stop.stop_requested())
                    controller->setResult(std::move(**outcome.scan));
                break;
            case Prepared::denied:
                controller->m_errorMessage = passwordNotEntered;
                break;
            case Prepared::cancelled:
                break;
            case Prepared::noPrompt:
                controller->m_errorMessage = OptimizePrivilegePreparation::noPromptSentence;
                break;
            case Prepared::refused:
                controller->m_errorMessage = OptimizePrivilegePreparation::refusedSentence;
                break;
            case Prepared::unavailable:
            case Prepared::failed:
                controller->m_errorMessage = outcome.preparation.message;
                break;
            }
        }
        end(controller, task);
    });
}

void AppsStartupController::openSettings() const
{
    if (m_openSettings)
        m_openSettings();
}

void AppsStartupController::forget(const std::set<std::string> &appURLs)
{
    if (!m_result || appURLs.empty() || m_changing)
        return;
    setResult(m_result->removing(appURLs));
    publish();
}

void AppsStartupController::cancel()
{
    if (m_operation)
        m_operation->stop.request_stop();
}

QFuture<void> AppsStartupController::stopAndWait()
{
    if (!m_operation)
        return QtFuture::makeReadyFuture();
    m_operation->stop.request_stop();
    return m_operation->done->future();
}

} // namespace quarnvel
