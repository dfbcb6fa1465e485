// The file search walking a home to its end without the file-name index: every folder listed,
// only folders and names that match looked up. Generate a home with the clean_scan generator,
// or point it at any folder of the account's; run.sh times it beside `find -iname` on the
// home-shaped and the realistic trees of bench/analyze_walk.
//
//   file_search HOME [TEXT [WORKERS]]   prints the hits, the folders listed and the seconds
//                                       taken; WORKERS 0 (the default) is the production count
#include "analyze/engine/FileSearch.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <unistd.h>

using namespace quarnvel;

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: %s HOME [TEXT [WORKERS]]\n", argv[0]);
        return 64;
    }
    const std::string home = argv[1];
    AnalyzeScanConfiguration::Fields fields;
    fields.home = FileUrl::directory(home);
    // Missing roots hold nothing: only the home is walked.
    fields.applications = FileUrl::directory(home + "/.no-applications");
    fields.library = FileUrl::directory(home + "/.no-library");
    fields.uid = ::getuid();
    fields.clock = AnalyzeScanConfiguration::productionClock();
    std::int64_t folders = 0;
    const FileSearch search {.query = argc >= 3 ? argv[2] : "no-such-name",
        .configuration = AnalyzeScanConfiguration(fields),
        .limit = 500,
        .index = {},
        .progress = [&](const FileSearchProgress &progress) { folders = progress.folders; },
        .found = {},
        .workers = argc == 4 ? static_cast<unsigned>(std::stoul(argv[3])) : 0};
    const auto started = std::chrono::steady_clock::now();
    const FileSearchOutcome outcome = search.run({});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    std::printf("hits %zu folders %lld seconds %.3f\n", outcome.hits.size(), static_cast<long long>(folders), seconds);
    return outcome.stopped ? 1 : 0;
}
