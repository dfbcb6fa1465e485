/*
 * Turns modes and hardware readings into the translated words the sheets show. Readings pass
 * through whole() first, so a value that cannot be shown as an integer drops out of the line
 * instead of being printed wrongly.
 */
#include "desktoptools/ui/DesktopToolsTexts.h"

#include <cmath>
#include <optional>

namespace quarnvel {

namespace {

// A reading as a whole number, or nothing when it has none: not finite, or beyond what a
// 64-bit integer holds.
std::optional<QString> whole(double reading)
{
    // The bounds differ on purpose: -2^63 fits a 64-bit integer, while 2^63 is one past the
    // largest and converting it would be undefined. The finite test also stops NaN, which would
    // pass both comparisons.
    if (!std::isfinite(reading) || reading < -0x1p63 || reading >= 0x1p63)
        return std::nullopt;
    return QString::number(static_cast<std::int64_t>(reading));
}

} // namespace

QString DesktopToolsTexts::title(KeepAwakeMode mode)
{
    switch (mode) {
    case KeepAwakeMode::screenAndTasks:
        return tr("Display and running tasks");
    case KeepAwakeMode::tasksOnly:
        return tr("Tasks only");
    case KeepAwakeMode::screenOnly:
        return tr("Screen only");
    }
    // Reached only by a value outside the enumerators. With no default case above, a compiler that
    // checks switches can point out a mode added later.
    return {};
}

QString DesktopToolsTexts::title(DesktopFanMode mode)
{
    switch (mode) {
    case DesktopFanMode::automatic:
        return tr("Auto");
    case DesktopFanMode::cool:
        return tr("Cool");
    case DesktopFanMode::max:
        return tr("Max");
    }
    return {};
}

QString DesktopToolsTexts::title(DesktopBatteryMode mode)
{
    switch (mode) {
    case DesktopBatteryMode::off:
        return tr("Off");
    case DesktopBatteryMode::limit80:
        return tr("80% limit");
    case DesktopBatteryMode::chargeToFull:
        return tr("Full charge");
    }
    return {};
}

QString DesktopToolsTexts::fanLine(const DesktopFanCapability &fan)
{
    // A missing reading and an unusable one end the same way: a fan with index 1 and a NaN speed
    // reads "Fan 2: Speed unknown", followed by its range if that is usable.
    const std::optional<QString> current = fan.currentRPM ? whole(*fan.currentRPM) : std::nullopt;
    const QString speed = current ? tr("%1 RPM").arg(*current) : tr("Speed unknown");
    QString line = tr("Fan %1: %2").arg(fan.index + 1).arg(speed);
    // A range the hardware reported in a form no number shows is left out rather than guessed.
    const std::optional<QString> minimum = whole(fan.minimumRPM);
    const std::optional<QString> maximum = whole(fan.maximumRPM);
    // Both ends are needed; with only one usable the range is left out altogether.
    if (minimum && maximum)
        line += tr(" \u00b7 %1\u2013%2 RPM").arg(*minimum, *maximum);
    return line;
}

QString DesktopToolsTexts::batteryLine(std::int64_t percent)
{
    return tr("Battery %1%").arg(percent);
}

QString DesktopToolsTexts::stayAwakeCaption(KeepAwakeMode mode)
{
    return mode == KeepAwakeMode::screenOnly ? tr("Keeps the screen on. Closing the lid still puts your computer to sleep.")
                                             : tr("Keeps tasks running, even with the lid closed.");
}

} // namespace quarnvel
