/*
 * Picks the battery's status line by the first check that matches, so charging states win over the
 * time remaining.
 */
#include "status/ui/StatusCardText.h"

namespace quarnvel {

QString StatusCardText::battery(const std::optional<StatusBattery> &battery)
{
    if (!battery)
        return {};
    if (battery->isCharged)
        return QStringLiteral("Charged");
    if (battery->onACPower) {
        // An unknown percent never equals 100 and falls through to the charging state.
        if (battery->percent == 100)
            return QStringLiteral("Charged");
        return battery->isCharging ? QStringLiteral("Charging") : QStringLiteral("On power adapter");
    }
    if (battery->isCharging)
        return QStringLiteral("Charging");
    if (!battery->minutesRemaining)
        return QStringLiteral("On battery");
    // 125 minutes read "2h 5m remaining".
    const int minutes = *battery->minutesRemaining;
    return QStringLiteral("%1h %2m remaining").arg(minutes / 60).arg(minutes % 60);
}

} // namespace quarnvel
