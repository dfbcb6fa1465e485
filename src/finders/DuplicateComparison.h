#pragma once

#include "finders/DuplicateFinder.h"

#include <unordered_map>
#include <unordered_set>

namespace quarnvel {

// The listed files by size, each file (device and inode) once, so a hard link or a file
// reached through overlapping roots takes part once.
class DuplicateListing {
public:
    void add(DuplicateFile file);
    // The size groups of two or more files.
    [[nodiscard]] std::vector<std::vector<DuplicateFile>> candidates();

private:
    struct IdentityHash {
        std::size_t operator()(const std::pair<std::int64_t, std::uint64_t> &key) const
        {
            return std::hash<std::uint64_t>()(key.second * 31 + static_cast<std::uint64_t>(key.first));
        }
    };
    std::unordered_map<std::int64_t, std::vector<DuplicateFile>> m_bySize;
    std::unordered_set<std::pair<std::int64_t, std::uint64_t>, IdentityHash> m_seen;
};

// Hashes the candidates on threads and returns the groups of identical files, files by path
// and groups by wasted bytes, then digest; the same whatever the number of threads. Nothing
// when stopped.
[[nodiscard]] std::optional<std::vector<DuplicateGroup>> compareDuplicates(
    const std::vector<std::vector<DuplicateFile>> &candidates, std::int64_t filesSeen,
    const DuplicateProgress &progress, std::stop_token stop, unsigned threads);

} // namespace quarnvel
