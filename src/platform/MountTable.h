#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarnvel {

// The mount point of one mount in a mountinfo table (mount id, parent id, major:minor,
// root, mount point, …), with the kernel's octal escapes ("\040" for a space) decoded.
[[nodiscard]] std::optional<std::string> mountPointOf(std::string_view mountInfo, std::uint64_t mountId);

struct MountEntry {
    std::uint64_t mountId = 0;
    std::string mountPoint;
    bool noAccessTime = false; // mounted with noatime: access times say nothing
    std::string root; // the folder of the file system mounted there, "/" unless a bind mount
    std::string device; // "major:minor"
    std::string fileSystemType;
    std::string source; // what is mounted: "/dev/sda2" for a disk, "proc", "server:/export"
    bool operator==(const MountEntry &) const = default;
};

// Every mount of a mountinfo table, in table order; malformed lines are skipped.
[[nodiscard]] std::vector<MountEntry> mountEntries(std::string_view mountInfo);

inline constexpr const char *productionMountTable = "/proc/self/mountinfo";
// A mountinfo table is small; this bounds what is read of one.
inline constexpr std::size_t maximumMountTableSize = 4u << 20;

} // namespace quarnvel
