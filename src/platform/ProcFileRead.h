#pragma once

#include "platform/SysError.h"
#include "platform/UniqueFd.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace quarnvel::procfs {

// Process files are small; a larger one is refused.
inline constexpr std::size_t maximumFileSize = 64u << 10;

// "PID/name" below /proc, without an allocation: a thousand processes are read each time.
class FilePath {
public:
    explicit FilePath(pid_t pid);
    // "PID/name", valid until the next call.
    [[nodiscard]] const char *operator()(std::string_view name);

private:
    char m_text[48];
    char *m_folderEnd;
};

// The table below root, or whatever stands in for it.
[[nodiscard]] SysResult<UniqueFd> openTable(const std::string &root);
// Whether fd is on procfs, the only table whose files tell that their process has gone.
[[nodiscard]] bool isProcfs(int fd);
// Whether the table is procfs of this process's own PID namespace, whose pids are the ones
// that calls taking a pid (pidfd_open, a process's CPU clock) mean: its "self" is our pid.
[[nodiscard]] bool namesOwnPids(int procFd);

// A kernel file of a process, not followed where it is a link.
[[nodiscard]] UniqueFd openFile(int dirFd, const char *name);
// The whole text of an open kernel file from its start into buffer, whose room is kept from
// call to call: a kept file is read again this way.
[[nodiscard]] bool readText(int fd, std::string &buffer);
// A file opened, read and closed.
[[nodiscard]] bool readFile(int dirFd, const char *name, std::string &buffer);
// A file through its kept descriptor, else opened and then kept there; without one, opened and
// closed. A kept descriptor that no longer reads is closed: its process has exited, or the
// file is closed to us now.
[[nodiscard]] bool readKept(int procFd, const char *name, UniqueFd *kept, std::string &buffer);

// The error of a read below /proc/PID: ENOENT and ESRCH both mean the process has gone.
[[nodiscard]] SysError goneAsEsrch(const SysError &error);
// The executable a process's link names, " (deleted)" stripped.
[[nodiscard]] SysResult<std::string> readExecutable(int dirFd, const std::string &link = "exe");

} // namespace quarnvel::procfs
