#include "clean/engine/CleanItem.h"

#include <algorithm>
#include <limits>

namespace quarnvel {

const FileRecord *CleanTreeFingerprint::root() const
{
    const auto found = std::ranges::find_if(records, [](const FileRecord &record) { return record.path.empty(); });
    return found == records.end() ? nullptr : &*found;
}

std::int64_t displayBytes(const std::vector<CleanItem> &items)
{
    constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t smallest = std::numeric_limits<std::int64_t>::min();
    std::int64_t sum = 0;
    for (const CleanItem &item : items) {
        if (__builtin_add_overflow(sum, item.displayBytes(), &sum))
            return item.displayBytes() > 0 ? largest : smallest;
    }
    return sum;
}

} // namespace quarnvel
