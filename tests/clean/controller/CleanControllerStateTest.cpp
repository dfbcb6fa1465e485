/*
 * Checks the state a CleanController derives for display: lists, selection, byte totals and the
 * action title. A test usually puts preferences and running applications into the fixture, makes
 * the controller, feeds it one result with scanTo, then reads the derived values. Stored lists are
 * set before the controller is made, since it starts from them. Later changes to the running
 * applications are announced with applicationsChanged, while the clean mode is simply stored
 * again. The selection is kept as IDs, apart from the question of which items may be selected now,
 * and several cases depend on that difference.
 */
#include "CleanControllerFixture.h"
#include "foundation/PreferenceKeys.h"

#include <gtest/gtest.h>

namespace quarnvel {
namespace {

using test::CleanControllerFixture;
using test::cleanItem;

// Reduces items to a set of IDs, so comparisons ignore their order.
std::set<std::string> ids(const std::vector<CleanItem> &items)
{
    std::set<std::string> result;
    for (const CleanItem &item : items)
        result.insert(item.id);
    return result;
}

TEST(CleanControllerState, WithoutAResultEverythingIsEmpty)
{
    CleanControllerFixture fixture;
    CleanController &controller = fixture.make();
    EXPECT_EQ(controller.phase(), CleanPhase::idle);
    EXPECT_TRUE(controller.items().empty());
    EXPECT_TRUE(controller.categories().empty());
    EXPECT_TRUE(controller.recommendedIDs().empty());
    EXPECT_TRUE(controller.busyOwnerNames().empty());
    EXPECT_EQ(controller.selectableDisplayBytes(), 0);
    EXPECT_EQ(controller.selectedBytes(), 0);
    // No mode has been stored, so this is also the default title.
    EXPECT_EQ(controller.actionTitle(), "Move to Trash");
    EXPECT_FALSE(controller.isBusy());
    EXPECT_FALSE(controller.wantsFullDiskAccess());
}

TEST(CleanControllerState, StartsFromTheStoredListsAndTheRunningApplications)
{
    CleanControllerFixture fixture;
    fixture.root.makeFolder("home/Projects/app");
    fixture.root.makeFolder("home/Projects/tool");
    fixture.root.makeFolder("elsewhere");
    fixture.root.writeFile("home/notes.txt", "");
    const std::string home = fixture.layout.home;
    // Of these seven entries only two survive. The first loses its trailing slash; the others fall
    // out because they are missing, outside the home, a plain file, the home itself, or not a
    // string. The survivors keep their stored order.
    const PlistValue::Array folders {home + "/Projects/app/", home + "/missing", fixture.root / "elsewhere",
        home + "/notes.txt", home, PlistValue(std::int64_t {3}), home + "/Projects/tool"};
    ASSERT_TRUE(fixture.store->setValue(preferenceKeys::cleanProjectFolders, folders));
    // The number is skipped without spoiling the rest of the list.
    ASSERT_TRUE(fixture.store->setValue(preferenceKeys::cleanExcludedPaths, PlistValue::Array {"/b", "/a", 7}));
    fixture.running = {{"com.example.app", "Example"}};

    CleanController &controller = fixture.make();
    EXPECT_EQ(
        controller.projectSearchRoots(), (std::vector<std::string> {home + "/Projects/app", home + "/Projects/tool"}));
    EXPECT_EQ(controller.excludedPaths(), (std::set<std::string> {"/a", "/b"}));
    EXPECT_EQ(controller.runningNames(), fixture.running);
    EXPECT_EQ(controller.runningOwnerIDs(), std::set<std::string> {"com.example.app"});
    // Dropped entries stay stored.
    EXPECT_EQ(fixture.store->value(preferenceKeys::cleanProjectFolders), PlistValue(folders));
}

// Which items may be selected, and which the never-clean list locks.
TEST(CleanControllerState, SelectabilityFollowsTheNeverCleanListOwnersAndSafety)
{
    CleanControllerFixture fixture;
    const std::string caches = fixture.layout.home + "/Library/Caches";
    // The second entry is a mere string prefix of the cache folder, no parent of anything.
    ASSERT_TRUE(fixture.store->setValue(preferenceKeys::cleanExcludedPaths,
        PlistValue::Array {caches + "/com.example.locked", caches.substr(0, caches.size() - 1)}));
    CleanController &controller = fixture.make();

    const CleanItem plain = cleanItem(caches + "/com.example.plain", 10);
    const CleanItem locked = cleanItem(caches + "/com.example.locked/data", 20);
    CleanItem owned = cleanItem(caches + "/com.example.owned", 30);
    owned.ownerBundleIDs = {"com.example.owned"};
    CleanItem blocked = cleanItem(caches + "/blocked", 40, CleanCategory::appCachesAndLogs, CleanSafety::blocked);
    CleanItem fixed = cleanItem(caches + "/fixed", 50);
    fixed.allowsRemoval = false;
    const CleanItem review = cleanItem(caches + "/review", 60, CleanCategory::developerTools, CleanSafety::review);
    fixture.running = {{"com.example.owned", "Owned"}};
    ASSERT_TRUE(fixture.scanTo(fixture.result({plain, locked, owned, blocked, fixed, review})));

    // Four items fall out, each for its own reason: locked is under a never-clean path, owned has
    // a running owner, blocked has that safety level, and fixed doesn't allow removal. Needing
    // review doesn't prevent selection, only recommendation.
    EXPECT_EQ(controller.selectableIDs(), (std::set<std::string> {plain.id, review.id}));
    // The locked item matches through its parent folder. Matching by bare text would let the
    // shortened cache path lock all six items, as each of their paths begins with it.
    EXPECT_EQ(controller.excludedItemIDs(), std::set<std::string> {locked.id});
    EXPECT_EQ(controller.recommendedIDs(), std::set<std::string> {plain.id});
    EXPECT_EQ(controller.selectedIDs(), std::set<std::string> {plain.id});
    // 10 for plain and 60 for review; the four unselectable items add nothing.
    EXPECT_EQ(controller.selectableDisplayBytes(), 70);
    EXPECT_EQ(controller.busyOwnerNames(), std::vector<std::string> {"Owned"});

    // Quitting makes the item selectable without selecting it; starting again deselects it.
    fixture.running.clear();
    // The fixture's list is only the source; this call makes the controller take up the change.
    controller.applicationsChanged();
    EXPECT_TRUE(controller.selectableIDs().contains(owned.id));
    EXPECT_FALSE(controller.selectedIDs().contains(owned.id));
    controller.toggleItems({owned});
    EXPECT_TRUE(controller.selectedIDs().contains(owned.id));
    // 10 for plain plus 30 for the owned item that was just toggled on.
    EXPECT_EQ(controller.selectedBytes(), 40);
    fixture.running = {{"com.example.owned", "Owned"}};
    controller.applicationsChanged();
    EXPECT_FALSE(controller.selectedIDs().contains(owned.id));
    EXPECT_EQ(controller.selectedBytes(), 10);

    // A selection that stops being selectable stays chosen but counts for nothing.
    controller.setSelectedIDs({plain.id, blocked.id, "gone"});
    EXPECT_EQ(ids(controller.selectedItems()), std::set<std::string> {plain.id});
    EXPECT_EQ(controller.selectedBytes(), 10);
    // setSelectedIDs stores what it is given, even an ID that no item has. Filtering happens when
    // the items and bytes are read, so code that needs removable items must use selectedItems, not
    // the raw IDs.
    EXPECT_EQ(controller.selectedIDs().size(), 3u);
}

TEST(CleanControllerState, CategoriesAndTheirItemsInDisplayOrder)
{
    CleanControllerFixture fixture;
    CleanController &controller = fixture.make();
    const std::string home = fixture.layout.home;
    const CleanItem ai = cleanItem(home + "/ai", 1, CleanCategory::aiTools);
    const CleanItem b = cleanItem(home + "/b", 5'000'000);
    const CleanItem a = cleanItem(home + "/a", 5'000'000);
    CleanItem big = cleanItem(home + "/z", 1);
    // Gives the item the largest size for sorting although its other size is 1, so the order must
    // come from the reported bytes where they are set.
    big.reportedBytes = 7'000'000;
    const CleanItem developer = cleanItem(home + "/dev", 1, CleanCategory::developerTools);
    ASSERT_TRUE(fixture.scanTo(fixture.result({ai, b, a, big, developer})));

    // The result lists the AI item first, but the categories follow their own fixed order, and
    // those without items are left out.
    EXPECT_EQ(controller.categories(),
        (std::vector<CleanCategory> {
            CleanCategory::appCachesAndLogs, CleanCategory::developerTools, CleanCategory::aiTools}));
    // 7,000,000 comes before the two items of 5,000,000. That tie puts a before b although the
    // scan delivered b first, so equal sizes aren't left in scan order.
    EXPECT_EQ(controller.categoryItems(CleanCategory::appCachesAndLogs), (std::vector<CleanItem> {big, a, b}));
    EXPECT_TRUE(controller.categoryItems(CleanCategory::systemData).empty());
}

TEST(CleanControllerState, TogglesSelectOrClearTheSelectableItems)
{
    CleanControllerFixture fixture;
    CleanController &controller = fixture.make();
    const std::string home = fixture.layout.home;
    const CleanItem a = cleanItem(home + "/a", 1);
    const CleanItem b = cleanItem(home + "/b", 2, CleanCategory::appCachesAndLogs, CleanSafety::review);
    const CleanItem blocked = cleanItem(home + "/c", 3, CleanCategory::appCachesAndLogs, CleanSafety::blocked);
    const CleanItem lone = cleanItem(home + "/d", 4, CleanCategory::aiTools, CleanSafety::blocked);
    ASSERT_TRUE(fixture.scanTo(fixture.result({a, b, blocked, lone})));
    // Only a starts selected: b needs review and the other two are blocked.
    ASSERT_EQ(controller.selectedIDs(), std::set<std::string> {a.id});

    // Partly selected becomes fully selected, then cleared; the blocked item never joins.
    controller.toggleCategory(CleanCategory::appCachesAndLogs);
    EXPECT_EQ(controller.selectedIDs(), (std::set<std::string> {a.id, b.id}));
    controller.toggleCategory(CleanCategory::appCachesAndLogs);
    EXPECT_TRUE(controller.selectedIDs().empty());
    // The category holds nothing selectable, so toggling it leaves the selection empty.
    controller.toggleCategory(CleanCategory::aiTools);
    EXPECT_TRUE(controller.selectedIDs().empty());

    controller.toggleItems({b});
    EXPECT_EQ(controller.selectedIDs(), std::set<std::string> {b.id});
    controller.showSummary();
    // On the summary page toggling single items does nothing, while toggling a whole category
    // still works. Here b stays selected alone until the category toggle adds a.
    controller.toggleItems({a});
    EXPECT_EQ(controller.selectedIDs(), std::set<std::string> {b.id});
    controller.toggleCategory(CleanCategory::appCachesAndLogs);
    EXPECT_EQ(controller.selectedIDs(), (std::set<std::string> {a.id, b.id}));
}

TEST(CleanControllerState, TheActionTitleFollowsTheSettingAndTheSystemDataShare)
{
    CleanControllerFixture fixture;
    CleanController &controller = fixture.make();
    const CleanItem cache = cleanItem(fixture.layout.home + "/cache", 1);
    // The system item is what changes the title in trash mode: alone it is deleted permanently,
    // and mixed with the cache item it needs a wording that covers both outcomes.
    const CleanItem system = cleanItem("/Library/Caches/x", 2, CleanCategory::systemData);
    ASSERT_TRUE(fixture.scanTo(fixture.result({cache, system})));
    struct Case {
        const char *mode;
        std::set<std::string> selected;
        const char *title;
    };
    // In permanent mode the selection doesn't matter. The last row shows that the stored mode is
    // compared exactly: a capital P isn't recognised and falls back to the trash title.
    const Case cases[] = {
        {"trash", {}, "Move to Trash"},
        {"trash", {cache.id}, "Move to Trash"},
        {"trash", {cache.id, system.id}, "Clean selected"},
        {"trash", {system.id}, "Delete permanently"},
        {"permanent", {}, "Delete permanently"},
        {"permanent", {cache.id}, "Delete permanently"},
        {"Permanent", {cache.id}, "Move to Trash"},
    };
    for (const Case &c : cases) {
        // One controller and one scan serve all rows, so the title has to follow the stored mode
        // without a new scan.
        ASSERT_TRUE(fixture.store->setValue(preferenceKeys::cleanMode, c.mode));
        controller.setSelectedIDs(c.selected);
        // The mode and the number of selected items tell which row failed.
        EXPECT_EQ(controller.actionTitle(), c.title) << c.mode << " " << c.selected.size();
    }
}

} // namespace
} // namespace quarnvel
