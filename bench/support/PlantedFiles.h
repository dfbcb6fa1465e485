#pragma once

#include "finders/engine/DuplicateFile.h"
#include "foundation/Date.h"
#include "platform/Sys.h"
#include "support/HomeShapedTree.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

// The files the movers' benchmarks plant and hand over as the finders list them.
namespace quarnvel::bench {

inline void writeFile(const std::filesystem::path &path, std::size_t bytes)
{
    std::ofstream(path, std::ios::binary) << std::string(bytes, 'p');
}

// The item at path as the finder lists it, a link included.
inline DuplicateFile listedFile(const std::filesystem::path &path)
{
    const auto stat = sys::statAt(AT_FDCWD, path);
    if (!stat) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), stat.error().message().c_str());
        std::exit(1);
    }
    return {.path = path,
        .size = static_cast<std::int64_t>(stat->size),
        .modifiedAt = dateOf(stat->modifiedSeconds, stat->modifiedNanoseconds),
        .createdAt = std::nullopt,
        .device = static_cast<std::int64_t>(stat->device),
        .inode = stat->inode,
        .mountId = stat->mountId};
}

// The folders of a home-shaped tree made below root that this account may change, in a
// shuffled order; links are not followed.
inline std::vector<std::filesystem::path> homeShapedFolders(
    const std::filesystem::path &root, std::int64_t count, std::uint64_t seed)
{
    namespace fs = std::filesystem;
    fs::create_directories(root);
    if (const auto made = test::makeHomeShapedTree(root, count, seed); !made) {
        std::fprintf(stderr, "home-shaped tree: %s\n", made.error().c_str());
        std::exit(1);
    }
    std::vector<fs::path> folders {root};
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, error);
         it != fs::recursive_directory_iterator(); it.increment(error)) {
        if (it->is_directory(error) && !it->is_symlink(error) && ::access(it->path().c_str(), W_OK | X_OK) == 0)
            folders.push_back(it->path());
    }
    std::shuffle(folders.begin(), folders.end(), std::mt19937(seed));
    return folders;
}

} // namespace quarnvel::bench
