/*
 * Builds the related-data list of one application: where the data may lie, how large each place is
 * and whether the user may remove it. collect first matches the application against its own copy
 * in the inventory, then gathers the installed copies that share its identifier and the paths to
 * look at. Each path that exists is measured and handed to classify, which weighs the owners, the
 * running applications and the file records to decide on selection. The running list and the
 * owners are read once and serve the whole loop. Cancellation ends the run with an error, while
 * trouble with a single path becomes an issue and the loop goes on.
 */
#include "apps/inventory/AppsAssociatedData.h"

#include "apps/inventory/AppsAssociationRules.h"
#include "apps/inventory/AppsFS.h"
#include "apps/inventory/AppsLinuxNames.h"
#include "apps/inventory/AppsLinuxRelatedPlaces.h"
#include "apps/inventory/AppsPathNames.h"
#include "foundation/StandardStringOrder.h"
#include "foundation/Utf8.h"
#include "platform/HomePlaces.h"
#include "platform/PathText.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <set>
#include <sys/stat.h>

namespace quarnvel {

namespace {

// Kept in lower case, because isBrowser compares them with an identifier that its caller has
// already lowered.
constexpr std::string_view browserIdentifiers[] = {"com.google.chrome", "org.mozilla.firefox", "com.apple.safari",
    "com.microsoft.edgemac", "com.brave.browser", "company.thebrowser.browser", "com.operasoftware.opera"};

// Matches a whole identifier or one continued after a dot: "com.google.chrome.canary" counts as a
// browser, "com.google.chromedriver" does not.
bool isBrowser(const std::string &lowered)
{
    return std::any_of(std::begin(browserIdentifiers), std::end(browserIdentifiers), [&](std::string_view browser) {
        return lowered == browser || lowered.starts_with(std::string(browser) + ".");
    });
}

// A Linux application whose names include a browser's: its folders hold the profile.
bool isLinuxBrowser(const AppsApplication &app, const AppsInventoryResult &inventory)
{
    // Names below strong confidence are passed over, so a loose name match doesn't put an
    // application's data under browser protection.
    return app.origin && std::ranges::any_of(appsLinuxNames(app, inventory), [](const AppsLinuxName &name) {
        return name.confidence == AppsAssociationConfidence::strong && applicationCacheName(name.text);
    });
}

// The reviewed application's validated identifier, or nothing when it is not from this
// inventory. A Linux application goes by its desktop id, which need not be reverse-DNS.
std::optional<std::string> reviewedIdentifier(const AppsApplication &app, const AppsInventoryResult &inventory)
{
    // The id finds the inventory's copy below while the url names the bundle, so the two must
    // stand for the same path before either is used.
    if (app.id != path::standardized(app.url))
        return std::nullopt;
    // Ids are unique within an inventory, so the first hit is the only one.
    const auto copy = std::find_if(inventory.apps.begin(), inventory.apps.end(),
        [&](const AppsApplication &candidate) { return candidate.id == app.id; });
    // Path alone isn't enough: a bundle replaced at the same path between two scans has another
    // snapshot or digest, and an application object kept from the earlier scan is refused here.
    if (copy == inventory.apps.end() || copy->snapshot != app.snapshot || copy->metadataDigest != app.metadataDigest
        || copy->origin != app.origin)
        return std::nullopt;
    // The origin picks the rule. A desktop id such as "zed" passes as a Linux identifier though it
    // is no bundle identifier.
    const auto identifier = app.origin ? appsValidDesktopID(app.bundleID) : AppsFS::validBundleID(app.bundleID);
    // Both sides are optionals, so a copy without an identifier fails as well, and so does one
    // whose text differs from the validated form.
    if (!identifier || copy->bundleID != identifier)
        return std::nullopt;
    return identifier;
}

// The installed copies that claim the identifier. The pointers lead into the inventory's own
// vector, so they hold only while that inventory lives and its applications stay unchanged.
struct Owners {
    std::set<std::string> ids;
    std::vector<const AppsApplication *> apps; // inventory order
};

// A match by path or by identifier is enough, so a copy running from a place outside the inventory
// still blocks the data it shares. Two missing identifiers don't count as equal.
bool ownerRuns(const Owners &owners, const std::vector<AppsRunningApplication> &running)
{
    for (const AppsApplication *owner : owners.apps) {
        const std::string ownerPath = path::standardized(owner->url);
        for (const AppsRunningApplication &application : running) {
            if ((application.url && path::standardized(*application.url) == ownerPath)
                || (application.bundleID && owner->bundleID && *application.bundleID == *owner->bundleID))
                return true;
        }
    }
    return false;
}

// Whether this very program is one of the owners or lies inside an owner's bundle. Without a known
// path of its own the answer is no.
bool ownsRunningProgram(const Owners &owners, const AppsConfiguration &configuration)
{
    const auto &self = configuration.environment.selfApplicationURL;
    if (!self)
        return false;
    const std::string own = path::standardized(*self);
    return std::any_of(owners.apps.begin(), owners.apps.end(), [&](const AppsApplication *owner) {
        const std::string ownerPath = path::standardized(owner->url);
        return own == ownerPath || AppsFS::isWithin(own, ownerPath);
    });
}

// Decides protection, selectability and reasons of one measured item, and hashes single files.
struct Classification {
    // Empty for a selectable item, but also for one held back only by a running owner or by a
    // match on its name.
    std::optional<AppsDataProtection> protection;
    std::vector<std::string> reasons;
    std::optional<std::string> contentSHA256;
    bool selectable = false;
};

// Runs the checks in a fixed order. Reasons pile up while the protection is overwritten, so the
// last check that applies decides it: a browser installed twice gets both reasons, first shared
// and then personal, and ends as personal. The only error returned is cancellation.
AppsResult<Classification> classify(const AppsAssociationCandidate &candidate, const AppsTreeMeasurement &measured,
    const std::string &identifier, bool browser, const Owners &owners, const AppsInventoryResult &inventory,
    const AppsConfiguration &configuration, const std::vector<AppsRunningApplication> &running,
    std::vector<AppsIssue> &issues, std::stop_token stop)
{
    Classification result;
    std::optional<AppsDataProtection> protection;
    const auto protect = [&](const char *reason, AppsDataProtection value) {
        result.reasons.push_back(reason);
        protection = value;
    };
    if (owners.ids.size() >= 2)
        protect("Shared by more than one copy of this app, so it isn't selected.", AppsDataProtection::shared);
    // A name match of review confidence adds a reason without a protection. It is the confidence
    // test near the end that keeps such an item from being selected.
    if (candidate.sharedName)
        protect("Another installed app has the same name, so it isn't selected.", AppsDataProtection::shared);
    else if (candidate.confidence == AppsAssociationConfidence::review)
        result.reasons.emplace_back("Found by the app's name, not its identifier, so it isn't selected.");
    // With places left unsearched, an owner may exist that isn't in the set, so even a single
    // known owner proves nothing.
    if (!inventory.ownerInventoryIsComplete)
        protect("Another copy of this app may still use it.", AppsDataProtection::unverified);
    // The dot matters: "com.apple.mail" is protected, "com.applesauce.player" is not. Lowering
    // first catches identifiers written in mixed case.
    const std::string lowered = asciiLowercase(identifier);
    if (lowered == "com.apple" || lowered.starts_with("com.apple.") || lowered.starts_with("group."))
        protect("Used by the system or shared with other apps, so it's protected.", AppsDataProtection::system);
    if (browser)
        protect("May hold browsing data or sign-ins. Check before removing.", AppsDataProtection::personal);

    const AppsSnapshot &snapshot = measured.snapshot;
    // One record with another uid anywhere in the tree is enough. Root's files count as foreign
    // here too, unless the configured uid is root's.
    const bool foreignOwner = std::any_of(snapshot.records.begin(), snapshot.records.end(),
        [&](const AppsFileRecord &record) { return record.uid != configuration.uid; });
    const auto root = snapshot.root();
    // A folder found where a .plist file is expected fails this test, and so does a snapshot
    // without a root record.
    const bool typeMatches = root && root->fileType() == candidate.rootType;
    if (foreignOwner)
        protect("Contains files owned by another user.", AppsDataProtection::unverified);
    if (!typeMatches)
        protect("Not a regular folder or file, so it's skipped.", AppsDataProtection::unverified);
    if (measured.size.state != AppsMeasurementState::complete)
        protect("Couldn't be fully measured.", AppsDataProtection::unverified);

    // typeMatches also guarantees that root holds a record, which the call below dereferences.
    // Folders get no hash.
    if (typeMatches && candidate.rootType == S_IFREG) {
        auto hash = AppsAssociationRules::regularFileHash(candidate.url, *root, configuration.uid, stop);
        if (hash) {
            result.contentSHA256 = std::move(*hash);
        } else {
            // Cancellation must end the whole collection. Other hash failures keep the item in the
            // list, unselectable, with the failure both as its reason and as an issue.
            if (hash.error().isCancelled())
                return std::unexpected(hash.error());
            issues.push_back({candidate.url, hash.error().message()});
            result.reasons.push_back(hash.error().message());
            protection = AppsDataProtection::unverified;
        }
    }
    // Adds a reason but no protection, since quitting the app lifts this block while the
    // protections describe the data itself.
    const bool ownerIsRunning = ownerRuns(owners, running);
    if (ownerIsRunning)
        result.reasons.emplace_back("Quit the app before removing its files.");

    // Checked last and returned at once, so system replaces whatever protection was set before.
    // selectable keeps its initial false.
    if (ownsRunningProgram(owners, configuration)) {
        result.reasons.emplace_back("Quarnvel's own data can't be removed here.");
        result.protection = AppsDataProtection::system;
        return result;
    }
    // A protection blocks by itself, so an item that isn't blocked never carries one.
    const bool blocked = foreignOwner || ownerIsRunning || protection || !typeMatches
        || candidate.confidence != AppsAssociationConfidence::strong;
    // Being unblocked isn't sufficient: the snapshot must be complete as well, because an item
    // with unrecorded contents can't be offered for removal.
    result.selectable = measured.size.state == AppsMeasurementState::complete && snapshot.isComplete && !blocked;
    if (blocked)
        result.protection = protection;
    return result;
}

} // namespace

// Refuses outright when the context or the application doesn't hold up. After that, only
// cancellation turns the result into an error.
AppsResult<AppsAssociatedResult> AppsAssociatedData::collect(const AppsApplication &app,
    const AppsInventoryResult &inventory, const AppsConfiguration &configuration, const AppsProgress &progress,
    std::stop_token stop)
{
    if (auto valid = AppsFS::validateContext(configuration); !valid)
        return std::unexpected(valid.error());
    if (stop.stop_requested())
        return std::unexpected(AppsError::cancelled());
    const auto identifier = reviewedIdentifier(app, inventory);
    if (!identifier)
        return std::unexpected(AppsError::refused(
            "Associated data needs an application from this reviewed inventory with a valid application identifier."));
    // The reviewed application is among the owners, as its inventory copy has just been found to
    // carry this identifier. Other copies join it and make the data shared.
    Owners owners;
    for (const AppsApplication &candidate : inventory.apps) {
        if (candidate.bundleID == identifier) {
            owners.ids.insert(candidate.id);
            owners.apps.push_back(&candidate);
        }
    }
    if (owners.ids.empty())
        return std::unexpected(AppsError::refused("The application has no installed owner claim."));

    AppsAssociatedResult result;
    result.appID = app.id;
    result.inventoryID = inventory.id;
    // A Linux application's data is in the Linux places only; a bundle's in the Library.
    std::vector<AppsAssociationCandidate> candidates = app.origin
        ? AppsLinuxRelatedPlaces::candidates(app, inventory, configuration, result.issues)
        : AppsAssociationRules::homeCandidates(configuration.home, *identifier);
    // Asked for only when the environment supplies them and the application is a bundle; a Linux
    // application gets an empty list.
    const auto darwinRoots = configuration.environment.darwinCacheRoots && !app.origin
        ? configuration.environment.darwinCacheRoots()
        : std::vector<std::string> {};
    for (const std::string &root : darwinRoots) {
        // The root is approved before the identifier is appended, so a path outside the account's
        // own folders is never measured. A refused root is reported and leaves the result
        // incomplete.
        if (AppsAssociationRules::approvedDarwinRoot(root, configuration))
            candidates.push_back({appendingPath(root, *identifier), AppsAssociatedKind::temporaryCache, S_IFDIR,
                "Exact application identifier in a private runtime cache folder"});
        else
            result.issues.push_back({root, "A temporary-cache root is outside the verified account namespace."});
    }

    // One look at the running applications serves every item: the live list is a process-table walk.
    const auto running = configuration.environment.runningApplications ? configuration.environment.runningApplications()
                                                                       : std::vector<AppsRunningApplication> {};
    const bool browser = isBrowser(asciiLowercase(*identifier)) || isLinuxBrowser(app, inventory);
    // When two candidates name the same place the first one wins, with its kind, evidence and
    // confidence. Measuring both would list the data twice and count its bytes twice.
    std::set<std::string> seen;
    std::int64_t measuredBytes = 0;
    for (const AppsAssociationCandidate &candidate : candidates) {
        if (stop.stop_requested())
            return std::unexpected(AppsError::cancelled());
        const std::string id = path::standardized(candidate.url);
        if (!seen.insert(id).second)
            continue;
        // Linux has no per-folder privacy protection, so a Flatpak's folder needs no grant.
        if (candidate.kind == AppsAssociatedKind::container && !app.origin
            && !AppsFS::hasContainerGrant(candidate.url, configuration)) {
            // Named, so the user can look at it.
            if (AppsFS::mayHideContent(candidate.url))
                result.coverageNotes.push_back(
                    candidate.url + "\nSome app containers weren't checked, so their sizes aren't included.");
            continue;
        }
        // Sent before the measurement, so the byte count covers earlier items only and the first
        // report shows 0. The application count is the inventory's size and stays the same
        // throughout.
        if (progress)
            progress({candidate.url, static_cast<std::int64_t>(inventory.apps.size()), measuredBytes});
        auto measured = AppsFS::measure(candidate.url, configuration, stop);
        if (!measured) {
            const AppsError &error = measured.error();
            if (error.isCancelled())
                return std::unexpected(error);
            // A path that doesn't exist just means the application keeps nothing there. Reporting
            // it would make nearly every result incomplete, so only other failures become issues.
            if (error.kind != AppsError::Kind::filesystem || (error.code != ENOENT && error.code != ENOTDIR))
                result.issues.push_back({candidate.url, error.message()});
            continue;
        }
        // Has to run before the snapshot is moved into the item below, since the checks read its
        // records.
        auto classified = classify(
            candidate, *measured, *identifier, browser, owners, inventory, configuration, running, result.issues, stop);
        if (!classified)
            return std::unexpected(classified.error());

        AppsAssociatedItem item;
        item.id = id;
        item.url = candidate.url;
        item.displayName = lastPathComponent(candidate.url);
        item.kind = candidate.kind;
        item.size = measured->size;
        item.snapshot = std::move(measured->snapshot);
        item.confidence = candidate.confidence;
        item.evidence = candidate.evidence;
        item.protection = classified->protection;
        // Names every owning copy, so shared data can be traced to both installations.
        item.ownerAppIDs = owners.ids;
        item.ownerBundleID = *identifier;
        // One value serves both flags: whatever may be removed is also preselected, and nothing is
        // offered unticked.
        item.defaultSelected = item.allowsRemoval = classified->selectable;
        item.reasons = std::move(classified->reasons);
        item.contentSHA256 = std::move(classified->contentSHA256);
        result.issues.insert(result.issues.end(), measured->issues.begin(), measured->issues.end());
        // On overflow the running total stays at the largest 64-bit value instead of wrapping to a
        // negative number. It feeds progress reports only, not the item sizes.
        if (__builtin_add_overflow(measuredBytes, item.size.allocatedBytes, &measuredBytes))
            measuredBytes = std::numeric_limits<std::int64_t>::max();
        result.items.push_back(std::move(item));
    }
    // Orders by path, so the list doesn't depend on the order of the candidate tables.
    std::stable_sort(result.items.begin(), result.items.end(),
        [](const AppsAssociatedItem &a, const AppsAssociatedItem &b) { return standardCompare(a.id, b.id) < 0; });
    // Evaluated after the loop because refused roots, measurements, hashing and unchecked
    // containers all add to these two lists.
    result.isComplete = result.issues.empty() && result.coverageNotes.empty();
    return result;
}

} // namespace quarnvel
