/*
 * Fills a buffer with exactly the requested byte range from a positional source, or fails without
 * handing out partial data.
 */
#include "apps/updates/install/AppsUpdateZip.h"

#include <cerrno>

namespace quarnvel {

AppsUpdateResult<AppsUpdateZip::Bytes> AppsUpdateZip::boundedRead(const Source &source, std::int64_t offset,
    std::size_t count, std::int64_t size, const std::stop_token &stop, const ReadLimits &limits)
{
    if (stop.stop_requested())
        return std::unexpected(AppsError::cancelled());
    // Once offset is known to lie within size, the subtraction cannot go negative; with size 100
    // and offset 90, a count of 10 passes and 11 is refused.
    if (count > limits.maximumCount || offset < 0 || offset > size
        || static_cast<std::uint64_t>(size - offset) < count)
        return std::unexpected(AppsUpdateError::refused(limits.outOfRange));
    Bytes bytes(count);
    std::size_t done = 0;
    while (done < count) {
        const long got = source(bytes.data() + done, count - done, offset + static_cast<std::int64_t>(done));
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means the source ended early, so it fails like a read error instead of looping
        // forever.
        if (got <= 0)
            return std::unexpected(AppsUpdateError::refused(limits.changed));
        done += static_cast<std::size_t>(got);
    }
    return bytes;
}

} // namespace quarnvel
