// Times what Stay Awake and the helper's sleep check ask of the buses, against a private
// bus daemon with logind and the screen saver served in this process: the helper's read of
// the sleep lock (a new connection, ListInhibitors, the lid rule) and one mode switch (two
// locks taken, two given back), for a quiet desktop's locks and a busy one's; beside
// "systemd-inhibit --list" asking the same bus.
// Medians in milliseconds.
//
//   desktop_keepawake [rounds]        (default 200)
#include "../support/Median.h"
#include "desktoptools/helper/DesktopToolsPowerAssertions.h"
#include "desktoptools/helper/DesktopToolsSystemBackend.h"
#include "desktoptools/helper/LogindBusInhibitors.h"
#include "support/ServerProcess.h"
#include "support/logind/FakeLogindBus.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>
#include <vector>

using namespace quarnvel;

namespace {

using bench::median;
using bench::Steady;

// Wall time of one run, from fork to reaping; false when it failed.
bool inhibitList(const std::string &address)
{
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
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Locks as a busy desktop holds them: many holders, every kind, odd and long names.
bool holdVariedLocks(const std::string &address, std::vector<UniqueFd> &held)
{
    sd_bus *raw = nullptr;
    if (sd_bus_new(&raw) < 0)
        return false;
    const std::unique_ptr<sd_bus, decltype(&sd_bus_flush_close_unref)> bus(raw, sd_bus_flush_close_unref);
    if (sd_bus_set_address(raw, address.c_str()) < 0 || sd_bus_set_bus_client(raw, 1) < 0
        || sd_bus_negotiate_fds(raw, 1) < 0 || sd_bus_start(raw) < 0)
        return false;
    const char *kinds[] = {"sleep", "idle", "handle-lid-switch", "shutdown:sleep", "sleep:idle:handle-lid-switch",
        "handle-power-key:handle-suspend-key"};
    for (int i = 0; i < 60; ++i) {
        const std::string who
            = i % 3 == 0 ? "Vidéo Plåyer " + std::to_string(i) : "org.example.App" + std::to_string(i);
        const std::string why = std::string(static_cast<std::size_t>(i * 7 % 200), 'w') + " \"quoted\" ✓";
        sd_bus_message *reply = nullptr;
        const int status = sd_bus_call_method(raw, "org.freedesktop.login1", "/org/freedesktop/login1",
            "org.freedesktop.login1.Manager", "Inhibit", nullptr, &reply, "ssss", kinds[i % 6], who.c_str(),
            why.c_str(), i % 4 == 0 ? "delay" : "block");
        int fd = -1;
        if (status < 0 || sd_bus_message_read(reply, "h", &fd) < 0) {
            sd_bus_message_unref(reply);
            return false;
        }
        held.emplace_back(::fcntl(fd, F_DUPFD_CLOEXEC, 3));
        sd_bus_message_unref(reply);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
    // Each figure in a loop of its own: the first call after a process start runs cold and
    // would be charged to whatever came next.
    const auto timed = [rounds](const auto &operation) {
        std::vector<double> times;
        for (int round = 0; round < rounds; ++round) {
            const auto started = Steady::now();
            if (!operation())
                return std::vector<double> {};
            times.push_back(bench::millisecondsSince(started));
        }
        return times;
    };
    std::printf(
        "%-56s %10s %10s\n", ("private bus, " + std::to_string(rounds) + " rounds").c_str(), "median ms", "x read");
    // regular: one lock held by another program, as on a quiet desktop; varied: sixty more of
    // every kind. A bus of its own per shape: the fake keeps the rows of given-back locks.
    for (const bool varied : {false, true}) {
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
        const auto others = DesktopToolsPowerAssertions::overBuses(address, address);
        std::vector<UniqueFd> variedLocks;
        if (!others->set(KeepAwakeMode::tasksOnly) || (varied && !holdVariedLocks(address, variedLocks)))
            return 1;
        const LogindBusInhibitors inhibitors(address);
        const auto readOnce = [&inhibitors] {
            const auto rows = inhibitors.listInhibitors();
            return rows && DesktopToolsSystemBackend::parseSleepDisabled(*rows);
        };
        const std::string shape = std::string(varied ? " (varied, " : " (regular, ")
            + std::to_string(fake.rows().size()) + (fake.rows().size() == 1 ? " lock)" : " locks)");
        const auto reads = timed(readOnce);
        const auto switches
            = timed([&] { return assertions->set(KeepAwakeMode::screenAndTasks) && assertions->set(std::nullopt); });
        bool toolWorks = true;
        const auto tool = timed([&] {
            toolWorks = inhibitList(address) && toolWorks;
            return true;
        });
        if (reads.empty() || switches.empty())
            return 1;
        const double read = median(reads);
        std::printf("%-56s %10.3f %10.1f\n", ("sleep lock read" + shape).c_str(), read, 1.0);
        std::printf("%-56s %10.3f %10.1f\n", ("Stay Awake switch, 2 taken, 2 given" + shape).c_str(), median(switches),
            median(switches) / read);
        std::printf("%-56s %10.3f %10.1f%s\n", ("systemd-inhibit --list" + shape).c_str(), median(tool),
            median(tool) / read, toolWorks ? "" : "  (failed)");
    }
    return 0;
}
