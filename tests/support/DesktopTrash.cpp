/*
 * Reads a Trash folder straight from its info files and can put one entry back. The listing comes
 * from info/ alone, without checking that files/ holds a match. The map is built from the sorted
 * list, while restoring reads its single info file itself.
 */
#include "support/DesktopTrash.h"

#include "platform/PercentEncoding.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace quarnvel::test {

std::vector<DesktopTrashEntry> desktopTrashEntries(const std::string &trash)
{
    namespace fs = std::filesystem;
    std::vector<DesktopTrashEntry> entries;
    // With the error code given, an info folder that can't be opened yields an empty list and no
    // exception.
    std::error_code error;
    for (const fs::directory_entry &info : fs::directory_iterator(trash + "/info", error)) {
        const std::string file = info.path().filename().string();
        if (!file.ends_with(".trashinfo"))
            continue;
        DesktopTrashEntry entry {file.substr(0, file.size() - std::string(".trashinfo").size()), {}};
        std::ifstream in(info.path());
        for (std::string line; std::getline(in, line);) {
            if (line.starts_with("Path="))
                entry.path = percentDecoded(line.substr(5)).value_or("");
        }
        entries.push_back(std::move(entry));
    }
    // Directory iteration has no defined order, so sorting keeps the results comparable.
    std::ranges::sort(entries, {}, &DesktopTrashEntry::name);
    return entries;
}

std::map<std::string, std::string> desktopTrashPaths(const std::string &trash)
{
    std::map<std::string, std::string> paths;
    for (DesktopTrashEntry &entry : desktopTrashEntries(trash))
        paths.emplace(std::move(entry.name), std::move(entry.path));
    return paths;
}

std::optional<std::string> desktopRestore(const std::string &trash, const std::string &name)
{
    const std::string info = trash + "/info/" + name + ".trashinfo";
    std::ifstream file(info);
    std::optional<std::string> path;
    for (std::string line; std::getline(file, line);) {
        if (line.starts_with("Path="))
            path = percentDecoded(std::string_view(line).substr(5));
    }
    // The checks run left to right: the info file is unlinked only after the rename succeeded.
    if (!path || ::renameat2(AT_FDCWD, (trash + "/files/" + name).c_str(), AT_FDCWD, path->c_str(), RENAME_NOREPLACE) != 0
        || ::unlink(info.c_str()) != 0)
        return std::nullopt;
    return path;
}

} // namespace quarnvel::test
