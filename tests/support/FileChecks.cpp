/*
 * Answers questions about files on disk for test assertions. The two lstat checks look at a link
 * itself, while the search for damaged copies scans the file's own folder and reads the matches in
 * binary.
 */
#include "support/FileChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace quarnvel::test {

unsigned permissions(const std::string &path)
{
    struct stat info { };
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    // Drops the file type but keeps setuid, setgid and sticky: mode 0100644 gives 0644.
    return info.st_mode & 07777;
}

bool exists(const std::string &path)
{
    struct stat info { };
    return ::lstat(path.c_str(), &info) == 0;
}

std::vector<std::string> damagedCopies(const std::string &file)
{
    const std::filesystem::path path(file);
    const std::string prefix = path.filename().string() + ".damaged-";
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(path.parent_path())) {
        if (entry.path().filename().string().starts_with(prefix))
            names.push_back(entry.path().string());
    }
    // Paths compare as text, so the suffix after the prefix decides the order.
    std::sort(names.begin(), names.end());
    std::vector<std::string> contents;
    for (const std::string &name : names) {
        std::ifstream in(name, std::ios::binary);
        contents.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return contents;
}

} // namespace quarnvel::test
