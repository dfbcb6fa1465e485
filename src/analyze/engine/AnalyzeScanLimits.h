#pragma once

#include <cstdint>

namespace quarnvel {

// The budgets of one walk.
struct AnalyzeScanLimits {
    std::int64_t maximumEntries = 2'000'000;
    std::int64_t maximumDepth = 128;
    double maximumDuration = 60; // seconds on the configuration's clock
    std::int64_t maximumDirectChildren = 20'000;

    // The root model's budget.
    [[nodiscard]] static AnalyzeScanLimits production() { return {}; }
    // The budget of the file search and the Spotlight command rule.
    [[nodiscard]] static AnalyzeScanLimits search() { return {250'000, 128, 30, 20'000}; }

    // The budget of a longer scan (on request, and the automatic refinement).
    [[nodiscard]] AnalyzeScanLimits extendingWorkBudget() const;

    bool operator==(const AnalyzeScanLimits &) const = default;
};

} // namespace quarnvel
