/*
 * Parses the text of a mountinfo table into entries, one for each line that has enough fields and
 * a numeric mount id. mountPointOf() builds the whole list through mountEntries() and searches it,
 * so both share one set of parsing rules. The caller supplies the text; nothing is read from disk
 * here.
 */
#include "platform/MountTable.h"

#include "platform/TextFields.h"

#include <algorithm>

namespace quarnvel {

namespace {

bool isOctalDigit(char c)
{
    return c >= '0' && c <= '7';
}

std::string unescaped(std::string_view field)
{
    std::string result;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // A backslash without three octal digits after it is kept as it stands. "\040" gives the
        // digits 0, 4 and 0, so 4 << 3 = 32, a space.
        if (field[i] == '\\' && i + 3 < field.size() && isOctalDigit(field[i + 1]) && isOctalDigit(field[i + 2])
            && isOctalDigit(field[i + 3])) {
            result.push_back(
                static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0')));
            i += 3;
        } else {
            result.push_back(field[i]);
        }
    }
    return result;
}

} // namespace

std::vector<MountEntry> mountEntries(std::string_view mountInfo)
{
    std::vector<MountEntry> entries;
    for (const std::string_view line : splitFields(mountInfo, "\n")) {
        // Fields are split before they are unescaped, so an encoded space in a path can't shift
        // the later ones.
        const auto fields = splitFields(line, " ");
        if (fields.size() < 6)
            continue;
        const auto options = splitFields(fields[5], ",");
        // The optional fields end at " - ", after which comes the file-system type.
        const auto separator = std::ranges::find(fields.begin() + 6, fields.end(), "-");
        // A line without the separator is still kept, with an empty type and source.
        const std::string_view type = separator != fields.end() && separator + 1 != fields.end() ? *(separator + 1) : std::string_view();
        const std::string_view source
            = separator != fields.end() && separator + 2 < fields.end() ? *(separator + 2) : std::string_view();
        if (const auto id = wholeNumber<std::uint64_t>(fields[0]))
            entries.push_back({*id, unescaped(fields[4]), std::ranges::find(options, "noatime") != options.end(),
                unescaped(fields[3]), std::string(fields[2]), unescaped(type), unescaped(source)});
    }
    return entries;
}

std::optional<std::string> mountPointOf(std::string_view mountInfo, std::uint64_t mountId)
{
    for (MountEntry &entry : mountEntries(mountInfo)) {
        if (entry.mountId == mountId)
            return std::move(entry.mountPoint);
    }
    return std::nullopt;
}

} // namespace quarnvel
