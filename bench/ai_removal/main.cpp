// An AI cleanup plan of 1,000 cache folders executed end to end, beside gio trash of the same
// folders in one call.
//
//   ai_removal DIR   for each of two shapes (regular: ten 2 KiB files per folder; varied like a
//                    real home: skewed fan-out and depth, empty and sparse files, odd names),
//                    seed 1,000 old Codex temp folders in a fixture home below DIR, scan them,
//                    issue one plan and execute it with the running tools read from the live
//                    process table while 300 sleepers run; then seed the folders again and
//                    move them with gio trash (HOME and XDG_DATA_HOME pointed at the fixture).
//
// Targets: under 10 ms per item, within 2x gio trash.

#include "../support/Median.h"
#include "aitools/engine/AIToolActivityReader.h"
#include "aitools/engine/AIToolRemoval.h"
#include "foundation/Uuid.h"
#include "platform/OpenFileLimit.h"
#include "platform/ProcessTable.h"
#include "platform/ProcessWalk.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <random>
#include <signal.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace quarnvel;
using bench::millisecondsSince;
using bench::Steady;

constexpr int folders = 1000;
constexpr int sleepers = 300;

std::vector<pid_t> sleeping;

void stopSleepers()
{
    for (const pid_t child : sleeping) {
        ::kill(child, SIGTERM);
        ::waitpid(child, nullptr, 0);
    }
    sleeping.clear();
}

void fail(const std::string &what)
{
    std::perror(what.c_str());
    stopSleepers();
    std::exit(1);
}

void makeFolders(const std::string &path)
{
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string prefix = path.substr(0, slash);
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
            fail(prefix);
        if (slash == std::string::npos)
            return;
    }
}

void makeFile(const std::string &path, std::size_t bytes, bool sparse = false)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        fail(path);
    if (sparse) {
        if (::ftruncate(fd, static_cast<off_t>(bytes)) != 0)
            fail(path);
    } else if (bytes > 0) {
        const std::string contents(bytes, 'c');
        if (::write(fd, contents.data(), contents.size()) != static_cast<ssize_t>(contents.size()))
            fail(path);
    }
    ::close(fd);
}

// Old enough for the temp rule: a month.
void age(const std::string &path)
{
    const timespec times[2] = {{std::time(nullptr) - 30 * 86'400, 0}, {std::time(nullptr) - 30 * 86'400, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// Ten files per folder: flat and even, or spread over a skewed tree with odd names.
std::vector<std::string> seedFolders(const std::string &parent, bool varied, const std::string &tag)
{
    std::mt19937 random(varied ? 23 : 7);
    std::vector<std::string> paths;
    for (int i = 0; i < folders; ++i) {
        const std::string name
            = varied ? (i % 7 == 0 ? "caché " : "tmp-") + tag + std::to_string(i) : tag + std::to_string(i);
        const std::string folder = parent + "/" + name;
        makeFolders(folder);
        for (int f = 0; f < 10; ++f) {
            std::string place = folder;
            if (varied) {
                const int depth = static_cast<int>(random() % 5 == 0 ? random() % 4 : 0);
                for (int d = 0; d < depth; ++d)
                    place += "/" + std::string(d % 2 ? "deep " : "d") + std::to_string(d);
                makeFolders(place);
            }
            const std::string file = place + "/" + (varied && f % 3 == 0 ? "f #" : "f") + std::to_string(f);
            if (!varied)
                makeFile(file, 2048);
            else if (f % 4 == 0)
                makeFile(file, 0);
            else if (f % 4 == 1)
                makeFile(file, 1 << 20, true);
            else
                makeFile(file, random() % 65'536);
        }
        age(folder);
        paths.push_back(folder);
    }
    return paths;
}

// User and system time of this process: what an item costs, whatever else the machine runs.
double cpuMilliseconds()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval &time) { return time.tv_sec * 1e3 + time.tv_usec / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

struct Row {
    double planMs = 0;
    double executeMs = 0;
    double executeCpuMs = 0;
    double gioMs = 0;
    std::size_t moved = 0;
};

Row measure(const std::string &dir, bool varied)
{
    const std::string root = dir + "/QuarnvelAppsFixture-" + Uuid::random().toString();
    const std::string home = root + "/home";
    makeFolders(home + "/.codex/.tmp");
    makeFolders(home + "/gio");
    makeFile(root + "/.fixture-owner", 8);
    seedFolders(home + "/.codex/.tmp", varied, "t");
    ::sync();

    AIToolConfiguration configuration;
    configuration.home = home;
    configuration.uid = ::getuid();
    configuration.fixtureRoot = root;
    configuration.maximumEntries = 100'000;
    configuration.maximumTotalEntries = 500'000;
    configuration.maximumMetadataBytes = 16 << 20;
    configuration.now = systemNow;
    AIToolEnvironment environment;
    environment.isFixture = true;
    environment.activity = [](std::stop_token stop) { return AIToolActivityReader::read(stop); };
    environment.run = [](const ChildCommand &, std::stop_token) -> AIToolResult<ChildCommandResult> {
        return std::unexpected(AIToolError::refused("No command runs in this benchmark."));
    };

    const auto scanned = AIToolScanner {configuration, environment}.scan({}, {});
    if (!scanned)
        fail("scan: " + scanned.error().sentence);
    std::set<std::string> ids;
    for (const AIToolItem &item : scanned->items)
        if (!item.heldReason)
            ids.insert(item.id);
    if (ids.size() != folders) {
        std::fprintf(stderr, "expected %d offered folders, found %zu\n", folders, ids.size());
        stopSleepers();
        std::exit(1);
    }
    AIToolRemoval removal(configuration, environment);
    Row row;
    auto started = Steady::now();
    const auto plan = removal.makePlan(*scanned, ids);
    row.planMs = millisecondsSince(started);
    if (!plan) {
        // A held item names no process; the reader's own issues say which read failed.
        if (const auto activity = AIToolActivityReader::read({}))
            for (const std::string &issue : activity->issues)
                std::fprintf(stderr, "activity: %s\n", issue.c_str());
        fail("plan: " + plan.error().sentence);
    }
    started = Steady::now();
    const double cpu = cpuMilliseconds();
    const auto run = removal.execute(*plan);
    row.executeMs = millisecondsSince(started);
    row.executeCpuMs = cpuMilliseconds() - cpu;
    if (!run)
        fail("execute: " + run.error().sentence);
    std::map<std::string, int> kept; // why items were not moved: a process table read in passing can miss
    for (const AIToolReceipt &receipt : run->receipts) {
        row.moved += receipt.status == AIToolReceiptStatus::movedToTrash ? 1 : 0;
        if (receipt.status != AIToolReceiptStatus::movedToTrash)
            ++kept[receipt.message];
    }
    for (const auto &[message, count] : kept)
        std::fprintf(stderr, "%d kept: %s\n", count, message.c_str());

    // The same folders once more, for gio; its Trash is the fixture's.
    const std::vector<std::string> again = seedFolders(home + "/gio", varied, "g");
    ::sync();
    std::string line = "env HOME='" + home + "' XDG_DATA_HOME='" + home + "/.local/share' gio trash";
    for (const std::string &path : again)
        line += " '" + path + "'";
    started = Steady::now();
    if (std::system(line.c_str()) != 0)
        fail("gio trash");
    row.gioMs = millisecondsSince(started);
    std::system(("rm -rf '" + root + "'").c_str());
    return row;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: ai_removal DIR\n");
        return 2;
    }
    // As the application does at launch: its open files are bounded by the raised limit.
    (void)raiseOpenFileLimit();
    for (int i = 0; i < sleepers; ++i) {
        const pid_t child = ::fork();
        if (child == 0) {
            ::execl("/usr/bin/sleep", "sleep", "600", nullptr);
            ::_exit(127);
        }
        sleeping.push_back(child);
    }
    // Where an item's time goes: one walk of the process table per item, which serves both the
    // item's re-derivation and the check before acting, beside ps reading the same table. A
    // removal keeps the files of the processes it reads open from one item to the next, and
    // reads only what can decide the item.
    std::vector<double> reads;
    std::vector<double> keptReads;
    std::vector<double> namesReads;
    std::vector<double> ps;
    const ProcessTable table = ProcessTable::production();
    ProcessWalkFiles kept;
    ProcessWalkFiles keptNames;
    for (int i = 0; i < 20; ++i) {
        auto started = Steady::now();
        if (!AIToolActivityReader::read({}))
            fail("activity");
        reads.push_back(millisecondsSince(started));
        started = Steady::now();
        if (!AIToolActivityReader::read(
                table, ::getuid(), &AIToolActivityReader::isAlive, {}, AIToolActivityReader::maximumProcesses, &kept))
            fail("activity");
        keptReads.push_back(millisecondsSince(started));
        // As a removal reads for an item whose tool no application identity marks.
        started = Steady::now();
        if (!AIToolActivityReader::read(table, ::getuid(), &AIToolActivityReader::isAlive, {},
                AIToolActivityReader::maximumProcesses, &keptNames, true))
            fail("activity");
        namesReads.push_back(millisecondsSince(started));
        started = Steady::now();
        if (std::system("ps -eo pid,uid,stat,comm >/dev/null") != 0)
            fail("ps");
        ps.push_back(millisecondsSince(started));
    }
    std::printf("load average before: %s\n", bench::loadAverage().c_str());
    if (const auto ids = table.processIds(AIToolActivityReader::maximumProcesses))
        std::printf("processes in the table: %zu, of which %zu kept\n", ids->size(), kept.size());
    std::printf("process table with %d sleepers: activity read %.1f ms, with kept files %.1f ms, for one tool's "
                "decision %.1f ms, ps -eo %.1f ms (medians of 20)\n\n",
        sleepers, bench::median(reads), bench::median(keptReads), bench::median(namesReads), bench::median(ps));
    std::printf("%-8s %10s %12s %12s %14s %10s %8s %6s\n", "shape", "plan ms", "execute ms", "ms per item",
        "cpu ms per item", "gio ms", "x gio", "moved");
    for (const bool varied : {false, true}) {
        const Row row = measure(argv[1], varied);
        std::printf("%-8s %10.0f %12.0f %12.2f %14.2f %10.0f %8.2f %6zu\n", varied ? "varied" : "regular", row.planMs,
            row.executeMs, row.executeMs / folders, row.executeCpuMs / folders, row.gioMs, row.executeMs / row.gioMs,
            row.moved);
    }
    std::printf("\nload average after: %s\n", bench::loadAverage().c_str());
    stopSleepers();
    return 0;
}
