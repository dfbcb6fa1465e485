// Executing the one issued plan: fresh checks, then one Trash move per entry with its receipt.
#include "apps/inventory/AppsRemoval.h"
#include "apps/inventory/AppsRemovalFilesystem.h"

#include <algorithm>

namespace quarnvel {

namespace {

AppsError refusal(const char *sentence)
{
    return AppsError::refused(sentence);
}

// Holds a receipt from the transport or the installer against the entry it was asked for. For an
// entry estimated at 4096 bytes, a trashed receipt needs a destination and exactly 4096 bytes
// moved; a failed one must say 0.
bool consistent(const AppsTrashReceipt &receipt, const AppsRemovalEntry &entry)
{
    if (receipt.id != entry.id || receipt.source != entry.url || receipt.estimatedBytesMoved < 0)
        return false;
    // A program its installer removes never lands in the Trash, and nothing else is uninstalled.
    const bool installer = entry.installerStep.has_value();
    if (receipt.status == AppsTrashStatus::uninstalled)
        return installer && !receipt.destination && receipt.estimatedBytesMoved == entry.estimatedBytes;
    if (receipt.status == AppsTrashStatus::trashed)
        return !installer && receipt.destination && receipt.estimatedBytesMoved == entry.estimatedBytes;
    // The remaining statuses mean that nothing was moved, so a nonzero count would contradict
    // them.
    return receipt.estimatedBytesMoved == 0;
}

// A program its installer was to remove is named as the app, as the installer's own receipts name it.
AppsTrashReceipt failedReceipt(const AppsRemovalEntry &entry, const AppsError &error)
{
    // No destination and zero bytes, the same shape consistent() asks of a receipt for something
    // that stayed.
    return {entry.id, entry.url, std::nullopt, AppsTrashStatus::failed, 0, error.message(), {},
        entry.installerStep ? entry.displayName : std::string()};
}

} // namespace

std::vector<std::optional<std::string>> AppsRemoval::plannedTrashPaths(
    const AppsRemovalPlan &plan, std::stop_token stop) const
{
    return m_recycler->plannedPaths(plan.entries, std::move(stop));
}

AppsResult<AppsRemovalResult> AppsRemoval::remove(const AppsRemovalPlan &plan, const ReceiptHandler &progress,
    std::stop_token stop, const AppsTrashRecording &recording)
{
    std::optional<Reviewed> reviewed;
    {
        // The flag and the plan are taken under one lock, so of two calls at once one gets the
        // plan and the other finds m_busy set.
        std::lock_guard guard(m_mutex);
        if (m_busy)
            return std::unexpected(refusal("Another Apps operation is in progress."));
        m_busy = true;
        // Every way out of a run forgets the plan, so it runs at most once.
        reviewed = std::exchange(m_reviewed, std::nullopt);
    }
    // Built only once this call has set the flag: a call refused as busy has returned above and so
    // cannot clear the flag of the one still running. The lock is released by now, as the
    // destructor takes it again.
    const BusyScope busy(*this);
    if (auto valid = context(); !valid)
        return std::unexpected(valid.error());
    // The caller's copy is used for comparison alone; the run works from the stored review. A
    // mismatch still uses up that review, because the exchange above has already emptied it.
    if (!reviewed || !samePlan(reviewed->plan, plan) || plan.namespaceIdentity != m_configuration.namespaceIdentity())
        return std::unexpected(
            refusal("This removal plan was not issued by this session, or it was changed. Review a fresh scan."));
    return execute(*reviewed, progress, std::move(stop), recording);
}

// Before the first move a failure is returned as an error. From then on it becomes a receipt
// inside a normal result, so the receipts of what has already moved are not lost.
AppsResult<AppsRemovalResult> AppsRemoval::execute(const Reviewed &reviewed, const ReceiptHandler &progress,
    std::stop_token stop, const AppsTrashRecording &recording)
{
    AppsRemovalResult result;
    std::set<std::string> moved;
    const auto finish = [&](bool cancelled) {
        result.cancelled = cancelled;
        return result;
    };
    // The handler gets a reference into result.receipts, which the next push_back may invalidate,
    // so it must copy what it wants to keep.
    const auto add = [&](AppsTrashReceipt receipt) {
        result.receipts.push_back(std::move(receipt));
        if (progress)
            progress(result.receipts.back());
    };
    const std::vector<AppsRemovalEntry> &entries = reviewed.plan.entries;

    // The whole plan is checked before anything moves; a failure here leaves everything in place.
    if (stop.stop_requested())
        return finish(true);
    auto whole = validateFresh(reviewed, entries, moved, stop);
    // The loop condition ends at the first refusal, so whole still holds that error afterwards.
    for (auto entry = entries.begin(); whole && entry != entries.end(); ++entry)
        whole = validateAtSink(*entry, reviewed, stop);
    if (!whole) {
        if (whole.error().isCancelled())
            return finish(true);
        return std::unexpected(whole.error());
    }

    for (std::size_t i = 0; i < entries.size(); ++i) {
        const AppsRemovalEntry &entry = entries[i];
        if (stop.stop_requested())
            return finish(true);
        // The inventory is refreshed before each entry, for the entries still to go. With three
        // entries, at i = 1 the span holds the last two, while moved names the owners of an
        // application removed at i = 0.
        if (auto fresh = validateFresh(reviewed, std::span(entries).subspan(i), moved, stop); !fresh) {
            if (fresh.error().isCancelled())
                return finish(true);
            // This entry's receipt carries the reason and ends the run; the entries after it get
            // no receipt.
            add(failedReceipt(entry, fresh.error()));
            return finish(stop.stop_requested());
        }
        AppsResult<AppsTrashReceipt> outcome = [&]() -> AppsResult<AppsTrashReceipt> {
            if (stop.stop_requested())
                return std::unexpected(AppsError::cancelled());
            // Repeated for this one entry directly before it is removed, because earlier moves and
            // the refresh have taken time since the check of the whole plan.
            if (auto atSink = validateAtSink(entry, reviewed, stop); !atSink)
                return std::unexpected(atSink.error());
            if (entry.installerStep)
                return m_installers->uninstall(entry, stop);
            AppsTrashRequest request {entry};
            if (const auto planned = recording.planned.find(entry.id); planned != recording.planned.end())
                request.claim.planned = planned->second;
            // The closure borrows entry and recording, so the transport may call it only while
            // this run lasts.
            if (recording.announce)
                request.claim.announce = [&](const std::string &, const std::string &trashed) {
                    return recording.announce(entry, trashed);
                };
            return m_recycler->trash(request, stop);
        }();
        // Checked before the receipt is recorded or shown, so a contradictory one is replaced by a
        // failed receipt with zero bytes.
        if (outcome && !consistent(*outcome, entry))
            outcome = std::unexpected(refusal("The Trash transport returned an inconsistent receipt."));
        if (!outcome) {
            // A cancellation that comes as an error adds no receipt, unlike a receipt whose status
            // is cancelled, which is added below before the run ends.
            if (outcome.error().isCancelled())
                return finish(true);
            add(failedReceipt(entry, outcome.error()));
            if (entry.isApplication)
                return finish(stop.stop_requested());
            // A data item that fails does not hold up the entries after it.
            continue;
        }
        // Read first, since the next line moves the receipt away.
        const AppsTrashStatus status = outcome->status;
        add(std::move(*outcome));
        if (status == AppsTrashStatus::cancelled)
            return finish(true);
        if (status == AppsTrashStatus::trashed || status == AppsTrashStatus::uninstalled) {
            // From here on validateFresh expects these owners to be gone from the inventory,
            // unless another of their files is still pending.
            if (entry.isApplication)
                moved.insert(entry.ownerAppIDs.begin(), entry.ownerAppIDs.end());
        } else if (entry.isApplication) {
            // Related data goes first, so the first bundle that stays ends the run.
            return finish(stop.stop_requested());
        }
    }
    return finish(stop.stop_requested());
}

// Compares a refreshed inventory with the review for the entries still to go. movedAppIDs is empty
// for the check of the whole plan and grows as applications leave.
AppsResult<void> AppsRemoval::validateFresh(const Reviewed &reviewed, std::span<const AppsRemovalEntry> pending,
    const std::set<std::string> &movedAppIDs, std::stop_token stop) const
{
    // Owners are added because sameApplication compares them below, even those that are not among
    // binaryIDs.
    std::set<std::string> measuring = reviewed.binaryIDs;
    for (const AppsRemovalEntry &entry : pending)
        measuring.insert(entry.ownerAppIDs.begin(), entry.ownerAppIDs.end());
    const AppsInventoryResult fresh = QV_TRY(refresh(measuring, stop));
    const bool withData = std::ranges::any_of(pending, [](const AppsRemovalEntry &e) { return !e.isApplication; });
    // An incomplete inventory could hide another owner of the data. It does not matter when only
    // applications are pending.
    if (withData && !fresh.ownerInventoryIsComplete)
        return std::unexpected(refusal("Associated data owner coverage became incomplete before the Trash move."));
    const ApplicationMap freshApps = QV_TRY(applicationMap(fresh));
    // An application of several files is partly gone while its other files wait; those are
    // checked against their own reviewed trees at the sink.
    std::set<std::string> partlyMoved;
    // If an application has two files and the first has moved, its id is in movedAppIDs and is
    // also an owner of the pending second entry, so it lands here and is spared the two checks
    // below.
    for (const AppsRemovalEntry &entry : pending) {
        for (const std::string &owner : entry.ownerAppIDs) {
            if (entry.isApplication && movedAppIDs.contains(owner))
                partlyMoved.insert(owner);
        }
    }
    // Once no pending application entry names a moved id, the refreshed inventory must no longer
    // list it.
    if (std::ranges::any_of(movedAppIDs,
            [&](const std::string &id) { return !partlyMoved.contains(id) && freshApps.contains(id); }))
        return std::unexpected(refusal("An application reappeared at a previously moved path."));

    for (const AppsRemovalEntry &entry : pending) {
        std::set<std::string> installed;
        for (const auto &[id, app] : freshApps) {
            if (entry.bundleID && app.bundleID == entry.bundleID)
                installed.insert(id);
        }
        if (!entry.isApplication) {
            const bool claimedByMoved
                = std::ranges::any_of(installed, [&](const std::string &id) { return movedAppIDs.contains(id); });
            // The sets must be equal both ways: reviewed {A} against a refreshed {A, B} is
            // refused, and so is {A, B} against {A}.
            if (installed != entry.ownerAppIDs || claimedByMoved)
                return std::unexpected(refusal("Installed application ownership changed before the Trash move."));
            // Data goes with an uninstall only if each installed copy with its bundle ID is being
            // removed too; includes() relies on both sets being sorted.
            if (reviewed.plan.intent == AppsRemovalIntent::uninstall
                && !std::ranges::includes(reviewed.binaryIDs, installed))
                return std::unexpected(refusal("A retained copy still claims associated data."));
        }
        for (const std::string &owner : entry.ownerAppIDs) {
            if (partlyMoved.contains(owner))
                continue;
            const auto remembered = reviewed.applications.find(owner);
            const auto current = freshApps.find(owner);
            if (remembered == reviewed.applications.end() || current == freshApps.end())
                return std::unexpected(refusal("A reviewed owner is missing from the refreshed inventory."));
            if (auto same = sameApplication(remembered->second, current->second); !same)
                return same;
        }
        if (entry.installerStep)
            if (auto quiet = noneRunningWith(*entry.installerStep, freshApps); !quiet)
                return quiet;
    }
    return {};
}

AppsResult<void> AppsRemoval::validateAtSink(
    const AppsRemovalEntry &entry, const Reviewed &reviewed, std::stop_token stop) const
{
    if (stop.stop_requested())
        return std::unexpected(AppsError::cancelled());
    // An installer's step skips the parent and tree comparisons; the installer's own check takes
    // their place.
    if (entry.installerStep) {
        if (auto still = m_installers->check(*entry.installerStep, stop); !still)
            return still;
        return notSelfOrRunning(entry.url, entry.bundleID);
    }
    const auto remembered = reviewed.ancestors.find(entry.id);
    const std::vector<AppsRemovalAncestor> current = QV_TRY(AppsRemovalFilesystem::ancestors(entry.url));
    // Compares each directory from the root down to the parent, so a swap high up in the path is
    // noticed even if the entry itself looks the same.
    if (remembered == reviewed.ancestors.end() || remembered->second != current)
        return std::unexpected(refusal("A selected location's parent directory was replaced."));
    if (auto verified = AppsRemovalFilesystem::verify(entry, m_configuration, stop); !verified)
        return verified;
    if (entry.isApplication)
        return notSelfOrRunning(entry.url, entry.bundleID);
    // Data is held back while one of its owners runs, so each owner is looked up in the review and
    // checked at its own path.
    for (const std::string &owner : entry.ownerAppIDs) {
        const auto app = reviewed.applications.find(owner);
        if (app == reviewed.applications.end())
            return std::unexpected(refusal("A reviewed owner is missing from the refreshed inventory."));
        if (auto valid = notSelfOrRunning(app->second.url, app->second.bundleID); !valid)
            return valid;
    }
    return {};
}

} // namespace quarnvel
