/*
 * Creates the private working folder of an update and later removes it, leaving in place what it
 * cannot recognise. makeArtifactRoot makes a randomly named folder with a marker file;
 * removeArtifactRoot asks for the same form of name, the same parent and a readable marker before
 * it deletes anything. An extracted tree goes through pruneVerifiedTree, which removes entries
 * that still match a captured snapshot, deepest first, with AncestorChain supplying checked parent
 * folders. Folders are removed with AT_REMOVEDIR, which fails on one that is not empty, so an
 * unexpected file keeps the folders above it.
 */
#include "apps/inventory/AppsFS.h"
#include "apps/updates/check/AppsUpdateInstaller.h"
#include "apps/updates/install/AppsUpdateArtifactDownloader.h"
#include "foundation/Uuid.h"
#include "platform/Sys.h"

#include <algorithm>
#include <fcntl.h>
#include <map>
#include <ranges>

namespace quarnvel {

namespace {

const std::string artifactPrefix = "QuarnvelUpdateArtifact-";
constexpr std::int64_t markerBytes = 100;

AppsError folderError(int code)
{
    return AppsError::filesystem("The private update folder could not be created.", code);
}

// A directory is known by who and what it is: its size, links and times change as it empties.
bool sameDirectory(const RawStat &status, const AppsFileRecord &record)
{
    const AppsFileRecord found = AppsFileRecord::fromStat(status);
    return found.device == record.device && found.mountId == record.mountId && found.inode == record.inode
        && found.mode == record.mode && found.uid == record.uid && found.gid == record.gid;
}

// Empty pieces are dropped, so "a//b/" gives "a" and "b".
std::vector<std::string> components(const std::string &path)
{
    std::vector<std::string> pieces;
    for (auto piece : std::views::split(path, '/'))
        if (!piece.empty())
            pieces.emplace_back(piece.begin(), piece.end());
    return pieces;
}

// The open directories from the top down to the parent of the entry removed last, each checked
// against its record when it was opened. A descriptor pins its directory, so the next entry of
// the same folder reuses the chain instead of reopening every ancestor from the top.
class AncestorChain {
public:
    // Both the top descriptor and the index are borrowed and must outlive the chain.
    AncestorChain(int top, const std::map<std::string, const AppsFileRecord *> &index)
        : m_top(top)
        , m_index(index)
    {
    }

    // The checked parent of the entry pieces names, or -1 when an ancestor is not the captured one.
    int parentOf(const std::vector<std::string> &pieces)
    {
        // pieces must not be empty, or this subtraction wraps around; removeEntry checks that
        // first.
        const std::size_t levels = pieces.size() - 1;
        std::size_t kept = 0;
        // After "A/B/x", the entry "A/C/y" keeps the level "A", closes "B" and opens "C".
        while (kept < std::min(levels, m_levels.size()) && m_levels[kept].name == pieces[kept])
            ++kept;
        m_levels.resize(kept);
        for (std::size_t i = kept; i < levels; ++i) {
            std::string path = i ? m_levels.back().path + "/" + pieces[i] : pieces[i];
            auto next = sys::openDirectoryAt(current(), pieces[i]);
            const auto found = m_index.find(path);
            if (!next || found == m_index.end())
                return -1;
            // The status comes from the opened descriptor, so the folder compared with the record
            // is the one later calls work in, even if its name is given to another folder in
            // between.
            const auto status = sys::fstat(next->get());
            if (!status || !sameDirectory(*status, *found->second))
                return -1;
            m_levels.push_back({pieces[i], std::move(path), std::move(*next)});
        }
        return current();
    }

private:
    struct Level {
        std::string name;
        std::string path; // below the top
        UniqueFd folder;
    };
    [[nodiscard]] int current() const { return m_levels.empty() ? m_top : m_levels.back().folder.get(); }

    int m_top;
    const std::map<std::string, const AppsFileRecord *> &m_index;
    std::vector<Level> m_levels;
};

bool removeEntry(AncestorChain &chain, const AppsFileRecord &record, const std::vector<std::string> &pieces)
{
    // An empty path would name the top itself, and "." or ".." could lead to a folder other than
    // the one recorded.
    if (pieces.empty() || std::ranges::any_of(pieces, [](const auto &p) { return p == "." || p == ".."; }))
        return false;
    const int parent = chain.parentOf(pieces);
    if (parent < 0)
        return false;
    const auto status = sys::statAt(parent, pieces.back());
    if (!status)
        return false;
    // A folder has to match by identity alone, but any other entry must compare equal to its
    // record, so a file altered since the snapshot stops the removal.
    if (status->isDirectory()) {
        if (!sameDirectory(*status, record))
            return false;
    } else if (AppsFileRecord::fromStat(*status, record.relativePath) != record) {
        return false;
    }
    // A file added to a folder since the snapshot has no record and is not removed, so removing
    // that folder fails.
    return sys::unlinkat(parent, pieces.back(), status->isDirectory() ? AT_REMOVEDIR : 0).has_value();
}

} // namespace

AppsUpdateResult<std::string> AppsUpdateInstaller::makeArtifactRoot(const std::string &temporaryFolder)
{
    auto parent = AppsFS::openDirectory(temporaryFolder);
    if (!parent)
        return std::unexpected(parent.error());
    const std::string name = artifactPrefix + Uuid::random().toString();
    // mkdirat refuses an existing name, so the folder is new, and mode 0700 closes it to other
    // users.
    if (auto made = sys::mkdirat(parent->get(), name, 0700); !made)
        return std::unexpected(folderError(made.error().code));
    const std::string root = temporaryFolder + "/" + name;
    auto folder = sys::openDirectoryAt(parent->get(), name);
    if (!folder)
        return std::unexpected(folderError(folder.error().code));
    // removeArtifactRoot reads this marker before it deletes anything; a folder without it is left
    // alone.
    auto marker = sys::openat(folder->get(), ".update-owner", O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    if (!marker)
        return std::unexpected(folderError(marker.error().code));
    if (auto written = sys::writeAll(marker->get(), Uuid::random().toString()); !written)
        return std::unexpected(folderError(written.error().code));
    return root;
}

// A folder that fails a check is left standing and still counts as success; errors are returned
// just when the root or its parent cannot be opened.
AppsUpdateResult<void> AppsUpdateInstaller::removeArtifactRoot(const std::string &root,
    const std::optional<AppsSnapshot> &extracted, const std::string &temporaryFolder, std::uint32_t uid)
{
    const std::size_t slash = root.rfind('/');
    const std::string name = slash == std::string::npos ? root : root.substr(slash + 1);
    if (!name.starts_with(artifactPrefix))
        return {};
    const std::string uuid = name.substr(artifactPrefix.size());
    const auto parsed = Uuid::fromString(uuid);
    // The UUID must read back as the very same text, so another spelling of it is refused. The
    // parent is compared as text too: "/tmp/" is not "/tmp".
    if (!parsed || parsed->toString() != uuid || slash == std::string::npos || root.substr(0, slash) != temporaryFolder)
        return {};
    if (!AppsFS::readData(root + "/.update-owner", markerBytes, uid))
        return {};
    auto folder = AppsFS::openDirectory(root);
    if (!folder)
        return std::unexpected(folder.error());
    const int fd = folder->get();
    // An extracted tree without a snapshot, or one that no longer matches it, ends the removal
    // here. The marker is still in place at this point, so a later call can get past the check
    // above.
    if (sys::statAt(fd, "extracted")) {
        if (!extracted || !pruneVerifiedTree(*extracted, fd, "extracted"))
            return {};
    }
    const auto self = sys::fstat(fd);
    const auto mount = sys::statAt(fd, "mount");
    // A mount on "mount" shows as another mount id than its parent's.
    if (!self || (mount && mount->mountId != self->mountId))
        return {};
    // A missing "mount" folder is fine; one that cannot be removed, for instance because it holds
    // something, stops before any file is deleted.
    if (auto removed = sys::unlinkat(fd, "mount", AT_REMOVEDIR); !removed && removed.error().code != ENOENT)
        return {};
    // A download on a file system without unnamed files may have left its partial file.
    std::vector<std::string> files {"artifact.dmg", "artifact.zip", ".update-owner"};
    if (auto entries = sys::listDirectory(fd))
        for (const auto &entry : *entries)
            if (entry.name.starts_with(AppsUpdateArtifactDownloader::partialPrefix))
                files.push_back(entry.name);
    for (const std::string &file : files) {
        // The status is that of the entry itself. A file with another owner or a second hard link
        // stays, and the folder then stays with it.
        const auto status = sys::statAt(fd, file);
        if (status && status->isRegular() && status->owner == uid && status->links == 1)
            (void)sys::unlinkat(fd, file, 0);
    }
    auto parent = AppsFS::openDirectory(temporaryFolder);
    if (!parent)
        return std::unexpected(parent.error());
    // The name must still lead to the folder opened above, or another folder put in its place
    // could be removed.
    const auto entry = sys::statAt(parent->get(), name);
    if (entry && entry->sameObject(*self))
        (void)sys::unlinkat(parent->get(), name, AT_REMOVEDIR);
    return {};
}

// Returns false at the first entry that does not match or cannot be removed; entries already
// deleted by then stay deleted.
bool AppsUpdateInstaller::pruneVerifiedTree(const AppsSnapshot &snapshot, int parent, const std::string &name)
{
    const auto root = snapshot.root();
    if (!snapshot.isComplete || !root)
        return false;
    auto top = sys::openDirectoryAt(parent, name);
    if (!top)
        return false;
    const auto topStatus = sys::fstat(top->get());
    if (!topStatus || !sameDirectory(*topStatus, *root))
        return false;
    std::map<std::string, const AppsFileRecord *> index;
    // Deepest first; records of one depth keep their snapshot order.
    std::vector<std::pair<std::vector<std::string>, const AppsFileRecord *>> order;
    for (const AppsFileRecord &record : snapshot.records) {
        // The index and the order point into snapshot.records, which must not change while they
        // are in use. A record with an empty path is indexed but not queued, as the tree's own
        // folder goes last.
        index.emplace(record.relativePath, &record);
        if (!record.relativePath.empty())
            order.emplace_back(components(record.relativePath), &record);
    }
    // "A/B/x" has three components, "A/B" two and "A" one, so they go in that order and each
    // folder is empty by its turn. Files listed together in the snapshot stay together, which lets
    // the chain keep its open folders.
    std::ranges::stable_sort(order, std::greater {}, [](const auto &entry) { return entry.first.size(); });
    AncestorChain chain(top->get(), index);
    for (const auto &[pieces, record] : order)
        if (!removeEntry(chain, *record, pieces))
            return false;
    // Looked up by name again, since the removal below goes by name and not by the descriptor
    // opened at the start.
    const auto last = sys::statAt(parent, name);
    if (!last || !sameDirectory(*last, *root))
        return false;
    return sys::unlinkat(parent, name, AT_REMOVEDIR).has_value();
}

} // namespace quarnvel
