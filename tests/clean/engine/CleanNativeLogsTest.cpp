/*
 * Tests how log files are discovered, when a recent log may be emptied in place, and how sizes are
 * added up and printed. Discovery runs against real files in a temporary home, dated from a given
 * time that is also passed to the discovery, so ages on the boundary come out exactly. The rules
 * on emptying and the size sums are checked on hand-made records, with no file behind them. Limits
 * and policy refusals come back as issues beside the records found, while a linked location or a
 * cancellation fails the whole discovery.
 */
#include "clean/engine/CleanNativeLogs.h"

#include "CleanTestClock.h"
#include "clean/engine/CleanNativeByteFormatter.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel {
namespace {

// 50 times 1,048,576, the size from which a log counts as large although it is young.
constexpr std::int64_t fiftyMebibytes = 52'428'800;
using test::now;

// A log location in a fixture home, its files dated relative to now.
class LogFixture {
public:
    LogFixture()
    {
        m_home.makeFolder("Library/Logs");
        configuration.home = m_home.path();
        // The location is picked by its position in the default roots, so inserting a root before
        // it would point these tests at another folder.
        root = CleanScanConfiguration::defaultRoots(m_home.path())[12];
    }

    // ageSeconds before now; size bytes (sparse beyond the content).
    void file(const std::string &relative, std::int64_t ageSeconds, std::int64_t size = 10) const
    {
        m_home.writeFile("Library/Logs/" + relative, "");
        const std::string path = m_home / ("Library/Logs/" + relative);
        // The sizes are reached without writing data, so logs of 50 MiB cost almost no disk space.
        ASSERT_EQ(::truncate(path.c_str(), size), 0);
        const auto when = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count() - ageSeconds;
        const timespec times[2] = {{when, 0}, {when, 0}};
        // The time is set last, because creating and stretching the file both move it to the
        // present.
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    }
    void folder(const std::string &relative) const { m_home.makeFolder("Library/Logs/" + relative); }
    const test::TemporaryFolder &home() const { return m_home; }

    CleanNativeLogs::Discovery discover(std::optional<std::int64_t> limit = std::nullopt) const
    {
        // Ages are judged against the same time that file() counts back from, so a log of 7 * day
        // is exactly at the limit however long the test takes.
        auto discovery = CleanNativeLogs::discover(root, configuration, limit, now);
        EXPECT_TRUE(discovery) << discovery.error().message();
        return discovery ? *discovery : CleanNativeLogs::Discovery {};
    }

    CleanScanConfiguration configuration;
    CleanScanRoot root;

private:
    test::TemporaryFolder m_home;
};

std::vector<std::string> paths(const CleanNativeLogs::Discovery &discovery)
{
    std::vector<std::string> result;
    for (const auto &record : discovery.records)
        result.push_back(record.relativePath());
    // Sorted for comparison, so these tests do not fix the order in which records are found.
    std::sort(result.begin(), result.end());
    return result;
}

std::vector<std::string> messages(const CleanNativeLogs::Discovery &discovery)
{
    std::vector<std::string> result;
    for (const auto &issue : discovery.issues) {
        // The issues read through this helper are limits and refusals decided by the discovery
        // itself, so none may carry a system error code.
        EXPECT_FALSE(issue.posixCode);
        result.push_back(issue.message);
    }
    return result;
}

using test::day;

// One tree holds both sides of each rule, and a single discovery has to tell them apart: age,
// size, name, hidden entries, depth, bundles and links.
TEST(CleanNativeLogs, FindsOldAndRecentLargeLogsAndIgnoresTheRest)
{
    LogFixture logs;
    logs.file("old.log", 8 * day);
    logs.file("cutoff.log", 7 * day); // exactly at the cut-off: old
    logs.file("recent.log", day); // young and small: ignored
    logs.file("large.log", day, fiftyMebibytes); // young and large
    logs.file("almost.log", day, fiftyMebibytes - 1); // one byte short
    logs.file("empty.log", 8 * day, 0); // empty: never
    logs.file("notes.txt", 8 * day); // not a log name
    logs.file(".hidden.log", 8 * day); // hidden
    logs.file(".Hidden/inside.log", 8 * day); // hidden folder: walked, never recorded
    logs.file("App/rotated.log.2", 8 * day); // rotated name
    logs.file("DiagnosticReports/app.crash", 8 * day);
    logs.file("NordVPN Logs/vpn.log", 8 * day); // excluded directly below the location
    logs.file("App/NordVPN Logs/deep.log", 8 * day); // but entered one level deeper
    logs.file("a/b/c/d/five.log", 8 * day); // five components below: found
    logs.file("a/b/c/d/e/six.log", 8 * day); // six: not
    logs.file("App/Tool.app/inside.log", 8 * day); // a bundle below the top level
    logs.file("Tool.app/top.log", 8 * day); // a bundle at the top level is walked
    logs.file("App/.cache/x.log", 8 * day); // hidden folder deeper down: not entered
    // Neither link may be recorded or reported. If the folder link were followed, rotated.log.2
    // would appear a second time under Linked.
    logs.home().makeSymlink(logs.home() / "Library/Logs/App", "Library/Logs/Linked");
    logs.home().makeSymlink(logs.home() / "Library/Logs/old.log", "Library/Logs/link.log");

    const auto discovery = logs.discover();
    EXPECT_EQ(paths(discovery),
        (std::vector<std::string> {"App/NordVPN Logs/deep.log", "App/rotated.log.2", "DiagnosticReports/app.crash",
            "Tool.app/top.log", "a/b/c/d/five.log", "cutoff.log", "large.log", "old.log"}));
    // The text after the check is built only when it fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(discovery.issues.empty()) << messages(discovery).front();
    const auto large = std::ranges::find(discovery.records, "large.log", &FileRecord::relativePath);
    ASSERT_NE(large, discovery.records.end());
    // The file is sparse, so this also shows that the threshold looks at the logical size and not
    // at allocated blocks.
    EXPECT_EQ(large->logicalBytes, fiftyMebibytes);
}

TEST(CleanNativeLogs, CapsCountOldAndRecentLogsApart)
{
    LogFixture logs;
    // The cap of two applies to old logs and to recent large ones separately. Of the three old
    // logs a and b fill the first cap and c is dropped, while large.log still has room, which
    // makes three records in all.
    logs.root.logPolicy->maximumFiles = 2;
    for (const char *name : {"a.log", "b.log", "c.log"})
        logs.file(name, 8 * day);
    logs.file("large.log", day, fiftyMebibytes);
    const auto discovery = logs.discover();
    EXPECT_EQ(paths(discovery), (std::vector<std::string> {"a.log", "b.log", "large.log"}));
}

TEST(CleanNativeLogs, EntryBudgets)
{
    {
        LogFixture logs;
        for (const char *name : {"a.log", "b.log", "c.log", "d.log"})
            logs.file(name, 8 * day);
        // Four names do not fit a listing limit of three. The listing ends there and the three
        // names already read are not turned into records either.
        const auto discovery = logs.discover(3);
        EXPECT_TRUE(discovery.records.empty());
        EXPECT_EQ(discovery.examinedEntries, 3);
        EXPECT_EQ(messages(discovery),
            std::vector<std::string> {"Log directory listing limit reached; some log files were not inspected."});
        EXPECT_EQ(discovery.issues.front().path, logs.root.url);
    }
    {
        // A folder's listing takes at most the budget left; the name after it finds none.
        LogFixture logs;
        logs.file(".a/x.log", 8 * day); // hidden: counts against the budget all the same
        logs.file("b.log", 8 * day);
        logs.file("c.log", 8 * day);
        // The folder .a takes one entry, x.log inside it the second and b.log the third, so c.log
        // finds the budget spent. The top listing itself, with three names, still fits.
        logs.configuration.maximumEntries = 3;
        const auto discovery = logs.discover();
        EXPECT_EQ(discovery.examinedEntries, 3);
        EXPECT_EQ(paths(discovery), std::vector<std::string> {"b.log"});
        EXPECT_EQ(messages(discovery),
            std::vector<std::string> {"Log scan entry limit reached; some log files were not inspected."});
        EXPECT_EQ(discovery.issues.front().path, logs.root.url);

        // Now .a holds three names while two entries are left after .a itself. The limit is hit
        // inside that listing, so the issue names .a instead of the location, and the count is 1 +
        // 2 = 3.
        logs.file(".a/y.log", 8 * day);
        logs.file(".a/z.log", 8 * day);
        const auto inFolder = logs.discover();
        EXPECT_EQ(messages(inFolder),
            std::vector<std::string> {"Log directory listing limit reached; some log files were not inspected."});
        EXPECT_EQ(inFolder.issues.front().path, logs.root.url + "/.a");
        EXPECT_EQ(inFolder.examinedEntries, 3);
        EXPECT_TRUE(inFolder.records.empty()) << "the walk stops: b.log is not reached";
    }
}

TEST(CleanNativeLogs, RefusesWithoutPolicyProtectedOrLinkedLocations)
{
    LogFixture logs;
    logs.file("old.log", 8 * day);

    // Each variation works on a copy, because the later checks need the unchanged location.
    CleanScanRoot noPolicy = logs.root;
    noPolicy.logPolicy.reset();
    auto discovery = CleanNativeLogs::discover(noPolicy, logs.configuration, std::nullopt, now);
    ASSERT_TRUE(discovery);
    EXPECT_EQ(messages(*discovery), std::vector<std::string> {"Native log discovery requires an explicit log policy."});

    CleanScanRoot noFiles = logs.root;
    // A cap of zero is a valid policy that asks for nothing, so unlike a missing policy it raises
    // no issue, even though old.log would qualify.
    noFiles.logPolicy->maximumFiles = 0;
    discovery = CleanNativeLogs::discover(noFiles, logs.configuration, std::nullopt, now);
    ASSERT_TRUE(discovery);
    EXPECT_TRUE(discovery->records.empty() && discovery->issues.empty());

    CleanScanRoot protectedRoot = logs.root;
    protectedRoot.url = logs.home() / ".codex/sessions"; // never created: it must not be opened
    discovery = CleanNativeLogs::discover(protectedRoot, logs.configuration, std::nullopt, now);
    ASSERT_TRUE(discovery);
    EXPECT_EQ(messages(*discovery), std::vector<std::string> {"Protected log source skipped before inspection."});

    // A link in place of the log folder or of a folder above it fails the discovery.
    logs.home().makeFolder("real/Logs");
    // With Library linked, Logs is a real folder again when reached through the link, so checking
    // the last component alone would miss it.
    for (const char *level : {"Library/Logs", "Library"}) {
        test::TemporaryFolder scratch;
        // The folder is moved and not copied, which requires both temporary folders to be on one
        // file system.
        ASSERT_EQ(::rename((logs.home() / level).c_str(), (scratch / "moved").c_str()), 0);
        logs.home().makeSymlink(scratch / "moved", level);
        discovery = CleanNativeLogs::discover(logs.root, logs.configuration, std::nullopt, now);
        ASSERT_FALSE(discovery) << level;
        // A link counts as a system error of the whole discovery, not as an issue beside an empty
        // list.
        EXPECT_EQ(discovery.error().kind, CleanEngineError::Kind::posix);
        // unlink() takes away just the link. The folder has to go back before scratch goes out of
        // scope and before the next level is tried.
        ASSERT_EQ(::unlink((logs.home() / level).c_str()), 0);
        ASSERT_EQ(::rename((scratch / "moved").c_str(), (logs.home() / level).c_str()), 0);
    }

    std::stop_source stop;
    // Stopping is requested before the call, on a location that is intact again, so the error can
    // come only from the token.
    stop.request_stop();
    discovery = CleanNativeLogs::discover(logs.root, logs.configuration, std::nullopt, now, stop.get_token());
    ASSERT_FALSE(discovery);
    EXPECT_TRUE(discovery.error().isCancellation());
}

// A young log may be emptied in place only if file and location both fit the built-in rule. The
// paths need not exist, since the decision uses the record and the root it is given.
TEST(CleanNativeLogs, RecentTruncationOnlyInTheUsersLogFolder)
{
    const std::string home = "/home/ann";
    const CleanScanRoot logs = CleanScanConfiguration::defaultRoots(home)[12];
    FileRecord record;
    record.mode = S_IFREG | 0644;
    record.logicalBytes = fiftyMebibytes;
    // One day old and exactly at the size threshold, so the unchanged record passes and the rows
    // below can break one condition each.
    record.modificationSeconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count() - day;

    struct Case {
        const char *what;
        std::function<void(CleanScanRoot &, FileRecord &)> change;
        bool truncates;
    };
    // The age row moves the file from one day to 1 + 6 = 7 days, which already counts as old and
    // no longer as recent. Of the three policy values, only the file cap may differ from the
    // built-in one.
    const Case cases[] = {
        {"as built in", [](auto &, auto &) {}, true},
        {"one byte short", [](auto &, auto &r) { r.logicalBytes -= 1; }, false},
        {"exactly seven days old", [](auto &, auto &r) { r.modificationSeconds -= 6 * day; }, false},
        {"not a regular file", [](auto &, auto &r) { r.mode = S_IFDIR | 0755; }, false},
        {"age differs", [](auto &root, auto &) { root.logPolicy->minimumAge += 0.5; }, false},
        {"threshold differs", [](auto &root, auto &) { root.logPolicy->recentLargeFileThreshold += 1; }, false},
        {"file cap is not compared", [](auto &root, auto &) { root.logPolicy->maximumFiles = 5; }, true},
        {"another folder", [&](auto &root, auto &) { root.url = home + "/Library/Logs/App"; }, false},
        {"another home", [](auto &root, auto &) { root.url = "/home/bob/Library/Logs"; }, false},
        {"another category", [](auto &root, auto &) { root.category = CleanCategory::developerTools; }, false},
        {"simulator", [](auto &root, auto &) { root.isSimulatorGenerated = true; }, false},
        {"links unlinked", [](auto &root, auto &) { root.linkPolicy = CleanLinkPolicy::unlinkEntries; }, false},
    };
    for (const Case &c : cases) {
        // Fresh copies keep one row's change from reaching the next.
        CleanScanRoot root = logs;
        FileRecord changed = record;
        c.change(root, changed);
        EXPECT_EQ(CleanNativeLogs::isRecentTruncation(changed, root, home, now), c.truncates) << c.what;
    }
}

TEST(CleanNativeLogs, TruncationMetadata)
{
    // A regular file with one name, writable by its owner and owned by user 1000: the state in
    // which emptying is permitted when that user runs the check.
    RawStat base;
    base.mode = S_IFREG | 0644;
    base.links = 1;
    base.owner = 1000;
    struct Case {
        const char *what;
        std::function<void(RawStat &)> change;
        uid_t real;
        uid_t effective;
        bool permitted;
    };
    // The last two rows are about the caller. As root the owner matches and the answer is still
    // no, and a real user 1000 with effective user 0 is refused although the file itself is
    // unchanged.
    const Case cases[] = {
        {"own writable file", [](auto &) {}, 1000, 1000, true},
        {"two links", [](auto &s) { s.links = 2; }, 1000, 1000, false},
        {"read-only", [](auto &s) { s.mode = S_IFREG | 0444; }, 1000, 1000, false},
        {"append-only", [](auto &s) { s.appendOnly = true; }, 1000, 1000, false},
        {"immutable", [](auto &s) { s.immutable = true; }, 1000, 1000, false},
        {"another owner", [](auto &s) { s.owner = 1001; }, 1000, 1000, false},
        {"not regular", [](auto &s) { s.mode = S_IFLNK | 0777; }, 1000, 1000, false},
        {"as root", [](auto &s) { s.owner = 0; }, 0, 0, false},
        {"set-user-id", [](auto &) {}, 1000, 0, false},
    };
    for (const Case &c : cases) {
        RawStat stat = base;
        c.change(stat);
        EXPECT_EQ(CleanNativeLogs::permitsTruncationMetadata(stat, c.real, c.effective), c.permitted) << c.what;
    }
}

TEST(CleanNativeLogs, DisplayBytes)
{
    // Link count, logical and allocated size are given apart, because the two ways of counting
    // below disagree on exactly these.
    auto record = [](std::uint32_t mode, std::uint64_t links, std::int64_t logical, std::int64_t allocated) {
        FileRecord r;
        r.mode = mode;
        r.linkCount = links;
        r.logicalBytes = logical;
        r.allocatedBytes = allocated;
        return r;
    };
    const std::vector<FileRecord> others {
        record(S_IFDIR | 0755, 2, 0, 4096), record(S_IFLNK | 0777, 1, 0, 0), record(S_IFREG | 0644, 2, 10, 4096)};
    // A folder, a link and a file with two names add nothing here: removing one of two names would
    // free no blocks, so the 4096 bytes are left out.
    EXPECT_EQ(CleanNativeAccounting::displayBytes(others, CleanNativeAccounting::Sizes::allocatedSingleLink), 0);
    // The logical sum takes the two-name file with its 10 bytes, as it does not look at the link
    // count.
    EXPECT_EQ(CleanNativeAccounting::displayBytes(others, CleanNativeAccounting::Sizes::logical), 10);
    // The negative sizes of the second record count as zero, giving 4096 and 10 instead of 4095
    // and 5.
    const std::vector<FileRecord> files {record(S_IFREG | 0644, 1, 10, 4096), record(S_IFREG | 0644, 1, -5, -1)};
    EXPECT_EQ(CleanNativeAccounting::displayBytes(files, CleanNativeAccounting::Sizes::allocatedSingleLink), 4096);
    EXPECT_EQ(CleanNativeAccounting::displayBytes(files, CleanNativeAccounting::Sizes::logical), 10);
    const std::vector<FileRecord> huge {
        record(S_IFREG | 0644, 1, 0, std::numeric_limits<std::int64_t>::max()), record(S_IFREG | 0644, 1, 0, 1)};
    // The largest value plus one stops at the maximum instead of wrapping to a negative total.
    EXPECT_EQ(CleanNativeAccounting::displayBytes(huge, CleanNativeAccounting::Sizes::allocatedSingleLink),
        std::numeric_limits<std::int64_t>::max());
}

TEST(CleanNativeLogs, SizeText)
{
    struct Case {
        std::int64_t bytes;
        std::string text;
    };
    // Units go in steps of 1000, with whole numbers for KB and three significant digits from MB
    // up: 12,345,678 gives 12.3 MB. The unit is chosen before rounding, so 999,999 stays at 1,000
    // KB. One byte already shows as 1 KB, negative sizes show as zero, and TB is the largest unit,
    // which leaves 1,234 TB as it is.
    const Case cases[] = {
        {-5, "0 KB"},
        {0, "0 KB"},
        {1, "1 KB"},
        {499, "1 KB"},
        {1'500, "2 KB"},
        {999'999, "1,000 KB"},
        {1'000'000, "1 MB"},
        {1'234'567, "1.23 MB"},
        {12'345'678, "12.3 MB"},
        {123'456'789, "123 MB"},
        {1'500'000'000, "1.5 GB"},
        {1'005'000, "1.01 MB"},
        {2'000'000'000'000, "2 TB"},
        {1'234'000'000'000'000, "1,234 TB"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CleanNativeByteFormatter::string(c.bytes, "en_US"), c.text) << c.bytes;
    // The locale changes the decimal sign; digits and unit stay the same as in the row for this
    // number above.
    EXPECT_EQ(CleanNativeByteFormatter::string(1'234'567, "de_DE"), "1,23 MB");
}

} // namespace
} // namespace quarnvel
