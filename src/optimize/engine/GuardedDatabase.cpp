#include "optimize/engine/GuardedDatabase.h"

#include "platform/PercentEncoding.h"
#include "platform/SysError.h"

#include <charconv>
#include <cmath>
#include <mutex>
#include <sqlite3.h>
#include <time.h>
#include <vector>

namespace quarnvel {

namespace {

// Counted in SQLite virtual machine instructions, not milliseconds: a smaller value notices a stop
// or deadline sooner but calls back more often.
constexpr int progressInterval = 1000;

struct DeferredGuards {
    std::mutex mutex;
    std::vector<std::shared_ptr<DatabaseVFSGuard>> guards;
};

// A connection whose close SQLite deferred still calls its VFS: the guard must live on.
DeferredGuards &deferredGuards()
{
    // Allocated once and never deleted, so the parked guards survive static destruction at process
    // exit.
    static DeferredGuards *kept = new DeferredGuards;
    return *kept;
}

// Only the private temporary database of a plain VACUUM may be attached: any other name,
// or a URI naming another VFS, would reach past the guard.
int authorize(void *, int action, const char *first, const char *, const char *, const char *) noexcept
{
    // For an attach, SQLite passes the file name as the first argument. VACUUM attaches an empty
    // name and passes; "other.db" is denied, and so is a null name.
    if (action == SQLITE_ATTACH && !(first && *first == '\0'))
        return SQLITE_DENY;
    return SQLITE_OK;
}

} // namespace

GuardedDatabase::GuardedDatabase(std::shared_ptr<DatabaseVFSGuard> guard, Options options)
    : m_guard(std::move(guard)), m_clock(std::move(options.clock)), m_fixtureEvent(std::move(options.fixtureEvent)),
      m_stop(std::move(options.stop)), m_mode(options.mode)
{
}

GuardedDatabase::~GuardedDatabase()
{
    close();
}

OptimizeUserResult<void> GuardedDatabase::librarySupport()
{
    // SQLite encodes its version as major * 1000000 + minor * 1000 + patch, so 3037000 is 3.37.0.
    // The result is computed once per process.
    static const bool supported
        = sqlite3_libversion_number() >= 3037000 && sqlite3_compileoption_used("OMIT_DESERIALIZE") == 0;
    if (!supported)
        return std::unexpected(OptimizeUserError::refused(
            "The system SQLite library is too old or cannot serialise databases; database maintenance is unavailable."));
    return {};
}

std::string GuardedDatabase::checkOnlyUri(const std::string &path)
{
    // The path is encoded so that a '?' or '#' in a folder name cannot end the file name early and
    // be read as the start of the URI's parameters or fragment.
    return "file:" + percentEncoded(path, "-._~/") + "?mode=ro&readonly_shm=1";
}

std::size_t GuardedDatabase::deferredGuardCount()
{
    DeferredGuards &kept = deferredGuards();
    const std::lock_guard lock(kept.mutex);
    return kept.guards.size();
}

OptimizeUserResult<std::unique_ptr<GuardedDatabase>> GuardedDatabase::open(
    const OptimizeUserFS::Entry &entry, const OptimizeUserFS &fs, Options options)
{
    if (auto checked = librarySupport(); !checked)
        return std::unexpected(checked.error());
    auto guard = QV_TRY(DatabaseVFSGuard::create(entry, fs, options.mode));
    const bool checkOnly = options.mode == DatabaseMode::checkOnly;
    std::unique_ptr<GuardedDatabase> database(new GuardedDatabase(std::move(guard), std::move(options)));

    const std::string name = checkOnly ? checkOnlyUri(entry.url) : entry.url;
    // Without SQLITE_OPEN_CREATE a missing file is an error, not a new database. NOMUTEX leaves
    // out the connection's own locking, so callers must not use one object from two threads at
    // once. NOFOLLOW refuses symbolic links, and URI makes the check-only parameters take effect.
    const int flags = (checkOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_URI
        | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW;
    // SQLite usually hands back a handle even when opening fails. The error is taken before
    // close() because its text may come from that handle.
    if (sqlite3_open_v2(name.c_str(), &database->m_handle, flags, database->m_guard->name()) != SQLITE_OK) {
        OptimizeUserError error = database->failure();
        database->close();
        return std::unexpected(std::move(error));
    }
    sqlite3 *handle = database->m_handle;
    sqlite3_extended_result_codes(handle, 1);
    // A locked database fails at once with a busy error instead of waiting for its owner.
    sqlite3_busy_timeout(handle, 0);
    // SQLite keeps this raw pointer. It stays valid when the unique_ptr is returned, since the
    // object itself does not move, and close() unregisters it.
    sqlite3_progress_handler(handle, progressInterval, &GuardedDatabase::progress, database.get());
    sqlite3_set_authorizer(handle, &authorize, nullptr);

    auto prepared = [&]() -> OptimizeUserResult<void> {
        if (auto checked = database->m_guard->validate(DatabaseVFSGuard::Check::full); !checked)
            return std::unexpected(checked.error());
        // The shared lock is kept from the first read to the close, so an owner that starts
        // meanwhile cannot remove the "-wal" that tells the guard the file may have changed.
        if (database->m_guard->rollbackView()) {
            if (auto checked = database->execute("PRAGMA locking_mode=EXCLUSIVE"); !checked)
                return std::unexpected(checked.error());
        }
        if (checkOnly) {
            // Sorts and temporary tables stay in memory: the guard creates no file here.
            if (auto checked = database->execute("PRAGMA temp_store=MEMORY"); !checked)
                return std::unexpected(checked.error());
            if (auto checked = database->execute("PRAGMA query_only=ON"); !checked)
                return std::unexpected(checked.error());
        }
        return {};
    }();
    if (!prepared) {
        database->close();
        return std::unexpected(prepared.error());
    }
    return database;
}

double GuardedDatabase::now() const
{
    // An injected clock replaces the system one entirely. The monotonic clock keeps wall-clock
    // changes from stretching or shortening a deadline.
    if (m_clock)
        return m_clock();
    timespec time {};
    ::clock_gettime(CLOCK_MONOTONIC, &time);
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
}

void GuardedDatabase::startPhase(double seconds)
{
    // One deadline covers every statement until the next call, not each statement separately.
    // Started at 100 with 30 seconds, work passes at 129.9 and is refused from 130 on; the budget
    // is kept only for the error text.
    m_budgetSeconds = seconds;
    m_deadline = now() + seconds;
}

OptimizeUserResult<void> GuardedDatabase::checkDeadline() const
{
    if (!m_deadline || now() < *m_deadline)
        return {};
    return std::unexpected(OptimizeUserError::refused("SQLite exceeded the native "
        + std::to_string(static_cast<std::int64_t>(std::llround(m_budgetSeconds))) + "-second operation deadline."));
}

OptimizeUserResult<void> GuardedDatabase::raise(OptimizeDatabaseFixtureEvent::Kind kind, const std::string &payload) const
{
    if (!m_fixtureEvent)
        return {};
    return m_fixtureEvent(OptimizeDatabaseFixtureEvent {kind, payload});
}

OptimizeUserResult<void> GuardedDatabase::beginStatement(const std::string &sql)
{
    // The hook runs before the stop, deadline and guard checks, so anything it changes is seen by
    // them. Clearing the progress error first keeps failure() from reporting one left by an
    // earlier statement.
    if (!m_handle)
        return std::unexpected(OptimizeUserError::refused("SQLite maintenance failed: the database is closed."));
    m_currentSQL = sql;
    m_progressError.reset();
    if (auto checked = raise(OptimizeDatabaseFixtureEvent::Kind::beforeStatement, sql); !checked)
        return std::unexpected(checked.error());
    if (m_stop.stop_requested())
        return std::unexpected(OptimizeUserError::cancelled());
    if (auto checked = checkDeadline(); !checked)
        return std::unexpected(checked.error());
    return m_guard->validate(DatabaseVFSGuard::Check::full);
}

OptimizeUserResult<void> GuardedDatabase::execute(const std::string &sql, const std::function<void()> &committed)
{
    if (auto checked = beginStatement(sql); !checked)
        return std::unexpected(checked.error());
    if (sqlite3_exec(m_handle, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        return std::unexpected(failure());
    // Called as soon as SQLite succeeds, before the checks that can still fail. An error from this
    // method therefore does not prove that the statement had no effect; the callback is how a
    // caller learns that it ran.
    if (committed)
        committed();
    if (auto checked = raise(OptimizeDatabaseFixtureEvent::Kind::afterStatement, sql); !checked)
        return std::unexpected(checked.error());
    if (auto checked = checkDeadline(); !checked)
        return std::unexpected(checked.error());
    return m_guard->validate(DatabaseVFSGuard::Check::full);
}

OptimizeUserResult<std::string> GuardedDatabase::text(const std::string &sql)
{
    if (auto checked = beginStatement(sql); !checked)
        return std::unexpected(checked.error());
    sqlite3_stmt *statement = nullptr;
    // SQL holding only blanks or comments prepares successfully but yields a null statement, which
    // is treated as a failure.
    if (sqlite3_prepare_v2(m_handle, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK || !statement) {
        OptimizeUserError error = failure();
        sqlite3_finalize(statement);
        return std::unexpected(std::move(error));
    }
    // Finalizes on every return path, but only after the last guard check, which needs the
    // statement still open.
    struct Finalizer {
        sqlite3_stmt *statement;
        ~Finalizer() { sqlite3_finalize(statement); }
    } finalizer {statement};
    const unsigned char *value = nullptr;
    // Only the first column of the first row is read. No row and an SQL NULL both count as
    // failures.
    if (sqlite3_step(statement) != SQLITE_ROW || !(value = sqlite3_column_text(statement, 0)))
        return std::unexpected(failure());
    // Copied because SQLite's buffer dies with the statement; the copy ends at the first zero
    // byte.
    std::string result(reinterpret_cast<const char *>(value));
    if (auto checked = raise(OptimizeDatabaseFixtureEvent::Kind::afterStatement, sql); !checked)
        return std::unexpected(checked.error());
    if (auto checked = checkDeadline(); !checked)
        return std::unexpected(checked.error());
    // Checked while the statement still holds its read lock, so the owner cannot have come and gone.
    if (auto checked = m_guard->validate(DatabaseVFSGuard::Check::full); !checked)
        return std::unexpected(checked.error());
    return result;
}

OptimizeUserResult<std::int64_t> GuardedDatabase::integer(const std::string &sql)
{
    const std::string value = QV_TRY(text(sql));
    const auto parsed = parseInteger(value);
    if (!parsed)
        return std::unexpected(OptimizeUserError::refused("SQLite returned an unexpected integer."));
    return *parsed;
}

std::optional<std::int64_t> GuardedDatabase::parseInteger(std::string_view text)
{
    // One optional sign, then digits only.
    const bool plus = text.starts_with('+');
    if (plus)
        text.remove_prefix(1);
    // from_chars accepts a minus but no plus, hence the removal above. "+5" gives 5 and "-5" gives
    // -5, while "+-5" is rejected because the minus stays among the digits. 9223372036854775808
    // passes the digit test but overflows in from_chars and gives nullopt.
    const std::string_view digits = !plus && text.starts_with('-') ? text.substr(1) : text;
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

int GuardedDatabase::progress(void *context) noexcept
{
    // A nonzero return makes SQLite interrupt the running statement. The reason is stored for
    // failure(), since SQLite itself would report only an interruption.
    if (!context)
        return 1;
    auto *database = static_cast<GuardedDatabase *>(context);
    try {
        auto checked = database->raise(OptimizeDatabaseFixtureEvent::Kind::sqliteProgress, database->m_currentSQL);
        if (checked)
            checked = database->checkDeadline();
        if (!checked) {
            database->m_progressError = checked.error();
            return 1;
        }
        return database->m_stop.stop_requested() ? 1 : 0;
    } catch (...) {
        // An exception must not unwind through SQLite's C frames, so it becomes an interruption.
        return 1;
    }
}

OptimizeUserError GuardedDatabase::failure() const
{
    // Ordered from cause to symptom: a stop request, then the progress callback's error, then the
    // guard's sentence. SQLite's own message comes last because it is the least specific.
    if (m_stop.stop_requested())
        return OptimizeUserError::cancelled();
    if (m_progressError)
        return *m_progressError;
    if (const auto &sentence = m_guard->lastError())
        return OptimizeUserError::refused(*sentence);
    // SQLite refuses to write a database that moved before it asks the guard for anything.
    if (m_handle && sqlite3_extended_errcode(m_handle) == SQLITE_READONLY_DBMOVED) {
        auto moved = m_guard->validate(DatabaseVFSGuard::Check::pinnedPath);
        return moved ? OptimizeUserError::refused("SQLite database moved after opening; maintenance stopped.")
                     : moved.error();
    }
    const char *message = m_handle ? sqlite3_errmsg(m_handle) : "the database could not be opened";
    return OptimizeUserError::refused(std::string("SQLite maintenance failed: ") + message);
}

void GuardedDatabase::close()
{
    if (!m_handle)
        return;
    // Must come first: a connection whose close is deferred could otherwise call back into a
    // destroyed object.
    sqlite3_progress_handler(m_handle, 0, nullptr, nullptr);
    // Passing null asks for the first remaining statement, and finalizing removes it, so the loop
    // ends. A leftover statement would make sqlite3_close fail.
    while (sqlite3_stmt *statement = sqlite3_next_stmt(m_handle, nullptr))
        sqlite3_finalize(statement);
    const int rc = sqlite3_close(m_handle);
    if (rc != SQLITE_OK) {
        m_guard->setLastError("SQLite close deferred unexpectedly (" + std::to_string(rc) + ").");
        {
            DeferredGuards &kept = deferredGuards();
            const std::lock_guard lock(kept.mutex);
            // Parked before sqlite3_close_v2, which may leave the connection alive and still using
            // the guard's VFS after this object has released its own reference.
            kept.guards.push_back(m_guard);
        }
        sqlite3_close_v2(m_handle);
    }
    // Makes a second close, such as the destructor's, do nothing, and makes later statements fail
    // in beginStatement.
    m_handle = nullptr;
}

} // namespace quarnvel
