/*
 * Takes a helper file out of use in a way that can be undone. The file is first recorded through a
 * pinned, owner-checked folder (identity, size and SHA-256), then checked against that record
 * twice and renamed into a new private directory beside it. Lookups go through the held folder
 * descriptors, while the folder's path is opened again at each check to see that it still leads to
 * the same place. Errors come back as results, and the destructor removes the stage directory if
 * it is empty and unchanged.
 */
#include "desktoptools/helper/DesktopHelperCapture.h"

#include "foundation/PinnedFileDigest.h"
#include "foundation/Sha256.h"
#include "foundation/Uuid.h"
#include "platform/Sys.h"
#include "platform/fs/BoundedRead.h"
#include "platform/fs/NoFollowFS.h"

#include <algorithm>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>

namespace quarnvel {

namespace {

DesktopToolsError refused(const char *sentence)
{
    return DesktopToolsError::refused(sentence);
}

// The file layer's own sentence, unchanged.
DesktopToolsError passed(const FileError &error)
{
    return DesktopToolsError::failed(error.message());
}

// Gives "/a" for "/a/b" and "/" for "/a", where a plain cut would leave an empty string.
std::string parentOf(const std::string &url)
{
    const std::size_t slash = url.rfind('/');
    return slash == 0 ? "/" : url.substr(0, slash);
}

// Owner, group and mode count as well as device and inode, so a chmod of the folder fails the
// check. Times play no part, which matters because creating a stage changes the parent's
// modification time.
bool sameIdentity(const FolderIdentity &a, const FolderIdentity &b)
{
    return a.path == b.path && a.device == b.device && a.inode == b.inode && a.mode == b.mode && a.uid == b.uid
        && a.gid == b.gid;
}

} // namespace

DesktopHelperParent::DesktopHelperParent(UniqueFd fd, std::string url, FolderIdentity identity, std::uint32_t uid)
    : m_fd(std::move(fd))
    , m_url(std::move(url))
    , m_identity(std::move(identity))
    , m_uid(uid)
{
}

DesktopToolsResult<std::shared_ptr<const DesktopHelperParent>> DesktopHelperParent::open(
    const std::string &url, std::uint32_t uid)
{
    auto fd = NoFollowFS::openAbsolute(url);
    if (!fd)
        return std::unexpected(passed(fd.error()));
    // The checks look at the opened descriptor, so the folder judged here is the one that stays
    // pinned. Mode 0755 passes; 0775 is refused for its group write bit.
    const auto stat = sys::fstat(fd->get());
    if (!stat || stat->owner != uid || !stat->isDirectory() || (stat->mode & 0022) != 0)
        return std::unexpected(refused("The helper artifact directory is not owned and protected."));
    return std::shared_ptr<const DesktopHelperParent>(
        new DesktopHelperParent(std::move(*fd), url, FolderIdentity::fromStat(url, *stat), uid));
}

DesktopToolsResult<void> DesktopHelperParent::verify() const
{
    // The held descriptor would follow the folder if it were renamed, so the path is opened afresh
    // and compared with the identity stored at open.
    const auto fd = NoFollowFS::openAbsolute(m_url);
    if (!fd)
        return std::unexpected(passed(fd.error()));
    const auto stat = sys::fstat(fd->get());
    if (!stat || !sameIdentity(FolderIdentity::fromStat(m_url, *stat), m_identity))
        return std::unexpected(refused("A helper artifact parent was moved or replaced."));
    return {};
}

std::string DesktopHelperRemovalEntry::digest(std::string_view data)
{
    return sha256Hex(data);
}

DesktopToolsResult<DesktopHelperRemovalEntry> DesktopHelperRemovalEntry::review(
    const std::string &url, std::uint32_t uid, std::int64_t maximum)
{
    auto parent = DesktopHelperParent::open(parentOf(url), uid);
    if (!parent)
        return std::unexpected(parent.error());
    const std::string name = url.substr(url.rfind('/') + 1);
    // O_NOFOLLOW makes a symbolic link fail, and O_NONBLOCK keeps a FIFO under this name from
    // blocking the open before the regular-file test is reached.
    const auto fd = sys::openat((*parent)->fd(), name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (!fd)
        return std::unexpected(refused("A required helper access artifact is missing or linked."));
    const auto stat = sys::fstat(fd->get());
    // A second hard link would leave the same file reachable after its name here is moved away.
    // Linux refuses to rename an immutable or append-only file, so those are turned down before
    // capture tries.
    if (!stat || stat->owner != uid || !stat->isRegular() || stat->links != 1 || (stat->mode & 0022) != 0
        || stat->size < 1 || stat->size > static_cast<std::uint64_t>(maximum) || stat->immutable || stat->appendOnly)
        return std::unexpected(
            refused("A helper artifact is linked, foreign, writable, locked or outside its size bound."));
    // Taken before the bytes are read, so the comparison after hashing covers the whole time of
    // the read.
    const FileRecord record = FileRecord::fromStat(*stat, "");
    std::string data;
    std::string hash;
    // A file of exactly 65,536 bytes is still held in memory and hashed from there; one byte more
    // and it is streamed, leaving data empty.
    if (stat->size <= keptBytes) {
        auto read = readBounded(fd->get(), maximum);
        if (!read)
            return std::unexpected(refused("A helper artifact changed during review."));
        data = std::move(*read);
        hash = digest(data);
    } else if (auto streamed = pinnedFileSha256((*parent)->fd(), name, maximum, uid)) {
        hash = std::move(*streamed);
    } else {
        return std::unexpected(refused("A helper artifact changed during review."));
    }
    if (auto verified = (*parent)->verify(); !verified)
        return std::unexpected(verified.error());
    // Two looks are needed: the descriptor shows a change to the opened file, and the name shows
    // whether another file has taken its place.
    const auto again = sys::fstat(fd->get());
    const auto named = sys::statAt((*parent)->fd(), name);
    if (!again || !named || FileRecord::fromStat(*again, "") != record
        || FileRecord::fromStat(*named, "") != record)
        return std::unexpected(refused("A helper artifact changed during review."));
    return DesktopHelperRemovalEntry {
        url, name, std::move(*parent), record, stat->size, std::move(data), std::move(hash)};
}

DesktopToolsResult<void> DesktopHelperRemovalEntry::verifySource() const
{
    if (auto verified = parent->verify(); !verified)
        return std::unexpected(verified.error());
    const auto stat = sys::statAt(parent->fd(), name);
    if (!stat || FileRecord::fromStat(*stat, "") != record)
        return std::unexpected(refused("A helper access artifact changed before revocation."));
    // The bound is the recorded size rather than the maximum given to review: a 900-byte file is
    // hashed with a bound of 900.
    const auto fresh = pinnedFileSha256(
        parent->fd(), name, std::max<std::int64_t>(1, static_cast<std::int64_t>(size)), parent->uid());
    if (!fresh || *fresh != hash)
        return std::unexpected(refused("A helper access artifact changed before revocation."));
    return {};
}

// m_url is built from m_identity because the identity parameter has been moved from by then. This
// relies on m_identity being declared before m_url in the class.
DesktopHelperCapturedFile::DesktopHelperCapturedFile(
    DesktopHelperRemovalEntry entry, std::string stageName, UniqueFd directory, FolderIdentity identity)
    : m_entry(std::move(entry))
    , m_stageName(std::move(stageName))
    , m_directory(std::move(directory))
    , m_identity(std::move(identity))
    , m_url(m_identity.path + "/artifact")
{
}

DesktopToolsResult<std::unique_ptr<DesktopHelperCapturedFile>> DesktopHelperCapturedFile::capture(
    DesktopHelperRemovalEntry entry)
{
    const std::string stageName = std::string(stagePrefix) + Uuid::random().toString();
    // Checked before anything is created, so a file that has already changed leaves no stage
    // directory behind.
    if (auto verified = entry.verifySource(); !verified)
        return std::unexpected(verified.error());
    const DesktopHelperParent &parent = *entry.parent;
    // mkdirat fails if the name exists, so success means the stage is a new directory.
    if (!sys::mkdirat(parent.fd(), stageName, 0700))
        return std::unexpected(DesktopToolsError::failed("A private helper revocation stage could not be created."));
    auto directory = sys::openat(parent.fd(), stageName, O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC);
    if (!directory)
        return std::unexpected(DesktopToolsError::failed("The helper revocation stage could not be pinned."));
    const auto stat = sys::fstat(directory->get());
    if (!stat || stat->owner != parent.uid() || (stat->mode & 0077) != 0)
        return std::unexpected(refused("The helper revocation stage is unsafe."));
    // A root parent adds no text of its own, which gives "/name" instead of "//name".
    const std::string stagePath = (parent.url() == "/" ? "" : parent.url()) + "/" + stageName;
    // Built before the rename so that a failure from here on runs the destructor, which removes
    // the empty stage. The parent reference stays valid although entry is moved, since it names
    // the object behind the shared pointer now held by m_entry.
    std::unique_ptr<DesktopHelperCapturedFile> capture(new DesktopHelperCapturedFile(
        std::move(entry), stageName, std::move(*directory), FolderIdentity::fromStat(stagePath, *stat)));
    // The file is checked again right before the rename, because time has passed while the stage
    // was made.
    if (auto verified = capture->m_entry.verifySource(); !verified)
        return std::unexpected(verified.error());
    if (auto verified = capture->verifyStage(); !verified)
        return std::unexpected(verified.error());
    // Exclusive: whatever stands at the target is never replaced.
    if (!sys::renameat2(parent.fd(), capture->m_entry.name, capture->directory(), "artifact", RENAME_NOREPLACE))
        return std::unexpected(
            DesktopToolsError::failed("The helper access artifact could not be captured exclusively."));
    capture->m_captured = true;
    return capture;
}

DesktopHelperCapturedFile::~DesktopHelperCapturedFile()
{
    // AT_REMOVEDIR fails on a directory that is not empty, so a captured file still inside is
    // kept. A stage that no longer verifies is left alone.
    if (verifyStage())
        (void)sys::unlinkat(m_entry.parent->fd(), m_stageName, AT_REMOVEDIR);
}

DesktopToolsResult<void> DesktopHelperCapturedFile::verifyStage() const
{
    if (auto verified = m_entry.parent->verify(); !verified)
        return std::unexpected(verified.error());
    // m_identity came from the opened stage descriptor, so a match means that the name still leads
    // to the directory that directory() refers to.
    const auto stat = sys::statAt(m_entry.parent->fd(), m_stageName);
    if (!stat || !sameIdentity(FolderIdentity::fromStat(m_identity.path, *stat), m_identity)
        || (stat->mode & 0077) != 0)
        return std::unexpected(refused("The helper revocation stage changed."));
    return {};
}

DesktopToolsResult<void> DesktopHelperCapturedFile::verify() const
{
    if (auto verified = verifyStage(); !verified)
        return std::unexpected(verified.error());
    const auto stat = sys::statAt(directory(), "artifact");
    if (!stat)
        return std::unexpected(DesktopToolsError::failed("The captured helper artifact is missing."));
    const auto fresh = pinnedFileSha256(directory(), "artifact",
        std::max<std::int64_t>(1, static_cast<std::int64_t>(m_entry.size)), m_entry.parent->uid());
    // The rename into the stage moves only the artifact's own change time.
    FileRecord moved = FileRecord::fromStat(*stat, "");
    // Copying the recorded change time into the fresh record takes that one difference out of the
    // comparison; the other fields must still be equal.
    moved.changeSeconds = m_entry.record.changeSeconds;
    moved.changeNanoseconds = m_entry.record.changeNanoseconds;
    if (!fresh || *fresh != m_entry.hash || moved != m_entry.record)
        return std::unexpected(
            refused("The captured helper artifact differs from its exact reviewed bytes or identity."));
    // Only ENOENT proves the old path free. A successful lookup means something stands there, and
    // another error, such as EACCES, leaves the question open, so both are refused.
    const auto source = sys::statAt(m_entry.parent->fd(), m_entry.name);
    if (source || source.error().code != ENOENT)
        return std::unexpected(refused("A helper access path reappeared during revocation; it was not overwritten."));
    return {};
}

} // namespace quarnvel
