#include "aitools/engine/AIToolSnapshot.h"

#include <algorithm>

namespace quarnvel {

std::optional<CleanFileRecord> AIToolSnapshot::root() const
{
    const auto found
        = std::ranges::find_if(records, [](const CleanFileRecord &record) { return record.relativePath.empty(); });
    if (found == records.end())
        return std::nullopt;
    return *found;
}

} // namespace quarnvel
