/*
 * Passes the icon cache the origin's icon, if any, along with the application's place.
 */
#include "apps/ui/AppsApplicationIcon.h"

#include "ui/QVIconCache.h"

namespace quarnvel {

QIcon appsApplicationIcon(QVIconCache &icons, const AppsApplication &app)
{
    return icons.applicationIcon(app.origin ? app.origin->icon : std::nullopt, app.url);
}

} // namespace quarnvel
