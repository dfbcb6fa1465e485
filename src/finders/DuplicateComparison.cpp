#include "finders/DuplicateComparison.h"

#include "analyze/engine/StandardStringOrder.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <thread>

namespace quarnvel {

namespace {

// Runs work(i) for every i below count on up to threads threads, each taking the next index.
template <typename Work> void forEachIndex(std::size_t count, unsigned threads, Work work)
{
    std::atomic<std::size_t> next {0};
    auto worker = [&] {
        for (std::size_t i = next++; i < count; i = next++)
            work(i);
    };
    std::vector<std::jthread> pool;
    const unsigned extra = static_cast<unsigned>(std::min<std::size_t>(threads, count)) - (count > 0 ? 1 : 0);
    for (unsigned t = 0; t < extra; ++t)
        pool.emplace_back(worker);
    worker();
}

std::int64_t waste(const DuplicateGroup &group)
{
    return group.size * (static_cast<std::int64_t>(group.files.size()) - 1);
}

} // namespace

void DuplicateListing::add(DuplicateFile file)
{
    if (!m_seen.insert({file.device, file.inode}).second)
        return;
    m_bySize[file.size].push_back(std::move(file));
}

std::vector<std::vector<DuplicateFile>> DuplicateListing::candidates()
{
    std::vector<std::vector<DuplicateFile>> groups;
    for (auto &[size, files] : m_bySize)
        if (files.size() >= 2)
            groups.push_back(std::move(files));
    m_bySize.clear();
    return groups;
}

std::optional<std::vector<DuplicateGroup>> compareDuplicates(const std::vector<std::vector<DuplicateFile>> &candidates,
    std::int64_t filesSeen, const DuplicateProgress &progress, std::stop_token stop, unsigned threads)
{
    std::vector<const DuplicateFile *> files;
    std::int64_t candidateBytes = 0;
    for (const auto &group : candidates)
        for (const DuplicateFile &file : group) {
            files.push_back(&file);
            candidateBytes += file.size;
        }

    std::vector<std::optional<std::string>> edges(files.size());
    forEachIndex(files.size(), threads, [&](std::size_t i) {
        if (!stop.stop_requested())
            edges[i] = DuplicateFinder::edgeHash(*files[i], DuplicateFinder::edgeChunk);
    });
    if (stop.stop_requested())
        return std::nullopt;

    // Files whose size and edge hash another file shares; the largest first, so that the
    // threads end together.
    std::map<std::pair<std::int64_t, std::string>, std::vector<std::size_t>> byEdge;
    for (std::size_t i = 0; i < files.size(); ++i)
        if (edges[i])
            byEdge[{files[i]->size, *edges[i]}].push_back(i);
    std::vector<std::size_t> toHash;
    for (const auto &[key, members] : byEdge)
        if (members.size() >= 2)
            toHash.insert(toHash.end(), members.begin(), members.end());
    std::stable_sort(toHash.begin(), toHash.end(), [&](std::size_t a, std::size_t b) { return files[a]->size > files[b]->size; });

    std::vector<std::optional<std::string>> digests(files.size());
    std::atomic<std::int64_t> hashedBytes {0};
    forEachIndex(toHash.size(), threads, [&](std::size_t k) {
        if (stop.stop_requested())
            return;
        const DuplicateFile &file = *files[toHash[k]];
        std::optional<double> fraction;
        if (candidateBytes >= 1)
            fraction = static_cast<double>(hashedBytes.load()) / static_cast<double>(candidateBytes);
        progress({DuplicateScanProgress::Phase::comparing, filesSeen, file.path, fraction});
        digests[toHash[k]] = DuplicateFinder::fullHash(file, stop);
        hashedBytes += file.size;
    });
    if (stop.stop_requested())
        return std::nullopt;

    std::map<std::string, std::vector<DuplicateFile>> byDigest;
    for (std::size_t i : toHash)
        if (digests[i])
            byDigest[*digests[i]].push_back(*files[i]);
    std::vector<DuplicateGroup> groups;
    for (auto &[digest, members] : byDigest) {
        if (members.size() < 2)
            continue;
        std::sort(members.begin(), members.end(),
            [](const DuplicateFile &a, const DuplicateFile &b) { return standardCompare(a.path, b.path) < 0; });
        const std::int64_t size = members.front().size;
        groups.push_back({digest, size, std::move(members)});
    }
    std::sort(groups.begin(), groups.end(), [](const DuplicateGroup &a, const DuplicateGroup &b) {
        const std::int64_t wasteA = waste(a);
        const std::int64_t wasteB = waste(b);
        return wasteA != wasteB ? wasteA > wasteB : a.id < b.id;
    });
    return groups;
}

} // namespace quarnvel
