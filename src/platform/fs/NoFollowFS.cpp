/*
 * Reaches folders through descriptors, one checked name after another, then lists what they hold
 * or takes the record of an entry. For an entry in the home, openHome gives the descriptor,
 * relativeComponents turns the path into names, and openParent joins the two into the parent's
 * descriptor and the last name. Paths from a finder's walk take openParentBelowRoot instead, which
 * starts at the walk's own root and may cross mounts. No state is kept between calls: borrowed
 * descriptors stay the caller's, and opened ones are returned as owners.
 */
#include "platform/fs/NoFollowFS.h"

#include "platform/HomeLayout.h"
#include "platform/NoFollowPath.h"
#include "platform/PathText.h"
#include "platform/Sys.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace quarnvel {

namespace {

FileError fileError(const PathStepError &error)
{
    switch (error.reason) {
    case PathStepError::Reason::system:
        return FileError::posix(error.name, error.code);
    case PathStepError::Reason::invalidName:
        return FileError::unsafePath("Invalid path components.");
    case PathStepError::Reason::cancelled:
        return FileError::cancelled();
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new reason is left out.
    return FileError::posix(error.name, error.code);
}

FileResult<UniqueFd> fileResult(PathStepResult<UniqueFd> result)
{
    if (!result)
        return std::unexpected(fileError(result.error()));
    return std::move(*result);
}

FileResult<UniqueFd> duplicate(int fd, const char *what)
{
    // Close-on-exec is set in the same call, so a program started by another thread in between
    // cannot inherit the copy.
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return std::unexpected(FileError::posix(what, errno));
    return UniqueFd(copy);
}

// Whether path is base or lies below it, spelled as written or standardized.
bool atOrBelow(const std::string &path, const std::string &base)
{
    const std::string entry = path::standardized(path);
    const std::string folder = path::standardized(base);
    return entry == folder || path::isBelow(entry, folder);
}

// The folder a finder's walk started from, as openParentBelowRoot reaches it.
FileResult<UniqueFd> openWalkRoot(const std::string &root, const std::string &home)
{
    const std::string canonicalHome = NoFollowFS::canonicalHome(home);
    // A root may be spelled through the home as configured or through its canonical path. With a
    // home "/home/u" that resolves to "/data/u", both "/home/u/x" and "/data/u/x" count.
    const bool spelledInHome = !home.empty() && (atOrBelow(root, home) || atOrBelow(root, canonicalHome));
    // Where its links lead now; reaching it from the home below refuses a link put there since.
    const std::string resolved = nofollow::canonicalExistingPath(root);
    if (!home.empty() && atOrBelow(resolved, canonicalHome)) {
        const UniqueFd homeFd = QV_TRY(NoFollowFS::openHome(canonicalHome));
        // Cutting off the home leaves the names to walk: "/data/u/a/b" below "/data/u" gives
        // "/a/b", hence a and b, and a root equal to the home gives none. The view points into a
        // temporary that lasts until the end of this statement; the vector holds strings of its
        // own.
        const std::vector<std::string> components
            = nofollow::pathComponents(std::string_view(path::standardized(resolved)).substr(
                path::standardized(canonicalHome).size()));
        return fileResult(nofollow::openBeneath(homeFd.get(), components, MountRule::mayCross, "home descriptor"));
    }
    // Spelled in the home but resolved to somewhere outside it, so a link on the way leads out.
    if (spelledInHome)
        return std::unexpected(FileError::posix(root, ELOOP));
    auto chosen = sys::openat(AT_FDCWD, root, O_RDONLY | O_DIRECTORY);
    if (!chosen)
        return std::unexpected(FileError::posix("root folder", chosen.error().code));
    return std::move(*chosen);
}

} // namespace

std::string NoFollowFS::canonicalHome(const std::string &home)
{
    // A relative path would be resolved against the working directory, so it is handed back as it
    // came.
    if (home.empty() || home.front() != '/')
        return home;
    return nofollow::canonicalPath(home);
}

FileResult<std::string> NoFollowFS::currentHome()
{
    auto home = passwordDatabaseHome(::getuid());
    if (!home)
        return std::unexpected(FileError::posix("home folder", home.error().code));
    return canonicalHome(*home);
}

FileResult<UniqueFd> NoFollowFS::openAbsolute(const std::string &path)
{
    const auto pieces = path::components(path);
    // System calls end a path at its first NUL, so the folder opened would not be the one the
    // string spells.
    if (!path.starts_with('/') || path.find('\0') != std::string::npos
        || std::any_of(pieces.begin(), pieces.end(), [](std::string_view p) { return p == "." || p == ".."; }))
        return std::unexpected(FileError::unsafePath("The path has invalid ancestry."));
    auto opened = nofollow::openFromRoot(path);
    if (!opened)
        return std::unexpected(FileError::posix(path, opened.error().code));
    return std::move(*opened);
}

FileResult<UniqueFd> NoFollowFS::openHome(const std::string &home)
{
    // With "/" as the home, everything in the file system would count as lying below it.
    if (home.empty() || home.front() != '/' || path::withoutTrailingSlashes(home) == "/")
        return std::unexpected(FileError::unsafePath("A non-root local home directory is required."));
    // The path down to the home may cross mounts (a separate /home is common); below it nothing may.
    return fileResult(nofollow::openFromRoot(home));
}

FileResult<std::vector<std::string>> NoFollowFS::relativeComponents(const std::string &path, const std::string &home)
{
    if (path.empty() || path.front() != '/' || home.empty() || home.front() != '/')
        return std::unexpected(FileError::unsafePath("Only local file URLs are supported."));
    // Returns a view into entry, so the string passed in must outlive the result. The "/" at the
    // end of the prefix keeps "/home/u2" from passing as below "/home/u", and the strict size test
    // refuses the home itself.
    auto below = [](const std::string &entry, const std::string &base) -> std::optional<std::string_view> {
        const std::string prefix = base == "/" ? "/" : base + "/";
        if (entry.size() > prefix.size() && entry.compare(0, prefix.size(), prefix) == 0)
            return std::string_view(entry).substr(prefix.size());
        return std::nullopt;
    };
    const std::string entry = path::withoutTrailingSlashes(path);
    const std::string base = path::withoutTrailingSlashes(home);
    const std::string standardEntry = path::standardized(path);
    const std::string standardBase = path::standardized(home);
    // The spelling as written goes first, so "/home/u/a/../b" still carries its ".." into the
    // component check and is refused, not quietly resolved to "b".
    auto rest = below(entry, base);
    if (!rest)
        rest = below(standardEntry, standardBase);
    if (!rest)
        return std::unexpected(FileError::unsafePath("Path is outside the configured home: " + entry));
    std::vector<std::string> components = nofollow::pathComponents(*rest);
    if (!nofollow::areSafeComponents(components))
        return std::unexpected(FileError::unsafePath("Invalid path components."));
    return components;
}

FileResult<UniqueFd> NoFollowFS::openDirectory(int parentFd, const std::string &name)
{
    if (!sys::isPlainName(name))
        return std::unexpected(FileError::unsafePath("Invalid path components."));
    return fileResult(nofollow::openChild(parentFd, name, MountRule::stayOnMount));
}

FileResult<UniqueFd> NoFollowFS::openDirectoryBeneath(
    int rootFd, std::span<const std::string> components, std::stop_token stop, const char *duplicateWord)
{
    return fileResult(
        nofollow::openBeneath(rootFd, components, MountRule::stayOnMount, duplicateWord, std::move(stop)));
}

FileResult<ParentEntry> NoFollowFS::openParent(const std::vector<std::string> &components, int homeFd)
{
    if (components.empty())
        return std::unexpected(FileError::unsafePath("Home itself is protected."));
    // The walk below is given only the names before the last, so the last one has to be checked
    // here.
    if (!sys::isPlainName(components.back()))
        return std::unexpected(FileError::unsafePath("Invalid path components."));
    // For a, b, c this opens a and then b, and c is returned unopened. A single name leaves an
    // empty span, which yields a duplicate of homeFd, so the result owns its descriptor in either
    // case.
    UniqueFd parent = QV_TRY(openDirectoryBeneath(homeFd, std::span(components).first(components.size() - 1)));
    return ParentEntry {std::move(parent), components.back()};
}

FileResult<ParentEntry> NoFollowFS::openParentBelowRoot(
    const std::string &path, std::size_t rootLength, const std::string &home)
{
    const std::string_view whole = path;
    // The root must end exactly at a "/": for "/home/u/x" a length of 7 passes and 6 does not. The
    // size test comes first because substr throws past the end; at the end itself it gives an
    // empty text, which is refused too.
    if (!whole.starts_with('/') || rootLength > whole.size() || (rootLength > 0 && whole.substr(rootLength, 1) != "/"))
        return std::unexpected(FileError::unsafePath("Only local file URLs are supported."));
    std::vector<std::string> components = nofollow::pathComponents(whole.substr(rootLength));
    if (components.empty() || !sys::isPlainName(components.back()))
        return std::unexpected(FileError::unsafePath("Invalid path components."));
    const UniqueFd root = QV_TRY(openWalkRoot(rootLength == 0 ? "/" : path.substr(0, rootLength), home));
    UniqueFd parent = QV_TRY(fileResult(nofollow::openBeneath(
        root.get(), std::span(components).first(components.size() - 1), MountRule::mayCross, "root descriptor")));
    return ParentEntry {std::move(parent), std::move(components.back())};
}

FileResult<DirectoryListing> NoFollowFS::listNames(
    int fd, std::optional<std::int64_t> limit, ListingWords words, std::stop_token stop)
{
    if (stop.stop_requested())
        return std::unexpected(FileError::cancelled());
    // closedir closes the descriptor its stream was made from, so the stream gets a copy and fd
    // stays open.
    UniqueFd copy = QV_TRY(duplicate(fd, words.duplicate));
    // The copy keeps ownership until the stream exists, so a failure here still closes it.
    DIR *stream = ::fdopendir(copy.get());
    if (!stream)
        return std::unexpected(FileError::posix(words.listing, errno));
    (void)copy.release(); // the stream owns it now
    struct Closer {
        DIR *stream;
        ~Closer() { ::closedir(stream); }
    } closer {stream};
    // The duplicate shares its position with the caller's descriptor.
    ::rewinddir(stream);

    DirectoryListing listing;
    for (;;) {
        if (stop.stop_requested())
            return std::unexpected(FileError::cancelled());
        // readdir returns null both at the end and on failure, and only errno tells them apart, so
        // it is cleared before each call.
        errno = 0;
        const dirent *entry = ::readdir(stream);
        if (!entry) {
            if (errno != 0)
                return std::unexpected(FileError::posix(words.listing, errno));
            return listing;
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        // Tested before adding, so a folder holding exactly the limit is complete: with a limit of
        // 2, the third name sets truncated and is not kept.
        if (limit && static_cast<std::int64_t>(listing.names.size()) >= *limit) {
            listing.truncated = true;
            return listing;
        }
        listing.names.emplace_back(name);
    }
}

FileResult<std::vector<std::string>> NoFollowFS::names(int fd, std::optional<std::int64_t> maximum, std::stop_token stop)
{
    // A negative maximum acts as 0, which lets only an empty folder through.
    const std::optional<std::int64_t> bound
        = maximum ? std::optional(std::max<std::int64_t>(*maximum, 0)) : std::nullopt;
    DirectoryListing listing = QV_TRY(listNames(fd, bound, {"directory descriptor", "directory listing"}, std::move(stop)));
    // Truncation happens only under a limit, so bound holds a value here.
    if (listing.truncated)
        return std::unexpected(FileError::directoryListingLimit(*bound));
    std::sort(listing.names.begin(), listing.names.end());
    // A member is not moved implicitly on return; without the move the whole list would be copied.
    return std::move(listing.names);
}

FileResult<FileRecord> NoFollowFS::recordAt(int dirFd, const std::string &name, std::string relativePath)
{
    // Only name is looked up; relativePath is carried into the record without being compared with
    // it.
    auto stat = sys::statAt(dirFd, name);
    if (!stat)
        return std::unexpected(FileError::posix(name, stat.error().code));
    return FileRecord::fromStat(*stat, std::move(relativePath));
}

} // namespace quarnvel
