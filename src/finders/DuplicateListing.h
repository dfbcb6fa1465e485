#pragma once

#include "finders/DuplicateFile.h"
#include "platform/RawStat.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace quarnvel {

// The files a walk lists, each kept as a name in a folder, so that a deep tree takes memory in
// step with its entries and not with the length of their paths; a whole path is spelled out
// only for a file whose size another file listed shares.
class DuplicateListing {
public:
    // A walk's root, before its entries.
    void addRoot(const std::string &path);
    // Entries in the walk's order, below the last root added.
    void addFolder(const std::string &path);
    void addFile(const std::string &path, const RawStat &stat);

    // The files whose size another has, in the order listed, with their paths.
    [[nodiscard]] std::vector<DuplicateFile> candidates() const;

private:
    struct Folder {
        std::size_t parent; // none for a root, whose name is its path
        std::string name;
    };
    static constexpr std::size_t none = SIZE_MAX;

    // The folder a path lies in, from the folders the walk stands in.
    [[nodiscard]] std::size_t folderOf(const std::string &path);
    [[nodiscard]] std::string pathOf(std::size_t folder) const;

    std::vector<Folder> m_folders;
    std::vector<std::pair<std::size_t, std::size_t>> m_open; // path length and folder, root first
    std::vector<std::pair<std::size_t, DuplicateFile>> m_files; // folder, and the file with its name
};

} // namespace quarnvel
