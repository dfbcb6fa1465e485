#pragma once

#include "analyze/engine/AnalyzeModel.h"

#include <string>
#include <unordered_set>
#include <vector>

namespace quarnvel {

// The N largest files seen, in a bounded binary min-heap: each offered file costs one
// comparison with the smallest kept file, and one sift when it wins.
class AnalyzeLargestFileHeap {
public:
    static constexpr int maximumLimit = 2000;

    explicit AnalyzeLargestFileHeap(int limit = 0)
        : m_limit(limit)
    {
    }

    void insert(const AnalyzeEntry &entry);
    // Whether insert could keep a file of these display bytes and id, so that a file it would
    // turn away is not made into an entry at all.
    [[nodiscard]] bool mayKeep(std::int64_t displayBytes, const std::string &id) const;

    [[nodiscard]] int limit() const { return m_limit; }
    // Kept entries in heap layout; the order is not meaningful.
    [[nodiscard]] const std::vector<AnalyzeEntry> &heap() const { return m_heap; }
    [[nodiscard]] const std::unordered_set<std::string> &ids() const { return m_ids; }

private:
    void siftDown(std::size_t position);

    int m_limit;
    std::vector<AnalyzeEntry> m_heap;
    std::unordered_set<std::string> m_ids;
};

// A ranks above B: more display bytes, or equal and an id that sorts first.
[[nodiscard]] bool ranksAbove(const AnalyzeEntry &a, const AnalyzeEntry &b);

} // namespace quarnvel
