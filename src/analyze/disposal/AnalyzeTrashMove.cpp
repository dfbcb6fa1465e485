// Moving one reviewed item into the user's Trash by one exclusive rename between pinned
// folders, checked just before and after, and undone when the result does not match.
#include "analyze/disposal/AnalyzeTrashService.h"
#include "analyze/engine/AnalyzeFS.h"
#include "foundation/TrashFailure.h"
#include "platform/Sys.h"
#include "platform/TrashMove.h"

#include <ctime>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>

namespace quarnvel {

namespace {

constexpr const char *notAttached
    = "Trash must be an owned private directory on the same volume as the unchanged reviewed item.";
constexpr const char *changedBeforeCommit = "Source parent, item or Trash attachment changed immediately before commit.";

bool sameFolder(const RawStat &stat, const FileRecord &record)
{
    return stat.device == record.device && stat.inode == record.inode
        && (!record.mountID || stat.mountId == *record.mountID);
}

// The item below parent is still the reviewed one.
bool itemUnchanged(int parentFd, const std::string &name, const AnalyzeEntry &entry)
{
    const auto stat = sys::statAt(parentFd, name);
    if (!stat || !entry.fingerprint)
        return false;
    const auto record = AnalyzeFS::record(*stat, "");
    return record && *record == *entry.fingerprint;
}

// The Trash reached afresh through the home is the one held open.
bool trashStillAttached(const TrashLocation &location, const TrashFolder &trash)
{
    const auto fresh = location.homeFolder(TrashLocation::Creation::existingOnly);
    return fresh && fresh->filesStat.sameObject(trash.filesStat);
}

// A failure the user can mend reads as its sentence, any other as subject and reason.
AnalyzeError trashFailure(const std::string &subject, const SysError &error)
{
    if (auto sentence = trashFailureSentence(error))
        return AnalyzeError::refused(std::move(*sentence));
    return AnalyzeError::filesystem(subject, error.code);
}

AnalyzeTrashReceipt receipt(const FileUrl &source, std::optional<FileUrl> destination, const char *message)
{
    AnalyzeTrashReceipt made;
    made.status = AnalyzeTrashReceipt::Status::failed;
    made.source = source;
    made.destination = std::move(destination);
    made.message = message;
    return made;
}

} // namespace

std::expected<AnalyzeTrashReceipt, AnalyzeError> AnalyzeTrashService::moveAtomically(
    const AnalyzeTrashPlan &plan, std::stop_token stop, const Announce &announce) const
{
    if (stop.stop_requested())
        return std::unexpected(AnalyzeError::cancelled());
    if (auto checked = preflight(plan, stop); !checked)
        return std::unexpected(checked.error());
    const AnalyzeEntry &entry = plan.entry;
    const std::string name = entry.url.lastComponent();
    auto parent = AnalyzeFS::openPhysical(entry.url.parent());
    if (!parent)
        return std::unexpected(parent.error());

    const TrashLocation location = trashLocation(m_configuration);
    auto trash = location.homeFolder(TrashLocation::Creation::createMissing);
    if (!trash)
        return std::unexpected(trashFailure("Trash", trash.error()));
    const RawStat &trashStat = trash->filesStat;
    const auto parentStat = sys::fstat(parent->get());
    const auto before = sys::statAt(parent->get(), name);
    if (trashStat.owner != m_configuration.uid() || (trashStat.mode & 077) != 0
        || !trashStillAttached(location, *trash) || !parentStat || !sameFolder(*parentStat, plan.expectedParent)
        || !before)
        return std::unexpected(AnalyzeError::refused(notAttached));
    auto beforeRecord = AnalyzeFS::record(*before, "");
    if (!beforeRecord)
        return std::unexpected(beforeRecord.error());
    if (!entry.fingerprint || *beforeRecord != *entry.fingerprint || before->device != trashStat.device
        || before->mountId != trashStat.mountId)
        return std::unexpected(AnalyzeError::refused(notAttached));

    if (stop.stop_requested())
        return std::unexpected(AnalyzeError::cancelled());
    if (auto valid = validate(entry); !valid)
        return std::unexpected(valid.error());

    auto freshParent = AnalyzeFS::openPhysical(entry.url.parent());
    if (!freshParent)
        return std::unexpected(freshParent.error());
    const auto freshParentStat = sys::fstat(freshParent->get());
    if (!freshParentStat || !freshParentStat->sameObject(*parentStat) || !trashStillAttached(location, *trash)
        || !itemUnchanged(parent->get(), name, entry))
        return std::unexpected(AnalyzeError::refused(changedBeforeCommit));

    // Recover hears of each name right before it is claimed. The last stop was heard before
    // the final checks: from here the move runs to its end, and the name search is bounded
    // on its own.
    std::optional<std::string> refusal; // the sentence of an announcement that failed
    TrashRename rename {.originalPath = entry.url.path,
        .deletedAt = std::time(nullptr),
        .separator = ".",
        .planned = {},
        .announce = announcing(announce, entry.url.path, refusal),
        .beforeRename = {},
        .stop = {}};
    if (m_fixtureBeforeRename && m_configuration.isFixture())
        rename.beforeRename = [this]() -> SysResult<void> {
            (void)m_fixtureBeforeRename(); // a fixture's interference; what it returns does not matter
            return {};
        };
    const auto taken = renameIntoTrash(location, *trash, parent->get(), name, rename);
    if (refusal)
        return std::unexpected(AnalyzeError::refused(*refusal));
    if (!taken)
        return std::unexpected(trashFailure(entry.url.path, taken.error()));
    const std::string &destinationName = *taken;

    const FileUrl destination = entry.isDirectory ? FileUrl::directory(trashPath(m_configuration) + "/" + destinationName)
                                                  : FileUrl::file(trashPath(m_configuration) + "/" + destinationName);
    const auto moved = sys::statAt(trash->files.get(), destinationName);
    const bool movedIsItem = moved && moved->sameObject(*before);
    if (movedIsItem && trashStillAttached(location, *trash) && moved->mode == before->mode
        && moved->owner == before->owner && moved->group == before->group && moved->size == before->size) {
        AnalyzeTrashReceipt trashed = receipt(
            entry.url, destination, "Moved to Trash. Data remains recoverable; reclaimed disk space is not claimed.");
        trashed.status = AnalyzeTrashReceipt::Status::trashed;
        return trashed;
    }
    // Whatever the rename moved goes back: the reviewed item, or an object that took its name
    // after the last check (a link, a version an editor just saved) and was never reviewed.
    if (moved && sys::renameat2(trash->files.get(), destinationName, parent->get(), name, RENAME_NOREPLACE)) {
        (void)location.removeInfo(*trash, destinationName); // only the desktop's listing would be left
        return receipt(entry.url, std::nullopt, "Trash verification failed; the item was restored.");
    }
    AnalyzeTrashReceipt failed
        = receipt(entry.url, destination, "Trash verification failed; the item may remain at the reported Trash location.");
    failed.reviewedItemAtDestination = movedIsItem;
    return failed;
}

} // namespace quarnvel
