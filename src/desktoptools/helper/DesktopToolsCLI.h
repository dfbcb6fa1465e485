#pragma once

#include "desktoptools/helper/DesktopToolsAdaptiveControls.h"
#include "desktoptools/helper/DesktopToolsCommandLine.h"
#include "desktoptools/helper/DesktopToolsHelperRemoval.h"
#include "desktoptools/helper/DesktopToolsJournalSession.h"
#include "desktoptools/helper/DesktopToolsLayout.h"
#include "desktoptools/helper/DesktopToolsLease.h"
#include "desktoptools/helper/DesktopToolsProcessIdentity.h"
#include "desktoptools/helper/DesktopToolsReceipt.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace quarnvel {

class DesktopToolsFileLeaseStore;
class DesktopToolsLeaseManager;
class DesktopToolsStateAccessing;

// The desktop helper process: one request answered with one receipt, or the guardian's
// endless turns. Every piece of journal and hardware work runs under the journal lock.
namespace DesktopToolsCLI {

inline constexpr double guardianPauseSeconds = 5;

// Everything the helper reads of its surroundings. The helper itself only ever runs with
// production(); tests move the roots and replace the machine.
struct Context {
    uid_t realUID = 0;
    uid_t effectiveUID = 0;
    std::optional<std::string> sudoUID; // "SUDO_UID" as sudo set it
    pid_t ownPID = 0;
    DesktopToolsLayout layout;
    DesktopToolsJournalSession::Timing timing; // the uptime clock of the 8-second budget
    std::shared_ptr<const DesktopToolsStateAccessing> backend;
    DesktopToolsProcessIdentity identity = DesktopToolsProcessIdentity::production();
    DesktopToolsMachine machine;
    std::function<bool(std::int32_t clientPID)> callerIsApproved;
    std::function<DesktopToolsCapabilities()> inspect;
    DesktopToolsRemovalConfiguration removal;
    DesktopToolsHelperRemoval::Hooks removalHooks;
    // The guardian's pause between turns; false when it was cut short.
    std::function<bool(double seconds)> guardianPause;
    std::function<void(std::string_view)> output; // standard output

    // The compiled-in layout, this process's ids, the system bus and /proc; the caller
    // fills sudoUID from the environment before clearing it.
    [[nodiscard]] static Context production();
};

// What withStore hands its body: the installing account and the journal's tools.
struct Held {
    std::uint32_t owner;
    DesktopToolsFileLeaseStore &store;
    DesktopToolsLeaseManager &manager;
    const DesktopToolsStateAccessing &backend;
};

// Nothing when arguments are no desktop-helper line; else the exit code once the
// receipt is written. The guardian form returns only when its pause is cut short.
[[nodiscard]] std::optional<int> runIfRequested(std::span<const std::string> arguments, const Context &context);

// The helper process's entry: takes SUDO_UID, clears the environment the invoking
// account set, registers the desktop tools' command rule and answers with production();
// 64 for a desktop flag that is neither form.
[[nodiscard]] int runProcess(std::span<const std::string> arguments);

// Opens and locks the journal, builds the store and the manager (deadline: the start plus
// 8 seconds), runs body, and releases everything whatever body returns.
[[nodiscard]] DesktopToolsResult<void> withStore(
    const Context &context, const std::function<DesktopToolsResult<void>(Held &held)> &body);

// One guardian turn: heartbeat, recovery, adaptive pass.
[[nodiscard]] DesktopToolsResult<void> guardianTurn(const Context &context, Held &held);

// The owner's leases of one client, refused while any of the owner's is unsettled.
[[nodiscard]] DesktopToolsResult<std::vector<DesktopToolsLease>> confirmedClientLeases(
    const std::vector<DesktopToolsLease> &leases, std::uint32_t ownerUID, std::int32_t clientPID);

} // namespace DesktopToolsCLI

} // namespace quarnvel
