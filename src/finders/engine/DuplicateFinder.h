#pragma once

#include "finders/engine/DuplicateScanProgress.h"
#include "finders/engine/DuplicateScanResult.h"
#include "foundation/Sha256.h"
#include "platform/UniqueFd.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace quarnvel {

using DuplicateProgress = std::function<void(const DuplicateScanProgress &)>;

// Finds regular files with identical contents below the roots: files of equal size are told
// apart by a fast hash (XXH3) of their first and last 64 KiB, and those that agree are proven
// alike byte for byte with one of them, whose SHA-256 names the group (a file within 64 KiB,
// read whole at once, by its SHA-256). It also owns the exclusion rule the other finders share.
class DuplicateFinder {
public:
    static constexpr std::int64_t edgeChunk = 65536;
    // The largest read while comparing (256 KiB measured fastest): every comparing thread
    // holds two such buffers.
    static constexpr std::size_t readSize = 262144;
    static constexpr std::int64_t progressInterval = 2000;
    // What the edge pass tells of a file: XXH3's 128 bits of its edges, which only ever tell
    // files apart, or for a file no longer than a chunk, read whole, its SHA-256.
    using EdgeDigest = Sha256::Digest;

    // trashOwner: the user whose "/.Trash-<uid>" folders on other devices are passed over;
    // homeTrash: the home Trash (HomeLayout's), empty for the default below home; ownFolders:
    // the application's own (HomeLayout's), passed over as the Trash is.
    DuplicateFinder(std::vector<std::string> roots, std::int64_t minimumSize, std::int64_t maximumFiles,
        std::string home, uid_t trashOwner, const std::string &homeTrash = {},
        const std::vector<std::string> &ownFolders = {}, std::vector<std::string> systemScopes = defaultSystemScopes());

    // Places whose whole subtrees are never walked, and those below them that are walked
    // after all (the removable drives the desktop mounts below /run/media).
    [[nodiscard]] static const std::vector<std::string> &defaultSystemScopes();
    [[nodiscard]] static const std::vector<std::string> &scopeExceptions();
    // Folders that development tools fill with copies of files; excluded wherever they are.
    [[nodiscard]] static const std::set<std::string, std::less<>> &toolFolders();

    [[nodiscard]] bool isExcluded(std::string_view path) const;
    // The same rule for an entry of a folder it lets through: of the path's names only the
    // entry's own is looked at, so a deep walk asks at the cost of one name.
    [[nodiscard]] bool isExcludedEntry(std::string_view path) const;
    // The part of that rule a single name decides.
    [[nodiscard]] bool isExcludedName(std::string_view name) const;
    // Whether a folder the rule lets through lies above a place the rule names (a system
    // scope, the home's Library or Trash): only there may an entry be excluded for more than
    // its name, and only there need its whole path be spelled.
    [[nodiscard]] bool holdsExcludedPlaces(std::string_view folder) const;

    // Nothing when stopped: a stopped scan has no partial result. progress may be called from
    // several threads at once while comparing.
    [[nodiscard]] std::optional<DuplicateScanResult> scan(
        const DuplicateProgress &progress, std::stop_token stop, const Clock &clock = systemNow) const;

    // The listed file opened below folder (AT_FDCWD for a whole path) while it is still the
    // regular file listed: a link, a FIFO or a device put in its place is never followed or read.
    // Else the errno of the open, or ESTALE when something else stands at its name.
    [[nodiscard]] static std::expected<UniqueFd, int> openListed(int folder, const DuplicateFile &file);
    // Whether an open failed with errno code because the file is no longer the one listed (gone,
    // or something else at its name), as against one that could not be opened.
    [[nodiscard]] static bool isGone(int code);
    // Whether the name below folder is still the regular file listed, with its size.
    [[nodiscard]] static bool stillListed(int folder, const DuplicateFile &file);
    // The XXH3 of the first chunk and, for a file longer than two chunks, the last one, of the
    // size bytes listed; of a file no longer than a chunk, its SHA-256. Nothing when a read fails.
    [[nodiscard]] static std::optional<EdgeDigest> edgeHash(int fd, std::int64_t size, std::int64_t chunk);
    // The SHA-256 of the whole file from its start; nothing when it is no longer size bytes
    // long, a read fails, or when stopped.
    [[nodiscard]] static std::optional<Sha256::Digest> fullHash(int fd, std::int64_t size, std::stop_token stop);
    // Open files of one size, each compared byte for byte with the first, whose SHA-256 (as
    // fullHash) is taken on the way: the others' likeness to it, or failed when one is no
    // longer size bytes long or a read fails. Only the first is hashed, however many copies.
    enum class Likeness { same, differs, failed };
    [[nodiscard]] static std::optional<Sha256::Digest> compareWithFirst(
        std::span<const int> files, std::int64_t size, std::span<Likeness> likeness, std::stop_token stop);

    [[nodiscard]] const std::vector<std::string> &roots() const { return m_roots; }
    // Hashing threads; the results do not depend on their number.
    void setThreads(unsigned threads) { m_threads = threads == 0 ? 1 : threads; }

private:
    std::vector<std::string> m_roots;
    std::int64_t m_minimumSize;
    std::int64_t m_maximumFiles;
    std::string m_home; // links resolved
    std::vector<std::string> m_homeFolders; // "Library" and ".Trash" in the home, links resolved
    std::string m_trashFolderName; // ".Trash-<uid>"
    std::vector<std::string> m_passedOver; // the home Trash and the application's folders, links resolved
    std::vector<std::string> m_systemScopes;
    std::vector<std::string> m_places; // every place the rule names, also as "/private" has it
    unsigned m_threads;
};

} // namespace quarnvel
