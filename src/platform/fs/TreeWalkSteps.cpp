/*
 * Lists a folder into one packed buffer, opens children while checking they are still the objects
 * listed, remembers entered folders and applies the walk's limits. A folder goes through
 * listEntered, which lists, bounds and sorts its names; each name then goes through visitEntry,
 * whose EntryStep tells the caller whether to open it. Failures pass through reportFailure, where
 * the visitor may stop the walk. WalkShared carries the entry count and the ending between
 * workers, and visitEntry looks at both before it visits.
 */
#include "platform/fs/TreeWalkSteps.h"

#include "platform/Sys.h"

#include <algorithm>

namespace quarnvel::walk {

void NameList::clear()
{
    m_bytes.clear();
    m_names.clear();
}

void NameList::add(std::string_view name, unsigned char type)
{
    m_bytes.push_back(static_cast<char>(type));
    // The size is taken after the type byte went in, so start - 1 is that byte. Adding "ab" and
    // then "c" gives starts 1 and 5.
    m_names.push_back({static_cast<std::uint32_t>(m_bytes.size()), static_cast<std::uint32_t>(name.size())});
    m_bytes.append(name);
    m_bytes.push_back('\0');
}

void NameList::sort(WalkNameOrder order)
{
    // Only the records move; the bytes stay, so each name keeps its type. When order.sort is set
    // as well, it receives the names in the order made here.
    if (order.less) {
        std::ranges::sort(m_names, [&](Name a, Name b) {
            return order.less({m_bytes.data() + a.start, a.length}, {m_bytes.data() + b.start, b.length});
        });
    }
    if (!order.sort)
        return;
    // Kept by the thread from listing to listing: a walk's lists come and go with its levels.
    thread_local std::vector<std::string_view> views;
    thread_local std::vector<std::uint32_t> indices;
    thread_local std::vector<Name> sorted;
    const std::size_t count = m_names.size();
    views.resize(count);
    indices.resize(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        views[i] = view(i);
        indices[i] = i;
    }
    // indices must come back as a permutation of 0 to count - 1: for b, a, c in name order it is
    // 1, 0, 2, and record 1 goes first. The views point into m_bytes, which must not change before
    // this returns.
    order.sort(views, indices);
    sorted.resize(count);
    for (std::size_t k = 0; k < count; ++k)
        sorted[k] = m_names[indices[k]];
    m_names.swap(sorted); // the buffers trade places, neither is copied again
}

void NameList::cut(std::size_t count)
{
    if (count >= m_names.size())
        return;
    std::ranges::sort(m_names, {}, &Name::start); // names were added in the listing's order
    // Drops everything from the type byte of the first name cut. With "ab" and "c", cut(1) resizes
    // to 5 - 1 = 4 bytes, which keeps "ab" and its NUL. This holds only with the records sorted by
    // start, and must read m_names[count] before the next line removes it.
    m_bytes.resize(m_names[count].start - 1);
    m_names.resize(count);
}

int listNames(int fd, std::int64_t keep, NameList &names)
{
    names.clear();
    // The name that passes the bound is still added: with keep 2 the third is stored and then ends
    // the listing. A size above keep thus tells callers the folder holds more.
    const auto listed = sys::forEachListed(fd, [&](std::string_view name, unsigned char type) {
        names.add(name, type);
        return static_cast<std::int64_t>(names.size()) <= keep;
    });
    return listed ? 0 : listed.error().code;
}

namespace {

std::expected<OpenedFolder, OpenFailure> checked(UniqueFd fd, const RawStat &expected)
{
    // Asks the descriptor, not the name, so the answer is about the object now held open even if
    // the name has since been given to another.
    auto stat = sys::fstat(fd.get());
    if (!stat)
        return std::unexpected(OpenFailure {WalkFailureKind::open, stat.error().code});
    if (!stat->sameObject(expected))
        return std::unexpected(OpenFailure {WalkFailureKind::changed, 0});
    return OpenedFolder {std::move(fd), *stat};
}

} // namespace

std::expected<OpenedFolder, OpenFailure> openChecked(
    int parentFd, const char *name, const RawStat &expected, int flags)
{
    const int fd = retryOnInterrupt([&] { return ::openat(parentFd, name, flags); });
    if (fd < 0)
        return std::unexpected(OpenFailure {WalkFailureKind::open, errno});
    return checked(UniqueFd(fd), expected);
}

std::expected<OpenedFolder, OpenFailure> openPathChecked(int parentFd, const std::string &names, const RawStat &expected)
{
    auto fd = sys::openBeneathNoLinks(parentFd, names, folderFlags & ~O_NOFOLLOW);
    if (!fd)
        return std::unexpected(OpenFailure {WalkFailureKind::open, fd.error().code});
    return checked(std::move(*fd), expected);
}

bool SeenFolders::insert(const RawStat &folder)
{
    // Written without a lock and only read by later inserts, so the first insert must finish
    // before others run in parallel.
    if (!m_rootVolume)
        m_rootVolume.emplace(folder.device, folder.mountId);
    if (folder.device == m_rootVolume->first && folder.mountId == m_rootVolume->second)
        return insertInode(folder.inode);
    std::lock_guard lock(m_otherMutex);
    return m_otherVolumes.emplace(folder.device, folder.mountId, folder.inode).second;
}

namespace {

// Folders made one after another mostly have inode numbers close together: 64 in a row share one
// run of slots, so a walk down a chain finds its slot in memory it touched a moment before,
// where spread over the whole table each would be a miss of the cache.
constexpr std::uint64_t inodeRun = 64;

std::uint64_t runHash(std::uint64_t inode)
{
    // The division gives 64 neighbouring inodes one hash, so they share a shard as well as a run
    // of slots.
    return (inode / inodeRun) * 0x9E3779B97F4A7C15ull;
}

std::size_t firstSlot(std::uint64_t inode, std::size_t mask)
{
    // The low six bits are the inode's place in its run, the rest comes from the hash. In a table
    // of 64 slots, inode 130 starts at slot 130 % 64 = 2. The mask works only while the table's
    // size is a power of two.
    return ((runHash(inode) & ~(inodeRun - 1)) | (inode % inodeRun)) & mask;
}

} // namespace

bool SeenFolders::insertInode(std::uint64_t inode)
{
    // The top six bits give a shard from 0 to 63, so this shift and the number of shards must
    // change together.
    Shard &shard = m_shards[runHash(inode) >> 58];
    std::lock_guard lock(shard.mutex);
    if (inode == 0)
        return !std::exchange(shard.zero, true);
    // Keeps the table at most half full, so a probe always meets an empty slot and ends. An empty
    // shard starts at 64 slots; with 32 used, 2 * 33 = 66 exceeds 64 and it doubles to 128.
    if (2 * (shard.used + 1) > shard.slots.size()) {
        std::vector<std::uint64_t> old(std::max<std::size_t>(inodeRun, 2 * shard.slots.size()), 0);
        old.swap(shard.slots);
        const std::size_t mask = shard.slots.size() - 1;
        for (const std::uint64_t kept : old) {
            if (kept == 0)
                continue;
            std::size_t slot = firstSlot(kept, mask);
            while (shard.slots[slot] != 0)
                slot = (slot + 1) & mask;
            shard.slots[slot] = kept;
        }
    }
    const std::size_t mask = shard.slots.size() - 1;
    // Slots are never emptied, so the first empty one on the probe proves the inode is new.
    for (std::size_t slot = firstSlot(inode, mask);; slot = (slot + 1) & mask) {
        if (shard.slots[slot] == inode)
            return false;
        if (shard.slots[slot] == 0) {
            shard.slots[slot] = inode;
            ++shard.used;
            return true;
        }
    }
}

void WalkShared::end(WalkEnd end)
{
    std::lock_guard lock(m_endMutex);
    if (m_ended.load())
        return;
    m_ending = end;
    m_ended.store(true);
}

bool WalkShared::countEntry()
{
    const auto &bound = options.limits.entries;
    // fetch_add returns the count before this entry: with a bound of 3, entries seeing 0, 1 and 2
    // pass and the fourth, seeing 3, does not. Refused entries are counted too, so the count can
    // pass the bound, and entriesLeft clamps at 0.
    return !bound || m_entries.fetch_add(1, std::memory_order_relaxed) < *bound;
}

std::optional<std::int64_t> WalkShared::entriesLeft() const
{
    const WalkLimits &limits = options.limits;
    if (!limits.childrenWithinEntries || !limits.entries)
        return std::nullopt;
    return std::max<std::int64_t>(*limits.entries - m_entries.load(std::memory_order_relaxed), 0);
}

bool reportFailure(WalkShared &shared, TreeVisitor &visitor, const WalkFailure &failure)
{
    if (visitor.failed(failure) != WalkStep::stop)
        return true;
    shared.end(WalkEnd::stopped);
    return false;
}

EntryStep visitEntry(WalkShared &shared, TreeVisitor &visitor, const WalkFolder &folder, int fd,
    const std::string &name, SysResult<RawStat> &stat, bool lookUp, unsigned char type)
{
    if (shared.stop.stop_requested()) {
        shared.end(WalkEnd::cancelled);
        return EntryStep::end;
    }
    if (shared.ended())
        return EntryStep::end;
    if (!visitor.admitsListed(folder, name, type))
        return EntryStep::pass;
    // Counted after the visitor admits the name, so names it turns away use up nothing, and before
    // the look-up, so a name over the limit costs none.
    const bool counted = shared.countEntry();
    if (!counted && shared.options.limits.entriesMarkPath) {
        // Names the folder itself through its parent, not the entry that met the limit.
        const WalkFailure marked {WalkFailureKind::entries, folder.parent, folder.name, 0, *shared.options.limits.entries};
        return reportFailure(shared, visitor, marked) ? EntryStep::cut : EntryStep::end;
    }
    if (!counted) {
        (void)reportFailure(
            shared, visitor, {WalkFailureKind::entries, &folder, name, 0, *shared.options.limits.entries});
        shared.end(WalkEnd::stopped); // the limit ends the walk whatever the visitor says
        return EntryStep::end;
    }
    if (lookUp)
        stat = sys::statAt(fd, name.c_str());
    // A failed look-up has no device to compare and counts as the same mount; the visitor still
    // gets to see it.
    const bool otherMount = stat && (stat->device != folder.stat.device || stat->mountId != folder.stat.mountId);
    const WalkStep step = visitor.visit({&folder, fd, name, stat, otherMount});
    if (step == WalkStep::stop) {
        shared.end(WalkEnd::stopped);
        return EntryStep::end;
    }
    const bool link = step == WalkStep::followLink && stat && stat->isSymlink();
    if (link) {
        // Replaces the link's own look-up with its target's, which the caller needs to check the
        // folder it opens. A dangling link or one to a file is passed over.
        stat = sys::statFollowingLinks(fd, name);
        if (!stat || !stat->isDirectory())
            return EntryStep::pass;
    } else if (step != WalkStep::descend || !stat || !stat->isDirectory()
        || (otherMount && !shared.options.crossMounts)) {
        return EntryStep::pass;
    }
    const auto &depth = shared.options.limits.depth;
    // The entry was already visited; only going below it is refused. With a limit of 2, a folder
    // at depth 1 may have its children entered, one at depth 2 may not.
    if (depth && folder.depth + 1 > *depth)
        return reportFailure(shared, visitor, {WalkFailureKind::depth, &folder, name, 0, *depth}) ? EntryStep::pass
                                                                                                  : EntryStep::end;
    return link ? EntryStep::enterLink : EntryStep::enter;
}

void lookUpAll(int fd, const NameList &names, std::vector<SysResult<RawStat>> &stats)
{
    stats.clear();
    stats.reserve(names.size());
    // Failed look-ups are stored too, so stats[i] belongs to name i. Sorting the names afterwards
    // would break that match.
    for (std::size_t i = 0; i < names.size(); ++i)
        stats.push_back(sys::statAt(fd, names.name(i)));
}

void appendName(std::string &path, std::string_view name)
{
    if (path.empty() || path.back() != '/')
        path += '/';
    path += name;
}

std::int64_t listingKeep(const WalkLimits &limits)
{
    // Without a limit, one below the maximum still leaves room for the extra name.
    return limits.children ? std::max<std::int64_t>(*limits.children, 0) : INT64_MAX - 1;
}

bool checkListing(WalkShared &shared, TreeVisitor &visitor, const WalkFolder &folder, int listError, NameList &names)
{
    if (listError != 0) {
        (void)reportFailure(shared, visitor, {WalkFailureKind::listing, folder.parent, folder.name, listError, 0});
        return false;
    }
    const auto &children = shared.options.limits.children;
    const auto size = static_cast<std::int64_t>(names.size());
    // With 41 names, children 100, 40 entries left and a visitor's bound of 30, the first test
    // passes, the second sets 40 and the third lowers it to 30.
    std::optional<std::int64_t> bound; // the lower of the bounds the folder is over
    if (children && size > *children)
        bound = *children;
    if (const auto left = shared.entriesLeft(); left && size > *left)
        bound = std::min(bound.value_or(*left), *left);
    if (const auto own = visitor.namesBound(folder); own && size > *own)
        bound = std::min(bound.value_or(*own), *own);
    if (bound && shared.options.limits.cutShort) {
        names.cut(static_cast<std::size_t>(*bound));
        return reportFailure(shared, visitor, {WalkFailureKind::cut, folder.parent, folder.name, 0, *bound});
    }
    if (bound) {
        (void)reportFailure(shared, visitor, {WalkFailureKind::children, folder.parent, folder.name, 0, *bound});
        return false;
    }
    return true;
}

bool listEntered(WalkShared &shared, TreeVisitor &visitor, const WalkFolder &folder, int fd, NameList &names)
{
    if (shared.stop.stop_requested()) {
        shared.end(WalkEnd::cancelled);
        return false;
    }
    // Names given for the root replace its listing and keep their given order, unsorted and with
    // unknown types; those that are not plain names are skipped.
    if (!folder.parent && shared.options.rootNames) {
        names.clear();
        for (const std::string &name : *shared.options.rootNames) {
            if (sys::isPlainName(name))
                names.add(name);
        }
        return checkListing(shared, visitor, folder, 0, names);
    }
    // Past the entries left, the listing stops one name over them.
    const std::int64_t keep = std::min(listingKeep(shared.options.limits), shared.entriesLeft().value_or(INT64_MAX));
    if (!checkListing(shared, visitor, folder, listNames(fd, keep, names), names))
        return false;
    // Sorted only after the checks, since a cut puts the names back in listing order.
    names.sort(shared.options.order);
    return true;
}

} // namespace quarnvel::walk
