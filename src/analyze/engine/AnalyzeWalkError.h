#pragma once

#include "analyze/engine/AnalyzeEnums.h"
#include "analyze/engine/AnalyzeError.h"

#include <string>

namespace quarnvel {

// Why a step of the walk stopped: the caller cancelled, a budget was reached (its issue is
// already recorded), or a failure whose description becomes an issue.
struct AnalyzeWalkError {
    enum class Kind { cancelled, budget, failure };

    Kind kind = Kind::failure;
    AnalyzeBudgetReason reason = AnalyzeBudgetReason::entries;
    std::string description;

    [[nodiscard]] static AnalyzeWalkError cancelled() { return {Kind::cancelled, {}, "Cancelled."}; }
    [[nodiscard]] static AnalyzeWalkError budget(AnalyzeBudgetReason reason) { return {Kind::budget, reason, {}}; }
    [[nodiscard]] static AnalyzeWalkError failure(std::string description)
    {
        return {Kind::failure, {}, std::move(description)};
    }
    [[nodiscard]] static AnalyzeWalkError refused(std::string text) { return failure(std::move(text)); }
    [[nodiscard]] static AnalyzeWalkError from(const AnalyzeError &error)
    {
        return error.kind == AnalyzeError::Kind::cancelled ? cancelled() : failure(error.message());
    }

    [[nodiscard]] bool isCancelled() const { return kind == Kind::cancelled; }
    [[nodiscard]] bool isBudget() const { return kind == Kind::budget; }
    // Ends a loop over sibling folders: only a depth stop cuts off just the one folder.
    [[nodiscard]] bool endsSiblings() const
    {
        return isCancelled() || (isBudget() && reason != AnalyzeBudgetReason::depth);
    }

    bool operator==(const AnalyzeWalkError &) const = default;
};

} // namespace quarnvel
