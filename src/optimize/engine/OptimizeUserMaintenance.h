#pragma once

#include "foundation/ChildProcessRunning.h"
#include "optimize/engine/OptimizeRunTypes.h"
#include "optimize/engine/OptimizeUserError.h"
#include "optimize/engine/OptimizeUserMaintenanceEnvironment.h"

#include <memory>
#include <stop_token>
#include <string>

namespace quarnvel {

// Runs the tune-up tasks that need no administrator rights, in the user's own account.
struct OptimizeUserMaintenance {
    enum class LocalTargetState {
        absent, // the path or one of its components does not exist
        present, // every component exists and none is a symbolic link
        outside, // not under an approved root, or not verifiable
    };

    OptimizeEngineConfiguration configuration;
    std::shared_ptr<const ChildProcessRunning> commandRunner;
    OptimizeUserMaintenanceEnvironment environment;

    // Refuses the real account's global state for a redirected home, unless the
    // environment is a fixture that injects its own.
    [[nodiscard]] OptimizeUserResult<void> requireGlobal() const;
    // requireGlobal, and a redirected home must bring its own preference store.
    [[nodiscard]] OptimizeUserResult<void> requirePreferences() const;
    // Whether a path a task found exists: the environment's path status, or for a fixture
    // without one, the descriptor walk below.
    [[nodiscard]] OptimizeNativePathStatus pathVerdict(const std::string &path) const;

    // Walks path from "/" one component at a time without following links; only paths
    // below home or the application and command folders are looked at.
    [[nodiscard]] static LocalTargetState localTargetState(const std::string &path, const std::string &home);

    // "Check only: 3 eligible items found. Nothing was changed."
    [[nodiscard]] static std::string checkOnlyReason(std::int64_t eligible);

    // Runs one task that needs no administrator rights; every problem becomes the outcome.
    [[nodiscard]] OptimizeTaskOutcome run(TuneUpTask task, std::stop_token stop = {}) const;

private:
    [[nodiscard]] OptimizeUserResult<OptimizeTaskOutcome> dispatch(TuneUpTask task, std::stop_token stop) const;
    [[nodiscard]] OptimizeUserResult<OptimizeTaskOutcome> savedState(TuneUpTask id, std::stop_token stop) const;
    [[nodiscard]] OptimizeUserResult<OptimizeTaskOutcome> legacyOverrides(TuneUpTask id, std::stop_token stop) const;
    [[nodiscard]] OptimizeUserResult<OptimizeTaskOutcome> spotlightRules(TuneUpTask id, std::stop_token stop) const;
    [[nodiscard]] OptimizeUserResult<OptimizeTaskOutcome> repairPropertyLists(
        TuneUpTask id, std::stop_token stop) const;
    [[nodiscard]] OptimizeUserResult<OptimizeTaskOutcome> diskImages(TuneUpTask id, std::stop_token stop) const;
    [[nodiscard]] OptimizeUserResult<std::vector<OptimizeDiskImage>> imageInventory(std::stop_token stop) const;
    [[nodiscard]] OptimizeUserResult<OptimizeTaskOutcome> auditCommandLinks(TuneUpTask id, std::stop_token stop) const;
    [[nodiscard]] bool checkingOnly() const { return configuration.mode == OptimizeExecutionMode::assessOnly; }
};

// The outcome shapes every user-side task shares.
[[nodiscard]] OptimizeTaskOutcome checkOnlyOutcome(TuneUpTask id, std::int64_t eligible);
[[nodiscard]] OptimizeTaskOutcome nothingToFixOutcome(TuneUpTask id);

} // namespace quarnvel
