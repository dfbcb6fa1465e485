/*
 * Reads the small text files of a process table into a buffer that can be reused from call to
 * call. A one-off read goes through readFile, which opens, reads and closes; readKept leaves the
 * descriptor with its caller instead, and both take the text through readText. openTable gives the
 * folder descriptor they start from, and namesOwnPids tells whether its pids may also be passed to
 * system calls.
 */
#include "platform/ProcFileRead.h"

#include "platform/Sys.h"
#include "platform/TextFields.h"

#include <algorithm>
#include <charconv>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace quarnvel::procfs {

namespace {

// O_NOFOLLOW makes the open fail where the last component is a link, and O_NONBLOCK keeps it from
// waiting on something like a FIFO.
constexpr int processFileFlags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
constexpr std::string_view deletedSuffix = " (deleted)";

} // namespace

FilePath::FilePath(pid_t pid)
{
    // to_chars writes no terminator, and a pid needs at most 11 of the 16 characters. Pid 42 gives
    // "42/", with m_folderEnd three characters in.
    const auto [end, error] = std::to_chars(m_text, m_text + 16, pid);
    m_folderEnd = error == std::errc() ? end : m_text;
    *m_folderEnd++ = '/';
}

const char *FilePath::operator()(std::string_view name)
{
    // Each call overwrites the name of the call before, behind the same folder. After "42/" there
    // is room for 44 characters and the terminator; a longer name is cut.
    const std::size_t length = std::min(name.size(), sizeof m_text - 1 - static_cast<std::size_t>(m_folderEnd - m_text));
    *std::copy_n(name.data(), length, m_folderEnd) = '\0';
    return m_text;
}

SysResult<UniqueFd> openTable(const std::string &root)
{
    return sys::openat(AT_FDCWD, root, O_RDONLY | O_DIRECTORY);
}

bool isProcfs(int fd)
{
    struct statfs info { };
    return ::fstatfs(fd, &info) == 0 && info.f_type == PROC_SUPER_MAGIC;
}

bool namesOwnPids(int procFd)
{
    if (!isProcfs(procFd))
        return false;
    char self[16];
    const ssize_t length = ::readlinkat(procFd, "self", self, sizeof self);
    // readlinkat adds no terminator, so the returned length bounds the text.
    return length > 0 && wholeNumber<pid_t>(std::string_view(self, static_cast<std::size_t>(length))) == ::getpid();
}

UniqueFd openFile(int dirFd, const char *name)
{
    return UniqueFd(::openat(dirFd, name, processFileFlags));
}

// procfs hands out a file's whole text to one read that has room for it, as a regular file
// does, so a short read is the end: no statx and no read of nothing are spent on the thousand
// processes of a sample.
bool readText(int fd, std::string &buffer)
{
    // Starting from the whole capacity lets a buffer that grew once take the next file in one
    // read. With 4096 bytes of room, a file of 5000 fills them, the buffer doubles to 8192, and
    // the second read brings 904 and ends the loop.
    buffer.resize(std::max<std::size_t>(buffer.capacity(), 4096));
    std::size_t used = 0;
    for (;;) {
        const ssize_t n = ::pread(fd, buffer.data() + used, buffer.size() - used, static_cast<off_t>(used));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        used += static_cast<std::size_t>(n);
        if (n == 0 || used < buffer.size())
            break;
        // Reached only with a full buffer, whose end of file is still unknown: a file that exactly
        // fills 65536 bytes is refused as well.
        if (buffer.size() >= maximumFileSize) {
            errno = EFBIG;
            return false;
        }
        buffer.resize(buffer.size() * 2);
    }
    buffer.resize(used);
    return true;
}

bool readFile(int dirFd, const char *name, std::string &buffer)
{
    const UniqueFd file = openFile(dirFd, name);
    return file && readText(file.get(), buffer);
}

bool readKept(int procFd, const char *name, UniqueFd *kept, std::string &buffer)
{
    if (!kept)
        return readFile(procFd, name, buffer);
    if (*kept) {
        if (readText(kept->get(), buffer))
            return true;
        // Not opened again in this call: the caller sees the failure, and the next call finds kept
        // empty and opens the file by name.
        kept->reset();
        return false;
    }
    UniqueFd file = openFile(procFd, name);
    if (!file || !readText(file.get(), buffer))
        return false;
    *kept = std::move(file);
    return true;
}

SysError goneAsEsrch(const SysError &error)
{
    return error.code == ENOENT ? SysError {error.call, ESRCH} : error;
}

SysResult<std::string> readExecutable(int dirFd, const std::string &link)
{
    // Kernel threads have no executable, and other users' processes hide theirs.
    auto executable = sys::readlinkat(dirFd, link);
    if (!executable)
        return std::unexpected(executable.error());
    if (executable->ends_with(deletedSuffix))
        executable->resize(executable->size() - deletedSuffix.size());
    return executable;
}

} // namespace quarnvel::procfs
