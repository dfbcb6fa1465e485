/*
 * Runs GuardedDatabase on real database files in a temporary home and judges the outcome from
 * outside the guard: by folder listings, file bytes and the output of the sqlite3 command-line
 * tool, which must be installed. A test builds a DatabaseHome, opens it in check-only or execute
 * mode, runs statements and compares values or exact error sentences. Several tests interfere
 * while the guarded connection is open, with a plain SQLite connection, a rename, or the
 * fixtureEvent callback that fires inside a running statement. Scopes and explicit closes matter
 * here: they decide whether a later check sees the files before or after the guarded connection is
 * gone.
 */
#include "DatabaseFixture.h"

#include "optimize/engine/GuardedDatabase.h"
#include "support/FileChecks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sqlite3.h>
#include <stop_token>
#include <unistd.h>

namespace quarnvel {
namespace {

using test::DatabaseHome;
using test::folderNames;

// A success becomes a text that equals none of the expected sentences, so a call that should have
// failed shows up as a readable mismatch instead of reading an error that is not there.
std::string errorOf(const OptimizeUserResult<void> &result)
{
    return result ? std::string("(succeeded)") : result.error().message();
}

// Every file beside the database, with its bytes.
std::map<std::string, std::string> folderBytes(const DatabaseHome &fixture)
{
    // Keyed by name, so comparing two of these maps finds an added or missing file as well as
    // changed bytes.
    std::map<std::string, std::string> files;
    for (const std::string &name : folderNames(fixture.folder))
        files[name] = fixture.home.readFile("Library/App/" + name);
    return files;
}

// Reads and then tries to write through a check-only connection in four journal states. Names are
// compared while the connection is open, bytes after it has closed.
TEST(GuardedDatabase, CheckOnlyReadsEveryJournalStateAndChangesNothing)
{
    struct Case {
        const char *name;
        test::Journal journal;
        bool ownerOpen; // the owner's connection keeps "-wal" and "-shm" while we read
        std::vector<std::string> files;
    };
    // The second and fourth cases build the same closed database; the owner's connection alone
    // brings "-wal" and "-shm" back.
    const Case cases[] = {
        {"rollback journal", test::Journal::rollback, false, {"store.db"}},
        {"write-ahead, closed cleanly", test::Journal::walClosed, false, {"store.db"}},
        {"write-ahead log without -shm", test::Journal::walWithoutShm, false, {"store.db", "store.db-wal"}},
        {"write-ahead, owner running", test::Journal::walClosed, true, {"store.db", "store.db-shm", "store.db-wal"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const DatabaseHome fixture(20000, c.journal);
        sqlite3 *owner = nullptr;
        if (c.ownerOpen) {
            ASSERT_EQ(sqlite3_open(fixture.path.c_str(), &owner), SQLITE_OK);
            // sqlite3_open does not read the file yet. This query makes the owner enter
            // write-ahead mode and create both side files.
            ASSERT_EQ(sqlite3_exec(owner, "SELECT count(*) FROM t", nullptr, nullptr, nullptr), SQLITE_OK);
        }
        // Proves the starting state, so a case cannot pass on a journal state it never produced.
        ASSERT_EQ(folderNames(fixture.folder), c.files);
        const auto before = folderBytes(fixture);
        {
            // The inner scope ends the connection before the bytes are compared, so a checkpoint
            // or a log removed at close would be caught too.
            auto database = fixture.open(DatabaseMode::checkOnly);
            ASSERT_TRUE(database) << database.error().message();
            // The log case holds every row only in "-wal".
            auto count = (*database)->integer("SELECT count(*) FROM t");
            ASSERT_TRUE(count) << count.error().message();
            EXPECT_EQ(*count, 20000);
            // Larger than the page cache: a file-backed sorter would need a temporary file.
            auto sorted = (*database)->text("SELECT printf('%.300c', 'x') || v FROM t ORDER BY random()");
            // Each row to sort carries 300 + 14 = 314 bytes, so 20000 rows come to about 6.3 MB.
            EXPECT_TRUE(sorted) << sorted.error().message();
            for (const char *write : {"INSERT INTO t(v) VALUES('x')", "CREATE TABLE u(x)", "DELETE FROM t", "VACUUM"})
                EXPECT_FALSE((*database)->execute(write)) << write;
            // These may answer without failing; the bytes compared below show they changed nothing.
            for (const char *pragma : {"PRAGMA journal_mode=DELETE", "PRAGMA wal_checkpoint(TRUNCATE)"})
                (void)(*database)->execute(pragma);
            // Checked before the connection closes, because a temporary side file could be gone
            // afterwards.
            EXPECT_EQ(folderNames(fixture.folder), c.files);
        }
        // EXPECT_TRUE on the comparison keeps a failure from printing whole database files, as
        // EXPECT_EQ would.
        EXPECT_TRUE(folderBytes(fixture) == before) << "a file beside the database changed";
        // Must follow the byte comparison: as the last connection, the owner checkpoints and
        // removes its side files here. Closing a null handle does nothing, so the other cases need
        // no branch.
        sqlite3_close(owner);
        // Comes last because the tool is an ordinary connection, which may itself recover or
        // checkpoint the log.
        EXPECT_EQ(test::sqliteTool(test::quoted(fixture.path) + " 'SELECT count(*) FROM t'"), "20000\n");
    }
}

// A read that took the log or its index as absent is void once the owner starts writing,
// also between statements: the owner cannot remove its new files while the reader is open.
TEST(GuardedDatabase, TheOwnerStartingDuringACheckOnlyReadVoidsIt)
{
    struct Case {
        const char *name;
        test::Journal journal;
        // True runs both counts inside one BEGIN; false lets each count start its own read.
        bool transaction;
    };
    const Case cases[] = {
        {"closed cleanly, one transaction", test::Journal::walClosed, true},
        {"closed cleanly, statements in turn", test::Journal::walClosed, false},
        {"log without -shm, one transaction", test::Journal::walWithoutShm, true},
        {"log without -shm, statements in turn", test::Journal::walWithoutShm, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const DatabaseHome fixture(20000, c.journal);
        auto database = fixture.open(DatabaseMode::checkOnly);
        ASSERT_TRUE(database) << database.error().message();
        if (c.transaction) {
            ASSERT_TRUE((*database)->execute("BEGIN"));
        }
        // Has to succeed, so that the failure below can be put down to the owner's write and not
        // to the state the database was opened in. After a plain BEGIN it is also the statement
        // that really starts the read.
        ASSERT_TRUE((*database)->integer("SELECT count(*) FROM t"));
        test::runSQL(fixture.path, "INSERT INTO t(v) VALUES('owner')");
        // The same query again: it must fail rather than answer with either 20000 or 20001.
        auto count = (*database)->integer("SELECT count(*) FROM t");
        ASSERT_FALSE(count);
        EXPECT_EQ(count.error().message(),
            "SQLite database was opened by its application during the read; maintenance stopped.");
        (*database)->close();
        // 20000 rows plus the owner's one, so the voided read neither blocked nor undid the
        // insert.
        EXPECT_EQ(test::sqliteTool(test::quoted(fixture.path) + " 'SELECT count(*) FROM t'"), "20001\n");
    }
}

// In an SQLite URI the "?" would end the path, and the rest would select a VFS and an open mode.
// Misread that way, the name would lead to the fixture's plain "store.db", which has no marker
// table, so the query below tells the two files apart.
TEST(GuardedDatabase, ANameThatLooksLikeUriParametersOpensThatFile)
{
    DatabaseHome fixture;
    const std::string tricky = fixture.folder + "/store.db?vfs=unix&mode=rw#x";
    // A path without a "file:" prefix is taken literally by default, so this creates the file
    // under its full odd name.
    test::runSQL(tricky, "CREATE TABLE marker(name TEXT); INSERT INTO marker VALUES('tricky');");
    const OptimizeUserFS fs = fixture.fs();
    auto entry = fs.metadata(tricky);
    ASSERT_TRUE(entry && *entry);
    // Opened directly, since the fixture's own open() is tied to "store.db".
    auto database = GuardedDatabase::open(**entry, fs, {DatabaseMode::checkOnly, {}, {}, {}});
    ASSERT_TRUE(database) << database.error().message();
    EXPECT_NE((*database)->guardVFS().mainFile(), nullptr) << "opened through the guard";
    auto name = (*database)->text("SELECT name FROM marker");
    ASSERT_TRUE(name) << name.error().message();
    EXPECT_EQ(*name, "tricky");
    EXPECT_FALSE((*database)->execute("INSERT INTO marker VALUES('written')"));
    EXPECT_EQ(test::sqliteTool(test::quoted(tricky) + " 'SELECT count(*) FROM marker'"), "1\n");
}

// Swaps the log's name to a different file while the connection still holds the original one open,
// in three ways. Plain reads and writes on the open descriptor would not notice, so the next
// statement has to fail because the path is checked again.
TEST(GuardedDatabase, ReplacedWriteAheadLogIsRefused)
{
    struct Case {
        const char *name;
        // A plain function pointer suffices because the lambdas capture nothing. A failing ASSERT
        // inside one returns from that lambda only.
        void (*replace)(const std::string &folder);
        const char *failure;
    };
    const Case cases[] = {
        {"hard link",
            [](const std::string &folder) {
                test::runSQL(folder + "/decoy.db", "CREATE TABLE d(x)");
                // link() cannot replace an existing name, so the link is made under a spare name
                // and then renamed over the log. The decoy keeps its own name as well, which gives
                // the file a link count of two.
                ASSERT_EQ(::link((folder + "/decoy.db").c_str(), (folder + "/link").c_str()), 0);
                ASSERT_EQ(::rename((folder + "/link").c_str(), (folder + "/store.db-wal").c_str()), 0);
            },
            "SQLite linked, special, foreign-owned or immutable file was preserved."},
        {"symbolic link",
            [](const std::string &folder) {
                test::runSQL(folder + "/decoy.db", "CREATE TABLE d(x)");
                // The target is relative and resolves inside the same folder. The rename below
                // moves the link itself, not the file it points to.
                ASSERT_EQ(::symlink("decoy.db", (folder + "/link").c_str()), 0);
                ASSERT_EQ(::rename((folder + "/link").c_str(), (folder + "/store.db-wal").c_str()), 0);
            },
            "SQLite linked, special, foreign-owned or immutable file was preserved."},
        {"another regular file",
            [](const std::string &folder) {
                test::runSQL(folder + "/decoy.db", "CREATE TABLE d(x)");
                // Renaming the decoy itself leaves an ordinary file with a single link and the
                // same owner, so what differs is its identity, and the expected sentence differs
                // accordingly.
                ASSERT_EQ(::rename((folder + "/decoy.db").c_str(), (folder + "/store.db-wal").c_str()), 0);
            },
            "SQLite sidecar identity changed; maintenance stopped."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const DatabaseHome fixture(10, test::Journal::walClosed);
        auto database = fixture.open(DatabaseMode::execute);
        ASSERT_TRUE(database) << database.error().message();
        // The database was closed cleanly and has no log yet. This insert creates the one that is
        // replaced below.
        ASSERT_TRUE((*database)->execute("INSERT INTO t(v) VALUES('first')"));
        ASSERT_TRUE(test::exists(fixture.path + "-wal"));
        c.replace(fixture.folder);
        auto refused = (*database)->execute("INSERT INTO t(v) VALUES('second')");
        EXPECT_EQ(errorOf(refused), c.failure);
    }
}

// Renames the database's folder from inside a running VACUUM, then checks the reported refusal and
// the content at the new location.
TEST(GuardedDatabase, MovingTheFolderDuringVacuumStopsItAndLeavesASoundDatabase)
{
    const DatabaseHome fixture(20000);
    const std::string moved = fixture.home / "Library/Moved";
    bool renamed = false;
    GuardedDatabase::Options options;
    options.fixtureEvent = [&](const OptimizeDatabaseFixtureEvent &event) -> OptimizeUserResult<void> {
        // Progress is reported repeatedly, so the flag limits this to one successful rename.
        // Comparing the payload keeps progress under any other payload from moving the folder too
        // early.
        if (event.kind == OptimizeDatabaseFixtureEvent::Kind::sqliteProgress && event.payload == "VACUUM" && !renamed) {
            renamed = ::rename(fixture.folder.c_str(), moved.c_str()) == 0;
        }
        // The callback itself reports success, so the refusal has to come from the guard noticing
        // the move.
        return {};
    };
    {
        auto database = fixture.open(DatabaseMode::execute, options);
        ASSERT_TRUE(database) << database.error().message();
        auto vacuum = (*database)->execute("VACUUM");
        // Without a rename during the statement, the checks below would prove nothing.
        ASSERT_TRUE(renamed);
        EXPECT_EQ(errorOf(vacuum), "SQLite parent directory moved; maintenance stopped.");
        // Later failures keep reporting the refusal.
        auto next = (*database)->execute("DELETE FROM t");
        EXPECT_FALSE(next);
    }
    // The guarded connection is gone by now. The tool rolls back a hot journal if one was left, so
    // this is the state an application would find at its next open.
    EXPECT_EQ(test::sqliteTool(test::quoted(moved + "/store.db") + " 'PRAGMA integrity_check'"), "ok\n");
    EXPECT_EQ(test::sqliteTool(test::quoted(moved + "/store.db") + " 'SELECT count(*) FROM t'"), "20000\n");
}

// Stops a statement from within in two ways: first by a deadline on a simulated clock, then by a
// stop request.
TEST(GuardedDatabase, DeadlineAndCancellationInterruptAStatement)
{
    const DatabaseHome fixture(20000);
    // Counting to 100 million reads no table and would run far too long for a test, so a prompt
    // return depends on the interruption.
    const std::string longQuery = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000000) "
                                  "SELECT count(*) FROM n";
    {
        double now = 0;
        int progressCalls = 0;
        GuardedDatabase::Options options;
        // Each reading moves the time on by one second, so a 10-second phase runs out after about
        // ten readings, without real waiting.
        options.clock = [&] { return now += 1; };
        options.fixtureEvent = [&](const OptimizeDatabaseFixtureEvent &event) -> OptimizeUserResult<void> {
            progressCalls += event.kind == OptimizeDatabaseFixtureEvent::Kind::sqliteProgress;
            return {};
        };
        auto database = fixture.open(DatabaseMode::checkOnly, options);
        ASSERT_TRUE(database) << database.error().message();
        (*database)->startPhase(10);
        auto interrupted = (*database)->text(longQuery);
        ASSERT_FALSE(interrupted);
        EXPECT_EQ(interrupted.error().message(), "SQLite exceeded the native 10-second operation deadline.");
        // More than one progress event shows that the query was under way, not refused before it
        // began.
        EXPECT_GT(progressCalls, 1) << "the deadline passed inside the statement";
    }
    {
        std::stop_source stop;
        GuardedDatabase::Options options;
        options.stop = stop.get_token();
        options.fixtureEvent = [&](const OptimizeDatabaseFixtureEvent &event) -> OptimizeUserResult<void> {
            // Requesting the stop from a progress event places it inside a statement. Later events
            // repeat the request, which has no further effect.
            if (event.kind == OptimizeDatabaseFixtureEvent::Kind::sqliteProgress)
                stop.request_stop();
            return {};
        };
        auto database = fixture.open(DatabaseMode::execute, options);
        ASSERT_TRUE(database) << database.error().message();
        auto cancelled = (*database)->execute("VACUUM");
        ASSERT_FALSE(cancelled);
        // A cancellation is told apart from other failures by its kind, not by its wording.
        EXPECT_TRUE(cancelled.error().isCancellation()) << cancelled.error().message();
    }
    EXPECT_EQ(test::sqliteTool(test::quoted(fixture.path) + " 'PRAGMA integrity_check'"), "ok\n");
}

// A separate sqlite3 process, fed through a pipe, holds the exclusive lock while the guarded
// connection tries to write.
TEST(GuardedDatabase, ALockedDatabaseFailsAtOnce)
{
    const DatabaseHome fixture;
    FILE *holder = ::popen(("sqlite3 " + test::quoted(fixture.path) + " >/dev/null 2>&1").c_str(), "w");
    ASSERT_NE(holder, nullptr);
    // The tool waits out the probe's brief shared lock instead of failing BEGIN EXCLUSIVE.
    std::fputs(".timeout 10000\nBEGIN EXCLUSIVE;\nINSERT INTO t(v) VALUES('held');\n", holder);
    // The pipe is buffered. Without the flush the tool would not see the commands while the loop
    // below waits for its lock.
    std::fflush(holder);
    // Wait until the tool holds its lock: a plain reader is then refused.
    bool locked = false;
    // Up to 1000 tries with 10 ms between them allow the tool at least ten seconds to start.
    for (int attempt = 0; attempt < 1000 && !locked; ++attempt) {
        sqlite3 *probe = nullptr;
        sqlite3_open_v2(fixture.path.c_str(), &probe, SQLITE_OPEN_READONLY, nullptr);
        // Other errors do not count as locked; SQLITE_BUSY alone ends the wait. The probe sets no
        // busy timeout, so it answers at once.
        locked = sqlite3_exec(probe, "SELECT count(*) FROM t", nullptr, nullptr, nullptr) == SQLITE_BUSY;
        sqlite3_close(probe);
        if (!locked)
            ::usleep(10000);
    }
    ASSERT_TRUE(locked);
    {
        auto database = fixture.open(DatabaseMode::execute);
        // Opening succeeds in spite of the lock; the failure belongs to the statement that
        // follows.
        ASSERT_TRUE(database) << database.error().message();
        auto busy = (*database)->execute("DELETE FROM t");
        EXPECT_EQ(errorOf(busy), "SQLite maintenance failed: database is locked");
    }
    // Drops the held row. pclose then waits for the tool to exit, so the lock is gone before the
    // count.
    std::fputs("ROLLBACK;\n.quit\n", holder);
    ::pclose(holder);
    // Ten rows mean that neither the held insert nor the refused delete took effect.
    EXPECT_EQ(test::sqliteTool(test::quoted(fixture.path) + " 'SELECT count(*) FROM t'"), "10\n");
}

TEST(GuardedDatabase, IntegersAreParsedStrictlyAndCloseIsIdempotent)
{
    const DatabaseHome fixture;
    auto database = fixture.open(DatabaseMode::checkOnly);
    ASSERT_TRUE(database) << database.error().message();
    struct Case {
        const char *sql;
        std::optional<std::int64_t> value;
    };
    // One past INT64_MAX is refused, yet the same digits after a minus are exactly INT64_MIN and
    // must be accepted, so the sign cannot be applied after parsing into a signed value. A single
    // leading plus is allowed, a second sign is not.
    const Case cases[] = {
        {"SELECT ''", std::nullopt},
        {"SELECT '12a'", std::nullopt},
        {"SELECT '9223372036854775808'", std::nullopt},
        {"SELECT '-'", std::nullopt},
        {"SELECT '+-5'", std::nullopt},
        {"SELECT '-9223372036854775808'", INT64_MIN},
        {"SELECT '+42'", 42},
        {"SELECT count(*) FROM t", 10},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.sql);
        auto value = (*database)->integer(c.sql);
        // Both must agree before either branch reads the value or the error.
        ASSERT_EQ(value.has_value(), c.value.has_value());
        if (c.value) {
            EXPECT_EQ(*value, *c.value);
        } else {
            EXPECT_EQ(value.error().message(), "SQLite returned an unexpected integer.");
        }
    }
    (*database)->close();
    (*database)->close();
    // After two closes a statement still returns an ordinary failure.
    EXPECT_FALSE((*database)->execute("SELECT 1"));
}

TEST(GuardedDatabase, AttachAndVacuumIntoAreRefusedInBothModes)
{
    for (const DatabaseMode mode : {DatabaseMode::execute, DatabaseMode::checkOnly}) {
        SCOPED_TRACE(mode == DatabaseMode::execute ? "execute" : "check only");
        const DatabaseHome fixture;
        // A real database, so the ATTACH cases cannot fail merely because the file is missing.
        const std::string other = fixture.home / "other.db";
        test::runSQL(other, "CREATE TABLE o(x)");
        // A listing does not descend into subfolders, and the targets below lie in both places, so
        // both are recorded.
        const auto home = folderNames(fixture.home.path());
        const auto folder = folderNames(fixture.folder);
        auto database = fixture.open(mode);
        ASSERT_TRUE(database) << database.error().message();
        // Opened as URIs, the "vfs=unix" forms would select the plain VFS and go around the guard.
        // The last target bears the name of the database's own rollback journal, so recognising
        // sidecar names is not enough to refuse it.
        for (const std::string &sql : {"ATTACH '" + other + "' AS o", "ATTACH 'file:" + other + "?vfs=unix' AS o",
                 "VACUUM INTO '" + (fixture.home / "copy.db") + "'",
                 "VACUUM INTO 'file:" + (fixture.home / "copy.db") + "?vfs=unix'",
                 "VACUUM INTO '" + fixture.folder + "/store.db-journal'"}) {
            SCOPED_TRACE(sql);
            EXPECT_FALSE((*database)->execute(sql));
        }
        (*database)->close();
        EXPECT_EQ(folderNames(fixture.home.path()), home);
        EXPECT_EQ(folderNames(fixture.folder), folder);
    }
}

TEST(GuardedDatabase, EveryGuardIsUnregisteredWithItsConnection)
{
    const DatabaseHome fixture;
    std::vector<std::string> names;
    {
        // Keeps all eight connections open together, which is why their guards need distinct
        // names. Leaving the scope destroys them, and the lookups after it must then find nothing.
        std::vector<std::unique_ptr<GuardedDatabase>> open;
        for (int i = 0; i < 8; ++i) {
            auto database = fixture.open(i % 2 ? DatabaseMode::execute : DatabaseMode::checkOnly);
            ASSERT_TRUE(database) << database.error().message();
            names.push_back((*database)->guardVFS().name());
            open.push_back(std::move(*database));
        }
        for (const std::string &name : names)
            EXPECT_NE(sqlite3_vfs_find(name.c_str()), nullptr) << name;
        EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
    }
    for (const std::string &name : names)
        EXPECT_EQ(sqlite3_vfs_find(name.c_str()), nullptr) << name;
}

// A connection with an unfinished backup cannot be closed yet, so its guard has to outlive the
// GuardedDatabase object.
TEST(GuardedDatabase, ACloseDeferredByABackupKeepsItsGuard)
{
    // 2000 rows fill several pages, so copying one page leaves the backup unfinished.
    const DatabaseHome fixture(2000);
    auto database = fixture.open(DatabaseMode::checkOnly);
    ASSERT_TRUE(database) << database.error().message();
    sqlite3 *memory = nullptr;
    ASSERT_EQ(sqlite3_open(":memory:", &memory), SQLITE_OK);
    sqlite3_backup *backup = sqlite3_backup_init(memory, "main", (*database)->handle(), "main");
    ASSERT_NE(backup, nullptr);
    EXPECT_EQ(sqlite3_backup_step(backup, 1), SQLITE_OK);
    // The count may include guards kept earlier in this process, so the test compares the
    // difference.
    const std::size_t kept = GuardedDatabase::deferredGuardCount();
    // Copied now, because the object that supplies the name is destroyed before the lookup.
    const std::string name = (*database)->guardVFS().name();
    (*database)->close();
    // 5 is SQLITE_BUSY, the answer of sqlite3_close while a backup still uses the connection.
    EXPECT_EQ((*database)->guardVFS().lastError(), "SQLite close deferred unexpectedly (5).");
    EXPECT_EQ(GuardedDatabase::deferredGuardCount(), kept + 1);
    database->reset();
    // The connection lives on until the backup ends, still reading through its guard.
    EXPECT_NE(sqlite3_vfs_find(name.c_str()), nullptr);
    // -1 copies all remaining pages, which requires the source file to be readable after its owner
    // object is gone.
    EXPECT_EQ(sqlite3_backup_step(backup, -1), SQLITE_DONE);
    EXPECT_EQ(sqlite3_backup_finish(backup), SQLITE_OK);
    sqlite3_close(memory);
    EXPECT_EQ(folderNames(fixture.folder), std::vector<std::string> {"store.db"});
}

} // namespace
} // namespace quarnvel
