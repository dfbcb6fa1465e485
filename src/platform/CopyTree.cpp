/*
 * Copies a folder tree by mutual recursion: tree makes and opens one folder, into goes through its
 * entries and calls tree again for each subfolder. Both work by name from open folder descriptors.
 * A single CopyWalk serves the whole copy, carrying the limits and the running entry count. The
 * first failure ends the walk and is passed up unchanged.
 */
#include "platform/CopyTree.h"

#include "platform/Sys.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel {

namespace {

SysResult<void> copyFile(int fromDirFd, const std::string &name, int toDirFd, mode_t mode)
{
    auto from = sys::openat(fromDirFd, name, O_RDONLY | O_NOFOLLOW);
    if (!from)
        return std::unexpected(from.error());
    // O_EXCL turns an existing name into an error instead of writing into that file; the mask
    // 07777 keeps the file type bits out of the mode.
    auto to = sys::openat(toDirFd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode & 07777);
    if (!to)
        return std::unexpected(to.error());
    if (auto copied = sys::copyContents(from->get(), to->get()); !copied)
        return copied;
    // The mode again: the umask narrowed the one given at creation.
    if (::fchmod(to->get(), mode & 07777) != 0)
        return sysFailure("fchmod");
    return {};
}

struct CopyWalk {
    CopyLimits limits;
    std::int64_t entries = 0;

    SysResult<void> tree(int fromDirFd, const std::string &name, int toDirFd, const std::string &newName, int depth);
    SysResult<void> into(int fromFd, int toFd, int depth);
};

SysResult<void> CopyWalk::into(int fromFd, int toFd, int depth)
{
    auto entries = sys::listDirectory(fromFd);
    if (!entries)
        return std::unexpected(entries.error());
    for (const auto &entry : *entries) {
        // The count runs across all folders of the walk, not per folder, and leaves out the top
        // folder. With a limit of 3, the fourth entry met fails before it is copied.
        if (++this->entries > limits.entries)
            return sysFailure("copy", E2BIG);
        auto info = sys::statAt(fromFd, entry.name);
        if (!info)
            return std::unexpected(info.error());
        if (info->isDirectory()) {
            // The top folder has depth 0. With a limit of 2, folders at depth 1 and 2 are copied
            // with their files, and one at depth 3 ends the copy.
            if (depth + 1 > limits.depth)
                return sysFailure("copy", ELOOP);
            if (auto copied = tree(fromFd, entry.name, toFd, entry.name, depth + 1); !copied)
                return copied;
        } else if (info->isSymlink()) {
            auto target = sys::readlinkat(fromFd, entry.name);
            if (!target)
                return std::unexpected(target.error());
            if (::symlinkat(target->c_str(), toFd, entry.name.c_str()) != 0)
                return sysFailure("symlinkat");
        } else if (info->isRegular()) {
            if (auto copied = copyFile(fromFd, entry.name, toFd, info->mode & limits.modes); !copied)
                return copied;
        } else {
            return sysFailure("copy", EINVAL); // devices, sockets and pipes have no place in a bundle
        }
    }
    return {};
}

SysResult<void> CopyWalk::tree(
    int fromDirFd, const std::string &name, int toDirFd, const std::string &newName, int depth)
{
    auto from = sys::openDirectoryAt(fromDirFd, name);
    if (!from)
        return std::unexpected(from.error());
    auto info = sys::fstat(from->get());
    if (!info)
        return std::unexpected(info.error());
    // Owner-only at first, so entries can be created even where the source folder is read-only,
    // say 0555. The real mode is set once the contents are in.
    if (auto made = sys::mkdirat(toDirFd, newName, 0700); !made)
        return made;
    auto to = sys::openDirectoryAt(toDirFd, newName);
    if (!to)
        return std::unexpected(to.error());
    if (auto copied = into(from->get(), to->get(), depth); !copied)
        return copied;
    if (::fchmod(to->get(), info->mode & limits.modes & 07777) != 0)
        return sysFailure("fchmod");
    return {};
}

} // namespace

SysResult<void> copyTree(
    int fromDirFd, const std::string &name, int toDirFd, const std::string &newName, CopyLimits limits)
{
    return CopyWalk {limits}.tree(fromDirFd, name, toDirFd, newName, 0);
}

} // namespace quarnvel
