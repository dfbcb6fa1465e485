#include "platform/fs/FolderCursor.h"

#include "platform/Sys.h"

#include <algorithm>
#include <cerrno>
#include <climits>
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
    m_error = 0;
    bool reached = moveTo(folder);
    if (!reached && pinned) {
        reset();
        m_error = 0;
        reached = moveTo(folder);
    }
    if (!reached) {
        if (m_error == 0)
            m_error = ESTALE;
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
    if (!enterDown())
        return false;
    // No link is followed on the way, so the folder reached is the one kept when it has its
    // identity, whatever moved above it; the steps between need no look of their own.
    const auto stat = sys::fstat(m_fd.get());
    return stat && m_folders[folder].isObject(*stat);
}

void FolderCursor::climbTo(std::size_t depth)
{
    // ".." is never a link: many levels a call, as many as a path may hold.
    constexpr std::size_t mostLevels = (PATH_MAX - 1) / 3;
    for (std::size_t levels = m_at.size() - 1 - depth; levels > 0;) {
        const std::size_t step = std::min(levels, mostLevels);
        std::string up(3 * step - 1, '/');
        for (std::size_t i = 0; i < step; ++i)
            up.replace(3 * i, 2, "..");
        auto fd = sys::openat(m_fd.get(), up, pathFlags);
        if (!fd) {
            m_error = fd.error().code;
            break; // the identity at the end tells
        }
        m_fd = std::move(*fd);
        levels -= step;
    }
    m_at.resize(depth + 1);
}

bool FolderCursor::enterDown()
{
    std::string names;
    std::size_t first = m_down.size(); // m_down[first - 1] is the first of names
    for (std::size_t next = m_down.size(); next-- > 0;) {
        const KeptFolder &kept = m_folders[m_down[next]];
        if (kept.parent == KeptFolder::none) {
            // A root is opened by its path, following links as the walk did.
            auto fd = sys::openat(AT_FDCWD, kept.name, O_PATH | O_DIRECTORY);
            if (!fd) {
                m_error = fd.error().code;
                return false;
            }
            m_fd = std::move(*fd);
            m_at.push_back(m_down[next]);
            first = next;
            continue;
        }
        if (!names.empty())
            names += '/';
        names += kept.name;
        // Every folder below by name, as many a call as a path may hold, no link followed.
        const bool last = next == 0 || names.size() + 1 + m_folders[m_down[next - 1]].name.size() >= PATH_MAX;
        if (!last)
            continue;
        if (!enterNames(names, first, next))
            return false;
        names.clear();
        first = next;
    }
    return true;
}

bool FolderCursor::enterNames(const std::string &names, std::size_t first, std::size_t last)
{
    SysResult<UniqueFd> fd = std::unexpected(SysError {"openat2", ENOSYS});
    if (!m_noOpenat2)
        fd = sys::openBeneathNoLinks(m_fd.get(), names, O_PATH | O_DIRECTORY);
    if (!fd && fd.error().code == ENOSYS) {
        // Without openat2 (an old kernel, a sandbox that filters it), a name a call.
        m_noOpenat2 = true;
        for (std::size_t at = first; at-- > last;) {
            auto step = sys::openat(m_fd.get(), m_folders[m_down[at]].name, pathFlags);
            if (!step) {
                m_error = step.error().code;
                return false;
            }
            m_fd = std::move(*step);
        }
    } else if (!fd) {
        m_error = fd.error().code;
        return false;
    } else {
        m_fd = std::move(*fd);
    }
    for (std::size_t at = first; at-- > last;)
        m_at.push_back(m_down[at]);
    return true;
}

void FolderCursor::reset()
{
    m_fd.reset();
    m_at.clear();
}

} // namespace quarnvel
