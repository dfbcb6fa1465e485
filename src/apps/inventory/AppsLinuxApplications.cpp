/*
 * Lists Linux applications from their desktop entries and later inspects them one at a time.
 * Discovery resolves each entry through one Resolver, which tries Flatpak, then the Debian package
 * database, then programs in the home; it folds the entries of one package into a single candidate
 * and adds AppImages without an entry last. Inspection copies a candidate's application, measures
 * its tree if it has one, looks whether it or a companion runs, and ends with the first
 * restriction that applies.
 */
#include "apps/inventory/AppsLinuxApplications.h"

#include "apps/inventory/AppsAppImage.h"
#include "apps/inventory/AppsAppImageFiles.h"
#include "apps/inventory/AppsConfiguration.h"
#include "apps/inventory/AppsDesktopEntry.h"
#include "apps/inventory/AppsDpkgDatabase.h"
#include "apps/inventory/AppsFS.h"
#include "apps/inventory/AppsFlatpakDeploy.h"
#include "apps/inventory/AppsPathNames.h"
#include "platform/NoFollowPath.h"
#include "platform/PathText.h"
#include "platform/Sys.h"

#include <algorithm>
#include <fcntl.h>
#include <iterator>
#include <unordered_map>

namespace quarnvel {

namespace {

constexpr const char *notUninstallable = "This app isn't in a folder Quarnvel uninstalls from.";

// The program an entry starts: TryExec=, else the first word of Exec=, looked up in the
// program folders when it is a bare name.
std::optional<std::string> programOf(const AppsDesktopEntry &entry, const AppsLinuxPlaces &places)
{
    const std::string program = entry.tryExec.value_or(entry.exec.empty() ? std::string() : entry.exec.front());
    if (program.empty())
        return std::nullopt;
    return program.starts_with('/') ? program : programOnPath(program, places.programFolders);
}

bool withinAny(const std::string &path, const std::vector<std::string> &folders)
{
    return std::ranges::any_of(folders, [&](const std::string &folder) { return AppsFS::isWithin(path, folder); });
}

// The suffix is enough wherever the file lies. Other names count only inside the AppImage folders
// and need the magic bytes in the file's head, so programs elsewhere are not opened here.
bool isAppImage(const std::string &program, const AppsLinuxPlaces &places)
{
    if (program.ends_with(".AppImage") || program.ends_with(".appimage"))
        return true;
    if (!withinAny(program, places.appImageFolders))
        return false;
    // O_NONBLOCK keeps the open from hanging on a named pipe, and O_NOFOLLOW refuses a link as the
    // last component; resolveHome passes a path whose links are already resolved.
    auto file = sys::openKeepingAccessTime(AT_FDCWD, program, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    return file && appImageMagicHead(file->get());
}

// The program's own folder: the top folder below the home root holding it; below ~/.local
// one level deeper for the shared folders ("share", "lib"), and the file itself in "bin".
std::optional<std::string> programFolder(const std::string &program, const AppsLinuxPlaces &places)
{
    // With the installation in ~/.local/share/flatpak, the rule below would otherwise name that
    // whole folder as the program's own.
    if (!places.userFlatpak.empty() && AppsFS::isWithin(program, places.userFlatpak))
        return std::nullopt;
    // The first root that holds the program decides. When it yields nothing, later roots are not
    // tried, so the order of homeProgramRoots matters.
    for (const std::string &root : places.homeProgramRoots) {
        if (!AppsFS::isWithin(program, root))
            continue;
        const auto pieces = nofollow::pathComponents(std::string_view(program).substr(root.size() + 1));
        std::size_t keep = 1;
        // For root /home/u/.local, share/foo/bin/foo keeps two pieces and gives
        // /home/u/.local/share/foo, while bin/foo gives the file itself. bin/tools/foo has three
        // pieces, so keep becomes 0 and no folder is returned. Keeping one piece here would hand
        // out all of bin or share, with other programs' files in it.
        if (root.ends_with("/.local") && !pieces.empty()) {
            if (pieces.front() == "bin")
                keep = pieces.size() == 2 ? 2 : 0;
            else if (pieces.front() == "share" || pieces.front() == "lib" || pieces.front() == "libexec")
                keep = 2;
        }
        if (keep == 0 || pieces.size() < keep)
            return std::nullopt;
        std::string folder = root;
        for (std::size_t i = 0; i < keep; ++i)
            folder += "/" + pieces[i];
        return folder;
    }
    return std::nullopt;
}

// Reads the package database once, in the constructor, and then serves every entry from it. It
// holds the configuration by reference, so the configuration must outlive it.
class Resolver {
public:
    // m_dpkg is initialised from m_places, so m_places has to stay declared before it: members are
    // initialised in declaration order, not in the order of this list.
    Resolver(const AppsConfiguration &configuration, std::stop_token stop)
        : m_configuration(configuration)
        , m_places(configuration.linuxPlaces)
        , m_dpkg(AppsDpkgDatabase::read(m_places.dpkgFolder, m_places.systemRoot, std::move(stop)))
    {
    }

    [[nodiscard]] AppsLinuxCandidate resolve(const AppsDesktopEntry &entry) const
    {
        AppsLinuxCandidate candidate;
        AppsApplication &app = candidate.app;
        // The entry is what the list shows, so it is both id and url, as a bundle's path is;
        // the program's own files are named in the origin.
        app.id = path::standardized(entry.path);
        app.url = entry.path;
        app.displayName = entry.name;
        app.bundleID = entry.desktopID;
        app.metadataIsComplete = true;
        app.metadataDigest = entry.sha256;
        app.source = AppsSource::applications;
        AppsLinuxOrigin &origin = app.origin.emplace();
        origin.desktopEntry = entry.path;
        origin.desktopID = entry.desktopID;
        origin.icon = entry.icon;
        if (!entry.exec.empty())
            origin.executables.push_back(entry.exec.front());
        if (entry.tryExec && std::ranges::find(origin.executables, *entry.tryExec) == origin.executables.end())
            origin.executables.push_back(*entry.tryExec);
        app.searchNames = entry.searchNames;
        app.searchNames.push_back(entry.desktopID);

        const auto program = programOf(entry, m_places);
        // An empty path leaves programs empty and makes resolveHome refuse, but the Flatpak and
        // package lookups go by the entry's path and can still succeed.
        const std::string resolved = program ? nofollow::canonicalPath(*program) : std::string();
        if (!resolved.empty()) {
            candidate.programs.push_back(resolved);
            app.searchNames.push_back(lastPathComponent(resolved));
        }
        // The first resolver that claims the entry ends the chain, so an entry owned by a package
        // is not also taken for a home program. The candidate is marked as not uninstallable only
        // when all three refuse.
        if (!resolveFlatpak(entry, candidate) && !resolvePackage(entry, candidate)
            && !resolveHome(entry, resolved, program.value_or(std::string()), candidate))
            candidate.uninstallable = false;
        if (!candidate.uninstallable) {
            // Nothing to remove, so nothing to measure: listed with its entry alone.
            app.size.state = AppsMeasurementState::complete;
            app.snapshot.isComplete = true;
        }
        return candidate;
    }

private:
    bool resolveFlatpak(const AppsDesktopEntry &entry, AppsLinuxCandidate &candidate) const
    {
        // The user's installation is tried before the system one. An installation that is not set,
        // or that gives no deployment for the entry, passes on to the next, and candidate stays
        // unchanged until a deployment has been read.
        for (const auto &[installation, system] :
            {std::pair {m_places.userFlatpak, false}, {m_places.systemFlatpak, true}}) {
            if (installation.empty())
                continue;
            const auto id = flatpakExportedApplication(installation, entry.path);
            const auto deploy = id ? AppsFlatpakDeploy::read(installation, *id) : std::nullopt;
            if (!deploy)
                continue;
            AppsApplication &app = candidate.app;
            app.source = AppsSource::flatpak;
            app.bundleID = deploy->id;
            app.version = deploy->version;
            app.origin->flatpakID = deploy->id;
            app.origin->flatpakBranch = deploy->branch;
            app.origin->flatpakOrigin = deploy->origin;
            // The deployed folder is named by its commit.
            app.origin->flatpakCommit = lastPathComponent(deploy->folder);
            app.origin->systemInstallation = system;
            app.searchNames.push_back(deploy->id);
            // flatpak removes it, so no snapshot is needed: the recorded size spares a walk of its files.
            if (deploy->installedSize) {
                // The one recorded figure serves as both allocated and logical size; the file and
                // folder counts stay 0 because nothing was walked.
                app.size = {*deploy->installedSize, *deploy->installedSize, 0, 0, AppsMeasurementState::complete};
                app.snapshot.isComplete = true;
            } else {
                candidate.measured = deploy->folder;
            }
            return true;
        }
        return false;
    }

    // The package that owns the entry, or the entry of the same id that a copy of the user's hides.
    [[nodiscard]] const AppsDebianPackage *packageOf(const AppsDesktopEntry &entry) const
    {
        // The entry's own path goes first. For a relative path of kde/foo.desktop, the fallback
        // then asks who owns kde/foo.desktop in each application folder in turn, and the first
        // owner found wins.
        if (const AppsDebianPackage *owner = m_dpkg.owner(entry.path))
            return owner;
        for (const std::string &folder : m_places.applicationFolders) {
            if (const AppsDebianPackage *owner = m_dpkg.owner(folder + "/" + entry.relativePath))
                return owner;
        }
        return nullptr;
    }

    bool resolvePackage(const AppsDesktopEntry &entry, AppsLinuxCandidate &candidate) const
    {
        const AppsDebianPackage *package = packageOf(entry);
        if (!package)
            return false;
        AppsApplication &app = candidate.app;
        app.source = AppsSource::debianPackage;
        app.version = package->version;
        app.installedAt = package->installedAt;
        // What its removal frees: the packages that go with it count too.
        const std::int64_t bytes = m_dpkg.removalKiB(package->name) * 1024;
        // The database counts in KiB, so a removal of 2048 KiB becomes 2097152 bytes.
        app.size = {bytes, bytes, 0, 0, AppsMeasurementState::complete};
        // The package manager owns its files; nothing of it is in the home to check again.
        app.snapshot.isComplete = true;
        app.origin->package = package->name;
        app.origin->systemInstallation = true;
        app.searchNames.push_back(package->name);
        return true;
    }

    // Takes the program both with its links followed (resolved) and as it was found (program). It
    // can set the source and update information and still return false, as for an AppImage outside
    // the home, which keeps its kind in the list but gets no tree to measure.
    bool resolveHome(const AppsDesktopEntry &entry, const std::string &resolved, const std::string &program,
        AppsLinuxCandidate &candidate) const
    {
        if (resolved.empty())
            return false;
        AppsApplication &app = candidate.app;
        AppsLinuxOrigin &origin = *app.origin;
        std::optional<std::string> own;
        if (isAppImage(resolved, m_places)) {
            app.source = AppsSource::appImage;
            own = resolved;
            if (auto file = sys::openKeepingAccessTime(AT_FDCWD, resolved, O_RDONLY | O_NOFOLLOW | O_NONBLOCK))
                origin.updateInformation = appImageUpdateInformation(file->get());
        } else if (auto folder = programFolder(resolved, m_places)) {
            app.source = AppsSource::homeProgram;
            own = std::move(folder);
        } else {
            return false;
        }
        // Only what lies in the home is the program's own: an AppImage outside it is listed but not removed.
        if (!AppsFS::isWithin(*own, m_configuration.home))
            return false;
        candidate.measured = *own;
        origin.programFiles.push_back(*own);
        // When ~/.local/bin/foo links to ~/.local/share/foo/foo, own is ~/.local/share/foo and the
        // link lies outside it, so it is listed separately or it would be left dangling. A link
        // inside own goes with the folder.
        if (program != resolved && AppsFS::isWithin(program, m_configuration.home) && !AppsFS::isWithin(program, *own))
            origin.programFiles.push_back(program); // the link that puts it on the program path
        // Only an entry in the first application folder counts among the program's files; one
        // found in a later folder is left out.
        if (!m_places.applicationFolders.empty() && AppsFS::isWithin(entry.path, m_places.applicationFolders.front()))
            origin.programFiles.push_back(entry.path);
        return true;
    }

    const AppsConfiguration &m_configuration;
    const AppsLinuxPlaces &m_places;
    AppsDpkgDatabase m_dpkg;
};

// Asks by url and bundle id first, then compares each running executable with the resolved program
// paths by exact equality. Without a runningApplications callback, or with no programs, only the
// first test counts.
bool runs(const std::string &url, const std::optional<std::string> &bundleID,
    const std::vector<std::string> &programs, const AppsConfiguration &configuration)
{
    if (AppsFS::isRunning(url, bundleID, configuration))
        return true;
    if (!configuration.environment.runningApplications || programs.empty())
        return false;
    return std::ranges::any_of(
        configuration.environment.runningApplications(), [&](const AppsRunningApplication &running) {
            return running.executable && std::ranges::find(programs, *running.executable) != programs.end();
        });
}

// The name of the candidate's application that runs, its own or a companion's.
std::optional<std::string> runningName(const AppsLinuxCandidate &candidate, const AppsConfiguration &configuration)
{
    const AppsApplication &app = candidate.app;
    if (runs(app.url, app.bundleID, candidate.programs, configuration))
        return app.displayName;
    for (const AppsLinuxCompanion &companion : candidate.companions)
        if (runs(companion.url, companion.bundleID, companion.programs, configuration))
            return companion.displayName;
    return std::nullopt;
}

// Whether the entry is the package's own, named after it (xterm's XTerm, not its UXTerm).
bool leads(const AppsLinuxCandidate &candidate, const std::string &package)
{
    // Reads the origin without a test, so call it only for a candidate that has one. Names must
    // match exactly, case included.
    return candidate.app.origin->desktopID == package
        || std::ranges::any_of(
            candidate.programs, [&](const std::string &program) { return lastPathComponent(program) == package; });
}

// The entries of one package as one application: the package's own entry's row, else the
// first one's, found by any of their names (and named after all of them once inspected).
std::vector<AppsLinuxCandidate> joinedByPackage(std::vector<AppsLinuxCandidate> candidates)
{
    std::vector<AppsLinuxCandidate> joined;
    std::unordered_map<std::string, std::size_t> rows;
    for (AppsLinuxCandidate &candidate : candidates) {
        // The other branch gives nullopt, so the conditional yields a temporary copy whose life
        // the reference extends; package stays valid when candidate is moved or swapped below.
        const auto &package = candidate.app.origin ? candidate.app.origin->package : std::nullopt;
        if (!package || candidate.app.source != AppsSource::debianPackage) {
            joined.push_back(std::move(candidate));
            continue;
        }
        // The map keeps an index, not a pointer, since push_back may move the vector's elements.
        // joined.size() is the slot a new candidate is about to take.
        const auto [row, first] = rows.try_emplace(*package, joined.size());
        if (first) {
            joined.push_back(std::move(candidate));
            continue;
        }
        AppsLinuxCandidate &into = joined[row->second];
        if (leads(candidate, *package) && !leads(into, *package)) {
            // The leading entry takes over the row, and the second swap hands it the companions
            // gathered so far. With A, C and then a leading B, the row is A with companion C;
            // after both swaps it is B with C, and A is appended. Without the second swap C would
            // be lost.
            std::swap(into, candidate);
            std::swap(into.companions, candidate.companions);
        }
        const AppsApplication &app = candidate.app;
        into.companions.push_back({app.url, app.bundleID, app.displayName, candidate.programs});
        for (const std::string &name : app.searchNames)
            if (std::ranges::find(into.app.searchNames, name) == into.app.searchNames.end())
                into.app.searchNames.push_back(name);
    }
    return joined;
}

// The first rule that keeps it from being uninstalled, in the order a bundle's rules take.
std::optional<std::string> linuxRestriction(const AppsLinuxCandidate &candidate, const AppsApplication &app,
    const std::optional<std::string> &running, const AppsConfiguration &configuration)
{
    if (!candidate.uninstallable)
        return notUninstallable;
    // Refuses when the running application's own path is one of these paths or lies below one, so
    // a program folder that contains it counts too. The origin is read without a test, so an
    // uninstallable candidate needs one.
    if (const auto &self = configuration.environment.selfApplicationURL) {
        const std::string own = path::standardized(*self);
        const auto holdsSelf = [&](const std::string &path) { return own == path || AppsFS::isWithin(own, path); };
        if (std::ranges::any_of(app.origin->programFiles, holdsSelf)
            || std::ranges::any_of(candidate.programs, holdsSelf))
            return "Quarnvel can't uninstall itself.";
    }
    if (running)
        return candidate.companions.empty() ? std::string(quitThisApp) : quitBeforeUninstalling(*running);
    if (!app.metadataIsComplete || app.size.state != AppsMeasurementState::complete)
        return "Couldn't fully check this app. Scan again.";
    // Flatpaks and packages are done here: their own managers remove them, and their snapshots may
    // hold no records, which the rule below would refuse.
    if (app.source != AppsSource::appImage && app.source != AppsSource::homeProgram)
        return std::nullopt;
    // The program's files go to the Trash as the user's own: never another account's or root's.
    const bool usersOwn = app.snapshot.isComplete && !app.snapshot.records.empty()
        && std::ranges::all_of(
            app.snapshot.records, [&](const AppsFileRecord &record) { return record.uid == configuration.uid; });
    // The test for an empty list matters: all_of is true when there are no records, so a snapshot
    // without files would otherwise pass as the user's own.
    if (!usersOwn)
        return "The application manifest is incomplete or contains files owned by another account.";
    return std::nullopt;
}

} // namespace

AppsLinuxDiscovery discoverLinuxApplications(const AppsConfiguration &configuration, std::stop_token stop)
{
    AppsLinuxDiscovery discovery;
    // Without application folders the AppImage folders are not searched either.
    if (configuration.linuxPlaces.applicationFolders.empty())
        return discovery;
    AppsDesktopEntries entries
        = readDesktopEntries(configuration.linuxPlaces, configuration.maximumDiscoveryEntries, stop);
    discovery.issues = std::move(entries.issues);
    discovery.stopped = entries.stopped;
    // The Resolver is built only when there are entries, since building it reads the package
    // database.
    if (!entries.entries.empty()) {
        const Resolver resolver(configuration, stop);
        for (const AppsDesktopEntry &entry : entries.entries) {
            // On cancellation the candidates so far come back unjoined and without AppImage files;
            // the caller has to look at the token to know.
            if (stop.stop_requested())
                return discovery;
            discovery.candidates.push_back(resolver.resolve(entry));
        }
        // Joining waits until every entry is resolved, because a later entry may be the one that
        // leads its package.
        discovery.candidates = joinedByPackage(std::move(discovery.candidates));
    }
    AppsLinuxDiscovery files = discoverAppImageFiles(configuration, discovery.candidates, stop);
    std::ranges::move(files.candidates, std::back_inserter(discovery.candidates));
    std::ranges::move(files.issues, std::back_inserter(discovery.issues));
    discovery.stopped = discovery.stopped || files.stopped;
    return discovery;
}

AppsResult<AppsApplication> inspectLinuxApplication(const AppsLinuxCandidate &candidate,
    const AppsConfiguration &configuration, bool measure, std::vector<AppsIssue> &issues, std::stop_token stop)
{
    if (stop.stop_requested())
        return std::unexpected(AppsError::cancelled());
    AppsApplication app = candidate.app;
    for (const AppsLinuxCompanion &companion : candidate.companions)
        app.displayName += ", " + companion.displayName;
    if (candidate.measured && measure) {
        auto measured = AppsFS::measure(*candidate.measured, configuration, stop);
        if (!measured) {
            // Only a cancellation fails the inspection. Another measuring error becomes an issue,
            // and the application keeps the size and snapshot it had from discovery, which the
            // restriction then judges.
            if (measured.error().isCancelled())
                return std::unexpected(measured.error());
            issues.push_back({*candidate.measured, measured.error().message()});
        } else {
            app.size = measured->size;
            app.snapshot = std::move(measured->snapshot);
            issues.insert(issues.end(), measured->issues.begin(), measured->issues.end());
        }
    }
    const AppsEnvironment &environment = configuration.environment;
    // A date from the package database wins; otherwise the measured tree is asked for, or the
    // entry itself when there is no tree.
    if (!app.installedAt && environment.installedAt)
        app.installedAt = environment.installedAt(candidate.measured.value_or(app.url));
    app.lastUsedKnown = static_cast<bool>(environment.lastUsed);
    if (environment.lastUsed)
        app.lastUsed = environment.lastUsed(app.url);
    const std::optional<std::string> running = runningName(candidate, configuration);
    app.isRunning = running.has_value();
    // Has to come last, since it reads the size state, the snapshot and the running name settled
    // above.
    app.restriction = linuxRestriction(candidate, app, running, configuration);
    return app;
}

} // namespace quarnvel
