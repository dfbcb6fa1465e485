#pragma once

#include "optimize/engine/DatabaseVFSGuard.h"
#include "optimize/engine/OptimizeUserFS.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

struct sqlite3;

namespace quarnvel {

// What an automated interface run may observe, and fail, in a guarded connection.
struct OptimizeDatabaseFixtureEvent {
    enum class Kind { beforeOpen, beforeStatement, afterStatement, sqliteProgress };
    Kind kind = Kind::beforeStatement;
    std::string payload; // the database path for beforeOpen, else the SQL text
};

using OptimizeDatabaseFixtureHook = std::function<OptimizeUserResult<void>(const OptimizeDatabaseFixtureEvent &)>;
// Seconds on a monotonic clock.
using GuardedDatabaseClock = std::function<double()>;

// The only connection through which another application's SQLite database is touched:
// one file through its own guard, no waiting for another process's lock, statements one
// at a time, each after a cancellation, deadline and identity check.
class GuardedDatabase {
public:
    struct Options {
        DatabaseMode mode = DatabaseMode::checkOnly;
        std::stop_token stop;
        OptimizeDatabaseFixtureHook fixtureEvent;
        GuardedDatabaseClock clock; // empty: CLOCK_MONOTONIC
    };

    [[nodiscard]] static OptimizeUserResult<std::unique_ptr<GuardedDatabase>> open(
        const OptimizeUserFS::Entry &entry, const OptimizeUserFS &fs, Options options);
    ~GuardedDatabase();
    GuardedDatabase(const GuardedDatabase &) = delete;
    GuardedDatabase &operator=(const GuardedDatabase &) = delete;

    // One statement that returns no rows; committed runs right after it succeeded.
    [[nodiscard]] OptimizeUserResult<void> execute(
        const std::string &sql, const std::function<void()> &committed = {});
    // The first column of the first row.
    [[nodiscard]] OptimizeUserResult<std::string> text(const std::string &sql);
    [[nodiscard]] OptimizeUserResult<std::int64_t> integer(const std::string &sql);

    // Starts a phase: later statements and progress calls stop once it has passed.
    void startPhase(double seconds);
    [[nodiscard]] OptimizeUserResult<void> checkDeadline() const;
    // The error that describes the connection's latest failure.
    [[nodiscard]] OptimizeUserError failure() const;
    void close();

    [[nodiscard]] sqlite3 *handle() const { return m_handle; }
    [[nodiscard]] DatabaseVFSGuard &guardVFS() const { return *m_guard; }
    [[nodiscard]] const std::stop_token &stopToken() const { return m_stop; }
    void setCurrentSQL(std::string sql) { m_currentSQL = std::move(sql); }

    // A decimal signed 64-bit integer: optional sign, digits only, no overflow.
    [[nodiscard]] static std::optional<std::int64_t> parseInteger(std::string_view text);
    // Nothing when the system library is new enough and can serialise; else the sentence.
    [[nodiscard]] static OptimizeUserResult<void> librarySupport();
    // file: URI of a read-only connection. Every byte outside the unreserved set and "/"
    // is encoded, so a name holding "?" or "#" cannot add parameters such as vfs=.
    [[nodiscard]] static std::string checkOnlyUri(const std::string &path);
    // Guard VFSes of connections whose close SQLite deferred, kept for the process's life.
    [[nodiscard]] static std::size_t deferredGuardCount();

private:
    GuardedDatabase(std::shared_ptr<DatabaseVFSGuard> guard, Options options);
    [[nodiscard]] OptimizeUserResult<void> beginStatement(const std::string &sql);
    [[nodiscard]] OptimizeUserResult<void> raise(OptimizeDatabaseFixtureEvent::Kind kind, const std::string &payload) const;
    [[nodiscard]] double now() const;
    static int progress(void *context) noexcept;

    sqlite3 *m_handle = nullptr;
    std::shared_ptr<DatabaseVFSGuard> m_guard;
    std::string m_currentSQL;
    std::optional<OptimizeUserError> m_progressError;
    GuardedDatabaseClock m_clock;
    std::optional<double> m_deadline;
    double m_budgetSeconds = 0;
    OptimizeDatabaseFixtureHook m_fixtureEvent;
    std::stop_token m_stop;
    DatabaseMode m_mode;
};

} // namespace quarnvel
