#pragma once

#include "clean/engine/CleanKinds.h"
#include "clean/engine/CleanScanIssue.h"
#include "clean/engine/CleanSystemSource.h"
#include "platform/fs/FileRecord.h"

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarnvel {

// What one inspection of one source found.
struct CleanSystemSnapshot {
    CleanSystemSourceID source = CleanSystemSourceID::diagnosticPipeline;
    std::string root; // the folder inspected
    std::optional<FileRecord> rootRecord; // absent when the folder could not be opened
    std::int64_t wholeRootAllocatedBytes = 0;
    std::int64_t wholeRootLogicalBytes = 0;
    bool wholeRootSizeIsComplete = false; // no issue: the sizes cover the whole tree
    std::vector<FileRecord> eligibleRecords; // below the root, in standard string order of path
    // The eligible records' paths that a running process held open (all of them when the
    // process table could not be read): the removal keeps those, so they free nothing.
    std::vector<std::string> heldOpenPaths;
    std::vector<CleanScanIssue> issues;

    // The eligible records the removal will unlink: those no process held open.
    [[nodiscard]] std::vector<FileRecord> removableRecords() const;
    // What removing the removable records frees: each file-system object once.
    [[nodiscard]] std::int64_t removableAllocatedBytes() const;

    [[nodiscard]] nlohmann::json toJson() const;
    [[nodiscard]] static std::optional<CleanSystemSnapshot> fromJson(const nlohmann::json &object);

    // Issues compare by path and message only.
    bool operator==(const CleanSystemSnapshot &other) const;
};

// The removal of one source as it was reviewed.
struct CleanSystemRemovalRequest {
    CleanSystemSourceID source = CleanSystemSourceID::diagnosticPipeline;
    CleanSystemSnapshot expected;

    [[nodiscard]] nlohmann::json toJson() const;
    [[nodiscard]] static std::optional<CleanSystemRemovalRequest> fromJson(const nlohmann::json &object);

    bool operator==(const CleanSystemRemovalRequest &) const = default;
};

// What one removal request did.
struct CleanSystemMutationReceipt {
    CleanRemovalStatus status = CleanRemovalStatus::skipped;
    std::int64_t removedAllocatedBytes = 0;
    std::int64_t removedEntries = 0;
    std::string message;

    [[nodiscard]] nlohmann::json toJson() const;
    [[nodiscard]] static std::optional<CleanSystemMutationReceipt> fromJson(const nlohmann::json &object);

    bool operator==(const CleanSystemMutationReceipt &) const = default;
};

// "device:inode": names one file-system object, so that hard links count once.
[[nodiscard]] std::string inodeKey(const FileRecord &record);

// JSON text as the System Data records travel: an object that repeats a key is refused,
// since two readers could take different values from it.
[[nodiscard]] std::optional<nlohmann::json> parseCleanSystemJson(std::string_view text);

} // namespace quarnvel
