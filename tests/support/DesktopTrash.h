#pragma once

#include <map>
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

// Restores entry the way a desktop client does: files/<name> renamed to its path, replacing
// nothing, then its info file deleted. False when either failed.
[[nodiscard]] bool desktopRestore(const std::string &trash, const DesktopTrashEntry &entry);

} // namespace quarnvel::test
