#pragma once

#include "analyze/engine/AnalyzeDirectoryRead.h"
#include "analyze/engine/AnalyzeScanConfiguration.h"
#include "platform/fs/FileRecord.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace quarnvel {

// What a folder's subtree adds up to, measured ahead of the walk.
struct AnalyzeSubtree {
    struct Node;
    // Every folder in it was a plain case the walk applies at once: opened as its parent saw it,
    // listed and looked up without error or exclusion, every name on the measured volume with
    // sizes in range, within the depth and direct-children budgets, unchanged once its
    // subfolders were measured.
    bool complete = false;
    std::optional<FileRecord> record; // the folder's own, from its opened descriptor
    std::int64_t entries = 0; // names below the folder
    std::int64_t allocated = 0; // regular files with one link
    std::int64_t logical = 0;
    std::vector<AnalyzeDirectorySummary::LinkedFile> linkedFiles;
    // Only when not complete: the subtrees of the subfolders that were measured, for the walk
    // that takes the folder itself.
    std::vector<std::shared_ptr<Node>> children;
};

// Measures whole subtrees with the tree walk's workers, on a thread of its own, one root after
// another: each folder's sums join its parent's when it is left. The walk applies a complete
// subtree in one step and takes any other folder itself.
class AnalyzeSubtreeMeasure {
public:
    using Ticket = std::shared_ptr<AnalyzeSubtree::Node>;

    AnalyzeSubtreeMeasure(const AnalyzeScanConfiguration &configuration, unsigned workers, std::stop_token stop);
    ~AnalyzeSubtreeMeasure();
    AnalyzeSubtreeMeasure(const AnalyzeSubtreeMeasure &) = delete;
    AnalyzeSubtreeMeasure &operator=(const AnalyzeSubtreeMeasure &) = delete;

    // The folder at path, depth levels below the scanned location, with its whole subtree.
    [[nodiscard]] Ticket measure(const std::string &path, std::int64_t depth);
    // Only the named folders in the folder at path, each with its whole subtree; tickets in the
    // order of the names.
    [[nodiscard]] std::vector<Ticket> measureChildren(
        const std::string &path, std::int64_t depth, const std::vector<std::string> &names);
    // The subtree, once measured.
    [[nodiscard]] static const AnalyzeSubtree &take(const Ticket &ticket);
    [[nodiscard]] static const std::string &nameOf(const Ticket &ticket);
    [[nodiscard]] std::int64_t foldersMeasured() const { return m_foldersMeasured.load(); }

    struct Run;

private:
    void queue(std::shared_ptr<Run> run);
    void work(std::stop_token stop);

    const AnalyzeScanConfiguration &m_configuration;
    const unsigned m_workers;
    std::mutex m_mutex;
    std::condition_variable_any m_queued;
    std::deque<std::shared_ptr<Run>> m_runs; // under m_mutex
    std::atomic<std::int64_t> m_foldersMeasured = 0;
    std::jthread m_thread; // stops and joins before the queue goes
    std::stop_callback<std::function<void()>> m_cancel; // the walk's stop stops the thread
};

} // namespace quarnvel
