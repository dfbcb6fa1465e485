#pragma once

#include <optional>
#include <string>

namespace quarnvel::test {

// Puts an entry of the Trash folder trash (holding files/ and info/) back as a freedesktop
// client does: reads the Path of info/<name>.trashinfo, renames files/<name> there and
// deletes the info file, never over what is there now. Answers the path it went back to, or nothing when a step failed.
[[nodiscard]] std::optional<std::string> desktopRestore(const std::string &trash, const std::string &name);

} // namespace quarnvel::test
