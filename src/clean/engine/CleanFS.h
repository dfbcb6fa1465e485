#pragma once

#include "clean/engine/CleanEngineError.h"
#include "clean/engine/CleanFileRecord.h"
#include "clean/engine/CleanScanIssue.h"
#include "clean/engine/CleanScanRoot.h"
#include "platform/UniqueFd.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace quarnvel {

// The directory that holds one entry, and the entry's own name.
struct CleanParent {
    UniqueFd fd;
    std::string name;
};

// A listing cut at its bound; names keep the file system's order.
struct CleanListing {
    std::vector<std::string> names;
    bool truncated = false;
};

// Names of the failures of one listing: the descriptor's duplicate, then the stream.
struct CleanListingWords {
    const char *duplicate;
    const char *listing;
};

// One walk of an entry tree: the entry named `name` in `parentFd`, and everything below it.
struct CleanWalkRequest {
    int parentFd = -1;
    std::string name;
    std::string path; // the entry's absolute path, for messages
    std::uint64_t rootDevice = 0; // entries on another device or mount are skipped
    std::optional<std::uint64_t> rootMount;
    std::int64_t limit = 0; // bound on the entries examined
    CleanLinkPolicy linkPolicy = CleanLinkPolicy::reject;
};

// What a walk has gathered, kept by the caller as far as the walk got when it fails.
struct CleanWalkState {
    std::int64_t visited = 0;
    std::vector<CleanFileRecord> records; // pre-order, names ascending; the root first, relative path ""
};

// Called with an entry's path and the visited count every 128 entries.
using CleanWalkProgress = std::function<void(const std::string &path, std::int64_t visited)>;

// Stateless descriptor-relative file operations shared by every destructive feature.
// Nothing here follows a symbolic link, and below the home folder nothing crosses
// into another device or mount.
struct CleanFS {
    CleanFS() = delete;

    // The non-empty components of a slash-separated path.
    [[nodiscard]] static std::vector<std::string> pathComponents(std::string_view path);

    // An absolute path with its dot segments removed lexically, nothing resolved on disk.
    [[nodiscard]] static std::string standardizedPath(const std::string &path);

    // Whether inner lies below outer, by whole components: "/x/abc" is not below "/x/ab".
    [[nodiscard]] static bool isBelow(std::string_view inner, std::string_view outer);
    // The same path, or one below the other.
    [[nodiscard]] static bool pathsOverlap(std::string_view a, std::string_view b);

    // realpath of the home, or the home unchanged when that fails.
    [[nodiscard]] static std::string canonicalHome(const std::string &home);
    // The current account's canonical home from the password database, never $HOME.
    [[nodiscard]] static CleanResult<std::string> currentHome();

    // The home directory, opened one component at a time from "/" without following links.
    [[nodiscard]] static CleanResult<UniqueFd> openHome(const std::string &home);
    // The non-empty components of path below home; refuses the home itself, siblings
    // that merely share its prefix, ".", "..", NUL, line feed and carriage return.
    [[nodiscard]] static CleanResult<std::vector<std::string>> relativeComponents(
        const std::string &path, const std::string &home);
    // Opens every component but the last below homeFd; homeFd stays open.
    [[nodiscard]] static CleanResult<CleanParent> openParent(const std::vector<std::string> &components, int homeFd);
    // Opens every component as a directory below rootFd (a duplicate of rootFd for none),
    // checking for cancellation before each step. duplicateWord names a failed duplicate.
    [[nodiscard]] static CleanResult<UniqueFd> openDirectoryBeneath(int rootFd, std::span<const std::string> components,
        std::stop_token stop = {}, const char *duplicateWord = "home descriptor");
    // One child directory, without following a link and on the parent's own mount.
    [[nodiscard]] static CleanResult<UniqueFd> openDirectory(int parentFd, const std::string &name);

    // The names in a directory without "." and "..", sorted by bytes. With a maximum, a
    // directory holding more names is refused before any partial list is returned.
    [[nodiscard]] static CleanResult<std::vector<std::string>> names(
        int fd, std::optional<std::int64_t> maximum, std::stop_token stop = {});

    // The names of a directory without "." and "..", at most limit of them (none: no bound);
    // the first name beyond the bound ends the listing as truncated. fd stays open and
    // keeps its position: a duplicate is read from the start.
    [[nodiscard]] static CleanResult<CleanListing> listNames(
        int fd, std::optional<std::int64_t> limit, CleanListingWords words, std::stop_token stop);

    // Walks a tree depth first without recursion, recording every entry it accepts and
    // appending an issue for each one it skips. A failure (budget, replaced directory,
    // system error, cancellation) abandons the whole walk: no incomplete tree is removable.
    [[nodiscard]] static CleanResult<void> walk(const CleanWalkRequest &request, CleanWalkState &state,
        std::vector<CleanScanIssue> &issues, const CleanWalkProgress &progress, std::stop_token stop);

    // Records in manifest order, by relative path. A walk's pre-order is that order already
    // unless a folder's name is the start of a sibling's followed by a byte below "/".
    static void sortByRelativePath(std::vector<CleanFileRecord> &records);

    // The record of one entry of dirFd, taken without following a link.
    [[nodiscard]] static CleanResult<CleanFileRecord> recordAt(
        int dirFd, const std::string &name, std::string relativePath);

    // Fixed rules on paths; pure, never fail. A protected verdict always wins.
    // An entry that cannot be placed below home is protected.
    [[nodiscard]] static bool isProtected(const std::string &path, const std::string &home);
    // components: what follows "Library/Application Support", the application's folder first.
    [[nodiscard]] static bool isRebuildableAppCache(std::span<const std::string> components);
    // A child of the generic Library/Caches location that Clean leaves alone.
    [[nodiscard]] static bool isUnsupportedGenericCache(
        const std::string &childPath, const CleanScanRoot &root, const std::string &home);
    // Below build data, a project's package sources are never the build's: a path that
    // passes through the build data folder, and one with a "SourcePackages" component or
    // a "Package.resolved" file.
    [[nodiscard]] static bool isBuildDataPath(std::string_view path);
    [[nodiscard]] static bool isPackageSource(const CleanRelativePath &path);
    // A log file name ("log", "crash", "diag", or rotated such as app.log.3); nothing hidden.
    [[nodiscard]] static bool isLogPath(std::string_view path);
    // The running applications that own a folder of this name.
    [[nodiscard]] static std::set<std::string> inferredOwners(
        std::string_view name, const std::set<std::string> &active);
    // Rebuildable caches of the Chromium family of engines, relative to a profile.
    [[nodiscard]] static std::span<const std::string_view> rebuildableBrowserCaches();
};

} // namespace quarnvel
