#pragma once

#include "foundation/SQLiteRows.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <sys/types.h>
#include <vector>

namespace quarnvel {

// One bounded, read-only SELECT on another application's SQLite database inside the user's
// home, as the features that are handed a reader ask for it and receive it.
enum class ReadOnlySQLiteRecoveryCopy { omitted, included };

struct ReadOnlySQLiteRequest {
    std::string url; // the database file
    std::string home; // the folder it must lie in
    uid_t uid = 0; // must own both, and be the caller
    std::string sql;
    std::vector<std::string> parameters; // bound in order as text
    std::int64_t maximumRows = 0;
    std::int64_t maximumTextBytes = 0;
    std::int64_t maximumDatabaseBytes = 0;
    ReadOnlySQLiteRecoveryCopy includeRecoveryCopy = ReadOnlySQLiteRecoveryCopy::omitted;
};

struct ReadOnlySQLiteResult {
    SQLiteRows rows; // one dictionary per row; a NULL column is absent from its row
    // The serialised database as the query saw it, switched to rollback-journal mode.
    std::optional<std::string> recoveryImage;
};

// Why a read gave no rows; every case but cancellation carries its complete sentence.
struct ReadOnlySQLiteFailure {
    enum class Kind {
        cancelled,
        posix, // a system call on a path; code is its errno
        refused,
    };

    Kind kind = Kind::refused;
    std::string text;
    int code = 0;

    bool operator==(const ReadOnlySQLiteFailure &) const = default;
};

using ReadOnlySQLiteOutcome = std::expected<ReadOnlySQLiteResult, ReadOnlySQLiteFailure>;
using ReadOnlySQLiteRead = std::function<ReadOnlySQLiteOutcome(const ReadOnlySQLiteRequest &, std::stop_token)>;

} // namespace quarnvel
