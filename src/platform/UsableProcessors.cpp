#include "platform/UsableProcessors.h"

#include <algorithm>
#include <sched.h>
#include <thread>

namespace quarnvel {

unsigned usableProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0)
        return std::max(1u, std::thread::hardware_concurrency());
    return std::max(1, CPU_COUNT(&set));
}

} // namespace quarnvel
