#include "aitools/engine/AIToolFS.h"

#include "foundation/Sha256.h"
#include "platform/Sys.h"

#include <unistd.h>
#include <vector>

namespace quarnvel {

namespace {

constexpr std::size_t chunkBytes = 65536;

const char *const unfitFile = "AI metadata is linked, nonowned or exceeds the bounded read limit.";
const char *const cannotPin = "Cannot pin the AI metadata file.";

} // namespace

AIToolResult<std::string> AIToolFS::sha256(int parent, const std::string &name, std::int64_t maximum,
    std::uint32_t uid, std::stop_token stop, const AppsReadObserver &observer)
{
    // The type is known before anything is opened: a device node or a pipe put in a listed
    // file's place is never opened, and a link fails as a no-follow open would.
    const auto named = sys::statAt(parent, name);
    if (!named)
        return std::unexpected(AIToolError::filesystem(cannotPin, named.error().code));
    if (named->isSymlink())
        return std::unexpected(AIToolError::filesystem(cannotPin, ELOOP));
    if (!named->isRegular())
        return std::unexpected(AIToolError::refused(unfitFile));

    const auto file = sys::openat(parent, name, appsFileFlags);
    if (!file)
        return std::unexpected(AIToolError::filesystem(cannotPin, file.error().code));
    const auto opened = sys::fstat(file->get());
    if (!opened || !opened->isRegular() || opened->owner != uid || opened->links != 1 || maximum < 0
        || opened->size > static_cast<std::uint64_t>(maximum))
        return std::unexpected(AIToolError::refused(unfitFile));
    const FileRecord expected = FileRecord::fromStat(*opened, {});

    Sha256 hash;
    std::vector<char> buffer(chunkBytes);
    std::int64_t total = 0;
    for (;;) {
        if (stop.stop_requested())
            return std::unexpected(AIToolError::cancelled());
        const ssize_t count = retryOnInterrupt([&] { return ::read(file->get(), buffer.data(), buffer.size()); });
        if (count < 0)
            return std::unexpected(AIToolError::filesystem("Cannot verify AI metadata.", errno));
        if (count == 0)
            break;
        if (total + count > maximum)
            return std::unexpected(AIToolError::refused("AI metadata changed beyond its bounded read limit."));
        total += count;
        hash.update(std::string_view(buffer.data(), static_cast<std::size_t>(count)));
        if (observer)
            observer(total);
    }

    const auto after = sys::fstat(file->get());
    const auto again = sys::statAt(parent, name);
    if (static_cast<std::uint64_t>(total) != opened->size || !after || !again
        || FileRecord::fromStat(*after, {}) != expected || FileRecord::fromStat(*again, {}) != expected)
        return std::unexpected(AIToolError::refused("AI metadata changed during verification."));
    return hash.finishHex();
}

} // namespace quarnvel
