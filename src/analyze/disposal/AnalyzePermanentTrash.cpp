/*
 * Decides whether an item in the Trash may be deleted for good, and records the state that
 * decision rests on. capture() scans the one item through the Clean scanner between two readings
 * of its ancestor folders and returns a manifest only if both readings agree. validateNamespace()
 * later checks a finished plan against freshly opened ancestors, but does not rescan the item's
 * contents. removalPlan() then turns the reviewed manifest into a plan of one item for the removal
 * service. No state is kept between calls; whatever must be compared later travels in the plan.
 */
#include "analyze/disposal/AnalyzePermanentTrash.h"

#include "analyze/disposal/AnalyzeTrashService.h"
#include "analyze/disposal/AnalyzeTrashText.h"
#include "analyze/engine/AnalyzeFS.h"
#include "clean/engine/CleanEngineError.h"
#include "clean/engine/CleanScanRoot.h"
#include "clean/engine/CleanScanner.h"
#include "platform/Sys.h"
#include "platform/fs/FileRecord.h"
#include "platform/fs/NoFollowFS.h"

#include <chrono>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel::AnalyzePermanentTrash {

namespace {

constexpr const char *notTrashDescendant
    = "Permanent Analyze deletion is limited to reviewed current-user Trash descendants.";
constexpr const char *namespaceUnsafe
    = "The permanent Trash namespace must be owned, physical, private and on the home filesystem.";
constexpr const char *manifestUnsafe = "Permanent deletion requires a complete owned regular-file/directory manifest "
                                       "without shared links or nested volumes.";

std::unexpected<AnalyzeError> refused(std::string sentence)
{
    return std::unexpected(AnalyzeError::refused(std::move(sentence)));
}

// Keeps a cancellation apart from other Clean errors, so that callers can still tell a stopped
// scan from a refusal.
std::unexpected<AnalyzeError> passedOn(const CleanEngineError &error)
{
    if (error.isCancellation())
        return std::unexpected(AnalyzeError::cancelled());
    return std::unexpected(AnalyzeError {AnalyzeError::Kind::refused, error.message()});
}

// Accepts the empty path, which stands for the item itself, and otherwise only plain components: a
// leading, doubled or trailing slash is refused, as are "." and "..".
bool safeRelativePath(const std::string &relative)
{
    if (relative.empty())
        return true;
    if (relative.front() == '/' || hasLineBreakOrNul(relative))
        return false;
    std::size_t parts = 0;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = relative.find('/', start);
        // For the last component slash is npos, and substr cuts the oversized length at the end of
        // the string. With "a/b" the first round yields "a", the second starts at 2 and yields
        // "b".
        const std::string_view part = std::string_view(relative).substr(start, slash - start);
        if (part.empty() || part == "." || part == "..")
            return false;
        // A path of 32 components passes; the 33rd is refused.
        if (++parts > maximumRelativeDepth)
            return false;
        if (slash == std::string::npos)
            return true;
        start = slash + 1;
    }
}

} // namespace

std::expected<CleanScanConfiguration, AnalyzeError> scopedConfiguration(
    const AnalyzeEntry &entry, const AnalyzeScanConfiguration &configuration)
{
    if (auto valid = AnalyzeFS::validate(entry.url, configuration); !valid)
        return std::unexpected(valid.error());
    // The process must run as the configured user, with equal real and effective ids, and not as
    // root.
    if (!AnalyzeTrashService::isInsideTrash(entry.url, configuration) || configuration.uid() != ::getuid()
        || ::getuid() == 0 || ::geteuid() != ::getuid())
        return refused(notTrashDescendant);
    // The fixture configuration is built again only for its error; the result itself is dropped.
    if (const auto &root = configuration.fixtureRoot()) {
        auto still = AnalyzeScanConfiguration::fixture(root->path, AnalyzeScanLimits::search(), {}, false);
        if (!still)
            return std::unexpected(still.error());
    }
    CleanScanRoot scoped;
    scoped.url = entry.url.path;
    scoped.category = CleanCategory::appCachesAndLogs;
    scoped.safety = CleanSafety::review;
    scoped.allowsRemoval = true;
    // The selected item is to come back as one candidate with its whole tree, since capture()
    // refuses any other number of items.
    scoped.enumerateChildren = false;
    scoped.ownerPolicy = CleanOwnerPolicy::declaredOnly;
    scoped.linkPolicy = CleanLinkPolicy::reject;

    CleanScanConfiguration clean;
    clean.home = NoFollowFS::canonicalHome(configuration.home().path);
    clean.roots = {std::move(scoped)};
    // The same bound that validateManifest() puts on the records.
    clean.maximumEntries = static_cast<std::int64_t>(maximumManifestRecords);
    clean.includesSimulatorCatalog = false;
    clean.maximumTotalEntries = static_cast<std::int64_t>(maximumManifestRecords);
    clean.includesEmptyCandidates = true;
    clean.includesSupplementalCatalog = false;
    clean.cacheRemovalMode = CacheRemovalMode::permanent;
    return clean;
}

// Opens each folder from the home down to the parent of url and records it, in that order, so that
// two readings can be compared position by position.
std::expected<std::vector<AnalyzeTrashAncestor>, AnalyzeError> ancestors(
    const FileUrl &url, const AnalyzeScanConfiguration &configuration)
{
    if (!AnalyzeTrashService::isInsideTrash(url, configuration))
        return refused("The Trash root and all paths outside it are protected.");
    const std::string &home = configuration.home().path;
    auto components = NoFollowFS::relativeComponents(url.parent().path, home);
    if (!components)
        return passedOn(components.error());
    auto trashComponents = NoFollowFS::relativeComponents(AnalyzeTrashService::trashPath(configuration), home);
    if (!trashComponents)
        return passedOn(trashComponents.error());
    // The parent must be the Trash or lie at most 31 folders below it. The size test has to come
    // first: it keeps the subtraction from wrapping and std::equal from reading past the shorter
    // list. With a Trash four components below the home, a parent of 35 components passes and one
    // of 36 is refused.
    if (components->size() < trashComponents->size()
        || components->size() - trashComponents->size() > maximumDepthBelowTrash
        || !std::equal(trashComponents->begin(), trashComponents->end(), components->begin()))
        return refused("Invalid permanent Trash ancestry.");

    const std::string trash = AnalyzeTrashService::trashPath(configuration);
    std::vector<AnalyzeTrashAncestor> chain;
    std::string path = home;
    // Index 0 is the home itself, so n components give n + 1 records: home /h with components a
    // and b yields /h, /h/a and /h/a/b.
    for (std::size_t index = 0; index <= components->size(); ++index) {
        if (index > 0)
            path += "/" + (*components)[index - 1];
        const FileUrl folder = FileUrl::directory(path);
        auto fd = AnalyzeFS::openPhysical(folder);
        if (!fd)
            return std::unexpected(fd.error());
        // The facts come from the open descriptor, so they describe the folder that was opened
        // even if its path is renamed meanwhile.
        const auto stat = sys::fstat(fd->get());
        // The home, first in the chain, sets the device and mount that the later folders must
        // share. Mode 0755 passes for an ordinary ancestor, 0775 does not, and the Trash folder
        // itself may grant nothing to group or others, so there 0755 is refused too.
        if (!stat || stat->owner != configuration.uid() || (stat->mode & (S_IWGRP | S_IWOTH)) != 0 || stat->immutable
            || stat->appendOnly
            || (!chain.empty()
                && (stat->device != chain.front().record.device || stat->mountId != chain.front().record.mountID))
            || (path == trash && (stat->mode & 077) != 0))
            return refused(namespaceUnsafe);
        auto record = AnalyzeFS::record(*stat, "");
        if (!record)
            return std::unexpected(record.error());
        chain.push_back({folder, std::move(*record)});
    }
    return chain;
}

std::expected<Capture, AnalyzeError> capture(
    const AnalyzeEntry &entry, const AnalyzeScanConfiguration &configuration, std::stop_token stop)
{
    auto scoped = scopedConfiguration(entry, configuration);
    if (!scoped)
        return std::unexpected(scoped.error());
    // Read before the scan and again after it; a folder swapped while the scan ran shows up as a
    // difference between the two.
    auto before = ancestors(entry.url, configuration);
    if (!before)
        return std::unexpected(before.error());
    // Copied now, because the configuration is moved into the scanner on the next line.
    const std::string home = scoped->home;
    auto scanned = CleanScanner(std::move(*scoped)).scan({}, stop);
    if (!scanned)
        return passedOn(scanned.error());
    // One issue is enough to refuse: the manifest could lack an entry, and the user would approve
    // a tree that was not fully seen.
    if (!scanned->issues.empty())
        return refused("Trash manifest review was incomplete: " + scanned->issues.front().message);
    const auto sameSource = [&]() -> std::expected<bool, AnalyzeError> {
        if (scanned->items.size() != 1)
            return false;
        auto item = NoFollowFS::relativeComponents(scanned->items.front().url, home);
        if (!item)
            return passedOn(item.error());
        auto selected = NoFollowFS::relativeComponents(entry.url.path, home);
        if (!selected)
            return passedOn(selected.error());
        // Compared as components below the home rather than as raw strings.
        return *item == *selected;
    }();
    if (!sameSource)
        return std::unexpected(sameSource.error());
    if (!*sameSource)
        return refused("The complete Trash manifest does not match the selected source.");
    const CleanItem &item = scanned->items.front();
    if (!item.allowsRemoval || item.safety == CleanSafety::blocked) {
        std::string reasons;
        for (const std::string &reason : item.reasons)
            reasons += (reasons.empty() ? "" : " ") + reason;
        return refused("The Trash manifest contains protected or unsupported contents: " + reasons);
    }
    // The root as scanned must equal the record taken when the item was selected. Two absent
    // records agree here, but validateManifest() then refuses an entry without a fingerprint.
    const std::optional<FileRecord> root = item.fingerprint.root();
    if (root.has_value() != entry.fingerprint.has_value() || (root && *root != *entry.fingerprint))
        return refused("The selected Trash item changed during manifest review.");
    std::vector<FileRecord> manifest = item.fingerprint.records();
    if (auto valid = validateManifest(manifest, entry, configuration.uid()); !valid)
        return std::unexpected(valid.error());
    auto after = ancestors(entry.url, configuration);
    if (!after)
        return std::unexpected(after.error());
    if (auto same = compare(*after, *before); !same)
        return std::unexpected(same.error());
    return Capture {std::move(manifest), std::move(*before)};
}

// Checks the records only against each other, the entry and the uid, without touching the disk, so
// it serves both a new capture and a plan made earlier.
std::expected<void, AnalyzeError> validateManifest(
    const std::vector<FileRecord> &records, const AnalyzeEntry &entry, std::uint32_t uid)
{
    if (records.empty() || records.size() > maximumManifestRecords)
        return refused(manifestUnsafe);
    std::set<RelativePath> paths;
    const FileRecord *root = nullptr;
    for (const FileRecord &record : records) {
        // Each path may occur once; this also means there is at most one root record.
        if (!paths.insert(record.path).second)
            return refused(manifestUnsafe);
        if (!root && record.path.empty())
            root = &record;
    }
    if ((root != nullptr) != entry.fingerprint.has_value() || (root && *root != *entry.fingerprint))
        return refused(manifestUnsafe);
    for (const FileRecord &record : records) {
        const mode_t type = record.mode & S_IFMT;
        // A regular file with a second hard link is refused, because its data would live on under
        // the other name. Directories are exempt from the link count, which subfolders can raise.
        // Symbolic links, sockets, pipes and devices are refused by type.
        const bool kindAllowed = type == S_IFDIR || (type == S_IFREG && record.linkCount == 1);
        // Device and mount must both match the root's, since a bind mount can share the device
        // number and still be a separate mount. Write permission for the group is allowed here,
        // unlike for the ancestors.
        if (!record.ownerUID || *record.ownerUID != uid || (record.mode & S_IWOTH) != 0 || !kindAllowed
            || !entry.fingerprint || record.device != entry.fingerprint->device
            || record.mountID != entry.fingerprint->mountID || record.logicalBytes < 0 || record.allocatedBytes < 0
            || !safeRelativePath(record.relativePath()))
            return refused(manifestUnsafe);
    }
    return {};
}

std::expected<void, AnalyzeError> compare(
    const std::vector<AnalyzeTrashAncestor> &fresh, const std::vector<AnalyzeTrashAncestor> &reviewed)
{
    // Identity, mode and ownership decide. Sizes and link counts are left out, because ordinary
    // changes to a folder's contents alter them, including the deletion itself.
    const auto same = [](const AnalyzeTrashAncestor &a, const AnalyzeTrashAncestor &b) {
        return a.url.path == b.url.path && a.record.device == b.record.device && a.record.inode == b.record.inode
            && a.record.mountID == b.record.mountID && a.record.mode == b.record.mode
            && a.record.ownerUID == b.record.ownerUID && a.record.groupID == b.record.groupID;
    };
    if (!std::ranges::equal(fresh, reviewed, same))
        return refused("The reviewed home, Trash or an ancestor changed. Permanent deletion stopped.");
    return {};
}

std::expected<void, AnalyzeError> validateNamespace(
    const AnalyzeTrashPlan &plan, const AnalyzeScanConfiguration &configuration)
{
    // Only the error is of interest; deletePermanently() builds its own configuration for the
    // removal.
    if (auto scoped = scopedConfiguration(plan.entry, configuration); !scoped)
        return std::unexpected(scoped.error());
    // A plan holds only for the account, home and fixture root it was made with.
    if (plan.disposition != AnalyzeTrashDisposition::permanentlyDelete || plan.home != configuration.home()
        || plan.uid != configuration.uid() || plan.fixtureRoot != configuration.fixtureRoot())
        return refused("Permanent deletion belongs to another account or environment.");
    if (auto valid = validateManifest(plan.permanentManifest, plan.entry, plan.uid); !valid)
        return valid;
    auto fresh = ancestors(plan.entry.url, configuration);
    if (!fresh)
        return std::unexpected(fresh.error());
    return compare(*fresh, plan.permanentAncestors);
}

// Expects a plan that validateNamespace() has passed: the manifest's rules, such as no negative
// sizes, are not checked again here.
std::expected<CleanRemovalPlan, AnalyzeError> removalPlan(const AnalyzeTrashPlan &plan)
{
    std::int64_t allocated = 0;
    std::int64_t logical = 0;
    std::int64_t files = 0;
    for (const FileRecord &record : plan.permanentManifest) {
        // Folders add to the byte totals but not to the file count: a folder holding two files
        // gives a count of 2 and the bytes of all three records.
        if (__builtin_add_overflow(allocated, record.allocatedBytes, &allocated)
            || __builtin_add_overflow(logical, record.logicalBytes, &logical))
            return refused("The Trash manifest exceeds the supported byte range.");
        if ((record.mode & S_IFMT) == S_IFREG)
            ++files;
    }
    CleanItem item;
    item.id = "appCachesAndLogs:" + plan.entry.url.path;
    item.url = plan.entry.url.path;
    item.displayName = plan.entry.name;
    item.category = CleanCategory::appCachesAndLogs;
    item.allocatedBytes = allocated;
    item.logicalBytes = logical;
    item.fileCount = files;
    // Safety, category and both policies repeat those of the root in scopedConfiguration(); the
    // removal service is given both, so change them together.
    item.safety = CleanSafety::review;
    item.reasons = {"Already in Trash; explicitly reviewed permanent deletion."};
    item.allowsRemoval = true;
    // The reviewed manifest goes in as it is, not a fresh scan, so the removal is tied to what was
    // approved.
    item.fingerprint = {plan.permanentManifest};
    item.ownerPolicy = CleanOwnerPolicy::declaredOnly;
    item.linkPolicy = CleanLinkPolicy::reject;

    CleanRemovalPlan removal;
    removal.id = plan.id;
    removal.scanID = plan.scanID;
    removal.home = NoFollowFS::canonicalHome(plan.home.path);
    removal.items = {std::move(item)};
    removal.createdAt = std::chrono::system_clock::now();
    removal.cacheRemovalMode = CacheRemovalMode::permanent;
    return removal;
}

} // namespace quarnvel::AnalyzePermanentTrash
