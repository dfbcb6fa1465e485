#pragma once

#include "foundation/ReadOnlySQLiteQuery.h"
#include "optimize/engine/GuardedReadOnlySQLite.h"

namespace quarnvel {

// AI Tidy-Up reads Codex's thread index through Optimize's guarded reader, which the
// application hands it: the AI engine does not link Optimize's.
[[nodiscard]] inline ReadOnlySQLiteRead aiToolIndexReader()
{
    return &GuardedReadOnlySQLite::query;
}

} // namespace quarnvel
