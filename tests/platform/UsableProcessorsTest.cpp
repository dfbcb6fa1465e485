#include "platform/UsableProcessors.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <thread>
#include <vector>

namespace quarnvel {
namespace {

// The affinity is the calling thread's own, so a thread of the test narrows it for itself only.
TEST(UsableProcessorsTest, FollowsTheAffinityNotTheMachine)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
    EXPECT_EQ(usableProcessors(), static_cast<unsigned>(CPU_COUNT(&allowed)));

    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE && cpus.size() < 2; ++cpu)
        if (CPU_ISSET(cpu, &allowed))
            cpus.push_back(cpu);
    for (std::size_t count = 1; count <= cpus.size(); ++count) {
        unsigned seen = 0;
        std::thread([&] {
            cpu_set_t narrow;
            CPU_ZERO(&narrow);
            for (std::size_t i = 0; i < count; ++i)
                CPU_SET(cpus[i], &narrow);
            if (::sched_setaffinity(0, sizeof narrow, &narrow) == 0)
                seen = usableProcessors();
        }).join();
        EXPECT_EQ(seen, count);
    }
}

} // namespace
} // namespace quarnvel
