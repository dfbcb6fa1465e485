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

} // namespace

bool AppsFlatpakUpdates::validName(std::string_view name)
{
    return !name.empty() && name.size() <= longestID && name.front() != '.' && name.front() != '-'
        && std::ranges::all_of(
            name, [](char c) { return isASCIILetter(c) || isASCIIDigit(c) || c == '_' || c == '-' || c == '.'; });
}

std::vector<AppsFlatpakUpdate> AppsFlatpakUpdates::parse(std::string_view output)
{
    std::vector<AppsFlatpakUpdate> updates;
    for (auto piece : output | std::views::split('\n')) {
        std::string_view line(piece.begin(), piece.end());
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        const auto parts = splitColumns(line, '\t');
        if (parts.size() != 4 || !validFlatpakID(parts[0]) || !validName(parts[2]) || !validName(parts[3]))
            continue;
        if (!parts[1].empty() && !AppsUpdateVersion::valid(parts[1]))
            continue;
        updates.push_back({std::string(parts[0]), std::string(parts[1]), std::string(parts[2]), std::string(parts[3])});
    }
    return updates;
}

} // namespace quarnvel
