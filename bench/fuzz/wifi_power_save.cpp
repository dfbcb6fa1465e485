// The Wi-Fi tool's answer and an interface name, as the root helper reads them: an answer
// is a state only in its exact form, and a name that passes the check holds only
// characters that cannot change what the command does.
#include "FuzzSupport.h"

#include "desktoptools/helper/DesktopAWDLInterface.h"

#include <algorithm>

using namespace quarnvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string text(fuzz::bytes(data, size));
    if (const auto on = DesktopAWDLInterface::parsePowerSave(text)) {
        const std::string line = *on ? "Power save: on" : "Power save: off";
        fuzz::require(text == line || text == line + "\n");
    }
    if (DesktopAWDLInterface::isSafeInterfaceName(text)) {
        fuzz::require(!text.empty() && text.size() <= 15 && text.front() != '\0');
        fuzz::require(std::ranges::none_of(text, [](char c) { return c == '/' || c == ' ' || c == '\0' || c < 0; }));
    }
    return 0;
}
