#pragma once

#include "desktoptools/helper/DesktopSMCClient.h"
#include "desktoptools/helper/DesktopToolsCapabilities.h"
#include "platform/PropertyList.h"

#include <functional>
#include <optional>
#include <vector>

namespace quarnvel {

struct DesktopToolsLayout;

// Reports what this computer offers the desktop tools. Never fails: every problem
// becomes a field of the record.
class DesktopToolsInspecting {
public:
    virtual ~DesktopToolsInspecting() = default;
    [[nodiscard]] virtual DesktopToolsCapabilities inspect() = 0;
};

class DesktopToolsHardwareInspector final : public DesktopToolsInspecting {
public:
    struct PowerReading {
        bool hasBattery = false;
        std::optional<std::int64_t> percent;
        std::optional<bool> onAC;
        bool operator==(const PowerReading &) const = default;
    };
    struct Dependencies {
        std::function<std::vector<PlistValue::Dictionary>()> powerSources;
        std::function<DesktopToolsResult<DesktopSMCClient>()> openSMC;
        // Whether the low-latency Wi-Fi control can be reached at all.
        std::function<bool()> awdlAvailable;
    };

    explicit DesktopToolsHardwareInspector(Dependencies dependencies);
    [[nodiscard]] static DesktopToolsHardwareInspector production();
    // The production wiring over another sysfs tree and state folder.
    [[nodiscard]] static DesktopToolsHardwareInspector forLayout(const DesktopToolsLayout &layout);

    [[nodiscard]] DesktopToolsCapabilities inspect() override;
    [[nodiscard]] PowerReading power() const;
    [[nodiscard]] static PowerReading power(const std::vector<PlistValue::Dictionary> &sources);
    [[nodiscard]] static DesktopToolsResult<std::vector<DesktopFanCapability>> fans(const DesktopSMCKeyReader &read);

private:
    Dependencies m_dependencies;
};

} // namespace quarnvel
