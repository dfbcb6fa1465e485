// Emptying a log in place and unlinking a reviewed tree, each object checked just before it is touched.
#include "clean/engine/CleanRemovalActions.h"

#include "clean/engine/CleanDiscoveryChecks.h"
#include "clean/engine/CleanEngineError.h"
#include "clean/engine/CleanNativeLogs.h"
#include "platform/NoFollowPath.h"
#include "platform/Sys.h"
#include "platform/fs/FileRecord.h"
#include "platform/fs/NoFollowFS.h"
#include "platform/fs/RemoveTree.h"

#include <algorithm>
#include <fcntl.h>
#include <limits>
#include <map>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quarnvel {

namespace {

CleanEngineError invalid(std::string message)
{
    return CleanEngineError::invalidPlan(std::move(message));
}

// Only positive amounts count, and the total stops at the largest value instead of wrapping: with
// the total 1 below the maximum, adding 5 gives the maximum. The builtin stores the wrapped sum in
// total, which is why it is overwritten on overflow.
void addBytes(std::int64_t &total, std::int64_t bytes)
{
    if (bytes > 0 && __builtin_add_overflow(total, bytes, &total))
        total = std::numeric_limits<std::int64_t>::max();
}

// A failed fstat on either descriptor gives false, so a directory that cannot be read counts as a
// different one and the caller refuses.
bool sameObject(int a, int b)
{
    const auto first = sys::fstat(a);
    const auto second = sys::fstat(b);
    return first && second && first->sameObject(*second);
}

// Nothing but the link count and the change time moves when one name of a file goes.
bool unchangedByUnlink(const FileRecord &before, const FileRecord &after)
{
    return before.device == after.device && before.inode == after.inode && before.mode == after.mode
        && before.logicalBytes == after.logicalBytes && before.allocatedBytes == after.allocatedBytes
        && before.modificationSeconds == after.modificationSeconds
        && before.modificationNanoseconds == after.modificationNanoseconds && before.ownerUID == after.ownerUID
        && before.groupID == after.groupID;
}

} // namespace

// The service, its configuration and the record are held by reference and must outlive this
// object, and homeFd stays the caller's to close.
CleanRemovalActions::CleanRemovalActions(
    const CleanRemovalService &service, int homeFd, std::stop_token stop, const CleanTrashRecord &record)
    : m_service(service)
    , m_configuration(service.m_configuration)
    , m_homeFd(homeFd)
    , m_record(record)
    , m_stop(std::move(stop))
{
}

// Called after the last check and right before the system call that changes the disk. An empty
// relative path stands for the item itself.
void CleanRemovalActions::beforeChange(const std::string &relative) const
{
    if (m_service.m_stepHook)
        m_service.m_stepHook(CleanRemovalStep::beforeChange, relative);
}

// Repeats the discovery checks that fit the item's kind, then reaches the parent directory again
// by path and compares it with parentFd. A descriptor alone would go on working after its
// directory was moved elsewhere, so both views must agree.
CleanResult<void> CleanRemovalActions::verifyAttachment(
    const CleanItem &item, const std::string &relative, int parentFd, Capture capture) const
{
    using Checks = CleanDiscoveryChecks;
    const bool orphan = item.supplementalKind == CleanSupplementalKind::orphanContainer;
    // Once captured the item is no longer at its place: the checks open the folders on its way.
    const CleanCandidateCheck check
        = capture == Capture::before ? CleanCandidateCheck::item : CleanCandidateCheck::foldersOnly;
    // Orphan containers are left out here because they have their own attachment check further
    // down.
    if (item.linkPolicy == CleanLinkPolicy::unlinkEntries && !orphan) {
        const Checks::Source source {item.url, item.category, item.isSimulatorGenerated, item.supplementalKind};
        if (auto linked = Checks::linkedEntries(source, m_configuration, Checks::AgeCheck::skipped, m_stop, check);
            !linked)
            return linked;
    }
    if (item.isSimulatorGenerated) {
        if (!m_configuration.includesSimulatorCatalog)
            return std::unexpected(invalid("Simulator discovery is not enabled for this scan."));
        (void)QV_TRY(Checks::simulatorCandidate(item.url, m_configuration, m_stop, check));
    }
    // An item marked both supplemental and simulator-generated is refused, even when both catalogs
    // are enabled.
    if (item.supplementalKind) {
        if (!m_configuration.includesSupplementalCatalog || item.isSimulatorGenerated)
            return std::unexpected(invalid("Supplemental discovery is not enabled for this scan."));
        if (orphan) {
            // Exactly one owner is required because the first identifier in the set is the one
            // checked against the container below.
            if (item.ownerBundleIDs.size() != 1)
                return std::unexpected(invalid("Orphan container owner identity is missing."));
            const auto folder = capture == Capture::before
                ? CleanSupplementalCatalog::FolderCheck::container
                : CleanSupplementalCatalog::FolderCheck::containersFolderOnly;
            if (auto attached = CleanSupplementalCatalog::validateOrphanAttachment(
                    item.url, *item.ownerBundleIDs.begin(), m_configuration, folder, m_stop);
                !attached)
                return attached;
        } else {
            (void)QV_TRY(Checks::supplementalCandidate(item.url, item.category, *item.supplementalKind,
                m_configuration, Checks::AgeCheck::skipped, m_stop, check));
        }
    }

    // The home is opened again by its path, since m_homeFd would still lead to the old directory
    // if another had taken its place.
    const UniqueFd home = QV_TRY(NoFollowFS::openHome(m_configuration.home));
    if (!sameObject(home.get(), m_homeFd))
        return std::unexpected(invalid("Configured home changed during cleanup."));
    // The entry's path below the item is appended to the item's path below the home. For an item
    // at Library/Caches/a and the relative path b/c, the parent that must equal parentFd is
    // Library/Caches/a/b; for an empty relative path it is Library/Caches.
    std::vector<std::string> components = QV_TRY(NoFollowFS::relativeComponents(item.url, m_configuration.home));
    for (std::string &piece : nofollow::pathComponents(relative))
        components.push_back(std::move(piece));
    const ParentEntry parent = QV_TRY(NoFollowFS::openParent(components, m_homeFd));
    if (!sameObject(parent.fd.get(), parentFd))
        return std::unexpected(invalid("An ancestor moved or changed during cleanup."));
    return {};
}

// The running applications are asked for anew on each call, so one that starts halfway through a
// tree is noticed at the next entry.
CleanResult<void> CleanRemovalActions::ownersStillIdle(const CleanItem &item) const
{
    if (CleanRemovalService::ownerRuns(item, m_service.m_activeBundleIDs()))
        return std::unexpected(invalid("Owning application started during cleanup."));
    return {};
}

// The part of the checks that is repeated right before an unlink. It does not ask about running
// owners again; admit has done that for the same entry.
CleanResult<void> CleanRemovalActions::checkBeforeChange(
    const CleanItem &item, const std::string &relative, int parentFd) const
{
    if (auto passed = m_service.additionalValidation(); !passed)
        return passed;
    return verifyAttachment(item, relative, parentFd, Capture::before);
}

// Locks the log, checks it through the descriptor and through its name, empties it, then checks
// both again. An error before the ftruncate leaves the log as it was; an error after it leaves
// changedEntries at 1, from which the receipt tells that the content is gone.
CleanResult<void> CleanRemovalActions::truncateLog(
    int parentFd, const std::string &name, const CleanItem &item, CleanItemChanges &changes) const
{
    // A log is a single file, so its manifest is one record, and front() below needs at least that
    // one.
    if (item.fingerprint.size() != 1)
        return std::unexpected(invalid("In-place log manifest is incomplete."));
    const FileRecord reviewed = item.fingerprint.front();
    // O_NOFOLLOW refuses a symbolic link in the log's place and O_NONBLOCK keeps the open from
    // waiting on a FIFO. O_TRUNC is absent because nothing may change before the checks below have
    // passed.
    auto opened = sys::openat(parentFd, name, O_WRONLY | O_NONBLOCK | O_NOFOLLOW);
    if (!opened)
        return std::unexpected(CleanEngineError::posix(name, opened.error().code));
    // Released when the descriptor closes, on every path out.
    if (retryOnInterrupt([&] { return ::flock(opened->get(), LOCK_EX | LOCK_NB); }) != 0) {
        // LOCK_NB makes flock fail at once when another open file holds the lock. The lock is
        // advisory, so it reveals only programs that use flock themselves.
        if (errno == EWOULDBLOCK)
            return std::unexpected(invalid("Log is in use; in-place cleanup was refused."));
        return std::unexpected(CleanEngineError::posix(name, errno));
    }
    if (auto idle = ownersStillIdle(item); !idle)
        return idle;
    if (auto passed = m_service.additionalValidation(); !passed)
        return passed;
    // Read after the lock is taken and through the descriptor, so it describes the very file that
    // ftruncate will empty.
    const auto before = sys::fstat(opened->get());
    if (!before || FileRecord::fromStat(*before, {}) != reviewed
        || !CleanNativeLogs::permitsTruncationMetadata(*before))
        return std::unexpected(invalid("Log identity, ownership, writable mode or flags changed after review."));
    if (auto attached = verifyAttachment(item, {}, parentFd, Capture::before); !attached)
        return attached;
    // The descriptor keeps its file even if that was renamed away meanwhile. Looking the name up
    // shows that it still leads to the reviewed file.
    const auto named = sys::statAt(parentFd, name);
    if (!named || FileRecord::fromStat(*named, {}) != reviewed)
        return std::unexpected(invalid("Log changed before in-place cleanup."));
    if (cancelled())
        return std::unexpected(CleanEngineError::cancelled());

    beforeChange({});
    // Works on the checked descriptor rather than the name, so a file put under that name at the
    // last moment is not the one emptied.
    if (retryOnInterrupt([&] { return ::ftruncate(opened->get(), 0); }) != 0)
        return std::unexpected(CleanEngineError::posix(name, errno));
    // Counted before the checks that follow, so a failure in one of them is reported as failed and
    // not as skipped.
    ++changes.changedEntries;

    // Size and times have just changed, so only identity, mode and ownership are compared with the
    // earlier state.
    const auto after = sys::fstat(opened->get());
    const bool sameFile = after && after->sameObject(*before) && after->mode == before->mode
        && after->owner == before->owner && after->group == before->group;
    if (!sameFile || !CleanNativeLogs::permitsTruncationMetadata(*after) || after->size != 0)
        return std::unexpected(invalid("Log was cleared but its empty, owned postcondition could not be verified."));
    // The emptied log keeps its place, so the full check for an item still at its path applies
    // again.
    if (auto attached = verifyAttachment(item, {}, parentFd, Capture::before); !attached)
        return attached;
    // Compared with the state after the truncation, not with the reviewed record, whose size no
    // longer fits. A write that lands between the two looks makes them differ and ends in the
    // error.
    const auto renamed = sys::statAt(parentFd, name);
    if (!renamed || FileRecord::fromStat(*renamed, {}) != FileRecord::fromStat(*after, {}))
        return std::unexpected(invalid("Log path changed after in-place cleanup."));
    // Credits what was freed, not the file's length: 8192 bytes allocated at review and 0 now add
    // 8192. If more is allocated now than at review, the negative difference is ignored by
    // addBytes.
    addBytes(changes.removedBytes, reviewed.allocatedBytes - FileRecord::fromStat(*after, {}).allocatedBytes);
    return {};
}

// Clean's rule over the one removal of a tree: every entry compared with the reviewed manifest
// just before it goes, and every failure ends the item with its own sentence.
class CleanRemovalActions::TreeRemoval : public RemovalVisitor {
public:
    TreeRemoval(CleanRemovalActions &actions, const CleanItem &item, CleanItemChanges &changes)
        : m_actions(actions)
        , m_item(item)
        , m_changes(changes)
    {
        // Indexed by relative path so that admit can look up entries in whatever order the walk
        // meets them.
        for (const FileRecord &record : item.fingerprint)
            m_reviewed.emplace(record.relativePath(), record);
    }

    // Cancellation reported by the walk comes first, then the error a step stored in stop(). The
    // general sentence is left for an end that is neither removal nor cancellation and has no
    // stored error.
    [[nodiscard]] CleanResult<void> result(RemovalEnd end) const
    {
        if (end == RemovalEnd::cancelled)
            return std::unexpected(CleanEngineError::cancelled());
        if (m_error)
            return std::unexpected(*m_error);
        if (end != RemovalEnd::removed)
            return std::unexpected(invalid("Cleanup stopped."));
        return {};
    }

    // Decides whether an entry may be removed at all and prepares the state for unlinking and
    // unlinked. Folders go on a stack because their contents are handled before they are removed
    // themselves; a file goes into m_file, which holds just one.
    RemovalStep admit(const RemovalEntry &entry) override
    {
        const std::string &name = entry.name;
        if (m_actions.cancelled())
            return stop(CleanEngineError::cancelled());
        if (auto passed = m_actions.m_service.additionalValidation(); !passed)
            return stop(passed.error());
        if (auto idle = m_actions.ownersStillIdle(m_item); !idle)
            return stop(idle.error());
        if (auto attached = m_actions.verifyAttachment(m_item, entry.relative, entry.parentFd, Capture::before);
            !attached)
            return stop(attached.error());
        const auto reviewed = m_reviewed.find(entry.relative);
        if (reviewed == m_reviewed.end())
            return stop(invalid("Entry is not in the reviewed manifest."));
        // Earlier unlinks of this removal may have lowered the link count of a file with several
        // names, so the reviewed record is first brought up to date.
        auto expected = adjusted(reviewed->second, m_actions.m_ownUnlinks);
        if (!expected)
            return stop(expected.error());
        const auto seen = sys::statAt(entry.parentFd, name);
        if (!seen)
            return stop(CleanEngineError::posix(name, seen.error().code));
        // Two comparisons: with the manifest, to find changes since the review, and with the
        // walk's own stat, to find an object swapped since the walk looked.
        if (FileRecord::fromStat(*seen, expected->path) != *expected || !seen->sameObject(entry.stat))
            return stop(invalid("Entry changed during cleanup: " + name));
        // The folder's state is kept from now, before its contents go, for the comparison in
        // folderUnlinking and the bytes credited in unlinked.
        if (seen->isDirectory()) {
            m_folders.push_back({*seen, expected->allocatedBytes});
            return RemovalStep::remove;
        }
        // The pointer into m_reviewed stays valid because the map is not altered after
        // construction. Assigning the whole struct also drops a pin left from an earlier file.
        m_file = {std::move(*expected), &reviewed->second, {}};
        return RemovalStep::remove;
    }

    // The last look before an entry goes. Folders must prove empty, files that may have other
    // names are pinned first, and the rest need only the name check.
    RemovalStep unlinking(const RemovalEntry &entry) override
    {
        // Remembered so that failed can tell a change found at this unlink from one met while
        // walking.
        m_unlinking = entry.relative;
        m_unlinkingFolder = entry.fd >= 0;
        if (entry.fd >= 0)
            return folderUnlinking(entry);
        const std::string &name = entry.name;
        const FileRecord &expected = m_file.expected;
        if (!entry.stat.isRegular() || m_item.linkPolicy != CleanLinkPolicy::unlinkEntries)
            return lastCheck(entry, expected, "File changed immediately before unlink: ");
        // A file that may share its inode: pinned, so its link count can be read after the unlink.
        auto pinned = sys::openat(entry.parentFd, name, O_PATH | O_NOFOLLOW);
        if (!pinned)
            return stop(CleanEngineError::posix(name, pinned.error().code));
        // Proves that the pin holds the expected file. lastCheck then looks at the name again, so
        // the pin and the name are both tied to the same record.
        const auto held = sys::fstat(pinned->get());
        if (!held || FileRecord::fromStat(*held, expected.path) != expected)
            return stop(invalid("File identity changed before unlink: " + name));
        // Stored in m_file because the descriptor must outlive this call: unlinked reads the link
        // count through it once the name is gone.
        m_file.pinned = std::move(*pinned);
        return lastCheck(entry, expected, "File changed before unlink: ");
    }

    // Books the removal of one entry and credits its bytes. For a pinned file it also confirms
    // that the unlink took away exactly one name of the expected inode.
    RemovalStep unlinked(const RemovalEntry &entry) override
    {
        // Counted first, since the entry is gone even if a check below fails.
        ++m_changes.changedEntries;
        if (entry.fd >= 0) {
            // Folders inside this one have already been popped, so the last element belongs to the
            // folder just removed.
            addBytes(m_changes.removedBytes, m_folders.back().expectedAllocated);
            m_folders.pop_back();
            return RemovalStep::remove;
        }
        const FileRecord &expected = m_file.expected;
        // Without a pin the links are not followed, and the expected allocation is credited at
        // once.
        if (!m_file.pinned) {
            addBytes(m_changes.removedBytes, expected.allocatedBytes);
            return RemovalStep::remove;
        }
        const auto left = sys::fstat(m_file.pinned.get());
        m_file.pinned.reset();
        if (!left)
            return stop(CleanEngineError::posix(entry.name, left.error().code));
        // An expected count of 3 must now be 2; any other count means that names were added or
        // removed by someone else. The test for 0 comes first because subtracting 1 from it would
        // not give a meaningful count.
        FileRecord now = FileRecord::fromStat(*left, {});
        if (expected.linkCount == 0 || now.linkCount != expected.linkCount - 1 || !unchangedByUnlink(expected, now))
            return stop(invalid("Unexpected inode change after unlink; cleanup stopped: " + entry.name));
        const FileRecord &reviewed = *m_file.reviewed;
        const std::pair key {reviewed.device, reviewed.inode};
        CleanOwnUnlinks &ownUnlinks = m_actions.m_ownUnlinks;
        // Space is freed only with the last name. For 4096 bytes under names a and b, unlinking a
        // leaves the count at 1 and credits nothing, and b is then expected with count 1;
        // unlinking b leaves 0 and credits 4096 once.
        if (now.linkCount > 0) {
            FileRecord original = reviewed;
            original.path = {};
            // The first reviewed state is kept through later unlinks, since adjusted compares the
            // reviewed record of each further name with it. Only the current state moves on.
            if (const auto known = ownUnlinks.find(key); known != ownUnlinks.end())
                original = known->second.original;
            ownUnlinks[key] = {std::move(original), std::move(now)};
        } else {
            // The file system may give the inode number to a new file once the last name is gone,
            // so the entry must not stay and be applied to that one.
            ownUnlinks.erase(key);
            addBytes(m_changes.removedBytes, expected.allocatedBytes);
        }
        return RemovalStep::remove;
    }

    // Turns each kind of failure into the item's error and ends the removal; no failure is passed
    // over to go on with the next entry.
    RemovalStep failed(const RemovalFailure &failure) override
    {
        const std::string &name = failure.name;
        switch (failure.kind) {
        case RemovalFailureKind::lookUp:
        case RemovalFailureKind::open:
        case RemovalFailureKind::unlink:
            return stop(CleanEngineError::posix(name, failure.error));
        case RemovalFailureKind::listing:
            return stop(CleanEngineError::posix("directory listing", failure.error));
        case RemovalFailureKind::mount:
            return stop(invalid("Entry changed during cleanup: " + name));
        case RemovalFailureKind::changed:
            // Handled below, because the sentence depends on where the change was noticed.
            break;
        }
        // Met by the walk opening a folder, or by the removal's own look right before the unlink.
        if (m_unlinking != failure.relative)
            return stop(invalid("Directory identity changed."));
        if (m_unlinkingFolder)
            return stop(invalid("Directory changed before removal."));
        return stop(invalid("File changed immediately before unlink: " + name));
    }

private:
    struct Folder {
        // The stat taken at admission, while the folder still had its contents.
        RawStat seen;
        std::int64_t expectedAllocated;
    };
    // The file between its admission and its unlink.
    struct File {
        FileRecord expected;
        const FileRecord *reviewed = nullptr;
        UniqueFd pinned; // for a file that may share its inode
    };

    // A step can only say stop, so the reason is kept here for result() to return.
    RemovalStep stop(CleanEngineError error)
    {
        m_error = std::move(error);
        return RemovalStep::stop;
    }

    // The last checks of one name, compared with its expected record, before it goes.
    RemovalStep lastCheck(const RemovalEntry &entry, const FileRecord &expected, const char *changedMessage)
    {
        if (auto checked = m_actions.checkBeforeChange(m_item, entry.relative, entry.parentFd); !checked)
            return stop(checked.error());
        // The name is looked up after the other checks, which open several directories and take
        // time, to keep the gap before the unlink short.
        const auto named = sys::statAt(entry.parentFd, entry.name);
        if (!named || FileRecord::fromStat(*named, expected.path) != expected)
            return stop(invalid(changedMessage + entry.name));
        if (m_actions.cancelled())
            return stop(CleanEngineError::cancelled());
        m_actions.beforeChange(entry.relative);
        return RemovalStep::remove;
    }

    // Lists the folder again through its open descriptor, since a file may have been created in it
    // after the walk read it. A new entry ends the item instead of being removed unreviewed.
    RemovalStep folderUnlinking(const RemovalEntry &entry)
    {
        const auto left = NoFollowFS::names(entry.fd, std::nullopt, m_actions.m_stop);
        if (!left)
            return stop(left.error());
        if (!left->empty())
            return stop(invalid("Directory gained new entries; cleanup stopped."));
        if (auto checked = m_actions.checkBeforeChange(m_item, entry.relative, entry.parentFd); !checked)
            return stop(checked.error());
        const auto named = sys::statAt(entry.parentFd, entry.name);
        // Removing the contents changes the folder's times and can change its size and link count,
        // so it is not compared with its full record. Identity, mode, ownership and flags must
        // still be as at admission.
        const RawStat &seen = m_folders.back().seen;
        if (!named || !named->isDirectory() || !named->sameObject(seen) || named->mode != seen.mode
            || named->owner != seen.owner || named->group != seen.group || named->immutable != seen.immutable
            || named->appendOnly != seen.appendOnly)
            return stop(invalid("Directory changed before removal."));
        if (m_actions.cancelled())
            return stop(CleanEngineError::cancelled());
        m_actions.beforeChange(entry.relative);
        return RemovalStep::remove;
    }

    CleanRemovalActions &m_actions;
    const CleanItem &m_item;
    // Owned by the caller, so what was done before a failure still reaches the receipt.
    CleanItemChanges &m_changes;
    std::map<std::string, FileRecord> m_reviewed; // the tree being unlinked, by relative path
    std::vector<Folder> m_folders; // admitted and not yet gone, outermost first
    // One is enough, as a file is unlinked before the next is admitted.
    File m_file;
    std::optional<std::string> m_unlinking; // the entry last given its last check
    bool m_unlinkingFolder = false;
    std::optional<CleanEngineError> m_error;
};

// removeTree reports only how the walk ended, and the visitor holds the reason, so result() joins
// the two. The record of own unlinks stays in this object and carries over to later items that
// share an inode with this tree.
CleanResult<void> CleanRemovalActions::unlinkTree(
    int parentFd, const std::string &name, const CleanItem &item, CleanItemChanges &changes)
{
    TreeRemoval removal(*this, item, changes);
    return removal.result(removeTree(parentFd, name, removal, m_stop));
}

} // namespace quarnvel
