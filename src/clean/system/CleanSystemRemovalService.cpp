/*
 * Turns a reviewed selection into a removal plan and carries it out source by source through the
 * transport. makePlan() pairs each selected item with the snapshot it was built from; preflight()
 * and remove() then compare that snapshot with a fresh inspection. The plan passes through the
 * caller between these steps, so validate() repeats the checks on every entry instead of relying
 * on makePlan(). The service itself keeps no state between calls.
 */
#include "clean/system/CleanSystemRemovalService.h"

#include "clean/system/CleanSystemPolicy.h"
#include "clean/system/CleanSystemSnapshot.h"

#include <map>

namespace quarnvel {

namespace {

constexpr const char *cancelledMessage = "System cleanup cancelled; completed changes are not rolled back.";

// One recorded issue or an incomplete size is enough to disqualify a snapshot. Callers also rely
// on this check before they dereference rootRecord.
bool removableSnapshot(const CleanSystemSnapshot &snapshot)
{
    return snapshot.rootRecord && snapshot.wholeRootSizeIsComplete && snapshot.issues.empty();
}

bool removableItem(const CleanItem &item)
{
    return item.allowsRemoval && item.safety != CleanSafety::blocked;
}

} // namespace

CleanSystemRemovalService::CleanSystemRemovalService(
    CleanSystemConfiguration configuration, std::shared_ptr<CleanSystemPrivilegedTransport> transport)
    : m_configuration(std::move(configuration))
    , m_transport(std::move(transport))
{
}

// One unsuitable identity refuses the whole selection: with three selected and the second blocked,
// no plan is returned. An empty selection gives a plan without entries, which is not an error.
CleanSystemResult<CleanSystemRemovalPlan> CleanSystemRemovalService::makePlan(
    const CleanSystemScanResult &scan, const std::set<std::string> &selectedIDs) const
{
    std::map<std::string, const CleanItem *> items;
    for (const CleanItem &item : scan.items)
        items.emplace(item.id, &item); // the first item of an identity is kept
    const auto incomplete = [] {
        return std::unexpected(CleanSystemError::refused("Selection is not a complete eligible system source."));
    };
    CleanSystemRemovalPlan plan {Uuid::random(), scan.id, {}};
    for (const std::string &id : selectedIDs) { // ascending text order
        const auto item = items.find(id);
        const auto snapshot = scan.snapshotsByItemID.find(id);
        if (item == items.end() || snapshot == scan.snapshotsByItemID.end() || !snapshot->second)
            return incomplete();
        // The source is derived again from the item and must agree with the snapshot's, so an item
        // cannot be paired with another folder's snapshot.
        const auto source = m_configuration.source(*item->second);
        if (!source || !removableItem(*item->second) || snapshot->second->source != *source
            || !removableSnapshot(*snapshot->second))
            return incomplete();
        if (auto valid = CleanSystemPolicy::validateSnapshot(*snapshot->second, m_configuration); !valid)
            return std::unexpected(valid.error());
        // The request holds its own copy of the snapshot, so the plan stays usable after the scan
        // result is gone.
        plan.entries.push_back({*item->second,
            std::make_shared<const CleanSystemRemovalRequest>(CleanSystemRemovalRequest {*source, *snapshot->second})});
    }
    return plan;
}

CleanSystemResult<void> CleanSystemRemovalService::validate(const CleanSystemRemovalPlan::Entry &entry) const
{
    const auto mismatch = [] {
        return std::unexpected(CleanSystemError::refused("System removal plan does not match this fixed catalog."));
    };
    if (!entry.request)
        return mismatch();
    const CleanSystemSnapshot &expected = entry.request->expected;
    const auto source = m_configuration.source(entry.item);
    if (!source || *source != entry.request->source || !removableItem(entry.item) || !removableSnapshot(expected))
        return mismatch();
    // The root record goes first and the eligible records follow in stored order, as the scanner
    // appends them when it builds the item; another order could give a different fingerprint for
    // the same records.
    std::vector<FileRecord> reviewed {*expected.rootRecord};
    reviewed.insert(reviewed.end(), expected.eligibleRecords.begin(), expected.eligibleRecords.end());
    if (entry.item.fingerprint != CleanTreeFingerprint(reviewed))
        return mismatch();
    return CleanSystemPolicy::validateSnapshot(expected, m_configuration);
}

CleanSystemResult<void> CleanSystemRemovalService::matchesFresh(
    const CleanSystemRemovalPlan::Entry &entry, const std::stop_token &stop) const
{
    // The plan's own consistency is checked first, since that needs no call to the transport.
    if (auto valid = validate(entry); !valid)
        return valid;
    auto fresh = m_transport->inspect(entry.request->source, stop);
    if (!fresh)
        return std::unexpected(fresh.error());
    return CleanSystemPolicy::matchesReviewed(entry.request->expected, *fresh);
}

// Stops at the first entry that fails and returns its error. A plan without entries passes.
CleanSystemResult<void> CleanSystemRemovalService::preflight(
    const CleanSystemRemovalPlan &plan, std::stop_token stop) const
{
    for (const CleanSystemRemovalPlan::Entry &entry : plan.entries) {
        if (stop.stop_requested())
            return std::unexpected(CleanSystemError::cancelled());
        if (auto matches = matchesFresh(entry, stop); !matches)
            return matches;
    }
    return {};
}

CleanSystemResult<CleanRemovalResult> CleanSystemRemovalService::remove(
    const CleanSystemRemovalPlan &plan, const Progress &progress, std::stop_token stop) const
{
    // The whole plan is checked before the first deletion, so a change in the last source still
    // leaves the first untouched. With entries A and B the transport sees inspect A, inspect B,
    // inspect A, remove A, inspect B, remove B.
    if (auto checked = preflight(plan, stop); !checked)
        return std::unexpected(checked.error());
    CleanRemovalResult result;
    if (plan.entries.empty() || stop.stop_requested()) {
        result.cancelled = stop.stop_requested();
        return result;
    }
    for (std::size_t index = 0; index < plan.entries.size(); ++index) {
        const CleanSystemRemovalPlan::Entry &entry = plan.entries[index];
        CleanSystemResult<CleanSystemMutationReceipt> receipt = [&]() -> CleanSystemResult<CleanSystemMutationReceipt> {
            // Inspected again right before its removal, because time has passed since the
            // preflight, including the removal of earlier entries.
            if (auto matches = matchesFresh(entry, stop); !matches)
                return std::unexpected(matches.error());
            return m_transport->remove(*entry.request, stop);
        }();
        if (receipt && (receipt->removedAllocatedBytes < 0 || receipt->removedEntries < 0))
            receipt = std::unexpected(CleanSystemError::refused("Invalid administrator cleanup receipt."));
        // Starts as failed with zero bytes, so the plain error branch below has only the message
        // to fill in.
        CleanRemovalItemResult item {entry.item.id, entry.item.url, CleanRemovalStatus::failed, {}, 0, std::nullopt};
        const bool cancelled = !receipt && receipt.error().isCancellation();
        if (receipt) {
            item.status = receipt->status;
            item.message = receipt->message;
            item.estimatedRemovedBytes = receipt->removedAllocatedBytes;
        } else if (cancelled) {
            // A cancelled entry counts as skipped, not failed.
            item.status = CleanRemovalStatus::skipped;
            item.message = cancelledMessage;
        } else {
            item.message = receipt.error().message();
        }
        result.items.push_back(item);
        if (progress)
            progress(item);
        // Tested after the result is stored and reported, so the entry at hand is not lost. If a
        // stop arrives while the second of three entries is removed, its receipt is kept and the
        // third gets no result at all.
        if (cancelled || (index + 1 < plan.entries.size() && stop.stop_requested())) {
            result.cancelled = true;
            return result;
        }
    }
    // A stop during the last entry ends up here: the result is marked cancelled although every
    // entry has its own outcome.
    result.cancelled = stop.stop_requested();
    return result;
}

} // namespace quarnvel
