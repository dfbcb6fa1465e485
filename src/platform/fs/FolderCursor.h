#pragma once

#include "platform/RawStat.h"
#include "platform/UniqueFd.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quarnvel {

// A folder as a walk met it, kept as its parent and its last name, so the folders of a deep
// tree cost memory in step with their number and not with the length of their paths.
struct KeptFolder {
    static constexpr std::size_t none = SIZE_MAX;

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

// One pinned folder that moves through kept folders: up by ".." and down by name, only by the
// difference between where it stands and where it goes, so folders taken in a walk's order are
// each reached in a step or two and a tree of any depth costs one descriptor. Only a folder
// that is still the one kept is handed out; where a step meets another, it starts again from
// the root.
class FolderCursor {
public:
    explicit FolderCursor(const std::vector<KeptFolder> &folders)
        : m_folders(folders)
    {
    }

    // The folder's descriptor (O_PATH), or -1 when it can no longer be reached as kept.
    [[nodiscard]] int at(std::size_t folder);
    // Why the folder at refused last was not reached: the errno of the step that failed, or
    // ESTALE when another folder stands in its place.
    [[nodiscard]] int error() const { return m_error; }

private:
    [[nodiscard]] bool moveTo(std::size_t folder);
    void climbTo(std::size_t depth);
    // Down through m_down, deepest last.
    [[nodiscard]] bool enterDown();
    // names: those of m_down[first - 1] down to m_down[last], joined by "/".
    [[nodiscard]] bool enterNames(const std::string &names, std::size_t first, std::size_t last);
    void reset();

    const std::vector<KeptFolder> &m_folders;
    UniqueFd m_fd;
    std::vector<std::size_t> m_at; // the folders from the root down to the pinned one
    std::vector<std::size_t> m_down; // scratch: the folders still to enter, deepest first
    std::size_t m_unreached = KeptFolder::none; // asked last and not reached
    int m_error = 0; // why it was not reached
    bool m_noOpenat2 = false; // openat2 refused once: a name a call from then on
};

} // namespace quarnvel
