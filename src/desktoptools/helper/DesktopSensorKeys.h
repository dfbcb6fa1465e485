#pragma once

#include "desktoptools/helper/DesktopSMCClient.h"
#include "platform/SensorKeyReader.h"

#include <functional>
#include <string>

namespace quarnvel {

// The SMC client's keys as plain sensor readings, for the pages that show them: each open
// reads through the client open() gives, which stays open while the reader lives; nothing
// when it fails.
[[nodiscard]] SensorKeyOpener sensorKeysOf(std::function<DesktopToolsResult<DesktopSMCClient>()> open);
// The sensor keys of the machine's own SMC client on this /sys.
[[nodiscard]] SensorKeyOpener sysfsSensorKeys(const std::string &sysfsRoot);

} // namespace quarnvel
