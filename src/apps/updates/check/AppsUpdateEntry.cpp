/*
 * Decides whether an entry can be updated from within the app and which action title it gets. The
 * title tests run in order: an App Store source wins whatever its status, then an in-app update,
 * then a homepage decides between Download and Open.
 */
#include "apps/updates/check/AppsUpdateEntry.h"

#include "apps/updates/check/AppsUpdateInstaller.h"

namespace quarnvel {

bool AppsUpdateEntry::canUpdateInApp() const
{
    if (status != AppsUpdateCheckStatus::available)
        return false;
    // Homebrew and the Linux package managers install through their own tools.
    if (source
        && (source->kind == AppsUpdateSourceKind::homebrew || source->kind == AppsUpdateSourceKind::flatpak
            || source->kind == AppsUpdateSourceKind::debianPackage))
        return true;
    return AppsUpdateInstaller::supports(*this);
}

std::string AppsUpdateEntry::primaryActionTitle() const
{
    if (source && source->kind == AppsUpdateSourceKind::appStore)
        return "Open in App Store";
    if (canUpdateInApp())
        return "Update";
    if (!source || !source->homepage)
        return "Open";
    return "Download";
}

} // namespace quarnvel
