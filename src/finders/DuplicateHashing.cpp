// Reading listed files for their hashes. Each file is opened again by its path, so it is
// taken only while it is still the regular file the listing saw: a link, a FIFO or a device
// put in its place is never followed or read, and nothing beyond the listed size is read.
#include "finders/DuplicateFinder.h"
#include "foundation/Sha256.h"
#include "platform/Sys.h"

#include <climits>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <unistd.h>

namespace quarnvel {

namespace {

// A path longer than the system takes is opened a part at a time, each part below the
// folder the one before reached and resolved as the whole path would be.
SysResult<UniqueFd> openInParts(const std::string &path, int flags)
{
    std::optional<UniqueFd> folder;
    std::size_t start = 0;
    while (path.size() - start >= PATH_MAX) {
        const std::size_t cut = path.rfind('/', start + PATH_MAX - 1);
        if (cut == std::string::npos || cut < start)
            return std::unexpected(SysError {"openat", ENAMETOOLONG});
        const std::string part = cut == 0 ? "/" : path.substr(start, cut - start);
        auto next = sys::openat(folder ? folder->get() : AT_FDCWD, part, O_PATH | O_DIRECTORY);
        if (!next)
            return next;
        folder = std::move(*next);
        start = cut + 1;
    }
    return sys::openat(folder ? folder->get() : AT_FDCWD, path.substr(start), flags);
}

std::optional<UniqueFd> openListed(const DuplicateFile &file)
{
    // Hashing is no use of the file: Old Files judges by the access time. The kernel allows
    // O_NOATIME only on the caller's own files, so another's is read without it.
    constexpr int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    auto fd = openInParts(file.path, flags | O_NOATIME);
    if (!fd && fd.error().code == EPERM)
        fd = openInParts(file.path, flags);
    if (!fd)
        return std::nullopt;
    const auto stat = sys::fstat(fd->get());
    if (!stat || !stat->isRegular() || static_cast<std::int64_t>(stat->device) != file.device
        || (file.mountId != 0 && stat->mountId != file.mountId) || stat->inode != file.inode
        || static_cast<std::int64_t>(stat->size) != file.size)
        return std::nullopt;
    return std::move(*fd);
}

// Hashes up to length bytes at offset; false on a failed read.
bool hashAt(Sha256 &hash, int fd, std::int64_t offset, std::size_t length)
{
    char buffer[DuplicateFinder::edgeChunk];
    while (length > 0) {
        const ssize_t n = ::pread(fd, buffer, std::min(length, sizeof buffer), offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        hash.update(std::string_view(buffer, static_cast<std::size_t>(n)));
        offset += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

std::optional<Sha256::Digest> DuplicateFinder::edgeHash(const DuplicateFile &file, std::int64_t chunk)
{
    const auto fd = openListed(file);
    if (!fd)
        return std::nullopt;
    Sha256 hash;
    if (!hashAt(hash, fd->get(), 0, static_cast<std::size_t>(std::min(chunk, file.size))))
        return std::nullopt;
    if (2 * chunk < file.size && !hashAt(hash, fd->get(), file.size - chunk, static_cast<std::size_t>(chunk)))
        return std::nullopt;
    return hash.finish();
}

std::optional<Sha256::Digest> DuplicateFinder::fullHash(const DuplicateFile &file, std::stop_token stop)
{
    const auto fd = openListed(file);
    if (!fd)
        return std::nullopt;
    (void)::posix_fadvise(fd->get(), 0, 0, POSIX_FADV_SEQUENTIAL); // a hint only
    Sha256 hash;
    const auto buffer = std::make_unique_for_overwrite<char[]>(readSize);
    std::int64_t remaining = file.size;
    while (remaining > 0) {
        if (stop.stop_requested())
            return std::nullopt;
        const std::size_t wanted = static_cast<std::size_t>(std::min<std::int64_t>(remaining, readSize));
        const ssize_t n = ::read(fd->get(), buffer.get(), wanted);
        if (n < 0 && errno == EINTR)
            continue;
        // A file that shrank since the listing is no longer the file listed.
        if (n <= 0)
            return std::nullopt;
        hash.update(std::string_view(buffer.get(), static_cast<std::size_t>(n)));
        remaining -= n;
    }
    return hash.finish();
}

} // namespace quarnvel
