#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quarnvel::test {

// An entry of a Trash as the desktop's own clients (a file manager, trash-cli) see it.
struct DesktopTrashEntry {
    std::string name; // in files/ and, with ".trashinfo", in info/
    std::string path; // the original path its info file names, decoded
};

// Every entry the info files of the Trash folder trash (holding files/ and info/) name, by
// name; an info file without a readable Path names the path "".
[[nodiscard]] std::vector<DesktopTrashEntry> desktopTrashEntries(const std::string &trash);

// The same as each name's original path.
[[nodiscard]] std::map<std::string, std::string> desktopTrashPaths(const std::string &trash);

// Puts the entry name back as a desktop client does: reads the Path of its info file, renames
// files/<name> there, never over what took the place since, and deletes the info file.
// Answers the path it went back to, or nothing when a step failed.
[[nodiscard]] std::optional<std::string> desktopRestore(const std::string &trash, const std::string &name);

} // namespace quarnvel::test
