#include "analyze/engine/AnalyzeFS.h"
#include "analyze/engine/AnalyzeFolderWalk.h"
#include "platform/Sys.h"

// The measurement of one top-level child as the tree walk's visitor: the walk lists, looks up
// and opens; this decides what each name counts for, in the order the names were listed, then
// enters the folders from the last to the first.
namespace quarnvel {

namespace {

std::optional<FileRecord> recordOf(const RawStat &stat)
{
    auto record = AnalyzeFS::record(stat, "");
    return record ? std::optional<FileRecord>(std::move(*record)) : std::nullopt;
}

// Whether name is the last component of path, a folder's below its parent, without making a
// string of it at every folder entered.
bool lastComponentIs(std::string_view path, std::string_view name)
{
    return path.size() > name.size() && path.ends_with(name) && path[path.size() - name.size() - 1] == '/';
}

} // namespace

// One folder being walked, kept in its WalkFolder's data.
struct AnalyzeWalk::FolderWalk::Folder {
    FileUrl url;
    std::string name;
    std::int64_t depth = 0;
    SharedFd own;
    SharedFd parent;
    FileRecord expected;
    AnalyzeSubtreeMeasure::Ticket ticket; // keeps measured
    const AnalyzeSubtree *measured = nullptr;
    bool top = false; // the measured child itself, whose failures end its measurement
    bool nothingExcluded = false;
    std::int64_t maximum = 0; // names its listing keeps
    bool truncated = false;
    bool abandoned = false; // ended with an issue: no folder in it is entered, nor its last check made
    // Found in its names, entered from the last; what is left of them.
    std::vector<PendingDirectory> pending;
};

AnalyzeWalk::FolderWalk::FolderWalk(AnalyzeWalk &walk, Top top)
    : m_walk(walk)
    , m_top(std::move(top))
{
}

AnalyzeWalk::FolderWalk::~FolderWalk() = default;

AnalyzeWalk::FolderWalk::Folder &AnalyzeWalk::FolderWalk::folderOf(const WalkFolder &folder)
{
    return *static_cast<Folder *>(folder.data.get());
}

AnalyzeWalk::DirectoryContext AnalyzeWalk::FolderWalk::contextOf(const Folder &folder) const
{
    return {folder.own, folder.own->get(), folder.url, folder.depth, folder.parent, folder.parent->get(), folder.name,
        folder.expected, m_top.accounting, m_top.volume, folder.measured};
}

WalkStep AnalyzeWalk::FolderWalk::ended(AnalyzeWalkError error)
{
    m_error = std::move(error);
    return WalkStep::stop;
}

WalkStep AnalyzeWalk::FolderWalk::refused(const std::string &path, Folder *folder, AnalyzeWalkError error)
{
    // Below the top folder, a folder's failure ends that folder and is an issue of its own,
    // unless it ends every folder.
    if ((folder && folder->top) || error.endsSiblings())
        return ended(std::move(error));
    if (!error.isBudget())
        m_walk.addIssue(path, AnalyzeIssueKind::changed, error.description);
    if (folder)
        folder->abandoned = true;
    return WalkStep::skip;
}

std::optional<AnalyzeWalk::PendingDirectory> AnalyzeWalk::FolderWalk::takePending(
    Folder &parent, const std::string &name)
{
    // The walk enters every subfolder it was told of, from the last; only the pending ones
    // are measured.
    if (parent.abandoned || parent.pending.empty() || !lastComponentIs(parent.pending.back().url.path, name))
        return std::nullopt;
    PendingDirectory pending = std::move(parent.pending.back());
    parent.pending.pop_back();
    return pending;
}

void AnalyzeWalk::FolderWalk::addName(const std::string &name)
{
    const std::size_t index = m_names.stats.size();
    if (index < m_names.names.size())
        m_names.names[index].assign(name);
    else
        m_names.names.push_back(name);
}

void AnalyzeWalk::FolderWalk::clearNames()
{
    m_names.stats.clear();
}

bool AnalyzeWalk::FolderWalk::readsAhead(const WalkFolder &folder, std::string_view name)
{
    const Folder &own = folderOf(folder);
    if (own.measured || own.depth + 1 > m_walk.m_configuration.limits().maximumDepth)
        return false;
    if (own.nothingExcluded)
        return true;
    std::string path = own.url.path;
    if (path != "/")
        path += '/';
    path += name;
    const AnalyzeScanConfiguration &configuration = m_walk.m_configuration;
    return !configuration.excludedPathBeforeLookup(path) && configuration.nothingExcludedBelow(path);
}

bool AnalyzeWalk::FolderWalk::admitsListed(const WalkFolder &folder, const std::string &name, unsigned char /*type*/)
{
    if (m_error)
        return false;
    const Folder &own = folderOf(folder);
    if (own.nothingExcluded)
        return true;
    m_path.assign(own.url.path);
    if (m_path != "/")
        m_path += '/';
    m_path += name;
    if (!m_walk.m_configuration.excludedPathBeforeLookup(m_path))
        return true;
    // Excluded before any look-up: kept among the names without one.
    addName(name);
    m_names.stats.emplace_back();
    return false;
}

WalkStep AnalyzeWalk::FolderWalk::visit(const WalkEntry &entry)
{
    if (m_error)
        return WalkStep::stop;
    if (!entry.folder) // the top folder, whose record was taken before
        return WalkStep::descend;
    addName(entry.name);
    m_names.stats.emplace_back(entry.stat);
    return entry.stat && entry.stat->isDirectory() ? WalkStep::descend : WalkStep::skip;
}

WalkStep AnalyzeWalk::FolderWalk::enteredShared(const WalkFolder &folder, const SharedFd &fd)
{
    if (m_error)
        return WalkStep::stop;
    auto own = std::make_shared<Folder>();
    if (!folder.parent) {
        own->url = m_top.url;
        own->name = m_top.url.lastComponent();
        own->depth = m_top.depth;
        own->own = m_top.own;
        own->parent = m_top.parent;
        own->expected = m_top.expected;
        own->ticket = m_top.ticket;
        own->measured = m_top.measured;
        own->top = true;
        m_walked = true;
        if (auto checked = m_walk.check(own->url.path, own->depth, false); !checked)
            return ended(checked.error());
        if (recordOf(folder.stat) != own->expected)
            return ended(AnalyzeWalkError::refused("Pending folder changed at traversal entry."));
    } else {
        Folder &parent = folderOf(*folder.parent);
        auto taken = takePending(parent, folder.name);
        if (!taken)
            return WalkStep::skip;
        PendingDirectory &pending = *taken;
        const DirectoryContext directory = contextOf(parent);
        const AnalyzeSubtree *measured = nullptr;
        const auto takes = m_walk.takesPending(directory, pending, measured);
        if (!takes)
            return refused(pending.url.path, nullptr, takes.error());
        if (!*takes)
            return WalkStep::skip;
        const auto record = AnalyzeFS::record(folder.stat, "");
        if (!record)
            return refused(pending.url.path, nullptr, AnalyzeWalkError::from(record.error()));
        if (*record != pending.expected)
            return refused(
                pending.url.path, nullptr, AnalyzeWalkError::refused("Pending folder changed before opening."));
        if (auto checked = m_walk.check(pending.url.path, parent.depth + 1, false); !checked)
            return refused(pending.url.path, nullptr, checked.error());
        own->url = std::move(pending.url);
        own->name = folder.name;
        own->depth = parent.depth + 1;
        own->own = fd;
        own->parent = parent.own;
        own->expected = std::move(pending.expected);
        own->ticket = std::move(pending.subtree);
        own->measured = measured;
        own->nothingExcluded = parent.nothingExcluded;
    }
    own->nothingExcluded = own->nothingExcluded || m_walk.m_configuration.nothingExcludedBelow(own->url.path);
    m_entered = own.get();
    folder.data = std::move(own);
    clearNames();
    return WalkStep::descend;
}

std::optional<std::int64_t> AnalyzeWalk::FolderWalk::namesBound(const WalkFolder &folder)
{
    Folder &own = folderOf(folder);
    own.maximum = m_walk.listingMaximum();
    return own.maximum;
}

WalkStep AnalyzeWalk::FolderWalk::failed(const WalkFailure &failure)
{
    if (m_error)
        return WalkStep::stop;
    switch (failure.kind) {
    case WalkFailureKind::cut: // the folder entered last
        m_entered->truncated = true;
        return WalkStep::descend;
    case WalkFailureKind::listing:
        return refused(m_entered->url.path, m_entered,
            AnalyzeWalkError::from(AnalyzeError::filesystem("directory listing", failure.error)));
    case WalkFailureKind::open:
    case WalkFailureKind::changed:
        if (!failure.parent) // the top folder, opened and checked before: only a race gets here
            return ended(AnalyzeWalkError::refused("Pending folder changed at traversal entry."));
        return notOpened(failure);
    case WalkFailureKind::children:
    case WalkFailureKind::depth:
    case WalkFailureKind::entries:
        break; // bounds this walk does not set
    }
    return WalkStep::skip;
}

WalkStep AnalyzeWalk::FolderWalk::notOpened(const WalkFailure &failure)
{
    Folder &parent = folderOf(*failure.parent);
    auto pending = takePending(parent, failure.name);
    if (!pending)
        return WalkStep::skip;
    const AnalyzeSubtree *measured = nullptr;
    const auto takes = m_walk.takesPending(contextOf(parent), *pending, measured);
    if (!takes)
        return refused(pending->url.path, nullptr, takes.error());
    if (!*takes)
        return WalkStep::skip;
    return refused(pending->url.path, nullptr,
        failure.kind == WalkFailureKind::open
            ? AnalyzeWalkError::from(AnalyzeError::filesystem(pending->url.path, failure.error))
            : AnalyzeWalkError::refused("Pending folder changed before opening."));
}

WalkStep AnalyzeWalk::FolderWalk::namesVisited(const WalkFolder &folder, int /*fd*/)
{
    if (m_error)
        return WalkStep::stop;
    Folder &own = folderOf(folder);
    const DirectoryContext directory = contextOf(own);
    m_names.order.resize(m_names.stats.size());
    for (std::uint32_t i = 0; i < m_names.order.size(); ++i)
        m_names.order[i] = i;
    m_names.summary.reset();
    if (!own.truncated && m_walk.summarizes())
        m_names.summary = summarizeNames(m_names, m_top.volume);
    auto walked = m_walk.walkNames(directory, m_names, own.maximum, own.truncated, own.pending);
    clearNames();
    if (!walked)
        return refused(own.url.path, &own, walked.error());
    return WalkStep::descend;
}

WalkStep AnalyzeWalk::FolderWalk::leave(const WalkFolder &folder, int /*fd*/)
{
    if (m_error)
        return WalkStep::stop;
    Folder &own = folderOf(folder);
    if (own.abandoned)
        return WalkStep::skip;
    const DirectoryContext directory = contextOf(own);
    if (own.depth != m_top.depth && m_walk.deferFinalCheck(directory))
        return WalkStep::skip;
    if (auto attached = m_walk.verifyAttachment(directory, sys::statAt(directory.parentFd, directory.name));
        !attached)
        return refused(own.url.path, &own, attached.error());
    return WalkStep::skip;
}

} // namespace quarnvel
