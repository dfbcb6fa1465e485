/*
 * Scans one location: finds its top folders, measures them one after another, and gathers entries,
 * issues and coverage into a result. Subtree workers or read-ahead threads may work in advance,
 * but the walk takes the children in order and keeps the running totals. check is the gate for
 * cancellation and budgets, and records a budget issue itself before it returns the error. Issues
 * go through helpers that first settle pending ancestry checks. scan does not reset the visited
 * count, the totals or the issues, so one walk serves one scan.
 */
#include "analyze/engine/AnalyzeWalk.h"

#include "analyze/engine/AnalyzeFS.h"
#include "analyze/engine/AnalyzeVolumeAccounting.h"
#include "platform/Sys.h"
#include "platform/fs/TreeWalk.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <dirent.h>
#include <fcntl.h>
#include <limits>

namespace quarnvel {

namespace {

// Seconds on the configuration's clock between reports that are not forced.
constexpr double progressInterval = 0.1;

// The shortest decimal text of the value, always with a fractional part: 60 is "60.0".
std::string durationText(double seconds)
{
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, seconds);
    std::string text(buffer, written.ptr);
    // Looking for "e" as well leaves exponent forms such as 1e+20 alone, and the finite test keeps
    // the suffix off inf and nan.
    if (std::isfinite(seconds) && text.find_first_of(".e") == std::string::npos)
        text += ".0";
    return text;
}

// The folders directly in the system root, without following links (/bin is often one to usr/bin).
std::vector<std::string> topLevelFolders(const FileUrl &root)
{
    constexpr std::size_t listingLimit = 4096;
    std::vector<std::string> folders;
    const auto fd = AnalyzeFS::openPhysical(root);
    // Failing to open or list the root yields an empty list, not an error, so a whole-disk scan
    // goes on with what the configuration makes of it.
    if (!fd)
        return folders;
    const auto entries = sys::listDirectory(fd->get(), listingLimit);
    if (!entries)
        return folders;
    for (const sys::DirectoryEntry &entry : *entries) {
        if (entry.type == DT_DIR) {
            // Some file systems leave the type out of the listing, so a lookup decides; a name
            // whose lookup fails is left out.
            folders.push_back(entry.name);
        } else if (entry.type == DT_UNKNOWN) {
            if (const auto stat = sys::statAt(fd->get(), entry.name); stat && stat->isDirectory())
                folders.push_back(entry.name);
        }
    }
    return folders;
}

} // namespace

// Splits what remains evenly over the roots not yet finished, so whatever an early root leaves
// unused passes to the later ones. With a limit of 1,000,000 entries, 100,000 visited and 9 roots
// left, each gets 100,000. rootsLeft divides both figures and must be at least 1. The entry share
// never drops below 1; check still holds the overall limit.
AnalyzeRootShare AnalyzeRootShare::of(
    const AnalyzeScanLimits &limits, std::int64_t visited, double elapsed, std::int64_t rootsLeft)
{
    const std::int64_t entries
        = std::max<std::int64_t>(1, std::max<std::int64_t>(0, limits.maximumEntries - visited) / rootsLeft);
    // A clock that ran backwards counts as no time spent. An overspent or NaN remainder becomes 0,
    // a share that the duration test in check meets as soon as the root starts.
    double left = elapsed < 0 ? limits.maximumDuration : limits.maximumDuration - elapsed;
    if (std::isnan(left) || left < 0)
        left = 0;
    return {entries, left / static_cast<double>(rootsLeft)};
}

// The slice starts out as the whole budget, so until a whole-disk scan narrows it the share tests
// agree with the overall ones. The last publication at minus infinity makes the first report due
// at once.
AnalyzeWalk::AnalyzeWalk(AnalyzeScanConfiguration configuration, AnalyzeProgressSink progress, int largestLimit,
    const std::vector<AnalyzeEntry> &initialLargest, AnalyzeWalkHooks hooks, std::stop_token stop)
    : m_configuration(std::move(configuration))
    , m_progress(std::move(progress))
    , m_generation(Uuid::random())
    , m_started(0)
    , m_largestLimit(largestLimit)
    , m_largestHeap(std::clamp(largestLimit, 0, AnalyzeLargestFileHeap::maximumLimit))
    , m_lastPublished(-std::numeric_limits<double>::infinity())
    , m_sliceStarted(0)
    , m_sliceEntries(m_configuration.limits().maximumEntries)
    , m_sliceDuration(m_configuration.limits().maximumDuration)
    , m_hooks(std::move(hooks))
    , m_stop(std::move(stop))
{
    // Grants are looked up by path here, so several grants may fall on one key: equal identities
    // merge, different ones leave the identity {-1, 0}.
    for (const auto &[url, identity] : m_configuration.reviewedReadGrants()) {
        const auto [existing, inserted] = m_reviewedGrantsByPath.try_emplace(url.path, url, identity);
        if (inserted)
            continue;
        // One path reviewed with two identities can never be pinned.
        const AnalyzeReadGrantIdentity kept
            = existing->second.second == identity ? identity : AnalyzeReadGrantIdentity {-1, 0};
        existing->second = {url, kept};
    }
    for (const AnalyzeEntry &entry : initialLargest)
        m_largestHeap.insert(entry);
    // The clock is read last, so the set-up above does not use up scan time.
    m_started = m_configuration.clock();
    m_sliceStarted = m_started;
}

std::string AnalyzeWalk::entryName(const FileUrl &url) const
{
    if (url.path == m_configuration.home().path && !m_configuration.usersContainer())
        return m_configuration.homeTitle();
    return url.lastComponent();
}

void AnalyzeWalk::addIssue(const std::string &path, AnalyzeIssueKind kind, std::string message)
{
    // Pending ancestry checks belong to folders taken before this point, so their issues go in
    // first and the list keeps the walk's order.
    settleDeferredChecks();
    m_issues.push_back({path, kind, std::move(message), std::nullopt});
}

// With shared set, only the current root's slice was used up: the issue then carries the slice as
// its limit and names the root. Otherwise it carries the overall limit and an empty root.
void AnalyzeWalk::addBudgetIssue(const std::string &path, std::string message, AnalyzeBudgetReason reason, bool shared)
{
    const AnalyzeScanLimits &limits = m_configuration.limits();
    double limit = 0;
    switch (reason) {
    case AnalyzeBudgetReason::entries:
        limit = static_cast<double>(shared ? m_sliceEntries : limits.maximumEntries);
        break;
    case AnalyzeBudgetReason::depth:
        limit = static_cast<double>(limits.maximumDepth);
        break;
    case AnalyzeBudgetReason::duration:
        limit = shared ? m_sliceDuration : limits.maximumDuration;
        break;
    case AnalyzeBudgetReason::directChildren:
        limit = static_cast<double>(limits.maximumDirectChildren);
        break;
    }
    settleDeferredChecks();
    m_issues.push_back(
        {path, AnalyzeIssueKind::budget, std::move(message), reason, limit, shared ? m_sliceRoot : std::string()});
}

// Both issue helpers call this first, so it appends to m_issues directly; going through addIssue
// would enter the loop again while the batches are being read. Each batch answers by position:
// attached[i] speaks for paths[i]. Clearing at the end keeps a later call from reporting the same
// folder twice.
void AnalyzeWalk::settleDeferredChecks()
{
    postDeferredChecks();
    for (DeferredChecks &checks : m_deferredChecks) {
        const std::vector<bool> attached = checks.attached->take();
        for (std::size_t i = 0; i < attached.size(); ++i) {
            if (!attached[i])
                m_issues.push_back({checks.paths[i], AnalyzeIssueKind::changed,
                    "Folder ancestry changed during measurement.", std::nullopt});
        }
    }
    m_deferredChecks.clear();
}

// The bare size of m_issues would miss ancestry failures that are still pending.
std::size_t AnalyzeWalk::issueCount()
{
    settleDeferredChecks();
    return m_issues.size();
}

std::string AnalyzeWalk::budgetMessage(AnalyzeBudgetReason reason) const
{
    const AnalyzeScanLimits &limits = m_configuration.limits();
    std::string text;
    switch (reason) {
    case AnalyzeBudgetReason::entries:
        text = "Entry limit reached (overall " + std::to_string(limits.maximumEntries) + ", current root share "
            + std::to_string(m_sliceEntries) + ").";
        break;
    case AnalyzeBudgetReason::depth:
        text = "Directory depth limit " + std::to_string(limits.maximumDepth) + " reached.";
        break;
    case AnalyzeBudgetReason::duration:
        text = "Scan duration limit reached (overall " + durationText(limits.maximumDuration) + " seconds).";
        break;
    case AnalyzeBudgetReason::directChildren:
        // Not a stop of the budget test: the listing's own sentence.
        return "Current folder entry list exceeds the " + std::to_string(limits.maximumDirectChildren)
            + "-entry limit.";
    }
    return text + " Result is a partial lower bound.";
}

// Tests cancellation first, then entries, depth and duration; the first limit met is the one
// reported. It does not count the entry itself. An entry is refused once the count has reached the
// limit, so a limit of 5 refuses the sixth, while depth is refused only beyond its limit: 128
// passes where 128 is the maximum.
AnalyzeWalk::Result<void> AnalyzeWalk::check(const std::string &path, std::int64_t depth, bool countsEntry)
{
    if (m_stop.stop_requested())
        return std::unexpected(AnalyzeWalkError::cancelled());
    const double now = m_configuration.clock();
    const AnalyzeScanLimits &limits = m_configuration.limits();
    std::optional<AnalyzeBudgetReason> reason;
    bool shared = false; // only a whole-disk scan's share of the limit was met
    if (countsEntry && (m_visited >= limits.maximumEntries || m_visited - m_sliceVisited >= m_sliceEntries)) {
        reason = AnalyzeBudgetReason::entries;
        // With an overall limit of 1,000 and a slice of 100, a root that began at 300 stops at 400
        // with shared set; at 1,000 the overall limit is the cause.
        shared = m_visited < limits.maximumEntries;
    } else if (depth > limits.maximumDepth) {
        reason = AnalyzeBudgetReason::depth;
    } else if (now - m_started >= limits.maximumDuration || now - m_sliceStarted >= m_sliceDuration) {
        reason = AnalyzeBudgetReason::duration;
        shared = now - m_started < limits.maximumDuration;
    }
    if (!reason)
        return {};
    m_limitReached = true;
    // Repeated checks of one path add a single issue per reason, yet each of them still returns
    // the error, so the caller stops either way.
    if (m_budgetIssues.emplace(path, *reason).second)
        addBudgetIssue(path, budgetMessage(*reason), *reason, shared);
    return std::unexpected(AnalyzeWalkError::budget(*reason));
}

void AnalyzeWalk::publish(const std::string &path, bool force)
{
    if (progressDue(force))
        report(path);
}

// Folder and name come separately so that the joined path is built only when a report is due.
void AnalyzeWalk::publish(const FileUrl &folder, const std::string &name, bool force)
{
    if (progressDue(force))
        report(folder.appending(name).path);
}

bool AnalyzeWalk::progressDue(bool force)
{
    const double now = m_configuration.clock();
    // The negated comparison treats a NaN difference as not yet due, which a plain less-than would
    // not.
    if (!force && !(now - m_lastPublished >= progressInterval))
        return false;
    // The interval restarts on a forced report too, and even when there is no sink to receive it.
    m_lastPublished = now;
    return m_progress != nullptr;
}

// Calls the sink without testing it, so callers must ask progressDue first, which is false when
// there is none.
void AnalyzeWalk::report(const std::string &path)
{
    AnalyzeScanProgress progress;
    progress.generation = m_generation;
    progress.path = path;
    progress.visitedEntries = m_visited;
    progress.measuredBytes = m_measured;
    progress.finishedDirectChildren = m_finished;
    progress.directChildCount = m_directCount;
    progress.partialEntries = m_topEntries;
    // Finished entries are appended in the order of the children, so their count marks where the
    // pending ones begin: 3 entries of 8 children leave the last 5. The minimum keeps the start
    // within the list.
    progress.pendingChildren = std::vector<FileUrl>(
        m_topChildren.begin() + static_cast<std::ptrdiff_t>(std::min(m_topEntries.size(), m_topChildren.size())),
        m_topChildren.end());
    if (m_largestLimit >= 1)
        progress.largestSoFar = AnalyzeFS::sorted(m_largestHeap.heap());
    m_progress(progress);
}

// Compares the folder's own record, not its names. Without a descriptor or record there is nothing
// to compare and the listing counts as unchanged; a failed fstat counts as changed.
bool AnalyzeWalk::listingStillMatches(int fd, const std::optional<FileRecord> &record) const
{
    if (fd < 0 || !record)
        return true;
    const auto stat = sys::fstat(fd);
    if (!stat)
        return false;
    const auto current = AnalyzeFS::record(*stat, "");
    return current && *current == *record;
}

void AnalyzeWalk::reportListingChange(const FileUrl &url)
{
    // The test runs before every child, so remembering the path keeps a folder under constant
    // change to one issue.
    if (m_changedListings.insert(url.path).second)
        addIssue(url.path, AnalyzeIssueKind::changed,
            "The listed folder changed during measurement; result is a partial lower bound.");
}

// Leaves the open descriptor and the record in the caller's variables for the later comparisons.
// The record is taken before the names are read, so a change during the listing itself also shows
// up as a mismatch.
AnalyzeWalk::Result<std::vector<FileUrl>> AnalyzeWalk::listLocation(
    const FileUrl &url, UniqueFd &rootFd, std::optional<FileRecord> &rootRecord)
{
    if (auto checked = check(url.path, 0, true); !checked)
        return std::unexpected(checked.error());
    auto opened = openReadDirectory(url);
    if (!opened)
        return std::unexpected(opened.error());
    rootFd = std::move(*opened);
    const auto stat = sys::fstat(rootFd.get());
    if (!stat)
        return std::unexpected(AnalyzeWalkError::from(AnalyzeError::filesystem(url.path, stat.error().code)));
    auto record = AnalyzeFS::record(*stat, "");
    if (!record)
        return std::unexpected(AnalyzeWalkError::from(record.error()));
    rootRecord = std::move(*record);
    // The callback lets the time budget or a cancellation end a long listing; passing false keeps
    // the names from being tested against the entry limit.
    const auto listing = AnalyzeFS::names(
        rootFd.get(), m_configuration.limits().maximumDirectChildren, [&] { return check(url.path, 0, false); },
        m_stop);
    if (!listing)
        return std::unexpected(listing.error());
    // A truncated listing is not an error: the names read so far are still measured, and the issue
    // marks the result as partial.
    if (listing->truncated) {
        m_limitReached = true;
        addBudgetIssue(
            url.path, budgetMessage(AnalyzeBudgetReason::directChildren), AnalyzeBudgetReason::directChildren);
    }
    std::vector<FileUrl> children;
    bool droppedOutside = false;
    for (const std::string &name : listing->names) {
        FileUrl child = url.appending(name);
        // Bookkeeping names on an external volume are passed over silently, before the containment
        // test, so they never raise the issue below.
        if (m_configuration.isOnExternalVolume(child.path) && AnalyzeScanConfiguration::isVolumeBookkeepingName(name))
            continue;
        if (!m_configuration.containsPath(child.path)) {
            droppedOutside = true;
            continue;
        }
        children.push_back(std::move(child));
    }
    if (droppedOutside)
        addIssue(url.path, AnalyzeIssueKind::protected_,
            "Home browsing covers the current account and Shared; other entries were not opened.");
    return children;
}

// Queues the direct children for measuring before the walk reaches them. Children that are
// excluded or fail validation get no ticket and are left to the walk.
void AnalyzeWalk::measureTopSubtrees(const FileUrl &url, const std::vector<FileUrl> &children)
{
    if (!m_subtrees)
        return;
    std::vector<std::string> names;
    std::vector<const FileUrl *> asked;
    for (const FileUrl &child : children) {
        if (m_configuration.excludedBeforeLookup(child) || !AnalyzeFS::validate(child, m_configuration))
            continue;
        // asked and names grow together, so ticket i belongs to asked[i]. The pointers refer to
        // the caller's list, which must stay unchanged until the tickets are stored.
        asked.push_back(&child);
        names.push_back(child.lastComponent());
    }
    // Depth 0 is the location itself; its children are measured at depth 1, as in scan.
    std::vector<AnalyzeSubtreeMeasure::Ticket> tickets = m_subtrees->measureChildren(url.path, 0, names);
    for (std::size_t i = 0; i < tickets.size(); ++i)
        m_topSubtrees.emplace(asked[i]->path, std::move(tickets[i]));
}

std::expected<AnalyzeScanResult, AnalyzeError> AnalyzeWalk::scan(const AnalyzeLocation &location)
{
    if (m_stop.stop_requested())
        return std::unexpected(AnalyzeError::cancelled());
    // The sequential walk holds about one descriptor per level, and a few more at its top.
    constexpr std::int64_t walkTop = 32;
    // A depth limit of 128 reserves 160 descriptors. The clamp keeps a negative or huge limit from
    // upsetting the sum.
    const auto levels = static_cast<std::size_t>(
        std::clamp<std::int64_t>(m_configuration.limits().maximumDepth, 0, std::numeric_limits<std::int32_t>::max()));
    // Where whole folders may be applied at once, every processor measures subtrees while the
    // walk only joins them; it waits meanwhile.
    m_subtrees.reset();
    const unsigned measurers = summarizes() ? m_hooks.readAheadWorkers.value_or(AnalyzeReadAhead::processors()) : 0;
    const std::size_t reserve = levels + walkTop;
    const std::size_t available = AnalyzeReadAhead::freeDescriptors(reserve);
    const unsigned workers = m_hooks.readAheadWorkers.value_or(AnalyzeReadAhead::productionWorkers());
    // Without workers measuring subtrees, threads read folders ahead of the walk, each holding
    // its folder open until the walk comes to it: half of the free descriptors, at most
    // maximumAhead, when a few dozen are free.
    constexpr std::size_t aheadDescriptors = 64;
    const unsigned aheadThreads
        = measurers == 0 && m_reviewedGrantsByPath.empty() && available >= aheadDescriptors ? workers : 0;
    // With 300 descriptors free, at most 150 folders are held open ahead, fewer if maximumAhead is
    // lower.
    const std::size_t readsAhead = aheadThreads > 0 ? std::min(available / 2, AnalyzeReadAhead::maximumAhead) : 0;
    m_readAheadThreads
        = aheadThreads > 0 ? TreeWalk::readAheadThreads(aheadThreads, static_cast<int>(readsAhead)) : nullptr;
    // Half of the free descriptors stay out of the read-ahead's reach, for the measure's walk.
    const std::size_t measuring = measurers > 0 ? available / 2 : 0;
    // Only one of the two additions can be nonzero, since the reading threads start only when no
    // subtree workers do.
    m_readAhead = std::make_unique<AnalyzeReadAhead>(m_configuration, workers, reserve + measuring + readsAhead);
    if (measurers > 0)
        m_subtrees = std::make_unique<AnalyzeSubtreeMeasure>(m_configuration, measurers, m_stop);
    m_foldersMeasured = 0;
    m_topSubtrees.clear();
    UniqueFd rootFd;
    std::optional<FileRecord> rootRecord;
    std::optional<FileUrl> volumeUrl;
    std::vector<FileUrl> children;
    const bool wholeDisk = location.isWholeDisk();

    if (!wholeDisk) {
        const FileUrl &url = location.url();
        if (auto valid = AnalyzeFS::validate(url, m_configuration); !valid)
            return std::unexpected(valid.error());
        if (m_configuration.excludedBeforeLookup(url)) {
            // A protected location is not opened, but folders below it that were granted
            // separately are still measured. rootFd stays empty, which turns off the listing
            // comparisons.
            addIssue(url.path, AnalyzeIssueKind::protected_,
                "Explicit disk access is required; this folder was not opened.");
            children = grantedDescendantRoots(url);
        } else {
            auto listed = listLocation(url, rootFd, rootRecord);
            if (listed) {
                children = std::move(*listed);
            } else if (listed.error().isCancelled()) {
                return std::unexpected(AnalyzeError::cancelled());
            } else if (!listed.error().isBudget()) {
                // Budget errors are left out because check has recorded its issue already. With
                // either kind of failure the scan still returns a result, only without children.
                addIssue(url.path, AnalyzeIssueKind::unreadable, listed.error().description);
            }
        }
    } else {
        volumeUrl = m_configuration.systemRoot();
        children = m_configuration.wholeDiskChildren(topLevelFolders(*volumeUrl));
    }

    // rootFd is open only when the location itself was opened, so whole-disk roots and granted
    // descendants get no tickets here.
    if (rootFd)
        measureTopSubtrees(location.url(), children);
    const auto count = static_cast<std::int64_t>(children.size());
    m_directCount = count;
    m_topChildren = children;
    m_topEntries.clear();
    const AnalyzeScanLimits &limits = m_configuration.limits();
    for (std::int64_t i = 0; i < count; ++i) {
        const FileUrl &child = children[static_cast<std::size_t>(i)];
        if (m_stop.stop_requested())
            return std::unexpected(AnalyzeError::cancelled());
        if (wholeDisk) {
            const double now = m_configuration.clock();
            // Shares are worked out afresh for each root from what is really left; count - i
            // includes the current root and so is never 0. The visited count and time noted here
            // are the baseline from which check measures this root alone.
            const AnalyzeRootShare share = AnalyzeRootShare::of(limits, m_visited, now - m_started, count - i);
            m_sliceStarted = now;
            m_sliceVisited = m_visited;
            m_sliceEntries = share.entries;
            m_sliceDuration = share.duration;
            m_sliceRoot = child.path;
        }
        // A folder another program writes to changes all the time: what it lists now is not
        // measured, but every child listed still is, as it is now (one that went away says why).
        if (!wholeDisk && !listingStillMatches(rootFd.get(), rootRecord))
            reportListingChange(location.url());
        auto measured = measure(child, rootFd.get(), nullptr, 1, std::nullopt);
        // An error returned by measure ends the whole scan and drops the entries gathered so far,
        // so trouble that should only lower the coverage has to arrive as an issue instead.
        if (!measured) {
            if (measured.error().isCancelled())
                return std::unexpected(AnalyzeError::cancelled());
            return std::unexpected(AnalyzeError::refused(measured.error().description));
        }
        AnalyzeEntry entry = std::move(*measured);
        // Read before the entry is moved away.
        const std::int64_t bytes = entry.measurement.displayBytes;
        m_topEntries.push_back(std::move(entry));
        ++m_finished;
        if (__builtin_add_overflow(m_measured, bytes, &m_measured)) {
            // On overflow the builtin has stored a wrapped sum, so the total is pinned at the
            // maximum. Each later child with a positive size overflows again and adds its own
            // issue.
            m_measured = std::numeric_limits<std::int64_t>::max();
            addIssue(child.path, AnalyzeIssueKind::unsupported, "Aggregate size exceeds the supported range.");
        }
        // The last child forces a report, so the final counts reach the sink even within the
        // interval.
        publish(child.path, m_finished == count);
    }

    if (!wholeDisk && rootFd && rootRecord) {
        const FileUrl &url = location.url();
        bool unchanged = false;
        if (listingStillMatches(rootFd.get(), rootRecord)) {
            // An unchanged descriptor does not show that the path still leads to it. Opening the
            // path again and comparing records catches a location replaced by another folder.
            const auto reopened = AnalyzeFS::openPhysical(url);
            // A failed open becomes a failed stat, so both end in unchanged being false.
            const auto stat = reopened ? sys::fstat(reopened->get()) : SysResult<RawStat>(sysFailure("open", EIO));
            const auto record
                = stat ? AnalyzeFS::record(*stat, "") : std::expected<FileRecord, AnalyzeError>(std::unexpect);
            unchanged = record && *record == *rootRecord;
        }
        // Volume figures are read only for a location that stayed the same throughout; otherwise
        // the result has none.
        if (unchanged)
            volumeUrl = url;
        else
            reportListingChange(url);
    }
    // These two steps can still add issues, so they must come before m_issues is copied and
    // counted below.
    verifyReviewedGrantAttachments();
    settleDeferredChecks();
    m_readAheadThreads.reset();
    m_topSubtrees.clear();
    if (m_subtrees) {
        // The count lives in the measuring object and has to be read before it is destroyed.
        m_foldersMeasured = m_subtrees->foldersMeasured();
        m_subtrees.reset();
    }
    // A stop requested as late as this still discards the finished measurements.
    if (m_stop.stop_requested())
        return std::unexpected(AnalyzeError::cancelled());

    AnalyzeScanResult result;
    result.id = m_generation;
    result.location = location;
    result.entries = AnalyzeFS::sorted(std::move(m_topEntries));
    result.issues = m_issues;
    // A single issue of any kind, even a protected folder that was passed over, makes the first
    // figure false; the last one tells whether a budget was the cause.
    result.coverage = {m_issues.empty(), m_visited, static_cast<std::int64_t>(m_issues.size()), m_limitReached};
    result.scannedAt = m_configuration.date();
    if (volumeUrl) {
        // A hook replaces the reading of the real volume entirely.
        result.volume = m_hooks.volumeUsageRead ? m_hooks.volumeUsageRead(*volumeUrl)
                                                : AnalyzeVolumeAccounting::production().read(*volumeUrl);
    }
    return result;
}

} // namespace quarnvel
