/*
 * Adds one file to the running sums, looking up its identity only when it has several links.
 */
#include "analyze/engine/AnalyzeByteAccounting.h"

namespace quarnvel {

std::expected<void, AnalyzeWalkError> AnalyzeByteAccounting::addFile(
    Identity identity, std::uint64_t links, std::int64_t allocatedBytes, std::int64_t logicalBytes)
{
    if (links > 1 && !seen.insert(identity).second)
        return {};
    // Both sums are worked out before either is stored, so an overflow in one leaves both totals
    // as they were.
    std::int64_t newAllocated = 0;
    std::int64_t newLogical = 0;
    if (__builtin_add_overflow(allocated, allocatedBytes, &newAllocated)
        || __builtin_add_overflow(logical, logicalBytes, &newLogical))
        return std::unexpected(AnalyzeWalkError::refused("Folder size exceeds the supported range."));
    allocated = newAllocated;
    logical = newLogical;
    return {};
}

} // namespace quarnvel
