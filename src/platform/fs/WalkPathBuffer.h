#pragma once

#include "platform/fs/TreeWalk.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quarnvel {

// The paths of an in-order walk spelled in one buffer, grown and cut as the walk goes down and
// back up, for a visitor that needs every entry's path: each costs the length of its name, not
// of its whole path. Only for the walk on one thread, whose folders come depth first.
class WalkPathBuffer {
public:
    // From TreeVisitor::entered: the folder's path, kept while its names are visited.
    void enter(const WalkFolder &folder);
    // The path of a name in a folder entered, valid until the next call.
    [[nodiscard]] const std::string &pathOf(const WalkFolder &folder, std::string_view name);

private:
    std::string m_path;
    std::vector<std::size_t> m_lengths; // of each level's path, by depth
};

} // namespace quarnvel
