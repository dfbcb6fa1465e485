#pragma once

// One scan's state, shared by the files that implement the scanner's phases.
#include "clean/engine/CleanFS.h"
#include "clean/engine/CleanScanner.h"
#include "platform/RawStat.h"
#include "platform/fs/NoFollowFS.h"

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace quarnvel {

struct CleanScanTarget {
    std::string url;
    CleanScanRoot root;
};

class CleanScanRun {
public:
    CleanScanRun(
        const CleanScanConfiguration &configuration, const CleanScanner::Progress &progress, std::stop_token stop);

    [[nodiscard]] CleanResult<CleanScanResult> run();

    static constexpr const char *totalLimitMessage
        = "Total scan entry limit reached; remaining sources were not inspected. Incomplete trees are not removable.";
    static constexpr const char *protectedSourceMessage = "Protected source skipped before inspection.";
    static constexpr const char *specializedCacheMessage
        = "Specialized cache source is outside the supported generic scan catalog.";

private:
    // Source expansion (CleanScanExpansion.cpp).
    [[nodiscard]] CleanResult<void> expandSources(const std::vector<CleanScanRoot> &sources);
    [[nodiscard]] CleanResult<void> expandSource(const CleanScanRoot &root);
    [[nodiscard]] CleanResult<void> expandLogs(const CleanScanRoot &root);
    // Visits each name in parent's folder, read within the entry budget, with the folder open;
    // a stop ends the visit as cancelled.
    using ChildVisit = std::function<CleanResult<void>(int folder, const std::string &name)>;
    [[nodiscard]] CleanResult<void> eachChild(const ParentEntry &parent, const ChildVisit &visit);
    [[nodiscard]] CleanResult<void> expandBuildProducts(const CleanScanRoot &root, const ParentEntry &parent);
    [[nodiscard]] CleanResult<void> expandChildren(const CleanScanRoot &root, const ParentEntry &parent);
    [[nodiscard]] std::vector<CleanScanTarget> acceptedTargets();

    // Items (CleanScanItem.cpp).
    struct Walked {
        CleanTreeFingerprint records;
        RawStat targetStat;
        bool linked = false;
        std::size_t issuesBefore = 0;
        std::set<std::string> owners;
        std::int64_t displayBytes = 0;
    };
    void addItem(const CleanScanTarget &target, Walked walked);

    // Targets (CleanScanner.cpp). Each is measured on its own, possibly on another thread, and
    // taken into the scan in order, as if the targets had been walked one after another.
    struct Measured {
        CleanResult<void> outcome;
        std::int64_t limit = 0;
        std::int64_t visited = 0;
        Walked walked; // its records are the item's when it has one
        bool itemized = false;
        std::vector<CleanScanIssue> issues;
        // Each keeps only where its path differs from the one before: a deep tree's paths are long.
        struct Report {
            std::size_t shared = 0; // bytes the path begins with as the one before did
            std::string rest;
            std::int64_t visited = 0; // in this walk
        };
        std::vector<Report> reports;
    };
    // A walk on the caller's thread shows its progress as it goes; one ahead keeps it for adopt.
    enum class WalkProgress { shown, kept };
    [[nodiscard]] CleanResult<void> inspectTargets(const std::vector<CleanScanTarget> &targets);
    [[nodiscard]] const char *skipReason(const CleanScanTarget &target) const;
    [[nodiscard]] Measured measure(
        const CleanScanTarget &target, std::int64_t limit, WalkProgress progress, std::stop_token stop) const;
    [[nodiscard]] CleanResult<void> walk(
        const CleanScanTarget &target, Measured &measured, WalkProgress progress, std::stop_token stop) const;
    [[nodiscard]] CleanResult<void> adopt(const CleanScanTarget &target, Measured measured);

    void issue(const std::string &path, std::string message);
    void report(std::optional<CleanCategory> category, const std::string &path, std::int64_t visited) const;
    [[nodiscard]] bool totalSpent() const { return m_total >= m_configuration.maximumTotalEntries; }

    const CleanScanConfiguration &m_configuration;
    const HomePlaces m_places;
    const CleanScanner::Progress &m_progress;
    std::stop_token m_stop;
    std::chrono::system_clock::time_point m_start;
    UniqueFd m_home;
    std::vector<CleanScanIssue> m_issues;
    std::vector<std::string> m_notes;
    std::vector<CleanScanTarget> m_targets;
    std::vector<CleanItem> m_items;
    std::int64_t m_total = 0;
    std::int64_t m_shownBytes = 0;
    struct EntryKeyHash {
        std::size_t operator()(const std::pair<std::uint64_t, std::uint64_t> &key) const
        {
            return std::hash<std::uint64_t> {}(key.first * 0x9E3779B97F4A7C15ull ^ key.second);
        }
    };
    // (device, inode) of the hard-linked files counted so far.
    std::unordered_set<std::pair<std::uint64_t, std::uint64_t>, EntryKeyHash> m_countedEntries;
    bool m_totalLimitRecorded = false;
};

} // namespace quarnvel
