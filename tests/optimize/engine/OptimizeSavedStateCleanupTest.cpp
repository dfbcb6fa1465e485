/*
 * Runs the forgetWindowRestore task against a temporary home filled with saved-state folders of
 * chosen ages and checks which of them disappear. SavedStates builds that home and starts the
 * task; add() has to come before run(), and a test that changes a folder afterwards must set its
 * age again. Ages are measured back from test::fixedNow, so results don't depend on the real
 * clock.
 */
#include "UserTaskFixture.h"

#include <sys/stat.h>

namespace quarnvel {
namespace {

using std::chrono::hours;

constexpr auto day = hours(24);

// The members must stay in this order: folder is initialized from home, so home has to be
// constructed first.
struct SavedStates {
    test::TemporaryFolder home;
    std::string folder = home / "Library/Saved Application State";

    SavedStates() { home.makeFolder("Library/Saved Application State"); }

    std::string add(const std::string &name, std::chrono::system_clock::duration age, bool asFolder = true) const
    {
        const std::string path = folder + "/" + name;
        if (asFolder) {
            home.makeFolder("Library/Saved Application State/" + name);
            home.writeFile("Library/Saved Application State/" + name + "/windows.plist", "state");
        } else {
            home.writeFile("Library/Saved Application State/" + name, "state");
        }
        // The age is set last because creating windows.plist inside the folder updates the
        // folder's own modification time.
        test::setModified(path, test::fixedNow - age);
        return path;
    }

    // Builds a new maintenance object on each call over the same home, so a later run sees what an
    // earlier one removed.
    [[nodiscard]] OptimizeTaskOutcome run(OptimizeExecutionMode mode = OptimizeExecutionMode::executeUserScope) const
    {
        return test::userMaintenance(home.path(), test::fixtureEnvironment(), mode)
            .run(TuneUpTask::forgetWindowRestore);
    }
};

TEST(OptimizeSavedStateCleanup, OnlyMonthOldStateFoldersGo)
{
    SavedStates states;
    // 31 and 29 days bracket the age limit. The next two are 40 days old, so age can't be what
    // saves them: one is a plain file, the other lacks the savedState suffix.
    const std::string old = states.add("com.example.old.savedState", 31 * day);
    const std::string recent = states.add("com.example.recent.savedState", 29 * day);
    const std::string plainFile = states.add("com.example.file.savedState", 40 * day, false);
    const std::string other = states.add("com.example.other.state", 40 * day);
    // The check has to come before the real run, while the one eligible folder still exists to be
    // counted and left alone.
    EXPECT_EQ(states.run(OptimizeExecutionMode::assessOnly).reason, OptimizeUserMaintenance::checkOnlyReason(1));
    EXPECT_TRUE(test::exists(old));
    EXPECT_EQ(
        states.run(), test::outcome(TuneUpTask::forgetWindowRestore, OptimizeTaskStatus::completed, std::nullopt, 1));
    EXPECT_FALSE(test::exists(old));
    for (const std::string &kept : {recent, plainFile, other})
        EXPECT_TRUE(test::exists(kept)) << kept;
    EXPECT_EQ(states.run().reason, "Nothing to fix");

    // A home without the saved-state folder counts as 0 eligible items, not as a failure.
    test::TemporaryFolder bare;
    EXPECT_EQ(test::userMaintenance(bare.path(), test::fixtureEnvironment(), OptimizeExecutionMode::assessOnly)
                  .run(TuneUpTask::forgetWindowRestore)
                  .reason,
        "Check only: 0 eligible items found. Nothing was changed.");
}

TEST(OptimizeSavedStateCleanup, ALinkInsideAnyStateRemovesNothing)
{
    SavedStates states;
    const std::string first = states.add("com.example.a.savedState", 40 * day);
    const std::string linked = states.add("com.example.b.savedState", 40 * day);
    states.home.makeSymlink(states.home / "Documents", "Library/Saved Application State/com.example.b.savedState/link");
    // Adding the link touched the folder, which would make it look recent; without this it would
    // no longer be old enough to matter.
    test::setModified(linked, test::fixedNow - 40 * day);
    // The first folder is eligible by itself, yet it stays: one link in any candidate stops the
    // whole batch before the first removal.
    EXPECT_EQ(states.run(),
        test::outcome(TuneUpTask::forgetWindowRestore, OptimizeTaskStatus::failed,
            "Saved states contain linked, changed or inaccessible data; nothing was removed.", 0));
    EXPECT_TRUE(test::exists(first));
    EXPECT_TRUE(test::exists(linked + "/link"));
}

TEST(OptimizeSavedStateCleanup, AFolderThatWillNotGoKeepsTheCount)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not hold root back";
    SavedStates states;
    const std::string first = states.add("com.example.a.savedState", 40 * day);
    const std::string stuck = states.add("com.example.b.savedState", 40 * day);
    states.home.writeFile("Library/Saved Application State/com.example.b.savedState/locked/data", "x");
    // Without write permission on this inner folder its data file can't be unlinked, so the state
    // folder around it can't be removed.
    ASSERT_EQ(::chmod((stuck + "/locked").c_str(), 0555), 0);
    test::setModified(stuck, test::fixedNow - 40 * day);
    // The outcome is stored first so that write permission can be restored before any check,
    // leaving the tree removable.
    const OptimizeTaskOutcome result = states.run();
    ::chmod((stuck + "/locked").c_str(), 0755);
    // The count of 1 is the first folder, which went before the second one failed; a failed
    // outcome still reports finished removals.
    EXPECT_EQ(result,
        test::outcome(TuneUpTask::forgetWindowRestore, OptimizeTaskStatus::failed,
            "Saved-state cleanup was incomplete; completed removals are not rolled back.", 1));
    EXPECT_FALSE(test::exists(first));
}

} // namespace
} // namespace quarnvel
