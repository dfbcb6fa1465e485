#include "finders/engine/DuplicateComparison.h"

#include "foundation/StandardStringOrder.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace quarnvel {

namespace {

// What a hashing thread reaches files with: its own folder cursor and path speller.
struct Reach {
    FolderCursor folders;
    ListedPathSpeller paths;
};

// Runs work(reach, i) for every i below count on up to threads threads, each taking the next
// batch of indices.
template <typename Work>
void forEachIndex(const DuplicateListing &listing, std::size_t count, unsigned threads, std::size_t batch, Work work)
{
    std::atomic<std::size_t> next {0};
    auto worker = [&] {
        Reach reach {FolderCursor(listing.folders()), ListedPathSpeller(listing)};
        for (std::size_t begin = next.fetch_add(batch); begin < count; begin = next.fetch_add(batch))
            for (std::size_t i = begin; i < std::min(count, begin + batch); ++i)
                work(reach, i);
    };
    std::vector<std::jthread> pool;
    for (std::size_t t = 1; t < std::min<std::size_t>(threads, (count + batch - 1) / batch); ++t)
        pool.emplace_back(worker);
    worker();
}

// Calls each(begin, end) for every run of at least two neighbours that same() holds for.
template <typename Same, typename Each> void forEachRun(std::size_t count, Same same, Each each)
{
    for (std::size_t begin = 0; begin < count;) {
        std::size_t end = begin + 1;
        while (end < count && same(begin, end))
            ++end;
        if (end - begin >= 2)
            each(begin, end);
        begin = end;
    }
}

// Sorted by path. Copies come in the listing's order, already in path order unless a name
// sorts below "/" after a shorter one; the order of ASCII paths, the common case, is their
// bytes', taken from their folders without spelling either path.
void sortByPath(std::vector<std::pair<bool, DuplicateCopy>> &copies)
{
    const auto before = [](const auto &a, const auto &b) {
        return a.first && b.first ? a.second.place() < b.second.place()
                                  : standardCompare(a.second.path(), b.second.path()) < 0;
    };
    if (!std::is_sorted(copies.begin(), copies.end(), before))
        std::sort(copies.begin(), copies.end(), before);
}

std::int64_t waste(const DuplicateGroup &group)
{
    return group.size * (static_cast<std::int64_t>(group.files.size()) - 1);
}

} // namespace

std::optional<std::vector<DuplicateGroup>> compareDuplicates(const DuplicateListing &listing, std::int64_t filesSeen,
    const DuplicateProgress &progress, std::stop_token stop, unsigned threads)
{
    const auto file = [&](std::uint32_t index) -> const DuplicateFile & { return listing.file(index).file; };
    // Listing order breaks ties, so the first visit of a file is the one that stays.
    std::vector<std::uint32_t> order = listing.sharingSize();
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        const DuplicateFile &x = file(a);
        const DuplicateFile &y = file(b);
        return std::tie(x.size, x.device, x.inode, a) < std::tie(y.size, y.device, y.inode, b);
    });
    const auto again = std::unique(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return file(a).device == file(b).device && file(a).inode == file(b).inode;
    });
    order.erase(again, order.end());

    // In the listing's order, that of the folders, so each thread's cursor moves little.
    std::vector<std::uint32_t> candidates;
    std::int64_t candidateBytes = 0;
    forEachRun(
        order.size(), [&](std::size_t a, std::size_t b) { return file(order[a]).size == file(order[b]).size; },
        [&](std::size_t begin, std::size_t end) {
            for (std::size_t k = begin; k < end; ++k) {
                candidates.push_back(order[k]);
                candidateBytes += file(order[k]).size;
            }
        });
    std::vector<std::uint32_t>().swap(order);
    std::sort(candidates.begin(), candidates.end());

    // A file that may need its full hash keeps the descriptor its edge hash opened, while few do.
    constexpr int keptLimit = 64;
    std::atomic<int> keptCount {0};
    std::vector<std::optional<DuplicateFinder::EdgeDigest>> edges(candidates.size());
    std::vector<UniqueFd> kept(candidates.size());
    // Long runs, so that few threads pass through the same deep folders; short enough that
    // they end together.
    const std::size_t run = std::max<std::size_t>(16, candidates.size() / (8 * std::max(threads, 1u)));
    forEachIndex(listing, candidates.size(), threads, run, [&](Reach &reach, std::size_t k) {
        if (stop.stop_requested())
            return;
        const ListedFile &candidate = listing.file(candidates[k]);
        const int folder = reach.folders.at(candidate.folder);
        auto fd = folder < 0 ? std::nullopt : DuplicateFinder::openListed(folder, candidate.file);
        if (!fd)
            return;
        edges[k] = DuplicateFinder::edgeHash(fd->get(), candidate.file.size, DuplicateFinder::edgeChunk);
        if (edges[k] && keptCount.fetch_add(1) < keptLimit)
            kept[k] = std::move(*fd);
    });
    if (stop.stop_requested())
        return std::nullopt;

    // Positions in candidates, by size and edge hash; a failed edge hash drops the file.
    std::vector<std::uint32_t> byEdge;
    for (std::uint32_t k = 0; k < candidates.size(); ++k)
        if (edges[k])
            byEdge.push_back(k);
    std::stable_sort(byEdge.begin(), byEdge.end(), [&](std::uint32_t a, std::uint32_t b) {
        return std::tie(file(candidates[a]).size, *edges[a]) < std::tie(file(candidates[b]).size, *edges[b]);
    });
    // Files whose size and edge hash another file shares.
    struct Pending {
        std::uint32_t file;
        std::optional<Sha256::Digest> digest;
        UniqueFd fd;
    };
    std::vector<Pending> toHash;
    forEachRun(
        byEdge.size(),
        [&](std::size_t a, std::size_t b) {
            return file(candidates[byEdge[a]]).size == file(candidates[byEdge[b]]).size
                && *edges[byEdge[a]] == *edges[byEdge[b]];
        },
        [&](std::size_t begin, std::size_t end) {
            for (std::size_t k = begin; k < end; ++k) {
                toHash.push_back({candidates[byEdge[k]], std::nullopt, std::move(kept[byEdge[k]])});
            }
        });
    std::vector<std::optional<DuplicateFinder::EdgeDigest>>().swap(edges);
    std::vector<UniqueFd>().swap(kept);
    std::vector<std::uint32_t>().swap(byEdge);

    // One at a time and the largest first, so that the threads end together; equal sizes in
    // the folders' order.
    std::stable_sort(toHash.begin(), toHash.end(), [&](const Pending &a, const Pending &b) {
        return std::tie(file(b.file).size, a.file) < std::tie(file(a.file).size, b.file);
    });
    std::atomic<std::int64_t> hashedBytes {0};
    forEachIndex(listing, toHash.size(), threads, 1, [&](Reach &reach, std::size_t k) {
        if (stop.stop_requested())
            return;
        Pending &pending = toHash[k];
        const ListedFile &candidate = listing.file(pending.file);
        std::optional<double> fraction;
        if (candidateBytes >= 1)
            fraction = static_cast<double>(hashedBytes.load()) / static_cast<double>(candidateBytes);
        progress({DuplicateScanProgress::Phase::comparing, filesSeen, reach.paths.pathOf(candidate), fraction});
        // A kept descriptor reads the file listed, but its name must still stand for it.
        const int folder = reach.folders.at(candidate.folder);
        if (folder < 0 || (pending.fd && !DuplicateFinder::stillListed(folder, candidate.file)))
            pending.fd.reset();
        else if (!pending.fd)
            pending.fd = DuplicateFinder::openListed(folder, candidate.file).value_or(UniqueFd {});
        if (pending.fd)
            pending.digest = DuplicateFinder::fullHash(pending.fd.get(), candidate.file.size, stop);
        pending.fd.reset();
        hashedBytes += candidate.file.size;
    });
    if (stop.stop_requested())
        return std::nullopt;

    std::erase_if(toHash, [](const Pending &pending) { return !pending.digest; });
    std::sort(toHash.begin(), toHash.end(),
        [](const Pending &a, const Pending &b) { return std::tie(*a.digest, a.file) < std::tie(*b.digest, b.file); });
    std::vector<DuplicateGroup> groups;
    ListedPlaces places(listing);
    forEachRun(
        toHash.size(), [&](std::size_t a, std::size_t b) { return *toHash[a].digest == *toHash[b].digest; },
        [&](std::size_t begin, std::size_t end) {
            std::vector<std::pair<bool, DuplicateCopy>> copies; // whether the path is ASCII, and the copy
            for (std::size_t k = begin; k < end; ++k) {
                const ListedFile &member = listing.file(toHash[k].file);
                copies.emplace_back(places.isAscii(member), places.copyOf(member));
            }
            sortByPath(copies);
            DuplicateGroup group {Sha256::hex(*toHash[begin].digest), copies.front().second.file.size, {}};
            for (auto &[ascii, copy] : copies)
                group.files.push_back(std::move(copy));
            groups.push_back(std::move(group));
        });
    std::sort(groups.begin(), groups.end(), [](const DuplicateGroup &a, const DuplicateGroup &b) {
        const std::int64_t wasteA = waste(a);
        const std::int64_t wasteB = waste(b);
        return wasteA != wasteB ? wasteA > wasteB : a.id < b.id;
    });
    return groups;
}

} // namespace quarnvel
