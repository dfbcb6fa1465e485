/*
 * Turns a URL into an AnalyzeEntry with its allocated and logical bytes. measure admits and
 * examines the item, account adds its own share, and measureDirectory adds the contents, from a
 * subtree measured ahead or by a FolderWalk under TreeWalk. walkNames handles one directory
 * listing, applying a summary whole when it fits the budget and measuring names otherwise, and
 * takesPending decides whether a subfolder still needs walking. The sums, the seen set and
 * m_visited carry through these steps, so whatever declines a shortcut must leave them untouched.
 * Folder identity is compared before and after reading.
 */
#include "analyze/engine/AnalyzeFS.h"
#include "analyze/engine/AnalyzeFolderWalk.h"
#include "analyze/engine/AnalyzeWalk.h"
#include "platform/Sys.h"
#include "platform/fs/TreeWalk.h"

#include <algorithm>
#include <fcntl.h>
#include <string_view>
#include <unordered_map>

// The recursive measurement of one top-level child and the byte accounting.
namespace quarnvel {

namespace {

// Stands in for a child that was not measured. The sizes are absent, not zero, and only the
// display size is 0. It is marked as a directory without looking, since some callers have no
// metadata at that point.
AnalyzeEntry unreadableEntry(const FileUrl &url, std::string name)
{
    AnalyzeEntry entry;
    entry.id = url.path;
    entry.url = url;
    entry.name = std::move(name);
    entry.isDirectory = true;
    entry.measurement
        = {std::nullopt, std::nullopt, 0, AnalyzeSizeBasis::allocated, AnalyzeSizeStatus::incomplete, true};
    entry.unreadable = true;
    return entry;
}

// The mount id is needed besides the device because a bind mount shows the same device under
// another mount.
bool sameDevice(const RawStat &a, const RawStat &b)
{
    return a.device == b.device && a.mountId == b.mountId;
}

AnalyzeWalkError filesystemError(const std::string &path, int code)
{
    return AnalyzeWalkError::from(AnalyzeError::filesystem(path, code));
}

// A failed stat and a failed conversion both give nullopt, which is unequal to every real record.
// Callers can therefore compare the result directly with an expected record and have failures
// count as a mismatch.
std::optional<FileRecord> recordOf(const SysResult<RawStat> &stat)
{
    if (!stat)
        return std::nullopt;
    auto record = AnalyzeFS::record(*stat, "");
    return record ? std::optional<FileRecord>(std::move(*record)) : std::nullopt;
}

// Whether the name in the parent still leads to the folder as it was entered. The walk holds the
// folder open, so its inode cannot be reused: a name with the same device, mount and inode is the
// held folder itself, and the folder's own status would tell nothing more.
bool attachmentHolds(const SysResult<RawStat> &named, const FileRecord &expected)
{
    return recordOf(named) == expected;
}

} // namespace

// Leaves the mount id out; pinReviewedGrant compares that separately.
bool AnalyzeWalk::matchesGrant(const RawStat &stat, const AnalyzeReadGrantIdentity &identity) const
{
    return stat.isDirectory() && stat.owner == m_configuration.uid()
        && static_cast<std::int64_t>(stat.device) == identity.device && stat.inode == identity.inode;
}

// Picks the source of the metadata in order: the caller's parent descriptor, the plain path if
// there is no grant, the pinned root if the URL is the grant, or else a parent opened below the
// grant. An empty optional means that an issue was recorded and the child is skipped; an error is
// returned only for cancellation.
AnalyzeWalk::Result<std::optional<RawStat>> AnalyzeWalk::examine(
    const FileUrl &url, int sourceParentFd, const PinnedReadGrant *grant)
{
    SysResult<RawStat> stat = sysFailure("statx", EINVAL);
    if (sourceParentFd >= 0) {
        stat = sys::statAt(sourceParentFd, url.lastComponent());
    } else if (!grant) {
        stat = sys::statAt(AT_FDCWD, url.path);
    } else if (grant->url.path == url.path) {
        stat = sys::fstat(grant->rootFD.get());
    } else {
        auto parent = openReadDirectory(url.parent());
        if (!parent) {
            if (parent.error().isCancelled())
                return std::unexpected(parent.error());
            addIssue(url.path, AnalyzeIssueKind::changed, parent.error().description);
            return std::nullopt;
        }
        stat = sys::statAt(parent->get(), url.lastComponent());
    }
    if (!stat) {
        addIssue(
            url.path, AnalyzeIssueKind::unreadable, AnalyzeError::filesystem(url.path, stat.error().code).message());
        return std::nullopt;
    }
    return *stat;
}

// A given accounting continues the caller's sums and seen files, while null starts new ones.
// Errors come back only for cancellation or metadata that cannot be made into a record; other
// failures give an entry that carries the unreadable mark.
AnalyzeWalk::Result<AnalyzeEntry> AnalyzeWalk::measure(const FileUrl &url, int sourceParentFd,
    AnalyzeByteAccounting *accounting, std::int64_t startingDepth, const std::optional<FileRecord> &expectedRoot)
{
    AnalyzeByteAccounting fresh;
    AnalyzeByteAccounting &sums = accounting ? *accounting : fresh;
    // The sums may already hold other items, so the entry reports differences: 500 bytes on entry
    // and 800 at the end make 300 for this item.
    const std::int64_t allocatedBaseline = sums.allocated;
    const std::int64_t logicalBaseline = sums.logical;
    const std::size_t issuesAtStart = issueCount();
    const std::string &path = url.path;

    // Decided from the URL alone, before the item is examined. Granted folders below it are still
    // measured into the same sums.
    if (m_configuration.excludedBeforeLookup(url)) {
        addIssue(path, AnalyzeIssueKind::protected_, "Explicit disk access required; skipped before metadata lookup.");
        if (auto included = includeGrantedDescendants(url, startingDepth, sums); !included) {
            if (included.error().isCancelled())
                return std::unexpected(included.error());
            if (!included.error().isBudget())
                addIssue(path, AnalyzeIssueKind::unreadable, included.error().description);
        }
        AnalyzeEntry entry = unreadableEntry(url, entryName(url));
        const std::int64_t allocated = sums.allocated - allocatedBaseline;
        const std::int64_t logical = sums.logical - logicalBaseline;
        // Bytes here can only come from granted folders below, so the entry becomes partial.
        // Without them it keeps absent sizes and the incomplete status.
        if (allocated >= 1 || logical >= 1) {
            entry.measurement.logicalBytes = logical;
            entry.measurement.allocatedBytes = allocated;
            entry.measurement.displayBytes = allocated;
            entry.measurement.status = AnalyzeSizeStatus::partial;
        }
        return entry;
    }

    const PinnedReadGrant *grant = nullptr;
    // Budget, validity and grant are settled before examine runs, and grant is set only if they
    // pass. A failure here leaves an unreadable placeholder, except for cancellation, which ends
    // the call.
    const auto admit = [&]() -> Result<void> {
        if (auto checked = check(path, startingDepth, true); !checked)
            return checked;
        if (auto valid = AnalyzeFS::validate(url, m_configuration); !valid)
            return std::unexpected(AnalyzeWalkError::from(valid.error()));
        auto covering = reviewedAccess(url);
        if (!covering)
            return std::unexpected(covering.error());
        grant = *covering;
        return {};
    };
    const auto admitted = admit();
    if (!admitted) {
        if (admitted.error().isCancelled())
            return std::unexpected(admitted.error());
        if (!admitted.error().isBudget())
            addIssue(path, AnalyzeIssueKind::unsupported, admitted.error().description);
        return unreadableEntry(url, entryName(url));
    }

    // examine() records its own issue when the child cannot be examined.
    const auto examined = examine(url, sourceParentFd, grant);
    if (!examined)
        return std::unexpected(examined.error());
    if (!*examined)
        return unreadableEntry(url, entryName(url));
    const RawStat *stat = &**examined;
    const auto record = AnalyzeFS::record(*stat, "");
    if (!record)
        return std::unexpected(AnalyzeWalkError::from(record.error()));

    // Pinning checked the grant's own descriptors, but this stat may come from the caller's parent
    // descriptor, so the metadata about to be counted is matched as well.
    if (const auto reviewed = m_reviewedGrantsByPath.find(path); reviewed != m_reviewedGrantsByPath.end()) {
        if (!matchesGrant(*stat, reviewed->second.second)) {
            addIssue(path, AnalyzeIssueKind::changed, "The selected folder does not match its reviewed read consent.");
            return unreadableEntry(url, entryName(url));
        }
    }
    if (expectedRoot && *record != *expectedRoot) {
        addIssue(path, AnalyzeIssueKind::changed, "The granted folder changed before measurement.");
        return unreadableEntry(url, entryName(url));
    }

    // A step runs only if the one before succeeded: the item itself, its contents, then volumes
    // below it. A directory adds an entry but no bytes of its own, and a failure keeps the bytes
    // counted so far.
    auto counted = account(*stat, path, sums);
    if (counted && stat->isDirectory())
        counted = measureDirectory(url, *stat, *record, startingDepth, sums);
    if (counted && stat->isDirectory())
        counted = measureVolumesBelow(url, startingDepth, sums, issuesAtStart);
    if (!counted) {
        if (counted.error().isCancelled())
            return std::unexpected(counted.error());
        if (!counted.error().isBudget())
            addIssue(path, AnalyzeIssueKind::unreadable, counted.error().description);
    }

    // Issues from anywhere below count too, so one unreadable subfolder turns the total into a
    // lower bound.
    const bool appendedIssue = issueCount() > issuesAtStart;
    const std::int64_t allocated = sums.allocated - allocatedBaseline;
    const std::int64_t logical = sums.logical - logicalBaseline;
    AnalyzeEntry entry;
    entry.id = path;
    entry.url = url;
    entry.name = entryName(url);
    entry.isDirectory = stat->isDirectory();
    entry.isLink = stat->isSymlink();
    entry.modifiedAt = dateFromSecondsSince1970(record->modificationSeconds);
    entry.measurement.logicalBytes = logical;
    entry.measurement.allocatedBytes = allocated;
    // A 10-byte file that occupies 4096 bytes shows 10, a folder holding only that file shows
    // 4096, and a link shows 0.
    entry.measurement.displayBytes = entry.isDirectory ? allocated : (entry.isLink ? 0 : logical);
    entry.measurement.basis = entry.isDirectory ? AnalyzeSizeBasis::allocated : AnalyzeSizeBasis::logical;
    // Zero bytes without an issue, as in an empty folder, is a complete result and counts as
    // sized. With an issue, the status depends on whether anything was counted.
    entry.measurement.status = !appendedIssue ? AnalyzeSizeStatus::sized
        : (allocated > 0 || logical > 0)      ? AnalyzeSizeStatus::partial
                                              : AnalyzeSizeStatus::incomplete;
    entry.measurement.isLowerBound = appendedIssue;
    entry.unreadable = appendedIssue;
    entry.fingerprint = *record;
    return entry;
}

// Checks the folder, adds its contents and checks it again. Bytes go straight into accounting, so
// an error midway leaves those already added for measure to report.
AnalyzeWalk::Result<void> AnalyzeWalk::measureDirectory(const FileUrl &url, const RawStat &stat,
    const FileRecord &record, std::int64_t depth, AnalyzeByteAccounting &accounting)
{
    auto opened = openReadDirectory(url);
    if (!opened)
        return std::unexpected(opened.error());
    const FileUrl parentUrl = url.parent();
    auto parentOpened = AnalyzeFS::openPhysical(parentUrl);
    if (!parentOpened)
        return std::unexpected(AnalyzeWalkError::from(parentOpened.error()));
    // The handles are shared because the visitor receives them while this method still needs them,
    // the folder for its last comparison.
    const SharedFd directory = std::make_shared<const UniqueFd>(std::move(*opened));
    const SharedFd parent = std::make_shared<const UniqueFd>(std::move(*parentOpened));
    const std::string name = url.lastComponent();

    // The opened folder and its name in the parent must both give the examined record. A swap
    // before the open shows in the first comparison, a swap after it in the second.
    const auto parentStat = sys::fstat(parent->get());
    if (recordOf(sys::fstat(directory->get())) != record || !parentStat
        || recordOf(sys::statAt(parent->get(), name)) != record)
        return std::unexpected(AnalyzeWalkError::refused("Folder changed before opening."));

    AnalyzeSubtreeMeasure::Ticket measured;
    // A ticket prepared for a top folder is removed from the map and used once; otherwise one is
    // requested if m_subtrees exists. With neither, subtree stays null and the folder is walked.
    if (const auto top = m_topSubtrees.find(url.path); top != m_topSubtrees.end()) {
        measured = std::move(top->second);
        m_topSubtrees.erase(top);
    } else if (m_subtrees) {
        measured = m_subtrees->measure(url.path, depth);
    }
    const AnalyzeSubtree *subtree = measured ? &AnalyzeSubtreeMeasure::take(measured) : nullptr;
    const auto applied = subtree ? applySubtree(*subtree, record, accounting, url.path) : Result<bool>(false);
    if (!applied)
        return std::unexpected(applied.error());
    // A declined subtree has added nothing, so the walk can count from the start without counting
    // bytes twice.
    if (!*applied) {
        FolderWalk visitor(*this, {url, depth, directory, parent, record, std::move(measured), subtree, accounting, stat});
        TreeWalkOptions options;
        options.limits.children = m_configuration.limits().maximumDirectChildren;
        options.limits.cutShort = true;
        options.order = WalkNameOrder::sorting(AnalyzeFS::listingSort);
        options.subfoldersLastFirst = true;
        options.readAheadThreads = m_readAheadThreads;
        options.readsAhead = [&](const WalkFolder &folder, std::string_view name) {
            return visitor.readsAhead(folder, name);
        };
        const WalkEnd end = TreeWalk::run(parent->get(), name, url.path, visitor, options, m_stop);
        // The visitor's own error is returned first because it holds the specific reason; the way
        // the walk ended is considered only after that.
        if (visitor.error())
            return std::unexpected(*visitor.error());
        if (end == WalkEnd::cancelled)
            return std::unexpected(AnalyzeWalkError::cancelled());
        if (!visitor.walked()) // the top folder went away between its checks and the walk's
            return std::unexpected(AnalyzeWalkError::refused("Pending folder changed at traversal entry."));
    }

    // The parent path is resolved again because the held parent stays valid even after being
    // moved. The fresh parent must be the same object, and both the held folder and its name must
    // still give the first record. The bytes are already added, so a difference is recorded as an
    // issue.
    auto again = AnalyzeFS::openPhysical(parentUrl);
    const auto againStat = again ? sys::fstat(again->get()) : SysResult<RawStat>(sysFailure("open", EIO));
    const bool stillThere = againStat && againStat->sameObject(*parentStat)
        && recordOf(sys::fstat(directory->get())) == record && recordOf(sys::statAt(again->get(), name)) == record;
    if (!stillThere)
        addIssue(url.path, AnalyzeIssueKind::changed, "Folder changed during measurement; result is a lower bound.");
    return {};
}

// Counts one item as an entry and adds bytes only for a regular file, so folders, links and other
// types use up the entry budget without changing the sums.
AnalyzeWalk::Result<void> AnalyzeWalk::account(
    const RawStat &stat, const std::string &path, AnalyzeByteAccounting &accounting)
{
    // Tested before m_visited grows, so a refused item is not counted. The depth is 0 because
    // measure and measureName have already tested the real one.
    if (auto checked = check(path, 0, true); !checked)
        return checked;
    ++m_visited;
    auto record = AnalyzeFS::record(stat, "");
    if (!record)
        return std::unexpected(AnalyzeWalkError::from(record.error()));
    if (stat.isRegular()) {
        if (auto added = accounting.addFile(
                {record->device, record->inode}, record->linkCount, record->allocatedBytes, record->logicalBytes);
            !added)
            return added;
        // Asking mayKeep first means the entry is built only for a file that may enter the list.
        if (m_largestLimit >= 1 && m_largestHeap.mayKeep(record->logicalBytes, path)) {
            AnalyzeEntry entry;
            entry.id = path;
            entry.url = FileUrl::file(path);
            entry.name = entry.url.lastComponent();
            entry.modifiedAt = dateFromSecondsSince1970(record->modificationSeconds);
            entry.measurement = {record->logicalBytes, record->allocatedBytes, record->logicalBytes,
                AnalyzeSizeBasis::logical, AnalyzeSizeStatus::sized, false};
            // Must stay after the reads above, since the record is moved away here.
            entry.fingerprint = std::move(*record);
            m_largestHeap.insert(entry);
        }
    }
    publish(path, false);
    return {};
}

// The conditions exclude work that a summary would bypass: the largest-files list needs each file,
// the batch hook replaces the read, and a grant has to be matched at its own name.
bool AnalyzeWalk::summarizes() const
{
    // Only for walks whose names all take the same plain path and whose clock is real: an
    // injected clock keeps every reading the names would make.
    return m_largestLimit == 0 && !m_hooks.bulkBatchRead && m_reviewedGrantsByPath.empty()
        && m_configuration.hasProductionClock();
}

// Hands tickets held by the measured parent to the pending folders of the same name. A folder
// without a match keeps the ticket it had, and without one takesPending has it walked.
void AnalyzeWalk::measureSubtrees(const DirectoryContext &directory, std::vector<PendingDirectory> &pending)
{
    if (!directory.measured || pending.empty())
        return;
    // The keys are views, not copies, so the children must stay unchanged while this map is in
    // use.
    std::unordered_map<std::string_view, const AnalyzeSubtreeMeasure::Ticket *> known;
    for (const AnalyzeSubtreeMeasure::Ticket &child : directory.measured->children)
        known.emplace(AnalyzeSubtreeMeasure::nameOf(child), &child);
    for (PendingDirectory &folder : pending) {
        if (const auto found = known.find(folder.url.lastComponent()); found != known.end())
            folder.subtree = *found->second;
    }
}

// True means the whole subtree was added; false means nothing was added and the folder must be
// walked.
AnalyzeWalk::Result<bool> AnalyzeWalk::applySubtree(const AnalyzeSubtree &subtree, const FileRecord &expected,
    AnalyzeByteAccounting &accounting, const std::string &path)
{
    // A subtree taken from a different record may describe another state of the folder, so its
    // sums are not used.
    if (!subtree.complete || subtree.record != expected)
        return false;
    if (m_stop.stop_requested())
        return std::unexpected(AnalyzeWalkError::cancelled());
    if (!applyTotals(accounting, subtree.entries, subtree.allocated, subtree.logical, subtree.linkedFiles))
        return false;
    publish(path, false);
    return true;
}

// With 1000 entries allowed, 990 visited and 500 direct children allowed, the result is 10. Once
// the entry budget is spent it still asks for 1 name, unless the direct-children limit is lower.
std::int64_t AnalyzeWalk::listingMaximum() const
{
    const AnalyzeScanLimits &limits = m_configuration.limits();
    return std::min(std::max<std::int64_t>(1, limits.maximumEntries - m_visited), limits.maximumDirectChildren);
}

// Handles a listing that has already been read. Subfolders are only collected in pending, not
// entered here.
AnalyzeWalk::Result<void> AnalyzeWalk::walkNames(const DirectoryContext &directory, AnalyzeDirectoryRead &read,
    std::int64_t maximum, bool truncated, std::vector<PendingDirectory> &pending)
{
    const std::string &path = directory.url.path;
    const AnalyzeScanLimits &limits = m_configuration.limits();
    const auto kept = static_cast<std::int64_t>(read.stats.size());
    // The listing's cooperation points: one budget test every 256 names.
    for (std::int64_t point = 0; point < kept / 256; ++point) {
        // For 600 names this runs twice, for 255 not at all.
        if (auto checked = check(path, directory.depth, false); !checked)
            return checked;
    }
    if (m_stop.stop_requested())
        return std::unexpected(AnalyzeWalkError::cancelled());
    if (truncated) {
        m_limitReached = true;
        // The reason follows the comparison in listingMaximum: with 500 direct children allowed
        // and 800 entries left, the children limit is named. On a tie the entry budget is named.
        addBudgetIssue(path,
            "Directory enumeration exceeds the " + std::to_string(maximum) + "-entry list limit; result is partial.",
            limits.maximumDirectChildren < std::max<std::int64_t>(1, limits.maximumEntries - m_visited)
                ? AnalyzeBudgetReason::directChildren
                : AnalyzeBudgetReason::entries);
    }
    // False means that nothing was added, so the names can be measured afterwards without counting
    // twice. A truncated listing goes straight to the names.
    const auto summarized = truncated ? Result<bool>(false) : applySummary(directory, read, read.order, pending);
    if (!summarized)
        return std::unexpected(summarized.error());
    if (!*summarized) {
        if (auto measured = measureNames(directory, read, read.order, truncated, pending); !measured)
            return measured;
    }
    // Comes after both branches, because either one may have filled pending.
    measureSubtrees(directory, pending);
    // With nothing to descend into, the final check is the same test a moment later.
    if (!pending.empty())
        return verifyAttachment(directory, sys::statAt(directory.parentFd, directory.name));
    return {};
}

// Offers the names to bulk as one batch first, and takes them one at a time only if bulk reports
// false.
AnalyzeWalk::Result<void> AnalyzeWalk::measureNames(const DirectoryContext &directory, AnalyzeDirectoryRead &read,
    const std::vector<std::uint32_t> &order, bool truncated, std::vector<PendingDirectory> &pending)
{
    std::vector<std::string> names;
    std::vector<const std::optional<SysResult<RawStat>> *> stats;
    names.reserve(order.size());
    stats.reserve(order.size());
    for (const std::uint32_t index : order) {
        // The names are moved out of read, so applySummary, which needs them, has to run before
        // this method. The stats are only pointed at, so read must stay unchanged until the loop
        // below is done.
        names.push_back(std::move(read.names[index]));
        stats.push_back(&read.stats[index]);
    }
    auto measuredInBulk = bulk(directory, names, stats, truncated, directory.childDevice, pending);
    if (!measuredInBulk)
        return std::unexpected(measuredInBulk.error());
    if (*measuredInBulk)
        return {};
    for (std::size_t i = 0; i < names.size(); ++i) {
        auto measured = measureName(directory, names[i], pending, stats[i]);
        // Cancellation or a budget stop, depth included, ends the listing. Another failure costs
        // one name and becomes an issue on it.
        if (!measured && (measured.error().isCancelled() || measured.error().isBudget()))
            return measured;
        if (!measured)
            addIssue(
                directory.url.appending(names[i]).path, AnalyzeIssueKind::unreadable, measured.error().description);
    }
    return {};
}

AnalyzeWalk::Result<bool> AnalyzeWalk::applySummary(const DirectoryContext &directory, AnalyzeDirectoryRead &read,
    const std::vector<std::uint32_t> &order, std::vector<PendingDirectory> &pending)
{
    // The order must cover all stats that were read; otherwise the summary's sums would describe a
    // different set of names.
    if (!read.summary || order.empty() || order.size() != read.stats.size())
        return false;
    if (m_stop.stop_requested())
        return std::unexpected(AnalyzeWalkError::cancelled());
    const AnalyzeDirectorySummary &summary = *read.summary;
    if (!applyTotals(directory.accounting, static_cast<std::int64_t>(order.size()), summary.allocated, summary.logical,
            summary.linkedFiles))
        return false;
    // The double dereference relies on each listed index having a stat that is present and
    // successful.
    for (std::size_t i = 0; i < summary.directories.size(); ++i) {
        const std::uint32_t index = summary.directories[i];
        pending.push_back(
            {directory.url.appending(read.names[index]), FileRecord::fromStat(**read.stats[index], ""), nullptr});
    }
    // Reports progress once for the whole directory, under its last name. The order is known to be
    // non-empty from the first check.
    publish(directory.url, read.names[order.back()], false);
    return true;
}

// Adds a block of entries as a whole or not at all. On false, accounting and m_visited are as
// before, and the caller takes the items singly so that a limit is met at the exact item.
bool AnalyzeWalk::applyTotals(AnalyzeByteAccounting &accounting, std::int64_t count, std::int64_t allocatedBytes,
    std::int64_t logicalBytes, const std::vector<AnalyzeDirectorySummary::LinkedFile> &linkedFiles)
{
    // With a maximum of 1000 and 990 visited, a block of 10 still fits and 11 is refused. The
    // entries of the current slice are limited in the same way.
    const AnalyzeScanLimits &limits = m_configuration.limits();
    // The last name's entry test would see count - 1 entries more than now; the depth test
    // is the one the directory passed on entry.
    if (m_visited + count > limits.maximumEntries || m_visited - m_sliceVisited + count > m_sliceEntries)
        return false;
    // Adding into locals first means an overflow can be refused with the real sums unchanged.
    std::int64_t allocated = 0;
    std::int64_t logical = 0;
    if (__builtin_add_overflow(accounting.allocated, allocatedBytes, &allocated)
        || __builtin_add_overflow(accounting.logical, logicalBytes, &logical))
        return false;
    // Holds only identities inserted by this call, so undoing it leaves those from earlier folders
    // in place.
    std::vector<AnalyzeByteAccounting::Identity> remembered;
    const auto forget = [&] {
        for (const AnalyzeByteAccounting::Identity &identity : remembered)
            accounting.seen.erase(identity);
        return false;
    };
    for (const AnalyzeDirectorySummary::LinkedFile &file : linkedFiles) {
        // A file already seen adds nothing: two links to one 4096-byte file add 4096 once. The
        // block totals passed in must not include these files, since their bytes are added here.
        if (!accounting.seen.insert({file.device, file.inode}).second)
            continue;
        remembered.push_back({file.device, file.inode});
        if (__builtin_add_overflow(allocated, file.allocated, &allocated)
            || __builtin_add_overflow(logical, file.logical, &logical))
            return forget();
    }
    // Taken one by one, the names would have read the clock all along: a deadline that passed
    // meanwhile falls inside the directory, which only the names one by one place exactly.
    const double now = m_configuration.clock();
    // Reaching the limit exactly counts as passing it: started at 100 with 30 allowed, 130 is
    // refused and 129 is not. Linked files are already inserted by now, so a refusal has to go
    // through forget.
    if (now - m_started >= limits.maximumDuration || now - m_sliceStarted >= m_sliceDuration)
        return forget();

    // No refusal is possible after this point, so the sums and the entry count change together.
    accounting.allocated = allocated;
    accounting.logical = logical;
    m_visited += count;
    return true;
}

// Counts one name and puts a subfolder into pending for later. A null listedStat means the name
// must be looked up now, while a present but empty one marks it as excluded.
AnalyzeWalk::Result<void> AnalyzeWalk::measureName(const DirectoryContext &directory, const std::string &name,
    std::vector<PendingDirectory> &pending, const std::optional<SysResult<RawStat>> *listedStat)
{
    FileUrl child = directory.url.appending(name);
    // The reader looked up exactly the names that are not excluded.
    const bool excluded = listedStat ? !listedStat->has_value() : m_configuration.excludedBeforeLookup(child);
    if (excluded) {
        addIssue(child.path, AnalyzeIssueKind::protected_,
            "Skipped protected or out-of-scope folder before metadata lookup.");
        // The child sits one level below the directory, so depths for granted folders under it are
        // counted from there.
        return includeGrantedDescendants(child, directory.depth + 1, directory.accounting);
    }
    if (auto checked = check(child.path, directory.depth, true); !checked)
        return checked;
    const auto stat = listedStat && listedStat->has_value() ? **listedStat : sys::statAt(directory.fd, name);
    if (!stat)
        return std::unexpected(filesystemError(child.path, stat.error().code));
    // If the child is itself a reviewed grant, it has to be pinned and match before any of it is
    // counted.
    if (const auto grant = m_reviewedGrantsByPath.find(child.path); grant != m_reviewedGrantsByPath.end()) {
        if (auto pinned = reviewedAccess(child); !pinned)
            return std::unexpected(pinned.error());
        if (!matchesGrant(*stat, grant->second.second))
            return std::unexpected(
                AnalyzeWalkError::refused("The selected folder does not match its reviewed read consent."));
    }
    // Comes before account, so a mount point uses no entry and adds no bytes. Returning success
    // lets the remaining names continue.
    if (!sameDevice(*stat, directory.childDevice)) {
        addIssue(child.path, AnalyzeIssueKind::nestedVolume, "Nested filesystem was not traversed.");
        return {};
    }
    if (auto counted = account(*stat, child.path, directory.accounting); !counted)
        return counted;
    if (stat->isDirectory()) {
        auto record = AnalyzeFS::record(*stat, "");
        if (!record)
            return std::unexpected(AnalyzeWalkError::from(record.error()));
        pending.push_back({std::move(child), std::move(*record), nullptr});
    }
    return {};
}

// Queues a directory's last attachment check in a batch. False means no slot was available and
// nothing was queued, so the check is still left to the caller.
bool AnalyzeWalk::deferFinalCheck(const DirectoryContext &directory)
{
    // The last batch is open as long as attached is empty. A new one gets its slot before anything
    // is stored in it.
    if (m_deferredChecks.empty() || m_deferredChecks.back().attached) {
        auto slot = m_readAhead->reserve(finalCheckBatch);
        if (!slot)
            return false;
        m_deferredChecks.push_back({{}, {}, std::move(slot), nullptr});
    }
    DeferredChecks &checks = m_deferredChecks.back();
    checks.paths.push_back(directory.url.path);
    checks.inputs.push_back({directory.shared, directory.parentShared, directory.name, directory.expected});
    // A full batch is posted at once; a smaller one waits for another call to postDeferredChecks.
    if (checks.inputs.size() == finalCheckBatch)
        postDeferredChecks();
    return true;
}

// Does nothing without an open batch, so a repeated call posts nothing twice.
void AnalyzeWalk::postDeferredChecks()
{
    if (m_deferredChecks.empty() || m_deferredChecks.back().attached)
        return;
    DeferredChecks &checks = m_deferredChecks.back();
    // The inputs move into the job and keep their folders and parents open until it has run; the
    // slot goes with them. The paths stay behind in the same order, so result i belongs to
    // paths[i].
    checks.attached = m_readAhead->post<std::vector<bool>>(
        [inputs = std::make_shared<std::vector<FinalCheckInput>>(std::move(checks.inputs)),
            slot = std::shared_ptr<AnalyzeReadAhead::Slot>(std::move(checks.slot))] {
            std::vector<bool> attached;
            for (const FinalCheckInput &input : *inputs) {
                attached.push_back(attachmentHolds(sys::statAt(input.parent->get(), input.name), input.expected));
            }
            return attached;
        },
        AnalyzeReadAhead::urgent - 1);
}

// The immediate form of the check that postDeferredChecks runs in batches. A failed stat in named
// counts as a mismatch too.
AnalyzeWalk::Result<void> AnalyzeWalk::verifyAttachment(
    const DirectoryContext &directory, const SysResult<RawStat> &named) const
{
    if (!attachmentHolds(named, directory.expected))
        return std::unexpected(AnalyzeWalkError::refused("Folder ancestry changed during measurement."));
    return {};
}

// True tells the caller to walk the folder, false that its subtree is already in the sums. Once
// the budget test passes, measured is set in both cases, to null if there is no ticket.
AnalyzeWalk::Result<bool> AnalyzeWalk::takesPending(
    const DirectoryContext &directory, const PendingDirectory &pending, const AnalyzeSubtree *&measured)
{
    // The pending folder is a child, so in a directory at depth 3 it is tested as depth 4.
    if (auto checked = check(pending.url.path, directory.depth + 1, false); !checked)
        return std::unexpected(checked.error());
    measured = pending.subtree ? &AnalyzeSubtreeMeasure::take(pending.subtree) : nullptr;
    if (!measured)
        return true;
    // Compares against the record taken when the folder was listed; if the subtree was measured in
    // another state, it is declined and the folder is walked.
    const auto applied = applySubtree(*measured, pending.expected, directory.accounting, pending.url.path);
    if (!applied)
        return std::unexpected(applied.error());
    return !*applied;
}

} // namespace quarnvel
