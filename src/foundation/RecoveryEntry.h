#pragma once

#include "foundation/Date.h"
#include "foundation/Uuid.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarnvel {

// One item a feature moved to the Trash.
struct RecoveryEntry {
    Uuid id;
    std::string original; // absolute path before the move
    std::string trashed; // absolute path inside the Trash
    Date movedAt;
    std::string feature; // "Clean", "Analyze", "Apps", "AI Tidy-Up", "Duplicates", "Old Files"
    std::optional<Uuid> batch;
    std::optional<std::int64_t> bytes; // never negative
    // Identity of the moved item at record time; both present or both absent.
    std::optional<std::int64_t> device;
    std::optional<std::uint64_t> inode;

    bool operator==(const RecoveryEntry &) const = default;
};

// The entries of one cleanup, as the Recover sheet shows them.
struct RecoveryBatch {
    std::string id; // the batch UUID, or feature "@" seconds since 1970 for entries without one
    std::string feature;
    Date movedAt; // the newest entry's time
    std::vector<RecoveryEntry> entries; // newest first

    // Sum of the entries' sizes; nothing when no entry has one.
    [[nodiscard]] std::optional<std::int64_t> bytes() const;
    // Batches newest first; within a batch newest first, equal times in the order of the moves.
    [[nodiscard]] static std::vector<RecoveryBatch> group(const std::vector<RecoveryEntry> &entries);

    bool operator==(const RecoveryBatch &) const = default;
};

} // namespace quarnvel
