// Reading listed files for their hashes. Each file is opened again below its folder, so it is
// taken only while it is still the regular file the listing saw, and nothing beyond the listed
// size is read.
#include "finders/engine/DuplicateFinder.h"
#include "foundation/Sha256.h"
#include "platform/Sys.h"

#define XXH_STATIC_LINKING_ONLY // the streaming state on the stack
#include <fcntl.h>
#include <memory>
#include <optional>
#include <unistd.h>
#include <xxhash.h>

namespace quarnvel {

namespace {

// Hashes up to length bytes at offset; false on a failed read.
bool hashAt(XXH3_state_t &hash, int fd, std::int64_t offset, std::size_t length)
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
        (void)XXH3_128bits_update(&hash, buffer, static_cast<std::size_t>(n)); // fails only on a null state
        offset += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

bool isListed(const SysResult<RawStat> &stat, const DuplicateFile &file)
{
    return stat && stat->isRegular() && static_cast<std::int64_t>(stat->device) == file.device
        && (file.mountId == 0 || stat->mountId == file.mountId) && stat->inode == file.inode
        && static_cast<std::int64_t>(stat->size) == file.size;
}

} // namespace

bool DuplicateFinder::stillListed(int folder, const DuplicateFile &file)
{
    return isListed(sys::statAt(folder, file.path), file);
}

std::optional<UniqueFd> DuplicateFinder::openListed(int folder, const DuplicateFile &file)
{
    // Hashing is no use of the file: Old Files judges by the access time. The kernel allows
    // O_NOATIME only on the caller's own files, so another's is read without it.
    constexpr int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
    auto fd = sys::openat(folder, file.path, flags | O_NOATIME);
    if (!fd && fd.error().code == EPERM)
        fd = sys::openat(folder, file.path, flags);
    if (!fd)
        return std::nullopt;
    if (!isListed(sys::fstat(fd->get()), file))
        return std::nullopt;
    return std::move(*fd);
}

std::optional<DuplicateFinder::EdgeDigest> DuplicateFinder::edgeHash(int fd, std::int64_t size, std::int64_t chunk)
{
    XXH3_state_t hash;
    (void)XXH3_128bits_reset(&hash); // fails only on a null state
    if (!hashAt(hash, fd, 0, static_cast<std::size_t>(std::min(chunk, size))))
        return std::nullopt;
    if (2 * chunk < size && !hashAt(hash, fd, size - chunk, static_cast<std::size_t>(chunk)))
        return std::nullopt;
    const XXH128_hash_t digest = XXH3_128bits_digest(&hash);
    return EdgeDigest {digest.low64, digest.high64};
}

std::optional<Sha256::Digest> DuplicateFinder::fullHash(int fd, std::int64_t size, std::stop_token stop)
{
    // A descriptor kept since the edge hash still reads the file listed; only its size may
    // have changed since.
    const auto stat = sys::fstat(fd);
    if (!stat || static_cast<std::int64_t>(stat->size) != size)
        return std::nullopt;
    (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL); // a hint only
    Sha256 hash;
    const auto buffer = std::make_unique_for_overwrite<char[]>(readSize);
    for (std::int64_t offset = 0; offset < size;) {
        if (stop.stop_requested())
            return std::nullopt;
        const std::size_t wanted = static_cast<std::size_t>(std::min<std::int64_t>(size - offset, readSize));
        const ssize_t n = ::pread(fd, buffer.get(), wanted, offset);
        if (n < 0 && errno == EINTR)
            continue;
        // A file that shrank since the listing is no longer the file listed.
        if (n <= 0)
            return std::nullopt;
        hash.update(std::string_view(buffer.get(), static_cast<std::size_t>(n)));
        offset += n;
    }
    return hash.finish();
}

} // namespace quarnvel
