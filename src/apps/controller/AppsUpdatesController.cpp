#include "apps/controller/AppsUpdatesController.h"

#include "apps/inventory/AppsTextFolding.h"
#include "foundation/qt/AppOperationCoordinator.h"
#include "foundation/qt/BackgroundWork.h"
#include "foundation/qt/ContinueOn.h"
#include "platform/PropertyListStore.h"

#include <QPointer>
#include <QPromise>

#include <algorithm>
#include <map>

namespace quarnvel {

namespace {

constexpr std::chrono::milliseconds progressInterval {66};

std::string progressText(const AppsUpdateProgress &progress)
{
    switch (progress.phase) {
    case AppsUpdateProgress::Phase::fetchingSources:
        return "Checking for updates";
    case AppsUpdateProgress::Phase::checkingApps:
        return "Looking at " + progress.name;
    case AppsUpdateProgress::Phase::finished:
        return "Finishing update check";
    }
    return {};
}

std::set<std::string> storedIgnored(const PropertyListStore *preferences, const char *key)
{
    std::set<std::string> keys;
    const auto stored = preferences ? preferences->value(key) : std::nullopt;
    const PlistValue::Array *array = stored ? stored->get<PlistValue::Array>() : nullptr;
    if (!array)
        return keys;
    for (const PlistValue &value : *array) {
        const std::string *text = value.get<std::string>();
        if (!text)
            return {};
        keys.insert(*text);
    }
    return keys;
}

AppsUpdateExecutionResult outcomeOf(const AppsUpdateResult<AppsUpdateExecutionResult> &outcome, const char *interrupted)
{
    if (outcome)
        return *outcome;
    if (outcome.error().isCancelled())
        return {AppsUpdateExecutionStatus::cancelled, interrupted};
    return {AppsUpdateExecutionStatus::failed, outcome.error().message()};
}

} // namespace

// One confirmed review on its way: the items run one at a time off the main thread, each
// step after the last on the main thread, and the admission goes back even when the
// controller is gone.
struct AppsUpdatesController::Installation {
    QPointer<AppsUpdatesController> controller;
    AppOperationCoordinator *operations = nullptr;
    AppsUpdatesDependencies dependencies;
    AppsUpdateReview review;
    Uuid lease;
    std::stop_source stop;
    std::shared_ptr<QPromise<void>> done = std::make_shared<QPromise<void>>();
};

AppsUpdatesController::AppsUpdatesController(AppOperationCoordinator &operations,
    const AppsConfiguration &configuration, const AppsUpdateEnvironment &environment,
    std::shared_ptr<PropertyListStore> preferences, std::optional<AppsUpdatesDependencies> dependencies,
    QObject *parent)
    : QObject(parent)
    , m_operations(operations)
    , m_dependencies(
          dependencies ? std::move(*dependencies) : AppsUpdatesDependencies::production(configuration, environment))
    , m_open(environment.open)
    , m_preferences(std::move(preferences))
    , m_ignored(storedIgnored(m_preferences.get(), ignoredKey))
{
    m_progressTimer.setInterval(progressInterval);
    connect(&m_progressTimer, &QTimer::timeout, this, &AppsUpdatesController::drainProgress);
}

AppsUpdatesController::~AppsUpdatesController()
{
    if (m_operation)
        m_operation->request_stop();
}

void AppsUpdatesController::publish()
{
    emit changed();
}

void AppsUpdatesController::setQuery(std::string query)
{
    if (m_query != query) {
        m_query = std::move(query);
        refreshEntries();
        publish();
    }
}

void AppsUpdatesController::setFilter(AppsUpdateFilter filter)
{
    if (std::exchange(m_filter, filter) != filter) {
        refreshEntries();
        publish();
    }
}

void AppsUpdatesController::setShowingIgnored(bool showing)
{
    if (std::exchange(m_showingIgnored, showing) != showing) {
        refreshEntries();
        publish();
    }
}

void AppsUpdatesController::setShowingDetails(bool showing)
{
    if (std::exchange(m_showingDetails, showing) != showing)
        publish();
}

void AppsUpdatesController::clearPendingReview()
{
    if (m_pendingReview) {
        m_pendingReview.reset();
        publish();
    }
}

void AppsUpdatesController::clearErrorMessage()
{
    if (m_errorMessage) {
        m_errorMessage.reset();
        publish();
    }
}

const std::string &AppsUpdatesController::ignoreKey(const AppsUpdateEntry &entry)
{
    return entry.application.bundleID ? *entry.application.bundleID : entry.id;
}

void AppsUpdatesController::setResult(std::optional<AppsUpdateScanResult> result)
{
    m_result = std::move(result);
    m_listKeys = m_result ? m_result->listKeys() : std::vector<AppsListKeys> {};
    refreshEntries();
}

void AppsUpdatesController::refreshEntries()
{
    m_entries = sortedEntries();
    m_duplicatedBundleIDs.clear();
    if (!m_result)
        return;
    std::set<std::string> seen;
    for (const AppsUpdateEntry &entry : m_result->entries)
        if (entry.application.bundleID && !seen.insert(*entry.application.bundleID).second)
            m_duplicatedBundleIDs.insert(*entry.application.bundleID);
}

std::vector<const AppsUpdateEntry *> AppsUpdatesController::sortedEntries()
{
    if (!m_result)
        return {};
    const std::vector<AppsUpdateEntry> &all = m_result->entries;
    std::vector<std::size_t> kept = m_result->filteredPositions(trimmedText(m_query), m_filter, m_listKeys);
    std::erase_if(kept, [&](std::size_t i) { return m_ignored.contains(ignoreKey(all[i])) != m_showingIgnored; });

    const bool ascending = m_ascending;
    const auto byName = [&](std::size_t a, std::size_t b) {
        if (const int order = m_listKeys[a].nameKey.compare(m_listKeys[b].nameKey); order != 0)
            return ascending ? order < 0 : order > 0;
        // The last tie-break keeps one order whichever way the list runs.
        return all[a].application.id < all[b].application.id;
    };
    const auto by = [&](auto value) {
        return [&, value](std::size_t a, std::size_t b) {
            const auto va = value(all[a].application);
            const auto vb = value(all[b].application);
            if (va != vb)
                return ascending ? va < vb : va > vb;
            return byName(a, b);
        };
    };
    // A missing date is the distant past.
    switch (m_sort) {
    case AppsSort::name:
        std::ranges::stable_sort(kept, byName);
        break;
    case AppsSort::size:
        std::ranges::stable_sort(kept, by([](const AppsApplication &app) { return app.size.allocatedBytes; }));
        break;
    case AppsSort::lastUsed:
        std::ranges::stable_sort(
            kept, by([](const AppsApplication &app) { return app.lastUsed.value_or(Date::min()); }));
        break;
    case AppsSort::installedAt:
        std::ranges::stable_sort(
            kept, by([](const AppsApplication &app) { return app.installedAt.value_or(Date::min()); }));
        break;
    }
    std::vector<const AppsUpdateEntry *> rows;
    rows.reserve(kept.size());
    for (const std::size_t i : kept)
        rows.push_back(&all[i]);
    return rows;
}

void AppsUpdatesController::refresh(const std::optional<AppsInventoryResult> &inventory)
{
    if (m_checking || m_installing)
        return;
    const std::optional<Uuid> token = m_operations.begin(AppOperationKind::updatesCheck, AppOperationAccess::shared);
    if (!token)
        return;
    m_checking = true;
    m_progress = inventory ? "Checking for updates" : "Finding your apps";
    m_errorMessage.reset();
    m_pendingReview.reset();
    auto mailbox = std::make_shared<LatestValue<AppsUpdateProgress>>();
    m_checkProgress = mailbox;
    m_progressTimer.start();
    publish();

    std::stop_source stop;
    m_operation = stop;
    auto work = backgroundWork(TaskPriority::userInitiated, stop.get_token(),
        [dependencies = m_dependencies, inventory, mailbox](
            std::stop_token stop) -> AppsUpdateResult<AppsUpdateScanResult> {
            std::optional<AppsInventoryResult> checked = inventory;
            if (!checked) {
                auto fresh = dependencies.inventory(stop);
                if (!fresh)
                    return std::unexpected(fresh.error());
                checked = std::move(*fresh);
            }
            auto scanned = dependencies.scan(
                *checked, [mailbox](const AppsUpdateProgress &value) { mailbox->put(value); }, stop);
            if (scanned && stop.stop_requested())
                return std::unexpected(AppsError::cancelled());
            return scanned;
        });
    m_operationDone = continueOn(&m_operations, std::move(work),
        [controller = QPointer(this), operations = &m_operations, lease = *token](
            AppsUpdateResult<AppsUpdateScanResult> outcome) {
            if (controller) {
                if (outcome)
                    controller->setResult(std::move(*outcome));
                else if (!outcome.error().isCancelled())
                    controller->m_errorMessage = outcome.error().message();
                // Progress still in flight is dropped with its mailbox.
                controller->m_progressTimer.stop();
                controller->m_checkProgress.reset();
                controller->m_checking = false;
                controller->m_operation.reset();
                controller->publish();
            }
            operations->end(lease);
        });
}

void AppsUpdatesController::drainProgress()
{
    if (!m_checkProgress)
        return;
    if (auto value = m_checkProgress->take()) {
        if (std::string text = progressText(*value); text != m_progress) {
            m_progress = std::move(text);
            publish();
        }
    }
}

void AppsUpdatesController::loadIfNeeded(const std::optional<AppsInventoryResult> &inventory)
{
    if (!m_result && !m_checking && !m_installing)
        refresh(inventory);
}

void AppsUpdatesController::changeSort(AppsSort key)
{
    if (key == m_sort) {
        m_ascending = !m_ascending;
        refreshEntries();
    } else {
        m_sort = key;
        refreshEntries();
        m_ascending = key == AppsSort::name;
        refreshEntries();
    }
    publish();
}

void AppsUpdatesController::setIgnored(const AppsUpdateEntry &entry, bool ignore)
{
    if (m_checking || m_installing)
        return;
    if (ignore)
        m_ignored.insert(ignoreKey(entry));
    else
        m_ignored.erase(ignoreKey(entry));
    refreshEntries();
    storeIgnored();
    publish();
}

void AppsUpdatesController::storeIgnored() const
{
    if (!m_preferences)
        return;
    // A std::set walks in ascending byte order: the stored list is sorted.
    PlistValue::Array keys(m_ignored.begin(), m_ignored.end());
    // A list that cannot be written stays in effect until the next launch.
    (void)m_preferences->setValue(ignoredKey, PlistValue(std::move(keys)));
}

void AppsUpdatesController::forget(const std::set<std::string> &appURLs)
{
    if (!m_result || appURLs.empty())
        return;
    setResult(m_result->removing(appURLs));
    publish();
}

void AppsUpdatesController::request(
    const std::vector<AppsUpdateEntry> &entries, const std::vector<AppsFormulaUpdate> &formulas)
{
    if (m_checking || m_installing || (entries.empty() && formulas.empty()))
        return;
    m_pendingReview.reset();
    m_errorMessage.reset();
    std::vector<AppsUpdatePlan> plans;
    for (const AppsUpdateEntry &entry : entries) {
        auto plan = m_dependencies.plan(entry);
        if (!plan) {
            m_errorMessage = plan.error().message();
            publish();
            return;
        }
        plans.push_back(std::move(*plan));
    }
    m_pendingReview = AppsUpdateReview {Uuid::random(), std::move(plans), formulas};
    publish();
}

void AppsUpdatesController::confirm(const AppsUpdateReview &review)
{
    if (m_checking || m_installing || !m_pendingReview || m_pendingReview->id != review.id)
        return;
    const std::optional<Uuid> token
        = m_operations.begin(AppOperationKind::updatesInstall, AppOperationAccess::exclusive);
    if (!token)
        return;
    auto installation = std::make_shared<Installation>();
    installation->controller = this;
    installation->operations = &m_operations;
    installation->dependencies = m_dependencies;
    installation->review = std::move(*m_pendingReview); // the reviewed copy, not the argument
    installation->lease = *token;
    installation->done->start();
    m_pendingReview.reset();
    m_installing = true;
    m_receipts.clear();
    m_errorMessage.reset();
    m_operation = installation->stop;
    m_operationDone = installation->done->future();
    publish();
    runApplication(installation, 0);
}

void AppsUpdatesController::runApplication(const std::shared_ptr<Installation> &installation, std::size_t index)
{
    const auto &plans = installation->review.plans;
    if (index >= plans.size() || installation->stop.stop_requested()) {
        runFormula(installation, 0);
        return;
    }
    AppsUpdatesController *controller = installation->controller;
    if (!controller) {
        runApplication(installation, index + 1);
        return;
    }
    const AppsUpdateEntry &entry = plans[index].entry;
    controller->m_progress = "Updating " + entry.application.displayName;
    controller->publish();
    // Planned again right before it runs: the reviewed plan only names the entry.
    auto work = backgroundWork(TaskPriority::userInitiated, installation->stop.get_token(),
        [dependencies = installation->dependencies, entry](
            std::stop_token stop) -> AppsUpdateResult<AppsUpdateExecutionResult> {
            auto plan = dependencies.plan(entry);
            if (!plan)
                return std::unexpected(plan.error());
            return dependencies.execute(*plan, stop);
        });
    (void)continueOn(installation->operations, std::move(work),
        [installation, index](AppsUpdateResult<AppsUpdateExecutionResult> outcome) {
            const AppsUpdateEntry &entry = installation->review.plans[index].entry;
            const AppsUpdateExecutionResult result
                = outcomeOf(outcome, "Update interrupted. Check the installed version before retrying.");
            if (AppsUpdatesController *controller = installation->controller) {
                controller->m_receipts.push_back({Uuid::random(), entry.id, entry.application.displayName, result});
                controller->publish();
            }
            if (!outcome && outcome.error().isCancelled())
                runFormula(installation, 0);
            else
                runApplication(installation, index + 1);
        });
}

void AppsUpdatesController::runFormula(const std::shared_ptr<Installation> &installation, std::size_t index)
{
    const auto &formulas = installation->review.formulas;
    if (index >= formulas.size() || installation->stop.stop_requested()) {
        recheck(installation);
        return;
    }
    AppsUpdatesController *controller = installation->controller;
    if (!controller) {
        runFormula(installation, index + 1);
        return;
    }
    const AppsFormulaUpdate &formula = formulas[index];
    controller->m_progress = "Updating " + formula.token;
    controller->publish();
    auto work = backgroundWork(TaskPriority::userInitiated, installation->stop.get_token(),
        [dependencies = installation->dependencies, formula](
            std::stop_token stop) { return dependencies.formula(formula, stop); });
    (void)continueOn(installation->operations, std::move(work),
        [installation, index](AppsUpdateResult<AppsUpdateExecutionResult> outcome) {
            const AppsFormulaUpdate &formula = installation->review.formulas[index];
            const AppsUpdateExecutionResult result
                = outcomeOf(outcome, "Package update interrupted. Check its installed version before retrying.");
            if (AppsUpdatesController *controller = installation->controller) {
                controller->m_receipts.push_back({Uuid::random(), formula.id(), formula.token, result});
                controller->publish();
            }
            if (!outcome && outcome.error().isCancelled())
                recheck(installation);
            else
                runFormula(installation, index + 1);
        });
}

void AppsUpdatesController::recheck(const std::shared_ptr<Installation> &installation)
{
    AppsUpdatesController *controller = installation->controller;
    const bool anyUpdated = controller && std::ranges::any_of(controller->m_receipts, [](const AppsUpdateReceipt &r) {
        return r.result.status == AppsUpdateExecutionStatus::updated;
    });
    if (installation->stop.stop_requested() || !anyUpdated) {
        finishInstallation(installation);
        return;
    }
    controller->m_progress = "Checking installed versions";
    controller->publish();
    const auto failed = [](const std::shared_ptr<Installation> &installation, const AppsUpdateFailure &failure) {
        if (AppsUpdatesController *controller = installation->controller; controller && !failure.isCancelled())
            controller->m_errorMessage
                = "The update finished, but the list couldn't be refreshed. Scan again to try again.";
        finishInstallation(installation);
    };
    auto inventory = backgroundWork(TaskPriority::userInitiated, installation->stop.get_token(),
        [dependencies = installation->dependencies](std::stop_token stop) { return dependencies.inventory(stop); });
    (void)continueOn(installation->operations, std::move(inventory),
        [installation, failed](AppsUpdateResult<AppsInventoryResult> fresh) {
            if (!fresh) {
                failed(installation, fresh.error());
                return;
            }
            // The owner takes the new list before the check of it starts.
            if (AppsUpdatesController *controller = installation->controller)
                controller->onInventory(*fresh);
            auto scan = backgroundWork(TaskPriority::userInitiated, installation->stop.get_token(),
                [dependencies = installation->dependencies, inventory = std::move(*fresh)](
                    std::stop_token stop) -> AppsUpdateResult<AppsUpdateScanResult> {
                    auto scanned = dependencies.scan(
                        inventory, [](const AppsUpdateProgress &) {}, stop);
                    if (scanned && stop.stop_requested())
                        return std::unexpected(AppsError::cancelled());
                    return scanned;
                });
            (void)continueOn(installation->operations, std::move(scan),
                [installation, failed](AppsUpdateResult<AppsUpdateScanResult> scanned) {
                    if (!scanned) {
                        failed(installation, scanned.error());
                        return;
                    }
                    if (AppsUpdatesController *controller = installation->controller)
                        controller->setResult(std::move(*scanned));
                    finishInstallation(installation);
                });
        });
}

void AppsUpdatesController::finishInstallation(const std::shared_ptr<Installation> &installation)
{
    if (AppsUpdatesController *controller = installation->controller) {
        controller->m_showingDetails = true;
        controller->m_installing = false;
        controller->m_operation.reset();
        controller->publish();
    }
    installation->operations->end(installation->lease);
    installation->done->finish();
}

void AppsUpdatesController::cancel()
{
    if (m_operation)
        m_operation->request_stop();
}

QFuture<void> AppsUpdatesController::stopAndWait()
{
    if (!m_operation)
        return QtFuture::makeReadyFuture();
    m_operation->request_stop();
    return m_operationDone;
}

} // namespace quarnvel
