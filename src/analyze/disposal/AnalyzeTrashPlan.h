#pragma once

#include "analyze/engine/AnalyzeModel.h"
#include "clean/engine/CleanRemovalResult.h"
#include "foundation/FileUrl.h"
#include "foundation/Uuid.h"
#include "platform/fs/FileRecord.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarnvel {

enum class AnalyzeTrashDisposition { moveToTrash, permanentlyDelete };

// One reviewed folder between the home and an item inside the Trash.
struct AnalyzeTrashAncestor {
    FileUrl url;
    FileRecord record;

    bool operator==(const AnalyzeTrashAncestor &) const = default;
};

// A one-shot removal plan: issued by the Trash service, shown for review, consumed by
// the one execution it allows.
struct AnalyzeTrashPlan {
    Uuid id;
    Uuid scanID;
    AnalyzeEntry entry;
    FileRecord expectedParent;
    FileUrl home;
    std::uint32_t uid = 0;
    std::optional<FileUrl> fixtureRoot;
    AnalyzeTrashDisposition disposition = AnalyzeTrashDisposition::moveToTrash;
    std::vector<FileRecord> permanentManifest;
    std::vector<AnalyzeTrashAncestor> permanentAncestors;

    bool operator==(const AnalyzeTrashPlan &) const = default;
};

// The outcome of one execution.
struct AnalyzeTrashReceipt {
    enum class Status { trashed, deleted, kept, missing, failed };

    Status status = Status::failed;
    FileUrl source;
    std::optional<FileUrl> destination;
    std::string message;
    bool cancelled = false;
    std::vector<CleanRemovalItemResult> permanentItems;
    std::int64_t estimatedUnlinkedBytes = 0;
    // A failed verification left the reviewed object (same device and inode) at the
    // destination, so it can still be put back from the Trash.
    bool reviewedItemAtDestination = false;

    bool operator==(const AnalyzeTrashReceipt &) const = default;
};

} // namespace quarnvel
