/*
 * Decides which paths a scan may measure and which it must skip, for the running account or for a
 * fixture folder. The two factories fill a Fields value, one from the password database and mount
 * table, the other from a checked folder, and the constructor derives path scopes, reserved
 * top-level names and a filtered list of local volumes from it. Containment and exclusion are then
 * answered by comparing path strings with that derived state, without touching the disk. The
 * replacing methods copy Fields and construct anew, so the derived state always matches the fields
 * it came from.
 */
#include "analyze/engine/AnalyzeScanConfiguration.h"

#include "foundation/Uuid.h"
#include "platform/HomeLayout.h"
#include "platform/MountTable.h"
#include "platform/Sys.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace quarnvel {

namespace {

double bootSeconds()
{
    // Zero-initialised, so a failed call reads as 0 seconds.
    timespec now {};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    // Whole seconds plus the nanosecond part: 12 s and 500000000 ns give 12.5.
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Virtual and runtime trees of the system; "/var" is the library root here, so it is not one.
// Never destroyed: a scan's read-ahead threads may still ask while the process exits.
const std::vector<AnalyzeScope> &excludedSystemScopes()
{
    // The local static is initialised once even when several threads ask first, and the list is
    // not changed afterwards, so they can read it without a lock.
    static const std::vector<AnalyzeScope> &scopes = *new std::vector<AnalyzeScope>([] {
        std::vector<AnalyzeScope> list;
        for (const char *root : {"/proc", "/sys", "/dev", "/run", "/media"})
            list.push_back(AnalyzeScope::of(root));
        return list;
    }());
    return scopes;
}

// False for an empty list, so a configuration without external volumes has no path on one.
bool anyContains(const std::vector<AnalyzeScope> &scopes, std::string_view path)
{
    return std::any_of(scopes.begin(), scopes.end(), [&](const AnalyzeScope &scope) { return scope.contains(path); });
}

FileUrl joined(const FileUrl &base, std::string_view relative)
{
    return FileUrl::directory(base.path + "/" + std::string(relative));
}

} // namespace

// The order of steps matters: the local volume filter near the end calls excludedPathBeforeLookup,
// which reads the volume and browse scopes, the users path, the system prefix, the reserved names
// and the TCC scope. All of these must be set before it.
AnalyzeScanConfiguration::AnalyzeScanConfiguration(Fields fields)
    : m_fields(std::move(fields))
{
    for (const FileUrl &volume : m_fields.externalVolumes)
        m_volumeScopes.push_back(AnalyzeScope::of(volume.path));
    if (m_fields.usersContainer)
        m_usersPath = m_fields.usersContainer->path;
    // The users container itself gets no browse scope. With home "/home/ann", the paths
    // "/home/ann" and "/home/Shared" are covered while "/home/bob" is not.
    m_browseScopes.push_back(AnalyzeScope::of(m_fields.home.path));
    if (m_fields.shared)
        m_browseScopes.push_back(AnalyzeScope::of(m_fields.shared->path));
    m_browseScopes.push_back(AnalyzeScope::of(m_fields.applications.path));
    m_browseScopes.push_back(AnalyzeScope::of(m_fields.library.path));
    m_systemRoot = m_fields.fixtureRoot ? m_fields.fixtureRoot->path : std::string("/");
    // Ends in exactly one slash for the system root "/", where appending another would give "//"
    // and match no ordinary path.
    m_systemPrefix = m_systemRoot == "/" ? m_systemRoot : m_systemRoot + "/";
    // Reserves the names that hold the account's own roots, such as "home", "usr" and "var".
    // Without this, otherTopLevelFolder would accept "/home" as an ordinary folder and bring every
    // other account's home into the scan.
    for (const FileUrl &root : configuredRoots()) {
        if (const auto top = topLevelName(root.path))
            m_reservedTopLevelNames.insert(std::string(*top));
    }
    m_libraryTCC = AnalyzeScope::of(m_fields.library.path + "/Application Support/com.apple.TCC");
    for (const FileUrl &volume : m_fields.localVolumes) {
        // The system root is measured as the disk itself and external volumes are listed
        // separately, so neither belongs among the local volumes.
        const bool kept = volume.path != m_systemRoot && !isOnExternalVolume(volume.path)
            && !excludedPathBeforeLookup(volume.path);
        if (kept && std::ranges::find(m_localVolumes, volume) == m_localVolumes.end())
            m_localVolumes.push_back(FileUrl::directory(volume.path));
    }
    std::ranges::sort(m_localVolumes, {}, &FileUrl::path);
    // Calling an empty std::function throws, so both clocks get a default here and clock() and
    // date() need no check.
    if (!m_fields.clock)
        m_fields.clock = productionClock();
    if (!m_fields.date)
        m_fields.date = &systemNow;
}

AnalyzeClock AnalyzeScanConfiguration::productionClock()
{
    return &bootSeconds;
}

bool AnalyzeScanConfiguration::hasProductionClock() const
{
    // target() matches the exact stored type. It finds the plain function pointer that
    // productionClock() returns; a lambda or any other callable yields null and counts as
    // injected.
    const auto *target = m_fields.clock.target<double (*)()>();
    return target && *target == &bootSeconds;
}

AnalyzeScanConfiguration AnalyzeScanConfiguration::production(
    AnalyzeScanLimits limits, std::set<FileUrl> explicitlyGrantedRoots)
{
    const uid_t uid = ::getuid();
    const auto home = passwordDatabaseHome(uid);
    Fields fields;
    // An account with no entry or an empty home gets a path whose parent is "/", so the block
    // below sets no users container for it.
    fields.home = FileUrl::directory(home && !home->empty() ? *home : "/nonexistent");
    // "/home/ann" makes "/home" the container. "/home/dept/ann" has the parent "/home/dept", so no
    // container is set and the home folder itself serves as the root.
    if (fields.home.parent().path == "/home") {
        fields.usersContainer = FileUrl::directory("/home");
        fields.shared = joined(*fields.usersContainer, "Shared");
    }
    fields.trashFolder = homeTrashFolder(fields.home.path, XdgHomes::fromEnvironment());
    fields.applications = FileUrl::directory("/usr");
    fields.library = FileUrl::directory("/var");
    fields.limits = limits;
    fields.grantedRoots = std::move(explicitlyGrantedRoots);
    fields.uid = uid;
    // An unreadable mount table counts as no volumes here, so the configuration can still be
    // built.
    fields.externalVolumes = mountedExternalVolumes(productionMountTable).value_or(std::vector<FileUrl> {});
    fields.localVolumes = mountedLocalVolumes(productionMountTable).value_or(std::vector<FileUrl> {});
    return AnalyzeScanConfiguration(std::move(fields));
}

std::string AnalyzeScanConfiguration::trashFolder() const
{
    // The stored folder wins when there is one; fixture() leaves it empty and gets the default
    // derived from its home alone.
    return m_fields.trashFolder.empty() ? homeTrashFolder(m_fields.home.path) : m_fields.trashFolder;
}

std::expected<AnalyzeScanConfiguration, AnalyzeError> AnalyzeScanConfiguration::fixture(const std::string &root,
    AnalyzeScanLimits limits, std::set<FileUrl> explicitlyGrantedRoots, bool usesUsersContainer, AnalyzeClock clock)
{
    char resolved[PATH_MAX];
    // Symbolic links are resolved before the name is tested, so the real folder must carry the
    // marker, not a link to it. If resolving fails, the given path goes through the same checks.
    const std::string canonical = ::realpath(root.c_str(), resolved) ? std::string(resolved) : root;
    const std::string name = FileUrl::file(canonical).lastComponent();
    constexpr std::string_view marker = "QuarnvelAnalyzeFixture-";
    if (!name.starts_with(marker) || !Uuid::fromString(std::string_view(name).substr(marker.size())))
        return std::unexpected(AnalyzeError::refused("A dedicated Analyze UUID fixture is required."));

    const uid_t uid = ::getuid();
    const auto invalid = std::unexpected(AnalyzeError::refused("Analyze fixture ownership is invalid."));
    const auto folder = sys::statAt(AT_FDCWD, canonical);
    // The mask rejects any group or other permission: mode 0700 passes, 0750 leaves 050 and is
    // refused.
    if (!folder || !folder->isDirectory() || folder->owner != uid || (folder->mode & 077) != 0)
        return invalid;
    const auto ownerMarker = sys::statAt(AT_FDCWD, canonical + "/.fixture-owner");
    // Exactly one link means that the marker file is not also reachable under a second name.
    if (!ownerMarker || !ownerMarker->isRegular() || ownerMarker->owner != uid || ownerMarker->links != 1)
        return invalid;

    // Volume lists stay empty, so the machine's real mounts never enter a fixture.
    Fields fields;
    const FileUrl base = FileUrl::directory(canonical);
    if (usesUsersContainer) {
        fields.usersContainer = joined(base, "Users");
        fields.home = joined(base, "Users/current");
        fields.shared = joined(base, "Users/Shared");
    } else {
        fields.home = joined(base, "home");
    }
    fields.applications = joined(base, "Applications");
    fields.library = joined(base, "Library");
    fields.limits = limits;
    fields.grantedRoots = std::move(explicitlyGrantedRoots);
    fields.uid = uid;
    fields.fixtureRoot = base;
    fields.clock = std::move(clock);
    return AnalyzeScanConfiguration(std::move(fields));
}

std::optional<std::vector<FileUrl>> AnalyzeScanConfiguration::mountedExternalVolumes(const std::string &mountTable)
{
    // A failed read returns nothing, while a readable table without matches returns an empty list;
    // callers can tell the two apart.
    const auto table = sys::readFileAt(AT_FDCWD, mountTable, maximumMountTableSize);
    if (!table)
        return std::nullopt;
    std::vector<FileUrl> volumes;
    for (const MountEntry &mount : mountEntries(*table)) {
        // The trailing slashes leave out "/media" and "/run/media" themselves.
        if (mount.mountPoint.starts_with("/media/") || mount.mountPoint.starts_with("/run/media/")) {
            FileUrl url = FileUrl::directory(mount.mountPoint);
            // A mount point can stand in the table more than once when something is mounted over
            // it, and is listed once.
            if (std::find(volumes.begin(), volumes.end(), url) == volumes.end())
                volumes.push_back(std::move(url));
        }
    }
    std::stable_sort(
        volumes.begin(), volumes.end(), [](const FileUrl &a, const FileUrl &b) { return a.path < b.path; });
    return volumes;
}

std::optional<std::vector<FileUrl>> AnalyzeScanConfiguration::mountedLocalVolumes(const std::string &mountTable)
{
    const auto table = sys::readFileAt(AT_FDCWD, mountTable, maximumMountTableSize);
    if (!table)
        return std::nullopt;
    const std::vector<MountEntry> mounts = mountEntries(*table);
    // A source under "/dev/" is not enough: FUSE types are refused even on a block device. An
    // ecryptfs mount is accepted by type, since its source need not be a device.
    const auto onDisk = [](const MountEntry &mount) {
        // Images (a snap, a live system) hold what their image file already counts.
        return (mount.source.starts_with("/dev/") && mount.fileSystemType != "squashfs"
                   && mount.fileSystemType != "iso9660" && !mount.fileSystemType.starts_with("fuse"))
            || mount.fileSystemType == "ecryptfs";
    };
    std::vector<FileUrl> volumes;
    // Only earlier entries are compared, so table order decides which mount stands for the file
    // system. After a mount of root "/" on a device, one of root "/srv/data" on the same device is
    // dropped.
    for (auto mount = mounts.begin(); mount != mounts.end(); ++mount) {
        // A mount of a folder that an earlier mount of the same file system shows already.
        const bool shown = std::any_of(mounts.begin(), mount, [&](const MountEntry &earlier) {
            return earlier.device == mount->device && pathInside(mount->root, earlier.root);
        });
        if (onDisk(*mount) && !shown)
            volumes.push_back(FileUrl::directory(mount->mountPoint));
    }
    std::ranges::sort(volumes, {}, &FileUrl::path);
    return volumes;
}

std::vector<FileUrl> AnalyzeScanConfiguration::volumes() const
{
    std::vector<FileUrl> list = m_fields.externalVolumes;
    list.insert(list.end(), m_localVolumes.begin(), m_localVolumes.end());
    return list;
}

std::optional<FileUrl> AnalyzeScanConfiguration::localVolumeOf(std::string_view path) const
{
    std::optional<FileUrl> innermost;
    for (const FileUrl &volume : m_localVolumes) {
        // The volumes holding one path are nested, so the longest path is the innermost. For
        // "/home/ann/data/x", "/home/ann/data" beats "/home".
        if (pathInside(path, volume.path) && (!innermost || volume.path.size() > innermost->path.size()))
            innermost = volume;
    }
    return innermost;
}

std::vector<FileUrl> AnalyzeScanConfiguration::localVolumesBelow(std::string_view folder) const
{
    const auto below = [](std::string_view path, std::string_view above) {
        return path != above && pathInside(path, above);
    };
    std::vector<FileUrl> list;
    for (const FileUrl &volume : m_localVolumes) {
        if (!below(volume.path, folder))
            continue;
        // Only a volume that is itself below the folder can hide another. For the folder
        // "/home/ann", a volume at "/home" does not hide "/home/ann/data"; for "/home", a volume
        // at "/home/ann" does.
        const bool held = std::ranges::any_of(m_localVolumes,
            [&](const FileUrl &other) { return below(other.path, folder) && below(volume.path, other.path); });
        if (!held)
            list.push_back(volume);
    }
    return list;
}

std::vector<FileUrl> AnalyzeScanConfiguration::configuredRoots() const
{
    return {m_fields.usersContainer.value_or(m_fields.home), m_fields.applications, m_fields.library};
}

std::vector<FileUrl> AnalyzeScanConfiguration::roots() const
{
    std::vector<FileUrl> list = configuredRoots();
    list.insert(list.end(), m_fields.externalVolumes.begin(), m_fields.externalVolumes.end());
    return list;
}

std::optional<std::string_view> AnalyzeScanConfiguration::topLevelName(std::string_view path) const
{
    // The prefix alone names no folder, so "/" gives nothing. "/opt/tool/bin" gives "opt"; in a
    // fixture the name is taken below the fixture folder. The view points into the caller's path.
    if (!path.starts_with(m_systemPrefix) || path.size() == m_systemPrefix.size())
        return std::nullopt;
    const std::string_view below = path.substr(m_systemPrefix.size());
    return below.substr(0, below.find('/'));
}

std::optional<FileUrl> AnalyzeScanConfiguration::otherTopLevelFolder(std::string_view path) const
{
    const auto top = topLevelName(path);
    // The name is empty when a second slash follows the prefix, as in "//x".
    if (!top || top->empty() || m_reservedTopLevelNames.contains(*top))
        return std::nullopt;
    return FileUrl::directory(m_systemPrefix + std::string(*top));
}

std::optional<FileUrl> AnalyzeScanConfiguration::rootOf(std::string_view path) const
{
    // The first match wins, so configured roots go before external volumes, and both before the
    // general top-level folder.
    for (FileUrl &root : roots()) {
        if (pathInside(path, root.path))
            return std::move(root);
    }
    return otherTopLevelFolder(path);
}

std::vector<FileUrl> AnalyzeScanConfiguration::wholeDiskChildren(const std::vector<std::string> &topLevelFolders) const
{
    std::vector<FileUrl> children {
        m_fields.applications, m_fields.library, m_fields.usersContainer.value_or(m_fields.home)};
    for (const std::string &name : topLevelFolders) {
        const std::string path = m_systemPrefix + name;
        // Names of the account's own roots fail the first test, which keeps them from being listed
        // twice.
        if (otherTopLevelFolder(path) && !excludedPathBeforeLookup(path) && !isOnExternalVolume(path))
            children.push_back(FileUrl::directory(path));
    }
    return children;
}

bool AnalyzeScanConfiguration::containsPath(std::string_view path) const
{
    // The users folder matches by equality only: it can be shown, but this does not let in the
    // other homes below it.
    return (m_usersPath && path == *m_usersPath) || anyContains(m_browseScopes, path) || isOnExternalVolume(path)
        || otherTopLevelFolder(path).has_value();
}

bool AnalyzeScanConfiguration::isOnExternalVolume(std::string_view path) const
{
    return anyContains(m_volumeScopes, path);
}

bool AnalyzeScanConfiguration::isVolumeBookkeepingName(std::string_view name)
{
    return std::find(std::begin(volumeBookkeepingNames), std::end(volumeBookkeepingNames), name)
        != std::end(volumeBookkeepingNames);
}

bool AnalyzeScanConfiguration::isVolumeBookkeeping(const FileUrl &url) const
{
    return isOnExternalVolume(url.path) && isVolumeBookkeepingName(url.lastComponent());
}

bool AnalyzeScanConfiguration::nothingExcludedBelow(std::string_view folder) const
{
    // These forms are refused because the prefix test below needs a folder without a trailing
    // slash. The users folder is refused because its children other than home and Shared lie
    // outside the configuration.
    if (folder.empty() || folder == "/" || folder.ends_with('/') || !containsPath(folder)
        || (m_usersPath && folder == *m_usersPath))
        return false;
    // A scope below the folder, or one that covers it, excludes some of its children.
    const auto clear = [](const AnalyzeScope &scope, std::string_view inside) {
        // The separator test keeps siblings apart: a scope "/var/a" lies below "/var", but not
        // below "/va", where the next character is "r".
        return !scope.contains(inside)
            && !(scope.root.size() > inside.size() && scope.root.starts_with(inside)
                && scope.root[inside.size()] == '/');
    };
    const auto allClear = [&](const std::vector<AnalyzeScope> &scopes, std::string_view inside) {
        return std::all_of(
            scopes.begin(), scopes.end(), [&](const AnalyzeScope &scope) { return clear(scope, inside); });
    };
    return allClear(m_volumeScopes, folder) && (isFixture() || allClear(excludedSystemScopes(), folder))
        && clear(m_libraryTCC, folder);
}

bool AnalyzeScanConfiguration::excludedBeforeLookup(const FileUrl &url) const
{
    return excludedPathBeforeLookup(url.path);
}

bool AnalyzeScanConfiguration::excludedPathBeforeLookup(std::string_view path) const
{
    // Whatever lies outside the configuration counts as excluded, so callers need no separate
    // containment test.
    if (!containsPath(path))
        return true;
    // Must come before the system trees: volumes mounted below "/media" or "/run/media" lie inside
    // excluded scopes and would otherwise be skipped whole. Only the last name is tested, so a
    // path deeper inside a bookkeeping folder is not excluded by itself.
    if (isOnExternalVolume(path))
        return path != "/" && isVolumeBookkeepingName(path.substr(path.rfind('/') + 1));
    // Skipped for a fixture, which would exclude itself entirely if its folder lay below "/run" or
    // "/dev".
    if (!isFixture() && anyContains(excludedSystemScopes(), path))
        return true;
    return m_libraryTCC.contains(path);
}

bool AnalyzeScanConfiguration::requiresReviewedRead(const FileUrl &url) const
{
    // A grant covers everything below its folder, not just the folder itself.
    return std::any_of(m_fields.reviewedReadGrants.begin(), m_fields.reviewedReadGrants.end(),
        [&](const auto &grant) { return pathInside(url.path, grant.first.path); });
}

bool AnalyzeScanConfiguration::mayMoveToTrash(const FileUrl &url) const
{
    // The added slash keeps out the two folders themselves and siblings with a longer name:
    // "/home/annette" does not match "/home/ann/".
    return url.path.starts_with(m_fields.home.path + "/") || url.path.starts_with(m_fields.applications.path + "/");
}

std::vector<FileUrl> AnalyzeScanConfiguration::metadataScopes(const AnalyzeLocation &location) const
{
    std::vector<FileUrl> scopes;
    // The users folder is replaced by home and Shared, so other accounts' folders are not named as
    // scopes.
    if (location.isWholeDisk()) {
        scopes.push_back(m_fields.home);
        if (m_fields.shared)
            scopes.push_back(*m_fields.shared);
        scopes.push_back(m_fields.applications);
        scopes.push_back(m_fields.library);
    } else if (m_usersPath && location.url().path == *m_usersPath) {
        scopes.push_back(m_fields.home);
        if (m_fields.shared)
            scopes.push_back(*m_fields.shared);
    } else {
        scopes.push_back(location.url());
    }
    return scopes;
}

AnalyzeScanConfiguration AnalyzeScanConfiguration::replacingGrantedRoots(std::set<FileUrl> roots) const
{
    Fields fields = m_fields;
    // A reviewed grant survives only if its exact path is among the new roots; a root above it
    // does not keep it. This must run before roots is moved from, or the comparison would no
    // longer see the new set.
    std::erase_if(fields.reviewedReadGrants, [&](const auto &grant) {
        return std::none_of(
            roots.begin(), roots.end(), [&](const FileUrl &root) { return root.path == grant.first.path; });
    });
    fields.grantedRoots = std::move(roots);
    return AnalyzeScanConfiguration(std::move(fields));
}

AnalyzeScanConfiguration AnalyzeScanConfiguration::replacingReadGrants(
    const std::map<FileUrl, AnalyzeReadGrantIdentity> &grants) const
{
    Fields fields = m_fields;
    // Old grants are matched by path and removed before the new identities go in. Grants on other
    // paths stay, and grantedRoots only grows.
    std::erase_if(fields.reviewedReadGrants, [&](const auto &old) {
        return std::any_of(
            grants.begin(), grants.end(), [&](const auto &grant) { return grant.first.path == old.first.path; });
    });
    for (const auto &[url, identity] : grants) {
        fields.reviewedReadGrants[url] = identity;
        fields.grantedRoots.insert(url);
    }
    return AnalyzeScanConfiguration(std::move(fields));
}

AnalyzeScanConfiguration AnalyzeScanConfiguration::replacingExternalVolumes(std::vector<FileUrl> volumes) const
{
    // Copies the unfiltered localVolumes field, so the constructor filters it again: a local
    // volume dropped for lying on an external one can return once that one is gone.
    Fields fields = m_fields;
    fields.externalVolumes = std::move(volumes);
    return AnalyzeScanConfiguration(std::move(fields));
}

AnalyzeScanConfiguration AnalyzeScanConfiguration::replacingLimits(AnalyzeScanLimits limits) const
{
    Fields fields = m_fields;
    fields.limits = limits;
    return AnalyzeScanConfiguration(std::move(fields));
}

} // namespace quarnvel
