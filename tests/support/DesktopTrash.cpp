#include "support/DesktopTrash.h"

#include "platform/PercentEncoding.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace quarnvel::test {

std::vector<DesktopTrashEntry> desktopTrashEntries(const std::string &trash)
{
    namespace fs = std::filesystem;
    std::vector<DesktopTrashEntry> entries;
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

bool desktopRestore(const std::string &trash, const DesktopTrashEntry &entry)
{
    namespace fs = std::filesystem;
    std::error_code error;
    if (entry.path.empty() || fs::symlink_status(entry.path, error).type() != fs::file_type::not_found)
        return false;
    if (std::rename((trash + "/files/" + entry.name).c_str(), entry.path.c_str()) != 0)
        return false;
    return std::remove((trash + "/info/" + entry.name + ".trashinfo").c_str()) == 0;
}

} // namespace quarnvel::test
