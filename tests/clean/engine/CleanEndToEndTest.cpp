/*
 * Runs a scan, a removal plan and the removal itself over one temporary home, then checks the
 * outcome against the files on disk. The scan supplies the item ids, the chosen ids and the scan
 * result make the plan, and the plan drives the removal, so the stages have to run in this order.
 * A listing of each chosen tree, taken before the removal, is compared with what lies in the Trash
 * afterwards. A second scan with the same configuration shows what is still found.
 */
#include "CleanHomeFixture.h"
#include "CleanTestClock.h"
#include "clean/engine/CleanRemovalPipeline.h"
#include "clean/engine/CleanScanPipeline.h"
#include "support/FileChecks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel {
namespace {

namespace fs = std::filesystem;
using test::day;

// A home as a user has it: scanned, reviewed, planned and cleaned into the Trash.
TEST(CleanEndToEnd, FixtureHomeIsScannedPlannedAndCleanedIntoTheTrash)
{
    // GTEST_SKIP returns from the test body, so for user id 0 no fixture is created at all.
    if (::getuid() == 0)
        GTEST_SKIP() << "the Trash takes only an ordinary user's own data";
    test::CleanHomeFixture fixture;
    const test::TemporaryFolder &home = fixture.home;
    home.writeFile("Library/Caches/com.example.app/cache.db", std::string(3000, 'c'));
    home.writeFile("Library/Caches/com.example.app/images/1.png", "png");
    home.writeFile("Library/Caches/Google/Chrome/Default/Cache/data_0", "chrome");
    home.writeFile("Library/Caches/com.example.running/state", "busy");
    home.writeFile("Library/Caches/com.apple.Safari/keep", "safari");
    home.writeFile("Library/Developer/Xcode/DerivedData/App-abc/Build/Products/App", "binary");
    home.writeFile("Library/Developer/Xcode/DerivedData/App-abc/SourcePackages/checkouts/dep", "source");
    home.writeFile(".npm/_cacache/index-v5/00/entry", "npm");
    home.writeFile("Library/Logs/App/old.log", "old log");
    // The age is set after the write, because writing the file later would give it a new
    // modification time.
    fixture.age("Library/Logs/App/old.log", 30 * day);
    fixture.sparse("Library/Logs/big.log", 60 << 20);
    home.writeFile("Documents/letter.txt", "never touched");
    CleanScanConfiguration configuration = fixture.configuration;
    // This cache still shows up in the scan result, but the filter below must drop it: seven items
    // are found and six selected.
    configuration.activeBundleIDs = {"com.example.running"};

    auto scanned = CleanScanPipeline(configuration, std::nullopt, nullptr).scan();
    ASSERT_TRUE(scanned) << scanned.error().message();
    // For App-abc the item is the Build folder and not the project folder, which is why
    // SourcePackages beside it survives. The order is by bytes, so "Google" comes before
    // "com.example.app".
    EXPECT_EQ(fixture.items(*scanned),
        (std::vector<std::string> {".npm/_cacache", "Library/Caches/Google/Chrome", "Library/Caches/com.example.app",
            "Library/Caches/com.example.running", "Library/Developer/Xcode/DerivedData/App-abc/Build",
            "Library/Logs/App/old.log", "Library/Logs/big.log"}));
    std::set<std::string> selected;
    std::map<std::string, std::map<std::string, std::string>> reviewedTrees;
    for (const CleanItem &item : scanned->items) {
        if (item.allowsRemoval && item.safety != CleanSafety::blocked) {
            selected.insert(item.id);
            // Cuts the home path and the slash after it: with home /tmp/h, /tmp/h/.npm/_cacache
            // becomes .npm/_cacache.
            const std::string relative = item.url.substr(home.path().size() + 1);
            // The tree has to be recorded now, since after the removal nothing is left at this
            // path to compare with.
            reviewedTrees[item.id] = fixture.tree(relative);
        }
    }
    EXPECT_EQ(selected.size(), 6u) << "the running application's cache is not offered";

    const CleanRemovalPipeline pipeline(configuration, std::nullopt, nullptr);
    auto plan = pipeline.makePlan(*scanned, selected);
    ASSERT_TRUE(plan) << plan.error().message();
    EXPECT_EQ(plan->cacheRemovalMode, CacheRemovalMode::trash);
    std::vector<CleanRemovalItemResult> streamed;
    auto removed = pipeline.remove(*plan, [&](const auto &receipt) { streamed.push_back(receipt); });
    ASSERT_TRUE(removed) << removed.error().message();
    EXPECT_FALSE(removed->cancelled);
    ASSERT_EQ(removed->items.size(), 6u);
    // The callback must have received the same receipts, in the same order, as the final result
    // holds.
    EXPECT_EQ(streamed, removed->items);

    std::set<std::string> trashNames;
    for (const CleanRemovalItemResult &receipt : removed->items) {
        EXPECT_EQ(receipt.status, CleanRemovalStatus::removed) << receipt.path << ": " << receipt.message;
        // The big log is the one item that is emptied where it stands, so it gets no Trash entry
        // and leaves the loop before the Trash checks.
        if (receipt.path == home / "Library/Logs/big.log") {
            EXPECT_EQ(receipt.message, "Cleared log in place; file preserved.");
            EXPECT_FALSE(receipt.movedToTrash);
            EXPECT_EQ(fs::file_size(receipt.path), 0u);
            continue;
        }
        EXPECT_EQ(receipt.message, "Moved to Trash; empty Trash to free storage.");
        // A move to the Trash frees no storage by itself, so the receipt must not claim any.
        EXPECT_EQ(receipt.estimatedRemovedBytes, 0);
        ASSERT_TRUE(receipt.movedToTrash) << receipt.path;
        EXPECT_FALSE(test::exists(receipt.path));
        const fs::path moved = *receipt.movedToTrash;
        // Names go into a set, so two items sharing one Trash name would bring the count below
        // five, which is six receipts less the log.
        trashNames.insert(moved.filename());
        EXPECT_EQ(moved.parent_path(), home / ".local/share/Trash/files");
        // The freedesktop Trash layout pairs files/NAME with info/NAME.trashinfo; without the
        // second a file manager cannot restore the item.
        EXPECT_TRUE(test::exists(home / (".local/share/Trash/info/" + moved.filename().string() + ".trashinfo")));
        EXPECT_EQ(fixture.tree(fs::relative(moved, home.path())), reviewedTrees[receipt.id])
            << receipt.path << ": moved whole";
    }
    EXPECT_EQ(trashNames.size(), 5u) << "a Trash entry for each moved item";

    for (const char *kept : {"Library/Caches/com.example.running/state", "Library/Caches/com.apple.Safari/keep",
             "Library/Developer/Xcode/DerivedData/App-abc/SourcePackages/checkouts/dep", "Documents/letter.txt"})
        EXPECT_TRUE(test::exists(home / kept)) << kept;

    // Scanning again finds only what was left.
    auto again = CleanScanPipeline(configuration, std::nullopt, nullptr).scan();
    ASSERT_TRUE(again);
    EXPECT_EQ(fixture.items(*again), (std::vector<std::string> {"Library/Caches/com.example.running"}));
}

} // namespace
} // namespace quarnvel
