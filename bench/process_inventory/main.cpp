// Starts 2,000 sleepers and times, in interleaved rounds, the service refresh's snapshot of
// the process table against "pgrep -x sleep" and "ps -eo pid,comm" (each run as a child,
// output discarded). Two shapes: the refresh's own table, which names none of the sleepers
// (every process is looked at by its executable link only), and a table that names them all
// (2,000 processes read in full). Medians in milliseconds. Run it as an ordinary user: the
// snapshot refuses root.
//
//   process_inventory [rounds] [sleepers]
#include "optimize/engine/NativeOptimizeGlitchTransport.h"

#include "../support/Median.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace quarnvel;

namespace {

using bench::median;
using Clock = bench::Steady;

// Wall time of one tool run, from fork to reaping.
double toolRun(const std::vector<const char *> &argv)
{
    const auto started = Clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::execv(argv[0], const_cast<char *const *>(argv.data()));
        ::_exit(127);
    }
    ::waitpid(child, nullptr, 0);
    return bench::millisecondsSince(started);
}

} // namespace

int main(int argc, char **argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 9;
    const int count = argc > 2 ? std::atoi(argv[2]) : 2000;
    if (::getuid() == 0) {
        std::fprintf(stderr, "run as an ordinary user\n");
        return 1;
    }
    std::vector<pid_t> sleepers;
    for (int i = 0; i < count; ++i) {
        const pid_t child = ::fork();
        if (child == 0) {
            ::execl("/usr/bin/sleep", "sleep", "600", nullptr);
            ::_exit(127);
        }
        if (child > 0)
            sleepers.push_back(child);
    }
    ::usleep(500'000); // let every child reach its exec

    // A home of this user's own, so the account check passes without the real one.
    std::string home = (std::filesystem::temp_directory_path() / "quarnvel-bench.XXXXXX").string();
    if (!::mkdtemp(home.data()))
        return 1;
    const auto transport = [&home](NativeOptimizeGlitchTransport::ServiceTable services) {
        auto hooks = NativeOptimizeGlitchTransport::liveHooks();
        hooks.account.home = home;
        hooks.services = std::move(services);
        return NativeOptimizeGlitchTransport(home, static_cast<std::uint32_t>(::getuid()), std::move(hooks));
    };
    const auto own = transport(NativeOptimizeGlitchTransport::ServiceTable::production());
    const auto naming = transport({{"sleep"}, "/usr/bin/"});

    std::vector<double> ownTimes, namingTimes, pgrepTimes, psTimes;
    std::size_t matched = 0;
    for (int round = 0; round < rounds; ++round) {
        auto started = Clock::now();
        if (!own.snapshot({}))
            return 1;
        ownTimes.push_back(bench::millisecondsSince(started));
        started = Clock::now();
        const auto named = naming.snapshot({});
        if (!named)
            return 1;
        namingTimes.push_back(bench::millisecondsSince(started));
        matched = named->processes.size();
        pgrepTimes.push_back(toolRun({"/usr/bin/pgrep", "-x", "sleep", nullptr}));
        psTimes.push_back(toolRun({"/usr/bin/ps", "-eo", "pid,comm", nullptr}));
    }
    for (const pid_t sleeper : sleepers)
        ::kill(sleeper, SIGKILL);
    for (const pid_t sleeper : sleepers)
        ::waitpid(sleeper, nullptr, 0);

    std::filesystem::remove(home);
    std::printf("%-40s %10s\n", ("with " + std::to_string(sleepers.size()) + " sleepers").c_str(), "median ms");
    std::printf("%-40s %10.1f\n", "snapshot, service table (0 matches)", median(ownTimes));
    std::printf("%-40s %10.1f\n", ("snapshot, table naming sleep (" + std::to_string(matched) + ")").c_str(),
        median(namingTimes));
    std::printf("%-40s %10.1f\n", "pgrep -x sleep", median(pgrepTimes));
    std::printf("%-40s %10.1f\n", "ps -eo pid,comm", median(psTimes));
    return 0;
}
