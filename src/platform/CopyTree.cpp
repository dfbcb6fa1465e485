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
    auto to = sys::openat(toDirFd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode & 07777);
    if (!to)
        return std::unexpected(to.error());
    char buffer[65536];
    for (;;) {
        const ssize_t n = retryOnInterrupt([&] { return ::read(from->get(), buffer, sizeof buffer); });
        if (n < 0)
            return sysFailure("read");
        if (n == 0)
            break;
        if (auto written = sys::writeAll(to->get(), std::string_view(buffer, static_cast<std::size_t>(n))); !written)
            return written;
    }
    // The mode again: the umask narrowed the one given at creation.
    if (::fchmod(to->get(), mode & 07777) != 0)
        return sysFailure("fchmod");
    return {};
}

SysResult<void> copyInto(int fromFd, int toFd)
{
    auto entries = sys::listDirectory(fromFd);
    if (!entries)
        return std::unexpected(entries.error());
    for (const auto &entry : *entries) {
        auto info = sys::statAt(fromFd, entry.name);
        if (!info)
            return std::unexpected(info.error());
        if (info->isDirectory()) {
            if (auto copied = copyTree(fromFd, entry.name, toFd, entry.name); !copied)
                return copied;
        } else if (info->isSymlink()) {
            auto target = sys::readlinkat(fromFd, entry.name);
            if (!target)
                return std::unexpected(target.error());
            if (::symlinkat(target->c_str(), toFd, entry.name.c_str()) != 0)
                return sysFailure("symlinkat");
        } else if (info->isRegular()) {
            if (auto copied = copyFile(fromFd, entry.name, toFd, info->mode); !copied)
                return copied;
        } else {
            return sysFailure("copy", EINVAL); // devices, sockets and pipes have no place in a bundle
        }
    }
    return {};
}

} // namespace

SysResult<void> copyTree(int fromDirFd, const std::string &name, int toDirFd, const std::string &newName)
{
    auto from = sys::openDirectoryAt(fromDirFd, name);
    if (!from)
        return std::unexpected(from.error());
    auto info = sys::fstat(from->get());
    if (!info)
        return std::unexpected(info.error());
    if (auto made = sys::mkdirat(toDirFd, newName, 0700); !made)
        return made;
    auto to = sys::openDirectoryAt(toDirFd, newName);
    if (!to)
        return std::unexpected(to.error());
    if (auto copied = copyInto(from->get(), to->get()); !copied)
        return copied;
    if (::fchmod(to->get(), info->mode & 07777) != 0)
        return sysFailure("fchmod");
    return {};
}

} // namespace quarnvel
