// Counts the entries below a folder with the tree walk and the bytes allocated to them, the
// least a visitor does, so the figures are the walk's own.
//
//   tree_walk sequential DIR [THREADS]   on the calling thread, THREADS reading ahead (default 0)
//   tree_walk pool DIR [WORKERS]         WORKERS sharing the folders (default 8)

#include "platform/fs/TreeWalk.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace quarnvel;

struct Counter : TreeVisitor {
    std::int64_t entries = 0;
    std::int64_t folders = 0;
    std::int64_t bytes = 0;

    WalkStep visit(const WalkEntry &entry) override
    {
        ++entries;
        if (entry.stat) {
            bytes += static_cast<std::int64_t>(entry.stat->allocatedBytes());
            folders += entry.stat->isDirectory() ? 1 : 0;
        }
        return WalkStep::descend;
    }
};

int usage(const char *program)
{
    std::fprintf(stderr, "usage: %s sequential DIR [THREADS] | pool DIR [WORKERS]\n", program);
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3 || argc > 4)
        return usage(argv[0]);
    const bool pool = std::strcmp(argv[1], "pool") == 0;
    if (!pool && std::strcmp(argv[1], "sequential") != 0)
        return usage(argv[0]);
    const unsigned count = argc == 4 ? static_cast<unsigned>(std::atoi(argv[3])) : pool ? 8 : 0;
    std::vector<Counter> counters(pool ? std::max(1u, count) : 1);
    TreeWalkOptions options;
    options.workers = pool ? std::max(1u, count) : 1;
    options.readAhead = pool ? 0 : count;
    options.visitorFor = [&](unsigned worker) -> TreeVisitor & { return counters.at(worker); };
    if (TreeWalk::run(argv[2], counters[0], options, {}) != WalkEnd::finished) {
        std::fprintf(stderr, "%s: the walk did not finish\n", argv[2]);
        return 1;
    }
    Counter total;
    for (const Counter &counter : counters) {
        total.entries += counter.entries;
        total.folders += counter.folders;
        total.bytes += counter.bytes;
    }
    std::printf("visited %lld folders %lld allocated %lld\n", static_cast<long long>(total.entries),
        static_cast<long long>(total.folders), static_cast<long long>(total.bytes));
    return 0;
}
