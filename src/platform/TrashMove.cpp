#include "platform/TrashMove.h"

#include "platform/Sys.h"

#include <fcntl.h>
#include <linux/fs.h>

#include <ctime>

namespace quarnvel {

SysResult<std::string> moveIntoTrash(
    const TrashLocation &trash, int parentFd, const std::string &name, const std::string &originalPath)
{
    auto object = sys::statAt(parentFd, name);
    if (!object)
        return std::unexpected(object.error());
    auto folder = trash.folderFor(*object);
    if (!folder)
        return std::unexpected(folder.error());
    for (int attempt = 1; attempt < 1000; ++attempt) {
        const std::string trashName = attempt == 1 ? name : name + " " + std::to_string(attempt);
        // The info file is written exclusively first: it is what claims the name.
        if (auto claimed = trash.writeInfo(*folder, trashName, originalPath, std::time(nullptr)); !claimed) {
            if (claimed.error().code == EEXIST)
                continue;
            return std::unexpected(claimed.error());
        }
        auto moved = sys::renameat2(parentFd, name, folder->files.get(), trashName, RENAME_NOREPLACE);
        if (moved)
            return folder->filesPath + "/" + trashName;
        (void)trash.removeInfo(*folder, trashName); // the claim is void; the rename's failure is the answer
        if (moved.error().code != EEXIST)
            return std::unexpected(moved.error());
    }
    return sysFailure("renameat2", EEXIST);
}

SysResult<void> moveToTrash(
    const TrashLocation &trash, int parentFd, const std::string &name, const std::string &originalPath)
{
    auto moved = moveIntoTrash(trash, parentFd, name, originalPath);
    if (!moved)
        return std::unexpected(moved.error());
    return {};
}

} // namespace quarnvel
