/*
 * Answers for a snapshot's shared parts even when they were never filled: no ancestors read as an
 * empty list, no own record as nullopt.
 */
#include "aitools/engine/AIToolSnapshot.h"

#include <algorithm>

namespace quarnvel {

const std::vector<FolderIdentity> &AIToolAncestors::list() const
{
    // Static because a reference to it is handed out.
    static const std::vector<FolderIdentity> none;
    return m_list ? *m_list : none;
}

std::optional<FileRecord> AIToolSnapshot::root() const
{
    const auto found = std::ranges::find_if(records, [](const FileRecord &record) { return record.path.empty(); });
    if (found == records.end())
        return std::nullopt;
    return *found;
}

} // namespace quarnvel
