/*
 * Finds files with equal content by narrowing the list in stages: same size, then same edge hash,
 * then same full digest. The stages pass on indexes, so the listed entries stay in place until the
 * final groups move them out. Hashing runs on several threads, each writing only the slot of its
 * index, and the sorting afterwards makes the result independent of which thread finished first. A
 * stop seen after either hashing pass gives no result rather than a partial one.
 */
#include "finders/DuplicateComparison.h"

#include "foundation/StandardStringOrder.h"

#include <algorithm>
#include <atomic>
#include <numeric>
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
    // Declared after next and worker, so the threads are joined before the things they refer to
    // are destroyed.
    std::vector<std::jthread> pool;
    // The calling thread is the remaining worker: 4 threads and 10 items start 3 here, and a
    // single item starts none.
    for (std::size_t t = 1; t < std::min<std::size_t>(threads, count); ++t)
        pool.emplace_back(worker);
    worker();
}

// Calls each(begin, end) for every run of at least two neighbours that same() holds for.
template <typename Same, typename Each> void forEachRun(std::size_t count, Same same, Each each)
{
    for (std::size_t begin = 0; begin < count;) {
        std::size_t end = begin + 1;
        // Compares with the first item of the run, not the previous one, so same() has to be a
        // true equivalence on items already sorted by it.
        while (end < count && same(begin, end))
            ++end;
        if (end - begin >= 2)
            each(begin, end);
        begin = end;
    }
}

// The bytes taken by all copies but one: three files of 10 bytes waste 20.
std::int64_t waste(const DuplicateGroup &group)
{
    return group.size * (static_cast<std::int64_t>(group.files.size()) - 1);
}

} // namespace

std::optional<std::vector<DuplicateGroup>> compareDuplicates(std::vector<DuplicateFile> listed, std::int64_t filesSeen,
    const DuplicateProgress &progress, std::stop_token stop, unsigned threads)
{
    // Listing order breaks ties, so the first visit of a file is the one that stays.
    std::vector<std::uint32_t> order(listed.size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        const DuplicateFile &x = listed[a];
        const DuplicateFile &y = listed[b];
        // std::unique below only looks at neighbours, so the names of one inode must end up side
        // by side. Size leads because the next pass needs runs of equal size.
        return std::tie(x.size, x.device, x.inode, a) < std::tie(y.size, y.device, y.inode, b);
    });
    const auto again = std::unique(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return listed[a].device == listed[b].device && listed[a].inode == listed[b].inode;
    });
    order.erase(again, order.end());

    std::vector<std::uint32_t> candidates;
    std::int64_t candidateBytes = 0;
    forEachRun(
        order.size(), [&](std::size_t a, std::size_t b) { return listed[order[a]].size == listed[order[b]].size; },
        [&](std::size_t begin, std::size_t end) {
            for (std::size_t k = begin; k < end; ++k) {
                candidates.push_back(order[k]);
                candidateBytes += listed[order[k]].size;
            }
        });
    // Swapping with an empty vector gives the memory back, which clear() would not.
    std::vector<std::uint32_t>().swap(order);

    std::vector<std::optional<Sha256::Digest>> edges(candidates.size());
    forEachIndex(candidates.size(), threads, [&](std::size_t k) {
        // After a stop the remaining indexes are still handed out, but their slots stay empty.
        if (!stop.stop_requested())
            edges[k] = DuplicateFinder::edgeHash(listed[candidates[k]], DuplicateFinder::edgeChunk);
    });
    if (stop.stop_requested())
        return std::nullopt;

    // Positions in candidates, by size and edge hash; a failed edge hash drops the file.
    std::vector<std::uint32_t> byEdge;
    for (std::uint32_t k = 0; k < candidates.size(); ++k)
        if (edges[k])
            byEdge.push_back(k);
    // Only positions whose edge hash exists are in byEdge, so edges can be dereferenced here and
    // in the run test below.
    std::stable_sort(byEdge.begin(), byEdge.end(), [&](std::uint32_t a, std::uint32_t b) {
        return std::tie(listed[candidates[a]].size, *edges[a]) < std::tie(listed[candidates[b]].size, *edges[b]);
    });
    // Files whose size and edge hash another file shares. A file no longer than one chunk was
    // read whole by its edge hash, which is therefore already its digest.
    struct Pending {
        std::uint32_t file;
        std::optional<Sha256::Digest> digest;
    };
    std::vector<Pending> toHash;
    forEachRun(
        byEdge.size(),
        [&](std::size_t a, std::size_t b) {
            return listed[candidates[byEdge[a]]].size == listed[candidates[byEdge[b]]].size
                && *edges[byEdge[a]] == *edges[byEdge[b]];
        },
        [&](std::size_t begin, std::size_t end) {
            for (std::size_t k = begin; k < end; ++k) {
                const std::uint32_t file = candidates[byEdge[k]];
                // For a longer file the edge hash covers the first chunk, and the last one only
                // above two chunks, so equal edges do not prove equal content and fullHash has to
                // decide.
                const bool whole = listed[file].size <= DuplicateFinder::edgeChunk;
                toHash.push_back({file, whole ? edges[byEdge[k]] : std::nullopt});
            }
        });
    std::vector<std::optional<Sha256::Digest>>().swap(edges);
    std::vector<std::uint32_t>().swap(byEdge);

    // The largest first, so that the threads end together.
    std::stable_sort(toHash.begin(), toHash.end(),
        [&](const Pending &a, const Pending &b) { return listed[a.file].size > listed[b.file].size; });
    std::atomic<std::int64_t> hashedBytes {0};
    forEachIndex(toHash.size(), threads, [&](std::size_t k) {
        if (stop.stop_requested())
            return;
        Pending &pending = toHash[k];
        const DuplicateFile &file = listed[pending.file];
        std::optional<double> fraction;
        // The total counts each candidate of a shared size, also those the edge hash ruled out, so
        // the fraction may end below 1. It is zero when only empty files share a size, and no
        // fraction is given then.
        if (candidateBytes >= 1)
            fraction = static_cast<double>(hashedBytes.load()) / static_cast<double>(candidateBytes);
        // Called on the worker threads, possibly several at once, so the callback must cope with
        // concurrent calls.
        progress({DuplicateScanProgress::Phase::comparing, filesSeen, file.path, fraction});
        if (!pending.digest)
            pending.digest = DuplicateFinder::fullHash(file, stop);
        // Added even when the hash failed, so that an unreadable file still moves the progress on.
        hashedBytes += file.size;
    });
    if (stop.stop_requested())
        return std::nullopt;

    std::erase_if(toHash, [](const Pending &pending) { return !pending.digest; });
    std::sort(toHash.begin(), toHash.end(),
        [](const Pending &a, const Pending &b) { return std::tie(*a.digest, a.file) < std::tie(*b.digest, b.file); });
    std::vector<DuplicateGroup> groups;
    forEachRun(
        toHash.size(), [&](std::size_t a, std::size_t b) { return *toHash[a].digest == *toHash[b].digest; },
        [&](std::size_t begin, std::size_t end) {
            DuplicateGroup group {Sha256::hex(*toHash[begin].digest), 0, {}};
            // Each file index occurs once in toHash, so no entry is read again after it was moved
            // from.
            for (std::size_t k = begin; k < end; ++k)
                group.files.push_back(std::move(listed[toHash[k].file]));
            std::sort(group.files.begin(), group.files.end(),
                [](const DuplicateFile &a, const DuplicateFile &b) { return standardCompare(a.path, b.path) < 0; });
            group.size = group.files.front().size;
            groups.push_back(std::move(group));
        });
    std::sort(groups.begin(), groups.end(), [](const DuplicateGroup &a, const DuplicateGroup &b) {
        const std::int64_t wasteA = waste(a);
        const std::int64_t wasteB = waste(b);
        // Groups have different digests, so the id settles every tie and the order is fully
        // determined.
        return wasteA != wasteB ? wasteA > wasteB : a.id < b.id;
    });
    return groups;
}

} // namespace quarnvel
