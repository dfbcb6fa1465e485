// Reading listed files for their hashes. Each file is opened again below its folder, so it is
// taken only while it is still the regular file the listing saw, and nothing beyond the listed
// size is read.
#include "finders/engine/DuplicateFinder.h"
#include "foundation/Sha256.h"
#include "platform/Sys.h"

#define XXH_STATIC_LINKING_ONLY // the streaming state on the stack
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <unistd.h>
#include <xxhash.h>

namespace quarnvel {

namespace {

// Hands take up to length bytes at offset, piece by piece; false on a failed read.
template <typename Take> bool readAt(int fd, std::int64_t offset, std::size_t length, Take take)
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
        take(std::string_view(buffer, static_cast<std::size_t>(n)));
        offset += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

// Reads length bytes at offset; false on a failed read, and on a file that shrank since the
// listing, which is no longer the file listed.
bool readWhole(int fd, char *buffer, std::size_t length, std::int64_t offset)
{
    while (length > 0) {
        const ssize_t n = ::pread(fd, buffer, length, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        buffer += n;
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

std::expected<UniqueFd, int> DuplicateFinder::openListed(int folder, const DuplicateFile &file)
{
    auto fd = sys::openKeepingAccessTime(folder, file.path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (!fd)
        return std::unexpected(fd.error().code);
    if (!isListed(sys::fstat(fd->get()), file))
        return std::unexpected(ESTALE);
    return std::move(*fd);
}

bool DuplicateFinder::isGone(int code)
{
    // A link (ELOOP), a socket (ENXIO) or a folder chain changed on the way stand for a change.
    return code == ENOENT || code == ENOTDIR || code == ELOOP || code == ENXIO || code == ESTALE;
}

std::optional<DuplicateFinder::EdgeDigest> DuplicateFinder::edgeHash(int fd, std::int64_t size, std::int64_t chunk)
{
    if (size <= chunk) {
        Sha256 whole;
        if (!readAt(fd, 0, static_cast<std::size_t>(size), [&](std::string_view piece) { whole.update(piece); }))
            return std::nullopt;
        return whole.finish();
    }
    XXH3_state_t edges;
    (void)XXH3_128bits_reset(&edges); // fails only on a null state
    const auto take = [&](std::string_view piece) { (void)XXH3_128bits_update(&edges, piece.data(), piece.size()); };
    if (!readAt(fd, 0, static_cast<std::size_t>(chunk), take))
        return std::nullopt;
    if (2 * chunk < size && !readAt(fd, size - chunk, static_cast<std::size_t>(chunk), take))
        return std::nullopt;
    const XXH128_hash_t digest = XXH3_128bits_digest(&edges);
    EdgeDigest key {};
    std::memcpy(key.data(), &digest.low64, sizeof digest.low64);
    std::memcpy(key.data() + sizeof digest.low64, &digest.high64, sizeof digest.high64);
    return key;
}

std::optional<Sha256::Digest> DuplicateFinder::fullHash(int fd, std::int64_t size, std::stop_token stop)
{
    Likeness alone = Likeness::same;
    return compareWithFirst({&fd, 1}, size, {&alone, 1}, stop);
}

std::optional<Sha256::Digest> DuplicateFinder::compareWithFirst(
    std::span<const int> files, std::int64_t size, std::span<Likeness> likeness, std::stop_token stop)
{
    // A descriptor kept since the edge hash still reads the file listed; only its size may
    // have changed since.
    for (std::size_t i = 0; i < files.size(); ++i) {
        const auto stat = sys::fstat(files[i]);
        likeness[i] = stat && static_cast<std::int64_t>(stat->size) == size ? Likeness::same : Likeness::failed;
        (void)::posix_fadvise(files[i], 0, 0, POSIX_FADV_SEQUENTIAL); // a hint only
    }
    if (likeness[0] != Likeness::same)
        return std::nullopt;
    Sha256 hash;
    const auto first = std::make_unique_for_overwrite<char[]>(readSize);
    const auto other = std::make_unique_for_overwrite<char[]>(readSize);
    for (std::int64_t offset = 0; offset < size;) {
        if (stop.stop_requested())
            return std::nullopt;
        const std::size_t wanted = static_cast<std::size_t>(std::min<std::int64_t>(size - offset, readSize));
        if (!readWhole(files[0], first.get(), wanted, offset))
            return std::nullopt;
        hash.update(std::string_view(first.get(), wanted));
        for (std::size_t i = 1; i < files.size(); ++i) {
            if (likeness[i] != Likeness::same)
                continue;
            if (!readWhole(files[i], other.get(), wanted, offset))
                likeness[i] = Likeness::failed;
            else if (std::memcmp(first.get(), other.get(), wanted) != 0)
                likeness[i] = Likeness::differs;
        }
        offset += static_cast<std::int64_t>(wanted);
    }
    return hash.finish();
}

} // namespace quarnvel
