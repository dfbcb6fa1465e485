#pragma once

#include "finders/engine/DuplicateFile.h"
#include "platform/Sys.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>

namespace quarnvel::test {

// A file as the finder's walk lists it, from a fresh stat.
inline DuplicateFile listed(const std::string &path)
{
    const auto stat = sys::statAt(AT_FDCWD, path);
    EXPECT_TRUE(stat) << path;
    return {.path = path,
        .size = static_cast<std::int64_t>(stat->size),
        .modifiedAt = std::nullopt,
        .createdAt = std::nullopt,
        .device = static_cast<std::int64_t>(stat->device),
        .inode = stat->inode,
        .mountId = stat->mountId};
}

} // namespace quarnvel::test
