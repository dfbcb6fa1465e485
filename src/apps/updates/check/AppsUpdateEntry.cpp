#include "apps/updates/check/AppsUpdateEntry.h"

#include "apps/updates/check/AppsUpdateInstaller.h"

namespace quarnvel {

bool AppsUpdateEntry::canUpdateInApp() const
{
    if (status != AppsUpdateCheckStatus::available)
        return false;
    if (source && source->kind == AppsUpdateSourceKind::homebrew)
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
