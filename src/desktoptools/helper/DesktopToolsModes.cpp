/*
 * Turns the fan and battery modes into their texts and back. A new mode needs a case in toString()
 * and an entry in the list given to caseNamed().
 */
#include "desktoptools/helper/DesktopToolsModes.h"

#include "foundation/EnumNames.h"

namespace quarnvel {

std::string_view toString(DesktopFanMode mode)
{
    switch (mode) {
    case DesktopFanMode::automatic: return "auto";
    case DesktopFanMode::cool: return "cool";
    case DesktopFanMode::max: return "max";
    }
    // Reached only by a value that is no enumerator, such as one cast from an integer.
    return "auto";
}

std::optional<DesktopFanMode> desktopFanModeFromString(std::string_view text)
{
    return caseNamed({DesktopFanMode::automatic, DesktopFanMode::cool, DesktopFanMode::max}, text);
}

std::string_view toString(DesktopBatteryMode mode)
{
    switch (mode) {
    case DesktopBatteryMode::off: return "off";
    case DesktopBatteryMode::limit80: return "limit80";
    case DesktopBatteryMode::chargeToFull: return "chargeToFull";
    }
    return "off";
}

std::optional<DesktopBatteryMode> desktopBatteryModeFromString(std::string_view text)
{
    return caseNamed({DesktopBatteryMode::off, DesktopBatteryMode::limit80, DesktopBatteryMode::chargeToFull}, text);
}

} // namespace quarnvel
