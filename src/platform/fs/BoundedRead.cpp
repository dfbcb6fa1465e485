/*
 * Reads an open file whole by sizing the string from fstat and filling it with positioned reads,
 * which leave the descriptor's offset alone. A file that grows meanwhile is cut at the size first
 * seen; one that shrinks is reported as changed.
 */
#include "platform/fs/BoundedRead.h"

#include "platform/Sys.h"

#include <algorithm>
#include <unistd.h>

namespace quarnvel {

namespace {

constexpr std::size_t readChunk = 1024 * 1024;

} // namespace

std::expected<std::string, BoundedReadFailure> readBounded(int fd, std::int64_t limit, std::stop_token stop)
{
    auto stat = sys::fstat(fd);
    if (!stat || stat->size > static_cast<std::uint64_t>(std::max<std::int64_t>(limit, 0)))
        return std::unexpected(BoundedReadFailure::tooLarge);
    // Filled by the reads alone: a large file is not written twice.
    std::string contents;
    bool cancelled = false;
    contents.resize_and_overwrite(static_cast<std::size_t>(stat->size), [&](char *buffer, std::size_t size) {
        std::size_t done = 0;
        while (done < size) {
            if (stop.stop_requested()) {
                // The callback can return only a length, so the flag tells a cancelled read from a
                // short one afterwards.
                cancelled = true;
                return done;
            }
            // Pieces of at most 1 MiB bound the work between two looks at the stop token.
            const std::size_t wanted = std::min(size - done, readChunk);
            const ssize_t n
                = retryOnInterrupt([&] { return ::pread(fd, buffer + done, wanted, static_cast<off_t>(done)); });
            if (n <= 0)
                return done;
            done += static_cast<std::size_t>(n);
        }
        return done;
    });
    if (cancelled)
        return std::unexpected(BoundedReadFailure::cancelled);
    if (contents.size() != stat->size)
        return std::unexpected(BoundedReadFailure::changed);
    return contents;
}

} // namespace quarnvel
