#include "optimize/engine/OptimizeRunTypes.h"

#include <algorithm>
#include <array>

namespace quarnvel {

namespace {

constexpr std::array<std::string_view, 5> statusNames {"completed", "skipped", "failed", "notRun", "found"};

std::int64_t countWith(const std::vector<OptimizeTaskOutcome> &outcomes, OptimizeTaskStatus status)
{
    return std::ranges::count(outcomes, status, &OptimizeTaskOutcome::status);
}

} // namespace

std::string_view toString(OptimizeTaskStatus status)
{
    return statusNames[static_cast<std::size_t>(status)];
}

std::optional<OptimizeTaskStatus> optimizeTaskStatusFromString(std::string_view text)
{
    const auto found = std::ranges::find(statusNames, text);
    if (found == statusNames.end())
        return std::nullopt;
    return static_cast<OptimizeTaskStatus>(found - statusNames.begin());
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
