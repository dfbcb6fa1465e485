/*
 * Builds the list of settings a start action will hold, each with the value read now and the value
 * to apply. effects() sends the action to one of three builders: a single flag read through the
 * state backend, a fan boost, or a charging limit. The last two open an SMC client for that one
 * call. A step that fails ends the whole plan with its error, so a caller gets a complete list or
 * none; the one exception is the fans' optional test switch.
 */
#include "desktoptools/helper/DesktopToolsLeasePlanner.h"

#include "desktoptools/helper/DesktopToolsChargingPolicy.h"
#include "desktoptools/helper/DesktopToolsFanPolicy.h"
#include "desktoptools/helper/DesktopToolsLayout.h"
#include "platform/SysError.h"

#include <algorithm>
#include <string>

namespace quarnvel {

namespace {

using Effects = std::vector<DesktopToolsEffect>;

// A plan has written nothing yet, so the four optional fields start empty and
// DesktopToolsLeaseManager::ownedValues yields just previous and applied.
DesktopToolsEffect planned(DesktopToolsState previous, DesktopToolsState applied)
{
    return {std::move(previous), std::move(applied), std::nullopt, std::nullopt, std::nullopt, std::nullopt};
}

DesktopToolsResult<Effects> flagEffect(
    const DesktopToolsStateAccessing &backend, DesktopToolsState::Kind kind, std::int64_t applied)
{
    // The same 0 is passed for either kind; what read() returns becomes previous, the value to put
    // back.
    const DesktopToolsState current = QV_TRY(backend.read({kind, 0, std::nullopt}));
    return Effects {planned(current, {kind, applied, std::nullopt})};
}

DesktopToolsResult<DesktopToolsEffect> switchedOn(const DesktopSMCValue &value)
{
    return planned(DesktopToolsState::ofSMC(value), DesktopToolsState::ofSMC(QV_TRY(value.replacingNumber(1))));
}

DesktopToolsResult<Effects> fanBoost(DesktopToolsAction action, const DesktopToolsLeasePlanner::Hardware &hardware)
{
    DesktopSMCClient client = QV_TRY(hardware.openSMC());
    const DesktopSMCKeyReader read = [&client](std::string_view key) { return client.read(key); };
    const auto fans = QV_TRY(DesktopToolsHardwareInspector::fans(read));
    if (fans.empty())
        return std::unexpected(DesktopToolsError::unavailable("This computer has no fans Quarnvel can control."));
    // The test switch is planned only when it reads as one byte holding 0. A failed read, another
    // size or a switch that is already on adds no effect, so the lease does not later turn off
    // what it did not turn on.
    Effects effects;
    // A computer without the test switch is boosted without it.
    if (const auto testSwitch = client.read("Ftst");
        testSwitch && testSwitch->bytes.size() == 1 && testSwitch->number() == 0.0)
        effects.push_back(QV_TRY(switchedOn(*testSwitch)));
    // fanCool is the only other action effects() sends here, so 0.7 is its share.
    const double fraction = action == DesktopToolsAction::fanMax ? 1.0 : 0.7;
    for (const DesktopFanCapability &fan : fans) {
        const std::string prefix = "F" + std::to_string(fan.index);
        const DesktopSMCValue mode = QV_TRY(client.read(prefix + "Md"));
        const DesktopSMCValue target = QV_TRY(client.read(prefix + "Tg"));
        // Checked fan by fan: if the second fan's mode is not 0, the effects already gathered for
        // the first are dropped with the list. A planned mode therefore has 0 as its previous
        // value.
        if (mode.number() != 0.0)
            return std::unexpected(DesktopToolsError::refused(
                "Another controller already manages a fan. Restore automatic control before starting a new boost."));
        const DesktopSMCValue boosted = QV_TRY(DesktopToolsFanPolicy::target(target, fan, fraction));
        // Stored target first, then mode, but written the other way round:
        // DesktopToolsLeaseManager::activationEffects orders a fan lease itself. Two fans and a
        // test switch give 1 + 2 * 2 = 5 effects.
        effects.push_back(planned(DesktopToolsState::ofSMC(target), DesktopToolsState::ofSMC(boosted)));
        effects.push_back(QV_TRY(switchedOn(mode)));
    }
    return effects;
}

DesktopToolsResult<Effects> chargingLimit(DesktopToolsAction action, const DesktopToolsLeasePlanner::Hardware &hardware)
{
    const auto power = hardware.power();
    if (!power.hasBattery || !power.percent)
        return std::unexpected(DesktopToolsError::unavailable("The internal battery level could not be verified."));
    DesktopSMCClient client = QV_TRY(hardware.openSMC());
    const auto snapshot
        = QV_TRY(DesktopToolsChargingPolicy::snapshot([&client](std::string_view key) { return client.read(key); }));
    // The clamp makes the narrowing to int lossless and still leaves an impossible level
    // recognisable: 80 stays 80, 250 becomes 101 and -7 becomes -1.
    return DesktopToolsChargingPolicy::effects(
        snapshot, action, static_cast<int>(std::clamp<std::int64_t>(*power.percent, -1, 101)), power.onAC);
}

} // namespace

DesktopToolsLeasePlanner::Hardware DesktopToolsLeasePlanner::Hardware::forLayout(const DesktopToolsLayout &layout)
{
    // The first function keeps its own copy of layout, so it works after the caller's is gone, and
    // opens a new client per call. The inspector is built once, here, and reused.
    return {[layout] { return DesktopSMCClient::forLayout(layout); },
        [inspector = DesktopToolsHardwareInspector::forLayout(layout)] { return inspector.power(); }};
}

DesktopToolsResult<Effects> DesktopToolsLeasePlanner::effects(
    DesktopToolsAction action, const DesktopToolsStateAccessing &backend, const Hardware &hardware)
{
    switch (action) {
    case DesktopToolsAction::awakeStart:
        return flagEffect(backend, DesktopToolsState::Kind::sleepDisabled, 1);
    // Wi-Fi Low Latency holds power saving off.
    case DesktopToolsAction::awdlStart:
        return flagEffect(backend, DesktopToolsState::Kind::awdlUp, 0);
    case DesktopToolsAction::fanCool:
    case DesktopToolsAction::fanMax:
        return fanBoost(action, hardware);
    case DesktopToolsAction::batteryLimit:
    case DesktopToolsAction::batteryFull:
        return chargingLimit(action, hardware);
    default:
        return std::unexpected(DesktopToolsError::refused("This action cannot create a system-control lease."));
    }
}

} // namespace quarnvel
