/*
 * Walks one owner's stored leases and restores, re-aims or counts down those whose conditions have
 * changed. updateAdaptiveControls() reads power and the clock once per pass and then branches on
 * each lease's action; fan, thermal and load readings are taken only when a fan lease calls for
 * them. Hardware changes go through the lease manager, while the start of a cool spell and the
 * switch from full charge to limit are saved straight to the store, after a fresh load so that
 * earlier changes in the same pass are kept.
 */
#include "desktoptools/helper/DesktopToolsAdaptiveControls.h"

#include "desktoptools/helper/DesktopToolsChargingPolicy.h"
#include "desktoptools/helper/DesktopToolsFanPolicy.h"
#include "desktoptools/helper/DesktopToolsLayout.h"
#include "desktoptools/helper/DesktopToolsLeaseManager.h"
#include "platform/SysError.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <unistd.h>

namespace quarnvel {

namespace {

using Leases = std::vector<DesktopToolsLease>;

// One effect with a write still unconfirmed is enough for the adaptive pass to leave the whole
// lease alone.
bool hasUnconfirmedWrite(const DesktopToolsLease &lease)
{
    return std::ranges::any_of(
        lease.effects, [](const DesktopToolsEffect &effect) { return effect.unconfirmedWrite.has_value(); });
}

Leases::iterator findLease(Leases &leases, const Uuid &id)
{
    return std::ranges::find(leases, id, &DesktopToolsLease::id);
}

bool adjustCharging(const DesktopToolsLease &lease, std::uint32_t owner, std::int64_t percent, bool limit,
    const DesktopToolsHardwareInspector::PowerReading &power, DesktopToolsLeaseManager &manager)
{
    const auto values
        = DesktopToolsChargingPolicy::adjustments(lease.effects, limit, static_cast<int>(percent), power.onAC);
    // False covers both a policy that yields no values and a manager that could not apply them;
    // the caller answers either by restoring the lease.
    return values && manager.adjust(lease.id, owner, *values);
}

bool adjustCoolBoost(const DesktopToolsLease &lease, std::uint32_t owner, const DesktopToolsMachine &machine,
    DesktopToolsLeaseManager &manager)
{
    auto client = machine.openSMC();
    if (!client)
        return false;
    // The fan readings come through a client opened for this one adjustment, which stays open
    // until the function returns.
    const auto fans = DesktopToolsHardwareInspector::fans([&](std::string_view key) { return client->read(key); });
    if (!fans)
        return false;
    const auto values = DesktopToolsFanPolicy::adjustments(lease.effects, *fans, machine.coolFraction());
    return values && manager.adjust(lease.id, owner, *values);
}

// Counts a minute of continuous coolness in the journal, then ends the boost.
DesktopToolsResult<void> coolDown(const DesktopToolsLease &lease, std::uint32_t owner, double now, bool cool,
    DesktopToolsLeaseStoring &store, DesktopToolsLeaseManager &manager)
{
    // Loads the list again because the lease passed in is a copy from the start of the pass. A
    // lease that has gone since then counts as done.
    Leases leases = QV_TRY(store.load());
    const auto found = findLease(leases, lease.id);
    if (found == leases.end())
        return {};
    // With coolSince at 100, a cool pass at 130 changes nothing and one at 160 ends the boost, as
    // 160 - 100 reaches 60. It returns without saving, since this list was loaded before the
    // restore and would overwrite its outcome.
    if (cool && found->coolSince && now - *found->coolSince >= DesktopToolsMachine::coolDownSeconds) {
        if (auto restored = manager.restore(lease.id, owner); !restored)
            return std::unexpected(restored.error());
        return {};
    }
    // One warm pass clears the start, so the next cool pass begins the minute again from zero.
    if (!cool)
        found->coolSince.reset();
    else if (!found->coolSince)
        found->coolSince = now;
    return store.save(leases);
}

} // namespace

DesktopToolsMachine DesktopToolsMachine::forLayout(const DesktopToolsLayout &layout)
{
    // Shared because the power function may be copied; the copies then use one inspector.
    auto inspector
        = std::make_shared<const DesktopToolsHardwareInspector>(DesktopToolsHardwareInspector::forLayout(layout));
    // The initializers are positional and must follow the order in which the struct declares its
    // fields.
    return {[inspector] { return inspector->power(); },
        [] { return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count(); },
        [root = layout.sysfsRoot] { return ThermalStateReader(root).current(); },
        []() -> std::optional<double> {
            double load = 0;
            // Written as a negated comparison so that a NaN load is refused along with a negative
            // one.
            if (::getloadavg(&load, 1) != 1 || !(load >= 0))
                return std::nullopt;
            // sysconf() gives -1 on failure, so the floor of 1 keeps the divisor positive. A load
            // of 1.2 on 8 processors gives 0.15.
            return load / static_cast<double>(std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN)));
        },
        [layout] { return DesktopSMCClient::forLayout(layout); }};
}

bool DesktopToolsMachine::isCool() const
{
    // The two missing readings are treated differently: no thermal state passes as nominal, but no
    // load means not cool. At 0.15 the machine is cool, at exactly 0.2 it is not.
    const auto load = loadPerProcessor();
    return thermalState().value_or(ThermalState::nominal) == ThermalState::nominal && load && *load >= 0
        && *load < coolLoad;
}

double DesktopToolsMachine::coolFraction() const
{
    // For a fan with a top speed of 6000, nominal aims at 4200 and serious at 5400.
    switch (thermalState().value_or(ThermalState::nominal)) {
    case ThermalState::nominal:
        return 0.7;
    case ThermalState::fair:
        return 0.8;
    case ThermalState::serious:
        return 0.9;
    case ThermalState::critical:
        return 1.0;
    }
    return 0.7;
}

DesktopToolsResult<void> updateAdaptiveControls(std::uint32_t owner, DesktopToolsLeaseStoring &store,
    DesktopToolsLeaseManager &manager, const DesktopToolsStateAccessing &backend, const DesktopToolsMachine &machine)
{
    // The list loaded here is the one visited, whatever the rules below save.
    const Leases leases = QV_TRY(store.load());
    const DesktopToolsHardwareInspector::PowerReading power = machine.power();
    const double now = machine.wallClock();
    for (const DesktopToolsLease &lease : leases) {
        if (lease.ownerUID != owner || lease.restoring || hasUnconfirmedWrite(lease))
            continue;
        switch (lease.action) {
        case DesktopToolsAction::awakeStart:
            // An unknown charge leaves keep-awake running; on battery, 10 percent ends it and 11
            // does not.
            if (power.onAC == false && power.percent && *power.percent <= DesktopToolsMachine::awakeBatteryFloor)
                (void)QV_TRY(manager.restore(lease.id, owner));
            break;
        case DesktopToolsAction::awdlStart:
            if (!lease.effects.empty()) {
                // Only the first effect is compared with the live state, and a lease without
                // effects is left as it is.
                const DesktopToolsState &applied = lease.effects.front().applied;
                if (QV_TRY(backend.read(applied)) != applied)
                    (void)QV_TRY(manager.restore(lease.id, owner));
            }
            break;
        case DesktopToolsAction::batteryLimit:
        case DesktopToolsAction::batteryFull: {
            if (!power.percent)
                break;
            bool limit = lease.action == DesktopToolsAction::batteryLimit;
            // The new action is saved before charging is adjusted. lease is still the old copy, so
            // the limit flag carries the change into this pass; if the lease has gone from the
            // store, the flag stays false.
            if (!limit && *power.percent >= 100) {
                // Full once: from now on the lease holds at the limit.
                Leases fresh = QV_TRY(store.load());
                if (const auto found = findLease(fresh, lease.id); found != fresh.end()) {
                    found->action = DesktopToolsAction::batteryLimit;
                    if (auto saved = store.save(fresh); !saved)
                        return std::unexpected(saved.error());
                    limit = true;
                }
            }
            // A failed adjustment ends only this lease; the pass goes on with the next.
            if (!adjustCharging(lease, owner, *power.percent, limit, power, manager))
                (void)manager.restore(lease.id, owner);
            break;
        }
        case DesktopToolsAction::fanCool:
            // A boost that cannot be adjusted is restored and skips the countdown. One that was
            // adjusted falls through, as both fan modes share the same cooling rule.
            if (!adjustCoolBoost(lease, owner, machine, manager)) {
                (void)manager.restore(lease.id, owner);
                break;
            }
            [[fallthrough]];
        case DesktopToolsAction::fanMax:
            if (lease.endAfterCooling) {
                if (auto counted = coolDown(lease, owner, now, machine.isCool(), store, manager); !counted)
                    return counted;
            }
            break;
        default:
            break;
        }
    }
    return {};
}

} // namespace quarnvel
