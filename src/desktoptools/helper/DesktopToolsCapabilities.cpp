/*
 * Converts the hardware-access cases to their text names and back.
 */
#include "desktoptools/helper/DesktopToolsCapabilities.h"

#include "foundation/EnumNames.h"

namespace quarnvel {

using HardwareAccess = DesktopToolsCapabilities::HardwareAccess;

std::string_view toString(HardwareAccess access)
{
    switch (access) {
    case HardwareAccess::available: return "available";
    case HardwareAccess::permissionRequired: return "permissionRequired";
    case HardwareAccess::unavailable: return "unavailable";
    }
    // Reached only by a value outside the enum.
    return "unavailable";
}

std::optional<HardwareAccess> hardwareAccessFromString(std::string_view text)
{
    // A new case must join this list as well, or its name cannot be read back.
    return caseNamed(
        {HardwareAccess::available, HardwareAccess::permissionRequired, HardwareAccess::unavailable}, text);
}

} // namespace quarnvel
