#include "desktoptools/helper/DesktopToolsPowerAssertions.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

namespace quarnvel {
namespace {

// Creation and release as a log, with a chosen creation that fails.
struct Operations {
    std::vector<std::string> log;
    std::set<std::uint32_t> held;
    std::uint32_t next = 1;
    int failAt = 0; // the n-th creation from now fails; 0 never

    DesktopToolsPowerAssertions::Create create()
    {
        return [this](std::string_view type) -> DesktopToolsResult<std::uint32_t> {
            if (failAt > 0 && --failAt == 0)
                return std::unexpected(DesktopToolsError::failed("macOS could not create the keep-awake assertion (-2)."));
            log.push_back("create " + std::string(type) + " " + std::to_string(next));
            held.insert(next);
            return next++;
        };
    }
    DesktopToolsPowerAssertions::Release release()
    {
        return [this](std::uint32_t identifier) {
            log.push_back("release " + std::to_string(identifier));
            held.erase(identifier);
        };
    }
};

TEST(DesktopToolsPowerAssertions, SwitchingModesKeepsALockThroughout)
{
    Operations operations;
    auto assertions = std::make_unique<DesktopToolsPowerAssertions>(operations.create(), operations.release());

    ASSERT_TRUE(assertions->set(KeepAwakeMode::screenOnly));
    ASSERT_TRUE(assertions->set(KeepAwakeMode::screenAndTasks));
    EXPECT_EQ(assertions->assertions(), (std::vector<std::uint32_t> {2, 3}));
    // New locks are made before the old one goes.
    EXPECT_EQ(operations.log, (std::vector<std::string> {"create PreventUserIdleDisplaySleep 1",
                                  "create PreventUserIdleDisplaySleep 2", "create PreventUserIdleSystemSleep 3",
                                  "release 1"}));

    // The second creation fails: the first new lock goes, the old ones stay.
    operations.log.clear();
    operations.failAt = 2;
    const auto failed = assertions->set(KeepAwakeMode::screenAndTasks);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().sentence, "macOS could not create the keep-awake assertion (-2).");
    EXPECT_EQ(operations.log, (std::vector<std::string> {"create PreventUserIdleDisplaySleep 4", "release 4"}));
    EXPECT_EQ(assertions->assertions(), (std::vector<std::uint32_t> {2, 3}));

    ASSERT_TRUE(assertions->set(KeepAwakeMode::tasksOnly));
    EXPECT_EQ(assertions->assertions(), (std::vector<std::uint32_t> {5}));
    EXPECT_EQ(operations.held, (std::set<std::uint32_t> {5}));

    ASSERT_TRUE(assertions->set(std::nullopt));
    EXPECT_TRUE(assertions->assertions().empty());
    EXPECT_TRUE(operations.held.empty());

    // Whatever is still held goes with the object.
    ASSERT_TRUE(assertions->set(KeepAwakeMode::screenAndTasks));
    assertions.reset();
    EXPECT_TRUE(operations.held.empty());
}

} // namespace
} // namespace quarnvel
