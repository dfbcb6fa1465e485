/*
 * Knows the fixed places where an application's data may lie, and hashes single files under strict
 * conditions. homeCandidates builds the paths from an identifier, and expectedType goes the other
 * way, rebuilding them to tell whether a given path is one of them and which file type it must
 * have. approvedDarwinRoot guards the cache roots that the environment reports. Of the two hash
 * functions, the one taking a path pins the file, calls the one taking a descriptor, and compares
 * the file's record before and after the read.
 */
#include "apps/inventory/AppsAssociationRules.h"

#include "apps/inventory/AppsLinuxNames.h"
#include "apps/inventory/AppsLinuxRelatedPlaces.h"
#include "apps/inventory/AppsPathNames.h"
#include "foundation/Sha256.h"
#include "platform/Sys.h"

#include <array>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel {

namespace {

// Stands for home, parent, then the identifier with the suffix: "Library/Preferences" and ".plist"
// give Library/Preferences/com.example.app.plist for com.example.app.
struct Pattern {
    const char *parent;
    const char *suffix;
    AppsAssociatedKind kind;
    std::uint32_t rootType;
};

// HTTPStorages appears twice with one kind, once as a folder and once as a cookie file, so the
// kind alone doesn't settle the type and expectedType has to compare the path too.
constexpr std::array<Pattern, 13> patterns {{
    {"Library/Application Support", "", AppsAssociatedKind::appSupport, S_IFDIR},
    {"Library/Caches", "", AppsAssociatedKind::cache, S_IFDIR},
    {"Library/Preferences", ".plist", AppsAssociatedKind::preferences, S_IFREG},
    {"Library/SyncedPreferences", ".plist", AppsAssociatedKind::syncedPreferences, S_IFREG},
    {"Library/WebKit", "", AppsAssociatedKind::webKit, S_IFDIR},
    {"Library/HTTPStorages", "", AppsAssociatedKind::httpStorage, S_IFDIR},
    {"Library/HTTPStorages", ".binarycookies", AppsAssociatedKind::httpStorage, S_IFREG},
    {"Library/Cookies", ".binarycookies", AppsAssociatedKind::cookies, S_IFREG},
    {"Library/Containers", "", AppsAssociatedKind::container, S_IFDIR},
    {"Library/Saved Application State", ".savedState", AppsAssociatedKind::savedState, S_IFDIR},
    {"Library/Autosave Information", "", AppsAssociatedKind::autosave, S_IFDIR},
    {"Library/Application Scripts", "", AppsAssociatedKind::appScripts, S_IFDIR},
    {"Library/Logs", "", AppsAssociatedKind::logs, S_IFDIR},
}};

// Compared with the whole last component of a root, upper and lower case being distinct.
constexpr std::string_view darwinRootNames[] = {"T", "C", "0", "X"};

} // namespace

std::vector<AppsAssociationCandidate> AppsAssociationRules::homeCandidates(
    const std::string &home, const std::string &bundleID)
{
    std::vector<AppsAssociationCandidate> candidates;
    for (const Pattern &pattern : patterns) {
        candidates.push_back({appendingPath(appendingPath(home, pattern.parent), bundleID + pattern.suffix),
            pattern.kind, pattern.rootType, "Exact application identifier"});
    }
    return candidates;
}

bool AppsAssociationRules::approvedDarwinRoot(const std::string &path, const AppsConfiguration &configuration)
{
    const std::string name = lastPathComponent(path);
    if (!AppsFS::validAbsolute(path)
        || std::find(std::begin(darwinRootNames), std::end(darwinRootNames), name) == std::end(darwinRootNames))
        return false;
    // A fixture's roots may lie at any depth inside it, as they have no real temporary folder
    // beside them.
    if (configuration.fixtureRoot)
        return AppsFS::isWithin(path, *configuration.fixtureRoot);
    // The comparison is by text. With a resolved temporary folder /var/folders/ab/xyz/T, the name
    // "C" passes only as /var/folders/ab/xyz/C; another spelling that reaches the same folder
    // through a link is refused.
    return path == appendingPath(deletingLastPathComponent(AppsEnvironment::resolvedTemporaryFolder()), name);
}

std::optional<std::uint32_t> AppsAssociationRules::expectedType(const std::string &path, AppsAssociatedKind kind,
    const std::string &bundleID, const AppsConfiguration &configuration)
{
    // Text that isn't a valid bundle identifier must not reach the Library table, where it would
    // be pasted into a path. A valid desktop id is still looked up among the Linux places.
    if (AppsFS::validBundleID(bundleID) != bundleID)
        return appsValidDesktopID(bundleID) == bundleID ? AppsLinuxRelatedPlaces::expectedType(path, kind, configuration)
                                                        : std::nullopt;
    for (const AppsAssociationCandidate &candidate : homeCandidates(configuration.home, bundleID)) {
        if (candidate.url == path && candidate.kind == kind)
            return candidate.rootType;
    }
    if (auto place = AppsLinuxRelatedPlaces::expectedType(path, kind, configuration))
        return place;
    if (kind != AppsAssociatedKind::temporaryCache || !configuration.environment.darwinCacheRoots)
        return std::nullopt;
    // Roots are approved again here instead of relying on the earlier collection, and the path
    // must be exactly root plus identifier, not something deeper.
    for (const std::string &root : configuration.environment.darwinCacheRoots()) {
        if (approvedDarwinRoot(root, configuration) && appendingPath(root, bundleID) == path)
            return S_IFDIR;
    }
    return std::nullopt;
}

// Reads from the start whatever the descriptor's offset was, and leaves the offset moved. The
// descriptor stays open and remains the caller's.
AppsResult<std::string> AppsAssociationRules::regularFileHash(
    int fd, std::uint32_t uid, std::stop_token stop, const AppsReadObserver &observer)
{
    const auto stat = sys::fstat(fd);
    // More than one link would mean that the same content is reachable under another name, outside
    // the reviewed path. The size limit is tested before the first read.
    if (!stat || !stat->isRegular() || stat->owner != uid || stat->links != 1
        || stat->size > static_cast<std::uint64_t>(maximumHashedBytes) || ::lseek(fd, 0, SEEK_SET) != 0)
        return std::unexpected(
            AppsError::refused("An associated file must be a bounded, privately owned, single-link regular file."));
    const auto expected = static_cast<std::int64_t>(stat->size);

    Sha256 digest;
    std::string buffer(65536, '\0');
    std::int64_t total = 0;
    for (;;) {
        // Asked between blocks of 64 KiB, so cancelling a large file doesn't wait for its end.
        if (stop.stop_requested())
            return std::unexpected(AppsError::cancelled());
        const ssize_t n = retryOnInterrupt([&] { return ::read(fd, buffer.data(), buffer.size()); });
        if (n < 0)
            return std::unexpected(AppsError::filesystem("Cannot hash the associated file.", errno));
        if (n == 0)
            break;
        total += n;
        // Stops a file that keeps growing: with 100 bytes expected, a read that brings the total
        // to 101 is refused before it enters the digest.
        if (total > maximumHashedBytes || total > expected)
            return std::unexpected(AppsError::refused("The associated file grew during hashing."));
        digest.update(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
        if (observer)
            observer(total);
    }
    // Catches the opposite case, a file cut short while being read: 100 bytes expected, but the
    // end reached after 80.
    if (total != expected)
        return std::unexpected(AppsError::refused("The associated file changed length during hashing."));
    return digest.finishHex();
}

AppsResult<std::string> AppsAssociationRules::regularFileHash(const std::string &path, const AppsFileRecord &expected,
    std::uint32_t uid, std::stop_token stop, const AppsReadObserver &observer)
{
    // The parent folder is held open, so the later look at the name happens in the same folder
    // even if the path above it is changed meanwhile.
    auto parent = AppsFS::openParent(path, stop);
    if (!parent)
        return std::unexpected(parent.error());
    auto file = sys::openat(parent->fd.get(), parent->name, appsFileFlags);
    if (!file)
        return std::unexpected(AppsError::filesystem("Cannot pin the associated file.", file.error().code));
    const auto before = sys::fstat(file->get());
    // Compares with the reviewed record, so a file altered since it was measured is refused
    // without being read.
    if (!before || before->owner != uid || AppsFileRecord::fromStat(*before) != expected)
        return std::unexpected(AppsError::refused("The associated file changed before hashing."));
    auto hash = regularFileHash(file->get(), uid, stop, observer);
    if (!hash)
        return hash;
    // Two looks are needed: the open file may have been written to, or the name may now lead to a
    // different file while the open one is unchanged.
    const auto after = sys::fstat(file->get());
    const auto named = sys::statAt(parent->fd.get(), parent->name);
    if (!after || !named || AppsFileRecord::fromStat(*after) != expected
        || AppsFileRecord::fromStat(*named) != expected)
        return std::unexpected(AppsError::refused("The associated file changed during hashing."));
    return hash;
}

} // namespace quarnvel
