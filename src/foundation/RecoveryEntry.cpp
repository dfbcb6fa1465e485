/*
 * Groups journal entries into cleanup batches and adds up their sizes. group sorts a copy newest
 * first, then walks it once and files each entry under the key from batchKey. Because of that
 * sort, batches come out in the order of their newest entries.
 */
#include "foundation/RecoveryEntry.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <map>

namespace quarnvel {

namespace {

std::string batchKey(const RecoveryEntry &entry)
{
    if (entry.batch)
        return entry.batch->toString();
    char buffer[64];
    const auto [end, error]
        = std::to_chars(buffer, buffer + sizeof buffer, secondsSince1970(entry.movedAt), std::chars_format::fixed);
    std::string seconds(buffer, error == std::errc {} ? end : buffer);
    // Whole seconds print without a point, so 1700000000 becomes 1700000000.0 in the key.
    if (seconds.find('.') == std::string::npos)
        seconds += ".0";
    return entry.feature + "@" + seconds;
}

} // namespace

std::optional<std::int64_t> RecoveryBatch::bytes() const
{
    // Empty until an entry with a size turns up, which keeps an unknown total apart from zero
    // bytes.
    std::optional<std::int64_t> sum;
    for (const RecoveryEntry &entry : entries) {
        if (!entry.bytes)
            continue;
        std::int64_t next = 0;
        // Saturate: a hand-edited journal must not overflow the sum.
        if (__builtin_add_overflow(sum.value_or(0), *entry.bytes, &next))
            next = std::numeric_limits<std::int64_t>::max();
        sum = next;
    }
    return sum;
}

std::vector<RecoveryBatch> RecoveryBatch::group(const std::vector<RecoveryEntry> &entries)
{
    std::vector<RecoveryEntry> sorted = entries;
    std::stable_sort(sorted.begin(), sorted.end(),
        [](const RecoveryEntry &a, const RecoveryEntry &b) { return a.movedAt > b.movedAt; });
    std::vector<RecoveryBatch> batches;
    std::map<std::string, std::size_t> indexByKey;
    for (RecoveryEntry &entry : sorted) {
        std::string key = batchKey(entry);
        // batches.size() is the slot the push below fills; a key seen before keeps its earlier
        // index.
        auto [found, inserted] = indexByKey.try_emplace(key, batches.size());
        if (inserted)
            batches.push_back({std::move(key), entry.feature, entry.movedAt, {}});
        RecoveryBatch &batch = batches[found->second];
        batch.movedAt = std::max(batch.movedAt, entry.movedAt);
        batch.entries.push_back(std::move(entry));
    }
    return batches;
}

} // namespace quarnvel
