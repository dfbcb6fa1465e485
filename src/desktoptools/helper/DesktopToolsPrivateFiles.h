#pragma once

#include "platform/RawStat.h"

#include <cstdint>
#include <optional>
#include <string>

// The checks every root-only file of the helper's state folder passes before it is read.
namespace quarnvel::DesktopToolsPrivateFiles {

// Owned by owner, with no group or other permission bits.
[[nodiscard]] bool isPrivate(const RawStat &info, std::uint32_t owner);
// The same for a regular file with exactly one link.
[[nodiscard]] bool isPrivateFile(const RawStat &info, std::uint32_t owner);
// Exactly size bytes in one read; nothing when fewer come back.
[[nodiscard]] std::optional<std::string> readExactly(int fd, std::size_t size);
// The same, without the spaces, tabs and line ends around the text.
[[nodiscard]] std::optional<std::string> readTrimmed(int fd, std::size_t size);

} // namespace quarnvel::DesktopToolsPrivateFiles
