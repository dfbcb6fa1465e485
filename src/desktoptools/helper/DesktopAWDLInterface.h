#pragma once

#include "desktoptools/helper/DesktopToolsError.h"
#include "foundation/ChildProcessRunning.h"

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace quarnvel {

// Linux has no AWDL link; what stands in for it is the power saving of the first
// wireless interface, which Wi-Fi Low Latency holds off. "Up" means power saving on.
class DesktopAWDLInterface {
public:
    DesktopAWDLInterface(std::string sysfsRoot, const ChildProcessRunning &runner, uid_t effectiveUser);

    [[nodiscard]] DesktopToolsResult<bool> current() const;
    // Root only; confirmed by reading the setting back.
    [[nodiscard]] DesktopToolsResult<void> set(bool up) const;

    // The first wireless interface in byte order of its name whose name may be an argument.
    [[nodiscard]] std::optional<std::string> wirelessInterface() const;
    [[nodiscard]] static std::optional<std::string> wirelessInterfaceIn(const std::string &sysfsRoot);

    // Exactly one line "Power save: on" or "Power save: off".
    [[nodiscard]] static std::optional<bool> parsePowerSave(std::string_view output);
    // 1 to 15 bytes of letters, digits, "-", "_" and ".".
    [[nodiscard]] static bool isSafeInterfaceName(std::string_view name);

private:
    [[nodiscard]] std::optional<ChildCommandResult> runIw(
        const std::string &interface, std::string_view verb, std::string_view value) const;

    std::string m_sysfsRoot;
    const ChildProcessRunning &m_runner;
    uid_t m_effectiveUser;
};

} // namespace quarnvel
