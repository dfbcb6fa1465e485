#pragma once

// Folders and files of a generated fixture; any failure ends the benchmark.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel::bench {

// path and every missing folder above it, private to the account.
inline void makeFolders(const std::string &path)
{
    for (std::size_t slash = 1; slash != std::string::npos;) {
        slash = path.find('/', slash + 1);
        const std::string prefix = path.substr(0, slash);
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
            std::perror(prefix.c_str());
            std::exit(1);
        }
    }
}

// A file with these contents, in a folder made as needed.
inline void makeFile(const std::string &path, const std::string &contents, mode_t mode = 0600)
{
    makeFolders(path.substr(0, path.rfind('/')));
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0 || ::write(fd, contents.data(), contents.size()) < 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
    ::close(fd);
}

// The one DIR argument of a benchmark that must not run as root; nothing (after saying why)
// when it is missing or the account is root.
inline const char *ordinaryUserFolder(int argc, char **argv, const char *rootRefusal)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
        return nullptr;
    }
    if (::getuid() == 0) {
        std::fprintf(stderr, "%s\n", rootRefusal);
        return nullptr;
    }
    return argv[1];
}

} // namespace quarnvel::bench
