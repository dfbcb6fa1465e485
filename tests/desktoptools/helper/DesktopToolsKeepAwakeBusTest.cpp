#include "desktoptools/helper/DesktopToolsPowerAssertions.h"
#include "desktoptools/helper/DesktopToolsSystemBackend.h"
#include "desktoptools/helper/LogindBusInhibitors.h"

#include "support/logind/FakeLogindBus.h"
#include "support/PrivateBus.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace quarnvel {
namespace {

TEST(DesktopToolsKeepAwakeBus, LocksAreTakenAndGivenBackOnThePrivateBus)
{
    const test::PrivateBus bus;
    const std::string &address = bus.address();
    ASSERT_FALSE(address.empty());
    test::FakeLogindBus fake(address);
    ASSERT_TRUE(fake.ready());

    auto assertions = DesktopToolsPowerAssertions::overBuses(address, address);
    ASSERT_TRUE(assertions->set(KeepAwakeMode::screenAndTasks));
    EXPECT_EQ(fake.screenInhibits(), 1u);
    const LogindInhibitor idle {"idle", "Quarnvel", "Quarnvel Stay Awake", "block",
        static_cast<std::uint32_t>(::getuid()), 0};
    EXPECT_EQ(fake.rows(), std::vector {idle});

    // The helper's read sees the application's lock, which is not the lid lock.
    const auto rows = LogindBusInhibitors(address).listInhibitors();
    ASSERT_TRUE(rows) << rows.error();
    EXPECT_EQ(*rows, std::vector {idle});
    EXPECT_EQ(DesktopToolsSystemBackend::parseSleepDisabled(*rows), 0);

    ASSERT_TRUE(assertions->set(std::nullopt));
    EXPECT_EQ(fake.uninhibited(), std::vector<std::uint32_t> {41});
    EXPECT_TRUE(fake.firstLockClosed());
}

TEST(DesktopToolsKeepAwakeBus, AMissingBusOrServiceFailsWithTheCallsError)
{
    const test::PrivateBus bus;
    const std::string &address = bus.address();
    ASSERT_FALSE(address.empty());

    const auto noBus = DesktopToolsPowerAssertions::overBuses("unix:path=/nonexistent/bus", address)
                           ->set(KeepAwakeMode::tasksOnly);
    ASSERT_FALSE(noBus);
    EXPECT_EQ(noBus.error(), DesktopToolsError::failed("The system could not create the keep-awake assertion (-2)."));

    // A bus without a screen saver: the service is unknown.
    const auto noService = DesktopToolsPowerAssertions::overBuses(address, address)->set(KeepAwakeMode::screenOnly);
    ASSERT_FALSE(noService);
    EXPECT_TRUE(noService.error().sentence.starts_with("The system could not create the keep-awake assertion (-"))
        << noService.error().sentence;
    EXPECT_FALSE(LogindBusInhibitors("unix:path=/nonexistent/bus").listInhibitors());
}

} // namespace
} // namespace quarnvel
