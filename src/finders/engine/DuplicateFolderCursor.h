#pragma once

#include "finders/engine/DuplicateListing.h"
#include "platform/UniqueFd.h"

#include <cstddef>
#include <vector>

namespace quarnvel {

// One pinned folder that moves through a listing's folders: up by ".." and down by name, only
// by the difference between where it stands and where it goes, so files taken in the listing's
// order are each opened by one name and a tree of any depth costs one descriptor. Only a folder
// that is still the one listed is handed out; where a step meets another, it starts again
// from the root.
class DuplicateFolderCursor {
public:
    explicit DuplicateFolderCursor(const DuplicateListing &listing)
        : m_listing(listing)
    {
    }

    // The folder's descriptor (O_PATH), or -1 when it can no longer be reached as listed.
    [[nodiscard]] int at(std::size_t folder);

private:
    [[nodiscard]] bool moveTo(std::size_t folder);
    void climbTo(std::size_t depth);
    [[nodiscard]] bool enter(std::size_t folder);
    void reset();

    const DuplicateListing &m_listing;
    UniqueFd m_fd;
    std::vector<std::size_t> m_at; // the folders from the root down to the pinned one
    std::vector<std::size_t> m_down; // scratch: the folders still to enter, deepest first
    std::size_t m_unreached = DuplicateListing::none; // asked last and not reached
};

} // namespace quarnvel
