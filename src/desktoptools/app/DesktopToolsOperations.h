#pragma once

#include "desktoptools/app/DesktopToolsHelperClient.h"
#include "desktoptools/helper/DesktopToolsCapabilities.h"
#include "desktoptools/helper/DesktopToolsHardwareInspector.h"
#include "desktoptools/helper/DesktopToolsModes.h"
#include "desktoptools/helper/DesktopToolsPowerAssertions.h"
#include "foundation/PreferenceValues.h"

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace quarnvel {

// What this computer offers the desktop tools outside the helper's reach: systemd runs the
// helper's guardian, and Wi-Fi Low Latency needs a Wi-Fi interface and iw. All true until
// looked at, so nothing is said before it is known.
struct DesktopToolsSystemFacts {
    bool serviceManagerRuns = true;
    bool wireless = true;
    bool iw = true;

    bool operator==(const DesktopToolsSystemFacts &) const = default;
};

// What the desktop tools show, as last confirmed, and what the quit must still restore.
struct DesktopToolsControllerState {
    bool awakeActive = false;
    bool awakePaused = false; // on, but holding nothing while the battery is low
    KeepAwakeMode awakeMode = KeepAwakeMode::screenOnly;
    std::optional<std::string> wifiNotice;
    DesktopFanMode fanMode = DesktopFanMode::automatic;
    bool wifiLowLatency = false;
    DesktopBatteryMode batteryMode = DesktopBatteryMode::off;
    std::optional<DesktopToolsCapabilities> capabilities;
    DesktopToolsSystemFacts system;
    bool helperInstalled = false;
    bool helperOutdated = false;
    bool helperRemovalPending = false;
    std::optional<std::string> errorMessage;
    // The helper was found installed when an operation needed it, so leases may exist.
    bool privilegedStateMayExist = false;

    // Whether the helper has a control that can work here: a fan it may drive, a charge
    // limit, or Wi-Fi with iw. True while the hardware is not known.
    [[nodiscard]] bool helperCanControlSomething() const
    {
        const bool hardwareKnown
            = capabilities && capabilities->hardwareAccess == DesktopToolsCapabilities::HardwareAccess::available;
        return !hardwareKnown || !capabilities->fans.empty() || capabilities->chargingControlAvailable
            || (system.wireless && system.iw);
    }
    // An outdated helper is replaced by a new installation, which needs systemd.
    [[nodiscard]] bool helperUpdatable() const { return helperOutdated && system.serviceManagerRuns; }
    // Something the monitor must keep watching.
    [[nodiscard]] bool needsMonitoring() const
    {
        return awakeActive || fanMode != DesktopFanMode::automatic || wifiLowLatency
            || batteryMode != DesktopBatteryMode::off;
    }
    bool operator==(const DesktopToolsControllerState &) const = default;
};

// The helper, the process's own keep-awake locks, the local inspection and the four
// leases, one per control, fixed for the life of the application.
struct DesktopToolsServices {
    std::shared_ptr<DesktopToolsPrivilegedServing> helper;
    std::shared_ptr<DesktopToolsPowerAsserting> power;
    std::shared_ptr<DesktopToolsInspecting> inspector;
    // Whether the helper, its rule and its guardian unit are all gone after a removal.
    std::function<bool()> accessArtifactsAbsent;
    std::function<DesktopToolsSystemFacts()> systemFacts = [] { return DesktopToolsSystemFacts {}; };
    Uuid awakeLease = Uuid::random();
    Uuid wifiLease = Uuid::random();
    Uuid fanLease = Uuid::random();
    Uuid batteryLease = Uuid::random();
};

// The bodies of the desktop tools' operations, monitor pass and quit restoration over one
// copy of the state. They block; the controller runs one at a time off the main thread and
// takes the resulting state back.
class DesktopToolsOperations {
public:
    DesktopToolsOperations(const DesktopToolsServices &services, DesktopToolsControllerState state);

    [[nodiscard]] DesktopToolsResult<void> refresh();
    // Until stop, which ends the prompt and reports nothing.
    [[nodiscard]] DesktopToolsResult<void> installHelper(std::stop_token stop);
    [[nodiscard]] DesktopToolsResult<void> removeHelper();
    [[nodiscard]] DesktopToolsResult<void> setKeepAwake(bool on, KeepAwakeMode mode);
    [[nodiscard]] DesktopToolsResult<void> setWiFiLowLatency(bool on);
    [[nodiscard]] DesktopToolsResult<void> setFan(DesktopFanMode mode, bool endAfterCooling);
    [[nodiscard]] DesktopToolsResult<void> setBattery(DesktopBatteryMode mode);
    // Failures land in errorMessage; a stop after the local inspection ends the pass quietly.
    void monitorOnce(std::stop_token stop);
    // Whether fan, charging, sleep and Wi-Fi are confirmed back (or never changed).
    [[nodiscard]] bool stopAndRestore();
    void report(const DesktopToolsError &error);

    [[nodiscard]] const DesktopToolsControllerState &state() const { return m_state; }

private:
    [[nodiscard]] DesktopToolsResult<DesktopToolsReceipt> send(DesktopToolsAction action, const Uuid &lease, bool end);
    [[nodiscard]] DesktopToolsResult<void> accept(const DesktopToolsReceipt &receipt);
    // send, then accept: a receipt only when the helper did what it says.
    [[nodiscard]] DesktopToolsResult<DesktopToolsReceipt> exchange(
        DesktopToolsAction action, const Uuid &lease, bool end);
    [[nodiscard]] DesktopToolsResult<void> reconcileAwakeLease(const DesktopToolsReceipt &receipt);
    // Lets go of the process's own locks, then of the helper's lease unless only the screen was held.
    [[nodiscard]] DesktopToolsResult<void> releaseAwake();
    [[nodiscard]] DesktopToolsResult<void> requireHelper();
    [[nodiscard]] DesktopToolsResult<void> startAwake(KeepAwakeMode mode);
    void publishLocalInspection();
    void resetControls();

    const DesktopToolsServices &m_services;
    DesktopToolsControllerState m_state;
};

} // namespace quarnvel
