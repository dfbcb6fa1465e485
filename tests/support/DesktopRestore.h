#pragma once

#include <optional>
#include <string>

namespace quarnvel::test {

// Restores the entry name of a freedesktop Trash (the folder holding files/ and info/) the way
// a desktop client does (a file manager's Restore, trash-restore): reads the Path of its info
// file, renames files/<name> there without replacing anything, then deletes the info file.
// Answers the path it went back to, or nothing, with nothing changed, when it could not.
[[nodiscard]] std::optional<std::string> desktopRestore(const std::string &trash, const std::string &name);

} // namespace quarnvel::test
