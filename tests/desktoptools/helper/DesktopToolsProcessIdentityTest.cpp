/*
 * Checks how a process is identified by pid, real uid and start time, so that a reused pid is not
 * taken for the earlier client. The first test reads made-up entries from a temporary proc folder
 * with a chosen tick rate; the second reads this running process. A process that cannot be
 * identified yields no start time and matches nothing.
 */
#include "desktoptools/helper/DesktopToolsProcessIdentity.h"
#include "support/ProcessFixture.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <ctime>
#include <limits>
#include <unistd.h>

namespace quarnvel {
namespace {

TEST(DesktopToolsProcessIdentity, StartIsBootTicksInMicroseconds)
{
    test::TemporaryFolder proc;
    test::addProcess(proc, 4242, "Quarnvel (main)", 12'345, "1000\t1000\t1000\t1000", "");
    test::addProcess(proc, 77, "early", 0, "0\t0\t0\t0", "");
    test::addProcess(proc, 99, "huge", std::numeric_limits<std::uint64_t>::max(), "0\t0\t0\t0", "");
    test::addProcess(proc, 1, "init", 3, "0\t0\t0\t0", "");
    // An ended client its parent has not reaped yet.
    test::addProcess(proc, 5150, "Quarnvel", 12'345, "1000\t1000\t1000\t1000", "");
    // The state letter follows the closing bracket of the name. Changing it alone keeps pid, uid
    // and start equal to what the check below asks for, so the state is the reason for the
    // refusal.
    std::string zombie = proc.readFile("5150/stat");
    zombie.replace(zombie.find(") S"), 3, ") Z");
    proc.writeFile("5150/stat", zombie);
    const DesktopToolsProcessIdentity identity(proc.path(), 100);
    // 12345 ticks at 100 per second are 123.45 seconds. The name of this process holds a space and
    // brackets of its own, which must not shift the fields after it.
    EXPECT_EQ(identity.startMicroseconds(4242, 1000), 123'450'000u);
    EXPECT_TRUE(identity.matches(4242, 1000, 123'450'000));
    EXPECT_FALSE(identity.matches(4242, 1000, 123'460'000)) << "a reused pid starts later";
    EXPECT_FALSE(identity.startMicroseconds(4242, 0)) << "another real uid";
    EXPECT_FALSE(identity.startMicroseconds(4243, 1000)) << "no such process";
    EXPECT_FALSE(identity.startMicroseconds(1, 0));
    EXPECT_FALSE(identity.startMicroseconds(0, 0));
    EXPECT_FALSE(identity.startMicroseconds(-5, 0));
    EXPECT_FALSE(identity.startMicroseconds(77, 0)) << "no start time";
    EXPECT_FALSE(identity.startMicroseconds(99, 0)) << "overflow";
    // Entry 1 exists and 3 ticks are 30000 microseconds, so the values agree; pid 1 is refused all
    // the same.
    EXPECT_FALSE(identity.matches(1, 0, 30'000));
    EXPECT_FALSE(identity.matches(5150, 1000, 123'450'000)) << "a zombie has ended";
    // At 250 ticks per second a tick lasts 4000 microseconds: 12345 × 4000 = 49380000.
    EXPECT_EQ(DesktopToolsProcessIdentity(proc.path(), 250).startMicroseconds(4242, 1000), 49'380'000u);
}

// The start is counted from boot, not from 1970, so setting the wall clock cannot move it.
TEST(DesktopToolsProcessIdentity, ProductionReadsThisProcessSinceBoot)
{
    const auto identity = DesktopToolsProcessIdentity::production();
    const auto start = identity.startMicroseconds(::getpid(), ::getuid());
    ASSERT_TRUE(start);
    timespec boot { };
    ASSERT_EQ(::clock_gettime(CLOCK_BOOTTIME, &boot), 0);
    // The clock is read after the start was taken, and this process began earlier still, so its
    // start cannot lie beyond the present time since boot.
    EXPECT_LE(*start, static_cast<std::uint64_t>(boot.tv_sec) * 1'000'000 + boot.tv_nsec / 1000);
    EXPECT_TRUE(identity.matches(::getpid(), ::getuid(), *start));
    EXPECT_FALSE(identity.startMicroseconds(::getpid(), ::getuid() + 1));
}

} // namespace
} // namespace quarnvel
