#include "platform/OpenFileLimit.h"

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

} // namespace quarnvel
