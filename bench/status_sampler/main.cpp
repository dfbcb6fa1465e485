// Times one Status refresh (the running applications, then one sample of the machine and
// every process), median of several refreshes, on two shapes: 300 and then 1,000 sleepers,
// and 1,000 processes mixed like a desktop's (applications in their own scopes, many
// threads, zombies, odd and long names, deleted executables). Then, on each shape, a
// refresh every 2 s for a while beside "top -b -d 2" and btop (under a pseudo-terminal, its
// own 2 s default), each a separate process: CPU seconds per minute, CPU per refresh and
// peak memory, from the kernel's accounting of each. Run it as an ordinary user; in a PID
// namespace of its own only its processes are listed, so a busy machine's do not move the
// figures (as root: unshare --pid --fork --mount-proc runuser -u U -- status_sampler 60).
//
//   status_sampler [seconds] [--scopes FOLDER]          (default 60)
//
// FOLDER is a cgroup folder this process sits in and may write, named like a user manager's
// application slice; the mix's applications get scopes in it. As root, for user U:
//   d=/sys/fs/cgroup/unified/user.slice/user-$(id -u U).slice/user@$(id -u U).service/app.slice
//   mkdir -p $d && chown -R U: $d
//   sh -c "echo \$\$ > $d/cgroup.procs && exec su -s /bin/sh U -c 'status_sampler 60 --scopes $d'"
#include "../support/Median.h"
#include "ProcessMix.h"
#include "desktoptools/helper/DesktopSensorKeys.h"
#include "platform/HeapReuse.h"
#include "platform/OpenFileLimit.h"
#include "status/controller/StatusDependencies.h"
#include "status/engine/StatusSamplingEngine.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <optional>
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
    StatusRunningApps apps {ProcessTable::production(), ::getuid()};
    StatusSamplingEngine engine = StatusSamplingEngine::forRoots(
        StatusRoots::production(), sysfsSensorKeys(StatusRoots::production().sysfsRoot));

    std::size_t refresh() { return static_cast<std::size_t>(engine.sample(apps.current()).processCount); }
};

double cpuMilliseconds()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto milliseconds = [](timeval value) { return value.tv_sec * 1e3 + value.tv_usec / 1e3; };
    return milliseconds(usage.ru_utime) + milliseconds(usage.ru_stime);
}

struct RefreshTime {
    double milliseconds = 0; // median
    double cpuMilliseconds = 0; // mean, which moves less with the machine's load
    std::size_t seen = 0; // processes of the last refresh
};

// One refresh after a baseline.
RefreshTime refreshTime(Refresher &refresher)
{
    constexpr int rounds = 9;
    refresher.engine.reset();
    std::size_t seen = refresher.refresh();
    std::vector<double> times;
    double cpu = 0;
    for (int round = 0; round < rounds; ++round) {
        ::usleep(200'000);
        const auto started = Clock::now();
        const double cpuBefore = cpuMilliseconds();
        seen = refresher.refresh();
        cpu += cpuMilliseconds() - cpuBefore;
        times.push_back(bench::millisecondsSince(started));
    }
    return {median(times), cpu / rounds, seen};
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
        while (::read(master, buffer, sizeof buffer) > 0) { }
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

struct Comparison {
    Usage ours;
    Usage top;
    std::optional<Usage> btop;
};

// The refresh loop, top and btop side by side, so each sees the same machine.
Comparison compare(int seconds)
{
    std::string home = (std::filesystem::temp_directory_path() / "quarnvel-bench.XXXXXX").string();
    if (!::mkdtemp(home.data()))
        return {};
    const std::string self = std::filesystem::read_symlink("/proc/self/exe");
    const std::string secondsText = std::to_string(seconds);
    const pid_t ours = startQuiet({self.c_str(), "--loop", secondsText.c_str(), nullptr});
    const std::string iterations = std::to_string(seconds / 2);
    const pid_t top = startQuiet({"/usr/bin/top", "-b", "-d", "2", "-n", iterations.c_str(), nullptr});
    Comparison result;
    if (::access("/usr/bin/btop", X_OK) == 0)
        result.btop = btopFor(seconds, home);
    result.ours = usageOf(ours);
    result.top = usageOf(top);
    std::filesystem::remove_all(home);
    return result;
}

void printComparison(const std::string &shape, int seconds, const Comparison &comparison)
{
    const double refreshes = seconds / 2.0;
    std::printf("\n%-34s %14s %14s %10s\n", (shape + ", " + std::to_string(seconds) + " s at 2 s").c_str(),
        "CPU s/minute", "CPU ms/refresh", "peak MB");
    const auto row = [&](const char *name, Usage usage) {
        std::printf("%-34s %14.3f %14.2f %10.1f\n", name, usage.cpuSeconds * 60 / seconds,
            usage.cpuSeconds * 1000 / refreshes, usage.peakMegabytes);
    };
    row("Status refresh loop", comparison.ours);
    row("top -b -d 2", comparison.top);
    if (comparison.btop)
        row("btop", *comparison.btop);
    else
        std::printf("%-34s (not installed)\n", "btop");
    std::printf("%-34s %14.2fx\n", "Status CPU against top", comparison.ours.cpuSeconds / comparison.top.cpuSeconds);
}

// Right after the processes start, and again once they are older than the few seconds in
// which a new process's every file is read again: the page is open for longer than that.
void printRefresh(const std::string &label, Refresher &refresher)
{
    const RefreshTime fresh = refreshTime(refresher);
    std::this_thread::sleep_for(std::chrono::seconds(6));
    const RefreshTime settled = refreshTime(refresher);
    std::printf("%-34s %12.2f %12.2f %12.2f %12.2f %10zu\n", label.c_str(), fresh.milliseconds, settled.milliseconds,
        fresh.cpuMilliseconds, settled.cpuMilliseconds, fresh.seen);
}

void printRefreshHead()
{
    std::printf("%-34s %12s %12s %12s %12s %10s\n", "one refresh, ms", "just started", "settled", "CPU started",
        "CPU settled", "processes");
}

} // namespace

int main(int argc, char **argv)
{
    (void)raiseOpenFileLimit(); // as the application does at launch
    keepFreedHeapForReuse();
    if (argc == 3 && std::string(argv[1]) == "--loop")
        return refreshLoop(std::atoi(argv[2]));
    int seconds = 60;
    std::string scopes;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--scopes" && i + 1 < argc)
            scopes = argv[++i];
        else
            seconds = std::atoi(argv[i]);
    }
    if (::getuid() == 0) {
        std::fprintf(stderr, "run as an ordinary user\n");
        return 1;
    }

    std::printf("load average %s\n", bench::loadAverage().c_str());
    Refresher refresher;
    printRefreshHead();
    {
        bench::ProcessMix sleepers;
        for (const std::size_t count : {300u, 1000u}) {
            sleepers.addSleepers(count);
            printRefresh("with " + std::to_string(sleepers.size()) + " sleepers", refresher);
        }
        const Comparison comparison = compare(seconds);
        printComparison(std::to_string(sleepers.size()) + " sleepers", seconds, comparison);
    }
    bench::ProcessMix mix(scopes);
    mix.addVaried(1000);
    const std::string shape = "mix of " + std::to_string(mix.size()) + (mix.scoped() ? ", scoped" : ", no scopes");
    std::printf("\n");
    printRefreshHead();
    printRefresh(shape + ", " + std::to_string(mix.threads()) + " threads", refresher);
    printComparison(shape, seconds, compare(seconds));
    std::printf("load average %s\n", bench::loadAverage().c_str());
    return 0;
}
