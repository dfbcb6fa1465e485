/*
 * Opens, lists and reads by absolute path while holding descriptors, so that a later step works on
 * the directory already reached instead of resolving the path again. openDirectory walks down from
 * "/" one component at a time; openParent uses it for the containing folder, and readData reads
 * the entry through that parent. names works on a descriptor the caller already holds. Failures
 * come back as FileError values, and no state is kept between calls.
 */
#include "platform/fs/AbsolutePathFS.h"

#include "platform/NoFollowPath.h"
#include "platform/PathNames.h"
#include "platform/Sys.h"

#include <algorithm>
#include <unistd.h>

namespace quarnvel {

bool AbsolutePathFS::validAbsolute(std::string_view path)
{
    // The explicit length 3 keeps the NUL in the searched set; taken as a C string, the literal
    // would end at its first byte and match nothing.
    if (!path.starts_with('/') || path.find_first_of(std::string_view("\0\n\r", 3)) != std::string_view::npos)
        return false;
    const auto pieces = nofollow::pathComponents(path);
    return std::none_of(
        pieces.begin(), pieces.end(), [](const std::string &piece) { return piece == "." || piece == ".."; });
}

bool AbsolutePathFS::isWithin(std::string_view path, std::string_view root)
{
    // Slashes at both ends of root are dropped and rebuilt, so "/opt/app/" gives the prefix
    // "/opt/app/": "/opt/app/x" lies within, "/opt/apple" does not.
    std::string_view trimmed = root;
    while (trimmed.starts_with('/'))
        trimmed.remove_prefix(1);
    while (trimmed.ends_with('/'))
        trimmed.remove_suffix(1);
    const std::string base = trimmed.empty() ? std::string("/") : "/" + std::string(trimmed);
    const std::string prefix = trimmed.empty() ? std::string("/") : base + "/";
    // For the root "/" the prefix equals the base, and without the second test "/" would count as
    // lying below itself.
    return path.starts_with(prefix) && path != base && validAbsolute(path);
}

FileResult<UniqueFd> AbsolutePathFS::openDirectory(const std::string &path, std::stop_token stop)
{
    if (!validAbsolute(path))
        return std::unexpected(FileError::unsafePath("A directory path is not a normalized absolute file URL."));
    const auto pieces = nofollow::pathComponents(path);
    // The last argument marks the final folder of the path. For "/" there are no components, so
    // the root itself is the target; for "/a/b" it is true at "b" alone.
    auto current = nofollow::openOnTheWay(AT_FDCWD, "/", pieces.empty());
    if (!current)
        return std::unexpected(FileError::failed("Cannot open the filesystem root.", current.error().code));
    for (std::size_t index = 0; index < pieces.size(); ++index) {
        if (stop.stop_requested())
            return std::unexpected(FileError::cancelled());
        auto next = nofollow::openOnTheWay(current->get(), pieces[index], index + 1 == pieces.size());
        // The child takes the parent's place only once it is open relative to it, so renaming a
        // folder already passed does not divert the walk.
        if (!next)
            return std::unexpected(openFailed(path, next.error().code));
        *current = std::move(*next);
    }
    return std::move(*current);
}

FileResult<ParentEntry> AbsolutePathFS::openParent(const std::string &path, std::stop_token stop)
{
    const std::string name = lastPathComponent(path);
    if (path == "/" || !validAbsolute(path) || name.empty())
        return std::unexpected(FileError::unsafePath("The filesystem root cannot be selected."));
    auto parent = openDirectory(deletingLastPathComponent(path), stop);
    if (!parent)
        return std::unexpected(parent.error());
    // The entry itself is neither opened nor looked up; its name goes with the pinned parent so
    // that the caller can act on it relative to that descriptor.
    return ParentEntry {std::move(*parent), name};
}

FileResult<std::vector<std::string>> AbsolutePathFS::names(int dirFd, std::int64_t limit, std::stop_token stop)
{
    // A fresh descriptor of the same directory reads from the start and leaves the caller's alone.
    auto own = sys::openat(dirFd, ".", pinnedDirectoryFlags);
    if (!own)
        return std::unexpected(FileError::failed("Cannot list a pinned directory.", own.error().code));
    if (stop.stop_requested())
        return std::unexpected(FileError::cancelled());
    // A negative limit becomes 0 first; cast directly to an unsigned size it would turn into an
    // enormous bound.
    auto listed = sys::readDirectoryNames(own->get(), static_cast<std::size_t>(std::max<std::int64_t>(limit, 0)));
    if (!listed)
        return std::unexpected(listingFailed(listed.error().code));
    if (stop.stop_requested())
        return std::unexpected(FileError::cancelled());
    // A listing cut short is an error, so a caller cannot take part of a directory for the whole.
    if (listed->truncated)
        return std::unexpected(entryLimitReached());
    std::sort(listed->names.begin(), listed->names.end());
    return std::move(listed->names);
}

FileError AbsolutePathFS::openFailed(const std::string &path, int code)
{
    if (code == EACCES || code == EPERM)
        return FileError::failed("Quarnvel has no permission to read " + path + ".", code);
    return FileError::failed("Cannot open a directory without following links: " + path, code);
}

FileError AbsolutePathFS::listingFailed(int code)
{
    return FileError::failed("Directory enumeration failed.", code);
}

FileError AbsolutePathFS::entryLimitReached()
{
    return FileError::unsafePath("The directory entry limit was reached; this result is incomplete.");
}

FileResult<std::string> AbsolutePathFS::readData(const std::string &path, std::int64_t maximumBytes,
    std::optional<std::uint32_t> uid, std::stop_token stop, const ReadObserver &observer)
{
    auto parent = openParent(path, stop);
    if (!parent)
        return std::unexpected(parent.error());
    // Non-blocking matters before the type is known: opening a pipe for reading would otherwise
    // wait for a writer.
    auto file = sys::openat(parent->fd.get(), parent->name, pinnedFileFlags);
    if (!file)
        return std::unexpected(FileError::failed("Cannot read metadata at " + path + ".", file.error().code));

    // Taken from the open descriptor, so these facts belong to the file that is read. A maximum of
    // 0 or less admits an empty file only, and the owner is compared only when uid is given.
    const auto before = sys::fstat(file->get());
    if (!before || !before->isRegular() || before->links != 1
        || before->size > static_cast<std::uint64_t>(std::max<std::int64_t>(maximumBytes, 0))
        || (uid && before->owner != *uid))
        return std::unexpected(
            FileError::unsafePath("Metadata is oversized, linked, nonregular, or not owned by the expected account."));

    constexpr std::size_t chunk = 65536;
    std::string bytes(before->size, '\0');
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        if (stop.stop_requested())
            return std::unexpected(FileError::cancelled());
        // A file of 150000 bytes asks for 65536, 65536 and 18928 bytes; a short read just leaves
        // more for the next round. The stop token is looked at between chunks.
        const std::size_t wanted = std::min(chunk, bytes.size() - filled);
        const ssize_t n = retryOnInterrupt([&] { return ::read(file->get(), bytes.data() + filled, wanted); });
        if (n < 0)
            return std::unexpected(FileError::failed("Metadata changed while reading.", errno));
        // End of file before the recorded size means the file shrank. read sets no errno for that,
        // so EIO stands in.
        if (n == 0)
            return std::unexpected(FileError::failed("Metadata changed while reading.", EIO));
        filled += static_cast<std::size_t>(n);
        if (observer)
            observer(static_cast<std::int64_t>(filled));
    }

    // The loop stops at the recorded size, so growth shows only here. The second look goes through
    // the name and tells whether it still leads to the file that was read.
    const auto after = sys::fstat(file->get());
    const auto named = sys::statAt(parent->fd.get(), parent->name);
    if (!after || !named || *after != *before || *named != *before)
        return std::unexpected(FileError::unsafePath("Metadata changed while reading."));
    return bytes;
}

} // namespace quarnvel
