/*
 * Both tests swap the fixture's fake engines for the ones usePipelines sets up, run them on real
 * files in a temporary home, and then check what is left on disk. Files and dependencies have to
 * be in place before make(), which hands the dependencies to the controller. From there each test
 * goes through the same gates: scan, select, request a plan, confirm that very plan, then wait for
 * the removal to end and give its admission back. Only after that are the Trash, the recovery
 * journal and the activity log read, since they are compared with the finished receipt.
 */
#include "CleanControllerFixture.h"
#include "clean/controller/CleanPresentation.h"
#include "foundation/ActivityLog.h"
#include "foundation/RecoveryJournal.h"
#include "foundation/SupportFolder.h"
#include "platform/TrashLocation.h"
#include "platform/fs/NoFollowFS.h"
#include "support/DesktopTrash.h"
#include "support/FileChecks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <unistd.h>

namespace quarnvel {
namespace {

namespace fs = std::filesystem;
using test::waitUntil;

// The whole road on a fixture home with the real pipelines: scan, review, plan, confirm,
// receipts, the Trash, the recovery journal and the activity history.
TEST(CleanControllerEndToEnd, AFixtureHomeIsScannedReviewedAndCleanedIntoTheTrash)
{
    if (::getuid() == 0)
        GTEST_SKIP() << "the Trash takes only an ordinary user's own data";
    test::CleanControllerFixture fixture;
    const test::TemporaryFolder &root = fixture.root;
    // The built-in locations where a Linux home keeps them.
    root.writeFile("home/.cache/com.example.app/cache.db", std::string(3000, 'c'));
    // Two files share this cache folder. The six files under .cache and .npm are expected to give
    // five items, so an item stands for a folder and not for a file.
    root.writeFile("home/.cache/com.example.app/images/1.png", "png");
    root.writeFile("home/.cache/google-chrome/Default/Cache/data_0", "chrome");
    root.writeFile("home/.cache/com.example.running/state", "busy");
    root.writeFile("home/.cache/pip/http/wheel", "binary");
    root.writeFile("home/.npm/_cacache/index-v5/00/entry", "npm");
    root.writeFile("home/Documents/letter.txt", "never touched");

    // The running application is stated twice: the fixture's applicationSnapshot returns this map
    // with its display name, while the function given to usePipelines returns the bare identifier.
    // The two have to agree.
    fixture.running = {{"com.example.running", "Running"}};
    fixture.dependencies.usePipelines([] { return std::set<std::string> {"com.example.running"}; });
    // The fixture's default returns an empty environment. This one carries the account, a clock
    // and the answer that every application is installed.
    fixture.dependencies.supplementalEnvironment = test::everythingInstalled;
    CleanController &controller = fixture.make();

    controller.startScan();
    // Waiting for the end of scanning, and not for review itself, lets a failed scan stop at the
    // next assertion with its message instead of using up the timeout.
    ASSERT_TRUE(waitUntil([&] { return controller.phase() != CleanPhase::scanning; }));
    ASSERT_EQ(controller.phase(), CleanPhase::review) << controller.errorMessage().value_or("");
    // The prefix cut off below has to have the same form as the item paths. A home reached through
    // a symbolic link could differ in length and spoil every key.
    const std::string home = NoFollowFS::canonicalHome(fixture.layout.home);
    std::map<std::string, std::string> byPath;
    // The extra 1 drops the slash after the home, so that <home>/.cache/pip is filed under
    // ".cache/pip".
    for (const CleanItem &item : controller.items())
        byPath[item.url.substr(home.size() + 1)] = item.id;
    EXPECT_EQ(byPath.size(), 5u);
    ASSERT_TRUE(byPath.contains(".cache/com.example.running"));
    // The assertion above keeps operator[] from inserting an empty identifier here, which would
    // let this expectation pass without testing anything.
    EXPECT_FALSE(controller.selectableIDs().contains(byPath[".cache/com.example.running"]));
    // Nothing has been chosen yet, so this is the selection the controller makes by itself after a
    // scan.
    EXPECT_EQ(controller.selectedIDs(), controller.recommendedIDs());
    EXPECT_EQ(controller.busyOwnerNames(), std::vector<std::string> {"Running"});

    // Review: everything that may go, then the plan and its confirmation.
    controller.setSelectedIDs(controller.selectableIDs());
    // A copy, because the controller's own selection is empty once everything in it is removed,
    // and the receipts are compared with it afterwards. Five items were found and the running one
    // can't be selected, which leaves four.
    const std::set<std::string> selected = controller.selectedIDs();
    ASSERT_EQ(selected.size(), 4u);
    EXPECT_EQ(controller.actionTitle(), "Move to Trash");
    controller.requestRemoval();
    ASSERT_TRUE(controller.pendingPlan()) << controller.errorMessage().value_or("");
    EXPECT_EQ(controller.pendingPlan()->items.size(), 4u);
    // Copied so that the reviewed sizes can be looked up after the removal without relying on the
    // controller to still hold the plan.
    const std::vector<CleanItem> planItems = controller.pendingPlan()->items;
    controller.confirmRemoval(*controller.pendingPlan());
    ASSERT_EQ(controller.phase(), CleanPhase::removing);
    ASSERT_TRUE(waitUntil([&] { return controller.phase() != CleanPhase::removing; }));
    ASSERT_EQ(controller.phase(), CleanPhase::finished) << controller.errorMessage().value_or("");
    // The phase and the admission are waited for separately. The counts at the end include the
    // give-back, which has happened once exclusive() is empty.
    ASSERT_TRUE(waitUntil([&] { return !fixture.operations.exclusive(); }));

    // Receipts: every selected item is itself an entry of the Trash, listed with its place.
    ASSERT_TRUE(controller.removalResult());
    const CleanRemovalResult &receipt = *controller.removalResult();
    EXPECT_FALSE(receipt.cancelled);
    // The streamed progress has to match the receipt in order as well as in content.
    EXPECT_EQ(controller.removalProgress(), receipt.items);
    ASSERT_EQ(receipt.items.size(), 4u);
    std::set<std::string> receiptIDs;
    for (const CleanRemovalItemResult &item : receipt.items) {
        receiptIDs.insert(item.id);
        EXPECT_EQ(item.status, CleanRemovalStatus::removed) << item.path << ": " << item.message;
        ASSERT_TRUE(item.movedToTrash) << item.path;
        EXPECT_FALSE(test::exists(item.path));
        EXPECT_TRUE(test::exists(*item.movedToTrash));
        const fs::path moved = *item.movedToTrash;
        EXPECT_EQ(moved.parent_path(), home + "/.local/share/Trash/files");
        // The Trash starts out empty and the four names differ, so each keeps its own name:
        // .cache/pip becomes files/pip, described by info/pip.trashinfo.
        EXPECT_EQ(moved.filename(), fs::path(item.path).filename());
        EXPECT_TRUE(test::exists(home + "/.local/share/Trash/info/" + moved.filename().string() + ".trashinfo"));
    }
    // Four receipts that fill a set of four identifiers also show that no item was reported twice.
    EXPECT_EQ(receiptIDs, selected);
    EXPECT_TRUE(controller.selectedIDs().empty());
    EXPECT_TRUE(test::exists(home + "/.cache/com.example.running/state"));
    EXPECT_TRUE(test::exists(home + "/Documents/letter.txt"));
    EXPECT_EQ(CleanPresentation::removalSummary(receipt).toStdString(), "4 items cleaned");

    // Recover finds every move under "Clean", in one batch; the history holds one cleanup.
    const std::vector<RecoveryEntry> recovery
        = RecoveryJournal::current(SupportFolder::recoveryJournal(fixture.layout), home + "/.local/share/Trash/files/");
    ASSERT_EQ(recovery.size(), 4u);
    std::map<std::string, std::int64_t> reviewedBytes; // by original path
    // Plan items know the identifier and the size, receipts the identifier and the path. Joining
    // them on the identifier gives sizes by original path, which is the key the recovery entries
    // offer.
    for (const CleanRemovalItemResult &item : receipt.items) {
        for (const CleanItem &reviewed : planItems) {
            if (reviewed.id == item.id)
                reviewedBytes[item.path] = reviewed.displayBytes();
        }
    }
    std::set<std::string> originals;
    for (const RecoveryEntry &entry : recovery) {
        EXPECT_EQ(entry.feature, "Clean");
        ASSERT_TRUE(entry.bytes);
        EXPECT_GT(*entry.bytes, 0) << entry.original << ": Recover shows what the item held";
        // operator[] yields 0 for a path that no receipt had, so an unexpected entry with a
        // positive size fails here too.
        EXPECT_EQ(*entry.bytes, reviewedBytes[entry.original]) << entry.original;
        EXPECT_EQ(entry.batch, recovery.front().batch);
        originals.insert(entry.original);
    }
    std::set<std::string> removedPaths;
    for (const CleanRemovalItemResult &item : receipt.items)
        removedPaths.insert(item.path);
    EXPECT_EQ(originals, removedPaths);
    const std::vector<ActivityRecord> activity = ActivityLog::all(SupportFolder::activityLog(fixture.layout));
    ASSERT_EQ(activity.size(), 1u);
    EXPECT_EQ(activity[0].feature, "Clean");
    EXPECT_EQ(activity[0].items, 4);
    // Added up from the reviewed plan, so the receipt's total and the recorded activity are both
    // held against what the user was shown before confirming.
    std::int64_t moved = 0;
    for (const auto &[path, bytes] : reviewedBytes)
        moved += bytes;
    EXPECT_EQ(receipt.movedToTrashBytes(), moved);
    EXPECT_EQ(activity[0].bytes, moved) << "the size moved to the Trash, as the other features record";
    EXPECT_FALSE(activity[0].permanent);

    EXPECT_EQ(fixture.admissions(AppOperationKind::cleanScan), std::make_pair(1, 1));
    EXPECT_EQ(fixture.admissions(AppOperationKind::cleanRemoval), std::make_pair(1, 1));
    // The end of the removal revokes system data access once, even though this test never asked
    // for it.
    EXPECT_EQ(fixture.revocations, 1);
}

// What Clean moved is the Trash's own entry, listed with its place: a desktop client puts
// it back from the listing alone, and Recover then lists only the rest, which it puts back.
TEST(CleanControllerEndToEnd, TheDesktopPutsBackWhatWasCleanedAndRecoverTheRest)
{
    if (::getuid() == 0)
        GTEST_SKIP() << "the Trash takes only an ordinary user's own data";
    test::CleanControllerFixture fixture;
    // Each file holds the name of its cache, which lets the end of the test tell the contents
    // apart. The third name has a space and a two-byte UTF-8 letter, so the Path line of its
    // listing has something to escape.
    const std::map<std::string, std::string> caches {
        {"mozilla", "firefox/cache2/entry"}, {"pip", "http/wheel"}, {"Web Cache \xc3\xa9", "data_0"}};
    for (const auto &[name, file] : caches)
        fixture.root.writeFile("home/.cache/" + name + "/" + file, name);
    // With no application running, none of the three caches is held back as busy.
    fixture.dependencies.usePipelines([] { return std::set<std::string> {}; });
    fixture.dependencies.supplementalEnvironment = test::everythingInstalled;
    CleanController &controller = fixture.make();
    controller.startScan();
    ASSERT_TRUE(waitUntil([&] { return controller.phase() != CleanPhase::scanning; }));
    ASSERT_EQ(controller.phase(), CleanPhase::review) << controller.errorMessage().value_or("");
    controller.setSelectedIDs(controller.selectableIDs());
    controller.requestRemoval();
    ASSERT_TRUE(controller.pendingPlan()) << controller.errorMessage().value_or("");
    controller.confirmRemoval(*controller.pendingPlan());
    ASSERT_TRUE(waitUntil([&] { return controller.phase() != CleanPhase::removing; }));
    // The steps below change the Trash themselves, so the removal has to be over first.
    ASSERT_TRUE(waitUntil([&] { return !fixture.operations.exclusive(); }));
    ASSERT_TRUE(controller.removalResult());

    const std::string home = NoFollowFS::canonicalHome(fixture.layout.home);
    const std::string trash = home + "/.local/share/Trash";
    ASSERT_EQ(controller.removalResult()->items.size(), caches.size());
    for (const CleanRemovalItemResult &item : controller.removalResult()->items) {
        SCOPED_TRACE(item.path);
        const std::string name = fs::path(item.path).filename();
        EXPECT_EQ(item.status, CleanRemovalStatus::removed) << item.message;
        // An empty optional compares unequal to any string, so an item without a Trash path fails
        // here without a check of its own.
        EXPECT_EQ(item.movedToTrash, trash + "/files/" + name);
        EXPECT_TRUE(test::exists(trash + "/files/" + name + "/" + caches.at(name)));
        std::ifstream info(trash + "/info/" + name + ".trashinfo");
        // A missing listing reads as an empty string and then fails the search below.
        const std::string listing(std::istreambuf_iterator<char>(info), {});
        // The line breaks on both sides make this match the whole line, so a path that merely
        // begins with the expected one doesn't pass.
        EXPECT_NE(listing.find("\nPath=" + TrashLocation::infoPath(item.path) + "\n"), std::string::npos) << listing;
    }

    const std::string journal = SupportFolder::recoveryJournal(fixture.layout);
    ASSERT_EQ(RecoveryJournal::current(journal, trash + "/files/").size(), caches.size());
    // The helper is given the Trash folder and the entry's name but not the journal, as a desktop
    // client would know nothing of it.
    EXPECT_EQ(test::desktopRestore(trash, "mozilla"), home + "/.cache/mozilla");
    EXPECT_TRUE(test::exists(home + "/.cache/mozilla/firefox/cache2/entry"));

    // Read again from the same journal: current() gave three entries before the restore and has to
    // give two now.
    const std::vector<RecoveryEntry> rest = RecoveryJournal::current(journal, trash + "/files/");
    std::set<std::string> listed;
    for (const RecoveryEntry &entry : rest)
        listed.insert(entry.original);
    // The parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ(listed, (std::set<std::string> {home + "/.cache/Web Cache \xc3\xa9", home + "/.cache/pip"}))
        << "what is back already is no longer offered";
    const TrashLocation location = TrashLocation::production(fixture.layout);
    // The loop walks the list read earlier, so it isn't disturbed when putting an entry back
    // changes what the journal offers.
    for (const RecoveryEntry &entry : rest)
        EXPECT_TRUE(RecoveryJournal::putBack(entry, journal, location)) << entry.original;
    // Covers both ways back: mozilla through the desktop, the other two through Recover.
    for (const auto &[name, file] : caches)
        EXPECT_EQ(fixture.root.readFile("home/.cache/" + name + "/" + file), name);
    EXPECT_TRUE(RecoveryJournal::current(journal, trash + "/files/").empty());
    EXPECT_TRUE(fs::is_empty(trash + "/files"));
    // Putting an item back has to take its listing away as well, or the Trash would describe
    // something it no longer holds.
    EXPECT_TRUE(fs::is_empty(trash + "/info"));
}

} // namespace
} // namespace quarnvel
