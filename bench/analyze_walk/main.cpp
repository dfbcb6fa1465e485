// Measures a large tree as the Analyze page does, beside du, ncdu and gdu on the same warm tree.
//
//   analyze_walk run DIR [N]   generate the trees below DIR once, then print the table: every tool
//                              on 8 processors and again on 2 (taskset), N interleaved rounds
//                              (default 5), medians of wall and CPU time, the largest peak memory
//   analyze_walk generate DIR  only generate
//   analyze_walk measure DIR   one scan (the table runs this as a child to read its peak memory)

#include "analyze/engine/AnalyzeScanner.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace quarnvel;

const std::string fixtureName = "QuarnvelAnalyzeFixture-00000000-0000-4000-8000-00000000BE0C";

std::string treeOf(const std::string &base)
{
    return base + "/" + fixtureName + "/Users/current/tree";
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
void generate(const std::string &base)
{
    const std::string root = base + "/" + fixtureName;
    const std::string tree = treeOf(base);
    if (::access((root + "/.generated").c_str(), F_OK) == 0)
        return;
    std::fprintf(stderr, "generating %s ...\n", tree.c_str());
    makeFolder(base);
    makeFolder(root);
    ::chmod(root.c_str(), 0700);
    makeFile(root + "/.fixture-owner", 0);
    for (const char *folder : {"/Users", "/Users/current", "/Users/Shared", "/Applications", "/Library"})
        makeFolder(root + folder);
    makeFolder(tree);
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
    makeFile(root + "/.generated", 0);
}

int measure(const std::string &base)
{
    // The whole tree within the budgets, so every tool counts the same entries.
    const AnalyzeScanLimits limits {2'000'000, 512, 600, 200'000};
    auto configuration = AnalyzeScanConfiguration::fixture(base + "/" + fixtureName, limits);
    if (!configuration) {
        std::fprintf(stderr, "%s\n", configuration.error().message().c_str());
        return 1;
    }
    long reports = 0;
    const AnalyzeScanner scanner {*configuration, nullptr, {}, {}};
    const auto result = scanner.scan(
        AnalyzeLocation::folder(FileUrl::directory(treeOf(base))), [&](const AnalyzeScanProgress &) { ++reports; });
    if (!result) {
        std::fprintf(stderr, "%s\n", result.error().message().c_str());
        return 1;
    }
    std::int64_t bytes = 0;
    for (const AnalyzeEntry &entry : result->entries)
        bytes += entry.measurement.allocatedBytes.value_or(0);
    std::printf("visited %lld allocated %lld issues %zu\n", static_cast<long long>(result->coverage.visitedEntries),
        static_cast<long long>(bytes), result->issues.size());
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

std::string loadAverage()
{
    double load[3] = {0, 0, 0};
    if (::getloadavg(load, 3) != 3)
        return "unknown";
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f", load[0], load[1], load[2]);
    return text;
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

int table(const std::string &self, const std::string &base, int rounds)
{
    generate(base);
    const std::string tree = treeOf(base);
    (void)runChild({"du", "-xsB1", tree}); // warm the caches once for everyone
    const Run ours = runChild({self, "measure", base});
    if (ours.status != 0) {
        std::fprintf(stderr, "measure failed\n%s", ours.output.c_str());
        return 1;
    }
    long long entries = 0;
    std::sscanf(ours.output.c_str(), "visited %lld", &entries);
    std::printf("tree: %s\nentries: %lld (%s)", tree.c_str(), entries, ours.output.c_str());
    std::printf(
        "%d interleaved rounds per processor count, medians; load average before: %s\n", rounds, loadAverage().c_str());

    std::vector<Tool> tools {{"quarnvel analyze walk", {self, "measure", base}}, {"du -xsB1", {"du", "-xsB1", tree}}};
    if (available("gdu"))
        tools.push_back({"gdu -n -p -x -s", {"gdu", "-n", "-p", "-x", "-s", tree}});
    if (available("ncdu"))
        tools.push_back({"ncdu -x -0 -o /dev/null", {"ncdu", "-x", "-0", "-o", "/dev/null", tree}});

    bool met = true;
    const auto target = [&met](bool holds, const char *text) {
        met = met && holds;
        std::printf("  target %-44s %s\n", text, holds ? "met" : "MISSED");
    };
    for (const int processors : {8, 2}) {
        const std::vector<Figures> figures = measureOn(tools, processors, rounds);
        const Figures &du = figures[1];
        std::printf("\n%d processors (taskset -c %s)\n", processors, processorList(processors).c_str());
        std::printf("%-26s %9s %11s %9s %9s %10s %9s\n", "tool", "seconds", "entries/s", "cpu s", "peak MB", "speed/du",
            "cpu/du");
        for (std::size_t i = 0; i < tools.size(); ++i) {
            std::printf("%-26s %9.3f %11.0f %9.3f %9.1f %9.2fx %8.2fx\n", tools[i].name.c_str(), figures[i].seconds,
                static_cast<double>(entries) / figures[i].seconds, figures[i].cpuSeconds, figures[i].peakMegabytes,
                du.seconds / figures[i].seconds, figures[i].cpuSeconds / du.cpuSeconds);
        }
        const Figures &walk = figures[0];
        if (processors == 8) {
            target(du.seconds / walk.seconds >= 3, "at least 3x faster than du");
            if (tools.size() > 2 && tools[2].name.starts_with("gdu"))
                target(walk.seconds < figures[2].seconds, "faster than gdu");
        } else {
            target(walk.seconds < du.seconds, "faster than du");
        }
        target(walk.cpuSeconds <= 1.3 * du.cpuSeconds, "CPU time at most 1.3x du's");
        target(walk.peakMegabytes < 200, "peak memory under 200 MB");
    }
    std::printf("\nload average after: %s\n", loadAverage().c_str());
    return met ? 0 : 3;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3 && !(argc == 4 && std::strcmp(argv[1], "run") == 0)) {
        std::fprintf(stderr, "usage: %s run DIR [ROUNDS] | generate DIR | measure DIR\n", argv[0]);
        return 2;
    }
    const std::string command = argv[1];
    if (command == "generate") {
        generate(argv[2]);
        return 0;
    }
    if (command == "measure")
        return measure(argv[2]);
    if (command == "run")
        return table(argv[0], argv[2], argc == 4 ? std::max(1, std::atoi(argv[3])) : 5);
    std::fprintf(stderr, "unknown command %s\n", command.c_str());
    return 2;
}
