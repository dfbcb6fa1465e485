/*
 * Copies a directory tree as a visitor driven by TreeWalk. visit creates each entry in the target;
 * for a directory it leaves the new descriptor in m_made, entered moves that into the walk's
 * folder, and children find it there through target. leave sets the folder's mode at the end. The
 * first failure is stored in result and stops the walk, and copyTree reads it once the walk has
 * returned.
 */
#include "platform/fs/CopyTree.h"

#include "platform/Sys.h"
#include "platform/fs/TreeWalk.h"

#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel {

namespace {

SysResult<void> copyFile(int fromDirFd, const std::string &name, int toDirFd, mode_t mode)
{
    // The source is opened first, so one that cannot be opened leaves no empty file in the target.
    auto from = sys::openat(fromDirFd, name, O_RDONLY | O_NOFOLLOW);
    if (!from)
        return std::unexpected(from.error());
    auto to = sys::openat(toDirFd, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode & 07777);
    if (!to)
        return std::unexpected(to.error());
    if (auto copied = sys::copyContents(from->get(), to->get()); !copied)
        return copied;
    // The mode again: the umask narrowed the one given at creation.
    if (::fchmod(to->get(), mode & 07777) != 0)
        return sysFailure("fchmod");
    return {};
}

// The copy as a visitor of the walk: each folder made in the target as it is met, its copy
// kept open with it, and given its mode once its contents are in.
class CopyWalk final : public TreeVisitor {
public:
    CopyWalk(int toDirFd, const std::string &newName, CopyLimits limits)
        : m_toDirFd(toDirFd)
        , m_newName(newName)
        , m_limits(limits)
    {
    }

    SysResult<void> result;

    WalkStep visit(const WalkEntry &entry) override
    {
        if (!entry.stat)
            return fail(entry.stat.error());
        const RawStat &info = *entry.stat;
        // The entry without a folder is the top one: it takes the new name, must be a directory
        // and does not count towards the entry limit.
        if (!entry.folder) {
            if (!info.isDirectory())
                return fail({"openat", ENOTDIR});
            return made(m_toDirFd, m_newName);
        }
        // Counted before anything is made: with a limit of 3 the fourth entry fails and leaves no
        // trace in the target.
        if (++m_entries > m_limits.entries)
            return fail({"copy", E2BIG});
        const int to = target(*entry.folder);
        if (info.isDirectory()) {
            if (static_cast<int>(entry.folder->depth) + 1 > m_limits.depth)
                return fail({"copy", ELOOP});
            return made(to, entry.name);
        }
        if (info.isSymlink()) {
            // The link's text is copied unchanged, so a relative link resolves from its new place.
            auto link = sys::readlinkat(entry.folderFd, entry.name);
            if (!link)
                return fail(link.error());
            if (::symlinkat(link->c_str(), to, entry.name.c_str()) != 0)
                return fail({"symlinkat", errno});
            return WalkStep::skip;
        }
        if (!info.isRegular())
            return fail({"copy", EINVAL}); // devices, sockets and pipes have no place in a bundle
        if (auto copied = copyFile(entry.folderFd, entry.name, to, info.mode & m_limits.modes); !copied)
            return fail(copied.error());
        return WalkStep::skip;
    }

    WalkStep entered(const WalkFolder &folder, int /*fd*/) override
    {
        // Must follow the visit that made this directory before another is made, since m_made
        // holds one descriptor at a time.
        folder.data = std::move(m_made);
        return WalkStep::descend;
    }

    WalkStep leave(const WalkFolder &folder, int /*fd*/) override
    {
        // Set last because a mode such as 0555 would keep an ordinary user from creating the
        // folder's contents.
        if (::fchmod(target(folder), folder.stat.mode & m_limits.modes & 07777) != 0)
            return fail({"fchmod", errno});
        return WalkStep::skip;
    }

    WalkStep failed(const WalkFailure &failure) override
    {
        const bool listing = failure.kind == WalkFailureKind::listing;
        return fail({listing ? "getdents64" : "openat", failure.kind == WalkFailureKind::changed ? ESTALE : failure.error});
    }

private:
    // The folder's copy, made and opened, to be held by the folder once it is entered.
    WalkStep made(int parentFd, const std::string &name)
    {
        // Owner-only until leave runs, so other users cannot enter a folder still being filled.
        if (auto made = sys::mkdirat(parentFd, name, 0700); !made)
            return fail(made.error());
        auto to = sys::openDirectoryAt(parentFd, name);
        if (!to)
            return fail(to.error());
        m_made = std::make_shared<UniqueFd>(std::move(*to));
        return WalkStep::descend;
    }

    // Valid only for a folder that entered has given its descriptor; the folder keeps ownership of
    // the number returned.
    static int target(const WalkFolder &folder) { return static_cast<const UniqueFd *>(folder.data.get())->get(); }

    WalkStep fail(SysError error)
    {
        result = std::unexpected(error);
        return WalkStep::stop;
    }

    int m_toDirFd;
    // A reference, so the caller's string must outlive the walk.
    const std::string &m_newName;
    CopyLimits m_limits;
    std::int64_t m_entries = 0;
    std::shared_ptr<UniqueFd> m_made;
};

} // namespace

SysResult<void> copyTree(
    int fromDirFd, const std::string &name, int toDirFd, const std::string &newName, CopyLimits limits)
{
    CopyWalk copy(toDirFd, newName, limits);
    TreeWalkOptions options;
    options.crossMounts = true;
    const WalkEnd end = TreeWalk::run(fromDirFd, name, name, copy, options, {});
    if (!copy.result)
        return copy.result;
    // Looked at after result, so an error the visitor recorded wins over this general one.
    if (end == WalkEnd::rootFailed)
        return sysFailure("openat", ENOENT);
    return {};
}

} // namespace quarnvel
