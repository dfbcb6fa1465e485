// Measures a large tree as the Analyze page does, beside du, ncdu and gdu on the same warm tree.
//
//   analyze_walk run DIR       generate the trees below DIR once, then print the table
//   analyze_walk generate DIR  only generate
//   analyze_walk measure DIR   one scan (the table runs this as a child to read its peak memory)

#include "analyze/engine/AnalyzeScanner.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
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
    long peakKilobytes = 0;
    std::string output;
    int status = 0;
};

Run runChild(const std::vector<std::string> &argv)
{
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return {0, 0, "", -1};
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
    run.peakKilobytes = usage.ru_maxrss;
    return run;
}

bool available(const char *tool)
{
    const std::string command = std::string("command -v ") + tool + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

int table(const std::string &self, const std::string &base)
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
    std::printf("tree: %s\nentries: %lld (%s)\n\n", tree.c_str(), entries, ours.output.c_str());
    std::printf("%-28s %10s %14s %12s %10s\n", "tool", "seconds", "entries/s", "peak MB", "vs du");

    struct Tool {
        std::string name;
        std::vector<std::string> argv;
    };
    std::vector<Tool> tools {{"quarnvel analyze walk", {self, "measure", base}}, {"du -xsB1", {"du", "-xsB1", tree}}};
    if (available("ncdu"))
        tools.push_back({"ncdu -x -0 -o /dev/null", {"ncdu", "-x", "-0", "-o", "/dev/null", tree}});
    if (available("gdu"))
        tools.push_back({"gdu -n -p -x -s", {"gdu", "-n", "-p", "-x", "-s", tree}});
    std::vector<Run> runs;
    for (const Tool &tool : tools) {
        Run best;
        for (int attempt = 0; attempt < 3; ++attempt) { // best of three on the warm tree
            const Run run = runChild(tool.argv);
            if (attempt == 0 || run.seconds < best.seconds)
                best = run;
        }
        runs.push_back(best);
    }
    const double duSeconds = runs[1].seconds;
    for (std::size_t i = 0; i < tools.size(); ++i) {
        std::printf("%-28s %10.3f %14.0f %12.1f %9.2fx\n", tools[i].name.c_str(), runs[i].seconds,
            static_cast<double>(entries) / runs[i].seconds, static_cast<double>(runs[i].peakKilobytes) / 1024,
            duSeconds / runs[i].seconds);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s run|generate|measure DIR\n", argv[0]);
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
        return table(argv[0], argv[2]);
    std::fprintf(stderr, "unknown command %s\n", command.c_str());
    return 2;
}
