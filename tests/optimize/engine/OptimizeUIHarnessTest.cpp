/*
 * Checks how an optimize run is set up for the interface: which tasks a skip list takes out, when
 * a simulated engine stands in for the production one, and what the simulated engine reports. The
 * simulated engine is handed its pause function, so the tests finish without waiting and can ask
 * for a stop at a chosen pause. The last test writes skip lists below a temporary home and follows
 * one through makeEngine and run to the reason given in the outcome.
 */
#include "optimize/engine/OptimizeUIHarness.h"

#include "UserTaskFixture.h"
#include "optimize/engine/OptimizeUIFixtureEngine.h"
#include "optimize/engine/TuneUpSkipList.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace quarnvel {
namespace {

using Status = OptimizeTaskStatus;
using namespace std::chrono_literals;

TEST(OptimizeUIHarness, SkipListKeepsOnlyExactIdentifiers)
{
    // A name counts only when it is all that is left of its line once outer blanks, tabs and the
    // carriage return are trimmed. So "resetPreviews # not today" is no name, and
    // "ResetThumbnails" fails on its capital. The name written on both sides of U+2028 is still
    // recognized, and the set holds it once.
    EXPECT_EQ(TuneUpSkipList::parse(std::string("# trimNotifications\n"
                                                "\t  eraseDownloadLog \t\r\n"
                                                "resetPreviews # not today\r\n"
                                                "someTask\n"
                                                "ResetThumbnails\n"
                                                "ejectIdleImages\u2028ejectIdleImages\x0b"
                                                "\r\n\r\n"))
                  .skippedTasks(),
        (std::set {TuneUpTask::eraseDownloadLog, TuneUpTask::ejectIdleImages}));
    // The byte 0xff cannot occur in UTF-8, and it voids the whole text: the good line before it is
    // dropped too.
    EXPECT_TRUE(TuneUpSkipList::parse(std::string("eraseDownloadLog\n\xff\n")).skippedTasks().empty());
    // No text at all gives an empty list, not an error.
    EXPECT_TRUE(TuneUpSkipList::parse(std::nullopt).entries.empty());

    // Only a regular file of at most 64 KiB is read; a FIFO is passed over without waiting.
    test::TemporaryFolder folder;
    folder.writeFile("file", "eraseDownloadLog\n");
    // One byte over the limit. Such a file is refused whole instead of being cut to the limit,
    // which could split a name.
    folder.writeFile("large", std::string(TuneUpSkipList::maximumBytes + 1, '\n'));
    folder.makeFolder("folder");
    // Nothing opens the writing end, so a plain blocking open of this FIFO would hang the test.
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(TuneUpSkipList::read(folder / "file"), std::optional(std::string("eraseDownloadLog\n")));
    for (const char *unreadable : {"large", "folder", "fifo", "missing"})
        EXPECT_EQ(TuneUpSkipList::read(folder / unreadable), std::nullopt) << unreadable;
}

TEST(OptimizeUIHarness, OnlyTheQABuildWithABooleanTrueIsSimulated)
{
    // The value comes in as a PlistValue so that the cases below can vary its type as well as its
    // content.
    const auto info = [](std::string identifier, PlistValue value) {
        return PlistValue::Dictionary {{"CFBundleIdentifier", PlistValue(std::move(identifier))},
            {"QuarnvelSimulatedOptimizeQA", std::move(value)}};
    };
    EXPECT_TRUE(OptimizeUIHarness::enabled(info("com.quarnvel.app.QA", PlistValue(true))));
    EXPECT_FALSE(OptimizeUIHarness::enabled(info("com.quarnvel.app.QA", PlistValue(false))));
    // The text "true" does not count as the boolean.
    EXPECT_FALSE(OptimizeUIHarness::enabled(info("com.quarnvel.app.QA", PlistValue(std::string("true")))));
    EXPECT_FALSE(OptimizeUIHarness::enabled(info("com.quarnvel.app", PlistValue(true))));
    EXPECT_FALSE(OptimizeUIHarness::enabled({{"CFBundleIdentifier", PlistValue(std::string("com.quarnvel.app.QA"))}}));
}

TEST(OptimizeUIHarness, SimulatedRunsCycleThroughThreePatterns)
{
    // This pause returns at once. Its result says whether to go on, and turns false once a stop is
    // requested.
    OptimizeUIFixtureEngine engine(
        [](std::chrono::milliseconds, std::stop_token stop) { return !stop.stop_requested(); });
    // The order matters, because the outcomes of the second run are compared by position.
    const std::vector<TuneUpTask> tasks {TuneUpTask::resetPreviews, TuneUpTask::resetThumbnails,
        TuneUpTask::releaseMemory, TuneUpTask::eraseDownloadLog, TuneUpTask::shrinkMailDatabases,
        TuneUpTask::repairRecentLists};
    const auto statuses = [](const OptimizeRunResult &result) {
        std::vector<Status> all;
        for (const auto &outcome : result.outcomes)
            all.push_back(outcome.status);
        return all;
    };
    // The count is checked first because all_of is true for an empty list.
    const auto services = [](const OptimizeRunResult &result, QuickFixStatus status) {
        return result.glitches.size() == 4
            && std::ranges::all_of(result.glitches, [status](const QuickFixOutcome &o) { return o.status == status; });
    };
    // All three runs need the same engine object, since the pattern depends on how many runs came
    // before.
    const auto first = engine.run(tasks, {}, {});
    EXPECT_TRUE(services(first, QuickFixStatus::refreshed));
    EXPECT_EQ(statuses(first), std::vector<Status>(6, Status::completed));
    const auto second = engine.run(tasks, {}, {});
    EXPECT_TRUE(services(second, QuickFixStatus::skipped));
    EXPECT_EQ(statuses(second),
        (std::vector {
            Status::failed, Status::completed, Status::skipped, Status::completed, Status::skipped, Status::failed}));
    // Failure of each task is not a cancellation, so the flag stays false.
    const auto third = engine.run(tasks, {}, {});
    EXPECT_EQ(statuses(third), std::vector<Status>(6, Status::failed));
    EXPECT_FALSE(third.cancelled);
    EXPECT_EQ(engine.runs(), 3);
}

TEST(OptimizeUIHarness, StoppingDuringTheSimulatedPromptKeepsTheServices)
{
    std::stop_source stop;
    OptimizeUIFixtureEngine engine([&stop](std::chrono::milliseconds pause, std::stop_token token) {
        // The simulated prompt is recognized by its 4 s pause. With another length no stop would
        // be requested here, and the run would not be cancelled.
        if (pause == 4s)
            stop.request_stop();
        return !token.stop_requested();
    });
    std::vector<OptimizeProgress> events;
    const auto result = engine.run(
        {TuneUpTask::resetPreviews}, [&events](const OptimizeProgress &event) { events.push_back(event); },
        stop.get_token());
    // The stop comes before any task has an outcome, but the four service results gathered earlier
    // are kept.
    EXPECT_TRUE(result.cancelled);
    EXPECT_TRUE(result.outcomes.empty());
    EXPECT_EQ(result.glitches.size(), 4U);
    EXPECT_EQ(events.back(), (OptimizeProgress {OptimizeProgress::AdministratorRequesting {}}));
}

TEST(OptimizeUIHarness, TheProductionEngineHonoursTheSkipListInATemporaryHome)
{
    test::TemporaryFolder home;
    home.writeFile(".config/quarnvel/skip-tasks", "trimNotifications\n");
    const auto simulated = OptimizeUIHarness::makeEngine(OptimizeExecutionMode::assessOnly, true, home.path(), {});
    // Mode and home differ between the two calls, yet the simulated engine must be the same one.
    EXPECT_EQ(simulated, OptimizeUIHarness::makeEngine(OptimizeExecutionMode::executeUserScope, true, "/", {}));

    // Below $XDG_CONFIG_HOME when that is set; the home's own list is then not read.
    home.writeFile("xdg/quarnvel/skip-tasks", "eraseDownloadLog\n");
    // Both lists are on disk in both rounds, so the first also shows that the list below xdg is
    // ignored while that variable is unset.
    for (const auto &[xdg, skipped] : {std::pair {XdgHomes {}, TuneUpTask::trimNotifications},
             std::pair {XdgHomes {home / "xdg", {}, {}, {}}, TuneUpTask::eraseDownloadLog}}) {
        const auto engine = OptimizeUIHarness::makeEngine(OptimizeExecutionMode::assessOnly, false, home.path(), xdg);
        const auto result = engine->run({TuneUpTask::trimNotifications, TuneUpTask::eraseDownloadLog}, {}, {});
        ASSERT_EQ(result.outcomes.size(), 2U);
        for (const auto &outcome : result.outcomes) {
            if (outcome.id == skipped)
                EXPECT_EQ(outcome.reason, std::optional(std::string("Skipped by your settings")));
            else
                EXPECT_NE(outcome.reason, std::optional(std::string("Skipped by your settings")));
        }
        // The live refresh refuses a home that is not the account's.
        EXPECT_EQ(result.glitches.size(), 4U);
    }
}

} // namespace
} // namespace quarnvel
