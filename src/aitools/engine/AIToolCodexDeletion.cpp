/*
 * Removes one indexed chat by running Codex's own deletion command between two sets of checks. The
 * chat is derived afresh with recheck, its row is read again together with an image of the index,
 * and a recovery copy is made from both. After a second recheck the command runs, and proveDeleted
 * compares what it left behind with the identities recorded before. Failures up to the copy are
 * errors; later ones become receipts, kept while the command has not been run and failed once it
 * has.
 */
#include "aitools/engine/AIToolCodex.h"
#include "aitools/engine/AIToolCodexRecovery.h"
#include "aitools/engine/AIToolFS.h"
#include "platform/PathNames.h"
#include "platform/Sys.h"

namespace quarnvel {

namespace {

// Nothing but exit 0 of a complete, unstopped run counts as Codex's success.
bool complete(const ChildCommandResult &result)
{
    return result.exitCode == 0 && !result.timedOut && !result.cancelled && !result.truncated;
}

// The thread gone from the same index, and its rollout gone from the same folder.
AIToolResult<void> proveDeleted(const AIToolItem &item, const ChildCommandResult &result,
    const AIToolCodexRecovery &recovery, const AIToolConfiguration &configuration)
{
    QV_TRY_VOID(recovery.verify());
    const AIToolCodexReference &reference = *item.codexReference;
    // The device, inode and ancestors were recorded by read before the command ran. Without this
    // comparison, a new database put at the same path without the thread would pass for a
    // deletion.
    const AIToolFS::Chain index = QV_TRY(AIToolFS::chain(deletingLastPathComponent(reference.index)));
    const auto indexFile = sys::statAt(index.last(), lastPathComponent(reference.index));
    if (index.identities() != reference.indexAncestors.list() || !indexFile
        || indexFile->device != reference.indexDevice || indexFile->inode != reference.indexInode)
        return std::unexpected(
            AIToolError::refused("The reviewed Codex index namespace was replaced during deletion."));
    QV_TRY_VOID(index.verify());

    // The index must still be the newest as well: had Codex started state_6.sqlite while
    // state_5.sqlite was the recorded one, the thread could live on there.
    const std::vector<std::string> found = QV_TRY(AIToolCodex::indexes(configuration));
    if (found.empty() || found.front() != reference.index
        || !QV_TRY(
            AIToolCodex::read(reference.index, reference.threadID, false, AIToolCodex::indexRowCeiling, configuration))
                .rows.empty())
        return std::unexpected(
            AIToolError::refused("The vendor command did not leave a verified absent thread in the same Codex index."));

    const AIToolFS::Chain rollout = QV_TRY(AIToolFS::chain(deletingLastPathComponent(item.url)));
    if (!item.snapshot || rollout.identities() != item.snapshot->ancestors.list())
        return std::unexpected(
            AIToolError::refused("The reviewed rollout namespace changed after the vendor command."));
    // Only ENOENT counts as gone. A stat that fails for lack of permission, say, leaves the file's
    // existence open and fails the proof.
    const auto left = sys::statAt(rollout.last(), lastPathComponent(item.url));
    if (left || left.error().code != ENOENT)
        return std::unexpected(
            AIToolError::refused("The rollout still exists or a replacement appeared after the vendor command."));
    QV_TRY_VOID(rollout.verify());

    // Judged last, so a thread that is really gone still ends as a failure when the command timed
    // out or its output was cut off.
    if (!complete(result))
        return std::unexpected(AIToolError::refused(
            "Codex deletion did not return a complete successful command result; its state may have changed."));
    return {};
}

} // namespace

AIToolResult<AIToolReceipt> AIToolCodex::deleteThread(const AIToolItem &item, const AIToolRetention &retention,
    const AIToolConfiguration &configuration, const AIToolEnvironment &environment, std::stop_token stop)
{
    const AIToolError ineligible = AIToolError::refused("The reviewed indexed chat is no longer eligible.");
    const AIToolItem fresh = QV_TRY(recheck(item, retention, configuration, environment, stop));
    // recheck returns a held chat as an item with heldReason set, not as an error, and does not
    // compare rollout fingerprints, so both are tested here.
    if (fresh.heldReason || !fresh.snapshot || !item.snapshot || *fresh.snapshot != *item.snapshot
        || !fresh.codexReference)
        return std::unexpected(ineligible);
    const std::optional<std::string> program = QV_TRY(executable(configuration, environment, stop));
    if (!program)
        return std::unexpected(ineligible);
    // The row and the recovery image come from one request, so a row equal to the checked one ties
    // the image to that state of the thread.
    const IndexRead reread = QV_TRY(
        read(fresh.codexReference->index, fresh.codexReference->threadID, true, indexRowCeiling, configuration, stop));
    if (reread.rows.size() != 1 || reread.rows.front() != *fresh.codexReference || !reread.recoveryImage)
        return std::unexpected(AIToolError::refused("A coherent Codex index recovery snapshot could not be verified."));
    const std::unique_ptr<AIToolCodexRecovery> recovery
        = QV_TRY(AIToolCodexRecovery::create(fresh, *reread.recoveryImage, configuration, stop));

    // The copy exists: from here on every outcome is a receipt naming it while it verifies.
    const auto receipt = [&](AIToolReceiptStatus status, const std::string &error) {
        // Verified anew for each receipt, so destination names the copy only if it still holds at
        // that moment.
        const bool verified = static_cast<bool>(recovery->verify());
        AIToolReceipt result {item.id, item.url, std::nullopt, status, 0, {}};
        if (verified) {
            result.destination = recovery->url();
            result.destinationIsCopy = true;
        }
        if (status == AIToolReceiptStatus::kept) {
            result.message = error
                + (verified ? " The prepared recovery copy is preserved."
                            : " The prepared recovery copy could not be revalidated.");
        } else {
            result.message = "Codex deletion may have changed the index or rollout. " + error
                + (verified
                        ? " The verified pre-operation recovery copy is preserved; rescan before any further action."
                        : " The prepared recovery copy could not be revalidated; do not assume it is complete.");
        }
        return result;
    };
    const auto kept = [&](const std::string &error) { return receipt(AIToolReceiptStatus::kept, error); };

    // Making the copy takes time in which Codex may have been started or the chat continued. A
    // rollout that grew by one line meanwhile no longer matches item.snapshot and ends as kept.
    const auto again = recheck(item, retention, configuration, environment, stop);
    if (!again)
        return kept(again.error().message());
    if (again->heldReason)
        return kept(*again->heldReason);
    if (!again->snapshot || *again->snapshot != *item.snapshot)
        return kept("The indexed chat changed after recovery capture.");
    if (auto verified = recovery->verify(); !verified)
        return kept(verified.error().message());
    if (stop.stop_requested())
        return kept(AIToolError::cancelled().message());
    const auto command = AIToolCodex::command(*program, fresh.codexReference->threadID);
    if (!command)
        return kept(command.error().message());

    // Once Codex is asked, the command and its proof run to the end: a half-proven deletion
    // must not be reported as merely stopped.
    const auto result = environment.run(*command, std::stop_token {});
    // A run error does not show that Codex did nothing, so the receipt is failed, with its
    // warning, and not kept.
    if (!result)
        return receipt(AIToolReceiptStatus::failed, result.error().message());
    if (auto proven = proveDeleted(fresh, *result, *recovery, configuration); !proven)
        return receipt(AIToolReceiptStatus::failed, proven.error().message());
    if (!recovery->verify())
        return receipt(AIToolReceiptStatus::failed, "A Codex recovery file changed or is incomplete.");
    // The one receipt with a byte count: fresh.bytes is the rollout's allocated size measured
    // before the command, while kept and failed receipts report 0.
    return AIToolReceipt {item.id, item.url, recovery->url(), AIToolReceiptStatus::completed, fresh.bytes,
        "Deleted the reviewed indexed chat using Codex. A coherent index snapshot and rollout copy remain in Trash "
        "for manual recovery; no automatic live-index restore is provided.",
        true};
}

} // namespace quarnvel
