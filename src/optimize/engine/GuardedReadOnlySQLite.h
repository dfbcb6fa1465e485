#pragma once

#include "optimize/engine/OptimizeUserError.h"
#include "foundation/SQLiteRows.h"

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <sys/types.h>
#include <vector>

namespace quarnvel {

// One bounded, read-only SELECT on another application's SQLite database inside the
// user's home, and on request a private, coherent copy of the whole database taken in the
// same read transaction. Nothing is ever written; every value is bounded.
struct GuardedReadOnlySQLite {
    GuardedReadOnlySQLite() = delete;

    enum class RecoveryCopy { omitted, included };

    struct Request {
        std::string url; // the database file
        std::string home; // the folder it must lie in
        uid_t uid = 0; // must own both, and be the caller
        std::string sql;
        std::vector<std::string> parameters; // bound in order as text
        std::int64_t maximumRows = 0;
        std::int64_t maximumTextBytes = 0;
        std::int64_t maximumDatabaseBytes = 0;
        RecoveryCopy includeRecoveryCopy = RecoveryCopy::omitted;
    };

    struct Result {
        SQLiteRows rows; // one dictionary per row; a NULL column is absent from its row
        // The serialised database as the query saw it, switched to rollback-journal mode.
        std::optional<std::string> recoveryImage;
    };

    static constexpr std::size_t maximumSQLBytes = 16384;
    static constexpr std::size_t maximumParameters = 32;
    static constexpr std::size_t maximumParameterBytes = 4096;
    static constexpr std::int64_t rowLimitCeiling = 100000;
    static constexpr std::int64_t textBudgetCeiling = 64LL * 1024 * 1024;
    static constexpr std::int64_t databaseFloor = 4096;
    static constexpr std::int64_t databaseCeiling = 512LL * 1024 * 1024;
    static constexpr int maximumColumns = 32;
    static constexpr int maximumValueBytes = 65536;
    static constexpr double phaseSeconds = 20;
    static constexpr int copyPagesPerStep = 128;

    [[nodiscard]] static OptimizeUserResult<Result> read(const Request &request, std::stop_token stop = {});
};

} // namespace quarnvel
