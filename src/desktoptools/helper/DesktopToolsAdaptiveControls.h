#pragma once

#include "desktoptools/helper/DesktopSMCClient.h"
#include "desktoptools/helper/DesktopToolsError.h"
#include "desktoptools/helper/DesktopToolsHardwareInspector.h"
#include "platform/ThermalState.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace quarnvel {

class DesktopToolsLeaseManager;
class DesktopToolsLeaseStoring;
class DesktopToolsStateAccessing;
struct DesktopToolsLayout;

// What the adaptive pass reads of the machine, each read when the pass needs it.
struct DesktopToolsMachine {
    static constexpr double coolLoad = 0.2; // per active processor
    static constexpr double coolDownSeconds = 60;
    static constexpr std::int64_t awakeBatteryFloor = 10;

    std::function<DesktopToolsHardwareInspector::PowerReading()> power;
    std::function<double()> wallClock; // seconds since 1970
    // Nothing where the machine has no thermal zone; that counts as nominal.
    std::function<std::optional<ThermalState>()> thermalState;
    // The 1-minute load average over the active processors; nothing when unreadable.
    std::function<std::optional<double>()> loadPerProcessor;
    std::function<DesktopToolsResult<DesktopSMCClient>()> openSMC;

    [[nodiscard]] static DesktopToolsMachine forLayout(const DesktopToolsLayout &layout);
    // Thermal state nominal and load below the cool line.
    [[nodiscard]] bool isCool() const;
    // The share of each fan's top speed a cool boost runs at in this thermal state.
    [[nodiscard]] double coolFraction() const;
};

// Keeps the running controls in step with the machine: ends keep-awake on a nearly empty
// battery and Wi-Fi low latency whose interface drifted, re-aims charging holds and cool
// boosts, and ends a boost asked to stop once the machine has stayed cool for a minute.
// Touches only owner's leases that are settled.
[[nodiscard]] DesktopToolsResult<void> updateAdaptiveControls(std::uint32_t owner, DesktopToolsLeaseStoring &store,
    DesktopToolsLeaseManager &manager, const DesktopToolsStateAccessing &backend, const DesktopToolsMachine &machine);

} // namespace quarnvel
