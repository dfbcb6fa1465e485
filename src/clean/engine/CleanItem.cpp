/*
 * Adds up the display sizes of a list of items and stops at the limits of the 64-bit range instead
 * of wrapping.
 */
#include "clean/engine/CleanItem.h"

#include <algorithm>
#include <limits>

namespace quarnvel {

std::int64_t displayBytes(const std::vector<CleanItem> &items)
{
    constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t smallest = std::numeric_limits<std::int64_t>::min();
    std::int64_t sum = 0;
    for (const CleanItem &item : items) {
        // The sign of the item that overflowed tells which limit was passed. Returning at once
        // keeps later items from moving the total back.
        if (__builtin_add_overflow(sum, item.displayBytes(), &sum))
            return item.displayBytes() > 0 ? largest : smallest;
    }
    return sum;
}

} // namespace quarnvel
