/*
 * Builds a small home folder on disk for each test, scans it and compares the items, issues, byte
 * counts and verdicts with what that layout should give. Files are created first and limits, extra
 * roots or the account are set in the shared configuration, because a scan sees only what is in
 * place when it starts. Items carry what can be cleaned and issues carry what was left out and
 * why; several tests compare both lists whole, so an extra entry fails as surely as a missing one.
 * Two tests call the scanner directly with a progress callback, to check the total budget and
 * cancellation.
 */
#include "clean/engine/CleanRemovalService.h"
#include "clean/engine/CleanScanner.h"

#include "CleanHomeFixture.h"
#include "CleanTestClock.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel {
namespace {

using Issues = std::vector<std::pair<std::string, std::string>>;
using Paths = std::vector<std::string>;
using test::day;
// Given to an item when something inside it had to be skipped. Tests compare it word for word, so
// a change of wording in the scanner must be made here too.
const std::string uncheckedReason = "Some files couldn't be checked. See Skipped items, then scan again.";

class CleanScannerTest : public ::testing::Test, protected test::CleanHomeFixture {
protected:
    // Items are looked up by absolute path, so the relative path is joined to the test home first.
    // The answer is null when the scan produced no such item; callers assert on that before
    // reading fields, and keep the scan result in a named variable while they use the pointer.
    const CleanItem *at(const CleanScanResult &result, const std::string &relative) const
    {
        return item(result, home / relative);
    }
};

// Google/Chrome becomes an item of its own and its parent Google isn't offered beside it, so the
// same files aren't listed twice. Google/Other and loose-file must turn up in neither list: they
// are passed over without an issue, unlike the two specialized folders.
TEST_F(CleanScannerTest, GenericCachesOfferOwnChildrenAndTheDeepestLocationWins)
{
    home.writeFile("Library/Caches/com.example.app/data", "x");
    home.writeFile("Library/Caches/com.apple.Safari/data", "x");
    home.writeFile("Library/Caches/Codex/data", "x");
    home.writeFile("Library/Caches/Google/Chrome/data", "x");
    home.writeFile("Library/Caches/Google/Other/data", "x");
    home.writeFile("Library/Caches/loose-file", "x");
    home.writeFile("Library/Caches/pip/wheel", "x");

    const CleanScanResult result = scan();
    EXPECT_EQ(items(result),
        (Paths {"Library/Caches/Google/Chrome", "Library/Caches/com.example.app", "Library/Caches/pip"}));
    EXPECT_EQ(issues(result),
        (Issues {{"Library/Caches/Codex", "Specialized cache source is outside the supported generic scan catalog."},
            {"Library/Caches/com.apple.Safari",
                "Specialized cache source is outside the supported generic scan catalog."}}));

    const CleanItem *chrome = at(result, "Library/Caches/Google/Chrome");
    ASSERT_NE(chrome, nullptr);
    // The id is the category name, a colon and the absolute path, which keeps it the same from one
    // scan to the next while the folder stays put.
    EXPECT_EQ(chrome->id, "appCachesAndLogs:" + home / "Library/Caches/Google/Chrome");
    EXPECT_EQ(chrome->displayName, "Chrome Caches");
    EXPECT_EQ(chrome->fileCount, 1);
    // Two records: the folder itself, whose relative path is empty and which comes first, and the
    // one file in it.
    EXPECT_EQ(chrome->fingerprint.size(), 2u);
    EXPECT_EQ(chrome->fingerprint.front().relativePath(), "");
    EXPECT_TRUE(chrome->allowsRemoval);
    // The last record is the only file, so equality here shows that the blocks taken by the folder
    // itself are left out of the reported size.
    EXPECT_EQ(chrome->reportedBytes, chrome->fingerprint.records().back().allocatedBytes) << "files only";
    const CleanItem *child = at(result, "Library/Caches/com.example.app");
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->displayName, "com.example.app") << "an enumerated child is named after itself";
    EXPECT_EQ(result.catalogNote, CleanScanner::catalogNote);
    EXPECT_FALSE(result.systemScan);
    EXPECT_EQ(result.home, home.path());
}

// The same kind of entry has two outcomes. In an ordinary cache folder a link raises an issue and
// blocks the whole item, while GeoServices has a policy that removes links as entries, so there
// the link is recorded and the item stays removable. A link standing in for the location itself
// gives an issue and no item.
TEST_F(CleanScannerTest, LinksAndOddEntriesBlockAnItemUnlessTheSourceTakesLinks)
{
    home.writeFile("Library/Caches/com.example.linked/data", "x");
    home.makeSymlink(home / "Library/Caches/com.example.app", "Library/Caches/com.example.linked/link");
    home.writeFile("Library/Caches/com.example.app/data", "x");
    home.writeFile("Library/Caches/GeoServices/tiles", "x");
    home.makeSymlink("tiles", "Library/Caches/GeoServices/alias");
    home.makeFolder("elsewhere/pip");
    home.writeFile("elsewhere/pip/wheel", "x");
    home.makeSymlink(home / "elsewhere/pip", "Library/Caches/pip"); // a location that is a link

    const CleanScanResult result = scan();
    // The order matters in this comparison: the skipped location is expected before the link found
    // inside an enumerated folder.
    EXPECT_EQ(issues(result),
        (Issues {{"Library/Caches/pip", "Symbolic link root was skipped."},
            {"Library/Caches/com.example.linked/link", "Symbolic link skipped."}}));
    const CleanItem *linked = at(result, "Library/Caches/com.example.linked");
    ASSERT_NE(linked, nullptr);
    EXPECT_EQ(linked->safety, CleanSafety::blocked);
    EXPECT_FALSE(linked->allowsRemoval);
    EXPECT_EQ(linked->reasons, (Paths {uncheckedReason}));
    EXPECT_EQ(linked->fingerprint.size(), 2u) << "the link is not part of the manifest";

    const CleanItem *geo = at(result, "Library/Caches/GeoServices");
    ASSERT_NE(geo, nullptr);
    EXPECT_TRUE(geo->allowsRemoval);
    EXPECT_EQ(geo->linkPolicy, CleanLinkPolicy::unlinkEntries);
    // The folder, alias and tiles make three records. Records are sorted by path, so alias is at
    // index 1, and its mode is that of the link and not of the file it points to.
    ASSERT_EQ(geo->fingerprint.size(), 3u);
    EXPECT_EQ(geo->fingerprint.records()[1].relativePath(), "alias");
    EXPECT_TRUE(S_ISLNK(geo->fingerprint.records()[1].mode));
    EXPECT_EQ(at(result, "Library/Caches/pip"), nullptr);
}

// A file with several names frees its space only when the last name goes. The bytes are therefore
// counted once across the whole scan, and the verdict depends on whether the names lie in
// different items or within one.
TEST_F(CleanScannerTest, HardLinkedFilesCountOnceInTheFirstItem)
{
    home.writeFile("Library/Caches/com.example.a/shared", std::string(10'000, 'a'));
    home.writeFile("Library/Caches/com.example.a/own", "x");
    // The second folder has to exist before link() can put a name into it.
    home.makeFolder("Library/Caches/com.example.b");
    ASSERT_EQ(::link((home / "Library/Caches/com.example.a/shared").c_str(),
                  (home / "Library/Caches/com.example.b/shared").c_str()),
        0);
    home.writeFile("Library/Caches/com.example.b/own", "x");
    home.writeFile("Library/Caches/GeoServices/tile", "x");
    home.writeFile("Library/Caches/GeoServices/own", "x");
    ASSERT_EQ(
        ::link((home / "Library/Caches/GeoServices/tile").c_str(), (home / "Library/Caches/GeoServices/copy").c_str()),
        0);

    const CleanScanResult result = scan();
    const CleanItem *a = at(result, "Library/Caches/com.example.a");
    const CleanItem *b = at(result, "Library/Caches/com.example.b");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // 10,000 shared bytes and 1 own byte make 10,001 here. The second item is left with its own
    // single byte, yet both lose their removal permission, since cleaning either one alone
    // wouldn't free the shared file.
    EXPECT_EQ(a->logicalBytes, 10'001);
    EXPECT_EQ(b->logicalBytes, 1) << "the shared file counted in the first item only";
    for (const CleanItem *shared : {a, b}) {
        EXPECT_FALSE(shared->allowsRemoval);
        EXPECT_EQ(shared->safety, CleanSafety::review);
        EXPECT_EQ(shared->reasons, (Paths {"Contains files shared with other folders, so it isn't selected."}));
    }
    const CleanItem *geo = at(result, "Library/Caches/GeoServices");
    ASSERT_NE(geo, nullptr);
    EXPECT_TRUE(geo->allowsRemoval);
    EXPECT_EQ(geo->safety, CleanSafety::recommended);
    // tile and copy are one file of 1 byte, counted once, and own adds 1 more. Both names go
    // together with this folder, so it stays recommended and gets only a note.
    EXPECT_EQ(geo->logicalBytes, 2);
    EXPECT_EQ(geo->reasons,
        (Paths {"Some files are shared with other folders; their space is freed only when every copy is gone."}));
}

TEST_F(CleanScannerTest, AnotherAccountsDataIsShownButNeverSelected)
{
    home.writeFile("Library/Caches/pip/wheel", "x");
    home.writeFile("Library/Caches/com.example.app/data", "x");
    // The fixture is this account's: a scan for any other finds it all someone else's.
    configuration.uid = ::getuid() + 1;

    const CleanScanResult result = scan();
    ASSERT_EQ(items(result), (Paths {"Library/Caches/com.example.app", "Library/Caches/pip"}));
    for (const CleanItem &item : result.items) {
        EXPECT_FALSE(item.allowsRemoval) << item.url;
        EXPECT_EQ(item.safety, CleanSafety::review) << item.url;
        EXPECT_EQ(item.reasons, (Paths {"Belongs to another account, so it isn't selected."})) << item.url;
    }
    // Naming the item's id explicitly doesn't help: the removal service refuses to make a plan for
    // an item that doesn't allow removal.
    EXPECT_FALSE(CleanRemovalService(configuration).makePlan(result, {result.items.front().id}));

    // The same files with the real account give clean verdicts, which proves that the account
    // alone caused the refusals above.
    configuration.uid = ::getuid();
    for (const CleanItem &item : scan().items) {
        EXPECT_TRUE(item.allowsRemoval) << item.url;
        EXPECT_TRUE(item.reasons.empty()) << item.url;
    }
}

TEST_F(CleanScannerTest, PerSourceBudgetYieldsNoPartialItem)
{
    // big: itself, a, a/1, a/2, b, c, d = 7 entries; wide: itself and 6 files.
    home.writeFile("Library/Caches/com.example.big/a/1", "x");
    home.writeFile("Library/Caches/com.example.big/a/2", "x");
    for (const char *name : {"b", "c", "d"})
        home.writeFile(std::string("Library/Caches/com.example.big/") + name, "x");
    for (int i = 0; i < 6; ++i)
        home.writeFile("Library/Caches/com.example.wide/" + std::to_string(i), "x");
    home.writeFile("Library/Caches/com.example.small/1", "x");
    // Both large trees have 7 entries, one over this limit, but they fail at different points. The
    // small one needs just 2, for itself and its file, and shows that the limit applies to each
    // source separately.
    configuration.maximumEntries = 6;

    const CleanScanResult result = scan();
    EXPECT_EQ(items(result), (Paths {"Library/Caches/com.example.small"}));
    // The top folder of big lists 4 names, which fits, so the limit is met only further into the
    // walk. For wide, the folder itself uses 1 of the 6 entries and leaves 5, and its listing of 6
    // names is already too long.
    EXPECT_EQ(issues(result),
        (Issues {{"Library/Caches/com.example.big", "Scan entry limit reached; no incomplete tree is removable."},
            {"Library/Caches/com.example.wide", "Directory entry limit 5 reached; no incomplete tree is removable."}}));
}

TEST_F(CleanScannerTest, TotalBudgetStopsAtTheFirstTargetBeyondIt)
{
    for (const char *name : {"com.example.1", "com.example.2", "com.example.3"})
        home.writeFile(std::string("Library/Caches/") + name + "/file", "x");
    const std::string limitText
        = "Total scan entry limit reached; remaining sources were not inspected. Incomplete trees are not removable.";
    struct Case {
        std::int64_t total;
        Paths items;
        Issues issues;
    };
    // Each target costs two entries, its folder and its file. A total of 6 covers all three
    // exactly, so reaching the limit isn't an error in itself. With 4 the first two fit and
    // nothing is left for the third, which is named in the issue without being listed.
    const Case cases[] = {
        {6, {"Library/Caches/com.example.1", "Library/Caches/com.example.2", "Library/Caches/com.example.3"}, {}},
        {4, {"Library/Caches/com.example.1", "Library/Caches/com.example.2"},
            {{"Library/Caches/com.example.3", limitText}}},
        // The second target gets one entry: its listing alone is over the budget.
        {3, {"Library/Caches/com.example.1"},
            {{"Library/Caches/com.example.2", "Directory entry limit 0 reached; no incomplete tree is removable."},
                {"Library/Caches/com.example.2", limitText}}},
    };
    for (const Case &c : cases) {
        configuration.maximumTotalEntries = c.total;
        std::vector<CleanScanProgress> reports;
        auto result = CleanScanner(configuration).scan([&](const CleanScanProgress &p) { reports.push_back(p); });
        ASSERT_TRUE(result) << c.total;
        EXPECT_EQ(items(*result), c.items) << c.total;
        EXPECT_EQ(issues(*result), c.issues) << c.total;
        ASSERT_FALSE(reports.empty());
        // Progress must stay within the budget even when the scan stops early, and the completed
        // count must leave out targets that were cut short.
        EXPECT_LE(reports.back().visitedEntries, c.total);
        EXPECT_EQ(reports.back().completedItems, static_cast<std::int64_t>(c.items.size()));
        for (std::size_t i = 1; i < reports.size(); ++i)
            EXPECT_GE(reports[i].visitedEntries, reports[i - 1].visitedEntries) << c.total;
    }
}

// A log is offered either because it is old, and is then removed, or because it is recent but
// large, and is then emptied in place. young.log is recent and has just 100 bytes, so it meets
// neither condition and doesn't appear.
TEST_F(CleanScannerTest, LogsOldAndRecentLarge)
{
    home.writeFile("Library/Logs/app/old.log", std::string(100, 'l'));
    age("Library/Logs/app/old.log", 30 * day);
    home.writeFile("Library/Logs/app/young.log", std::string(100, 'l'));
    sparse("Library/Logs/big.log", 60 << 20);
    sparse("Library/Logs/locked.log", 60 << 20);
    // Mode 0444 takes away write permission, without which the log can't be emptied in place.
    ASSERT_EQ(::chmod((home / "Library/Logs/locked.log").c_str(), 0444), 0);

    const CleanScanResult result = scan();
    EXPECT_EQ(items(result), (Paths {"Library/Logs/app/old.log", "Library/Logs/big.log", "Library/Logs/locked.log"}));
    const CleanItem *old = at(result, "Library/Logs/app/old.log");
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(old->reportedBytes, 100) << "a log shows its logical size";
    EXPECT_FALSE(old->emptyInPlace);
    EXPECT_EQ(old->displayName, "old.log");
    EXPECT_EQ(old->safety, CleanSafety::recommended);

    const CleanItem *big = at(result, "Library/Logs/big.log");
    ASSERT_NE(big, nullptr);
    EXPECT_TRUE(big->emptyInPlace);
    EXPECT_TRUE(big->allowsRemoval);
    EXPECT_EQ(big->safety, CleanSafety::review);
    // 60 << 20 is 62,914,560 bytes. The file is sparse, so it takes up under 1 MiB on disk: logs
    // report their length, and the space really used has to be read from allocatedBytes.
    EXPECT_EQ(big->reportedBytes, 60 << 20);
    EXPECT_LT(big->allocatedBytes, 1 << 20) << "sparse";
    EXPECT_EQ(big->reasons, (Paths {"Empties this large recent log. The file itself stays."}));

    const CleanItem *locked = at(result, "Library/Logs/locked.log");
    ASSERT_NE(locked, nullptr);
    EXPECT_FALSE(locked->allowsRemoval);
    EXPECT_EQ(locked->safety, CleanSafety::blocked);
    // The blocking reason is added after the first one and doesn't replace it, so the order of the
    // two is part of the check.
    EXPECT_EQ(locked->reasons,
        (Paths {"Empties this large recent log. The file itself stays.",
            "This log can't be emptied because it's locked or not yours."}));
}

TEST_F(CleanScannerTest, VerdictsFromOwnersNamesAndSizes)
{
    const std::string extra = home / "Extra";
    // Registers a folder as an extra scan root with the given starting verdict and puts one file
    // in it, since a root with nothing to free would be dropped from the result.
    auto root = [&](const std::string &name, CleanSafety safety, bool allowsRemoval) {
        CleanScanRoot r;
        r.url = extra + "/" + name;
        r.safety = safety;
        r.allowsRemoval = allowsRemoval;
        configuration.roots.push_back(r);
        home.writeFile("Extra/" + name + "/data", "x");
    };
    root("com.apple.thing", CleanSafety::recommended, true);
    root("com.apple.blocked", CleanSafety::blocked, true);
    root("com.example.running", CleanSafety::recommended, true);
    root("info", CleanSafety::review, false);
    home.writeFile("Extra/empty/nothing", "");
    configuration.roots.emplace_back().url = extra + "/empty";
    configuration.activeBundleIDs = {"com.example.running"};

    struct Case {
        const char *name;
        CleanSafety safety;
        bool allowsRemoval;
        Paths reasons;
    };
    // The starting verdict may only get stricter. A recommended system folder drops to review but
    // can still be removed, and a blocked one stays blocked with no added reason. safety and
    // allowsRemoval are separate fields: com.apple.blocked is blocked while its allowsRemoval
    // remains true.
    const Case cases[] = {
        {"com.apple.thing", CleanSafety::review, true, {"Used by the system. Check before cleaning."}},
        {"com.apple.blocked", CleanSafety::blocked, true, {}},
        {"com.example.running", CleanSafety::blocked, false, {"Its app is running. Quit it and scan again."}},
        {"info", CleanSafety::review, false, {"Shown for information only. Quarnvel doesn't remove it."}},
    };
    const CleanScanResult result = scan();
    for (const Case &c : cases) {
        const CleanItem *found = at(result, std::string("Extra/") + c.name);
        ASSERT_NE(found, nullptr) << c.name;
        EXPECT_EQ(found->safety, c.safety) << c.name;
        EXPECT_EQ(found->allowsRemoval, c.allowsRemoval) << c.name;
        EXPECT_EQ(found->reasons, c.reasons) << c.name;
    }
    EXPECT_EQ(at(result, "Extra/empty"), nullptr) << "nothing to free";
    // The root holds one file of zero bytes. It is left out by default and comes back only with
    // this option, reporting 0 bytes.
    configuration.includesEmptyCandidates = true;
    const CleanScanResult withEmpty = scan();
    const CleanItem *empty = at(withEmpty, "Extra/empty");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->reportedBytes, 0);
}

TEST_F(CleanScannerTest, SupplementalNotesJoinTheCatalogueNote)
{
    home.makeFolder("Library/Caches");
    enableSupplementalCatalog();
    // The extra sentence follows the fixed note after a single space; the fixed note itself stays
    // unchanged in front.
    EXPECT_EQ(scan().catalogNote,
        std::string(CleanScanner::catalogNote) + " Choose a development folder to include project build caches.");
}

TEST_F(CleanScannerTest, CancellationEndsTheScanWithoutAResult)
{
    // There must be enough files for at least two progress reports, because the stop is requested
    // on the second. With fewer reports the scan would finish normally and the test would fail.
    for (int i = 0; i < 400; ++i)
        home.writeFile("Library/Caches/com.example.app/" + std::to_string(i), "x");
    std::stop_source stop;
    int reports = 0;
    auto result = CleanScanner(configuration)
                      .scan(
                          [&](const CleanScanProgress &) {
                              if (++reports == 2)
                                  stop.request_stop();
                          },
                          stop.get_token());
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().isCancellation());
    // A stop source can't be reset, so this scan starts with a token that is already stopped and
    // must fail as well. The empty callback shows that progress reporting is optional.
    EXPECT_FALSE(CleanScanner(configuration).scan({}, stop.get_token()));

    // The change is made on a copy so that the fixture's own configuration keeps its valid home.
    auto missingHome = configuration;
    missingHome.home = home / "missing";
    EXPECT_FALSE(CleanScanner(missingHome).scan()) << "an unopenable home fails the scan";
}

} // namespace
} // namespace quarnvel
