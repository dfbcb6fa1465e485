#include "finders/engine/DuplicateListingVisitor.h"

#include <memory>

namespace quarnvel {

namespace {

// What the listing notes on each folder the walk enters.
struct FolderNote {
    ListingPart::Place place;
    std::size_t length; // bytes of its whole path
    // Above a place the exclusion rule names: only its entries' whole paths may be excluded
    // for more than their own names.
    bool nearRule;
};

const FolderNote &noteOf(const WalkFolder &folder)
{
    return *static_cast<const FolderNote *>(folder.data.get());
}

} // namespace

bool DuplicateListingVisitor::admits(const WalkFolder &folder, const std::string &name)
{
    // At the cap every entry reaches visit, which ends the walk.
    if (m_shared.seen.load(std::memory_order_relaxed) >= m_shared.maximumFiles)
        return true;
    if (m_shared.finder.isExcludedName(name))
        return false;
    return !noteOf(folder).nearRule || !m_shared.finder.isExcludedEntry(folder.pathOf(name));
}

std::int64_t DuplicateListingVisitor::countFile()
{
    std::int64_t seen = m_shared.seen.load(std::memory_order_relaxed);
    do {
        if (seen >= m_shared.maximumFiles)
            return 0;
    } while (!m_shared.seen.compare_exchange_weak(seen, seen + 1, std::memory_order_relaxed));
    return seen + 1;
}

WalkStep DuplicateListingVisitor::visit(const WalkEntry &entry)
{
    if (!entry.stat)
        return WalkStep::skip;
    const RawStat &stat = *entry.stat;
    // Any entry met at the cap ends the walk.
    const std::int64_t seen = stat.isRegular()                                  ? countFile()
        : m_shared.seen.load(std::memory_order_relaxed) < m_shared.maximumFiles ? -1
                                                                                : 0;
    if (seen == 0) {
        m_shared.capped = true;
        return WalkStep::stop;
    }
    if (!stat.isRegular())
        return stat.isDirectory() ? WalkStep::descend : WalkStep::skip;
    if (seen % DuplicateFinder::progressInterval == 0)
        m_shared.progress({DuplicateScanProgress::Phase::listing, seen, entry.path(), std::nullopt});
    if (static_cast<std::int64_t>(stat.size) >= m_shared.minimumSize)
        m_part.addFile(noteOf(*entry.folder).place.folder, entry.name, stat);
    return WalkStep::skip;
}

WalkStep DuplicateListingVisitor::entered(const WalkFolder &folder, int /*fd*/)
{
    const FolderNote *parent = folder.parent ? &noteOf(*folder.parent) : nullptr;
    // Below "/" a name follows without a slash of its own.
    const std::size_t length
        = !parent ? folder.name.size() : parent->length + (folder.parent->name == "/" ? 0 : 1) + folder.name.size();
    const ListingPart::Place place
        = m_part.addFolder(parent ? std::optional(parent->place) : std::nullopt, folder, length);
    const bool nearRule = (!parent || parent->nearRule) && m_shared.finder.holdsExcludedPlaces(folder.path());
    folder.data = std::make_shared<FolderNote>(FolderNote {place, length, nearRule});
    return WalkStep::descend;
}

WalkStep DuplicateListingVisitor::failed(const WalkFailure &failure)
{
    if (failure.kind == WalkFailureKind::open || failure.kind == WalkFailureKind::listing)
        m_part.skipped.push_back(failure.path());
    return WalkStep::skip;
}

} // namespace quarnvel
