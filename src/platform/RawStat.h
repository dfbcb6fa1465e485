#pragma once

#include <cstdint>
#include <sys/types.h>

namespace quarnvel {

// One stat record as every identity check compares it.
struct RawStat {
    std::uint64_t device = 0; // makedev(major, minor)
    std::uint64_t mountId = 0;
    std::uint64_t inode = 0;
    std::uint32_t mode = 0;
    std::uint64_t links = 0;
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
    std::uint64_t size = 0;
    std::uint64_t blocks = 0; // 512-byte units
    std::int64_t modifiedSeconds = 0;
    std::uint32_t modifiedNanoseconds = 0;
    std::int64_t changedSeconds = 0;
    std::uint32_t changedNanoseconds = 0;
    bool hasBirthTime = false; // not every file system records one
    std::int64_t bornSeconds = 0;
    std::uint32_t bornNanoseconds = 0;
    bool immutable = false;
    bool appendOnly = false;
    std::int64_t accessedSeconds = 0;
    std::uint32_t accessedNanoseconds = 0;

    [[nodiscard]] bool isDirectory() const;
    [[nodiscard]] bool isRegular() const;
    [[nodiscard]] bool isSymlink() const;
    [[nodiscard]] std::uint64_t allocatedBytes() const { return blocks * 512; }
    // The sizes as the records keep them, signed: a size past the largest saturates instead of
    // wrapping, and so does a block count whose bytes overflow (a broken record).
    [[nodiscard]] std::int64_t signedSize() const;
    [[nodiscard]] std::int64_t signedAllocatedBytes() const;
    // Same object on the same mount.
    [[nodiscard]] bool sameObject(const RawStat &other) const
    {
        return device == other.device && mountId == other.mountId && inode == other.inode;
    }

    // Every field but the access time, which reading a file changes.
    bool operator==(const RawStat &other) const;
    // Every field but the access time and the allocated blocks: a file system that allocates
    // late (ext4, XFS) changes a just-written file's block count while it is read, without
    // any write.
    [[nodiscard]] bool sameContent(const RawStat &other) const;
};

} // namespace quarnvel
