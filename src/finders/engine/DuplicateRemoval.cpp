#include "finders/engine/DuplicateRemoval.h"

#include "foundation/TrashFailure.h"
#include "platform/NoFollowPath.h"
#include "platform/Sys.h"
#include "platform/TrashLocation.h"
#include "platform/TrashMove.h"
#include "platform/TrashNamePlan.h"
#include "platform/fs/NoFollowFS.h"

#include <cmath>
#include <fcntl.h>
#include <linux/fs.h>

namespace quarnvel {

namespace {

// A failure the user can mend reads as its sentence, any other as its call and reason.
std::string failureText(const SysError &error)
{
    return trashFailureSentence(error).value_or(error.message());
}

// The listed name as it is now, its folder reached again from the walk's root.
std::optional<RawStat> statBelowRoot(const DuplicateFile &file, const std::string &home)
{
    const auto parent = NoFollowFS::openParentBelowRoot(file.path, file.rootLength, home);
    if (!parent)
        return std::nullopt;
    auto stat = sys::statAt(parent->fd.get(), parent->name);
    return stat ? std::optional(*stat) : std::nullopt;
}

} // namespace

bool DuplicateRemoval::matches(const DuplicateFile &file, const RawStat &stat)
{
    if (!stat.isRegular() || static_cast<std::int64_t>(stat.device) != file.device || stat.inode != file.inode
        || (file.mountId != 0 && stat.mountId != file.mountId) || static_cast<std::int64_t>(stat.size) != file.size)
        return false;
    if (!file.modifiedAt)
        return true;
    const double modified = static_cast<double>(stat.modifiedSeconds) + stat.modifiedNanoseconds / 1e9;
    return std::abs(modified - secondsSince1970(*file.modifiedAt)) <= 0.001;
}

bool DuplicateRemoval::unchanged(const DuplicateFile &file, const std::string &home)
{
    const auto stat = statBelowRoot(file, home);
    return stat && matches(file, *stat);
}

std::string DuplicateRemoval::changedReason(const DuplicateFile &file, const std::string &home, IdentityCheck identity)
{
    // Every link resolved, the path holds none, so the file it leads to is reached from "/".
    DuplicateFile there = file;
    there.path = nofollow::canonicalPath(file.path);
    there.rootLength = 0;
    const std::string canonicalHome = NoFollowFS::canonicalHome(home);
    const auto below = [](const std::string &path, const std::string &folder) {
        return NoFollowFS::relativeComponents(path, folder).has_value();
    };
    // The listed path may spell the home through a link of its own.
    const bool listedInHome = below(file.path, home) || below(file.path, canonicalHome);
    const auto stat = statBelowRoot(there, home);
    return listedInHome && !below(there.path, canonicalHome) && stat && identity(there, *stat) ? outsideHome
                                                                                                : changed;
}

std::vector<DuplicateRemoval::Receipt> DuplicateRemoval::moveToTrash(const std::set<std::string> &selected,
    const std::vector<DuplicateGroup> &groups, const std::string &home, const TrashFunction &trash,
    std::stop_token stop)
{
    std::vector<Receipt> receipts;
    for (const DuplicateGroup &group : groups) {
        // Each path is spelled for as long as one copy is looked at.
        std::vector<std::size_t> chosen;
        bool survivor = false;
        for (std::size_t i = 0; i < group.files.size(); ++i) {
            const DuplicateFile file = group.files[i];
            if (selected.contains(file.path))
                chosen.push_back(i);
            else if (!survivor && unchanged(file, home))
                survivor = true;
        }
        for (const std::size_t i : chosen) {
            const DuplicateFile file = group.files[i];
            Outcome outcome;
            // A copy that changed or left the home says so, whatever became of the others.
            if (stop.stop_requested()) {
                outcome.reason = stopped;
            } else if (!unchanged(file, home)) {
                outcome.reason = changedReason(file, home);
            } else if (!survivor) {
                outcome.reason = noSurvivor;
            } else if (auto moved = trash(file); !moved) {
                outcome.reason = reason(moved.error());
                outcome.trashedPath = moved.error().leftInTrash;
            } else {
                outcome = {Outcome::Kind::trashed, *moved, {}};
            }
            receipts.push_back({file, std::move(outcome)});
        }
    }
    return receipts;
}

std::string DuplicateRemoval::reason(const TrashFailure &failure)
{
    if (failure.reason.starts_with("Kept: ") || isTrashFailureSentence(failure.reason))
        return failure.reason;
    return trashFailed + failure.reason;
}

DuplicateRemoval::TrashFunction DuplicateRemoval::unrecorded(Mover mover)
{
    return [mover = std::move(mover)](const DuplicateFile &file) {
        return mover(
            file, [](const std::string &, const std::string &) -> std::expected<void, std::string> { return {}; }, {},
            {});
    };
}

std::vector<std::optional<std::string>> DuplicateRemoval::plannedPaths(const TrashLocation &location,
    const std::string &home, const std::vector<DuplicateFile> &files, std::stop_token stop)
{
    std::vector<TrashPlanItem> items;
    items.reserve(files.size());
    for (const DuplicateFile &file : files)
        items.push_back({file.path, statBelowRoot(file, home)});
    return plannedTrashPaths(location, items, ".", std::move(stop));
}

DuplicateRemoval::Mover DuplicateRemoval::trashMover(
    const TrashLocation &location, std::string home, Clock clock, IdentityCheck identity, MoveHook hook)
{
    return [location, home = std::move(home), clock, identity, hook](const DuplicateFile &file, const Announce &announce,
               const std::string &planned, std::stop_token stop) -> TrashResult {
        auto place = NoFollowFS::openParentBelowRoot(file.path, file.rootLength, home);
        if (!place && place.error().kind == FileError::Kind::unsafePath)
            return std::unexpected(errnoText(EINVAL));
        // A link on the way, or a folder gone, since the removal's check.
        if (!place && (place.error().isPosix(ELOOP) || place.error().isPosix(ENOTDIR) || place.error().isPosix(ENOENT)))
            return std::unexpected(std::string(changed));
        if (!place)
            return std::unexpected(place.error().message());
        const UniqueFd &parent = place->fd;
        const std::string &name = place->name;
        // The name in the pinned folder is checked once more right before it moves.
        const auto stat = sys::statAt(parent.get(), name);
        if (!stat || !identity(file, *stat))
            return std::unexpected(std::string(changed));
        auto folder = location.folderFor(*stat);
        if (!folder)
            return std::unexpected(failureText(folder.error()));
        const std::time_t now = std::chrono::system_clock::to_time_t(clock());
        std::optional<std::string> refusal; // the sentence of an announcement that failed
        TrashRename rename {.originalPath = file.path,
            .deletedAt = now,
            .separator = ".",
            .planned = planned,
            .announce = announcing(announce, file.path, refusal),
            .beforeRename = {},
            .stop = stop};
        if (hook)
            rename.beforeRename = [&]() -> SysResult<void> {
                hook(MoveStep::beforeRename);
                return {};
            };
        const auto taken = renameIntoTrash(location, *folder, parent.get(), name, rename);
        if (refusal)
            return std::unexpected(*refusal);
        if (!taken && taken.error().code == ECANCELED)
            return std::unexpected(std::string(stopped));
        if (!taken && taken.error().code == ENOENT && std::string_view(taken.error().call) == "renameat2")
            return std::unexpected(std::string(changed)); // gone since the check
        if (!taken)
            return std::unexpected(failureText(taken.error()));
        const std::string &target = *taken;
        const std::string trashed = folder->filesPath + "/" + target;
        if (hook)
            hook(MoveStep::afterRename);
        // The name may have been given to something else between the check and the rename
        // (an editor saving a new version, a link): only the reviewed file stays here.
        const auto arrived = sys::statAt(folder->files.get(), target);
        if (arrived && identity(file, *arrived))
            return trashed;
        if (!arrived && arrived.error().code == ENOENT) {
            (void)location.removeInfo(*folder, target); // already gone from the Trash: nothing to list
            return std::unexpected(std::string(changed));
        }
        if (sys::renameat2(folder->files.get(), target, parent.get(), name, RENAME_NOREPLACE)) {
            (void)location.removeInfo(*folder, target); // back in place: the entry would only mislead
            return std::unexpected(std::string(changed));
        }
        // It cannot go back (its name is taken again): it stays in the Trash, listed there
        // and in Recover, which can put it back once the name is free.
        const std::string reason = std::string(changed)
            + " What took its name just before the move is in the Trash as \"" + target
            + "\"; Recover files puts it back.";
        return std::unexpected(TrashFailure(reason, trashed));
    };
}

} // namespace quarnvel
