// Times one Status refresh (the running applications, then one sample of the machine and
// every process) with 300 and then 1,000 sleepers running, median of several refreshes.
// Then, with the sleepers still running, a refresh every 2 s for a while beside
// "top -b -d 2" and btop (under a pseudo-terminal, its own 2 s default), each a separate
// process: CPU seconds per minute, CPU per refresh and peak memory, from the kernel's
// accounting of each. Run it as an ordinary user on an idle machine.
//
//   status_sampler [seconds]          (default 60)
#include "status/controller/StatusDependencies.h"
#include "status/engine/StatusSamplingEngine.h"

#include "../support/Median.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <pty.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace quarnvel;

namespace {

using bench::median;
using Clock = bench::Steady;
constexpr auto interval = std::chrono::seconds(2);

struct Refresher {
    ProcessTable table {"/proc"};
    StatusSamplingEngine engine = StatusSamplingEngine::forRoots(StatusRoots::production());

    std::size_t refresh()
    {
        return engine.sample(statusRunningApps(table, ::getuid())).processes.size();
    }
};

void spawnSleepers(std::vector<pid_t> &sleepers, std::size_t count)
{
    while (sleepers.size() < count) {
        const pid_t child = ::fork();
        if (child == 0) {
            ::execl("/usr/bin/sleep", "sleep", "3600", nullptr);
            ::_exit(127);
        }
        if (child < 0)
            return;
        sleepers.push_back(child);
    }
    ::usleep(500'000); // every child past its exec
}

// Milliseconds per refresh after a baseline, and the processes the last one saw.
std::pair<double, std::size_t> refreshTime(Refresher &refresher)
{
    refresher.engine.reset();
    std::size_t seen = refresher.refresh();
    std::vector<double> times;
    for (int round = 0; round < 9; ++round) {
        ::usleep(200'000);
        const auto started = Clock::now();
        seen = refresher.refresh();
        times.push_back(bench::millisecondsSince(started));
    }
    return {median(times), seen};
}

int refreshLoop(int seconds)
{
    Refresher refresher;
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    for (auto next = Clock::now(); next < end; next += interval) {
        std::this_thread::sleep_until(next);
        refresher.refresh();
    }
    return 0;
}

struct Usage {
    double cpuSeconds = 0;
    double peakMegabytes = 0;
};

Usage usageOf(pid_t child)
{
    int status = 0;
    rusage usage {};
    ::wait4(child, &status, 0, &usage);
    const auto seconds = [](timeval value) { return value.tv_sec + value.tv_usec / 1e6; };
    return {seconds(usage.ru_utime) + seconds(usage.ru_stime), usage.ru_maxrss / 1024.0};
}

pid_t startQuiet(const std::vector<const char *> &argv)
{
    const pid_t child = ::fork();
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::execv(argv[0], const_cast<char *const *>(argv.data()));
        ::_exit(127);
    }
    return child;
}

// btop draws into a terminal; the master side is drained so it never blocks, and "q" ends it.
Usage btopFor(int seconds, const std::string &home)
{
    winsize size {.ws_row = 50, .ws_col = 160, .ws_xpixel = 0, .ws_ypixel = 0};
    int master = -1;
    const pid_t child = ::forkpty(&master, nullptr, nullptr, &size);
    if (child == 0) {
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
        ::setenv("TERM", "xterm-256color", 1);
        ::execl("/usr/bin/btop", "btop", nullptr);
        ::_exit(127);
    }
    if (child < 0)
        return {};
    std::atomic<bool> done = false;
    std::thread drain([&] {
        char buffer[65536];
        while (::read(master, buffer, sizeof buffer) > 0) {
        }
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    (void)::write(master, "q", 1);
    for (int i = 0; i < 50 && !done; ++i)
        ::usleep(100'000);
    if (!done)
        ::kill(child, SIGTERM);
    const Usage usage = usageOf(child);
    ::close(master);
    drain.join();
    return usage;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::string(argv[1]) == "--loop")
        return refreshLoop(std::atoi(argv[2]));
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    if (::getuid() == 0) {
        std::fprintf(stderr, "run as an ordinary user\n");
        return 1;
    }

    std::vector<pid_t> sleepers;
    Refresher refresher;
    std::printf("%-34s %12s %10s\n", "one refresh", "median ms", "processes");
    for (const std::size_t count : {300u, 1000u}) {
        spawnSleepers(sleepers, count);
        const auto [milliseconds, seen] = refreshTime(refresher);
        std::printf("%-34s %12.2f %10zu\n", ("with " + std::to_string(sleepers.size()) + " sleepers").c_str(),
            milliseconds, seen);
    }

    std::string home = (std::filesystem::temp_directory_path() / "quarnvel-bench.XXXXXX").string();
    if (!::mkdtemp(home.data()))
        return 1;
    // The three run side by side, so each sees the same machine.
    const std::string self = std::filesystem::read_symlink("/proc/self/exe");
    const std::string secondsText = std::to_string(seconds);
    const pid_t ours = startQuiet({self.c_str(), "--loop", secondsText.c_str(), nullptr});
    const std::string iterations = std::to_string(seconds / 2);
    const pid_t top = startQuiet({"/usr/bin/top", "-b", "-d", "2", "-n", iterations.c_str(), nullptr});
    const bool haveBtop = ::access("/usr/bin/btop", X_OK) == 0;
    const Usage btop = haveBtop ? btopFor(seconds, home) : Usage {};
    const Usage ourUsage = usageOf(ours);
    const Usage topUsage = usageOf(top);

    for (const pid_t sleeper : sleepers)
        ::kill(sleeper, SIGKILL);
    for (const pid_t sleeper : sleepers)
        ::waitpid(sleeper, nullptr, 0);
    std::filesystem::remove_all(home);

    const double refreshes = seconds / 2.0;
    std::printf("\n%zu sleepers, %d s at 2 s%-6s %14s %14s %10s\n", sleepers.size(), seconds, "", "CPU s/minute",
        "CPU ms/refresh", "peak MB");
    const auto row = [&](const char *name, Usage usage) {
        std::printf("%-34s %14.3f %14.2f %10.1f\n", name, usage.cpuSeconds * 60 / seconds,
            usage.cpuSeconds * 1000 / refreshes, usage.peakMegabytes);
    };
    row("Status refresh loop", ourUsage);
    row("top -b -d 2", topUsage);
    if (haveBtop)
        row("btop", btop);
    else
        std::printf("%-34s (not installed)\n", "btop");
    return 0;
}
