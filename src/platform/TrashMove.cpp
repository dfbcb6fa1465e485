#include "platform/TrashMove.h"

#include "platform/Sys.h"

#include <fcntl.h>
#include <linux/fs.h>

#include <cstdio>
#include <ctime>
#include <random>

namespace quarnvel {

std::string trashCandidate(const std::string &name, unsigned attempt, std::string_view separator)
{
    constexpr unsigned numbered = 99;
    if (attempt <= 1)
        return name;
    if (attempt <= numbered)
        return name + std::string(separator) + std::to_string(attempt);
    static thread_local std::mt19937_64 random {std::random_device {}()};
    char suffix[17];
    std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
    return name + std::string(separator) + suffix;
}

bool trashNameLooksFree(const TrashFolder &folder, const std::string &name)
{
    const auto item = sys::statAt(folder.files.get(), name);
    const auto info = sys::statAt(folder.info.get(), name + ".trashinfo");
    return !item && item.error().code == ENOENT && !info && info.error().code == ENOENT;
}

SysResult<std::string> moveIntoTrash(const TrashLocation &trash, int parentFd, const std::string &name,
    const std::string &originalPath, const TrashAnnounce &announce)
{
    auto object = sys::statAt(parentFd, name);
    if (!object)
        return std::unexpected(object.error());
    auto folder = trash.folderFor(*object);
    if (!folder)
        return std::unexpected(folder.error());
    for (unsigned attempt = 1;; ++attempt) {
        const std::string trashName = trashCandidate(name, attempt, " ");
        if (announce) {
            if (auto told = announce(folder->filesPath + "/" + trashName); !told)
                return std::unexpected(told.error());
        }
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
