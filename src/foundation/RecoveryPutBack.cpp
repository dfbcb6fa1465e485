#include "foundation/RecoveryBatchLog.h"
#include "foundation/RecoveryJournal.h"
#include "platform/NoFollowPath.h"
#include "platform/Sys.h"
#include "platform/TrashLocation.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <unistd.h>

namespace quarnvel {

namespace {


// The trashed item pinned by its parent folder, reached from the Trash folder without
// following a link; the grandparent is kept so an emptied private folder can go.
struct PinnedItem {
    std::vector<std::string> components; // below the Trash folder
    UniqueFd parent;
    UniqueFd grandparent;
};

PutBackError reachError(int code)
{
    return code == ENOENT || code == ENOTDIR || code == ELOOP ? PutBackError::notInTrash : PutBackError::noAccess;
}

std::expected<PinnedItem, PutBackError> pinTrashed(const RecoveryEntry &entry, const std::string &trash)
{
    if (entry.trashed.substr(0, trash.size()) != trash || entry.trashed.find("/../") != std::string::npos)
        return std::unexpected(PutBackError::notInTrash);
    PinnedItem item;
    item.components = nofollow::pathComponents(std::string_view(entry.trashed).substr(trash.size()));
    if (item.components.empty())
        return std::unexpected(PutBackError::notInTrash);
    for (const std::string &component : item.components) {
        if (!sys::isPlainName(component))
            return std::unexpected(PutBackError::notInTrash);
    }
    // The Trash folder itself may lie below a linked home; below it nothing is followed.
    auto folder = sys::openat(AT_FDCWD, trash, O_RDONLY | O_DIRECTORY);
    if (!folder)
        return std::unexpected(reachError(folder.error().code));
    item.parent = std::move(*folder);
    for (std::size_t i = 0; i + 1 < item.components.size(); ++i) {
        auto next = sys::openDirectoryAt(item.parent.get(), item.components[i]);
        if (!next)
            return std::unexpected(reachError(next.error().code));
        item.grandparent = std::exchange(item.parent, std::move(*next));
    }
    auto info = sys::statAt(item.parent.get(), item.components.back());
    if (!info)
        return std::unexpected(info.error().code == ENOENT ? PutBackError::notInTrash : PutBackError::noAccess);
    if ((entry.device && *entry.device != static_cast<std::int64_t>(info->device))
        || (entry.inode && *entry.inode != info->inode))
        return std::unexpected(PutBackError::notInTrash);
    return item;
}

PutBackError renameError(int code)
{
    if (code == EEXIST)
        return PutBackError::occupied;
    if (code == EPERM || code == EACCES)
        return PutBackError::noAccess;
    return PutBackError::failed;
}

// Removes a per-cleanup folder once its last item came back, and the Trash's record of
// whatever left the top of the Trash. The record goes first: a kill in between leaves an
// empty folder that nothing lists, never a listed entry without its item.
void tidy(PinnedItem &item, const TrashLocation &location, const std::function<void()> &betweenSteps)
{
    const std::size_t depth = item.components.size();
    if (depth >= 2) {
        if (!item.components[depth - 2].starts_with(privateFolderPrefix))
            return;
        const auto left = sys::listDirectory(item.parent.get(), 1);
        if (!left || !left->empty())
            return; // other items of the cleanup are still in the Trash
    }
    if (depth <= 2) {
        if (auto folder = location.homeFolder())
            (void)location.removeInfo(*folder, item.components.front()); // the item is back whatever the record says
    }
    if (betweenSteps)
        betweenSteps();
    if (depth >= 2)
        (void)sys::unlinkat(item.grandparent.get(), item.components[depth - 2], AT_REMOVEDIR); // emptied above
}

} // namespace

std::expected<void, PutBackError> RecoveryJournal::putBack(const RecoveryEntry &entry, const std::string &path,
    const TrashLocation &location, const std::function<void()> &fixtureBetweenTidySteps)
{
    const std::string trashPrefix = trash(location);
    auto item = pinTrashed(entry, trashPrefix);
    if (!item)
        return std::unexpected(item.error());

    const auto slash = entry.original.rfind('/');
    if (slash == std::string::npos || !sys::isPlainName(entry.original.substr(slash + 1)))
        return std::unexpected(PutBackError::failed);
    const std::string name = entry.original.substr(slash + 1);
    // The original folder is the user's own: reached the way its path reads.
    auto folder = sys::openat(AT_FDCWD, slash == 0 ? "/" : entry.original.substr(0, slash), O_PATH | O_DIRECTORY);
    if (!folder)
        return std::unexpected(PutBackError::folderMissing);
    if (sys::statAt(folder->get(), name))
        return std::unexpected(PutBackError::occupied);
    if (auto moved = sys::renameat2(item->parent.get(), item->components.back(), folder->get(), name, RENAME_NOREPLACE);
        !moved) {
        // A plist removed from a root-owned launchd folder: no right of the account's brings it back.
        const auto owner = sys::fstat(folder->get());
        if (renameError(moved.error().code) == PutBackError::noAccess && owner && owner->owner != ::geteuid())
            return std::unexpected(PutBackError::folderNotYours);
        return std::unexpected(renameError(moved.error().code));
    }

    tidy(*item, location, fixtureBetweenTidySteps);
    forget(entry.id, path);
    return {};
}

PutBackBatchResult RecoveryJournal::putBack(
    const RecoveryBatch &batch, const std::string &path, const TrashLocation &location)
{
    PutBackBatchResult result;
    for (const RecoveryEntry &entry : batch.entries) {
        if (auto restored = putBack(entry, path, location))
            ++result.restored;
        else
            result.failures.emplace_back(entry, restored.error());
    }
    return result;
}

} // namespace quarnvel
