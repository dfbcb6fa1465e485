/*
 * Asks Flatpak and the Debian package database about the applications that came from them, and
 * turns the answers into one update entry per application. query runs first and stores what each
 * source said; entry then works from those stored answers and runs no command itself. Both go by
 * sourceOf, as does channel, so they agree on which installer an application belongs to. A
 * source's failure is stored too and returned by entry for the applications that depend on it,
 * while cancellation ends query as a whole.
 */
#include "apps/updates/check/AppsLinuxUpdateSources.h"

#include "apps/updates/check/AppsAppImageUpdate.h"

#include <algorithm>
#include <set>

namespace quarnvel {

namespace {

enum class LinuxSource { flatpak, debianPackage, appImage, none };

// The order of the tests is the precedence when an origin has several fields set: Flatpak, then
// package, then update information. A returned kind also means that its field is set, which the
// callers rely on when they dereference it unchecked.
LinuxSource sourceOf(const AppsLinuxOrigin &origin)
{
    if (origin.flatpakID)
        return LinuxSource::flatpak;
    if (origin.package)
        return LinuxSource::debianPackage;
    if (origin.updateInformation)
        return LinuxSource::appImage;
    return LinuxSource::none;
}

AppsUpdateResult<std::vector<AppsFlatpakUpdate>> flatpakUpdates(
    const AppsUpdateEnvironment &environment, bool system, std::stop_token stop)
{
    auto run = environment.run(AppsLinuxUpdateSources::flatpakQuery(environment, system), stop);
    if (!run)
        return std::unexpected(run.error());
    // Tested before the exit code, so that a cancelled run is not reported as a failure of
    // Flatpak.
    if (run->cancelled)
        return std::unexpected(AppsError::cancelled());
    // Truncated output counts as a failure because an update missing from the list would make its
    // application look up to date.
    if (run->exitCode != 0 || run->timedOut || run->truncated)
        return std::unexpected(AppsUpdateError::invalid("Flatpak could not finish checking updates."));
    return AppsFlatpakUpdates::parse(run->stdoutText);
}

// False for a source that was not asked, one that answered, and one that failed for another
// reason.
bool isCancelled(const std::optional<AppsUpdateResult<std::vector<AppsFlatpakUpdate>>> &updates)
{
    return updates && !*updates && updates->error().isCancelled();
}

} // namespace

// The column list is the one AppsFlatpakUpdates::parse expects, so its order and parse must change
// together.
AppsUpdateCommand AppsLinuxUpdateSources::flatpakQuery(const AppsUpdateEnvironment &environment, bool system)
{
    return {environment.flatpakPath,
        {"remote-ls", "--updates", "--app", system ? "--system" : "--user", std::string(AppsFlatpakUpdates::columns)},
        flatpakTimeout};
}

AppsUpdateResult<AppsLinuxUpdateSources> AppsLinuxUpdateSources::query(
    const AppsUpdateEnvironment &environment, const std::vector<AppsApplication> &applications, std::stop_token stop)
{
    bool userFlatpak = false;
    bool systemFlatpak = false;
    std::set<std::string> packages;
    for (const AppsApplication &application : applications) {
        if (!application.origin)
            continue;
        const AppsLinuxOrigin &origin = *application.origin;
        switch (sourceOf(origin)) {
        case LinuxSource::flatpak:
            (origin.systemInstallation ? systemFlatpak : userFlatpak) = true;
            break;
        case LinuxSource::debianPackage:
            packages.insert(*origin.package);
            break;
        // Nothing to ask beforehand: entry builds an AppImage's page from the text in its origin.
        case LinuxSource::appImage:
        case LinuxSource::none:
            break;
        }
    }

    AppsLinuxUpdateSources sources;
    if (userFlatpak)
        sources.userFlatpaks = flatpakUpdates(environment, false, stop);
    // Tested before the second query, so that a cancelled scan does not start another Flatpak run.
    if (isCancelled(sources.userFlatpaks))
        return std::unexpected(AppsError::cancelled());
    if (systemFlatpak)
        sources.systemFlatpaks = flatpakUpdates(environment, true, stop);
    if (isCancelled(sources.systemFlatpaks))
        return std::unexpected(AppsError::cancelled());
    if (!packages.empty()) {
        // All names go into one call, so the status file and the lists are read once however many
        // packages there are.
        sources.debian = AppsDebianUpgrades::read(environment.packageRoot, packages, stop);
        if (!*sources.debian && sources.debian->error().isCancelled())
            return std::unexpected(AppsError::cancelled());
    }
    return sources;
}

// The application must have an origin, which is dereferenced without a test. The sources should
// come from a query whose application list included it, or its source may count as not asked.
AppsUpdateResult<AppsUpdateEntry> AppsLinuxUpdateSources::entry(
    const AppsApplication &application, const AppsUpdateHosts &hosts) const
{
    const AppsLinuxOrigin &origin = *application.origin;
    AppsUpdateEntry entry;
    entry.id = application.id;
    entry.application = application;
    entry.channel = channel(origin);
    // The starting assumption; the cases below change it when they find an update or cannot tell.
    entry.status = AppsUpdateCheckStatus::upToDate;
    entry.installedVersion = application.version;
    const auto source = [&](AppsUpdateSourceKind kind) {
        AppsUpdateSource made;
        made.kind = kind;
        made.appURL = application.url;
        return made;
    };

    switch (sourceOf(origin)) {
    case LinuxSource::flatpak: {
        const auto &listed = origin.systemInstallation ? systemFlatpaks : userFlatpaks;
        // A source that was not asked is an error, not an answer of "no update".
        if (!listed)
            return std::unexpected(AppsUpdateError::invalid("Flatpak could not finish checking updates."));
        if (!*listed)
            return std::unexpected(listed->error());
        entry.source = source(AppsUpdateSourceKind::flatpak);
        // Not every application names a version in its metainfo; its revision stands in.
        if (!entry.installedVersion && origin.flatpakBranch)
            entry.installedVersion = AppsFlatpakUpdates::revision(*origin.flatpakBranch, origin.flatpakCommit.value_or(""));
        // A branch or remote the inventory does not know matches any. With the branch "stable"
        // recorded, a pending update of the same application on "beta" is passed over.
        const auto found = std::ranges::find_if(**listed, [&](const AppsFlatpakUpdate &update) {
            return update.application == *origin.flatpakID
                && (!origin.flatpakBranch || update.branch == *origin.flatpakBranch)
                && (!origin.flatpakOrigin || update.origin == *origin.flatpakOrigin);
        });
        if (found != (*listed)->end()) {
            entry.status = AppsUpdateCheckStatus::available;
            entry.availableVersion
                = found->version.empty() ? AppsFlatpakUpdates::revision(found->branch, found->commit) : found->version;
        }
        return entry;
    }
    case LinuxSource::debianPackage: {
        if (!debian)
            return std::unexpected(AppsUpdateError::invalid("The package lists could not be read."));
        if (!*debian)
            return std::unexpected(debian->error());
        // The installed version may be known here, but without the lists "up to date" would be a
        // guess, so the check fails with the stored reason.
        if ((*debian)->listsUnreadable)
            return std::unexpected(AppsUpdateError::invalid(*(*debian)->listsUnreadable));
        // read leaves out a name for which it found no installed stanza with a valid version, so a
        // missing entry means unknown and not up to date.
        const auto found = (*debian)->packages.find(*origin.package);
        if (found == (*debian)->packages.end()) {
            entry.status = AppsUpdateCheckStatus::unknown;
            entry.message = "The installed version could not be read.";
            return entry;
        }
        // Replaces the application's own version with dpkg's, the one the candidate was compared
        // with.
        entry.installedVersion = found->second.installedVersion;
        entry.source = source(AppsUpdateSourceKind::debianPackage);
        if (found->second.candidateVersion) {
            entry.status = AppsUpdateCheckStatus::available;
            entry.availableVersion = found->second.candidateVersion;
        }
        return entry;
    }
    case LinuxSource::appImage:
        // No signature can be checked, so the vendor's page is offered and nothing installed.
        if (auto page = AppsAppImageUpdate::vendorPage(*origin.updateInformation, hosts.codeHosting)) {
            entry.status = AppsUpdateCheckStatus::unknown;
            entry.message = "Check the vendor’s download page for a newer version.";
            entry.source = source(AppsUpdateSourceKind::appImage);
            entry.source->homepage = std::move(*page);
            return entry;
        }
        // Update information that gives no usable page ends in the same message as having no
        // source.
        break;
    case LinuxSource::none:
        break;
    }
    entry.status = AppsUpdateCheckStatus::unknown;
    entry.message = "No supported update source was found.";
    return entry;
}

// Needs the origin alone, so it also works for an application whose entry failed.
AppsUpdateChannel AppsLinuxUpdateSources::channel(const AppsLinuxOrigin &origin)
{
    switch (sourceOf(origin)) {
    case LinuxSource::flatpak:
        return AppsUpdateChannel::flatpak;
    case LinuxSource::debianPackage:
        return AppsUpdateChannel::debianPackage;
    case LinuxSource::appImage:
        return AppsUpdateChannel::website;
    case LinuxSource::none:
        break;
    }
    return AppsUpdateChannel::unknown;
}

bool AppsLinuxUpdateSources::packageListsAreStale(Date now) const
{
    // False as well when the package database was not asked or its read failed, since there is
    // then no date to judge.
    return debian && *debian && (*debian)->listsAreStale(now);
}

} // namespace quarnvel
