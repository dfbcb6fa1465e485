/*
 * Keeps the state behind the list of installed applications and runs the work that changes it.
 * Scanning, loading a row's related data, reviewing and removing go the same way: return if busy,
 * take a token from the coordinator, set the busy state, announce it, then start m_task with one
 * function that does the work on copies and a second that books the outcome. Ticking builds the
 * selection, requestRemoval turns it into a plan, and confirmRemoval carries that plan out while
 * it is still pending. A scanned or adopted list clears the selection and related data of the one
 * before.
 */
#include "apps/controller/AppsController.h"

#include "apps/inventory/AppsAssociatedData.h"
#include "apps/inventory/AppsInventory.h"
#include "foundation/qt/AppOperationCoordinator.h"
#include "foundation/qt/AppPreferences.h"
#include "foundation/qt/BackgroundWork.h"
#include "foundation/qt/ContinueOn.h"

#include <QPointer>
#include <QPromise>

#include <algorithm>

namespace quarnvel {

namespace {

// Keeps the sentence of a failure that was not a stop; whether outcome is a result to show.
template <typename T> bool showable(const AppsResult<T> &outcome, bool stopped, std::optional<std::string> &error)
{
    if (!outcome && !outcome.error().isCancelled())
        error = outcome.error().message();
    // A success that comes in after a stop was asked for is dropped too, and error then stays as
    // it was.
    return outcome && !stopped;
}

bool preselectable(const AppsAssociatedItem &item)
{
    return item.defaultSelected && item.allowsRemoval && !item.protection;
}

} // namespace

AppsController::AppsController(
    AppOperationCoordinator &operations, AppsControllerDependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_operations(operations)
    , m_dependencies(std::move(dependencies))
{
    // A remover handed in by the caller is kept; otherwise one is made from the same configuration
    // that the scans use.
    if (!m_dependencies.remover)
        m_dependencies.remover = std::make_shared<AppsRemoval>(m_dependencies.configuration);
    m_updates = std::make_unique<AppsUpdatesController>(m_operations, m_dependencies.configuration,
        m_dependencies.updateEnvironment, m_dependencies.preferences, m_dependencies.updateDependencies);
    connect(m_updates.get(), &AppsUpdatesController::changed, this, &AppsController::publish);
    m_updates->onInventory = [controller = QPointer(this)](const AppsInventoryResult &inventory) {
        if (controller)
            controller->adopt(inventory);
    };
    m_startup = std::make_unique<AppsStartupController>(m_operations, m_dependencies.configuration,
        m_dependencies.startupConfiguration, std::move(m_dependencies.startup));
    m_startup->setRecovery(AppsStartupRecovery::forJournal(
        m_dependencies.records.recoveryJournal, m_dependencies.startupConfiguration, m_dependencies.clock));
    connect(m_startup.get(), &AppsStartupController::changed, this, &AppsController::publish);
}

AppsController::~AppsController() = default;

void AppsController::publish()
{
    emit changed();
}

void AppsController::setSection(AppsSection section)
{
    // The exchange yields the old section, so setting the same one twice announces a single
    // change.
    if (std::exchange(m_section, section) != section)
        publish();
}

void AppsController::setSelectedDataIDs(std::set<std::string> ids)
{
    if (m_selectedDataIDs != ids) {
        m_selectedDataIDs = std::move(ids);
        publish();
    }
}

void AppsController::setQuery(std::string query)
{
    if (m_query != query) {
        m_query = std::move(query);
        publish();
    }
}

void AppsController::clearPendingPlan()
{
    if (m_pendingPlan) {
        m_pendingPlan.reset();
        publish();
    }
}

void AppsController::clearErrorMessage()
{
    if (m_errorMessage) {
        m_errorMessage.reset();
        publish();
    }
}

void AppsController::setShowingIssues(bool showing)
{
    if (std::exchange(m_showingIssues, showing) != showing)
        publish();
}

void AppsController::setShowingRemovalDetails(bool showing)
{
    if (std::exchange(m_showingRemovalDetails, showing) != showing)
        publish();
}

void AppsController::clearRemovalResult()
{
    if (m_removalResult) {
        m_removalResult.reset();
        publish();
    }
}

std::vector<AppsApplication> AppsController::apps() const
{
    if (!m_inventory)
        return {};
    // The keys stay until an inventory with another id arrives, so a new query or sort order
    // reuses them.
    if (m_listKeysOf != m_inventory->id) {
        m_listKeys = m_inventory->listKeys();
        m_listKeysOf = m_inventory->id;
    }
    return m_inventory->filtered(m_query, m_sort, m_ascending, m_listKeys);
}

std::int64_t AppsController::selectedCount() const
{
    return static_cast<std::int64_t>(m_selectedAppIDs.size() + m_selectedDataIDs.size());
}

std::int64_t AppsController::selectedBytes() const
{
    std::int64_t total = 0;
    if (m_inventory)
        for (const AppsApplication &app : m_inventory->apps)
            if (m_selectedAppIDs.contains(app.id))
                total += app.size.allocatedBytes;
    // An item listed under several applications counts once.
    std::set<std::string> counted;
    // Only items in loaded associations add bytes, while selectedCount counts every selected
    // identifier. An item of 5 MB listed under two applications adds 5 MB, because the second
    // insert into counted fails.
    for (const auto &[id, result] : m_associations)
        for (const AppsAssociatedItem &item : result.items)
            if (m_selectedDataIDs.contains(item.id) && counted.insert(item.id).second)
                total += item.size.allocatedBytes;
    return total;
}

bool AppsController::isBusy() const
{
    // m_loadingAppID covers both a row whose related data is loading and a plan being prepared.
    // The methods that start m_task test this first, which keeps a second task from starting over
    // a running one.
    return m_scanning || m_removing || m_loadingAppID.has_value() || m_updates->checking() || m_updates->installing()
        || m_startup->isBusy();
}

bool AppsController::isOnlyReading() const
{
    return isBusy() && !m_removing && !m_updates->installing() && !m_startup->changing();
}

bool AppsController::preference(std::string_view key) const
{
    // Without a preference store every option reads as off.
    return m_dependencies.preferences && AppPreferences::flag(*m_dependencies.preferences, key, false);
}

void AppsController::saveToCache(const AppsInventoryResult &inventory) const
{
    if (!m_dependencies.inventoryCache)
        return;
    // Nobody waits for the file; a failed write only costs the next start its saved list.
    (void)backgroundWork(TaskPriority::utility, {},
        [cache = *m_dependencies.inventoryCache, inventory,
            identity = m_dependencies.configuration.namespaceIdentity()](
            std::stop_token) { cache.save(inventory, identity); });
}

void AppsController::loadIfNeeded()
{
    // A list from the cache counts as not yet loaded, so it is shown but still followed by a real
    // scan.
    if ((!m_inventory || m_showingSavedList) && !isBusy())
        refresh(false);
}

void AppsController::refresh(bool keepingRemovalResult)
{
    scan(keepingRemovalResult, false);
}

void AppsController::scan(bool keepingRemovalResult, bool keepingError)
{
    if (isBusy())
        return;
    // The token comes before any change of state: a scan the coordinator turns down leaves the
    // list, the pending plan and the last result untouched.
    const std::optional<Uuid> token = m_operations.begin(AppOperationKind::appsScan, AppOperationAccess::shared);
    if (!token)
        return;
    m_scanning = true;
    if (!keepingError)
        m_errorMessage.reset();
    // The pending plan was made from the list that is about to be replaced.
    m_pendingPlan.reset();
    if (!keepingRemovalResult)
        m_removalResult.reset();
    // The saved list fills the page while the scan runs. If the scan fails or is stopped,
    // m_showingSavedList stays set and the next loadIfNeeded tries again.
    if (!m_inventory && m_dependencies.inventoryCache) {
        if (auto saved = m_dependencies.inventoryCache->load(m_dependencies.configuration.namespaceIdentity())) {
            m_inventory = std::move(*saved);
            m_showingSavedList = true;
        }
    }
    std::map<std::string, std::int64_t> hints;
    if (m_inventory)
        for (const AppsApplication &app : m_inventory->apps) {
            // Applications that share an identifier give one hint, the largest size: with 300 and
            // then 500 bytes, try_emplace keeps 300 for the second and max raises it to 500.
            std::int64_t &hint = hints.try_emplace(app.id, app.size.allocatedBytes).first->second;
            hint = std::max(hint, app.size.allocatedBytes);
        }
    auto report = m_progressFeed.open(m_dependencies.progressInterval);
    publish();

    m_task.start({.lease = TaskLease {&m_operations, *token}},
        [configuration = m_dependencies.configuration, hints = std::move(hints), report](std::stop_token stop) {
            return AppsInventory {configuration}.scan(std::nullopt, hints, report, stop);
        },
        [this, keepingError](AppsResult<AppsInventoryResult> outcome) {
            std::optional<std::string> failure;
            if (showable(outcome, m_task.stopRequested(), failure)) {
                m_inventory = std::move(*outcome);
                m_associations.clear();
                m_showingSavedList = false;
                m_selectedAppIDs.clear();
                m_selectedDataIDs.clear();
                m_openAppRows.clear();
                saveToCache(*m_inventory);
            }
            // With keepingError a scan that succeeds leaves the earlier message standing, and a
            // new failure replaces it. Without it the message becomes this scan's failure, or
            // nothing.
            if (failure || !keepingError)
                m_errorMessage = std::move(failure);
            m_progressFeed.close();
            m_scanning = false;
            publish();
        });
}

void AppsController::showProgress(AppsScanProgress progress)
{
    // Reports that repeat the path on show are swallowed, which spares the listeners a redraw.
    if (progress.currentPath == m_progressPath)
        return;
    m_progressPath = std::move(progress.currentPath);
    publish();
}

void AppsController::cancel()
{
    // This asks all three to stop and returns at once; stopAndWait is the one whose future tells
    // when they have ended.
    m_task.requestStop();
    m_updates->cancel();
    m_startup->cancel();
}

QFuture<void> AppsController::stopAndWait()
{
    QFuture<void> own = m_task.stopAndWait();
    // Ours first, then the updates controller's, then the startup controller's, each stopped
    // only once the one before has ended.
    QFuture<void> updatesStopped = afterEnded(this, std::move(own), [updates = QPointer(m_updates.get())] {
        // If the controller is already gone, a finished future takes its place so that the chain
        // still ends.
        return updates ? updates->stopAndWait() : QtFuture::makeReadyFuture();
    });
    return afterEnded(this, std::move(updatesStopped), [startup = QPointer(m_startup.get())] {
        return startup ? startup->stopAndWait() : QtFuture::makeReadyFuture();
    });
}

void AppsController::changeSort(AppsSort key)
{
    if (key == m_sort) {
        m_ascending = !m_ascending;
    } else {
        m_sort = key;
        // Names start ascending and any other key descending. From name ascending, choosing name
        // again gives descending; going to another key and back gives ascending.
        m_ascending = key == AppsSort::name;
    }
    publish();
}

void AppsController::addPreselected(const AppsAssociatedResult &result)
{
    for (const AppsAssociatedItem &item : result.items)
        if (preselectable(item))
            m_selectedDataIDs.insert(item.id);
}

void AppsController::toggle(const AppsApplication &app)
{
    if (isBusy() || !app.allowsRemoval())
        return;
    m_removalResult.reset();
    // A failed insert means the application was already ticked, so this click unticks it.
    if (m_selectedAppIDs.insert(app.id).second) {
        if (preference(removeAppDataTooKey)) {
            if (auto found = m_associations.find(app.id); found != m_associations.end()) {
                addPreselected(found->second);
            } else {
                // expand closes a row that is open, so the row is taken out first to make sure the
                // call opens it and loads the data. The finish of that load then does the
                // preselection.
                m_openAppRows.erase(app.id);
                expand(app);
            }
        }
    } else {
        m_selectedAppIDs.erase(app.id);
        // Unticking drops all loaded items of the application, including those the user ticked by
        // hand.
        if (auto found = m_associations.find(app.id); found != m_associations.end())
            for (const AppsAssociatedItem &item : found->second.items)
                m_selectedDataIDs.erase(item.id);
    }
    publish();
}

void AppsController::toggleItem(const AppsAssociatedItem &item)
{
    if (isBusy() || !item.allowsRemoval)
        return;
    m_removalResult.reset();
    if (!m_selectedDataIDs.insert(item.id).second)
        m_selectedDataIDs.erase(item.id);
    publish();
}

void AppsController::expand(const AppsApplication &app)
{
    if (isBusy())
        return;
    // An erase that removes something means the row was open, so this call closes it. Its loaded
    // data stays in m_associations for the next opening.
    if (m_openAppRows.erase(app.id)) {
        publish();
        return;
    }
    m_openAppRows.insert(app.id);
    if (m_associations.contains(app.id) || !m_inventory) {
        publish();
        return;
    }
    const std::optional<Uuid> token = m_operations.begin(AppOperationKind::appsScan, AppOperationAccess::shared);
    // The row stays open without data when the coordinator refuses; closing and opening it again
    // makes another attempt.
    if (!token) {
        publish();
        return;
    }
    m_loadingAppID = app.id;
    publish();
    m_task.start({.lease = TaskLease {&m_operations, *token}},
        [configuration = m_dependencies.configuration, app, inventory = *m_inventory](
            std::stop_token stop) { return AppsAssociatedData {configuration}.scan(app, inventory, {}, stop); },
        [this, id = app.id](AppsResult<AppsAssociatedResult> outcome) {
            if (showable(outcome, m_task.stopRequested(), m_errorMessage)) {
                const AppsAssociatedResult &result = m_associations.insert_or_assign(id, std::move(*outcome)).first->second;
                // A row may be opened just to look, so its items are preselected only if the
                // application is ticked and the option is on.
                if (m_selectedAppIDs.contains(id) && preference(removeAppDataTooKey))
                    addPreselected(result);
            }
            finishOperation();
        });
}

void AppsController::finishOperation()
{
    // The marker goes before the announcement, so that listeners asking isBusy no longer find this
    // load or review running.
    m_loadingAppID.reset();
    publish();
}

void AppsController::requestRemoval()
{
    if (isBusy() || selectedCount() < 1 || !m_inventory)
        return;
    // The review takes exclusive access, although it only makes a plan; the removal starts in
    // confirmRemoval.
    const std::optional<Uuid> token = m_operations.begin(AppOperationKind::appsScan, AppOperationAccess::exclusive);
    if (!token)
        return;
    m_loadingAppID = preparing;
    m_refused = false;
    publish();
    // One ticked application is enough for an uninstall. Three related items and no application
    // give clearAssociatedData; the same three with one application give uninstall.
    AppsRemovalSelection selection {m_selectedAppIDs, m_selectedDataIDs,
        m_selectedAppIDs.empty() ? AppsRemovalIntent::clearAssociatedData : AppsRemovalIntent::uninstall};
    m_task.start({.lease = rescanningLease(*token)},
        [remover = m_dependencies.remover, inventory = *m_inventory, associations = m_associations,
            selection = std::move(selection)](
            std::stop_token stop) { return remover->makePlan(inventory, associations, selection, stop); },
        [this](AppsResult<AppsRemovalPlan> outcome) {
            if (showable(outcome, m_task.stopRequested(), m_errorMessage)) {
                m_pendingPlan = std::move(*outcome);
            }
            // Moving the plan out leaves outcome holding a value, so this is still false after a
            // success. A stop is no refusal and causes no new scan.
            m_refused = !outcome && !outcome.error().isCancelled();
            finishOperation();
        });
}

void AppsController::confirmRemoval(const AppsRemovalPlan &plan)
{
    // The identifier must match the pending plan, so a confirmation for a plan since cleared or
    // replaced does nothing.
    if (isBusy() || !m_pendingPlan || m_pendingPlan->id != plan.id)
        return;
    const std::optional<Uuid> token = m_operations.begin(AppOperationKind::appsRemoval, AppOperationAccess::exclusive);
    if (!token)
        return;
    // The caller may hand in the pending plan itself, which is cleared here.
    const AppsRemovalPlan reviewed = plan;
    m_pendingPlan.reset();
    m_removing = true;
    m_removingPlan = reviewed;
    m_removalReached = 0;
    m_refused = false;
    auto reached = m_removalFeed.open();
    publish();
    // The records are written by the removal itself, its intent before the first move, so a
    // removal that outlives the quit or is cut short still leaves Recover matching the Trash.
    m_task.start({.lease = rescanningLease(*token)},
        [remover = m_dependencies.remover, reviewed, records = m_dependencies.records, clock = m_dependencies.clock,
            reached](std::stop_token stop) {
            // The count handed to the feed starts at 1 with the first receipt and ends as the
            // number of receipts reported.
            std::size_t receipts = 0;
            return records.remove(
                *remover, reviewed, clock, stop, [&](const AppsTrashReceipt &) { reached(++receipts); });
        },
        [this, reviewed](AppsResult<AppsRemovalResult> outcome) {
            // Whatever the engine did is booked, also after a stop.
            if (outcome) {
                m_removalResult = *outcome;
                m_resultPlan = reviewed;
                if (!preference(stayOnAppListKey))
                    m_showingRemovalDetails = true;
                m_selectedAppIDs.clear();
                m_selectedDataIDs.clear();
                applyRemoval(*outcome);
            } else {
                // Unlike showable, this keeps the sentence of a stop as well; m_refused still
                // leaves stops out.
                m_errorMessage = outcome.error().message();
                m_refused = !outcome.error().isCancelled();
            }
            m_removalFeed.discard();
            m_removing = false;
            m_removingPlan.reset();
            publish();
        });
}

TaskLease AppsController::rescanningLease(Uuid token)
{
    TaskLease lease {&m_operations, token};
    // The callback does nothing while other work is under way. The exchange uses up the refusal,
    // so one refusal leads to one scan, and a list dropped by applyRemoval is read again with the
    // removal result kept.
    lease.returned = [this] {
        if (isBusy())
            return;
        if (std::exchange(m_refused, false))
            scan(true, true);
        else if (!m_inventory)
            refresh(true);
    };
    return lease;
}

void AppsController::entryPutBack(const std::string &feature)
{
    if (feature == "Apps" && m_inventory)
        refresh(false);
    // The startup list is read again only if it was loaded before, and a saved list is not passed
    // on as if it were current.
    if (feature == AppsStartupRecovery::feature && m_startup->result())
        m_startup->refresh(m_showingSavedList ? std::nullopt : m_inventory);
}

void AppsController::applyRemoval(const AppsRemovalResult &result)
{
    const auto &receipts = result.receipts;
    // A destination counts whatever the status says, since it shows that something was moved. If
    // nothing is gone, the list still holds and is left alone.
    const bool anyGone = std::ranges::any_of(receipts, [](const AppsTrashReceipt &receipt) {
        return receipt.status == AppsTrashStatus::trashed || receipt.status == AppsTrashStatus::missing
            || receipt.status == AppsTrashStatus::uninstalled || receipt.destination;
    });
    if (!anyGone)
        return;
    // A failed or cancelled entry with a destination may be half done, so the list cannot be
    // corrected by subtraction. One such receipt among ten trashed ones is enough to drop the
    // whole list.
    const bool inDoubt = std::ranges::any_of(receipts, [](const AppsTrashReceipt &receipt) {
        return (receipt.status == AppsTrashStatus::failed || receipt.status == AppsTrashStatus::cancelled)
            && receipt.destination;
    });
    if (inDoubt || !m_inventory) {
        m_inventory.reset();
        m_associations.clear();
        return;
    }
    const std::set<std::string> removed = result.removedApplications(m_inventory->apps);
    m_inventory = m_inventory->removing(removed);
    m_associations.clear();
    // The related data was just cleared, so the rows close with it; opening one loads its data
    // afresh.
    m_openAppRows.clear();
    m_updates->forget(removed);
    m_startup->forget(removed);
    saveToCache(*m_inventory);
}

void AppsController::adopt(const AppsInventoryResult &inventory)
{
    if (m_scanning || m_removing)
        return;
    m_inventory = inventory;
    // What was loaded or ticked belongs to the old list, whose applications may no longer be in
    // the new one.
    m_associations.clear();
    m_openAppRows.clear();
    m_selectedAppIDs.clear();
    m_selectedDataIDs.clear();
    m_showingSavedList = false;
    saveToCache(*m_inventory);
    publish();
}

} // namespace quarnvel
