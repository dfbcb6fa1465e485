// Building one reviewed item from a walked target.
#include "clean/engine/CleanNativeLogs.h"
#include "clean/engine/CleanScanRun.h"
#include "platform/NoFollowPath.h"
#include "platform/PathText.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <sys/stat.h>

namespace quarnvel {

namespace {

// Adds without wrapping. Two numbers overflow only when they have the same sign, so the sign of b
// alone tells which limit to return.
std::int64_t saturatingSum(std::int64_t a, std::int64_t b)
{
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    return sum;
}

// One package source anywhere in a build-data tree is enough for addItem() to block the whole
// item.
bool holdsPackageSources(const std::string &url, const CleanTreeFingerprint &records)
{
    return CleanFS::isBuildDataPath(url) && std::ranges::any_of(records, [](const FileRecord &record) {
        return CleanFS::isPackageSource(record.path);
    });
}

// Adds a reason to those already there, so an item can show several. Later steps that lower an
// item to review test for blocked first, so a block is not softened again.
void block(CleanItem &item, std::string reason)
{
    item.reasons.push_back(std::move(reason));
    item.allowsRemoval = false;
    item.safety = CleanSafety::blocked;
}

} // namespace

// Starts from the root's safety and removal permission, and each check after that can only tighten
// them. The reasons are collected in the order of the checks.
void CleanScanRun::addItem(const CleanScanTarget &target, Walked walked)
{
    const CleanScanRoot &root = target.root;
    const CleanTreeFingerprint &records = walked.records;
    CleanItem item;
    item.safety = root.safety;
    item.allowsRemoval = root.allowsRemoval;

    // Emptying in place applies to a target that is a single file, hence the one record.
    if (records.size() == 1 && CleanNativeLogs::isRecentTruncation(records.front(), root, m_places, m_start)) {
        item.reasons.emplace_back("Empties this large recent log. The file itself stays.");
        item.emptyInPlace = true;
        if (!CleanNativeLogs::permitsTruncationMetadata(walked.targetStat))
            block(item, "This log can't be emptied because it's locked or not yours.");
    }
    if (CleanFS::isProtected(target.url, m_places) || holdsPackageSources(target.url, records))
        block(item, "Protected, so Quarnvel leaves it alone.");
    // The count was taken before this target's walk, so a longer list now means the walk left
    // something unread and the records may be incomplete.
    if (m_issues.size() > walked.issuesBefore)
        block(item, "Some files couldn't be checked. See Skipped items, then scan again.");
    // An entry reached by two items, or twice through hard links, counts once. Targets never
    // overlap, so only a file with more than one link can be reached again.
    bool sharesFiles = false;
    for (const FileRecord &record : records) {
        sharesFiles = sharesFiles || (S_ISREG(record.mode) && record.linkCount > 1);
        item.fileCount += S_ISREG(record.mode) ? 1 : 0;
        // A directory's link count can exceed one without it being a shared file, so directories
        // skip the set.
        const bool once = record.linkCount == 1 || S_ISDIR(record.mode);
        // The set outlives this call. A 4,096-byte file with two links in one tree adds 4,096 and
        // then 0, though fileCount rises by two. Across items the one added first gets the bytes,
        // so the order of calls affects the sizes shown.
        if (once || m_countedEntries.emplace(record.device, record.inode).second) {
            item.allocatedBytes = saturatingSum(item.allocatedBytes, record.allocatedBytes);
            item.logicalBytes = saturatingSum(item.logicalBytes, record.logicalBytes);
        }
    }
    // A target walked as linked is removed by unlinking its entries, so shared files only call for
    // a note and it stays selectable.
    if (sharesFiles && walked.linked) {
        item.reasons.emplace_back(
            "Some files are shared with other folders; their space is freed only when every copy is gone.");
    } else if (sharesFiles) {
        item.reasons.emplace_back("Contains files shared with other folders, so it isn't selected.");
        item.allowsRemoval = false;
        if (item.safety != CleanSafety::blocked)
            item.safety = CleanSafety::review;
    }
    // Only this account's own data can go to its Trash; a tree that is partly another's (a
    // cache once written with sudo) stays whole or not at all.
    const auto othersOwn
        = [&](const FileRecord &record) { return record.ownerUID && *record.ownerUID != m_configuration.uid; };
    // A log to be emptied has had its own check above. A record without an owner is not held to be
    // another account's.
    if (!item.emptyInPlace && std::ranges::any_of(records, othersOwn)) {
        const std::optional<FileRecord> itself = records.root();
        item.reasons.emplace_back(itself && othersOwn(*itself)
                ? "Belongs to another account, so it isn't selected."
                : "Some files in it belong to another account, so it isn't selected.");
        item.allowsRemoval = false;
        if (item.safety != CleanSafety::blocked)
            item.safety = CleanSafety::review;
    }
    const bool ownerRuns = std::ranges::any_of(
        walked.owners, [&](const std::string &owner) { return m_configuration.activeBundleIDs.contains(owner); });
    // Comes after the softer verdicts, since a running owner blocks even an item already lowered
    // to review.
    if (ownerRuns)
        block(item, "Its app is running. Quit it and scan again.");
    const std::vector<std::string> components = nofollow::pathComponents(target.url);
    const std::string last = components.empty() ? std::string() : components.back();
    // Only a recommended item is lowered; one already at review or blocked keeps its verdict and
    // gets no extra reason.
    if (last.starts_with("com.apple.") && item.safety == CleanSafety::recommended) {
        item.reasons.push_back("Used by the system. Check before cleaning.");
        item.safety = CleanSafety::review;
    }
    if (!root.allowsRemoval)
        item.reasons.emplace_back("Shown for information only. Quarnvel doesn't remove it.");

    m_shownBytes = saturatingSum(m_shownBytes, walked.displayBytes);

    item.url = path::standardized(target.url);
    item.id = std::string(toString(root.category)) + ":" + item.url;
    // Enumerated children share one root, so its display name would be the same for all of them;
    // they go by their last path component instead.
    item.displayName = !root.enumerateChildren && root.displayName ? *root.displayName : last;
    item.category = root.category;
    item.ownerBundleIDs = std::move(walked.owners);
    // records refers to this same data, so nothing may read it after the move.
    item.fingerprint = std::move(walked.records); // sorted by relative path
    item.ownerPolicy = root.ownerPolicy;
    item.isSimulatorGenerated = root.isSimulatorGenerated;
    item.supplementalKind = root.supplementalKind;
    item.linkPolicy = walked.linked ? CleanLinkPolicy::unlinkEntries : CleanLinkPolicy::reject;
    item.reportedBytes = walked.displayBytes;
    m_items.push_back(std::move(item));
}

} // namespace quarnvel
