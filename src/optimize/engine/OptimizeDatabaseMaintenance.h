#pragma once

#include "optimize/engine/GuardedDatabase.h"
#include "optimize/engine/OptimizeUserMaintenance.h"

#include <stop_token>
#include <utility>

namespace quarnvel {

// A failure on one database; for a DELETE or VACUUM, whether a change had been committed.
struct DatabaseMutationFailure {
    OptimizeUserError error;
    bool duringChange = false; // false: the check before, which changed nothing
    bool changed = false;
};

// The three tune-up tasks on other applications' SQLite databases: the download log, Mail
// and Messages, and Notification Center. Every database goes through a guarded connection,
// one at a time.
struct OptimizeDatabaseMaintenance {
    OptimizeUserMaintenance owner;
    OptimizeDatabaseFixtureHook fixtureEvent; // raised as beforeOpen before each database
    GuardedDatabaseClock fixtureClock;

    // Errors that escape are the dispatcher's to turn into the outcome.
    [[nodiscard]] OptimizeUserResult<OptimizeTaskOutcome> run(TuneUpTask task, std::stop_token stop = {}) const;
    // One database: (eligible, changed).
    [[nodiscard]] std::expected<std::pair<bool, bool>, DatabaseMutationFailure> maintain(
        const OptimizeUserFS::Entry &entry, const OptimizeUserFS &fs, TuneUpTask id, std::stop_token stop) const;

    static constexpr std::uint64_t mailSizeLimit = 104'857'599;
    static constexpr std::uint64_t notificationMinimumSize = 52'428'801;
};

} // namespace quarnvel
