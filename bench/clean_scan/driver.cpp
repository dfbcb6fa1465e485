// Scans a home with the built-in locations and prints the entries it examined, their
// rate and the process's peak memory.
#include "clean/engine/CleanScanner.h"
#include "platform/fs/NoFollowFS.h"

#include <chrono>
#include <cstdio>
#include <sys/resource.h>

using namespace quarnvel;

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s HOME\n", argv[0]);
        return 64;
    }
    CleanScanConfiguration configuration;
    configuration.home = NoFollowFS::canonicalHome(argv[1]);
    configuration.roots = CleanScanConfiguration::defaultRoots(configuration.home);
    configuration.includesSupplementalCatalog = false; // it would read the live process table

    std::int64_t visited = 0;
    const auto started = std::chrono::steady_clock::now();
    auto result = CleanScanner(configuration).scan([&](const CleanScanProgress &p) { visited = p.visitedEntries; });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!result) {
        std::fprintf(stderr, "scan failed: %s\n", result.error().message().c_str());
        return 1;
    }
    struct rusage usage { };
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("entries %lld items %zu issues %zu seconds %.3f entries/s %.0f peak_kib %ld\n",
        static_cast<long long>(visited), result->items.size(), result->issues.size(), seconds, visited / seconds,
        usage.ru_maxrss);
    return 0;
}
