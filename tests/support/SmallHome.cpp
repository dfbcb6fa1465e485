/*
 * Mounts a tmpfs over a temporary folder and builds the Trash in it, so that a test can really run
 * out of disk space.
 */
#include "support/SmallHome.h"

#include "support/PrivateMounts.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace quarnvel::test {

SmallHome::SmallHome()
{
    // The namespace comes first, so the tmpfs is not mounted where the host would see it.
    m_mounted
        = enterPrivateMounts() && ::mount("tmpfs", m_folder.path().c_str(), "tmpfs", 0, "size=256k,mode=0700") == 0;
    if (!m_mounted)
        return;
    m_folder.makeFolder(".local/share/Trash/files", 0700);
    m_folder.makeFolder(".local/share/Trash/info", 0700);
}

SmallHome::~SmallHome()
{
    // Runs before m_folder is destroyed; MNT_DETACH works even while a file on the mount is open.
    if (m_mounted)
        ::umount2(m_folder.path().c_str(), MNT_DETACH);
}

bool SmallHome::fill(const std::string &relative) const
{
    const int fd = ::open((m_folder / relative).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const std::string block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) { }
    // errno is read before close, which could overwrite it.
    const bool full = errno == ENOSPC;
    ::close(fd);
    return full;
}

} // namespace quarnvel::test
