#pragma once

#include "analyze/engine/AnalyzeBulkDirectory.h"
#include "analyze/engine/AnalyzeByteAccounting.h"
#include "analyze/engine/AnalyzeDirectoryRead.h"
#include "analyze/engine/AnalyzeLargestFileHeap.h"
#include "analyze/engine/AnalyzeModel.h"
#include "analyze/engine/AnalyzeReadAhead.h"
#include "analyze/engine/AnalyzeScanConfiguration.h"
#include "analyze/engine/AnalyzeSubtreeMeasure.h"
#include "analyze/engine/AnalyzeWalkError.h"
#include "platform/RawStat.h"
#include "platform/UniqueFd.h"

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

namespace quarnvel::walk {
class ReadAhead;
}

namespace quarnvel {

using SharedFd = std::shared_ptr<const UniqueFd>;
using AnalyzeProgressSink = std::function<void(const AnalyzeScanProgress &)>;
using AnalyzeVolumeUsageRead = std::function<std::optional<AnalyzeVolumeUsage>(const FileUrl &)>;

// Replacements of the bulk reader, the volume accounting and the number of read-ahead workers,
// for fixture runs only.
struct AnalyzeWalkHooks {
    AnalyzeBulkBatchRead bulkBatchRead;
    AnalyzeVolumeUsageRead volumeUsageRead;
    std::optional<unsigned> readAheadWorkers;
};

// The part of the entry and time budgets that one top-level child of a whole-disk scan may use:
// a fair share of what is left when its turn comes.
struct AnalyzeRootShare {
    std::int64_t entries = 0;
    double duration = 0;

    [[nodiscard]] static AnalyzeRootShare of(
        const AnalyzeScanLimits &limits, std::int64_t visited, double elapsed, std::int64_t rootsLeft);
    bool operator==(const AnalyzeRootShare &) const = default;
};

// The measuring walk of one location: lists its children and measures each to the bottom
// without following links or crossing file systems, within the budgets of the configuration.
// Used from one thread; one walk per scan.
class AnalyzeWalk {
public:
    AnalyzeWalk(AnalyzeScanConfiguration configuration, AnalyzeProgressSink progress, int largestLimit,
        const std::vector<AnalyzeEntry> &initialLargest, AnalyzeWalkHooks hooks, std::stop_token stop);
    AnalyzeWalk(const AnalyzeWalk &) = delete;
    AnalyzeWalk &operator=(const AnalyzeWalk &) = delete;

    [[nodiscard]] std::expected<AnalyzeScanResult, AnalyzeError> scan(const AnalyzeLocation &location);
    [[nodiscard]] const AnalyzeLargestFileHeap &largestHeap() const { return m_largestHeap; }
    // Folders that workers measured for the last scan.
    [[nodiscard]] std::int64_t foldersReadAhead() const { return m_foldersMeasured; }

    // The display name of an entry: the home folder measured in the users container's place
    // is shown as "home/<name>".
    [[nodiscard]] std::string entryName(const FileUrl &url) const;

private:
    template <typename T> using Result = std::expected<T, AnalyzeWalkError>;

    struct PinnedReadGrant {
        FileUrl url;
        AnalyzeReadGrantIdentity identity;
        UniqueFd parentFD;
        UniqueFd rootFD;
        std::uint64_t rootMountId = 0;
    };
    struct PendingDirectory {
        FileUrl url;
        FileRecord expected;
        AnalyzeSubtreeMeasure::Ticket subtree;
    };
    // What one directory being walked carries down.
    struct DirectoryContext {
        const SharedFd &shared;
        int fd;
        const FileUrl &url;
        std::int64_t depth;
        const SharedFd &parentShared;
        int parentFd;
        const std::string &name;
        const FileRecord &expected;
        AnalyzeByteAccounting &accounting;
        const RawStat &childDevice; // the measured top-level child: its device and mount
        const AnalyzeSubtree *measured; // what the workers measured of it, when they did
    };
    // The tree walk's visitor measuring one top-level child; see AnalyzeFolderWalk.cpp.
    class FolderWalk;

    // Budgets and progress.
    [[nodiscard]] Result<void> check(const std::string &path, std::int64_t depth, bool countsEntry);
    void publish(const std::string &path, bool force);
    // The same for a name in a folder, whose path is spelled only when a report is due.
    void publish(const FileUrl &folder, const std::string &name, bool force);
    [[nodiscard]] bool progressDue(bool force);
    void report(const std::string &path);
    void addIssue(const std::string &path, AnalyzeIssueKind kind, std::string message);
    // shared: the limit met was the current top-level folder's share, not the walk's own.
    void addBudgetIssue(const std::string &path, std::string message, AnalyzeBudgetReason reason, bool shared = false);
    [[nodiscard]] std::string budgetMessage(AnalyzeBudgetReason reason) const;
    [[nodiscard]] bool listingStillMatches(int fd, const std::optional<FileRecord> &record) const;
    void reportListingChange(const FileUrl &url);
    [[nodiscard]] Result<std::vector<FileUrl>> listLocation(
        const FileUrl &url, UniqueFd &rootFd, std::optional<FileRecord> &rootRecord);

    // Recursive measurement.
    [[nodiscard]] Result<AnalyzeEntry> measure(const FileUrl &url, int sourceParentFd,
        AnalyzeByteAccounting *accounting, std::int64_t startingDepth,
        const std::optional<FileRecord> &expectedRoot);
    // The local volumes below a measured folder, each walked from its own top into the same sums.
    [[nodiscard]] Result<void> measureVolumesBelow(
        const FileUrl &url, std::int64_t depth, AnalyzeByteAccounting &accounting, std::size_t issuesFrom);
    [[nodiscard]] Result<void> measureDirectory(const FileUrl &url, const RawStat &stat, const FileRecord &record,
        std::int64_t depth, AnalyzeByteAccounting &accounting);
    [[nodiscard]] Result<std::optional<RawStat>> examine(
        const FileUrl &url, int sourceParentFd, const PinnedReadGrant *grant);
    [[nodiscard]] Result<void> account(const RawStat &stat, const std::string &path, AnalyzeByteAccounting &accounting);
    // Final checks of folders, taken by a worker in batches once the folders were walked; their
    // issues are recorded before any later one, where the walk would have recorded them.
    struct FinalCheckInput {
        SharedFd own; // held open until the check, so its inode is not reused
        SharedFd parent;
        std::string name;
        FileRecord expected;
    };
    struct DeferredChecks {
        std::vector<std::string> paths;
        std::vector<FinalCheckInput> inputs;
        std::unique_ptr<AnalyzeReadAhead::Slot> slot; // the folders the inputs keep open
        std::shared_ptr<AnalyzeReadAhead::Job<std::vector<bool>>> attached;
    };
    static constexpr std::size_t finalCheckBatch = 64;

    // A directory's names as the walk listed and looked them up, up to the folders to enter.
    [[nodiscard]] Result<void> walkNames(const DirectoryContext &directory, AnalyzeDirectoryRead &read,
        std::int64_t maximum, bool truncated, std::vector<PendingDirectory> &pending);
    // The checks of a pending folder before the walk takes it itself: false when the workers'
    // subtree was applied in its place.
    [[nodiscard]] Result<bool> takesPending(
        const DirectoryContext &directory, const PendingDirectory &pending, const AnalyzeSubtree *&measured);
    // The entries a directory's listing keeps: the direct-children budget, and at least one of those left.
    [[nodiscard]] std::int64_t listingMaximum() const;
    [[nodiscard]] bool deferFinalCheck(const DirectoryContext &directory);
    void postDeferredChecks();
    void settleDeferredChecks();
    [[nodiscard]] std::size_t issueCount();
    // The names of a directory one by one, in listing order.
    [[nodiscard]] Result<void> measureNames(const DirectoryContext &directory, AnalyzeDirectoryRead &read,
        const std::vector<std::uint32_t> &order, bool truncated, std::vector<PendingDirectory> &pending);
    // All names at once from the reader's summary, where no budget can fall among them; false
    // when the names must be taken one by one.
    [[nodiscard]] Result<bool> applySummary(const DirectoryContext &directory, AnalyzeDirectoryRead &read,
        const std::vector<std::uint32_t> &order, std::vector<PendingDirectory> &pending);
    // Adds count entries and their sums at once, where no budget can fall among them; false when
    // they must be taken one by one.
    [[nodiscard]] bool applyTotals(AnalyzeByteAccounting &accounting, std::int64_t count, std::int64_t allocated,
        std::int64_t logical, const std::vector<AnalyzeDirectorySummary::LinkedFile> &linkedFiles);
    // A subtree the workers measured, at once; false when the walk must take the folder itself.
    [[nodiscard]] Result<bool> applySubtree(const AnalyzeSubtree &subtree, const FileRecord &expected,
        AnalyzeByteAccounting &accounting, const std::string &path);
    // Whether whole folders may be applied from their reader's summary or from the workers.
    [[nodiscard]] bool summarizes() const;
    // Finds the pending folders among those the workers measured below the directory.
    void measureSubtrees(const DirectoryContext &directory, std::vector<PendingDirectory> &pending);
    void measureTopSubtrees(const FileUrl &url, const std::vector<FileUrl> &children);
    [[nodiscard]] Result<void> measureName(const DirectoryContext &directory, const std::string &name,
        std::vector<PendingDirectory> &pending, const std::optional<SysResult<RawStat>> *listedStat);
    [[nodiscard]] Result<void> verifyAttachment(
        const DirectoryContext &directory, const SysResult<RawStat> &named) const;
    [[nodiscard]] Result<bool> bulk(const DirectoryContext &directory, const std::vector<std::string> &names,
        const std::vector<const std::optional<SysResult<RawStat>> *> &stats, bool truncated,
        const RawStat &directoryStat, std::vector<PendingDirectory> &pending);

    // Reviewed read grants.
    [[nodiscard]] Result<const PinnedReadGrant *> pinReviewedGrant(const std::string &path);
    [[nodiscard]] Result<const PinnedReadGrant *> reviewedAccess(const FileUrl &url);
    [[nodiscard]] Result<UniqueFd> openReadDirectory(const FileUrl &url);
    void verifyReviewedGrantAttachments();
    [[nodiscard]] std::vector<FileUrl> grantedDescendantRoots(const FileUrl &url) const;
    [[nodiscard]] Result<void> includeGrantedDescendants(
        const FileUrl &url, std::int64_t depth, AnalyzeByteAccounting &accounting);
    [[nodiscard]] bool matchesGrant(const RawStat &stat, const AnalyzeReadGrantIdentity &identity) const;

    std::map<std::string, std::pair<FileUrl, AnalyzeReadGrantIdentity>> m_reviewedGrantsByPath;
    std::map<std::string, PinnedReadGrant> m_pinnedReadGrants;
    std::set<std::string> m_refusedReadGrants;
    AnalyzeScanConfiguration m_configuration;
    AnalyzeProgressSink m_progress;
    Uuid m_generation;
    double m_started;
    int m_largestLimit;
    AnalyzeLargestFileHeap m_largestHeap;
    std::vector<AnalyzeScanIssue> m_issues;
    std::set<std::pair<std::string, AnalyzeBudgetReason>> m_budgetIssues;
    std::set<std::string> m_changedListings;
    std::vector<DeferredChecks> m_deferredChecks; // the last one may still be filling
    std::int64_t m_visited = 0;
    std::int64_t m_finished = 0;
    bool m_limitReached = false;
    std::int64_t m_measured = 0;
    double m_lastPublished;
    std::optional<std::int64_t> m_directCount;
    std::vector<AnalyzeEntry> m_topEntries;
    std::vector<FileUrl> m_topChildren;
    double m_sliceStarted;
    std::int64_t m_sliceVisited = 0;
    std::int64_t m_sliceEntries;
    double m_sliceDuration;
    std::string m_sliceRoot; // the top-level folder of a whole-disk scan the share is for
    AnalyzeBulkDirectory m_bulkDirectory;
    AnalyzeWalkHooks m_hooks;
    std::stop_token m_stop;
    std::unique_ptr<AnalyzeReadAhead> m_readAhead; // late: its workers stop before the rest goes
    std::map<std::string, AnalyzeSubtreeMeasure::Ticket> m_topSubtrees;
    std::int64_t m_foldersMeasured = 0;
    std::shared_ptr<walk::ReadAhead> m_readAheadThreads; // of the tree walk, shared by every top-level child's
    std::unique_ptr<AnalyzeSubtreeMeasure> m_subtrees; // last: its threads stop before the rest goes
};

} // namespace quarnvel
