/*
 * Joins two removal engines behind one plan: items named by the result's system scan go to
 * CleanSystemServices, and the rest go to a CleanRemovalService. makePlan splits a selection by
 * ID, lets each engine plan its share and joins the items. remove splits the plan again,
 * preflights both shares, and only then changes the home folder, followed by the system share. The
 * methods are const and keep no progress in the object, so the plan carries what planning hands to
 * removal.
 */
#include "clean/engine/CleanRemovalPipeline.h"

#include "clean/engine/CleanPipelineDomain.h"

#include <algorithm>
#include <map>

namespace quarnvel {

namespace {

CleanEngineError invalid(std::string message)
{
    return CleanEngineError::invalidPlan(std::move(message));
}

// Wraps an error in the pipeline's type, so one return statement fits whichever value type the
// caller's result holds.
template <typename T> std::unexpected<CleanPipelineError> failed(T error)
{
    return std::unexpected(CleanPipelineError(std::move(error)));
}

} // namespace

// The system configuration is derived from the member m_configuration, because the parameter has
// been moved from by then. Members initialise in declaration order, so m_configuration must stay
// declared before m_systemConfiguration.
CleanRemovalPipeline::CleanRemovalPipeline(CleanScanConfiguration configuration,
    std::optional<CleanSystemConfiguration> requested, CleanSystemServices::Transport transport,
    CleanRemovalService::ActiveBundleIDs activeBundleIDs, CleanSystemServices system)
    : m_configuration(std::move(configuration))
    , m_systemConfiguration(CleanPipelineDomain::systemConfiguration(m_configuration.home, requested))
    , m_transport(std::move(transport))
    , m_activeBundleIDs(std::move(activeBundleIDs))
    , m_system(std::move(system))
{
}

CleanRemovalService CleanRemovalPipeline::homeService() const
{
    return CleanRemovalService(m_configuration, m_activeBundleIDs);
}

// Without an injected transport this dereferences m_systemConfiguration, so makePlan, remove and
// removeSystem each check that it is set before calling here.
CleanSystemServices::Transport CleanRemovalPipeline::transport() const
{
    return m_transport ? m_transport : m_system.localTransport(*m_systemConfiguration);
}

CleanPipelineResult<CleanRemovalPlan> CleanRemovalPipeline::makePlan(
    const CleanScanResult &result, const std::set<std::string> &selectedIDs) const
{
    if (auto unique = CleanPipelineDomain::uniqueItems(result.items); !unique)
        return failed(unique.error());
    // Holds pointers into result.items, which stay valid because the caller's result is not
    // modified here. emplace keeps the first of two equal IDs, so uniqueness is checked before the
    // index is built.
    std::map<std::string, const CleanItem *> index;
    for (const CleanItem &item : result.items)
        index.emplace(item.id, &item);
    if (!std::ranges::all_of(selectedIDs, [&](const std::string &id) { return index.contains(id); }))
        return failed(invalid("Selection contains an unknown Clean item."));

    std::set<std::string> systemIDs;
    if (result.systemScan) {
        for (const auto &[id, snapshot] : result.systemScan->snapshotsByItemID)
            systemIDs.insert(id);
    }
    std::set<std::string> selectedSystem;
    // Both inputs must be sorted, which std::set guarantees. With system IDs {a, b} and a
    // selection of {b, c}, this yields {b}, and the difference taken further down leaves {c} for
    // the home folder.
    std::ranges::set_intersection(systemIDs, selectedIDs, std::inserter(selectedSystem, selectedSystem.end()));

    std::optional<CleanSystemRemovalPlan> systemPlan;
    if (!selectedSystem.empty()) {
        if (!m_systemConfiguration)
            return failed(invalid("System cleanup is not enabled for this home/context."));
        // The dereference holds because a non-empty selectedSystem needs a non-empty systemIDs,
        // which is filled only when systemScan is set.
        const CleanSystemScanResult &systemScan = *result.systemScan;
        if (auto unique = CleanPipelineDomain::uniqueItems(systemScan.items); !unique)
            return failed(unique.error());
        std::set<std::string> scanned;
        for (const CleanItem &item : systemScan.items)
            scanned.insert(item.id);
        // Comparing whole sets catches both a snapshot without an item and an item without a
        // snapshot, even among items that were not selected.
        if (scanned != systemIDs)
            return failed(invalid("Merged system items do not match their scan snapshot."));
        // The merged list is what the selection refers to, while the system engine plans from its
        // own scan, so each selected item must be equivalent in both. index.at cannot throw, since
        // every selected ID was found above.
        for (const std::string &id : selectedSystem) {
            const auto own = std::ranges::find(systemScan.items, id, &CleanItem::id);
            if (own == systemScan.items.end() || !CleanPipelineDomain::equivalent(*index.at(id), *own))
                return failed(invalid("Merged system items do not match their scan snapshot."));
        }
        auto planned = m_system.makePlan(*m_systemConfiguration, transport(), systemScan, selectedSystem);
        if (!planned)
            return failed(planned.error());
        systemPlan = std::move(*planned);
    }

    // The home service works on a copy without any system item, selected or not.
    CleanScanResult homeResult = result;
    homeResult.systemScan.reset();
    std::erase_if(homeResult.items, [&](const CleanItem &item) { return systemIDs.contains(item.id); });
    std::set<std::string> selectedHome;
    std::ranges::set_difference(selectedIDs, selectedSystem, std::inserter(selectedHome, selectedHome.end()));
    // This runs even when selectedHome is empty, so a selection of system items alone is still
    // refused if the scan belongs to another home.
    auto homePlan = homeService().makePlan(homeResult, selectedHome);
    if (!homePlan)
        return failed(homePlan.error());

    CleanRemovalPlan plan = std::move(*homePlan);
    if (systemPlan) {
        // System items go after the home items, and partition later finds them again by ID.
        for (const CleanSystemRemovalPlan::Entry &entry : systemPlan->entries)
            plan.items.push_back(entry.item);
    }
    // Each engine saw only its own share, so a clash between a home item and a system item can
    // first show in the joined list.
    if (auto unique = CleanPipelineDomain::uniqueItems(plan.items); !unique)
        return failed(unique.error());
    if (auto apart = CleanPipelineDomain::nonoverlapping(plan.items, m_systemConfiguration); !apart)
        return failed(apart.error());
    plan.id = Uuid::random();
    plan.scanID = result.id;
    plan.home = result.home;
    plan.createdAt = std::chrono::system_clock::now();
    plan.systemPlan = std::move(systemPlan);
    return plan;
}

// Undoes the join made by makePlan. The plan comes back from the caller, so uniqueness, overlap
// and the match between system entries and items are checked again rather than assumed.
CleanPipelineResult<CleanRemovalPipeline::Parts> CleanRemovalPipeline::partition(const CleanRemovalPlan &plan) const
{
    if (auto unique = CleanPipelineDomain::uniqueItems(plan.items); !unique)
        return failed(unique.error());
    if (auto apart = CleanPipelineDomain::nonoverlapping(plan.items, m_systemConfiguration); !apart)
        return failed(apart.error());
    if (plan.systemPlan && !m_systemConfiguration)
        return failed(invalid("System cleanup is not enabled for this home/context."));
    std::set<std::string> systemIDs;
    if (plan.systemPlan) {
        for (const CleanSystemRemovalPlan::Entry &entry : plan.systemPlan->entries) {
            const auto own = std::ranges::find(plan.items, entry.item.id, &CleanItem::id);
            // The order matters: a repeated entry fails on insert, a missing item fails on the end
            // test, and only then is own dereferenced.
            if (!systemIDs.insert(entry.item.id).second || own == plan.items.end()
                || !CleanPipelineDomain::equivalent(*own, entry.item))
                return failed(invalid("System removal entries differ from the confirmed selection."));
        }
    }
    // Copying the whole plan keeps its ID, home and cache removal mode for the home service; only
    // the system items and the nested plan are taken out.
    Parts parts {plan, plan.systemPlan};
    parts.home.systemPlan.reset();
    std::erase_if(parts.home.items, [&](const CleanItem &item) { return systemIDs.contains(item.id); });
    return parts;
}

CleanPipelineResult<CleanRemovalResult> CleanRemovalPipeline::remove(const CleanRemovalPlan &plan,
    const CleanRemovalService::Progress &progress, std::stop_token stop, const CleanTrashRecord &record) const
{
    const Parts parts = QV_TRY(partition(plan));
    const CleanRemovalService service = homeService();
    // Both preflights come before the first change, so a refusal by the system engine leaves the
    // home folder untouched.
    if (auto checked = service.preflight(parts.home, stop); !checked)
        return failed(checked.error());
    const bool systemWork = parts.system && !parts.system->entries.empty();
    if (parts.system) {
        if (!m_systemConfiguration)
            return failed(invalid("System cleanup is not enabled."));
        if (auto checked = m_system.preflight(*m_systemConfiguration, transport(), *parts.system, stop); !checked)
            return failed(checked.error());
    }
    // Last place where this method itself turns a stop request into an error; later it is reported
    // through result.cancelled beside the receipts gathered so far.
    if (stop.stop_requested())
        return failed(CleanEngineError::cancelled());

    CleanRemovalResult result;
    if (!parts.home.items.empty()) {
        auto removed = service.remove(parts.home, progress, stop, record);
        if (!removed)
            return failed(removed.error());
        result.items = std::move(removed->items);
        // A stop during the home share ends the run here, and the system share is not started.
        if (removed->cancelled || stop.stop_requested()) {
            result.cancelled = true;
            return result;
        }
    }
    if (systemWork)
        return removeSystem(*parts.system, std::move(result), progress, stop);
    result.cancelled = stop.stop_requested();
    return result;
}

CleanPipelineResult<CleanRemovalResult> CleanRemovalPipeline::removeSystem(const CleanSystemRemovalPlan &plan,
    CleanRemovalResult result, const CleanRemovalService::Progress &progress, const std::stop_token &stop) const
{
    if (!m_systemConfiguration)
        return failed(invalid("System cleanup is not enabled."));
    // Receipts the System Data removal streamed before it failed are kept, and only the
    // entries without one get a receipt for the failure: no entry is reported twice.
    std::vector<CleanRemovalItemResult> streamed;
    // Receipts are collected even when the caller passed no progress callback, because the failure
    // path below depends on them.
    const CleanRemovalService::Progress forward = [&](const CleanRemovalItemResult &receipt) {
        streamed.push_back(receipt);
        if (progress)
            progress(receipt);
    };
    auto removed = m_system.remove(*m_systemConfiguration, transport(), plan, forward, stop);
    if (removed) {
        // On success the returned receipts are used and the streamed copies dropped; adding both
        // would list items twice.
        result.items.insert(result.items.end(), removed->items.begin(), removed->items.end());
        result.cancelled = removed->cancelled || stop.stop_requested();
        return result;
    }
    const bool cancelled = removed.error().kind == CleanSystemError::Kind::cancelled || stop.stop_requested();
    result.items.insert(result.items.end(), streamed.begin(), streamed.end());
    // If the entries are a, b and c and only a was streamed before the error, a keeps its receipt
    // while b and c get new ones, skipped after a cancellation and failed otherwise.
    for (const CleanSystemRemovalPlan::Entry &entry : plan.entries) {
        if (std::ranges::find(streamed, entry.item.id, &CleanRemovalItemResult::id) != streamed.end())
            continue;
        CleanRemovalItemResult receipt {entry.item.id, entry.item.url,
            cancelled ? CleanRemovalStatus::skipped : CleanRemovalStatus::failed,
            cancelled ? "System cleanup cancelled before mutation." : removed.error().message(), 0, std::nullopt};
        if (progress)
            progress(receipt);
        result.items.push_back(std::move(receipt));
    }
    result.cancelled = cancelled;
    return result;
}

} // namespace quarnvel
