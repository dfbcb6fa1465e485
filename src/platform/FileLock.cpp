/*
 * Takes an exclusive advisory lock by waiting in flock on an opened lock file, whose descriptor
 * the returned object then owns.
 */
#include "platform/FileLock.h"

#include "platform/Sys.h"

#include <fcntl.h>
#include <sys/file.h>

namespace quarnvel {

SysResult<FileLock> FileLock::acquire(const std::string &file)
{
    const auto slash = file.rfind('/');
    // A bare name or a file directly below "/" has no folder to create.
    if (slash != std::string::npos && slash > 0)
        (void)sys::createDirectories(file.substr(0, slash), 0700); // a failure shows in the open below
    UniqueFd fd = QV_TRY(sys::openat(AT_FDCWD, file + ".lock", O_RDWR | O_CREAT | O_NOFOLLOW, 0600));
    if (retryOnInterrupt([&] { return ::flock(fd.get(), LOCK_EX); }) != 0)
        return sysFailure("flock");
    return FileLock(std::move(fd));
}

} // namespace quarnvel
