#pragma once

#include "platform/fs/TreeWalk.h"

#include <string>
#include <string_view>
#include <vector>

namespace quarnvel {

// The paths below a walk's root of the folders the walk stands in, one per depth, for a walk
// on the calling thread that names its entries relative to the root ("a/b", "" for the root).
class WalkRelativePaths {
public:
    explicit WalkRelativePaths(std::string root = {})
        : m_root(std::move(root))
    {
    }

    // In TreeVisitor::entered: the folder's own path.
    const std::string &enter(const WalkFolder &folder);
    // The path of a name in an entered folder; the root's own for the root (folder null).
    [[nodiscard]] std::string of(const WalkFolder *folder, std::string_view name) const;
    [[nodiscard]] const std::string &at(const WalkFolder &folder) const { return m_paths[folder.depth]; }

private:
    std::string m_root;
    std::vector<std::string> m_paths; // by depth
};

} // namespace quarnvel
