// old_files_bench generate HOME FILES: a home of FILES empty files in folders of 1,000, with a
//   few large sparse files among them, old installers in Downloads and a node_modules folder.
// old_files_bench home HOME FOLDERS LEVELS: a home-shaped tree of FOLDERS folders with a chain
//   of LEVELS levels in Documents (see DeepHome.h).
// old_files_bench scan HOME: one old-file scan with the default thresholds; prints the seconds,
//   the files checked, the items found and the most descriptors open at a progress report.
#include "../support/DeepHome.h"
#include "finders/engine/OldFileFinder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

void touch(const fs::path &path, std::uintmax_t size, std::time_t when)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
    if (size > 0 && ::ftruncate(fd, static_cast<off_t>(size)) != 0)
        std::perror("ftruncate");
    const timespec times[2] = {{when, 0}, {when, 0}};
    ::futimens(fd, times);
    ::close(fd);
}

int generate(const fs::path &home, long files)
{
    const std::time_t old = std::time(nullptr) - 3 * 365 * 86'400;
    fs::create_directories(home / "Downloads");
    fs::create_directories(home / "project/node_modules");
    for (int i = 0; i < 20; ++i)
        touch(home / "Downloads" / ("installer-" + std::to_string(i) + ".dmg"), 50'000'000, old);
    for (int i = 0; i < 100; ++i)
        touch(home / "project/node_modules" / std::to_string(i), 0, old);
    long made = 120;
    for (long folder = 0; made < files; ++folder) {
        const fs::path dir = home / ("Documents/" + std::to_string(folder / 100)) / std::to_string(folder % 100);
        fs::create_directories(dir);
        for (int i = 0; i < 1000 && made < files; ++i, ++made)
            touch(dir / ("file-" + std::to_string(i) + (i % 250 == 0 ? ".mkv" : ".txt")),
                i % 250 == 0 ? 600'000'000 : 0, old);
    }
    std::printf("%ld files in %s\n", made, home.c_str());
    return 0;
}

int scan(const std::string &home)
{
    quarnvel::OldFileFinder finder;
    finder.home = home;
    finder.minimumLargeSize = 500'000'000;
    finder.unusedFor = 365 * 86'400.0;
    finder.trashOwner = ::getuid();
    finder.downloads = home + "/Downloads";
    finder.lastOpened = quarnvel::accessTimeLastUsed("/proc/self/mountinfo");
    std::size_t mostOpen = 0;
    const auto start = std::chrono::steady_clock::now();
    const auto result = finder.scan(
        [&](std::int64_t) {
            const auto open
                = static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
            mostOpen = std::max(mostOpen, open);
        },
        {});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!result)
        return 1;
    std::printf("%.3f %lld %zu %zu %zu\n", seconds, static_cast<long long>(result->filesChecked),
        result->installers.size(), result->large.size(), mostOpen);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "generate" && argc == 4)
        return generate(argv[2], std::atol(argv[3]));
    if (command == "home" && argc == 5) {
        std::printf("%s\n", quarnvel::bench::makeDeepHome(argv[2], std::atol(argv[3]), std::atoi(argv[4]), 33).c_str());
        return 0;
    }
    if (command == "scan" && argc == 3)
        return scan(argv[2]);
    std::fprintf(stderr, "usage: old_files_bench generate HOME FILES | home HOME FOLDERS LEVELS | scan HOME\n");
    return 2;
}
