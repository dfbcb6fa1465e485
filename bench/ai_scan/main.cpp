// The whole AI scan of a seeded home, warm, beside the tools that do each part of its job.
//
//   ai_scan DIR   for each of two shapes (regular, and varied like a real home), seed a home
//                 below DIR with Electron caches of 50,000 files, 100,000 chat files, a
//                 25,000-row Codex index with its rollouts and five git worktrees; time the
//                 scan and its phases in a child process (peak memory from its usage), then
//                 du -s, sha256sum, sqlite3 -readonly, pgrep and git status.
//
// Targets: the scan without its git runs within 3x du -s plus sha256sum; peak memory under 200 MB.

#include "../support/BestOf.h"
#include "../support/FixtureFiles.h"
#include "aitools/engine/AIToolActivityReader.h"
#include "aitools/engine/AIToolCommandPolicy.h"
#include "aitools/engine/AIToolScanner.h"
#include "foundation/Uuid.h"
#include "optimize/engine/GuardedReadOnlySQLite.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <sqlite3.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace quarnvel;
using bench::bestOf;
using bench::toolSeconds;
using Clock = std::chrono::steady_clock;

constexpr int cacheFiles = 50'000;
// The row labels printed by measure() repeat this count and the next two as plain text, so change
// them together.
constexpr int chatFiles = 100'000;
constexpr int indexRows = 25'000;
constexpr int worktrees = 5;

// perror() adds the text for the current errno, so call this straight after the call that failed,
// before anything else can overwrite it.
void fail(const std::string &what)
{
    std::perror(what.c_str());
    std::exit(1);
}

void makeFolders(const std::string &path)
{
    // Creates each prefix in turn: "/a/b" gives "/a", then the whole path once no slash is left.
    // The search starts at 1 so that the leading slash doesn't yield an empty prefix. Folders that
    // already exist are accepted, so callers can repeat a path.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string prefix = path.substr(0, slash);
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
            fail(prefix);
        if (slash == std::string::npos)
            return;
    }
}

// A file of bytes; sparse ones get their size without data.
void makeFile(const std::string &path, std::size_t bytes, bool sparse = false)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        fail(path);
    if (sparse) {
        // The hole reads back as zeros, so hashing still covers the full size while du counts
        // hardly any blocks.
        if (::ftruncate(fd, static_cast<off_t>(bytes)) != 0)
            fail(path);
    } else {
        const std::string contents(bytes, 'j');
        // A short write counts as a failure, so a seeded file has its full size or the run stops.
        if (::write(fd, contents.data(), contents.size()) != static_cast<ssize_t>(contents.size()))
            fail(path);
    }
    ::close(fd);
}

void run(const std::string &line)
{
    if (std::system(line.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", line.c_str());
        std::exit(1);
    }
}

std::string threadID(std::mt19937 &random)
{
    // Thirty-two hex digits, four hyphens and the terminating zero make 37.
    char text[37];
    // The casts are needed because the generator's result type may be wider than the unsigned that
    // %x expects. Each id takes six draws.
    std::snprintf(text, sizeof text, "%08x-%04x-%04x-%04x-%04x%08x", static_cast<unsigned>(random()),
        static_cast<unsigned>(random() & 0xffff), static_cast<unsigned>(random() & 0xffff),
        static_cast<unsigned>(random() & 0xffff), static_cast<unsigned>(random() & 0xffff),
        static_cast<unsigned>(random()));
    return text;
}

struct Home {
    std::string root; // the fixture namespace
    std::string home;
    std::vector<std::string> worktrees;
};

// Electron caches: the regular shape spreads 50,000 files of 2 KiB evenly over five cache
// folders; the varied one puts most in one deep, skewed cache, with empty and sparse files,
// odd names and links.
void caches(const Home &home, bool varied, std::mt19937 &random)
{
    const std::vector<std::string> folders {"Library/Application Support/Claude/Partitions/main/Cache",
        "Library/Application Support/Claude/Partitions/main/Code Cache",
        "Library/Application Support/Codex/Partitions/web/Cache", "Library/Caches/com.openai.chat",
        "Library/Caches/com.anthropic.claudefordesktop"};
    for (int i = 0; i < cacheFiles; ++i) {
        // In the varied shape seven files in ten go to the first folder, about 35,000, and the
        // other four share the rest evenly.
        std::string folder = home.home + "/" + folders[varied ? (random() % 10 < 7 ? 0 : 1 + random() % 4) : i % 5];
        if (varied) {
            // Zero to five extra levels, with fewer names to choose from further down: a depth of
            // 2 picks from d0 to d6, then from d0 to d3. Files therefore share the lower folders
            // unevenly.
            for (int depth = static_cast<int>(random() % 6); depth > 0; --depth)
                folder += "/d" + std::to_string(random() % (depth * 3 + 1));
        } else {
            // Since 5 divides 50, each cache folder gets ten of these subfolders, the first one
            // s0, s5 and so on to s45, with 1,000 files in each.
            folder += "/s" + std::to_string(i % 50);
        }
        makeFolders(folder);
        // The index keeps names unique, so no file overwrites another when two draws lead to the
        // same folder.
        const std::string name
            = varied && i % 97 == 0 ? "f " + std::to_string(i) + " \xC3\xA9t\xC3\xA9" : "f" + std::to_string(i);
        const std::size_t size = varied ? (i % 11 == 0       ? 0
                                         : random() % 5 == 0 ? random() % 65536
                                                             : random() % 4096)
                                        : 2048;
        makeFile(folder + "/" + name, size, varied && i % 13 == 0);
        // The target is a bare name, which resolves against the link's own folder, so the link
        // points at the file just made beside it.
        if (varied && i % 211 == 0 && ::symlink(name.c_str(), (folder + "/l" + std::to_string(i)).c_str()) != 0)
            fail(folder);
    }
}

// Chat transcripts in two rows: a Claude Code project tree and Pi's sessions.
void chats(const Home &home, bool varied, std::mt19937 &random)
{
    for (int i = 0; i < chatFiles; ++i) {
        // Three in five, so 60,000 chats go to the first tree and 40,000 to the second.
        const bool claude = i % 5 < 3;
        std::string folder = home.home + (claude ? "/.claude/projects/" : "/.pi/agent/sessions/");
        if (varied) {
            // A few projects hold most chats; some lie three levels deeper.
            const auto project = random() % 8 == 0 ? random() % 400 : random() % 6;
            // Seven chats in eight land in p0 to p5; the eighth may land anywhere from p0 to p399.
            folder += "p" + std::to_string(project);
            if (random() % 4 == 0)
                folder += "/sub/" + std::to_string(random() % 3);
        } else {
            // Each number from 0 to 99 falls in just one of the two trees, which makes 60 folders
            // in the first and 40 in the second, with 1,000 chats each.
            folder += "p" + std::to_string(i % 100);
        }
        makeFolders(folder);
        const std::string name = claude ? threadID(random) : "session " + std::to_string(i);
        // Varied sizes are zero for every seventeenth chat, 1 KiB to about 257 KiB for roughly one
        // in six of the others, and 256 bytes to just over 4 KiB for the rest.
        const std::size_t size = varied ? (i % 17 == 0       ? 0
                                         : random() % 6 == 0 ? 1024 + random() % 262144
                                                             : 256 + random() % 4096)
                                        : 2048;
        makeFile(folder + "/" + name + ".jsonl", size, varied && i % 29 == 0);
    }
}

// Codex's index and one rollout per row, in dated folders or the archive.
void codexIndex(const Home &home, bool varied, std::mt19937 &random)
{
    // All rows go into one transaction; without it SQLite would commit, and sync to disk, once per
    // INSERT.
    std::string statements = "BEGIN; CREATE TABLE threads (id TEXT, rollout_path TEXT, updated_at_ms INTEGER, "
                             "is_pinned INTEGER, cwd TEXT, title TEXT);";
    for (int i = 0; i < indexRows; ++i) {
        const std::string id = threadID(random);
        // Months are counted as 28 days so that each date exists: day 30 becomes 02/03 and day
        // 199, the highest, 08/04. The regular shape stays within month 01.
        const int day = varied ? static_cast<int>(random() % 200) : i % 28;
        std::string relative = varied && i % 9 == 0
            ? ".codex/archived_sessions/rollout-x-" + id + ".jsonl"
            : ".codex/sessions/2025/" + std::string(day / 28 + 1 < 10 ? "0" : "") + std::to_string(day / 28 + 1) + "/"
                + (day % 28 + 1 < 10 ? "0" : "") + std::to_string(day % 28 + 1) + "/rollout-2025-" + id + ".jsonl";
        const std::string path = home.home + "/" + relative;
        makeFolders(path.substr(0, path.rfind('/')));
        makeFile(path, varied ? 512 + random() % 65536 : 4096);
        // The row holds the absolute path of the rollout just written, so index and disk agree row
        // for row. Every fiftieth thread is pinned, 500 in all.
        statements += "INSERT INTO threads VALUES ('" + id + "', '" + path + "', 1700000000000, "
            + (i % 50 == 0 ? "1" : "0") + ", '/home/work', 'Thread " + std::to_string(i) + "');";
    }
    statements += "COMMIT;";
    sqlite3 *db = nullptr;
    const std::string index = home.home + "/.codex/state_5.sqlite";
    // Opening creates the database file but not its folder, which exists by now because the
    // rollouts above were made first.
    if (sqlite3_open(index.c_str(), &db) != SQLITE_OK
        || sqlite3_exec(db, statements.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        fail(index);
    sqlite3_close(db);
}

std::vector<std::string> gitWorktrees(const Home &home)
{
    // The machine's system and global git settings are shut out so that they can't change the
    // result. A commit needs an identity, so one is passed on the command line.
    const std::string git
        = "GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null git -c user.name=b -c user.email=b@b.invalid";
    const std::string project = home.home + "/project";
    makeFolders(project);
    makeFolders(home.home + "/.codex/worktrees");
    run(git + " -C '" + project + "' init -q -b main");
    for (int i = 0; i < 200; ++i)
        makeFile(project + "/file" + std::to_string(i) + ".txt", 1024);
    run(git + " -C '" + project + "' add . && " + git + " -C '" + project + "' commit -q -m seed");
    // Stands in for a fetched remote without any network: the tracking branch points at the only
    // commit, and origin/HEAD then names it as the default. The worktree branches start from that
    // same commit, so none is ahead of it.
    run(git + " -C '" + project + "' update-ref refs/remotes/origin/main HEAD");
    run(git + " -C '" + project + "' symbolic-ref refs/remotes/origin/HEAD refs/remotes/origin/main");
    std::vector<std::string> paths;
    for (int i = 0; i < worktrees; ++i) {
        paths.push_back(home.home + "/.codex/worktrees/wt" + std::to_string(i));
        run(git + " -C '" + project + "' worktree add -q '" + paths.back() + "' -b wt" + std::to_string(i));
        // Older than a day, so that the scan asks git about them.
        run("find '" + paths.back() + "' -exec touch -h -d '3 days ago' {} +");
    }
    return paths;
}

// The closing sync writes the seeded files to disk first, so that their write-back doesn't run
// into the timings.
Home seed(const std::string &parent, bool varied)
{
    Home home;
    home.root = parent + "/QuarnvelAppsFixture-" + Uuid::random().toString();
    home.home = home.root + "/home";
    makeFolders(home.home);
    makeFile(home.root + "/.fixture-owner", 8);
    // One generator runs through the three seeders in turn, so an extra draw in caches() also
    // changes the chats and the index.
    std::mt19937 random(varied ? 17 : 5);
    caches(home, varied, random);
    chats(home, varied, random);
    codexIndex(home, varied, random);
    home.worktrees = gitWorktrees(home);
    ::sync();
    return home;
}

// The child sends this through a pipe as raw bytes, so it must hold plain values only; a string or
// vector would arrive as pointers into another process.
struct Timing {
    double total = 0;
    double git = 0;
    double caches = 0; // phases 1 to 4
    double chats = 0;
    double worktrees = 0; // the git runs included
    double codex = 0;
    long peakKilobytes = 0;
    std::size_t items = 0;
    std::size_t issues = 0;
};

// One scan in a child process, so its peak memory is its own.
Timing scanOnce(const Home &home)
{
    int pipe[2];
    if (::pipe(pipe) != 0)
        fail("pipe");
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        AIToolConfiguration configuration;
        configuration.home = home.home;
        configuration.uid = ::getuid();
        configuration.fixtureRoot = home.root;
        configuration.maximumEntries = AIToolConfiguration::applicationEntries;
        configuration.maximumTotalEntries = AIToolConfiguration::applicationTotalEntries;
        configuration.maximumMetadataBytes = AIToolConfiguration::productionMetadataBytes;
        configuration.now = systemNow;
        configuration.readSQLite = &GuardedReadOnlySQLite::query;
        Timing timing;
        AIToolEnvironment environment = AIToolEnvironment::production();
        environment.isFixture = true;
        // Adds up the wall time of each command the scan runs through this hook, so that measure()
        // can take git out of the total.
        environment.run = [&](const ChildCommand &command, std::stop_token stop) {
            const auto started = Clock::now();
            auto result = AIToolProcess::run(command, stop);
            timing.git += std::chrono::duration<double>(Clock::now() - started).count();
            return result;
        };
        // Answers that there is no executable, which is a result and not an error, so the scan
        // doesn't depend on what the machine has installed.
        environment.codexExecutable
            = [](std::stop_token) -> AIToolResult<std::optional<std::string>> { return std::nullopt; };
        const auto started = Clock::now();
        const auto since = [&] { return std::chrono::duration<double>(Clock::now() - started).count(); };
        double chatsAt = -1;
        double worktreesAt = -1;
        const AIToolScanner scanner {configuration, environment};
        const auto result
            = scanner.scan(AIToolRetention({{AIToolID::claudeCode, 1}, {AIToolID::pi, 1}, {AIToolID::codex, 1}}),
                [&](const AIToolProgress &progress) {
                    // The first matching report marks the start of the chats; -1 means not yet
                    // seen. These texts must equal the scanner's phase names, because the splits
                    // below rely on both marks being set.
                    if (chatsAt < 0 && (progress.phase == "Chats" || progress.phase == "Saved transcripts"))
                        chatsAt = since();
                    if (worktreesAt < 0 && progress.phase == "Finished coding branches (worktrees)")
                        worktreesAt = since();
                });
        timing.total = since();
        if (!result) {
            std::fprintf(stderr, "scan failed: %s\n", result.error().message().c_str());
            ::_exit(1);
        }
        // With marks at 2 s and 5 s, 1.5 s of git and a total of 9 s, the split is caches 2, chats
        // 3, worktrees 1.5 and Codex 2.5. Worktree work outside git is thus counted under Codex.
        const double gitEnd = worktreesAt + timing.git; // the worktree phase is mostly its git runs
        timing.caches = chatsAt;
        timing.chats = worktreesAt - chatsAt;
        timing.worktrees = gitEnd - worktreesAt;
        timing.codex = timing.total - gitEnd;
        timing.items = result->items.size();
        timing.issues = result->issues.size();
        for (std::size_t i = 0; i < std::min<std::size_t>(result->issues.size(), 3); ++i)
            std::fprintf(
                stderr, "  issue: %s: %s\n", result->issues[i].path.c_str(), result->issues[i].message.c_str());
        // The record is far smaller than a pipe's atomic write size, so it goes through in one
        // piece. _exit() skips the stdio flush, so text the parent had buffered before the fork
        // isn't printed twice.
        if (::write(pipe[1], &timing, sizeof timing) != sizeof timing)
            ::_exit(1);
        ::_exit(0);
    }
    ::close(pipe[1]);
    Timing timing;
    // The parent's own write end is closed by now, so a child that dies without writing gives end
    // of file here instead of a read that waits forever.
    const bool complete = ::read(pipe[0], &timing, sizeof timing) == sizeof timing;
    ::close(pipe[0]);
    int status = 0;
    rusage usage {};
    ::wait4(child, &status, 0, &usage);
    if (!complete || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "the scan's process failed (status %d)\n", status);
        std::exit(1);
    }
    // wait4() reports on this child alone, whereas RUSAGE_CHILDREN would give the largest of all
    // children so far. The unit is KiB on Linux.
    timing.peakKilobytes = usage.ru_maxrss;
    return timing;
}

Timing bestScan(const Home &home, int runs)
{
    Timing best;
    // Large enough that the first real run replaces it.
    best.total = 1e9;
    for (int i = 0; i < runs; ++i) {
        Timing timing = scanOnce(home);
        // Taken before best may be overwritten and put back afterwards, so the result pairs the
        // fastest run's timings with the highest peak of all runs.
        const long peak = std::max(best.peakKilobytes, timing.peakKilobytes);
        // Runs are compared without their git time: 11 s with 6 s of git beats 10 s with 4 s.
        if (timing.total - timing.git < best.total - best.git)
            best = timing;
        best.peakKilobytes = peak;
    }
    return best;
}

bool measure(const std::string &parent, bool varied)
{
    const char *shape = varied ? "varied" : "regular";
    const Home home = seed(parent, varied);
    (void)scanOnce(home); // warm the caches
    const Timing scan = bestScan(home, 3);
    const double du = toolSeconds(3, {"du", "-s", home.home});
    // Names such as "session 1.jsonl" contain spaces, hence the zero-separated list. The pattern
    // also takes in the Codex rollouts, which the scan has to hash too.
    const double sha
        = toolSeconds(3, {"sh", "-c", "find '" + home.home + "' -name '*.jsonl' -type f -print0 | xargs -0 sha256sum"});
    const double sqlite = toolSeconds(3,
        {"sqlite3", "-readonly", home.home + "/.codex/state_5.sqlite",
            "SELECT id, rollout_path, updated_at_ms, is_pinned, cwd, title FROM threads"});
    // The trailing true makes the line succeed whatever pgrep returns.
    const double pgrep = toolSeconds(3, {"sh", "-c", "pgrep -u " + std::to_string(::getuid()) + " >/dev/null; true"});
    const double activity = bestOf(3, [] { (void)AIToolActivityReader::read(); });
    // The plain and the sandboxed run share these arguments and the same worktree, so the
    // difference between their times is the cost of the sandbox.
    const std::vector<std::string> status {
        "status", "--porcelain=v1", "--ignored=matching", "--untracked-files=all", "--ignore-submodules=none"};
    std::vector<std::string> plain {"git", "-C", home.worktrees[0]};
    plain.insert(plain.end(), status.begin(), status.end());
    const double gitPlain = toolSeconds(3, plain);
    const auto command = AIToolCommandPolicy::git(home.worktrees[0], status);
    const double gitSandboxed = bestOf(3, [&] { (void)AIToolProcess::run(*command, {}); });

    const double without = scan.total - scan.git;
    const double reference = du + sha;
    const double ratio = without / reference;
    // Both targets must hold. A scan of 9 s with 1.5 s of git, against 0.5 s of du and 2.5 s of
    // hashing, gives 7.5 / 3 = 2.5 and passes on time.
    const bool met = ratio <= 3.0 && scan.peakKilobytes < 200 * 1024;
    std::printf("\n%s home: %zu items, %zu issues\n", shape, scan.items, scan.issues);
    std::printf("%-44s %10s\n", "step", "seconds");
    std::printf("%-44s %10.3f\n", "scan, whole", scan.total);
    std::printf("%-44s %10.3f\n", "  caches, temp, partitions, versions", scan.caches);
    std::printf("%-44s %10.3f\n", "  chat history (100,000 files, hashed)", scan.chats);
    std::printf("%-44s %10.3f\n", "  worktrees (5, git in the sandbox)", scan.worktrees);
    std::printf("%-44s %10.3f\n", "  Codex index (25,000 rows, hashed)", scan.codex);
    std::printf("%-44s %10.3f\n", "scan without git", without);
    std::printf("%-44s %10.3f\n", "du -s home", du);
    std::printf("%-44s %10.3f\n", "sha256sum of every chat", sha);
    std::printf("%-44s %10.3f\n", "sqlite3 -readonly, the thread query", sqlite);
    std::printf("%-44s %10.3f\n", "pgrep -u (ours: process inventory)", pgrep);
    std::printf("%-44s %10.3f\n", "  our running-tool read", activity);
    std::printf("%-44s %10.3f\n", "git status, plain", gitPlain);
    std::printf("%-44s %10.3f\n", "git status, in the bwrap sandbox", gitSandboxed);
    std::printf("%-44s %9.2fx %8s\n", "scan without git / (du -s + sha256sum)", ratio, "<= 3x");
    // The division drops the remainder: 204,799 KiB prints as 199 and meets the target, 204,800
    // prints as 200 and misses it.
    std::printf("%-44s %7ld MB %8s %s\n", "peak memory of the scan", scan.peakKilobytes / 1024, "< 200 MB",
        met ? "met" : "MISSED");
    // Removed before the next shape is seeded, so the two homes are never on disk together.
    run("rm -rf '" + home.root + "'");
    return met;
}

} // namespace

int main(int argc, char **argv)
{
    const char *const folder
        = bench::ordinaryUserFolder(argc, argv, "the AI scan runs only for an unprivileged account");
    if (!folder)
        return 2;
    // Both shapes are measured before the results are combined, so a miss in the first doesn't
    // skip the second. The exit status is 0 when both meet their targets and 1 when either misses;
    // 2 above means that nothing was measured.
    const bool regular = measure(folder, false);
    const bool varied = measure(folder, true);
    return regular && varied ? 0 : 1;
}
