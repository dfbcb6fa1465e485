// Writes the homes the Clean scan is measured on, each under a folder the scan examines:
//   HOME                   a synthetic home with about 300,000 entries under the catalogue's folders
//   home HOME FOLDERS      a home-shaped tree of FOLDERS folders (see HomeShapedTree.h) in a cache
//   chain HOME LEVELS NAME a chain of LEVELS folders named NAME in a cache, a file at every level
//   linux HOME ENTRIES     a Linux desktop home (see LinuxHome.h) with about ENTRIES entries in ~/.cache
//   measure OUT CMD ARGS   runs CMD with its output in OUT and prints "seconds peak_kib" of it
#include "../support/MeasuredCommand.h"
#include "support/HomeShapedTree.h"
#include "support/LinuxHome.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string numbered(const char *prefix, int number, const char *suffix = "")
{
    std::string name = prefix;
    name += std::to_string(number);
    name += suffix;
    return name;
}

// Folders of `width` entries, `depth` levels deep, with small files at the leaves.
long fill(const fs::path &root, int width, int depth, int &serial)
{
    fs::create_directories(root);
    long entries = 0;
    for (int i = 0; i < width; ++i) {
        if (depth > 0) {
            entries += 1 + fill(root / numbered("d", i), width, depth - 1, serial);
        } else {
            // Most cache entries are small; every fourth one is empty.
            std::ofstream(root / numbered("f", i, ".bin")) << std::string(++serial % 4 == 0 ? 0 : 100, 'x');
            ++entries;
        }
    }
    return entries;
}

// Made through descriptors, as its paths pass any limit on a path's length.
long chain(const fs::path &home, int levels, const char *name)
{
    const fs::path top = home / "Library/Caches/com.example.deep";
    fs::create_directories(top);
    int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; fd >= 0 && level < levels; ++level) {
        const int next
            = ::mkdirat(fd, name, 0755) == 0 ? ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
        ::close(fd);
        fd = next;
        const int file = fd < 0 ? -1 : ::openat(fd, "cache.bin", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (file < 0 || ::write(file, "x", 1) != 1) {
            std::perror(name);
            std::exit(1);
        }
        ::close(file);
    }
    if (fd < 0) {
        std::perror(name);
        std::exit(1);
    }
    ::close(fd);
    return 1 + 2L * levels;
}

int usage(const char *program)
{
    std::fprintf(stderr,
        "usage: %s HOME | home HOME FOLDERS | chain HOME LEVELS NAME | linux HOME ENTRIES | measure OUT CMD...\n",
        program);
    return 64;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 4 && std::strcmp(argv[1], "measure") == 0)
        return quarnvel::bench::measureCommand(argv[2], argv + 3);
    if (argc == 5 && std::strcmp(argv[1], "chain") == 0) {
        std::printf("%ld\n", chain(argv[2], std::atoi(argv[3]), argv[4]));
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "linux") == 0) {
        fs::create_directories(argv[2]);
        const auto facts = quarnvel::test::makeLinuxHome(argv[2], {.cacheEntries = std::atol(argv[3])});
        if (!facts) {
            std::fprintf(stderr, "%s\n", facts.error().c_str());
            return 1;
        }
        std::printf("%lld\n", static_cast<long long>(facts->cacheEntries));
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "home") == 0) {
        const fs::path cache = fs::path(argv[2]) / "Library/Caches/com.example.home";
        fs::create_directories(cache);
        const auto facts = quarnvel::test::makeHomeShapedTree(cache, std::atol(argv[3]), 83);
        if (!facts) {
            std::fprintf(stderr, "%s\n", facts.error().c_str());
            return 1;
        }
        std::printf("%lld\n", static_cast<long long>(facts->entries() + 1));
        return 0;
    }
    if (argc != 2)
        return usage(argv[0]);
    const fs::path home = argv[1];
    int serial = 0;
    long entries = 0;
    // 60 application caches of 4,368 entries each in the generic cache folder.
    for (int app = 0; app < 60; ++app)
        entries += fill(home / "Library/Caches" / numbered("com.example.app", app), 16, 2, serial);
    entries += fill(home / "Library/Caches/Google/Chrome/Default/Cache", 24, 2, serial);
    entries += fill(home / ".npm/_cacache/content-v2", 20, 2, serial);
    entries += fill(home / "Library/Caches/Homebrew/downloads", 20, 2, serial);
    entries += fill(home / "Library/Developer/Xcode/DerivedData/App-abc/Build/Products", 16, 2, serial);
    entries += fill(home / "Library/Logs/App", 20, 1, serial);
    std::printf("%ld\n", entries);
    return 0;
}
