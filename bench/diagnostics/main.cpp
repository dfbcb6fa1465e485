// Times one diagnostics collection as the application makes it (the 0.12 s sampling window
// included), beside "inxi -F" and "hwinfo --short" describing this machine. Medians in
// milliseconds.
//
//   diagnostics [rounds] [varied]   (default 10; run.sh pins it to two processors)
//
// Without "varied" the collection reads this machine through the production roots; with
// it, a generated machine of many mounts, sensors and cores (VariedMachine.h), while the
// network interfaces are whatever the caller's namespace holds.

#include "../support/ExecSilently.h"
#include "../support/Median.h"
#include "VariedMachine.h"
#include "desktoptools/helper/DesktopSensorKeys.h"
#include "status/engine/DiagnosticsCollector.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace quarnvel;

namespace {

using bench::median;
using bench::millisecondsSince;
using bench::Steady;

// Milliseconds of one run of a tool, or a negative number when it is missing or fails.
double timeTool(const std::vector<std::string> &argv)
{
    const auto started = Steady::now();
    const pid_t child = ::fork();
    if (child == 0)
        bench::execSilently(argv);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return millisecondsSince(started);
}

void printRow(const char *name, const std::vector<double> &times, double ours)
{
    if (times.empty() || times.front() < 0) {
        std::printf("%-40s %12s\n", name, "not run");
        return;
    }
    const double middle = median(times);
    std::printf("%-40s %12.1f %10.2f\n", name, middle, middle / ours);
}

} // namespace

int main(int argc, char **argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const bool varied = argc > 2 && std::string(argv[2]) == "varied";
    std::string fixture = "/tmp/quarnvel-diagnostics-XXXXXX";
    if (varied && !::mkdtemp(fixture.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const DiagnosticsRoots roots = varied ? bench::variedMachine(fixture) : DiagnosticsRoots::production();
    const auto collector = DiagnosticsNativeCollector::forRoots(roots, sysfsSensorKeys(roots.sysfsRoot));
    std::vector<double> collections;
    std::size_t rows = 0;
    for (int round = 0; round < rounds; ++round) {
        const auto started = Steady::now();
        const auto report = collector->collect(DiagnosticsContext {}, {}, std::nullopt, {});
        collections.push_back(millisecondsSince(started));
        if (!report) {
            std::fprintf(stderr, "collection failed: %s\n", report.error().description.c_str());
            return 1;
        }
        rows = 0;
        for (const auto &section : report->sections) {
            rows += section.rows.size();
            // What the machine showed, so that a shape read as nothing is seen.
            for (const auto &row : section.rows) {
                if (round == 0
                    && (row.id == "Chip" || row.id == "Model" || row.id == "Fans" || row.id == "Temperatures"
                        || row.id == "Thermal state" || row.id == "Volumes" || row.id == "Network tunnels"))
                    std::printf("  %-16s %zu bytes: %.90s\n", row.id.c_str(), row.value.size(), row.value.c_str());
            }
        }
    }
    if (varied)
        bench::fs::remove_all(fixture);
    std::vector<double> inxi, hwinfo;
    for (int round = 0; round < std::min(rounds, 3); ++round) {
        inxi.push_back(timeTool({"inxi", "-F", "-c", "0"}));
        hwinfo.push_back(timeTool({"hwinfo", "--short"}));
    }

    const double ours = median(collections);
    std::printf("%-40s %12s %10s\n",
        ("diagnostics, " + std::string(varied ? "varied machine, " : "this machine, ") + std::to_string(rounds)
            + " rounds")
            .c_str(),
        "median ms", "x ours");
    std::printf("%-40s %12.1f %10.2f   (%zu rows)\n", "collection (0.12 s window included)", ours, 1.0, rows);
    printRow("inxi -F", inxi, ours);
    printRow("hwinfo --short", hwinfo, ours);
    return 0;
}
