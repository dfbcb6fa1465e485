#include "aitools/engine/AIToolTrashCapture.h"

#include "aitools/engine/AIToolFS.h"
#include "aitools/engine/AIToolTrash.h"
#include "foundation/PrivateTrashFolder.h"
#include "platform/PathNames.h"
#include "platform/Sys.h"

#include <linux/fs.h>

namespace quarnvel {

namespace {

constexpr AIToolTrash::Sentences captureSentences {
    "The current AI home is not owned by this account.",
    "Cannot create private Trash.",
    "AI cleanup requires a private same-volume Trash owned by this account.",
    "Cannot create an AI recovery destination.",
    "Cannot pin AI recovery destination.",
    "Cannot inspect AI recovery destination.",
};

bool nameFree(int parent, const std::string &name)
{
    const auto named = sys::statAt(parent, name);
    return !named && named.error().code == ENOENT;
}

bool sameEntry(const SysResult<RawStat> &now, const SysResult<RawStat> &captured)
{
    return now && captured && now->sameObject(*captured) && now->mode == captured->mode
        && now->owner == captured->owner;
}

} // namespace

std::string AIToolTrashCapture::folderName(const AIToolPlan &plan, const AIToolItem &item)
{
    return privateTrashFolderName(folderPrefix, plan.id, item.id);
}

std::vector<RecoveryMove> AIToolTrashCapture::plannedMoves(const AIToolPlan &plan, const std::string &trash)
{
    std::vector<RecoveryMove> moves;
    for (const AIToolItem &item : plan.items) {
        // A Codex chat is deleted by Codex itself.
        if (item.kind != AIToolKind::codexSession)
            moves.push_back({item.url, trash + folderName(plan, item) + "/" + lastPathComponent(item.url), item.bytes});
    }
    return moves;
}

AIToolResult<AIToolReceipt> AIToolTrashCapture::moveToTrash(const AIToolItem &item, const std::string &folderName,
    const AIToolConfiguration &configuration, const AfterCapture &afterCapture, std::stop_token stop)
{
    if (!item.snapshot || !item.snapshot->root())
        return std::unexpected(AIToolError::refused("The AI item has no complete manifest."));
    const AIToolSnapshot &reviewed = *item.snapshot;
    const std::string name = lastPathComponent(item.url);
    const std::string parent = deletingLastPathComponent(item.url);
    const AIToolFS::Chain source = QV_TRY(AIToolFS::chain(parent, stop));
    if (source.identities() != reviewed.ancestors.list())
        return std::unexpected(AIToolError::refused("The AI source namespace changed."));
    const AIToolDigest digest = reviewed.sha256 ? AIToolDigest::sha256 : AIToolDigest::none;
    const auto snapshotIn = [&](int folder) {
        return AIToolFS::snapshot(folder, name, configuration, digest, AIToolAncestors(source.identities()), stop);
    };
    if (QV_TRY(snapshotIn(source.last())) != reviewed)
        return std::unexpected(AIToolError::refused("The AI contents changed immediately before capture."));

    const AIToolTrash trash = QV_TRY(AIToolTrash::open(configuration, reviewed.root(), captureSentences));
    if (!folderName.starts_with(folderPrefix))
        return std::unexpected(AIToolError::refused(std::string(captureSentences.folderNotCreated)));
    AIToolTrash::Folder folder = QV_TRY(trash.create(folderName, parent, captureSentences));
    const auto refuse = [&](AIToolError error) -> AIToolResult<AIToolReceipt> {
        trash.removeIfEmpty(folder);
        return std::unexpected(std::move(error));
    };
    if (auto verified = source.verify(); !verified)
        return refuse(verified.error());
    if (auto verified = trash.verify(); !verified)
        return refuse(verified.error());
    if (!trash.holds(folder))
        return refuse(AIToolError::refused("The AI recovery destination changed."));
    if (stop.stop_requested())
        return refuse(AIToolError::cancelled());
    if (auto moved = sys::renameat2(source.last(), name, folder.descriptor.get(), name, RENAME_NOREPLACE); !moved)
        return refuse(
            AIToolError::filesystem("Cannot capture AI data without overwriting another item.", moved.error().code));

    // From here on the item is in the Trash: every outcome is a receipt that says where it is.
    const std::string destination = trash.path(folder) + "/" + name;
    const auto captured = sys::statAt(folder.descriptor.get(), name);
    const auto prove = [&]() -> AIToolResult<void> {
        if (afterCapture)
            QV_TRY_VOID(afterCapture(destination));
        if (!AIToolFS::matchesAfterRename(reviewed, QV_TRY(snapshotIn(folder.descriptor.get()))))
            return std::unexpected(AIToolError::refused("Captured AI data differs from the reviewed manifest."));
        QV_TRY_VOID(source.verify());
        QV_TRY_VOID(trash.verify());
        if (!trash.holds(folder))
            return std::unexpected(AIToolError::refused("The AI recovery destination changed."));
        if (!nameFree(source.last(), name))
            return std::unexpected(AIToolError::refused("A new source appeared while AI data was captured."));
        return {};
    };
    const auto proven = prove();
    if (proven) {
        trash.removeIfEmpty(folder);
        return AIToolReceipt {item.id, item.url, destination, AIToolReceiptStatus::movedToTrash, item.bytes,
            item.kind == AIToolKind::worktree
                ? "Moved the finished coding branch to the Trash. Recover files puts it back."
                : "Moved to Trash. Recover files puts it back until you empty the Trash."};
    }

    // Back to the old name only when it is the captured entry, the Trash is trusted and
    // nothing took the name.
    const bool trusted = trash.verify() && trash.holds(folder);
    if (trusted && sameEntry(sys::statAt(folder.descriptor.get(), name), captured) && nameFree(source.last(), name)
        && source.verify())
        (void)sys::renameat2(folder.descriptor.get(), name, source.last(), name, RENAME_NOREPLACE);
    const bool stillCaptured = static_cast<bool>(sys::statAt(folder.descriptor.get(), name));
    AIToolReceipt receipt {item.id, item.url, std::nullopt, AIToolReceiptStatus::failed, 0, proven.error().message()};
    if (stillCaptured) {
        if (trusted)
            receipt.destination = destination;
        receipt.message += " The captured object is preserved for recovery.";
    } else {
        receipt.message += " The captured object was restored to its available source name.";
    }
    trash.removeIfEmpty(folder);
    return receipt;
}

} // namespace quarnvel
