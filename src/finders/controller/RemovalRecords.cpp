#include "finders/controller/RemovalRecords.h"

#include "foundation/ActivityLog.h"
#include "foundation/Plural.h"

#include <algorithm>

namespace quarnvel {

namespace {

constexpr std::size_t keptLinesShown = 5;

} // namespace

void recordRemoval(const std::vector<RecoveryMove> &moves, std::size_t movedCount, std::int64_t bytes,
    const std::string &feature, const std::string &recoveryJournal, const std::string &trashPrefix,
    const std::string &activityLog, Date now)
{
    RecoveryJournal::record(moves, feature, recoveryJournal, trashPrefix, now);
    if (movedCount > 0)
        ActivityLog::append(feature, static_cast<std::int64_t>(movedCount), std::max<std::int64_t>(bytes, 0), false,
            now, activityLog);
}

std::optional<std::string> keptFilesText(const std::vector<std::string> &keptLines)
{
    if (keptLines.empty())
        return std::nullopt;
    std::string text = plural(static_cast<std::int64_t>(keptLines.size()), "file") + " stayed where they were:";
    for (std::size_t i = 0; i < std::min(keptLinesShown, keptLines.size()); ++i)
        text += "\n" + keptLines[i];
    return text;
}

} // namespace quarnvel
