#pragma once

#include "support/HomeShapedTree.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel::bench {

// A home-shaped tree (see HomeShapedTree.h) with a chain of levels folders in Documents, made
// through descriptors as its paths pass any limit: a sparse file at every level of a size no
// other file has (a one-byte copy of one contents at every 5,000th instead), a folder beside
// every 10th level holding one file, and an old large sparse file at every 10,000th.
// Returns what it made.
inline std::string makeDeepHome(const std::string &home, std::int64_t folders, int levels, std::uint64_t seed)
{
    const auto facts = test::makeHomeShapedTree(home, folders, seed);
    if (!facts) {
        std::fprintf(stderr, "%s\n", facts.error().c_str());
        std::exit(1);
    }
    const auto fail = [](const char *what) {
        std::perror(what);
        std::exit(1);
    };
    const auto file = [&](int folder, const char *name, std::size_t bytes) {
        const int fd = ::openat(folder, name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            fail(name);
        const std::string contents(bytes, 'c');
        if (::write(fd, contents.data(), contents.size()) != static_cast<ssize_t>(contents.size()))
            fail(name);
        return fd;
    };
    const std::time_t old = std::time(nullptr) - 3 * 365 * 86'400;
    ::mkdir((home + "/Documents").c_str(), 0755);
    int fd = ::open((home + "/Documents").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 1; fd >= 0 && level <= levels; ++level) {
        if (::mkdirat(fd, "chain", 0755) != 0)
            fail("chain");
        const int next = ::openat(fd, "chain", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ::close(fd);
        fd = next;
        if (fd < 0)
            fail("chain");
        const int each = file(fd, "level.txt", level % 5'000 == 0 ? 1 : 0);
        if (level % 5'000 != 0 && ::ftruncate(each, 1'100'000 + level) != 0)
            fail("level.txt");
        ::close(each);
        if (level % 10 == 0) {
            if (::mkdirat(fd, "beside", 0755) != 0)
                fail("beside");
            const int beside = ::openat(fd, "beside", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(file(beside, "note.md", 100));
            ::close(beside);
        }
        if (level % 10'000 == 0) {
            const int big = file(fd, "disk.img", 0);
            const timespec times[2] = {{old, 0}, {old, 0}};
            if (::ftruncate(big, 600'000'000 + level) != 0 || ::futimens(big, times) != 0)
                fail("disk.img");
            ::close(big);
        }
    }
    ::close(fd);
    return facts->text() + "; a chain of " + std::to_string(levels) + " levels in Documents";
}

} // namespace quarnvel::bench
