// Scans a home with the built-in locations and prints the entries it examined, their
// rate and the process's peak memory. With "linux" the locations are where a Linux home
// keeps them; without, as named, for the homes generated with those names.
#include "clean/engine/CleanScanner.h"
#include "platform/fs/NoFollowFS.h"

#include <chrono>
#include <cstdio>
#include <string_view>
#include <sys/resource.h>

using namespace quarnvel;

int main(int argc, char **argv)
{
    const bool linux = argc == 3 && std::string_view(argv[2]) == "linux";
    if (argc != 2 && !linux) {
        std::fprintf(stderr, "usage: %s HOME [linux]\n", argv[0]);
        return 64;
    }
    CleanScanConfiguration configuration;
    configuration.home = NoFollowFS::canonicalHome(argv[1]);
    configuration.roots = linux ? CleanScanConfiguration::defaultRoots(configuration.places())
                                : CleanScanConfiguration::defaultRoots(configuration.home);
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
