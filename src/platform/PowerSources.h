#pragma once

#include "platform/PropertyList.h"

#include <optional>
#include <string>
#include <vector>

namespace quarnvel {

// The machine's internal batteries as a power-source list describes them, read from
// the kernel's power-supply class. Each description holds, where the kernel says:
// "Type" ("InternalBattery"), "Name" (the supply's folder), "Current Capacity" and
// "Max Capacity", "Is Charging", "Is Charged", "Power Source State" ("AC Power" or
// "Battery Power"), "CycleCount", "DesignCapacity" and "Nominal Capacity" (mAh or mWh),
// "Time to Empty" (minutes) and "Power Now" (watts).
class PowerSources {
public:
    explicit PowerSources(std::string sysfsRoot);
    [[nodiscard]] static PowerSources production();

    // In supply-name order; batteries of attached devices (mice, keyboards) and
    // uninterruptible supplies are not internal batteries.
    [[nodiscard]] std::vector<PlistValue::Dictionary> descriptions() const;
    // The folder name of the first internal battery, without reading its figures.
    [[nodiscard]] std::optional<std::string> internalBattery() const;

private:
    std::string m_sysfsRoot;
};

} // namespace quarnvel
