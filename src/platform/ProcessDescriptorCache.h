#pragma once

#include <algorithm>
#include <cstddef>
#include <sys/types.h>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quarnvel {

// What is kept open of each of at most capacity processes from one call on the table to the
// next, by pid: reading a kept file again is one pread instead of an open, a read and a close.
// Only on procfs, where a kept file of a process that has exited no longer reads, also once its
// pid names another process.
template<typename Entry>
class ProcessDescriptorCache {
public:
    explicit ProcessDescriptorCache(std::size_t capacity)
        : m_capacity(capacity)
    {
    }

    [[nodiscard]] std::size_t size() const { return m_entries.size(); }
    [[nodiscard]] std::size_t capacity() const { return m_capacity; }
    [[nodiscard]] bool hasRoom() const { return m_entries.size() < m_capacity; }
    [[nodiscard]] bool holds(pid_t pid) const { return m_entries.contains(pid); }
    // What is kept of pid, nullptr where nothing is.
    [[nodiscard]] Entry *find(pid_t pid)
    {
        const auto found = m_entries.find(pid);
        return found == m_entries.end() ? nullptr : &found->second;
    }
    // Keeps entry for pid where nothing is kept of it yet; what is kept of it either way.
    Entry &keep(pid_t pid, Entry entry) { return m_entries.try_emplace(pid, std::move(entry)).first->second; }
    void forget(pid_t pid) { m_entries.erase(pid); }
    void clear() { m_entries.clear(); }
    // Closes the files of every process but those of pids, which is sorted.
    void keepOnly(const std::vector<pid_t> &pids)
    {
        std::erase_if(m_entries, [&](const auto &entry) { return !std::ranges::binary_search(pids, entry.first); });
    }

private:
    std::unordered_map<pid_t, Entry> m_entries;
    std::size_t m_capacity;
};

// A share of the descriptors this process may open, at most most.
[[nodiscard]] std::size_t descriptorShare(std::size_t divisor, std::size_t most);

} // namespace quarnvel
