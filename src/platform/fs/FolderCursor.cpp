#include "platform/fs/FolderCursor.h"

#include "platform/Sys.h"

#include <fcntl.h>

namespace quarnvel {

namespace {

constexpr int pathFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW;

} // namespace

int FolderCursor::at(std::size_t folder)
{
    if (folder == m_unreached)
        return -1;
    // A climb from a folder that moved ends elsewhere: then once more from the root.
    const bool pinned = !m_at.empty();
    bool reached = moveTo(folder);
    if (!reached && pinned) {
        reset();
        reached = moveTo(folder);
    }
    if (!reached) {
        reset();
        m_unreached = folder;
        return -1;
    }
    m_unreached = KeptFolder::none;
    return m_fd.get();
}

bool FolderCursor::moveTo(std::size_t folder)
{
    // The nearest folder above the target that the cursor's chain shares.
    m_down.clear();
    std::size_t common = folder;
    for (;;) {
        const std::size_t depth = m_folders[common].depth;
        if (depth < m_at.size() && m_at[depth] == common)
            break;
        m_down.push_back(common);
        common = m_folders[common].parent;
        if (common == KeptFolder::none)
            break;
    }
    // Down from the root is shorter than up from a deep folder to one near the root.
    if (common != KeptFolder::none) {
        const std::size_t depth = m_folders[common].depth;
        if (m_at.size() - 1 - depth > depth + 1)
            for (; common != KeptFolder::none; common = m_folders[common].parent)
                m_down.push_back(common);
    }
    if (common == KeptFolder::none)
        reset();
    else if (m_at.size() == m_folders[common].depth + 1 && m_down.empty())
        return true;
    else
        climbTo(m_folders[common].depth);
    for (auto next = m_down.rbegin(); next != m_down.rend(); ++next)
        if (!enter(*next))
            return false;
    // No link is followed on the way, so the folder reached is the one kept when it has its
    // identity, whatever moved above it; the steps between need no look of their own.
    const auto stat = sys::fstat(m_fd.get());
    return stat && m_folders[folder].isObject(*stat);
}

void FolderCursor::climbTo(std::size_t depth)
{
    for (std::size_t level = m_at.size() - 1; level > depth; --level) {
        auto up = sys::openat(m_fd.get(), "..", pathFlags);
        if (!up)
            break; // the identity at the end tells
        m_fd = std::move(*up);
    }
    m_at.resize(depth + 1);
}

bool FolderCursor::enter(std::size_t folder)
{
    const KeptFolder &kept = m_folders[folder];
    // A root is opened by its path, following links as the walk did; every folder below by
    // its name, without following one.
    auto fd = kept.parent == KeptFolder::none ? sys::openat(AT_FDCWD, kept.name, O_PATH | O_DIRECTORY)
                                                      : sys::openat(m_fd.get(), kept.name, pathFlags);
    if (!fd)
        return false;
    m_fd = std::move(*fd);
    m_at.push_back(folder);
    return true;
}

void FolderCursor::reset()
{
    m_fd.reset();
    m_at.clear();
}

} // namespace quarnvel
