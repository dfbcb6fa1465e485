#include "support/FileChecks.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace quarnvel::test {

unsigned permissions(const std::string &path)
{
    struct stat info { };
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

bool exists(const std::string &path)
{
    struct stat info { };
    return ::lstat(path.c_str(), &info) == 0;
}

} // namespace quarnvel::test
