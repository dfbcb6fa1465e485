/*
 * Keeps one path per depth, each built from the stored path of its parent.
 */
#include "platform/fs/WalkRelativePaths.h"

namespace quarnvel {

const std::string &WalkRelativePaths::enter(const WalkFolder &folder)
{
    std::string path = of(folder.parent, folder.name);
    m_paths.resize(folder.depth + 1);
    m_paths[folder.depth] = std::move(path);
    return m_paths[folder.depth];
}

std::string WalkRelativePaths::of(const WalkFolder *folder, std::string_view name) const
{
    if (!folder)
        return m_root;
    const std::string &path = m_paths[folder->depth];
    // An empty root adds no slash: "a" below "" stays "a", and "b" below that gives "a/b".
    return path.empty() ? std::string(name) : path + "/" + std::string(name);
}

} // namespace quarnvel
