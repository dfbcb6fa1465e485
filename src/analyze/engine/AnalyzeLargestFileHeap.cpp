/*
 * Keeps the highest-ranking entries in an array-backed heap whose root is the lowest-ranking one
 * kept, so a newcomer to a full heap is compared with the root alone. The id set mirrors the
 * heap's entries and must change together with them, because it decides between replacing and
 * adding.
 */
#include "analyze/engine/AnalyzeLargestFileHeap.h"

#include "foundation/StandardStringOrder.h"

#include <algorithm>

namespace quarnvel {

bool ranksAbove(const AnalyzeEntry &a, const AnalyzeEntry &b)
{
    if (a.measurement.displayBytes != b.measurement.displayBytes)
        return a.measurement.displayBytes > b.measurement.displayBytes;
    return standardCompare(a.id, b.id) < 0;
}

void AnalyzeLargestFileHeap::insert(const AnalyzeEntry &entry)
{
    if (m_limit <= 0)
        return;
    if (m_ids.contains(entry.id)) {
        const auto kept
            = std::find_if(m_heap.begin(), m_heap.end(), [&](const AnalyzeEntry &held) { return held.id == entry.id; });
        const bool metadataSized = kept->measurement.basis == AnalyzeSizeBasis::metadataPhysical
            || kept->measurement.basis == AnalyzeSizeBasis::metadataLogical;
        // An index size is kept when the same unchanged file is offered again; otherwise the newer
        // entry replaces the old one, even if smaller.
        const bool sameObject = kept->fingerprint && entry.fingerprint && *kept->fingerprint == *entry.fingerprint;
        if (sameObject && metadataSized)
            return;
        *kept = entry;
        // The replacement may rank higher or lower than before, so the whole heap is rebuilt from
        // the last parents up to the root.
        for (std::size_t position = m_heap.size() / 2 + 1; position-- > 0;)
            siftDown(position);
        return;
    }
    if (m_heap.size() >= static_cast<std::size_t>(m_limit)) {
        if (!ranksAbove(entry, m_heap.front()))
            return;
        // The old id must be erased before the root is overwritten, since it is read from there.
        m_ids.erase(m_heap.front().id);
        m_ids.insert(entry.id);
        m_heap.front() = entry;
        siftDown(0);
        return;
    }
    m_heap.push_back(entry);
    m_ids.insert(entry.id);
    for (std::size_t position = m_heap.size() - 1; position > 0;) {
        const std::size_t parent = (position - 1) / 2;
        if (!ranksAbove(m_heap[parent], m_heap[position]))
            break;
        std::swap(m_heap[parent], m_heap[position]);
        position = parent;
    }
}

bool AnalyzeLargestFileHeap::mayKeep(std::int64_t displayBytes, const std::string &id) const
{
    if (m_limit <= 0)
        return false;
    if (m_heap.size() < static_cast<std::size_t>(m_limit))
        return true;
    // Equal sizes rank by id, and a kept id is replaced whatever its size.
    const std::int64_t smallest = m_heap.front().measurement.displayBytes;
    return displayBytes >= smallest || m_ids.contains(id);
}

void AnalyzeLargestFileHeap::siftDown(std::size_t position)
{
    for (;;) {
        std::size_t child = 2 * position + 1;
        if (child >= m_heap.size())
            return;
        if (child + 1 < m_heap.size() && ranksAbove(m_heap[child], m_heap[child + 1]))
            ++child;
        // Stops once the entry ranks no higher than its lower-ranking child.
        if (!ranksAbove(m_heap[position], m_heap[child]))
            return;
        std::swap(m_heap[position], m_heap[child]);
        position = child;
    }
}

} // namespace quarnvel
