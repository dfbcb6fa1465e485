/*
 * Pins down the fixed tables behind the optimize tasks: identifier parsing, group and
 * administrator lookups, the execution order and the counts of a run result. The tests share no
 * state. Two of them loop over allTuneUpTasks(), so a task added there joins the round trip by
 * itself, while the expected administrator set and the sizes 16 and 17 are written out here and
 * have to be changed by hand.
 */
#include "optimize/engine/OptimizeRunTypes.h"

#include <gtest/gtest.h>

namespace quarnvel {
namespace {

TEST(OptimizeRunTypes, IdentifiersParseExactly)
{
    struct Case {
        std::string_view text;
        std::optional<TuneUpTask> task;
    };
    // The near misses differ from a valid identifier by case or by one blank at either end, so a
    // parser that trimmed or folded case would fail here. The empty text must give no task either.
    const Case cases[] = {
        {"resetPreviews", TuneUpTask::resetPreviews},
        {"listOrphanCommandLinks", TuneUpTask::listOrphanCommandLinks},
        {"resetpreviews", std::nullopt},
        {" resetPreviews", std::nullopt},
        {"resetPreviews ", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(tuneUpTaskFromString(c.text), c.task) << c.text;
    // Printing and parsing have to stay inverse for the whole enum; a task missing from either
    // direction fails here.
    for (const TuneUpTask task : allTuneUpTasks())
        EXPECT_EQ(tuneUpTaskFromString(toString(task)), task);

    EXPECT_EQ(quickFixServiceFromString("notifications"), QuickFixService::notifications);
    EXPECT_EQ(quickFixServiceFromString("Notifications"), std::nullopt);
    EXPECT_EQ(tuneUpGroupFromString("networkSearch"), TuneUpGroup::networkSearch);
    EXPECT_EQ(optimizeTaskStatusFromString("failed"), OptimizeTaskStatus::failed);
    EXPECT_EQ(optimizeTaskStatusFromString("Failed"), std::nullopt);
}

TEST(OptimizeRunTypes, GroupsAndAdministratorTasks)
{
    struct Case {
        TuneUpTask task;
        TuneUpGroup group;
    };
    const Case cases[] = {
        {TuneUpTask::removeOrphanLoginItems, TuneUpGroup::maintenance},
        {TuneUpTask::ejectIdleImages, TuneUpGroup::maintenance},
        {TuneUpTask::listOrphanCommandLinks, TuneUpGroup::maintenance},
        {TuneUpTask::repairRecentLists, TuneUpGroup::databases},
        {TuneUpTask::releaseMemory, TuneUpGroup::launchSpeed},
        {TuneUpTask::dropSpotlightLeftovers, TuneUpGroup::networkSearch},
    };
    for (const Case &c : cases)
        EXPECT_EQ(group(c.task), c.group) << toString(c.task);

    // Collected into a set and compared as a whole, so a task that wrongly asks for a password
    // fails just as one that forgets to.
    std::set<TuneUpTask> administrator;
    for (const TuneUpTask task : allTuneUpTasks()) {
        if (requiresAdministrator(task))
            administrator.insert(task);
    }
    EXPECT_EQ(administrator,
        (std::set {TuneUpTask::releaseMemory, TuneUpTask::repairHomePermissions, TuneUpTask::runSystemScripts,
            TuneUpTask::removeOrphanLoginItems}));
    EXPECT_EQ(title(TuneUpTask::restoreSystemDefaults), "Undo leftover app power-saving and disk image tweaks");
}

TEST(OptimizeRunTypes, OrderOnThisMachineFollowsTheToolProbe)
{
    // Shared by both calls of the lambda below, which append to it, so the final check sees the
    // probes of both runs in sequence.
    std::vector<std::string> probed;
    const auto order = [&probed](bool present) {
        return executionOrderOnThisMac([&](std::string_view tool) {
            probed.emplace_back(tool);
            return present;
        });
    };

    const auto without = order(false);
    // The full order of 17 loses runSystemScripts when the tool is absent, leaving 16. The size is
    // asserted because back() on an empty vector is undefined.
    ASSERT_EQ(without.size(), 16u);
    EXPECT_EQ(without.back(), TuneUpTask::repairHomePermissions);
    EXPECT_EQ(std::ranges::count(without, TuneUpTask::runSystemScripts), 0);

    const auto with = order(true);
    ASSERT_EQ(with.size(), 17u);
    EXPECT_EQ(with.back(), TuneUpTask::runSystemScripts);
    EXPECT_TRUE(std::ranges::equal(with, tuneUpExecutionOrder()));
    // One entry for each call shows that the tool is looked up once per order, whatever the answer
    // was.
    EXPECT_EQ(probed, (std::vector<std::string> {"/usr/sbin/periodic", "/usr/sbin/periodic"}));

    // Every task exactly once in the full order.
    EXPECT_EQ(std::set(with.begin(), with.end()).size(), tuneUpTaskCount);
    // anacron stands in for the daily scripts where it is installed.
    EXPECT_EQ(executionOrderOnThisMac().size(), systemToolIsExecutable("/usr/sbin/periodic") ? 17u : 16u);
}

TEST(OptimizeRunTypes, CountsLeaveSkippedOutcomesOut)
{
    using S = OptimizeTaskStatus;
    OptimizeRunResult result;
    // Two completed, one failed and two skipped outcomes must count as 2 and 1; the skipped pair
    // shows up in neither number.
    for (const S status : {S::completed, S::skipped, S::failed, S::completed, S::skipped})
        result.outcomes.push_back({TuneUpTask::resetPreviews, status, std::nullopt, 0});
    EXPECT_EQ(result.completedCount(), 2);
    EXPECT_EQ(result.failedCount(), 1);
    EXPECT_EQ(OptimizeRunResult {}.completedCount(), 0);
}

} // namespace
} // namespace quarnvel
