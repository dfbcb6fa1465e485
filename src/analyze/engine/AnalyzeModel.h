#pragma once

#include "analyze/engine/AnalyzeEnums.h"
#include "analyze/engine/AnalyzeLocation.h"
#include "foundation/Date.h"
#include "foundation/FileUrl.h"
#include "foundation/Uuid.h"
#include "platform/fs/FileRecord.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarnvel {

struct AnalyzeMeasurement {
    std::optional<std::int64_t> logicalBytes;
    std::optional<std::int64_t> allocatedBytes;
    std::int64_t displayBytes = 0; // shown, ranked and summed
    AnalyzeSizeBasis basis = AnalyzeSizeBasis::logical;
    AnalyzeSizeStatus status = AnalyzeSizeStatus::sized;
    bool isLowerBound = false;

    bool operator==(const AnalyzeMeasurement &) const = default;
};

// One measured file-system object; id is its path.
struct AnalyzeEntry {
    std::string id;
    FileUrl url;
    std::string name;
    bool isDirectory = false;
    bool isLink = false;
    std::optional<Date> modifiedAt;
    AnalyzeMeasurement measurement;
    bool unreadable = false;
    bool cloudPlaceholderOnly = false;
    std::optional<FileRecord> fingerprint;

    bool operator==(const AnalyzeEntry &) const = default;
};

// One problem met during a scan; problems are collected, they never fail a scan.
struct AnalyzeScanIssue {
    std::string path;
    AnalyzeIssueKind kind = AnalyzeIssueKind::unreadable;
    std::string message;
    std::optional<AnalyzeBudgetReason> budgetReason; // only with kind budget
    // With kind budget: the limit met, in its reason's unit (files, a folder's own entries,
    // levels, seconds), and when it was one top-level folder's share of a whole-disk scan's
    // limit, that folder.
    double budgetLimit = 0;
    std::string budgetShareOf = {};

    bool operator==(const AnalyzeScanIssue &) const = default;
};

struct AnalyzeCoverage {
    bool isComplete = true;
    std::int64_t visitedEntries = 0;
    std::int64_t skippedPaths = 0;
    bool limitReached = false;

    bool operator==(const AnalyzeCoverage &) const = default;
};

struct AnalyzeVolumeUsage {
    std::int64_t capacityBytes = 0;
    std::int64_t availableBytes = 0;
    std::int64_t usedBytes = 0;
    std::optional<std::int64_t> purgeableBytes;

    bool operator==(const AnalyzeVolumeUsage &) const = default;
};

struct AnalyzeMetadataIndexCoverage {
    AnalyzeIndexAvailability availability = AnalyzeIndexAvailability::unavailable;
    std::int64_t queriedScopes = 0;
    std::int64_t returnedPaths = 0;
    std::int64_t acceptedFiles = 0;
    std::int64_t rejectedPaths = 0;

    bool operator==(const AnalyzeMetadataIndexCoverage &) const = default;
};

// The map of one folder or of the whole disk.
struct AnalyzeScanResult {
    Uuid id;
    AnalyzeLocation location = AnalyzeLocation::wholeDisk();
    std::vector<AnalyzeEntry> entries; // display order
    std::vector<AnalyzeScanIssue> issues;
    AnalyzeCoverage coverage;
    Date scannedAt;
    std::optional<AnalyzeVolumeUsage> volume;
};

// The Biggest Files list.
struct AnalyzeLargestFilesResult {
    Uuid id;
    AnalyzeLocation location = AnalyzeLocation::wholeDisk();
    std::vector<AnalyzeEntry> entries;
    std::vector<AnalyzeScanIssue> issues;
    AnalyzeCoverage coverage;
    Date scannedAt;
    std::optional<AnalyzeMetadataIndexCoverage> indexCoverage;
    std::vector<AnalyzeScanIssue> indexIssues;
};

// One progress report of a running scan.
struct AnalyzeScanProgress {
    Uuid generation;
    std::string path;
    std::int64_t visitedEntries = 0;
    std::int64_t measuredBytes = 0;
    std::int64_t finishedDirectChildren = 0;
    std::optional<std::int64_t> directChildCount;
    std::optional<std::vector<AnalyzeEntry>> partialEntries;
    std::optional<std::vector<FileUrl>> pendingChildren;
    std::optional<std::vector<AnalyzeEntry>> largestSoFar;
};

} // namespace quarnvel
