#include "AnalyzeControllerFixture.h"

#include "../disposal/AnalyzeDisposalFixture.h"
#include "foundation/ActivityLog.h"
#include "foundation/RecoveryJournal.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace quarnvel::test {
namespace {

namespace fs = std::filesystem;

struct RemovalFixture : AnalyzeControllerFixture {
    AnalyzeController &controller = make();
    AnalyzeLocation location = folder("work");

    // Shows the folder with the entries of paths, fingerprinted from the disk now.
    bool show(const std::vector<std::string> &names)
    {
        return visit(location, [&] { return scanOf(names); });
    }
    AnalyzeScanResult scanOf(const std::vector<std::string> &names) const
    {
        std::vector<AnalyzeEntry> entries;
        for (const std::string &name : names)
            entries.push_back(reviewedEntry(location.url().path + "/" + name));
        AnalyzeScanResult result = resultOf(std::move(entries));
        result.location = location;
        return result;
    }
    std::optional<AnalyzeTrashPlan> plan(const std::string &name)
    {
        controller.requestTrash(reviewedEntry(location.url().path + "/" + name));
        if (!waitUntil([&] { return !controller.preparing() && !operations.active(); }))
            return std::nullopt;
        return controller.pendingPlan();
    }
    std::string trash() const { return AnalyzeTrashService::trashPath(controller.configuration()); }
};

TEST(AnalyzeControllerRemoval, MovesThroughReviewRecordsItAndRecoverPutsItBack)
{
    RemovalFixture f;
    f.fixture.writeFile("Users/current/work/draft.txt", "draft");
    ASSERT_TRUE(f.show({"draft.txt"}));
    const AnalyzeEntry entry = f.controller.entries().front();
    EXPECT_TRUE(f.controller.canRemove(entry));
    EXPECT_EQ(f.controller.removalActionTitle(entry), QStringLiteral("Move to Trash\u2026"));

    const std::optional<AnalyzeTrashPlan> plan = f.plan("draft.txt");
    ASSERT_TRUE(plan.has_value()) << f.controller.errorMessage().value_or("");
    const std::size_t scansBefore = f.scans.count();
    f.controller.confirmTrash(*plan);
    EXPECT_TRUE(f.controller.moving());
    ASSERT_TRUE(waitUntil([&] { return f.scans.count() > scansBefore; })); // the rescan keeping the receipt
    f.scans.answer(scansBefore, f.scanOf({}));
    ASSERT_TRUE(f.settled());
    ASSERT_TRUE(f.controller.lastReceipt().has_value());
    EXPECT_EQ(f.controller.lastReceipt()->status, AnalyzeTrashReceipt::Status::trashed);
    EXPECT_FALSE(fs::exists(f.location.url().path + "/draft.txt"));

    const std::string journal = f.support.path() + "/Recovery.json";
    const TrashLocation location = AnalyzeTrashService::trashLocation(f.controller.configuration());
    const auto recoverable = RecoveryJournal::current(journal, RecoveryJournal::trash(location));
    ASSERT_EQ(recoverable.size(), 1u);
    EXPECT_EQ(recoverable.front().feature, "Analyze");
    const auto activity = ActivityLog::all(f.support.path() + "/Activity.json");
    ASSERT_EQ(activity.size(), 1u);
    EXPECT_FALSE(activity.front().permanent);
    EXPECT_EQ(activity.front().items, 1);

    ASSERT_TRUE(RecoveryJournal::putBack(recoverable.front(), journal, location).has_value());
    EXPECT_TRUE(fs::exists(f.location.url().path + "/draft.txt"));

    // Confirming the consumed plan again changes nothing.
    f.controller.confirmTrash(*plan);
    EXPECT_FALSE(f.controller.moving());
}

TEST(AnalyzeControllerRemoval, PlansOnlyAgainstTheResultOnScreen)
{
    RemovalFixture f;
    f.fixture.writeFile("Users/current/work/a.txt", "a");
    // This Folder mode with nothing measured yet: no plan, and the user is told why.
    EXPECT_FALSE(f.plan("a.txt").has_value());
    EXPECT_EQ(f.controller.errorTitle(), "Couldn't move to Trash");
    EXPECT_EQ(f.controller.errorMessage(), "Scan this folder first.");
    EXPECT_FALSE(f.operations.active());
}

TEST(AnalyzeControllerRemoval, DiscardsAPlanOfAScanNoLongerShownAndSaysWhy)
{
    RemovalFixture f;
    f.fixture.writeFile("Users/current/work/a.txt", "a");
    ASSERT_TRUE(f.show({"a.txt"}));
    const std::optional<AnalyzeTrashPlan> plan = f.plan("a.txt");
    ASSERT_TRUE(plan.has_value());
    // The folder is measured again while the plan waits for review.
    const std::size_t before = f.scans.count();
    f.controller.refresh();
    ASSERT_TRUE(waitUntil([&] { return f.scans.count() > before; }));
    f.scans.answer(before, f.scanOf({"a.txt"}));
    ASSERT_TRUE(f.settled());

    f.controller.confirmTrash(*plan);
    EXPECT_FALSE(f.controller.pendingPlan().has_value());
    EXPECT_FALSE(f.controller.moving());
    EXPECT_EQ(f.controller.errorTitle(), "Couldn't move to Trash");
    EXPECT_EQ(f.controller.errorMessage(), "This item was reviewed in an earlier scan. Choose it again to review it.");
    EXPECT_TRUE(fs::exists(f.location.url().path + "/a.txt"));
}

} // namespace
} // namespace quarnvel::test
