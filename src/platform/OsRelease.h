#pragma once

#include <optional>
#include <string>

namespace quarnvel {

// The files that identify the installed system, in the order they are tried.
struct OsReleaseFiles {
    std::string primary; // "/etc/os-release"
    std::string fallback; // "/usr/lib/os-release"

    [[nodiscard]] static OsReleaseFiles production();

    bool operator==(const OsReleaseFiles &) const = default;
};

// The text of the first of the two that is a readable regular file, up to 64 KiB.
// /etc/os-release is usually a relative link to the other, so links are followed:
// both are fixed system files only root can change.
[[nodiscard]] std::optional<std::string> readOsRelease(const OsReleaseFiles &files);

} // namespace quarnvel
