/*
 * Turns the tab-separated output of Flatpak's update listing into records, and builds the text
 * that stands in for a missing version. Lines are judged one by one, so a malformed one is dropped
 * without losing the others, and output without a usable line gives an empty list.
 */
#include "apps/updates/check/AppsFlatpakUpdates.h"

#include "apps/updates/check/AppsUpdateASCII.h"
#include "apps/updates/check/AppsUpdateVersion.h"
#include "platform/PackageNames.h"
#include "platform/TextFields.h"

#include <algorithm>
#include <ranges>

namespace quarnvel {

namespace {

constexpr std::size_t longestID = 255;
constexpr std::size_t shortCommit = 12; // as flatpak itself shortens one

// An empty id passes, so a blank fifth column does not cost the line. Uppercase digits are
// refused.
bool validCommit(std::string_view commit)
{
    return commit.size() <= 64
        && std::ranges::all_of(commit, [](char c) { return isASCIIDigit(c) || (c >= 'a' && c <= 'f'); });
}

} // namespace

bool AppsFlatpakUpdates::validName(std::string_view name)
{
    return !name.empty() && name.size() <= longestID && name.front() != '.' && name.front() != '-'
        && std::ranges::all_of(
            name, [](char c) { return isASCIILetter(c) || isASCIIDigit(c) || c == '_' || c == '-' || c == '.'; });
}

std::string AppsFlatpakUpdates::revision(std::string_view branch, std::string_view commit)
{
    std::string text(branch);
    // "stable" with "0123456789abcdef" gives "stable (0123456789ab)"; without a commit it is just
    // "stable".
    if (!commit.empty())
        text += " (" + std::string(commit.substr(0, shortCommit)) + ")";
    return text;
}

std::vector<AppsFlatpakUpdate> AppsFlatpakUpdates::parse(std::string_view output)
{
    std::vector<AppsFlatpakUpdate> updates;
    for (auto piece : output | std::views::split('\n')) {
        std::string_view line(piece.begin(), piece.end());
        // Otherwise the carriage return would stick to the last column and fail its check.
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        const auto parts = splitColumns(line, '\t');
        if ((parts.size() != 4 && parts.size() != 5) || !validFlatpakID(parts[0]) || !validName(parts[2])
            || !validName(parts[3]) || (parts.size() == 5 && !validCommit(parts[4])))
            continue;
        // An empty version is kept, and AppsLinuxUpdateSources::entry shows the revision instead;
        // a malformed one drops the whole line.
        if (!parts[1].empty() && !AppsUpdateVersion::valid(parts[1]))
            continue;
        updates.push_back({std::string(parts[0]), std::string(parts[1]), std::string(parts[2]), std::string(parts[3]),
            parts.size() == 5 ? std::string(parts[4]) : std::string()});
    }
    return updates;
}

} // namespace quarnvel
