#pragma once

#include "desktoptools/helper/DesktopSMCValue.h"
#include "desktoptools/helper/DesktopSMCWire.h"
#include "desktoptools/helper/SmcTransport.h"

#include <functional>
#include <memory>
#include <string_view>
#include <sys/types.h>
#include <unistd.h>

namespace quarnvel {

struct DesktopToolsLayout;

// One open SMC connection: reads keys, writes the fixed control keys with an exact
// read-back, and makes raw calls. Releasing the client closes the connection.
class DesktopSMCClient {
public:
    // Seconds on a clock that only moves forward, and a sleep.
    struct Timing {
        std::function<double()> now;
        std::function<void(double seconds)> pause;
        [[nodiscard]] static Timing production();
    };
    using Reader = std::function<DesktopToolsResult<DesktopSMCValue>()>;

    [[nodiscard]] static DesktopToolsResult<DesktopSMCClient> open(std::unique_ptr<SmcTransport> transport,
        Timing timing = Timing::production(), uid_t effectiveUser = ::geteuid());
    // The machine's own controller: the sysfs back-end of the compiled-in layout.
    [[nodiscard]] static DesktopToolsResult<DesktopSMCClient> production();
    [[nodiscard]] static DesktopToolsResult<DesktopSMCClient> forLayout(const DesktopToolsLayout &layout);

    [[nodiscard]] DesktopToolsResult<SmcFrame> call(const SmcFrame &request);
    [[nodiscard]] DesktopToolsResult<DesktopSMCValue> read(std::string_view key);
    [[nodiscard]] DesktopToolsResult<void> writeControl(const DesktopSMCValue &value);

    [[nodiscard]] static bool isControlKey(std::string_view key);
    [[nodiscard]] static DesktopToolsResult<void> waitForReadback(const DesktopSMCValue &requested, const Reader &read,
        const std::function<double()> &now, const std::function<void(double)> &pause);
    // key type="ui8 " raw=[01 02], for error sentences.
    [[nodiscard]] static std::string diagnosticValue(const DesktopSMCValue &value);

private:
    DesktopSMCClient(std::unique_ptr<SmcTransport> transport, Timing timing, uid_t effectiveUser);
    [[nodiscard]] DesktopToolsResult<void> writeAndConfirm(const DesktopSMCValue &value);
    [[nodiscard]] DesktopToolsResult<void> checkTarget(const DesktopSMCValue &value, double target);

    std::unique_ptr<SmcTransport> m_transport;
    Timing m_timing;
    uid_t m_effectiveUser;
};

} // namespace quarnvel
