/*
 * Opens, lists and examines entries below a home folder through directory descriptors, so that
 * each step starts from a folder already held open. The pieces chain: openHome gives the home
 * descriptor, relativeComponents turns an absolute path into names below home, and openParent
 * walks those names to the last folder. With that descriptor, names lists a folder and recordAt
 * describes one entry. Failures of the platform helpers are turned into CleanEngineError on the
 * way out.
 */
#include "clean/engine/CleanFS.h"

#include "foundation/FileUrl.h"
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

CleanEngineError cleanError(const PathStepError &error)
{
    switch (error.reason) {
    case PathStepError::Reason::system:
        return CleanEngineError::posix(error.name, error.code);
    case PathStepError::Reason::invalidName:
        return CleanEngineError::unsafePath("Invalid path components.");
    case PathStepError::Reason::cancelled:
        return CleanEngineError::cancelled();
    }
    return CleanEngineError::posix(error.name, error.code);
}

CleanResult<UniqueFd> cleanResult(PathStepResult<UniqueFd> result)
{
    if (!result)
        return std::unexpected(cleanError(result.error()));
    return std::move(*result);
}

// F_DUPFD_CLOEXEC copies the descriptor and sets close-on-exec in one step, so a program started
// by another thread can't inherit it in between. The word in what names the failed step in the
// error.
CleanResult<UniqueFd> duplicate(int fd, const char *what)
{
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return std::unexpected(CleanEngineError::posix(what, errno));
    return UniqueFd(copy);
}

} // namespace

std::vector<std::string> CleanFS::pathComponents(std::string_view path)
{
    return nofollow::pathComponents(path);
}

std::string CleanFS::standardizedPath(const std::string &path)
{
    return path::standardized(path);
}

// Strictly below: a path isn't below itself. The slash test tells "/a/b/c" from "/a/bc", which
// only shares the letters of "/a/b". The outer path must come without a trailing slash: for "/a/"
// and "/a/b" the character tested is "b", and the answer is false.
bool CleanFS::isBelow(std::string_view inner, std::string_view outer)
{
    return inner.size() > outer.size() && inner.starts_with(outer) && inner[outer.size()] == '/';
}

bool CleanFS::pathsOverlap(std::string_view a, std::string_view b)
{
    return a == b || isBelow(a, b) || isBelow(b, a);
}

std::string CleanFS::canonicalHome(const std::string &home)
{
    // An empty or relative home comes back unchanged; openHome refuses it later.
    if (home.empty() || home.front() != '/')
        return home;
    return nofollow::canonicalPath(home);
}

CleanResult<std::string> CleanFS::currentHome()
{
    auto home = passwordDatabaseHome(::getuid());
    if (!home)
        return std::unexpected(CleanEngineError::posix("home folder", home.error().code));
    return canonicalHome(*home);
}

CleanResult<UniqueFd> CleanFS::openHome(const std::string &home)
{
    if (home.empty() || home.front() != '/' || withoutTrailingSlashes(home) == "/")
        return std::unexpected(CleanEngineError::unsafePath("A non-root local home directory is required."));
    // The path down to the home may cross mounts (a separate /home is common); below it nothing may.
    return cleanResult(nofollow::openFromRoot(home));
}

// Tries the paths as written first and their standardized forms only if that fails. For home
// "/home/user", the path "/home/user/.cache/pip" gives ".cache" and "pip". Home itself has nothing
// below the prefix and is reported as outside.
CleanResult<std::vector<std::string>> CleanFS::relativeComponents(const std::string &path, const std::string &home)
{
    if (path.empty() || path.front() != '/' || home.empty() || home.front() != '/')
        return std::unexpected(CleanEngineError::unsafePath("Only local file URLs are supported."));
    // The result is a view into entry, so callers must pass a string that outlives it. A base of
    // "/" is its own prefix, since adding a slash would give "//" and match nothing.
    auto below = [](const std::string &entry, const std::string &base) -> std::optional<std::string_view> {
        const std::string prefix = base == "/" ? "/" : base + "/";
        if (entry.size() > prefix.size() && entry.compare(0, prefix.size(), prefix) == 0)
            return std::string_view(entry).substr(prefix.size());
        return std::nullopt;
    };
    // These strings are named locals because rest points into one of them until pathComponents has
    // made its copies.
    const std::string entry = withoutTrailingSlashes(path);
    const std::string base = withoutTrailingSlashes(home);
    const std::string standardEntry = standardizedPath(path);
    const std::string standardBase = standardizedPath(home);
    auto rest = below(entry, base);
    if (!rest)
        rest = below(standardEntry, standardBase);
    if (!rest)
        return std::unexpected(CleanEngineError::unsafePath("Path is outside the configured home: " + entry));
    std::vector<std::string> components = CleanFS::pathComponents(*rest);
    // A match on the path as written hasn't been standardized, so its components are checked
    // before anyone opens them.
    if (!nofollow::areSafeComponents(components))
        return std::unexpected(CleanEngineError::unsafePath("Invalid path components."));
    return components;
}

CleanResult<UniqueFd> CleanFS::openDirectory(int parentFd, const std::string &name)
{
    // The name must be a single component; a path of several goes through openDirectoryBeneath.
    if (!sys::isPlainName(name))
        return std::unexpected(CleanEngineError::unsafePath("Invalid path components."));
    return cleanResult(nofollow::openChild(parentFd, name, MountRule::stayOnMount));
}

CleanResult<UniqueFd> CleanFS::openDirectoryBeneath(
    int rootFd, std::span<const std::string> components, std::stop_token stop, const char *duplicateWord)
{
    return cleanResult(
        nofollow::openBeneath(rootFd, components, MountRule::stayOnMount, duplicateWord, std::move(stop)));
}

// Opens everything but the last component, which is returned as a name for the caller to use
// relative to the parent. For "Library", "Caches", "pip" the descriptor is that of Library/Caches
// and the name is "pip". A single component leaves an empty span, so the parent is home itself.
CleanResult<CleanParent> CleanFS::openParent(const std::vector<std::string> &components, int homeFd)
{
    if (components.empty())
        return std::unexpected(CleanEngineError::unsafePath("Home itself is protected."));
    if (!sys::isPlainName(components.back()))
        return std::unexpected(CleanEngineError::unsafePath("Invalid path components."));
    UniqueFd parent = QV_TRY(openDirectoryBeneath(homeFd, std::span(components).first(components.size() - 1)));
    return CleanParent {std::move(parent), components.back()};
}

CleanResult<CleanListing> CleanFS::listNames(
    int fd, std::optional<std::int64_t> limit, CleanListingWords words, std::stop_token stop)
{
    if (stop.stop_requested())
        return std::unexpected(CleanEngineError::cancelled());
    // closedir also closes the descriptor under the stream, so the stream gets a copy and the
    // caller's stays open. If fdopendir fails, copy still owns the descriptor and closes it.
    UniqueFd copy = QV_TRY(duplicate(fd, words.duplicate));
    DIR *stream = ::fdopendir(copy.get());
    if (!stream)
        return std::unexpected(CleanEngineError::posix(words.listing, errno));
    (void)copy.release(); // the stream owns it now
    // Closes the stream on each way out of the loop: cancellation, error, limit or end.
    struct Closer {
        DIR *stream;
        ~Closer() { ::closedir(stream); }
    } closer {stream};
    // The duplicate shares its position with the caller's descriptor.
    ::rewinddir(stream);

    CleanListing listing;
    for (;;) {
        if (stop.stop_requested())
            return std::unexpected(CleanEngineError::cancelled());
        // readdir returns null both at the end and on failure, and only errno tells them apart, so
        // it must be cleared before each call.
        errno = 0;
        const dirent *entry = ::readdir(stream);
        if (!entry) {
            if (errno != 0)
                return std::unexpected(CleanEngineError::posix(words.listing, errno));
            return listing;
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        // Tested before adding, so truncated means at least one more entry exists. With a limit of
        // 2, a folder of two entries is complete, while a third sets the flag and leaves two
        // names. "." and ".." don't count.
        if (limit && static_cast<std::int64_t>(listing.names.size()) >= *limit) {
            listing.truncated = true;
            return listing;
        }
        listing.names.emplace_back(name);
    }
}

// Unlike listNames, this gives all names or an error, never a shortened list.
CleanResult<std::vector<std::string>> CleanFS::names(int fd, std::optional<std::int64_t> maximum, std::stop_token stop)
{
    // A negative maximum counts as zero, which admits only an empty folder.
    const std::optional<std::int64_t> bound
        = maximum ? std::optional(std::max<std::int64_t>(*maximum, 0)) : std::nullopt;
    CleanListing listing = QV_TRY(listNames(fd, bound, {"directory descriptor", "directory listing"}, std::move(stop)));
    // truncated is set only when a limit was given, so bound holds a value here.
    if (listing.truncated)
        return std::unexpected(CleanEngineError::directoryListingLimit(*bound));
    // readdir promises no order; sorting makes the result repeatable.
    std::sort(listing.names.begin(), listing.names.end());
    return std::move(listing.names);
}

CleanResult<CleanFileRecord> CleanFS::recordAt(int dirFd, const std::string &name, std::string relativePath)
{
    // The error names the entry alone, not its path, since only the name is used in the lookup.
    auto stat = sys::statAt(dirFd, name);
    if (!stat)
        return std::unexpected(CleanEngineError::posix(name, stat.error().code));
    return CleanFileRecord::fromStat(*stat, std::move(relativePath));
}

} // namespace quarnvel
