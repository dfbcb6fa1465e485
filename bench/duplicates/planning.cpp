// The Trash names planned before a removal, for many files of one name: seconds to plan
// 1,000 and 10,000 files named cover.jpg, in an empty Trash and in one that already holds
// every numbered name of it. Linear planning keeps the seconds per file alike in each row.
//   duplicates_planning FOLDER   builds the trees inside FOLDER (which it leaves behind)
#include "finders/engine/DuplicateRemoval.h"
#include "platform/Sys.h"
#include "platform/TrashLocation.h"
#include "platform/TrashMove.h"

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace quarnvel;

namespace {

namespace fs = std::filesystem;

void touch(const fs::path &path)
{
    std::ofstream(path) << "";
}

// count files of one name, each in a folder of its own, as the finder lists them.
std::vector<DuplicateFile> filesOfOneName(const fs::path &root, int count)
{
    std::vector<DuplicateFile> files;
    for (int i = 0; i < count; ++i) {
        const fs::path folder = root / std::to_string(i);
        fs::create_directories(folder);
        touch(folder / "cover.jpg");
        const auto stat = sys::statAt(AT_FDCWD, folder / "cover.jpg");
        if (!stat)
            continue;
        files.push_back({.path = folder / "cover.jpg",
            .size = 0,
            .modifiedAt = std::nullopt,
            .createdAt = std::nullopt,
            .device = static_cast<std::int64_t>(stat->device),
            .inode = stat->inode,
            .mountId = stat->mountId});
    }
    return files;
}

double plan(const fs::path &home, int count, bool fullTrash)
{
    const fs::path trash = home / ".local/share/Trash";
    fs::create_directories(trash / "files");
    fs::create_directories(trash / "info");
    fs::permissions(trash, fs::perms::owner_all);
    if (fullTrash) {
        touch(trash / "info/cover.jpg.trashinfo");
        for (unsigned n = 2; n <= trashNameAttempts; ++n)
            touch(trash / ("info/cover.jpg." + std::to_string(n) + ".trashinfo"));
    }
    const std::vector<DuplicateFile> files = filesOfOneName(home / "files", count);
    const TrashLocation location(trash, ::getuid(), "/proc/self/mountinfo");
    const auto start = std::chrono::steady_clock::now();
    const auto paths = DuplicateRemoval::plannedPaths(location, home, files);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    for (const auto &path : paths) {
        if (!path) {
            std::fprintf(stderr, "a file got no Trash name\n");
            std::exit(1);
        }
    }
    return seconds;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    std::printf("%-28s %8s %10s %14s\n", "Trash", "files", "seconds", "us per file");
    int run = 0;
    for (const bool fullTrash : {false, true}) {
        for (const int count : {1'000, 10'000}) {
            const double seconds = plan(fs::path(argv[1]) / std::to_string(run++), count, fullTrash);
            std::printf("%-28s %8d %10.3f %14.1f\n", fullTrash ? "every numbered name taken" : "empty", count, seconds,
                seconds * 1e6 / count);
        }
    }
    return 0;
}
