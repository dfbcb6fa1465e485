#include "clean/system/CleanSystemOpenFiles.h"

#include "platform/Sys.h"

#include <algorithm>
#include <fcntl.h>

namespace quarnvel {

namespace {

bool isProcessName(const std::string &name)
{
    return !name.empty() && std::ranges::all_of(name, [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

CleanSystemOpenFiles CleanSystemOpenFiles::read(const std::string &procRoot)
{
    CleanSystemOpenFiles open;
    const auto proc = sys::openat(AT_FDCWD, procRoot, O_RDONLY | O_DIRECTORY);
    if (!proc)
        return open;
    const auto processes = sys::listDirectory(proc->get());
    if (!processes)
        return open;
    open.m_known = true;
    for (const sys::DirectoryEntry &process : *processes) {
        if (!isProcessName(process.name))
            continue;
        // A process that ends meanwhile simply has no descriptors left to list.
        const auto descriptors = sys::openat(proc->get(), process.name + "/fd", O_RDONLY | O_DIRECTORY);
        if (!descriptors)
            continue;
        const auto listed = sys::listDirectory(descriptors->get());
        if (!listed)
            continue;
        for (const sys::DirectoryEntry &descriptor : *listed) {
            // Each entry names the open file; following it reaches that file even when unlinked.
            if (const auto file = sys::statFollowingLinks(descriptors->get(), descriptor.name))
                open.m_files.emplace(file->device, file->inode);
        }
    }
    return open;
}

} // namespace quarnvel
