/*
 * Plans where reviewed items will land in the Trash, and moves one item there with proof before
 * and after. A move first derives the item's manifest again and compares it with the reviewed one,
 * then verifies the source and Trash chains, and only then renames. After the rename the same
 * manifest is taken from the Trash entry; if anything differs, the entry goes back to its old name
 * where that is still possible. The rename is the dividing line: failures before it are errors,
 * later ones are receipts with a failed status.
 */
#include "aitools/engine/AIToolTrashCapture.h"

#include "aitools/engine/AIToolFS.h"
#include "aitools/engine/AIToolTrash.h"
#include "foundation/TrashFailure.h"
#include "platform/PathNames.h"
#include "platform/Sys.h"
#include "platform/TrashNamePlan.h"

#include <linux/fs.h>

namespace quarnvel {

namespace {

constexpr AIToolTrash::Sentences captureSentences {
    "The current AI home is not owned by this account.",
    "Cannot create private Trash.",
    "AI cleanup requires a private same-volume Trash owned by this account.",
};

bool nameFree(int parent, const std::string &name)
{
    // Only ENOENT proves that a name is free. Any other error, such as EACCES, leaves it unknown
    // and counts as taken.
    const auto named = sys::statAt(parent, name);
    return !named && named.error().code == ENOENT;
}

bool sameEntry(const SysResult<RawStat> &now, const SysResult<RawStat> &captured)
{
    // Two failed lookups are not the same entry. Size and times are not compared here; contents
    // are the manifest's part.
    return now && captured && now->sameObject(*captured) && now->mode == captured->mode
        && now->owner == captured->owner;
}

// The reviewed root as the Trash's name plan sees it: its identity only.
std::optional<RawStat> identityOf(const FileRecord &root)
{
    // Without a mount ID the identity would be incomplete, so none is given.
    if (!root.mountID)
        return std::nullopt;
    RawStat stat;
    stat.device = root.device;
    stat.mountId = *root.mountID;
    stat.inode = root.inode;
    return stat;
}

AIToolError moveFailure(const SysError &error)
{
    // A stop during the rename arrives as ECANCELED and must stay a cancellation, not a
    // file-system error.
    if (error.code == ECANCELED)
        return AIToolError::cancelled();
    if (auto mendable = trashFailureSentence(error))
        return AIToolError::refused(std::move(*mendable));
    return AIToolError::filesystem("Cannot move the AI data into the Trash.", error.code);
}

} // namespace

std::vector<RecoveryMove> AIToolTrashCapture::plannedMoves(
    const AIToolPlan &plan, const TrashLocation &location, std::stop_token stop)
{
    // Only the home Trash takes AI data: no other volume's Trash is made for a plan.
    const auto home = location.homeFolder();
    // Both lists grow together, so that paths[i] below belongs to moving[i].
    std::vector<const AIToolItem *> moving;
    std::vector<TrashPlanItem> items;
    for (const AIToolItem &item : plan.items) {
        // A Codex chat is deleted by Codex itself.
        if (item.kind == AIToolKind::codexSession || !item.snapshot || !item.snapshot->root())
            continue;
        // An item on another device or mount, or any item when the home Trash can't be had, loses
        // its identity but keeps its place in the list; leaving it out would shift the paths of
        // those after it.
        auto object = identityOf(*item.snapshot->root());
        if (!home
            || (object && (object->device != home->filesStat.device || object->mountId != home->filesStat.mountId)))
            object.reset();
        moving.push_back(&item);
        items.push_back({item.url, object});
    }
    const auto paths = plannedTrashPaths(location, items, ".", std::move(stop));
    std::vector<RecoveryMove> moves;
    for (std::size_t i = 0; i < moving.size() && i < paths.size(); ++i) {
        // An item without a path gets no move, so the result can be shorter than the plan.
        if (paths[i])
            moves.push_back({moving[i]->url, *paths[i], moving[i]->bytes});
    }
    return moves;
}

AIToolResult<AIToolReceipt> AIToolTrashCapture::moveToTrash(const AIToolItem &item,
    const AIToolConfiguration &configuration, const Recording &recording, const AfterCapture &afterCapture,
    std::stop_token stop)
{
    if (!item.snapshot || !item.snapshot->root())
        return std::unexpected(AIToolError::refused("The AI item has no complete manifest."));
    const AIToolSnapshot &reviewed = *item.snapshot;
    const std::string name = lastPathComponent(item.url);
    const std::string parent = deletingLastPathComponent(item.url);
    const AIToolFS::Chain source = QV_TRY(AIToolFS::chain(parent, stop));
    // The folders from "/" to the parent must be the very ones reviewed. An equal path is not
    // enough, since a folder on the way may have been replaced.
    if (source.identities() != reviewed.ancestors.list())
        return std::unexpected(AIToolError::refused("The AI source namespace changed."));
    // Hashes only where the review did: the hash is part of the comparison, so one taken on one
    // side alone would make equal files differ.
    const AIToolDigest digest = reviewed.sha256 ? AIToolDigest::sha256 : AIToolDigest::none;
    // The source's folders are given as ancestors even for the entry in the Trash, so the
    // manifests on both sides of the rename carry the same list.
    const auto snapshotIn = [&](int folder, const std::string &entry) {
        return AIToolFS::snapshot(folder, entry, configuration, digest, AIToolAncestors(source.identities()), stop);
    };
    if (QV_TRY(snapshotIn(source.last(), name)) != reviewed)
        return std::unexpected(AIToolError::refused("The AI contents changed immediately before capture."));

    const AIToolTrash trash = QV_TRY(AIToolTrash::open(configuration, reviewed.root(), captureSentences));
    // Taking the manifest and opening the Trash take time, so both chains are checked again just
    // before the rename.
    QV_TRY_VOID(source.verify());
    QV_TRY_VOID(trash.verify());
    if (stop.stop_requested())
        return std::unexpected(AIToolError::cancelled());
    // Filled in through the announce callback during moveIn. It is tested before the move's own
    // result, so the user reads why the announcement failed and not a general move error.
    std::optional<std::string> refusal; // the sentence of an announcement that failed
    const auto planned = recording.planned.find(item.url);
    TrashRename rename {.originalPath = item.url,
        .deletedAt = 0, // dated by the Trash
        .separator = {},
        .planned = planned != recording.planned.end() ? planned->second : std::string(),
        .announce = announcing(recording.announce, item.url, refusal),
        .beforeRename = {},
        .stop = stop};
    const auto taken = trash.moveIn(source.last(), name, std::move(rename));
    if (refusal)
        return std::unexpected(AIToolError::refused(*refusal));
    if (!taken)
        return std::unexpected(moveFailure(taken.error()));

    // From here on the item is in the Trash, listed: every outcome is a receipt that says where it is.
    const std::string destination = trash.path(*taken);
    // The entry as it stood right after the rename, the reference for both later sameEntry checks.
    // If this lookup failed, neither can pass: the move is not proven and the entry is not renamed
    // back.
    const auto captured = sys::statAt(trash.files(), *taken);
    // The order matters: the manifest takes longest, so chains, entry and source name are looked
    // at after it and cover changes made meanwhile. A source name in use again fails the proof, as
    // the path would then still hold data after a reported move.
    const auto prove = [&]() -> AIToolResult<void> {
        if (afterCapture)
            QV_TRY_VOID(afterCapture(destination));
        if (!AIToolFS::matchesAfterRename(reviewed, QV_TRY(snapshotIn(trash.files(), *taken))))
            return std::unexpected(AIToolError::refused("Captured AI data differs from the reviewed manifest."));
        QV_TRY_VOID(source.verify());
        QV_TRY_VOID(trash.verify());
        if (!sameEntry(sys::statAt(trash.files(), *taken), captured))
            return std::unexpected(AIToolError::refused("The AI data in the Trash was replaced."));
        if (!nameFree(source.last(), name))
            return std::unexpected(AIToolError::refused("A new source appeared while AI data was captured."));
        return {};
    };
    const auto proven = prove();
    if (proven)
        return AIToolReceipt {item.id, item.url, destination, AIToolReceiptStatus::movedToTrash, item.bytes,
            item.kind == AIToolKind::worktree
                ? "Moved the finished coding branch to the Trash. Recover files puts it back."
                : "Moved to Trash. Recover files puts it back until you empty the Trash."};

    // Back to the old name only when it is the captured entry, the Trash is trusted and
    // nothing took the name; an entry no longer in the Trash is no longer listed there.
    const bool trusted = static_cast<bool>(trash.verify());
    // The conditions run left to right and the rename happens only if all before it hold.
    // RENAME_NOREPLACE covers the moment after nameFree: a file that appears there makes the
    // rename fail instead of being overwritten.
    const bool back = trusted && sameEntry(sys::statAt(trash.files(), *taken), captured)
        && nameFree(source.last(), name) && source.verify()
        && sys::renameat2(trash.files(), *taken, source.last(), name, RENAME_NOREPLACE);
    AIToolReceipt receipt {item.id, item.url, std::nullopt, AIToolReceiptStatus::failed, 0, proven.error().message()};
    // Neither put back nor known to be gone: the entry stays listed and the receipt says it is
    // preserved. Its path is given only if the Trash chain verified, since otherwise that path may
    // lead to another folder.
    if (!back && !nameFree(trash.files(), *taken)) {
        if (trusted)
            receipt.destination = destination;
        receipt.message += " The captured object is preserved for recovery.";
        return receipt;
    }
    // Reached when the entry was put back or has vanished from the Trash; in both cases its info
    // file would describe nothing.
    trash.unlist(*taken);
    receipt.message += back ? " The captured object was restored to its available source name."
                            : " The captured object was taken out of the Trash.";
    return receipt;
}

} // namespace quarnvel
