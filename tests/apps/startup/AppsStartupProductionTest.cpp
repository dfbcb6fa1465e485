#include "StartupScanFixture.h"
#include "StartupTool.h"
#include "apps/startup/AppsStartupExecution.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace quarnvel::test {
namespace {

class NoAdministrator final : public AppsStartupAdministrating {
public:
    AppsResult<AppsStartupActionResult> perform(const AppsStartupPlan &, const AppsStartupConfiguration &, std::stop_token) override
    {
        return std::unexpected(AppsError::refused("not here"));
    }
};

// The scan and the engine as the application builds them, over a fixture configuration and
// the real tool: a user agent is listed, turned off, on again and moved to the Trash.
TEST(AppsStartupProductionTest, TheWiredEnginesScanAndChangeAUserAgent)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    const AppsStartup production = AppsStartup::production();
    EXPECT_EQ(production.configuration.home, AppsStartupPaths::canonicalHome());
    EXPECT_EQ(production.configuration.launchctl, AppsStartupPaths::launchctlBesideExecutable());
    EXPECT_EQ(production.configuration.roots.size(), 3u);
    EXPECT_EQ(production.configuration.trashFolder,
        homeTrashFolder(production.configuration.home, XdgHomes::fromEnvironment()));
    const auto *runner = dynamic_cast<const ChildProcessRunner *>(production.runner.get());
    ASSERT_TRUE(runner);
    EXPECT_FALSE(runner->fixtureRoot());

    StartupScanFixture f;
    f.writeAgent("com.example.a.plist", {{"Label", "com.example.a"}});
    const StartupTool tool = StartupTool::copyInto(f.root());
    ASSERT_TRUE(tool.runner);
    AppsStartupConfiguration configuration = f.scanConfiguration();
    configuration.launchctl = tool.path;

    const auto result = AppsStartup::production(configuration, tool.runner).scan({}, {});
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_TRUE(result->issues.empty());
    EXPECT_EQ(result->backgroundAccess, AppsStartupBackgroundAccess::requiresAuthorization());
    ASSERT_EQ(result->items.size(), 1u);
    const AppsStartupItem item = result->items[0];
    EXPECT_EQ(item.status, AppsStartupStatus::enabled);

    const auto engine = AppsStartupExecution::production(std::make_shared<NoAdministrator>(), configuration, tool.runner);
    const auto apply = [&](AppsStartupAction action) {
        const auto plan = engine->makePlan(item, action);
        EXPECT_TRUE(plan) << plan.error().message();
        const auto receipt = plan ? engine->execute(*plan) : std::unexpected(plan.error());
        EXPECT_TRUE(receipt) << receipt.error().message();
        return receipt.value_or(AppsStartupActionResult {});
    };
    EXPECT_EQ(apply(AppsStartupAction::setEnabled(false)).message, "Startup disabled; the service manager confirmed the override.");
    EXPECT_EQ(apply(AppsStartupAction::setEnabled(true)).message, "Startup enabled; the service manager confirmed the override.");
    const AppsStartupActionResult removed = apply(AppsStartupAction::remove());
    EXPECT_EQ(removed.message, "Moved the startup plist to Trash. Its persistent service manager override was preserved.");
    ASSERT_TRUE(removed.destination);
    EXPECT_TRUE(std::filesystem::is_regular_file(*removed.destination));
    EXPECT_TRUE(removed.destination->starts_with(f / "Trash/files/Quarnvel-Startup-"));
    const std::string folder = std::filesystem::path(*removed.destination).parent_path().filename();
    EXPECT_TRUE(std::filesystem::is_regular_file(f / ("Trash/info/" + folder + ".trashinfo")));
    EXPECT_FALSE(std::filesystem::exists(f.agents() + "/com.example.a.plist"));

    // The shared runner is never pointed at a fixture.
    f.writeAgent("com.example.b.plist", {{"Label", "com.example.b"}});
    const auto shared = AppsStartupExecution::production(std::make_shared<NoAdministrator>(), configuration);
    const auto rescanned = AppsStartup::production(configuration, tool.runner).scan({}, {});
    ASSERT_TRUE(rescanned && rescanned->items.size() == 1u);
    const auto plan = shared->makePlan(rescanned->items[0], AppsStartupAction::setEnabled(false));
    ASSERT_TRUE(plan);
    EXPECT_EQ(shared->execute(*plan).error().message(),
        "Fixture startup execution requires an explicitly injected contained command runner.");
}

} // namespace
} // namespace quarnvel::test
