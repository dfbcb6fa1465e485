#pragma once

#include "finders/engine/DuplicateCopy.h"
#include "platform/RawStat.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quarnvel {

// A file the listing kept: the folder it lies in, and the file with its last name as path.
struct ListedFile {
    std::size_t folder;
    DuplicateFile file;
};

// The files a walk lists, each kept as a name in a folder, so that a deep tree takes memory in
// step with its entries and not with the length of their paths; a whole path is spelled out
// only when asked for. Folders are numbered in the walk's order, so sorting files by folder
// keeps the neighbours of a depth-first walk together.
class DuplicateListing {
public:
    struct Folder {
        std::size_t parent; // none for a root, whose name is its path
        std::string name;
        std::uint32_t depth; // 0 for a root
        std::size_t length; // bytes of its whole path
        std::uint64_t device;
        std::uint64_t mountId;
        std::uint64_t inode;

        [[nodiscard]] bool isObject(const RawStat &stat) const
        {
            return stat.device == device && stat.mountId == mountId && stat.inode == inode;
        }
    };
    static constexpr std::size_t none = SIZE_MAX;

    // A walk's root, before its entries.
    void addRoot(const std::string &path);
    // Entries in the walk's order, below the last root added.
    void addFolder(const std::string &path, const RawStat &stat);
    void addFile(const std::string &path, const RawStat &stat);

    // Every file, in the order listed.
    [[nodiscard]] const std::vector<ListedFile> &files() const { return m_files; }
    // The positions in files() of those whose size another has, in the order listed.
    [[nodiscard]] std::vector<std::uint32_t> sharingSize() const;
    [[nodiscard]] const Folder &folder(std::size_t index) const { return m_folders[index]; }
    [[nodiscard]] std::size_t folderCount() const { return m_folders.size(); }

private:
    // The folder a path lies in, from the folders the walk stands in.
    [[nodiscard]] std::size_t folderOf(const std::string &path);

    std::vector<Folder> m_folders;
    std::vector<std::pair<std::size_t, std::size_t>> m_open; // path length and folder, root first
    std::vector<ListedFile> m_files;
};

// Spells out the whole paths of listed files, each by the difference from the one before: a
// file in the folder of the last, or near it, costs the names that differ and not its depth.
class ListedPathSpeller {
public:
    explicit ListedPathSpeller(const DuplicateListing &listing)
        : m_listing(listing)
    {
    }

    // Valid until the next call.
    [[nodiscard]] const std::string &pathOf(const ListedFile &file);

private:
    void spellFolder(std::size_t folder);

    const DuplicateListing &m_listing;
    std::string m_text;
    std::vector<std::size_t> m_chain; // the folders the text spells, by depth
    std::size_t m_spelled = 0; // levels of m_chain the text holds
};

// The listed files as copies: each folder that holds one made once, with the folders above
// it, and shared by every copy in or below it.
class ListedPlaces {
public:
    explicit ListedPlaces(const DuplicateListing &listing)
        : m_listing(listing)
        , m_made(listing.folderCount())
    {
    }

    [[nodiscard]] DuplicateCopy copyOf(const ListedFile &file);
    // Whether the file's whole path is ASCII, told from its folders without spelling it.
    [[nodiscard]] bool isAscii(const ListedFile &file);

private:
    struct Made {
        std::shared_ptr<RelativePathNode> node; // null until asked
        bool ascii = true;
    };
    const Made &made(std::size_t folder);

    const DuplicateListing &m_listing;
    std::vector<Made> m_made; // by folder
    std::vector<std::size_t> m_missing; // scratch: the folders still to make, deepest first
};

} // namespace quarnvel
