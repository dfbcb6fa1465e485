/*
 * Carries out one removal with its Recover record: it plans the Trash paths, lets the engine move
 * the files through a recording wrapper, then totals the receipts and closes the record.
 */
#include "finders/controller/FinderRemoval.h"

#include "finders/controller/FinderDependencies.h"
#include "finders/controller/RemovalRecords.h"
#include "foundation/RecoveryRecorder.h"

namespace quarnvel {

FinderRemoval FinderRemoval::run(const char *feature, const std::vector<DuplicateFile> &chosen,
    const FinderDependencies &dependencies, const Engine &engine, std::stop_token stop)
{
    FinderRemoval removal;
    const std::string trashPrefix = dependencies.trashPrefix();
    RecoveryRecorder recovery(
        feature, dependencies.recoveryJournal, trashPrefix, dependencies.clock, dependencies.activityLog);
    const auto planned = planRecovery(recovery, chosen, dependencies.plan, stop);
    const RecordedMove move = [&](const DuplicateFile &file, const Move &mover) -> DuplicateRemoval::TrashResult {
        // When planning failed, each move is refused with the plan's error, so no file is moved
        // through this wrapper.
        if (!planned)
            return std::unexpected(planned.error());
        const auto path = planned->find(file.path);
        // A file without a planned path gets an empty start.
        const std::string start = path == planned->end() ? std::string() : path->second;
        return recordedMove(
            recovery, file, [&](const DuplicateRemoval::Announce &announce) { return mover(announce, start); });
    };
    for (const Receipt &receipt : engine(move)) {
        if (receipt.kept) {
            removal.keptLines.push_back(receipt.name + ": " + *receipt.kept);
            continue;
        }
        removal.removed.insert(receipt.file.path);
        removal.bytes += receipt.file.size;
        // Counts only moves whose known path lies below the home Trash; recoverText compares this
        // with the number removed.
        if (receipt.trashed && receipt.trashed->starts_with(trashPrefix))
            ++removal.movesIntoHomeTrash;
    }
    // The totals are handed over before finish, and notInRecover is read after it.
    recovery.count({static_cast<std::int64_t>(removal.removed.size()), removal.bytes});
    recovery.finish();
    removal.notInRecover = recovery.notInRecover();
    return removal;
}

} // namespace quarnvel
