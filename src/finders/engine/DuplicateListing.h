#pragma once

#include "finders/engine/DuplicateCopy.h"
#include "platform/RawStat.h"
#include "platform/fs/FolderCursor.h"
#include "platform/fs/TreeWalk.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarnvel {

// A file the listing kept: the folder it lies in, and the file with its last name as path.
struct ListedFile {
    std::size_t folder;
    DuplicateFile file;
};

// What one walker listed: folders and files numbered on their own, merged into a listing
// when the walk is over. A folder's parent may lie in another walker's part.
struct ListingPart {
    struct Place {
        std::uint32_t part;
        std::uint32_t folder; // in that part
    };
    struct Folder {
        std::optional<Place> parent; // none for the root
        std::string name; // the root's is its path
        std::uint32_t depth;
        std::size_t length;
        std::uint64_t device;
        std::uint64_t mountId;
        std::uint64_t inode;
    };

    // The folder's place in this part; length: the bytes of its whole path.
    Place addFolder(std::optional<Place> parent, const WalkFolder &folder, std::size_t length);
    void addFile(std::uint32_t folder, const std::string &name, const RawStat &stat);

    std::uint32_t index = 0; // which part of the walk
    std::vector<Folder> folders;
    std::deque<ListedFile> files; // folders by their place in this part; grown without copying
    std::vector<std::string> skipped;
};

// The files walks list, each kept as a name in a folder, so that a deep tree takes memory in
// step with its entries and not with the length of their paths; a whole path is spelled out
// only when asked for. The parts of one walk are merged in turn, and each worker lists whole
// folders, so sorting files by folder keeps the neighbours of one walker's folders together.
class DuplicateListing {
public:
    using Folder = KeptFolder;
    static constexpr std::size_t none = KeptFolder::none;

    // Every part of one walk, its root in the first.
    void merge(std::vector<ListingPart> &parts);

    // Every file, in the order listed: walk by walk, and within a walk by the part that listed it.
    [[nodiscard]] std::size_t fileCount() const { return m_ends.empty() ? 0 : m_ends.back(); }
    // Which merged walk listed the file.
    [[nodiscard]] std::size_t walkOf(std::size_t index) const;
    [[nodiscard]] const ListedFile &file(std::size_t index) const;
    // The positions in files() of those whose size another has, in the order listed.
    [[nodiscard]] std::vector<std::uint32_t> sharingSize() const;
    [[nodiscard]] const std::vector<Folder> &folders() const { return m_folders; }
    [[nodiscard]] const Folder &folder(std::size_t index) const { return m_folders[index]; }
    [[nodiscard]] std::size_t folderCount() const { return m_folders.size(); }

private:
    std::vector<Folder> m_folders;
    // The parts' files where they were listed, taken in turn: held once, never copied.
    std::vector<std::deque<ListedFile>> m_files;
    std::vector<std::size_t> m_ends; // the index past each one's last file
    std::vector<std::size_t> m_walkEnds; // the index past each walk's last file
};

// Paths of one walk in the order the walk in the standard order meets them, whichever worker
// listed them: name by name, a folder before what lies below it.
[[nodiscard]] bool walkOrderLess(std::string_view a, std::string_view b);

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
        std::uint32_t rootLength = 0; // of the walk's root it lies below, 0 for "/"
    };
    const Made &made(std::size_t folder);

    const DuplicateListing &m_listing;
    std::vector<Made> m_made; // by folder
    std::vector<std::size_t> m_missing; // scratch: the folders still to make, deepest first
};

} // namespace quarnvel
