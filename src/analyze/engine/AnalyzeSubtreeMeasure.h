#pragma once

#include "analyze/engine/AnalyzeDirectoryRead.h"
#include "analyze/engine/AnalyzeReadAhead.h"
#include "analyze/engine/AnalyzeScanConfiguration.h"
#include "platform/RawStat.h"
#include "platform/fs/FileRecord.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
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
    // sizes in range, within the depth and direct-children budgets, still in place once its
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

// Measures whole subtrees on worker threads that share a stack of folders: each worker lists,
// looks up and sums the folder it takes and leaves its subfolders on the stack. A folder's sums
// join its parent's once all its subfolders are done, so no thread waits for another. The walk
// applies a complete subtree in one step and takes any other folder itself.
class AnalyzeSubtreeMeasure {
public:
    struct Request {
        SharedFd parent;
        std::string name;
        std::string path;
        std::int64_t depth = 0;
        std::optional<RawStat> volume; // absent: the folder's own device and mount
        bool nothingExcluded = false; // known to hold below the folder; else tested on its path
    };
    using Ticket = std::shared_ptr<AnalyzeSubtree::Node>;

    // descriptors: how many the workers may hold open at once.
    AnalyzeSubtreeMeasure(const AnalyzeScanConfiguration &configuration, unsigned workers, std::size_t descriptors,
        AnalyzeReadAhead *helpers, std::stop_token stop);
    ~AnalyzeSubtreeMeasure();
    AnalyzeSubtreeMeasure(const AnalyzeSubtreeMeasure &) = delete;
    AnalyzeSubtreeMeasure &operator=(const AnalyzeSubtreeMeasure &) = delete;

    // Tickets in the order of the requests; the last request is measured first. Takes the requests.
    void submit(std::vector<Request> &requests, std::vector<Ticket> &tickets);
    // The subtree, once measured.
    [[nodiscard]] static const AnalyzeSubtree &take(const Ticket &ticket);
    [[nodiscard]] static const std::string &nameOf(const Ticket &ticket);
    [[nodiscard]] std::int64_t foldersMeasured() const { return m_foldersMeasured.load(); }

private:
    void push(std::vector<Ticket> &nodes);
    void work();
    void measure(const Ticket &node);
    // One unfinished part of the node less; the last one finishes it and then its parent.
    void settle(Ticket node);
    void finish(AnalyzeSubtree::Node &node);

    const AnalyzeScanConfiguration &m_configuration;
    AnalyzeReadAhead *m_helpers;
    std::stop_token m_stop;
    std::size_t m_descriptors;
    std::shared_ptr<std::atomic<std::size_t>> m_open = std::make_shared<std::atomic<std::size_t>>(0);
    AnalyzeQueueLock m_mutex;
    std::vector<Ticket> m_stack; // under m_mutex
    std::atomic<bool> m_stopping = false;
    std::atomic<std::uint32_t> m_wakes = 0;
    std::atomic<std::size_t> m_asleep = 0;
    std::atomic<std::int64_t> m_foldersMeasured = 0;
    std::vector<std::jthread> m_workers;
};

} // namespace quarnvel
