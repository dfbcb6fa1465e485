/*
 * Turns a candidate into an item with its manifest and, where something speaks against it, the
 * reason it is held. The manifest comes first because the size, the date and the worktree check
 * are taken from it. Then the path rules, the running tools and git are asked in that order, and
 * the first objection decides.
 */
#include "aitools/engine/AIToolInspection.h"

#include "aitools/engine/AIToolCatalog.h"
#include "aitools/engine/AIToolFS.h"
#include "aitools/engine/AIToolWorktree.h"
#include "platform/SysError.h"

#include <chrono>

namespace quarnvel {

AIToolResult<AIToolItem> AIToolInspection::inspect(const Candidate &candidate, const AIToolRetention &retention,
    const ActivityRead &activity, std::stop_token stop, const Pinned *pinned) const
{
    const bool chat = candidate.kind == AIToolKind::session || candidate.kind == AIToolKind::archive;
    const AIToolDigest digest = chat ? AIToolDigest::sha256 : AIToolDigest::none;
    AIToolSnapshot snapshot = QV_TRY(pinned
            ? AIToolFS::snapshot(pinned->parent, pinned->name, configuration, digest, *pinned->ancestors, stop)
            : AIToolFS::snapshot(candidate.url, configuration, digest, stop));
    const auto root = snapshot.root();
    if (!root)
        return std::unexpected(AIToolError::refused("The AI item has no complete root identity."));

    AIToolItem item;
    item.id = std::string(toString(candidate.kind)) + ":" + candidate.url;
    item.toolID = candidate.tool;
    item.kind = candidate.kind;
    item.title = candidate.title;
    item.url = candidate.url;
    for (const FileRecord &record : snapshot.records)
        item.bytes += record.allocatedBytes;
    // Read from root before the snapshot is moved into the item; keep this order.
    item.modifiedAt = dateFromFileTime(root->modificationSeconds, root->modificationNanoseconds);
    item.snapshot = std::move(snapshot);
    item.ruleID = candidate.rule;

    // A broken rule still returns an item, with its reason, and the activity is then not asked
    // for. Only a cancellation becomes an error here.
    if (auto allowed = AIToolCatalog::validatePath(item, retention, configuration, stop); !allowed) {
        if (allowed.error().isCancelled())
            return std::unexpected(allowed.error());
        item.heldReason = allowed.error().message();
        return item;
    }
    const AIToolActivity &running = *QV_TRY(activity());
    // Comes before the tool test, because an incomplete list cannot show that a tool is not
    // running.
    if (!running.issues.empty()) {
        item.heldReason = "AI process inspection is incomplete; data is kept.";
    } else if (running.activeTools.contains(candidate.tool)
        && !AIToolCatalog::mayIgnoreBusyOwner(item, configuration)) {
        item.heldReason = "In use by " + std::string(title(candidate.tool)) + "; quit it and rescan.";
    } else if (candidate.kind == AIToolKind::worktree) {
        // A successful answer is itself stored as the held reason, while a failed inspection holds
        // the worktree with the error's text.
        auto answer = AIToolWorktree::inspect(item.url, *item.snapshot, configuration, environment, stop);
        if (!answer && answer.error().isCancelled())
            return std::unexpected(answer.error());
        if (!answer)
            item.heldReason = "Git inspection was unavailable; the worktree is kept. " + answer.error().message();
        else
            item.heldReason = std::move(*answer);
    }
    return item;
}

} // namespace quarnvel
