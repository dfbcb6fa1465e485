/*
 * Keeps the recovery record in step with a removal and words what is reported afterwards.
 * planRecovery() writes all planned moves in one call, before any file is touched, and
 * recordedMove() then wraps each single move.
 */
#include "finders/controller/RemovalRecords.h"

#include "foundation/Plural.h"
#include "foundation/RecoveryRecorder.h"

#include <algorithm>

namespace quarnvel {

namespace {

// Cuts the list but not the count: with 8 kept lines the text says 8 files and shows the first 5.
constexpr std::size_t keptLinesShown = 5;

std::optional<std::string> keptFilesText(const std::vector<std::string> &keptLines)
{
    if (keptLines.empty())
        return std::nullopt;
    std::string text = plural(static_cast<std::int64_t>(keptLines.size()), "file")
        + (keptLines.size() == 1 ? " stayed where it was:" : " stayed where they were:");
    for (std::size_t i = 0; i < std::min(keptLinesShown, keptLines.size()); ++i)
        text += "\n" + keptLines[i];
    return text;
}

} // namespace

std::expected<std::map<std::string, std::string>, std::string> planRecovery(
    RecoveryRecorder &recovery, const std::vector<DuplicateFile> &files, const TrashPlan &plan, std::stop_token stop)
{
    std::map<std::string, std::string> byFile;
    // Having no planner is not an error: nothing is written and the map is empty.
    if (!plan)
        return byFile;
    const std::vector<std::optional<std::string>> paths = plan(files, std::move(stop));
    std::vector<RecoveryMove> planned;
    // Paths belong to files by position. A file with an empty entry, or past the end of a shorter
    // answer, is left out of both the record and the map.
    for (std::size_t i = 0; i < files.size() && i < paths.size(); ++i) {
        if (paths[i]) {
            planned.push_back({files[i].path, *paths[i], files[i].size});
            byFile.emplace(files[i].path, *paths[i]);
        }
    }
    // Writing comes before returning the map, so a caller gets planned paths only once they are on
    // record.
    if (auto written = recovery.plan(planned); !written)
        return std::unexpected(written.error());
    return byFile;
}

DuplicateRemoval::TrashResult recordedMove(RecoveryRecorder &recovery, const DuplicateFile &file,
    const std::function<DuplicateRemoval::TrashResult(const DuplicateRemoval::Announce &)> &move)
{
    auto moved = move([&](const std::string &original, const std::string &trashed) {
        return recovery.announce({original, trashed, file.size});
    });
    // A success may carry no path, and then there is nothing to add. A failure that still left
    // something in the Trash is added as well, so that it can be found again.
    if (moved && *moved)
        recovery.add({file.path, **moved, file.size});
    else if (!moved && moved.error().leftInTrash)
        recovery.add({file.path, *moved.error().leftInTrash, std::nullopt}); // not the reviewed file: no size
    return moved;
}

std::optional<std::string> removalAlertText(
    const std::vector<std::string> &keptLines, const std::vector<std::string> &notInRecover)
{
    const std::optional<std::string> kept = keptFilesText(keptLines);
    const std::optional<std::string> missing = notInRecoverText(notInRecover);
    if (kept && missing)
        return *kept + "\n\n" + *missing;
    // At most one text is set here; with neither, the result is empty.
    return kept ? kept : missing;
}

} // namespace quarnvel
