/*
 * Hashes a file and gives the digest only if the descriptor and the name still match the state
 * seen just after opening. The name is looked at first, then the open descriptor is checked, read
 * chunk by chunk into the hash, and compared again at the end. Every early exit goes through
 * failure, which pairs a kind with an errno or 0.
 */
#include "foundation/PinnedFileDigest.h"

#include "foundation/Sha256.h"
#include "platform/Sys.h"

#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace quarnvel {

namespace {

constexpr std::size_t chunkBytes = 65536;

std::unexpected<FileDigestFailure> failure(FileDigestFailure::Kind kind, int code = 0)
{
    return std::unexpected(FileDigestFailure {kind, code});
}

} // namespace

std::expected<std::string, FileDigestFailure> pinnedFileSha256(int parent, const std::string &name,
    std::int64_t maximum, std::uint32_t uid, std::stop_token stop, const DigestReadObserver &observer)
{
    using Kind = FileDigestFailure::Kind;
    // The type is known before anything is opened: a device node or a pipe put in a listed
    // file's place is never opened, and a link fails as a no-follow open would.
    const auto named = sys::statAt(parent, name);
    if (!named)
        return failure(Kind::cannotPin, named.error().code);
    if (named->isSymlink())
        return failure(Kind::cannotPin, ELOOP);
    if (!named->isRegular())
        return failure(Kind::unfit);

    // The name may change hands after statAt: O_NONBLOCK keeps the open from waiting on a pipe,
    // and O_NOFOLLOW fails on a link.
    const auto file = sys::openKeepingAccessTime(parent, name, O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
    if (!file)
        return failure(Kind::cannotPin, file.error().code);
    const auto opened = sys::fstat(file->get());
    // maximum is tested for a negative value before the cast, which would turn -1 into a huge
    // bound.
    if (!opened || !opened->isRegular() || opened->owner != uid || opened->links != 1 || maximum < 0
        || opened->size > static_cast<std::uint64_t>(maximum))
        return failure(Kind::unfit);

    Sha256 hash;
    std::vector<char> buffer(chunkBytes);
    std::int64_t total = 0;
    for (;;) {
        // Asked once per chunk, so a stop takes effect between reads.
        if (stop.stop_requested())
            return failure(Kind::cancelled);
        const ssize_t count = retryOnInterrupt([&] { return ::read(file->get(), buffer.data(), buffer.size()); });
        if (count < 0)
            return failure(Kind::unreadable, errno);
        if (count == 0)
            break;
        // The size check saw one moment only, so the bound is applied again to the bytes really
        // read.
        if (total + count > maximum)
            return failure(Kind::grew);
        total += count;
        hash.update(std::string_view(buffer.data(), static_cast<std::size_t>(count)));
        if (observer)
            observer(total);
    }

    const auto after = sys::fstat(file->get());
    // A file renamed over the name leaves the descriptor on the old one; only this second lookup
    // shows the new one.
    const auto again = sys::statAt(parent, name);
    if (static_cast<std::uint64_t>(total) != opened->size || !after || !again || *after != *opened
        || *again != *opened)
        return failure(Kind::changed);
    return hash.finishHex();
}

} // namespace quarnvel
