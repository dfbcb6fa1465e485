#include "platform/TrashLocation.h"

#include "platform/MountTable.h"
#include "platform/PercentEncoding.h"
#include "platform/Sys.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel {

namespace {

// Opens name below parentFd without following a link, creating it 0700 when missing,
// and accepts only a folder of the user's that nobody else can write to.
SysResult<UniqueFd> openPrivateFolder(
    int parentFd, const std::string &name, uid_t uid, TrashLocation::Creation creation)
{
    auto folder = sys::openDirectoryAt(parentFd, name);
    if (!folder && folder.error().code == ENOENT && creation == TrashLocation::Creation::createMissing) {
        if (auto made = sys::mkdirat(parentFd, name, 0700); !made && made.error().code != EEXIST)
            return std::unexpected(made.error());
        folder = sys::openDirectoryAt(parentFd, name);
    }
    if (!folder)
        return std::unexpected(folder.error());
    const RawStat info = QV_TRY(sys::fstat(folder->get()));
    if (!info.isDirectory())
        return sysFailure("openat", ENOTDIR);
    if (info.owner != uid || (info.mode & (S_IWGRP | S_IWOTH)) != 0)
        return sysFailure(TrashLocation::notPrivateCall, EPERM);
    return std::move(*folder);
}

SysResult<TrashFolder> openTrash(int parentFd, const std::string &name, const std::string &path, uid_t uid,
    TrashLocation::Creation creation = TrashLocation::Creation::createMissing)
{
    const UniqueFd trash = QV_TRY(openPrivateFolder(parentFd, name, uid, creation));
    TrashFolder folder;
    folder.files = QV_TRY(openPrivateFolder(trash.get(), "files", uid, creation));
    folder.info = QV_TRY(openPrivateFolder(trash.get(), "info", uid, creation));
    folder.filesStat = QV_TRY(sys::fstat(folder.files.get()));
    folder.filesPath = path + "/files";
    folder.infoPath = path + "/info";
    return folder;
}

// $topdir/.Trash-$uid, the Trash of the device whose top folder topFd is.
SysResult<TrashFolder> openVolumeTrash(
    int topFd, const std::string &topdir, uid_t uid, TrashLocation::Creation creation)
{
    const std::string name = ".Trash-" + std::to_string(uid);
    const std::string path = (topdir == "/" ? std::string() : topdir) + "/" + name;
    return openTrash(topFd, name, path, uid, creation);
}

struct HomeTrashParent {
    UniqueFd folder;
    std::string name;
};

// The folder holding the home Trash, created when missing. It lies in the user's own
// home, whose setup (a linked ~/.local, say) is followed; the Trash itself is not.
SysResult<HomeTrashParent> openHomeTrashParent(
    const std::string &homeTrash, TrashLocation::Creation creation = TrashLocation::Creation::createMissing)
{
    const auto slash = homeTrash.rfind('/');
    if (slash == std::string::npos || !sys::isPlainName(homeTrash.substr(slash + 1)))
        return sysFailure("openat", EINVAL);
    const std::string parent = slash == 0 ? "/" : homeTrash.substr(0, slash);
    if (creation == TrashLocation::Creation::createMissing) {
        if (auto created = sys::createDirectories(parent, 0700); !created)
            return std::unexpected(created.error());
    }
    HomeTrashParent result;
    result.folder = QV_TRY(sys::openat(AT_FDCWD, parent, O_RDONLY | O_DIRECTORY));
    result.name = homeTrash.substr(slash + 1);
    return result;
}

SysResult<std::string> localTimestamp(std::time_t when)
{
    std::tm local {};
    if (!::localtime_r(&when, &local))
        return sysFailure("localtime_r", EOVERFLOW);
    char text[64];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    if (length == 0)
        return sysFailure("strftime", EOVERFLOW);
    return std::string(text, length);
}

// The info file created under its name and then written, where the file system has no
// unnamed files: a kill between the two leaves it empty, which Recover's settling removes.
SysResult<void> writeNamed(int infoFd, const std::string &infoName, const std::string &contents)
{
    const UniqueFd file = QV_TRY(sys::openat(infoFd, infoName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0600));
    if (auto written = sys::writeAll(file.get(), contents); !written) {
        (void)sys::unlinkat(infoFd, infoName, 0); // best effort: the write failure is what matters
        return written;
    }
    return {};
}

} // namespace

TrashLocation::TrashLocation(std::string homeTrash, uid_t uid, std::string mountInfoPath, std::string descriptorFolder)
    : m_homeTrash(std::move(homeTrash))
    , m_uid(uid)
    , m_mountInfoPath(std::move(mountInfoPath))
    , m_descriptorFolder(std::move(descriptorFolder))
{
}

// Percent-encoded as the freedesktop Trash format asks: everything but unreserved
// characters and "/" is escaped, so no byte of a name can break the file's lines.
std::string TrashLocation::infoPath(std::string_view originalPath)
{
    return percentEncoded(originalPath, "-_.~/");
}

TrashLocation TrashLocation::production(const HomeLayout &layout)
{
    return TrashLocation(layout.trashFolder, ::getuid(), "/proc/self/mountinfo");
}

SysResult<TrashFolder> TrashLocation::homeFolder(Creation creation) const
{
    const HomeTrashParent parent = QV_TRY(openHomeTrashParent(m_homeTrash, creation));
    return openTrash(parent.folder.get(), parent.name, m_homeTrash, m_uid, creation);
}

SysResult<TrashFolder> TrashLocation::folderFor(const RawStat &object) const
{
    const HomeTrashParent parent = QV_TRY(openHomeTrashParent(m_homeTrash));
    const RawStat home = QV_TRY(sys::fstat(parent.folder.get()));
    if (home.device == object.device && home.mountId == object.mountId)
        return openTrash(parent.folder.get(), parent.name, m_homeTrash, m_uid);

    // Another mount: its own $topdir/.Trash-$uid, so a move stays a rename.
    const std::string table = QV_TRY(sys::readFileAt(AT_FDCWD, m_mountInfoPath, maximumMountTableSize));
    const auto mountPoint = mountPointOf(table, object.mountId);
    if (!mountPoint || mountPoint->empty() || mountPoint->front() != '/')
        return sysFailure("mountinfo", ENOENT);
    const UniqueFd top = QV_TRY(sys::openat(AT_FDCWD, *mountPoint, O_RDONLY | O_DIRECTORY));
    const RawStat topStat = QV_TRY(sys::fstat(top.get()));
    // The table may be stale or the path may have changed under us.
    if (topStat.device != object.device || topStat.mountId != object.mountId)
        return sysFailure("mountinfo", EXDEV);
    return openVolumeTrash(top.get(), *mountPoint, m_uid, Creation::createMissing);
}

SysResult<TrashFolder> TrashLocation::volumeFolder(const std::string &topdir, Creation creation) const
{
    const UniqueFd top = QV_TRY(sys::openat(AT_FDCWD, topdir, O_RDONLY | O_DIRECTORY));
    return openVolumeTrash(top.get(), topdir, m_uid, creation);
}

SysResult<void> TrashLocation::writeInfo(
    const TrashFolder &folder, const std::string &name, const std::string &originalPath, std::time_t deletedAt) const
{
    if (!sys::isPlainName(name))
        return sysFailure("openat", EINVAL);
    const std::string date = QV_TRY(localTimestamp(deletedAt));
    const std::string contents = "[Trash Info]\nPath=" + infoPath(originalPath) + "\nDeletionDate=" + date + "\n";
    const std::string infoName = name + ".trashinfo";
    // Written unnamed, then linked in under its name (which must be free), so a kill never
    // leaves an empty info file behind.
    auto unnamed = sys::openat(folder.info.get(), ".", O_WRONLY | O_TMPFILE, 0600);
    if (!unnamed && (unnamed.error().code == EOPNOTSUPP || unnamed.error().code == EISDIR))
        return writeNamed(folder.info.get(), infoName, contents);
    if (!unnamed)
        return std::unexpected(unnamed.error());
    if (auto written = sys::writeAll(unnamed->get(), contents); !written)
        return written;
    const std::string reached = m_descriptorFolder + "/" + std::to_string(unnamed->get());
    if (retryOnInterrupt(
            [&] { return ::linkat(AT_FDCWD, reached.c_str(), folder.info.get(), infoName.c_str(), AT_SYMLINK_FOLLOW); })
        == 0)
        return {};
    const SysError failed {"linkat", errno};
    // Without /proc (a sandbox, a chroot) the unnamed file cannot be reached by a path.
    if (const auto descriptors = sys::statFollowingLinks(AT_FDCWD, m_descriptorFolder);
        failed.code == ENOENT && !descriptors && descriptors.error().code == ENOENT)
        return writeNamed(folder.info.get(), infoName, contents);
    return std::unexpected(failed);
}

SysResult<void> TrashLocation::removeInfo(const TrashFolder &folder, const std::string &name) const
{
    if (!sys::isPlainName(name))
        return sysFailure("unlinkat", EINVAL);
    auto removed = sys::unlinkat(folder.info.get(), name + ".trashinfo", 0);
    if (!removed && removed.error().code == ENOENT)
        return {};
    return removed;
}

} // namespace quarnvel
