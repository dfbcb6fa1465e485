/*
 * Turns measured entries into what a list shows: which are visible, in what order, folded into
 * which rows, and with what total and percentages. visibleEntries filters and sorts first; rows
 * keeps the order it is given and points into that vector, which must therefore outlive the rows
 * unchanged. The aggregate row's id comes from its members' sorted ids, so the same set of small
 * entries keeps its id when their sizes or order change.
 */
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
    // Partial with 0 bytes is small only for a mere cloud placeholder; otherwise the size is
    // unknown, and folding the entry would hide that.
    if (m.status == AnalyzeSizeStatus::partial && m.displayBytes == 0)
        return entry.cloudPlaceholderOnly;
    return m.displayBytes < smallEntryBytes;
}

bool isAscii(const std::string &text)
{
    // Where char is signed, bytes from 0x80 up are negative and would pass as ASCII without the
    // cast.
    return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Sorts items by their texts in ascending standard string order; plain byte order when every
// text is ASCII, which is the same order and much cheaper.
template <typename Item, typename Text> void sortInStandardOrder(std::vector<Item> &items, Text text)
{
    // A single text outside ASCII switches the whole sort to standardCompare, so one sort never
    // mixes two comparisons.
    if (std::ranges::all_of(items, [&text](const Item &item) { return isAscii(text(item)); })) {
        std::ranges::sort(items, {}, text);
        return;
    }
    std::ranges::stable_sort(
        items, [&text](const Item &a, const Item &b) { return standardCompare(text(a), text(b)) < 0; });
}

template <typename Item, typename Text> std::string identityOf(const std::vector<Item> &items, Text text)
{
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    const auto mix = [&hash](unsigned char byte) {
        hash ^= byte;
        hash *= 0x100000001b3ULL;
    };
    for (const Item &item : items) {
        for (const char c : text(item))
            mix(static_cast<unsigned char>(c));
        // The separator keeps the borders between ids in the hash: without it "ab", "c" and "a",
        // "bc" would feed the same bytes.
        mix(0x1F);
    }
    // Room for the 16 digits of 64 bits and the final null. Leading zeros are not written, so the
    // text may be shorter.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%llx", static_cast<unsigned long long>(hash));
    return std::to_string(items.size()) + ":" + hex;
}

const std::string &itself(const std::string &text)
{
    return text;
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
        // The later entry is asked whether it belongs before the earlier one, so two entries that
        // compare equal still pass.
        if (!isVisible(entries[i]) || (i > 0 && displayOrder(entries[i], entries[i - 1])))
            return false;
    }
    return true;
}

std::vector<AnalyzeEntry> visibleEntries(std::vector<AnalyzeEntry> entries)
{
    // One linear pass spares entries already in order the filtering and the sort.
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
        // Thousands of small entries: their ids are sorted in place, not copied.
        std::vector<const AnalyzeEntry *> byID = small;
        // Only the copy is sorted by id; small stays in display order for the row's members. The
        // hash reads byID, so moving small in the same call takes nothing from it.
        const auto id = [](const AnalyzeEntry *entry) -> const std::string & { return entry->id; };
        sortInStandardOrder(byID, id);
        result.push_back(AnalyzeListRow::aggregate(aggregateRowPrefix + identityOf(byID, id), std::move(small)));
    }
    return result;
}

// Hashes the ids in the order given, so they must come from sortedIDs to match the identity that
// rows puts after its prefix.
std::string aggregateIdentity(const std::vector<std::string> &ids)
{
    return identityOf(ids, itself);
}

std::vector<std::string> sortedIDs(std::vector<std::string> ids)
{
    sortInStandardOrder(ids, itself);
    return ids;
}

std::string percentage(std::int64_t size, std::int64_t total)
{
    if (size < 1 || total < 1)
        return "0%";
    const double p = static_cast<double>(size) / static_cast<double>(total) * 100.0;
    if (p < 1)
        return "<1%";
    // Cuts the fraction off instead of rounding: 999 of 1000 is 99.9 and shows as "99%".
    const double whole = std::trunc(p);
    // The bound is 2^63, from which the cast to int64_t would be undefined. The largest size
    // against a total of 1 gives about 9.2e20 and is printed from the double instead.
    if (whole < 9223372036854775808.0)
        return std::to_string(static_cast<std::int64_t>(whole)) + "%";
    char text[400];
    std::snprintf(text, sizeof text, "%.0f%%", whole);
    return text;
}

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b)
{
    std::int64_t sum = 0;
    // A sum overflows only when both numbers have the same sign, so the sign of b tells which end
    // to clamp to.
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
        // Both the row's sum and the total clamp, so huge sizes stay at the maximum instead of
        // wrapping to a negative total.
        total = saturatingAdd(total, rowSum);
    }
    return total;
}

} // namespace quarnvel::AnalyzeListPresentation
