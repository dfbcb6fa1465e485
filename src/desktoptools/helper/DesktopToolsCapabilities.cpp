#include "desktoptools/helper/DesktopToolsCapabilities.h"

namespace quarnvel {

using HardwareAccess = DesktopToolsCapabilities::HardwareAccess;

std::string_view toString(HardwareAccess access)
{
    switch (access) {
    case HardwareAccess::available: return "available";
    case HardwareAccess::permissionRequired: return "permissionRequired";
    case HardwareAccess::unavailable: return "unavailable";
    }
    return "unavailable";
}

std::optional<HardwareAccess> hardwareAccessFromString(std::string_view text)
{
    for (const auto access : {HardwareAccess::available, HardwareAccess::permissionRequired, HardwareAccess::unavailable}) {
        if (toString(access) == text)
            return access;
    }
    return std::nullopt;
}

} // namespace quarnvel
