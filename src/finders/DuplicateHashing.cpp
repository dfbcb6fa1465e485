// Reading listed files for their hashes. Each file is opened again by its path, so it is
// taken only while it is still the regular file the listing saw: a link, a FIFO or a device
// put in its place is never followed or read, and nothing beyond the listed size is read.
#include "finders/DuplicateFinder.h"
#include "finders/Sha256.h"

#include "platform/Sys.h"

#include <fcntl.h>
#include <unistd.h>

namespace quarnvel {

namespace {

std::optional<UniqueFd> openListed(const DuplicateFile &file)
{
    auto fd = sys::openat(AT_FDCWD, file.path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (!fd)
        return std::nullopt;
    const auto stat = sys::fstat(fd->get());
    if (!stat || !stat->isRegular() || static_cast<std::int64_t>(stat->device) != file.device
        || (file.mountId != 0 && stat->mountId != file.mountId) || stat->inode != file.inode
        || static_cast<std::int64_t>(stat->size) != file.size)
        return std::nullopt;
    return std::move(*fd);
}

// Reads up to length bytes at offset; nothing on a failed read.
std::optional<std::string> readAt(int fd, std::int64_t offset, std::size_t length)
{
    std::string bytes(length, '\0');
    std::size_t filled = 0;
    while (filled < length) {
        const ssize_t n = ::pread(fd, bytes.data() + filled, length - filled, offset + static_cast<off_t>(filled));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        filled += static_cast<std::size_t>(n);
    }
    bytes.resize(filled);
    return bytes;
}

} // namespace

std::optional<std::string> DuplicateFinder::edgeHash(const DuplicateFile &file, std::int64_t chunk)
{
    const auto fd = openListed(file);
    if (!fd)
        return std::nullopt;
    Sha256 hash;
    const auto first = readAt(fd->get(), 0, static_cast<std::size_t>(std::min(chunk, file.size)));
    if (!first)
        return std::nullopt;
    hash.update(*first);
    if (2 * chunk < file.size) {
        const auto last = readAt(fd->get(), file.size - chunk, static_cast<std::size_t>(chunk));
        if (!last)
            return std::nullopt;
        hash.update(*last);
    }
    return hash.finishHex();
}

std::optional<std::string> DuplicateFinder::fullHash(const DuplicateFile &file, std::stop_token stop)
{
    const auto fd = openListed(file);
    if (!fd)
        return std::nullopt;
    (void)::posix_fadvise(fd->get(), 0, 0, POSIX_FADV_SEQUENTIAL); // a hint only
    Sha256 hash;
    std::string buffer(readSize, '\0');
    std::int64_t remaining = file.size;
    while (remaining > 0) {
        if (stop.stop_requested())
            return std::nullopt;
        const std::size_t wanted = static_cast<std::size_t>(std::min<std::int64_t>(remaining, readSize));
        const ssize_t n = ::read(fd->get(), buffer.data(), wanted);
        if (n < 0 && errno == EINTR)
            continue;
        // A file that shrank since the listing is no longer the file listed.
        if (n <= 0)
            return std::nullopt;
        hash.update(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
        remaining -= n;
    }
    return hash.finishHex();
}

} // namespace quarnvel
