// The artefact downloader against curl on the same loopback HTTPS server, in two shapes:
// "regular" (one answer with its length) and "varied" (two redirects across names, then a
// chunked answer of unknown length). Then the CPU that supervising an idle child costs,
// beside timeout(1) doing the same. Medians of wall seconds; CPU in percent of one core.
// Before every run the page cache is settled (sync, a pause), so no run pays for the writeback
// of the one before; each shape's lines carry the load average its runs saw.
//
//   update_fetch [MiB] [rounds] [idle seconds]        (default 1000 7 60)
#include "../support/BestOf.h"
#include "../support/Median.h"
#include "apps/updates/install/AppsUpdateArtifactDownloader.h"
#include "apps/updates/install/AppsUpdateProcess.h"
#include "support/HttpsTestServer.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace quarnvel;

namespace {

using bench::median;
using bench::Steady;

double seconds(Steady::time_point started)
{
    return bench::millisecondsSince(started) / 1000;
}

double cpuSeconds(clockid_t clock)
{
    timespec now {};
    ::clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The one-minute load average: the machine is shared, so every figure says what it ran beside.
double load()
{
    double average[1] {};
    return ::getloadavg(average, 1) == 1 ? average[0] : -1;
}

// Writes back what earlier runs (and the machine's other work) left dirty, then lets it settle.
void settle()
{
    ::sync();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
}

} // namespace

int main(int argc, char **argv)
{
    const long mib = argc > 1 ? std::atol(argv[1]) : 1000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
    const int idle = argc > 3 ? std::atoi(argv[3]) : 60;

    test::HttpsTestServer server;
    if (!server.started()) {
        std::fprintf(stderr, "update_fetch: the loopback HTTPS server did not start\n");
        return 1;
    }
    char pattern[] = "/tmp/update_fetch-XXXXXX";
    if (!::mkdtemp(pattern))
        return 1;
    const std::string work = pattern;

    test::HttpsRoute regular;
    regular.generatedBytes = mib * 1'048'576;
    server.route("/regular.dmg", regular);
    test::HttpsRoute chunked = regular;
    chunked.chunked = true;
    server.route("/varied-final.dmg", chunked);
    test::HttpsRoute hop;
    hop.status = 302;
    hop.headers = {"Location: https://mirror.test/varied-2.dmg"};
    server.route("/varied.dmg", hop);
    hop.headers = {"Location: /varied-final.dmg"};
    server.route("/varied-2.dmg", hop);

    AppsUpdateLoaderConfiguration configuration;
    configuration.transport = server.transport();
    const std::string connectTo = "::127.0.0.1:" + std::to_string(server.port());

    std::printf("%-8s %-17s %6s %9s %9s %10s\n", "shape", "tool", "MiB", "seconds", "time/curl", "load 1 min");
    for (const char *shape : {"regular", "varied"}) {
        const std::string url = std::string("https://updates.test/") + shape + ".dmg";
        std::vector<double> ours, curlNull, curlFile, loads;
        const std::string destination = work + "/artifact.dmg";
        const std::vector<std::string> curl {"curl", "-sSfL", "--proto", "=https", "--cacert",
            server.certificateAuthority(), "--connect-to", connectTo, "--noproxy", "*", url, "-o"};
        auto toNull = curl;
        toNull.push_back("/dev/null");
        auto toFile = curl;
        toFile.push_back(destination);
        const std::function<void()> runs[] = {
            [&] {
                AppsUpdateArtifactDownloader downloader(destination, {}, configuration);
                const auto started = Steady::now();
                const auto fetched = downloader.fetch(AppsUpdateURL::parse(url).value(), {});
                ours.push_back(fetched ? seconds(started) : -1);
                if (!fetched)
                    std::fprintf(stderr, "update_fetch: %s\n", fetched.error().message().c_str());
            },
            [&] { curlNull.push_back(bench::toolSeconds(1, toNull)); },
            [&] { curlFile.push_back(bench::toolSeconds(1, toFile)); },
        };
        // Each round starts with another tool, so no tool always comes first after the last one's file went.
        for (int round = 0; round < rounds; ++round) {
            for (std::size_t i = 0; i < std::size(runs); ++i) {
                std::filesystem::remove(destination);
                settle();
                loads.push_back(load());
                runs[(static_cast<std::size_t>(round) + i) % std::size(runs)]();
            }
            std::filesystem::remove(destination);
        }
        const double reference = median(curlNull);
        for (const auto &[tool, values] : {std::pair {"downloader", ours}, std::pair {"curl -o /dev/null", curlNull},
                 std::pair {"curl -o file", curlFile}}) {
            const double value = median(values);
            std::printf(
                "%-8s %-17s %6ld %9.3f %9.2f %10.2f\n", shape, tool, mib, value, value / reference, median(loads));
        }
    }

    // Supervision: the launcher's thread CPU while an idle child runs, beside timeout(1)'s own.
    const std::string brew = work + "/opt/homebrew/bin/brew";
    std::filesystem::create_directories(work + "/opt/homebrew/bin");
    std::ofstream(brew) << "#!/bin/sh\nexec sleep " << idle << "\n";
    std::filesystem::permissions(brew, std::filesystem::perms(0755));
    AppsUpdateProcessPolicy policy;
    policy.root = work;
    policy.temporaryFolder = work;
    policy.home = work;
    policy.user = "bench";
    policy.uid = ::getuid();
    const double threadBefore = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    auto started = Steady::now();
    const auto ran = AppsUpdateProcess::run(
        {brew, {"upgrade", "--cask", "--", "bench"}, static_cast<double>(idle) + 30}, policy, {});
    const double oursWall = seconds(started);
    const double oursCpu = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - threadBefore;
    if (!ran || ran->exitCode != 0)
        std::fprintf(stderr, "update_fetch: the supervised child failed\n");

    rusage before {}, after {};
    ::getrusage(RUSAGE_CHILDREN, &before);
    const pid_t timeout = ::fork();
    if (timeout == 0) {
        const std::string limit = std::to_string(idle + 30);
        const std::string duration = std::to_string(idle);
        ::execlp("timeout", "timeout", limit.c_str(), "sleep", duration.c_str(), nullptr);
        ::_exit(127);
    }
    started = Steady::now();
    int status = 0;
    ::waitpid(timeout, &status, 0);
    const double timeoutWall = seconds(started);
    ::getrusage(RUSAGE_CHILDREN, &after);
    // timeout's own CPU and sleep's together; sleep itself costs next to nothing.
    const auto cpu = [](const rusage &usage) {
        return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
            + static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    };
    const double timeoutCpu = cpu(after) - cpu(before);

    std::printf("\n%-26s %10s %12s %14s\n", "supervising an idle child", "wall s", "CPU ms", "% of one core");
    std::printf("%-26s %10.2f %12.2f %14.4f\n", "launcher", oursWall, oursCpu * 1000, oursCpu / oursWall * 100);
    std::printf("%-26s %10.2f %12.2f %14.4f\n", "timeout sleep", timeoutWall, timeoutCpu * 1000,
        timeoutCpu / timeoutWall * 100);
    std::filesystem::remove_all(work);
    return 0;
}
