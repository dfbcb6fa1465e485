/*
 * Compares two scans of the same place, giving the change of each notable entry and the total
 * change. Entries are matched by id, and only sizes that are fully measured in both scans are
 * subtracted. Sums and differences saturate instead of overflowing.
 */
#include "analyze/controller/AnalyzeGrowth.h"

#include "analyze/presentation/AnalyzeListPresentation.h"
#include "analyze/controller/AnalyzeByteText.h"

#include <chrono>
#include <limits>
#include <set>
#include <unordered_map>

namespace quarnvel {

namespace {

bool isComparable(const AnalyzeEntry &entry)
{
    return entry.fingerprint && !entry.measurement.isLowerBound
        && entry.measurement.status == AnalyzeSizeStatus::sized;
}

std::int64_t saturatingSubtract(std::int64_t a, std::int64_t b)
{
    std::int64_t difference = 0;
    // Overflow goes upward only when a negative number is subtracted, so the sign of b picks the
    // limit.
    if (__builtin_sub_overflow(a, b, &difference))
        return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return difference;
}

} // namespace

std::optional<AnalyzeGrowth> AnalyzeGrowth::between(const AnalyzeScanResult &previous, const AnalyzeScanResult &current)
{
    if (previous.location != current.location)
        return std::nullopt;
    const double interval = std::chrono::duration<double>(current.scannedAt - previous.scannedAt).count();
    // Written as a negation so that a NaN interval is refused too. A current scan dated before the
    // previous one gives a negative interval and is refused as well.
    if (!(interval >= minimumInterval))
        return std::nullopt;

    std::unordered_map<std::string, std::int64_t> earlierSizes;
    std::set<std::string> earlierIDs;
    for (const AnalyzeEntry &entry : previous.entries) {
        earlierIDs.insert(entry.id);
        if (isComparable(entry))
            earlierSizes.try_emplace(entry.id, entry.measurement.displayBytes);
    }
    std::set<std::string> currentIDs;
    for (const AnalyzeEntry &entry : current.entries)
        currentIDs.insert(entry.id);

    AnalyzeGrowth growth;
    growth.since = previous.scannedAt;
    for (const AnalyzeEntry &entry : current.entries) {
        if (!isComparable(entry))
            continue;
        std::int64_t delta = 0;
        if (const auto earlier = earlierSizes.find(entry.id); earlier != earlierSizes.end())
            delta = saturatingSubtract(entry.measurement.displayBytes, earlier->second);
        else if (earlierIDs.contains(entry.id))
            continue; // known before, but not comparable then
        else
            delta = entry.measurement.displayBytes;
        growth.total = AnalyzeListPresentation::saturatingAdd(growth.total, delta);
        // The total takes every delta, the map only large ones: growth of 40,000,000 bytes moves
        // the total but gets no entry.
        if (delta >= notableChange || delta <= -notableChange)
            growth.changes[entry.id] = delta;
    }
    // Entries that are gone count as a shrink by their earlier size in the total, but are not
    // listed in changes.
    for (const auto &[id, size] : earlierSizes) {
        if (!currentIDs.contains(id))
            growth.total = saturatingSubtract(growth.total, size);
    }
    return growth;
}

QString AnalyzeGrowth::label(std::int64_t delta)
{
    if (delta < 0) {
        // The smallest 64-bit value has no positive counterpart, so it is shown as the largest
        // one.
        const std::int64_t magnitude
            = delta == std::numeric_limits<std::int64_t>::min() ? std::numeric_limits<std::int64_t>::max() : -delta;
        return QStringLiteral("\u2212") + analyzeByteText(magnitude);
    }
    return QStringLiteral("+") + analyzeByteText(delta);
}

} // namespace quarnvel
