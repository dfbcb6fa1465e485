#pragma once

#include "foundation/Date.h"

#include <cstdint>
#include <optional>
#include <string>

namespace quarnvel {

// One regular file as a finder listed it. The path is the file's identity on screen and in
// a selection; device, mount, inode, size and modification date are what is checked again
// before the file is moved, in the folder reached again from the walk's root without
// following a link.
struct DuplicateFile {
    std::string path; // bytes, below the root as listed
    std::int64_t size = 0;
    std::optional<Date> modifiedAt;
    std::optional<Date> createdAt;
    std::int64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t mountId = 0;
    // The bytes of path that name the root the walk started from, whose own links it followed;
    // 0 when the path holds no link at all, from "/".
    std::uint32_t rootLength = 0;

    [[nodiscard]] const std::string &id() const { return path; }
    bool operator==(const DuplicateFile &) const = default;
};

// A stat time as a date.
[[nodiscard]] inline Date dateOf(std::int64_t seconds, std::uint32_t nanoseconds)
{
    return dateFromFileTime(seconds, nanoseconds);
}

// The last component of a path.
[[nodiscard]] std::string fileName(const std::string &path);

} // namespace quarnvel
