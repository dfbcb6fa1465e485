#pragma once

#include "desktoptools/helper/DesktopToolsCapabilities.h"
#include "desktoptools/helper/DesktopToolsModes.h"
#include "foundation/PreferenceValues.h"

#include <QCoreApplication>
#include <QString>

#include <cstdint>

namespace quarnvel {

// The fixed texts of the Fan & Battery and Wi-Fi sheets that depend on what the tools report.
class DesktopToolsTexts {
    Q_DECLARE_TR_FUNCTIONS(DesktopToolsTexts)

public:
    [[nodiscard]] static QString title(KeepAwakeMode mode);
    [[nodiscard]] static QString title(DesktopFanMode mode);
    [[nodiscard]] static QString title(DesktopBatteryMode mode);
    // "Fan 1: 2400 RPM · 1200–5779 RPM"; readings truncated toward zero.
    [[nodiscard]] static QString fanLine(const DesktopFanCapability &fan);
    [[nodiscard]] static QString batteryLine(std::int64_t percent);
    [[nodiscard]] static QString stayAwakeCaption(KeepAwakeMode mode);
};

} // namespace quarnvel
