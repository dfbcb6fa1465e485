#pragma once

#include "aitools/engine/AIToolScanResult.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarnvel {

// A reviewed removal plan, valid for a limited time after it was made.
struct AIToolPlan {
    Uuid id;
    AIToolScanResult result; // the scan it was issued from
    std::vector<AIToolItem> items; // the selected items as re-derived for the plan
    Date createdAt {};

    bool operator==(const AIToolPlan &) const = default;
};

// The outcome for one planned item.
struct AIToolReceipt {
    std::string id; // the item's id
    std::string source;
    std::optional<std::string> destination; // where a moved item now is
    AIToolReceiptStatus status = AIToolReceiptStatus::failed;
    std::int64_t bytes = 0;
    std::string message;
    bool destinationIsCopy = false; // the destination is a recovery copy, not the item itself

    [[nodiscard]] bool succeeded() const
    {
        return status == AIToolReceiptStatus::movedToTrash || status == AIToolReceiptStatus::completed;
    }

    bool operator==(const AIToolReceipt &) const = default;
};

// One execution of a plan: a receipt per item reached, in plan order.
struct AIToolRunResult {
    std::vector<AIToolReceipt> receipts;
    bool cancelled = false;

    bool operator==(const AIToolRunResult &) const = default;
};

} // namespace quarnvel
