/*
 * Tracks the folders of a depth-first walk while letting go of descriptors above a sliding window.
 * push drops the descriptor that leaves the window, pop keeps the one it removes when the parent
 * has none, and top restores a missing descriptor on demand, first by climbing from that kept one
 * and then by reopening from above.
 */
#include "platform/FolderChain.h"

#include "platform/Sys.h"

#include <fcntl.h>

namespace quarnvel {

FolderChain::FolderChain(SharedFd root, const RawStat &rootStat)
{
    m_levels.push_back({{}, rootStat, std::move(root)});
}

void FolderChain::push(std::string name, SharedFd fd, const RawStat &stat)
{
    m_below.reset(); // the folders below change: its parents are no longer the chain's
    m_levels.push_back({std::move(name), stat, std::move(fd)});
    // With 34 levels, index 34 - 1 - 32 = 1 is released; index 0, the root, is never reached.
    if (m_levels.size() > openLevels + 1)
        m_levels[m_levels.size() - 1 - openLevels].fd.reset();
}

void FolderChain::pop()
{
    if (m_levels.size() <= 1)
        return;
    SharedFd fd = std::move(m_levels.back().fd);
    m_levels.pop_back();
    // Further pops find no descriptor of their own and leave the kept one in place, so climbed may
    // have several steps to go.
    if (fd && !m_levels.back().fd) {
        m_below = std::move(fd);
        m_belowLevel = m_levels.size();
    }
}

SharedFd FolderChain::top()
{
    if (m_levels.back().fd)
        return m_levels.back().fd;
    SharedFd fd = climbed();
    if (!fd)
        fd = reopened();
    if (fd)
        m_levels.back().fd = fd;
    return fd;
}

SharedFd FolderChain::climbed()
{
    const std::size_t last = m_levels.size() - 1;
    if (!m_below || m_belowLevel <= last)
        return nullptr;
    // Moving it out allows one climb only; if that fails, top turns to reopened.
    SharedFd fd = std::move(m_below);
    for (std::size_t level = m_belowLevel; level > last; --level) {
        auto up = sys::openat(fd->get(), "..", O_RDONLY | O_DIRECTORY);
        if (!up)
            return nullptr;
        fd = std::make_shared<const UniqueFd>(std::move(*up));
    }
    const auto stat = sys::fstat(fd->get());
    return stat && stat->sameObject(m_levels[last].stat) ? fd : nullptr;
}

SharedFd FolderChain::reopened()
{
    const std::size_t last = m_levels.size() - 1;
    std::size_t open = last;
    while (!m_levels[open].fd)
        --open; // the root's descriptor is never let go
    // Levels within the window keep what is opened on the way; the others only pass it on.
    const std::size_t kept = last >= openLevels ? last - openLevels + 1 : 0;
    SharedFd fd = m_levels[open].fd;
    for (std::size_t level = open + 1; level <= last; ++level) {
        auto opened = sys::openDirectoryAt(fd->get(), m_levels[level].name);
        if (!opened)
            return nullptr;
        const auto stat = sys::fstat(opened->get());
        if (!stat || !stat->sameObject(m_levels[level].stat))
            return nullptr;
        fd = std::make_shared<const UniqueFd>(std::move(*opened));
        // With last at 40, kept is 9, so levels 9 to 40 store theirs, 32 in all.
        if (level >= kept)
            m_levels[level].fd = fd;
    }
    return fd;
}

} // namespace quarnvel
