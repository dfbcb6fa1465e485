/*
 * Sizes a descriptor cache from the soft limit on open files: a limit of 1024 with divisor 4 gives
 * 256, unless most is lower.
 */
#include "platform/ProcessDescriptorCache.h"

#include <sys/resource.h>

namespace quarnvel {

std::size_t descriptorShare(std::size_t divisor, std::size_t most)
{
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    return limit.rlim_cur == RLIM_INFINITY ? most : std::min<std::size_t>(most, limit.rlim_cur / divisor);
}

} // namespace quarnvel
