/*
 * Returns the case lists of two update enums as read-only spans, copying no elements.
 */
#include "apps/updates/check/AppsUpdateEnums.h"

namespace quarnvel {

std::span<const AppsUpdateChannel> allAppsUpdateChannels()
{
    return allCases<AppsUpdateChannel>;
}
std::span<const AppsUpdateFilter> allAppsUpdateFilters()
{
    return allCases<AppsUpdateFilter>;
}

} // namespace quarnvel
