#pragma once

#include "apps/inventory/AppsError.h"
#include "apps/inventory/AppsTrashClaim.h"
#include "apps/startup/AppsStartupAdministrating.h"
#include "apps/startup/AppsStartupConfiguration.h"
#include "apps/startup/AppsStartupEntries.h"
#include "apps/startup/AppsStartupItem.h"
#include "foundation/ChildProcessRunning.h"

#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

namespace quarnvel {

// The mover's failure once the plist has left its place: where it ended up.
struct AppsStartupTrashFailure {
    std::optional<std::string> destination; // only where the file rests under the Trash name it took
    std::string message;

    bool operator==(const AppsStartupTrashFailure &) const = default;
};

// The one place where startup items change: a reviewed item and action become a one-shot
// plan, applied once with launchd's confirmation. Public calls take one mutex; while an
// execute waits on a child process both calls refuse.
class AppsStartupExecution {
public:
    // Called with the Trash path right after the capture; fixture configurations only.
    using AfterCapture = std::function<AppsResult<void>(const std::string &destination)>;
    using TrashError = std::variant<AppsError, AppsStartupTrashFailure>;

    AppsStartupExecution(AppsStartupConfiguration configuration, std::shared_ptr<const ChildProcessRunning> runner,
        std::shared_ptr<AppsStartupAdministrating> administrator, AfterCapture fixtureAfterTrashCapture = {});
    // As the application wires it: the running account's configuration and the shared
    // command runner with the startup rule, unless a test hands in its own; no hook.
    [[nodiscard]] static std::unique_ptr<AppsStartupExecution> production(
        std::shared_ptr<AppsStartupAdministrating> administrator,
        AppsStartupConfiguration configuration = AppsStartupConfiguration::production(),
        std::shared_ptr<const ChildProcessRunning> runner = {});

    [[nodiscard]] AppsResult<AppsStartupPlan> makePlan(const AppsStartupItem &item, AppsStartupAction action);
    // claim names a removal of the user's own file in the Trash.
    [[nodiscard]] AppsResult<AppsStartupActionResult> execute(
        const AppsStartupPlan &plan, std::stop_token stop = {}, const AppsTrashClaim &claim = {});
    // Whether plan is carried out by the administrator's script: a system item's change, or
    // the removal of a file the account does not own, which goes into the plan's private
    // Trash folder (AppsStartupPlan::trashFolder) instead of the Trash itself.
    [[nodiscard]] static bool throughAdministrator(const AppsStartupPlan &plan);

    // Runs once the file's Trash name is claimed, right before the move; a failure leaves the
    // file in place and gives the claim up.
    using BeforeMove = std::function<AppsResult<void>()>;

    // Moves a reviewed user-owned plist itself into the Trash, under a free name claimed by
    // its info file, by one exclusive rename, verified after it; returns the plist's Trash path.
    [[nodiscard]] static std::expected<std::string, TrashError> moveToTrash(const AppsStartupItem &item,
        const AppsTrashClaim &claim, const AppsStartupConfiguration &configuration,
        const AfterCapture &afterCapture, std::stop_token stop = {}, const BeforeMove &beforeMove = {});
    // The same for any reviewed user-owned startup file at source: reread gives its snapshot
    // as read now, which must still be the reviewed one at each check.
    using Reread = std::function<AppsResult<AppsStartupFileSnapshot>()>;
    [[nodiscard]] static std::expected<std::string, TrashError> moveFileToTrash(const std::string &source,
        const AppsStartupFileSnapshot &snapshot, const AppsTrashClaim &claim,
        const AppsStartupConfiguration &configuration, const Reread &reread, const AfterCapture &afterCapture,
        std::stop_token stop = {}, const BeforeMove &beforeMove = {});
    // The SHA-256 of a regular file of at most maximumBytes, proven unchanged while read.
    [[nodiscard]] static AppsResult<std::string> capturedSHA(int parent, const std::string &name, std::int64_t maximumBytes);

private:
    [[nodiscard]] AppsResult<void> validate(const AppsStartupItem &item) const;
    [[nodiscard]] static bool sameItem(const AppsStartupItem &a, const AppsStartupItem &b);
    [[nodiscard]] static bool confirmsAbsent(const ChildCommandResult &result, const std::string &label);
    [[nodiscard]] AppsResult<AppsStartupActionResult> apply(
        const AppsStartupPlan &plan, std::stop_token stop, const AppsTrashClaim &claim);
    [[nodiscard]] AppsResult<AppsStartupActionResult> toggle(const AppsStartupPlan &plan, std::stop_token stop);
    [[nodiscard]] AppsResult<AppsStartupActionResult> remove(
        const AppsStartupPlan &plan, std::stop_token stop, const AppsTrashClaim &claim);
    [[nodiscard]] AppsResult<ChildCommandResult> launchctl(std::vector<std::string> arguments, std::stop_token stop) const;
    // What a removal's move to the Trash comes to: the receipt of the move or of its failure
    // once the item was stopped, or the error itself while nothing had changed.
    struct TrashTexts {
        std::string moved;
        std::string unverified; // before the failure's own words
    };
    [[nodiscard]] static AppsResult<AppsStartupActionResult> trashOutcome(const AppsStartupPlan &plan,
        std::expected<std::string, TrashError> moved, bool stopped, const TrashTexts &texts,
        std::optional<AppsStartupEffect> effect);
    // The tool's own failures are results; only a command that could not run is an error.
    [[nodiscard]] AppsResult<ChildCommandResult> run(ChildCommand command, std::stop_token stop) const;
    // Autostart entries and units, read again as the scan read them.
    [[nodiscard]] AppsResult<AppsStartupEntryFile> validateEntry(const AppsStartupItem &item) const;
    [[nodiscard]] AppsResult<AppsStartupActionResult> toggleEntry(const AppsStartupPlan &plan, std::stop_token stop);
    [[nodiscard]] AppsResult<AppsStartupActionResult> toggleUnit(const AppsStartupPlan &plan, std::stop_token stop);
    [[nodiscard]] AppsResult<AppsStartupActionResult> removeEntry(
        const AppsStartupPlan &plan, std::stop_token stop, const AppsTrashClaim &claim);
    [[nodiscard]] AppsResult<ChildCommandResult> systemctl(
        std::vector<std::string> arguments, std::stop_token stop) const;

    const AppsStartupConfiguration m_configuration;
    const std::shared_ptr<const ChildProcessRunning> m_runner;
    const std::shared_ptr<AppsStartupAdministrating> m_administrator;
    const AfterCapture m_fixtureAfterTrashCapture;
    std::mutex m_mutex;
    std::optional<AppsStartupPlan> m_reviewed;
    bool m_busy = false;
};

} // namespace quarnvel
