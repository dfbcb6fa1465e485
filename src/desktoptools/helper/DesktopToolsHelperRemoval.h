#pragma once

#include "desktoptools/helper/DesktopToolsError.h"
#include "desktoptools/helper/DesktopToolsReceipt.h"
#include "foundation/ChildCommand.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace quarnvel {

class DesktopToolsLeaseManager;
class DesktopToolsLeaseStoring;
class ChildProcessRunning;

// Where a helper removal looks: the system itself, or the "system" folder of a fixture
// that mirrors it for one unprivileged test account.
struct DesktopToolsRemovalConfiguration {
    std::optional<std::string> fixture;
    std::uint32_t expectedUID = 0; // owner of every reviewed file and folder

    [[nodiscard]] static DesktopToolsRemovalConfiguration production() { return {}; }
    // Production only in a root process; a fixture only for the account that owns it.
    [[nodiscard]] DesktopToolsResult<void> validate() const;
    // A production path as this configuration reaches it.
    [[nodiscard]] std::string path(const std::string &production) const;
};

// The helper's reviewed removal of its own installation (helper copy, sudoers rule,
// guardian unit, guardian heartbeat) for the account that installed it. Nothing is removed
// while a lease remains; until deletion starts every captured file can be put back, and
// a file that differs from the reviewed one is kept.
namespace DesktopToolsHelperRemoval {

struct Hooks {
    // Stops the guardian; true once it is confirmed stopped.
    std::function<DesktopToolsResult<bool>()> stopGuardian;
    // Whether the recorded guardian process may still run.
    std::function<bool(std::int32_t pid, std::uint64_t startMicroseconds)> guardianMayBeRunning;
    // Asks systemd to forget the removed unit; its failure does not matter.
    std::function<void()> reloadUnits;
    // Fixture runs only: called with each captured file's location.
    std::function<DesktopToolsResult<void>(const std::string &captured)> afterCapture;

    // systemctl through the production runner and the desktop tools' rule, /proc.
    [[nodiscard]] static Hooks production();
};

[[nodiscard]] DesktopToolsResult<DesktopToolsReceipt> perform(std::uint32_t ownerUID, std::int32_t clientPID,
    DesktopToolsLeaseManager &manager, DesktopToolsLeaseStoring &store,
    const DesktopToolsRemovalConfiguration &configuration, const Hooks &hooks = Hooks::production());

// Disables and stops the guardian unit and asks for its state: gone only on "inactive"
// or "failed", or where systemd does not run (no serviceManagerMarker folder).
[[nodiscard]] DesktopToolsResult<bool> stopGuardian(
    const ChildProcessRunning &runner, const std::string &serviceManagerMarker);
[[nodiscard]] bool guardianStopped(const ChildCommandResult &state);
[[nodiscard]] bool guardianIsUnconfirmed(std::int32_t pid, std::uint64_t startMicroseconds);

// None of the helper copy, the rule and the guardian unit exists, each seen through its
// pinned, protected folder.
[[nodiscard]] bool accessArtifactsAbsent(const DesktopToolsRemovalConfiguration &configuration);

} // namespace DesktopToolsHelperRemoval

} // namespace quarnvel
