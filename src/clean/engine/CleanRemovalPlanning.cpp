// Building a plan from a reviewed selection, and the eligibility rules every item passes.
#include "clean/engine/CleanDiscoveryChecks.h"
#include "clean/engine/CleanFS.h"
#include "clean/engine/CleanNativeLogs.h"
#include "clean/engine/CleanRemovalService.h"
#include "platform/HomeLayout.h"
#include "platform/NoFollowPath.h"
#include "platform/PathText.h"
#include "platform/fs/NoFollowFS.h"

#include <algorithm>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel {

namespace {

const char *const ineligibleSource = "Path is not an eligible source-owned catalog item.";

CleanEngineError invalid(std::string message)
{
    return CleanEngineError::invalidPlan(std::move(message));
}

// Keeps fractions of a second, so the result can be compared with a file's modification time built
// from seconds and nanoseconds.
double secondsSince1970(std::chrono::system_clock::time_point time)
{
    return std::chrono::duration<double>(time.time_since_epoch()).count();
}

// What a plan item may hold: plain entries, and links only where the source takes them.
bool acceptedRecord(const FileRecord &record, const std::string &itemPath, bool linkedDirectory)
{
    // A regular file with two links is refused in an ordinary item but accepted in a linked
    // directory. A symbolic link also needs a linked directory, must have a single link itself,
    // and must lie below the item, since an empty relative path denotes the item's top.
    const bool typeAccepted = S_ISDIR(record.mode)
        || (S_ISREG(record.mode) && (record.linkCount == 1 || linkedDirectory))
        || (S_ISLNK(record.mode) && record.linkCount == 1 && !record.path.empty() && linkedDirectory);
    if (!typeAccepted)
        return false;
    if (CleanFS::isBuildDataPath(itemPath) && CleanFS::isPackageSource(record.path))
        return false;
    return record.path.staysBelow();
}

// Builds the layout from the configured home rather than the environment's, and replaces the Trash
// folder only when the configuration names one.
HomeLayout trashLayout(const CleanScanConfiguration &configuration)
{
    HomeLayout layout = HomeLayout::forHome(configuration.home, ::getuid(), {}, configuration.xdg);
    if (!configuration.trashFolder.empty())
        layout.trashFolder = configuration.trashFolder;
    return layout;
}

} // namespace

// The default Trash is computed from the member m_configuration, as the parameter has already been
// moved from; m_configuration must therefore stay declared before m_trash.
CleanRemovalService::CleanRemovalService(CleanScanConfiguration configuration, ActiveBundleIDs activeBundleIDs,
    AdditionalValidation additionalValidation, std::optional<TrashLocation> trash)
    : m_configuration(std::move(configuration))
    , m_activeBundleIDs(std::move(activeBundleIDs))
    , m_additionalValidation(std::move(additionalValidation))
    , m_trash(trash ? std::move(*trash) : TrashLocation::production(trashLayout(m_configuration)))
{
    // Filling in a callback here lets makePlan call it without testing for an empty function. The
    // snapshot is copied once, so later changes to running applications do not show through it.
    if (!m_activeBundleIDs)
        m_activeBundleIDs = [snapshot = m_configuration.activeBundleIDs] { return snapshot; };
}

bool CleanRemovalService::ownerRuns(const CleanItem &item, const std::set<std::string> &active)
{
    const auto runs = [&](const std::set<std::string> &owners) {
        return std::ranges::any_of(owners, [&](const std::string &owner) { return active.contains(owner); });
    };
    // The last path component is used only under the inferring policy, and the empty check must
    // precede back().
    const auto components = nofollow::pathComponents(item.url);
    return runs(item.ownerBundleIDs)
        || (item.ownerPolicy == CleanOwnerPolicy::inferFromPath && !components.empty()
            && runs(CleanFS::inferredOwners(components.back(), active)));
}

bool CleanRemovalService::sameHome(const std::string &home) const
{
    return path::standardized(home) == path::standardized(m_configuration.home);
}

// Copies the selected items out of the scan, checks each one and stamps the plan with the
// configured cache removal mode. Any failure discards the whole plan; an empty selection gives a
// plan without items.
CleanResult<CleanRemovalPlan> CleanRemovalService::makePlan(
    const CleanScanResult &result, const std::set<std::string> &selectedIDs) const
{
    if (!sameHome(result.home))
        return std::unexpected(invalid("Scan belongs to another home."));
    std::map<std::string, const CleanItem *> index;
    for (const CleanItem &item : result.items) {
        // A repeated ID is refused even when nobody selected it, because selection is by ID and
        // could not tell the two items apart.
        if (!index.emplace(item.id, &item).second)
            return std::unexpected(invalid("Duplicate Clean item identity."));
    }
    std::vector<CleanItem> selected;
    for (const std::string &id : selectedIDs) {
        const auto found = index.find(id);
        if (found == index.end())
            return std::unexpected(invalid("Selection contains an item not present in this scan."));
        selected.push_back(*found->second);
    }
    // IDs start with the category, so walking selectedIDs groups items by category; sorting gives
    // the plan path order instead.
    std::ranges::stable_sort(selected, {}, &CleanItem::url);
    for (std::size_t i = 0; i < selected.size(); ++i) {
        // The active set is fetched again for every item, so a live callback can report an owner
        // that started while planning was under way.
        if (auto valid = validate(selected[i], m_activeBundleIDs()); !valid)
            return std::unexpected(valid.error());
        // Compares every pair once, not just neighbours: in plain string order "/a-b" sorts
        // between "/a" and "/a/b", so a parent and its child need not be adjacent.
        for (std::size_t j = i + 1; j < selected.size(); ++j) {
            if (path::overlaps(selected[i].url, selected[j].url))
                return std::unexpected(invalid("Overlapping selections are not allowed."));
        }
    }
    CleanRemovalPlan plan;
    plan.id = Uuid::random();
    plan.scanID = result.id;
    plan.home = result.home;
    plan.items = std::move(selected);
    plan.createdAt = std::chrono::system_clock::now();
    plan.cacheRemovalMode = m_configuration.cacheRemovalMode;
    return plan;
}

namespace {

// Whether a configured or discovered root owns the item, as its scan would have offered it.
bool rootMatches(const CleanScanRoot &root, const CleanItem &item, const HomePlaces &places)
{
    if (root.ownerPolicy != item.ownerPolicy || root.isSimulatorGenerated != item.isSimulatorGenerated
        || root.supplementalKind != item.supplementalKind || root.linkPolicy != item.linkPolicy)
        return false;
    // The item may name more owners than the root, but none fewer: a root with {x} accepts an item
    // with {x, y} and refuses one with {y}.
    if (!std::ranges::includes(item.ownerBundleIDs, root.ownerBundleIDs))
        return false;
    if (CleanFS::isUnsupportedGenericCache(item.url, root, places))
        return false;
    const std::optional<FileRecord> top = item.fingerprint.root();
    if (root.directoryChildrenOnly && (!top || !S_ISDIR(top->mode)))
        return false;
    if (!root.allowsRemoval || root.category != item.category)
        return false;

    const std::string path = path::standardized(item.url);
    const std::string base = path::standardized(root.url);
    // For base "/h/Logs" and path "/h/Logs/a/b.log" this is "a/b.log". It is empty both for the
    // base itself and for a path outside it, so the branches below must tell those two apart.
    const std::string rest = path::isBelow(path, base) ? path.substr(base.size() + 1) : std::string();
    // A root with a log policy is decided entirely in this block. The path must be a log below the
    // root, or the root must itself be a log file.
    if (root.logPolicy) {
        const CleanTreeFingerprint &records = item.fingerprint;
        const bool itself = path == base && CleanNativeLogs::isLogFile(base, places);
        if ((rest.empty() && !itself) || records.empty())
            return false;
        // The first record must describe the item itself, shown by its empty relative path, and be
        // a regular file with content.
        const FileRecord record = records.front();
        if (!record.path.empty() || !S_ISREG(record.mode) || record.logicalBytes <= 0
            || (!itself && !CleanNativeLogs::isLogPath(rest)))
            return false;
        const auto now = std::chrono::system_clock::now();
        if (item.emptyInPlace)
            return CleanNativeLogs::isRecentTruncation(record, root, places, now);
        const double modified = static_cast<double>(record.modificationSeconds)
            + static_cast<double>(record.modificationNanoseconds) / 1e9;
        // Accepts only files that have been unmodified for at least the minimum age: with 3600
        // seconds, a change 3599 seconds ago is refused and one 3601 seconds ago passes.
        return modified <= secondsSince1970(now) - root.logPolicy->minimumAge;
    }
    // Emptying in place is accepted only through a log root, handled above.
    if (item.emptyInPlace)
        return false;
    if (!root.generatedDirectoryNames.empty()) {
        // One component must be a listed name. Two components must end in Build or Logs, so
        // "App/Build" passes, while "SourcePackages/Build" and "App/Build/x" do not.
        const auto pieces = nofollow::pathComponents(rest);
        return (pieces.size() == 1 && root.generatedDirectoryNames.contains(pieces[0]))
            || (pieces.size() == 2 && (pieces[1] == "Build" || pieces[1] == "Logs") && pieces[0] != "SourcePackages");
    }
    // Only direct children qualify; deeper paths and the root itself are refused.
    if (root.enumerateChildren)
        return !rest.empty() && rest.find('/') == std::string::npos;
    return path == base;
}

// A catalogue that no longer takes an item (its owner was installed since the scan) refuses
// without a sentence; the plan's alert and the receipt need one.
CleanEngineError withSentence(CleanEngineError error)
{
    // Errors that already carry a message, or are of another kind, pass through unchanged.
    return error.isIneligible() && error.message().empty() ? CleanEngineError::unsafePath(ineligibleSource) : error;
}

} // namespace

// Applies the eligibility rules in turn and returns the first refusal. An item passes only if some
// root would offer it, it is not protected, no owner is in the given active set, and every record
// in its fingerprint is acceptable.
CleanResult<void> CleanRemovalService::validate(const CleanItem &item, const std::set<std::string> &active) const
{
    const auto components = QV_TRY(NoFollowFS::relativeComponents(item.url, m_configuration.home));
    if (!item.allowsRemoval || item.safety == CleanSafety::blocked || item.fingerprint.empty())
        return std::unexpected(invalid("Item is not eligible for removal: " + item.displayName));
    // Binds the ID to category and path: category text "x" with path "/h/c" must give "x:/h/c". An
    // item whose path was altered after its ID was made is refused.
    if (item.id != std::string(toString(item.category)) + ":" + path::standardized(item.url))
        return std::unexpected(invalid("Item identity does not match its source path."));

    // Stays false unless the linked-entry branch succeeds, and it is what relaxes acceptedRecord
    // at the end.
    bool linkedDirectory = false;
    if (item.emptyInPlace) {
        const CleanTreeFingerprint &records = item.fingerprint;
        const std::optional<FileRecord> log = records.size() == 1 ? records.root() : std::nullopt;
        // Truncating a file with several hard links would empty it under its other names too,
        // hence the single-link rule. Simulator and supplemental items are refused here, so
        // in-place items can bypass both discovery steps below.
        const bool plainLog = log && S_ISREG(log->mode) && log->linkCount == 1 && log->ownerUID == ::getuid()
            && !item.isSimulatorGenerated && !item.supplementalKind && item.linkPolicy == CleanLinkPolicy::reject;
        if (!plainLog)
            return std::unexpected(invalid("In-place cleanup requires one reviewed, owned, single-link user log."));
    } else if (item.linkPolicy == CleanLinkPolicy::unlinkEntries) {
        const CleanDiscoveryChecks::Source source {
            item.url, item.category, item.isSimulatorGenerated, item.supplementalKind};
        // The item's own link policy is not enough; the source must also pass the discovery check,
        // with its age rule in force.
        if (auto linked
            = CleanDiscoveryChecks::linkedEntries(source, m_configuration, CleanDiscoveryChecks::AgeCheck::required);
            !linked)
            return std::unexpected(withSentence(linked.error()));
        const std::optional<FileRecord> top = item.fingerprint.root();
        if (!top || !S_ISDIR(top->mode))
            return std::unexpected(invalid("Linked-entry support requires a directory source."));
        linkedDirectory = true;
    }

    // A local copy, so roots discovered for this one item can be added without changing the
    // configuration.
    std::vector<CleanScanRoot> roots = m_configuration.roots;
    if (!item.emptyInPlace && item.isSimulatorGenerated) {
        if (!m_configuration.includesSimulatorCatalog)
            return std::unexpected(invalid("Simulator discovery is not enabled for this scan."));
        auto candidate = CleanDiscoveryChecks::simulatorCandidate(item.url, m_configuration);
        if (!candidate)
            return std::unexpected(withSentence(candidate.error()));
        roots.push_back(candidate->root());
    }
    if (!item.emptyInPlace && item.supplementalKind) {
        if (!m_configuration.includesSupplementalCatalog || item.isSimulatorGenerated)
            return std::unexpected(invalid("Supplemental discovery is not enabled for this scan."));
        auto candidate = CleanDiscoveryChecks::supplementalCandidate(
            item.url, item.category, *item.supplementalKind, m_configuration, CleanDiscoveryChecks::AgeCheck::required);
        if (!candidate)
            return std::unexpected(withSentence(candidate.error()));
        roots.push_back(candidate->root());
    }
    const HomePlaces places = m_configuration.places();
    // One matching root is enough, but a protected path is refused even when a root matches it.
    const bool owned
        = std::ranges::any_of(roots, [&](const CleanScanRoot &root) { return rootMatches(root, item, places); });
    if (!owned || CleanFS::isProtected(item.url, places))
        return std::unexpected(CleanEngineError::unsafePath(ineligibleSource));

    if (ownerRuns(item, active))
        return std::unexpected(invalid("Owning application is running: " + item.displayName));

    const std::string path = path::standardized(item.url);
    // One unacceptable record refuses the whole item. The fingerprint was found non-empty at the
    // top, so this cannot pass merely for lack of records.
    const bool accepted = std::ranges::all_of(
        item.fingerprint, [&](const FileRecord &record) { return acceptedRecord(record, path, linkedDirectory); });
    if (!accepted)
        return std::unexpected(invalid("Unsupported links or file types in removal manifest."));
    return {};
}

} // namespace quarnvel
