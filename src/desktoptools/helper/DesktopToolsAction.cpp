/*
 * Maps helper actions to their texts and back, where toString() supplies the spelling and the
 * array of all actions is the list searched for a text.
 */
#include "desktoptools/helper/DesktopToolsAction.h"

#include "foundation/EnumNames.h"

namespace quarnvel {

std::string_view toString(DesktopToolsAction action)
{
    switch (action) {
    case DesktopToolsAction::inspect: return "inspect";
    case DesktopToolsAction::awakeStart: return "awakeStart";
    case DesktopToolsAction::awakeStop: return "awakeStop";
    case DesktopToolsAction::awdlStart: return "awdlStart";
    case DesktopToolsAction::awdlStop: return "awdlStop";
    case DesktopToolsAction::fanAuto: return "fanAuto";
    case DesktopToolsAction::fanCool: return "fanCool";
    case DesktopToolsAction::fanMax: return "fanMax";
    case DesktopToolsAction::batteryOff: return "batteryOff";
    case DesktopToolsAction::batteryLimit: return "batteryLimit";
    case DesktopToolsAction::batteryFull: return "batteryFull";
    case DesktopToolsAction::restoreAll: return "restoreAll";
    case DesktopToolsAction::removeHelper: return "removeHelper";
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new action lacks its case.
    return "inspect";
}

std::optional<DesktopToolsAction> desktopToolsActionFromString(std::string_view text)
{
    // An action left out of the array could still be written as text but not read back.
    return caseNamed(allDesktopToolsActions, text);
}

} // namespace quarnvel
