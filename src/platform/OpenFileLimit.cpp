#include "platform/OpenFileLimit.h"

#include "platform/Sys.h"

#include <fcntl.h>
#include <sys/resource.h>

namespace quarnvel {

SysResult<std::uint64_t> raiseOpenFileLimit()
{
    struct rlimit limit { };
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return sysFailure("getrlimit");
    if (limit.rlim_cur != limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
            return sysFailure("setrlimit");
    }
    return static_cast<std::uint64_t>(limit.rlim_cur);
}

std::size_t openDescriptorCount()
{
    const auto listing = sys::openat(AT_FDCWD, "/proc/self/fd", O_RDONLY | O_DIRECTORY);
    if (!listing)
        return 0;
    std::size_t count = 2; // "." and "..", as a listing of old counted them
    (void)sys::forEachName(listing->get(), [&](std::string_view) { // a count cut short is still a count
        ++count;
        return true;
    });
    return count;
}

} // namespace quarnvel
