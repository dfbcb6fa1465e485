#include "analyze/presentation/AnalyzeListPresentation.h"

#include "analyze/engine/AnalyzeFS.h"
#include "foundation/StandardStringOrder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace quarnvel::AnalyzeListPresentation {

namespace {

constexpr std::int64_t maximumBytes = std::numeric_limits<std::int64_t>::max();

bool isSmall(const AnalyzeEntry &entry)
{
    const AnalyzeMeasurement &m = entry.measurement;
    if (entry.isLink || m.status == AnalyzeSizeStatus::incomplete)
        return false;
    if (m.status == AnalyzeSizeStatus::partial && m.displayBytes == 0)
        return entry.cloudPlaceholderOnly;
    return m.displayBytes < smallEntryBytes;
}

bool isAscii(const std::string &text)
{
    return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

} // namespace

bool isUnknownSize(const AnalyzeEntry &entry)
{
    const AnalyzeMeasurement &m = entry.measurement;
    if (m.displayBytes != 0)
        return false;
    return m.status == AnalyzeSizeStatus::incomplete
        || (m.status == AnalyzeSizeStatus::partial && !entry.cloudPlaceholderOnly);
}

bool isVisible(const AnalyzeEntry &entry)
{
    return entry.measurement.displayBytes > 0 || isUnknownSize(entry);
}

bool displayOrder(const AnalyzeEntry &a, const AnalyzeEntry &b)
{
    if (a.measurement.displayBytes != b.measurement.displayBytes)
        return a.measurement.displayBytes > b.measurement.displayBytes;
    return standardCompare(a.id, b.id) < 0;
}

bool isVisibleInDisplayOrder(const std::vector<AnalyzeEntry> &entries)
{
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!isVisible(entries[i]) || (i > 0 && displayOrder(entries[i], entries[i - 1])))
            return false;
    }
    return true;
}

std::vector<AnalyzeEntry> visibleEntries(std::vector<AnalyzeEntry> entries)
{
    if (isVisibleInDisplayOrder(entries))
        return entries;
    std::erase_if(entries, [](const AnalyzeEntry &entry) { return !isVisible(entry); });
    return AnalyzeFS::sorted(std::move(entries));
}

std::vector<AnalyzeListRow> rows(const std::vector<AnalyzeEntry> &entries, bool groupSmallEntries)
{
    std::vector<AnalyzeListRow> result;
    result.reserve(entries.size());
    std::vector<const AnalyzeEntry *> small;
    for (const AnalyzeEntry &entry : entries) {
        if (!isVisible(entry))
            continue;
        if (groupSmallEntries && isSmall(entry))
            small.push_back(&entry);
        else
            result.push_back(AnalyzeListRow::single(entry));
    }
    if (small.size() == 1) {
        // A lone small entry keeps its own row, also beside single rows, so the list never
        // hides what the total counts.
        result.push_back(AnalyzeListRow::single(*small.front()));
    } else if (small.size() >= 2) {
        std::vector<std::string> ids;
        ids.reserve(small.size());
        for (const AnalyzeEntry *entry : small)
            ids.push_back(entry->id);
        result.push_back(AnalyzeListRow::aggregate(
            aggregateRowPrefix + aggregateIdentity(sortedIDs(std::move(ids))), std::move(small)));
    }
    return result;
}

std::string aggregateIdentity(const std::vector<std::string> &ids)
{
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    const auto mix = [&hash](unsigned char byte) {
        hash ^= byte;
        hash *= 0x100000001b3ULL;
    };
    for (const std::string &id : ids) {
        for (const char c : id)
            mix(static_cast<unsigned char>(c));
        mix(0x1F);
    }
    char hex[17];
    std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(hash));
    return std::to_string(ids.size()) + ":" + hex;
}

std::vector<std::string> sortedIDs(std::vector<std::string> ids)
{
    if (std::ranges::all_of(ids, isAscii)) {
        std::ranges::sort(ids);
        return ids;
    }
    std::stable_sort(
        ids.begin(), ids.end(), [](const std::string &a, const std::string &b) { return standardCompare(a, b) < 0; });
    return ids;
}

std::string percentage(std::int64_t size, std::int64_t total)
{
    if (size < 1 || total < 1)
        return "0%";
    const double p = static_cast<double>(size) / static_cast<double>(total) * 100.0;
    if (p < 1)
        return "<1%";
    const double whole = std::trunc(p);
    if (whole < 9223372036854775808.0)
        return std::to_string(static_cast<std::int64_t>(whole)) + "%";
    char text[400];
    std::snprintf(text, sizeof text, "%.0f%%", whole);
    return text;
}

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b)
{
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? maximumBytes : std::numeric_limits<std::int64_t>::min();
    return sum;
}

std::int64_t totalSize(const std::vector<AnalyzeListRow> &rows)
{
    std::int64_t total = 0;
    for (const AnalyzeListRow &row : rows) {
        std::int64_t rowSum = 0;
        for (const AnalyzeEntry *member : row.members())
            rowSum = saturatingAdd(rowSum, member->measurement.displayBytes);
        total = saturatingAdd(total, rowSum);
    }
    return total;
}

} // namespace quarnvel::AnalyzeListPresentation
