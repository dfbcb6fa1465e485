#pragma once

#include "desktoptools/helper/DesktopToolsLayout.h"
#include "desktoptools/helper/SmcTransport.h"

#include <memory>

namespace quarnvel {

// The controller's keys served from the kernel: fans from hwmon (fanN_* and pwmN*),
// temperatures of processor and graphics chips, and the internal battery's charge
// control. Chips are ordered by their device path, so a key names the same fan after a
// reboot renumbers hwmon. Reading works for anyone; writes need root and keep what they
// change in a root-only record, so automatic control can be put back.
class SysfsSmcTransport final : public SmcTransport {
public:
    static constexpr std::size_t maximumFans = 8;

    explicit SysfsSmcTransport(DesktopToolsLayout layout);
    ~SysfsSmcTransport() override;

    [[nodiscard]] std::optional<OpenFailure> open() override;
    [[nodiscard]] Reply call(const SmcFrame &input) override;

private:
    struct Hardware;
    DesktopToolsLayout m_layout;
    std::unique_ptr<Hardware> m_hardware;
};

} // namespace quarnvel
