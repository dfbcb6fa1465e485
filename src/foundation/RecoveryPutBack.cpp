#include "foundation/ActivityLog.h"
#include "foundation/RecoveryBatchLog.h"
#include "foundation/RecoveryJournal.h"
#include "platform/NoFollowPath.h"
#include "platform/PathText.h"
#include "platform/Sys.h"
#include "platform/TrashLocation.h"

#include <algorithm>
#include <fcntl.h>
#include <limits>
#include <linux/fs.h>
#include <set>
#include <span>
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

// The trashed item's parent, reached from the Trash folder without following a link.
std::expected<PinnedItem, PutBackError> pinParent(const RecoveryEntry &entry, const std::string &trash)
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
    return item;
}

// The recorded identity, when the entry has one.
bool sameIdentity(const RecoveryEntry &entry, const RawStat &info)
{
    return (!entry.device || *entry.device == static_cast<std::int64_t>(info.device))
        && (!entry.inode || *entry.inode == info.inode);
}

std::expected<PinnedItem, PutBackError> pinTrashed(const RecoveryEntry &entry, const std::string &trash)
{
    auto item = pinParent(entry, trash);
    if (!item)
        return item;
    auto info = sys::statAt(item->parent.get(), item->components.back());
    if (!info)
        return std::unexpected(info.error().code == ENOENT ? PutBackError::notInTrash : PutBackError::noAccess);
    if (!sameIdentity(entry, *info))
        return std::unexpected(PutBackError::notInTrash);
    return item;
}

// The folder an item came from. Its leading folders that lead to a folder the Trash lies in
// (the home, for the account's own files, also through a link such as /home -> /var/home) are
// reached as the Trash is, through their links; below them one name at a time without
// following a link, to any depth, so a link put on the way since is refused. trash: the
// resolved Trash folder.
std::expected<UniqueFd, PutBackError> openOriginalFolder(const std::string &original, const std::string &trash)
{
    const auto slash = original.rfind('/');
    if (!original.starts_with('/') || !sys::isPlainName(original.substr(slash + 1)))
        return std::unexpected(PutBackError::failed);
    const std::vector<std::string> components = nofollow::pathComponents(std::string_view(original).substr(0, slash));
    if (!std::ranges::all_of(components, [](const std::string &name) { return sys::isPlainName(name); }))
        return std::unexpected(PutBackError::failed);
    const std::string trashFolder = path::withoutTrailingSlashes(trash);
    // A folder the Trash lies in is named by no more names than the Trash itself.
    const std::size_t reach = std::min(components.size(), path::components(trashFolder).size());
    std::string anchor = "/";
    std::size_t shared = 0;
    std::string prefix;
    for (std::size_t i = 0; i < reach; ++i) {
        prefix += "/" + components[i];
        const std::string resolved = nofollow::canonicalPath(prefix);
        if (resolved == trashFolder || path::isBelow(trashFolder, resolved)) {
            anchor = prefix;
            shared = i + 1;
        }
    }
    auto opened = sys::openat(AT_FDCWD, anchor, O_RDONLY | O_DIRECTORY);
    if (!opened)
        return std::unexpected(PutBackError::folderMissing);
    UniqueFd folder = std::move(*opened);
    for (const std::string &name : std::span(components).subspan(shared)) {
        auto next = nofollow::openChild(folder.get(), name, MountRule::mayCross);
        if (!next) {
            const auto entry = sys::statAt(folder.get(), name);
            return std::unexpected(entry && entry->isSymlink() ? PutBackError::failed : PutBackError::folderMissing);
        }
        folder = std::move(*next);
    }
    return folder;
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
void tidy(PinnedItem &item, int infoFolder, const std::function<void()> &betweenSteps)
{
    const std::size_t depth = item.components.size();
    if (depth >= 2) {
        if (!item.components[depth - 2].starts_with(privateFolderPrefix))
            return;
        const auto left = sys::listDirectory(item.parent.get(), 1);
        if (!left || !left->empty())
            return; // other items of the cleanup are still in the Trash
    }
    if (depth <= 2) // the item is back whatever the record says
        (void)sys::unlinkat(infoFolder, item.components.front() + ".trashinfo", 0);
    if (betweenSteps)
        betweenSteps();
    if (depth >= 2)
        (void)sys::unlinkat(item.grandparent.get(), item.components[depth - 2], AT_REMOVEDIR); // emptied above
}

// Moves one item back by exclusive rename and tidies the Trash after it; the Trash's info
// folder is opened once, at the first item back.
std::expected<void, PutBackError> moveBack(const RecoveryEntry &entry, const std::string &trash,
    const TrashLocation &location, std::optional<SysResult<TrashFolder>> &trashFolder, const PutBackObserver &observe)
{
    auto item = pinTrashed(entry, trash);
    if (!item)
        return std::unexpected(item.error());

    auto folder = openOriginalFolder(entry.original, trash);
    if (!folder)
        return std::unexpected(folder.error());
    const std::string name = entry.original.substr(entry.original.rfind('/') + 1);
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
    if (observe)
        observe(entry, PutBackStep::moved);

    if (!trashFolder)
        trashFolder = location.homeFolder();
    tidy(*item, *trashFolder ? (*trashFolder)->info.get() : -1, [&] {
        if (observe)
            observe(entry, PutBackStep::infoRemoved);
    });
    return {};
}

} // namespace

std::expected<void, PutBackError> RecoveryJournal::putBack(
    const RecoveryEntry &entry, const std::string &path, const TrashLocation &location, const PutBackObserver &observe)
{
    const PutBackBatchResult result = putBack({{}, entry.feature, entry.movedAt, {entry}}, path, location, observe);
    if (!result.failures.empty())
        return std::unexpected(result.failures.front().second);
    return {};
}

PutBackBatchResult RecoveryJournal::putBack(const RecoveryBatch &batch, const std::string &path,
    const TrashLocation &location, const PutBackObserver &observe, const std::optional<ActivityCount> &count)
{
    const std::string trashPrefix = trash(location);
    const Uuid mark = Uuid::random();
    // Without the mark a kill before the journal is written leaves what it would have tidied,
    // and Activity never hears of what came back; the items come back all the same.
    (void)markPuttingBack(mark, batch, count, path);
    std::optional<SysResult<TrashFolder>> trashFolder;
    PutBackBatchResult result;
    std::vector<const RecoveryEntry *> back;
    for (const RecoveryEntry &entry : batch.entries) {
        if (auto moved = moveBack(entry, trashPrefix, location, trashFolder, observe))
            back.push_back(&entry);
        else
            result.failures.emplace_back(entry, moved.error());
    }
    result.restored = static_cast<int>(back.size());
    // Activity before the journal: a kill in between leaves the entries for the mark to count
    // again, which raises nothing.
    if (count)
        countIn(*count, batch.feature, back, Counting::putBack);
    if (!back.empty()) {
        std::set<Uuid> ids;
        for (const RecoveryEntry *entry : back)
            ids.insert(entry->id);
        forget(ids, path);
    }
    endPuttingBack(mark);
    return result;
}

bool RecoveryJournal::cameBack(const RecoveryEntry &entry, const std::string &trash)
{
    if (!entry.device || !entry.inode)
        return false;
    const auto folder = openOriginalFolder(entry.original, trash);
    if (!folder)
        return false;
    const auto back = sys::statAt(folder->get(), entry.original.substr(entry.original.rfind('/') + 1));
    if (!back || !sameIdentity(entry, *back))
        return false;
    const auto left = sys::statAt(AT_FDCWD, entry.trashed);
    return !left || !sameIdentity(entry, *left);
}

void RecoveryJournal::countIn(const ActivityCount &count, const std::string &feature,
    const std::vector<const RecoveryEntry *> &entries, Counting counting)
{
    if (entries.empty())
        return;
    std::int64_t bytes = 0;
    for (const RecoveryEntry *entry : entries) {
        if (__builtin_add_overflow(bytes, std::max<std::int64_t>(entry->bytes.value_or(0), 0), &bytes))
            bytes = std::numeric_limits<std::int64_t>::max();
    }
    const auto items = static_cast<std::int64_t>(entries.size());
    if (counting == Counting::putBack)
        ActivityLog::recordPutBack(count.record, feature, items, bytes, count.date, count.activityLog);
    else
        ActivityLog::settleCleanup(count.record, feature, items, bytes, count.date, count.activityLog);
}

void RecoveryJournal::settlePutBack(const RecoveryEntry &entry, const std::string &trash, const std::string &infoFolder)
{
    // Only an item known to be back (cameBack), with nothing left at its Trash path.
    auto item = pinParent(entry, trash);
    if (!item)
        return;
    if (const auto left = sys::statAt(item->parent.get(), item->components.back()); left || left.error().code != ENOENT)
        return;
    auto info = sys::openat(AT_FDCWD, infoFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (!info)
        return;
    // An item straight in the Trash: only the record that names its original, so another
    // program's claim of the name since then stays.
    if (item->components.size() == 1) {
        const auto text = sys::readFileAt(info->get(), item->components.front() + ".trashinfo", 64 * 1024);
        if (!text || !infoNamesOriginal(*text, entry.original))
            return;
    }
    tidy(*item, info->get(), {});
}

} // namespace quarnvel
