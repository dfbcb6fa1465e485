/*
 * Picks the one address to send the user to for an update; an appStoreID below 1 counts as missing
 * and falls through to the homepage.
 */
#include "apps/updates/check/AppsUpdateSource.h"

#include "foundation/FileUrl.h"

namespace quarnvel {

std::optional<std::string> AppsUpdateSource::handoffURL(const std::string &appStoreLookupHost) const
{
    if (appStoreID && *appStoreID >= 1)
        return "macappstore://" + appStoreLookupHost + "/app/id" + std::to_string(*appStoreID);
    if (homepage)
        return homepage->text();
    if (appURL)
        return FileUrl::directory(*appURL).text();
    return std::nullopt;
}

} // namespace quarnvel
