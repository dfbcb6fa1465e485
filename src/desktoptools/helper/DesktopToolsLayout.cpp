#include "desktoptools/helper/DesktopToolsLayout.h"

namespace quarnvel {

DesktopToolsLayout DesktopToolsLayout::production()
{
    return {"/sys", "/var/lib/quarnvel/desktop-tools", 0};
}

} // namespace quarnvel
