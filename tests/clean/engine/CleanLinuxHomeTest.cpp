/*
 * Scans homes laid out the Linux way and checks which folders and logs are offered, under which
 * names, and whether they may be removed. A test writes its files, calls useLinuxPlaces() so that
 * the roots follow the Linux and XDG locations, scans, and looks items up by their path below the
 * home. Where removability matters, the scan result is also handed to the removal service, which
 * goes as far as a plan; nothing is deleted through it. The last test compares scans with several
 * workers against a scan with one.
 */
#include "clean/engine/CleanRemovalService.h"
#include "clean/engine/CleanScanner.h"

#include "CleanHomeFixture.h"
#include "CleanTestClock.h"
#include "support/LinuxHome.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel {
namespace {

using Issues = std::vector<std::pair<std::string, std::string>>;
using Paths = std::vector<std::string>;
using test::day;
const std::string runningReason = "Its app is running. Quit it and scan again.";

// The built-in locations where a Linux home keeps them.
class CleanLinuxHomeTest : public ::testing::Test, protected test::CleanHomeFixture {
protected:
    void useLinuxPlaces(XdgHomes xdg = {})
    {
        // The XDG folders have to be stored before the roots are computed, since the roots come
        // from the places of this same configuration. The assignment replaces the whole list, so
        // earlier edits to the roots are lost.
        configuration.xdg = std::move(xdg);
        configuration.roots = CleanScanConfiguration::defaultRoots(configuration.places());
    }

    const CleanItem *at(const CleanScanResult &result, const std::string &relative) const
    {
        return item(result, home / relative);
    }

    // Whether the removal service takes the item into a plan, as a review would.
    bool planned(const CleanScanResult &result, const std::string &relative) const
    {
        // False covers two outcomes, no such item and a plan the service refused, so tests that
        // expect an item also check at() on its own.
        const CleanItem *found = at(result, relative);
        return found && CleanRemovalService(configuration).makePlan(result, {found->id}).has_value();
    }
};

TEST_F(CleanLinuxHomeTest, EachCacheFolderIsAnItemAndOursIsNot)
{
    struct Case {
        const char *xdgCache; // below the home; empty: no XDG variable
        const char *cache;
    };
    const Case cases[] = {{"", ".cache"}, {"xdg/cache", "xdg/cache"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cache);
        const std::string cache = c.cache;
        // The 5000 bytes written to each folder are what the lower bound on reportedBytes below
        // relies on.
        for (const char *folder : {"mozilla/firefox/p.default/cache2/entries/A1", "google-chrome/Default/Cache/data_0",
                 "thumbnails/large/t.png", "pip/http/x", "fontconfig/f.cache-8", "Quarnvel/tmp/download"})
            home.writeFile(cache + "/" + folder, std::string(5000, 'c'));
        // A plain file directly in the cache folder, without a log name, must not turn up in the
        // offered list.
        home.writeFile(cache + "/loose-file", "x");
        home.writeFile(".config/Cursor/Cache/Cache_Data/f", std::string(5000, 'c'));
        XdgHomes xdg;
        xdg.cache = *c.xdgCache ? home / c.xdgCache : "";
        useLinuxPlaces(xdg);

        const CleanScanResult result = scan();
        Paths offered = items(result);
        std::ranges::sort(offered);
        Paths expected {".config/Cursor/Cache", cache + "/fontconfig", cache + "/google-chrome", cache + "/mozilla",
            cache + "/pip", cache + "/thumbnails"};
        // Both lists are sorted because the literal order above fits neither case: .cache sorts
        // before .config, while xdg/cache sorts after it.
        std::ranges::sort(expected);
        EXPECT_EQ(offered, expected);
        EXPECT_EQ(issues(result), Issues {}) << "ours is not even skipped";
        struct Named {
            std::string relative;
            std::string displayName;
        };
        const Named named[] = {{cache + "/google-chrome", "Chrome Caches"}, {cache + "/mozilla", "mozilla"},
            {cache + "/thumbnails", "thumbnails"}, {cache + "/pip", "pip Cache"},
            {".config/Cursor/Cache", "Cursor web cache"}};
        for (const Named &n : named) {
            const CleanItem *found = at(result, n.relative);
            ASSERT_NE(found, nullptr) << n.relative;
            EXPECT_EQ(found->displayName, n.displayName);
            EXPECT_GE(found->reportedBytes, 5000) << n.relative;
            EXPECT_TRUE(found->allowsRemoval) << n.relative;
            EXPECT_TRUE(planned(result, n.relative)) << n.relative;
        }
        // Both cases share one home, so the first case's cache folders have to go before the
        // second one runs. The Cursor file may stay, as it is rewritten with the same content.
        std::filesystem::remove_all(home / ".cache");
        std::filesystem::remove_all(home / "xdg");
    }
}

TEST_F(CleanLinuxHomeTest, ARunningBrowsersCacheIsInUse)
{
    home.writeFile(".cache/mozilla/firefox/p/cache2/A", "x");
    home.writeFile(".cache/chromium/Default/Cache/A", "x");
    home.writeFile(".cache/google-chrome/Default/Cache/A", "x");
    home.writeFile(".cache/thumbnails/normal/t.png", "x");
    useLinuxPlaces();
    // Chrome's row declares its owners (none), as the named row does.
    configuration.activeBundleIDs = {"firefox", "org.chromium.Chromium", "chrome"};

    const CleanScanResult result = scan();
    for (const char *running : {".cache/mozilla", ".cache/chromium"}) {
        const CleanItem *found = at(result, running);
        ASSERT_NE(found, nullptr) << running;
        EXPECT_FALSE(found->allowsRemoval) << running;
        EXPECT_EQ(found->safety, CleanSafety::blocked) << running;
        EXPECT_EQ(found->reasons, Paths {runningReason}) << running;
    }
    // The folder is named mozilla but its owner is firefox, so the owner cannot be read off the
    // folder name. The loop above has already asserted that the item exists.
    EXPECT_EQ(at(result, ".cache/mozilla")->ownerBundleIDs, std::set<std::string> {"firefox"});
    // These two show that the block applies per item: running browsers do not hold back the rest
    // of the cache folder.
    for (const char *free : {".cache/google-chrome", ".cache/thumbnails"}) {
        const CleanItem *found = at(result, free);
        ASSERT_NE(found, nullptr) << free;
        EXPECT_TRUE(found->allowsRemoval) << free;
    }
}

TEST_F(CleanLinuxHomeTest, LogsAreLogFilesOfTheStateAndCacheFolders)
{
    struct Case {
        const char *relative;
        bool offered;
    };
    const Case cases[] = {
        {".local/state/app/app.log", true},
        {".local/state/app/app.log.1", true},
        {".local/state/app/history", false}, // state, not a log
        {".local/state/Quarnvel/activity.log", false}, // ours
        {".cache/session.log", true},
        {".cache/mozilla/firefox/x.log", false}, // inside a cache item, which stays whole
    };
    for (const Case &c : cases) {
        home.writeFile(c.relative, std::string(100, 'l'));
        // Thirty days puts the files past the minimum age of the log policy, so a refusal below
        // can come only from the name or the place. The age has to be set after the write, which
        // resets the time.
        age(c.relative, 30 * day);
    }
    useLinuxPlaces();

    const CleanScanResult result = scan();
    for (const Case &c : cases) {
        EXPECT_EQ(at(result, c.relative) != nullptr, c.offered) << c.relative;
        if (c.offered) {
            EXPECT_TRUE(planned(result, c.relative)) << c.relative;
        }
    }
    // The refused x.log is still covered, because its top folder is offered as one item; listing
    // it as a log too would offer the same bytes twice.
    EXPECT_NE(at(result, ".cache/mozilla"), nullptr);
}

// The session's previous error log is one of the user's logs; the live one is written to.
TEST_F(CleanLinuxHomeTest, TheSessionsOldErrorLogIsALogAndTheLiveOneIsNot)
{
    struct Case {
        const char *relative;
        std::int64_t age;
        bool offered;
    };
    // The rows differ from the accepted one in age or in name. The last shows that a matching
    // beginning is not enough: .xsession-errors.older starts with the accepted name and is still
    // refused.
    const Case cases[] = {
        {".xsession-errors.old", 30 * day, true},
        {".xsession-errors.old", 1 * day, false}, // younger than the log policy's age
        {".xsession-errors", 30 * day, false},
        {".xsession-errors.older", 30 * day, false},
    };
    useLinuxPlaces();
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.relative) + " " + std::to_string(c.age));
        home.writeFile(c.relative, std::string(100, 'e'));
        age(c.relative, c.age);
        // The scan is repeated for each row, because two rows use the same path with different
        // ages and cannot exist side by side.
        const CleanScanResult result = scan();
        EXPECT_EQ(at(result, c.relative) != nullptr, c.offered);
        EXPECT_EQ(planned(result, c.relative), c.offered);
        // Absence is already judged by the two checks above, so a missing item just skips the
        // details.
        if (const CleanItem *found = at(result, c.relative)) {
            EXPECT_EQ(found->category, CleanCategory::appCachesAndLogs);
            EXPECT_EQ(found->safety, CleanSafety::recommended);
        }
        // Leaves the next row a home with nothing but its own file.
        std::filesystem::remove(home / c.relative);
    }
}

TEST_F(CleanLinuxHomeTest, AGeneratedDesktopHome)
{
    // The generator also returns the numbers the home was built with, so the sums below are
    // checked against its own account and not against constants.
    const auto facts = test::makeLinuxHome(home.path());
    ASSERT_TRUE(facts) << facts.error();
    useLinuxPlaces();
    struct Case {
        const char *relative;
        const char *displayName; // nullptr: not offered at all
        bool inUse; // with the home's running browsers
    };
    const Case cases[] = {
        {".cache/mozilla", "mozilla", true},
        {".cache/google-chrome", "Chrome Caches", false},
        {".cache/chromium", "chromium", true},
        {".cache/thumbnails", "thumbnails", false},
        {".cache/pip", "pip Cache", false},
        {".cache/yarn", "yarn", false},
        {".cache/fontconfig", "fontconfig", false},
        {".cache/mesa_shader_cache", "mesa_shader_cache", false},
        {".cache/session.log", "session.log", false},
        {".config/Cursor/Cache", "Cursor web cache", false},
        {".npm/_cacache", "npm Cache", false},
        {".local/state/app/app.log", "app.log", false},
        {".local/state/app/app.log.1", "app.log.1", false},
        {".cache/Quarnvel", nullptr, false},
        {".local/state/app/today.log", nullptr, false}, // young and small
        {".local/state/wireplumber/restore-stream", nullptr, false},
        {".mozilla", nullptr, false},
        {".config/google-chrome/Default/Cache", nullptr, false},
        {".var/app/org.gimp.GIMP/data", nullptr, false},
        {".ssh", nullptr, false},
    };
    // The same home is scanned twice and just the set of running browsers changes. Item count and
    // byte sum therefore have to be equal in both passes, and only the permission to remove may
    // differ.
    for (const bool running : {false, true}) {
        configuration.activeBundleIDs = running ? facts->runningBrowsers : std::set<std::string> {};
        const CleanScanResult result = scan();
        // Thirteen is the number of rows above that have a display name. Together with the lookups
        // below this means that the scan offers nothing the table does not list.
        EXPECT_EQ(result.items.size(), 13u) << running;
        std::int64_t cacheBytes = 0;
        for (const Case &c : cases) {
            const CleanItem *found = at(result, c.relative);
            ASSERT_EQ(found != nullptr, c.displayName != nullptr) << c.relative;
            if (!found)
                continue;
            EXPECT_EQ(found->displayName, c.displayName);
            // With browsers running, .cache/mozilla gives !(true && true), so removal is refused;
            // .cache/pip gives !(true && false) and stays removable.
            EXPECT_EQ(found->allowsRemoval, !(running && c.inUse)) << c.relative;
            // Nine rows add to this sum, session.log among them. Our own folder has no item and
            // was passed over by the continue above.
            if (std::string_view(c.relative).starts_with(".cache/"))
                cacheBytes += found->logicalBytes;
        }
        // Every byte of the cache folder but ours is in an item.
        EXPECT_EQ(cacheBytes, facts->cacheBytes) << running;
    }
}

TEST_F(CleanLinuxHomeTest, TargetsMeasuredAtOnceGiveTheScanOfOneAfterAnother)
{
    const auto facts = test::makeLinuxHome(home.path());
    ASSERT_TRUE(facts) << facts.error();
    home.writeFile(".cache/yarn/shared", std::string(5000, 's'));
    // One file of 5000 bytes now has a name in two cache items, so its size must be counted once
    // however the work is divided.
    ASSERT_EQ(::link((home / ".cache/yarn/shared").c_str(), (home / ".cache/pip/shared").c_str()), 0);
    home.makeSymlink("shared", ".cache/yarn/alias");
    useLinuxPlaces();
    struct Case {
        const char *what;
        std::int64_t maximumEntries;
        std::int64_t maximumTotalEntries;
    };
    // The budgets make the scan stop in different places. Half of the home's cache entries as the
    // total runs out partway through the cache folders, where a result that depended on which
    // worker finished first would show.
    const Case cases[] = {
        {"whole budgets", 300'000, 2'400'000},
        {"items over their own budget", 150, 2'400'000},
        {"the total budget spent midway", 300'000, facts->cacheEntries / 2},
    };
    struct Scan {
        CleanScanResult result;
        std::vector<CleanScanProgress> reports;
    };
    const auto scanWith = [&](unsigned workers) {
        configuration.workers = workers;
        Scan scan;
        // The callback appends without a lock, so the scanner has to deliver its reports one at a
        // time, whatever the number of workers.
        auto result = CleanScanner(configuration).scan([&](const CleanScanProgress &p) { scan.reports.push_back(p); });
        EXPECT_TRUE(result) << result.error().message();
        if (result)
            scan.result = std::move(*result);
        return scan;
    };
    for (const Case &c : cases) {
        configuration.maximumEntries = c.maximumEntries;
        configuration.maximumTotalEntries = c.maximumTotalEntries;
        const Scan serial = scanWith(1);
        // With fewer than two items there would be nothing to share out, and the comparison below
        // would prove little.
        ASSERT_GT(serial.result.items.size(), 1u) << c.what;
        for (const unsigned workers : {2u, 8u}) {
            const Scan parallel = scanWith(workers);
            // Items, issues and progress reports are compared as sequences, so a different order
            // fails just as a different content does.
            EXPECT_EQ(parallel.result.items, serial.result.items) << c.what << " " << workers;
            EXPECT_EQ(parallel.result.issues, serial.result.issues) << c.what << " " << workers;
            EXPECT_EQ(parallel.reports, serial.reports) << c.what << " " << workers;
        }
    }
    // The hard-linked file counts in the first item that reaches it only.
    configuration.maximumEntries = 300'000;
    // The last row left half the total budget in place, which could cut pip or yarn short.
    configuration.maximumTotalEntries = 2'400'000;
    // The result gets a variable of its own because pip and yarn point into it.
    const CleanScanResult result = scanWith(8).result;
    const CleanItem *pip = at(result, ".cache/pip");
    const CleanItem *yarn = at(result, ".cache/yarn");
    ASSERT_TRUE(pip && yarn);
    std::int64_t yarnFiles = 0;
    // The fingerprint still lists the shared file under yarn, although the item's size leaves it
    // out. If the regular files here add up to 12000, logicalBytes has to be 7000. Folders and the
    // alias link add nothing to the sum.
    for (const FileRecord &record : yarn->fingerprint)
        yarnFiles += S_ISREG(record.mode) ? record.logicalBytes : 0;
    EXPECT_EQ(yarn->logicalBytes, yarnFiles - 5000) << "counted in pip, which comes first";
    EXPECT_EQ(issues(result), (Issues {{".cache/yarn/alias", "Symbolic link skipped."}}));
}

} // namespace
} // namespace quarnvel
