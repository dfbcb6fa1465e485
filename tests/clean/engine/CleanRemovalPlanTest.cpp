/*
 * Exercises CleanRemovalService::makePlan, which turns a scan result and a set of chosen
 * identifiers into a removal plan or an error. The fixture builds a small home folder and scans it
 * before each test; tests that need other files write them and scan again. The case tables alter
 * in-memory copies of the scan, the selection or the configuration and leave the disk alone, so a
 * refusal can be tied to the rule that the case breaks. Two tests instead change the answer to
 * whether an application is installed between the scan and the plan. Nothing is removed here.
 */
#include "CleanHomeFixture.h"
#include "CleanManifestEdit.h"
#include "CleanTestClock.h"
#include "clean/engine/CleanRemovalService.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel {
namespace {

using Paths = std::vector<std::string>;
using test::day;

// Holds one scan of a known home folder. Tests that alter the scan work on copies, so the stored
// result stays as SetUp left it.
class CleanRemovalPlanTest : public ::testing::Test, protected test::CleanHomeFixture {
protected:
    void SetUp() override
    {
        home.writeFile("Library/Caches/com.example.ab/data", "x");
        home.writeFile("Library/Caches/com.example.abc/data", "x");
        home.writeFile("Library/Caches/com.example.app/data", "x");
        home.writeFile("Library/Caches/GeoServices/tile", "x");
        home.writeFile("Library/Logs/old.log", std::string(10, 'l'));
        // The log must be aged before the scan, because the scan's record of its modification time
        // is what the age rule is later tested on.
        age("Library/Logs/old.log", 30 * day);
        result = scan();
    }

    // An identifier is the category, a colon and the absolute path. The slash operator binds
    // tighter than the plus, so the path is joined to the home folder before the prefix is added.
    std::string id(const std::string &relative) const { return "appCachesAndLogs:" + home / relative; }

    // Builds a new service for each call from the stored scan and the current configuration, and
    // returns the error unopened so that callers can test refusals as well.
    CleanResult<CleanRemovalPlan> plan(const std::set<std::string> &selected) const
    {
        return CleanRemovalService(configuration).makePlan(result, selected);
    }

    CleanScanResult result;
};

TEST_F(CleanRemovalPlanTest, SelectionBecomesASortedPlan)
{
    // An empty selection is a valid request: it gives a plan with no items, not an error.
    auto empty = plan({});
    ASSERT_TRUE(empty) << empty.error().message();
    EXPECT_TRUE(empty->items.empty());
    EXPECT_FALSE(empty->systemPlan);

    // The selection includes com.example.ab and com.example.abc on purpose. One path is a text
    // prefix of the other, but neither folder contains the other, so an overlap check on bare
    // prefixes would wrongly refuse this plan.
    auto made = plan({id("Library/Logs/old.log"), id("Library/Caches/com.example.abc"),
        id("Library/Caches/com.example.ab"), id("Library/Caches/GeoServices")});
    ASSERT_TRUE(made) << made.error().message();
    Paths paths;
    // Cuts off the home path and the slash after it, so the expected paths do not depend on where
    // the test's home folder lies.
    for (const CleanItem &item : made->items)
        paths.push_back(item.url.substr(home.path().size() + 1));
    // The order is by character value: the capital G of GeoServices sorts before the small c of
    // com, ab before abc, and Caches before Logs.
    EXPECT_EQ(paths,
        (Paths {"Library/Caches/GeoServices", "Library/Caches/com.example.ab", "Library/Caches/com.example.abc",
            "Library/Logs/old.log"}))
        << "ab and abc do not overlap";
    EXPECT_EQ(made->scanID, result.id);
    EXPECT_EQ(made->home, home.path());
    EXPECT_EQ(made->cacheRemovalMode, CacheRemovalMode::trash);
}

TEST_F(CleanRemovalPlanTest, SelectionRefusals)
{
    // One way to spoil a good request. The change may edit the scan, the selection or the
    // configuration, and the whole error is compared, not just the fact of a refusal.
    struct Case {
        const char *name;
        std::function<void(CleanScanResult &, std::set<std::string> &, CleanScanConfiguration &)> change;
        CleanEngineError error;
    };
    const std::string app = id("Library/Caches/com.example.app");
    // Returns a reference into the scan so that edits reach it. The search result is not checked,
    // so the identifier must be present in the scan.
    auto itemOf = [&](CleanScanResult &r, const std::string &identifier) -> CleanItem & {
        return *std::ranges::find(r.items, identifier, &CleanItem::id);
    };
    const Case cases[] = {
        {"another home", [&](CleanScanResult &r, auto &, auto &) { r.home = home / "other"; },
            CleanEngineError::invalidPlan("Scan belongs to another home.")},
        {"unknown identifier", [&](auto &, std::set<std::string> &s, auto &) { s.insert("appCachesAndLogs:/x"); },
            CleanEngineError::invalidPlan("Selection contains an item not present in this scan.")},
        {"folder and its entry",
            [&](CleanScanResult &r, std::set<std::string> &s, auto &) {
                // Taken as a copy because push_back may move the vector's storage, which would
                // leave a reference to the old element dangling.
                CleanItem inner = itemOf(r, app);
                inner.url += "/data";
                // The identifier grows by the same suffix as the path, so the two still match and
                // the overlap is what gets refused.
                inner.id += "/data";
                r.items.push_back(inner);
                s.insert(inner.id);
            },
            CleanEngineError::invalidPlan("Overlapping selections are not allowed.")},
        {"repeated identity", [&](CleanScanResult &r, auto &, auto &) { r.items.push_back(itemOf(r, app)); },
            CleanEngineError::invalidPlan("Duplicate Clean item identity.")},
        {"identity of another category",
            [&](CleanScanResult &r, std::set<std::string> &s, auto &) {
                CleanItem &item = itemOf(r, app);
                item.id = "developerTools:" + item.url;
                // The selection has to follow the new identifier. The old one is no longer in the
                // scan, and keeping it would give the error for an unknown selection instead.
                s = {item.id};
            },
            CleanEngineError::invalidPlan("Item identity does not match its source path.")},
        {"blocked", [&](CleanScanResult &r, auto &, auto &) { itemOf(r, app).safety = CleanSafety::blocked; },
            CleanEngineError::invalidPlan("Item is not eligible for removal: com.example.app")},
        {"empty manifest", [&](CleanScanResult &r, auto &, auto &) { itemOf(r, app).fingerprint = {}; },
            CleanEngineError::invalidPlan("Item is not eligible for removal: com.example.app")},
        {"emptied in place outside a log location",
            [&](CleanScanResult &r, auto &, auto &) {
                CleanItem &item = itemOf(r, app);
                // Reduces the manifest to a single record that looks like an ordinary file with
                // one link, so the item's shape fits emptying in place and its location is left as
                // the reason for refusal.
                test::editRecords(item.fingerprint, [](std::vector<FileRecord> &records) {
                    records.resize(1);
                    records[0].mode = S_IFREG | 0644;
                    records[0].linkCount = 1;
                });
                item.emptyInPlace = true;
            },
            CleanEngineError::unsafePath("Path is not an eligible source-owned catalog item.")},
        {"root owners missing from the item",
            [&](auto &, auto &, CleanScanConfiguration &c) {
                // The owner is added to the roots after the scan, so the item lacks an owner that
                // its root now names.
                for (CleanScanRoot &root : c.roots)
                    root.ownerBundleIDs.insert("com.example.owner");
            },
            CleanEngineError::unsafePath("Path is not an eligible source-owned catalog item.")},
        {"hard link without linked entries",
            [&](CleanScanResult &r, auto &, auto &) {
                // The same link count is accepted for GeoServices in
                // ManifestRulesForLinksAndPackageSources, where the item's link policy is
                // unlinkEntries.
                test::editRecords(itemOf(r, app).fingerprint, [](auto &records) { records.back().linkCount = 2; });
            },
            CleanEngineError::invalidPlan("Unsupported links or file types in removal manifest.")},
        {"links outside the exact cache source",
            [&](CleanScanResult &r, auto &, auto &) { itemOf(r, app).linkPolicy = CleanLinkPolicy::unlinkEntries; },
            CleanEngineError::invalidPlan("Linked entries are unsupported outside exact reviewed cache sources.")},
        {"running owner", [&](auto &, auto &, CleanScanConfiguration &c) { c.activeBundleIDs = {"com.example.app"}; },
            CleanEngineError::invalidPlan("Owning application is running: com.example.app")},
    };
    // Each case starts from new copies of the scan and configuration with only the app selected,
    // so no case sees the edits of an earlier one.
    for (const Case &c : cases) {
        CleanScanResult changed = result;
        std::set<std::string> selected {app};
        CleanScanConfiguration changedConfiguration = configuration;
        c.change(changed, selected, changedConfiguration);
        auto made = CleanRemovalService(changedConfiguration).makePlan(changed, selected);
        ASSERT_FALSE(made) << c.name;
        EXPECT_EQ(made.error(), c.error) << c.name << ": " << made.error().message();
    }
}

TEST_F(CleanRemovalPlanTest, AnOwnerInstalledSinceTheScanRefusesWithASentence)
{
    enableSupplementalCatalog();
    // The flag is shared through a pointer, so each copy of the callback reads the same value and
    // the test can change the answer after the scan.
    auto installed = std::make_shared<bool>(false);
    configuration.supplementalEnvironment->applicationIsInstalled
        = [installed](const std::string &) -> std::optional<bool> { return *installed; };
    home.writeFile("Library/Containers/com.example.Gone/.com.apple.containermanagerd.metadata.plist",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict><key>MCMMetadataIdentifier</key>"
        "<string>com.example.Gone</string></dict></plist>\n");
    // The scan runs while the callback still answers false, which is what lets the container show
    // up as an item.
    const CleanScanResult scanned = scan();
    const CleanItem *container = item(scanned, home / "Library/Containers/com.example.Gone");
    ASSERT_TRUE(container);

    *installed = true;
    // Neither the scan nor the disk has changed since; only the callback's answer differs, so the
    // plan must ask again and not rely on the scan.
    auto made = CleanRemovalService(configuration).makePlan(scanned, {container->id});
    ASSERT_FALSE(made);
    EXPECT_FALSE(made.error().message().empty());
    EXPECT_FALSE(made.error().isIneligible());
}

// A Flatpak's leftover folder is one item, its settings and data inside it included.
TEST_F(CleanRemovalPlanTest, FlatpakLeftoverIsPlannedWholeUntilItsAppIsInstalled)
{
    enableSupplementalCatalog();
    auto installed = std::make_shared<bool>(false);
    configuration.supplementalEnvironment->applicationIsInstalled
        = [installed](const std::string &) -> std::optional<bool> { return *installed; };
    // Settings, data and cache are written as separate folders to show that the scan reports their
    // common parent as an item.
    home.writeFile(".var/app/org.example.Gone/config/settings.ini", "a=1\n");
    home.writeFile(".var/app/org.example.Gone/data/notes.db", "notes");
    home.writeFile(".var/app/org.example.Gone/cache/thumb.png", "png");
    const CleanScanResult scanned = scan();
    const CleanItem *leftover = item(scanned, home / ".var/app/org.example.Gone");
    ASSERT_TRUE(leftover);
    EXPECT_EQ(leftover->category, CleanCategory::uninstalledAppLeftovers);
    EXPECT_EQ(leftover->safety, CleanSafety::review);
    // This accepted plan is the control for the refusal below, which uses the same scan and
    // selection with only the flag changed.
    EXPECT_TRUE(CleanRemovalService(configuration).makePlan(scanned, {leftover->id}));

    *installed = true;
    auto made = CleanRemovalService(configuration).makePlan(scanned, {leftover->id});
    ASSERT_FALSE(made);
    EXPECT_FALSE(made.error().isIneligible());
}

TEST_F(CleanRemovalPlanTest, ManifestRulesForLinksAndPackageSources)
{
    const std::string geo = id("Library/Caches/GeoServices");
    // A copy of the untouched item, kept so that the link policy can be checked at the end, apart
    // from the edits in the cases.
    const auto geoItem = *std::ranges::find(result.items, geo, &CleanItem::id);
    // Each change edits only the item's manifest; the flag says whether a plan is still expected.
    struct Case {
        const char *name;
        std::function<void(CleanItem &)> change;
        bool accepted;
    };
    const Case cases[] = {
        {"linked directory with a hard-linked file",
            [](CleanItem &i) { test::editRecords(i.fingerprint, [](auto &r) { r.back().linkCount = 2; }); }, true},
        {"linked directory with a link entry",
            [](CleanItem &i) { test::editRecords(i.fingerprint, [](auto &r) { r.back().mode = S_IFLNK | 0777; }); },
            true},
        {"link as the item's own root",
            [](CleanItem &i) { test::editRecords(i.fingerprint, [](auto &r) { r.front().mode = S_IFLNK | 0777; }); },
            false},
        {"hard-linked symbolic link",
            [](CleanItem &i) {
                // Either change alone is accepted in the cases above; a symbolic link that also
                // has two links is not.
                test::editRecords(i.fingerprint, [](auto &r) {
                    r.back().mode = S_IFLNK | 0777;
                    r.back().linkCount = 2;
                });
            },
            false},
        {"socket",
            [](CleanItem &i) { test::editRecords(i.fingerprint, [](auto &r) { r.back().mode = S_IFSOCK | 0600; }); },
            false},
        {"dot-dot in a path",
            [](CleanItem &i) { test::editRecords(i.fingerprint, [](auto &r) { r.back().path = "../tile"; }); }, false},
    };
    for (const Case &c : cases) {
        CleanScanResult changed = result;
        CleanItem &item = *std::ranges::find(changed.items, geo, &CleanItem::id);
        c.change(item);
        auto made = CleanRemovalService(configuration).makePlan(changed, {geo});
        EXPECT_EQ(made.has_value(), c.accepted) << c.name;
        // The message is read only when a refusal was both expected and received. An unexpected
        // result has already been reported above, and an accepted plan holds no error to read.
        if (!made && !c.accepted) {
            // Only the case that turns the first record into a link expects the message about a
            // directory source; the other refusals share the manifest message.
            const bool rootLink = item.fingerprint.front().mode == (S_IFLNK | 0777);
            EXPECT_EQ(made.error().message(),
                rootLink ? "Linked-entry support requires a directory source."
                         : "Unsupported links or file types in removal manifest.")
                << c.name;
        }
    }
    EXPECT_EQ(geoItem.linkPolicy, CleanLinkPolicy::unlinkEntries);
}

TEST_F(CleanRemovalPlanTest, BuildDataKeepsItsPackageSources)
{
    home.writeFile("Library/Developer/Xcode/DerivedData/App-abc/Build/Products/app", "x");
    // SourcePackages lies beside Build, so selecting App-abc/Build leaves it out, whereas
    // selecting App-abc would take it in.
    home.writeFile("Library/Developer/Xcode/DerivedData/App-abc/SourcePackages/checkouts/x", "x");
    home.writeFile("Library/Developer/Xcode/DerivedData/ModuleCache.noindex/m", "x");
    const CleanScanResult scanned = scan();
    const std::string build = "developerTools:" + home / "Library/Developer/Xcode/DerivedData/App-abc/Build";
    const std::string modules = "developerTools:" + home / "Library/Developer/Xcode/DerivedData/ModuleCache.noindex";
    auto made = CleanRemovalService(configuration).makePlan(scanned, {build, modules});
    ASSERT_TRUE(made) << made.error().message();
    EXPECT_EQ(made->items.size(), 2u);

    CleanScanResult changed = scanned;
    CleanItem &item = *std::ranges::find(changed.items, build, &CleanItem::id);
    // Only the recorded path is edited; no such path exists under Build on disk, so the refusal
    // comes from the manifest.
    test::editRecords(item.fingerprint, [](auto &r) { r.back().path = "Products/SourcePackages/x"; });
    auto refused = CleanRemovalService(configuration).makePlan(changed, {build});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "Unsupported links or file types in removal manifest.");
    // Overwrites the path set above, so this second refusal rests on Package.resolved alone.
    test::editRecords(item.fingerprint, [](auto &r) { r.back().path = "Products/Package.resolved"; });
    EXPECT_FALSE(CleanRemovalService(configuration).makePlan(changed, {build}));
}

TEST_F(CleanRemovalPlanTest, OldLogMatchesItsLocationOnlyOnceOldEnough)
{
    const std::string log = id("Library/Logs/old.log");
    struct Case {
        std::int64_t ageSeconds;
        bool accepted;
    };
    // The limit is seven days, tested a minute to each side. With a day of 86400 seconds the ages
    // are 604860, accepted, and 604740, refused. The minute also covers the time that passes
    // between reading the clock and making the plan.
    const Case cases[] = {{7 * day + 60, true}, {7 * day - 60, false}};
    for (const Case &c : cases) {
        CleanScanResult changed = result;
        CleanItem &item = *std::ranges::find(changed.items, log, &CleanItem::id);
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        test::editRecords(item.fingerprint, [&](auto &r) {
            // The file on disk stays 30 days old in both cases, so the refusal of the younger one
            // shows that the recorded time decides.
            r[0].modificationSeconds = std::chrono::duration_cast<std::chrono::seconds>(now).count() - c.ageSeconds;
        });
        auto made = CleanRemovalService(configuration).makePlan(changed, {log});
        EXPECT_EQ(made.has_value(), c.accepted) << c.ageSeconds;
        if (!made) {
            EXPECT_EQ(made.error(), CleanEngineError::unsafePath("Path is not an eligible source-owned catalog item."));
        }
    }
}

} // namespace
} // namespace quarnvel
