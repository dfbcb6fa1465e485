/*
 * Decides when the entries of a level are alike enough to be drawn as groups, and which kind tints
 * the aggregate tile. The three decisions share a first step: they give up unless the sizes of all
 * entries are final, then go on with the entries above zero bytes. dominantGroups and
 * uniformGroups test the sizes, bundle the entries through grouped() and copy the result, while
 * aggregateTintKind adds up bytes per kind. Until that copy, the helpers work on pointers into the
 * caller's vector, which must not change meanwhile.
 */
#include "analyze/presentation/AnalyzeTreemapSemanticRules.h"

#include "analyze/engine/AnalyzeKindRules.h"
#include "analyze/presentation/AnalyzeListPresentation.h"

#include <unicode/numfmt.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <memory>

namespace quarnvel::AnalyzeTreemapSemanticRules {

namespace {

// The cast to unsigned char is needed because tolower is undefined for negative values, which
// bytes of non-ASCII names can have.
std::string lowered(std::string text)
{
    for (char &c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string uppered(std::string text)
{
    for (char &c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// One entry that is still being measured is enough to rule out grouping and tinting, as its final
// size could overturn the result. An empty list passes, so callers need their own check for it.
bool allSized(const std::vector<AnalyzeEntry> &entries)
{
    return std::ranges::all_of(
        entries, [](const AnalyzeEntry &entry) { return entry.measurement.status == AnalyzeSizeStatus::sized; });
}

std::vector<const AnalyzeEntry *> positive(const std::vector<AnalyzeEntry> &entries)
{
    std::vector<const AnalyzeEntry *> kept;
    kept.reserve(entries.size());
    for (const AnalyzeEntry &entry : entries) {
        if (entry.measurement.displayBytes > 0)
            kept.push_back(&entry);
    }
    return kept;
}

// Summed as double, so many large sizes cannot overflow; the result is only compared with shares,
// where the rounding does not matter much.
double byteSum(const std::vector<const AnalyzeEntry *> &entries)
{
    double sum = 0;
    for (const AnalyzeEntry *entry : entries)
        sum += static_cast<double>(entry->measurement.displayBytes);
    return sum;
}

// Orders groups of equal size by a text that depends on the key alone, not on the order of the
// entries.
std::string tieText(const Key &key)
{
    return std::string(toString(key.kind)) + ":" + key.fileTypeLabel.value_or("");
}

// The label that splits a kind into file types. The two spellings of JPEG and TIFF are joined
// before the kind is looked at, so they share a group. Other extensions count just for the kinds
// listed, so a png image becomes "PNG", while a document gets no label and is grouped by its kind
// alone.
std::optional<std::string> labelOf(const AnalyzeEntry &entry, AnalyzeKind kind)
{
    if (entry.isDirectory)
        return std::nullopt;
    const std::string extension = lowered(entry.url.pathExtension());
    if (extension.empty())
        return std::nullopt;
    if (extension == "jpg" || extension == "jpeg")
        return "JPEG";
    if (extension == "tif" || extension == "tiff")
        return "TIFF";
    switch (kind) {
    case AnalyzeKind::archive:
    case AnalyzeKind::diskImage:
    case AnalyzeKind::image:
    case AnalyzeKind::video:
    case AnalyzeKind::audio:
    case AnalyzeKind::design:
        return uppered(extension);
    default:
        return std::nullopt;
    }
}

// Groups of entries by key, largest first, before their members are copied out.
struct Grouping {
    Key key;
    std::vector<const AnalyzeEntry *> members;
    std::int64_t size = 0;
};

// Collects the entries by kind, or by kind and file type label if extensionSpecific is set.
// Members end up in display order and groups from largest to smallest, so the first group is the
// one with the most bytes.
std::vector<Grouping> grouped(const std::vector<const AnalyzeEntry *> &entries, bool extensionSpecific)
{
    std::vector<Grouping> groups;
    for (const AnalyzeEntry *entry : entries) {
        const AnalyzeKind kind = kindOf(*entry);
        Key key {kind, extensionSpecific ? labelOf(*entry, kind) : std::nullopt};
        auto found = std::ranges::find(groups, key, &Grouping::key);
        if (found == groups.end()) {
            groups.push_back({std::move(key), {}, 0});
            // push_back may move the vector's storage, so the iterator is taken again.
            found = groups.end() - 1;
        }
        found->members.push_back(entry);
        if (entry->measurement.displayBytes > 0)
            found->size = AnalyzeListPresentation::saturatingAdd(found->size, entry->measurement.displayBytes);
    }
    for (Grouping &group : groups) {
        std::stable_sort(group.members.begin(), group.members.end(),
            [](const AnalyzeEntry *a, const AnalyzeEntry *b) { return AnalyzeListPresentation::displayOrder(*a, *b); });
    }
    std::ranges::stable_sort(groups, [](const Grouping &a, const Grouping &b) {
        if (a.size != b.size)
            return a.size > b.size;
        return tieText(a.key) < tieText(b.key);
    });
    return groups;
}

std::vector<Group> copied(const std::vector<Grouping> &groups)
{
    std::vector<Group> result;
    for (const Grouping &grouping : groups) {
        Group group {grouping.key, {}};
        group.members.reserve(grouping.members.size());
        for (const AnalyzeEntry *member : grouping.members)
            group.members.push_back(*member);
        result.push_back(std::move(group));
    }
    return result;
}

} // namespace

std::int64_t Group::size() const
{
    std::int64_t total = 0;
    for (const AnalyzeEntry &member : members) {
        if (member.measurement.displayBytes > 0)
            total = AnalyzeListPresentation::saturatingAdd(total, member.measurement.displayBytes);
    }
    return total;
}

// Gives for example "JPEG (12)", or the kind's title in front if there is no file type label.
std::string Group::title() const
{
    return key.fileTypeLabel.value_or(kindTitle(key.kind)) + " ("
        + decimalCount(static_cast<std::int64_t>(members.size())) + ")";
}

// Formats with the separators of ICU's default locale, so 1234 may read "1,234"; if no formatter
// can be made, the plain digits are returned.
std::string decimalCount(std::int64_t count)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createInstance(status));
    if (U_FAILURE(status) || !format)
        return std::to_string(count);
    icu::UnicodeString text;
    format->format(static_cast<int64_t>(count), text);
    std::string utf8;
    text.toUTF8String(utf8);
    return utf8;
}

std::string kindTitle(AnalyzeKind kind)
{
    switch (kind) {
    case AnalyzeKind::folder: return "Folder";
    case AnalyzeKind::backup: return "Backup";
    case AnalyzeKind::archive: return "Archive";
    case AnalyzeKind::diskImage: return "Disk image";
    case AnalyzeKind::installerApp: return "App or installer";
    case AnalyzeKind::image: return "Images";
    case AnalyzeKind::video: return "Videos";
    case AnalyzeKind::audio: return "Audio";
    case AnalyzeKind::design: return "Design";
    case AnalyzeKind::document: return "Documents";
    case AnalyzeKind::developer: return "Dev files";
    case AnalyzeKind::data: return "Data";
    case AnalyzeKind::hiddenFolder: return "Hidden";
    case AnalyzeKind::alias: return "Alias";
    case AnalyzeKind::other: return "Other";
    case AnalyzeKind::incomplete: return "Sizing";
    }
    return "Other";
}

AnalyzeKind kindOf(const AnalyzeEntry &entry)
{
    return classifyAnalyzeKind(entry.url, entry.isDirectory, entry.isLink, entry.name, entry.measurement.status,
        entry.measurement.displayBytes);
}

// Directories are turned away before the kind is worked out, which saves the classification.
std::optional<std::string> fileTypeLabel(const AnalyzeEntry &entry)
{
    if (entry.isDirectory)
        return std::nullopt;
    return labelOf(entry, kindOf(entry));
}

// Groups by file type if one type makes up nearly everything. There must be at least 80 files with
// bytes, none holding more than 3% of them, and the largest group needs 85% of both files and
// bytes. Of 100 files, 90 JPEGs with 92% of the bytes pass; with 80 JPEGs the result is empty. The
// smaller groups are returned too.
std::optional<std::vector<Group>> dominantGroups(const std::vector<AnalyzeEntry> &entries)
{
    if (!allSized(entries))
        return std::nullopt;
    const std::vector<const AnalyzeEntry *> kept = positive(entries);
    if (kept.size() < 80)
        return std::nullopt;
    const double sum = byteSum(kept);
    if (!(sum > 0))
        return std::nullopt;
    const auto largest = std::ranges::max(kept, {}, [](const AnalyzeEntry *e) { return e->measurement.displayBytes; });
    if (static_cast<double>(largest->measurement.displayBytes) > 0.03 * sum)
        return std::nullopt;
    const std::vector<Grouping> groups = grouped(kept, true);
    // The count test above ensures that there is at least one group here.
    const Grouping &first = groups.front();
    if (static_cast<double>(first.members.size()) < 0.85 * static_cast<double>(kept.size())
        || static_cast<double>(first.size) < 0.85 * sum)
        return std::nullopt;
    return copied(groups);
}

// Groups by kind if the files are of similar size, measured as the standard deviation divided by
// the mean. Half the files at 80 bytes and half at 120 give 20 / 100 = 0.2, below the limit of
// 0.35. One file far above the rest quickly breaks the limit.
std::optional<std::vector<Group>> uniformGroups(const std::vector<AnalyzeEntry> &entries, std::size_t minimumCount)
{
    if (!allSized(entries))
        return std::nullopt;
    const std::vector<const AnalyzeEntry *> kept = positive(entries);
    // Raising the minimum to 1 keeps the mean from dividing by zero.
    if (kept.size() < std::max<std::size_t>(minimumCount, 1))
        return std::nullopt;
    const double count = static_cast<double>(kept.size());
    const double mean = byteSum(kept) / count;
    if (!(mean > 0))
        return std::nullopt;
    double squares = 0;
    for (const AnalyzeEntry *entry : kept) {
        const double difference = static_cast<double>(entry->measurement.displayBytes) - mean;
        squares += difference * difference;
    }
    // Written as a negated comparison so that a result that is not a number also refuses the
    // grouping.
    if (!(std::sqrt(squares / count) / mean < 0.35))
        return std::nullopt;
    return copied(grouped(kept, false));
}

// Finds the kind that holds at least three quarters of the bytes. Folders and unclassified entries
// still count in the sum, so a level made up mostly of folders gets no tint.
std::optional<AnalyzeKind> aggregateTintKind(const std::vector<AnalyzeEntry> &entries)
{
    if (!allSized(entries))
        return std::nullopt;
    const std::vector<const AnalyzeEntry *> kept = positive(entries);
    const double sum = byteSum(kept);
    if (!(sum > 0))
        return std::nullopt;
    // Sizes per kind; folders and unknown kinds take no part. Classifying is the costly part,
    // so the walk stops once the bytes left can no longer decide it (entries usually come
    // largest first, which ends the walk early).
    std::array<double, allAnalyzeKinds().size()> sizes {};
    const double needed = 0.75 * sum;
    double remaining = sum;
    for (const AnalyzeEntry *entry : kept) {
        const double largest = *std::ranges::max_element(sizes);
        // Stops when a kind has enough or none can get there. With 100 bytes in all, a leading
        // kind at 30 and 40 bytes left, at most 70 of the needed 75 can be reached.
        if (largest >= needed || largest + remaining < needed)
            break;
        const auto bytes = static_cast<double>(entry->measurement.displayBytes);
        // Subtracted for kinds that take no part as well, since their bytes cannot help another
        // kind.
        remaining -= bytes;
        const AnalyzeKind kind = kindOf(*entry);
        if (kind != AnalyzeKind::folder && kind != AnalyzeKind::other && kind != AnalyzeKind::incomplete)
            sizes[static_cast<std::size_t>(kind)] += bytes;
    }
    // A kind holding three quarters of the bytes is the only one that can.
    for (const AnalyzeKind kind : allAnalyzeKinds()) {
        if (sizes[static_cast<std::size_t>(kind)] >= needed)
            return kind;
    }
    return std::nullopt;
}

} // namespace quarnvel::AnalyzeTreemapSemanticRules
