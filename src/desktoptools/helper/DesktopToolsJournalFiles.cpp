/*
 * Carries out the file steps of a journal commit as thin calls on descriptors, with names resolved
 * relative to an open folder. File and folder flushes share one fsync helper, which starts again
 * when a signal interrupts it.
 */
#include "desktoptools/helper/DesktopToolsJournalFiles.h"

#include "platform/Sys.h"

#include <fcntl.h>
#include <unistd.h>

namespace quarnvel {

namespace {

SysResult<void> flushToDisk(int fd)
{
    if (retryOnInterrupt([&] { return ::fsync(fd); }) != 0)
        return sysFailure("fsync");
    return {};
}

} // namespace

SysResult<UniqueFd> DesktopToolsJournalFiles::createTemporary(int folder, const std::string &name)
{
    return sys::openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
}

SysResult<void> DesktopToolsJournalFiles::writeAll(int fd, std::string_view bytes)
{
    return sys::writeAll(fd, bytes);
}

SysResult<void> DesktopToolsJournalFiles::flush(int fd)
{
    return flushToDisk(fd);
}

SysResult<void> DesktopToolsJournalFiles::rename(int folder, const std::string &from, const std::string &to)
{
    // Flags of 0 let the rename replace an existing target in one step, so a reader finds either
    // the old file or the new one.
    return sys::renameat2(folder, from, folder, to, 0);
}

SysResult<void> DesktopToolsJournalFiles::flushFolder(int folder)
{
    return flushToDisk(folder);
}

SysResult<void> DesktopToolsJournalFiles::remove(int folder, const std::string &name)
{
    return sys::unlinkat(folder, name, 0);
}

std::shared_ptr<DesktopToolsJournalFiles> DesktopToolsJournalFiles::production()
{
    static const auto files = std::make_shared<DesktopToolsJournalFiles>();
    return files;
}

} // namespace quarnvel
