#pragma once

#include "apps/startup/AppsStartupProgram.h"
#include "optimize/engine/OptimizePrivilegeAuthorizing.h"
#include "optimize/engine/OptimizeRunTypes.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace quarnvel {

// When the daily maintenance last ran.
struct OptimizePeriodicLog {
    enum class Kind { modified, missing, unavailable };
    Kind kind = Kind::unavailable;
    std::chrono::system_clock::time_point modified;

    bool operator==(const OptimizePeriodicLog &) const = default;
};

using OptimizeLoginPathState = AppsStartupProgramState;

// The probes that decide, in the application's own process, whether a root task has work.
struct OptimizeSystemMaintenanceState {
    std::function<std::optional<bool>()> memoryNeedsPurge; // none: unknown
    std::function<std::optional<bool>(const std::string &home, std::uint32_t uid)> permissionsNeedRepair;
    std::function<OptimizePeriodicLog()> periodicLog;
    std::function<std::chrono::system_clock::time_point()> now;
    std::function<OptimizeLoginPathState(std::string_view url)> loginPath;
    // What starts with the account's session, in the background-task record grammar, read as it.
    std::function<std::string(const std::string &home, std::uint32_t uid, std::stop_token)> loginItems;
    std::vector<std::string> programFolders; // the session's PATH, where a login item's bare program is found

    // The readers below over the live system.
    [[nodiscard]] static OptimizeSystemMaintenanceState live();

    // Memory pressure from the kernel's stall figures: critical or warning needs a purge.
    [[nodiscard]] static std::optional<bool> readMemoryPressure(const std::string &procRoot = "/proc");
    // The home and its ".config" (where settings live): owned by someone else, or ".config"
    // not writable by this process, needs repair.
    [[nodiscard]] static std::optional<bool> readPermissions(const std::string &home, std::uint32_t uid);
    // The time stamp anacron keeps of its daily run.
    [[nodiscard]] static OptimizePeriodicLog readPeriodicLog(
        const std::string &path = std::string(OptimizeHelperPlan::periodicSpool) + "/cron.daily");
    // Walks the URL's path from root without following a link.
    [[nodiscard]] static OptimizeLoginPathState readLoginPath(std::string_view url, const std::string &root = "/");
};

// The four tasks that need root. Each decides first whether it has anything to do, and
// only then runs one privileged operation; the login-item task only audits.
class OptimizeSystemMaintenance {
public:
    struct Eligibility {
        std::optional<OptimizePrivilegedOperation> operation; // none: nothing to run
        std::optional<std::string> reason;
        // Of a task with nothing to run: notRun when it could not tell whether it had work,
        // or had work that cannot be done here, so it is never counted as nothing to fix.
        OptimizeTaskStatus status = OptimizeTaskStatus::skipped;
    };

    // toolAvailable: whether the Linux program standing in for a system tool may be run.
    OptimizeSystemMaintenance(OptimizeEngineConfiguration configuration,
        std::shared_ptr<OptimizePrivilegeAuthorizing> privilege, OptimizeSystemMaintenanceState state,
        std::function<bool(std::string_view macPath)> toolAvailable);

    [[nodiscard]] OptimizeTaskOutcome run(TuneUpTask task, std::stop_token stop) const;
    [[nodiscard]] Eligibility eligibility(TuneUpTask task) const;

private:
    [[nodiscard]] OptimizeTaskOutcome auditLoginItems(const std::string &inventory, std::stop_token stop) const;

    OptimizeEngineConfiguration m_configuration;
    std::shared_ptr<OptimizePrivilegeAuthorizing> m_privilege;
    OptimizeSystemMaintenanceState m_state;
    std::function<bool(std::string_view)> m_toolAvailable;
};

} // namespace quarnvel
