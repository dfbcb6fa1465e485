// Times two user-side tune-up tasks on a regular and a varied home, beside the tools
// people use for the same job:
//   the command-link audit over 20,000 names (10 % dangling) against
//   "find DIR -maxdepth 1 -xtype l" over the same folders;
//   the damaged-settings check over 5,000 preference files against plistutil reading each.
// The audit uses the live stat verdict, as the application does. Rounds are interleaved
// and medians reported, as the machine may be busy.
//
//   optimize_user [rounds]   (plistutil's loop runs once per shape)
#include "../support/ExecSilently.h"
#include "../support/Median.h"
#include "optimize/engine/OptimizeUserMaintenance.h"
#include "platform/PropertyList.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace quarnvel;
namespace fs = std::filesystem;

namespace {

void write(const std::string &path, const std::string &content)
{
    std::ofstream(path, std::ios::binary) << content;
}

// Wall milliseconds of a child running argv with its output discarded.
double command(const std::vector<std::string> &argv)
{
    const auto started = bench::Steady::now();
    const pid_t child = ::fork();
    if (child == 0)
        bench::execSilently(argv);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::fprintf(stderr, "%s failed\n", argv.front().c_str());
    return bench::millisecondsSince(started);
}

// Command folders holding 20,000 names: regular is one folder of files and absolute links;
// varied spreads them 15,000 / 4,000 / 1,000 with relative "../" links, links to links,
// odd names, empty and sparse files.
std::vector<std::string> makeCommandFolders(const std::string &home, bool varied)
{
    fs::create_directories(home + "/Cellar/tool/bin");
    for (int i = 0; i < 2000; ++i)
        write(home + "/Cellar/tool/bin/t" + std::to_string(i), "#!/bin/sh\n");
    const std::vector<int> sizes = varied ? std::vector<int> {15'000, 4'000, 1'000} : std::vector<int> {20'000};
    std::vector<std::string> folders;
    int made = 0;
    for (std::size_t f = 0; f < sizes.size(); ++f) {
        const std::string folder = home + "/bin" + std::to_string(f);
        fs::create_directories(folder);
        folders.push_back(folder);
        for (int i = 0; i < sizes[f]; ++i, ++made) {
            std::string name = "cmd" + std::to_string(i);
            if (varied && i % 13 == 0)
                name += " with blank";
            if (varied && i % 17 == 0)
                name += "\xff\xfe";
            const std::string path = folder + "/" + name;
            const bool dangling = made % 10 == 0;
            const std::string target = "t" + std::to_string(made % 2000) + (dangling ? "-gone" : "");
            if (i % 4 == 3) {
                std::ofstream file(path);
                if (varied && i % 8 == 7)
                    fs::resize_file(path, 1 << 20); // sparse
            } else if (varied && i % 4 == 1) {
                ::symlink(("../Cellar/tool/bin/" + target).c_str(), path.c_str());
            } else {
                ::symlink((home + "/Cellar/tool/bin/" + target).c_str(), path.c_str());
            }
            if (i % 4 == 3 && dangling) // every tenth name dangles
                fs::remove(path), ::symlink((home + "/Cellar/gone/" + name).c_str(), path.c_str());
        }
    }
    return folders;
}

// 5,000 preference files: regular are 1 KiB binary property lists; varied mixes XML,
// binary, older text lists, empty files, large dictionaries and 5 % damaged files.
void makePreferences(const std::string &home, bool varied)
{
    const std::string folder = home + "/Library/Preferences";
    fs::create_directories(folder + "/ByHost");
    for (int i = 0; i < 5000; ++i) {
        PlistValue::Dictionary values;
        const int keys = varied ? (i % 50 == 0 ? 2000 : 1 + i % 40) : 30;
        for (int k = 0; k < keys; ++k)
            values["key" + std::to_string(k)] = k % 3 == 0 ? PlistValue(std::string(20, 'v')) : PlistValue(k);
        std::string content = serializePropertyList(values, PropertyListFormat::binary);
        if (varied) {
            if (i % 3 == 0)
                content = serializePropertyList(values, PropertyListFormat::xml);
            if (i % 20 == 1)
                content = content.substr(0, content.size() / 2); // damaged
            if (i % 37 == 2)
                content = "{ key = value; }";
            if (i % 41 == 3)
                content.clear();
        }
        const std::string sub = varied && i % 10 == 0 ? "/ByHost/" : "/";
        write(folder + sub + "org.example.app" + std::to_string(i) + ".plist", content);
    }
}

OptimizeUserMaintenance maintenance(const std::string &home, std::optional<std::vector<std::string>> linkRoots)
{
    OptimizeUserMaintenanceEnvironment environment(
        true, [] { return std::chrono::system_clock::now(); }, [](std::string_view) { return false; }, nullptr, nullptr,
        std::move(linkRoots), nullptr, nullptr, livePathStatus, nullptr, [](std::string_view) { return false; });
    return {{home, static_cast<std::uint32_t>(::getuid()), OptimizeExecutionMode::assessOnly, {}}, nullptr,
        std::move(environment)};
}

// The peer runs in the first peerRounds rounds only: 5,000 plistutil processes take minutes.
void row(const char *name, const char *shape, const std::function<double()> &ours,
    const std::function<double()> &theirs, int rounds, int peerRounds, const std::string &answer)
{
    std::vector<double> a, b;
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0) {
            a.push_back(ours());
            if (round < peerRounds)
                b.push_back(theirs());
        } else {
            if (round < peerRounds)
                b.push_back(theirs());
            a.push_back(ours());
        }
    }
    std::printf("| %s | %s | %.1f | %.1f | %.2f | %s |\n", name, shape, bench::median(a), bench::median(b),
        bench::median(a) / bench::median(b), answer.c_str());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    char pattern[] = "/tmp/optimize-user-XXXXXX";
    if (!::mkdtemp(pattern))
        return 1;
    const std::string root = fs::canonical(pattern).string();
    std::printf("| task | shape | ours ms | peer ms | ratio | our answer |\n|---|---|---|---|---|---|\n");
    for (const bool varied : {false, true}) {
        const char *shape = varied ? "varied" : "regular";
        const std::string home = root + "/" + shape;
        fs::create_directories(home);
        const std::vector<std::string> folders = makeCommandFolders(home, varied);
        const OptimizeUserMaintenance audit = maintenance(home, folders);
        std::string answer;
        std::vector<std::string> find {"find"};
        find.insert(find.end(), folders.begin(), folders.end());
        for (const char *word : {"-maxdepth", "1", "-xtype", "l"})
            find.push_back(word);
        // Times one task and keeps its answer for the table.
        const auto timed = [&answer](const OptimizeUserMaintenance &maintenance, TuneUpTask task) {
            return [&answer, &maintenance, task] {
                const auto started = bench::Steady::now();
                answer = maintenance.run(task).reason.value_or("");
                return bench::millisecondsSince(started);
            };
        };
        row(
            "command-link audit, 20,000 names", shape, timed(audit, TuneUpTask::listOrphanCommandLinks),
            [&] { return command(find); }, rounds, rounds, answer);

        makePreferences(home, varied);
        const OptimizeUserMaintenance repair = maintenance(home, std::nullopt);
        const std::string loop = "for f in \"$1\"/*.plist \"$1\"/ByHost/*.plist; do [ -e \"$f\" ] || continue; "
                                 "plistutil -i \"$f\" -o /dev/null || true; done";
        row(
            "settings repair check, 5,000 files", shape, timed(repair, TuneUpTask::replaceDamagedSettings),
            [&] {
                return command({"sh", "-c", loop, "sh", home + "/Library/Preferences"});
            },
            rounds, 1, answer);
    }
    fs::remove_all(root);
    return 0;
}
