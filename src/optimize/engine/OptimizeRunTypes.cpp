/*
 * Gives run results their shared helpers: one table translates task statuses to text and back, one
 * counter serves both totals, and an absent progress handler is replaced by a callable one.
 */
#include "optimize/engine/OptimizeRunTypes.h"

#include "foundation/EnumNames.h"

#include <algorithm>
#include <array>

namespace quarnvel {

namespace {

// Both directions of the translation read this table, so a new status needs an entry here and a
// larger size.
constexpr EnumNames<OptimizeTaskStatus, 5> statusNames {{
    {OptimizeTaskStatus::completed, "completed"},
    {OptimizeTaskStatus::skipped, "skipped"},
    {OptimizeTaskStatus::failed, "failed"},
    {OptimizeTaskStatus::notRun, "notRun"},
    {OptimizeTaskStatus::found, "found"},
}};

std::int64_t countWith(const std::vector<OptimizeTaskOutcome> &outcomes, OptimizeTaskStatus status)
{
    return std::ranges::count(outcomes, status, &OptimizeTaskOutcome::status);
}

} // namespace

std::string_view toString(OptimizeTaskStatus status)
{
    return nameOf(statusNames, status);
}

std::optional<OptimizeTaskStatus> optimizeTaskStatusFromString(std::string_view text)
{
    return valueOf(statusNames, text);
}

std::int64_t OptimizeRunResult::completedCount() const
{
    return countWith(outcomes, OptimizeTaskStatus::completed);
}

std::int64_t OptimizeRunResult::failedCount() const
{
    return countWith(outcomes, OptimizeTaskStatus::failed);
}

OptimizeProgressHandler reportingTo(const OptimizeProgressHandler &handler)
{
    if (handler)
        return handler;
    return [](const OptimizeProgress &) {};
}

} // namespace quarnvel
