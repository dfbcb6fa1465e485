#pragma once

#include "platform/RawStat.h"
#include "platform/SysError.h"
#include "platform/UniqueFd.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

// Thin wrappers, one per system call, that retry on EINTR and report the call's
// name with errno. Descriptors are always close-on-exec.
namespace quarnvel::sys {

// A name a destructive call may take: not empty, no "/", not "." or "..".
[[nodiscard]] bool isPlainName(std::string_view name);

[[nodiscard]] SysResult<UniqueFd> openat(int dirFd, const std::string &path, int flags, mode_t mode = 0);
// openat for a scan's read, which is no use of the file: Old Files judges by the access time.
// O_NOATIME is allowed only on the caller's own files (EPERM on another's, opened without it).
[[nodiscard]] SysResult<UniqueFd> openKeepingAccessTime(int dirFd, const std::string &path, int flags);
// openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS: a relative path of
// any number of names below dirFd, no link followed in any of them.
[[nodiscard]] SysResult<UniqueFd> openBeneathNoLinks(int dirFd, const std::string &path, int flags);
// Opens one directory below dirFd without following a symbolic link.
[[nodiscard]] SysResult<UniqueFd> openDirectoryAt(int dirFd, const std::string &name);

// statx with AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT and the mount id.
[[nodiscard]] SysResult<RawStat> statAt(int dirFd, const std::string &name);
[[nodiscard]] SysResult<RawStat> statAt(int dirFd, const char *name);
[[nodiscard]] SysResult<RawStat> fstat(int fd);
// statx that follows a final symbolic link, for callers that show what a link points to.
[[nodiscard]] SysResult<RawStat> statFollowingLinks(int dirFd, const std::string &path);

// Reads from fd until end of file or until limit bytes are in hand.
[[nodiscard]] SysResult<std::string> readPrefix(int fd, std::size_t limit);

[[nodiscard]] SysResult<void> mkdirat(int dirFd, const std::string &name, mode_t mode);
[[nodiscard]] SysResult<void> unlinkat(int dirFd, const std::string &name, int flags);
[[nodiscard]] SysResult<void> renameat2(int fromDirFd, const std::string &fromName, int toDirFd,
                                        const std::string &toName, unsigned flags);
[[nodiscard]] SysResult<std::string> readlinkat(int dirFd, const std::string &name);

struct DirectoryEntry {
    std::string name;
    unsigned char type = 0; // DT_* value, DT_UNKNOWN when the file system does not say
};

// Lists a directory descriptor without "." and "..", up to limit entries.
// The descriptor's own offset is left untouched: a duplicate is read.
[[nodiscard]] SysResult<std::vector<DirectoryEntry>> listDirectory(int dirFd, std::size_t limit = SIZE_MAX);

// Each name of a directory read from the descriptor's own position with getdents64, without
// "." and "..", in the file system's order, until each returns false.
[[nodiscard]] SysResult<void> forEachName(int dirFd, const std::function<bool(std::string_view name)> &each);
// The same with each name's type as the listing gives it (DT_UNKNOWN where it does not say).
[[nodiscard]] SysResult<void> forEachListed(
    int dirFd, const std::function<bool(std::string_view name, unsigned char type)> &each);

// The names of a directory read from the descriptor's own position with getdents64,
// without "." and "..", in the file system's order; truncated when more than limit remain.
struct DirectoryNames {
    std::vector<std::string> names;
    bool truncated = false;
};
[[nodiscard]] SysResult<DirectoryNames> readDirectoryNames(int dirFd, std::size_t limit = SIZE_MAX);

// Reads at most limit bytes of a regular file opened from dirFd without following links.
[[nodiscard]] SysResult<std::string> readFileAt(int dirFd, const std::string &name, std::size_t limit);

// A descriptor for one process that stays bound to it even after its pid is reused.
[[nodiscard]] SysResult<UniqueFd> pidfdOpen(pid_t pid);
// Sends signal to the process of pidfd; ESRCH once it has exited.
[[nodiscard]] SysResult<void> pidfdSendSignal(int pidfd, int signal);

// Writes all of data to fd, retrying short writes.
[[nodiscard]] SysResult<void> writeAll(int fd, std::string_view data);

// Every byte of from, read from its start whatever its offset, written to to at to's offset.
[[nodiscard]] SysResult<void> copyContents(int from, int to);

// Writes a file beside the target and renames it into place, mode applied before the rename.
// Temporaries of the same name that an earlier, killed write left behind are removed first.
[[nodiscard]] SysResult<void> writeFileAtomically(const std::string &path, std::string_view contents, mode_t mode);
// The same for one plain name inside a folder already open.
[[nodiscard]] SysResult<void> writeFileAtomicallyAt(
    int dirFd, const std::string &name, std::string_view contents, mode_t mode);

// Creates every missing folder of path with mode; existing folders are kept as they are.
[[nodiscard]] SysResult<void> createDirectories(const std::string &path, mode_t mode);

} // namespace quarnvel::sys
