#pragma once

#include "foundation/ReadOnlySQLiteQuery.h"
#include "optimize/engine/OptimizeUserError.h"

#include <cstddef>
#include <cstdint>
#include <stop_token>

namespace quarnvel {

// One bounded, read-only SELECT on another application's SQLite database inside the
// user's home, and on request a private, coherent copy of the whole database taken in the
// same read transaction. Nothing is ever written; every value is bounded.
struct GuardedReadOnlySQLite {
    GuardedReadOnlySQLite() = delete;

    using RecoveryCopy = ReadOnlySQLiteRecoveryCopy;
    using Request = ReadOnlySQLiteRequest;
    using Result = ReadOnlySQLiteResult;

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
    // The same read with its failure as the foundation's plain value: the reader other
    // features are handed.
    [[nodiscard]] static ReadOnlySQLiteOutcome query(const Request &request, std::stop_token stop);
};

} // namespace quarnvel
