// Measures three large trees as the Analyze page does, beside du, gdu and ncdu on the same warm
// trees and beside a bare walk, the limit of what the kernel and the disk allow: a regular tree
// (100 groups of 999 folders of 10 files, a folder of 150,000, a chain of 300), one shaped like a
// real home (see HomeShapedTree.h) and a realistic one of 955 top-level folders of skewed sizes,
// each shaped like a home, all generated from fixed seeds.
//
//   analyze_walk run DIR [N]        generate the trees below DIR once, then print a table per
//                                   tree: every tool on 8 processors, on 2 and on all (taskset),
//                                   N interleaved rounds (default 5), medians of wall and CPU
//                                   time, the largest peak memory
//   analyze_walk generate DIR       only generate
//   analyze_walk compare DIR OTHER [N]  the home-shaped and realistic trees only: this build's
//                                   scans beside those of OTHER, the same program built from
//                                   another commit (see compare.sh), in N interleaved rounds
//                                   (default 7): on 8 processors and on all, the largest files
//                                   on 8 and on all, and without workers; medians of wall time
//                                   and of peak memory, and whether the results are the same
//   analyze_walk measure DIR TREE   one scan of TREE (regular, home-shaped or realistic); the
//                                   table runs this as a child to read its peak memory
//   analyze_walk sequential DIR TREE  the same scan without workers, to compare results
//   analyze_walk largest DIR TREE   the scan for the 25 largest files, which walks the tree in
//                                   order with folders read ahead
//   analyze_walk bare DIR TREE      the bare walk: 8 threads sharing a stack of folders, each
//                                   opened with O_DIRECTORY|O_NOFOLLOW, getdents64 into 64 KiB,
//                                   one statx(AT_SYMLINK_NOFOLLOW) per name, sizes summed,
//                                   nothing kept

#include "../support/Median.h"
#include "analyze/engine/AnalyzeFS.h"
#include "analyze/engine/AnalyzeModelJson.h"
#include "analyze/engine/AnalyzeWalk.h"
#include "support/HomeShapedTree.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace quarnvel;
using bench::loadAverage;
using test::HomeShapedTreeFacts;

const std::string fixtureName = "QuarnvelAnalyzeFixture-00000000-0000-4000-8000-00000000BE0C";
const char *const trees[] = {"regular", "home-shaped", "realistic"};
constexpr std::int64_t homeShapedFolders = 100'000;
constexpr std::uint64_t homeShapedSeed = 33;
constexpr int realisticTopFolders = 955;
constexpr int bareThreads = 8;

std::string rootOf(const std::string &base)
{
    return base + "/" + fixtureName;
}

std::string treeOf(const std::string &base, const std::string &tree)
{
    return rootOf(base) + "/Users/current/" + tree;
}

// Written once a tree is complete; holds the tree's description.
std::string markerOf(const std::string &base, const std::string &tree)
{
    return rootOf(base) + "/.generated-" + tree;
}

void makeFolder(const std::string &path)
{
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) {
        std::perror(path.c_str());
        std::exit(1);
    }
}

void makeFile(const std::string &path, std::size_t bytes)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
    static const std::string content(4096, 'q');
    if (bytes > 0 && ::write(fd, content.data(), bytes) < 0)
        std::perror(path.c_str());
    ::close(fd);
}

// 1,000,000 files in 100,000 folders, one folder of 150,000 entries and a chain of 300 levels.
std::string generateRegular(const std::string &tree)
{
    makeFolder(tree + "/wide");
    std::size_t file = 0;
    for (int group = 0; group < 100; ++group) {
        const std::string groupPath = tree + "/wide/g" + std::to_string(group);
        makeFolder(groupPath);
        for (int folder = 0; folder < 999; ++folder) {
            const std::string folderPath = groupPath + "/d" + std::to_string(folder);
            makeFolder(folderPath);
            for (int i = 0; i < 10; ++i, ++file)
                makeFile(folderPath + "/f" + std::to_string(i), file % 10 == 0 ? file % 3000 : 0);
            if (folder % 100 == 0) // a few hard links, counted once
                ::link((folderPath + "/f0").c_str(), (folderPath + "/hard-link").c_str());
        }
    }
    makeFolder(tree + "/big");
    for (int i = 0; i < 150'000; ++i)
        makeFile(tree + "/big/entry-" + std::to_string(i), i % 7 == 0 ? 512 : 0);
    std::string chain = tree + "/chain";
    for (int level = 0; level < 300; ++level) {
        makeFolder(chain);
        makeFile(chain + "/level-file", 64);
        chain += "/c";
    }
    return "100 groups of 999 folders of 10 files, a folder of 150,000 files, a chain of 300 folders";
}

std::string generateHomeShaped(const std::string &tree)
{
    const auto facts = test::makeHomeShapedTree(tree, homeShapedFolders, homeShapedSeed);
    if (!facts) {
        std::fprintf(stderr, "%s\n", facts.error().c_str());
        std::exit(1);
    }
    return "seed " + std::to_string(homeShapedSeed) + ", " + facts->text();
}

// 955 top-level folders, each a home-shaped tree, their sizes falling off as a power of their rank
// (a few hold most of the tree, hundreds hold a handful of entries), about 100,000 folders in all.
std::string generateRealistic(const std::string &tree)
{
    std::vector<double> weights;
    double total = 0;
    for (int rank = 1; rank <= realisticTopFolders; ++rank)
        total += weights.emplace_back(1 / std::pow(rank, 1.1));
    HomeShapedTreeFacts sum;
    for (int rank = 0; rank < realisticTopFolders; ++rank) {
        // Ranks shuffled among the names, so the largest folders are not the first ones listed.
        const int top = (rank * 397) % realisticTopFolders;
        const std::string folder = tree + "/top-" + std::to_string(top);
        makeFolder(folder);
        const auto folders = std::max<std::int64_t>(1, std::llround(homeShapedFolders * weights[rank] / total));
        const auto facts = test::makeHomeShapedTree(folder, folders, homeShapedSeed + static_cast<std::uint64_t>(rank));
        if (!facts) {
            std::fprintf(stderr, "%s\n", facts.error().c_str());
            std::exit(1);
        }
        sum.folders += facts->folders;
        sum.files += facts->files;
        sum.hardLinks += facts->hardLinks;
        sum.symlinks += facts->symlinks;
        sum.sparseFiles += facts->sparseFiles;
        sum.emptyFolders += facts->emptyFolders;
        sum.deepest = std::max(sum.deepest, facts->deepest);
    }
    return std::to_string(realisticTopFolders) + " top-level folders of skewed sizes, each home-shaped (seeds from "
        + std::to_string(homeShapedSeed) + "): " + std::to_string(sum.folders) + " folders, "
        + std::to_string(sum.files) + " files, " + std::to_string(sum.hardLinks) + " extra hard links, "
        + std::to_string(sum.symlinks) + " symbolic links, " + std::to_string(sum.sparseFiles) + " sparse files, "
        + std::to_string(sum.emptyFolders) + " empty folders, deepest " + std::to_string(sum.deepest);
}

void generate(const std::string &base, const std::vector<std::string> &wanted)
{
    const std::string root = rootOf(base);
    makeFolder(base);
    makeFolder(root);
    ::chmod(root.c_str(), 0700);
    makeFile(root + "/.fixture-owner", 0);
    for (const char *folder : {"/Users", "/Users/current", "/Users/Shared", "/Applications", "/Library"})
        makeFolder(root + folder);
    for (const std::string &tree : wanted) {
        const std::string marker = markerOf(base, tree);
        if (::access(marker.c_str(), F_OK) == 0)
            continue;
        const std::string path = treeOf(base, tree);
        std::fprintf(stderr, "generating %s ...\n", path.c_str());
        makeFolder(path);
        const std::string description = tree == "regular" ? generateRegular(path)
            : tree == "home-shaped"                       ? generateHomeShaped(path)
                                                          : generateRealistic(path);
        std::ofstream(marker) << description;
    }
}

// A digest of the result as the cache would keep it, and of the largest files list, without what
// differs from run to run.
std::uint64_t digestOf(const AnalyzeScanResult &result, const std::vector<AnalyzeEntry> &largest)
{
    nlohmann::json json = toJson(result);
    for (const char *varying : {"id", "scannedAt", "volume"})
        json.erase(varying);
    for (const AnalyzeEntry &entry : largest)
        json["largest"].push_back(toJson(entry));
    std::uint64_t digest = 14695981039346656037ull; // FNV-1a
    for (const std::uint8_t byte : nlohmann::json::to_cbor(json))
        digest = (digest ^ byte) * 1099511628211ull;
    return digest;
}

enum class ReadAhead { production, none };

int measure(const std::string &base, const std::string &tree, ReadAhead readAhead, int largestLimit = 0)
{
    // The whole tree within the budgets, so every tool counts the same entries.
    const AnalyzeScanLimits limits {2'000'000, 512, 600, 200'000};
    auto configuration = AnalyzeScanConfiguration::fixture(rootOf(base), limits);
    if (!configuration) {
        std::fprintf(stderr, "%s\n", configuration.error().message().c_str());
        return 1;
    }
    long reports = 0;
    const AnalyzeWalkHooks hooks {{}, {}, readAhead == ReadAhead::none ? std::optional<unsigned>(0) : std::nullopt};
    AnalyzeWalk walk(*configuration, [&](const AnalyzeScanProgress &) { ++reports; }, largestLimit, {}, hooks, {});
    const auto result = walk.scan(AnalyzeLocation::folder(FileUrl::directory(treeOf(base, tree))));
    if (!result) {
        std::fprintf(stderr, "%s\n", result.error().message().c_str());
        return 1;
    }
    std::int64_t bytes = 0;
    for (const AnalyzeEntry &entry : result->entries)
        bytes += entry.measurement.allocatedBytes.value_or(0);
    const std::uint64_t digest = digestOf(*result, AnalyzeFS::sorted(walk.largestHeap().heap()));
    std::printf("visited %lld allocated %lld issues %zu digest %016llx read-ahead folders %lld\n",
        static_cast<long long>(result->coverage.visitedEntries), static_cast<long long>(bytes), result->issues.size(),
        static_cast<unsigned long long>(digest), static_cast<long long>(walk.foldersReadAhead()));
    return 0;
}

// The bare walk's shared stack: a folder is its parent's descriptor and its name.
class BareWalk {
public:
    struct Folder {
        std::shared_ptr<const UniqueFd> parent;
        std::string name;
    };

    explicit BareWalk(Folder root) { m_stack.push_back(std::move(root)); }

    void run()
    {
        std::vector<std::jthread> threads;
        for (int i = 0; i < bareThreads; ++i)
            threads.emplace_back([this] { work(); });
    }
    [[nodiscard]] std::int64_t entries() const { return m_entries.load(); }
    [[nodiscard]] std::int64_t bytes() const { return m_bytes.load(); }

private:
    void work()
    {
        std::int64_t entries = 0;
        std::int64_t bytes = 0;
        alignas(8) char buffer[65536];
        for (;;) {
            Folder folder;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [&] { return !m_stack.empty() || m_busy == 0; });
                if (m_stack.empty())
                    break;
                folder = std::move(m_stack.back());
                m_stack.pop_back();
                ++m_busy;
            }
            std::vector<Folder> found;
            const int fd = ::openat(folder.parent ? folder.parent->get() : AT_FDCWD, folder.name.c_str(),
                O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0) {
                const auto own = std::make_shared<const UniqueFd>(fd);
                for (long read; (read = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer)) > 0;) {
                    for (long offset = 0; offset < read;) {
                        unsigned short length = 0;
                        std::memcpy(&length, buffer + offset + 16, sizeof length);
                        const char *name = buffer + offset + 19;
                        offset += length;
                        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
                            continue;
                        struct statx stat { };
                        if (::statx(fd, name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &stat) != 0)
                            continue;
                        ++entries;
                        bytes += static_cast<std::int64_t>(stat.stx_blocks) * 512;
                        if (S_ISDIR(stat.stx_mode))
                            found.push_back({own, name});
                    }
                }
            }
            std::lock_guard lock(m_mutex);
            for (Folder &child : found)
                m_stack.push_back(std::move(child));
            --m_busy;
            // Sleepers wait only for an empty stack to fill or for the end.
            if (!found.empty() || m_busy == 0)
                m_changed.notify_all();
        }
        m_entries += entries;
        m_bytes += bytes;
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Folder> m_stack;
    int m_busy = 0;
    std::atomic<std::int64_t> m_entries = 0;
    std::atomic<std::int64_t> m_bytes = 0;
};

int bare(const std::string &base, const std::string &tree)
{
    BareWalk walk({nullptr, treeOf(base, tree)});
    walk.run();
    std::printf(
        "visited %lld allocated %lld\n", static_cast<long long>(walk.entries()), static_cast<long long>(walk.bytes()));
    return 0;
}

struct Run {
    double seconds = 0;
    double cpuSeconds = 0; // user and system time of the child and its threads
    long peakKilobytes = 0;
    std::string output;
    int status = 0;
};

double secondsOf(const timeval &time)
{
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

Run runChild(const std::vector<std::string> &argv)
{
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return {0, 0, 0, "", -1};
    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        std::vector<char *> args;
        for (const std::string &arg : argv)
            args.push_back(const_cast<char *>(arg.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        _exit(127);
    }
    ::close(pipeFds[1]);
    Run run;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0)
        run.output.append(buffer, static_cast<std::size_t>(n));
    ::close(pipeFds[0]);
    rusage usage {};
    ::wait4(pid, &run.status, 0, &usage);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    run.cpuSeconds = secondsOf(usage.ru_utime) + secondsOf(usage.ru_stime);
    run.peakKilobytes = usage.ru_maxrss;
    return run;
}

bool available(const char *tool)
{
    const std::string command = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

int processorCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    return ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
}

// The first count processors this process may run on, as taskset's list.
std::string processorList(int count)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0)
        return "0";
    std::string list;
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
        if (!CPU_ISSET(cpu, &set))
            continue;
        if (taken++ > 0)
            list += ',';
        list += std::to_string(cpu);
    }
    return list;
}

struct Tool {
    std::string name;
    std::vector<std::string> argv;
};

struct Figures {
    double seconds = 0;
    double cpuSeconds = 0;
    double peakMegabytes = 0;
};

// Rounds of every tool in turn on the given processors; the median of each tool's rounds.
std::vector<Figures> measureOn(const std::vector<Tool> &tools, int processors, int rounds)
{
    const std::string cpus = processorList(processors);
    std::vector<std::vector<Run>> runs(tools.size());
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t i = 0; i < tools.size(); ++i) {
            std::vector<std::string> argv {"taskset", "-c", cpus};
            argv.insert(argv.end(), tools[i].argv.begin(), tools[i].argv.end());
            runs[i].push_back(runChild(argv));
            if (runs[i].back().status != 0)
                std::fprintf(stderr, "%s failed with status %d\n", tools[i].name.c_str(), runs[i].back().status);
        }
    }
    std::vector<Figures> figures;
    for (const std::vector<Run> &toolRuns : runs) {
        std::vector<double> seconds;
        std::vector<double> cpu;
        long peak = 0;
        for (const Run &run : toolRuns) {
            seconds.push_back(run.seconds);
            cpu.push_back(run.cpuSeconds);
            peak = std::max(peak, run.peakKilobytes);
        }
        figures.push_back({median(seconds), median(cpu), static_cast<double>(peak) / 1024});
    }
    return figures;
}

// The output of one scan of tree, or nothing when it failed.
std::optional<std::string> scanOnce(
    const std::string &self, const char *mode, const std::string &base, const std::string &tree)
{
    const Run run = runChild({self, mode, base, tree});
    if (run.status != 0) {
        std::fprintf(stderr, "%s %s failed\n%s", mode, tree.c_str(), run.output.c_str());
        return std::nullopt;
    }
    return run.output;
}

// The table of one tree; false when a target was missed or the scan failed.
bool table(const std::string &self, const std::string &base, const std::string &tree, int rounds)
{
    const std::string path = treeOf(base, tree);
    (void)runChild({"du", "-xsB1", path}); // warm the caches once for everyone
    const auto ours = scanOnce(self, "measure", base, tree);
    const auto sequential = scanOnce(self, "sequential", base, tree);
    if (!ours || !sequential)
        return false;
    std::stringstream description;
    description << std::ifstream(markerOf(base, tree)).rdbuf();
    long long entries = 0;
    std::sscanf(ours->c_str(), "visited %lld", &entries);
    // Everything before the read-ahead count must match the walk without read-ahead.
    const auto result = [](const std::string &output) { return output.substr(0, output.find(" read-ahead")); };
    const bool identical = result(*ours) == result(*sequential);
    std::printf("\ntree %s: %s\n  %s\n", tree.c_str(), path.c_str(), description.str().c_str());
    std::printf("  with read-ahead:    %s  without read-ahead: %s", ours->c_str(), sequential->c_str());
    std::printf(
        "%d interleaved rounds per processor count, medians; load average before: %s\n", rounds, loadAverage().c_str());

    std::vector<Tool> tools {{"quarnvel analyze walk", {self, "measure", base, tree}},
        {"du -xsB1", {"du", "-xsB1", path}}, {"bare walk, 8 threads", {self, "bare", base, tree}}};
    if (available("gdu"))
        tools.push_back({"gdu -n -p -x -s", {"gdu", "-n", "-p", "-x", "-s", path}});
    if (available("ncdu"))
        tools.push_back({"ncdu -x -0 -o /dev/null", {"ncdu", "-x", "-0", "-o", "/dev/null", path}});

    bool met = true;
    const auto target = [&met](bool holds, const char *text) {
        met = met && holds;
        std::printf("  target %-44s %s\n", text, holds ? "met" : "MISSED");
    };
    target(identical, "results identical to the sequential walk");
    const int all = processorCount();
    double onEight = 0;
    for (const int processors : {8, 2, all}) {
        if (processors == all && all <= 8)
            continue;
        const std::vector<Figures> figures = measureOn(tools, processors, rounds);
        const Figures &du = figures[1];
        const Figures &limit = figures[2];
        std::printf("\n%d processors (taskset -c %s), load average %s\n", processors, processorList(processors).c_str(),
            loadAverage().c_str());
        std::printf("%-26s %9s %11s %9s %9s %10s %9s %10s\n", "tool", "seconds", "entries/s", "cpu s", "peak MB",
            "speed/du", "cpu/du", "time/bare");
        for (std::size_t i = 0; i < tools.size(); ++i) {
            std::printf("%-26s %9.3f %11.0f %9.3f %9.1f %9.2fx %8.2fx %9.2fx\n", tools[i].name.c_str(),
                figures[i].seconds, static_cast<double>(entries) / figures[i].seconds, figures[i].cpuSeconds,
                figures[i].peakMegabytes, du.seconds / figures[i].seconds, figures[i].cpuSeconds / du.cpuSeconds,
                figures[i].seconds / limit.seconds);
        }
        const Figures &walk = figures[0];
        if (processors == 8) {
            onEight = walk.seconds;
            target(walk.seconds <= 1.5 * limit.seconds, "within 1.5x of the bare walk");
            if (tools.size() > 3 && tools[3].name.starts_with("gdu"))
                target(walk.seconds < figures[3].seconds, "faster than gdu");
            target(walk.cpuSeconds <= 1.4 * limit.cpuSeconds, "CPU time at most 1.4x the bare walk's");
        } else if (processors == 2) {
            target(du.seconds / walk.seconds >= 1.3, "at least 1.3x faster than du");
        } else {
            target(walk.seconds < onEight, "faster than on 8 processors");
        }
        target(walk.peakMegabytes < 200, "peak memory under 200 MB");
    }
    std::printf("\nload average after: %s\n", loadAverage().c_str());
    std::fflush(stdout); // one table at a time, the run takes long
    return met;
}

struct Scan {
    const char *name;
    const char *mode; // the subcommand
    int processors; // 0: all
};

// This build's scans beside other's, interleaved, the first to run alternating by round.
bool compare(const std::string &self, const std::string &other, const std::string &base, int rounds)
{
    const int all = processorCount();
    const Scan scans[] = {{"workers", "measure", 8}, {"workers", "measure", 0}, {"largest files", "largest", 8},
        {"largest files", "largest", 0}, {"no workers", "sequential", 0}};
    std::printf("this build %s beside %s, %d interleaved rounds, medians (peak memory: median, largest)\n",
        self.c_str(), other.c_str(), rounds);
    std::printf("%-12s %-14s %5s %9s %9s %7s %15s %15s %7s %-9s %s\n", "tree", "scan", "cpus", "ours s", "other s",
        "time", "ours MiB", "other MiB", "memory", "results", "load after");
    bool same = true;
    for (const std::string tree : {"home-shaped", "realistic"}) {
        (void)runChild({"du", "-xsB1", treeOf(base, tree)}); // warm the caches once for both
        for (const Scan &scan : scans) {
            const std::string cpus = processorList(scan.processors ? scan.processors : all);
            const std::vector<std::string> programs {self, other};
            std::vector<std::vector<Run>> runs(2);
            for (int round = 0; round < rounds; ++round) {
                for (int k = 0; k < 2; ++k) {
                    const std::size_t i = static_cast<std::size_t>((round + k) % 2);
                    runs[i].push_back(runChild({"taskset", "-c", cpus, programs[i], scan.mode, base, tree}));
                    if (runs[i].back().status != 0)
                        std::fprintf(stderr, "%s %s %s failed\n", programs[i].c_str(), scan.mode, tree.c_str());
                }
            }
            // Everything before the read-ahead count is the result.
            const auto result = [](const std::string &output) { return output.substr(0, output.find(" read-ahead")); };
            const bool identical = result(runs[0][0].output) == result(runs[1][0].output);
            same = same && identical;
            double figures[2][3] {};
            for (std::size_t i = 0; i < 2; ++i) {
                std::vector<double> seconds;
                std::vector<double> peaks;
                for (const Run &run : runs[i]) {
                    seconds.push_back(run.seconds);
                    peaks.push_back(static_cast<double>(run.peakKilobytes) / 1024);
                }
                figures[i][0] = median(seconds);
                figures[i][1] = median(peaks);
                figures[i][2] = *std::ranges::max_element(peaks);
            }
            std::printf("%-12s %-14s %5d %9.3f %9.3f %6.2fx %7.1f %7.1f %7.1f %7.1f %6.2fx %-9s %s\n", tree.c_str(),
                scan.name, scan.processors ? scan.processors : all, figures[0][0], figures[1][0],
                figures[0][0] / figures[1][0], figures[0][1], figures[0][2], figures[1][1], figures[1][2],
                figures[0][1] / figures[1][1], identical ? "same" : "DIFFERENT", loadAverage().c_str());
            std::fflush(stdout);
        }
    }
    return same;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    const bool scans = command == "measure" || command == "sequential" || command == "largest" || command == "bare";
    const bool known
        = std::find(std::begin(trees), std::end(trees), std::string(argc > 3 ? argv[3] : "")) != std::end(trees);
    if (!((command == "run" && (argc == 3 || argc == 4)) || (command == "generate" && argc == 3)
            || (command == "compare" && (argc == 4 || argc == 5)) || (scans && argc == 4 && known))) {
        std::fprintf(stderr,
            "usage: %s run DIR [ROUNDS] | generate DIR | compare DIR OTHER [ROUNDS] | measure DIR TREE | sequential DIR "
            "TREE | largest DIR TREE | bare DIR TREE\n"
            "TREE: regular, home-shaped or realistic\n",
            argv[0]);
        return 2;
    }
    // The fixture's roots are absolute paths.
    const std::string base = argv[2][0] == '/' ? argv[2] : std::filesystem::current_path().string() + "/" + argv[2];
    const std::vector<std::string> everyTree(std::begin(trees), std::end(trees));
    if (command == "generate") {
        generate(base, everyTree);
        return 0;
    }
    if (command == "compare") {
        generate(base, {"home-shaped", "realistic"});
        std::printf("load average before: %s\n", loadAverage().c_str());
        return compare(argv[0], argv[3], base, argc == 5 ? std::max(1, std::atoi(argv[4])) : 7) ? 0 : 3;
    }
    if (command == "bare")
        return bare(base, argv[3]);
    if (command == "largest")
        return measure(base, argv[3], ReadAhead::production, 25);
    if (scans)
        return measure(base, argv[3], command == "measure" ? ReadAhead::production : ReadAhead::none);
    generate(base, everyTree);
    const int rounds = argc == 4 ? std::max(1, std::atoi(argv[3])) : 5;
    bool met = true;
    for (const std::string tree : trees)
        met = table(argv[0], base, tree, rounds) && met;
    return met ? 0 : 3;
}
