/*
 * Runs the database tasks on real SQLite files and checks both the reported outcome and what is
 * left in the file. Helpers build databases with an exact share of free pages and an exact file
 * size, so each limit can be tested from both sides. MaintenanceHome lays out the folders,
 * supplies the notification path and counts restarts, while an optional hook injects failures or
 * cancels in the middle of a statement. The last tests use the live environment instead, and set
 * XDG_RUNTIME_DIR around each run to choose the folder it finds.
 */
#include "optimize/engine/OptimizeDatabaseMaintenance.h"

#include "DatabaseFixture.h"
#include "UserTaskFixture.h"
#include "platform/fs/NoFollowFS.h"

#include <cstdlib>
#include <sys/stat.h>

namespace quarnvel {
namespace {

using test::runSQL;

std::pair<std::int64_t, std::int64_t> freeAndTotalPages(const std::string &path)
{
    sqlite3 *db = nullptr;
    sqlite3_open(path.c_str(), &db);
    const auto pragma = [db](const char *sql) {
        sqlite3_stmt *statement = nullptr;
        sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
        sqlite3_step(statement);
        const std::int64_t value = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
        return value;
    };
    const std::pair result {pragma("PRAGMA freelist_count"), pragma("PRAGMA page_count")};
    sqlite3_close(db);
    return result;
}

// A database of exactly total pages, free of them on the free list.
void makeFreePages(const std::string &path, std::int64_t free, std::int64_t total)
{
    // A first guess, based on one 900-byte row filling one 1024-byte page. For 60 free pages in
    // 1000 it starts with 937 kept rows and 60 dropped ones; the loop corrects for the pages
    // SQLite needs for its own structure.
    std::int64_t kept = total - free - 3;
    std::int64_t dropped = free;
    for (int attempt = 0; attempt < 40; ++attempt) {
        ::unlink(path.c_str());
        const auto rows = [](const char *table, std::int64_t count) {
            return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(count)
                + ") INSERT INTO " + table + " SELECT zeroblob(900) FROM n;";
        };
        // The page size must be set before the first table is created. With auto_vacuum off,
        // dropping the table leaves its pages on the free list and does not shorten the file.
        runSQL(path,
            "PRAGMA page_size=1024; PRAGMA auto_vacuum=0; CREATE TABLE keep(x); CREATE TABLE gone(x);"
                + rows("keep", kept) + rows("gone", dropped) + "DROP TABLE gone;");
        const auto [f, p] = freeAndTotalPages(path);
        if (f == free && p == total)
            return;
        // Corrects both row counts by what was measured. If 60 free in 1000 came out as 62 in
        // 1005, dropped falls by 2 and kept by 3, the part of the excess that was not free.
        dropped += free - f;
        kept += (total - p) - (free - f);
    }
    FAIL() << "no database of " << free << " free pages in " << total;
}

// Lengthens the file with zeros. SQLite keeps its own page count in the header, so the size can be
// raised without changing the share of free pages. The size must not be smaller than the database,
// or pages would be cut off.
void padTo(const std::string &path, off_t size)
{
    ASSERT_EQ(::truncate(path.c_str(), size), 0);
}

// Returns the tool's raw output, so a sound database gives "ok" with a line break after it.
std::string integrity(const std::string &path)
{
    return test::sqliteTool(test::quoted(path) + " 'PRAGMA integrity_check'");
}

std::string count(const std::string &path, const std::string &table)
{
    return test::sqliteTool(test::quoted(path) + " 'SELECT COUNT(*) FROM " + table + "'");
}

// The two callbacks keep a pointer to this object, so it must stay where it was built. The paths
// are made from home, which is why home is declared before them.
struct MaintenanceHome {
    test::TemporaryFolder home;
    OptimizeUserMaintenanceEnvironment environment = test::fixtureEnvironment();
    std::string mailData = home / "Library/Mail/V10/MailData";
    std::string notifications = home / "Notifications/db2/db";
    std::string downloads = home / "Library/Preferences/com.apple.LaunchServices.QuarantineEventsV2";
    int restarts = 0;

    MaintenanceHome()
    {
        home.makeFolder("Library/Mail/V10/MailData");
        home.makeFolder("Library/Messages");
        home.makeFolder("Library/Preferences");
        home.makeFolder("Notifications/db2");
        environment.notificationDatabase
            = [this] { return OptimizeUserResult<std::optional<std::string>>(notifications); };
        // Counts the restart and reports success. The count can change even though run is const,
        // since the callback holds its own pointer to the object.
        environment.restartNotificationCenter = [this](std::stop_token) -> OptimizeUserResult<void> {
            ++restarts;
            return {};
        };
    }

    // The default of 60 free pages in 1000 is 6 %, over the 5 % at which a database is worth
    // shrinking, so a plain call gives one that qualifies.
    std::string envelope(const std::string &name, std::int64_t free = 60, std::int64_t total = 1000) const
    {
        const std::string path = mailData + "/" + name;
        makeFreePages(path, free, total);
        return path;
    }

    // Delivered rows of age in days, as Notification Center dates them.
    void notificationRows(const std::vector<int> &ages, off_t size = 52'428'801) const
    {
        // Ages are counted back from the fixed test clock, so a row's age does not depend on when
        // the test runs.
        const std::int64_t now = std::chrono::system_clock::to_time_t(test::fixedNow) - 978'307'200;
        std::string sql = "CREATE TABLE record(id INTEGER PRIMARY KEY, delivered_date REAL);";
        for (int age : ages)
            sql += "INSERT INTO record(delivered_date) VALUES(" + std::to_string(now - age * 86'400) + ");";
        runSQL(notifications, sql);
        // Padding comes last because truncate needs an existing file. The default size is one byte
        // over the largest one that is left alone.
        padTo(notifications, size);
    }

    // Builds a new maintenance object for each call, so changes to the environment between calls
    // take effect. An error is recorded as a test failure and an empty outcome returned.
    [[nodiscard]] OptimizeTaskOutcome run(TuneUpTask task,
        OptimizeExecutionMode mode = OptimizeExecutionMode::executeUserScope, OptimizeDatabaseFixtureHook hook = {},
        std::stop_token stop = {}) const
    {
        const OptimizeDatabaseMaintenance maintenance {
            test::userMaintenance(home.path(), environment, mode), std::move(hook), {}};
        auto result = maintenance.run(task, stop);
        EXPECT_TRUE(result) << result.error().message();
        return result ? *result : OptimizeTaskOutcome {};
    }
};

TEST(OptimizeDatabaseMaintenance, SizeAndFreePageBoundaries)
{
    MaintenanceHome fixture;
    const std::string below = fixture.envelope("Envelope Index");
    padTo(below, 104'857'599);
    const std::string at = fixture.envelope("Envelope Index 2");
    padTo(at, 104'857'600);
    fixture.envelope("Envelope Index 3", 49, 1000); // 4.9 %
    const std::string exact = fixture.envelope("Envelope Index 4", 50, 1000); // 5 %
    fixture.home.writeFile("Library/Mail/V10/MailData/Envelope Index-wal", "");
    // Two of the four databases qualify: the one a byte under 104,857,600 and the one at exactly 5
    // %. The file at the size limit and the one at 4.9 % are passed over, and the empty -wal file
    // is neither counted nor reported as broken. The check runs first because the real run uses up
    // the free pages.
    EXPECT_EQ(fixture.run(TuneUpTask::shrinkMailDatabases, OptimizeExecutionMode::assessOnly).reason,
        OptimizeUserMaintenance::checkOnlyReason(2));

    EXPECT_EQ(fixture.run(TuneUpTask::shrinkMailDatabases),
        test::outcome(TuneUpTask::shrinkMailDatabases, OptimizeTaskStatus::completed, std::nullopt, 2));
    // VACUUM rebuilds the file, so no free page may remain.
    EXPECT_EQ(freeAndTotalPages(exact).first, 0);
    for (const std::string &path : {below, exact})
        EXPECT_EQ(integrity(path), "ok\n") << path;

    // At exactly 52,428,800 bytes nothing happens, although two rows are old enough. One more byte
    // starts the trim, which removes ages 40 and 31 and keeps 29 and 1. The outcome counts 1
    // because it counts databases, not rows.
    fixture.notificationRows({40, 31, 29, 1}, 52'428'800);
    EXPECT_EQ(fixture.run(TuneUpTask::trimNotifications).reason, "Nothing to fix");
    padTo(fixture.notifications, 52'428'801);
    EXPECT_EQ(fixture.run(TuneUpTask::trimNotifications),
        test::outcome(TuneUpTask::trimNotifications, OptimizeTaskStatus::completed, std::nullopt, 1));
    EXPECT_EQ(count(fixture.notifications, "record"), "2\n");
    EXPECT_EQ(integrity(fixture.notifications), "ok\n");
    // Neither the run that found nothing nor the mail run asked for a restart.
    EXPECT_EQ(fixture.restarts, 1);
}

TEST(OptimizeDatabaseMaintenance, DownloadLogIsEmptiedOnlyWhenItHoldsEvents)
{
    MaintenanceHome fixture;
    runSQL(fixture.downloads, "CREATE TABLE LSQuarantineEvent(id TEXT, url TEXT);");
    // Taken after the table is created, so a rewrite by the task would show as a new time or size.
    struct stat before { };
    ::stat(fixture.downloads.c_str(), &before);
    EXPECT_EQ(fixture.run(TuneUpTask::eraseDownloadLog).reason, "Nothing to fix");
    struct stat after { };
    ::stat(fixture.downloads.c_str(), &after);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec) << "an empty log is not compacted";
    EXPECT_EQ(after.st_size, before.st_size);

    // This database is tiny compared with the sizes the notification tests need, so one event is
    // enough to make the log worth emptying.
    runSQL(fixture.downloads, "INSERT INTO LSQuarantineEvent VALUES('a', 'https://example.org/x.zip');");
    EXPECT_EQ(fixture.run(TuneUpTask::eraseDownloadLog, OptimizeExecutionMode::assessOnly).reason,
        OptimizeUserMaintenance::checkOnlyReason(1));
    EXPECT_EQ(fixture.run(TuneUpTask::eraseDownloadLog),
        test::outcome(TuneUpTask::eraseDownloadLog, OptimizeTaskStatus::completed, std::nullopt, 1));
    EXPECT_EQ(count(fixture.downloads, "LSQuarantineEvent"), "0\n");
    EXPECT_EQ(integrity(fixture.downloads), "ok\n");
}

TEST(OptimizeDatabaseMaintenance, ACommittedDeleteIsReportedWhenVacuumFails)
{
    MaintenanceHome fixture;
    // One row is past the age limit and one is not, so the delete has something to commit before
    // VACUUM is reached.
    fixture.notificationRows({45, 2});
    const auto failVacuum = [](const OptimizeDatabaseFixtureEvent &event) -> OptimizeUserResult<void> {
        // Fails the VACUUM statement alone. The delete runs untouched, which leaves the task half
        // done in a known way.
        if (event.kind == OptimizeDatabaseFixtureEvent::Kind::beforeStatement && event.payload == "VACUUM")
            return std::unexpected(OptimizeUserError::refused("Injected VACUUM failure."));
        return {};
    };
    // The task failed but still reports one changed database, because the delete was committed
    // before VACUUM began. The single row left shows that it persisted, and no restart follows a
    // failed trim.
    EXPECT_EQ(fixture.run(TuneUpTask::trimNotifications, OptimizeExecutionMode::executeUserScope, failVacuum),
        test::outcome(TuneUpTask::trimNotifications, OptimizeTaskStatus::failed,
            "db: Injected VACUUM failure. Changes already committed are not rolled back.", 1));
    EXPECT_EQ(fixture.restarts, 0);
    EXPECT_EQ(count(fixture.notifications, "record"), "1\n");
    EXPECT_EQ(integrity(fixture.notifications), "ok\n");

    // Hooks that race a database belong to fixtures only.
    MaintenanceHome live;
    live.environment.isFixture = false;
    // Built directly because the helper expects success. The refusal arrives as an error from run
    // and not as a failed task outcome.
    const OptimizeDatabaseMaintenance refused {
        test::userMaintenance(live.home.path(), live.environment), failVacuum, {}};
    EXPECT_EQ(refused.run(TuneUpTask::eraseDownloadLog).error().message(),
        "Database race injection requires an explicit fixture environment.");
}

TEST(OptimizeDatabaseMaintenance, CancellingTheFirstVacuumCommitsNothing)
{
    MaintenanceHome fixture;
    const std::string first = fixture.envelope("Envelope Index");
    // A second database that qualifies shows that the cancel also ends the work still waiting, not
    // just the current file.
    const std::string second = fixture.envelope("Envelope Index 1");
    std::stop_source stop;
    const auto cancelInVacuum = [&stop](const OptimizeDatabaseFixtureEvent &event) -> OptimizeUserResult<void> {
        // Progress events arrive while the statement is running, so the stop lands inside VACUUM
        // and not before it. The hook itself returns success, so the outcome comes from the stop
        // request.
        if (event.kind == OptimizeDatabaseFixtureEvent::Kind::sqliteProgress && event.payload == "VACUUM")
            stop.request_stop();
        return {};
    };
    EXPECT_EQ(fixture.run(TuneUpTask::shrinkMailDatabases, OptimizeExecutionMode::executeUserScope, cancelInVacuum,
                  stop.get_token()),
        test::outcome(TuneUpTask::shrinkMailDatabases, OptimizeTaskStatus::skipped,
            "Cancelled; SQLite rolled back the unfinished statement and no database changes committed.", 0));
    for (const std::string &path : {first, second}) {
        // Both files still have 60 free pages in 1000: the first was rolled back and the second
        // was not compacted.
        EXPECT_EQ(freeAndTotalPages(path), (std::pair<std::int64_t, std::int64_t> {60, 1000})) << path;
        EXPECT_EQ(integrity(path), "ok\n");
    }
}

TEST(OptimizeDatabaseMaintenance, FailuresAreListedUpToEight)
{
    MaintenanceHome fixture;
    // Nine files that are not databases, one more than the reason may list.
    for (int i = 0; i < 9; ++i)
        fixture.home.writeFile(
            "Library/Mail/V10/MailData/Envelope Index " + std::to_string(i), "not a database at all");
    const auto result = fixture.run(TuneUpTask::shrinkMailDatabases, OptimizeExecutionMode::assessOnly);
    EXPECT_EQ(result.status, OptimizeTaskStatus::failed);
    std::size_t shown = 0;
    // Counts the file names in the reason. Moving one character past each match keeps find from
    // returning the same place again.
    for (std::size_t at = 0; (at = result.reason->find("Envelope Index ", at)) != std::string::npos; ++at)
        ++shown;
    EXPECT_EQ(shown, 8u) << *result.reason;
}

TEST(OptimizeDatabaseMaintenance, RunningMailAndMessagesAreLeftAlone)
{
    MaintenanceHome fixture;
    fixture.envelope("Envelope Index");
    // At 10 % free this one qualifies too, so with Mail running the count is 1 and not 0, which
    // shows that each application holds back just its own databases.
    makeFreePages(fixture.home / "Library/Messages/chat.db", 100, 1000);
    std::set<std::string> running {"com.apple.mail"};
    // The set is captured by reference, so the insert below changes the answer without a new
    // environment.
    fixture.environment.applicationIsRunning
        = [&running](std::string_view id) { return running.contains(std::string(id)); };
    EXPECT_EQ(fixture.run(TuneUpTask::shrinkMailDatabases, OptimizeExecutionMode::assessOnly).reason,
        OptimizeUserMaintenance::checkOnlyReason(1));
    running.insert("com.apple.MobileSMS");
    EXPECT_EQ(fixture.run(TuneUpTask::shrinkMailDatabases, OptimizeExecutionMode::assessOnly).reason,
        OptimizeUserMaintenance::checkOnlyReason(0));
    EXPECT_EQ(fixture.run(TuneUpTask::shrinkMailDatabases).reason, "Nothing to fix");
}

// The application's wiring: the notification database lives in the private runtime folder.
TEST(OptimizeDatabaseMaintenance, NotificationsNeedAPrivateRuntimeFolder)
{
    const auto current = NoFollowFS::currentHome();
    ASSERT_TRUE(current);
    const char *saved = std::getenv("XDG_RUNTIME_DIR");
    // Copied before setenv, which may invalidate the pointer that getenv returned.
    const std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;
    test::TemporaryFolder runtime;
    const auto live = test::userMaintenance(*current, OptimizeUserMaintenanceEnvironment::live());

    ::chmod(runtime.path().c_str(), 0755);
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    // The same object is used for both runs and the folder's mode is the one thing that changes,
    // so the mode must be read again on each run. At 0755 others can enter the folder and it is
    // refused; at 0700 it is accepted and holds no database, so there is nothing to fix.
    const OptimizeTaskOutcome shared = live.run(TuneUpTask::trimNotifications);
    ::chmod(runtime.path().c_str(), 0700);
    const OptimizeTaskOutcome own = live.run(TuneUpTask::trimNotifications);
    if (previous)
        ::setenv("XDG_RUNTIME_DIR", previous->c_str(), 1);
    else
        ::unsetenv("XDG_RUNTIME_DIR");

    // Compared after the variable is restored, so a failure here leaves the environment as it was.
    EXPECT_EQ(shared,
        test::outcome(TuneUpTask::trimNotifications, OptimizeTaskStatus::failed,
            "The private runtime folder is unavailable.", 0));
    EXPECT_EQ(own, test::outcome(TuneUpTask::trimNotifications, OptimizeTaskStatus::skipped, "Nothing to fix", 0));
}

// Sets XDG_RUNTIME_DIR (none: unset) for one scope.
class RuntimeFolderVariable {
public:
    // Saves the old value before changing it. An empty m_previous means the variable was not set,
    // and the destructor then unsets it again, which is not the same as setting it to an empty
    // text.
    explicit RuntimeFolderVariable(const std::optional<std::string> &value)
    {
        if (const char *saved = std::getenv("XDG_RUNTIME_DIR"))
            m_previous = saved;
        if (value)
            ::setenv("XDG_RUNTIME_DIR", value->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
    }
    ~RuntimeFolderVariable()
    {
        if (m_previous)
            ::setenv("XDG_RUNTIME_DIR", m_previous->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
    }
    // A copy would restore the variable a second time, perhaps while another guard is still in
    // use.
    RuntimeFolderVariable(const RuntimeFolderVariable &) = delete;
    RuntimeFolderVariable &operator=(const RuntimeFolderVariable &) = delete;

private:
    std::optional<std::string> m_previous;
};

// Without a runtime folder there is no notification database to trim; a folder that is
// there but shared is refused.
TEST(OptimizeDatabaseMaintenance, NotificationsWithoutARuntimeFolderFindNothing)
{
    const auto current = NoFollowFS::currentHome();
    ASSERT_TRUE(current);
    test::TemporaryFolder folder;
    folder.makeFolder("shared");
    ::chmod((folder / "shared").c_str(), 0755);
    const auto nothing = [](OptimizeTaskStatus status, const char *reason) {
        return test::outcome(TuneUpTask::trimNotifications, status, reason, 0);
    };
    struct Case {
        const char *name;
        std::optional<std::string> variable;
        OptimizeExecutionMode mode;
        OptimizeTaskOutcome expected;
    };
    // An unset, empty, relative or missing folder counts as having no runtime folder, so the task
    // is skipped. The shared folder exists with mode 0755 and is the one row that fails.
    const Case cases[] = {
        {"unset", std::nullopt, OptimizeExecutionMode::executeUserScope,
            nothing(OptimizeTaskStatus::skipped, "Nothing to fix")},
        {"unset, check only", std::nullopt, OptimizeExecutionMode::assessOnly,
            test::outcome(TuneUpTask::trimNotifications, OptimizeTaskStatus::skipped,
                OptimizeUserMaintenance::checkOnlyReason(0), 0)},
        {"empty", std::string(), OptimizeExecutionMode::executeUserScope,
            nothing(OptimizeTaskStatus::skipped, "Nothing to fix")},
        {"relative", std::string("run/user"), OptimizeExecutionMode::executeUserScope,
            nothing(OptimizeTaskStatus::skipped, "Nothing to fix")},
        {"missing", folder / "gone", OptimizeExecutionMode::executeUserScope,
            nothing(OptimizeTaskStatus::skipped, "Nothing to fix")},
        {"shared", folder / "shared", OptimizeExecutionMode::executeUserScope,
            nothing(OptimizeTaskStatus::failed, "The private runtime folder is unavailable.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Set before the live environment is built and held until the run is over, so both see
        // this row's value. It is restored at the end of each pass, before the next row starts.
        const RuntimeFolderVariable variable(c.variable);
        const auto live = test::userMaintenance(*current, OptimizeUserMaintenanceEnvironment::live(), c.mode);
        EXPECT_EQ(live.run(TuneUpTask::trimNotifications), c.expected);
    }
}

// The application's wiring has no restart hook: the trim restarts Notification Center
// through the live service refresh, which finds it not running here.
TEST(OptimizeDatabaseMaintenance, TrimmedNotificationsRestartThroughTheLiveRefresh)
{
    const auto current = NoFollowFS::currentHome();
    ASSERT_TRUE(current);
    test::TemporaryFolder runtime;
    ::chmod(runtime.path().c_str(), 0700);
    // The folder has just been made private; with a shared one the trim would be refused before it
    // looked for this database.
    runtime.makeFolder("com.apple.notificationcenter/db2");
    const std::string database = runtime / "com.apple.notificationcenter/db2/db";
    // Uses the real clock, unlike the fixture rows, because the live environment is used here. At
    // 40 days the row is well past the limit, which lies between 29 and 31 days in the boundary
    // test.
    const std::int64_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()) - 978'307'200;
    runSQL(database,
        "CREATE TABLE record(id INTEGER PRIMARY KEY, delivered_date REAL); INSERT INTO record(delivered_date) VALUES("
            + std::to_string(now - 40 * 86'400) + ");");
    padTo(database, 52'428'801);
    const RuntimeFolderVariable variable(runtime.path());
    OptimizeUserMaintenanceEnvironment environment = OptimizeUserMaintenanceEnvironment::live();
    // If a restart hook were set, the trim could pass without going through the live refresh, so
    // the test stops here.
    ASSERT_FALSE(environment.restartNotificationCenter);

    const auto live = test::userMaintenance(*current, environment);
    // Completed although no Notification Center was running to be restarted: finding none does not
    // turn a finished trim into a failure.
    EXPECT_EQ(live.run(TuneUpTask::trimNotifications),
        test::outcome(TuneUpTask::trimNotifications, OptimizeTaskStatus::completed, std::nullopt, 1));
    EXPECT_EQ(count(database, "record"), "0\n");
}

} // namespace
} // namespace quarnvel
