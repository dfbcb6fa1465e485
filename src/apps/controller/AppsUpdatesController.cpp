/*
 * Checks for updates, keeps the filtered and sorted rows, and carries out a reviewed set of
 * updates. A check runs as one task. An installation is a chain in which each landing step starts
 * the next: applications, then formulas, then a fresh inventory and scan, then
 * finishInstallation(). The chain holds one exclusive admission throughout and reads its plans by
 * index from m_installation, which must stay unchanged until the end. m_entries holds pointers
 * into m_result, so whatever replaces the result has to go through setResult().
 */
#include "apps/controller/AppsUpdatesController.h"

#include "foundation/TextFolding.h"
#include "foundation/qt/AppOperationCoordinator.h"
#include "platform/PropertyListStore.h"

#include <algorithm>
#include <map>
#include <utility>

namespace quarnvel {

namespace {

// The interval handed to the progress mailbox: 66 ms is about 15 reports a second.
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
    // No store, no stored value and a value that is not an array all come out as a null pointer
    // here and give an empty set.
    const PlistValue::Array *array = stored ? stored->get<PlistValue::Array>() : nullptr;
    if (!array)
        return keys;
    for (const PlistValue &value : *array) {
        const std::string *text = value.get<std::string>();
        // One element that is not text voids the whole list, even the keys read before it; a
        // half-read list is not used.
        if (!text)
            return {};
        keys.insert(*text);
    }
    return keys;
}

// Folds the two ways a step can end into one receipt form. A step that returned keeps its own
// status and message; a cancelled one gets the caller's sentence, since each kind of step words
// its interruption differently.
AppsUpdateExecutionResult outcomeOf(const AppsUpdateResult<AppsUpdateExecutionResult> &outcome, const char *interrupted)
{
    if (outcome)
        return *outcome;
    if (outcome.error().isCancelled())
        return {AppsUpdateExecutionStatus::cancelled, interrupted};
    return {AppsUpdateExecutionStatus::failed, outcome.error().message()};
}

} // namespace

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
}

AppsUpdatesController::~AppsUpdatesController() = default;

void AppsUpdatesController::publish()
{
    emit changed();
}

void AppsUpdatesController::setQuery(std::string query)
{
    if (m_query != query) {
        m_query = std::move(query);
        // The rows are rebuilt before the signal, so a listener that reads them sees the new query
        // applied.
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

// The bundle id is preferred because it is shared by copies of an application: ignoring one
// ignores them all. Without one, the entry's own id stands in. The reference points into the entry
// and lives no longer than it does.
const std::string &AppsUpdatesController::ignoreKey(const AppsUpdateEntry &entry)
{
    return entry.application.bundleID ? *entry.application.bundleID : entry.id;
}

void AppsUpdatesController::setResult(std::optional<AppsUpdateScanResult> result)
{
    // Replacing the result leaves the pointers in m_entries dangling until refreshEntries() runs,
    // so nothing may be published between these lines. The keys come second because the sort reads
    // them by position in the new result.
    m_result = std::move(result);
    m_listKeys = m_result ? m_result->listKeys() : std::vector<AppsListKeys> {};
    refreshEntries();
}

void AppsUpdatesController::refreshEntries()
{
    m_entries = sortedEntries();
    // Cleared before the early return, so that dropping the result also drops its duplicates.
    m_duplicatedBundleIDs.clear();
    if (!m_result)
        return;
    std::set<std::string> seen;
    // Walks all entries, not just the listed rows, so a filter cannot hide that an id occurs
    // twice. insert().second is false on a repeat: the ids a, b, a leave only a in the set.
    for (const AppsUpdateEntry &entry : m_result->entries)
        if (entry.application.bundleID && !seen.insert(*entry.application.bundleID).second)
            m_duplicatedBundleIDs.insert(*entry.application.bundleID);
}

// Works on positions and turns them into pointers only at the end, since the result and m_listKeys
// share the same indexes. The pointers hold until the result is replaced.
std::vector<const AppsUpdateEntry *> AppsUpdatesController::sortedEntries()
{
    if (!m_result)
        return {};
    const std::vector<AppsUpdateEntry> &all = m_result->entries;
    std::vector<std::size_t> kept = m_result->filteredPositions(trimmedText(m_query), m_filter, m_listKeys);
    // The list shows either the ignored entries or the others, never a mix. With m_showingIgnored
    // false, an ignored entry gives true != false and is dropped; with it true, the same entry
    // stays and the rest go.
    std::erase_if(kept, [&](std::size_t i) { return m_ignored.contains(ignoreKey(all[i])) != m_showingIgnored; });

    const bool ascending = m_ascending;
    const auto byName = [&](std::size_t a, std::size_t b) {
        if (const int order = m_listKeys[a].nameKey.compare(m_listKeys[b].nameKey); order != 0)
            return ascending ? order < 0 : order > 0;
        // The last tie-break keeps one order whichever way the list runs.
        return all[a].application.id < all[b].application.id;
    };
    // Builds a comparison for one property. Equal values fall back to the name, which follows the
    // same direction: descending, two applications of 5 MB named A and B are listed as B, then A.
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
        // Date::min() puts applications without a date first when ascending and last when
        // descending, and makes them equal to one another, so the name orders them.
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

// Starts a check, fetching an inventory first when none is given. The old result stays listed
// while it runs and is replaced only on success.
void AppsUpdatesController::refresh(const std::optional<AppsInventoryResult> &inventory)
{
    if (m_checking)
        return; // its progress is on the page
    if (m_installing) {
        m_errorMessage = "Wait for the update to finish, then check again.";
        publish();
        return;
    }
    const std::optional<Uuid> token = m_operations.begin(AppOperationKind::updatesCheck, AppOperationAccess::shared);
    // Unlike a confirmation, a refused check says why, because otherwise the page would show no
    // reaction.
    if (!token) {
        m_errorMessage = "Quarnvel is quitting, so updates weren't checked.";
        publish();
        return;
    }
    m_checking = true;
    m_progress = inventory ? "Checking for updates" : "Finding your apps";
    m_errorMessage.reset();
    m_pendingReview.reset();
    // What the last installation did is said once; a new check answers for the rows.
    m_receipts.clear();
    // Opened before the task starts, because the work closure carries the reporter with it.
    auto report = m_checkProgress.open(progressInterval);
    publish();

    m_task.start({.lease = TaskLease {&m_operations, *token}},
        [dependencies = m_dependencies, inventory, report](
            std::stop_token stop) -> AppsUpdateResult<AppsUpdateScanResult> {
            std::optional<AppsInventoryResult> checked = inventory;
            if (!checked) {
                auto fresh = dependencies.inventory(stop);
                if (!fresh)
                    return std::unexpected(fresh.error());
                checked = std::move(*fresh);
            }
            auto scanned = dependencies.scan(*checked, report, stop);
            // A scan may return normally although a stop was asked for. Turning that into a
            // cancellation keeps a possibly partial list from replacing the old one.
            if (scanned && stop.stop_requested())
                return std::unexpected(AppsError::cancelled());
            return scanned;
        },
        [this](AppsUpdateResult<AppsUpdateScanResult> outcome) {
            if (outcome)
                setResult(std::move(*outcome));
            else if (!outcome.error().isCancelled())
                m_errorMessage = outcome.error().message();
            // Progress still in flight is dropped with its mailbox.
            m_checkProgress.discard();
            m_checking = false;
            publish();
        });
}

void AppsUpdatesController::showProgress(const AppsUpdateProgress &progress)
{
    // Reports that lead to the same text are swallowed here, sparing listeners a signal that
    // changes nothing.
    if (std::string text = progressText(progress); text != m_progress) {
        m_progress = std::move(text);
        publish();
    }
}

void AppsUpdatesController::loadIfNeeded(const std::optional<AppsInventoryResult> &inventory)
{
    // The two flags are tested here as well as in refresh(), which would answer a running
    // installation with an error message. An automatic load should stay silent.
    if (!m_result && !m_checking && !m_installing)
        refresh(inventory);
}

void AppsUpdatesController::changeSort(AppsSort key)
{
    // Choosing the current key again reverses its direction.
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
    // A check or an installation in progress keeps the ignored set fixed.
    if (m_checking || m_installing)
        return;
    if (ignore)
        m_ignored.insert(ignoreKey(entry));
    else
        m_ignored.erase(ignoreKey(entry));
    // The entry may be one of the listed rows. Rebuilding the rows only renews pointers and leaves
    // the result untouched, so the reference stays good.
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
    // removing() yields a separate result, which is complete before setResult() overwrites the one
    // it was made from.
    setResult(m_result->removing(appURLs));
    publish();
}

// Plans all the chosen entries on the calling thread and offers them as one review under a fresh
// id. Nothing is installed until confirm() receives that id.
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
            // One entry that cannot be planned stops the whole request. With three chosen and the
            // second failing, no review appears and the first plan is thrown away.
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
    // Only the review now pending can be confirmed, and only once: it is moved out below, so a
    // repeated click finds nothing pending.
    if (m_checking || m_installing || !m_pendingReview || m_pendingReview->id != review.id)
        return;
    const std::optional<Uuid> token
        = m_operations.begin(AppOperationKind::updatesInstall, AppOperationAccess::exclusive);
    if (!token)
        return;
    // Moved only after the admission is granted, so a refusal leaves the review on the page to be
    // confirmed later.
    m_installation = std::move(*m_pendingReview); // the reviewed copy, not the argument
    // Kept in a member because the first step to run, whichever it is, has to take it; see
    // runStep().
    m_installationLease = TaskLease {&m_operations, *token};
    m_pendingReview.reset();
    m_installing = true;
    m_receipts.clear();
    m_errorMessage.reset();
    publish();
    runApplication(0);
}

void AppsUpdatesController::refreshPackageLists(const std::optional<AppsInventoryResult> &inventory)
{
    if (m_checking || m_installing || !m_dependencies.refreshLists)
        return;
    const std::optional<Uuid> token
        = m_operations.begin(AppOperationKind::updatesInstall, AppOperationAccess::exclusive);
    if (!token)
        return;
    m_installing = true;
    m_progress = "Refreshing package lists";
    m_errorMessage.reset();
    publish();
    // The check again needs the coordinator free, so it starts once the admission is back.
    const auto refreshed = std::make_shared<bool>(false);
    TaskLease lease {&m_operations, *token};
    lease.returned = [this, refreshed, inventory] {
        // Runs on every return of the lease, so the flag keeps a failed or cancelled refresh from
        // starting a check.
        if (*refreshed)
            refresh(inventory);
    };
    m_task.start({.lease = std::move(lease)},
        [dependencies = m_dependencies](std::stop_token stop) { return dependencies.refreshLists(stop); },
        [this, refreshed](AppsUpdateResult<AppsUpdateExecutionResult> outcome) {
            const AppsUpdateExecutionResult result = outcomeOf(outcome, "The package lists could not be refreshed.");
            // The flag must be down before the lease returns, or the refresh() called there would
            // answer that an update is still running.
            m_installing = false;
            *refreshed = result.status == AppsUpdateExecutionStatus::updated;
            if (!*refreshed && result.status != AppsUpdateExecutionStatus::cancelled)
                m_errorMessage = result.message;
            publish();
        });
}

// The first step starts the task and gives it the lease; the exchange empties the member, so later
// steps proceed in the same task. With two applications and one formula, the first application
// starts and the other two steps proceed. The admission is therefore not given back between steps.
template <typename Work, typename Landed> void AppsUpdatesController::runStep(Work work, Landed landed)
{
    if (m_installationLease)
        m_task.start({.lease = std::exchange(m_installationLease, std::nullopt)}, std::move(work), std::move(landed));
    else
        m_task.proceed(TaskPriority::userInitiated, std::move(work), std::move(landed));
}

void AppsUpdatesController::runApplication(std::size_t index)
{
    const auto &plans = m_installation->plans;
    // Past the last plan, or after a stop, control goes to the formulas. runFormula() makes the
    // same test, so a stop falls through it to recheck() and on to the end.
    if (index >= plans.size() || m_task.stopRequested()) {
        runFormula(0);
        return;
    }
    const AppsUpdateEntry &entry = plans[index].entry;
    m_progress = "Updating " + entry.application.displayName;
    publish();
    // Planned again right before it runs: the reviewed plan only names the entry.
    runStep(
        [dependencies = m_dependencies, entry](std::stop_token stop) -> AppsUpdateResult<AppsUpdateExecutionResult> {
            // Planning again lets the update act on the application as it is now, not as it was
            // when the review was made.
            auto plan = dependencies.plan(entry);
            if (!plan)
                return std::unexpected(plan.error());
            return dependencies.execute(*plan, stop);
        },
        [this, index](AppsUpdateResult<AppsUpdateExecutionResult> outcome) {
            // Read again by index, because the reference of the outer function ended with its
            // call. m_installation is still the same one.
            const AppsUpdateEntry &entry = m_installation->plans[index].entry;
            const AppsUpdateExecutionResult result
                = outcomeOf(outcome, "Update interrupted. Check the installed version before retrying.");
            // A failure also leaves a receipt, and the chain goes on with the next application.
            // Only a cancellation skips the remaining ones.
            m_receipts.push_back({Uuid::random(), entry.id, entry.application.displayName, result});
            publish();
            if (!outcome && outcome.error().isCancelled())
                runFormula(0);
            else
                runApplication(index + 1);
        });
}

// The same chain for formulas, with no planning step. Its end, a stop or a cancellation leads to
// recheck().
void AppsUpdatesController::runFormula(std::size_t index)
{
    const auto &formulas = m_installation->formulas;
    if (index >= formulas.size() || m_task.stopRequested()) {
        recheck();
        return;
    }
    const AppsFormulaUpdate &formula = formulas[index];
    m_progress = "Updating " + formula.token;
    publish();
    runStep([dependencies = m_dependencies, formula](std::stop_token stop) { return dependencies.formula(formula, stop); },
        [this, index](AppsUpdateResult<AppsUpdateExecutionResult> outcome) {
            const AppsFormulaUpdate &formula = m_installation->formulas[index];
            const AppsUpdateExecutionResult result
                = outcomeOf(outcome, "Package update interrupted. Check its installed version before retrying.");
            // The receipt is added before the next step begins, so recheck() finds one for each
            // step that ran.
            m_receipts.push_back({Uuid::random(), formula.id(), formula.token, result});
            publish();
            if (!outcome && outcome.error().isCancelled())
                recheck();
            else
                runFormula(index + 1);
        });
}

void AppsUpdatesController::recheck()
{
    // Only a step that really updated something makes the list stale. If every receipt says failed
    // or cancelled, the old list still holds and the two extra steps are skipped.
    const bool anyUpdated = std::ranges::any_of(
        m_receipts, [](const AppsUpdateReceipt &r) { return r.result.status == AppsUpdateExecutionStatus::updated; });
    if (m_task.stopRequested() || !anyUpdated) {
        finishInstallation();
        return;
    }
    m_progress = "Checking installed versions";
    publish();
    // Both steps below end here on failure. The receipts stay as they are, since the updates
    // themselves were done, and a cancellation adds no message.
    const auto failed = [this](const AppsUpdateFailure &failure) {
        if (!failure.isCancelled())
            m_errorMessage = "The update finished, but the list couldn't be refreshed. Scan again to try again.";
        finishInstallation();
    };
    runStep([dependencies = m_dependencies](std::stop_token stop) { return dependencies.inventory(stop); },
        [this, failed](AppsUpdateResult<AppsInventoryResult> fresh) {
            if (!fresh) {
                failed(fresh.error());
                return;
            }
            // The owner takes the new list before the check of it starts.
            onInventory(*fresh);
            // The inventory is moved into this second step only after the owner was given it
            // above; swapping the two would hand the owner an emptied list.
            runStep(
                [dependencies = m_dependencies, inventory = std::move(*fresh)](
                    std::stop_token stop) -> AppsUpdateResult<AppsUpdateScanResult> {
                    auto scanned = dependencies.scan(
                        inventory, [](const AppsUpdateProgress &) {}, stop);
                    if (scanned && stop.stop_requested())
                        return std::unexpected(AppsError::cancelled());
                    return scanned;
                },
                [this, failed](AppsUpdateResult<AppsUpdateScanResult> scanned) {
                    if (!scanned) {
                        failed(scanned.error());
                        return;
                    }
                    // The new result is in place before finishInstallation() publishes, so the
                    // page goes from busy to the updated list in one signal.
                    setResult(std::move(*scanned));
                    finishInstallation();
                });
        });
}

// The common end of the chain, for success, failure and stop alike. Opening the details brings the
// receipts into view.
void AppsUpdatesController::finishInstallation()
{
    m_showingDetails = true;
    m_installing = false;
    // Ends the life of the plans and formulas, so no step may read them by index after this.
    m_installation.reset();
    publish();
    // An installation that never ran a step still holds its admission.
    if (const std::optional<TaskLease> lease = std::exchange(m_installationLease, std::nullopt))
        m_operations.end(lease->id);
}

void AppsUpdatesController::cancel()
{
    // Takes effect at the next check of stopRequested(): a running step still lands and leaves its
    // receipt, and the chain then runs to its end.
    m_task.requestStop();
}

QFuture<void> AppsUpdatesController::stopAndWait()
{
    return m_task.stopAndWait();
}

} // namespace quarnvel
