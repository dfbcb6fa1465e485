#pragma once

#include "clean/engine/CleanKinds.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace quarnvel {

// The receipt of one item.
struct CleanRemovalItemResult {
    using Status = CleanRemovalStatus;

    std::string id;
    std::string path;
    Status status = Status::skipped;
    std::string message;
    std::int64_t estimatedRemovedBytes = 0; // 0 for a move into the Trash, which frees nothing yet
    std::optional<std::string> movedToTrash;
    std::int64_t movedToTrashBytes = 0; // the reviewed size of what went to the Trash
    bool putBack = false; // Recover has since put it back from the Trash where it was

    bool operator==(const CleanRemovalItemResult &) const = default;
};

// The outcome of one removal run, receipts in the order the items were handled.
struct CleanRemovalResult {
    std::vector<CleanRemovalItemResult> items;
    bool cancelled = false;
    // Original paths of items in the Trash whose record for Recover could not be saved yet.
    std::vector<std::string> notInRecover = {};

    [[nodiscard]] std::int64_t removedCount() const
    {
        return std::ranges::count_if(
            items, [](const auto &item) { return item.status == CleanRemovalStatus::removed; });
    }
    [[nodiscard]] std::int64_t movedToTrashCount() const
    {
        return std::ranges::count_if(items, [](const auto &item) {
            return item.status == CleanRemovalStatus::removed && item.movedToTrash.has_value();
        });
    }
    // Of those moved to the Trash, the ones Recover has put back since.
    [[nodiscard]] std::int64_t putBackCount() const
    {
        return std::ranges::count_if(items, [](const auto &item) {
            return item.status == CleanRemovalStatus::removed && item.movedToTrash.has_value() && item.putBack;
        });
    }

    // Sums that stop at the largest value rather than wrap.
    [[nodiscard]] std::int64_t estimatedRemovedBytes() const { return sum(&CleanRemovalItemResult::estimatedRemovedBytes); }
    [[nodiscard]] std::int64_t movedToTrashBytes() const { return sum(&CleanRemovalItemResult::movedToTrashBytes); }
    // What of it has not been put back.
    [[nodiscard]] std::int64_t inTrashBytes() const
    {
        return sum(&CleanRemovalItemResult::movedToTrashBytes, [](const auto &item) { return !item.putBack; });
    }

    bool operator==(const CleanRemovalResult &) const = default;

private:
    [[nodiscard]] std::int64_t sum(
        std::int64_t CleanRemovalItemResult::*field, bool (*counts)(const CleanRemovalItemResult &) = nullptr) const
    {
        std::int64_t total = 0;
        for (const CleanRemovalItemResult &item : items) {
            if (counts && !counts(item))
                continue;
            if (__builtin_add_overflow(total, std::max<std::int64_t>(item.*field, 0), &total))
                return std::numeric_limits<std::int64_t>::max();
        }
        return total;
    }
};

} // namespace quarnvel
