#pragma once

#include "clean/engine/CleanEngineError.h"
#include "clean/engine/CleanScanIssue.h"
#include "clean/engine/CleanScanRoot.h"
#include "clean/engine/CleanTreeFingerprint.h"
#include "platform/HomePlaces.h"
#include "platform/fs/FileRecord.h"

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
    CleanTreeFingerprint records; // pre-order, names ascending; the root first, relative path ""
};

// Called with an entry's path and the visited count every 128 entries.
using CleanWalkProgress = std::function<void(const std::string &path, std::int64_t visited)>;

// Clean's own file rules and its tree walk, over the platform's descriptor-relative helpers
// (NoFollowFS): nothing here follows a symbolic link or crosses into another device or mount.
struct CleanFS {
    CleanFS() = delete;

    // Walks a tree depth first without recursion, recording every entry it accepts and
    // appending an issue for each one it skips. A failure (budget, replaced directory,
    // system error, cancellation) abandons the whole walk: no incomplete tree is removable.
    [[nodiscard]] static CleanResult<void> walk(const CleanWalkRequest &request, CleanWalkState &state,
        std::vector<CleanScanIssue> &issues, const CleanWalkProgress &progress, std::stop_token stop);

    // Fixed rules on paths; pure, never fail. A protected verdict always wins.
    // An entry that cannot be placed below home is protected.
    [[nodiscard]] static bool isProtected(const std::string &path, const std::string &home);
    // The same below a home whose XDG folders may lie elsewhere: their Linux places are
    // protected as the named ones are.
    [[nodiscard]] static bool isProtected(const std::string &path, const HomePlaces &places);
    // components: what follows "Library/Application Support", the application's folder first.
    [[nodiscard]] static bool isRebuildableAppCache(std::span<const std::string> components);
    // A child of the generic Library/Caches location that Clean leaves alone.
    [[nodiscard]] static bool isUnsupportedGenericCache(
        const std::string &childPath, const CleanScanRoot &root, const std::string &home);
    [[nodiscard]] static bool isUnsupportedGenericCache(
        const std::string &childPath, const CleanScanRoot &root, const HomePlaces &places);
    // A folder below the state folder, none of ours or private: protected as a whole, it
    // may still hold log files.
    [[nodiscard]] static bool holdsStateLogs(const std::string &path, const HomePlaces &places);
    // Library/Caches, or the cache folder where Linux keeps it.
    [[nodiscard]] static bool isGenericCacheLocation(const std::string &path, const HomePlaces &places);
    // Below build data, a project's package sources are never the build's: a path that
    // passes through the build data folder, and one with a "SourcePackages" component or
    // a "Package.resolved" file.
    [[nodiscard]] static bool isBuildDataPath(std::string_view path);
    [[nodiscard]] static bool isPackageSource(const RelativePath &path);
    // A log file name ("log", "crash", "diag", or rotated such as app.log.3); nothing hidden.
    [[nodiscard]] static bool isLogPath(std::string_view path);
    // The running applications that own a folder of this name.
    [[nodiscard]] static std::set<std::string> inferredOwners(
        std::string_view name, const std::set<std::string> &active);

private:
    [[nodiscard]] static std::optional<bool> linuxVerdict(const std::string &absolute, const HomePlaces &places);
};

} // namespace quarnvel
