/*
 * Gathers into one record what this computer offers: the battery's charge and supply, the fans
 * whose readings pass the bounds, charging control and the Wi-Fi control. The sources are three
 * injected functions, so the same logic runs over another sysfs tree. inspect() opens one
 * controller client and uses it for the fan reads and then for the charging snapshot. Power comes
 * from a separate source and is filled in even when the controller cannot be opened.
 */
#include "desktoptools/helper/DesktopToolsHardwareInspector.h"

#include "desktoptools/helper/DesktopAWDLInterface.h"
#include "desktoptools/helper/DesktopToolsChargingPolicy.h"
#include "desktoptools/helper/DesktopToolsLayout.h"
#include "foundation/ChildProcessRunner.h"
#include "platform/PowerSources.h"
#include "platform/SysError.h"

#include <cmath>
#include <memory>
#include <unistd.h>

namespace quarnvel {

namespace {

// Gives the indexes 0 to 7, the range DesktopToolsFanPolicy::target() accepts.
constexpr double mostFans = 8;

// The source may store a number as an integer or as a real; both come back as a double. An absent
// key and a value of another type give nothing.
std::optional<double> number(const PlistValue::Dictionary &description, const char *key)
{
    const auto it = description.find(key);
    if (it == description.end())
        return std::nullopt;
    if (const auto *integer = it->second.get<std::int64_t>())
        return static_cast<double>(*integer);
    if (const auto *real = it->second.get<double>())
        return *real;
    return std::nullopt;
}

} // namespace

DesktopToolsHardwareInspector::DesktopToolsHardwareInspector(Dependencies dependencies)
    : m_dependencies(std::move(dependencies))
{
}

DesktopToolsHardwareInspector DesktopToolsHardwareInspector::production()
{
    return forLayout(DesktopToolsLayout::production());
}

DesktopToolsHardwareInspector DesktopToolsHardwareInspector::forLayout(const DesktopToolsLayout &layout)
{
    auto runner = std::make_shared<const ChildProcessRunner>(ChildProcessRunner::production());
    // The functions outlive this call, so they hold copies of the root and the layout and share
    // ownership of the runner.
    return DesktopToolsHardwareInspector({[root = layout.sysfsRoot] { return PowerSources(root).descriptions(); },
        [layout] { return DesktopSMCClient::forLayout(layout); },
        [root = layout.sysfsRoot, runner] { return DesktopAWDLInterface(root, *runner, ::geteuid()).current().has_value(); }});
}

DesktopToolsHardwareInspector::PowerReading DesktopToolsHardwareInspector::power() const
{
    return power(m_dependencies.powerSources());
}

// The first internal battery decides and later ones are not looked at. Without one, hasBattery is
// false and both optionals stay empty.
DesktopToolsHardwareInspector::PowerReading DesktopToolsHardwareInspector::power(
    const std::vector<PlistValue::Dictionary> &sources)
{
    for (const PlistValue::Dictionary &description : sources) {
        const auto type = description.find("Type");
        const auto *text = type == description.end() ? nullptr : type->second.get<std::string>();
        if (!text || *text != "InternalBattery")
            continue;
        PowerReading reading {true, std::nullopt, std::nullopt};
        const auto current = number(description, "Current Capacity");
        const auto maximum = number(description, "Max Capacity");
        // A maximum of at least 1 keeps the division defined, and a NaN fails the comparisons. 47
        // of 60 is 78.33 and gives 78; 61 of 60 rounds to 102 and is capped at 100. If the test
        // fails, the battery is still reported, without a percentage.
        if (current && maximum && *maximum >= 1 && *current >= 0 && std::isfinite(*current) && std::isfinite(*maximum))
            reading.percent = static_cast<std::int64_t>(std::min(100.0, std::round(*current / *maximum * 100)));
        // onAC stays empty when the state is absent or not text, which differs from false: false
        // means that some other state was named.
        const auto state = description.find("Power Source State");
        if (state != description.end()) {
            if (const auto *stateText = state->second.get<std::string>())
                reading.onAC = *stateText == "AC Power";
        }
        return reading;
    }
    return {};
}

DesktopToolsResult<std::vector<DesktopFanCapability>> DesktopToolsHardwareInspector::fans(const DesktopSMCKeyReader &read)
{
    const DesktopSMCValue count = QV_TRY(read("FNum"));
    const auto fanCount = count.number();
    // The count becomes the int bound of the loop, so 2.5, 9 and NaN are refused. Zero is valid
    // and gives an empty list.
    if (!fanCount || *fanCount != std::floor(*fanCount) || *fanCount < 0 || *fanCount > mostFans)
        return std::unexpected(DesktopToolsError::unavailable("The fans of this computer could not be counted."));
    std::vector<DesktopFanCapability> result;
    for (int i = 0; i < static_cast<int>(*fanCount); ++i) {
        const std::string prefix = "F" + std::to_string(i);
        // A read that fails ends everything; a value out of bounds only skips this fan.
        const auto minimum = QV_TRY(read(prefix + "Mn")).number();
        if (!minimum)
            continue;
        const auto maximum = QV_TRY(read(prefix + "Mx")).number();
        if (!maximum || !std::isfinite(*minimum) || !std::isfinite(*maximum) || *minimum < 0 || *maximum <= 0
            || *minimum > *maximum || *maximum > fastestFanRPM)
            continue;
        const auto mode = QV_TRY(read(prefix + "Md")).number();
        // An empty optional also differs from both numbers, so a mode that does not decode skips
        // the fan just as a mode of 2 does.
        if (mode != 0.0 && mode != 1.0)
            continue;
        const DesktopSMCValue target = QV_TRY(read(prefix + "Tg"));
        // These are the two formats DesktopToolsFanPolicy::target() can encode; the trailing space
        // belongs to the type name.
        if (target.type != "fpe2" && target.type != "flt ")
            continue;
        const auto actual = QV_TRY(read(prefix + "Ac")).number();
        if (!actual || !std::isfinite(*actual) || *actual < 0 || *actual > fastestFanRPM)
            continue;
        // The index is the firmware's, not the position in the list: if fan 0 is skipped, fan 1
        // still has index 1, from which its key names are built.
        result.push_back({i, *minimum, *maximum, *actual});
    }
    return result;
}

DesktopToolsCapabilities DesktopToolsHardwareInspector::inspect()
{
    const PowerReading reading = power();
    DesktopToolsCapabilities capabilities;
    capabilities.awdlAvailable = m_dependencies.awdlAvailable();
    auto client = m_dependencies.openSMC();
    const auto read = [&](std::string_view key) { return client->read(key); };
    // If the client did not open, its error takes the place of the fan list and read is not
    // called, so one branch below handles both failures.
    auto fans = client ? DesktopToolsHardwareInspector::fans(read)
                       : DesktopToolsResult<std::vector<DesktopFanCapability>>(std::unexpected(client.error()));
    if (!fans) {
        capabilities.hardwareAccess = DesktopToolsCapabilities::HardwareAccess::permissionRequired;
        capabilities.detail = fans.error().message();
    } else {
        // A charging snapshot that fails only turns this field off; the fans already read stay
        // usable.
        capabilities.chargingControlAvailable = DesktopToolsChargingPolicy::snapshot(read).has_value();
        capabilities.hardwareAccess = DesktopToolsCapabilities::HardwareAccess::available;
        capabilities.fans = std::move(*fans);
        capabilities.detail = capabilities.fans.empty() ? "This computer has no fans Quarnvel can control."
                                                        : "Fan and battery controls are ready.";
    }
    capabilities.hasInternalBattery = reading.hasBattery;
    capabilities.batteryPercent = reading.percent;
    capabilities.onACPower = reading.onAC;
    return capabilities;
}

} // namespace quarnvel
