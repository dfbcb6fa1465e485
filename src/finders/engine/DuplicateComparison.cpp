#include "finders/engine/DuplicateComparison.h"

#include "foundation/StandardStringOrder.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <thread>
#include <utility>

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

// Proves which of the files of one size whose edges agree are alike, in rounds: up to a batch
// of them open at once, each compared byte for byte with the first, whose SHA-256 names those
// alike; those that differ from it try again among themselves. open(k) reaches file k (an
// empty descriptor drops it), alike(k, digest) names a file proven.
template <typename Open, typename Alike>
void compareAlike(std::vector<std::size_t> pending, std::int64_t size, std::stop_token stop, Open open, Alike alike)
{
    constexpr std::size_t batch = 64; // descriptors a thread holds at once
    using Likeness = DuplicateFinder::Likeness;
    while (pending.size() >= 2 && !stop.stop_requested()) {
        std::vector<std::size_t> members;
        std::vector<UniqueFd> fds;
        std::vector<int> raw;
        std::vector<std::size_t> next; // those to compare again: the rest of the batch, then any beyond
        std::vector<std::size_t> beyond;
        for (const std::size_t k : pending) {
            if (members.size() == batch) {
                beyond.push_back(k);
                continue;
            }
            if (UniqueFd fd = open(k)) {
                members.push_back(k);
                raw.push_back(fd.get());
                fds.push_back(std::move(fd));
            }
        }
        if (members.size() < 2) // a batch is full whenever files are left beyond it
            return;
        std::vector<Likeness> likeness(members.size(), Likeness::same);
        const auto digest = DuplicateFinder::compareWithFirst(raw, size, likeness, stop);
        for (std::size_t i = 1; i < members.size(); ++i) {
            if (digest && likeness[i] == Likeness::same)
                alike(members[i], *digest);
            else if (likeness[i] != Likeness::failed)
                next.push_back(members[i]);
        }
        if (digest)
            alike(members[0], *digest);
        std::ranges::move(beyond, std::back_inserter(next));
        pending = std::move(next);
    }
}

// A copy with what sorting it by path takes: its place, and for a group with a path that is
// not ASCII, the key of its path in the standard string order.
struct Sorted {
    bool ascii;
    RelativePath place;
    DuplicateCopy copy;
    std::string key;
};

// Sorted by path. Copies come in the listing's order, already in path order unless a name
// sorts below "/" after a shorter one. The order of ASCII paths, the common case, is their
// bytes', taken from their folders without spelling either path; any other is that of keys
// made once a path.
void sortByPath(std::vector<Sorted> &copies)
{
    if (std::ranges::all_of(copies, &Sorted::ascii)) {
        const auto before = [](const Sorted &a, const Sorted &b) { return a.place < b.place; };
        if (!std::is_sorted(copies.begin(), copies.end(), before))
            std::sort(copies.begin(), copies.end(), before);
        return;
    }
    for (Sorted &sorted : copies)
        sorted.key = standardSortKey(sorted.copy.path());
    const auto before = [](const Sorted &a, const Sorted &b) { return a.key < b.key; };
    if (!std::is_sorted(copies.begin(), copies.end(), before))
        std::sort(copies.begin(), copies.end(), before);
}

std::int64_t waste(const DuplicateGroup &group)
{
    return group.size * (static_cast<std::int64_t>(group.files.size()) - 1);
}

} // namespace

std::optional<ComparedDuplicates> compareDuplicates(const DuplicateListing &listing, std::int64_t filesSeen,
    const DuplicateProgress &progress, std::stop_token stop, unsigned threads)
{
    const auto file = [&](std::uint32_t index) -> const DuplicateFile & { return listing.file(index).file; };
    // The first visit of a file is the one that stays: of an earlier walk, else the one the
    // walk meets first, which the order its workers listed in does not tell.
    ListedPathSpeller spelled(listing);
    const auto visitedFirst = [&](std::uint32_t a, std::uint32_t b) {
        if (a == b || listing.walkOf(a) != listing.walkOf(b))
            return a < b;
        const std::string first = spelled.pathOf(listing.file(a));
        return walkOrderLess(first, spelled.pathOf(listing.file(b)));
    };
    std::vector<std::uint32_t> order = listing.sharingSize();
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        const DuplicateFile &x = file(a);
        const DuplicateFile &y = file(b);
        if (std::tie(x.size, x.device, x.inode) != std::tie(y.size, y.device, y.inode))
            return std::tie(x.size, x.device, x.inode) < std::tie(y.size, y.device, y.inode);
        return visitedFirst(a, b);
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
    std::vector<char> unopened(candidates.size(), 0); // not bool: threads write neighbours
    std::vector<std::uint32_t> unopenedFiles; // in the listing
    // Long runs, so that few threads pass through the same deep folders; short enough that
    // they end together.
    const std::size_t run = std::max<std::size_t>(16, candidates.size() / (8 * std::max(threads, 1u)));
    forEachIndex(listing, candidates.size(), threads, run, [&](Reach &reach, std::size_t k) {
        if (stop.stop_requested())
            return;
        const ListedFile &candidate = listing.file(candidates[k]);
        const int folder = reach.folders.at(candidate.folder);
        auto fd
            = folder < 0 ? std::unexpected(reach.folders.error()) : DuplicateFinder::openListed(folder, candidate.file);
        if (!fd) {
            unopened[k] = !DuplicateFinder::isGone(fd.error());
            return;
        }
        edges[k] = DuplicateFinder::edgeHash(fd->get(), candidate.file.size, DuplicateFinder::edgeChunk);
        if (edges[k] && candidate.file.size > DuplicateFinder::edgeChunk && keptCount.fetch_add(1) < keptLimit)
            kept[k] = std::move(*fd);
    });
    if (stop.stop_requested())
        return std::nullopt;

    for (std::uint32_t k = 0; k < candidates.size(); ++k)
        if (unopened[k])
            unopenedFiles.push_back(candidates[k]);
    std::vector<char>().swap(unopened);

    // Positions in candidates, by size and edge hash; a failed edge hash drops the file.
    std::vector<std::uint32_t> byEdge;
    for (std::uint32_t k = 0; k < candidates.size(); ++k)
        if (edges[k])
            byEdge.push_back(k);
    std::vector<std::int64_t> sizes; // of the candidates, at hand while sorting
    sizes.reserve(candidates.size());
    for (const std::uint32_t index : candidates)
        sizes.push_back(file(index).size);
    std::stable_sort(byEdge.begin(), byEdge.end(), [&](std::uint32_t a, std::uint32_t b) {
        return std::tie(sizes[a], *edges[a]) < std::tie(sizes[b], *edges[b]);
    });
    // Files whose size and edge hash another file shares. A file no longer than one chunk was
    // read whole by its edge hash, which is therefore already its digest.
    struct Pending {
        std::uint32_t file;
        std::int64_t size;
        std::optional<Sha256::Digest> digest;
        UniqueFd fd;
        bool reported = false; // told to progress
        bool unopened = false; // could not be opened to compare
    };
    std::vector<Pending> toHash;
    struct Alike { // a run of toHash: files of one size whose edges agree
        std::size_t begin;
        std::size_t end;
    };
    std::vector<Alike> sets;
    forEachRun(
        byEdge.size(),
        [&](std::size_t a, std::size_t b) {
            return sizes[byEdge[a]] == sizes[byEdge[b]] && *edges[byEdge[a]] == *edges[byEdge[b]];
        },
        [&](std::size_t begin, std::size_t end) {
            sets.push_back({toHash.size(), toHash.size() + (end - begin)});
            for (std::size_t k = begin; k < end; ++k) {
                const std::uint32_t at = byEdge[k];
                const bool whole = sizes[at] <= DuplicateFinder::edgeChunk;
                toHash.push_back({candidates[at], sizes[at], whole ? edges[at] : std::nullopt, std::move(kept[at])});
            }
        });
    std::vector<std::int64_t>().swap(sizes);
    std::vector<std::optional<DuplicateFinder::EdgeDigest>>().swap(edges);
    std::vector<UniqueFd>().swap(kept);
    std::vector<std::uint32_t>().swap(byEdge);

    // One set at a time and the largest first, so that the threads end together.
    std::stable_sort(sets.begin(), sets.end(),
        [&](const Alike &a, const Alike &b) { return toHash[a.begin].size > toHash[b.begin].size; });
    std::atomic<std::int64_t> hashedBytes {0};
    forEachIndex(listing, sets.size(), threads, 1, [&](Reach &reach, std::size_t s) {
        // Each file is reported once, when it is first taken, right before it is opened.
        const auto report = [&](Pending &candidate) {
            if (std::exchange(candidate.reported, true))
                return;
            std::optional<double> fraction;
            if (candidateBytes >= 1)
                fraction = static_cast<double>(hashedBytes.load()) / static_cast<double>(candidateBytes);
            progress({DuplicateScanProgress::Phase::comparing, filesSeen,
                reach.paths.pathOf(listing.file(candidate.file)), fraction});
            hashedBytes += candidate.size;
        };
        std::vector<std::size_t> pending; // positions in toHash, in the folders' order
        for (std::size_t k = sets[s].begin; k < sets[s].end; ++k) {
            if (toHash[k].digest)
                report(toHash[k]); // read whole by its edge hash: already proven
            else
                pending.push_back(k);
        }
        const auto open = [&](std::size_t k) {
            Pending &candidate = toHash[k];
            report(candidate);
            // A kept descriptor reads the file listed, but its name must still stand for it.
            const ListedFile &listed = listing.file(candidate.file);
            const int folder = reach.folders.at(listed.folder);
            if (folder < 0) {
                candidate.fd.reset();
                candidate.unopened = !DuplicateFinder::isGone(reach.folders.error());
            } else if (candidate.fd && !DuplicateFinder::stillListed(folder, listed.file)) {
                candidate.fd.reset();
            } else if (!candidate.fd) {
                auto opened = DuplicateFinder::openListed(folder, listed.file);
                candidate.unopened = !opened && !DuplicateFinder::isGone(opened.error());
                candidate.fd = std::move(opened).value_or(UniqueFd {});
            }
            return std::move(candidate.fd);
        };
        compareAlike(pending, toHash[sets[s].begin].size, stop, open,
            [&](std::size_t k, const Sha256::Digest &digest) { toHash[k].digest = digest; });
        for (std::size_t k = sets[s].begin; k < sets[s].end; ++k)
            report(toHash[k]);
    });
    if (stop.stop_requested())
        return std::nullopt;

    for (const Pending &pending : toHash)
        if (pending.unopened)
            unopenedFiles.push_back(pending.file);
    std::erase_if(toHash, [](const Pending &pending) { return !pending.digest; });
    std::sort(toHash.begin(), toHash.end(),
        [](const Pending &a, const Pending &b) { return std::tie(*a.digest, a.file) < std::tie(*b.digest, b.file); });
    std::vector<DuplicateGroup> groups;
    ListedPlaces places(listing);
    forEachRun(
        toHash.size(), [&](std::size_t a, std::size_t b) { return *toHash[a].digest == *toHash[b].digest; },
        [&](std::size_t begin, std::size_t end) {
            std::vector<Sorted> copies;
            for (std::size_t k = begin; k < end; ++k) {
                const ListedFile &member = listing.file(toHash[k].file);
                DuplicateCopy copy = places.copyOf(member);
                RelativePath place = copy.place();
                copies.push_back({places.isAscii(member), std::move(place), std::move(copy), {}});
            }
            sortByPath(copies);
            DuplicateGroup group {Sha256::hex(*toHash[begin].digest), toHash[begin].size, {}};
            for (Sorted &sorted : copies)
                group.files.push_back(std::move(sorted.copy));
            groups.push_back(std::move(group));
        });
    std::sort(groups.begin(), groups.end(), [](const DuplicateGroup &a, const DuplicateGroup &b) {
        const std::int64_t wasteA = waste(a);
        const std::int64_t wasteB = waste(b);
        return wasteA != wasteB ? wasteA > wasteB : a.id < b.id;
    });
    std::ranges::sort(unopenedFiles, visitedFirst); // as one walk meets them, whichever worker listed them
    std::vector<std::string> unopenedPaths;
    ListedPathSpeller paths(listing);
    for (const std::uint32_t index : unopenedFiles)
        unopenedPaths.push_back(paths.pathOf(listing.file(index)));
    return ComparedDuplicates {std::move(groups), std::move(unopenedPaths)};
}

} // namespace quarnvel
