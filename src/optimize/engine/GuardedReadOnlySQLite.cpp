/*
 * Runs one SELECT against a database file inside the user's home and returns its rows as text,
 * with an optional in-memory copy of the whole database. A request passes fixed limits first, then
 * its path is rebuilt from the canonical home and looked up, and only then is a guarded connection
 * opened. The size check, the SELECT and the copy share one read transaction, so rows and copy
 * describe the same state. Cancellation, the deadline and the guard's identity check are repeated
 * while rows are stepped and pages copied. A failure at any step gives an error in place of
 * partial rows, and query() restates that error in the foundation's own failure type.
 */
#include "optimize/engine/GuardedReadOnlySQLite.h"

#include "foundation/Utf8.h"
#include "optimize/engine/GuardedDatabase.h"
#include "optimize/engine/OptimizeUserFS.h"
#include "platform/SysError.h"
#include "platform/fs/NoFollowFS.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <sqlite3.h>
#include <unistd.h>
#include <vector>

namespace quarnvel {

namespace {

using Request = GuardedReadOnlySQLite::Request;
using Result = GuardedReadOnlySQLite::Result;

std::unexpected<OptimizeUserError> refusal(const char *sentence)
{
    return std::unexpected(OptimizeUserError::refused(sentence));
}

const char *const boundsSentence = "The read-only SQLite request exceeds its fixed bounds.";
const char *const singleSelectSentence = "Only one bounded read-only SELECT is supported.";
constexpr std::int64_t identityInterval = 1024;
// Both connections of a read keep a small page cache: a scan or a copy passes each page once,
// and the memory a read may take is its text budget and its image, not a cache beside them.
const char *const smallPageCache = "PRAGMA cache_size=-256";
// A row's columns fit one bit mask each; the whole text fits the rows' offsets.
static_assert(GuardedReadOnlySQLite::maximumColumns <= 32);
static_assert(GuardedReadOnlySQLite::maximumValueBytes <= static_cast<int>(SQLiteRows::maximumValueBytes));
static_assert(GuardedReadOnlySQLite::textBudgetCeiling <= static_cast<std::int64_t>(SQLiteRows::maximumTextBytes));

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The result points into the caller's text, so that text must outlive it. Text that is all blank
// gives an empty view.
std::string_view trimmedView(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Runs before any path is resolved or file opened. It needs a process whose real and effective uid
// agree, are not root, and match the request.
bool withinBounds(const Request &request)
{
    using R = GuardedReadOnlySQLite;
    const uid_t real = ::getuid();
    if (real != ::geteuid() || real == 0 || real != request.uid)
        return false;
    if (request.sql.size() > R::maximumSQLBytes)
        return false;
    // A coarse filter on the first seven characters: "  select x" passes, while "SELECT" followed
    // by a newline, or a leading WITH, is refused. Whether the statement is single and read-only
    // is settled after preparing it, in readInTransaction.
    std::string head(trimmedView(request.sql).substr(0, 7));
    // Going through unsigned char matters: toupper is undefined for negative values, which a plain
    // char can hold for non-ASCII bytes.
    std::transform(head.begin(), head.end(), head.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (head != "SELECT ")
        return false;
    if (request.parameters.size() > R::maximumParameters)
        return false;
    // Parameters with an embedded NUL are refused here. The size limit also keeps the later cast
    // to int in range.
    for (const std::string &parameter : request.parameters) {
        if (parameter.size() > R::maximumParameterBytes || parameter.find('\0') != std::string::npos)
            return false;
    }
    return request.maximumRows >= 1 && request.maximumRows <= R::rowLimitCeiling && request.maximumTextBytes >= 1
        && request.maximumTextBytes <= R::textBudgetCeiling && request.maximumDatabaseBytes >= R::databaseFloor
        && request.maximumDatabaseBytes <= R::databaseCeiling;
}

// The database path built from the canonical home, as SQLite will name it to the guard.
OptimizeUserResult<std::string> canonicalPath(const std::string &url, const std::string &home, std::string &canonicalHome)
{
    // canonicalHome is also an output: read() opens its file access on the same spelling of the
    // home that prefixes the returned path.
    canonicalHome = NoFollowFS::canonicalHome(home);
    while (canonicalHome.size() > 1 && canonicalHome.back() == '/')
        canonicalHome.pop_back();
    // The URL may be spelled under the home as given or under its canonical form, so both are
    // tried, and the error reported is that of the second attempt. With a canonical home of
    // /home/u and components a and b.db, the result is /home/u/a/b.db.
    auto components = NoFollowFS::relativeComponents(url, home);
    if (!components)
        components = NoFollowFS::relativeComponents(url, canonicalHome);
    if (!components)
        return std::unexpected(OptimizeUserError::fromFile(components.error()));
    std::string path = canonicalHome;
    for (const std::string &component : *components)
        path += "/" + component;
    return path;
}

struct StatementDeleter {
    void operator()(sqlite3_stmt *statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

struct ConnectionDeleter {
    void operator()(sqlite3 *connection) const { sqlite3_close(connection); }
};
using Connection = std::unique_ptr<sqlite3, ConnectionDeleter>;

const char *const unsupportedSentence = "The SQLite result contains unsupported large or binary values.";

// Appends the statement's current row. sameNameBefore[c] holds a bit for every earlier
// column named as column c; present collects the columns of this row that are not NULL.
OptimizeUserResult<void> appendRow(sqlite3_stmt *statement, const std::vector<std::uint32_t> &sameNameBefore,
    std::int64_t budget, std::int64_t &used, SQLiteRows &rows)
{
    const std::vector<std::string> &names = rows.columns();
    std::uint32_t present = 0;
    for (int column = 0; column < static_cast<int>(names.size()); ++column) {
        // The type is read before the text is requested, because sqlite3_column_text may convert
        // the value and the type is undefined after that. Integers and reals arrive as their text
        // form.
        const int type = sqlite3_column_type(statement, column);
        if (type == SQLITE_NULL) {
            rows.appendNull();
            continue;
        }
        const auto *value = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
        // The length is asked for after the text, so it counts the bytes of the converted UTF-8
        // value.
        const int bytes = sqlite3_column_bytes(statement, column);
        if (type == SQLITE_BLOB || !value || bytes < 0 || bytes > GuardedReadOnlySQLite::maximumValueBytes)
            return refusal(unsupportedSentence);
        const std::string_view text(value, static_cast<std::size_t>(bytes));
        if (text.find('\0') != std::string_view::npos || !isValidUtf8(text))
            return refusal("The SQLite result contains invalid or embedded-NUL text.");
        const auto index = static_cast<std::size_t>(column);
        // Each non-NULL value is charged with its column's name as well: "42" in a column named id
        // costs 4 bytes. The total runs across all rows, and reaching the budget exactly is still
        // accepted.
        used += static_cast<std::int64_t>(names[index].size()) + bytes;
        // Equal names are refused only when two of them hold values in the same row. For columns
        // a, b, a the third mask is binary 001: a row (NULL, x, y) has present = 010 and passes,
        // while (1, x, y) has 011 and is refused.
        if (used > budget || (present & sameNameBefore[index]) != 0)
            return refusal("The SQLite result exceeds its text budget or has duplicate columns.");
        present |= std::uint32_t {1} << column;
        rows.appendValue(text);
    }
    return {};
}

// Copies the database as this read transaction sees it into the result's own buffer,
// sized up front: SQLite writes the pages there directly, with no growth and no second copy.
OptimizeUserResult<std::string> recoveryImage(GuardedDatabase &database, std::int64_t imageBytes)
{
    std::string image;
    // Every byte is written by the copy below; zero-filling first would touch the memory twice.
    image.resize_and_overwrite(static_cast<std::size_t>(imageBytes), [](char *, std::size_t n) { return n; });
    sqlite3 *memoryHandle = nullptr;
    const int opened = sqlite3_open_v2(
        ":memory:", &memoryHandle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    // sqlite3_open_v2 can hand back a handle even when it fails, so ownership is taken before the
    // result is examined.
    Connection memory(memoryHandle);
    // Neither freed nor grown by SQLite: a copy larger than the buffer fails instead.
    if (opened != SQLITE_OK
        || sqlite3_deserialize(memory.get(), "main", reinterpret_cast<unsigned char *>(image.data()), 0, imageBytes, 0)
            != SQLITE_OK
        || sqlite3_exec(memory.get(), smallPageCache, nullptr, nullptr, nullptr) != SQLITE_OK)
        return refusal("The private SQLite recovery buffer could not be created.");
    sqlite3_backup *backup = sqlite3_backup_init(memory.get(), "main", database.handle(), "main");
    if (!backup)
        return refusal("The coherent SQLite recovery copy could not be started.");
    int stepped = SQLITE_OK;
    // Any code other than SQLITE_OK ends the loop, so a busy or locked source is not retried. With
    // 4096-byte pages, 128 pages a step means the checks run about every 512 KiB.
    while (stepped == SQLITE_OK) {
        auto ready = [&]() -> OptimizeUserResult<void> {
            if (database.stopToken().stop_requested())
                return std::unexpected(OptimizeUserError::cancelled());
            if (auto checked = database.checkDeadline(); !checked)
                return std::unexpected(checked.error());
            return database.guardVFS().validate(DatabaseVFSGuard::Check::full);
        }();
        if (!ready) {
            // The backup refers to both connections until it is finished, so this must come before
            // the memory connection closes on return.
            sqlite3_backup_finish(backup);
            return std::unexpected(ready.error());
        }
        stepped = sqlite3_backup_step(backup, GuardedReadOnlySQLite::copyPagesPerStep);
    }
    const int finished = sqlite3_backup_finish(backup);
    if (stepped != SQLITE_DONE || finished != SQLITE_OK)
        return refusal("The SQLite recovery copy was busy, changed or incomplete.");

    sqlite3_int64 size = 0;
    // NOCOPY returns SQLite's own pointer to the database. Comparing it with image.data() proves
    // that the pages lie in this buffer and that only its size is left to adjust.
    const unsigned char *serialized = sqlite3_serialize(memory.get(), "main", &size, SQLITE_SERIALIZE_NOCOPY);
    if (!serialized || reinterpret_cast<const char *>(serialized) != image.data())
        return refusal("The SQLite recovery copy could not be serialized.");
    if (size < 0 || size > imageBytes)
        return refusal("The SQLite recovery copy exceeds its byte budget.");
    // The connection must be closed before the string is resized, since it still works on the
    // string's bytes.
    memory.reset();
    image.resize(static_cast<std::size_t>(size));
    // The length is given explicitly because the file signature includes a trailing NUL, at which
    // a plain literal would be cut short.
    static constexpr std::string_view header("SQLite format 3\0", 16);
    const auto version = [&](std::size_t at) { return image[at] == 1 || image[at] == 2; };
    // The size test comes first so that offsets 18 and 19 are read only when the full 100-byte
    // header exists.
    if (image.size() < 100 || !image.starts_with(header) || !version(18) || !version(19))
        return refusal("The coherent SQLite recovery image has an unsupported header.");
    // Rollback-journal mode: the copy opens without any WAL files beside it.
    image[18] = 1;
    image[19] = 1;
    return image;
}

// The statement belongs to the caller, which finalizes it before ending the transaction whichever
// way this function returns.
OptimizeUserResult<Result> readInTransaction(
    GuardedDatabase &database, const Request &request, Statement &statement)
{
    // BEGIN alone takes no snapshot; the first read after it does. The SELECT and the copy then
    // see the state whose size is measured here.
    const std::int64_t pageCount = QV_TRY(database.integer("PRAGMA page_count"));
    const std::int64_t pageSize = QV_TRY(database.integer("PRAGMA page_size"));
    // Dividing avoids overflow in the product: a limit of 512 MiB with 4096-byte pages allows
    // 131072 pages and refuses 131073. It also keeps pageCount * pageSize, the later image size,
    // within the limit.
    if (pageCount < 0 || pageSize < 1 || request.maximumDatabaseBytes / pageSize < pageCount)
        return refusal("The reviewed SQLite database exceeds the bounded snapshot limit.");

    sqlite3_stmt *prepared = nullptr;
    const char *tail = nullptr;
    const int rc = sqlite3_prepare_v2(database.handle(), request.sql.c_str(),
        static_cast<int>(request.sql.size()), &prepared, &tail);
    statement.reset(prepared);
    if (rc != SQLITE_OK || !prepared)
        return std::unexpected(database.failure());
    // prepare stops after the first statement. "SELECT 1; " leaves only a blank and passes, while
    // "SELECT 1; SELECT 2" leaves text and is refused.
    const std::string_view rest(tail, static_cast<std::size_t>(request.sql.c_str() + request.sql.size() - tail));
    const int columns = sqlite3_column_count(prepared);
    if (!trimmedView(rest).empty() || !sqlite3_stmt_readonly(prepared)
        || sqlite3_bind_parameter_count(prepared) != static_cast<int>(request.parameters.size()) || columns < 1
        || columns > GuardedReadOnlySQLite::maximumColumns)
        return refusal(singleSelectSentence);
    for (std::size_t i = 0; i < request.parameters.size(); ++i) {
        const std::string &parameter = request.parameters[i];
        // Binding positions start at 1. Every parameter is bound as text, and SQLITE_TRANSIENT
        // makes SQLite take its own copy.
        if (sqlite3_bind_text(prepared, static_cast<int>(i + 1), parameter.data(), static_cast<int>(parameter.size()),
                SQLITE_TRANSIENT)
            != SQLITE_OK)
            return std::unexpected(database.failure());
    }

    std::vector<std::string> names;
    std::vector<std::uint32_t> sameNameBefore;
    for (int column = 0; column < columns; ++column) {
        const char *name = sqlite3_column_name(prepared, column);
        if (!name)
            return refusal(unsupportedSentence);
        std::uint32_t same = 0;
        // Builds the masks that appendRow tests. Columns a, b, a give 0, 0 and 1, the last
        // pointing at column 0.
        for (int earlier = 0; earlier < column; ++earlier) {
            if (names[static_cast<std::size_t>(earlier)] == name)
                same |= std::uint32_t {1} << earlier;
        }
        names.emplace_back(name);
        sameNameBefore.push_back(same);
    }

    database.setCurrentSQL(request.sql);
    if (database.stopToken().stop_requested())
        return std::unexpected(OptimizeUserError::cancelled());
    Result result {SQLiteRows(std::move(names)), std::nullopt};
    std::int64_t used = 0;
    for (std::int64_t stepped = 0;; ++stepped) {
        if (auto checked = database.checkDeadline(); !checked)
            return std::unexpected(checked.error());
        // The rows come from descriptors SQLite already holds, and the identity is checked
        // again at the end; a full check of every row would cost more than the read itself.
        if (stepped % identityInterval == 0) {
            if (auto checked = database.guardVFS().validate(DatabaseVFSGuard::Check::full); !checked)
                return std::unexpected(checked.error());
        }
        const int step = sqlite3_step(prepared);
        if (step == SQLITE_DONE)
            break;
        if (step != SQLITE_ROW)
            return std::unexpected(database.failure());
        // Tested only once a further row has arrived: with a limit of 2, exactly two rows succeed
        // and a third refuses the whole result rather than cutting it short.
        if (static_cast<std::int64_t>(result.rows.size()) >= request.maximumRows)
            return refusal("The SQLite row limit was reached; the result is incomplete.");
        if (auto appended = appendRow(prepared, sameNameBefore, request.maximumTextBytes, used, result.rows); !appended)
            return std::unexpected(appended.error());
        if (database.stopToken().stop_requested())
            return std::unexpected(OptimizeUserError::cancelled());
    }
    if (request.includeRecoveryCopy == GuardedReadOnlySQLite::RecoveryCopy::included)
        result.recoveryImage = QV_TRY(recoveryImage(database, pageCount * pageSize));
    // Rows and image are handed out only if the identity still holds after the last page was read.
    if (auto checked = database.guardVFS().validate(DatabaseVFSGuard::Check::full); !checked)
        return std::unexpected(checked.error());
    if (auto checked = database.checkDeadline(); !checked)
        return std::unexpected(checked.error());
    return result;
}

} // namespace

OptimizeUserResult<Result> GuardedReadOnlySQLite::read(const Request &request, std::stop_token stop)
{
    if (!withinBounds(request))
        return refusal(boundsSentence);
    std::string home;
    const std::string path = QV_TRY(canonicalPath(request.url, request.home, home));
    const OptimizeUserFS fs = QV_TRY(OptimizeUserFS::open(home, request.uid));
    const std::optional<OptimizeUserFS::Entry> entry = QV_TRY(fs.metadata(path));
    if (!entry)
        return refusal("The reviewed SQLite database is missing.");

    const std::unique_ptr<GuardedDatabase> database
        = QV_TRY(GuardedDatabase::open(*entry, fs, {DatabaseMode::checkOnly, std::move(stop), {}, {}}));
    // One budget of 20 seconds covers everything from here on: the SELECT and the recovery copy
    // draw on the same deadline.
    database->startPhase(phaseSeconds);
    if (auto checked = database->execute(smallPageCache); !checked)
        return std::unexpected(checked.error());
    if (auto checked = database->execute("BEGIN"); !checked)
        return std::unexpected(checked.error());
    Statement statement;
    auto result = readInTransaction(*database, request, statement);
    // Finalized while the connection is still open and before the transaction ends, so no
    // statement is left reading.
    statement.reset();
    // A read transaction: ending it changes nothing, so its own failure does not matter.
    sqlite3_exec(database->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    return result;
}

// Cancellation is tested before the posix kind; whatever is neither, SQLite failures included,
// becomes refused. The kind is worked out before the error's text is moved away.
ReadOnlySQLiteOutcome GuardedReadOnlySQLite::query(const Request &request, std::stop_token stop)
{
    auto result = read(request, std::move(stop));
    if (result)
        return std::move(*result);
    OptimizeUserError &error = result.error();
    using Kind = ReadOnlySQLiteFailure::Kind;
    const Kind kind = error.isCancellation()           ? Kind::cancelled
        : error.kind == OptimizeUserError::Kind::posix ? Kind::posix
                                                       : Kind::refused;
    return std::unexpected(ReadOnlySQLiteFailure {kind, std::move(error.text), error.code});
}

} // namespace quarnvel
