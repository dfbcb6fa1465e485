#pragma once

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <unistd.h>

namespace quarnvel::bench {

// What a benchmark run as `NAME FOLDER [ROUNDS]` works with: a folder of its own inside
// FOLDER, named after the benchmark and this process, and how many rounds to run.
struct FolderAndRounds {
    std::filesystem::path folder;
    int rounds = 1;
};

// Ends the program with its usage when FOLDER is missing.
inline FolderAndRounds folderAndRounds(int argc, char **argv, std::string_view name, int defaultRounds)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER [ROUNDS]\n", argv[0]);
        std::exit(2);
    }
    return {std::filesystem::path(argv[1]) / (std::string(name) + "-" + std::to_string(::getpid())),
        argc > 2 ? std::max(1, std::atoi(argv[2])) : defaultRounds};
}

} // namespace quarnvel::bench
