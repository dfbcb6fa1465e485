#pragma once

#include <cstdint>
#include <expected>
#include <string>

namespace quarnvel::test {

// What a generated tree holds, to compare with a real home.
struct HomeShapedTreeFacts {
    std::int64_t folders = 0;
    std::int64_t files = 0;
    std::int64_t hardLinks = 0; // extra names of files
    std::int64_t symlinks = 0;
    std::int64_t sparseFiles = 0;
    std::int64_t emptyFolders = 0;
    std::int64_t medianEntries = 0; // entries directly in a folder
    double meanDepth = 0; // of folders, the root's children at 1
    int deepest = 0;

    [[nodiscard]] std::int64_t entries() const { return folders + files + hardLinks + symlinks; }
    [[nodiscard]] std::string text() const;
};

// A tree shaped like a user's home below root, the same for the same seed: folder fan-out and
// entries per folder drawn from skewed distributions (median 3 entries), depth up to 20, empty
// folders, extra hard-link names, symbolic links to files, to folders, dangling and looping to
// their own folder or an ancestor, sparse files of up to 4 GiB, hidden, non-ASCII and
// non-UTF-8 names, varied file sizes. About ten entries per folder; root must exist.
[[nodiscard]] std::expected<HomeShapedTreeFacts, std::string> makeHomeShapedTree(
    const std::string &root, std::int64_t folders, std::uint64_t seed);

} // namespace quarnvel::test
