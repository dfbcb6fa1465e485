#pragma once

#include "apps/updates/check/AppsUpdateError.h"
#include "apps/updates/install/AppsUpdateZipEntry.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace quarnvel {

// The hardened reader of update archives: a narrow ZIP subset, every byte checked before
// anything is written.
struct AppsUpdateZip {
    using Bytes = std::vector<std::uint8_t>;
    // Exactly `count` bytes at an absolute offset, or the reader's own error.
    using Reader = std::function<AppsUpdateResult<Bytes>(std::int64_t offset, std::size_t count)>;
    // Receives each decoded chunk (never empty).
    using Consumer = std::function<AppsUpdateResult<void>(std::span<const std::uint8_t> chunk)>;

    static constexpr std::size_t chunkBytes = 65536;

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
