// Source expansion and the order and overlap of targets.
#include "clean/engine/CleanNativeLogs.h"
#include "clean/engine/CleanScanRun.h"
#include "platform/PathText.h"
#include "platform/Sys.h"
#include "platform/fs/NoFollowFS.h"

#include <algorithm>
#include <sys/stat.h>

namespace quarnvel {

namespace {

// Components below home, in the form relativeComponents() gives, so expandSource() can compare the
// two directly.
const std::vector<std::string> buildData {"Library", "Developer", "Xcode", "DerivedData"};
constexpr double sevenDays = 604'800;
constexpr std::int64_t fiftyMebibytes = 52'428'800;

// Joins both parts of a file time, so 12 s and 500,000,000 ns become 12.5.
double seconds(std::int64_t whole, std::int64_t nanoseconds)
{
    return static_cast<double>(whole) + static_cast<double>(nanoseconds) / 1e9;
}

// A log file as its own target: the location's rules, with the log's own verdict.
CleanScanRoot logRoot(const CleanScanRoot &root, CleanSafety safety, bool allowsRemoval)
{
    // The location's display name is not carried over: addItem() would otherwise give that one
    // name to each log instead of the log's file name. The settings that drive expansion are left
    // out too, since a log is a target as it stands.
    CleanScanRoot derived;
    derived.url = root.url;
    derived.category = root.category;
    derived.logPolicy = root.logPolicy;
    derived.ownerPolicy = root.ownerPolicy;
    derived.isSimulatorGenerated = root.isSimulatorGenerated;
    derived.linkPolicy = root.linkPolicy;
    derived.safety = safety;
    derived.ownerBundleIDs = root.ownerBundleIDs;
    derived.allowsRemoval = allowsRemoval;
    return derived;
}

} // namespace

// Turns the sources into m_targets, one after another. A source that fails becomes an issue and
// the next one still runs; only cancellation is returned as an error. Reaching the total limit
// ends the loop with success, so the targets found up to then are kept.
CleanResult<void> CleanScanRun::expandSources(const std::vector<CleanScanRoot> &sources)
{
    for (const CleanScanRoot &root : sources) {
        if (m_stop.stop_requested())
            return std::unexpected(CleanEngineError::cancelled());
        if (totalSpent()) {
            issue(root.url, totalLimitMessage);
            m_totalLimitRecorded = true;
            return {};
        }
        auto expanded = expandSource(root);
        if (expanded)
            continue;
        if (expanded.error().isCancellation())
            return expanded;
        // A location that doesn't exist on this machine is normal and leaves no issue.
        if (!expanded.error().isPosix(ENOENT))
            m_issues.push_back(CleanScanIssue::fromError(root.url, expanded.error()));
    }
    return {};
}

// Picks one way to expand a source, and the first match wins: a log policy, then generated
// directory names, then enumerated children. A source with none of these becomes a single target
// itself.
CleanResult<void> CleanScanRun::expandSource(const CleanScanRoot &root)
{
    const auto components = QV_TRY(NoFollowFS::relativeComponents(root.url, m_configuration.home));
    // These are protected as wholes; only what expansion takes from inside them is offered.
    const bool expandsProtected = (root.enumerateChildren && CleanFS::isGenericCacheLocation(root.url, m_places))
        || (!root.generatedDirectoryNames.empty() && components == buildData)
        || (root.logPolicy && CleanNativeLogs::isLogFolder(root.url, m_places));
    if (!expandsProtected && CleanFS::isProtected(root.url, m_places)) {
        issue(root.url, protectedSourceMessage);
        return {};
    }
    // The entry is examined by name relative to its opened parent, and the same parent is handed
    // on to the expansion, so the path is not resolved again from the top.
    const ParentEntry parent = QV_TRY(NoFollowFS::openParent(components, m_home.get()));
    auto stat = sys::statAt(parent.fd.get(), parent.name);
    if (!stat)
        return std::unexpected(CleanEngineError::posix(root.url, stat.error().code));
    if (stat->isSymlink()) {
        issue(root.url, "Symbolic link root was skipped.");
        return {};
    }
    if (root.logPolicy)
        return expandLogs(root);
    if (!root.generatedDirectoryNames.empty())
        return expandBuildProducts(root, parent);
    if (root.enumerateChildren)
        return expandChildren(root, parent);
    m_targets.push_back({root.url, root});
    return {};
}

CleanResult<void> CleanScanRun::expandLogs(const CleanScanRoot &root)
{
    // Discovery gets only what is left of the total: with a limit of 2,400,000 and 400,000 entries
    // spent, it may examine 2,000,000. What it examined is then added to the total, which shrinks
    // the share of the sources after it.
    auto discovery = QV_TRY(CleanNativeLogs::discover(
        root, m_configuration, m_configuration.maximumTotalEntries - m_total, m_start, m_stop));
    m_total += discovery.examinedEntries;
    m_issues.insert(m_issues.end(), discovery.issues.begin(), discovery.issues.end());
    report(root.category, root.url, m_total);

    const CleanLogPolicy &policy = *root.logPolicy;
    // Ages are measured from the start of the scan, not from the present moment, so a slow scan
    // judges its first and last log alike.
    const double now = std::chrono::duration<double>(m_start.time_since_epoch()).count();
    // Only an ordinary log folder with exactly the seven-day and 50 MiB limits lets a recent large
    // log be acted on. Under another policy such a log is still listed, but without removal.
    const bool plainUserLogs = root.allowsRemoval && root.category == CleanCategory::appCachesAndLogs
        && !root.isSimulatorGenerated && !root.supplementalKind && root.linkPolicy == CleanLinkPolicy::reject
        && policy.minimumAge == sevenDays && policy.recentLargeFileThreshold == fiftyMebibytes
        && CleanNativeLogs::isLogFolder(root.url, m_places);
    std::int64_t old = 0;
    std::int64_t recent = 0;
    for (const FileRecord &record : discovery.records) {
        if (!S_ISREG(record.mode) || record.logicalBytes <= 0)
            continue;
        const std::string relativePath = record.relativePath();
        // When the source is itself a log file, its record has an empty relative path, and
        // appending that to the root would leave a trailing slash.
        const bool itself = CleanNativeLogs::isLogFile(root.url, m_places) && relativePath.empty();
        if (!itself && !CleanNativeLogs::isLogPath(relativePath))
            continue;
        const double modified = seconds(record.modificationSeconds, record.modificationNanoseconds);
        const std::string url = itself ? root.url : root.url + "/" + relativePath;
        // A log exactly at the minimum age counts as old. With now at 1,000,000 and a minimum age
        // of 604,800, a log modified at 395,200 or earlier is old, and one modified at 395,201 is
        // recent.
        if (now - policy.minimumAge >= modified) {
            // Old and recent logs have separate counts against maximumFiles, so a limit of 100
            // allows up to 200 targets. An old log beyond the limit is dropped here and does not
            // fall through to the recent branch.
            if (old < policy.maximumFiles) {
                ++old;
                m_targets.push_back({url, logRoot(root, root.safety, root.allowsRemoval)});
            }
        } else if (recent < policy.maximumFiles && record.logicalBytes >= policy.recentLargeFileThreshold) {
            ++recent;
            // A recent log may still be in use, so it is put up for review whatever safety its
            // location has.
            m_targets.push_back({url, logRoot(root, CleanSafety::review, plainUserLogs && modified > now - sevenDays)});
        }
    }
    return {};
}

// Opens the folder through its parent's descriptor and calls visit with the folder's descriptor
// and each name. The first error from visit ends the walk and is returned, but targets already
// pushed stay in m_targets.
CleanResult<void> CleanScanRun::eachChild(const ParentEntry &parent, const ChildVisit &visit)
{
    const UniqueFd folder = QV_TRY(NoFollowFS::openDirectory(parent.fd.get(), parent.name));
    const auto names = QV_TRY(NoFollowFS::names(folder.get(), m_configuration.maximumEntries, m_stop));
    for (const std::string &name : names) {
        if (m_stop.stop_requested())
            return std::unexpected(CleanEngineError::cancelled());
        if (auto visited = visit(folder.get(), name); !visited)
            return visited;
    }
    return {};
}

// Offers the rebuildable parts of a build folder rather than the folder itself. A child listed in
// generatedDirectoryNames is taken whole; any other directory is treated as a project, so a
// project "App" yields "App/Build" and "App/Logs" where they exist.
CleanResult<void> CleanScanRun::expandBuildProducts(const CleanScanRoot &root, const ParentEntry &parent)
{
    return eachChild(parent, [&](int folder, const std::string &name) -> CleanResult<void> {
        // Tested before the generated names, so these entries are left out even if a root lists
        // them.
        if (name.starts_with('.') || name == "SourcePackages")
            return {};
        if (root.generatedDirectoryNames.contains(name)) {
            m_targets.push_back({root.url + "/" + name, root});
            return {};
        }
        auto stat = sys::statAt(folder, name);
        if (!stat || !stat->isDirectory())
            return {};
        // A project's build folder that cannot be opened ends this source; what was found stays.
        const UniqueFd project = QV_TRY(NoFollowFS::openDirectory(folder, name));
        for (const char *product : {"Build", "Logs"}) {
            // Existence is enough here; whatever else the project folder holds is not offered.
            if (sys::statAt(project.get(), product))
                m_targets.push_back({root.url + "/" + name + "/" + product, root});
        }
        return {};
    });
}

CleanResult<void> CleanScanRun::expandChildren(const CleanScanRoot &root, const ParentEntry &parent)
{
    const std::vector<std::string> own = m_places.ownFolders();
    return eachChild(parent, [&](int folder, const std::string &name) -> CleanResult<void> {
        const std::string child = root.url + "/" + name;
        // Our own folder is no item, so nothing was skipped there either.
        if (std::ranges::find(own, child) != own.end())
            return {};
        // Such children are taken without a look at their type or protection. A protected one
        // still becomes a target, and addItem() blocks it there.
        if (!root.directoryChildrenOnly) {
            m_targets.push_back({child, root});
            return {};
        }
        if (CleanFS::isProtected(child, m_places)) {
            issue(child, protectedSourceMessage);
            return {};
        }
        if (CleanFS::isUnsupportedGenericCache(child, root, m_places)) {
            issue(child, specializedCacheMessage);
            return {};
        }
        // A child that vanished since the listing is passed over in silence, as is one that is not
        // a directory. Other failures are recorded and the remaining children go on.
        auto stat = sys::statAt(folder, name);
        if (stat && stat->isDirectory())
            m_targets.push_back({child, root});
        else if (!stat && stat.error().code != ENOENT)
            m_issues.push_back(CleanScanIssue::fromError(child, CleanEngineError::posix(name, stat.error().code)));
        return {};
    });
}

// Removes overlaps, so no two accepted targets contain one another, which the byte counting in
// addItem() relies on. It moves m_targets out, so it is meant to run once, after expansion.
std::vector<CleanScanTarget> CleanScanRun::acceptedTargets()
{
    std::vector<CleanScanTarget> ordered = std::move(m_targets);
    std::ranges::stable_sort(ordered, [](const CleanScanTarget &a, const CleanScanTarget &b) {
        // A path inside another is always the longer one, so sorting by length puts it first:
        // "/h/.cache/a" (11 characters) is accepted, and "/h/.cache" (9) is then dropped as
        // overlapping.
        if (a.url.size() != b.url.size())
            return a.url.size() > b.url.size();
        if (a.url != b.url)
            return a.url < b.url;
        // For the same path, a root that names it wins over one that came upon it by enumeration.
        // Category names settle what remains, so the winner does not hang on source order.
        if (a.root.enumerateChildren != b.root.enumerateChildren)
            return !a.root.enumerateChildren;
        return toString(a.root.category) < toString(b.root.category);
    });
    // Deepest first: a specific location wins over the generic folder that contains it.
    std::vector<CleanScanTarget> accepted;
    for (CleanScanTarget &target : ordered) {
        const bool overlaps = std::ranges::any_of(
            accepted, [&](const CleanScanTarget &kept) { return path::overlaps(kept.url, target.url); });
        if (!overlaps)
            accepted.push_back(std::move(target));
    }
    // Length order served only the overlap test; the result goes out in path order.
    std::ranges::stable_sort(accepted, {}, &CleanScanTarget::url);
    return accepted;
}

} // namespace quarnvel
