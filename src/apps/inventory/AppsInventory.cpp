/*
 * Builds the list of installed applications with their size, restriction and dates. scan()
 * discovers candidates, puts them in measuringOrder(), and lets several threads run inspect() on
 * them; each inspection ends in its own slot, and the slots are merged only after the threads have
 * joined. For a bundle, inspect() gathers metadata, size and running state first, because
 * restrictionOf() judges from those fields. A failed measurement of a bundle becomes an issue and
 * the scan goes on, but an inspection that returns an error stops the others and fails the whole
 * scan.
 */
#include "apps/inventory/AppsInventory.h"

#include "apps/inventory/AppsBinaryRemovalPolicy.h"
#include "apps/inventory/AppsFS.h"
#include "apps/inventory/AppsPathNames.h"
#include "platform/PathText.h"
#include "platform/UsableProcessors.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <thread>

namespace quarnvel {

namespace {

constexpr const char *notFullyChecked = "Couldn't fully check this app. Scan again.";

struct Inspection {
    AppsApplication app;
    std::vector<AppsIssue> issues;
};

// The first rule that keeps the application from being uninstalled, if any.
AppsResult<std::optional<std::string>> restrictionOf(const AppsInventory::Candidate &candidate,
    const AppsApplication &app, const AppsConfiguration &configuration, std::stop_token stop)
{
    using Restriction = std::optional<std::string>;
    // The first match wins, so this order decides which sentence is shown. An empty Restriction
    // means no rule stands in the way; an error is returned only for a cancellation.
    if (AppsBinaryRemovalPolicy::protectedIdentity(candidate.url, app.bundleID))
        return Restriction("Apple and system apps can't be uninstalled.");
    if (!AppsFS::approvedApplication(candidate.url, configuration))
        return Restriction("This app isn't in a folder Quarnvel uninstalls from.");
    if (const auto &self = configuration.environment.selfApplicationURL) {
        const std::string own = path::standardized(*self);
        if (own == app.id || AppsFS::isWithin(own, app.id))
            return Restriction("Quarnvel can't uninstall itself.");
    }
    if (app.isRunning)
        return Restriction(quitThisApp);
    if (!app.metadataIsComplete || app.size.state != AppsMeasurementState::complete)
        return Restriction(notFullyChecked);
    const auto ownership = AppsBinaryRemovalPolicy::ownership(app.snapshot, configuration.uid);
    if (!ownership)
        return Restriction(ownership.error().message());
    // An application the current user owns needs no more proof. For any other accepted owner the
    // bundle id must be valid and the signed identity must pass its check.
    if (*ownership == AppsOwnership::currentUser)
        return Restriction();
    const auto identifier = AppsFS::validBundleID(app.bundleID);
    if (!identifier)
        return Restriction("An administrator-installed application needs an exact application identity.");
    if (stop.stop_requested())
        return std::unexpected(AppsError::cancelled());
    const auto signedIdentity = AppsBinaryRemovalPolicy::validateSignedIdentity(
        candidate.url, *identifier, configuration.environment.codeSignatures);
    if (!signedIdentity)
        return Restriction(signedIdentity.error().message());
    return Restriction();
}

AppsResult<Inspection> inspect(const AppsInventory::Candidate &candidate, const AppsConfiguration &configuration,
    const std::optional<std::set<std::string>> &measuring, std::stop_token stop)
{
    if (stop.stop_requested())
        return std::unexpected(AppsError::cancelled());
    Inspection inspection;
    if (const auto &linuxApp = candidate.linuxApplication) {
        // Without a set every application is measured; with one, only the ids in it, so an empty
        // set measures nothing.
        const bool measure = !measuring || measuring->contains(linuxApp->app.id);
        auto app = inspectLinuxApplication(*linuxApp, configuration, measure, inspection.issues, stop);
        if (!app)
            return std::unexpected(app.error());
        inspection.app = std::move(*app);
        return inspection;
    }
    AppsApplication &app = inspection.app;
    app.id = path::standardized(candidate.url);
    app.url = candidate.url;
    app.source = candidate.source;

    auto metadata = AppsFS::metadata(candidate.url, configuration, stop);
    if (!metadata)
        return std::unexpected(metadata.error());
    app.displayName = metadata->displayName;
    app.bundleID = metadata->bundleID;
    app.version = metadata->version;
    app.metadataIsComplete = metadata->isComplete;
    app.metadataDigest = metadata->sha256;
    app.searchNames = {metadata->displayName, deletingPathExtension(lastPathComponent(candidate.url)),
        metadata->bundleID.value_or(std::string {})};
    app.searchNames.insert(app.searchNames.end(), metadata->searchNames.begin(), metadata->searchNames.end());
    // Assigned before measuring, which appends to this list; the other way round the measuring
    // issues would be overwritten.
    inspection.issues = std::move(metadata->issues);

    if (!measuring || measuring->contains(app.id)) {
        auto measured = AppsFS::measure(candidate.url, configuration, stop);
        if (!measured) {
            if (measured.error().isCancelled())
                return std::unexpected(measured.error());
            inspection.issues.push_back({candidate.url, measured.error().message()});
        } else {
            app.size = measured->size;
            app.snapshot = std::move(measured->snapshot);
            inspection.issues.insert(inspection.issues.end(), measured->issues.begin(), measured->issues.end());
        }
    }

    app.isRunning = AppsFS::isRunning(candidate.url, app.bundleID, configuration);
    auto restriction = restrictionOf(candidate, app, configuration, stop);
    if (!restriction)
        return std::unexpected(restriction.error());
    app.restriction = std::move(*restriction);
    const AppsEnvironment &environment = configuration.environment;
    // Tells having no source for the last use apart from a source that was asked, whatever it
    // answered.
    app.lastUsedKnown = static_cast<bool>(environment.lastUsed);
    if (environment.lastUsed)
        app.lastUsed = environment.lastUsed(candidate.url);
    if (environment.installedAt)
        app.installedAt = environment.installedAt(candidate.url);
    return inspection;
}

// Unhinted bundles first, then the largest; ties keep discovery order.
std::vector<AppsInventory::Candidate> measuringOrder(
    std::vector<AppsInventory::Candidate> candidates, const std::map<std::string, std::int64_t> &sizeHints)
{
    if (sizeHints.empty())
        return candidates;
    const auto weight = [&](const AppsInventory::Candidate &candidate) {
        const auto hint = sizeHints.find(
            candidate.linuxApplication ? candidate.linuxApplication->app.id : path::standardized(candidate.url));
        // An unhinted bundle gets the largest weight: with hints a = 10 and b = 500 and none for
        // c, the order is c, b, a. The lookup key must equal the id the application has in the
        // hints.
        return hint == sizeHints.end() ? std::numeric_limits<std::int64_t>::max() : hint->second;
    };
    std::stable_sort(candidates.begin(), candidates.end(),
        [&](const AppsInventory::Candidate &a, const AppsInventory::Candidate &b) { return weight(a) > weight(b); });
    return candidates;
}

} // namespace

unsigned AppsInventory::inspectionWidth(unsigned processors)
{
    // One processor is left free from four up: 8 gives 7 and 4 gives 3, while 3 or fewer give 2.
    return processors > 3 ? processors - 1 : 2;
}

AppsResult<AppsInventoryResult> AppsInventory::scan(const std::optional<std::set<std::string>> &measuring,
    const std::map<std::string, std::int64_t> &sizeHints, const AppsProgress &progress, std::stop_token stop) const
{
    auto discovery = discover(configuration, progress, stop);
    if (!discovery)
        return std::unexpected(discovery.error());
    const std::vector<Candidate> candidates = measuringOrder(std::move(discovery->candidates), sizeHints);
    // One look at the running applications serves every inspection: the live list is a process-table walk.
    AppsConfiguration inspecting = configuration;
    if (configuration.environment.runningApplications) {
        inspecting.environment.runningApplications
            = [running = configuration.environment.runningApplications()] { return running; };
    }

    // Inspections start in measuring order, at most `width` at once; the first cancellation stops them all.
    std::vector<std::optional<AppsResult<Inspection>>> slots(candidates.size());
    // inner lets a failed inspection stop the others without touching the caller's token, while
    // forward passes the caller's own stop on to it.
    std::stop_source inner;
    std::stop_callback forward(stop, [&inner] { inner.request_stop(); });
    std::atomic<std::size_t> next = 0;
    const auto work = [&] {
        // The atomic counter hands out each position once, so each slot has a single writer and
        // needs no lock. progress can be called from several threads at once and has to bear that.
        for (std::size_t position = next++; position < candidates.size(); position = next++) {
            if (progress)
                progress({candidates[position].url, static_cast<std::int64_t>(position), 0});
            slots[position] = inspect(candidates[position], inspecting, measuring, inner.get_token());
            // The remaining positions are still handed out, but inspect() returns cancelled at its
            // first test, so every slot gets filled.
            if (!*slots[position])
                inner.request_stop();
        }
    };
    {
        const std::size_t width = std::min<std::size_t>(inspectionWidth(usableProcessors()), candidates.size());
        // The threads join when this block closes, and slots must not be read before that. No
        // candidates means width 0 and no threads.
        std::vector<std::jthread> workers;
        for (std::size_t i = 0; i < width; ++i)
            workers.emplace_back(work);
    }
    if (stop.stop_requested())
        return std::unexpected(AppsError::cancelled());

    AppsInventoryResult result;
    // Worked out before the next statement moves the issues away, since it tests whether that list
    // is empty.
    const bool discoveryCovered
        = discovery->ownerInventoryIsComplete && discovery->issues.empty() && !discovery->stopped;
    result.issues = std::move(discovery->issues);
    bool everyDigest = true;
    for (auto &slot : slots) {
        // The first error in measuring order is what the caller gets, and the results already
        // gathered are dropped.
        if (!slot || !*slot)
            return std::unexpected(slot && !*slot ? slot->error() : AppsError::cancelled());
        Inspection &inspection = **slot;
        everyDigest = everyDigest && inspection.app.metadataDigest.has_value();
        result.issues.insert(result.issues.end(), inspection.issues.begin(), inspection.issues.end());
        result.apps.push_back(std::move(inspection.app));
    }
    // Measuring order depends on the size hints; sorting by id makes the result's order
    // independent of them.
    std::sort(result.apps.begin(), result.apps.end(),
        [](const AppsApplication &a, const AppsApplication &b) { return a.id < b.id; });
    result.completedAt = configuration.environment.now ? configuration.environment.now() : systemNow();
    result.isComplete = result.issues.empty() && !discovery->stopped;
    // A failed size measurement leaves an issue and makes isComplete false, yet this can stay true
    // as long as discovery was complete and each application has a metadata digest.
    result.ownerInventoryIsComplete = discoveryCovered && everyDigest;
    result.coverageNotes = std::move(discovery->coverageNotes);
    return result;
}

} // namespace quarnvel
