/*
 * Plans and carries out updates on Linux, for Flatpak applications and Debian packages. Planning
 * checks the name the update will use and, for a package, that dpkg still has the version the
 * check saw; installing then trusts the plan and picks a path by source kind and installation. A
 * user's Flatpak is updated by a child command, while a system Flatpak or a package goes through
 * the package route. An error means the work could not be started or followed; an outcome, good or
 * bad, comes back as a result with a status.
 */
#include "apps/updates/check/AppsDebianPackages.h"
#include "apps/updates/check/AppsDebianVersion.h"
#include "apps/updates/check/AppsFlatpakUpdates.h"
#include "apps/updates/check/AppsUpdateASCII.h"
#include "apps/updates/check/AppsUpdateText.h"
#include "apps/updates/install/AppsUpdateExecution.h"
#include "platform/PackageNames.h"

#include <algorithm>

namespace quarnvel {

namespace {

// Counted in graphemes, not bytes, since firstGraphemes does the cutting.
constexpr std::size_t longestCommandError = 2000;

using Status = AppsUpdateExecutionStatus;

// Debian policy's package names: lower-case letters, digits, "+", "-" and ".", led by a letter or digit.
AppsUpdateError changed()
{
    // Covers both a package that is gone and one whose installed version differs, as either makes
    // the plan out of date.
    return AppsUpdateError::refused("The application changed since the update check. Refresh before continuing.");
}

// The available version is optional, so the message must do without it: "1.2" gives "Updated to
// 1.2.", none gives "Updated."
std::string updatedMessage(const AppsUpdateEntry &entry)
{
    return entry.availableVersion ? "Updated to " + *entry.availableVersion + "." : "Updated.";
}

} // namespace

// Origin and source are dereferenced unchecked, so the caller must pass an entry that has both. A
// Flatpak plan checks just the ID's form; a package plan also reads the dpkg database again.
AppsUpdateResult<AppsUpdatePlan> AppsUpdateExecution::planLinux(const AppsUpdateEntry &entry) const
{
    const AppsLinuxOrigin &origin = *entry.application.origin;
    const AppsUpdateSource &source = *entry.source;
    const auto refresh = [] { return AppsUpdateError::refused("Refresh the update inventory before continuing."); };
    if (source.kind == AppsUpdateSourceKind::flatpak) {
        // installLinux dereferences this ID without looking again and it becomes a command
        // argument, so a missing or malformed one must stop here.
        if (!origin.flatpakID || !validFlatpakID(*origin.flatpakID))
            return std::unexpected(refresh());
    } else if (source.kind == AppsUpdateSourceKind::debianPackage) {
        if (!origin.package || !validDebianPackageName(*origin.package))
            return std::unexpected(refresh());
        // The installed version must still be the one the check compared against.
        auto database = AppsDebianUpgrades::read(environment.packageRoot, {*origin.package});
        if (!database)
            return std::unexpected(database.error());
        const auto found = database->packages.find(*origin.package);
        // An entry checked at 1.0 is refused if dpkg now has 1.1, or no longer lists the package,
        // because the offered step no longer starts from what is installed.
        if (found == database->packages.end() || found->second.installedVersion != entry.installedVersion)
            return std::unexpected(changed());
    } else {
        // Refusing other kinds here is what lets installLinux treat whatever is not a Flatpak as a
        // Debian package.
        return std::unexpected(refresh());
    }
    AppsUpdatePlan plan;
    plan.entry = entry;
    plan.createdAt = environment.now();
    return plan;
}

// Expects a plan from planLinux: the origin, the Flatpak ID and the package name are dereferenced
// here on the strength of its checks.
AppsUpdateResult<AppsUpdateExecutionResult> AppsUpdateExecution::installLinux(
    const AppsUpdatePlan &plan, std::stop_token stop) const
{
    const AppsUpdateEntry &entry = plan.entry;
    const AppsLinuxOrigin &origin = *entry.application.origin;
    using Action = PackageRouteRequest::Action;
    if (entry.source->kind == AppsUpdateSourceKind::flatpak) {
        // The user's own installation needs no package route; the system one does.
        if (!origin.systemInstallation)
            return updateUserFlatpak(entry, stop);
        return throughRoute(entry, {Action::updateSystemFlatpak, *origin.flatpakID, {}}, stop);
    }
    return throughRoute(entry, {Action::upgradePackage, *origin.package, {}}, stop);
}

// Runs Flatpak directly and turns the way it ended into a status. The "--" ends the options, so
// the ID can't be read as one, and the argument order is the one the process policy's allow-list
// spells.
AppsUpdateResult<AppsUpdateExecutionResult> AppsUpdateExecution::updateUserFlatpak(
    const AppsUpdateEntry &entry, std::stop_token stop) const
{
    auto update = environment.run(
        {environment.flatpakPath, {"update", "--user", "--noninteractive", "--", *entry.application.origin->flatpakID},
            upgradeTimeout},
        stop);
    if (!update)
        return std::unexpected(update.error());
    // Tested before the exit code, because an interrupted child may also report a non-zero one and
    // would then show as failed instead of cancelled.
    if (update->cancelled)
        return AppsUpdateExecutionResult {
            Status::cancelled, "The Flatpak update was interrupted. Recheck before retrying."};
    if (update->timedOut)
        return AppsUpdateExecutionResult {Status::failed, "The Flatpak update timed out. Recheck before retrying."};
    // Truncated output counts as a failure even with exit code 0. Flatpak's own error text is
    // preferred when there is some.
    if (update->exitCode != 0 || update->truncated)
        return AppsUpdateExecutionResult {Status::failed,
            update->stderrText.empty() ? "Flatpak could not finish this update."
                                       : firstGraphemes(update->stderrText, longestCommandError)};
    return AppsUpdateExecutionResult {Status::updated, updatedMessage(entry)};
}

// Sends one request to the package route and maps its answer to a status. For a package with a
// known target version, "done" is not enough: the dpkg database is read again to confirm it.
AppsUpdateResult<AppsUpdateExecutionResult> AppsUpdateExecution::throughRoute(
    const AppsUpdateEntry &entry, const PackageRouteRequest &request, std::stop_token stop) const
{
    if (!packageRoute)
        return std::unexpected(AppsUpdateError::refused("The package manager can't be reached."));
    const PackageRouteAnswer answer = packageRoute->perform(request, stop);
    // The fallback sentence keeps a declined or failed result from showing an empty message.
    const std::string reason
        = answer.reason.empty() ? "The package manager could not finish this update." : answer.reason;
    switch (answer.kind) {
    case PackageRouteAnswer::Kind::done:
        break;
    case PackageRouteAnswer::Kind::declined:
        return AppsUpdateExecutionResult {Status::cancelled, reason};
    case PackageRouteAnswer::Kind::noPrompt:
    case PackageRouteAnswer::Kind::refused:
    case PackageRouteAnswer::Kind::failed:
        return AppsUpdateExecutionResult {Status::failed, reason};
    }
    // A system Flatpak, or a package without a known target version, has nothing to compare with
    // dpkg, so the route's "done" is taken as the result.
    if (request.action != PackageRouteRequest::Action::upgradePackage || !entry.availableVersion)
        return AppsUpdateExecutionResult {Status::updated, updatedMessage(entry)};

    // What dpkg now has installed decides, not what the route said.
    auto database = AppsDebianUpgrades::read(environment.packageRoot, {request.name});
    // If the database can't be read, found is a blank iterator that must not be compared or
    // dereferenced; the test of database below comes first for that reason.
    const auto found = database ? database->packages.find(request.name) : decltype(database->packages.end()) {};
    // At least the offered version is enough: with 1.2 offered, an installed 1.3 passes and 1.1
    // does not. Versions that can't be compared give -1 and so count as still pending.
    const bool installed = database && found != database->packages.end()
        && AppsDebianVersion::compare(found->second.installedVersion, *entry.availableVersion).value_or(-1) >= 0;
    if (!installed)
        return AppsUpdateExecutionResult {Status::stillPending, "Still shows the old version. Try again later."};
    // Names the version dpkg reports, which may be newer than the one offered.
    return AppsUpdateExecutionResult {Status::updated, "Updated to " + found->second.installedVersion + "."};
}

// Uses the same route as an install but names no package, and there is no version to confirm
// afterwards, so "done" is final.
AppsUpdateResult<AppsUpdateExecutionResult> AppsUpdateExecution::refreshPackageLists(std::stop_token stop) const
{
    if (!packageRoute)
        return std::unexpected(AppsUpdateError::refused("The package manager can't be reached."));
    const PackageRouteAnswer answer = packageRoute->perform({PackageRouteRequest::Action::refreshLists, {}, {}}, stop);
    if (answer.kind == PackageRouteAnswer::Kind::done)
        return AppsUpdateExecutionResult {Status::updated, "Package lists refreshed."};
    const std::string reason = answer.reason.empty() ? "The package lists could not be refreshed." : answer.reason;
    // Same mapping as in throughRoute: a declined request is the user's cancellation, another
    // unfinished answer is a failure.
    return AppsUpdateExecutionResult {
        answer.kind == PackageRouteAnswer::Kind::declined ? Status::cancelled : Status::failed, reason};
}

} // namespace quarnvel
