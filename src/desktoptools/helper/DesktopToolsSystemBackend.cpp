/*
 * Routes each read and write by the kind of state: sleep goes to logind's lock list and a
 * transient systemd unit, awdlUp to the interface class, and smc to a client opened for that one
 * call. A sleep read looks for the lock that the unit started by a sleep write holds, so the
 * command and the row match share their texts. Writes need effective user 0 and a valid state,
 * while reads have no user check of their own.
 */
#include "desktoptools/helper/DesktopToolsSystemBackend.h"

#include "desktoptools/helper/DesktopAWDLInterface.h"
#include "desktoptools/helper/DesktopToolCommand.h"
#include "foundation/SystemTools.h"

#include <algorithm>
#include <ranges>

namespace quarnvel {

namespace {

// Starting and stopping must use the same unit name, or a stop would leave the lock held.
constexpr std::string_view unitName = "quarnvel-stay-awake";
constexpr std::string_view lockWho = "Quarnvel";
constexpr std::string_view lockWhy = "Quarnvel Stay Awake";
// systemctl's answer for a unit that is not loaded.
constexpr int unitNotLoaded = 5;

bool namesLidSwitch(std::string_view what)
{
    // Compares whole parts between colons, so "handle-lid-switch:idle" matches in either order but
    // a longer word that merely contains the name does not.
    return std::ranges::any_of(std::views::split(what, ':'),
        [](auto part) { return std::string_view(part.begin(), part.end()) == "handle-lid-switch"; });
}

bool isOurLock(const LogindInhibitor &row)
{
    // The uid test keeps an ordinary user's lock with the same texts from being counted as the
    // helper's.
    return row.who == lockWho && row.why == lockWhy && row.mode == "block" && row.uid == 0 && namesLidSwitch(row.what);
}

} // namespace

DesktopToolsSystemBackend::DesktopToolsSystemBackend(const ChildProcessRunning &runner,
    const LogindInhibitorListing &inhibitors, DesktopToolsLayout layout, uid_t effectiveUser)
    : m_runner(runner)
    , m_inhibitors(inhibitors)
    , m_layout(std::move(layout))
    , m_effectiveUser(effectiveUser)
{
}

DesktopToolsResult<std::int64_t> DesktopToolsSystemBackend::parseSleepDisabled(const std::vector<LogindInhibitor> &rows)
{
    // The count doubles as the setting's value: no match is 0 and one match is 1. Two matches have
    // no valid value, so they become an error.
    const auto ours = std::ranges::count_if(rows, isOurLock);
    if (ours > 1)
        return std::unexpected(DesktopToolsError::unavailable("The system sleep setting was missing or ambiguous."));
    return ours;
}

std::vector<std::string> DesktopToolsSystemBackend::sleepCommand(bool disabled)
{
    if (!disabled)
        return {std::string(*systemTool("/usr/bin/systemctl")), "stop", std::string(unitName) + ".service"};
    // systemd-inhibit holds the lock for as long as its child runs, and "sleep infinity" does not
    // end by itself, so the lock lasts until the unit stops. With --collect, systemd unloads the
    // unit even after a failure, which frees the fixed name for the next start.
    return {std::string(*systemTool("/usr/bin/systemd-run")), "--unit=" + std::string(unitName), "--collect", "--quiet",
        "--", std::string(*systemTool("/usr/bin/systemd-inhibit")), "--what=handle-lid-switch:idle",
        "--who=" + std::string(lockWho), "--why=" + std::string(lockWhy), "--mode=block", "/usr/bin/sleep", "infinity"};
}

DesktopToolsResult<DesktopToolsState> DesktopToolsSystemBackend::read(const DesktopToolsState &state) const
{
    switch (state.kind) {
    case DesktopToolsState::Kind::sleepDisabled: {
        const auto rows = m_inhibitors.listInhibitors();
        if (!rows)
            return std::unexpected(DesktopToolsError::unavailable("The system sleep setting could not be read."));
        const auto value = parseSleepDisabled(*rows);
        if (!value)
            return std::unexpected(value.error());
        return DesktopToolsState {state.kind, *value, std::nullopt};
    }
    case DesktopToolsState::Kind::awdlUp: {
        const auto up = DesktopAWDLInterface(m_layout.sysfsRoot, m_runner, m_effectiveUser).current();
        if (!up)
            return std::unexpected(up.error());
        return DesktopToolsState {state.kind, *up ? 1 : 0, std::nullopt};
    }
    case DesktopToolsState::Kind::smc:
        break;
    }
    // The key is checked before a client is opened, so an unknown control is refused without
    // touching the controller.
    if (!state.smc || !DesktopSMCClient::isControlKey(state.smc->key))
        return std::unexpected(DesktopToolsError::refused("Unrecognized hardware control."));
    auto client = DesktopSMCClient::forLayout(m_layout);
    if (!client)
        return std::unexpected(client.error());
    auto value = client->read(state.smc->key);
    if (!value)
        return std::unexpected(value.error());
    return DesktopToolsState::ofSMC(std::move(*value));
}

DesktopToolsResult<void> DesktopToolsSystemBackend::write(const DesktopToolsState &state) const
{
    // Validity also guarantees what the branches below rely on: the integer is 0 or 1 for sleep
    // and awdlUp, and state.smc is set when it is dereferenced for an SMC write.
    if (m_effectiveUser != 0 || !state.isValid())
        return std::unexpected(DesktopToolsError::refused("A valid authorized helper operation is required."));
    switch (state.kind) {
    case DesktopToolsState::Kind::sleepDisabled:
        return writeSleep(state.integer == 1);
    case DesktopToolsState::Kind::awdlUp:
        return DesktopAWDLInterface(m_layout.sysfsRoot, m_runner, m_effectiveUser).set(state.integer == 1);
    case DesktopToolsState::Kind::smc:
        break;
    }
    auto client = DesktopSMCClient::forLayout(m_layout);
    if (!client)
        return std::unexpected(client.error());
    return client->writeControl(*state.smc);
}

DesktopToolsResult<void> DesktopToolsSystemBackend::writeSleep(bool disabled) const
{
    const auto failed
        = std::unexpected(DesktopToolsError::failed("The system sleep change failed or was not confirmed."));
    // Taking the lock gets no extra accepted exit code, unlike dropping it below.
    if (disabled)
        return runDesktopTool(m_runner, sleepCommand(true)) ? DesktopToolsResult<void> {} : failed;
    // A unit that is no longer loaded (a reboot, a manual stop, the lock's own exit) holds
    // nothing already; the read-back that follows every write decides.
    const auto stopped = runDesktopToolAnswering(m_runner, sleepCommand(false), {0, unitNotLoaded});
    return stopped ? DesktopToolsResult<void> {} : failed;
}

} // namespace quarnvel
