/*
 * Runs CleanRemovalService::remove on real files and checks both the receipts and what is left on
 * disk. The usual path is to write files, scan and plan them with the fixture, change something,
 * remove, and then compare the tree with a snapshot or a fixed expectation. Changes are timed in
 * three ways: between plan and removal, from the check passed to the service's constructor, or
 * from its step hook. The order matters throughout, since a plan records the files as they were
 * when scanned and later edits count as changes. Further tests cover cancellation, shared hard
 * links and very deep trees.
 */
#include "CleanHomeFixture.h"
#include "clean/engine/CleanRemovalService.h"
#include "support/DeepTree.h"
#include "support/FileChecks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel {
namespace {

namespace fs = std::filesystem;
using Status = CleanRemovalStatus;
using Tree = std::map<std::string, std::string>;

// The expected text when a changed item is skipped before anything in it has been removed.
const std::string changedMessage = "Files changed since scan; scan again: com.example.app";

// Sets up two cache folders to remove and an outside folder that must survive, with helpers that
// turn an unexpected refusal into a test failure.
class CleanRemovalTest : public ::testing::Test, protected test::CleanHomeFixture {
protected:
    void SetUp() override
    {
        home.writeFile("Library/Caches/com.example.app/a/one", "1");
        home.writeFile("Library/Caches/com.example.app/a/two", "22");
        home.writeFile("Library/Caches/com.example.app/b", "333");
        home.writeFile("Library/Caches/com.example.other/data", "4444");
        home.writeFile("outside/keep/precious", "precious");
    }

    static std::string cache(const std::string &name) { return "Library/Caches/" + name; }
    std::string id(const std::string &relative) const { return "appCachesAndLogs:" + home / relative; }

    // Scans afresh on each call, so the plan matches the disk at that moment. The mode is stored
    // in the shared configuration, so services built afterwards use it too. On a refusal the
    // failure is recorded and an empty plan returned, as ASSERT macros cannot be used in a
    // function that returns a value.
    CleanRemovalPlan plan(const std::vector<std::string> &relatives, CacheRemovalMode mode)
    {
        configuration.cacheRemovalMode = mode;
        const CleanScanResult result = scan();
        std::set<std::string> selected;
        for (const std::string &relative : relatives)
            selected.insert(id(relative));
        auto made = CleanRemovalService(configuration).makePlan(result, selected);
        EXPECT_TRUE(made) << made.error().message();
        return made ? *made : CleanRemovalPlan {};
    }

    // For removals that are expected to start. A failed or skipped item is still a normal result
    // here; only an error for the whole plan fails the test. Tests that expect such an error call
    // the service directly.
    CleanRemovalResult remove(const CleanRemovalService &service, const CleanRemovalPlan &plan,
        const CleanRemovalService::Progress &progress = {}, std::stop_token stop = {})
    {
        auto result = service.remove(plan, progress, stop);
        EXPECT_TRUE(result) << result.error().message();
        return result ? *result : CleanRemovalResult {};
    }

    CleanRemovalResult remove(const CleanRemovalPlan &plan) { return remove(CleanRemovalService(configuration), plan); }

    std::string trashFiles() const { return home / ".local/share/Trash/files"; }
};

TEST_F(CleanRemovalTest, PermanentRemovalUnlinksEachReviewedTreeWithOneReceipt)
{
    const CleanRemovalPlan reviewed
        = plan({cache("com.example.app"), cache("com.example.other")}, CacheRemovalMode::permanent);
    std::vector<CleanRemovalItemResult> streamed;
    // The progress callback collects receipts as they arrive, to be compared with the final list
    // for content and order.
    const CleanRemovalResult result
        = remove(CleanRemovalService(configuration), reviewed, [&](const auto &r) { streamed.push_back(r); });
    ASSERT_EQ(result.items.size(), 2u);
    EXPECT_EQ(streamed, result.items);
    EXPECT_FALSE(result.cancelled);
    // Receipts stand in the same order as the plan's items, so one index serves for both.
    for (std::size_t i = 0; i < 2; ++i) {
        const CleanRemovalItemResult &receipt = result.items[i];
        EXPECT_EQ(receipt.id, reviewed.items[i].id);
        EXPECT_EQ(receipt.path, reviewed.items[i].url);
        EXPECT_EQ(receipt.status, Status::removed);
        EXPECT_EQ(receipt.message, "Removed permanently.");
        EXPECT_EQ(receipt.estimatedRemovedBytes, reviewed.items[i].allocatedBytes);
        EXPECT_FALSE(receipt.movedToTrash);
        EXPECT_FALSE(test::exists(reviewed.items[i].url));
    }
    // The parent folder has to outlive its removed entries.
    EXPECT_TRUE(test::exists(home / "Library/Caches"));
    EXPECT_EQ(tree("outside"), (Tree {{"keep", "dir"}, {"keep/precious", "file:precious"}}));

    auto empty = CleanRemovalService(configuration).remove(plan({}, CacheRemovalMode::permanent));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->items.empty());
    EXPECT_FALSE(empty->cancelled);
    CleanRemovalPlan elsewhere = reviewed;
    // Only the plan's home is changed. The reviewed folders are already gone by now, yet the error
    // names the home, so that mismatch is reported ahead of the missing items.
    elsewhere.home = home / "Library";
    auto refused = CleanRemovalService(configuration).remove(elsewhere);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), CleanEngineError::invalidPlan("Removal plan belongs to another home."));
    EXPECT_EQ(CleanRemovalService(configuration).preflight(elsewhere).error(), refused.error());
}

// Every way a reviewed object can change before the action, for both actions on trees.
TEST_F(CleanRemovalTest, ObjectChangedSinceReviewIsSkippedAndNothingIsTouched)
{
    // The item is made of a/one, a/two and b, and each case disturbs one part of it or swaps the
    // whole.
    const std::string item = cache("com.example.app");
    struct Case {
        const char *name;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"file replaced",
            [&] {
                // The new file has the same name, size and content as the old one, so a comparison
                // of those three alone would miss the change.
                fs::remove(home / (item + "/b"));
                home.writeFile(item + "/b", "333");
            }},
        {"file grown", [&] { std::ofstream(home / (item + "/b"), std::ios::app) << "more"; }},
        {"file renamed", [&] { fs::rename(home / (item + "/b"), home / (item + "/c")); }},
        {"file linked", [&] { fs::create_hard_link(home / (item + "/b"), home / "outside/b-link"); }},
        {"folder swapped for a symbolic link",
            [&] {
                // The real folder is moved aside, not deleted, and its name then leads to the
                // precious file; following the link would put that file at risk.
                fs::rename(home / (item + "/a"), home / "outside/a-aside");
                fs::create_directory_symlink(home / "outside/keep", home / (item + "/a"));
            }},
        {"entry added", [&] { home.writeFile(item + "/a/three", "3"); }},
        {"item replaced",
            [&] {
                // The new folder has the old name but holds only b, so the item's path still
                // exists while its contents differ.
                fs::rename(home / item, home / "outside/app-aside");
                home.writeFile(item + "/b", "333");
            }},
        {"item swapped for a symbolic link",
            [&] {
                fs::rename(home / item, home / "outside/app-aside");
                fs::create_directory_symlink(home / "outside/keep", home / item);
            }},
        {"mode changed", [&] { fs::permissions(home / (item + "/b"), fs::perms::owner_read); }},
    };
    for (const CacheRemovalMode mode : {CacheRemovalMode::permanent, CacheRemovalMode::trash}) {
        if (mode == CacheRemovalMode::trash && ::getuid() == 0)
            continue; // the Trash takes only an ordinary user's own data
        for (const Case &c : cases) {
            // Both trees are rebuilt for each case, because the previous one left altered or moved
            // files behind and its removal took the other cache folder.
            fs::remove_all(home / item);
            fs::remove_all(home / "outside");
            home.writeFile(item + "/a/one", "1");
            home.writeFile(item + "/a/two", "22");
            home.writeFile(item + "/b", "333");
            home.writeFile("outside/keep/precious", "precious");
            home.writeFile(cache("com.example.other/data"), "4444");
            const CleanRemovalPlan reviewed = plan({item, cache("com.example.other")}, mode);
            c.change();
            // The snapshots are taken after the change and before the removal, so they include the
            // change and any difference found later is the removal's doing.
            const Tree before = tree(item);
            const Tree outside = tree("outside");

            const CleanRemovalResult result = remove(reviewed);
            ASSERT_EQ(result.items.size(), 2u) << c.name;
            // The app comes first because plans are sorted and com.example.app precedes
            // com.example.other.
            EXPECT_EQ(result.items[0].status, Status::skipped) << c.name;
            EXPECT_EQ(result.items[0].message, changedMessage) << c.name;
            EXPECT_EQ(result.items[0].estimatedRemovedBytes, 0) << c.name;
            EXPECT_EQ(tree(item), before) << c.name;
            EXPECT_EQ(tree("outside"), outside) << c.name;
            EXPECT_EQ(result.items[1].status, Status::removed) << c.name << ": the removal goes on";
        }
    }
}

TEST_F(CleanRemovalTest, SecondCheckJustBeforeActingAndPartlyChangedItems)
{
    const std::string item = cache("com.example.app");
    struct Case {
        int changeAt; // the call of the caller's check at which the disk changes
        Status status;
        std::string message;
    };
    // Calls: 1 first pass; 2 second check; 3 the item; 4 a; 5 a/one; 6 a/one again before its unlink.
    const Case cases[] = {
        {2, Status::skipped, changedMessage},
        {5, Status::failed,
            "Entry changed during cleanup: b Some entries were already removed; no rollback is available."},
    };
    for (const Case &c : cases) {
        fs::remove_all(home / item);
        home.writeFile(item + "/a/one", "1");
        home.writeFile(item + "/a/two", "22");
        home.writeFile(item + "/b", "333");
        const CleanRemovalPlan fresh = plan({item}, CacheRemovalMode::permanent);
        int calls = 0;
        // The check reports success on every call, so the outcome depends on the changed file and
        // not on the check itself.
        const CleanRemovalService service(configuration, {}, [&]() -> CleanResult<void> {
            if (++calls == c.changeAt)
                std::ofstream(home / (item + "/b"), std::ios::app) << "grown";
            return {};
        });
        const CleanRemovalResult result = remove(service, fresh);
        ASSERT_EQ(result.items.size(), 1u);
        EXPECT_EQ(result.items[0].status, c.status) << c.changeAt;
        EXPECT_EQ(result.items[0].message, c.message) << c.changeAt;
        // In both cases b keeps its original 333 plus the appended text, which shows that it was
        // neither removed nor rewritten.
        EXPECT_EQ(home.readFile(item + "/b"), "333grown") << "the changed file is never removed";
        if (c.status == Status::failed) {
            EXPECT_GT(result.items[0].estimatedRemovedBytes, 0) << "bytes already given back";
        }
    }
}

// A folder of the reviewed tree becomes a link to a folder outside at every point where the
// removal can be interrupted: whatever happens to the item, nothing outside it is deleted.
TEST_F(CleanRemovalTest, FolderSwappedForALinkAtAnyStepNeverDeletesOutsideTheTree)
{
    const std::string item = cache("com.example.app");
    // The full expected state of the outside folder. It never varies between rounds, so the loss
    // of any entry shows up at once.
    const Tree outside {{"keep", "dir"}, {"keep/precious", "file:precious"}, {"keep/a", "dir"},
        {"keep/a/one", "file:1"}, {"keep/a/two", "file:22"}};
    bool reachedEnd = false;
    int swaps = 0;
    // Each round removes a new copy of the tree and swaps the folder one point later than the
    // last. The loop ends with the first round that has fewer points than swapAt: if a removal
    // passes 30 points, round 31 is the last. The cap of 200 stops the test if that never happens.
    for (int swapAt = 1; !reachedEnd; ++swapAt) {
        ASSERT_LT(swapAt, 200);
        fs::remove_all(home / item);
        fs::remove_all(home / "outside");
        fs::remove_all(home / "aside");
        home.writeFile(item + "/a/one", "1");
        home.writeFile(item + "/a/two", "22");
        home.writeFile(item + "/b", "333");
        home.writeFile("outside/keep/precious", "precious");
        home.writeFile("outside/keep/a/one", "1"); // same names as the reviewed folder
        home.writeFile("outside/keep/a/two", "22");
        // Made in advance because the rename during the swap needs an existing parent folder.
        home.makeFolder("aside");
        const CleanRemovalPlan reviewed = plan({item}, CacheRemovalMode::permanent);

        int point = 0;
        bool swapped = false;
        const auto maybeSwap = [&] {
            std::error_code missing;
            // The counter goes up on each call, even when no swap follows, because it is tested
            // first. The status call does not follow links, and its error argument keeps it from
            // throwing once the folder has been removed.
            if (++point != swapAt || !fs::is_directory(fs::symlink_status(home / (item + "/a"), missing)))
                return;
            fs::rename(home / (item + "/a"), home / "aside/a");
            // The link leads to a folder with the same entry names, so a removal that went through
            // it would find one and two there and delete them.
            fs::create_directory_symlink(home / "outside/keep/a", home / (item + "/a"));
            swapped = true;
        };
        CleanRemovalService service(configuration, {}, [&]() -> CleanResult<void> {
            maybeSwap();
            return {};
        });
        // The hook and the constructor's check share one counter, so swaps fall both at checks and
        // at steps.
        service.setStepHook([&](CleanRemovalStep, const std::string &) { maybeSwap(); });
        const CleanRemovalResult result = remove(service, reviewed);
        // Must be worked out after the removal, when the counter holds the total for this round.
        reachedEnd = point < swapAt;
        EXPECT_EQ(tree("outside"), outside) << "swap at " << swapAt;
        ASSERT_EQ(result.items.size(), 1u);
        if (swapped) {
            ++swaps;
            // Once the folder has been swapped, the reviewed tree is no longer whole at its place,
            // so the item may be skipped or failed but not reported as removed.
            EXPECT_NE(result.items[0].status, Status::removed) << "swap at " << swapAt;
        }
        if (fs::is_symlink(home / (item + "/a"))) {
            EXPECT_EQ(fs::read_symlink(home / (item + "/a")), home / "outside/keep/a") << "the link itself is kept";
        }
    }
    // Guards against a loop that passes without testing anything, for instance if the hooks
    // stopped firing while the folder still exists.
    EXPECT_GE(swaps, 10) << "every step that touches the folder or its entries";
}

TEST_F(CleanRemovalTest, CancellationBetweenItemsAndInsideAnItem)
{
    const std::vector<std::string> items {cache("com.example.app"), cache("com.example.other")};
    {
        const CleanRemovalPlan reviewed = plan(items, CacheRemovalMode::permanent);
        std::stop_source stop;
        // The stop is requested from the first receipt, so the first item is complete and the
        // second is never started.
        const CleanRemovalResult result = remove(
            CleanRemovalService(configuration), reviewed, [&](const auto &) { stop.request_stop(); }, stop.get_token());
        EXPECT_TRUE(result.cancelled);
        ASSERT_EQ(result.items.size(), 1u) << "receipts only for the items reached";
        EXPECT_EQ(result.items[0].status, Status::removed);
        EXPECT_EQ(tree(items[1]), (Tree {{"data", "file:4444"}}));
    }
    {
        // The first block removed this item, so it is written again, this time without a/two.
        home.writeFile(items[0] + "/a/one", "1");
        home.writeFile(items[0] + "/b", "333");
        const CleanRemovalPlan reviewed = plan(items, CacheRemovalMode::permanent);
        std::stop_source stop;
        int calls = 0;
        const CleanRemovalService service(configuration, {}, [&]() -> CleanResult<void> {
            if (++calls == 2)
                stop.request_stop(); // during the check of the whole plan
            return {};
        });
        // A stop during the check of the whole plan comes back as an error, not as a result with
        // receipts, so the helper that expects success cannot be used.
        auto refused = service.remove(reviewed, {}, stop.get_token());
        ASSERT_FALSE(refused);
        EXPECT_TRUE(refused.error().isCancellation());
        // Three entries are a, a/one and b: nothing was removed. The next block relies on this, as
        // it plans the same files without writing them again.
        EXPECT_EQ(tree(items[0]).size(), 3u);
        EXPECT_EQ(tree(items[1]).size(), 1u);
    }
    {
        const CleanRemovalPlan reviewed = plan(items, CacheRemovalMode::permanent);
        std::stop_source stop;
        CleanRemovalService service(configuration);
        int changes = 0;
        service.setStepHook([&](CleanRemovalStep, const std::string &) {
            // The stop arrives at the second step inside the first item. That item is reported as
            // failed because part of it is already gone, and the second item gets no receipt.
            if (++changes == 2)
                stop.request_stop();
        });
        const CleanRemovalResult result = remove(service, reviewed, {}, stop.get_token());
        EXPECT_TRUE(result.cancelled);
        ASSERT_EQ(result.items.size(), 1u);
        EXPECT_EQ(result.items[0].status, Status::failed);
        EXPECT_EQ(
            result.items[0].message, "Cleanup cancelled. Some entries were already removed; no rollback is available.");
        EXPECT_EQ(changes, 2) << "nothing changed after the cancellation";
        EXPECT_EQ(tree(items[1]).size(), 1u);
    }
}

TEST_F(CleanRemovalTest, HardLinksSharedByTwoLinkedItemsAreExpectedWithOneLinkFewer)
{
    home.writeFile("Library/Caches/GeoServices/tile", std::string(5000, 't'));
    home.writeFile("Library/Caches/GeoServices/own", "x");
    home.writeFile(".cache/pnpm/own", "x");
    // The two folders now share one file with two links. Removing the first name leaves one link,
    // so the second item meets a count lower than the one in its manifest and must accept it.
    fs::create_hard_link(home / "Library/Caches/GeoServices/tile", home / ".cache/pnpm/tile");
    enableSupplementalCatalog();
    // Set by hand because this test bypasses the fixture's plan helper, whose identifiers carry
    // only the appCachesAndLogs prefix.
    configuration.cacheRemovalMode = CacheRemovalMode::permanent;
    const CleanScanResult result = scan();
    const std::string geo = id("Library/Caches/GeoServices");
    const std::string pnpm = "developerTools:" + home / ".cache/pnpm";
    auto reviewed = CleanRemovalService(configuration).makePlan(result, {geo, pnpm});
    ASSERT_TRUE(reviewed) << reviewed.error().message();

    const CleanRemovalResult removed = remove(*reviewed);
    ASSERT_EQ(removed.items.size(), 2u);
    for (const CleanRemovalItemResult &receipt : removed.items)
        EXPECT_EQ(receipt.status, Status::removed) << receipt.message;
    const auto &geoItem = reviewed->items[0];
    const auto tile = std::ranges::find(geoItem.fingerprint, "tile", &FileRecord::relativePath);
    // Unlinking the first name does not free the shared file, so its size is left out of the first
    // receipt and counted in the second.
    EXPECT_EQ(removed.items[0].estimatedRemovedBytes, geoItem.allocatedBytes - tile->allocatedBytes)
        << "the first unlink frees nothing";
    EXPECT_GE(removed.items[1].estimatedRemovedBytes, tile->allocatedBytes) << "the last one frees the file";
    EXPECT_FALSE(test::exists(home / ".cache/pnpm"));

    // A link count changed by someone else is not this removal's own unlink.
    home.writeFile("Library/Caches/GeoServices/tile", "t");
    home.writeFile("Library/Caches/GeoServices/own", "x");
    fs::create_hard_link(home / "Library/Caches/GeoServices/tile", home / "outside/tile");
    auto again = CleanRemovalService(configuration).makePlan(scan(), {geo});
    ASSERT_TRUE(again);
    CleanRemovalService racing(configuration);
    // The count at review is two. The hook adds a third name, so one link is still too many after
    // the unlink: two remain where one is expected.
    racing.setStepHook([&](CleanRemovalStep, const std::string &relative) {
        if (relative == "tile")
            fs::create_hard_link(home / "outside/tile", home / "outside/tile-2");
    });
    const CleanRemovalResult raced = remove(racing, *again);
    ASSERT_EQ(raced.items.size(), 1u);
    EXPECT_EQ(raced.items[0].status, Status::failed);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test
    // that leaves the rest of the message open.
    EXPECT_EQ(raced.items[0].message.rfind("Unexpected inode change after unlink; cleanup stopped: tile", 0), 0u)
        << raced.items[0].message;
    EXPECT_EQ(home.readFile("outside/tile-2"), "t");
}

// A reviewed tree deeper than the descriptors the process may hold at once still goes whole.
TEST_F(CleanRemovalTest, ADeepReviewedTreeIsRemovedWithinFewDescriptors)
{
    const std::string item = cache("com.example.app");
    // The tree has more levels than the limit of 160 open files set below, so a removal that kept
    // one descriptor open for each level would run out.
    constexpr std::size_t levels = 300;
    const test::DeepTree deep(home / item, levels);
    const CleanRemovalPlan reviewed = plan({item}, CacheRemovalMode::permanent);
    ASSERT_EQ(reviewed.items.size(), 1u);
    CleanRemovalResult result;
    {
        // The limit object lives only in this block, so the scan and plan before it and the checks
        // after it run outside its scope.
        const test::LoweredOpenFileLimit limit(160);
        result = remove(reviewed);
    }
    ASSERT_EQ(result.items.size(), 1u);
    EXPECT_EQ(result.items[0].status, Status::removed) << result.items[0].message;
    EXPECT_FALSE(test::exists(home / item));
}

} // namespace
} // namespace quarnvel
