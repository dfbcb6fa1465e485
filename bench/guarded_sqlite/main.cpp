// Builds two write-ahead databases of about 100 MiB (a regular one, and a varied one with
// mixed row sizes, blobs, several tables and indexes and free pages) and times, each on its
// own copy of the same file: VACUUM and PRAGMA integrity_check through the guard against
// the sqlite3 tool, and a 100,000-row SELECT through the read-only query (with and
// without its recovery image) against "sqlite3 -readonly" and "sqlite3 .backup".
// Every run is a child process: wall time, CPU time and peak memory are its own. The
// rounds are interleaved and the medians reported, as the machine may be busy.
//
//   guarded_sqlite [rounds]                  the tables
//   guarded_sqlite --make regular|varied DIR a database DIR/Library/App/original.db
//   guarded_sqlite --run read|image|vacuum DIR  one run on it in this process, for profilers
#include "../support/ExecSilently.h"
#include "optimize/engine/GuardedDatabase.h"
#include "optimize/engine/GuardedReadOnlySQLite.h"
#include "optimize/engine/OptimizeUserFS.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sqlite3.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace quarnvel;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// The cost of one child process. ok starts as false and becomes true only for a normal exit with
// status 0.
struct Sample {
    double wallMs = 0;
    double cpuMs = 0;
    double peakMiB = 0;
    bool ok = false;
};

// Joins seconds and microseconds: 1 s and 250,000 µs give 1250 ms.
double millisecondsOf(const timeval &time)
{
    return static_cast<double>(time.tv_sec) * 1000.0 + static_cast<double>(time.tv_usec) / 1000.0;
}

// Runs work in a child process (or execs argv when it is not empty).
Sample measured(const std::function<bool()> &work, const std::vector<std::string> &argv = {})
{
    const auto started = Clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        // The child must end in one of these branches, or it would carry on as a second copy of
        // the benchmark. _exit also skips flushing the output buffer copied from the parent, which
        // would print table text twice.
        if (argv.empty())
            ::_exit(work() ? 0 : 1);
        bench::execSilently(argv);
    }
    int status = 0;
    // wait4 fills this for the one child waited for. Totals over all children would mix the runs,
    // and their peak would stay at the largest run so far.
    rusage usage {};
    ::wait4(child, &status, 0, &usage);
    Sample sample;
    sample.wallMs = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    sample.cpuMs = millisecondsOf(usage.ru_utime) + millisecondsOf(usage.ru_stime);
    // Linux reports the maximum resident set in KiB.
    sample.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    // Death by a signal counts as a failure as well as a non-zero status.
    sample.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return sample;
}

// Creates the database at path with one of two scripts and returns whether the whole script ran.
// The path must not hold these tables already, or CREATE TABLE fails. Closing the last connection
// writes the log back into the main file, so callers can copy that file alone.
bool build(const std::string &path, bool varied)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
        return false;
    // Ends with 100,000 rows, the number guardedRead expects: deleting each id divisible by 7
    // removes 14,285 of them, and the last insert adds 14,285 back under new, higher ids.
    const char *regular = "PRAGMA journal_mode=WAL;"
                          "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, payload TEXT);"
                          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
                          "INSERT INTO t(name, payload) SELECT printf('item %06d', i), printf('%.900c', 'p') FROM n;"
                          "DELETE FROM t WHERE id % 7 = 0;"
                          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 14285) "
                          "INSERT INTO t(name, payload) SELECT printf('more %06d', i), printf('%.900c', 'q') FROM n;";
    // Table t keeps all of its 100,000 rows here as well. The deletes touch only the other tables,
    // 2,000 of 4,000 rows in scratch and 4,000 of 20,000 in notes, and leave free pages behind.
    // Names take 1 to 120 hexadecimal digits followed by the row number.
    const char *mixed
        = "PRAGMA journal_mode=WAL;"
          "CREATE TABLE t(id INTEGER PRIMARY KEY, name TEXT, payload BLOB, score REAL);"
          "CREATE INDEX t_name ON t(name);"
          "CREATE TABLE notes(id INTEGER PRIMARY KEY, owner INTEGER, body TEXT);"
          "CREATE INDEX notes_owner ON notes(owner);"
          "CREATE TABLE scratch(x BLOB);"
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
          "INSERT INTO t(name, payload, score) SELECT substr(hex(randomblob(60)), 1, 1 + abs(random()) % 120) || i, "
          "randomblob(abs(random()) % 1000), random() / 3.0 FROM n;"
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20000) "
          "INSERT INTO notes(owner, body) SELECT abs(random()) % 100000, printf('%.*c', abs(random()) % 3000, 'b') FROM n;"
          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4000) "
          "INSERT INTO scratch SELECT randomblob(4000) FROM n;"
          "DELETE FROM scratch WHERE rowid % 2 = 0;"
          "DELETE FROM notes WHERE id % 5 = 0;";
    // sqlite3_exec stops at the first statement that fails, so this one code covers the whole
    // script.
    const int rc = sqlite3_exec(db, varied ? mixed : regular, nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return rc == SQLITE_OK;
}

// Opens the home, looks up the file in it and opens the database from that entry, so path must lie
// in home. In execute mode success is enough; otherwise the statement's text must be "ok", which
// integrity_check returns for a sound database.
bool guarded(const std::string &home, const std::string &path, DatabaseMode mode, const std::string &sql)
{
    auto fs = OptimizeUserFS::open(home, ::getuid());
    if (!fs)
        return false;
    auto entry = fs->metadata(path);
    // The lookup can fail, or succeed without finding an entry; both end the run as failed.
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

// Reads id and name of t through the read-only query, with or without the recovery image. Fewer
// than 100,000 rows count as a failure, so a read cut short cannot pass as a fast one.
bool guardedRead(const std::string &home, const std::string &path, GuardedReadOnlySQLite::RecoveryCopy copy)
{
    GuardedReadOnlySQLite::Request request;
    request.url = path;
    request.home = home;
    request.uid = ::getuid();
    request.sql = "SELECT id, name FROM t";
    request.maximumRows = 100000;
    request.maximumTextBytes = 16 * 1024 * 1024;
    // Has to stay above the size of the built databases, about 100 MiB, so raise it if build makes
    // larger ones.
    request.maximumDatabaseBytes = 128 * 1024 * 1024;
    request.includeRecoveryCopy = copy;
    auto result = GuardedReadOnlySQLite::read(request);
    if (!result)
        std::fprintf(stderr, "read: %s\n", result.error().message().c_str());
    return result && result->rows.size() == 100000;
}

// Sorts its own copy. For an even count it takes the upper of the two middle values: of four, the
// third. An empty list gives 0.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// One table row: its label and the two sides, each of which performs and measures a single run
// when called.
struct Comparison {
    const char *name;
    std::function<Sample()> ours;
    std::function<Sample()> theirs;
};

// Runs both sides once per round and prints one table row of medians. A failed run still adds its
// figures, and the row is then marked as failed.
void report(const Comparison &comparison, int rounds)
{
    // Index 0 is the guard, index 1 the tool.
    std::vector<double> wall[2], cpu[2], peak[2];
    bool ok = true;
    for (int round = 0; round < rounds; ++round) {
        // Alternate which side goes first, so a burst of load hits both alike.
        for (int side : round % 2 == 0 ? std::vector<int> {0, 1} : std::vector<int> {1, 0}) {
            const Sample sample = side == 0 ? comparison.ours() : comparison.theirs();
            ok = ok && sample.ok;
            wall[side].push_back(sample.wallMs);
            cpu[side].push_back(sample.cpuMs);
            peak[side].push_back(sample.peakMiB);
        }
    }
    // The ratios divide the guard's median by the tool's: 300 ms against 200 ms gives 1.50, so a
    // value below 1 means the guard was faster.
    std::printf("| %s | %.0f | %.0f | %.2f | %.0f | %.0f | %.2f | %.0f | %.0f |%s\n", comparison.name, median(wall[0]),
        median(wall[1]), median(wall[0]) / median(wall[1]), median(cpu[0]), median(cpu[1]),
        median(cpu[0]) / median(cpu[1]), median(peak[0]), median(peak[1]), ok ? "" : " (failed)");
}

// The owner keeps the database open, so "-wal" and "-shm" exist while we read.
struct Owner {
    // The open pipe keeps the tool waiting for more input, and with it the database open.
    FILE *tool = nullptr;
    explicit Owner(const std::string &path)
    {
        tool = ::popen(("sqlite3 '" + path + "' >/dev/null").c_str(), "w");
        // The tool may not touch the file until its first statement; this read makes it open the
        // database and create the shared memory file.
        std::fputs("SELECT count(*) FROM t;\n", tool);
        // Without the flush the query would stay in this process's buffer and the loop below would
        // never end.
        std::fflush(tool);
        while (!fs::exists(path + "-shm"))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Closing the pipe gives the tool its end of input; pclose then waits for it to exit.
    ~Owner() { ::pclose(tool); }
};

// Builds one database and prints its four comparisons. VACUUM comes first, as it replaces the
// copies in each round; the reads follow on fresh copies that then stay in place.
void table(const std::string &home, bool varied, int rounds)
{
    const std::string original = home + "/Library/App/original.db";
    // Clears what an earlier call left, since build needs an empty place.
    fs::remove_all(home + "/Library/App");
    fs::create_directories(home + "/Library/App");
    const Sample made = measured([&] { return build(original, varied); });
    if (!made.ok) {
        std::printf("the %s database could not be built\n", varied ? "varied" : "regular");
        return;
    }
    // Puts a fresh copy of the original under name and returns its path. The side files go first,
    // because an old log beside a new database could be taken for its own.
    const auto copyOf = [&](const std::string &name) {
        const std::string path = home + "/Library/App/" + name;
        fs::remove(path + "-wal");
        fs::remove(path + "-shm");
        fs::copy_file(original, path, fs::copy_options::overwrite_existing);
        return path;
    };
    std::printf("\n%s database, %.1f MiB, write-ahead mode; medians of %d interleaved rounds\n",
        varied ? "varied" : "regular", static_cast<double>(fs::file_size(original)) / (1024.0 * 1024.0), rounds);
    std::printf("| operation | guarded ms | tool ms | ratio | guarded CPU ms | tool CPU ms | CPU ratio | guarded peak MiB "
                "| tool peak MiB |\n| --- | --- | --- | --- | --- | --- | --- | --- | --- |\n");

    const std::string ours = copyOf("guarded.db");
    const std::string theirs = copyOf("tool.db");
    report({"VACUUM",
               [&] {
                   // A vacuumed file has no free pages left to remove, so each round needs a new
                   // copy. It is made outside measured and does not count in the times.
                   copyOf("guarded.db");
                   return measured([&] { return guarded(home, ours, DatabaseMode::execute, "VACUUM"); });
               },
               [&] {
                   copyOf("tool.db");
                   return measured({}, {"sqlite3", theirs, "VACUUM"});
               }},
        rounds);

    // Undoes the VACUUM runs, so both sides read the same bytes, and removes any old "-shm" that
    // would end the owner's wait too early.
    copyOf("guarded.db");
    copyOf("tool.db");
    if (::getuid() == 0) {
        std::printf("the read-only query refuses root: run as an ordinary account\n");
        return;
    }
    // Lives until the function returns, so guarded.db stays open during all the reports below.
    const Owner owner(ours);
    using Copy = GuardedReadOnlySQLite::RecoveryCopy;
    report({"integrity_check",
               [&] { return measured([&] { return guarded(home, ours, DatabaseMode::checkOnly, "PRAGMA integrity_check"); }); },
               [&] { return measured({}, {"sqlite3", theirs, "PRAGMA integrity_check"}); }},
        rounds);
    report({"SELECT 100,000 rows / -readonly",
               [&] { return measured([&] { return guardedRead(home, ours, Copy::omitted); }); },
               [&] { return measured({}, {"sqlite3", "-readonly", theirs, "SELECT id, name FROM t"}); }},
        rounds);
    // The dot command and its target form a single argument. The backup lands in home, which main
    // removes at the end.
    report({"SELECT + image / .backup",
               [&] { return measured([&] { return guardedRead(home, ours, Copy::included); }); },
               [&] { return measured({}, {"sqlite3", theirs, ".backup " + home + "/backup.db"}); }},
        rounds);
}

} // namespace

// Chooses between building a database, one run in this process, and the full tables in a temporary
// folder. The first two leave their files in the given folder, so the result of --make can serve
// --run.
int main(int argc, char **argv)
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    // canonical throws if the folder does not exist, so DIR has to be created beforehand.
    if (arguments.size() == 3 && arguments[0] == "--make") {
        const std::string home = fs::canonical(arguments[2]).string();
        fs::create_directories(home + "/Library/App");
        return build(home + "/Library/App/original.db", arguments[1] == "varied") ? 0 : 1;
    }
    if (arguments.size() == 3 && arguments[0] == "--run") {
        const std::string home = fs::canonical(arguments[2]).string();
        if (arguments[1] == "vacuum")
            return guarded(home, home + "/Library/App/original.db", DatabaseMode::execute, "VACUUM") ? 0 : 1;
        // Any word other than "vacuum" or "image" runs the plain read.
        const auto copy = arguments[1] == "image" ? GuardedReadOnlySQLite::RecoveryCopy::included
                                                  : GuardedReadOnlySQLite::RecoveryCopy::omitted;
        return guardedRead(home, home + "/Library/App/original.db", copy) ? 0 : 1;
    }
    // atoi gives 0 for text that is no number, which max turns into one round; without an argument
    // there are three.
    const int rounds = arguments.empty() ? 3 : std::max(1, std::atoi(arguments[0].c_str()));
    // mkdtemp replaces the X characters in place, so the template must be a writable string, and
    // folder then holds the real name.
    std::string folder = (fs::temp_directory_path() / "quarnvel-bench.XXXXXX").string();
    if (!::mkdtemp(folder.data()))
        return 1;
    const std::string home = fs::canonical(folder).string();
    std::printf("peak memory is each child's maximum resident set; a fork starts with this process's %.0f MiB\n",
        [] {
            rusage usage {};
            ::getrusage(RUSAGE_SELF, &usage);
            return static_cast<double>(usage.ru_maxrss) / 1024.0;
        }());
    table(home, false, rounds);
    table(home, true, rounds);
    fs::remove_all(home);
    return 0;
}
