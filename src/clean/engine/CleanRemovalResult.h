#pragma once

#include "clean/engine/CleanKinds.h"

#include <algorithm>
#include <cstdint>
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

    bool operator==(const CleanRemovalResult &) const = default;
};

} // namespace quarnvel
