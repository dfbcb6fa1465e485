#include "analyze/presentation/AnalyzeTreemapSemanticRules.h"

#include "analyze/engine/AnalyzeKindRules.h"
#include "analyze/engine/StandardStringOrder.h"
#include "analyze/presentation/AnalyzeListPresentation.h"

#include <unicode/numfmt.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>

namespace quarnvel::AnalyzeTreemapSemanticRules {

namespace {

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

bool allSized(const std::vector<AnalyzeEntry> &entries)
{
    return std::ranges::all_of(
        entries, [](const AnalyzeEntry &entry) { return entry.measurement.status == AnalyzeSizeStatus::sized; });
}

std::vector<AnalyzeEntry> positive(const std::vector<AnalyzeEntry> &entries)
{
    std::vector<AnalyzeEntry> kept;
    for (const AnalyzeEntry &entry : entries) {
        if (entry.measurement.displayBytes > 0)
            kept.push_back(entry);
    }
    return kept;
}

double byteSum(const std::vector<AnalyzeEntry> &entries)
{
    double sum = 0;
    for (const AnalyzeEntry &entry : entries)
        sum += static_cast<double>(entry.measurement.displayBytes);
    return sum;
}

bool displayOrder(const AnalyzeEntry &a, const AnalyzeEntry &b)
{
    if (a.measurement.displayBytes != b.measurement.displayBytes)
        return a.measurement.displayBytes > b.measurement.displayBytes;
    return standardCompare(a.id, b.id) < 0;
}

std::string tieText(const Key &key)
{
    return std::string(toString(key.kind)) + ":" + key.fileTypeLabel.value_or("");
}

std::vector<Group> grouped(const std::vector<AnalyzeEntry> &entries, bool extensionSpecific)
{
    std::vector<Group> groups;
    for (const AnalyzeEntry &entry : entries) {
        Key key {kindOf(entry), extensionSpecific ? fileTypeLabel(entry) : std::nullopt};
        auto found = std::ranges::find_if(groups, [&key](const Group &group) { return group.key == key; });
        if (found == groups.end())
            groups.push_back({std::move(key), {entry}});
        else
            found->members.push_back(entry);
    }
    for (Group &group : groups)
        std::stable_sort(group.members.begin(), group.members.end(), displayOrder);
    std::vector<std::pair<std::int64_t, Group>> sized;
    for (Group &group : groups)
        sized.emplace_back(group.size(), std::move(group));
    std::ranges::stable_sort(sized, [](const auto &a, const auto &b) {
        if (a.first != b.first)
            return a.first > b.first;
        return tieText(a.second.key) < tieText(b.second.key);
    });
    std::vector<Group> result;
    for (auto &[size, group] : sized)
        result.push_back(std::move(group));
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

std::string Group::title() const
{
    return key.fileTypeLabel.value_or(kindTitle(key.kind)) + " ("
        + decimalCount(static_cast<std::int64_t>(members.size())) + ")";
}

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

std::optional<std::string> fileTypeLabel(const AnalyzeEntry &entry)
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
    switch (classifyAnalyzeKind(entry.url, false, entry.isLink, entry.name, entry.measurement.status,
        entry.measurement.displayBytes)) {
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

std::optional<std::vector<Group>> dominantGroups(const std::vector<AnalyzeEntry> &entries)
{
    if (!allSized(entries))
        return std::nullopt;
    const std::vector<AnalyzeEntry> kept = positive(entries);
    if (kept.size() < 80)
        return std::nullopt;
    const double sum = byteSum(kept);
    if (!(sum > 0))
        return std::nullopt;
    const auto largest = std::ranges::max(kept, {}, [](const AnalyzeEntry &e) { return e.measurement.displayBytes; });
    if (static_cast<double>(largest.measurement.displayBytes) > 0.03 * sum)
        return std::nullopt;
    std::vector<Group> groups = grouped(kept, true);
    const Group &first = groups.front();
    if (static_cast<double>(first.members.size()) < 0.85 * static_cast<double>(kept.size())
        || static_cast<double>(first.size()) < 0.85 * sum)
        return std::nullopt;
    return groups;
}

std::optional<std::vector<Group>> uniformGroups(const std::vector<AnalyzeEntry> &entries, std::size_t minimumCount)
{
    if (!allSized(entries))
        return std::nullopt;
    const std::vector<AnalyzeEntry> kept = positive(entries);
    if (kept.size() < std::max<std::size_t>(minimumCount, 1))
        return std::nullopt;
    const double count = static_cast<double>(kept.size());
    const double mean = byteSum(kept) / count;
    if (!(mean > 0))
        return std::nullopt;
    double squares = 0;
    for (const AnalyzeEntry &entry : kept) {
        const double difference = static_cast<double>(entry.measurement.displayBytes) - mean;
        squares += difference * difference;
    }
    if (!(std::sqrt(squares / count) / mean < 0.35))
        return std::nullopt;
    return grouped(kept, false);
}

std::optional<AnalyzeKind> aggregateTintKind(const std::vector<AnalyzeEntry> &entries)
{
    if (!allSized(entries))
        return std::nullopt;
    const std::vector<AnalyzeEntry> kept = positive(entries);
    const double sum = byteSum(kept);
    if (!(sum > 0))
        return std::nullopt;
    std::vector<AnalyzeEntry> kinded;
    for (const AnalyzeEntry &entry : kept) {
        const AnalyzeKind kind = kindOf(entry);
        if (kind != AnalyzeKind::folder && kind != AnalyzeKind::other && kind != AnalyzeKind::incomplete)
            kinded.push_back(entry);
    }
    if (kinded.empty())
        return std::nullopt;
    const std::vector<Group> groups = grouped(kinded, false);
    if (static_cast<double>(groups.front().size()) >= 0.75 * sum)
        return groups.front().key.kind;
    return std::nullopt;
}

} // namespace quarnvel::AnalyzeTreemapSemanticRules
