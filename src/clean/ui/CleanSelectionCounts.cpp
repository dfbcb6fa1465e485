/*
 * Tallies items against the selected and selectable id sets, with byte sums that stop at the
 * 64-bit maximum.
 */
#include "clean/ui/CleanSelectionCounts.h"

#include <limits>

namespace quarnvel {

namespace {

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b)
{
    std::int64_t sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<std::int64_t>::max() : sum;
}

} // namespace

CleanSelectionCounts CleanSelectionCounts::of(const std::vector<CleanItem> &items,
    const std::set<std::string> &selectedIDs, const std::set<std::string> &selectableIDs)
{
    CleanSelectionCounts counts;
    for (const CleanItem &item : items) {
        // The total includes locked items. With sizes 5 and 3, both selected but only the first
        // selectable, totalBytes is 8 and selectedBytes is 5.
        counts.totalBytes = saturatingAdd(counts.totalBytes, item.displayBytes());
        if (!selectableIDs.contains(item.id))
            continue;
        ++counts.selectable;
        if (selectedIDs.contains(item.id)) {
            ++counts.selected;
            counts.selectedBytes = saturatingAdd(counts.selectedBytes, item.displayBytes());
        }
    }
    return counts;
}

} // namespace quarnvel
