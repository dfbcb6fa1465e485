// Builds a write-ahead database of about 100 MiB and times, each on its own copy of the
// same file: VACUUM and PRAGMA integrity_check through the guard against the sqlite3
// tool, and a 100,000-row SELECT through the read-only query (with and without its
// recovery image) against "sqlite3 -readonly" and "sqlite3 .backup".
#include "optimize/engine/GuardedDatabase.h"
#include "optimize/engine/GuardedReadOnlySQLite.h"
#include "optimize/engine/OptimizeUserFS.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sqlite3.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

using namespace quarnvel;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double millisecondsOf(const std::function<bool()> &work, bool &ok)
{
    const auto started = Clock::now();
    ok = work();
    return std::chrono::duration<double, std::milli>(Clock::now() - started).count();
}

bool tool(const std::string &arguments)
{
    return std::system(("sqlite3 " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}

std::string quoted(const std::string &path)
{
    return "'" + path + "'";
}

bool build(const std::string &path)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
        return false;
    const int rc = sqlite3_exec(db,
        "PRAGMA journal_mode=WAL;"
        "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, payload TEXT);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
        "INSERT INTO t(name, payload) SELECT printf('item %06d', i), printf('%.900c', 'p') FROM n;"
        "DELETE FROM t WHERE id % 7 = 0;"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 14285) "
        "INSERT INTO t(name, payload) SELECT printf('more %06d', i), printf('%.900c', 'q') FROM n;",
        nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return rc == SQLITE_OK;
}

bool guarded(const std::string &home, const std::string &path, DatabaseMode mode, const std::string &sql)
{
    auto fs = OptimizeUserFS::open(home, ::getuid());
    if (!fs)
        return false;
    auto entry = fs->metadata(path);
    if (!entry || !*entry)
        return false;
    auto database = GuardedDatabase::open(**entry, *fs, {mode, {}, {}, {}});
    if (!database)
        return false;
    if (mode == DatabaseMode::execute)
        return (*database)->execute(sql).has_value();
    auto result = (*database)->text(sql);
    return result && *result == "ok";
}

bool guardedRead(const std::string &home, const std::string &path, GuardedReadOnlySQLite::RecoveryCopy copy)
{
    GuardedReadOnlySQLite::Request request;
    request.url = path;
    request.home = home;
    request.uid = ::getuid();
    request.sql = "SELECT id, name FROM t";
    request.maximumRows = 100000;
    request.maximumTextBytes = 16 * 1024 * 1024;
    request.maximumDatabaseBytes = 128 * 1024 * 1024;
    request.includeRecoveryCopy = copy;
    auto result = GuardedReadOnlySQLite::read(request);
    if (!result)
        std::fprintf(stderr, "read: %s\n", result.error().message().c_str());
    return result && result->rows.size() == 100000;
}

double peakMiB()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

} // namespace

int main()
{
    std::string folder = (fs::temp_directory_path() / "quarnvel-bench.XXXXXX").string();
    if (!::mkdtemp(folder.data()))
        return 1;
    const std::string home = fs::canonical(folder).string();
    fs::create_directories(home + "/Library/App");
    const std::string original = home + "/Library/App/original.db";
    if (!build(original))
        return 1;
    const auto copyOf = [&](const std::string &name) {
        const std::string path = home + "/Library/App/" + name;
        fs::copy_file(original, path, fs::copy_options::overwrite_existing);
        return path;
    };
    const double megabytes = static_cast<double>(fs::file_size(original)) / (1024.0 * 1024.0);
    std::printf("database %.1f MiB, write-ahead mode\n", megabytes);
    std::printf("%-22s %12s %12s %8s\n", "operation", "guarded ms", "tool ms", "ratio");

    const auto row = [](const char *name, double ours, bool oursOk, double theirs, bool theirsOk) {
        std::printf("%-22s %12.1f %12.1f %8.2f%s\n", name, ours, theirs, ours / theirs,
            oursOk && theirsOk ? "" : "  (failed)");
    };
    bool ok = false;
    bool toolOk = false;
    const std::string vacuumOurs = copyOf("vacuum-guarded.db");
    const std::string vacuumTool = copyOf("vacuum-tool.db");
    double ours = millisecondsOf([&] { return guarded(home, vacuumOurs, DatabaseMode::execute, "VACUUM"); }, ok);
    double theirs = millisecondsOf([&] { return tool(quoted(vacuumTool) + " VACUUM"); }, toolOk);
    row("VACUUM", ours, ok, theirs, toolOk);

    const std::string checkOurs = copyOf("check-guarded.db");
    const std::string checkTool = copyOf("check-tool.db");
    // The check-only reader needs the log and index the owner keeps while it runs.
    sqlite3 *owner = nullptr;
    sqlite3_open(checkOurs.c_str(), &owner);
    sqlite3_exec(owner, "PRAGMA journal_mode=WAL; SELECT count(*) FROM t;", nullptr, nullptr, nullptr);
    ours = millisecondsOf([&] { return guarded(home, checkOurs, DatabaseMode::checkOnly, "PRAGMA integrity_check"); }, ok);
    theirs = millisecondsOf([&] { return tool(quoted(checkTool) + " 'PRAGMA integrity_check'"); }, toolOk);
    row("integrity_check", ours, ok, theirs, toolOk);

    if (::getuid() == 0) {
        std::printf("%-22s skipped: the read-only query refuses root\n", "SELECT 100,000 rows");
    } else {
        const double before = peakMiB();
        ours = millisecondsOf([&] { return guardedRead(home, checkOurs, GuardedReadOnlySQLite::RecoveryCopy::omitted); }, ok);
        theirs = millisecondsOf([&] { return tool("-readonly " + quoted(checkTool) + " 'SELECT id, name FROM t'"); }, toolOk);
        row("SELECT 100,000 rows", ours, ok, theirs, toolOk);
        const double afterRead = peakMiB();
        ours = millisecondsOf([&] { return guardedRead(home, checkOurs, GuardedReadOnlySQLite::RecoveryCopy::included); }, ok);
        theirs = millisecondsOf([&] { return tool(quoted(checkTool) + " '.backup " + home + "/backup.db'"); }, toolOk);
        row("SELECT + image/.backup", ours, ok, theirs, toolOk);
        std::printf("peak memory: %.1f MiB before, %.1f MiB after the read, %.1f MiB after the image (image %.1f MiB)\n",
            before, afterRead, peakMiB(), megabytes);
    }
    sqlite3_close(owner);
    fs::remove_all(home);
    return 0;
}
