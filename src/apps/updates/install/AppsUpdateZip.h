#pragma once

#include "apps/updates/check/AppsUpdateError.h"
#include "apps/updates/install/AppsUpdateZipEntry.h"
#include "apps/updates/install/AppsUpdateZipManifest.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace quarnvel {

class AppsUpdateZipPinnedArchive;

// The hardened reader of update archives: a narrow ZIP subset, every byte checked before
// anything is written.
struct AppsUpdateZip {
    using Bytes = std::vector<std::uint8_t>;
    // Exactly `count` bytes at an absolute offset, or the reader's own error.
    using Reader = std::function<AppsUpdateResult<Bytes>(std::int64_t offset, std::size_t count)>;
    // Receives each decoded chunk (never empty).
    using Consumer = std::function<AppsUpdateResult<void>(std::span<const std::uint8_t> chunk)>;

    // Positioned reads with pread's contract: bytes read, 0 at the end, -1 and errno.
    using Source = std::function<long(std::uint8_t *into, std::size_t count, std::int64_t offset)>;

    static constexpr std::size_t chunkBytes = 65536;
    static constexpr std::size_t recordBytes = 64 << 20;

    // The bound of one reader and the sentences it refuses with.
    struct ReadLimits {
        std::size_t maximumCount;
        const char *outOfRange;
        const char *changed;
    };
    // Exactly count bytes at offset of a source of the expected size.
    [[nodiscard]] static AppsUpdateResult<Bytes> boundedRead(const Source &source, std::int64_t offset,
        std::size_t count, std::int64_t size, const std::stop_token &stop, const ReadLimits &limits);

    // Every record and every byte of an archive of `size` bytes checked; the manifest's
    // identity is left for the caller that pinned the file.
    [[nodiscard]] static AppsUpdateResult<AppsUpdateZipManifest> preflightRecords(const Source &source,
        std::int64_t size, std::int64_t maximumEntries, std::int64_t maximumExpandedBytes, std::stop_token stop = {});
    [[nodiscard]] static AppsUpdateResult<AppsUpdateZipManifest> preflight(const AppsUpdateZipPinnedArchive &pinned,
        std::int64_t maximumEntries, std::int64_t maximumExpandedBytes, std::stop_token stop = {});

    // The entry path rule.
    [[nodiscard]] static bool validPath(std::string_view path);
    // An absolute path, or one with a ".." component: it would leave the extraction folder.
    [[nodiscard]] static bool leavesFolder(std::string_view path);
    // Any character of the control or format categories (Cc, Cf), or bytes that are no UTF-8.
    [[nodiscard]] static bool hasControlCharacter(std::string_view text);
    [[nodiscard]] static AppsUpdateResult<void> validateExtra(std::span<const std::uint8_t> extra);

    // Decodes one entry, proving its length and CRC-32; returns the content of a symbolic
    // link, nothing for other kinds.
    [[nodiscard]] static AppsUpdateResult<Bytes> validateContents(const AppsUpdateZipEntry &entry, const Reader &read,
        const Consumer &consume = {}, std::stop_token stop = {});

    // Proves that no entry lies below a link and every link stays inside the folder.
    [[nodiscard]] static AppsUpdateResult<void> validateNamespace(
        const std::vector<AppsUpdateZipEntry> &entries, std::stop_token stop = {});
    // The step budget of the link-graph check for an archive of `entryCount` entries.
    [[nodiscard]] static std::int64_t namespaceStepLimit(std::size_t entryCount);

    // NFC, then case folded: the key under which two names collide.
    [[nodiscard]] static std::string foldedKey(std::string_view name);
};

} // namespace quarnvel
