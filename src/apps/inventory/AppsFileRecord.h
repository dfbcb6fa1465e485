#pragma once

#include "foundation/ScanIssue.h"
#include "platform/RawStat.h"
#include "platform/fs/FolderIdentity.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarnvel {

// The captured identity of one file-system object. Equal only when every field is equal:
// a rename, write, permission or owner change, a new hard link or a replaced object all
// break it. The mount id keeps a bind mount of the same device apart.
struct AppsFileRecord {
    std::string relativePath; // "/"-joined below the measured item; "" for the item itself
    std::uint64_t device = 0;
    std::uint64_t mountId = 0;
    std::uint64_t inode = 0;
    std::uint32_t mode = 0;
    std::uint32_t uid = 0;
    std::uint32_t gid = 0;
    std::uint64_t linkCount = 0;
    std::int64_t logicalBytes = 0;
    std::int64_t allocatedBytes = 0;
    std::int64_t modificationSeconds = 0;
    std::int64_t modificationNanoseconds = 0;
    std::int64_t changeSeconds = 0;
    std::int64_t changeNanoseconds = 0;

    [[nodiscard]] static AppsFileRecord fromStat(const RawStat &stat, std::string relativePath = {});
    // The S_IFMT bits of mode.
    [[nodiscard]] std::uint32_t fileType() const;

    bool operator==(const AppsFileRecord &) const = default;
};

// The records of one measured tree, sorted by relative path.
struct AppsSnapshot {
    std::vector<AppsFileRecord> records;
    bool isComplete = false; // walked without any issue

    // The first record with an empty relative path.
    [[nodiscard]] std::optional<AppsFileRecord> root() const;

    bool operator==(const AppsSnapshot &) const = default;
};

// One pinned ancestor directory of an object that is to be changed.
using AppsRemovalAncestor = FolderIdentity;

// A problem met during a scan that does not fail it.
using AppsIssue = ScanIssue;

} // namespace quarnvel
