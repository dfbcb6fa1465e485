// Times what Stay Awake and the helper's sleep check ask of the buses, against a private
// bus daemon with logind and the screen saver served in this process: the helper's read of
// the sleep lock (a new connection, ListInhibitors, the lid rule) and one mode switch (two
// locks taken, two given back); beside "systemd-inhibit --list" asking the same bus.
// Medians in milliseconds.
//
//   desktop_keepawake [rounds]        (default 200)
#include "desktoptools/helper/DesktopToolsPowerAssertions.h"
#include "desktoptools/helper/DesktopToolsSystemBackend.h"
#include "desktoptools/helper/LogindBusInhibitors.h"

#include "../support/Median.h"
#include "support/ServerProcess.h"
#include "support/logind/FakeLogindBus.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace quarnvel;

namespace {

using bench::median;
using bench::Steady;

// Wall time of one run, from fork to reaping; false when it failed.
bool inhibitList(const std::string &address, double &milliseconds)
{
    const auto started = Steady::now();
    const pid_t child = ::fork();
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
        ::execl("/usr/bin/systemd-inhibit", "systemd-inhibit", "--list", "--no-pager", nullptr);
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    milliseconds = bench::millisecondsSince(started);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace

int main(int argc, char **argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
    test::ServerProcess daemon {{"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=3"}};
    std::string address = daemon.report();
    while (!address.empty() && address.back() == '\n')
        address.pop_back();
    test::FakeLogindBus fake(address);
    if (address.empty() || !fake.ready()) {
        std::fprintf(stderr, "could not start the private bus\n");
        return 1;
    }
    const auto assertions = DesktopToolsPowerAssertions::overBuses(address, address);
    // A few locks held by others, as on a desktop, so the read has rows to decode.
    const auto others = DesktopToolsPowerAssertions::overBuses(address, address);
    if (!others->set(KeepAwakeMode::tasksOnly))
        return 1;
    const LogindBusInhibitors inhibitors(address);

    std::vector<double> reads, switches, tool;
    bool toolWorks = true;
    for (int round = 0; round < rounds; ++round) {
        auto started = Steady::now();
        const auto rows = inhibitors.listInhibitors();
        if (!rows)
            return 1;
        (void)DesktopToolsSystemBackend::parseSleepDisabled(*rows);
        reads.push_back(bench::millisecondsSince(started));

        started = Steady::now();
        if (!assertions->set(KeepAwakeMode::screenAndTasks) || !assertions->set(std::nullopt))
            return 1;
        switches.push_back(bench::millisecondsSince(started));

        double milliseconds = 0;
        toolWorks = inhibitList(address, milliseconds) && toolWorks;
        tool.push_back(milliseconds);
    }
    std::printf("%-44s %10s %10s\n", ("private bus, " + std::to_string(rounds) + " rounds").c_str(), "median ms",
        "x read");
    const double read = median(reads);
    std::printf("%-44s %10.3f %10.1f\n", "sleep lock read (connect, list, lid rule)", read, 1.0);
    std::printf("%-44s %10.3f %10.1f\n", "Stay Awake switch (2 locks taken, 2 given)", median(switches),
        median(switches) / read);
    std::printf("%-44s %10.3f %10.1f%s\n", "systemd-inhibit --list", median(tool), median(tool) / read,
        toolWorks ? "" : "  (failed)");
    return 0;
}
