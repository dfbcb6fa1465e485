/*
 * Sends requests to GuardedReadOnlySQLite::read and compares the returned rows, or the exact
 * refusal sentence, with what is expected. Two table-driven tests start from the valid request
 * built by request(), let a Case alter it, and leave the run and the comparison to check(), which
 * also confirms that the folder's listing stays the same. The other two tests call read directly,
 * for the recovery image of a write-ahead database and for a home reached through a symbolic link.
 * All of them are skipped for root, whose user id the reader refuses.
 */
#include "DatabaseFixture.h"

#include "optimize/engine/GuardedReadOnlySQLite.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <sqlite3.h>
#include <variant>
#include <unistd.h>

namespace quarnvel {
namespace {

using test::DatabaseHome;
using Row = std::map<std::string, std::string>;

// In the cases below, the first sentence answers requests outside the numeric limits or not
// beginning with SELECT. The second answers SQL that does begin with SELECT but holds a second
// statement, lacks a parameter or has too many columns.
const char *const boundsSentence = "The read-only SQLite request exceeds its fixed bounds.";
const char *const singleSentence = "Only one bounded read-only SELECT is supported.";

// The bounds the AI tools engine reads its indexes with.
GuardedReadOnlySQLite::Request request(const DatabaseHome &fixture, std::string sql)
{
    GuardedReadOnlySQLite::Request r;
    r.url = fixture.path;
    r.home = fixture.home.path();
    r.uid = ::getuid();
    r.sql = std::move(sql);
    r.maximumRows = 100;
    r.maximumTextBytes = 16 * 1024 * 1024;
    r.maximumDatabaseBytes = 128 * 1024 * 1024;
    return r;
}

// GTEST_SKIP returns from the function it stands in, so this belongs directly in a test body; in a
// helper it would leave the helper and let the test go on.
#define SKIP_AS_ROOT()                                                                                                 \
    if (::getuid() == 0)                                                                                               \
    GTEST_SKIP() << "the reader refuses root; scripts/test runs this as an unprivileged user"

// One alteration of the valid request and its outcome. The alternative held by expected decides
// the branch in check(): rows mean success, a string means refusal with exactly that sentence.
struct Case {
    const char *name;
    std::function<void(GuardedReadOnlySQLite::Request &)> change;
    std::variant<std::vector<Row>, const char *> expected;
};

void check(const DatabaseHome &fixture, const Case &c)
{
    SCOPED_TRACE(c.name);
    // Valid as it stands and answered with one row, so a refusal can be traced to the change
    // applied next.
    auto r = request(fixture, "SELECT v FROM t WHERE id = 1");
    c.change(r);
    const auto before = test::folderNames(fixture.folder);
    auto result = GuardedReadOnlySQLite::read(r);
    // Compared for refused requests as well as successful ones: neither may leave a side file
    // behind.
    EXPECT_EQ(test::folderNames(fixture.folder), before);
    if (const auto *rows = std::get_if<std::vector<Row>>(&c.expected)) {
        ASSERT_TRUE(result) << result.error().message();
        EXPECT_EQ(result->rows, *rows);
        // No case asks for a recovery copy, so none may be returned.
        EXPECT_FALSE(result->recoveryImage);
    } else {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message(), std::get<const char *>(c.expected));
    }
}

TEST(GuardedReadOnlySQLite, OnlyOneBoundedSelectIsRun)
{
    SKIP_AS_ROOT();
    const DatabaseHome fixture;
    const Row first {{"v", "value 00000001"}};
    // Column 1 is already in the text and the loop appends 2 to 33, which makes 33 columns.
    std::string wide = "SELECT 1";
    for (int i = 2; i <= 33; ++i)
        wide += ", " + std::to_string(i);
    // Many cases sit just past a limit. The SQL one appends 16384 blanks to a 28-byte statement,
    // so 16412 bytes are refused although the query itself is unchanged. The 33 parameters go with
    // SQL that takes none and still get the bounds sentence, so their number is judged before they
    // are matched to the statement.
    const Case cases[] = {
        {"leading blanks, lower case, one parameter",
            [](auto &r) {
                // The parameter is given as text, but comparison with an INTEGER PRIMARY KEY
                // applies integer affinity, so "1" finds row 1.
                r.sql = " \n\tselect v from t where id = ?";
                r.parameters = {"1"};
            },
            std::vector<Row> {first}},
        {"a trailing semicolon", [](auto &r) { r.sql = "SELECT v FROM t WHERE id = 1;  \n"; }, std::vector<Row> {first}},
        {"WITH", [](auto &r) { r.sql = "WITH x AS (SELECT 1) SELECT * FROM x"; }, boundsSentence},
        {"PRAGMA", [](auto &r) { r.sql = "PRAGMA table_info(t)"; }, boundsSentence},
        {"two statements", [](auto &r) { r.sql = "SELECT 1; SELECT 2"; }, singleSentence},
        {"a missing parameter",
            [](auto &r) {
                // SQLite would treat the unbound second placeholder as NULL and run the query; the
                // reader has to refuse instead.
                r.sql = "SELECT v FROM t WHERE id = ? OR id = ?";
                r.parameters = {"1"};
            },
            singleSentence},
        {"33 columns", [&](auto &r) { r.sql = wide; }, singleSentence},
        {"a write hidden in a select", [](auto &r) { r.sql = "SELECT 1; DELETE FROM t"; }, singleSentence},
        {"33 parameters", [](auto &r) { r.parameters.assign(33, "1"); }, boundsSentence},
        {"a parameter with NUL", [](auto &r) { r.parameters = {std::string("a\0b", 3)}; }, boundsSentence},
        {"a 4,097-byte parameter", [](auto &r) { r.parameters = {std::string(4097, 'p')}; }, boundsSentence},
        {"SQL over 16 KiB", [](auto &r) { r.sql += std::string(16384, ' '); }, boundsSentence},
        {"no rows allowed", [](auto &r) { r.maximumRows = 0; }, boundsSentence},
        {"too many rows allowed", [](auto &r) { r.maximumRows = 100001; }, boundsSentence},
        {"no text budget", [](auto &r) { r.maximumTextBytes = 0; }, boundsSentence},
        {"a database limit below a page", [](auto &r) { r.maximumDatabaseBytes = 4095; }, boundsSentence},
        {"another user id", [](auto &r) { r.uid += 1; }, boundsSentence},
        {"root", [](auto &r) { r.uid = 0; }, boundsSentence},
        {"a missing database", [&](auto &r) { r.url = fixture.folder + "/gone.db"; },
            "The reviewed SQLite database is missing."},
    };
    for (const Case &c : cases)
        check(fixture, c);
}

TEST(GuardedReadOnlySQLite, RowsAndValuesAreBounded)
{
    SKIP_AS_ROOT();
    const DatabaseHome fixture(10);
    // The inner lambda keeps its own copy of the text, because the outer parameter is gone by the
    // time a case runs.
    const auto sql = [](std::string text) { return [text](auto &r) { r.sql = text; }; };
    std::vector<Row> all;
    for (int i = 1; i <= 10; ++i) {
        char value[32];
        // The same format as in makeDatabase, so id 1 gives "value 00000001".
        std::snprintf(value, sizeof value, "value %08d", i);
        all.push_back({{"v", value}});
    }
    // About 6 MB of text: the rows' storage runs over several of its blocks.
    std::vector<Row> large;
    // Expected result of joining t with itself: 10 x 10 = 100 rows, exactly the request's row
    // limit. A value has at most 60005 bytes, below the 65,536 allowed for one value, and the
    // total stays within the 16 MiB text budget.
    for (int a = 1; a <= 10; ++a) {
        for (int b = 1; b <= 10; ++b)
            large.push_back({{"v", std::string(60000, 'x') + std::to_string(a) + "-" + std::to_string(b)}});
    }
    // A NULL column is left out of its row, so "SELECT NULL" yields an empty map and a repeated
    // name passes when one of the two values is NULL. With two real values the same repetition is
    // refused.
    const Case cases[] = {
        {"exactly the row limit",
            [](auto &r) {
                r.sql = "SELECT v FROM t ORDER BY id";
                r.maximumRows = 10;
            },
            all},
        {"one row more",
            [](auto &r) {
                // Ten rows against a limit of nine must fail as a whole; the first nine are not
                // returned as if they were the result.
                r.sql = "SELECT v FROM t ORDER BY id";
                r.maximumRows = 9;
            },
            "The SQLite row limit was reached; the result is incomplete."},
        {"values over several storage blocks",
            sql("SELECT printf('%.60000c', 'x') || a.id || '-' || b.id AS v FROM t a, t b ORDER BY a.id, b.id"), large},
        {"a NULL column", sql("SELECT NULL AS a"), std::vector<Row> {{}}},
        {"duplicate names", sql("SELECT 'x' AS a, 'y' AS a"),
            "The SQLite result exceeds its text budget or has duplicate columns."},
        {"duplicate names, one NULL", sql("SELECT 'x' AS a, NULL AS a"), std::vector<Row> {{{"a", "x"}}}},
        {"65,536 bytes", sql("SELECT substr(printf('%.65536c', 'x'), 1, 2) AS a"), std::vector<Row> {{{"a", "xx"}}}},
        {"65,537 bytes", sql("SELECT printf('%.65537c', 'x') AS a"),
            "The SQLite result contains unsupported large or binary values."},
        {"a blob", sql("SELECT x'00ff' AS a"), "The SQLite result contains unsupported large or binary values."},
        {"embedded NUL", sql("SELECT 'a' || char(0) || 'b' AS a"),
            "The SQLite result contains invalid or embedded-NUL text."},
        {"invalid UTF-8", sql("SELECT CAST(x'ff' AS TEXT) AS a"),
            "The SQLite result contains invalid or embedded-NUL text."},
        {"over the text budget",
            [](auto &r) {
                // The value has four bytes, so a budget equal to the length of the value is not
                // enough.
                r.sql = "SELECT 'abcd' AS a";
                r.maximumTextBytes = 4;
            },
            "The SQLite result exceeds its text budget or has duplicate columns."},
        {"larger than the snapshot limit",
            [](auto &r) {
                // 4096 is accepted as a limit, unlike 4095 in the test above, but a database with
                // one table needs at least two pages, so the file itself is too large.
                r.sql = "SELECT v FROM t";
                r.maximumDatabaseBytes = 4096;
            },
            "The reviewed SQLite database exceeds the bounded snapshot limit."},
    };
    for (const Case &c : cases)
        check(fixture, c);
    // The largest value that may be returned: 65,536 bytes pass where the table's 65,537 are
    // refused. The table's own 65,536-byte case only cuts such a value down inside the SQL.
    auto exact = GuardedReadOnlySQLite::read(request(fixture, "SELECT printf('%.65536c', 'x') AS a"));
    ASSERT_TRUE(exact) << exact.error().message();
    EXPECT_EQ(exact->rows.front().at("a").size(), 65536u);
}

// Every write-ahead state the AI scan meets: its tool running (rows only in the log), closed
// cleanly (no side files), or a log kept without its index. The read and its image see the
// last row, and nothing beside the database is created or changed.
TEST(GuardedReadOnlySQLite, TheRecoveryImageOfAWalDatabaseOpensAlone)
{
    SKIP_AS_ROOT();
    struct Case {
        const char *name;
        bool ownerOpen;
        // Matters only when the owner has closed: it decides whether the log survives that close.
        bool keepLog;
        std::vector<std::string> files;
    };
    const Case cases[] = {
        {"owner running", true, true, {"store.db", "store.db-shm", "store.db-wal"}},
        {"closed cleanly", false, false, {"store.db"}},
        {"log without -shm", false, true, {"store.db", "store.db-wal"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Starts with a rollback journal, so ten rows are in the main file and the eleventh, added
        // after the switch below, is only in the log.
        DatabaseHome fixture(10);
        sqlite3 *owner = nullptr;
        ASSERT_EQ(sqlite3_open(fixture.path.c_str(), &owner), SQLITE_OK);
        // Closed without its last checkpoint, the owner leaves the row only in the log.
        if (!c.ownerOpen && c.keepLog)
            sqlite3_db_config(owner, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        // The order counts: the insert must come after the switch to write-ahead mode to reach the
        // log, and after automatic checkpoints are off to stay there.
        ASSERT_EQ(sqlite3_exec(owner,
                      "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; INSERT INTO t(v) VALUES('in the log');",
                      nullptr, nullptr, nullptr),
            SQLITE_OK);
        if (!c.ownerOpen) {
            ASSERT_EQ(sqlite3_close(owner), SQLITE_OK);
            // Lets the close further down run for every case, since closing a null handle does
            // nothing.
            owner = nullptr;
            if (c.keepLog)
                ::unlink((fixture.path + "-shm").c_str());
        }
        ASSERT_EQ(test::folderNames(fixture.folder), c.files);
        std::map<std::string, std::string> before;
        for (const std::string &name : c.files)
            before[name] = fixture.home.readFile("Library/App/" + name);

        auto r = request(fixture, "SELECT count(*) AS n FROM t");
        r.includeRecoveryCopy = GuardedReadOnlySQLite::RecoveryCopy::included;
        auto result = GuardedReadOnlySQLite::read(r);
        ASSERT_TRUE(result) << result.error().message();
        // 10 rows plus the one in the log; an answer of 10 would mean that the log was ignored.
        EXPECT_EQ(result->rows, (std::vector<Row> {{{"n", "11"}}}));
        ASSERT_TRUE(result->recoveryImage);
        std::string &image = *result->recoveryImage;
        // A database header takes 100 bytes, so this guards the fixed offsets read below.
        ASSERT_GE(image.size(), 100u);
        EXPECT_EQ(image.substr(0, 16), std::string("SQLite format 3\0", 16));
        // Bytes 18 and 19 hold the write and read format versions, where 2 stands for write-ahead
        // logging and 1 for a rollback journal. With 2 the deserialized copy below could not be
        // queried, as it has no log to go with it.
        EXPECT_EQ(image[18], 1);
        EXPECT_EQ(image[19], 1);
        EXPECT_EQ(test::folderNames(fixture.folder), c.files);
        for (const std::string &name : c.files) {
            // An owner in this very process shares its index mapping with the reader, which
            // takes a read mark in it as any reader does; "-shm" is the owner's to change.
            if (c.ownerOpen && name.ends_with("-shm"))
                continue;
            EXPECT_TRUE(fixture.home.readFile("Library/App/" + name) == before[name]) << name << " changed";
        }
        // Only after the comparison, because closing the last connection checkpoints the log into
        // the database and removes the side files.
        sqlite3_close(owner);

        sqlite3 *copy = nullptr;
        ASSERT_EQ(sqlite3_open(":memory:", &copy), SQLITE_OK);
        // The buffer must come from SQLite's allocator: SQLITE_DESERIALIZE_FREEONCLOSE hands it to
        // SQLite, which releases it, so it is not freed here.
        auto *bytes = static_cast<unsigned char *>(sqlite3_malloc64(image.size()));
        std::memcpy(bytes, image.data(), image.size());
        ASSERT_EQ(sqlite3_deserialize(copy, "main", bytes, static_cast<sqlite3_int64>(image.size()),
                      static_cast<sqlite3_int64>(image.size()),
                      SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_READONLY),
            SQLITE_OK);
        sqlite3_stmt *statement = nullptr;
        // The highest id belongs to the row that was only in the log, so finding it shows that the
        // image carries the log's content by itself.
        ASSERT_EQ(sqlite3_prepare_v2(copy, "SELECT v FROM t ORDER BY id DESC LIMIT 1", -1, &statement, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
        EXPECT_STREQ(reinterpret_cast<const char *>(sqlite3_column_text(statement, 0)), "in the log");
        sqlite3_finalize(statement);
        sqlite3_close(copy);
    }
}

// Through the same bounds and path rules as the AI scan: a home reached through a link
// still names the database by its canonical path, which the guard compares.
TEST(GuardedReadOnlySQLite, ReadsBelowAHomeReachedThroughALink)
{
    SKIP_AS_ROOT();
    const DatabaseHome fixture(3);
    test::TemporaryFolder links;
    links.makeSymlink(fixture.home.path(), "home");
    auto r = request(fixture, "SELECT id, v FROM t WHERE id >= ? ORDER BY id");
    // Both the home and the database path are spelled through the link, so neither string is the
    // canonical path.
    r.home = links / "home";
    r.url = links / "home/Library/App/store.db";
    r.parameters = {"3"};
    auto result = GuardedReadOnlySQLite::read(r);
    ASSERT_TRUE(result) << result.error().message();
    // Of ids 1 to 3 only 3 satisfies the bound. The integer column comes back as decimal text,
    // like any other value in a Row.
    EXPECT_EQ(result->rows, (std::vector<Row> {{{"id", "3"}, {"v", "value 00000003"}}}));
}

} // namespace
} // namespace quarnvel
