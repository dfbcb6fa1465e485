#pragma once

#include "platform/RawStat.h"
#include "platform/fs/RelativePath.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarnvel {

// The identity of one entry as it was reviewed. Every field must match before the
// entry may be touched: any write, rename into place, permission, owner or link
// change moves at least one of them (a status change always moves the change time).
// A new field joins the list matches() compares beside the path. Its JSON form is in
// foundation/FileRecordJson.h.
struct FileRecord {
    RelativePath path; // relative to a base the caller chooses
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint32_t mode = 0;
    std::uint64_t linkCount = 0;
    std::int64_t logicalBytes = 0; // regular files only
    std::int64_t allocatedBytes = 0; // every type, saturated
    std::int64_t modificationSeconds = 0;
    std::int64_t modificationNanoseconds = 0;
    std::int64_t changeSeconds = 0;
    std::int64_t changeNanoseconds = 0;
    std::optional<std::uint32_t> ownerUID; // absent only when decoded from JSON without it
    std::optional<std::uint32_t> groupID;
    // The mount as well as the device: a bind mount shares the device but is another place.
    std::optional<std::uint64_t> mountID;

    // The record of one entry's no-follow stat data. Pure.
    [[nodiscard]] static FileRecord fromStat(const RawStat &stat, RelativePath path = {});

    // Records in manifest order, by relative path. A walk's pre-order is that order already
    // unless a folder's name is the start of a sibling's followed by a byte below "/".
    static void sortByRelativePath(std::vector<FileRecord> &records);

    // Bytes, components joined by "/", spelled out from the shared folders on each call.
    [[nodiscard]] std::string relativePath() const { return path.text(); }

    // Exact: every field, names byte for byte, no tolerance on times.
    bool operator==(const FileRecord &) const = default;
    // The same as ==, with the paths compared through `paths`, which remembers the folders it
    // found equal: two lists of one deep tree compare in one pass.
    [[nodiscard]] bool matches(const FileRecord &other, RelativePathMatch &paths) const;
};

} // namespace quarnvel
