/*
 * Pins down a log of cleanups kept as one JSON array in a file: a new record goes to the end of
 * the array, while reading returns the newest first. The tests either write through append,
 * appendCleanup and recordPutBack, or put encoded text into a temporary folder, often after
 * spoiling it with a string replacement. Two ways of reading matter here: decode refuses the whole
 * text when one record is wrong, while all skips that record and keeps the rest. The totals,
 * overall and by week, are computed from records in memory and need no file.
 */
#include "foundation/ActivityLog.h"

#include "foundation/IsoDate.h"
#include "support/FileChecks.h"
#include "support/TemporaryFolder.h"
#include "support/TwoProcesses.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace quarnvel {
namespace {

using namespace std::chrono;

using test::at;

// Takes bytes before items, while the record itself holds items before bytes; mixing them up
// compiles without a warning, as both are 64-bit integers. The id is random, so two records made
// from the same arguments still differ.
ActivityRecord record(const char *iso, std::int64_t bytes = 1, std::int64_t items = 1)
{
    return {Uuid::random(), at(iso), "Clean", items, bytes, false};
}

TEST(ActivityLog, AppendsAndReadsNewestFirstInTheStoredForm)
{
    test::TemporaryFolder home;
    // The folders data and Quarnvel do not exist yet, so the first append has to create them as
    // well as the file.
    const std::string path = home / "data/Quarnvel/Activity.json";
    ActivityLog::append("Clean", 3, 4096, false, at("2026-03-01T09:30:00Z"), path);
    // Two values here must change on the way in: -5 bytes is stored as 0, and the extra 700 ms are
    // dropped because the stored date has whole seconds only.
    ActivityLog::append("Apps", 1, -5, true, at("2026-03-02T10:00:00Z") + milliseconds(700), path);

    const auto records = ActivityLog::all(path);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].feature, "Apps");
    EXPECT_EQ(records[0].bytes, 0); // never negative
    EXPECT_TRUE(records[0].permanent);
    EXPECT_EQ(records[0].date, at("2026-03-02T10:00:00Z")); // whole seconds
    EXPECT_EQ(records[1].feature, "Clean");
    EXPECT_EQ(records[1].items, 3);
    EXPECT_EQ(records[1].bytes, 4096);

    const std::string text = home.readFile("data/Quarnvel/Activity.json");
    EXPECT_EQ(text.front(), '[');
    EXPECT_NE(text.find("\"date\":\"2026-03-01T09:30:00Z\""), std::string::npos);
    // The id is written once and read back unchanged, so a record keeps its identity across reads.
    EXPECT_NE(text.find("\"id\":\"" + records[1].id.toString() + "\""), std::string::npos);
    EXPECT_EQ(text.find('\n'), std::string::npos); // compact

    struct stat file {
    }, folder {};
    ASSERT_EQ(::stat(path.c_str(), &file), 0);
    ASSERT_EQ(::stat((home / "data/Quarnvel").c_str(), &folder), 0);
    // The mask drops the file type bits that st_mode also carries and leaves the permissions: the
    // owner alone may read the file or enter its folder.
    EXPECT_EQ(file.st_mode & 0777, 0600u);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
}

TEST(ActivityLog, KeepsTheNewestFiveThousand)
{
    test::TemporaryFolder home;
    // Each record gets its index as its byte count, so the checks below can tell which one was
    // dropped even though all the dates are equal.
    std::vector<ActivityRecord> full;
    for (int i = 0; i < 5000; ++i)
        full.push_back(record("2026-01-01T00:00:00Z", i));
    // Writing the encoded array in one go fills the log to its limit without 5000 separate
    // appends.
    home.writeFile("Activity.json", ActivityLog::encode(full));

    ActivityLog::append("Old Files", 1, 99999, false, at("2026-02-01T00:00:00Z"), home / "Activity.json");
    const auto stored = ActivityLog::decode(home.readFile("Activity.json"));
    ASSERT_TRUE(stored);
    ASSERT_EQ(stored->size(), 5000u);
    // The append makes 5001 records, so the first in the file, with 0 bytes, falls off: full[1]
    // now leads and the new record with 99999 bytes stands last.
    EXPECT_EQ(stored->front(), full[1]);
    EXPECT_EQ(stored->back().bytes, 99999);
}

TEST(ActivityLog, ContentThatDoesNotDecodeReadsEmptyAndIsReplaced)
{
    // One valid text is the base of the first three cases. Each changes a single thing in it, so
    // nothing else can be the reason for the refusal.
    const std::string good = ActivityLog::encode({record("2026-03-01T09:30:00Z")});
    struct Case {
        const char *name;
        std::string contents;
    };
    std::string withoutPermanent = good;
    // The 18 characters include the leading comma, so what remains is still valid JSON and only
    // the key is missing.
    withoutPermanent.replace(withoutPermanent.find(",\"permanent\":false"), 18, "");
    std::string fractional = good;
    fractional.replace(fractional.find("09:30:00Z"), 9, "09:30:00.5Z");
    std::string wrongType = good;
    // Replaces exactly the 9 characters of the key and its number, turning the number 1 into the
    // string \"1\".
    wrongType.replace(wrongType.find("\"items\":1"), 9, "\"items\":\"1\"");
    const Case cases[] = {
        {"missing key", withoutPermanent},
        {"fractional seconds", fractional},
        {"wrong type", wrongType},
        {"not an array", "{}"},
        {"not JSON", "[{"},
        {"empty", ""},
    };
    for (const Case &c : cases) {
        // A folder for each case keeps the copy moved aside by one case out of the list that the
        // next one checks.
        test::TemporaryFolder home;
        home.writeFile("Activity.json", c.contents, 0600);
        EXPECT_TRUE(ActivityLog::all(home / "Activity.json").empty()) << c.name;
        ActivityLog::append("Clean", 2, 10, false, at("2026-03-03T00:00:00Z"), home / "Activity.json");
        const auto stored = ActivityLog::decode(home.readFile("Activity.json"));
        ASSERT_TRUE(stored) << c.name;
        // Only the appended record is in the new file; nothing of the old content is carried over,
        // and the result decodes strictly again.
        EXPECT_EQ(stored->size(), 1u) << c.name;
        // What did not decode is moved aside, not destroyed.
        const auto expected = c.contents.empty() ? std::vector<std::string> {} : std::vector {c.contents};
        // The copy must hold the old bytes exactly. An empty file has nothing worth keeping, so
        // that case expects no copy at all.
        EXPECT_EQ(test::damagedCopies(home / "Activity.json"), expected) << c.name;
    }
}

TEST(ActivityLog, OneDamagedRecordTakesNoOtherWithIt)
{
    test::TemporaryFolder home;
    const std::string path = home / "Activity.json";
    std::string text = ActivityLog::encode({record("2026-03-01T09:30:00Z"), record("2026-03-02T09:30:00Z", 5),
        record("2026-03-03T09:30:00Z", 7)});
    // Only the middle record changes: its date gets an offset in place of the Z. The text is still
    // valid JSON, but that form of date is not accepted.
    text.replace(text.find("2026-03-02T09:30:00Z"), 20, "2026-03-02T09:30:00+01:00");
    home.writeFile("Activity.json", text, 0600);
    EXPECT_EQ(ActivityLog::all(path).size(), 2u);
    // The records hold 1, 5 and 7 bytes; without the damaged middle one the sum is 1 + 7 = 8.
    EXPECT_EQ(ActivityLog::totalBytes(ActivityLog::all(path)), 8);
    ActivityLog::append("Clean", 1, 1, false, at("2026-03-04T00:00:00Z"), path);
    EXPECT_EQ(ActivityLog::all(path).size(), 3u);
    // The two readable records stay in the log beside the new one, and yet the copy holds the
    // whole former text, so the damaged record can still be found there.
    EXPECT_EQ(test::damagedCopies(path), std::vector {text});
}

TEST(ActivityLog, NestingBeyondAnyRecordIsRefusedBeforeParsing)
{
    // The brackets balance, so the syntax is valid however deep it goes. A parser that calls
    // itself for each level could run out of stack on it, which is why the depth has to be checked
    // first.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_FALSE(ActivityLog::decode(deep));
    EXPECT_FALSE(ActivityLog::decode("[" + std::string(17, '{')));
    // Brackets inside strings are text.
    std::string quoted = ActivityLog::encode({record("2026-03-01T09:30:00Z")});
    // The escaped quote in the middle matters: a depth check that took it for the end of the
    // string would count the braces after it as nesting and refuse a valid record.
    quoted.replace(quoted.find("\"Clean\""), 7, "\"[[[[[[[[[[[[[[[[[[[[\\\"{{{{{{{{{{{{{{{{{{{{\"");
    const auto decoded = ActivityLog::decode(quoted);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->at(0).feature, "[[[[[[[[[[[[[[[[[[[[\"{{{{{{{{{{{{{{{{{{{{");
}

TEST(ActivityLog, AppendsFromTwoProcessesLoseNothing)
{
    test::TemporaryFolder home;
    const std::string path = home / "Activity.json";
    // An append rewrites a log that others may be changing, so a lock known only to the threads of
    // one process would not be enough: both processes could read the same records and the later
    // write would drop the earlier one. Here 2 × 30 appends must all survive.
    EXPECT_TRUE(test::inTwoProcesses([&](int process) {
        for (int i = 0; i < 30; ++i)
            ActivityLog::append("Clean", process, i, false, at("2026-03-01T00:00:00Z"), path);
        return true;
    }));
    EXPECT_EQ(ActivityLog::all(path).size(), 60u);
}

TEST(ActivityLog, UnreadableFileIsNeverOverwritten)
{
    // Mode 000 does not stop root from reading, so under root the file would simply be readable
    // and the test would prove nothing.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads a file of mode 000";
    test::TemporaryFolder home;
    const std::string original = ActivityLog::encode({record("2026-03-01T09:30:00Z")});
    home.writeFile("Activity.json", original, 0000);

    EXPECT_TRUE(ActivityLog::all(home / "Activity.json").empty());
    // Content that cannot be read is not the same as content that does not decode: the latter is
    // moved aside and replaced, while here append has to leave the file alone. Its folder is still
    // writable, so a rename over it would succeed in spite of mode 000.
    ActivityLog::append("Clean", 1, 1, false, at("2026-03-03T00:00:00Z"), home / "Activity.json");
    ::chmod((home / "Activity.json").c_str(), 0600);
    // The mode was put back to 0600 first, since readFile could not open the file otherwise.
    EXPECT_EQ(home.readFile("Activity.json"), original);
}

TEST(ActivityLog, ConcurrentAppendsLoseNothing)
{
    test::TemporaryFolder home;
    const std::string path = home / "Activity.json";
    std::vector<std::jthread> threads;
    for (int t = 0; t < 8; ++t) {
        // The thread number is captured by value, because the loop changes t while the threads
        // run; path outlives them all and can be shared by reference.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i)
                ActivityLog::append("Clean", t, i, false, at("2026-03-01T00:00:00Z"), path);
        });
    }
    // Destroying a jthread joins it, so all 8 × 20 = 160 appends are done before the log is read.
    threads.clear();
    EXPECT_EQ(ActivityLog::all(path).size(), 160u);
}

TEST(ActivityLog, EqualDatesKeepFileOrderAndClearRemoves)
{
    test::TemporaryFolder home;
    // The first and third records share a date and the byte counts number the file order. Newest
    // first therefore gives 2, 1, 3: the sort must be stable and must not turn equal dates round.
    const std::vector<ActivityRecord> stored
        = {record("2026-03-01T00:00:00Z", 1), record("2026-03-02T00:00:00Z", 2), record("2026-03-01T00:00:00Z", 3)};
    home.writeFile("Activity.json", ActivityLog::encode(stored));
    const auto records = ActivityLog::all(home / "Activity.json");
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].bytes, 2);
    EXPECT_EQ(records[1].bytes, 1);
    EXPECT_EQ(records[2].bytes, 3);

    ActivityLog::clear(home / "Activity.json");
    EXPECT_NE(::access((home / "Activity.json").c_str(), F_OK), 0);
    ActivityLog::clear(home / "Activity.json"); // missing: nothing happens
}

// A cleanup that moved some items and deleted others is one cleanup: one record with both
// parts, which only such a record stores; the totals count it once.
TEST(ActivityLog, OneCleanupThatMovedAndDeletedIsOneRecord)
{
    test::TemporaryFolder home;
    const std::string path = home / "Activity.json";
    // The first pair holds the items and bytes moved, the second those deleted. The record stores
    // the sums, 3 items and 500 bytes, and beside them the deleted part, 1 item and 200 bytes.
    ActivityLog::appendCleanup("Clean", {2, 300}, {1, 200}, at("2026-03-02T09:00:00Z"), path);
    ActivityLog::appendCleanup("Clean", {0, 0}, {4, 50}, at("2026-03-02T10:00:00Z"), path);
    ActivityLog::appendCleanup("Clean", {5, 70}, {0, 0}, at("2026-03-02T11:00:00Z"), path);
    const std::string text = home.readFile("Activity.json");
    // The first and the last match fall on the same place only when the key occurs once, so the
    // other two records were written without it.
    EXPECT_EQ(text.find("\"deletedItems\":1"), text.rfind("\"deletedItems\"")) << text;
    EXPECT_NE(text.find("\"deletedBytes\":200"), std::string::npos) << text;

    const auto records = ActivityLog::all(path);
    ASSERT_EQ(records.size(), 3u);
    struct Expected {
        std::int64_t items, bytes;
        bool permanent;
        std::int64_t deletedItems, deletedBytes;
    };
    // Newest first, so the last call leads. A cleanup that only deleted is marked permanent and
    // needs no separate deleted part; a mixed one is not marked permanent.
    const Expected expected[] = {{5, 70, false, 0, 0}, {4, 50, true, 0, 0}, {3, 500, false, 1, 200}};
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].items, expected[i].items) << i;
        EXPECT_EQ(records[i].bytes, expected[i].bytes) << i;
        EXPECT_EQ(records[i].permanent, expected[i].permanent) << i;
        EXPECT_EQ(records[i].deletedItems, expected[i].deletedItems) << i;
        EXPECT_EQ(records[i].deletedBytes, expected[i].deletedBytes) << i;
    }
    // 70 + 50 + 500 = 620. The 200 deleted bytes are already within the 500 and are not added
    // again.
    EXPECT_EQ(ActivityLog::totalBytes(records), 620);

    // A damaged part spoils only its record.
    for (const char *damage : {"\"deletedItems\":-1", "\"deletedItems\":\"1\"", "\"deletedItems\":1.5"}) {
        std::string damaged = text;
        damaged.replace(damaged.find("\"deletedItems\":1"), 16, damage);
        // decode refuses all three records here because one is wrong, even though the other two
        // would read well.
        EXPECT_FALSE(ActivityLog::decode(damaged)) << damage;
    }
}

// One put back stays one record that only grows: counting it again after a kill, with as
// many items or fewer, leaves it as it stands.
TEST(ActivityLog, APutBackRecordOnlyGrows)
{
    struct Case {
        std::int64_t items;
        std::int64_t bytes;
        std::int64_t keptItems;
        std::int64_t keptBytes;
    };
    // The rows run in order on one file with one id, so each builds on the last. After 3 items, a
    // report of 2 changes nothing, and neither does 3 items with 31 bytes: the item count alone
    // decides whether the record is replaced.
    const Case cases[] = {{2, 20, 2, 20}, {3, 30, 3, 30}, {2, 20, 3, 30}, {3, 31, 3, 30}, {5, 50, 5, 50}};
    test::TemporaryFolder home;
    const std::string path = home / "Activity.json";
    const Uuid putBack = Uuid::random();
    ActivityLog::append("Clean", 5, 50, false, at("2026-03-02T09:00:00Z"), path);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.items);
        ActivityLog::recordPutBack(putBack, "Clean", c.items, c.bytes, at("2026-03-02T10:00:00Z"), path);
        const auto records = ActivityLog::all(path);
        // One cleanup and one put back, however often the latter was reported. The put back comes
        // first in the list because its date is an hour later.
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[0].id, putBack);
        EXPECT_EQ(records[0].items, c.keptItems);
        EXPECT_EQ(records[0].bytes, c.keptBytes);
    }
}

// Items put back from the Trash are no longer cleaned: they are stored as their own
// records, marked only where they are, and every total takes them off.
TEST(ActivityLog, ItemsPutBackCountAgainstTheCleanups)
{
    test::TemporaryFolder home;
    const std::string path = home / "Activity.json";
    ActivityLog::append("Clean", 3, 3000, false, at("2026-03-02T09:00:00Z"), path);
    ActivityLog::recordPutBack(Uuid::random(), "Clean", 2, 2000, at("2026-03-02T10:00:00Z"), path);
    const std::string text = home.readFile("Activity.json");
    EXPECT_EQ(text.find("\"putBack\":true"), text.rfind("\"putBack\"")) << "only the put back is marked: " << text;
    // Needed beside the check above, which would also pass on a text without the key, as both
    // searches would then return npos.
    ASSERT_NE(text.find("\"putBack\":true"), std::string::npos);

    const auto records = ActivityLog::all(path);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_TRUE(records[0].putBack);
    EXPECT_EQ(records[0].items, 2);
    EXPECT_FALSE(records[1].putBack);

    struct Case {
        const char *name;
        std::vector<ActivityRecord> records;
        std::int64_t total;
        ActivityWeek week;
    };
    // Turns an ordinary record into a put back; the feature can be changed because it decides
    // whether the record counts against the cleanups.
    const auto back = [](const char *iso, std::int64_t bytes, std::int64_t items, const char *feature = "Clean") {
        ActivityRecord made = record(iso, bytes, items);
        made.putBack = true;
        made.feature = feature;
        return made;
    };
    const Date week = at("2026-03-01T00:00:00Z");
    // Neither total falls below zero. A week that saw only the put back of an earlier cleanup
    // shows 0, not -3000. The order of the rows matters too, as the last one is used again by
    // index below.
    const Case cases[] = {
        {"part put back", records, 1000, {week, 1000, 1}},
        {"everything put back", {record("2026-03-02T09:00:00Z", 3000, 3), back("2026-03-02T10:00:00Z", 3000, 3)}, 0,
            {week, 0, 0}},
        {"put back in a later week", {record("2026-02-25T09:00:00Z", 3000, 3), back("2026-03-02T10:00:00Z", 3000, 3)},
            0, {week, 0, 0}},
        {"more put back than recorded", {back("2026-03-02T10:00:00Z", 500, 1)}, 0, {week, 0, 0}},
        // Startup and Optimize record their moves for Recover only, never as a cleanup.
        {"a put back of what no cleanup counted",
            {record("2026-03-02T09:00:00Z", 3000, 3), back("2026-03-02T10:00:00Z", 500, 1, "Startup"),
                back("2026-03-02T11:00:00Z", 200, 1, "Optimize")},
            3000, {week, 3000, 3}},
    };
    // A fixed locale and time zone make the week start on Sunday, 1 March, at midnight UTC,
    // whatever the machine is set to.
    const auto us = WeekCalendar::forLocale("en_US", "UTC");
    ASSERT_TRUE(us);
    for (const Case &c : cases) {
        EXPECT_EQ(ActivityLog::totalBytes(c.records), c.total) << c.name;
        EXPECT_EQ(ActivityLog::weekly(c.records, 1, at("2026-03-04T12:00:00Z"), *us)[0], c.week) << c.name;
    }
    // Startup and Optimize are both left out, so the 500 and 200 bytes put back in that case add
    // up to nothing.
    EXPECT_EQ(ActivityLog::putBackBytes(cases[4].records), 0);

    // A mark of the wrong type makes that one record unreadable, as any other wrong value.
    std::string damaged = ActivityLog::encode({back("2026-03-02T10:00:00Z", 1, 1), record("2026-03-03T10:00:00Z")});
    damaged.replace(damaged.find("\"putBack\":true"), 14, "\"putBack\":1");
    home.writeFile("Damaged.json", damaged, 0600);
    EXPECT_EQ(ActivityLog::all(home / "Damaged.json").size(), 1u);
}

TEST(ActivityLog, WeeklyTotalsFollowTheCalendarsWeek)
{
    // 2026-03-04 is a Wednesday; in en_US weeks begin on Sunday, in de_DE on Monday.
    const Date now = at("2026-03-04T12:00:00Z");
    const auto us = WeekCalendar::forLocale("en_US", "UTC");
    const auto de = WeekCalendar::forLocale("de_DE", "UTC");
    ASSERT_TRUE(us && de);

    const auto empty = ActivityLog::weekly({}, 12, now, *us);
    ASSERT_EQ(empty.size(), 12u);
    EXPECT_EQ(empty[0], (ActivityWeek {at("2026-03-01T00:00:00Z"), 0, 0}));
    // Weeks run from the current one backwards: index 11 lies 77 days before 1 March, which is 14
    // December. Weeks without records are still listed, with zeros.
    EXPECT_EQ(empty[11].start, at("2025-12-14T00:00:00Z"));
    EXPECT_TRUE(ActivityLog::weekly({}, 0, now, *us).empty());

    const std::vector<ActivityRecord> records = {
        record("2026-03-01T00:00:00Z", 10, 1), // exactly the current week's start
        record("2026-03-07T23:59:59Z", 20, 2), // last second of the current week
        record("2026-03-08T00:00:00Z", 40, 4), // after the current week: nowhere
        record("2026-02-28T23:59:59Z", 80, 8), // previous week
    };
    const auto weeks = ActivityLog::weekly(records, 2, now, *us);
    EXPECT_EQ(weeks[0], (ActivityWeek {at("2026-03-01T00:00:00Z"), 30, 3}));
    EXPECT_EQ(weeks[1], (ActivityWeek {at("2026-02-22T00:00:00Z"), 80, 8}));

    // The same records fall differently when the week runs from Monday 2 March to Sunday 8 March:
    // the record of 1 March is out and that of 8 March is in, so 20 + 40 = 60 bytes and 2 + 4 = 6
    // items.
    const auto monday = ActivityLog::weekly(records, 1, now, *de);
    EXPECT_EQ(monday[0], (ActivityWeek {at("2026-03-02T00:00:00Z"), 60, 6}));

    const std::vector<ActivityRecord> huge
        = {record("2026-03-02T00:00:00Z", INT64_MAX), record("2026-03-03T00:00:00Z", INT64_MAX)};
    // Adding the two would overflow a signed 64-bit integer, which is undefined behaviour in C++,
    // so the sum stops at the largest value.
    EXPECT_EQ(ActivityLog::weekly(huge, 1, now, *us)[0].bytes, INT64_MAX);
}

} // namespace
} // namespace quarnvel
