// Moving a reviewed item itself into the user's Trash by one exclusive rename, listed there
// with its original path.
#include "clean/engine/CleanFS.h"
#include "clean/engine/CleanRemovalActions.h"
#include "foundation/HomeAbbreviation.h"
#include "foundation/TrashFailure.h"
#include "platform/PathText.h"
#include "platform/Sys.h"
#include "platform/TrashMove.h"
#include "platform/fs/NoFollowFS.h"

#include <algorithm>
#include <ctime>
#include <linux/fs.h>
#include <unistd.h>

namespace quarnvel {

namespace {

const char *const notCurrentUserData = "Trash cleanup requires reviewed current-user data outside Trash.";
const char *const trashChanged = "The Trash changed while the item moved, or is no longer this user's alone.";
const char *const noPermission = "Quarnvel has no permission to move items to the Trash.";

bool privateFolder(const RawStat &stat, uid_t uid)
{
    // The mask 077 covers all group and other bits: mode 0700 passes, 0750 and 0701 do not.
    return stat.isDirectory() && stat.owner == uid && (stat.mode & 077) == 0;
}

bool inside(const std::string &path, const std::string &folder)
{
    const std::string item = path::standardized(path);
    const std::string trash = path::standardized(folder);
    // The folder itself counts as inside, so the Trash cannot be moved into itself.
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

CleanEngineError captureFailure(const SysError &error)
{
    if (auto sentence = trashFailureSentence(error))
        return CleanEngineError::unsafePath(std::move(*sentence));
    return CleanEngineError::posix("exclusive Trash capture", error.code);
}

// The name in the Trash still holds the object the rename moved there.
bool holds(const TrashFolder &trash, const std::string &taken, const std::optional<RawStat> &captured)
{
    // A failed lookup, or a capture whose state could not be read, counts as not held. Mode and
    // owner are compared too, so a chmod or chown after the rename also makes this false.
    const auto now = sys::statAt(trash.files.get(), taken);
    return now && captured && now->sameObject(*captured) && now->mode == captured->mode
        && now->owner == captured->owner;
}

} // namespace

// Works in a fixed order: refuse unsuitable items, open the Trash, run captureChecks, rename, then
// verifyCapture on what arrived. Until the rename a failure leaves the item where it was; after
// it, a failure goes through rollBack, and `changes` tells where the item ended up.
CleanResult<void> CleanRemovalActions::moveToTrash(
    int parentFd, const std::string &name, const CleanItem &item, CleanItemChanges &changes) const
{
    const uid_t uid = ::getuid();
    const TrashLocation &location = m_service.m_trash;
    (void)QV_TRY(NoFollowFS::relativeComponents(item.url, m_configuration.home)); // only a path below the home
    const auto home = sys::fstat(m_homeFd);
    // This is also true for a fingerprint without records, which is why the condition below asks
    // for a root record separately.
    const bool ownData = std::ranges::all_of(item.fingerprint, [&](const FileRecord &r) { return r.ownerUID == uid; });
    if (uid == 0 || ::geteuid() != uid || item.emptyInPlace || !home || home->owner != uid || !item.fingerprint.root()
        || !ownData || inside(item.url, location.homeTrash()))
        return std::unexpected(CleanEngineError::unsafePath(notCurrentUserData));

    auto trash = location.homeFolder();
    if (!trash)
        return std::unexpected(trashOpenFailure(trash.error()));
    // What the user cleaned stays theirs alone: a Trash others can list takes nothing.
    if (!privateFolder(trash->filesStat, uid))
        return std::unexpected(CleanEngineError::unsafePath(
            trashReadableSentence(abbreviatingHome(trash->filesPath, m_configuration.home, HomeItself::shownAsTilde))));
    // These checks run last before the rename, to keep the time between check and move short.
    if (auto checked = captureChecks(parentFd, item, *trash); !checked)
        return checked;

    const std::string original = path::standardized(item.url);
    const std::string prefix = trash->filesPath + "/";
    // Planned moves are looked up by the standardized path, the form cleanPlannedTrashMoves uses
    // as well. Without a match the rename is given an empty planned name.
    const auto planned = std::ranges::find(m_record.planned, original, &RecoveryMove::original);
    const auto told = [&](const std::string &from, const std::string &trashed) -> std::expected<void, std::string> {
        // With nobody to tell, the announcement counts as made and the move goes on.
        return m_record.announce ? m_record.announce({from, trashed, item.displayBytes()})
                                 : std::expected<void, std::string> {};
    };
    std::optional<std::string> refusal; // the sentence of an announcement that failed
    const TrashRename rename {.originalPath = original,
        .deletedAt = std::time(nullptr),
        .separator = cleanTrashSeparator,
        .planned = planned != m_record.planned.end() ? planned->trashed : std::string(),
        .announce = announcing(told, original, refusal),
        .beforeRename = [&]() -> SysResult<void> {
            beforeChange({});
            return {};
        },
        .stop = m_stop};
    // Never replaces anything; a file system that cannot promise that refuses the capture.
    const auto taken = renameIntoTrash(location, *trash, parentFd, name, rename);
    // Looked at before the error code, so that the announcement's own sentence reaches the user
    // and not a general rename error.
    if (refusal)
        return std::unexpected(CleanEngineError::filesystem(*refusal));
    if (!taken && taken.error().code == ECANCELED)
        return std::unexpected(CleanEngineError::cancelled());
    if (!taken)
        return std::unexpected(captureFailure(taken.error()));

    // The item has moved by now. Both fields are set before anything is verified, so a later
    // failure still reports the place in the Trash unless rollBack clears it.
    changes.changedEntries = 1;
    changes.movedLocation = prefix + *taken;
    std::optional<RawStat> captured;
    // This is the identity holds() compares with later. If it cannot be read, `captured` stays
    // empty, verifyCapture fails and rollBack does not move anything.
    if (auto stat = sys::statAt(trash->files.get(), *taken))
        captured = *stat;
    if (m_service.m_stepHook)
        m_service.m_stepHook(CleanRemovalStep::afterCapture, {});
    // The verification error is returned even when the item was put back; the caller learns the
    // outcome from `changes`.
    if (auto verified = verifyCapture(parentFd, name, item, *trash, *taken, captured, changes); !verified) {
        rollBack(parentFd, name, item, *trash, *taken, captured, changes);
        return verified;
    }
    return {};
}

// The attachments of the Trash and of the item are checked both before and after the slower
// revalidation, because either folder could be moved or replaced while it runs. The root record is
// read without a test, so the caller must have refused a fingerprint that has none, as moveToTrash
// does.
CleanResult<void> CleanRemovalActions::captureChecks(int parentFd, const CleanItem &item, const TrashFolder &trash) const
{
    if (auto attached = verifyTrashAttachment(trash); !attached)
        return attached;
    const std::optional<FileRecord> top = item.fingerprint.root();
    const RawStat &destination = trash.filesStat;
    // A rename cannot cross file systems, nor two mounts of the same one, so an equal device is
    // not enough. The mount is compared only if the fingerprint recorded it.
    if (destination.device != top->device || (top->mountID && destination.mountId != *top->mountID))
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
    if (auto attached = verifyTrashAttachment(trash); !attached)
        return attached;
    if (cancelled())
        return std::unexpected(CleanEngineError::cancelled());
    return {};
}

// Proves after the rename that the object in the Trash is the reviewed one and that its old place
// is empty. Needs `changes.movedLocation` to be set, since the walk reports its paths below it.
CleanResult<void> CleanRemovalActions::verifyCapture(int parentFd, const std::string &name, const CleanItem &item,
    const TrashFolder &trash, const std::string &taken, const std::optional<RawStat> &captured,
    const CleanItemChanges &changes) const
{
    if (auto attached = verifyAttachment(item, {}, parentFd, Capture::after); !attached)
        return attached;
    if (auto attached = verifyTrashAttachment(trash); !attached)
        return attached;
    if (!holds(trash, taken, captured))
        return std::unexpected(CleanEngineError::unsafePath(trashChanged));

    // The walk starts from the pinned Trash descriptor, so it reads the folder the item was moved
    // into even if the path now leads elsewhere.
    const CleanWalkRequest request {trash.files.get(), taken, *changes.movedLocation, trash.filesStat.device,
        trash.filesStat.mountId, m_configuration.maximumEntries, item.linkPolicy};
    CleanWalkState walk;
    std::vector<CleanScanIssue> issues;
    if (auto walked = CleanFS::walk(request, walk, issues, {}, m_stop); !walked)
        return walked;
    // The records are compared pair by pair, so both sides need the same order; the item is const
    // and a copy is sorted.
    CleanTreeFingerprint reviewed = item.fingerprint;
    reviewed.sortByRelativePath();
    walk.records.sortByRelativePath();
    // The rename itself moves the captured object's change time, and nothing else.
    RelativePathMatch paths;
    const auto same = [&](const FileRecord &reviewedRecord, FileRecord walkedRecord) {
        // An empty path is the item itself. Entries below it keep their own change times in the
        // comparison, so a file altered during the move still shows up.
        if (reviewedRecord.path.empty() && walkedRecord.path.empty()) {
            walkedRecord.changeSeconds = reviewedRecord.changeSeconds;
            walkedRecord.changeNanoseconds = reviewedRecord.changeNanoseconds;
        }
        return reviewedRecord.matches(walkedRecord, paths);
    };
    // Any issue met on the walk counts as a difference, since the tree was then not fully seen. An
    // added or missing entry fails as well, because the lengths differ.
    if (!issues.empty() || !std::ranges::equal(reviewed.matchable(), walk.records.matchable(), same))
        return std::unexpected(
            CleanEngineError::invalidPlan("Captured Trash contents differ from the reviewed manifest."));

    auto source = sys::statAt(parentFd, name);
    // Only ENOENT proves the name free; any other error leaves it unknown and fails too.
    if (source || source.error().code != ENOENT)
        return std::unexpected(CleanEngineError::invalidPlan(
            "A replacement appeared at the source; the captured item was preserved in Trash."));
    return {};
}

// Ends in one of three ways: the item is back and `changes` is cleared, it stays in the Trash with
// its location reported, or the Trash can no longer be vouched for and the location is withdrawn.
void CleanRemovalActions::rollBack(int parentFd, const std::string &name, const CleanItem &item,
    const TrashFolder &trash, const std::string &taken, const std::optional<RawStat> &captured,
    CleanItemChanges &changes) const
{
    const auto source = sys::statAt(parentFd, name);
    const bool originalFree = !source && source.error().code == ENOENT;
    // The item is not at its place while it is put back: only the way there is checked.
    const bool parentVerifies = verifyAttachment(item, {}, parentFd, Capture::after).has_value();
    const bool trashVerifies = verifyTrashAttachment(trash).has_value();
    const bool ours = holds(trash, taken, captured);
    // The rename comes last, so it is tried only when all four checks hold. RENAME_NOREPLACE
    // covers the moment after the lookup: if something takes the old name meanwhile, the rename
    // fails and the item stays in the Trash.
    if (trashVerifies && ours && originalFree && parentVerifies
        && sys::renameat2(trash.files.get(), taken, parentFd, name, RENAME_NOREPLACE)) {
        (void)m_service.m_trash.removeInfo(trash, taken); // back in place: the listing would only mislead
        changes.movedLocation.reset();
        changes.changedEntries = 0;
        return;
    }
    if (trashVerifies && ours)
        return; // it stays in the Trash, listed with its place, and Recover hears of it
    changes.movedLocation.reset(); // nothing more is claimed about a Trash that changed
    unlistIfGone(trash, taken, captured);
}

void CleanRemovalActions::unlistIfGone(
    const TrashFolder &trash, const std::string &taken, const std::optional<RawStat> &captured) const
{
    // The listing went aside with the folder that holds the item: they stay together.
    const auto live = m_service.m_trash.homeFolder(TrashLocation::Creation::existingOnly);
    if (!live)
        return;
    const auto liveInfo = sys::fstat(live->info.get());
    const auto pinnedInfo = sys::fstat(trash.info.get());
    // The listing is removed only if the Trash now at the path has the pinned info folder and
    // holds() does not confirm the item there. If a state cannot be read, the listing is kept.
    if (!liveInfo || !pinnedInfo || !liveInfo->sameObject(*pinnedInfo) || holds(*live, taken, captured))
        return;
    (void)m_service.m_trash.removeInfo(trash, taken); // the desktop would list an entry without its item
}

// Opens the home and the Trash again by path and compares them with the pinned descriptors, which
// would keep working after a folder was renamed or replaced. The mode is read afresh, so a Trash
// opened to others since the first check fails. Using existingOnly keeps the check from creating a
// Trash.
CleanResult<void> CleanRemovalActions::verifyTrashAttachment(const TrashFolder &trash) const
{
    const UniqueFd home = QV_TRY(NoFollowFS::openHome(m_configuration.home));
    const auto freshHome = sys::fstat(home.get());
    const auto pinnedHome = sys::fstat(m_homeFd);
    const auto fresh = m_service.m_trash.homeFolder(TrashLocation::Creation::existingOnly);
    const auto pinnedTrash = sys::fstat(trash.files.get());
    const bool attached = freshHome && pinnedHome && freshHome->sameObject(*pinnedHome) && fresh && pinnedTrash
        && fresh->filesStat.sameObject(*pinnedTrash) && privateFolder(*pinnedTrash, ::getuid());
    if (!attached)
        return std::unexpected(CleanEngineError::unsafePath(trashChanged));
    return {};
}

} // namespace quarnvel
