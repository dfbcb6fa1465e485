/*
 * Lists, reads and changes files below one home folder through descriptors, so that a path swapped
 * midway cannot redirect an operation. A lookup splits the absolute path into components relative
 * to the home and opens the parent folder from the pinned home descriptor; later calls then name a
 * single entry inside that folder. The changing calls share one route: an Entry obtained by
 * listing goes through checkedFile and reverified, and its name is then unlinked, set aside or
 * handed to a Trash operation. The Entry thus serves as the record of what was seen, and a
 * difference from it stops the change.
 */
#include "optimize/engine/OptimizeUserFS.h"

#include "foundation/RecoveryRecorder.h"
#include "foundation/SupportFolder.h"
#include "foundation/TrashFailure.h"
#include "platform/DamagedFile.h"
#include "platform/HomeLayout.h"
#include "platform/NoFollowPath.h"
#include "platform/PathNames.h"
#include "platform/PathText.h"
#include "platform/Sys.h"
#include "platform/TrashLocation.h"
#include "platform/TrashMove.h"
#include "platform/fs/BoundedRead.h"
#include "platform/fs/FileRecord.h"
#include "platform/fs/NoFollowFS.h"
#include "platform/fs/TreeWalk.h"
#include "platform/fs/WalkPathBuffer.h"

#include <algorithm>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

namespace quarnvel {

namespace {

// O_NONBLOCK keeps the open from waiting if the name has become a FIFO since it was listed; the
// record comparison in checkedFile then refuses it. The access mode is missing here because
// checkedFile adds O_RDONLY or O_RDWR.
constexpr int fileFlags = O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;
// With O_NOFOLLOW a symbolic link in the last position fails to open, so its target is not listed
// in its place.
constexpr int folderFlags = O_RDONLY | O_NONBLOCK | O_DIRECTORY | O_NOFOLLOW;

std::unexpected<OptimizeUserError> refusal(std::string sentence)
{
    return std::unexpected(OptimizeUserError::refused(std::move(sentence)));
}

std::unexpected<OptimizeUserError> fileFailure(const FileError &error)
{
    return std::unexpected(OptimizeUserError::fromFile(error));
}

// Identity as the maintenance compares it: the file record without a path.
bool sameRecord(const RawStat &a, const RawStat &b)
{
    // Both records get the same empty path, so the comparison rests on the stat data. Owner and
    // group are compared on top, so a chown or chgrp between two looks also counts as a change.
    return FileRecord::fromStat(a, {}) == FileRecord::fromStat(b, {}) && a.owner == b.owner
        && a.group == b.group;
}

// The folder holding url, or nothing when it or one of its ancestors is missing.
OptimizeUserResult<std::optional<ParentEntry>> existingParent(
    const std::string &url, const std::string &home, int homeFd)
{
    auto components = NoFollowFS::relativeComponents(url, home);
    if (!components)
        return fileFailure(components.error());
    auto parent = NoFollowFS::openParent(*components, homeFd);
    if (!parent) {
        // ENOENT alone counts as absence. Any other failure, such as EACCES, stays an error,
        // because callers turn the empty result into "nothing there".
        if (parent.error().isPosix(ENOENT))
            return std::nullopt;
        return fileFailure(parent.error());
    }
    return std::move(*parent);
}

// Lists a folder's entries, or its whole tree, in pre-order; anything of another account or
// on another mount, a folder replaced while listed and a tree past its bounds fail it all.
class OptimizeListingVisitor final : public TreeVisitor {
public:
    OptimizeListingVisitor(const RawStat &folder, uid_t uid, OptimizeUserFS::Recursion recursion)
        : m_folder(folder)
        , m_uid(uid)
        , m_recursion(recursion)
    {
    }

    [[nodiscard]] const std::optional<OptimizeUserError> &error() const { return m_error; }
    // Needs an rvalue because it moves the list out. Read error() first: after a failed walk the
    // list is partial.
    [[nodiscard]] std::vector<OptimizeUserFS::Entry> collected() && { return std::move(m_collected); }

    WalkStep visit(const WalkEntry &entry) override
    {
        if (!entry.folder)
            return WalkStep::descend; // the folder itself, already checked
        if (!entry.stat)
            return fail(OptimizeUserFS::posix(entry.folder->path(), entry.stat.error().code));
        const RawStat &stat = *entry.stat;
        // Device and mount id are both compared because a bind mount of the same file system keeps
        // the device number and would pass a check of the device alone.
        if (stat.device != m_folder.device || stat.mountId != m_folder.mountId || stat.owner != m_uid)
            return fail(OptimizeUserError::refused("Foreign-owned or mounted data was preserved."));
        // Recording comes before the decision to descend, which puts a folder ahead of its own
        // content.
        m_collected.push_back({m_paths.pathOf(*entry.folder, entry.name), stat});
        // For a folder holding a.plist and sub/b.plist, folderOnly yields a.plist and sub, while
        // wholeTree adds sub/b.plist.
        const bool enters = m_recursion == OptimizeUserFS::Recursion::wholeTree && stat.isDirectory();
        return enters ? WalkStep::descend : WalkStep::skip;
    }

    // Registers the folder with the path buffer, from which visit builds the full paths of its
    // entries.
    WalkStep entered(const WalkFolder &folder, int /*fd*/) override
    {
        m_paths.enter(folder);
        return WalkStep::descend;
    }

    // Every kind of failure stops the walk, since a partial list could pass for a complete one.
    // The kinds differ in the error they leave behind.
    WalkStep failed(const WalkFailure &failure) override
    {
        if (failure.kind == WalkFailureKind::open)
            return fail(OptimizeUserError::fromFile(FileError::posix(failure.name, failure.error)));
        if (failure.kind == WalkFailureKind::listing)
            return fail(OptimizeUserError::fromFile(FileError::posix("directory listing", failure.error)));
        if (failure.kind == WalkFailureKind::depth)
            return fail(OptimizeUserError::refused("Maintenance directory nesting exceeds its bounded scope."));
        if (failure.kind == WalkFailureKind::entries)
            return fail(OptimizeUserError::refused("Maintenance entry limit exceeded; no broad cleanup was attempted."));
        if (failure.kind == WalkFailureKind::children)
            return fail(OptimizeUserError::fromFile(FileError::directoryListingLimit(failure.bound)));
        // The folder opened must be the one just recorded.
        return fail(OptimizeUserError::refused("Foreign-owned or mounted data was preserved."));
    }

private:
    // Keeps the error for entries, which asks for it after the walk to tell this stop from a
    // normal end.
    WalkStep fail(OptimizeUserError error)
    {
        m_error = std::move(error);
        return WalkStep::stop;
    }

    // Taken from the open descriptor of the starting folder; its device and mount id are the
    // reference for the entries found below it.
    RawStat m_folder;
    uid_t m_uid;
    OptimizeUserFS::Recursion m_recursion;
    WalkPathBuffer m_paths;
    std::vector<OptimizeUserFS::Entry> m_collected;
    std::optional<OptimizeUserError> m_error;
};

} // namespace

// The header's default for code is errno, evaluated at the call, so a call without a code must
// directly follow the system call that failed.
OptimizeUserError OptimizeUserFS::posix(const std::string &path, int code)
{
    return OptimizeUserError::posix(path, code);
}

OptimizeUserResult<OptimizeUserFS> OptimizeUserFS::open(std::string home, uid_t uid)
{
    // validateParent compares the home as text with paths reported by the kernel, which carry no
    // trailing slash: "/home/u/" has to become "/home/u" to match.
    home = path::withoutTrailingSlashes(std::move(home));
    auto fd = NoFollowFS::openHome(home);
    if (!fd)
        return fileFailure(fd.error());
    // The owner is read from the opened descriptor, not from the path, so the folder checked is
    // the one that later calls start from.
    auto stat = sys::fstat(fd->get());
    if (!stat || stat->owner != uid)
        return refusal("The configured home is not owned by this user.");
    return OptimizeUserFS(std::move(home), uid, std::move(*fd));
}

OptimizeUserResult<OptimizeUserFS> OptimizeUserFS::duplicate() const
{
    // The copy can be closed independently of the original, and unlike plain dup this command sets
    // close-on-exec on it.
    const int copy = ::fcntl(m_homeFd.get(), F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return std::unexpected(posix(m_home));
    return OptimizeUserFS(m_home, m_uid, UniqueFd(copy));
}

OptimizeUserResult<std::optional<OptimizeUserFS::Entry>> OptimizeUserFS::metadata(const std::string &url) const
{
    std::optional<ParentEntry> parent = QV_TRY(existingParent(url, m_home, m_homeFd.get()));
    if (!parent)
        return std::nullopt;
    auto stat = sys::statAt(parent->fd.get(), parent->name);
    // The folder may exist while the entry does not. Both cases give an empty result; other errors
    // are reported with the path.
    if (!stat) {
        if (stat.error().code == ENOENT)
            return std::nullopt;
        return std::unexpected(posix(url, stat.error().code));
    }
    return Entry {url, *stat};
}

OptimizeUserResult<std::vector<OptimizeUserFS::Entry>> OptimizeUserFS::entries(
    const std::string &url, Recursion recursion, std::int64_t limit, std::stop_token stop) const
{
    std::optional<ParentEntry> parent = QV_TRY(existingParent(url, m_home, m_homeFd.get()));
    if (!parent)
        return std::vector<Entry> {};
    auto folder = sys::openat(parent->fd.get(), parent->name, folderFlags);
    if (!folder) {
        // The folder can vanish between opening its parent and opening it; that lists as empty
        // too, just like a missing parent.
        if (folder.error().code == ENOENT)
            return std::vector<Entry> {};
        return fileFailure(FileError::posix(parent->name, folder.error().code));
    }
    auto stat = sys::fstat(folder->get());
    if (!stat || stat->owner != m_uid)
        return refusal("Directory ownership is not safe: " + url);
    // The walk starts at the folder just checked, named "." in itself.
    OptimizeListingVisitor visitor(*stat, m_uid, recursion);
    TreeWalkOptions options;
    // Plain byte order makes the result independent of the order on disk; uppercase sorts first,
    // so "B" comes before "a".
    options.order = [](std::string_view a, std::string_view b) { return a < b; };
    options.limits.depth = maximumDepth;
    // The walk counts the folder itself among its entries.
    if (limit < std::numeric_limits<std::int64_t>::max())
        options.limits.entries = std::max<std::int64_t>(limit, 0) + 1;
    options.limits.childrenWithinEntries = true;
    options.leaves = false;
    const WalkEnd end = TreeWalk::run(folder->get(), ".", path::withoutTrailingSlashes(url), visitor, options, stop);
    // The visitor's error is looked at before the walk's end, so a refusal keeps its own sentence
    // and the partial list is dropped.
    if (visitor.error())
        return std::unexpected(*visitor.error());
    if (end == WalkEnd::cancelled)
        return std::unexpected(OptimizeUserError::cancelled());
    return std::move(visitor).collected();
}

OptimizeUserResult<OptimizeUserFS::CheckedFile> OptimizeUserFS::checkedFile(const Entry &entry, FileAccess access) const
{
    const RawStat &listed = entry.metadata;
    // More than one link means that another name shares the same data, so a write through this
    // file would show there as well. These tests use the listed record and refuse before anything
    // is opened.
    if (!listed.isRegular() || listed.links != 1 || listed.owner != m_uid)
        return refusal("Linked, special or foreign-owned file was preserved: " + lastPathComponent(entry.url));
    auto components = NoFollowFS::relativeComponents(entry.url, m_home);
    if (!components)
        return fileFailure(components.error());
    auto parent = NoFollowFS::openParent(*components, m_homeFd.get());
    // Unlike in metadata, a missing folder is an error here: the entry was listed, so its folder
    // is expected to exist.
    if (!parent)
        return fileFailure(parent.error());
    const int mode = access == FileAccess::readWrite ? O_RDWR : O_RDONLY;
    auto file = sys::openKeepingAccessTime(parent->fd.get(), parent->name, mode | fileFlags);
    if (!file)
        return std::unexpected(posix(entry.url, file.error().code));
    auto opened = sys::fstat(file->get());
    // Comparing the descriptor's own record with the listed one catches a file swapped in between
    // listing and opening.
    if (!opened || !sameRecord(*opened, listed))
        return refusal("File changed during inspection: " + lastPathComponent(entry.url));
    // The parent descriptor goes along with the file so that the caller acts on the name in this
    // very folder without resolving the path again.
    return CheckedFile {std::move(parent->fd), std::move(*file), std::move(parent->name)};
}

// Shared gate of remove, setAside and trash. The content is read, then the parent and the name are
// checked, then the content is read again, so a change during the checks shows up. A file above
// comparisonLimit (8 * 1024 * 1024 = 8,388,608 bytes) fails the first read and is therefore left
// in place by all three.
OptimizeUserResult<OptimizeUserFS::CheckedFile> OptimizeUserFS::reverified(
    const Entry &entry, const char *changedSentence, std::stop_token stop) const
{
    CheckedFile checked = QV_TRY(checkedFile(entry, FileAccess::readOnly));
    const std::string before = QV_TRY(data(checked.file.get(), comparisonLimit, stop));
    if (stop.stop_requested())
        return std::unexpected(OptimizeUserError::cancelled());
    if (auto valid = validateParent(checked.parent.get(), entry.url); !valid)
        return std::unexpected(valid.error());
    // Looks the name up again, because the open descriptor would stay on the old file if another
    // one had been renamed over it.
    auto now = sys::statAt(checked.parent.get(), checked.name);
    if (!now || !sameRecord(*now, entry.metadata))
        return refusal(changedSentence);
    auto after = data(checked.file.get(), comparisonLimit, stop);
    if (!after || *after != before)
        return refusal(changedSentence);
    return checked;
}

OptimizeUserResult<void> OptimizeUserFS::remove(const Entry &entry, std::stop_token stop) const
{
    const CheckedFile checked = QV_TRY(reverified(entry, "Repair target changed; preserved unchanged.", stop));
    // Flag 0 makes this fail on a directory, so a folder that had taken the name would not be
    // removed.
    auto removed = sys::unlinkat(checked.parent.get(), checked.name, 0);
    if (!removed)
        return std::unexpected(posix(entry.url, removed.error().code));
    return {};
}

OptimizeUserResult<std::string> OptimizeUserFS::setAside(
    const Entry &entry, std::chrono::system_clock::time_point now, std::stop_token stop) const
{
    const CheckedFile checked = QV_TRY(reverified(entry, "Repair target changed; preserved unchanged.", stop));
    // The parent descriptor and bare name keep the rename inside the verified folder.
    auto moved = DamagedFile::setAsideAt(checked.parent.get(), checked.name, now);
    if (!moved)
        return std::unexpected(posix(entry.url, moved.error().code));
    return std::move(*moved);
}

OptimizeUserResult<void> OptimizeUserFS::trash(
    const Entry &entry, const TrashOperation &operation, std::stop_token stop) const
{
    const CheckedFile checked = QV_TRY(reverified(entry, "Trash target changed; preserved unchanged.", stop));
    // The operation borrows the parent descriptor, which checked keeps open until this method
    // returns.
    if (auto moved = operation(checked.parent.get(), checked.name, entry.url, stop); !moved)
        return std::unexpected(moved.error());
    // Success reported by the operation is not enough: the name must be gone, shown by ENOENT. A
    // file created again under the same name meanwhile also counts as not moved.
    auto left = sys::statAt(checked.parent.get(), checked.name);
    if (left || left.error().code != ENOENT)
        return refusal("The Trash operation did not move the selected LaunchAgent.");
    return {};
}

OptimizeUserResult<std::optional<std::string>> OptimizeUserFS::descriptorPath(int fd, const std::string &url)
{
    // The kernel resolves this link to the folder's present path, so a rename after the descriptor
    // was opened becomes visible.
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    char buffer[parentPathLimit];
    const ssize_t length = ::readlink(link.c_str(), buffer, sizeof buffer);
    if (length < 0)
        return std::unexpected(posix(url));
    // A target that fills the buffer may have been cut.
    if (static_cast<std::size_t>(length) >= sizeof buffer)
        return std::unexpected(posix(url, ENAMETOOLONG));
    // readlink writes no terminating null, so the length sets the end. With a buffer of 1024
    // bytes, a path of 1023 is accepted and one of 1024 is refused above.
    std::string path(buffer, static_cast<std::size_t>(length));
    // Linux appends this suffix to the link target once the object has been unlinked.
    if (path.ends_with(" (deleted)"))
        return std::nullopt;
    return path;
}

OptimizeUserResult<void> OptimizeUserFS::validateParent(int fd, const std::string &url) const
{
    const std::optional<std::string> current = QV_TRY(descriptorPath(fd, url));
    // If url is "/home/u/conf/x" and conf was renamed to old, the descriptor reports "/home/u/old"
    // and is refused, although it still works. The home itself is allowed as a parent.
    if (!current || *current != deletingLastPathComponent(url) || !(*current == m_home || path::isBelow(*current, m_home)))
        return refusal("Maintenance directory moved outside its approved path.");
    auto components = NoFollowFS::relativeComponents(url, m_home);
    if (!components)
        return fileFailure(components.error());
    auto fresh = NoFollowFS::openParent(*components, m_homeFd.get());
    if (!fresh)
        return fileFailure(fresh.error());
    // Matching text does not prove that it is the same folder, since another may have been put at
    // that path. The held descriptor is therefore compared by identity with one opened afresh from
    // the home.
    auto pinned = sys::fstat(fd);
    auto reopened = sys::fstat(fresh->fd.get());
    if (!pinned || !reopened || !pinned->sameObject(*reopened))
        return refusal("Maintenance parent directory was replaced.");
    return {};
}

OptimizeUserResult<std::string> OptimizeUserFS::data(int fd, std::int64_t limit, std::stop_token stop)
{
    auto read = readBounded(fd, limit, stop);
    if (read)
        return std::move(*read);
    switch (read.error()) {
    case BoundedReadFailure::tooLarge:
        return refusal("File exceeds the bounded maintenance read limit.");
    case BoundedReadFailure::cancelled:
        return std::unexpected(OptimizeUserError::cancelled());
    // Leaves the switch for the refusal below. With no default label, compilers can warn when a
    // new failure kind is not handled.
    case BoundedReadFailure::changed:
        break;
    }
    return refusal("File changed or became unreadable during inspection.");
}

OptimizeUserResult<UniqueFd> OptimizeUserFS::openAbsoluteDirectory(const std::string &path)
{
    const std::vector<std::string> pieces = nofollow::pathComponents(path);
    // The kernel resolves these names itself, so the folder opened could differ from what the text
    // of the path suggests.
    if (std::ranges::any_of(pieces, [](const std::string &piece) { return piece == "." || piece == ".."; }))
        return refusal("Non-canonical directory path.");
    auto opened = NoFollowFS::openAbsolute(path);
    // System errors are rebuilt with the full path asked for; other kinds pass through unchanged.
    if (!opened && opened.error().kind == FileError::Kind::posix)
        return std::unexpected(posix(path, opened.error().code));
    if (!opened)
        return fileFailure(opened.error());
    return std::move(*opened);
}

OptimizeUserFS::TrashOperation OptimizeUserFS::trashOperation(
    const TrashLocation &trash, RecordAnnounce announce, TrashMoved moved)
{
    // The callbacks and the location are captured by value, so the operation can outlive the
    // arguments it was made from.
    return [trash, announce = std::move(announce), moved = std::move(moved)](int parentFd, const std::string &name,
               const std::string &path, std::stop_token stop) -> OptimizeUserResult<void> {
        std::optional<std::string> refused; // the sentence of an announcement that failed
        auto trashed = moveIntoTrash(trash, parentFd, name, path, announcing(announce, path, refused), stop);
        // Tested before the result of the move, so a failed announcement is shown in its own words
        // and not as a generic move error.
        if (refused)
            return std::unexpected(OptimizeUserError::refused(*refused));
        if (!trashed && trashed.error().code == ECANCELED)
            return std::unexpected(OptimizeUserError::cancelled());
        if (!trashed) {
            // A failure the user can mend reads as every mover says it, any other with its path.
            if (auto sentence = trashFailureSentence(trashed.error()))
                return std::unexpected(OptimizeUserError::refused(std::move(*sentence)));
            return std::unexpected(posix(path, trashed.error().code));
        }
        // Runs after a successful move alone; moved may be empty, as it is by default.
        if (moved)
            moved(path, *trashed);
        return {};
    };
}

OptimizeUserFS::TrashOperation OptimizeUserFS::recoverableTrashOperation(
    const std::string &home, uid_t uid, const XdgHomes &xdg, const std::string &feature)
{
    const HomeLayout layout = HomeLayout::forHome(home, uid, {}, xdg);
    const TrashLocation location = TrashLocation::production(layout);
    // The batch ends, its outcome written, when the last copy of the operation goes; the
    // reading that settles it counts in Activity what it moved.
    auto recorder = std::make_shared<RecoveryRecorder>(feature, SupportFolder::recoveryJournal(layout),
        RecoveryJournal::trash(location), systemNow, SupportFolder::activityLog(layout));
    // Both callbacks hold the same recorder, so announcements and completed moves go to one batch.
    // Shared ownership is needed because std::function requires copyable callables.
    return trashOperation(
        location,
        [recorder](const std::string &original, const std::string &trashed) {
            return recorder->announce({original, trashed, std::nullopt});
        },
        [recorder](const std::string &original, const std::string &trashed) {
            recorder->add({original, trashed, std::nullopt});
        });
}

} // namespace quarnvel
