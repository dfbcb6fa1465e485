#pragma once

#include "desktoptools/helper/DesktopSMCClient.h"
#include "desktoptools/helper/DesktopToolsLayout.h"
#include "desktoptools/helper/DesktopToolsStateAccessing.h"
#include "desktoptools/helper/LogindInhibitors.h"
#include "foundation/ChildProcessRunning.h"

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quarnvel {

// The helper's reads and writes of the three kinds of state: the sleep lock (a logind
// lock held by a transient root unit, so it outlives the helper), Wi-Fi power saving and
// the SMC control keys.
class DesktopToolsSystemBackend final : public DesktopToolsStateAccessing {
public:
    DesktopToolsSystemBackend(const ChildProcessRunning &runner, const LogindInhibitorListing &inhibitors,
        DesktopToolsLayout layout, uid_t effectiveUser);

    [[nodiscard]] DesktopToolsResult<DesktopToolsState> read(const DesktopToolsState &state) const override;
    [[nodiscard]] DesktopToolsResult<void> write(const DesktopToolsState &state) const override;

    // 1 when exactly one row is our lid-switch lock, 0 when none is.
    [[nodiscard]] static DesktopToolsResult<std::int64_t> parseSleepDisabled(const std::vector<LogindInhibitor> &rows);
    // The command line that takes (1) or drops (0) the sleep lock.
    [[nodiscard]] static std::vector<std::string> sleepCommand(bool disabled);

private:
    [[nodiscard]] DesktopToolsResult<void> writeSleep(bool disabled) const;

    const ChildProcessRunning &m_runner;
    const LogindInhibitorListing &m_inhibitors;
    DesktopToolsLayout m_layout;
    uid_t m_effectiveUser;
};

} // namespace quarnvel
