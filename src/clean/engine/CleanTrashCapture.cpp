// Moving a reviewed item into a private folder of the user's Trash by one exclusive rename.
#include "clean/engine/CleanFS.h"
#include "clean/engine/CleanRemovalActions.h"
#include "clean/engine/CleanTrashFolder.h"
#include "foundation/TrashFailure.h"
#include "platform/PathText.h"
#include "platform/Sys.h"
#include "platform/fs/NoFollowFS.h"

#include <algorithm>
#include <ctime>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel {

namespace {

const char *const notCurrentUserData = "Trash cleanup requires reviewed current-user data outside Trash.";
const char *const trashNotPrivate = "Trash must be privately owned before a cleanup destination is created.";
const char *const namespaceChanged = "The private Trash namespace changed or is not owned exclusively by this user.";
const char *const noPermission = "Quarnvel has no permission to move items to the Trash.";

bool privateFolder(const RawStat &stat, uid_t uid)
{
    return stat.isDirectory() && stat.owner == uid && (stat.mode & 077) == 0;
}

bool inside(const std::string &path, const std::string &folder)
{
    const std::string item = path::standardized(path);
    const std::string trash = path::standardized(folder);
    return item == trash || path::isBelow(item, trash);
}

CleanEngineError trashOpenFailure(const SysError &error)
{
    if (auto sentence = trashFailureSentence(error))
        return CleanEngineError::unsafePath(std::move(*sentence));
    if (error.code == EPERM || error.code == EACCES)
        return {CleanEngineError::Kind::posix, noPermission, error.code};
    return CleanEngineError::posix(".Trash", error.code);
}

CleanEngineError destinationFailure(const SysError &error)
{
    if (auto sentence = trashFailureSentence(error))
        return CleanEngineError::unsafePath(std::move(*sentence));
    return CleanEngineError::posix("private Trash destination", error.code);
}

std::string parentPath(const std::string &url)
{
    const std::string path = path::standardized(url);
    const auto slash = path.rfind('/');
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

} // namespace

CleanResult<void> CleanRemovalActions::moveToTrash(
    int parentFd, const std::string &name, const CleanItem &item, CleanItemChanges &changes) const
{
    const uid_t uid = ::getuid();
    const TrashLocation &location = m_service.m_trash;
    (void)QV_TRY(NoFollowFS::relativeComponents(item.url, m_configuration.home)); // only a path below the home
    const auto home = sys::fstat(m_homeFd);
    const bool ownData = std::ranges::all_of(item.fingerprint, [&](const FileRecord &r) { return r.ownerUID == uid; });
    if (uid == 0 || ::geteuid() != uid || item.emptyInPlace || !home || home->owner != uid || !item.fingerprint.root()
        || !ownData || inside(item.url, location.homeTrash()))
        return std::unexpected(CleanEngineError::unsafePath(notCurrentUserData));

    auto trash = location.homeFolder();
    if (!trash)
        return std::unexpected(trashOpenFailure(trash.error()));
    const auto trashStat = sys::fstat(trash->files.get());
    if (!trashStat || !privateFolder(*trashStat, uid))
        return std::unexpected(CleanEngineError::unsafePath(trashNotPrivate));

    const std::string folderName = cleanTrashFolderName(m_plan, item.id);
    if (auto made = sys::mkdirat(trash->files.get(), folderName, 0700); !made)
        return std::unexpected(destinationFailure(made.error()));
    // The desktop lists the folder, and would put it back beside the item's old place.
    if (auto listed
        = location.writeInfo(*trash, folderName, parentPath(item.url) + "/" + folderName, std::time(nullptr));
        !listed) {
        (void)sys::unlinkat(trash->files.get(), folderName, AT_REMOVEDIR); // empty: nothing is lost
        return std::unexpected(destinationFailure(listed.error()));
    }
    auto destination = sys::openDirectoryAt(trash->files.get(), folderName);
    if (!destination)
        return std::unexpected(CleanEngineError::posix(folderName, destination.error().code));
    const int destinationFd = destination->get();

    auto checked = captureChecks(parentFd, item, *trash, destinationFd, folderName);
    if (checked) {
        beforeChange({});
        // Never replaces anything; a file system that cannot promise that refuses the capture.
        if (auto renamed = sys::renameat2(parentFd, name, destinationFd, name, RENAME_NOREPLACE); !renamed)
            checked = std::unexpected(CleanEngineError::posix("exclusive Trash capture", renamed.error().code));
    }
    if (!checked) {
        removePrivateFolder(*trash, destinationFd, folderName);
        return checked;
    }

    changes.changedEntries = 1;
    changes.movedLocation = trash->filesPath + "/" + folderName + "/" + name;
    std::optional<RawStat> captured;
    if (auto stat = sys::statAt(destinationFd, name))
        captured = *stat;
    if (m_service.m_stepHook)
        m_service.m_stepHook(CleanRemovalStep::afterCapture, {});
    if (auto verified = verifyCapture(parentFd, name, item, *trash, destinationFd, folderName, changes); !verified) {
        rollBack(parentFd, name, item, *trash, destinationFd, folderName, captured, changes);
        return verified;
    }
    return {};
}

CleanResult<void> CleanRemovalActions::captureChecks(int parentFd, const CleanItem &item, const TrashFolder &trash,
    int destinationFd, const std::string &folderName) const
{
    if (auto attached = verifyTrashAttachment(trash, destinationFd, folderName); !attached)
        return attached;
    const std::optional<FileRecord> top = item.fingerprint.root();
    const auto destination = sys::fstat(destinationFd);
    if (!destination || destination->device != top->device || (top->mountID && destination->mountId != *top->mountID))
        return std::unexpected(
            CleanEngineError::unsafePath("Cross-volume Trash cleanup is unavailable; nothing was copied or deleted."));
    if (auto attached = verifyAttachment(item, {}, parentFd, Capture::before); !attached)
        return attached;
    if (auto same = m_service.revalidate(item, m_homeFd, {}, m_stop); !same)
        return same;
    if (auto valid = m_service.validate(item, m_service.m_activeBundleIDs()); !valid)
        return valid;
    if (auto attached = verifyAttachment(item, {}, parentFd, Capture::before); !attached)
        return attached;
    if (auto attached = verifyTrashAttachment(trash, destinationFd, folderName); !attached)
        return attached;
    if (cancelled())
        return std::unexpected(CleanEngineError::cancelled());
    return {};
}

CleanResult<void> CleanRemovalActions::verifyCapture(int parentFd, const std::string &name, const CleanItem &item,
    const TrashFolder &trash, int destinationFd, const std::string &folderName, const CleanItemChanges &changes) const
{
    if (auto attached = verifyAttachment(item, {}, parentFd, Capture::after); !attached)
        return attached;
    if (auto attached = verifyTrashAttachment(trash, destinationFd, folderName); !attached)
        return attached;

    const auto destination = sys::fstat(destinationFd);
    if (!destination)
        return std::unexpected(CleanEngineError::posix(folderName, destination.error().code));
    const CleanWalkRequest request {destinationFd, name, *changes.movedLocation, destination->device,
        destination->mountId, m_configuration.maximumEntries, item.linkPolicy};
    CleanWalkState walk;
    std::vector<CleanScanIssue> issues;
    if (auto walked = CleanFS::walk(request, walk, issues, {}, m_stop); !walked)
        return walked;
    CleanTreeFingerprint reviewed = item.fingerprint;
    reviewed.sortByRelativePath();
    walk.records.sortByRelativePath();
    // The rename itself moves the captured object's change time, and nothing else.
    RelativePathMatch paths;
    const auto same = [&](const FileRecord &reviewedRecord, FileRecord walkedRecord) {
        if (reviewedRecord.path.empty() && walkedRecord.path.empty()) {
            walkedRecord.changeSeconds = reviewedRecord.changeSeconds;
            walkedRecord.changeNanoseconds = reviewedRecord.changeNanoseconds;
        }
        return reviewedRecord.matches(walkedRecord, paths);
    };
    if (!issues.empty() || !std::ranges::equal(reviewed.matchable(), walk.records.matchable(), same))
        return std::unexpected(
            CleanEngineError::invalidPlan("Captured Trash contents differ from the reviewed manifest."));

    auto source = sys::statAt(parentFd, name);
    if (source || source.error().code != ENOENT)
        return std::unexpected(CleanEngineError::invalidPlan(
            "A replacement appeared at the source; the captured item was preserved in Trash."));
    return {};
}

void CleanRemovalActions::rollBack(int parentFd, const std::string &name, const CleanItem &item,
    const TrashFolder &trash, int destinationFd, const std::string &folderName, const std::optional<RawStat> &captured,
    CleanItemChanges &changes) const
{
    const auto source = sys::statAt(parentFd, name);
    const bool originalFree = !source && source.error().code == ENOENT;
    // The item is not at its place while it is put back: only the way there is checked.
    const bool parentVerifies = verifyAttachment(item, {}, parentFd, Capture::after).has_value();
    const bool trashVerifies = verifyTrashAttachment(trash, destinationFd, folderName).has_value();
    if (!trashVerifies) {
        changes.movedLocation.reset(); // nothing more is claimed about a Trash that changed
        return;
    }
    if (captured) {
        const auto now = sys::statAt(destinationFd, name);
        const bool unchanged
            = now && now->sameObject(*captured) && now->mode == captured->mode && now->owner == captured->owner;
        if (unchanged && originalFree && parentVerifies
            && sys::renameat2(destinationFd, name, parentFd, name, RENAME_NOREPLACE)) {
            changes.movedLocation.reset();
            changes.changedEntries = 0;
        }
    }
    removePrivateFolder(trash, destinationFd, folderName);
}

void CleanRemovalActions::removePrivateFolder(
    const TrashFolder &trash, int destinationFd, const std::string &folderName) const
{
    if (!verifyTrashAttachment(trash, destinationFd, folderName))
        return;
    // Fails while the folder still holds the item, which then stays where it is.
    if (sys::unlinkat(trash.files.get(), folderName, AT_REMOVEDIR))
        (void)m_service.m_trash.removeInfo(trash, folderName); // only the desktop's listing is left behind
}

CleanResult<void> CleanRemovalActions::verifyTrashAttachment(
    const TrashFolder &trash, int destinationFd, const std::string &folderName) const
{
    const uid_t uid = ::getuid();
    const UniqueFd home = QV_TRY(NoFollowFS::openHome(m_configuration.home));
    const auto freshHome = sys::fstat(home.get());
    const auto pinnedHome = sys::fstat(m_homeFd);
    const auto fresh = m_service.m_trash.homeFolder(TrashLocation::Creation::existingOnly);
    const auto pinnedTrash = sys::fstat(trash.files.get());
    const auto named = sys::statAt(trash.files.get(), folderName);
    const auto destination = sys::fstat(destinationFd);
    const bool attached = freshHome && pinnedHome && freshHome->sameObject(*pinnedHome) && fresh && pinnedTrash
        && fresh->filesStat.sameObject(*pinnedTrash) && privateFolder(*pinnedTrash, uid) && named && destination
        && named->sameObject(*destination) && privateFolder(*destination, uid);
    if (!attached)
        return std::unexpected(CleanEngineError::unsafePath(namespaceChanged));
    return {};
}

} // namespace quarnvel
