// Times the launchd stand-in as the startup scan runs it, once per agent: a whole process
// per "print", beside /bin/true (the cost of any process) and systemctl --version. Then whole
// startup scans of 200 and 2,000 agents (a fixture home, the real tool) beside systemctl
// listing as many user units.
//   startup_tool <quarnvel-launchctl> [runs]
#include "apps/startup/AppsStartup.h"
#include "apps/startup/AppsStartupLaunchctlState.h"
#include "foundation/ChildProcessRunner.h"
#include "foundation/Uuid.h"
#include "platform/PropertyList.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

using namespace quarnvel;

namespace {

// Milliseconds per run of the command, or a negative value when it could not run.
double millisecondsPerRun(const std::vector<std::string> &command, int runs)
{
    std::vector<char *> argv;
    for (const std::string &argument : command)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i) {
        pid_t pid = 0;
        int status = 0;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0
            || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
            return -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count() / runs;
}

// regular: a handful of agents; varied: a machine with many overrides and long paths.
AppsStartupLaunchctlState shape(bool varied)
{
    AppsStartupLaunchctlState state;
    const int jobs = varied ? 600 : 12;
    for (int i = 0; i < jobs; ++i) {
        const std::string label = "com.example.job" + std::to_string(i);
        std::string folder = "/home/someone/Library/LaunchAgents";
        if (varied && i % 3 == 0)
            folder = "/Library/LaunchAgents";
        state.jobs[label] = folder + "/" + label + (varied ? std::string(i % 80, 'x') : "") + ".plist";
        state.disabled[label] = i % 4 == 0;
    }
    for (int i = 0; varied && i < 2'000; ++i)
        state.disabled["org.vendor" + std::to_string(i) + ".helper"] = i % 2 == 0;
    return state;
}

// A private folder of prefix and a new UUID with its owner marker.
std::string fixtureFolder(const std::string &parent, const std::string &prefix)
{
    const std::string folder = parent + "/" + prefix + Uuid::random().toString();
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    std::ofstream(folder + "/.fixture-owner") << "bench\n";
    return folder;
}

// regular: small XML agents alike; varied: binary and XML lists of many sizes, argument
// vectors, disabled ones, and the notes and hidden files a real folder holds beside them.
void writeAgents(const std::string &folder, int agents, bool varied)
{
    std::filesystem::create_directories(folder);
    for (int i = 0; i < agents; ++i) {
        const std::string label = "com.example.agent" + std::to_string(i);
        PlistValue::Dictionary keys {{"Label", label}, {"Program", "/usr/bin/true"}};
        if (varied) {
            keys.erase("Program");
            PlistValue::Array arguments {std::string("/opt/vendor" + std::to_string(i % 17) + "/bin/helper")};
            for (int a = 0; a < i % 12; ++a)
                arguments.emplace_back(
                    "--option-" + std::to_string(a) + std::string(static_cast<std::size_t>(i % 50), 'v'));
            keys.emplace("ProgramArguments", arguments);
            keys.emplace("Disabled", i % 5 == 0);
            keys.emplace("RunAtLoad", true);
        }
        const auto format = varied && i % 3 == 0 ? PropertyListFormat::binary : PropertyListFormat::xml;
        std::ofstream(folder + "/" + label + ".plist") << serializePropertyList(PlistValue(keys), format);
        if (varied && i % 10 == 0) {
            std::ofstream(folder + "/." + label + ".plist.swp") << "x";
            std::ofstream(folder + "/" + label + ".txt") << "notes";
        }
    }
}

// Seconds of the fastest of three scans of agents in a fixture home, through the real tool.
double scanSeconds(const std::string &work, const std::string &toolBinary, int agents, bool varied)
{
    const std::string apps = fixtureFolder(work, "QuarnvelAppsFixture-");
    const std::string launchAgents = apps + "/home/Library/LaunchAgents";
    writeAgents(launchAgents, agents, varied);
    const std::string runnerFolder = fixtureFolder(work, "QuarnvelOptimizeFixture-");
    const std::string tool = runnerFolder + "/quarnvel-launchctl";
    std::filesystem::copy_file(toolBinary, tool);
    auto runner = ChildProcessRunner::fixtureRunner(runnerFolder, {tool}, {});
    if (!runner)
        return -1;
    AppsStartupConfiguration configuration;
    configuration.home = apps + "/home";
    configuration.uid = ::getuid();
    configuration.roots = {{launchAgents, AppsStartupDomain::gui(configuration.uid), configuration.uid}};
    configuration.fixtureRoot = apps;
    configuration.now = systemNow;
    configuration.launchctl = tool;
    const AppsStartup startup
        = AppsStartup::production(configuration, std::make_shared<const ChildProcessRunner>(std::move(*runner)));
    double best = -1;
    for (int run = 0; run < 3; ++run) {
        const auto started = std::chrono::steady_clock::now();
        const auto result = startup.scan({}, {});
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (!result || result->items.size() != static_cast<std::size_t>(agents) || !result->issues.empty())
            return -1;
        best = best < 0 ? seconds : std::min(best, seconds);
    }
    return best;
}

// Milliseconds of systemctl listing as many user units, read offline from a root folder.
double unitListMilliseconds(const std::string &work, int units)
{
    const std::string root = work + "/units" + std::to_string(units);
    const std::string folder = root + "/etc/systemd/user";
    std::filesystem::create_directories(folder);
    for (int i = 0; i < units; ++i)
        std::ofstream(folder + "/example-agent" + std::to_string(i) + ".service")
            << "[Unit]\nDescription=Agent " << i
            << "\n[Service]\nExecStart=/usr/bin/true\n[Install]\nWantedBy=default.target\n";
    return millisecondsPerRun({"/usr/bin/systemctl", "--global", "--root=" + root, "--no-pager", "list-unit-files"}, 3);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 1000;
    std::string work = (std::filesystem::temp_directory_path() / "quarnvel-bench.XXXXXX").string();
    if (!::mkdtemp(work.data()))
        return 1;
    // A copy in a runner fixture folder keeps its domains there, away from the account's own.
    const std::string fixture = work + "/QuarnvelOptimizeFixture-" + Uuid::random().toString();
    std::filesystem::create_directories(fixture + "/launchd/user");
    std::ofstream(fixture + "/.fixture-owner") << "bench\n";
    const std::string tool = fixture + "/quarnvel-launchctl";
    std::filesystem::copy_file(argv[1], tool);
    const std::string target = "gui/" + std::to_string(::getuid()) + "/com.example.job5";

    std::printf("%-34s %10s %10s\n", "command", "ms/call", "x true");
    const double baseline = millisecondsPerRun({"/bin/true"}, runs);
    std::printf("%-34s %10.3f %10.2f\n", "/bin/true", baseline, 1.0);
    for (const bool varied : {false, true}) {
        std::filesystem::remove_all(fixture + "/launchd/user/jobs");
        std::ofstream(fixture + "/launchd/user/state.json") << shape(varied).encode();
        // One write moves the jobs into files of their own, as on any machine the tool has written to.
        if (millisecondsPerRun({tool, "enable", target}, 1) < 0)
            return 1;
        const double tool_ms = millisecondsPerRun({tool, "print", target}, runs);
        std::printf("%-34s %10.3f %10.2f\n",
            varied ? "quarnvel-launchctl print (varied)" : "quarnvel-launchctl print (regular)", tool_ms,
            tool_ms / baseline);
    }
    if (std::filesystem::exists("/usr/bin/systemctl")) {
        const double systemctl = millisecondsPerRun({"/usr/bin/systemctl", "--version"}, runs);
        std::printf("%-34s %10.3f %10.2f\n", "systemctl --version", systemctl, systemctl / baseline);
    }

    std::printf("\n%-34s %10s %10s %12s\n", "scan (fixture home, real tool)", "agents", "ms/scan", "ms/agent");
    for (const int agents : {200, 2'000}) {
        for (const bool varied : {false, true}) {
            const double seconds = scanSeconds(work, argv[1], agents, varied);
            std::printf("%-34s %10d %10.1f %12.3f\n", varied ? "startup scan (varied)" : "startup scan (regular)",
                agents, seconds * 1000, seconds * 1000 / agents);
        }
        if (std::filesystem::exists("/usr/bin/systemctl")) {
            const double ms = unitListMilliseconds(work, agents);
            std::printf("%-34s %10d %10.1f %12.3f\n", "systemctl list-unit-files", agents, ms, ms / agents);
        }
    }
    std::filesystem::remove_all(work);
    return 0;
}
