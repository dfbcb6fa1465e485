/*
 * Checks the answers user maintenance gives before it changes anything, and how far it may reach
 * when its home is not the account's. The first test fixes the order in which the skip list, a
 * requested stop and the choice of task are looked at. The second joins the live environment to a
 * temporary home and a scripted runner, so a refused task can be shown to have left files alone
 * and started no command.
 */
#include "UserTaskFixture.h"
#include "support/ScriptedRunner.h"

#include <filesystem>

namespace quarnvel {
namespace {

TEST(OptimizeUserDispatch, SkipListCancellationAndOtherTasks)
{
    test::TemporaryFolder home;
    auto maintenance = test::userMaintenance(home.path(), test::fixtureEnvironment());
    maintenance.configuration.skippedTasks = {TuneUpTask::eraseDownloadLog};
    std::stop_source cancelled;
    // Requested before the first run, so no task in the loop gets as far as its own work.
    cancelled.request_stop();
    for (TuneUpTask task : allTuneUpTasks()) {
        const OptimizeTaskOutcome answer = maintenance.run(task, cancelled.get_token());
        // The skip list is looked at before the stop: this task is reported as skipped although
        // the stop is already requested. The others, including those not handled here, report the
        // stop.
        if (task == TuneUpTask::eraseDownloadLog)
            EXPECT_EQ(answer, test::outcome(task, OptimizeTaskStatus::skipped, "Skipped by your settings", 0));
        else
            EXPECT_EQ(answer, test::outcome(task, OptimizeTaskStatus::notRun, "Stopped before the next change.", 0))
                << toString(task);
    }
    // Without a stop, the same tasks that answered notRun above now reach the dispatch and are
    // turned down there.
    for (TuneUpTask task : {TuneUpTask::resetPreviews, TuneUpTask::resetThumbnails, TuneUpTask::releaseMemory,
             TuneUpTask::repairHomePermissions, TuneUpTask::runSystemScripts, TuneUpTask::removeOrphanLoginItems})
        EXPECT_EQ(maintenance.run(task), test::outcome(task, OptimizeTaskStatus::skipped, "Not handled here.", 0));

    // One above the current user id, so it cannot match. The mismatch fails the task before its
    // files matter.
    maintenance.configuration.uid = ::getuid() + 1;
    EXPECT_EQ(maintenance.run(TuneUpTask::forgetWindowRestore),
        test::outcome(TuneUpTask::forgetWindowRestore, OptimizeTaskStatus::failed,
            "Configured account does not match the current user.", 0));
}

// The application's wiring over a home that is not the account's: what reaches the
// account's global state is refused, the rest stays inside that home.
TEST(OptimizeUserDispatch, LiveEnvironmentOverATemporaryHome)
{
    test::TemporaryFolder home;
    home.makeFolder("Library/Preferences");
    home.writeFile("Library/Preferences/org.example.broken.plist", "<?xml version=\"1.0\"?><plist><dict>");
    home.makeFolder("Library/LaunchAgents");
    // The agent's program does not exist, which makes it a candidate for removal. That it survives
    // below is therefore due to the refusal.
    home.writeFile("Library/LaunchAgents/org.example.gone.plist",
        "<?xml version=\"1.0\"?><plist><dict><key>Label</key><string>org.example.gone</string><key>Program</key>"
        "<string>"
            + home / "bin/gone" + "</string></dict></plist>");
    // Answers any command with a default result, so a command started by mistake would show up in
    // commands() instead of running for real.
    const auto runner = std::make_shared<test::ScriptedRunner>([](const ChildCommand &, std::stop_token) {
        return std::expected<ChildCommandResult, ChildCommandError>(ChildCommandResult {});
    });
    const auto maintenance = test::userMaintenance(
        home.path(), OptimizeUserMaintenanceEnvironment::live(), OptimizeExecutionMode::executeUserScope, runner);
    const std::string refused
        = "Global user state is unavailable for a redirected home. Inject a fixture environment explicitly.";
    for (TuneUpTask task : {TuneUpTask::restoreSystemDefaults, TuneUpTask::dropSpotlightLeftovers,
             TuneUpTask::ejectIdleImages, TuneUpTask::listOrphanCommandLinks, TuneUpTask::trimNotifications})
        EXPECT_EQ(maintenance.run(task), test::outcome(task, OptimizeTaskStatus::failed, refused, 0)) << toString(task);
    EXPECT_EQ(maintenance.run(TuneUpTask::removeOrphanAgents),
        test::outcome(TuneUpTask::removeOrphanAgents, OptimizeTaskStatus::failed, refused, 0));
    EXPECT_TRUE(test::exists(home / "Library/LaunchAgents/org.example.gone.plist"));
    EXPECT_TRUE(runner->commands().empty());

    // These tasks look only inside the given home, so they are not refused. They find nothing
    // because the home holds none of their files.
    for (TuneUpTask task : {TuneUpTask::forgetWindowRestore, TuneUpTask::eraseDownloadLog,
             TuneUpTask::shrinkMailDatabases, TuneUpTask::repairRecentLists})
        EXPECT_EQ(maintenance.run(task), test::outcome(task, OptimizeTaskStatus::skipped, "Nothing to fix", 0))
            << toString(task);
    // The live clock names the copy; the note names it as it is found beside the original.
    const OptimizeTaskOutcome replaced = maintenance.run(TuneUpTask::replaceDamagedSettings);
    EXPECT_FALSE(test::exists(home / "Library/Preferences/org.example.broken.plist"));
    // The suffix depends on the live clock, so the copy is found by the fixed part of its name.
    std::string aside;
    for (const auto &entry : std::filesystem::directory_iterator(home / "Library/Preferences")) {
        if (entry.path().filename().string().starts_with("org.example.broken.plist.damaged-"))
            aside = entry.path().filename().string();
    }
    ASSERT_FALSE(aside.empty());
    EXPECT_EQ(replaced,
        test::outcome(TuneUpTask::replaceDamagedSettings, OptimizeTaskStatus::completed,
            "Kept each damaged file in its folder under a new name: ~/Library/Preferences/org.example.broken.plist "
            "is now "
                + aside + ".",
            1));
}

} // namespace
} // namespace quarnvel
