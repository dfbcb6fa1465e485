/*
 * Inspects each fixed source through the transport and turns usable snapshots into items for
 * review. scan() checks a snapshot before makeItem() reads it, and stores it under the item's id,
 * where the removal service later looks it up. A source that fails adds an issue and the scan goes
 * on; only cancellation ends it without a result.
 */
#include "clean/system/CleanSystemScanner.h"

#include "clean/engine/CleanNativeByteFormatter.h"
#include "clean/system/CleanSystemPolicy.h"
#include "clean/system/CleanSystemSnapshot.h"
#include "foundation/Plural.h"

#include <algorithm>
#include <sys/stat.h>

namespace quarnvel {

namespace {

std::string explanation(CleanSystemSourceID source, std::int64_t wholeBytes, const std::string &locale)
{
    if (source == CleanSystemSourceID::unifiedLogs)
        return "Deletes stored system logs and their history permanently. The size shown is an estimate.";
    return "Only older files are cleaned; the folder stays. The whole folder uses "
        + CleanNativeByteFormatter::string(wholeBytes, locale) + ".";
}

// Needs a snapshot with a rootRecord, which is dereferenced for the fingerprint; scan() skips
// those without one.
CleanItem makeItem(
    const CleanSystemConfiguration &configuration, const CleanSystemSnapshot &snapshot, const std::string &locale)
{
    const CleanSystemSource &source = cleanSystemSource(snapshot.source);
    // A snapshot that is held still becomes an item, but a blocked one that cannot be selected.
    const bool held = !snapshot.wholeRootSizeIsComplete || !snapshot.issues.empty();
    CleanItem item;
    item.id = "systemData:" + configuration.url(snapshot.source);
    item.url = snapshot.root;
    item.displayName = std::string(source.title);
    item.category = CleanCategory::systemData;
    item.allocatedBytes = snapshot.wholeRootAllocatedBytes;
    item.logicalBytes = snapshot.wholeRootLogicalBytes;
    const std::vector<FileRecord> removable = snapshot.removableRecords();
    // Only regular files are counted; other removable records, such as directories, do not add to
    // the number shown.
    item.fileCount
        = std::ranges::count_if(removable, [](const FileRecord &record) { return S_ISREG(record.mode); });
    item.safety = held ? CleanSafety::blocked : source.safety;
    if (held)
        item.reasons.emplace_back("Not fully measured. Unlock System Data to check it.");
    item.reasons.push_back(explanation(snapshot.source, snapshot.wholeRootAllocatedBytes, locale));
    if (!snapshot.heldOpenPaths.empty())
        item.reasons.push_back(plural(static_cast<std::int64_t>(snapshot.heldOpenPaths.size()), "older file")
            + " stay: a running process may still be writing to them.");
    // A folder cleaned entry by entry with no entry the removal would unlink (none old
    // enough, or each held open), or a log store that holds nothing beside its own folder,
    // would change nothing: it is shown, never selected, so a review never lists it as deleted.
    const bool changesNothing = snapshot.source == CleanSystemSourceID::unifiedLogs
        ? snapshot.rootRecord && snapshot.wholeRootAllocatedBytes <= snapshot.rootRecord->allocatedBytes
        : removable.empty();
    // For example, a log store whose total is 4096 bytes with a root folder of 4096 bytes holds
    // nothing to erase, so it is shown but not removable.
    item.allowsRemoval = !held && !changesNothing;
    // Covers the eligible records, not just the removable ones, because the removal service
    // rebuilds the fingerprint from the root and the eligible records in this order. Both places
    // must change together.
    item.fingerprint.append(*snapshot.rootRecord);
    for (const FileRecord &record : snapshot.eligibleRecords)
        item.fingerprint.append(record);
    item.fingerprint.finishAppending();
    item.ownerPolicy = CleanOwnerPolicy::declaredOnly;
    item.linkPolicy = CleanLinkPolicy::reject;
    // The log store is erased whole; the other folders free only their eligible entries.
    if (snapshot.source != CleanSystemSourceID::unifiedLogs)
        item.reportedBytes = snapshot.removableAllocatedBytes();
    return item;
}

} // namespace

CleanSystemScanner::CleanSystemScanner(CleanSystemConfiguration configuration,
    std::shared_ptr<CleanSystemPrivilegedTransport> transport, std::string locale)
    : m_configuration(std::move(configuration))
    , m_transport(std::move(transport))
    , m_locale(std::move(locale))
{
}

CleanSystemResult<CleanSystemScanResult> CleanSystemScanner::scan(std::stop_token stop) const
{
    CleanSystemScanResult result;
    result.id = Uuid::random();
    for (const CleanSystemSource &source : cleanSystemSources()) {
        if (stop.stop_requested())
            return std::unexpected(CleanSystemError::cancelled());
        auto snapshot = m_transport->inspect(source.id, stop);
        // A mismatch is turned into an error here, so it takes the same path as a failed
        // inspection below.
        if (snapshot && snapshot->source != source.id)
            snapshot = std::unexpected(CleanSystemError::refused("System transport returned another source."));
        if (snapshot) {
            if (auto valid = CleanSystemPolicy::validateSnapshot(*snapshot, m_configuration); !valid)
                snapshot = std::unexpected(valid.error());
        }
        if (!snapshot) {
            // Items already collected are dropped on cancellation, so a caller never takes a
            // partial scan for a full one.
            if (snapshot.error().isCancellation())
                return std::unexpected(CleanSystemError::cancelled());
            result.issues.push_back({m_configuration.url(source.id), snapshot.error().message(), std::nullopt});
            continue;
        }
        // Added before the checks below, so the issues of a source that yields no item are still
        // reported.
        result.issues.insert(result.issues.end(), snapshot->issues.begin(), snapshot->issues.end());
        if (!snapshot->rootRecord)
            continue;
        // A size of zero hides the source only when it was fully measured. Zero with an incomplete
        // measurement means unknown, and the item is shown as blocked.
        if (snapshot->wholeRootAllocatedBytes <= 0 && snapshot->wholeRootSizeIsComplete)
            continue;
        CleanItem item = makeItem(m_configuration, *snapshot, m_locale);
        // The item is built before the snapshot is moved from, and its id is used as the key
        // before the item itself is moved.
        result.snapshotsByItemID[item.id] = std::make_shared<const CleanSystemSnapshot>(std::move(*snapshot));
        result.items.push_back(std::move(item));
    }
    return result;
}

} // namespace quarnvel
