/*
 * Derives the tool tip and activation policy from the appearance's flags alone.
 */
#include "app/UtilityAppearance.h"

#include <QCoreApplication>

namespace quarnvel {

QString UtilityAppearance::toolTip() const
{
    if (icon() == UtilityIcon::leaf)
        return QCoreApplication::translate("UtilityAppearance", "Quarnvel tools");
    return awakePaused ? QCoreApplication::translate("UtilityAppearance", "Stay Awake paused: low battery")
                       : QCoreApplication::translate("UtilityAppearance", "Stay Awake is on");
}

ActivationPolicy UtilityAppearance::policy() const
{
    // Accessory needs all three conditions; with hideDock set but showMenuBar off, the policy
    // stays regular.
    return showMenuBar && hideDock && !windowVisible ? ActivationPolicy::accessory : ActivationPolicy::regular;
}

} // namespace quarnvel
