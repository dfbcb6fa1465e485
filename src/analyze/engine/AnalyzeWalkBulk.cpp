/*
 * Measures the names of one directory from batches of attributes, with the names and stats the
 * walk has already gathered as its reference. Plain files go straight into the directory's byte
 * accounting, while subdirectories are examined by name and queued in the pending list for the
 * walk to enter later. A result of true means the directory is settled, false sends the caller
 * back to taking names one by one, and an error ends the pass. False is returned only before a
 * batch has been processed, so nothing is counted twice.
 */
#include "analyze/engine/AnalyzeFS.h"
#include "analyze/engine/AnalyzeWalk.h"
#include "platform/Sys.h"

#include <algorithm>
#include <unordered_set>

// The bulk pass of one directory: plain files are counted straight from attribute batches,
// subdirectories are still examined one by one and compared with their batch attributes.
namespace quarnvel {

namespace {

// Fields are optional, so each is tested for presence before its value. Zero sizes pass, but an id
// or link count of 0 does not, and such an entry is measured by name instead.
bool fastCountable(const AnalyzeBulkEntry &entry)
{
    return entry.fileID && *entry.fileID != 0 && entry.allocatedBytes && *entry.allocatedBytes >= 0
        && entry.logicalBytes && *entry.logicalBytes >= 0 && entry.linkCount && *entry.linkCount != 0
        && entry.modificationSeconds && entry.modificationNanoseconds;
}

} // namespace

AnalyzeWalk::Result<bool> AnalyzeWalk::bulk(const DirectoryContext &directory, const std::vector<std::string> &names,
    const std::vector<const std::optional<SysResult<RawStat>> *> &stats, bool truncated, const RawStat &directoryStat,
    std::vector<PendingDirectory> &pending)
{
    // The fast path below offers no file to the largest-file heap, so a scan that wants largest
    // files declines here. A truncated list could not match the complete set of names the batches
    // report.
    if (m_largestLimit != 0 || truncated)
        return false;
    if (names.empty())
        return true;
    // A name the reader did not look up is excluded before lookup.
    if (std::any_of(stats.begin(), stats.end(), [](const auto *stat) { return !stat->has_value(); }))
        return false;
    const std::string &path = directory.url.path;
    // Linux offers no bulk reader: its first batch would decline after the budget test.
    if (!m_hooks.bulkBatchRead) {
        if (auto checked = check(path, directory.depth, true); !checked)
            return std::unexpected(checked.error());
        if (auto declined = m_bulkDirectory.readBatch(-1, m_stop); !declined)
            return std::unexpected(declined.error());
        return false;
    }
    // The batches are read from the directory opened a second time.
    auto opened = sys::openat(directory.fd, ".", AnalyzeFS::directoryOpenFlags);
    if (!opened)
        return std::unexpected(AnalyzeWalkError::from(AnalyzeError::filesystem(path, opened.error().code)));
    // Opening "." again gives a separate read position, so reading batches does not move that of
    // directory.fd.
    const UniqueFd second = std::move(*opened);
    const auto secondStat = sys::fstat(second.get());
    // A failed fstat becomes an empty error value, so the next test covers it together with a
    // changed record.
    const auto secondRecord
        = secondStat ? AnalyzeFS::record(*secondStat, "") : std::expected<FileRecord, AnalyzeError>(std::unexpect);
    if (!secondRecord || *secondRecord != directory.expected)
        return std::unexpected(AnalyzeWalkError::refused("Bulk directory changed after its names were read."));

    // The pass succeeds when both sets are equal. With a and b listed and a, b and c reported, met
    // holds three names, so the closing empty batch leads to a refusal.
    std::unordered_set<std::string> listed;
    std::unordered_set<std::string> met;
    bool processedBatch = false;
    for (;;) {
        if (auto checked = check(path, directory.depth, true); !checked)
            return std::unexpected(checked.error());
        auto batch = m_hooks.bulkBatchRead(second.get());
        if (!batch)
            return std::unexpected(batch.error());
        // Declining is harmless before the first batch. Afterwards entries are already in the
        // sums, and a fallback would add them again, so it becomes an error.
        if (!*batch) {
            if (!processedBatch)
                return false;
            return std::unexpected(AnalyzeWalkError::failure(AnalyzeBulkError::filesystem(ENOTSUP)));
        }
        if (listed.empty())
            listed.insert(names.begin(), names.end());
        if ((*batch)->empty()) {
            if (met == listed)
                return true;
            return std::unexpected(AnalyzeWalkError::refused("Directory contents changed during bulk measurement."));
        }
        processedBatch = true;
        for (const AnalyzeBulkEntry &entry : **batch) {
            const FileUrl child = directory.url.appending(entry.name);
            // met spans all batches, so a name repeated in a later batch is caught too.
            if (!met.insert(entry.name).second)
                return std::unexpected(
                    AnalyzeWalkError::failure(AnalyzeBulkError::malformed("duplicate directory record")));
            if (!listed.contains(entry.name) || m_configuration.excludedBeforeLookup(child)) {
                addIssue(child.path, AnalyzeIssueKind::changed,
                    "Directory names changed after scope preflight; new metadata was not used.");
                continue;
            }
            // Cancellation and budget errors end the pass here; other failures of a reviewed path
            // become an issue and the remaining entries are still measured.
            if (m_reviewedGrantsByPath.contains(child.path)) {
                auto measured = measureName(directory, entry.name, pending, nullptr);
                if (!measured && (measured.error().isCancelled() || measured.error().isBudget()))
                    return std::unexpected(measured.error());
                if (!measured)
                    addIssue(child.path, AnalyzeIssueKind::changed, measured.error().description);
                continue;
            }
            if (entry.errorCode != 0) {
                ++m_visited;
                addIssue(child.path, AnalyzeIssueKind::unreadable,
                    "Bulk metadata could not read this entry (error " + std::to_string(entry.errorCode) + ").");
                continue;
            }
            const std::uint32_t type = entry.objectType.value_or(0);
            if (type == AnalyzeBulkEntry::regularFile && fastCountable(entry)) {
                ++m_visited;
                if (auto added = directory.accounting.addFile({directoryStat.device, *entry.fileID}, *entry.linkCount,
                        *entry.allocatedBytes, *entry.logicalBytes);
                    !added)
                    return std::unexpected(added.error());
                publish(child.path, false);
                continue;
            }
            if (type == AnalyzeBulkEntry::directory && entry.fileID && entry.modificationSeconds
                && entry.modificationNanoseconds) {
                if (auto checked = check(child.path, directory.depth, true); !checked)
                    return std::unexpected(checked.error());
                const auto stat = sys::statAt(directory.fd, entry.name);
                if (!stat)
                    return std::unexpected(
                        AnalyzeWalkError::from(AnalyzeError::filesystem(child.path, stat.error().code)));
                // This comes before the fingerprint test because the root of a mount can have
                // another inode than the batch gave, which would refuse the whole directory. The
                // mount id also tells apart mounts that share a device.
                if (stat->device != directory.childDevice.device || stat->mountId != directory.childDevice.mountId) {
                    addIssue(child.path, AnalyzeIssueKind::nestedVolume, "Nested filesystem was not traversed.");
                    continue;
                }
                if (stat->inode != *entry.fileID || stat->modifiedSeconds != *entry.modificationSeconds
                    || stat->modifiedNanoseconds != *entry.modificationNanoseconds || !stat->isDirectory())
                    return std::unexpected(
                        AnalyzeWalkError::refused("Bulk directory changed before its fingerprint was captured."));
                // Adds the folder itself; its contents follow when the pending entry is taken,
                // with this record as the expected state.
                if (auto counted = account(*stat, child.path, directory.accounting); !counted)
                    return std::unexpected(counted.error());
                auto record = AnalyzeFS::record(*stat, "");
                if (!record)
                    return std::unexpected(AnalyzeWalkError::from(record.error()));
                pending.push_back({child, std::move(*record), nullptr});
                continue;
            }
            // Takes entries of unknown type and files or folders with incomplete attributes, such
            // as a folder without a modification time. Unlike for reviewed paths, any error ends
            // the pass.
            if (!entry.objectType || type == AnalyzeBulkEntry::regularFile || type == AnalyzeBulkEntry::directory) {
                if (auto examined = measureName(directory, entry.name, pending, nullptr); !examined)
                    return std::unexpected(examined.error());
                continue;
            }
            // Other known types count as visited but add no bytes.
            ++m_visited;
        }
        // Ends as soon as every listed name was met, without asking for the closing empty batch.
        if (met == listed)
            return true;
    }
}

} // namespace quarnvel
