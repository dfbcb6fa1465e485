/*
 * Serves the input to the archive preflight through a read callback instead of a file, then checks
 * the manifest entry by entry and adds up the sizes again.
 */
#include "FuzzSupport.h"

#include "apps/updates/install/AppsUpdateZip.h"

#include <cstring>

using namespace quarnvel;

// An accepted archive lists only safe names, proven sizes within the limits, and links with
// a relative target; every entry's data lies before the directory.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const AppsUpdateZip::Source source = [&](std::uint8_t *into, std::size_t count, std::int64_t offset) -> long {
        // A negative offset turns into a huge unsigned number, so it also reads as the end of the
        // data.
        if (static_cast<std::size_t>(offset) >= size)
            return 0;
        // Reads near the end come back short: with 100 bytes, a read of 20 at offset 90 gives 10.
        const std::size_t n = std::min(count, size - static_cast<std::size_t>(offset));
        std::memcpy(into, data + offset, n);
        return static_cast<long>(n);
    };
    constexpr std::int64_t expandedLimit = 1 << 24;
    const auto manifest = AppsUpdateZip::preflightRecords(source, static_cast<std::int64_t>(size), 64, expandedLimit);
    if (!manifest)
        return 0;
    std::int64_t expanded = 0;
    for (const auto &entry : manifest->entries) {
        fuzz::require(AppsUpdateZip::validPath(entry.name) && entry.permissions <= 0777);
        fuzz::require(entry.dataOffset + entry.compressedBytes <= static_cast<std::int64_t>(size));
        const bool link = entry.kind == AppsUpdateZipEntry::Kind::symlink;
        // A target exists exactly when the entry is a link.
        fuzz::require(link == entry.linkTarget.has_value());
        if (link)
            fuzz::require(!entry.linkTarget->empty() && entry.linkTarget->front() != '/');
        expanded += entry.expandedBytes;
    }
    // The manifest's own total must match the sum of its entries, and the limit holds for that
    // sum, not for a single entry.
    fuzz::require(expanded == manifest->expandedBytes && expanded <= expandedLimit);
    fuzz::require(!manifest->entries.empty() && manifest->entries.size() <= 64);
    return 0;
}
