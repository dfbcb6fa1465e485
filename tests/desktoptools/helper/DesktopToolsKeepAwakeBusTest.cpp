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

// A session with neither a screen saver service nor logind (a sandbox, a bare desktop):
// the desktop portal holds both locks, and closing its requests gives them back.
TEST(DesktopToolsKeepAwakeBus, ThePortalHoldsWhereNeitherScreenSaverNorLogindAnswers)
{
    const test::PrivateBus bus;
    const std::string &address = bus.address();
    ASSERT_FALSE(address.empty());
    test::FakeLogindBus fake(address, test::FakeLogindBus::Serves::portalOnly);
    ASSERT_TRUE(fake.ready());

    auto assertions = DesktopToolsPowerAssertions::overBuses(address, address);
    ASSERT_TRUE(assertions->set(KeepAwakeMode::screenAndTasks));
    EXPECT_EQ(fake.portalFlags(), (std::vector<std::uint32_t> {8, 4})) << "idle for the screen, suspend for tasks";
    ASSERT_TRUE(assertions->set(std::nullopt));
    EXPECT_EQ(fake.portalClosed(),
        (std::vector<std::string> {
            "/org/freedesktop/portal/desktop/request/1_1/qv1", "/org/freedesktop/portal/desktop/request/1_1/qv2"}));
}

TEST(DesktopToolsKeepAwakeBus, AMissingBusOrServiceFailsWithTheCallsError)
{
    const test::PrivateBus bus;
    const std::string &address = bus.address();
    ASSERT_FALSE(address.empty());

    // No logind, and no portal on the session bus to fall back on: the switch says why.
    const auto noBus = DesktopToolsPowerAssertions::overBuses("unix:path=/nonexistent/bus", address)
                           ->set(KeepAwakeMode::tasksOnly);
    ASSERT_FALSE(noBus);
    EXPECT_EQ(noBus.error(),
        DesktopToolsError::failed("Stay Awake can't keep the computer awake: this system has "
                                  "neither logind nor the desktop's inhibit portal."));

    // A bus without a screen saver or a portal: both services are unknown.
    const auto noService = DesktopToolsPowerAssertions::overBuses(address, address)->set(KeepAwakeMode::screenOnly);
    ASSERT_FALSE(noService);
    EXPECT_EQ(noService.error(),
        DesktopToolsError::failed("Stay Awake can't keep the screen on: this desktop session "
                                  "has neither a screen saver service nor the inhibit portal."));
    EXPECT_FALSE(LogindBusInhibitors("unix:path=/nonexistent/bus").listInhibitors());
}

} // namespace
} // namespace quarnvel
