/*
 * Carries out the fan, battery, Wi-Fi and Stay Awake operations on its own copy of the controller
 * state. A request goes to the helper through send, exchange folds a successful receipt into the
 * state, and the operation then checks that the receipt confirms what was asked. Stay Awake has
 * two halves, a power hold and a lease in the helper, which are taken and released together;
 * screenOnly uses the hold alone. Errors travel up as results, except in monitorOnce and
 * stopAndRestore, which put them into the state through report.
 */
#include "desktoptools/app/DesktopToolsOperations.h"


namespace quarnvel {

namespace {

constexpr std::string_view needsUpdate
    = "Fan & Battery controls need an update. Click Update… in Fan & Battery (asks for your password).";
constexpr std::string_view installFirst
    = "Install fan and battery controls in Fan & Battery first (asks for your password).";
constexpr std::string_view installUnfinished = "Installing fan and battery controls didn't finish. Try again.";
constexpr std::string_view artifactRemains = "The helper reported removal but an access artifact remains or could "
                                             "not be verified. Retry or repair the installation.";
constexpr std::string_view removalFailed = "Couldn't remove fan and battery controls. Try again.";
constexpr std::string_view awakeUnconfirmed = "Stay Awake couldn't be turned on. Try again.";
constexpr std::string_view wifiUnconfirmed = "Wi-Fi Low Latency couldn't be changed. Try again.";
constexpr std::string_view fanUnconfirmed = "The fan setting couldn't be changed. Try again.";
constexpr std::string_view batteryUnconfirmed = "The battery setting couldn't be changed. Try again.";
constexpr std::string_view notRestored
    = "Fan and battery settings could not be confirmed as restored. Reinstall in Fan & Battery, then quit again.";
constexpr std::string_view wifiWentOff
    = "Wi-Fi power saving was turned back on, so Wi-Fi Low Latency went off. Turn it on again if you need it.";

std::unexpected<DesktopToolsError> failure(std::string_view sentence)
{
    return std::unexpected(DesktopToolsError::failed(std::string(sentence)));
}

// The limit is inclusive and applies on battery power alone: 10 % is low, 11 % is not. An unknown
// percentage does not count as low.
bool lowBattery(const DesktopToolsCapabilities &capabilities)
{
    return capabilities.onACPower == false && capabilities.batteryPercent && *capabilities.batteryPercent <= 10;
}

// The mode max leaves the switch and takes the return after it. A new mode needs its own case, or
// it would be sent as fanMax.
DesktopToolsAction fanAction(DesktopFanMode mode)
{
    switch (mode) {
    case DesktopFanMode::automatic:
        return DesktopToolsAction::fanAuto;
    case DesktopFanMode::cool:
        return DesktopToolsAction::fanCool;
    case DesktopFanMode::max:
        break;
    }
    return DesktopToolsAction::fanMax;
}

// Here chargeToFull is the mode that leaves the switch, so a mode without a case would be sent as
// batteryFull.
DesktopToolsAction batteryAction(DesktopBatteryMode mode)
{
    switch (mode) {
    case DesktopBatteryMode::off:
        return DesktopToolsAction::batteryOff;
    case DesktopBatteryMode::limit80:
        return DesktopToolsAction::batteryLimit;
    case DesktopBatteryMode::chargeToFull:
        break;
    }
    return DesktopToolsAction::batteryFull;
}

} // namespace

DesktopToolsOperations::DesktopToolsOperations(const DesktopToolsServices &services, DesktopToolsControllerState state)
    : m_services(services)
    , m_state(std::move(state))
{
}

// For needsRepair the error's own sentence, with its exit code and raw output, gives way to a
// request to update. Other kinds are shown as they are.
void DesktopToolsOperations::report(const DesktopToolsError &error)
{
    if (error.kind == DesktopToolsError::Kind::needsRepair) {
        m_state.helperOutdated = true;
        m_state.errorMessage = std::string(needsUpdate);
        return;
    }
    m_state.errorMessage = error.sentence;
}

// Leaves the state untouched, for callers that must look at the receipt before it is accepted, as
// removeHelper does, or that drop it, as startAwake does.
DesktopToolsResult<DesktopToolsReceipt> DesktopToolsOperations::send(
    DesktopToolsAction action, const Uuid &lease, bool end)
{
    return m_services.helper->perform(action, lease, end);
}

// When this returns a receipt, the state already holds its values. On an error the state is as it
// was before.
DesktopToolsResult<DesktopToolsReceipt> DesktopToolsOperations::exchange(
    DesktopToolsAction action, const Uuid &lease, bool end)
{
    auto receipt = send(action, lease, end);
    if (!receipt)
        return receipt;
    if (auto accepted = accept(*receipt); !accepted)
        return std::unexpected(accepted.error());
    return receipt;
}

// Fields the receipt leaves out keep their present value, and a failed receipt changes nothing.
// The awake flag is not taken over here, because losing the lease also means giving up the power
// hold; reconcileAwakeLease does both.
DesktopToolsResult<void> DesktopToolsOperations::accept(const DesktopToolsReceipt &receipt)
{
    if (!receipt.succeeded)
        return failure(receipt.message);
    if (receipt.capabilities && m_state.capabilities != receipt.capabilities)
        m_state.capabilities = receipt.capabilities;
    if (receipt.wifiLowLatency)
        m_state.wifiLowLatency = *receipt.wifiLowLatency;
    if (receipt.fanMode)
        m_state.fanMode = *receipt.fanMode;
    if (receipt.batteryMode)
        m_state.batteryMode = *receipt.batteryMode;
    return {};
}

// Gives up the power hold once the helper says its awake lease is gone, so that the two halves
// agree. Only an explicit false counts. A screenOnly hold has no lease and a paused one has
// already given it up, so both are left alone.
DesktopToolsResult<void> DesktopToolsOperations::reconcileAwakeLease(const DesktopToolsReceipt &receipt)
{
    if (!m_state.awakeActive || m_state.awakePaused || m_state.awakeMode == KeepAwakeMode::screenOnly
        || receipt.awakeActive != false)
        return {};
    // Released before the flags are cleared: if this fails, the state still says active and a
    // later pass can try again.
    if (auto released = m_services.power->set(std::nullopt); !released)
        return std::unexpected(released.error());
    m_state.awakeActive = false;
    m_state.awakePaused = false;
    return {};
}

// Leaves awakeActive and awakePaused to the caller, since setKeepAwake clears both while
// monitorOnce only pauses. It reads awakeMode to know whether there is a lease to end, so it must
// run before a new mode is stored.
DesktopToolsResult<void> DesktopToolsOperations::releaseAwake()
{
    if (auto released = m_services.power->set(std::nullopt); !released)
        return released;
    if (m_state.awakeMode == KeepAwakeMode::screenOnly)
        return {};
    if (const auto receipt = exchange(DesktopToolsAction::awakeStop, m_services.awakeLease, true); !receipt)
        return std::unexpected(receipt.error());
    return {};
}

DesktopToolsResult<void> DesktopToolsOperations::requireHelper()
{
    m_state.helperInstalled = m_services.helper->installed();
    if (!m_state.helperInstalled)
        return std::unexpected(DesktopToolsError::unavailable(std::string(installFirst)));
    // Set before any request goes out, because a request whose reply is lost may still have
    // changed something. stopAndRestore then insists on a confirmed restore.
    m_state.privilegedStateMayExist = true;
    return {};
}

void DesktopToolsOperations::publishLocalInspection()
{
    DesktopToolsCapabilities local = m_services.inspector->inspect();
    if (m_state.capabilities != local)
        m_state.capabilities = std::move(local);
}

// Changes the record alone and sends nothing, so callers release and restore first. awakeMode
// keeps its value.
void DesktopToolsOperations::resetControls()
{
    m_state.awakeActive = false;
    m_state.awakePaused = false;
    m_state.wifiLowLatency = false;
    m_state.fanMode = DesktopFanMode::automatic;
    m_state.batteryMode = DesktopBatteryMode::off;
}

DesktopToolsResult<void> DesktopToolsOperations::refresh()
{
    m_state.system = m_services.systemFacts();
    m_state.helperInstalled = m_services.helper->installed();
    m_state.helperOutdated = m_state.helperInstalled && !m_services.helper->current();
    if (!m_state.helperInstalled) {
        publishLocalInspection();
        return {};
    }
    const auto receipt = exchange(DesktopToolsAction::inspect, m_services.awakeLease, true);
    // A reply that cannot be verified is no error here: the helper is shown as outdated, with the
    // capabilities found locally. Other errors go to the caller.
    if (!receipt && receipt.error().kind == DesktopToolsError::Kind::needsRepair) {
        m_state.helperOutdated = true;
        publishLocalInspection();
        return {};
    }
    if (!receipt)
        return std::unexpected(receipt.error());
    return reconcileAwakeLease(*receipt);
}

DesktopToolsResult<void> DesktopToolsOperations::installHelper(std::stop_token stop)
{
    if (auto installed = m_services.helper->install(stop); !installed) {
        // Looked at only after a failure, so an installation that finished despite a late stop is
        // still taken into the state below.
        if (stop.stop_requested())
            return {}; // the user cancelled: nothing to say
        return installed;
    }
    // Success from install means the installer printed its marker; the file itself is checked
    // again before it is used.
    m_state.helperInstalled = m_services.helper->installed();
    if (!m_state.helperInstalled)
        return failure(installUnfinished);
    m_state.helperOutdated = !m_services.helper->current();
    if (const auto receipt = exchange(DesktopToolsAction::inspect, m_services.awakeLease, true); !receipt)
        return std::unexpected(receipt.error());
    return {};
}

// The order matters: the hold is released and the settings are restored while the helper still
// exists, because nothing here could restore them once it is gone. A failure in either step leaves
// the helper in place.
DesktopToolsResult<void> DesktopToolsOperations::removeHelper()
{
    if (auto released = m_services.power->set(std::nullopt); !released)
        return released;
    if (const auto restored = exchange(DesktopToolsAction::restoreAll, m_services.awakeLease, true); !restored)
        return std::unexpected(restored.error());
    resetControls();
    // The restore is confirmed at this point, so the flag goes even if the removal below fails.
    m_state.privilegedStateMayExist = false;

    // Uses send and not exchange, so that a claimed success can be held against what is left on
    // the system before it is accepted.
    const auto removed = send(DesktopToolsAction::removeHelper, m_services.awakeLease, false);
    if (!removed) {
        // A failed request does not tell whether the helper was removed, so the file is looked at
        // again.
        m_state.helperInstalled = m_services.helper->installed();
        return std::unexpected(removed.error());
    }
    if (removed->succeeded && !m_services.accessArtifactsAbsent()) {
        m_state.helperInstalled = m_services.helper->installed();
        return failure(artifactRemains);
    }
    m_state.helperInstalled = m_services.helper->installed();
    if (auto accepted = accept(*removed); !accepted) {
        m_state.helperInstalled = m_services.helper->installed();
        return accepted;
    }
    if (m_state.helperInstalled) {
        m_state.helperInstalled = m_services.helper->installed();
        return failure(removalFailed);
    }
    resetControls();
    m_state.privilegedStateMayExist = false;
    // The helper can no longer be asked, so the capabilities come from the local inspection.
    m_state.capabilities = m_services.inspector->inspect();
    return {};
}

// Takes the helper's lease first and the power hold second. The flags are the caller's:
// setKeepAwake starts afresh, monitorOnce ends a pause.
DesktopToolsResult<void> DesktopToolsOperations::startAwake(KeepAwakeMode mode)
{
    if (mode != KeepAwakeMode::screenOnly) {
        if (auto required = requireHelper(); !required)
            return required;
        const auto receipt = exchange(DesktopToolsAction::awakeStart, m_services.awakeLease, true);
        if (!receipt)
            return std::unexpected(receipt.error());
        // A successful receipt is not enough; it must also say that the lease is active.
        if (receipt->awakeActive != true)
            return failure(awakeUnconfirmed);
    }
    if (auto held = m_services.power->set(mode); !held) {
        // Gives back the lease just taken, so that the helper does not stay awake without the
        // hold. The reply is dropped because the caller needs the error of the hold.
        if (mode != KeepAwakeMode::screenOnly)
            (void)send(DesktopToolsAction::awakeStop, m_services.awakeLease, true);
        return held;
    }
    return {};
}

DesktopToolsResult<void> DesktopToolsOperations::setKeepAwake(bool on, KeepAwakeMode mode)
{
    // Asked before the running hold is released. Otherwise a change from screenOnly to another
    // mode would, without a helper, end the old hold and then fail.
    if (on && mode != KeepAwakeMode::screenOnly)
        if (auto required = requireHelper(); !required)
            return required;
    if (m_state.awakeActive) {
        if (auto released = releaseAwake(); !released)
            return released;
        m_state.awakeActive = false;
        m_state.awakePaused = false;
    }
    if (!on)
        return {};
    publishLocalInspection();
    m_state.awakeMode = mode;
    // A low battery is no error. At 8 % on battery power the state becomes active and paused with
    // nothing held, and monitorOnce starts it once external power is back.
    if (m_state.capabilities && lowBattery(*m_state.capabilities)) {
        m_state.awakeActive = true;
        m_state.awakePaused = true;
        return {};
    }
    if (auto started = startAwake(mode); !started)
        return started;
    m_state.awakeActive = true;
    m_state.awakePaused = false;
    return {};
}

DesktopToolsResult<void> DesktopToolsOperations::setWiFiLowLatency(bool on)
{
    if (auto required = requireHelper(); !required)
        return required;
    const auto receipt
        = exchange(on ? DesktopToolsAction::awdlStart : DesktopToolsAction::awdlStop, m_services.wifiLease, true);
    if (!receipt)
        return std::unexpected(receipt.error());
    // A receipt without the field differs from both true and false, so it counts as unconfirmed.
    // Any value it did report is already in the state.
    if (receipt->wifiLowLatency != on)
        return failure(wifiUnconfirmed);
    return {};
}

DesktopToolsResult<void> DesktopToolsOperations::setFan(DesktopFanMode mode, bool endAfterCooling)
{
    if (auto required = requireHelper(); !required)
        return required;
    // The caller's endAfterCooling is passed on here, where the battery and Wi-Fi settings send a
    // fixed true.
    const auto receipt = exchange(fanAction(mode), m_services.fanLease, endAfterCooling);
    if (!receipt)
        return std::unexpected(receipt.error());
    if (receipt->fanMode != mode)
        return failure(fanUnconfirmed);
    return {};
}

DesktopToolsResult<void> DesktopToolsOperations::setBattery(DesktopBatteryMode mode)
{
    if (auto required = requireHelper(); !required)
        return required;
    const auto receipt = exchange(batteryAction(mode), m_services.batteryLease, true);
    if (!receipt)
        return std::unexpected(receipt.error());
    // At 100 % the helper keeps a full charge as the limit it already is.
    const bool fullAlready = mode == DesktopBatteryMode::chargeToFull
        && receipt->batteryMode == DesktopBatteryMode::limit80 && receipt->capabilities
        && receipt->capabilities->batteryPercent == 100;
    // With chargeToFull, a receipt of limit80 at 100 % passes, while the same receipt at 99 % is
    // unconfirmed. In both cases the state already shows limit80, as the helper reported it.
    if (receipt->batteryMode != mode && !fullAlready)
        return failure(batteryUnconfirmed);
    return {};
}

// One pass pauses or resumes Stay Awake by the local power facts, then brings the state in line
// with the helper. A pause ends on external power, not at a percentage: 8 % and charging resumes.
void DesktopToolsOperations::monitorOnce(std::stop_token stop)
{
    const DesktopToolsCapabilities local = m_services.inspector->inspect();
    // A stop that arrives during the inspection ends the pass before the state or the helper is
    // touched.
    if (stop.stop_requested())
        return;
    // Wrapped in a lambda so that every early error return ends in the one report below.
    const auto pass = [&]() -> DesktopToolsResult<void> {
        if (m_state.awakeActive && lowBattery(local) && !m_state.awakePaused) {
            if (auto released = releaseAwake(); !released)
                return released;
            m_state.awakePaused = true;
        } else if (m_state.awakeActive && m_state.awakePaused && local.onACPower == true) {
            if (auto started = startAwake(m_state.awakeMode); !started)
                return started;
            m_state.awakePaused = false;
        }
        if (!m_services.helper->installed()) {
            if (m_state.capabilities != local)
                m_state.capabilities = local;
            return {};
        }
        // Remembered before the exchange, which overwrites the field with the helper's value. The
        // comparison afterwards notices a switch-off that was not asked for here.
        const bool wifiWasOn = m_state.wifiLowLatency;
        const auto receipt = exchange(DesktopToolsAction::inspect, m_services.awakeLease, true);
        if (!receipt)
            return std::unexpected(receipt.error());
        if (auto reconciled = reconcileAwakeLease(*receipt); !reconciled)
            return reconciled;
        if (wifiWasOn && !m_state.wifiLowLatency)
            m_state.wifiNotice = std::string(wifiWentOff);
        return {};
    };
    if (auto passed = pass(); !passed)
        report(passed.error());
}

// Returns true once the hold is released and no setting is known to remain; false means the reason
// has been reported and the controls keep their recorded values.
bool DesktopToolsOperations::stopAndRestore()
{
    if (auto released = m_services.power->set(std::nullopt); !released) {
        report(released.error());
        return false;
    }
    // Tells whether a failed restore may be passed over. If the state shows nothing set through
    // the helper, an error from it does not hold up the stop.
    const bool required = m_state.privilegedStateMayExist || m_state.fanMode != DesktopFanMode::automatic
        || m_state.batteryMode != DesktopBatteryMode::off || m_state.wifiLowLatency
        || (m_state.awakeActive && m_state.awakeMode != KeepAwakeMode::screenOnly);
    if (m_services.helper->installed()) {
        const auto receipt = exchange(DesktopToolsAction::restoreAll, m_services.awakeLease, true);
        if (!receipt && required) {
            report(receipt.error());
            return false;
        }
        m_state.privilegedStateMayExist = false;
    } else if (m_state.privilegedStateMayExist) {
        // The helper is gone although something may have been set through it, so there is nothing
        // left to ask for a restore.
        report(DesktopToolsError::failed(std::string(notRestored)));
        return false;
    }
    resetControls();
    m_state.errorMessage.reset();
    return true;
}

} // namespace quarnvel
