/*
 * Drives moves to the Trash through the controller with real files in the fixture's home, and
 * checks the disk, the recovery journal and the messages shown. The path is the same throughout: a
 * scan result is shown, requestTrash prepares a plan against it, and confirmTrash carries the plan
 * out. A plan belongs to the scan it was made from, so the tests show a folder before they plan,
 * and one rescans in between to make the plan stale.
 */
#include "AnalyzeControllerFixture.h"

#include "../disposal/AnalyzeDisposalFixture.h"
#include "foundation/ActivityLog.h"
#include "foundation/RecoveryJournal.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>

namespace quarnvel::test {
namespace {

namespace fs = std::filesystem;

// make() runs while the members are initialised, after the base constructor has filled the
// dependencies. A test that replaces a dependency uses the base fixture instead, so that it can do
// so before make(). The reference member hides the base's controller() method.
struct RemovalFixture : AnalyzeControllerFixture {
    AnalyzeController &controller = make();
    AnalyzeLocation location = folder("work");

    // Shows the folder with the entries of paths, fingerprinted from the disk now.
    bool show(const std::vector<std::string> &names)
    {
        // The entries are built when the scan is answered, not when show() is called, so files
        // have to be written before this.
        return visit(location, [&] { return scanOf(names); });
    }
    AnalyzeScanResult scanOf(const std::vector<std::string> &names) const
    {
        std::vector<AnalyzeEntry> entries;
        for (const std::string &name : names)
            entries.push_back(reviewedEntry(location.url().path + "/" + name));
        AnalyzeScanResult result = resultOf(std::move(entries));
        // The location has to match the folder being scanned, because the controller rejects a
        // result for another folder.
        result.location = location;
        return result;
    }
    // Returns a copy of the pending plan, which stays usable after the controller has dropped its
    // own. An empty return means either a timeout or a refused request; errorMessage() tells the
    // reason for a refusal.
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
    // Taken before confirming, because the move starts a rescan of its own and this count is that
    // scan's index.
    const std::size_t scansBefore = f.scans.count();
    f.controller.confirmTrash(*plan);
    EXPECT_TRUE(f.controller.moving());
    ASSERT_TRUE(waitUntil([&] { return f.scans.count() > scansBefore; })); // the rescan keeping the receipt
    // The rescan finds the folder empty, as the file has left it. Without this answer the fake
    // scan would block and settled() would time out.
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

    // Put back from the journal record alone, without the controller, which shows that the record
    // holds enough to undo the move.
    ASSERT_TRUE(RecoveryJournal::putBack(recoverable.front(), journal, location).has_value());
    EXPECT_TRUE(fs::exists(f.location.url().path + "/draft.txt"));

    // Confirming the consumed plan again changes nothing.
    f.controller.confirmTrash(*plan);
    EXPECT_FALSE(f.controller.moving());
}

// Recover hears of the move before it is made: when that record cannot be written the item
// stays, and the page says why.
TEST(AnalyzeControllerRemoval, AnItemWhoseRecordCannotBeWrittenStaysAndThePageSaysWhy)
{
    RemovalFixture f;
    f.fixture.writeFile("Users/current/work/draft.txt", "draft");
    ASSERT_TRUE(f.show({"draft.txt"}));
    const std::optional<AnalyzeTrashPlan> plan = f.plan("draft.txt");
    ASSERT_TRUE(plan.has_value()) << f.controller.errorMessage().value_or("");
    // Blocked after the plan is in hand, so that preparing succeeds and the failure falls on the
    // confirmed move.
    fs::create_directory(f.support.path() + "/Recovery.json.lock"); // no lock, so no record
    f.controller.confirmTrash(*plan);
    ASSERT_TRUE(waitUntil([&] { return !f.controller.moving(); }));
    EXPECT_TRUE(fs::exists(f.location.url().path + "/draft.txt"));
    EXPECT_FALSE(f.controller.lastReceipt().has_value());
    EXPECT_EQ(f.controller.errorTitle(), "Couldn't move to Trash");
    // Compares the fixed start of the message; the detail inside the parentheses is left open.
    EXPECT_TRUE(f.controller.errorMessage().value_or("").starts_with("Recover couldn't save its record ("))
        << f.controller.errorMessage().value_or("");
}

// Quitting waits for a move under way, and its item is in Recover once the quit step ends.
TEST(AnalyzeControllerRemoval, QuitDuringAMoveLeavesItsItemInRecover)
{
    AnalyzeControllerFixture base;
    // These locals form a gate between the test and the thread making the move. The mutex guards
    // the flags and the counter, and changed signals both directions: inside says the move has
    // arrived, release lets it go on.
    std::mutex mutex;
    std::condition_variable_any changed;
    bool moving = false;
    int checks = 0;
    bool inside = false;
    bool release = false;
    // The move's last check of running applications (its third) holds it just before the
    // rename, past the last point where a stop is heard.
    base.dependencies.runningApplications = [&] {
        std::unique_lock lock(mutex);
        // The short circuit keeps checks at 0 while the plan is prepared, so the count starts with
        // the confirmed move. The first two calls pass, the third is held, and later ones pass
        // again.
        if (moving && ++checks == 3) {
            inside = true;
            changed.notify_all();
            // Waits without a stop token, so a stop request cannot open the gate; it takes
            // release.
            changed.wait(lock, [&] { return release; });
        }
        return std::vector<FileUrl> {};
    };
    AnalyzeController &controller = base.make();
    const AnalyzeLocation location = base.folder("work");
    base.fixture.writeFile("Users/current/work/draft.txt", "draft");
    const AnalyzeEntry entry = reviewedEntry(location.url().path + "/draft.txt");
    ASSERT_TRUE(base.visit(location, [&] {
        AnalyzeScanResult result = resultOf({entry});
        result.location = location;
        return result;
    }));
    controller.requestTrash(entry);
    ASSERT_TRUE(waitUntil([&] { return !controller.preparing() && !base.operations.active(); }));
    ASSERT_TRUE(controller.pendingPlan().has_value());
    {
        std::lock_guard lock(mutex);
        // Set before confirmTrash, otherwise the move could make its first checks uncounted and
        // the third would come too late.
        moving = true;
    }
    controller.confirmTrash(*controller.pendingPlan());
    {
        std::unique_lock lock(mutex);
        // Blocks this thread without running the event loop, unlike waitUntil, so the move has to
        // reach the gate without help from this thread.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(20), [&] { return inside; }));
    }
    // Requested while the move is held at the gate, so an unfinished future here means that
    // quitting really waits for it.
    QFuture<void> quitStep = controller.stopAndWait();
    EXPECT_FALSE(quitStep.isFinished()) << "the quit waits for the move";
    {
        std::lock_guard lock(mutex);
        release = true;
        changed.notify_all();
    }
    // Runs the event loop while waiting, so work queued to this thread can still be delivered.
    ASSERT_TRUE(waitUntil([&] { return quitStep.isFinished(); }));

    const TrashLocation trash = AnalyzeTrashService::trashLocation(controller.configuration());
    const auto recoverable = RecoveryJournal::current(base.support.path() + "/Recovery.json", RecoveryJournal::trash(trash));
    ASSERT_EQ(recoverable.size(), 1u);
    EXPECT_EQ(recoverable.front().original, location.url().path + "/draft.txt");
    EXPECT_FALSE(fs::exists(location.url().path + "/draft.txt"));
}

TEST(AnalyzeControllerRemoval, PlansOnlyAgainstTheResultOnScreen)
{
    RemovalFixture f;
    f.fixture.writeFile("Users/current/work/a.txt", "a");
    // This Folder mode with nothing measured yet: no plan, and the user is told why.
    EXPECT_FALSE(f.plan("a.txt").has_value());
    // An empty plan could also come from a timeout, so the title and message confirm that the
    // request was refused.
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
    // The second scan lists the same unchanged file, so the plan is refused for its age and not
    // for a difference on disk.
    f.scans.answer(before, f.scanOf({"a.txt"}));
    ASSERT_TRUE(f.settled());

    f.controller.confirmTrash(*plan);
    // Checked without waiting: the refusal happens inside confirmTrash, before any move starts.
    EXPECT_FALSE(f.controller.pendingPlan().has_value());
    EXPECT_FALSE(f.controller.moving());
    EXPECT_EQ(f.controller.errorTitle(), "Couldn't move to Trash");
    EXPECT_EQ(f.controller.errorMessage(), "This item was reviewed in an earlier scan. Choose it again to review it.");
    EXPECT_TRUE(fs::exists(f.location.url().path + "/a.txt"));
}

} // namespace
} // namespace quarnvel::test
