// Turning a reviewed selection into the one plan the engine will execute, and the checks
// that planning and execution share.
#include "apps/inventory/AppsAssociatedData.h"
#include "apps/inventory/AppsAssociationRules.h"
#include "apps/inventory/AppsBinaryRemovalPolicy.h"
#include "apps/inventory/AppsDisplayName.h"
#include "apps/inventory/AppsFS.h"
#include "apps/inventory/AppsInventory.h"
#include "apps/inventory/AppsPathNames.h"
#include "apps/inventory/AppsRemoval.h"
#include "apps/inventory/AppsRemovalFilesystem.h"
#include "platform/PathText.h"

#include <algorithm>
#include <sys/stat.h>

namespace quarnvel {

namespace {

AppsError refusal(const char *sentence)
{
    return AppsError::refused(sentence);
}

// The row's own reason of a running app, naming it where the row doesn't say which one runs.
AppsError quitFirst(const AppsApplication &running)
{
    return AppsError::refused(running.restriction && *running.restriction != quitThisApp
            ? *running.restriction
            : quitBeforeUninstalling(AppsDisplayName::read(running)));
}

AppsRemovalEntry applicationEntry(const AppsApplication &app)
{
    // The values follow the declaration order of AppsRemovalEntry, so reordering its fields
    // changes what they mean here. The application is its own sole owner, and the installer step
    // and programInHome keep their defaults.
    return {app.id, app.url, app.displayName, true, app.bundleID, {app.id}, std::nullopt, app.size.allocatedBytes,
        app.metadataDigest, app.snapshot, std::nullopt};
}

AppsRemovalEntry associatedEntry(const AppsAssociatedItem &item)
{
    // Data carries a content digest but no metadata digest, the reverse of an application, and its
    // bundleID is that of its owner.
    return {item.id, item.url, item.displayName, false, item.ownerBundleID, item.ownerAppIDs, item.kind,
        item.size.allocatedBytes, std::nullopt, item.snapshot, item.contentSHA256};
}

bool isDigest(const std::optional<std::string> &digest)
{
    // Only presence and the length of a SHA-256 in hex are tested. Whether the digest matches the
    // object is settled by separate comparisons.
    return digest && digest->size() == 64;
}

// "" for the root, else "/"-separated names, none empty, "." or "..", and no NUL.
bool validRelativePath(std::string_view path)
{
    if (path.empty())
        return true;
    if (path.find('\0') != std::string_view::npos)
        return false;
    // For "a/b" the pieces are "a" and, from start 2, "b", which ends the loop with true. For "a/"
    // the second piece starts at the end of the text and is empty, so a trailing slash is refused,
    // as are a leading and a doubled one.
    for (std::size_t start = 0;;) {
        const std::size_t end = path.find('/', start);
        const std::string_view piece = path.substr(start, end == std::string_view::npos ? end : end - start);
        if (piece.empty() || piece == "." || piece == "..")
            return false;
        if (end == std::string_view::npos)
            return true;
        start = end + 1;
    }
}

} // namespace

// Without a recycler the local transport serves as both m_recycler and m_localRecycler. With one
// of another type m_localRecycler stays null, and planFrom then skips registration. The default
// installers are built from m_configuration, so that member must be declared before m_installers.
AppsRemoval::AppsRemoval(AppsConfiguration configuration, std::shared_ptr<AppsTrashTransport> recycler,
    FreshInventory freshInventory, std::shared_ptr<const AppsInstallers> installers)
    : m_configuration(std::move(configuration))
    , m_customRecycler(recycler != nullptr)
    , m_freshInventory(std::move(freshInventory))
    , m_installers(installers ? std::move(installers) : AppsInstallers::production(m_configuration.places()))
{
    if (recycler) {
        m_localRecycler = std::dynamic_pointer_cast<AppsLocalTrashTransport>(recycler);
        m_recycler = std::move(recycler);
    } else {
        m_localRecycler = std::make_shared<AppsLocalTrashTransport>(m_configuration);
        m_recycler = m_localRecycler;
    }
}

// Admits one operation at a time and leaves the work to planFrom. The previous reviewed plan is
// dropped at the start, so after a refused or cancelled planning there is no older plan left to
// execute.
AppsResult<AppsRemovalPlan> AppsRemoval::makePlan(const AppsInventoryResult &inventory,
    const std::map<std::string, AppsAssociatedResult> &associations, const AppsRemovalSelection &selection,
    std::stop_token stop)
{
    {
        // The lock covers only the flag and the reset. It has to be released before planFrom,
        // which takes the same mutex at its end to store the plan.
        std::lock_guard guard(m_mutex);
        if (m_busy)
            return std::unexpected(refusal("Another Apps operation is in progress."));
        m_busy = true;
        m_reviewed.reset();
    }
    // Created only once this call has set m_busy, so a call turned away as busy never gets a scope
    // of its own.
    const BusyScope busy(*this);
    return planFrom(inventory, associations, selection, std::move(stop));
}

// Checks the selection against the reviewed inventory, scans again, and builds entries only for
// what is unchanged in the new scan. The entries are then sorted, checked for overlap, verified on
// disk and registered with the local transport. The plan is stored last, so any early return
// leaves nothing reviewed.
AppsResult<AppsRemovalPlan> AppsRemoval::planFrom(const AppsInventoryResult &inventory,
    const std::map<std::string, AppsAssociatedResult> &associations, const AppsRemovalSelection &selection,
    std::stop_token stop)
{
    if (auto valid = context(); !valid)
        return std::unexpected(valid.error());
    if (stop.stop_requested())
        return std::unexpected(AppsError::cancelled());
    const bool withData = !selection.associatedItemIDs.empty();
    // Applications alone may be planned from an incomplete inventory. Data may not, because an
    // application missing from the list could be another owner of it.
    if (!inventory.isComplete && withData)
        return std::unexpected(refusal("The installed application inventory is incomplete."));
    const ApplicationMap reviewedApps = QV_TRY(applicationMap(inventory));
    if (selection.binaryAppIDs.empty() && !withData)
        return std::unexpected(refusal("Nothing is selected."));
    // This has to come before recheck, which looks up reviewedApps with at() and would throw for
    // an unknown id.
    if (std::ranges::any_of(selection.binaryAppIDs, [&](const std::string &id) { return !reviewedApps.contains(id); }))
        return std::unexpected(refusal("The selection contains an unknown application."));
    if (selection.intent == AppsRemovalIntent::uninstall && selection.binaryAppIDs.empty())
        return std::unexpected(
            refusal("Choose an application to uninstall, or explicitly choose Clear associated data."));
    if (selection.intent == AppsRemovalIntent::clearAssociatedData && !selection.binaryAppIDs.empty())
        return std::unexpected(refusal("Clear associated data cannot remove an application."));

    // sameApplication compares sizes and snapshots, so the new scan must measure each application
    // that will be rechecked. That includes owners that aren't selected: clearing one item of data
    // selects no application, yet its owner is measured.
    std::set<std::string> measuring = selection.binaryAppIDs;
    for (const auto &[key, result] : associations) {
        for (const AppsAssociatedItem &item : result.items) {
            if (selection.associatedItemIDs.contains(item.id))
                measuring.insert(item.ownerAppIDs.begin(), item.ownerAppIDs.end());
        }
    }
    const AppsInventoryResult fresh = QV_TRY(refresh(measuring, stop));
    if (!fresh.isComplete && withData)
        return std::unexpected(refusal("Refresh the complete installed application inventory before continuing."));
    const ApplicationMap freshApps = QV_TRY(applicationMap(fresh));
    // The refreshed record of a reviewed application that still checks out as the one reviewed.
    const auto recheck = [&](const std::string &id, const char *missing) -> AppsResult<const AppsApplication *> {
        const AppsApplication &reviewed = reviewedApps.at(id);
        const auto current = freshApps.find(id);
        if (current == freshApps.end())
            return std::unexpected(refusal(missing));
        // The reviewed record is first checked against the disk and then against the new scan. The
        // pointer returned leads into freshApps, which must stay unchanged while it is in use.
        if (auto valid = validateApplication(reviewed, stop); !valid)
            return std::unexpected(valid.error());
        if (auto same = sameApplication(reviewed, current->second); !same)
            return std::unexpected(same.error());
        return &current->second;
    };

    std::vector<AppsRemovalEntry> entries;
    Ancestors ancestors;
    for (const std::string &id : selection.binaryAppIDs) {
        if (auto current = recheck(id, "A selected application is no longer installed at its reviewed path."); !current)
            return std::unexpected(current.error());
        const AppsApplication &reviewed = reviewedApps.at(id);
        // An application with an origin may become several entries or one installer step, so
        // linuxEntries adds them. Other applications become one entry made from the reviewed
        // record, not the refreshed one, so the plan holds what was reviewed.
        if (reviewed.origin) {
            if (auto linuxApp = linuxEntries(reviewed, freshApps, entries, ancestors, stop); !linuxApp)
                return std::unexpected(linuxApp.error());
            continue;
        }
        entries.push_back(applicationEntry(reviewed));
        ancestors[id] = QV_TRY(AppsRemovalFilesystem::ancestors(reviewed.url));
    }

    std::map<std::string, AppsAssociatedItem> taken;
    for (const auto &[key, result] : associations) {
        for (const AppsAssociatedItem &item : result.items) {
            if (!selection.associatedItemIDs.contains(item.id))
                continue;
            // A result filed under the wrong application, or collected for another inventory, is
            // refused even if the item itself looks right.
            if (result.appID != key || result.inventoryID != inventory.id || !reviewedApps.contains(key))
                return std::unexpected(refusal("Associated data does not belong to the reviewed inventory."));
            if (!item.ownerAppIDs.contains(key))
                return std::unexpected(refusal("Associated data has inconsistent owner provenance."));
            // An item shared by two owners turns up in both results. The first record is kept and
            // the second must agree with it; otherwise the plan would depend on which one was met
            // first.
            const auto [earlier, added] = taken.try_emplace(item.id, item);
            if (!added && !sameAssociated(earlier->second, item))
                return std::unexpected(refusal("Conflicting associated data records share one identity."));
        }
    }
    // Only now, with all results searched, does an id absent from taken prove that no result
    // contains it.
    if (std::ranges::any_of(selection.associatedItemIDs, [&](const std::string &id) { return !taken.contains(id); }))
        return std::unexpected(refusal("The selection contains unknown associated data."));
    if (withData && (!inventory.ownerInventoryIsComplete || !fresh.ownerInventoryIsComplete))
        return std::unexpected(
            refusal("Associated data needs complete installed owner coverage, including protected application roots."));

    std::map<std::string, AppsAssociatedResult> collected; // each owner collected once per plan
    for (const std::string &id : selection.associatedItemIDs) {
        if (stop.stop_requested())
            return std::unexpected(AppsError::cancelled());
        const AppsAssociatedItem &item = taken.at(id);
        // This must precede the owner loop. It proves that the item's owners are exactly the
        // reviewed applications with its bundle id, so the lookups in recheck can't miss.
        if (auto valid = validateAssociated(item, reviewedApps, selection.binaryAppIDs, selection.intent); !valid)
            return std::unexpected(valid.error());
        for (const std::string &owner : item.ownerAppIDs) {
            const AppsApplication *current
                = QV_TRY(recheck(owner, "An associated data owner is missing from the refreshed inventory."));
            auto cached = collected.find(owner);
            // Two items of the same owner share one collection, so the second is compared with the
            // same result as the first.
            if (cached == collected.end()) {
                AppsAssociatedResult result
                    = QV_TRY(AppsAssociatedData::collect(*current, fresh, m_configuration, {}, stop));
                cached = collected.emplace(owner, std::move(result)).first;
            }
            const auto &items = cached->second.items;
            // The item has to turn up again, unchanged, for each of its owners. If one of two
            // owners no longer yields it, the whole plan is refused.
            const bool unchanged = std::ranges::any_of(items, [&](const AppsAssociatedItem &candidate) {
                return candidate.id == item.id && sameAssociated(item, candidate);
            });
            if (!unchanged)
                return std::unexpected(refusal("Associated data ownership or its contents changed. Scan again."));
        }
        entries.push_back(associatedEntry(item));
        ancestors[id] = QV_TRY(AppsRemovalFilesystem::ancestors(item.url));
    }

    // Related data goes before any bundle, each group in path order.
    std::ranges::stable_sort(entries, [](const AppsRemovalEntry &a, const AppsRemovalEntry &b) {
        // Data at "/z" therefore precedes an application at "/a". The ancestors are keyed by entry
        // id, not by position, so sorting doesn't disturb them.
        if (a.isApplication != b.isApplication)
            return !a.isApplication;
        return a.url < b.url;
    });
    if (auto valid = validateEntries(entries); !valid)
        return std::unexpected(valid.error());
    // Verification comes after the scan and the collection, so a change made on disk during those
    // longer steps can still be noticed before the plan is stored.
    for (const AppsRemovalEntry &entry : entries) {
        if (entry.installerStep)
            continue; // the installer's own check comes right before it acts
        if (auto verified = AppsRemovalFilesystem::verify(entry, m_configuration, stop); !verified)
            return std::unexpected(verified.error());
    }

    AppsRemovalPlan plan {Uuid::random(), inventory.id, m_configuration.namespaceIdentity(), std::move(entries),
        selection.intent, m_configuration.environment.now()};
    // Registration uses plan.entries because the local vector has been moved from. It comes before
    // the plan is stored, so a failure here leaves m_reviewed empty.
    if (m_localRecycler) {
        if (auto registered = m_localRecycler->registerEntries(plan.entries, ancestors, plan.namespaceIdentity);
            !registered)
            return std::unexpected(registered.error());
    }
    std::lock_guard guard(m_mutex);
    // Kept beside the plan are the reviewed applications, not the refreshed ones, together with
    // the selected ids and the parent chains recorded during planning.
    m_reviewed = Reviewed {plan, reviewedApps, selection.binaryAppIDs, std::move(ancestors)};
    return plan;
}

// The conditions on the configuration itself, checked before anything is scanned. A fixture may
// inject an inventory or a transport and use its own roots; any other configuration must use the
// real ones and the built-in roots.
AppsResult<void> AppsRemoval::context() const
{
    if (auto valid = AppsFS::validateContext(m_configuration); !valid)
        return valid;
    if (m_configuration.uid == 0)
        return std::unexpected(refusal("Apps removal cannot run as root."));
    if ((m_freshInventory || m_customRecycler) && !m_configuration.isFixture())
        return std::unexpected(
            refusal("Injected inventory and Trash transports are restricted to owned test fixtures."));
    if (m_configuration.isFixture())
        return {};
    const auto builtIn = AppsConfiguration::builtInRoots(m_configuration.home);
    // Comparing as sets ignores order and repeats. A missing root could hide an installed copy
    // that still owns the data, so fewer roots are refused, and so are extra ones.
    if (std::set(builtIn.begin(), builtIn.end())
        != std::set(m_configuration.roots.begin(), m_configuration.roots.end()))
        return std::unexpected(
            refusal("Removal needs the full approved application root set to verify retained owner claims."));
    return {};
}

AppsResult<AppsInventoryResult> AppsRemoval::refresh(const std::set<std::string> &measuring, std::stop_token stop) const
{
    if (stop.stop_requested())
        return std::unexpected(AppsError::cancelled());
    // An injected inventory isn't told which applications to measure, so it must supply the sizes
    // that sameApplication will compare.
    if (m_freshInventory)
        return m_freshInventory(stop);
    return AppsInventory {m_configuration}.scan(measuring, {}, {}, std::move(stop));
}

AppsResult<AppsRemoval::ApplicationMap> AppsRemoval::applicationMap(const AppsInventoryResult &inventory)
{
    ApplicationMap apps;
    for (const AppsApplication &app : inventory.apps) {
        // The id must be the standardized path, which ties the map's key to a place on disk.
        // emplace reports false for a key already present, so two records of one path are refused
        // instead of the first silently winning.
        if (app.id != path::standardized(app.url) || !apps.emplace(app.id, app).second)
            return std::unexpected(refusal("The inventory contains duplicate or forged application identities."));
    }
    return apps;
}

// Checks the reviewed record against policy, then ownership, running state and the metadata on
// disk. It doesn't compare with a new scan; recheck does that through sameApplication.
AppsResult<void> AppsRemoval::validateApplication(const AppsApplication &app, std::stop_token stop) const
{
    if (app.origin)
        return validateLinuxApplication(app);
    if (!app.allowsRemoval() || !AppsFS::approvedApplication(app.url, m_configuration)
        || app.source == AppsSource::external || !isDigest(app.metadataDigest))
        return std::unexpected(refusal("The application is restricted, incomplete, or outside an approved location."));
    if (AppsBinaryRemovalPolicy::protectedIdentity(app.url, app.bundleID))
        return std::unexpected(refusal("Apple and system applications are protected from removal."));
    const AppsOwnership ownership = QV_TRY(AppsBinaryRemovalPolicy::ownership(app.snapshot, m_configuration.uid));
    // A bundle the administrator installed needs more than matching metadata: a valid bundle id
    // and a code signature check against it. Without an identifier there would be nothing to check
    // the signature against.
    if (ownership == AppsOwnership::administrator) {
        const auto identifier = AppsFS::validBundleID(app.bundleID);
        if (!identifier)
            return std::unexpected(refusal("An administrator-installed application needs an exact application identity."));
        if (auto signedIdentity = AppsBinaryRemovalPolicy::validateSignedIdentity(
                app.url, *identifier, m_configuration.environment.codeSignatures);
            !signedIdentity)
            return signedIdentity;
    }
    if (auto valid = validateSnapshot(app.snapshot, S_IFDIR, true); !valid)
        return valid;
    if (auto valid = notSelfOrRunning(app.url, app.bundleID); !valid)
        return valid;
    const AppsBundleMetadata metadata = QV_TRY(AppsFS::metadata(app.url, m_configuration, std::move(stop)));
    // The digest is computed again from the bundle now on disk. An incomplete reading is refused
    // even if the digests agree, and a missing one is rejected before the comparison.
    if (!metadata.isComplete || !metadata.sha256 || metadata.sha256 != app.metadataDigest
        || metadata.bundleID != app.bundleID)
        return std::unexpected(refusal("Application metadata changed after scanning."));
    return {};
}

// Requires app.origin to be set, as it is dereferenced without a test; validateApplication calls
// this only after testing it.
AppsResult<void> AppsRemoval::validateLinuxApplication(const AppsApplication &app) const
{
    const AppsLinuxOrigin &origin = *app.origin;
    // all_of is true for an empty list, so Flatpaks and packages pass this test. The switch
    // decides whether an empty list is allowed for the source.
    const bool inHome = std::ranges::all_of(origin.programFiles, [&](const std::string &file) {
        return AppsFS::validAbsolute(file) && AppsFS::isWithin(file, m_configuration.home);
    });
    bool known = false;
    // Each source accepts only its own kind of origin. An AppImage record that also names a
    // package matches no case and is refused, so it stays clear which way of removal applies.
    // Unlisted sources leave known false.
    switch (app.source) {
    case AppsSource::appImage:
    case AppsSource::homeProgram:
        known = !origin.programFiles.empty() && !origin.flatpakID && !origin.package && !origin.systemInstallation;
        break;
    case AppsSource::flatpak:
        known = origin.flatpakID && !origin.package && origin.programFiles.empty();
        break;
    case AppsSource::debianPackage:
        known = origin.package && !origin.flatpakID && origin.systemInstallation && origin.programFiles.empty();
        break;
    default:
        break;
    }
    if (!app.allowsRemoval() || !known || !inHome)
        return std::unexpected(refusal("The application is restricted, incomplete, or outside an approved location."));
    return notSelfOrRunning(app.url, app.bundleID);
}

// Either the installer gives a step and the whole application becomes one entry, or each program
// file becomes an entry of its own. Entries with a step get no ancestors, since they aren't moved.
AppsResult<void> AppsRemoval::linuxEntries(const AppsApplication &app, const ApplicationMap &apps,
    std::vector<AppsRemovalEntry> &entries, Ancestors &ancestors, std::stop_token stop) const
{
    if (auto step = QV_TRY(m_installers->review(app, stop))) {
        AppsRemovalEntry entry = applicationEntry(app);
        if (auto quiet = noneRunningWith(*step, apps); !quiet)
            return quiet;
        // The size of a package step is the sum over all packages the simulation removes, not just
        // the selected one. With 300 KiB and 20 KiB reviewed, the estimate is 320 * 1024 = 327680
        // bytes.
        if (step->installer == AppsInstallerStep::Installer::debianPackage) {
            entry.estimatedBytes = 0;
            for (const auto &[package, kib] : step->reviewedKiB)
                entry.estimatedBytes += kib * 1024;
        }
        entry.installerStep = std::move(*step);
        entries.push_back(std::move(entry));
        return {};
    }
    for (const std::string &file : app.origin->programFiles) {
        const AppsTreeMeasurement measured = QV_TRY(AppsFS::measure(file, m_configuration, stop));
        const auto root = measured.snapshot.root();
        // Each record in the tree must belong to the user. Here root-owned files aren't accepted,
        // unlike in validateSnapshot for an application bundle.
        const bool owned = std::ranges::all_of(measured.snapshot.records,
            [&](const AppsFileRecord &record) { return record.uid == m_configuration.uid; });
        // A directory or a regular file with a single link qualifies. A file with linkCount 2 has
        // another name elsewhere, and a symbolic link as the root is refused too.
        const bool shape = root
            && (root->fileType() == S_IFDIR || (root->fileType() == S_IFREG && root->linkCount == 1));
        if (!measured.snapshot.isComplete || measured.size.state != AppsMeasurementState::complete || !owned || !shape)
            return std::unexpected(
                refusal("The reviewed tree is incomplete, nonowned, or contains unsupported entries."));
        // The path serves as the id because one application may have several files and ids in a
        // plan must differ. The owner set leads back to the application.
        entries.push_back({file, file, lastPathComponent(file), true, app.bundleID, {app.id}, std::nullopt,
            measured.size.allocatedBytes, std::nullopt, measured.snapshot, std::nullopt, std::nullopt, true});
        ancestors[file] = QV_TRY(AppsRemovalFilesystem::ancestors(file));
    }
    return {};
}

AppsResult<void> AppsRemoval::sameApplication(const AppsApplication &reviewed, const AppsApplication &fresh) const
{
    // Started since the scan: the row's own reason, naming the app, rather than "it changed".
    if (fresh.isRunning)
        return std::unexpected(quitFirst(fresh));
    // A change in any of these fields, even the display name, refuses the plan. Size and snapshot
    // agree only if the new scan measured this application, which is why planFrom passes the
    // measuring set.
    const bool same = reviewed.id == fresh.id && reviewed.url == fresh.url && reviewed.bundleID == fresh.bundleID
        && reviewed.metadataDigest == fresh.metadataDigest && reviewed.snapshot == fresh.snapshot
        && reviewed.size == fresh.size && reviewed.displayName == fresh.displayName && reviewed.source == fresh.source
        && reviewed.origin == fresh.origin && fresh.allowsRemoval();
    if (!same)
        return std::unexpected(
            refusal("An application's identity, contents, or removal eligibility changed. Scan again."));
    return notSelfOrRunning(fresh.url, fresh.bundleID);
}

// Removing a package can take others with it, so running applications from those must stop the
// plan as well. If the reviewed removals are "a" and "b", a running application from "b" refuses
// the removal of "a".
AppsResult<void> AppsRemoval::noneRunningWith(const AppsInstallerStep &step, const ApplicationMap &apps)
{
    if (step.installer != AppsInstallerStep::Installer::debianPackage)
        return {};
    const auto &removed = step.reviewedRemovals;
    for (const auto &[id, app] : apps) {
        // The conditional yields a temporary optional, which this reference keeps alive for the
        // rest of the loop body.
        const auto &package = app.origin ? app.origin->package : std::nullopt;
        if (app.isRunning && package && std::ranges::find(removed, *package) != removed.end())
            return std::unexpected(quitFirst(app));
    }
    return {};
}

AppsResult<void> AppsRemoval::validateAssociated(const AppsAssociatedItem &item, const ApplicationMap &apps,
    const std::set<std::string> &binaryIDs, AppsRemovalIntent intent) const
{
    if (!item.allowsRemoval || item.size.state != AppsMeasurementState::complete || !item.snapshot.isComplete
        || item.protection || item.confidence != AppsAssociationConfidence::strong || item.ownerAppIDs.empty())
        return std::unexpected(refusal("Associated data is incomplete, protected, shared, or requires review."));
    // The owners are worked out anew from the bundle id and must equal the item's own claim. If
    // copies A and B are installed and the item names only A, it is refused, so the data of B
    // can't be lost unnoticed.
    std::set<std::string> installed;
    for (const auto &[id, app] : apps) {
        if (app.bundleID == item.ownerBundleID)
            installed.insert(id);
    }
    if (installed.empty() || installed != item.ownerAppIDs)
        return std::unexpected(refusal("Associated data has incomplete or forged installed owner claims."));
    if (intent == AppsRemovalIntent::clearAssociatedData && installed.size() != 1)
        return std::unexpected(refusal(
            "Clear associated data requires one verified installed owner; shared copies need separate review."));
    // Uninstalling takes data only when all its owners go too: with owners A and B and only A
    // selected, it stays. includes needs sorted ranges, which std::set provides.
    if (intent == AppsRemovalIntent::uninstall && !std::ranges::includes(binaryIDs, installed))
        return std::unexpected(refusal("A retained application copy still owns this data."));
    const auto expected = AppsAssociationRules::expectedType(item.url, item.kind, item.ownerBundleID, m_configuration);
    const bool file = expected == S_IFREG;
    // An empty expected type makes file false and is caught first, so the dereference below is
    // sound. A file must bring a digest, while a directory must not have one.
    if (!expected || (file && !isDigest(item.contentSHA256)) || (!file && item.contentSHA256))
        return std::unexpected(
            refusal("Associated data is outside an exact supported path/type or lacks its file-content proof."));
    if (auto valid = validateSnapshot(item.snapshot, *expected, false); !valid)
        return valid;
    for (const std::string &owner : installed) {
        const AppsApplication &app = apps.at(owner);
        if (auto valid = notSelfOrRunning(app.url, app.bundleID); !valid)
            return valid;
    }
    return {};
}

// rootType is the type the root must have, and binary additionally admits records owned by root,
// as in an administrator's bundle. The root is tested for presence before it is read.
AppsResult<void> AppsRemoval::validateSnapshot(const AppsSnapshot &snapshot, std::uint32_t rootType, bool binary) const
{
    const auto root = snapshot.root();
    const auto count = static_cast<std::int64_t>(snapshot.records.size());
    std::set<std::string_view> paths;
    const bool valid = snapshot.isComplete && root && root->fileType() == rootType && count >= 1
        && count <= m_configuration.maximumEntriesPerItem
        && std::ranges::all_of(snapshot.records, [&](const AppsFileRecord &record) {
               const std::uint32_t type = record.fileType();
               // The insertion doubles as the duplicate check: a path recorded twice makes it
               // return false. The views in the set point into the snapshot's records, which
               // outlive it.
               return paths.insert(record.relativePath).second
                   && (record.uid == m_configuration.uid || (binary && record.uid == 0))
                   && validRelativePath(record.relativePath) && (type == S_IFDIR || type == S_IFREG || type == S_IFLNK);
           });
    if (!valid)
        return std::unexpected(refusal("The reviewed tree is incomplete, nonowned, or contains unsupported entries."));
    // A file has nothing below it, so one record is all there can be. The size limit is the one
    // for hashed files, since its content must be covered by a digest.
    if (rootType == S_IFREG
        && (count != 1 || root->linkCount != 1 || root->logicalBytes > AppsAssociationRules::maximumHashedBytes))
        return std::unexpected(
            refusal("An associated file must be a bounded single-link file with one captured record."));
    return {};
}

AppsResult<void> AppsRemoval::notSelfOrRunning(const std::string &url, const std::optional<std::string> &bundleID) const
{
    if (const auto &self = m_configuration.environment.selfApplicationURL) {
        const std::string own = path::standardized(*self);
        const std::string target = path::standardized(url);
        // The second test covers a target that contains this program: if it lies at "/x/a/b",
        // removing "/x/a" would take it along.
        if (own == target || AppsFS::isWithin(own, target))
            return std::unexpected(refusal("This application cannot remove itself."));
    }
    if (AppsFS::isRunning(url, bundleID, m_configuration))
        return std::unexpected(refusal("Quit the application before removing it or its associated data."));
    return {};
}

// Refuses repeated ids, repeated paths and nesting. Moving an outer folder would carry an inner
// entry with it, and the inner one's reviewed place would be gone.
AppsResult<void> AppsRemoval::validateEntries(const std::vector<AppsRemovalEntry> &entries)
{
    std::set<std::string_view> ids;
    std::set<std::string_view> paths;
    for (const AppsRemovalEntry &entry : entries) {
        if (!ids.insert(entry.id).second || !paths.insert(entry.url).second)
            return std::unexpected(refusal("The plan contains duplicate identities or paths."));
    }
    for (const AppsRemovalEntry &a : entries) {
        for (const AppsRemovalEntry &b : entries) {
            // Each pair is met in both orders, so "/x/a" and "/x/a/b" are caught whichever comes
            // first. An entry is also compared with itself, so isWithin must be false for equal
            // paths.
            if (AppsFS::isWithin(a.url, b.url))
                return std::unexpected(refusal("The selected locations overlap."));
        }
    }
    return {};
}

// Ignores the display name, the default selection and the reasons by copying them from a before
// comparing. A difference in anything else that equality covers counts as a change.
bool AppsRemoval::sameAssociated(const AppsAssociatedItem &a, const AppsAssociatedItem &b)
{
    AppsAssociatedItem comparable = b;
    comparable.displayName = a.displayName;
    comparable.defaultSelected = a.defaultSelected;
    comparable.reasons = a.reasons;
    return a == comparable;
}

// Compares the whole entry, including the snapshot and any installer step, so a different set of
// reviewed package removals makes two entries differ.
bool AppsRemoval::sameEntry(const AppsRemovalEntry &a, const AppsRemovalEntry &b)
{
    return a == b;
}

// Entries are compared in order, so the same entries rearranged make a different plan. The id and
// creation time count too, so planning the same selection twice doesn't give equal plans.
bool AppsRemoval::samePlan(const AppsRemovalPlan &a, const AppsRemovalPlan &b)
{
    return a.id == b.id && a.inventoryID == b.inventoryID && a.namespaceIdentity == b.namespaceIdentity
        && a.intent == b.intent && a.createdAt == b.createdAt && std::ranges::equal(a.entries, b.entries, sameEntry);
}

} // namespace quarnvel
