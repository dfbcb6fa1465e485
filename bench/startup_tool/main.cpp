// Times the launchd stand-in as the startup scan runs it, once per agent: a whole process
// per "print", beside /bin/true (the cost of any process) and systemctl --version.
//   startup_tool <quarnvel-launchctl> [runs]
#include "apps/startup/AppsStartupLaunchctlState.h"
#include "foundation/Uuid.h"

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
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0 || ::waitpid(pid, &status, 0) != pid
            || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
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
        std::ofstream(fixture + "/launchd/user/state.json") << shape(varied).encode();
        const double tool_ms = millisecondsPerRun({tool, "print", target}, runs);
        std::printf("%-34s %10.3f %10.2f\n", varied ? "quarnvel-launchctl print (varied)" : "quarnvel-launchctl print (regular)",
            tool_ms, tool_ms / baseline);
    }
    if (std::filesystem::exists("/usr/bin/systemctl")) {
        const double systemctl = millisecondsPerRun({"/usr/bin/systemctl", "--version"}, runs);
        std::printf("%-34s %10.3f %10.2f\n", "systemctl --version", systemctl, systemctl / baseline);
    }
    std::filesystem::remove_all(work);
    return 0;
}
